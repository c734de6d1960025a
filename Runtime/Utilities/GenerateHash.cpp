/*
 * Computes a SHA-1 digest through OpenSSL's EVP interface and writes it as hexadecimal text. The
 * context must be initialised, fed and finalised in that order, and a failing step leaves through
 * Fail, which logs it and returns an empty string.
 */
#include "Runtime/Utilities/GenerateHash.h"
#include "Runtime/Utilities/LogAssert.h"

#include <memory>
#include <openssl/err.h>
#include <openssl/evp.h>

namespace
{
// Lets unique_ptr free the context on every return path.
struct DigestContextDeleter
{
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

LabeledString Fail(const char* step)
{
  LogPrintf("GenerateHash: failed to %s, err=%lx\n", step, ERR_get_error());
  return LabeledString();
}
}

LabeledString GenerateHash(const uint8_t* bytes, size_t length)
{
  std::unique_ptr<EVP_MD_CTX, DigestContextDeleter> context(EVP_MD_CTX_new());
  if (!context)
    return Fail("acquire context");
  if (EVP_DigestInit_ex(context.get(), EVP_sha1(), nullptr) != 1)
    return Fail("create hasher");
  // With length 0 the bytes pointer is not used, so it may be null.
  if (EVP_DigestUpdate(context.get(), length != 0 ? bytes : nullptr, length) != 1)
    return Fail("hash data");
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &digestLength) != 1)
    return Fail("get hash value");

  static const char kDigits[] = "0123456789abcdef";
  LabeledString text;
  text.resize(digestLength * 2);
  for (unsigned int i = 0; i < digestLength; ++i)
  {
    // High half first: a byte of 0x4f becomes "4f".
    text[i * 2] = kDigits[digest[i] >> 4];
    text[i * 2 + 1] = kDigits[digest[i] & 15];
  }
  return text;
}

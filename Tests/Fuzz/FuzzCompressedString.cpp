// Compressed strings arrive inside peers' messages: decoding must refuse
// anything that is not exactly a text the encoder writes, never read past
// the bits present, and what it accepts must encode back to the same bits.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/StringCompressor.h"

static void Check(bool condition)
{
  if (!condition)
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  BitStream in(data, size);
  std::string text = "before";
  const bool decoded = StringCompressor::DecodeString(text, in);
  if (!decoded)
  {
    Check(text == "before" && in.GetReadOffset() == 0);
    return 0;
  }
  Check(text.size() <= StringCompressor::kMaxCharacters && text.find('\0') == std::string::npos);
  BitStream again;
  Check(StringCompressor::EncodeString(text.c_str(), again));
  Check(again.GetNumberOfBitsUsed() == in.GetReadOffset());
  BitStream original(data, size);
  for (size_t bit = 0; bit < again.GetNumberOfBitsUsed(); ++bit)
  {
    bool a = false, b = false;
    again.Read(a);
    original.Read(b);
    Check(a == b);
  }
  return 0;
}

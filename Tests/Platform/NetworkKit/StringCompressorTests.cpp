/*
 * Checks the string coder by encoding into a bit stream and decoding it again, then by damaging
 * valid encodings bit by bit and field by field. An encoding starts with a 48-bit header, a 16-bit
 * character count and a 32-bit count of code bits, both high byte first, and the codes follow. A
 * refused decode must leave both the caller's text and the read position untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/StringCompressor.h"

namespace
{
  std::string RoundTrip(const std::string& text, size_t maxCharacters = StringCompressor::kMaxCharacters)
  {
    BitStream s;
    EXPECT_TRUE(StringCompressor::EncodeString(text.c_str(), s, maxCharacters));
    std::string out = "unchanged";
    EXPECT_TRUE(StringCompressor::DecodeString(out, s));
    // The decoder must consume exactly what the encoder wrote, or the next value in a shared
    // stream would be read from the wrong bit.
    EXPECT_EQ(s.GetNumberOfUnreadBits(), 0u);
    return out;
  }

  // NUL is left out because the text is passed as a C string, which would end there.
  std::string EveryByteButNul()
  {
    std::string text;
    for (int c = 1; c < 256; ++c)
      text.push_back(static_cast<char>(c));
    return text;
  }
}

TEST(StringCompressor, TextsRoundTripUpToTheLimitAndLongerOnesAreCut)
{
  const std::string full(StringCompressor::kMaxCharacters, 'q');
  for (const std::string& text : {std::string(), std::string("x"), std::string("__RPCNetworkInstantiate"),
                                  EveryByteButNul(), full})
    EXPECT_EQ(RoundTrip(text), text) << text.size() << " bytes";
  EXPECT_EQ(RoundTrip(full + "tail"), full);
  EXPECT_EQ(RoundTrip("abcdef", 3), "abc");

  // English text costs fewer bits than it has bytes.
  BitStream s;
  // The header counts too: of 8 * 37 = 296 bits, 48 are header, so the codes must average under
  // 6.7 bits a character.
  StringCompressor::EncodeString("the player is connected to the server", s);
  EXPECT_LT(s.GetNumberOfBitsUsed(), 8u * 37u);
}

TEST(StringCompressor, DecodingRefusesCorruptInputAndLeavesTheTextAlone)
{
  BitStream good;
  ASSERT_TRUE(StringCompressor::EncodeString("hello world", good));
  const std::vector<uint8_t> bytes(good.GetData(), good.GetData() + good.GetNumberOfBytesUsed());
  const size_t bits = good.GetNumberOfBitsUsed();

  auto decode = [](const std::vector<uint8_t>& data, size_t bitCount, size_t limit = StringCompressor::kMaxCharacters) {
    BitStream in;
    in.WriteBits(data.data(), bitCount, false);
    std::string text = "kept";
    const bool ok = StringCompressor::DecodeString(text, in, limit);
    // Holds as a check because no input here decodes to "kept".
    EXPECT_EQ(ok, text != "kept");
    if (!ok)
    {
      EXPECT_EQ(in.GetReadOffset(), 0u);
    }
    return ok;
  };
  ASSERT_TRUE(decode(bytes, bits));
  for (size_t cut = 0; cut < bits; cut += 3)
    EXPECT_FALSE(decode(bytes, cut)) << "cut at bit " << cut;
  EXPECT_FALSE(decode(bytes, bits, 10)) << "more characters than the caller allows";

  std::vector<uint8_t> moreCharacters = bytes;
  moreCharacters[1] += 1;  // the count says 12 where the codes hold 11
  EXPECT_FALSE(decode(moreCharacters, bits));
  // Byte 5 is the low byte of the bit count. One more bit is supplied as well, so the refusal
  // cannot come from a short stream alone.
  std::vector<uint8_t> longBitCount = bytes;
  longBitCount[5] += 1;  // codes end before the stated bit count
  EXPECT_FALSE(decode(longBitCount, bits + 1));
  std::vector<uint8_t> tooMany = {0x10, 0x01, 0, 0, 0, 0};  // 4097 characters
  EXPECT_FALSE(decode(tooMany, 48));

  BitStream s;
  std::string text;
  EXPECT_FALSE(StringCompressor::EncodeString("x", s, StringCompressor::kMaxCharacters, 1));
  EXPECT_EQ(s.GetNumberOfBitsUsed(), 0u);
  // Nothing has read from this stream yet and its encoding is valid, so only the last argument can
  // cause the refusal.
  EXPECT_FALSE(StringCompressor::DecodeString(text, good, StringCompressor::kMaxCharacters, 1));
}

/*
 * Checks the bit-level wire format of BitStream from both directions. A table of writes is
 * compared with bytes worked out by hand, then mixed values are written and read back behind zero
 * to seven leading bits. The last two tests cover the edges: a read that runs out of data must
 * leave both its target and the read position alone, and a reused stream must not show bits from
 * its earlier content. Each test builds its own streams, and reads have to follow the order of the
 * writes because nothing in the stream marks where a field starts.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Tests/Support/BitStreamBytes.h"

namespace
{
  // One row of the golden table. The bit count is kept beside the bytes because the bytes alone
  // can't tell a 3-bit stream from an 8-bit one: both take one byte.
  struct WriteCase
  {
    const char* name;
    std::function<void(BitStream&)> write;
    size_t bits;
    std::vector<uint8_t> bytes;
  };
}

// Every value, worked out by hand from the layouts: network byte order, most
// significant bit of each byte first, no alignment between fields.
TEST(BitStream, WritesHaveTheirGoldenBytes)
{
  // Multi-byte inputs to WriteBits hold the low byte first, unlike the integers that Write puts
  // out. Here 0x3FF gives 0xFF whole, then the low two bits of 0x03, which land at the top of the
  // next byte as 0xC0.
  const uint8_t lowByteFirst10[2] = {0xFF, 0x03};
  const uint8_t lowByteFirst256[2] = {0x00, 0x01};
  // 0x2ABC in 14 bits: 0xBC goes out whole, then the low six bits of 0x2A (101010) fill the next
  // byte from the top, giving 0xA8.
  const uint8_t lowByteFirst14[2] = {0xBC, 0x2A};
  const uint8_t prefix5[1] = {0x05};
  // Written with the last argument false, so the three bits come from the top of the byte: 111
  // stays at the top as 0xE0.
  const uint8_t highBits[1] = {0xE0};
  // 0x155 in ten bits. After two false bits and the four bits 0011, the stream is 00 0011 01010101
  // 01, which packs to 0x0D 0x55.
  const uint8_t sceneId[2] = {0x55, 0x01};
  const uint8_t prefix3[1] = {0x03};
  // 0x12345678, low byte first. The 29 bits are three whole bytes and the low five bits of 0x12
  // (10010); behind the bits 101 they shift every byte by three, giving AF 0A C6 92.
  const uint8_t allocated29[4] = {0x78, 0x56, 0x34, 0x12};
  // Unaligned cases follow from shifting the aligned ones. A true bit before 0x1234 gives 1
  // 00010010 00110100, so 17 bits become 0x89 0x1A 0x00. Addresses go out as four inverted host
  // bytes and a plain port: 127 becomes 0x80, while 50005 stays 0xC3 0x55.
  const std::vector<WriteCase> cases = {
    {"bools", [](BitStream& s) { s.Write(true); s.Write(false); s.Write(true); }, 3, {0xA0}},
    {"uint8", [](BitStream& s) { s.Write(uint8_t(0xAB)); }, 8, {0xAB}},
    {"char", [](BitStream& s) { s.Write('A'); }, 8, {0x41}},
    {"int8", [](BitStream& s) { s.Write(int8_t(-2)); }, 8, {0xFE}},
    {"uint16", [](BitStream& s) { s.Write(uint16_t(0x1234)); }, 16, {0x12, 0x34}},
    {"int16", [](BitStream& s) { s.Write(int16_t(-1)); }, 16, {0xFF, 0xFF}},
    {"uint32", [](BitStream& s) { s.Write(uint32_t(0x12345678)); }, 32, {0x12, 0x34, 0x56, 0x78}},
    {"int32", [](BitStream& s) { s.Write(int32_t(-2)); }, 32, {0xFF, 0xFF, 0xFF, 0xFE}},
    {"uint64", [](BitStream& s) { s.Write(uint64_t(0x0102030405060708ull)); }, 64,
     {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    {"int64", [](BitStream& s) { s.Write(int64_t(-1)); }, 64, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {"float", [](BitStream& s) { s.Write(1.0f); }, 32, {0x3F, 0x80, 0x00, 0x00}},
    {"float -2.5", [](BitStream& s) { s.Write(-2.5f); }, 32, {0xC0, 0x20, 0x00, 0x00}},
    {"double", [](BitStream& s) { s.Write(1.0); }, 64, {0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
    {"bit then uint16", [](BitStream& s) { s.Write(true); s.Write(uint16_t(0x1234)); }, 17, {0x89, 0x1A, 0x00}},
    {"raw bytes", [](BitStream& s) { s.Write("xyz", 3); }, 24, {'x', 'y', 'z'}},
    {"raw bytes after a bit", [](BitStream& s) { s.Write(false); s.Write("\xFF\x01", 2); }, 17, {0x7F, 0x80, 0x80}},
    {"address", [](BitStream& s) { s.Write(MakeSystemAddress(127, 0, 0, 1, 50005)); }, 48,
     {0x80, 0xFF, 0xFF, 0xFE, 0xC3, 0x55}},
    {"address after a bit", [](BitStream& s) { s.Write(true); s.Write(MakeSystemAddress(127, 0, 0, 1, 50005)); }, 49,
     {0xC0, 0x7F, 0xFF, 0xFF, 0x61, 0xAA, 0x80}},
    {"address 10.1.2.3:1", [](BitStream& s) { s.Write(MakeSystemAddress(10, 1, 2, 3, 1)); }, 48,
     {0xF5, 0xFE, 0xFD, 0xFC, 0x00, 0x01}},
    // Right-aligned bit fields: the low byte whole, then the low bits of the next.
    {"10 bits of 0x3FF", [&](BitStream& s) { s.WriteBits(lowByteFirst10, 10); }, 10, {0xFF, 0xC0}},
    {"10 bits of 0x100", [&](BitStream& s) { s.WriteBits(lowByteFirst256, 10); }, 10, {0x00, 0x40}},
    {"14 bits of 0x2ABC", [&](BitStream& s) { s.WriteBits(lowByteFirst14, 14); }, 14, {0xBC, 0xA8}},
    {"4 bits of 5", [&](BitStream& s) { s.WriteBits(prefix5, 4); }, 4, {0x50}},
    {"3 high bits", [&](BitStream& s) { s.WriteBits(highBits, 3, false); }, 3, {0xE0}},
    {"short scene view id", [&](BitStream& s) { s.Write(false); s.Write(false); s.WriteBits(prefix3, 4); s.WriteBits(sceneId, 10); },
     16, {0x0D, 0x55}},
    {"long allocated view id", [&](BitStream& s) { s.Write(true); s.Write(false); s.Write(true); s.WriteBits(allocated29, 29); },
     32, {0xAF, 0x0A, 0xC6, 0x92}},
  };
  for (const WriteCase& c : cases)
  {
    BitStream s;
    c.write(s);
    EXPECT_EQ(s.GetNumberOfBitsUsed(), c.bits) << c.name;
    // The comparison takes in the unused low bits of the last byte, so they have to be zero as
    // well.
    EXPECT_EQ(Bytes(s), c.bytes) << c.name;
  }
}

TEST(BitStream, ReadsReturnWhatWasWrittenAtAnyBitOffset)
{
  // Eight leads cover every position within a byte; a ninth would repeat the first.
  for (int lead = 0; lead < 8; ++lead)
  {
    BitStream s;
    for (int i = 0; i < lead; ++i)
      s.Write(i % 2 == 0);
    s.Write(uint16_t(0xBEEF));
    s.Write(int32_t(-123456));
    s.Write(uint64_t(0xFEDCBA9876543210ull));
    s.Write(3.25f);
    s.Write(-0.125);
    s.Write(MakeSystemAddress(192, 168, 1, 20, 23466));
    const uint8_t id[2] = {0x34, 0x02};
    s.WriteBits(id, 10);
    s.Write("ab", 2);

    for (int i = 0; i < lead; ++i)
    {
      bool b = false;
      ASSERT_TRUE(s.Read(b));
      EXPECT_EQ(b, i % 2 == 0);
    }
    uint16_t u16 = 0; int32_t i32 = 0; uint64_t u64 = 0; float f = 0; double d = 0;
    SystemAddress a{};
    uint8_t idBack[2] = {0, 0};
    char raw[2] = {};
    // The reads must keep the order of the writes. The chain stops at the first failure, and lead
    // in the message tells which offset broke.
    ASSERT_TRUE(s.Read(u16) && s.Read(i32) && s.Read(u64) && s.Read(f) && s.Read(d) && s.Read(a) &&
                s.ReadBits(idBack, 10) && s.Read(raw, 2)) << lead;
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(i32, -123456);
    EXPECT_EQ(u64, 0xFEDCBA9876543210ull);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(d, -0.125);
    EXPECT_EQ(a, MakeSystemAddress(192, 168, 1, 20, 23466));
    // The ten bits come back in the layout they were given: the first eight as a whole byte, the
    // last two in the low end of the second byte, so 0x34 0x02 returns unchanged.
    EXPECT_EQ(idBack[0], 0x34);
    EXPECT_EQ(idBack[1], 0x02);
    EXPECT_EQ(std::memcmp(raw, "ab", 2), 0);
    // The fields take 282 bits plus the lead, so a reader that consumed one bit too few anywhere
    // would leave a remainder here.
    EXPECT_EQ(s.GetNumberOfUnreadBits(), 0u);
  }
}

TEST(BitStream, ReadPastTheEndFailsAndChangesNothing)
{
  const uint8_t one[1] = {0x5A};
  BitStream s(one, 1);
  // Skipping one bit leaves seven, so even a one-byte read is short, and the position is off a
  // byte boundary when the failures come.
  ASSERT_TRUE(s.IgnoreBits(1));

  // Each target starts with a value of its own, so a failed read that clears or partly fills it
  // shows up below.
  uint16_t u16 = 0x1111; uint32_t u32 = 0x2222; uint64_t u64 = 0x3333; float f = 4.0f; double d = 5.0;
  SystemAddress a{0x44, 0x55};
  char raw[8] = {'k', 'k', 'k', 'k', 'k', 'k', 'k', 'k'};
  uint8_t bits[2] = {0x66, 0x77};
  EXPECT_FALSE(s.Read(u16));
  EXPECT_FALSE(s.Read(u32));
  EXPECT_FALSE(s.Read(u64));
  EXPECT_FALSE(s.Read(f));
  EXPECT_FALSE(s.Read(d));
  EXPECT_FALSE(s.Read(a));
  EXPECT_FALSE(s.Read(raw, 1));
  // A byte count this large doesn't fit in size_t once turned into bits; it has to be refused
  // rather than wrap round to a smaller length.
  EXPECT_FALSE(s.Read(raw, SIZE_MAX));
  EXPECT_FALSE(s.ReadBits(bits, 8));
  EXPECT_FALSE(s.IgnoreBytes(SIZE_MAX));
  // The stream holds eight bits, so offset 9 lies beyond its end.
  EXPECT_FALSE(s.SetReadOffset(9));
  EXPECT_EQ(u16, 0x1111); EXPECT_EQ(u32, 0x2222u); EXPECT_EQ(u64, 0x3333u); EXPECT_EQ(f, 4.0f); EXPECT_EQ(d, 5.0);
  EXPECT_EQ(a, (SystemAddress{0x44, 0x55}));
  EXPECT_EQ(raw[0], 'k');
  EXPECT_EQ(bits[0], 0x66); EXPECT_EQ(bits[1], 0x77);
  EXPECT_EQ(s.GetReadOffset(), 1u);

  // The seven bits that are there still read.
  ASSERT_TRUE(s.ReadBits(bits, 7));
  // 0x5A is 01011010. With the leading 0 skipped, the other seven bits, 1011010, are stored
  // right-aligned and make 0x5A again, replacing the old 0x66 entirely.
  EXPECT_EQ(bits[0], 0x5A);
  bool b = true;
  EXPECT_FALSE(s.Read(b));
  EXPECT_TRUE(b);
}

TEST(BitStream, ResetAndReuseLeaveNoOldBitsBehind)
{
  BitStream s;
  // Fills the buffer with ones, so any bit that the later writes or the padding fail to clear
  // shows up as a stray 1.
  s.Write(uint32_t(0xFFFFFFFF));
  s.Reset();
  s.Write(true);
  s.Write(uint8_t(0));
  EXPECT_EQ(Bytes(s), (std::vector<uint8_t>{0x80, 0x00}));
  BitStream copy;
  copy.Write(false);
  // Appending a stream copies its nine used bits, not its two bytes: one false bit plus nine makes
  // 10, and 0 1 00000000 packs to 0x40 0x00.
  copy.Write(s);
  EXPECT_EQ(copy.GetNumberOfBitsUsed(), 10u);
  EXPECT_EQ(Bytes(copy), (std::vector<uint8_t>{0x40, 0x00}));
}

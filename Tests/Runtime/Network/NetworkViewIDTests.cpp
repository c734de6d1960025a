// The compact view-id coding, pinned by bits laid out by hand from the form
// table, and the view-id allocator's batches and owners.
#include <gtest/gtest.h>

#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Network/NetworkViewIDAllocator.h"
#include "Tests/Support/BitStreamBytes.h"

TEST(NetworkViewIDCoding, EachFormHasItsBitsAndReadsBack)
{
  struct Case
  {
    NetworkViewID id;
    size_t bits;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
    // 00 | prefix 1001 | id 0x2A5: low byte 10100101, then the low 2 bits 10.
    {NetworkViewID::Scene(0x2A5, 9), 16, {0x26, 0x96}},
    // The largest short scene id: every field bit set.
    {NetworkViewID::Scene(1023, 15), 16, {0x3F, 0xFF}},
    // 100 | prefix 300: 00101100 0000001 | id 1024: 00000000 000100.
    {NetworkViewID::Scene(1024, 300), 32, {0x85, 0x80, 0x40, 0x04}},
    // 100 | prefix 16: 00010000 0000000 | id 5: 00000101 000000.
    {NetworkViewID::Scene(5, 16), 32, {0x82, 0x00, 0x01, 0x40}},
    // 01 | id 5000 = 0x1388: 10001000 010011.
    {NetworkViewID::Allocated(5000), 16, {0x62, 0x13}},
    // 101 | id 16384 = 0x4000: 00000000 01000000 00000000 00000.
    {NetworkViewID::Allocated(16384), 32, {0xA0, 0x08, 0x00, 0x00}},
    // The unassigned id is allocated id 0.
    {NetworkViewID::GetUnassignedViewID(), 16, {0x40, 0x00}},
  };
  for (const Case& c : cases)
  {
    BitStream stream;
    ASSERT_TRUE(c.id.Write(stream)) << c.id.ToString();
    EXPECT_EQ(c.bits, stream.GetNumberOfBitsUsed()) << c.id.ToString();
    EXPECT_EQ(c.bytes, Bytes(stream)) << c.id.ToString();
    BitStream reading(c.bytes.data(), c.bytes.size());
    NetworkViewID read = NetworkViewID::Allocated(77);
    ASSERT_TRUE(read.Read(reading)) << c.id.ToString();
    // The level prefix travels with scene ids only.
    EXPECT_EQ(c.id, read) << c.id.ToString();
    EXPECT_EQ(c.bits, reading.GetReadOffset());
  }
}

TEST(NetworkViewIDCoding, IdsNoFormCarriesAreRefusedAndNothingIsWritten)
{
  const NetworkViewID refused[] = {NetworkViewID::Scene(16384, 0), NetworkViewID::Scene(1, 32768),
                                   NetworkViewID::Allocated(536870912), NetworkViewID{3, 1, 0},
                                   NetworkViewID{0, 1, 2}};
  for (const NetworkViewID& id : refused)
  {
    BitStream stream;
    EXPECT_FALSE(id.IsEncodable()) << id.ToString();
    EXPECT_FALSE(id.Write(stream)) << id.ToString();
    EXPECT_EQ(0u, stream.GetNumberOfBitsUsed());
  }
  EXPECT_TRUE(NetworkViewID::Allocated(536870911).IsEncodable());
  EXPECT_TRUE(NetworkViewID::Scene(16383, 32767).IsEncodable());
}

TEST(NetworkViewIDCoding, ShortStreamsFailAndLeaveTheIdUnassigned)
{
  struct Case
  {
    std::vector<uint8_t> bytes;
    size_t skipBits;
  };
  const Case cases[] = {
    {{0x26, 0x96}, 1},             // 15 bits left
    {{0x85, 0x80, 0x40}, 0},       // a 32-bit form with 24 bits
    {{0xC0, 0, 0, 0, 0, 0, 0}, 0}, // a 64-bit form with 56 bits
    {{}, 0},
  };
  for (const Case& c : cases)
  {
    BitStream stream(c.bytes.data(), c.bytes.size());
    stream.IgnoreBits(c.skipBits);
    NetworkViewID id = NetworkViewID::Scene(3, 1);
    EXPECT_FALSE(id.Read(stream));
    EXPECT_EQ(NetworkViewID::GetUnassignedViewID(), id);
    EXPECT_EQ(c.skipBits, stream.GetReadOffset());
  }
  // The 64-bit form reads its type and nothing more.
  const uint8_t wide[8] = {0xE0, 0, 0, 0, 0, 0, 0, 0};
  BitStream stream(wide, sizeof(wide));
  NetworkViewID id;
  ASSERT_TRUE(id.Read(stream));
  EXPECT_EQ(NetworkViewID::Allocated(0), id);
  EXPECT_EQ(3u, stream.GetReadOffset());
}

TEST(NetworkViewIDAllocator, ServerAndClientBatchesAndOwners)
{
  NetworkViewIDAllocator server;
  server.Initialize(50, 100, 0, -1);
  server.FeedAvailableBatchOnServer(server.AllocateBatch(0));
  EXPECT_EQ(1, server.AllocateBatch(4));
  EXPECT_EQ(NetworkViewID::Allocated(1), server.AllocateViewID());
  EXPECT_EQ(0, server.FindOwner(NetworkViewID::Allocated(49)));
  EXPECT_EQ(4, server.FindOwner(NetworkViewID::Allocated(50)));
  EXPECT_EQ(-1, server.FindOwner(NetworkViewID::Allocated(100)));
  EXPECT_EQ(0, server.FindOwner(NetworkViewID::Scene(100, 2)));
  // 48 ids ready of 100: one more batch of 50 is not enough.
  EXPECT_EQ(2, server.BatchesNeeded());

  NetworkViewIDAllocator client;
  client.Initialize(50, 100, 0, 4);
  EXPECT_TRUE(client.FeedAvailableBatch(1));
  EXPECT_TRUE(client.FeedAvailableBatch(3));
  EXPECT_EQ(4, client.FindOwner(NetworkViewID::Allocated(170)));
  EXPECT_EQ(0, client.FindOwner(NetworkViewID::Allocated(120)));
  EXPECT_EQ(0, client.BatchesNeeded());
  EXPECT_EQ(NetworkViewID::Allocated(50), client.AllocateViewID());
  EXPECT_EQ(1, client.BatchesNeeded());
  // A batch past the coding's largest id is refused whole.
  EXPECT_FALSE(client.FeedAvailableBatch(536870911u / 50u + 1));
  EXPECT_EQ(2u, client.GetOwnBatches().size());
  for (int i = 0; i < 99; ++i)
    client.AllocateViewID();
  EXPECT_EQ(NetworkViewID::GetUnassignedViewID(), client.AllocateViewID());
}

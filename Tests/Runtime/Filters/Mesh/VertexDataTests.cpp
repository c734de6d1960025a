/*
 * Checks how vertex data lays out its channels in streams, keeps their bytes across a resize,
 * swaps byte order, and is stored and read back. The resize and swap tests fill the present
 * channels with a computed pattern, act, and compare against the same formula, so no second copy
 * of the data is needed. The storage tests share one hand-built byte image: it is compared with
 * what is written, read back, and then damaged one word at a time to see that a contradictory
 * table leaves the object empty.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>
#include "Runtime/Filters/Mesh/VertexData.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Runtime/Filters/Mesh/MeshTestSupport.h"

namespace
{
// A byte per (vertex, channel, byte) that no other element shares.
uint8_t Pattern(uint32_t vertex, int32_t channel, uint32_t byte)
{
  // The sum wraps to a byte, so 61 × 256 alone would give vertex 256 the pattern of vertex 0; the
  // term of vertex >> 8 sets them apart. Channel 0, byte 0 gives 1 for vertex 0 and 30 for vertex
  // 256.
  return uint8_t(vertex * 61 + (vertex >> 8) * 29 + channel * 17 + byte + 1);
}

void FillPattern(VertexData& data)
{
  for (int32_t c = 0; c < kShaderChannelCount; ++c)
  {
    uint8_t* p = data.GetChannelPointer(c);
    // An absent channel has a null pointer and is passed over.
    for (uint32_t v = 0; p != nullptr && v < data.GetVertexCount(); ++v)
      for (int32_t b = 0; b < GetVertexChannelSize(c); ++b)
        p[size_t(v) * data.GetChannel(c).stride + b] = Pattern(v, c, b);
  }
}

// Every byte of the channels in mask, for the first count vertices, still
// holds its pattern.
bool KeepsPattern(const VertexData& data, uint32_t mask, uint32_t count)
{
  for (int32_t c = 0; c < kShaderChannelCount; ++c)
  {
    // With count above 0 the selected channels must be present, as their pointers are read without
    // a null test; a mask of 0 reads nothing and gives true.
    if ((mask & (1u << c)) == 0)
      continue;
    const uint8_t* p = data.GetChannelPointer(c);
    for (uint32_t v = 0; v < count; ++v)
      for (int32_t b = 0; b < GetVertexChannelSize(c); ++b)
        if (p[size_t(v) * data.GetChannel(c).stride + b] != Pattern(v, c, b))
          return false;
  }
  return true;
}

// Standalone vertex data as an object root, for the type-tree visitor.
struct VertexDataHolder
{
  static const char* GetClassStringStatic() { return "VertexDataHolder"; }
  VertexData data;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(data, "m_VertexData"); }
};

std::string Describe(const TypeTree& node, int depth = 0)
{
  std::ostringstream out;
  out << std::string(size_t(depth) * 2, ' ') << node.typeName.c_str() << ' ' << node.fieldName.c_str() << ' '
      << node.byteSize << ' ' << node.metaFlags << ' ' << node.isArray << '\n';
  for (const TypeTree& child : node.children)
    out << Describe(child, depth + 1);
  return out.str();
}
}

TEST(VertexData, ResizeEdgeCases)
{
  const VertexStreamsLayout twoStreams{{StreamInfo(kPosition | kNormal, 16), StreamInfo(kUv0, 16), StreamInfo(0, 16), StreamInfo(0, 16)}};
  const StreamInfo empty(0, 0, 0, 16);
  struct Case
  {
    const char* name;
    uint32_t fromCount, fromChannels;
    uint32_t toCount, toChannels;
    const VertexStreamsLayout* layout;
    uint32_t dataSize, vertexSize;
    StreamInfo streams[4];
    uint32_t kept;  // channels whose bytes survive
  };
  // Position and normal take 12 bytes each, colour 4, a UV set 8 and tangent 16, so 20 vertices of
  // position, colour and tangent need 20 × 32 = 640. With two streams the first ends at 3 × 24 =
  // 72, the second starts at the next multiple of 16, 80, and its 3 × 8 bytes end the data at 104.
  const Case cases[] = {
    {"to 0 vertices", 5, kPosition | kNormal, 0, kPosition | kNormal, nullptr, 0, 24, {{3, 0, 24, 16}, empty, empty, empty}, 0},
    {"channel set 0", 4, kPosition, 4, 0, nullptr, 0, 0, {{0, 0, 0, 16}, empty, empty, empty}, 0},
    {"position to position and normal", 4, kPosition, 4, kPosition | kNormal, nullptr, 96, 24, {{3, 0, 24, 16}, empty, empty, empty}, kPosition},
    {"10 to 20 vertices", 10, kPosition | kColor | kTangent, 20, kPosition | kColor | kTangent, nullptr, 640, 32, {{37, 0, 32, 16}, empty, empty, empty}, kPosition | kColor | kTangent},
    {"600 vertices gain colour and tangent", 600, kPosition | kNormal | kUv0, 600, kAllShaderChannelsMask, nullptr, 36000, 60, {{63, 0, 60, 16}, empty, empty, empty}, kPosition | kNormal | kUv0},
    {"two streams", 0, 0, 3, kPosition | kNormal | kUv0, &twoStreams, 104, 32, {{3, 0, 24, 16}, {8, 80, 8, 16}, empty, empty}, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    VertexData data;
    if (c.fromCount != 0 || c.fromChannels != 0)
    {
      data.Resize(c.fromCount, c.fromChannels);
      FillPattern(data);
    }
    data.Resize(c.toCount, c.toChannels, c.layout);
    EXPECT_EQ(c.dataSize, data.GetDataSize());
    EXPECT_EQ(c.vertexSize, data.GetVertexSize());
    EXPECT_EQ(c.toChannels, data.GetChannelMask());
    EXPECT_EQ(c.toCount, data.GetVertexCount());
    for (int s = 0; s < 4; ++s)
      EXPECT_EQ(c.streams[s], data.GetStream(s)) << s;
    // The table matches the streams: present channels have their places, even with no vertices.
    for (int32_t ch = 0; ch < kShaderChannelCount; ++ch)
      EXPECT_EQ(data.HasChannel(ch), data.GetChannel(ch).IsValid()) << ch;
    // Vertices present both before and after can keep their bytes: 10 of them when 10 grow to 20,
    // none when 5 shrink to 0.
    EXPECT_TRUE(KeepsPattern(data, c.kept, std::min(c.fromCount, c.toCount)));
    // The 16 spare bytes are there whatever the size (the sanitizer checks the writes).
    ASSERT_NE(nullptr, data.GetDataPtr());
    memset(data.GetDataPtr(), 0, data.GetDataSize() + VertexData::kSpareBytes);
  }
}

TEST(VertexData, AddedChannelMovesEveryPositionToItsNewPlace)
{
  VertexData data;
  data.Resize(3, kPosition);
  FillPattern(data);
  data.Resize(3, kPosition | kNormal);
  EXPECT_EQ(0u, data.GetChannel(kShaderChannelVertex).offset);
  EXPECT_EQ(24u, data.GetChannel(kShaderChannelVertex).stride);
  EXPECT_EQ(12u, data.GetChannel(kShaderChannelNormal).offset);
  // Vertex 2 now starts at 2 × 24 = 48; with position alone it started at 2 × 12 = 24.
  EXPECT_EQ(Pattern(2, 0, 0), data.GetDataPtr()[48]);
}

TEST(VertexData, SwapEndiannessReversesFloatsAndLeavesColours)
{
  VertexData data;
  data.Resize(2, kAllShaderChannelsMask);
  FillPattern(data);
  data.SwapEndianness();
  for (uint32_t v = 0; v < 2; ++v)
    for (int32_t c = 0; c < kShaderChannelCount; ++c)
      for (int32_t b = 0; b < GetVertexChannelSize(c); ++b)
      {
        // Within each four-byte float the bytes come back reversed: byte 5 holds what was byte 6,
        // from 4 + 3 - 1. Colour is four single bytes and has no order to swap.
        const int32_t source = c == kShaderChannelColor ? b : (b / 4) * 4 + 3 - b % 4;
        EXPECT_EQ(Pattern(v, c, uint32_t(source)), data.GetChannelPointer(c)[v * 60 + b]) << v << ' ' << c << ' ' << b;
      }
}

// Two vertices of position and colour, as the stored form lays them out.
std::vector<uint8_t> StoredPositionsAndColours(uint32_t channels = kPosition | kColor)
{
  // The channels argument changes just the first word; the table of stream 0 names position and
  // colour either way, so a caller can make the two disagree.
  ByteBuilder b;
  b.U32(channels).U32(2);
  b.U32(kPosition | kColor).U32(0).U32(16).U32(16);
  for (int s = 1; s < 4; ++s)
    b.U32(0).U32(0).U32(0).U32(16);
  b.U32(32);
  b.F32(1).F32(2).F32(3).U8(10).U8(20).U8(30).U8(40);
  b.F32(4).F32(5).F32(6).U8(50).U8(60).U8(70).U8(80);
  return b.Data();
}

TEST(VertexData, StoredFormIsPinnedByteForByte)
{
  VertexDataHolder holder;
  holder.data.Resize(2, kPosition | kColor);
  const float positions[2][3] = {{1, 2, 3}, {4, 5, 6}};
  const uint8_t colors[2][4] = {{10, 20, 30, 40}, {50, 60, 70, 80}};
  for (int v = 0; v < 2; ++v)
  {
    memcpy(holder.data.GetChannelPointer(kShaderChannelVertex) + v * 16, positions[v], 12);
    memcpy(holder.data.GetChannelPointer(kShaderChannelColor) + v * 16, colors[v], 4);
  }
  const std::vector<uint8_t> expected = StoredPositionsAndColours();
  EXPECT_EQ(expected, WriteStream<StreamWriteTransfer>(holder.data));

  VertexData read;
  EXPECT_EQ(expected.size(), ReadStream<StreamReadTransfer>(expected, read, kNoTransferInstructionFlags, 8));
  EXPECT_EQ(nullptr, read.GetReadError());
  // Compares the 2 × 16 bytes of vertices and leaves out the spare bytes after them.
  EXPECT_EQ(0, memcmp(read.GetDataPtr(), holder.data.GetDataPtr(), 32));
  EXPECT_EQ(holder.data.GetChannel(kShaderChannelColor), read.GetChannel(kShaderChannelColor));

  std::string tree =
    "VertexDataHolder Base -1 32768 0\n"
    "  VertexData m_VertexData -1 32768 0\n"
    "    UInt32 m_CurrentChannels 4 1 0\n"
    "    UInt32 m_VertexCount 4 1 0\n";
  // The four streams are separate fields with an index in their names, not an array node; each
  // holds four UInt32, hence 16 bytes.
  for (int s = 0; s < 4; ++s)
    tree += "    StreamInfo m_Streams[" + std::to_string(s) + "] 16 0 0\n"
            "      UInt32 channelMask 4 1 0\n      UInt32 offset 4 1 0\n      UInt32 stride 4 1 0\n      UInt32 align 4 1 0\n";
  // The blob: a padded array of bytes, its plain-data mark on the element.
  tree += "    TypelessData m_DataSize -1 16384 1\n      SInt32 size 4 0 0\n      UInt8 data 1 1 0\n";
  EXPECT_EQ(tree, Describe(GenerateTree(holder)));
}

TEST(VertexData, ReadingAChannelSetOfZeroTakesTheStreamsMasks)
{
  const std::vector<uint8_t> bytes = StoredPositionsAndColours(0);
  VertexData read;
  ReadStream<StreamReadTransfer>(bytes, read);
  EXPECT_EQ(nullptr, read.GetReadError());
  // The channel word was 0, so position and colour can come just from stream 0's mask.
  EXPECT_EQ(kPosition | kColor, read.GetChannelMask());
  EXPECT_EQ(12u, read.GetChannel(kShaderChannelColor).offset);
}

TEST(VertexData, ContradictoryStreamTablesAreRefusedAndLeaveItEmpty)
{
  // Word offsets in the stored form: channels 0, count 1, stream s at 2 + 4s, data size 18.
  struct Case
  {
    const char* name;
    size_t word;
    uint32_t value;
  };
  // Each stream is stored as mask, offset, stride, align, so word 5 is stream 0's align and word 6
  // stream 1's mask. Channels use bits 0 to 5, which puts 64 and 128 outside. A count of 3 needs
  // 48 bytes where 32 are stored. 0x10000001 × 16 is 0x100000010, which wraps to 16 in 32 bits and
  // would seem to fit.
  const Case cases[] = {
    {"stream align 0", 5, 0},
    {"stream align 3", 5, 3},
    {"empty stream align 0", 9, 0},
    {"mask past the six channels", 2, kPosition | kColor | 64},
    {"channel set past the six channels", 0, kPosition | kColor | 128},
    {"a channel in two streams", 6, kColor},
    {"a channel in no stream", 0, kPosition | kColor | kNormal},
    {"data smaller than the count needs", 1, 3},
    {"a count whose size wraps 32 bits", 1, 0x10000001},
    {"65536 vertices", 1, 65536},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = StoredPositionsAndColours();
    memcpy(bytes.data() + c.word * 4, &c.value, 4);
    VertexData read;
    // Starts with a vertex in place, so the zeros below show that the refusal emptied the object,
    // not that it was empty before.
    read.Resize(1, kPosition);
    ReadStream<StreamReadTransfer>(bytes, read);
    EXPECT_NE(nullptr, read.GetReadError());
    EXPECT_EQ(0u, read.GetVertexCount());
    EXPECT_EQ(0u, read.GetChannelMask());
    EXPECT_EQ(0u, read.GetDataSize());
    // A refused read leaves no buffer, while a resize to 0 vertices still has one for the spare
    // bytes.
    EXPECT_EQ(nullptr, read.GetDataPtr());
  }
}

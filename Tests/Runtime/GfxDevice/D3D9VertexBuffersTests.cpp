/*
 * Checks the dynamic and static Direct3D 9 buffer code by the calls it makes on the device. The
 * fixture's device records those calls as text; a test performs an operation, reads the calls that
 * start with given prefixes and compares names and arguments. Reading empties the record, so an
 * expectation covers what happened since the previous read. Dynamic geometry goes through
 * GetChunk, ReleaseChunk and DrawChunk in that order, while static buffers are uploaded first and
 * then drawn or mapped. A table of scripted creation failures then checks the log and that nothing
 * is drawn.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/GfxDevice/d3d/VBOD3D9.h"
#include "Tests/Support/D3D9DeviceFixture.h"

namespace
{
constexpr uint32_t kPosition = 1u << kShaderChannelVertex;
constexpr uint32_t kPositionUV = kPosition | (1u << kShaderChannelTexCoord0);  // 20 bytes a vertex
const std::string kNoOverwrite = std::to_string(D3DLOCK_NOOVERWRITE);
const std::string kDiscard = std::to_string(D3DLOCK_DISCARD);

// Positions 0, 1, 2, ... along x: each vertex says which it is.
std::vector<float> Positions(int32_t count)
{
  std::vector<float> positions;
  for (int32_t i = 0; i < count; ++i)
    positions.insert(positions.end(), {float(i), 0.0f, 0.0f});
  return positions;
}

// The result points into the caller's vector and copies nothing, so the vector must outlive its
// use and must not grow meanwhile. Three floats make a vertex: 12 floats give a count of 4.
VertexBufferData PositionData(std::vector<float>& positions)
{
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = positions.data();
  data.vertexCount = int32_t(positions.size() / 3);
  return data;
}

// The Direct3D 9 device inside a frame (draws need a scene), with the calls
// up to here forgotten.
class D3D9Buffers : public ::testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(m_Fixture.Made());
    Device().BeginFrame();
    // Reading empties the record, so the calls that built the device and opened the frame stay out
    // of the first comparison.
    m_Fixture.Calls();
  }
  void TearDown() override
  {
    // GoogleTest runs TearDown even when SetUp failed, and then there is no frame to end.
    if (m_Fixture.Made())
      Device().EndFrame();
  }

  GfxDeviceD3D9& Device() { return m_Fixture.Device(); }
  std::vector<std::string> Calls(std::initializer_list<const char*> prefixes) { return m_Fixture.Calls(prefixes); }
  bool AllCallsSucceeded() const { return m_Fixture.AllCallsSucceeded(); }
  // A chunk of `vertices` positions for a strip, written and released.
  void WriteStrip(uint32_t mask, uint32_t reserve, uint32_t written)
  {
    // `reserve` sizes the lock and `written` is what ReleaseChunk reports, so different values
    // give partly filled or empty chunks. Zeroed vertices are enough because the checks look at
    // calls, not pixels.
    DynamicVBO& vbo = Device().GetDynamicVBO();
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(vbo.GetChunk(mask, reserve, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
    std::memset(vertices, 0, size_t(written) * GetVertexStrideForChannelMask(mask));
    vbo.ReleaseChunk(written, 0);
  }

  D3D9DeviceFixture m_Fixture{"reference"};
  ChannelAssigns m_Channels;
};
}

// Chunks go one after the other with no-overwrite locks, each starting on a
// multiple of its stride; a request of 0 vertices reserves 8; a chunk that
// does not fit restarts at 0 with discard; a chunk with no vertices draws nothing.
TEST_F(D3D9Buffers, DynamicChunksAppendWithNoOverwriteAndWrapWithDiscard)
{
  DynamicVBO& vbo = Device().GetDynamicVBO();
  WriteStrip(kPosition, 0, 8);
  // The 8 vertices that stand in for a request of 0 take 8 * 12 = 96 bytes. The buffer itself is
  // created at a full megabyte with the first chunk.
  EXPECT_EQ((std::vector<std::string>{"CreateVertexBuffer(1048576, 520, 0, 0) -> #",
                                      "VertexBuffer::Lock(#, 0, 96, " + kNoOverwrite + ")"}),
            Calls({"CreateVertexBuffer", "VertexBuffer::Lock"}));
  // A strip of n vertices holds n - 2 triangles, so 8 vertices make 6. The arguments of
  // DrawPrimitive are type, first vertex and triangle count.
  vbo.DrawChunk(m_Channels, 6);
  EXPECT_EQ(std::vector<std::string>{"DrawPrimitive(5, 0, 6)"}, Calls({"Draw"}));

  // 96 bytes rounded up to the 20-byte stride: vertex 5.
  WriteStrip(kPositionUV, 10, 0);
  EXPECT_EQ(std::vector<std::string>{"VertexBuffer::Lock(#, 100, 200, " + kNoOverwrite + ")"},
            Calls({"VertexBuffer::Lock"}));
  vbo.DrawChunk(m_Channels, 8);
  // SetStreamSource is in the filter too: an empty chunk must return before it binds anything.
  EXPECT_EQ(std::vector<std::string>{}, Calls({"Draw", "SetStreamSource"}));

  // The empty chunk used up no space, so this one starts at byte 100 again, which is vertex 5 at
  // 20 bytes each. Its ten vertices move the end to byte 300.
  WriteStrip(kPositionUV, 10, 10);
  vbo.DrawChunk(m_Channels, 8);
  EXPECT_EQ(std::vector<std::string>{"DrawPrimitive(5, 5, 8)"}, Calls({"Draw"}));

  // 300 + 87360 * 12 bytes pass the megabyte.
  WriteStrip(kPosition, 87360, 3);
  // 300 + 1048320 = 1048620 is 44 bytes too many. Offset 0 with size 0 locks the whole buffer, and
  // discard lets the driver supply fresh memory while earlier draws may still read the old.
  EXPECT_EQ(std::vector<std::string>{"VertexBuffer::Lock(#, 0, 0, " + kDiscard + ")"}, Calls({"VertexBuffer::Lock"}));
  vbo.DrawChunk(m_Channels, 1);
  EXPECT_EQ(std::vector<std::string>{"DrawPrimitive(5, 0, 1)"}, Calls({"Draw"}));
  EXPECT_TRUE(AllCallsSucceeded());
}

// Indexed chunks read from their own first index and vertex; one whose
// indices were not written draws nothing.
TEST_F(D3D9Buffers, IndexedChunksDrawFromTheirFirstIndexAndVertex)
{
  DynamicVBO& vbo = Device().GetDynamicVBO();
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  // The third round fills six indices like the others but reports 0 written; that count alone must
  // stop the draw.
  for (uint32_t written : {6u, 6u, 0u})
  {
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(vbo.GetChunk(kPosition, 4, 6, DynamicVBO::kDrawIndexedTriangles, &vertices, &indices));
    ASSERT_NE(nullptr, indices);
    std::memset(vertices, 0, 48);
    std::memcpy(indices, quad, sizeof(quad));
    vbo.ReleaseChunk(4, written);
    vbo.DrawChunk(m_Channels, 2);
  }
  // The arguments are type, base vertex, lowest index, vertex count, first index and triangle
  // count. The second chunk follows 4 vertices and 6 indices, so base vertex 4 turns its indices 0
  // to 3 into vertices 4 to 7. The index buffer is created once for all three rounds.
  EXPECT_EQ((std::vector<std::string>{"CreateIndexBuffer(65536, 520, 101, 0) -> #",
                                      "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)",
                                      "DrawIndexedPrimitive(4, 4, 0, 4, 6, 2)"}),
            Calls({"CreateIndexBuffer", "Draw"}));
  EXPECT_TRUE(AllCallsSucceeded());
}

// A chunk that reports more vertices than it reserved wrote past its lock:
// it is not drawn, and the next chunk starts where this one did.
TEST_F(D3D9Buffers, AChunkReportingMoreThanItReservedIsNotDrawn)
{
  DynamicVBO& vbo = Device().GetDynamicVBO();
  testing::internal::CaptureStdout();
  WriteStrip(kPosition, 4, 4);
  void* vertices = nullptr;
  void* indices = nullptr;
  ASSERT_TRUE(vbo.GetChunk(kPosition, 4, 0, DynamicVBO::kDrawTriangleStrip, &vertices, &indices));
  vbo.ReleaseChunk(5, 0);
  testing::internal::GetCapturedStdout();
  vbo.DrawChunk(m_Channels, 3);
  WriteStrip(kPosition, 4, 4);
  // The third lock repeats offset 48, so the rejected chunk did not move the end on. Draw is in
  // the filter as well, so drawing that chunk would show up as an extra entry.
  EXPECT_EQ((std::vector<std::string>{"VertexBuffer::Lock(#, 0, 48, " + kNoOverwrite + ")",
                                      "VertexBuffer::Lock(#, 48, 48, " + kNoOverwrite + ")",
                                      "VertexBuffer::Lock(#, 48, 48, " + kNoOverwrite + ")"}),
            Calls({"VertexBuffer::Lock", "Draw"}));
}

// 20000 quads pass the 16380 of the quads index buffer: two runs, the second
// with its base vertex moved on, each reading indices inside its quads.
TEST_F(D3D9Buffers, TwentyThousandQuadsDrawInTwoRuns)
{
  DynamicVBOD3D9& vbo = static_cast<DynamicVBOD3D9&>(Device().GetDynamicVBO());
  void* vertices = nullptr;
  void* indices = nullptr;
  // 80000 * 12 = 960000 bytes still fit the megabyte. No indices are reserved, since quads are
  // drawn through an index buffer of their own.
  ASSERT_TRUE(vbo.GetChunk(kPosition, 80000, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
  std::memset(vertices, 0, 80000 * 12);
  vbo.ReleaseChunk(80000, 0);
  m_Fixture.Calls();
  vbo.DrawChunk(m_Channels, 40000);
  // A full run of 16380 quads has 65520 vertices, 32760 triangles and 16380 * 6 * 2 = 196560 bytes
  // of indices. The other 3620 quads have 14480 vertices and 7240 triangles; they read the same
  // indices from 0, and base vertex 65520 does the shift.
  EXPECT_EQ((std::vector<std::string>{"CreateIndexBuffer(196560, 8, 101, 1) -> #",
                                      "DrawIndexedPrimitive(4, 0, 0, 65520, 0, 32760)",
                                      "DrawIndexedPrimitive(4, 65520, 0, 14480, 0, 7240)"}),
            Calls({"CreateIndexBuffer", "Draw"}));
  EXPECT_TRUE(AllCallsSucceeded());

  IDirect3DIndexBuffer9* quads = vbo.GetQuadsIndexBuffer();
  ASSERT_NE(nullptr, quads);
  void* locked = nullptr;
  ASSERT_EQ(D3D_OK, quads->Lock(0, 0, &locked, 0));
  const uint16_t* index = static_cast<const uint16_t*>(locked);
  // Copied before Unlock, because the locked pointer must not be read afterwards.
  const std::vector<uint16_t> firstTwo(index, index + 12);
  const std::vector<uint16_t> last(index + 16379 * 6, index + 16380 * 6);
  quads->Unlock();
  EXPECT_EQ((std::vector<uint16_t>{1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4}), firstTwo);
  // A quad starting at vertex v is stored as v+1, v+2, v, v+2, v+3, v. The last one starts at
  // 16379 * 4 = 65516, so its highest index, 65519, still fits 16 bits.
  EXPECT_EQ((std::vector<uint16_t>{65517, 65518, 65516, 65518, 65519, 65516}), last);
}

// A static buffer whose size stays is only refilled; another size makes a
// new one. Vertices and indices live in the managed pool.
TEST_F(D3D9Buffers, StaticBuffersAreRecreatedOnlyWhenTheirSizeChanges)
{
  VBO* vbo = Device().CreateVBO();
  std::vector<float> four = Positions(4), six = Positions(6);
  const std::vector<uint16_t> indices = {0, 1, 2, 2, 1, 3, 3, 1, 0};
  IndexBufferData six16{indices.data(), 6, 2}, nine16{indices.data(), 9, 2};
  vbo->UpdateVertexData(PositionData(four));
  vbo->UpdateIndexData(six16);
  vbo->UpdateVertexData(PositionData(four));
  vbo->UpdateIndexData(six16);
  EXPECT_EQ((std::vector<std::string>{"CreateVertexBuffer(48, 8, 0, 1) -> #", "CreateIndexBuffer(12, 8, 101, 1) -> #"}),
            Calls({"CreateVertexBuffer", "CreateIndexBuffer"}));
  vbo->UpdateVertexData(PositionData(six));
  vbo->UpdateIndexData(nine16);
  EXPECT_EQ((std::vector<std::string>{"CreateVertexBuffer(72, 8, 0, 1) -> #", "CreateIndexBuffer(18, 8, 101, 1) -> #"}),
            Calls({"CreateVertexBuffer", "CreateIndexBuffer"}));
  // Counts the current buffers alone: the replaced 48 and 12 bytes must be gone from the sum.
  EXPECT_EQ(72 + 18, vbo->GetRuntimeMemorySize());

  // The first number is a byte offset and the second an index count. Byte 6 is index 3 at 2 bytes
  // each, and six indices from there end at byte 18, exactly the stored size.
  vbo->DrawVBO(m_Channels, 6, 6, 0, 2, 0, 4, kPosition, 0);
  // An index range past the stored indices (mesh data) draws nothing.
  vbo->DrawVBO(m_Channels, 12, 6, 0, 2, 0, 4, kPosition, 0);
  EXPECT_EQ(std::vector<std::string>{"DrawIndexedPrimitive(4, 0, 0, 4, 3, 2)"}, Calls({"Draw"}));
  EXPECT_TRUE(AllCallsSucceeded());
  Device().DeleteVBO(vbo);
}

// A mapped stream hands out each channel at its interleaved offset with the
// stored stride, so writes through it land where the draw reads them.
TEST_F(D3D9Buffers, MappedChannelsFollowTheStoredStride)
{
  VBO* vbo = Device().CreateVBO();
  std::vector<float> positions = Positions(3);
  std::vector<float> uvs = {0.5f, 0.25f, 1.5f, 1.25f, 2.5f, 2.25f};
  VertexBufferData data = PositionData(positions);
  data.channel[kShaderChannelTexCoord0] = uvs.data();
  vbo->UpdateVertexData(data);

  VertexBufferData mapped;
  // Set beforehand so that the check for 0 below proves mapping overwrites it; one `stride` then
  // serves all channels.
  mapped.channelStride[kShaderChannelTexCoord0] = 8;
  ASSERT_TRUE(vbo->MapVertexStream(mapped, 0));
  EXPECT_TRUE(vbo->IsVertexStreamMapped());
  const uint8_t* base = static_cast<const uint8_t*>(mapped.channel[kShaderChannelVertex]);
  EXPECT_EQ(base + 12, mapped.channel[kShaderChannelTexCoord0]);
  EXPECT_EQ(nullptr, mapped.channel[kShaderChannelNormal]);
  EXPECT_EQ(20, mapped.stride);
  EXPECT_EQ(0, mapped.channelStride[kShaderChannelTexCoord0]);
  EXPECT_EQ(3, mapped.vertexCount);
  float uv[2];
  // The last vertex starts at byte 40 and its UV at byte 52. Finding 2.5 and 2.25 there confirms
  // the stride as well as the offset, which vertex 0 could not do.
  std::memcpy(uv, base + 2 * 20 + 12, sizeof(uv));
  EXPECT_EQ(2.5f, uv[0]);
  EXPECT_EQ(2.25f, uv[1]);
  vbo->UnmapVertexStream(0);
  EXPECT_FALSE(vbo->IsVertexStreamMapped());
  Device().DeleteVBO(vbo);
}

// Caller-supplied indices: at most 64000 of them, through the shared buffer,
// appended behind each other and wrapping with discard.
TEST_F(D3D9Buffers, CustomIndexedDrawsCutTo64000IndicesInTheSharedBuffer)
{
  VBO* vbo = Device().CreateVBO();
  std::vector<float> four = Positions(4);
  vbo->UpdateVertexData(PositionData(four));
  std::vector<uint16_t> indices(70000);
  for (size_t i = 0; i < indices.size(); ++i)
    indices[i] = uint16_t(i % 3);
  m_Fixture.Calls();
  // Cutting 70000 indices to 64000 must shrink the triangle count too: 64000 / 3 leaves 21333
  // whole triangles of the 23333 asked for.
  vbo->DrawCustomIndexed(m_Channels, indices.data(), 70000, false, 23333, 0, 4, 4, kPosition, 0);
  vbo->DrawCustomIndexed(m_Channels, indices.data(), 6, false, 2, 0, 4, 4, kPosition, 0);
  vbo->DrawCustomIndexed(m_Channels, indices.data(), 6, false, 2, 0, 4, 4, kPosition, 0);
  // The first draw fills all 128000 bytes, so the second finds no room and wraps. The third goes
  // behind it at byte 12, which is first index 6.
  EXPECT_EQ((std::vector<std::string>{"CreateIndexBuffer(128000, 520, 101, 0) -> #",
                                      "IndexBuffer::Lock(#, 0, 128000, " + kNoOverwrite + ")",
                                      "DrawIndexedPrimitive(4, 0, 0, 4, 0, 21333)",
                                      "IndexBuffer::Lock(#, 0, 0, " + kDiscard + ")",
                                      "DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)",
                                      "IndexBuffer::Lock(#, 12, 12, " + kNoOverwrite + ")",
                                      "DrawIndexedPrimitive(4, 0, 0, 4, 6, 2)"}),
            Calls({"CreateIndexBuffer", "IndexBuffer::Lock", "Draw"}));
  EXPECT_TRUE(AllCallsSucceeded());
  Device().DeleteVBO(vbo);
}

// A reset needs every default-pool resource gone: the dynamic buffer, the
// shared index buffer and dynamic-mode static buffers go, and come back on
// next use with their offsets at 0; managed buffers stay.
TEST_F(D3D9Buffers, AfterAResetDefaultPoolBuffersComeBackAndManagedOnesStay)
{
  std::vector<float> four = Positions(4);
  const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
  VBO* managed = Device().CreateVBO();
  managed->UpdateVertexData(PositionData(four));
  managed->UpdateIndexData(IndexBufferData{indices, 6, 2});
  VBO* dynamic = Device().CreateVBO();
  // The mode has to be set before the upload, because the upload creates the buffer and the mode
  // decides its pool.
  dynamic->SetVertexStreamMode(1);
  dynamic->UpdateVertexData(PositionData(four));
  managed->DrawCustomIndexed(m_Channels, indices, 6, false, 2, 0, 4, 4, kPosition, 0);
  WriteStrip(kPosition, 8, 8);
  // The second chunk moves the append position to byte 192, so a lock at 0 after the reset shows
  // that it was set back.
  WriteStrip(kPosition, 8, 8);
  Device().EndFrame();

  ASSERT_TRUE(SetD3D9FaultScript("lose Present 1\n", nullptr));
  Device().PresentFrame();
  ASSERT_FALSE(Device().IsValidState());
  testing::internal::CaptureStdout();
  const bool recovered = Device().HandleInvalidState();
  const std::string log = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(recovered) << log;
  // Direct3D keeps its own copy of managed resources and restores them; a default-pool buffer
  // stays lost until its owner uploads again.
  EXPECT_FALSE(managed->IsVertexBufferLost());
  EXPECT_TRUE(dynamic->IsVertexBufferLost());

  Device().BeginFrame();
  m_Fixture.Calls();
  dynamic->UpdateVertexData(PositionData(four));
  EXPECT_FALSE(dynamic->IsVertexBufferLost());
  WriteStrip(kPosition, 8, 8);
  managed->DrawCustomIndexed(m_Channels, indices, 6, false, 2, 0, 4, 4, kPosition, 0);
  // The long Lock prefix leaves out the lock that fills the 48-byte static buffer. Six indices
  // take 12 bytes, and the shared buffer is made at 24, twice that.
  EXPECT_EQ((std::vector<std::string>{"CreateVertexBuffer(48, 520, 0, 0) -> #",
                                      "CreateVertexBuffer(1048576, 520, 0, 0) -> #",
                                      "VertexBuffer::Lock(#, 0, 96, " + kNoOverwrite + ")",
                                      "CreateIndexBuffer(24, 520, 101, 0) -> #",
                                      "IndexBuffer::Lock(#, 0, 12, " + kNoOverwrite + ")"}),
            Calls({"CreateVertexBuffer", "CreateIndexBuffer", "VertexBuffer::Lock(#, 0, 96", "IndexBuffer::Lock"}));
  managed->DrawVBO(m_Channels, 0, 6, 0, 2, 0, 4, kPosition, 0);
  EXPECT_EQ(std::vector<std::string>{"DrawIndexedPrimitive(4, 0, 0, 4, 0, 2)"}, Calls({"Draw"}));
  Device().DeleteVBO(managed);
  Device().DeleteVBO(dynamic);
}

struct BufferFailureCase
{
  const char* name;
  // One line of the fault script without its newline: which call fails, and at which occurrence,
  // counted from 1.
  const char* rule;
  std::function<void(GfxDeviceD3D9&, const ChannelAssigns&)> act;
  // Pieces of log text that must each occur exactly once. A message holding a pointer value is
  // split around it, as that value changes between runs.
  std::vector<std::string> expectedLog;
};

void PrintTo(const BufferFailureCase& c, std::ostream* os)
{
  *os << c.name;
}

std::string OutOfVideoMemory()
{
  return GetD3D9Error(D3DERR_OUTOFVIDEOMEMORY);
}

void UpdateFour(VBO& vbo)
{
  // Static because PositionData hands out a pointer into the vector, which therefore stays valid
  // after this function returns.
  static std::vector<float> four = Positions(4);
  vbo.UpdateVertexData(PositionData(four));
}

const uint16_t kSixIndices[6] = {0, 1, 2, 2, 1, 3};

// For chunks that are expected to fail: it also checks that the vertex pointer stays null, so that
// no half-usable chunk comes out when the index buffer alone could not be made.
bool TakeChunk(GfxDeviceD3D9& device, int32_t mode)
{
  void* vertices = nullptr;
  void* indices = nullptr;
  const bool got = device.GetDynamicVBO().GetChunk(kPosition, 4, 6, mode, &vertices, &indices);
  EXPECT_EQ(nullptr, vertices);
  return got;
}

const BufferFailureCase kBufferFailures[] = {
  {"VertexBufferCreation", "fail CreateVertexBuffer 1",
   [](GfxDeviceD3D9& device, const ChannelAssigns& channels) {
     VBO* vbo = device.CreateVBO();
     UpdateFour(*vbo);
     vbo->UpdateIndexData(IndexBufferData{kSixIndices, 6, 2});
     vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, kPosition, 0);
     EXPECT_TRUE(vbo->IsVertexBufferLost());
     device.DeleteVBO(vbo);
   },
   {"d3d: failed to create vertex buffer of size 48 [" + OutOfVideoMemory() + "]", "d3d: VB or IB is null"}},
  {"VertexBufferResize", "fail CreateVertexBuffer 2",
   [](GfxDeviceD3D9& device, const ChannelAssigns&) {
     VBO* vbo = device.CreateVBO();
     UpdateFour(*vbo);
     std::vector<float> six = Positions(6);
     // The first creation succeeded with 48 bytes; the scripted second one fails at 72. A memory
     // size of 0 shows that the old buffer is not kept when the resize fails.
     vbo->UpdateVertexData(PositionData(six));
     EXPECT_EQ(0, vbo->GetRuntimeMemorySize());
     device.DeleteVBO(vbo);
   },
   {"d3d: failed to resize vertex buffer 0x", "to size 72 [" + OutOfVideoMemory() + "]"}},
  {"IndexBufferCreation", "fail CreateIndexBuffer 1",
   [](GfxDeviceD3D9& device, const ChannelAssigns& channels) {
     VBO* vbo = device.CreateVBO();
     UpdateFour(*vbo);
     vbo->UpdateIndexData(IndexBufferData{kSixIndices, 6, 2});
     vbo->DrawVBO(channels, 0, 6, 0, 2, 0, 4, kPosition, 0);
     device.DeleteVBO(vbo);
   },
   {"d3d: failed to create index buffer of size 12 [" + OutOfVideoMemory() + "]"}},
  {"DynamicVertexBuffer", "fail CreateVertexBuffer 1",
   [](GfxDeviceD3D9& device, const ChannelAssigns&) { EXPECT_FALSE(TakeChunk(device, DynamicVBO::kDrawQuads)); },
   {"d3d: failed to create dynamic vertex buffer of size 1048576 [" + OutOfVideoMemory() + "]"}},
  {"DynamicIndexBuffer", "fail CreateIndexBuffer 1",
   [](GfxDeviceD3D9& device, const ChannelAssigns&) {
     // Which index buffer the rule hits depends on the operation: indexed chunks create the
     // dynamic one, custom draws the shared one, and quads their own.
     EXPECT_FALSE(TakeChunk(device, DynamicVBO::kDrawIndexedTriangles));
   },
   {"d3d: failed to create dynamic index buffer of size 65536 [" + OutOfVideoMemory() + "]"}},
  {"SharedIndexBuffer", "fail CreateIndexBuffer 1",
   [](GfxDeviceD3D9& device, const ChannelAssigns& channels) {
     VBO* vbo = device.CreateVBO();
     UpdateFour(*vbo);
     vbo->DrawCustomIndexed(channels, kSixIndices, 6, false, 2, 0, 4, 4, kPosition, 0);
     device.DeleteVBO(vbo);
   },
   {"d3d: failed to create custom index buffer of size 24 [" + OutOfVideoMemory() + "]"}},
  // Quads are never drawn once their index buffer could not be made.
  {"QuadsIndexBuffer", "fail CreateIndexBuffer 1",
   [](GfxDeviceD3D9& device, const ChannelAssigns& channels) {
     DynamicVBO& vbo = device.GetDynamicVBO();
     // The rule fails the first creation alone, so a second attempt would succeed and draw.
     // Running twice catches such a retry. GetChunk still succeeds, as the quads buffer is created
     // when drawing.
     for (int32_t i = 0; i < 2; ++i)
     {
       void* vertices = nullptr;
       void* indices = nullptr;
       ASSERT_TRUE(vbo.GetChunk(kPosition, 4, 0, DynamicVBO::kDrawQuads, &vertices, &indices));
       std::memset(vertices, 0, 48);
       vbo.ReleaseChunk(4, 0);
       vbo.DrawChunk(channels, 2);
     }
   },
   {"d3d: failed to create quads index buffer [" + OutOfVideoMemory() + "]"}},
};

class D3D9BufferFailure : public D3D9Buffers, public ::testing::WithParamInterface<BufferFailureCase>
{
};

TEST_P(D3D9BufferFailure, IsLoggedWithTheDirect3DTextAndDrawsNothing)
{
  const BufferFailureCase& c = GetParam();
  ASSERT_TRUE(SetD3D9FaultScript(std::string(c.rule) + "\n", nullptr));
  testing::internal::CaptureStdout();
  c.act(Device(), m_Channels);
  const std::string log = testing::internal::GetCapturedStdout();
  // Each failure is logged once: nothing is retried behind the caller's back.
  for (const std::string& line : c.expectedLog)
  {
    const size_t at = log.find(line);
    EXPECT_NE(std::string::npos, at) << log;
    // If the text was missing, `at` is npos and `at + 1` wraps to 0; the whole log is searched
    // again, nothing is found, and no second error is added.
    EXPECT_EQ(std::string::npos, log.find(line, at + 1)) << log;
  }
  EXPECT_EQ(std::vector<std::string>{}, Calls({"Draw"}));
}

// The case name becomes part of the test name, so it must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, D3D9BufferFailure, ::testing::ValuesIn(kBufferFailures),
                         [](const ::testing::TestParamInfo<BufferFailureCase>& info) { return info.param.name; });

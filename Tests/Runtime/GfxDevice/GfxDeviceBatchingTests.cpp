// The device's batching and skinning bodies on the recording device: index
// joins, static batches split at the index limit, dynamic batches
// transformed into one chunk, and skinning jobs on the job scheduler.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceBatching.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/MeshServiceDoubles.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
using Indices = std::vector<uint16_t>;
using Calls = std::vector<std::string>;

// Puts a fresh recording device in place as the current device for each test. m_Holder owns it and
// m_Device is a plain pointer to the same object, so Device() is valid only between SetUp and
// TearDown.
class BatchingTest : public testing::Test
{
protected:
  void SetUp() override { m_Device = &InstallRecordingGfxDevice(m_Holder, kGfxRendererNull); }
  void TearDown() override
  {
    // The current-device pointer is cleared before the holder destroys the device, so the global
    // never points at a dead object.
    SetGfxDevice(nullptr);
    m_Holder.reset();
  }
  RecordingGfxDevice& Device() { return *m_Device; }
  // The downcast relies on the recording device creating only RecordingVBO objects. The caller
  // hands each buffer back through DeleteVBO.
  RecordingVBO& MakeVBO() { return static_cast<RecordingVBO&>(*Device().CreateVBO()); }

  std::unique_ptr<RecordingGfxDevice> m_Holder;
  RecordingGfxDevice* m_Device = nullptr;
};

// Filters by prefix and keeps the recorded order. A call that matched two of the names would be
// kept twice, so pass names that are not prefixes of each other.
std::vector<std::string> CallsStartingWith(const Calls& calls, const std::vector<std::string>& names)
{
  std::vector<std::string> kept;
  for (const std::string& call : calls)
    for (const std::string& name : names)
      if (call.compare(0, name.size(), name) == 0)
        kept.push_back(call);
  return kept;
}

// Builds consecutive indices, so Iota(3, 5) gives 5, 6, 7. The elements are 16 bits wide and would
// wrap after 65535.
Indices Iota(uint32_t count, uint16_t first)
{
  Indices indices(count);
  std::iota(indices.begin(), indices.end(), first);
  return indices;
}
}

TEST(BatchIndices, StripsJoinWithDegenerateTrianglesAndListsConcatenate)
{
  struct Case
  {
    const char* name;
    bool strip;
    Indices first, second;
    Indices expected;
  };
  // A strip is joined by repeating the batch's last index and the new strip's first one, and a
  // strip of odd length repeats its own last index. The batch length therefore stays even and the
  // next strip keeps its winding. In the first case 4 + 2 + 3 + 1 = 10 indices; in the third the
  // first strip is padded to 4, then 2 + 4 follow.
  const Case cases[] = {
    {"strips of 4 and 3", true, {0, 1, 2, 3}, {4, 5, 6}, {0, 1, 2, 3, 3, 4, 4, 5, 6, 6}},
    {"lists of 6 and 3", false, {0, 1, 2, 2, 1, 3}, {4, 5, 6}, {0, 1, 2, 2, 1, 3, 4, 5, 6}},
    {"strip of 3 then 4", true, {0, 1, 2}, {3, 4, 5, 6}, {0, 1, 2, 2, 2, 3, 3, 4, 5, 6}},
    {"empty strip adds nothing", true, {0, 1, 2, 3}, {}, {0, 1, 2, 3}},
  };
  for (const Case& c : cases)
  {
    // The buffer has more room than the longest result of 10, and the filler value occurs in no
    // case, so a count that is too high shows up in the comparison.
    Indices batch(16, 0xEEEE);
    uint32_t count = 0;
    AppendBatchIndices(batch.data(), count, c.first.data(), uint32_t(c.first.size()), c.strip);
    const uint32_t before = count;
    AppendBatchIndices(batch.data(), count, c.second.data(), uint32_t(c.second.size()), c.strip);
    // The predicted growth has to equal the real one, because it depends on what the batch already
    // holds: 3 strip indices after 4 others grow it by 6, while an empty strip grows it by 0.
    EXPECT_EQ(count - before, GetAppendedBatchIndexCount(before, uint32_t(c.second.size()), c.strip)) << c.name;
    batch.resize(count);
    EXPECT_EQ(c.expected, batch) << c.name;
  }
}

TEST(BatchIndices, RebasingReadsAndWritesExactlyTheCountOfAnOddStrip)
{
  // The sources are heap blocks of exactly their length, so an index read
  // past them shows under the address sanitizer; the destination's guard
  // shows one written past the reported count.
  std::unique_ptr<uint16_t[]> first(new uint16_t[3]{10, 11, 12});
  std::unique_ptr<uint16_t[]> second(new uint16_t[5]{20, 21, 22, 23, 24});
  Indices batch(16, 0xEEEE);
  // The last numbers are the source's first vertex, which is subtracted, and the vertex base in
  // the batch, which is added. Here 10, 11, 12 become 0, 1, 2, and the odd length adds a second 2,
  // giving 4.
  const uint32_t written = AppendRebasedBatchIndices(batch.data(), 0, first.get(), 3, 10, 0, true);
  EXPECT_EQ(4u, written);
  // The five indices move by -20 + 3 to 3..7. Before them go the join indices 2 and 3, after them
  // a repeated 7, which makes 8.
  const uint32_t more = AppendRebasedBatchIndices(batch.data(), written, second.get(), 5, 20, 3, true);
  EXPECT_EQ(2u + 5u + 1u, more);
  EXPECT_EQ((Indices{0, 1, 2, 2, 2, 3, 3, 4, 5, 6, 7, 7, 0xEEEE}), Indices(batch.begin(), batch.begin() + 13));

  // A list moves every index by the same offset and adds nothing.
  Indices list(4, 0xEEEE);
  // The triangle is out of order on purpose: 7 - 5 + 100 = 102 comes first, so neither sorting nor
  // renumbering would pass.
  const uint16_t triangle[3] = {7, 5, 6};
  EXPECT_EQ(3u, AppendRebasedBatchIndices(list.data(), 0, triangle, 3, 5, 100, false));
  EXPECT_EQ((Indices{102, 100, 101, 0xEEEE}), list);
}

TEST_F(BatchingTest, StaticBatchDrawsJoinedIndicesOnceWithTheFirstMatrixAndCountsTheBatch)
{
  RecordingVBO& vbo = MakeVBO();
  // Both strips share one array. The second starts at element 4, which is byte offset 8 in the
  // call below, since offsets are given in bytes and an index takes two.
  const Indices strips = {0, 1, 2, 3, 10, 11, 12};
  const float matrix[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
  // Statistics move only between BeginFrameStats and EndFrameStats, so without this call the batch
  // counters checked below would stay at zero.
  Device().BeginFrameStats();
  // Discards what was recorded so far, so the expected list holds only the batch's own calls.
  Device().TakeCalls();
  Device().BeginStaticBatching(ChannelAssigns(), true);
  Device().StaticBatchMesh(0, 4, strips.data(), 0, 4);
  Device().StaticBatchMesh(10, 3, strips.data(), 8, 3);
  const BatchTotals totals = Device().EndStaticBatching(vbo, matrix, kUniformScaleTransform, 3, 6, 9);
  // The draw line reads 10 joined indices, strip flag 1, the caller's 3 triangles, the vertex
  // range 0 to 13 that covers both meshes (10 + 3), their 7 vertices, and the 6 and 9 passed to
  // the end call. The indices themselves are not rebased: 10, 11 and 12 reach the buffer
  // unchanged.
  EXPECT_EQ((Calls{"SetWorldMatrix [2 0 0 0 0 2 0 0 0 0 2 0 5 6 7 1]", "SetNormalizationBackface 2 false",
                   "DrawCustomIndexed 10 1 3 0 13 7 6 9"}),
            Device().TakeCalls());
  EXPECT_EQ((std::vector<Indices>{{0, 1, 2, 3, 3, 10, 10, 11, 12, 12}}), vbo.GetCustomIndexedDraws());
  // Primitives are counted from the joined strip, 10 - 2 = 8, so the degenerate triangles are
  // included. This differs from the 3 triangles that the caller names for the draw.
  EXPECT_EQ(8, totals.primitives);
  EXPECT_EQ(7, totals.vertices);
  const GfxDeviceStats::DrawStats& stats = Device().GetFrameStats().GetDrawStats();
  EXPECT_EQ(1, stats.batches);
  EXPECT_EQ(2, stats.batchedCalls);
  EXPECT_EQ(8, stats.batchedTris);
  EXPECT_EQ(7, stats.batchedVerts);
  Device().EndFrameStats();
  Device().DeleteVBO(&vbo);
}

TEST_F(BatchingTest, StaticBatchPastTheIndexLimitSplitsIntoDrawsThatEachFit)
{
  struct Case
  {
    const char* name;
    bool strip;
    std::vector<uint32_t> meshes;        // index counts
    std::vector<uint32_t> drawSizes;     // indices per draw
    std::vector<size_t> firstMeshOfDraw;
  };
  // The cases place the limit at 32000 indices, and a batch of exactly that size still goes out as
  // one draw. The last strip case reaches it with 20001 + 1 + 2 + 11995 + 1. A mesh is never cut
  // in two: the one that would pass the limit starts the next draw.
  const Case cases[] = {
    {"lists", false, {12000, 12000, 12000}, {24000, 12000}, {0, 2}},
    {"lists filling the buffer exactly", false, {16000, 16000, 3}, {32000, 3}, {0, 2}},
    // 20001 + 1 and 2 + 11997 + 1 make 32002: the joins decide.
    {"strips whose joins pass the limit", true, {20001, 11997}, {20002, 11998}, {0, 1}},
    {"strips that just fit", true, {20001, 11995}, {32000}, {0}},
  };
  for (const Case& c : cases)
  {
    RecordingVBO& vbo = MakeVBO();
    // Keeps the index arrays alive until the batch has ended. Growing the outer vector moves the
    // inner ones without moving their heap blocks, so pointers handed over earlier stay valid.
    std::vector<Indices> sources;
    Device().BeginStaticBatching(ChannelAssigns(), c.strip);
    for (uint32_t count : c.meshes)
    {
      // The start value is worked out before the push, so the sources begin at 0, 1000 and 2000.
      // That first index identifies which mesh opens a draw.
      sources.push_back(Iota(count, uint16_t(sources.size() * 1000)));
      Device().StaticBatchMesh(uint32_t(sources.size() * 1000), count, sources.back().data(), 0, count);
    }
    // Clears the record just before the end call, so the triangle sum below counts this case's
    // draws and nothing left from the case before.
    Device().TakeCalls();
    Device().EndStaticBatching(vbo, Matrix4x4f::identity.GetPtr(), 0, 1000, 0, 0);
    const std::vector<Indices>& draws = vbo.GetCustomIndexedDraws();
    // Stops the test on a wrong number of draws, since the loop uses the draw number to index the
    // expected sizes.
    ASSERT_EQ(c.drawSizes.size(), draws.size()) << c.name;
    for (size_t d = 0; d < draws.size(); ++d)
    {
      EXPECT_EQ(c.drawSizes[d], draws[d].size()) << c.name << " draw " << d;
      // A draw starts with its first mesh, no join before it.
      EXPECT_EQ(sources[c.firstMeshOfDraw[d]].front(), draws[d].front()) << c.name << " draw " << d;
    }
    // The caller's triangle count is shared out over the draws.
    uint32_t triangles = 0;
    // Reads the first four fields of each recorded draw and adds up the fourth. However the 1000
    // triangles are divided, rounding must not lose or add one.
    for (const std::string& call : CallsStartingWith(Device().Calls(), {"DrawCustomIndexed"}))
    {
      std::istringstream in(call);
      std::string name;
      uint32_t count = 0, strip = 0, drawTriangles = 0;
      in >> name >> count >> strip >> drawTriangles;
      triangles += drawTriangles;
    }
    EXPECT_EQ(1000u, triangles) << c.name;
    Device().DeleteVBO(&vbo);
  }
}

TEST_F(BatchingTest, DynamicBatchTransformsThreeMeshesIntoOneChunkAndDrawsWithTheIdentity)
{
  // Each mesh has every channel in arrays of its own (no common stride).
  struct Mesh
  {
    float positions[3][3];
    float normals[3][3];
    uint8_t colors[3][4];
    float uv0[3][2];
    float uv1[3][2];
    float tangents[3][4];
    // The returned record only points into this Mesh, so the Mesh has to outlive its use.
    VertexBufferData Data()
    {
      VertexBufferData data;
      // The order must follow the shader channel numbers, because the array is copied slot by
      // slot. Position is slot 0 and normal slot 1, as the masks 1 and 3 in the refusal test also
      // show.
      void* channels[] = {positions, normals, colors, uv0, uv1, tangents};
      std::copy(channels, channels + kShaderChannelCount, data.channel);
      data.vertexCount = 3;
      return data;
    }
  };
  Mesh meshes[3];
  for (int32_t m = 0; m < 3; ++m)
    for (int32_t v = 0; v < 3; ++v)
    {
      // k runs from 0 to 8 and is unique to a vertex. It goes into the position, the colour and
      // both UV sets, so a vertex copied from the wrong place can be recognised.
      const float k = float(m * 3 + v);
      const float p[3] = {1 + k, 1, 1}, n[3] = {0, 1, 0}, t[4] = {1, 0, 0, -1};
      std::memcpy(meshes[m].positions[v], p, sizeof(p));
      std::memcpy(meshes[m].normals[v], n, sizeof(n));
      std::memcpy(meshes[m].tangents[v], t, sizeof(t));
      const uint8_t color[4] = {uint8_t(k), 20, 30, 40};
      std::memcpy(meshes[m].colors[v], color, 4);
      meshes[m].uv0[v][0] = meshes[m].uv1[v][1] = k;
      meshes[m].uv0[v][1] = meshes[m].uv1[v][0] = 0.5f;
    }
  // Scale (2, 3, 4), then move by (1, 2, 3): exact in floats.
  const float matrix[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1};
  // The second mesh's sub-mesh starts at its vertex 1: two of its vertices.
  const uint16_t indices[3][3] = {{0, 1, 2}, {2, 1, 2}, {2, 0, 1}};
  const uint32_t firstVertex[3] = {0, 1, 0};
  const uint32_t vertexCount[3] = {3, 2, 3};
  const uint32_t allChannels = (1u << kShaderChannelCount) - 1;

  Device().TakeCalls();
  // The chunk is asked for with exactly the 3 + 2 + 3 = 8 vertices and 9 indices that the meshes
  // need, so the batch has to fit without spare room.
  ASSERT_TRUE(Device().BeginDynamicBatching(ChannelAssigns(), allChannels, 8, 9, false));
  for (int32_t m = 0; m < 3; ++m)
    Device().DynamicBatchMesh(matrix, meshes[m].Data(), firstVertex[m], vertexCount[m], indices[m], 0, 3);
  const BatchTotals totals = Device().EndDynamicBatching(kUniformScaleTransform, 3);
  // The chunk is released before it is drawn. The vertices were already transformed while being
  // copied, so the world matrix has to be the identity or the transform would apply twice.
  EXPECT_EQ((Calls{"GetChunk 63 8 9 0", "ReleaseChunk 8 9", "SetWorldMatrix [1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]",
                   "SetNormalizationBackface 2 false", "DrawChunk 3 0"}),
            Device().TakeCalls());
  EXPECT_EQ(3, totals.primitives);
  EXPECT_EQ(8, totals.vertices);
  // Each index loses its sub-mesh's first vertex and gains the vertices already in the chunk. The
  // second mesh has 3 before it, so 2, 1, 2 become 4, 3, 4; the third has 5 before it, so 2, 0, 1
  // become 7, 5, 6.
  EXPECT_EQ((Indices{0, 1, 2, 4, 3, 4, 7, 5, 6}), Device().GetRecordingDynamicVBO().GetReleasedIndices());

  // Mirrors the interleaved layout of the chunk: 12 + 12 + 4 + 8 + 8 + 16 = 60 bytes. The
  // assertion below catches padding, which would shift the fields read back.
  struct Out
  {
    float position[3];
    float normal[3];
    uint8_t color[4];
    float uv0[2];
    float uv1[2];
    float tangent[4];
  };
  static_assert(sizeof(Out) == 60);
  const std::vector<uint8_t>& bytes = Device().GetRecordingDynamicVBO().GetReleasedVertexBytes();
  ASSERT_EQ(8 * sizeof(Out), bytes.size());
  int32_t out = 0;
  // Walks the source vertices in batch order while out counts the packed ones. The second mesh
  // starts at v = 1, so its first output vertex, number 3, has k = 4.
  for (int32_t m = 0; m < 3; ++m)
    for (uint32_t v = firstVertex[m]; v < firstVertex[m] + vertexCount[m]; ++v, ++out)
    {
      Out o;
      std::memcpy(&o, bytes.data() + out * sizeof(Out), sizeof(Out));
      const float k = float(m * 3 + int32_t(v));
      // The scale comes first and then the move: for k = 4 the x value is 2 * 5 + 1 = 11, while y
      // is 3 + 2 and z is 4 + 3.
      const float position[3] = {2 * (1 + k) + 1, 5, 7};
      const float normal[3] = {0, 3, 0};  // scaled, not renormalised
      // Only the direction is transformed. The fourth component is carried over as -1, since it
      // holds a sign and not a length.
      const float tangent[4] = {2, 0, 0, -1};
      const uint8_t color[4] = {uint8_t(k), 20, 30, 40};
      const float uv0[2] = {k, 0.5f}, uv1[2] = {0.5f, k};
      EXPECT_EQ(0, std::memcmp(position, o.position, sizeof(position))) << "vertex " << out;
      EXPECT_EQ(0, std::memcmp(normal, o.normal, sizeof(normal))) << "vertex " << out;
      EXPECT_EQ(0, std::memcmp(color, o.color, sizeof(color))) << "vertex " << out;
      EXPECT_EQ(0, std::memcmp(uv0, o.uv0, sizeof(uv0))) << "vertex " << out;
      EXPECT_EQ(0, std::memcmp(uv1, o.uv1, sizeof(uv1))) << "vertex " << out;
      EXPECT_EQ(0, std::memcmp(tangent, o.tangent, sizeof(tangent))) << "vertex " << out;
    }
}

TEST_F(BatchingTest, DynamicBatchRefusesAMeshThatDoesNotFitOrDoesNotMatchItsBatch)
{
  float positions[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
  const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
  const uint16_t pastVertices[3] = {0, 1, 4};
  const uint16_t beforeFirst[3] = {0, 1, 2};
  struct Case
  {
    const char* name;
    uint32_t maxVertices, maxIndices;
    bool withNormals;
    uint32_t firstVertex, vertexCount;
    const uint16_t* indices;
    uint32_t firstIndexByte, indexCount;
    const char* message;
  };
  // Each case breaks one rule and keeps to the others, so its message can be tied to one check.
  // Vertices 2 to 5 pass the 4 that exist; index 4 is one past vertices 0 to 3; index 0 lies
  // before a sub-mesh that starts at 1; byte offset 1 falls inside a 16-bit index.
  const Case cases[] = {
    {"more vertices than the chunk", 3, 6, false, 0, 4, quad, 0, 6, "does not fit"},
    {"more indices than the chunk", 4, 5, false, 0, 4, quad, 0, 6, "does not fit"},
    {"a channel of the batch missing", 4, 6, true, 0, 4, quad, 0, 6, "lacks channels"},
    {"vertices past the data", 8, 6, false, 2, 4, quad, 0, 6, "vertices it does not have"},
    {"an index past the sub-mesh", 4, 3, false, 0, 4, pastVertices, 0, 3, "indices pass its vertices"},
    {"an index before the sub-mesh", 4, 3, false, 1, 3, beforeFirst, 0, 3, "indices pass its vertices"},
    {"an odd index offset", 4, 6, false, 0, 4, quad, 1, 5, "no indices at its offset"},
  };
  for (const Case& c : cases)
  {
    VertexBufferData data;
    data.channel[kShaderChannelVertex] = positions;
    data.vertexCount = 4;
    // Mask 3 asks for position and normal, but the data supplies the position alone.
    const uint32_t mask = c.withNormals ? 3u : 1u;
    LogCapture log;
    ASSERT_TRUE(Device().BeginDynamicBatching(ChannelAssigns(), mask, c.maxVertices, c.maxIndices, false)) << c.name;
    Device().DynamicBatchMesh(Matrix4x4f::identity.GetPtr(), data, c.firstVertex, c.vertexCount, c.indices,
                              c.firstIndexByte, c.indexCount);
    const BatchTotals totals = Device().EndDynamicBatching(0, 2);
    EXPECT_EQ(0, totals.vertices) << c.name;
    // The chunk was obtained, so it must be given back even though no mesh went into it, with zero
    // vertices and zero indices.
    EXPECT_EQ(Calls{"ReleaseChunk 0 0"}, CallsStartingWith(Device().TakeCalls(), {"ReleaseChunk"})) << c.name;
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), c.message)) << c.name;
  }

  // A refused chunk: the meshes and the end draw nothing.
  Device().GetRecordingDynamicVBO().SetRefuseChunks(true);
  VertexBufferData data;
  data.channel[kShaderChannelVertex] = positions;
  data.vertexCount = 4;
  EXPECT_FALSE(Device().BeginDynamicBatching(ChannelAssigns(), 1, 4, 6, false));
  Device().DynamicBatchMesh(Matrix4x4f::identity.GetPtr(), data, 0, 4, quad, 0, 6);
  Device().EndDynamicBatching(0, 2);
  // GetChunk is the only call: a chunk that was never handed out must not be released or drawn,
  // although the caller carries on with the mesh and the end call.
  EXPECT_EQ((Calls{"GetChunk 1 4 6 0"}), Device().TakeCalls());
}

// --- Skinning ----------------------------------------------------------------

namespace
{
// Adds a job scheduler and a skinning function that copies vertices, so a finished job can be
// recognised by its output being equal to its source.
class SkinningTest : public BatchingTest
{
protected:
  void SetUp() override
  {
    BatchingTest::SetUp();
    // A scheduler that already exists is shared and left running. Only one created here is
    // destroyed in TearDown, before the device goes.
    if (!HasJobScheduler())
    {
      CreateJobScheduler();
      m_OwnsScheduler = true;
    }
    // The counter is static and outlives a test, so it is reset before each one.
    CopyingSkinJob::runs = 0;
  }
  void TearDown() override
  {
    if (m_OwnsScheduler)
      DestroyJobScheduler();
    BatchingTest::TearDown();
  }

  static constexpr int32_t kStride = 32;
  // Poses this big stand out from whatever else the test allocates meanwhile.
  static constexpr int32_t kBones = 1 << 16;
  static constexpr size_t kPoseBytes = size_t(kBones) * sizeof(Matrix4x4f);

  // A job over the vertices in source, its pose allocated.
  static SkinMeshInfo Job(const std::vector<uint8_t>& source, void* output = nullptr)
  {
    SkinMeshInfo info;
    info.bonesPerVertex = 1;
    info.inVertices = source.data();
    info.outVertices = output;
    info.inStride = info.outStride = kStride;
    info.vertexCount = int32_t(source.size() / kStride);
    EXPECT_TRUE(info.AllocatePose(kBones));
    return info;
  }

  bool m_OwnsScheduler = false;
  GfxDeviceMeshServices m_Services{&CopyingSkinJob::Run, nullptr, nullptr};
};

// The bytes the skinning label's allocator holds (it serves other labels too).
size_t SkinningBytesInUse()
{
  // As other labels add to this figure, the tests do not ask for equality. They allow growth of
  // less than half a pose, which one leaked pose would already exceed.
  return GetMemoryManager().GetAllocator(kMemSkinning)->GetAllocatedMemorySize();
}
}

TEST_F(SkinningTest, AnUnmappableOrTooSmallBufferRefusesTheJobAndFreesItsPose)
{
  ScopedMeshServices services(m_Services);
  std::vector<uint8_t> source(64 * kStride, 7);
  // Has room for 32 vertices where the job brings 64. It starts at zero and the source is all
  // sevens, so a single copied vertex would show.
  std::vector<uint8_t> small(32 * kStride, 0);
  // No memory is lent to this buffer, so mapping it fails.
  RecordingVBO& unmappable = MakeVBO();
  RecordingVBO& tooSmall = MakeVBO();
  tooSmall.LendVertexMemory(small.data(), kStride, 32);
  const size_t before = SkinningBytesInUse();
  LogCapture log;
  Device().TakeCalls();
  Device().BeginSkinning(2);
  EXPECT_FALSE(Device().SkinMesh(Job(source), &unmappable));
  EXPECT_FALSE(Device().SkinMesh(Job(source), &tooSmall));
  // Checked before EndSkinning, because a refused job has to give up its pose inside SkinMesh and
  // not at the end of the pass.
  EXPECT_LT(SkinningBytesInUse(), before + kPoseBytes / 2) << "both poses are freed at once";
  Device().EndSkinning();
  EXPECT_EQ(0, CopyingSkinJob::runs.load());
  // The failed mapping has no unmap after it. The buffer that is too small was mapped before its
  // size could be compared, so it has to be unmapped again.
  EXPECT_EQ((Calls{"MapVertexStream", "MapVertexStream", "UnmapVertexStream"}), Device().TakeCalls());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "does not match its skinning job"));
  EXPECT_EQ(std::vector<uint8_t>(small.size(), 0), small);
  Device().DeleteVBO(&unmappable);
  Device().DeleteVBO(&tooSmall);
}

TEST_F(SkinningTest, FourJobsFinishBeforeTheirBuffersAreUnmapped)
{
  ScopedMeshServices services(m_Services);
  constexpr int32_t kJobs = 4;
  constexpr int32_t kVertices = 16384;
  std::vector<std::vector<uint8_t>> sources, outputs;
  for (int32_t j = 0; j < kJobs; ++j)
  {
    sources.emplace_back(size_t(kVertices) * kStride);
    // Adding j gives each job different bytes, so output written to another job's buffer does not
    // match.
    for (size_t b = 0; b < sources.back().size(); ++b)
      sources.back()[b] = uint8_t(b * 7 + j);
    outputs.emplace_back(size_t(kVertices) * kStride, 0);
  }
  std::vector<RecordingVBO*> vbos;
  int32_t completeAtUnmap = 0;
  for (int32_t j = 0; j < kJobs; ++j)
  {
    RecordingVBO& vbo = MakeVBO();
    vbo.LendVertexMemory(outputs[j].data(), kStride, kVertices);
    // Compares the whole output at the moment of unmapping, which a check after the pass could not
    // do. j is captured by value because the loop variable is gone by the time the callback runs.
    vbo.onUnmap = [&, j] { completeAtUnmap += outputs[j] == sources[j] ? 1 : 0; };
    vbos.push_back(&vbo);
  }
  const size_t before = SkinningBytesInUse();
  Device().BeginSkinning(kJobs);
  for (int32_t j = 0; j < kJobs; ++j)
    EXPECT_TRUE(Device().SkinMesh(Job(sources[j]), vbos[j]));
  Device().EndSkinning();
  // A buffer unmapped while its job was still copying would leave this count below four.
  EXPECT_EQ(kJobs, completeAtUnmap);
  EXPECT_EQ(kJobs, CopyingSkinJob::runs.load());
  EXPECT_LT(SkinningBytesInUse(), before + kPoseBytes / 2) << "every pose is released after the pass";
  for (RecordingVBO* vbo : vbos)
    Device().DeleteVBO(vbo);
}

TEST_F(SkinningTest, MoreJobsThanAnnouncedAndCpuOutputsAllRun)
{
  ScopedMeshServices services(m_Services);
  std::vector<uint8_t> source(256 * kStride, 9);
  std::vector<std::vector<uint8_t>> outputs(5, std::vector<uint8_t>(source.size(), 0));
  // Two jobs are announced and five follow, so the number may size storage but must not limit it.
  Device().BeginSkinning(2);
  // With no vertex buffer the job writes straight to the memory it names. The outputs may be read
  // only after EndSkinning, which waits for the jobs.
  for (std::vector<uint8_t>& output : outputs)
    EXPECT_TRUE(Device().SkinMesh(Job(source, output.data()), nullptr));
  Device().EndSkinning();
  for (const std::vector<uint8_t>& output : outputs)
    EXPECT_EQ(source, output);
}

TEST_F(SkinningTest, WithoutSkinningCodeJobsAreRefusedAndSaidOnce)
{
  // Empty services have no skinning function, so there is nothing a job could run.
  ScopedMeshServices services(GfxDeviceMeshServices{});
  std::vector<uint8_t> source(4 * kStride, 1), output(source.size(), 0);
  LogCapture log;
  const size_t before = SkinningBytesInUse();
  Device().BeginSkinning(2);
  EXPECT_FALSE(Device().SkinMesh(Job(source, output.data()), nullptr));
  EXPECT_FALSE(Device().SkinMesh(Job(source, output.data()), nullptr));
  Device().EndSkinning();
  EXPECT_LT(SkinningBytesInUse(), before + kPoseBytes / 2);
  // Two jobs were refused but one message is expected, so a scene full of skinned meshes does not
  // flood the log.
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "no skinning code"));
}

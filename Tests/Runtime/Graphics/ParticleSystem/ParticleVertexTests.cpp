// Particle vertex generation on the recording device's dynamic buffer: the
// corners, texture coordinates and colours of each quad mode, the batches
// and jobs of large draws, and mesh particles.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderData.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemVertices.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// n particles at position, size 1, white, no rotation, at rest.
struct VertexParticles
{
  // The default position lies 10 in front of a camera that looks along -z, which is the depth at
  // which the expected corners and size limits are worked out.
  explicit VertexParticles(size_t n, const Vector3f& position = Vector3f(0, 0, -10))
  {
    particles.array_resize(n);
    // The resized arrays hold no defined values until the loop below has written them, so an array
    // added here needs its own line in that loop.
    renderData.color.resize_uninitialized(n);
    renderData.size.resize_uninitialized(n);
    for (size_t i = 0; i < n; ++i)
    {
      particles.position[i] = position;
      particles.velocity[i] = Vector3f::zero;
      particles.animatedVelocity[i] = Vector3f::zero;
      particles.rotation[i] = 0.0f;
      particles.angularVelocity[i] = 0.0f;
      particles.size[i] = 1.0f;
      particles.color[i] = ColorRGBA32(255, 255, 255, 255);
      particles.randomSeed[i] = 0.0f;
      particles.lifetime[i] = particles.startLifetime[i] = 1.0f;
      // Quads take colour and size from this render data and not from the particle arrays. That is
      // why the cases change these entries: with a size of 2 here the quad is 2 wide, though the
      // particle's own size stays 1.
      renderData.color[i] = particles.color[i];
      renderData.size[i] = 1.0f;
    }
  }
  ParticleSystemParticles particles;
  ParticleRenderData renderData{kMemTempAlloc};
};

// A perspective camera 100 wide at its far plane 100 away, limit 0.5.
ParticleRenderParams DefaultParams()
{
  // Fields not set here keep their defaults, and the stretched cases depend on them: their
  // expected tails need a lengthScale of 2 and, where it is not set, a velocityScale of 0.
  ParticleRenderParams params;
  params.view = Matrix4x4f::identity;
  params.particleToWorld = Matrix4x4f::identity;
  // In perspective the largest size at depth d is farWidth x d / farDistance x maxParticleSize, so
  // at depth 10 it is 100 x 10 / 100 x 0.5 = 5.
  params.farWidth = 100.0f;
  params.farDistance = 100.0f;
  params.maxParticleSize = 0.5f;
  return params;
}

// Installs its own recording device as the process's device for each test, so that draws can be
// read back as vertex bytes and as a list of calls.
class ParticleVertexTest : public ::testing::Test
{
protected:
  void SetUp() override { SetGfxDevice(&m_Device); }
  void TearDown() override
  {
    // Both settings are process-wide. The colour test turns the flag on, and the device is a
    // member of the fixture, so the global pointer has to be dropped before the member is
    // destroyed.
    GetGraphicsCaps().needsToSwizzleVertexColors = false;
    SetGfxDevice(nullptr);
  }
  std::vector<ParticleVertex> Released()
  {
    // The buffer holds the bytes of the last released chunk only, so this has to be called after
    // the draw of interest and before the next one.
    const std::vector<uint8_t>& bytes = m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes();
    // The bytes are copied into real vertices rather than read through a cast pointer, and the
    // copy is skipped when nothing was released.
    std::vector<ParticleVertex> vertices(bytes.size() / sizeof(ParticleVertex));
    if (!vertices.empty())
      std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(ParticleVertex));
    return vertices;
  }

  RecordingGfxDevice m_Device;
  ChannelAssigns m_Channels;
};

// Compares each component by itself. A value that is not a number fails every comparison, so it
// counts as different.
bool Near(const Vector3f& a, const Vector3f& b) { return std::fabs(a.x - b.x) < 1e-4f && std::fabs(a.y - b.y) < 1e-4f && std::fabs(a.z - b.z) < 1e-4f; }
bool Near(const Vector2f& a, const Vector2f& b) { return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f; }
bool Near(const Vector4f& a, const Vector4f& b)
{
  return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f && std::fabs(a.w - b.w) < 1e-5f;
}
}

TEST_F(ParticleVertexTest, EachQuadModesCornersFollowItsFormula)
{
  struct Row
  {
    const char* name;
    int32_t mode;
    std::function<void(VertexParticles&, ParticleRenderParams&)> setup;
    // In the order in which the vertices are written, since the check compares them index by
    // index. The positions are in view space.
    Vector3f corners[4];
  };
  // The half diagonal of a square of size 2 is the root of 2, written as 2 x r. At pi/4 the
  // top-left corner (-1, 1) turns clockwise to (0, 1.4142).
  const float r = std::sqrt(0.5f);
  const Row rows[] = {
    {"billboard at 0: top-left, top-right, bottom-right, bottom-left", kParticleRenderBillboard,
     [](VertexParticles& v, ParticleRenderParams&) { v.particles.position[0] = Vector3f(1, 2, -10); v.renderData.size[0] = 2; },
     {Vector3f(0, 3, -10), Vector3f(2, 3, -10), Vector3f(2, 1, -10), Vector3f(0, 1, -10)}},
    {"billboard at pi/4: the square turned onto its corners", kParticleRenderBillboard,
     [](VertexParticles& v, ParticleRenderParams&) {
       v.particles.position[0] = Vector3f(1, 2, -10);
       v.renderData.size[0] = 2;
       v.particles.rotation[0] = 0.78539819f;
     },
     {Vector3f(1, 2 + 2 * r, -10), Vector3f(1 + 2 * r, 2, -10), Vector3f(1, 2 - 2 * r, -10), Vector3f(1 - 2 * r, 2, -10)}},
    {"the view matrix places the particle", kParticleRenderBillboard,
     [](VertexParticles& v, ParticleRenderParams& p) {
       // The particle itself sits at the origin, so the place of the quad comes from the view
       // matrix alone, and size 1 puts each corner 0.5 away.
       v.particles.position[0] = Vector3f(0, 0, 0);
       p.view.SetTranslate(Vector3f(1, 2, -10));
     },
     {Vector3f(0.5f, 2.5f, -10), Vector3f(1.5f, 2.5f, -10), Vector3f(1.5f, 1.5f, -10), Vector3f(0.5f, 1.5f, -10)}},
    {"perspective limit: size 20 at depth 10 clamps to 10 x 0.5 = 5", kParticleRenderBillboard,
     [](VertexParticles& v, ParticleRenderParams&) { v.particles.position[0] = Vector3f(1, 2, -10); v.renderData.size[0] = 20; },
     {Vector3f(-1.5f, 4.5f, -10), Vector3f(3.5f, 4.5f, -10), Vector3f(3.5f, -0.5f, -10), Vector3f(-1.5f, -0.5f, -10)}},
    {"orthographic limit: farWidth x maxParticleSize = 3 at any depth", kParticleRenderBillboard,
     [](VertexParticles& v, ParticleRenderParams& p) {
       // Depth 90 tells the two limits apart: the perspective rule would allow 90 x 0.03 = 2.7,
       // while the orthographic one gives 100 x 0.03 = 3 and so a half size of 1.5.
       v.particles.position[0] = Vector3f(1, 2, -90);
       v.renderData.size[0] = 20;
       p.orthographic = true;
       p.maxParticleSize = 0.03f;
     },
     {Vector3f(-0.5f, 3.5f, -90), Vector3f(2.5f, 3.5f, -90), Vector3f(2.5f, 0.5f, -90), Vector3f(-0.5f, 0.5f, -90)}},
    {"stretched: head at the particle, tail lengthScale x size back along the velocity", kParticleRenderStretched,
     [](VertexParticles& v, ParticleRenderParams&) { v.particles.velocity[0] = Vector3f(0.5f, 0, 0); v.particles.animatedVelocity[0] = Vector3f(0.5f, 0, 0); },
     {Vector3f(0, -0.5f, -10), Vector3f(-2, -0.5f, -10), Vector3f(-2, 0.5f, -10), Vector3f(0, 0.5f, -10)}},
    {"stretched: the camera's velocity share is taken off", kParticleRenderStretched,
     [](VertexParticles& v, ParticleRenderParams& p) {
       v.particles.velocity[0] = Vector3f(1, 0, 0);
       // Half the camera's velocity is subtracted: 1 - (-2 x 0.5) = 2. The quad is therefore
       // stretched by the motion as seen from the camera.
       p.cameraVelocity = Vector3f(-2, 0, 0);
       p.cameraVelocityScale = 0.5f;
       p.velocityScale = 1.0f;
     },
     // v' = (2, 0, 0): the length is lengthScale x size + velocityScale x |v'| = 4.
     {Vector3f(0, -0.5f, -10), Vector3f(-4, -0.5f, -10), Vector3f(-4, 0.5f, -10), Vector3f(0, 0.5f, -10)}},
    {"stretched: a slow particle collapses to a point", kParticleRenderStretched,
     [](VertexParticles& v, ParticleRenderParams&) { v.particles.velocity[0] = Vector3f(0.001f, 0, 0); },
     {Vector3f(0, 0, -10), Vector3f(0, 0, -10), Vector3f(0, 0, -10), Vector3f(0, 0, -10)}},
    {"horizontal: on the world's axes at distance h in the ground plane", kParticleRenderHorizontalBillboard,
     [](VertexParticles& v, ParticleRenderParams&) { v.particles.position[0] = Vector3f(1, 2, -10); v.renderData.size[0] = 2; },
     {Vector3f(0, 2, -10), Vector3f(1, 2, -9), Vector3f(2, 2, -10), Vector3f(1, 2, -11)}},
    {"vertical: upright, its right axis across the view", kParticleRenderVerticalBillboard,
     [](VertexParticles& v, ParticleRenderParams&) { v.particles.position[0] = Vector3f(1, 2, -10); v.renderData.size[0] = 2; },
     {Vector3f(2, 2, -10), Vector3f(1, 3, -10), Vector3f(0, 2, -10), Vector3f(1, 1, -10)}},
    // Turned about y, the quad still faces the camera the same way up and
    // round: right along the view's x, as with no turn.
    {"vertical under a view turned a quarter about y", kParticleRenderVerticalBillboard,
     [](VertexParticles& v, ParticleRenderParams& p) {
       v.particles.position[0] = Vector3f(0, 0, 0);
       p.view.SetTRS(Vector3f(0, 0, -10), AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.5707964f), Vector3f::one);
     },
     {Vector3f(0.5f, 0, -10), Vector3f(0, 0.5f, -10), Vector3f(-0.5f, 0, -10), Vector3f(0, -0.5f, -10)}},
    {"vertical under a view turned an eighth about y: not edge-on", kParticleRenderVerticalBillboard,
     [](VertexParticles& v, ParticleRenderParams& p) {
       // The expected corners are those of the quarter turn. If the right axis were a fixed world
       // axis, the quad would become narrower as the view turns.
       v.particles.position[0] = Vector3f(0, 0, 0);
       p.view.SetTRS(Vector3f(0, 0, -10), AxisAngleToQuaternion(Vector3f(0, 1, 0), 0.78539819f), Vector3f::one);
     },
     {Vector3f(0.5f, 0, -10), Vector3f(0, 0.5f, -10), Vector3f(-0.5f, 0, -10), Vector3f(0, -0.5f, -10)}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    VertexParticles v(1);
    ParticleRenderParams params = DefaultParams();
    // The mode is set before the row's own set-up, which may then change any of the parameters.
    params.renderMode = row.mode;
    row.setup(v, params);
    DrawParticleQuads(v.particles, params, v.renderData, m_Channels);
    const std::vector<ParticleVertex> out = Released();
    ASSERT_EQ(out.size(), 4u);
    for (int k = 0; k < 4; ++k)
    {
      EXPECT_TRUE(Near(out[k].position, row.corners[k]))
        << k << ": " << out[k].position.x << " " << out[k].position.y << " " << out[k].position.z;
      // The normal is the same in every mode, whatever the quad's orientation.
      EXPECT_EQ(out[k].normal, Vector3f(0, 0, 1));
    }
  }
}

TEST_F(ParticleVertexTest, TextureSheetTilesAndColourOrder)
{
  struct Row
  {
    const char* name;
    int32_t tilesX, tilesY;
    float frame;  // < 0: no frame array
    Vector2f uv[4];
    // x and y are the texture coordinates in the next tile and z is the blend towards it; w stays
    // 0.
    Vector4f tangent[4];
  };
  // The frame times the number of tiles gives the tile and, as its fraction, the blend: 0.9 x 4 =
  // 3.6 is tile 3 with 0.6, and 0.45 x 6 = 2.7 is tile 2 with 0.7. Tiles count from the top left,
  // while v runs upwards, so the top row of two spans v from 1 down to 0.5.
  const Row rows[] = {
    {"without a sheet the whole texture, blend 0", 1, 1, -1.0f,
     {Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0), Vector2f(0, 0)},
     {Vector4f(0, 1, 0, 0), Vector4f(1, 1, 0, 0), Vector4f(1, 0, 0, 0), Vector4f(0, 0, 0, 0)}},
    {"2 x 2 at frame 0.1: tile 0 at the top left, blending 0.4 into tile 1", 2, 2, 0.1f,
     {Vector2f(0, 1), Vector2f(0.5f, 1), Vector2f(0.5f, 0.5f), Vector2f(0, 0.5f)},
     {Vector4f(0.5f, 1, 0.4f, 0), Vector4f(1, 1, 0.4f, 0), Vector4f(1, 0.5f, 0.4f, 0), Vector4f(0.5f, 0.5f, 0.4f, 0)}},
    {"the last tile's next tile lies one row past the sheet (nv = -invY)", 2, 2, 0.9f,
     {Vector2f(0.5f, 0.5f), Vector2f(1, 0.5f), Vector2f(1, 0), Vector2f(0.5f, 0)},
     {Vector4f(0, 0, 0.6f, 0), Vector4f(0.5f, 0, 0.6f, 0), Vector4f(0.5f, -0.5f, 0.6f, 0), Vector4f(0, -0.5f, 0.6f, 0)}},
    {"3 x 2 at frame 0.45: tile 2 ends the top row and blends 0.7 into the next row's first", 3, 2, 0.45f,
     {Vector2f(2.0f / 3, 1), Vector2f(1, 1), Vector2f(1, 0.5f), Vector2f(2.0f / 3, 0.5f)},
     {Vector4f(0, 0.5f, 0.7f, 0), Vector4f(1.0f / 3, 0.5f, 0.7f, 0), Vector4f(1.0f / 3, 0, 0.7f, 0), Vector4f(0, 0, 0.7f, 0)}},
    {"3 x 2 at frame 0.6: tile 3 starts the bottom row, blending 0.6 into tile 4", 3, 2, 0.6f,
     {Vector2f(0, 0.5f), Vector2f(1.0f / 3, 0.5f), Vector2f(1.0f / 3, 0), Vector2f(0, 0)},
     {Vector4f(1.0f / 3, 0.5f, 0.6f, 0), Vector4f(2.0f / 3, 0.5f, 0.6f, 0), Vector4f(2.0f / 3, 0, 0.6f, 0), Vector4f(1.0f / 3, 0, 0.6f, 0)}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    VertexParticles v(1);
    ParticleRenderParams params = DefaultParams();
    params.tilesX = row.tilesX;
    params.tilesY = row.tilesY;
    // An empty frame array is what tells the vertex code that there is no sheet, so nothing is
    // added for the negative marker.
    if (row.frame >= 0.0f)
      v.renderData.frame.push_back(row.frame);
    DrawParticleQuads(v.particles, params, v.renderData, m_Channels);
    const std::vector<ParticleVertex> out = Released();
    ASSERT_EQ(out.size(), 4u);
    for (int k = 0; k < 4; ++k)
    {
      EXPECT_TRUE(Near(out[k].uv, row.uv[k])) << k << ": " << out[k].uv.x << " " << out[k].uv.y;
      EXPECT_TRUE(Near(out[k].tangent, row.tangent[k]))
        << k << ": " << out[k].tangent.x << " " << out[k].tangent.y << " " << out[k].tangent.z;
    }
  }

  VertexParticles v(1);
  v.renderData.color[0] = ColorRGBA32(10, 20, 30, 40);
  DrawParticleQuads(v.particles, DefaultParams(), v.renderData, m_Channels);
  EXPECT_EQ(Released()[2].color, ColorRGBA32(10, 20, 30, 40));
  // The test sets both the device's flag and the draw's own swapRedBlue. Green and alpha have to
  // stay where they are.
  GetGraphicsCaps().needsToSwizzleVertexColors = true;
  ParticleRenderParams swapped = DefaultParams();
  swapped.swapRedBlue = true;
  DrawParticleQuads(v.particles, swapped, v.renderData, m_Channels);
  EXPECT_EQ(Released()[2].color, ColorRGBA32(30, 20, 10, 40)) << "red and blue exchanged for the device";
}

TEST_F(ParticleVertexTest, LargeDrawsSplitIntoJobsAndBatches)
{
  // Eight places are enough here, as the largest count asked for, a full batch of 5333, splits
  // into six jobs.
  size_t firsts[8];
  size_t counts[8];
  ASSERT_EQ(SplitParticleQuadJobs(1535, firsts, counts), 1u);
  EXPECT_EQ(counts[0], 1535u) << "below 1536 on the calling thread";
  // The split starts only where a second job gets at least 512 particles after the first 1024.
  ASSERT_EQ(SplitParticleQuadJobs(1536, firsts, counts), 2u);
  EXPECT_EQ(firsts[1], 1024u);
  EXPECT_EQ(counts[0], 1024u);
  EXPECT_EQ(counts[1], 512u);
  EXPECT_EQ(SplitParticleQuadJobs(5333, firsts, counts), 6u);
  // Five jobs of 1024 cover 5120, which leaves 213 for the sixth.
  EXPECT_EQ(counts[5], 213u);

  // Jobs write the same bytes the calling thread would, each particle in place.
  bool ownsScheduler = false;
  // Uses the process's scheduler if there is one and destroys it afterwards only if it was made
  // here.
  if (!HasJobScheduler())
  {
    CreateJobScheduler();
    ownsScheduler = true;
  }
  // The largest count without a split, the smallest with one, and a full batch.
  for (size_t n : {size_t(1535), size_t(1536), size_t(5333)})
  {
    SCOPED_TRACE(n);
    VertexParticles v(n);
    for (size_t i = 0; i < n; ++i)
    {
      v.particles.position[i] = Vector3f(float(i % 37), float(i % 11), -5.0f - float(i % 7));
      v.particles.rotation[i] = float(i) * 0.01f;
      // Red and green hold the low and high byte of the index, so each particle has its own colour
      // and one written to the wrong place changes the bytes.
      v.renderData.color[i] = ColorRGBA32(uint8_t(i), uint8_t(i >> 8), 7, 255);
    }
    // Relies on the quad modes having consecutive values from the first to the last.
    for (int32_t mode = kParticleRenderBillboard; mode <= kParticleRenderVerticalBillboard; ++mode)
    {
      ParticleRenderParams params = DefaultParams();
      params.renderMode = mode;
      DrawParticleQuads(v.particles, params, v.renderData, m_Channels, nullptr);
      // A copy, not a reference, because the draw on the next line replaces the released bytes.
      const std::vector<uint8_t> inline_ = m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes();
      DrawParticleQuads(v.particles, params, v.renderData, m_Channels, &GetJobScheduler());
      EXPECT_EQ(m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes(), inline_) << mode;
      EXPECT_EQ(inline_.size(), n * 4 * sizeof(ParticleVertex));
    }
  }
  if (ownsScheduler)
    DestroyJobScheduler();

  // One more than a batch can hold, the smallest count that needs a second chunk.
  VertexParticles many(5334);
  // Empties the record first, so that the calls of the draws above are not counted below.
  m_Device.TakeCalls();
  DrawParticleQuads(many.particles, DefaultParams(), many.renderData, m_Channels);
  std::vector<std::string> calls = m_Device.TakeCalls();
  // Four vertices for each quad: 5333 x 4 = 21332.
  EXPECT_EQ(CountMessagesContaining(calls, "GetChunk 47 21332 0 2"), 1u) << "a full batch of 5333";
  EXPECT_EQ(CountMessagesContaining(calls, "GetChunk 47 4 0 2"), 1u) << "and the one left over";
  // Two triangles for each quad, 5333 x 2 = 10666. The space at the end of the searched text keeps
  // a shorter number from matching the start of a longer one.
  EXPECT_EQ(CountMessagesContaining(calls, "DrawChunk 10666 "), 1u);
  EXPECT_EQ(CountMessagesContaining(calls, "DrawChunk 2 "), 1u);

  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(true);
  DrawParticleQuads(many.particles, DefaultParams(), many.renderData, m_Channels);
  calls = m_Device.TakeCalls();
  // The particles need two chunks, so a single request shows that the second batch is not even
  // tried.
  EXPECT_EQ(CountMessagesContaining(calls, "GetChunk"), 1u) << "a refused chunk ends the draw";
  EXPECT_EQ(CountMessagesContaining(calls, "DrawChunk"), 0u);
  m_Device.GetRecordingDynamicVBO().SetRefuseChunks(false);

  ParticleRenderParams bad = DefaultParams();
  // The values directly outside the range of quad modes on either side, and one further. Such a
  // draw has to return before it asks the buffer for a chunk.
  for (int32_t mode : {-1, 4, 5})
  {
    bad.renderMode = mode;
    DrawParticleQuads(many.particles, bad, many.renderData, m_Channels);
    EXPECT_EQ(CountMessagesContaining(m_Device.TakeCalls(), "GetChunk"), 0u) << mode << ": not a quad mode";
  }
}

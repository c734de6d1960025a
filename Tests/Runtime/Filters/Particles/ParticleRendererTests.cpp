// The legacy particle renderer, drawn as the render loop draws it: the
// current camera set, its view on the device, on the threaded client over a
// recording device; the quads are read from the chunk the worker released.
// Texture sheets, the size limit, each mode's corners, the sorted mode's
// order, local space, the camera's velocity, visibility, bounds and the
// stored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Filters/Particles/LegacyParticleTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
RecordingGfxDevice* gLegacyRendererDevice = nullptr;

GfxDevice* LegacyRendererDeviceFactory(int32_t, bool)
{
  gLegacyRendererDevice = BRIMO_NEW(RecordingGfxDevice, kMemRenderer)(kGfxRendererOpenGL);
  return gLegacyRendererDevice;
}

// One particle at rest: size 1, full life, white.
Particle RestingParticle(const Vector3f& position, float size = 1.0f)
{
  Particle p{};
  p.position = position;
  p.velocity = Vector3f::zero;
  p.size = size;
  p.energy = p.startEnergy = 4.0f;
  p.color = ColorRGBA32(255, 255, 255, 255);
  return p;
}

bool NearVector(const Vector3f& a, const Vector3f& b, float tolerance = 1e-4f)
{
  return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

std::string Show(const Vector3f& v)
{
  return "(" + std::to_string(v.x) + ", " + std::to_string(v.y) + ", " + std::to_string(v.z) + ")";
}

// The reference the sorted mode must match: the gnome sort over the depths,
// swapping the particles with them.
void GnomeSortReference(std::vector<float>& depths, std::vector<Particle>& particles)
{
  size_t i = 0;
  while (i + 1 < depths.size())
  {
    if (depths[i + 1] < depths[i])
    {
      std::swap(depths[i], depths[i + 1]);
      std::swap(particles[i], particles[i + 1]);
      i = i > 0 ? i - 1 : i + 1;
    }
    else
      ++i;
  }
}
}

// A camera at the origin looking down +z (view-space z = -distance), the
// render manager's current camera, and the threaded device the player runs.
class ParticleRendererTest : public LegacyParticleTest
{
public:
  void SetUp() override
  {
    LegacyParticleTest::SetUp();
    SetGfxDeviceFactoryForTests(&LegacyRendererDeviceFactory);
    testing::internal::CaptureStdout();
    m_Client = static_cast<GfxDeviceClient*>(CreateGfxDevice(kGfxRendererOpenGL, kGfxCreateThreaded));
    testing::internal::GetCapturedStdout();
    SetGfxDevice(m_Client);
    m_RenderManager = static_cast<RenderManager*>(CreateObjectOfClass(RenderManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kRenderManagerSlot, m_RenderManager);
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    // Kept out of the made objects, which the tables destroy row by row.
    m_CameraObject = &CreateGameObject("Camera", "Transform", nullptr);
    m_Camera = &Add<Camera>(*m_CameraObject);
    m_Camera->SetFar(100.0f);
    m_RenderManager->SetCurrentCamera(m_Camera);
  }
  void TearDown() override
  {
    DestroyMadeObjects();
    DestroyObjectImmediate(m_CameraObject, true);
    UpdateDirtyRenderers();
    SetManagerInSlot(kRenderManagerSlot, nullptr);
    DeleteObject(m_RenderManager);
    DestroyGfxDevice();
    SetGfxDeviceFactoryForTests(nullptr);
    SetGfxThreadingMode(kGfxDeviceDirect);
    GetGraphicsCaps().needsToSwizzleVertexColors = false;
    LegacyParticleTest::TearDown();
  }

  // An emitter (emission off) with a renderer, holding the given particles.
  ParticleRenderer& MakeRenderer(const std::vector<Particle>& particles, int32_t mode = 0,
                                 const Vector3f& position = Vector3f::zero, bool worldSpace = true)
  {
    auto& emitter = MakeEmitter<EllipsoidParticleEmitter>(position);
    emitter.SetEmit(false);
    emitter.useWorldSpace = worldSpace;
    m_Emitter = &emitter;
    auto& renderer = Add<ParticleRenderer>(emitter.GetGameObject());
    renderer.m_StretchParticles = mode;
    SetParticles(particles);
    return renderer;
  }
  void SetParticles(const std::vector<Particle>& particles)
  {
    ParticleArray& array = m_Emitter->GetParticles();
    array.assign(particles.data(), particles.data() + particles.size());
    // The info the emitter's update refreshes, without running one.
    m_Emitter->UpdateParticles(0.0f);
  }
  // One draw of the renderer with the camera's view on the device, as the
  // render loop sets it; the quads the worker released.
  std::vector<LegacyParticleVertex> Draw(ParticleRenderer& renderer)
  {
    const Matrix4x4f view = m_Camera->GetWorldToCameraMatrix();
    m_Client->SetViewMatrix(view.GetPtr());
    renderer.Render(0, m_Channels);
    m_Client->FinishRendering();
    m_Calls = gLegacyRendererDevice->TakeCalls();
    const std::vector<uint8_t>& bytes = gLegacyRendererDevice->GetRecordingDynamicVBO().GetReleasedVertexBytes();
    std::vector<LegacyParticleVertex> vertices(bytes.size() / sizeof(LegacyParticleVertex));
    if (!vertices.empty())
      std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(LegacyParticleVertex));
    return vertices;
  }
  bool Drew() const
  {
    return std::any_of(m_Calls.begin(), m_Calls.end(), [](const std::string& call) { return call.rfind("DrawChunk", 0) == 0; });
  }
  // View width at view depth z (the camera's far-plane width scaled down).
  float ViewWidthAt(float distance) const { return m_Camera->GetFarPlaneViewportWidth() * distance / m_Camera->GetFar(); }

  GfxDeviceClient* m_Client = nullptr;
  RenderManager* m_RenderManager = nullptr;
  GameObject* m_CameraObject = nullptr;
  Camera* m_Camera = nullptr;
  ParticleEmitter* m_Emitter = nullptr;
  ChannelAssigns m_Channels;
  std::vector<std::string> m_Calls;
};

TEST_F(ParticleRendererTest, OneChunkOfQuadsWithTheParticlesColoursAndTheSheetsFrames)
{
  struct Row
  {
    const char* name;
    int32_t xTile, yTile;
    float cycles;
    float life;  // energy / startEnergy
    Vector2f uv[4];
  };
  const Row rows[] = {
    {"1 x 1: no table, the whole texture", 1, 1, 1.0f, 0.5f, {Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0), Vector2f(0, 0)}},
    {"4 x 2 at birth: frame 0 is (0, 0.5, 0.25, 0.5)", 4, 2, 1.0f, 1.0f,
     {Vector2f(0, 1), Vector2f(0.25f, 1), Vector2f(0.25f, 0.5f), Vector2f(0, 0.5f)}},
    {"4 x 2 at half life: frame 4, the first of the lower row", 4, 2, 1.0f, 0.5f,
     {Vector2f(0, 0.5f), Vector2f(0.25f, 0.5f), Vector2f(0.25f, 0), Vector2f(0, 0)}},
    {"4 x 2 walked twice, at half life: frame 8 wraps to frame 0", 4, 2, 2.0f, 0.5f,
     {Vector2f(0, 1), Vector2f(0.25f, 1), Vector2f(0.25f, 0.5f), Vector2f(0, 0.5f)}},
    {"4 x 2 at 3/4 of life: frame 2", 4, 2, 1.0f, 0.75f,
     {Vector2f(0.5f, 1), Vector2f(0.75f, 1), Vector2f(0.75f, 0.5f), Vector2f(0.5f, 0.5f)}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    Particle p = RestingParticle(Vector3f(0, 0, 10));
    p.energy = row.life * p.startEnergy;
    p.color = ColorRGBA32(10, 20, 30, 40);
    auto& renderer = MakeRenderer({p});
    renderer.SetXTile(row.xTile);
    renderer.SetYTile(row.yTile);
    renderer.SetCycles(row.cycles);
    renderer.UpdateUVFrames();
    EXPECT_EQ(row.xTile * row.yTile == 1 ? 0 : row.xTile * row.yTile, renderer.GetUVFrameCount());
    const std::vector<LegacyParticleVertex> v = Draw(renderer);
    ASSERT_EQ(4u, v.size());
    for (int k = 0; k < 4; ++k)
    {
      EXPECT_NEAR(row.uv[k].x, v[k].uv.x, 1e-6f) << "corner " << k;
      EXPECT_NEAR(row.uv[k].y, v[k].uv.y, 1e-6f) << "corner " << k;
      EXPECT_EQ(Vector3f(0, 0, 1), v[k].normal);
      EXPECT_EQ(ColorRGBA32(10, 20, 30, 40), v[k].color);
    }
    DestroyMadeObjects();
  }
  // One chunk of channels 15 and quads, two triangles per particle, drawn
  // under an identity view that is restored afterwards.
  auto& renderer = MakeRenderer({RestingParticle(Vector3f(0, 0, 10)), RestingParticle(Vector3f(1, 0, 10))});
  GetGraphicsCaps().needsToSwizzleVertexColors = true;
  Particle colored = RestingParticle(Vector3f(0, 0, 10));
  colored.color = ColorRGBA32(10, 20, 30, 40);
  SetParticles({colored, RestingParticle(Vector3f(1, 0, 10))});
  const std::vector<LegacyParticleVertex> v = Draw(renderer);
  ASSERT_EQ(8u, v.size());
  EXPECT_EQ(ColorRGBA32(30, 20, 10, 40), v[0].color) << "red and blue exchanged for the device";
  EXPECT_EQ(1, std::count(m_Calls.begin(), m_Calls.end(), "GetChunk 15 8 0 2"));
  EXPECT_EQ(1, std::count_if(m_Calls.begin(), m_Calls.end(), [](const std::string& c) { return c.rfind("DrawChunk 4 ", 0) == 0; }));
  EXPECT_EQ(0, std::memcmp(m_Client->GetViewMatrix(), m_Camera->GetWorldToCameraMatrix().GetPtr(), sizeof(float) * 16));
}

TEST_F(ParticleRendererTest, SheetsAboveTheFrameLimitAreRefusedAndTileCountsAreAtLeastOne)
{
  auto& renderer = MakeRenderer({RestingParticle(Vector3f(0, 0, 10))});
  LogCapture log;
  renderer.SetXTile(65536);
  renderer.SetYTile(65536);  // 2^32 frames: would wrap a 32-bit product to 0
  renderer.UpdateUVFrames();
  EXPECT_EQ(0, renderer.GetUVFrameCount());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "more than 65536 frames"));
  const std::vector<LegacyParticleVertex> v = Draw(renderer);
  ASSERT_EQ(4u, v.size());
  EXPECT_EQ(Vector2f(1, 0), v[2].uv) << "the whole texture";

  renderer.SetXTile(-3);
  renderer.SetYTile(0);
  renderer.UpdateUVFrames();
  EXPECT_EQ(1, renderer.GetUVAnimation().xTile);
  EXPECT_EQ(1, renderer.GetUVAnimation().yTile);
  EXPECT_EQ(0, renderer.GetUVFrameCount());
  // A table set by a script keeps a single frame.
  const Rectf one(0.25f, 0.25f, 0.5f, 0.5f);
  renderer.SetUVFrames(&one, 1);
  EXPECT_EQ(1, renderer.GetUVFrameCount());
  EXPECT_EQ(Vector2f(0.75f, 0.25f), Draw(renderer)[2].uv);
}

TEST_F(ParticleRendererTest, PerspectiveSizeLimitIsAQuarterOfTheViewWidthAtTheParticle)
{
  for (float distance : {2.0f, 10.0f, 60.0f})
  {
    SCOPED_TRACE(distance);
    auto& renderer = MakeRenderer({RestingParticle(Vector3f(0, 0, distance), 1000.0f)});
    EXPECT_EQ(0.25f, renderer.m_MaxParticleSize);
    const std::vector<LegacyParticleVertex> v = Draw(renderer);
    ASSERT_EQ(4u, v.size());
    EXPECT_NEAR(0.25f * ViewWidthAt(distance), v[1].position.x - v[0].position.x, 1e-3f * distance);
    EXPECT_NEAR(v[1].position.x - v[0].position.x, v[0].position.y - v[3].position.y, 1e-4f) << "square";
    // A particle smaller than the limit keeps its size.
    SetParticles({RestingParticle(Vector3f(0, 0, distance), 0.01f)});
    const std::vector<LegacyParticleVertex> small = Draw(renderer);
    EXPECT_NEAR(0.01f, small[1].position.x - small[0].position.x, 1e-6f);
    DestroyMadeObjects();
  }
  // Orthographic: a quarter of the whole view width at any depth.
  m_Camera->SetOrthographic(true);
  auto& renderer = MakeRenderer({RestingParticle(Vector3f(0, 0, 50), 1000.0f)});
  const std::vector<LegacyParticleVertex> v = Draw(renderer);
  EXPECT_NEAR(0.25f * m_Camera->GetFarPlaneViewportWidth(), v[1].position.x - v[0].position.x, 1e-3f);
}

TEST_F(ParticleRendererTest, EachModesCornersInViewSpace)
{
  const float h = 0.5f;  // size 1
  const float d = std::sqrt(0.5f) * h * 2.0f;
  struct Row
  {
    const char* name;
    int32_t mode;
    std::function<void(Particle&, ParticleRenderer&)> setup;
    Vector3f corners[4];
  };
  // The camera looks down world +z: the view keeps x and y and negates z.
  const Row rows[] = {
    {"billboard", 0, [](Particle&, ParticleRenderer&) {},
     {Vector3f(-h, h, -10), Vector3f(h, h, -10), Vector3f(h, -h, -10), Vector3f(-h, -h, -10)}},
    {"billboard turned a quarter: the square on its corners", 0,
     [](Particle& p, ParticleRenderer&) { p.rotation = 0.78539819f; },
     {Vector3f(0, d, -10), Vector3f(d, 0, -10), Vector3f(0, -d, -10), Vector3f(-d, 0, -10)}},
    {"resting particle, back-stretched: a point", 3, [](Particle&, ParticleRenderer&) {},
     {Vector3f(0, 0, -10), Vector3f(0, 0, -10), Vector3f(0, 0, -10), Vector3f(0, 0, -10)}},
    {"resting particle, forward-stretched: a line of the size across y", 1, [](Particle&, ParticleRenderer&) {},
     {Vector3f(0, h, -10), Vector3f(0, h, -10), Vector3f(0, -h, -10), Vector3f(0, -h, -10)}},
    {"back-stretched along +x at 4/s: tail 2 x size behind, width the size", 3,
     [](Particle& p, ParticleRenderer&) { p.velocity = Vector3f(4, 0, 0); },
     {Vector3f(0, -h, -10), Vector3f(-2, -h, -10), Vector3f(-2, h, -10), Vector3f(0, h, -10)}},
    {"forward-stretched along +x with velocity scale 0.25: 2 + 1 ahead", 1,
     [](Particle& p, ParticleRenderer& r) {
       p.velocity = Vector3f(4, 0, 0);
       r.m_VelocityScale = 0.25f;
     },
     {Vector3f(0, h, -10), Vector3f(3, h, -10), Vector3f(3, -h, -10), Vector3f(0, -h, -10)}},
    {"horizontal: flat in x-z, seen edge-on from the camera", 4, [](Particle&, ParticleRenderer&) {},
     {Vector3f(-h, 0, -10.5f), Vector3f(h, 0, -10.5f), Vector3f(h, 0, -9.5f), Vector3f(-h, 0, -9.5f)}},
    {"vertical: upright, facing the camera", 5, [](Particle&, ParticleRenderer&) {},
     {Vector3f(-h, h, -10), Vector3f(h, h, -10), Vector3f(h, -h, -10), Vector3f(-h, -h, -10)}},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.name);
    Particle p = RestingParticle(Vector3f(0, 0, 10));
    auto& renderer = MakeRenderer({}, row.mode);
    row.setup(p, renderer);
    SetParticles({p});
    const std::vector<LegacyParticleVertex> v = Draw(renderer);
    ASSERT_EQ(4u, v.size());
    for (int k = 0; k < 4; ++k)
      EXPECT_TRUE(NearVector(row.corners[k], v[k].position)) << "corner " << k << " " << Show(v[k].position);
    DestroyMadeObjects();
  }
}

TEST_F(ParticleRendererTest, RotationSwitchesBillboardsAndHorizontalQuadsToTurnedCornersForTheRestOfTheDraw)
{
  for (int32_t mode : {0, 4})
  {
    SCOPED_TRACE(mode);
    Particle first = RestingParticle(Vector3f(0, 0, 10));
    Particle turned = first;
    turned.rotation = 0.5f;
    auto& renderer = MakeRenderer({first, turned, first}, mode);
    const std::vector<LegacyParticleVertex> v = Draw(renderer);
    ASSERT_EQ(12u, v.size());
    if (mode == 0)
    {
      // Billboards turned by 0 are the plain square: the switch shows only
      // in the cost, not the corners.
      for (int k = 0; k < 4; ++k)
        EXPECT_TRUE(NearVector(v[k].position, v[8 + k].position));
    }
    else
    {
      // The plain horizontal square has side 2h; the turned form at 0 has
      // its corners on the axes at h.
      EXPECT_TRUE(NearVector(Vector3f(-0.5f, 0, -10.5f), v[0].position)) << Show(v[0].position);
      EXPECT_TRUE(NearVector(Vector3f(0.5f, 0, -10), v[8].position)) << Show(v[8].position);
      EXPECT_TRUE(NearVector(Vector3f(0, 0, -10.5f), v[9].position)) << Show(v[9].position);
      EXPECT_TRUE(NearVector(Vector3f(-0.5f, 0, -10), v[10].position)) << Show(v[10].position);
    }
    DestroyMadeObjects();
  }
}

TEST_F(ParticleRendererTest, SortedModeLeavesTheEmittersArrayInTheGnomeSortsOrder)
{
  Xorshift128 random;
  random.SetSeed(17);
  struct Input
  {
    const char* name;
    std::function<float(int)> depth;
  };
  const Input inputs[] = {
    {"random, with ties", [&random](int) { return float(int(random.RangedFloat(0.0f, 40.0f))) + 1.0f; }},
    {"sorted far to near", [](int i) { return 100.0f - float(i); }},
    {"reversed (near to far)", [](int i) { return 1.0f + float(i); }},
  };
  for (const Input& input : inputs)
  {
    SCOPED_TRACE(input.name);
    std::vector<Particle> particles;
    std::vector<float> depths;
    for (int i = 0; i < 300; ++i)
    {
      Particle p = RestingParticle(Vector3f(0, 0, input.depth(i)));
      p.startEnergy = float(i + 1);  // names the particle
      p.energy = p.startEnergy;
      particles.push_back(p);
      depths.push_back(-p.position.z);  // view depth
    }
    auto& renderer = MakeRenderer(particles, 2);
    GnomeSortReference(depths, particles);
    Draw(renderer);
    const ParticleArray& sorted = m_Emitter->GetParticles();
    ASSERT_EQ(particles.size(), sorted.size());
    for (size_t i = 0; i < particles.size(); ++i)
      ASSERT_EQ(particles[i].startEnergy, sorted[i].startEnergy) << "at " << i;
    // Script reads see the drawn order.
    ScriptingParticle first;
    ASSERT_TRUE(m_Emitter->GetParticles(&first, 0, 1));
    EXPECT_EQ(particles[0].startEnergy, first.startEnergy);
    DestroyMadeObjects();
  }
  // A particle at a NaN depth goes last; the others stay in order.
  Particle lost = RestingParticle(Vector3f(0, 0, std::numeric_limits<float>::quiet_NaN()));
  auto& renderer = MakeRenderer({lost, RestingParticle(Vector3f(0, 0, 5)), RestingParticle(Vector3f(0, 0, 20))}, 2);
  Draw(renderer);
  const ParticleArray& sorted = m_Emitter->GetParticles();
  EXPECT_EQ(20.0f, sorted[0].position.z);
  EXPECT_EQ(5.0f, sorted[1].position.z);
  EXPECT_TRUE(std::isnan(sorted[2].position.z));
}

TEST_F(ParticleRendererTest, LocalSpaceParticlesAreDrawnWithoutTheTransformsScale)
{
  auto& renderer = MakeRenderer({RestingParticle(Vector3f(1, 0, 0))}, 0, Vector3f(0, 0, 10), false);
  Transform& transform = TransformOf(*m_Emitter);
  transform.SetLocalScale(Vector3f(3, 3, 3));
  transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), kPI / 2));
  // A quarter turn about y takes local +x to world -z: 1 nearer the camera,
  // not 3, and the quad keeps size 1.
  const std::vector<LegacyParticleVertex> v = Draw(renderer);
  ASSERT_EQ(4u, v.size());
  EXPECT_TRUE(NearVector(Vector3f(-0.5f, 0.5f, -9), v[0].position)) << Show(v[0].position);
  EXPECT_TRUE(NearVector(Vector3f(0.5f, -0.5f, -9), v[2].position)) << Show(v[2].position);
}

TEST_F(ParticleRendererTest, CameraVelocityShareIsTakenFromTheParticlesVelocity)
{
  // The camera moves along +x at 4/s, the particle with it.
  TransformOf(*m_Camera).SetPosition(Vector3f(-4.0f / 60.0f, 0, 0));
  Frame();
  m_Camera->Render(0);
  TransformOf(*m_Camera).SetPosition(Vector3f::zero);
  Frame();
  m_Camera->Render(0);
  ASSERT_TRUE(NearVector(Vector3f(4, 0, 0), m_Camera->GetVelocity(), 1e-3f)) << Show(m_Camera->GetVelocity());
  m_RenderManager->SetCurrentCamera(m_Camera);

  Particle p = RestingParticle(Vector3f(0, 0, 10));
  p.velocity = Vector3f(4, 0, 0);
  auto& renderer = MakeRenderer({p}, 3);
  // Unshared: the full trail of 2 × size behind.
  EXPECT_NEAR(-2.0f, Draw(renderer)[1].position.x, 1e-3f);
  // All of it shared: at rest relative to the camera, no trail at all.
  renderer.m_CameraVelocityScale = 1.0f;
  const std::vector<LegacyParticleVertex> v = Draw(renderer);
  for (int k = 0; k < 4; ++k)
    EXPECT_TRUE(NearVector(Vector3f(0, 0, -10), v[k].position, 2e-3f)) << Show(v[k].position);
}

TEST_F(ParticleRendererTest, HiddenWithoutParticlesAndBoundsCoverTailsAndTheLargestSize)
{
  auto& renderer = MakeRenderer({});
  UpdateDirtyRenderers();
  EXPECT_FALSE(renderer.IsInScene()) << "a new renderer is hidden";
  m_Emitter->EmitParticle(Vector3f(0, 0, 10), Vector3f::zero, 1, 5, ColorRGBA32(255, 255, 255, 255), 0, 0);
  Frame();
  UpdateDirtyRenderers();
  EXPECT_TRUE(renderer.IsInScene());
  m_Emitter->ClearParticles();
  Frame();
  UpdateDirtyRenderers();
  EXPECT_FALSE(renderer.IsInScene()) << "hidden in the next update";
  Draw(renderer);
  EXPECT_FALSE(Drew());

  // Back-stretched particles: the tail at position - v (2 x size / |v|) is
  // inside, and every side grows by 0.70710677 x maxParticleSize.
  renderer.m_StretchParticles = 3;
  m_Emitter->maxSize = 2.0f;
  m_Emitter->EmitParticle(Vector3f(0, 0, 10), Vector3f(0, 5, 0), 1, 5, ColorRGBA32(255, 255, 255, 255), 0, 0);
  m_Emitter->UpdateParticles(0.0f);
  renderer.BoundsChanged();
  const AABB& bounds = renderer.GetWorldAABB();
  const float pad = 2.0f * 0.70710677f;
  EXPECT_NEAR(-2.0f - pad, bounds.GetMin().y, 1e-5f);
  EXPECT_NEAR(pad, bounds.GetMax().y, 1e-5f);
  EXPECT_NEAR(10.0f - pad, bounds.GetMin().z, 1e-5f);
  EXPECT_NEAR(10.0f + pad, bounds.GetMax().z, 1e-5f);

  // A render mode outside 0..5 draws nothing.
  renderer.m_StretchParticles = 6;
  Draw(renderer);
  EXPECT_FALSE(Drew());
}

TEST_F(ParticleRendererTest, StoredFormAndTheOldFrameCount)
{
  auto& renderer = MakeRenderer({});
  renderer.m_CameraVelocityScale = 0.5f;
  renderer.m_StretchParticles = 3;
  renderer.m_LengthScale = 4.0f;
  renderer.m_VelocityScale = 0.125f;
  renderer.m_MaxParticleSize = 0.75f;
  renderer.SetXTile(4);
  renderer.SetYTile(2);
  renderer.SetCycles(3.0f);
  const std::vector<uint8_t> written = WriteStream<StreamWriteTransfer>(renderer);
  // After the renderer base: the camera share first, then the declared order.
  ByteBuilder tail(ByteBuilder::kLittleEndian);
  tail.F32(0.5f).I32(3).F32(4.0f).F32(0.125f).F32(0.75f).I32(4).I32(2).F32(3.0f);
  ASSERT_GE(written.size(), tail.Data().size());
  EXPECT_EQ(tail.Data(), std::vector<uint8_t>(written.end() - std::ptrdiff_t(tail.Data().size()), written.end()));

  const TypeTree tree = GenerateTree(renderer);
  EXPECT_EQ(2, tree.version);
  const TypeTree* uv = FindTypeTreeNodeByPath(tree, "UV Animation");
  ASSERT_NE(nullptr, uv);
  EXPECT_STREQ("UVAnimation", uv->typeName.c_str());
  ASSERT_EQ(3u, uv->children.size());
  EXPECT_STREQ("x Tile", uv->children.front().fieldName.c_str());
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, "UV Animation.cycles")->metaFlags & 0x3FFFu);
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, "m_StretchParticles")->metaFlags & 0x3FFFu);
  EXPECT_EQ(0u, FindTypeTreeNodeByPath(tree, "m_CameraVelocityScale")->metaFlags & 0x3FFFu);

  // Version 1 stored m_AnimatedTextureCount where "UV Animation" now is: it
  // becomes x Tile, and the other two keep their values.
  TypeTree old = tree;
  old.version = 1;
  for (TypeTree& child : old.children)
  {
    if (child.fieldName == "UV Animation")
    {
      child = *FindTypeTreeNodeByPath(tree, "UV Animation.x Tile");
      child.fieldName = "m_AnimatedTextureCount";
    }
  }
  std::vector<uint8_t> oldBytes(written.begin(), written.end() - 8);  // y Tile and cycles gone
  std::memcpy(oldBytes.data() + oldBytes.size() - 4, "\x06\x00\x00\x00", 4);
  std::memset(oldBytes.data(), 0, 4);  // no game object
  auto& loaded = *static_cast<ParticleRenderer*>(ProduceObject<ParticleRenderer>(kMemBaseObject, kCreateObjectDefault));
  loaded.SetYTile(5);
  loaded.SetCycles(2.0f);
  EXPECT_EQ(oldBytes.size(), ReadStoredBytes(oldBytes, loaded, kSafe, old));
  EXPECT_EQ(6, loaded.GetUVAnimation().xTile);
  EXPECT_EQ(5, loaded.GetUVAnimation().yTile);
  EXPECT_EQ(2.0f, loaded.GetUVAnimation().cycles);
  EXPECT_EQ(0.75f, loaded.m_MaxParticleSize);

  // Consistency after a load of odd values.
  loaded.m_MaxParticleSize = std::numeric_limits<float>::quiet_NaN();
  loaded.SetXTile(0);
  loaded.SetCycles(-1.0f);
  loaded.CheckConsistency();
  EXPECT_EQ(0.0f, loaded.m_MaxParticleSize);
  EXPECT_EQ(1, loaded.GetUVAnimation().xTile);
  EXPECT_EQ(0.0f, loaded.GetUVAnimation().cycles);
  DeleteObject(&loaded);
}

// The particle system renderer on the recording device: which systems one
// renderer draws (sub-emitters, merged sorting), mesh caching, sorting keys,
// the stored settings' clamp, mesh particles and the renderer a system added
// by code gets.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/ParticleSubEmitterHelpers.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
// Checks what the particle system renderer asks of the graphics device and which vertices it
// writes, with a recording device set in place of a real one. The fixture fills systems with
// particles at known depths, adds renderers to them, draws, and reads back the recorded calls and
// the released vertex bytes. Billboards take four vertices a particle, so chunk sizes such as 8,
// 12, 4 show both which systems were drawn and in what order. The device's call log is shared by
// all draws and emptied when taken, so it is cleared before a draw that is to be measured. Other
// tests cover sorting, bounds, defaults and the stored form.
class ParticleRendererWorld : public ParticleUpdateFixture
{
protected:
  void SetUp() override
  {
    ParticleUpdateFixture::SetUp();
    SetGfxDevice(&m_Device);
  }
  void TearDown() override
  {
    ParticleUpdateFixture::TearDown();
    // Meshes go while the recording device is still set; the device is unset last.
    for (Mesh* mesh : m_Meshes)
      DestroyObjectImmediate(mesh);
    m_Meshes.clear();
    // The device is a member of the fixture, so the global pointer must be dropped before the
    // fixture object is destroyed.
    SetGfxDevice(nullptr);
  }
  ParticleSystemRenderer& AddRenderer(ParticleSystem& system)
  {
    Component* renderer = AddComponent(system.GetGameObject(), ParticleSystemRenderer::kClassID, nullptr, nullptr);
    EXPECT_NE(renderer, nullptr);
    return *static_cast<ParticleSystemRenderer*>(renderer);
  }
  // A system with n particles placed along -z, at depths 1 .. n.
  ParticleSystem& AddFilledSystem(int n, float firstDepth = 1.0f)
  {
    ParticleSystem& system = AddSystem();
    // With this off the placed positions count as they stand, without the system's transform, so z
    // alone gives the depth.
    system.GetReadOnlyState().moveWithTransform = false;
    std::vector<PlacedParticle> placed;
    // For n = 3 and firstDepth = 10 the particles lie at z = -10, -11 and -12. With n = 0 the
    // system stays empty.
    for (int i = 0; i < n; ++i)
      placed.push_back({Vector3f(0, 0, -(firstDepth + float(i))), Vector3f::zero, 1.0f, 1.0f});
    PlaceParticles(system, placed);
    return system;
  }
  // The vertex counts of the chunks one draw asked for.
  std::vector<int> DrawAndCountChunks(ParticleSystemRenderer& renderer)
  {
    // Drops whatever was recorded earlier, so that only the calls of this draw are counted.
    m_Device.TakeCalls();
    renderer.Render(0, m_Channels);
    std::vector<int> chunks;
    for (const std::string& call : m_Device.TakeCalls())
    {
      unsigned mask = 0, vertices = 0;
      // Both numbers must be read for a call to count. Calls with another name fail at the first
      // letters and are skipped; the mask is read only to reach the vertex count behind it.
      if (std::sscanf(call.c_str(), "GetChunk %u %u", &mask, &vertices) == 2)
        chunks.push_back(int(vertices));
    }
    return chunks;
  }
  // Copies the released bytes into typed vertices. The mesh particle test draws twice and still
  // expects six vertices, so the bytes are taken to be those of the latest draw, not a sum over
  // draws.
  std::vector<ParticleVertex> Released()
  {
    const std::vector<uint8_t>& bytes = m_Device.GetRecordingDynamicVBO().GetReleasedVertexBytes();
    std::vector<ParticleVertex> vertices(bytes.size() / sizeof(ParticleVertex));
    // An empty vector may return a null data pointer, which memcpy must not be given even for a
    // size of zero.
    if (!vertices.empty())
      std::memcpy(vertices.data(), bytes.data(), vertices.size() * sizeof(ParticleVertex));
    return vertices;
  }
  // The fixture keeps the mesh and destroys it in TearDown, so a test must not destroy it as well.
  Mesh& NewMesh()
  {
    Mesh* mesh = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Meshes.push_back(mesh);
    return *mesh;
  }

  RecordingGfxDevice m_Device;
  ChannelAssigns m_Channels;
  std::vector<Mesh*> m_Meshes;
};

// One case of a table-driven test: the name labels its failures, the function does the work.
struct RendererRow
{
  const char* name;
  // Takes the base fixture because the test class is only declared further down; each row casts
  // the reference back to it.
  std::function<void(ParticleRendererWorld&)> run;
};
}

// Makes the protected helpers public. TEST_F derives a class of its own from this one, and C++
// refuses that class protected access through a plain reference to its base, which is how the
// table rows call them.
class ParticleSystemRendererTest : public ParticleRendererWorld
{
public:
  using ParticleRendererWorld::AddFilledSystem;
  using ParticleRendererWorld::AddRenderer;
  using ParticleRendererWorld::DrawAndCountChunks;
  using ParticleRendererWorld::NewMesh;
  using ParticleRendererWorld::Released;
};

TEST_F(ParticleSystemRendererTest, WhatOneRendererDraws)
{
  using W = ParticleSystemRendererTest;
  // The rows share one fixture object and run in order, so a row must not count on systems left by
  // the one before.
  const RendererRow rows[] = {
    {"a renderer without a particle system never draws and stays invisible",
     [](ParticleRendererWorld& world) {
       auto& w = static_cast<W&>(world);
       GameObject& lone = CreateGameObject("Lone", "Transform", nullptr);
       w.m_GameObjects.push_back(&lone);
       auto* renderer = static_cast<ParticleSystemRenderer*>(AddComponent(lone, ParticleSystemRenderer::kClassID, nullptr, nullptr));
       // A failed ASSERT returns from this lambda only, so the rows after it still run.
       ASSERT_NE(renderer, nullptr);
       renderer->UpdateRenderer();
       EXPECT_FALSE(renderer->GetVisible());
       EXPECT_TRUE(w.DrawAndCountChunks(*renderer).empty());
     }},
    {"ByDistance with two renderer-less sub-emitters: one sorted set, farthest first",
     [](ParticleRendererWorld& world) {
       auto& w = static_cast<W&>(world);
       ParticleSystem& parent = w.AddFilledSystem(2, 1.0f);
       ParticleSystem& birth = w.AddFilledSystem(3, 10.0f);
       ParticleSystem& death = w.AddFilledSystem(1, 5.0f);
       NameSubEmitter(parent, kSubEmitterBirth, birth);
       NameSubEmitter(parent, kSubEmitterDeath, death);
       parent.GetSubModule().SetEnabled(false);  // followed whether enabled or not
       ParticleSystemRenderer& renderer = w.AddRenderer(parent);
       renderer.SetSortMode(kParticleSortByDistance);
       // Six particles of four vertices in a single chunk: 2 from the parent, 3 from birth and 1
       // from death make 24.
       EXPECT_EQ(w.DrawAndCountChunks(renderer), std::vector<int>{24});
       const std::vector<ParticleVertex> out = w.Released();
       ASSERT_EQ(out.size(), 24u);
       // Compares the first corner of each quad with that of the quad before it. The depths should
       // come out as 12, 11, 10, 5, 2, 1, that is z rising from -12 to -1. They are all different,
       // so the strict comparison holds, and the death particle at 5 must land between the other
       // two systems.
       for (size_t q = 1; q < 6; ++q)
         EXPECT_LT(out[4 * q - 4].position.z, out[4 * q].position.z) << q << ": back to front";
       EXPECT_EQ(parent.GetParticleCount(), 2) << "the parent keeps its own buffer";
     }},
    {"None: each system drawn separately, the parent first",
     [](ParticleRendererWorld& world) {
       auto& w = static_cast<W&>(world);
       ParticleSystem& parent = w.AddFilledSystem(2);
       ParticleSystem& birth = w.AddFilledSystem(3);
       ParticleSystem& death = w.AddFilledSystem(1);
       NameSubEmitter(parent, kSubEmitterBirth, birth);
       NameSubEmitter(parent, kSubEmitterDeath, death);
       ParticleSystemRenderer& renderer = w.AddRenderer(parent);
       // No sort mode is set here, so the row also relies on a new renderer not sorting. Particle
       // counts 2, 3 and 1 give 8, 12 and 4 vertices.
       EXPECT_EQ(w.DrawAndCountChunks(renderer), (std::vector<int>{8, 12, 4}));
     }},
    {"a sub-emitter with its own renderer is drawn only there, with its own sub-emitters",
     [](ParticleRendererWorld& world) {
       auto& w = static_cast<W&>(world);
       ParticleSystem& parent = w.AddFilledSystem(2);
       ParticleSystem& sub = w.AddFilledSystem(3);
       ParticleSystem& subOfSub = w.AddFilledSystem(1);
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       NameSubEmitter(sub, kSubEmitterDeath, subOfSub);
       ParticleSystemRenderer& renderer = w.AddRenderer(parent);
       ParticleSystemRenderer& own = w.AddRenderer(sub);
       // Only the parent's two particles: neither the sub-emitter nor the system below it may
       // appear here, or they would be drawn twice.
       EXPECT_EQ(w.DrawAndCountChunks(renderer), std::vector<int>{8});
       EXPECT_EQ(w.DrawAndCountChunks(own), (std::vector<int>{12, 4}));
     }},
    {"a system in two slots, and systems naming each other, are drawn once",
     [](ParticleRendererWorld& world) {
       auto& w = static_cast<W&>(world);
       ParticleSystem& parent = w.AddFilledSystem(2);
       ParticleSystem& sub = w.AddFilledSystem(3);
       NameSubEmitter(parent, kSubEmitterBirth, sub);
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       // Closes a loop from sub back to parent, and the next line makes sub name itself. The walk
       // over sub-emitters has to notice systems it has already met, or it would repeat them or
       // not end.
       NameSubEmitter(sub, kSubEmitterCollision, parent);
       NameSubEmitter(sub, kSubEmitterDeath, sub);
       ParticleSystemRenderer& renderer = w.AddRenderer(parent);
       EXPECT_EQ(w.DrawAndCountChunks(renderer), (std::vector<int>{8, 12}));
       renderer.SetSortMode(kParticleSortByDistance);
       // The merged path must drop the duplicates too: 2 + 3 particles give 20 vertices.
       EXPECT_EQ(w.DrawAndCountChunks(renderer), std::vector<int>{20});
     }},
    {"an empty system draws nothing, even with filled sub-emitters; a render mode past the five draws nothing",
     [](ParticleRendererWorld& world) {
       auto& w = static_cast<W&>(world);
       ParticleSystem& parent = w.AddFilledSystem(0);
       ParticleSystem& sub = w.AddFilledSystem(3);
       NameSubEmitter(parent, kSubEmitterDeath, sub);
       ParticleSystemRenderer& renderer = w.AddRenderer(parent);
       EXPECT_TRUE(w.DrawAndCountChunks(renderer).empty());
       // The parent now has a particle, so the empty result below comes from the render mode and
       // not from the empty system.
       PlaceParticles(parent, {{Vector3f(0, 0, -1), Vector3f::zero, 1.0f, 1.0f}});
       renderer.SetRenderMode(7);
       EXPECT_TRUE(w.DrawAndCountChunks(renderer).empty());
     }},
  };
  for (const RendererRow& row : rows)
  {
    SCOPED_TRACE(row.name);
    row.run(*this);
    // Clears the row's systems so that the next row starts without them.
    DestroySystems();
  }
}

// Gives one renderer a series of meshes. Only the strip can be drawn; no mesh, two sub-meshes and
// a sub-mesh without indices must each give no chunk at all.
TEST_F(ParticleSystemRendererTest, MeshModeNeedsOneUsableSubMesh)
{
  ParticleSystem& system = AddFilledSystem(2);
  ParticleSystemRenderer& renderer = AddRenderer(system);
  renderer.SetRenderMode(kParticleRenderMesh);
  EXPECT_TRUE(DrawAndCountChunks(renderer).empty()) << "no mesh";

  Mesh& twoSubMeshes = NewMesh();
  const Vector3f corners[4] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0)};
  twoSubMeshes.SetVertices(corners, 4);
  twoSubMeshes.SetSubMeshCount(2);
  const uint16_t first[3] = {0, 1, 2};
  const uint16_t second[3] = {1, 3, 2};
  ASSERT_TRUE(twoSubMeshes.SetTriangles(first, 3, 0, false));
  ASSERT_TRUE(twoSubMeshes.SetTriangles(second, 3, 1, false));
  renderer.SetMesh(PPtr<Mesh>::FromInstanceID(twoSubMeshes.GetInstanceID()));
  // A mesh with two sub-meshes is not cached, although both hold valid triangles.
  EXPECT_EQ(renderer.GetCachedMesh(), nullptr);
  EXPECT_TRUE(DrawAndCountChunks(renderer).empty()) << "two sub-meshes";

  Mesh& strip = NewMesh();
  strip.SetVertices(corners, 4);
  // 0 1 2 3 2 2 3: two triangles, then degenerate ones.
  const uint16_t stripIndices[7] = {0, 1, 2, 3, 3, 3, 2};
  // Seven strip indices make five triangles: 0 1 2, 1 2 3, 2 3 3, 3 3 3 and 3 3 2. Only the first
  // two have three different corners, so the cached list holds six indices.
  ASSERT_TRUE(strip.SetTriangles(stripIndices, 7, 0, true));
  renderer.SetMesh(PPtr<Mesh>::FromInstanceID(strip.GetInstanceID()));
  ASSERT_EQ(renderer.GetCachedMesh(), &strip);
  const dynamic_array<uint16_t>& cached = renderer.GetCachedIndices();
  ASSERT_EQ(cached.size(), 6u) << "a list without the degenerate triangles";
  // Checks that the corners of each triangle differ, not their winding or order.
  for (size_t t = 0; t < 2; ++t)
    EXPECT_TRUE(cached[3 * t] != cached[3 * t + 1] && cached[3 * t + 1] != cached[3 * t + 2] && cached[3 * t] != cached[3 * t + 2]);
  EXPECT_EQ(DrawAndCountChunks(renderer), std::vector<int>{8}) << "two particles of four vertices";

  // Set after a mesh that did draw, so the empty result also shows that the strip's cached data is
  // no longer used.
  Mesh& empty = NewMesh();
  empty.SetVertices(corners, 4);
  renderer.SetMesh(PPtr<Mesh>::FromInstanceID(empty.GetInstanceID()));
  EXPECT_TRUE(DrawAndCountChunks(renderer).empty()) << "a sub-mesh without indices";
}

TEST_F(ParticleSystemRendererTest, MeshParticlesAreTheMeshTurnedScaledAndTinted)
{
  ParticleSystem& system = AddFilledSystem(2);
  ParticleSystemRenderer& renderer = AddRenderer(system);
  renderer.SetRenderMode(kParticleRenderMesh);
  Mesh& mesh = NewMesh();
  const Vector3f positions[3] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)};
  const Vector3f normals[3] = {Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1)};
  const Vector4f tangents[3] = {Vector4f(1, 0, 0, -1), Vector4f(1, 0, 0, -1), Vector4f(1, 0, 0, -1)};
  // White lets the particle colour through unchanged, the middle colour tests the product, and
  // zero must give zero in every channel, alpha included.
  const ColorRGBA32 colors[3] = {ColorRGBA32(255, 255, 255, 255), ColorRGBA32(128, 0, 255, 255), ColorRGBA32(0, 0, 0, 0)};
  const Vector2f uvs[3] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(0, 1)};
  mesh.SetVertices(positions, 3);
  mesh.SetNormals(normals, 3);
  mesh.SetTangents(tangents, 3);
  mesh.SetColors32(colors, 3);
  mesh.SetUv(0, uvs, 3);
  const uint16_t triangle[3] = {0, 1, 2};
  ASSERT_TRUE(mesh.SetTriangles(triangle, 3, 0, false));
  renderer.SetMesh(PPtr<Mesh>::FromInstanceID(mesh.GetInstanceID()));

  // Only particle 1 is changed; particle 0 keeps its placed values for comparison.
  ParticleSystemParticles& p = system.GetParticles();
  p.position[1] = Vector3f(5, 6, -7);
  p.size[1] = 2.0f;
  p.rotation[1] = 1.5707964f;
  p.color[1] = ColorRGBA32(200, 100, 50, 255);
  // This first draw is needed for its side effect as well: it switches on the axis array that is
  // written below. Two particles of three vertices give 6.
  EXPECT_EQ(DrawAndCountChunks(renderer), std::vector<int>{6});
  // Must be an ASSERT, since the next line indexes the array.
  ASSERT_TRUE(p.UsesAxisOfRotation()) << "switched on for the draw";
  p.axisOfRotation[1] = Vector3f(0, 0, 1);
  m_Device.TakeCalls();
  renderer.Render(0, m_Channels);
  // The blank after the 2 keeps a call such as DrawChunk 20 from matching. Both particles go out
  // in one draw.
  EXPECT_EQ(CountMessagesContaining(m_Device.TakeCalls(), "DrawChunk 2 "), 1u);
  const std::vector<ParticleVertex> out = Released();
  ASSERT_EQ(out.size(), 6u);
  // The second particle's indices are the mesh's own, shifted by the three vertices of the first.
  EXPECT_EQ(m_Device.GetRecordingDynamicVBO().GetReleasedIndices(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));

  Matrix4x4f expected;
  // Scales, then turns, then moves. Corner (1, 0, 0) becomes (2, 0, 0), then (0, 2, 0), and ends
  // at (5, 8, -7); corner (0, 1, 0) ends at (3, 6, -7).
  expected.SetTRS(Vector3f(5, 6, -7), AxisAngleToQuaternion(Vector3f(0, 0, 1), 1.5707964f), Vector3f(2, 2, 2));
  for (int k = 0; k < 3; ++k)
  {
    const ParticleVertex& v = out[3 + k];
    const Vector3f want = expected.MultiplyPoint3(positions[k]);
    EXPECT_NEAR(v.position.x, want.x, 1e-5f) << k;
    EXPECT_NEAR(v.position.y, want.y, 1e-5f) << k;
    EXPECT_NEAR(v.position.z, want.z, 1e-5f) << k;
    // Had the size of 2 been applied to the normal, z would be 2 here; the tangent below is
    // checked in the same way.
    EXPECT_NEAR(v.normal.z, 1.0f, 1e-5f) << "turned about z, not scaled";
    EXPECT_NEAR(v.tangent.y, 1.0f, 1e-5f) << "x turned onto y";
    // The sign in w is not part of the direction, so it passes through untouched and is compared
    // exactly.
    EXPECT_EQ(v.tangent.w, -1.0f);
    EXPECT_EQ(v.uv, uvs[k]);
  }
  EXPECT_EQ(out[3].color, ColorRGBA32(200, 100, 50, 255));
  // Red is 200 x 128 / 255 = 100.4, stored as 100; green is multiplied by 0; blue and alpha meet
  // 255 and stay.
  EXPECT_EQ(out[4].color, ColorRGBA32(100, 0, 50, 255)) << "a x b / 255, truncated";
  EXPECT_EQ(out[5].color, ColorRGBA32(0, 0, 0, 0));
  // The first mesh corner is the origin, so it falls exactly on the particle's position.
  EXPECT_EQ(out[0].position, Vector3f(0, 0, -1)) << "particle 0 at its place, size 1, not turned";
}

TEST_F(ParticleSystemRendererTest, SortKeysOrderByDepthAndLifetime)
{
  ParticleSystem& system = AddFilledSystem(4);
  ParticleSystemParticles& p = system.GetParticles();
  // Depth and lifetime give different orders, so sorting by the wrong key would show.
  const float depths[4] = {-2.0f, -9.0f, -4.0f, -1.0f};
  const float lifetimes[4] = {0.3f, 0.1f, 0.4f, 0.2f};
  for (int i = 0; i < 4; ++i)
  {
    p.position[i] = Vector3f(float(i), 0, depths[i]);
    p.lifetime[i] = lifetimes[i];
  }
  // With the identity matrix the sort depth is simply z.
  SortParticles(Matrix4x4f::identity, p, kParticleSortByDistance);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(p.position[i].z, (std::vector<float>{-9, -4, -2, -1})[i]) << "farthest in front first";
  // The particle at z = -9 was second and had lifetime 0.1; both values must now be at index 0.
  EXPECT_EQ(p.lifetime[0], 0.1f) << "every array moves with its particle";
  SortParticles(Matrix4x4f::identity, p, kParticleSortByLifetimeDescending);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(p.lifetime[i], (std::vector<float>{0.4f, 0.3f, 0.2f, 0.1f})[i]);
  SortParticles(Matrix4x4f::identity, p, kParticleSortByLifetimeAscending);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(p.lifetime[i], (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f})[i]);
  // Placed at the front on purpose: farthest-first order runs from the lowest z to the highest, so
  // the sort has to carry it to index 3.
  p.position[0] = Vector3f(0, 0, std::numeric_limits<float>::infinity());
  SortParticles(Matrix4x4f::identity, p, kParticleSortByDistance);
  EXPECT_EQ(p.position[3].z, std::numeric_limits<float>::infinity()) << "a key past the int range still sorts";

  // The update sorts the lifetime orders after each frame.
  ParticleSystemRenderer& renderer = AddRenderer(system);
  renderer.SetSortMode(kParticleSortByLifetimeDescending);
  system.AddToUpdateList();
  Frame(0.02f);
  // The mode was set on the renderer, and must have reached the system's own state by the end of
  // the frame.
  EXPECT_EQ(system.GetState().sortMode, kParticleSortByLifetimeDescending);
  for (int i = 1; i < system.GetParticleCount(); ++i)
    EXPECT_GE(p.lifetime[i - 1], p.lifetime[i]);
}

TEST_F(ParticleSystemRendererTest, BoundsSettingsAndTheRendererOfASystemAddedByCode)
{
  ParticleSystem& system = AddFilledSystem(2);
  ParticleSystemRenderer& renderer = AddRenderer(system);
  // AddFilledSystem switched this off; it is on again so that the transform's x = 10 enters the
  // world bounds.
  system.GetReadOnlyState().moveWithTransform = true;
  TransformOf(system).SetPosition(Vector3f(10, 0, 0));
  system.AddToUpdateList();
  Frame(0.02f);
  // Particles at local z -1 and -2, grown by 1.42 x 0.5 each side, moved by the transform.
  EXPECT_TRUE(CompareApproximately(renderer.GetBounds().GetCenter(), Vector3f(10, 0, -1.5f), 1e-5f));
  // Half the particle growth is 1.42 x 0.5 = 0.71. Along z the centres span -2 to -1, so the half
  // length is 0.5 + 0.71 = 1.21.
  EXPECT_TRUE(CompareApproximately(renderer.GetBounds().GetExtent(), Vector3f(0.71f, 0.71f, 1.21f), 1e-5f));
  // The local box leaves out the transform, so its centre stays at x = 0.
  EXPECT_TRUE(CompareApproximately(renderer.GetLocalBounds().GetCenter(), Vector3f(0, 0, -1.5f), 1e-5f));

  renderer.SetMaxParticleSize(-1.0f);
  EXPECT_EQ(renderer.GetMaxParticleSize(), -1.0f) << "a script's value is kept";
  // The setter stores what it is given; the lower limit is applied only by this call.
  renderer.CheckConsistency();
  EXPECT_EQ(renderer.GetMaxParticleSize(), 0.0f) << "negative after load becomes 0";
  EXPECT_EQ(renderer.GetSortingFudge(), 0.0f);

  GameObject& gameObject = CreateGameObject("Added", "Transform", nullptr);
  m_GameObjects.push_back(&gameObject);
  // Capture starts before the component is added, so that a message logged while its renderer is
  // created would be seen.
  LogCapture log;
  auto* added = static_cast<ParticleSystem*>(AddComponent(gameObject, ParticleSystem::kClassID, nullptr, nullptr));
  ASSERT_NE(added, nullptr);
  EXPECT_TRUE(log.Take().empty());
  // Adding the system has already brought a renderer, so this request must find that one and add
  // nothing.
  added->EnsureDefaultRenderer();
  size_t renderers = 0;
  // Counts by class ID, because a query for the component returns a single one and could not
  // reveal a second.
  for (size_t i = 0; i < gameObject.GetComponentCount(); ++i)
    renderers += gameObject.GetComponentClassIDAtIndex(i) == ParticleSystemRenderer::kClassID ? 1 : 0;
  EXPECT_EQ(renderers, 1u) << "one renderer, however often asked";
  ParticleSystemRenderer* defaultRenderer = gameObject.QueryComponent<ParticleSystemRenderer>();
  ASSERT_NE(defaultRenderer, nullptr);
  EXPECT_EQ(defaultRenderer->GetRenderMode(), kParticleRenderBillboard);
  EXPECT_EQ(defaultRenderer->GetMaxParticleSize(), 0.5f);
  EXPECT_EQ(defaultRenderer->GetLengthScale(), 2.0f);
}

TEST_F(ParticleSystemRendererTest, StoredFormFollowsTheFileOrderAndLoadingClampsTheSize)
{
  // Renderers of no game object: the stored base names none.
  auto makeRenderer = [] {
    // The deleter is a function pointer because these objects are released through DeleteObject,
    // not with delete.
    return std::unique_ptr<ParticleSystemRenderer, void (*)(ParticleSystemRenderer*)>(
      static_cast<ParticleSystemRenderer*>(
        CreateObjectOfClass(ParticleSystemRenderer::kClassID, 0, kMemBaseObject, kCreateObjectDefault)),
      [](ParticleSystemRenderer* r) { DeleteObject(r); });
  };
  const auto written = makeRenderer();
  ParticleSystemRenderer& renderer = *written;
  // The float values all differ, so two fields written in swapped order would change the bytes.
  renderer.SetRenderMode(kParticleRenderStretched);
  renderer.SetMaxParticleSize(0.25f);
  renderer.SetCameraVelocityScale(0.5f);
  renderer.SetVelocityScale(3.0f);
  renderer.SetLengthScale(4.0f);
  renderer.SetSortingFudge(-2.0f);
  renderer.SetSortMode(kParticleSortByLifetimeDescending);
  // Writing through the base type gives only the base's bytes, which then serve as the prefix of
  // the expected stream and of the one loaded below.
  const std::vector<uint8_t> base = WriteStream<StreamWriteTransfer>(static_cast<Renderer&>(renderer));
  // Render mode, the four floats, the fudge, the sort mode, then the mesh (a null reference).
  ByteBuilder expected(ByteBuilder::kLittleEndian);
  // After the base come nine 4-byte values, 36 bytes: stretched is stored as 1, descending
  // lifetime as 2, and the null mesh reference as two zero integers.
  expected.Bytes(base).I32(1).F32(0.25f).F32(0.5f).F32(3.0f).F32(4.0f).F32(-2.0f).I32(2).I32(0).I32(0);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(renderer));

  const TypeTree tree = GenerateTree(renderer);
  const std::vector<std::pair<std::string, std::string>> table = {
    {"int", "m_RenderMode"}, {"float", "m_MaxParticleSize"}, {"float", "m_CameraVelocityScale"},
    {"float", "m_VelocityScale"}, {"float", "m_LengthScale"}, {"float", "m_SortingFudge"},
    {"int", "m_SortMode"}, {"PPtr<Mesh>", "m_Mesh"}};
  // Keeps the step back from the end below from going past the first child.
  ASSERT_GE(tree.children.size(), table.size());
  // The renderer's own fields follow those of the base, so the last eight children are compared
  // and the base may have any number.
  auto child = std::prev(tree.children.end(), std::ptrdiff_t(table.size()));
  for (const auto& [type, name] : table)
  {
    EXPECT_EQ(type, child->typeName.c_str());
    EXPECT_EQ(name, child->fieldName.c_str());
    ++child;
  }

  ByteBuilder stored(ByteBuilder::kLittleEndian);
  // Render mode 4 is mesh and sort mode 3 is ascending lifetime; the size of -1 is there to be
  // clamped.
  stored.Bytes(base).I32(4).F32(-1.0f).F32(0.0f).F32(0.0f).F32(2.0f).F32(0.0f).I32(3).I32(0).I32(0);
  const auto stored2 = makeRenderer();
  ParticleSystemRenderer& read = *stored2;
  // Reading must use up the whole stream; a smaller count would mean a field was skipped.
  EXPECT_EQ(stored.Size(), ReadStream<StreamReadTransfer>(stored.Data(), read));
  // The loaded size is checked only after this call, which is the step that raises a negative size
  // to 0.
  read.CheckConsistency();
  EXPECT_EQ(read.GetRenderMode(), kParticleRenderMesh);
  EXPECT_EQ(read.GetSortMode(), kParticleSortByLifetimeAscending);
  EXPECT_EQ(read.GetMaxParticleSize(), 0.0f) << "-1 loads as 0";
  EXPECT_EQ(read.GetLengthScale(), 2.0f);
}

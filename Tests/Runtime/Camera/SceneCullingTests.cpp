// The scene's renderer store and camera culling: what a camera collects
// against a brute-force test, the frame-to-frame visibility notices, removals
// during and outside a cull, layer distances, the recursive-cull refusal and
// the flush before a level change. Renderers are the test kit's fakes; the
// hooks on them stand for the game objects' scripts.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// Fixture with a scene, a render manager and the test kit's object store. Renderers come in
// through AddRenderer, which also registers them with the scene; a test then culls through Cull or
// drives the player loop hooks and compares renderer pointers, so what it checks is identity and
// not equal contents.
class SceneCullingTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // A fixed window keeps the cameras' frusta independent of whatever an earlier test set;
    // TearDown puts the empty rect back.
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    Scene::InitializeClass();
  }
  void TearDown() override
  {
    // The fake renderers and cameras go first, while the scene and the render manager still exist.
    // Left to the member destructors, they would outlive Scene::CleanupClass.
    m_Objects.reset();
    Scene::CleanupClass();
    SetRenderWindowRect(Rectf());
  }

  // m_Objects owns the returned renderer, so the reference is good until DestroyRenderer or
  // TearDown. A test that wants a renderer outside the scene calls m_Objects->AddRenderer itself.
  FakeRenderer& AddRenderer(const Vector3f& position, int32_t layer = 0, const char* name = "renderer")
  {
    FakeRenderer& renderer = m_Objects->AddRenderer(name, position, kUnitBox, layer, {});
    // A handle of -1 means the scene refused the renderer. EXPECT and not ASSERT, because a fatal
    // assertion can't be used in a function that returns a value.
    EXPECT_NE(-1, m_Scene->AddRenderer(renderer));
    return renderer;
  }
  // A camera at the position, looking along +z turned by the euler angles (degrees).
  Camera& AddCamera(const Vector3f& position, const Vector3f& eulerDegrees = Vector3f::zero, float depth = 0)
  {
    Camera& camera = m_Objects->AddCamera("Camera", depth);
    Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
    transform.SetPosition(position);
    transform.SetRotation(EulerToQuaternion(eulerDegrees * (3.14159265f / 180.0f)));
    return camera;
  }
  // A set drops order and duplicates; tests that care about either read GetVisibleNodes directly.
  static std::set<const BaseRenderer*> Collected(Camera& camera)
  {
    std::set<const BaseRenderer*> renderers;
    for (const VisibleNode& node : camera.GetVisibleNodes())
      renderers.insert(node.renderer);
    return renderers;
  }
  // Culls without forcing, so a disabled camera would collect nothing here. The second argument is
  // the one that forces a cull.
  static std::set<const BaseRenderer*> Cull(Camera& camera)
  {
    camera.Cull(camera, false, false);
    return Collected(camera);
  }
  // Lists the renderers in handle order: entry i belongs to handle i, so a comparison shows which
  // node moved into which slot.
  std::vector<const BaseRenderer*> NodeRenderers() const
  {
    std::vector<const BaseRenderer*> renderers;
    for (size_t i = 0; i < m_Scene->GetNodeCount(); ++i)
      renderers.push_back(m_Scene->GetNode(SceneHandle(i)).renderer);
    return renderers;
  }

  // Order matters: members are built from top to bottom and destroyed in reverse, so both managers
  // are there before m_Objects is made and outlive it.
  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ScopedManager<Scene> m_Scene{kSceneSlot};
  std::unique_ptr<RenderTestScene> m_Objects = std::make_unique<RenderTestScene>();
};

// Independent of the plane extraction: a box is outside when all eight
// corners lie outside one of the six clip-space half-spaces.
bool BruteForceVisible(const AABB& box, const Matrix4x4f& worldToClip)
{
  // Two counters per axis: slot axis * 2 for corners below -w, the next one for corners above +w.
  // For z these are slots 4 and 5.
  int32_t outside[6] = {};
  for (int32_t corner = 0; corner < 8; ++corner)
  {
    // The bits of the corner number choose the signs: bit 0 for x, bit 1 for y, bit 2 for z.
    // Corner 5 (binary 101) is +x, -y, +z.
    const Vector3f p = box.GetCenter() + Vector3f(corner & 1 ? box.GetExtent().x : -box.GetExtent().x,
                                                  corner & 2 ? box.GetExtent().y : -box.GetExtent().y,
                                                  corner & 4 ? box.GetExtent().z : -box.GetExtent().z);
    float clip[4];
    // The point is multiplied as (x, y, z, 1) and not divided by w. Dividing would mirror points
    // behind the camera, where w is negative, into the view.
    for (int32_t row = 0; row < 4; ++row)
      clip[row] = worldToClip.Get(row, 0) * p.x + worldToClip.Get(row, 1) * p.y + worldToClip.Get(row, 2) * p.z +
                  worldToClip.Get(row, 3);
    for (int32_t axis = 0; axis < 3; ++axis)
    {
      // Each comparison adds 0 or 1. Being strict, it counts a corner exactly on a plane as
      // inside.
      outside[axis * 2] += clip[axis] < -clip[3];
      outside[axis * 2 + 1] += clip[axis] > clip[3];
    }
  }
  // Conservative on purpose of the comparison: a box with seven corners past the left plane and
  // one past the top plane only still counts as visible, as it does in a test that goes plane by
  // plane.
  return std::none_of(outside, outside + 6, [](int32_t count) { return count == 8; });
}

// One camera set-up; the euler angles are in degrees, as AddCamera takes them, and bit n of the
// culling mask stands for layer n.
struct CameraCase
{
  const char* name;
  Vector3f position;
  Vector3f euler;
  bool orthographic;
  float farClip;
  uint32_t cullingMask;
};
}

TEST_F(SceneCullingTest, CamerasCollectExactlyWhatABruteForceFrustumAndLayerTestSees)
{
  // Includes the lowest and the highest bit of a 32-bit mask. With i % 4 below, each layer gets
  // 250 of the 1000 renderers.
  const int32_t layers[4] = {0, 3, 8, 31};
  std::vector<FakeRenderer*> renderers;
  // A 10 x 10 x 10 grid with steps of 3.1: x and y run from -14 to 13.9, z from 0 to 27.9.
  // Renderer 257 has the digits 7, 5 and 2, so it stands at (7.7, 1.5, 6.2), on layer 3.
  for (int32_t i = 0; i < 1000; ++i)
    renderers.push_back(
      &AddRenderer(Vector3f(float(i % 10) * 3.1f - 14.0f, float(i / 10 % 10) * 3.1f - 14.0f, float(i / 100) * 3.1f), layers[i % 4]));

  // The small far plane lies at z = -10 + 18.3 = 8.3, between the grid sheets centred at 6.2 and
  // 9.3, so it cuts through the grid. The other far planes lie well behind it.
  const std::vector<CameraCase> cases = {
    {"perspective", Vector3f(0, 0, -10), Vector3f::zero, false, 1000, ~0u},
    {"orthographic", Vector3f(0, 0, -10), Vector3f::zero, true, 1000, ~0u},
    {"rotated", Vector3f(-20, 5, -5), Vector3f(15, 50, 10), false, 1000, ~0u},
    {"small far plane", Vector3f(0, 0, -10), Vector3f::zero, false, 18.3f, ~0u},
    {"layers 3 and 31 only", Vector3f(0, 0, -10), Vector3f::zero, false, 1000, (1u << 3) | (1u << 31)},
    {"culling mask 0", Vector3f(0, 0, -10), Vector3f::zero, false, 1000, 0u},
  };
  for (const CameraCase& c : cases)
  {
    Camera& camera = AddCamera(c.position, c.euler);
    camera.SetOrthographic(c.orthographic);
    camera.SetOrthographicSize(7.3f);
    camera.SetFar(c.farClip);
    camera.SetCullingMask(c.cullingMask);
    // Read after the setters above, since projection, size and far plane all go into the matrix.
    const Matrix4x4f worldToClip = camera.GetWorldToClipMatrix();
    std::set<const BaseRenderer*> expected;
    for (FakeRenderer* renderer : renderers)
    {
      // The shift binds tighter than the &, so this reads (mask >> layer) & 1. With layers 3 and
      // 31 in the mask, layer 8 gives 0 and layer 31 gives 1.
      if ((c.cullingMask >> renderer->GetLayer() & 1u) != 0 && BruteForceVisible(renderer->GetWorldAABB(), worldToClip))
        expected.insert(renderer);
    }
    const std::set<const BaseRenderer*> collected = Cull(camera);
    EXPECT_EQ(expected, collected) << c.name;
    // Two empty sets would also compare equal; this makes sure that every mask but 0 really
    // collected something.
    EXPECT_EQ(c.cullingMask != 0, !collected.empty()) << c.name;
  }
}

TEST_F(SceneCullingTest, VisibilityNoticesComeOncePerChangeFromThePlayerLoop)
{
  RenderManager::InitializeClass();
  PlayerLoopHooks& loop = GetPlayerLoopHooks();
  FakeRenderer& seen = AddRenderer(Vector3f(0, 0, 10));
  Camera& first = AddCamera(Vector3f::zero, Vector3f::zero, 0);
  Camera& second = AddCamera(Vector3f::zero, Vector3f::zero, 1);
  // An intermediate renderer is collected but has no visibility byte to notify.
  auto* intermediate = new FakeRenderer(nullptr, kUnitBox, 0, {});
  // The pointer is read only before sceneEndOfFrame runs below, as that call empties the list.
  m_Scene->GetIntermediateRenderers().push_back(intermediate);
  // The notices for the last frame come before this frame's culls. That order is why going out of
  // sight is reported one frame late.
  auto frame = [&] {
    loop.sceneProcessVisibilityChanges();
    loop.renderAllCameras();
  };

  frame();
  EXPECT_EQ(1, seen.becameVisible) << "two cameras in one frame, one notice";
  EXPECT_TRUE(seen.IsVisibleInScene());
  EXPECT_EQ(0, intermediate->becameVisible);
  // The seen renderer and the intermediate one.
  EXPECT_EQ(2u, first.GetVisibleNodes().size());
  loop.sceneEndOfFrame();
  EXPECT_TRUE(m_Scene->GetIntermediateRenderers().empty());

  first.SetCullingMask(0);
  second.SetCullingMask(0);
  // This frame's notice step still finds the renderer seen by the previous culls; only the culls
  // after it miss the renderer, and the next frame's step reports that.
  frame();
  EXPECT_EQ(0, seen.becameInvisible) << "not before the next frame starts";
  frame();
  EXPECT_EQ(1, seen.becameInvisible);
  EXPECT_FALSE(seen.IsVisibleInScene());
  // One more frame out of sight must not repeat either notice.
  frame();
  EXPECT_EQ(1, seen.becameInvisible);
  EXPECT_EQ(1, seen.becameVisible);
  RenderManager::CleanupClass();
}

TEST_F(SceneCullingTest, ARendererLeavingInItsBecameInvisibleNoticeLeavesTheOthersTheirNotices)
{
  // The pooling idiom: the first renderer disables itself when it goes out of
  // sight and enables a fresh one. The last node then moves into its slot.
  RenderManager::InitializeClass();
  PlayerLoopHooks& loop = GetPlayerLoopHooks();
  Camera& camera = AddCamera(Vector3f::zero);
  FakeRenderer& pooled = AddRenderer(Vector3f(0, 0, 10), 0, "pooled");
  FakeRenderer& middle = AddRenderer(Vector3f(0, 0, 11), 0, "middle");
  FakeRenderer& last = AddRenderer(Vector3f(0, 0, 12), 0, "last");
  // Made through m_Objects, so it has no scene handle until the hook below adds it.
  FakeRenderer& spawned = m_Objects->AddRenderer("spawned", Vector3f(0, 0, 13), kUnitBox, 0, {});
  // Runs inside the scene's walk over its nodes. Taking the node out at once would put another one
  // in slot 0 behind the walk's back, and that one would miss its notice; so the removal is
  // queued.
  pooled.onBecameInvisible = [&] {
    m_Scene->RemoveRenderer(pooled.GetSceneHandle());
    EXPECT_NE(-1, m_Scene->AddRenderer(spawned)) << "an addition moves no node and is taken";
  };
  auto frame = [&] {
    loop.sceneProcessVisibilityChanges();
    loop.renderAllCameras();
  };

  frame();
  // The first frame after this culls nothing and the second sends the notices, hence two calls.
  camera.SetCullingMask(0);
  frame();
  frame();
  for (const FakeRenderer* r : {&pooled, &middle, &last})
  {
    EXPECT_EQ(1, r->becameVisible) << r->GetName();
    EXPECT_EQ(1, r->becameInvisible) << r->GetName();
  }
  // The removal waited for the walk, then moved the last node (the new one).
  EXPECT_EQ(-1, pooled.GetSceneHandle());
  // Handles before the removal: pooled 0, middle 1, last 2, spawned 3. Removing 0 moves node 3
  // into slot 0 and leaves the other two in place.
  EXPECT_EQ((std::vector<const BaseRenderer*>{&spawned, &middle, &last}), NodeRenderers());

  // Back in sight, the staying renderer gets its second notice and the new one its first. The
  // pooled one has left the scene and stays at one.
  camera.SetCullingMask(~0u);
  frame();
  EXPECT_EQ(2, last.becameVisible);
  EXPECT_EQ(1, spawned.becameVisible);
  EXPECT_EQ(1, pooled.becameVisible);
  RenderManager::CleanupClass();
}

TEST_F(SceneCullingTest, RemovalsMoveTheLastNodeAndWaitForTheEndOfACull)
{
  std::vector<FakeRenderer*> r;
  for (int32_t i = 0; i < 5; ++i)
    r.push_back(&AddRenderer(Vector3f(0, 0, 10)));

  // RemoveRenderer hands back the renderer it took out. Node 4, the last, fills slot 3, and its
  // renderer must learn the new handle.
  EXPECT_EQ(r[3], m_Scene->RemoveRenderer(3));
  EXPECT_EQ(3, r[4]->GetSceneHandle());
  EXPECT_EQ(-1, r[3]->GetSceneHandle());
  EXPECT_EQ((std::vector<const BaseRenderer*>{r[0], r[1], r[2], r[4]}), NodeRenderers());

  // Two removals in one cull: the larger handle goes first, so neither
  // invalidates the other.
  m_Scene->SetCullingInProgress(true);
  // The nodes are now r0, r1, r2, r4. Dropping 3 first removes r4, then dropping 1 moves r2 there.
  // The other way round, r4 would move to slot 1 and handle 3 would lie past the end.
  m_Scene->RemoveRenderer(1);
  m_Scene->RemoveRenderer(3);
  // The queued nodes stay in place and keep their handles until ApplyPendingRemovals.
  EXPECT_EQ(4u, m_Scene->GetNodeCount());
  m_Scene->SetCullingInProgress(false);
  m_Scene->ApplyPendingRemovals();
  EXPECT_EQ((std::vector<const BaseRenderer*>{r[0], r[2]}), NodeRenderers());
  EXPECT_EQ(1, r[2]->GetSceneHandle());

  // A removal outside the cull that moves a node whose removal is queued
  // takes the queued handle along.
  FakeRenderer& a = AddRenderer(Vector3f(0, 0, 10));
  FakeRenderer& b = AddRenderer(Vector3f(0, 0, 10));
  m_Scene->SetCullingInProgress(true);
  // Handles here: r0 0, r2 1, a 2, b 3. The queue holds 3.
  m_Scene->RemoveRenderer(b.GetSceneHandle());
  EXPECT_EQ(-1, m_Scene->AddRenderer(*r[3])) << "no additions during a cull";
  m_Scene->SetCullingInProgress(false);
  LogCapture log;
  // Takes effect at once, as no cull is running: b moves from slot 3 to 0 and the queued 3 must
  // become 0. Applying it then moves a, the last node, into slot 0.
  m_Scene->RemoveRenderer(0);
  m_Scene->ApplyPendingRemovals();
  EXPECT_EQ((std::vector<const BaseRenderer*>{&a, r[2]}), NodeRenderers());
  EXPECT_EQ(0, a.GetSceneHandle());

  EXPECT_EQ(nullptr, m_Scene->RemoveRenderer(-1));
  // Two nodes are left, so 2 is the first handle past the end.
  EXPECT_EQ(nullptr, m_Scene->RemoveRenderer(2));
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(2u, CountMessagesContaining(messages, "Invalid SceneHandle"));
  // The total also shows that the removals above logged nothing.
  EXPECT_EQ(2u, messages.size());
}

TEST_F(SceneCullingTest, ScriptsThatDestroyOrDisableRenderersDuringACullLeaveNoDanglingRecord)
{
  Camera& camera = AddCamera(Vector3f::zero, Vector3f::zero, 0);
  Camera& later = AddCamera(Vector3f::zero, Vector3f::zero, 1);
  FakeRenderer& destroyer = AddRenderer(Vector3f(0, 0, 10), 0, "destroyer");
  FakeRenderer& disabled = AddRenderer(Vector3f(0, 0, 11), 0, "disabled");
  FakeRenderer& doomed = AddRenderer(Vector3f(0, 0, 12), 0, "doomed");
  FakeRenderer& moved = AddRenderer(Vector3f(0, 0, 13), 0, "moved");
  // The flag puts a node on the list for the OnWillRenderObject call; the other two renderers get
  // none.
  for (const FakeRenderer* r : {&destroyer, &doomed})
    m_Scene->GetNode(r->GetSceneHandle()).needsWillRenderObject = 1;
  // OnWillRenderObject (once) destroys a renderer that is already in the
  // output and later in the OnWillRenderObject list, disables another and
  // moves its own object.
  bool ran = false;
  destroyer.onWillRenderObject = [&] {
    // The second camera's cull calls the hook again. The exchange sets the flag before the body
    // runs, so the destroyed renderer isn't touched a second time.
    if (std::exchange(ran, true))
      return;
    // Queued, as a cull is running. A disabled renderer is still alive, so it stays in this
    // camera's output, while the destroyed one has to be taken out of it.
    m_Scene->RemoveRenderer(disabled.GetSceneHandle());
    m_Objects->DestroyRenderer(doomed);
    destroyer.GetTransform()->SetPosition(Vector3f(0, 0, 20));
    // Without the dirty mark the node would keep the old position that was collected before the
    // hook ran.
    destroyer.SetTransformDirty();
  };

  RenderManager::InitializeClass();
  GetPlayerLoopHooks().sceneProcessVisibilityChanges();
  GetPlayerLoopHooks().renderAllCameras();
  std::vector<const BaseRenderer*> collected;
  for (const VisibleNode& node : camera.GetVisibleNodes())
    collected.push_back(node.renderer);
  EXPECT_EQ((std::vector<const BaseRenderer*>{&destroyer, &disabled, &moved}), collected);
  // Row 2, column 3 of the matrix is the z translation.
  EXPECT_EQ(20.0f, camera.GetVisibleNodes()[0].transformInfo.worldMatrix.Get(2, 3)) << "drawn where the script left it";
  EXPECT_EQ(0u, m_Scene->GetPendingRemovals().size());
  // Handles 1 and 2 were queued. Removing 2 first moves the node at 3 there, and removing 1 then
  // moves it on to 1.
  EXPECT_EQ((std::vector<const BaseRenderer*>{&destroyer, &moved}), NodeRenderers());
  EXPECT_EQ(1, moved.GetSceneHandle());
  // Moved between the two cameras, the node keeps its visibility: one notice.
  EXPECT_EQ(2u, later.GetVisibleNodes().size());
  EXPECT_EQ(1, moved.becameVisible);

  // OnBecameVisible destroying a renderer that was seen in the same cull:
  // its node waits for removal without a renderer and gets no notice.
  FakeRenderer& first = AddRenderer(Vector3f(0, 0, 10), 0, "first");
  FakeRenderer& second = AddRenderer(Vector3f(0, 0, 10), 0, "second");
  // Kept in a local, because the renderer is gone once the hook has run.
  const SceneHandle secondHandle = second.GetSceneHandle();
  first.onBecameVisible = [&] { m_Objects->DestroyRenderer(second); };
  later.SetEnabled(false);
  camera.Cull(camera, false, false);
  EXPECT_EQ(nullptr, m_Scene->GetNode(secondHandle).renderer);
  EXPECT_EQ(1, m_Scene->GetNode(secondHandle).removalPending);
  // The destroyer, the moved one and the first; the destroyed one has left the output.
  EXPECT_EQ(3u, camera.GetVisibleNodes().size());
  // A direct call to Cull leaves the removal queued, so the test applies it and four nodes become
  // three.
  m_Scene->ApplyPendingRemovals();
  EXPECT_EQ(3u, m_Scene->GetNodeCount());
  RenderManager::CleanupClass();
}

TEST_F(SceneCullingTest, LayerDistancesCullPlanarAlongTheViewAndSphericalFromTheCamera)
{
  struct DistanceCase
  {
    const char* name;
    bool spherical;
    float layer8Distance;
    Vector3f position;
    int32_t layer;
    bool visible;
  };
  // The positions off the axis tell the two modes apart. (20, 0, 49) is 49 deep but about 52.9
  // away, so a planar limit of 50 keeps it; (8, 0, 7) is 7 deep but about 10.6 away, so a
  // spherical limit of 10 drops it.
  const std::vector<DistanceCase> cases = {
    {"planar: layer 8 inside 50", false, 50, Vector3f(0, 0, 49), 8, true},
    {"planar: layer 8 beyond 50", false, 50, Vector3f(0, 0, 51), 8, false},
    {"planar: along the view, not from the camera", false, 50, Vector3f(20, 0, 49), 8, true},
    {"planar: other layers go to the far plane", false, 50, Vector3f(0, 0, 900), 0, true},
    {"spherical 0: no distance limit", true, 0, Vector3f(0, 0, 900), 8, true},
    {"spherical: centre exactly at the distance", true, 10, Vector3f(0, 0, 10), 8, true},
    {"spherical: centre beyond the distance", true, 10, Vector3f(0, 0, 10.01f), 8, false},
    {"spherical: from the camera, not along the view", true, 10, Vector3f(8, 0, 7), 8, false},
  };
  Camera& camera = AddCamera(Vector3f::zero);
  FakeRenderer* previous = nullptr;
  for (const DistanceCase& c : cases)
  {
    // Leaves one renderer in the scene per case, which the node count at the end confirms.
    if (previous != nullptr)
      m_Objects->DestroyRenderer(*previous);
    FakeRenderer& renderer = AddRenderer(c.position, c.layer);
    previous = &renderer;
    camera.m_LayerCullSpherical = c.spherical;
    camera.m_LayerCullDistances[8] = c.layer8Distance;
    EXPECT_EQ(c.visible ? 1u : 0u, Cull(camera).count(&renderer)) << c.name;
  }
  EXPECT_EQ(1u, m_Scene->GetNodeCount());
}

TEST_F(SceneCullingTest, ARecursiveCullIsRefusedAndTheDepthStaysBalanced)
{
  Camera& camera = AddCamera(Vector3f::zero);
  FakeRenderer& renderer = AddRenderer(Vector3f(0, 0, 10));
  m_Scene->GetNode(renderer.GetSceneHandle()).needsWillRenderObject = 1;
  // The nested call is forced, so it is refused for the recursion and not for the camera's state.
  renderer.onWillRenderObject = [&] { camera.Cull(camera, true, false); };
  LogCapture log;
  camera.Cull(camera, false, false);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Recursive culling with the same camera is not possible"));
  // Both depth counters must be back at 0 although the inner cull stopped early; a leftover count
  // would make later culls and flushes look nested.
  EXPECT_EQ(0, GetRenderingDepth());
  EXPECT_EQ(0, m_Scene->GetCullingDepth());
  EXPECT_TRUE(camera.GetVisibleNodes().empty()) << "the nested cull emptied the records first";

  // Later flushes raise no false error.
  renderer.onWillRenderObject = nullptr;
  camera.Cull(camera, false, false);
  EXPECT_EQ(1u, camera.GetVisibleNodes().size());
  GetLevelLoadHooks().flushCulling();
  // The first Take emptied the capture, so this covers just the second cull and the flush.
  EXPECT_TRUE(log.Take().empty());
  EXPECT_TRUE(camera.GetVisibleNodes().empty());
}

TEST_F(SceneCullingTest, FlushingAllCullersWhileRenderingComplainsPerCullerAndForgetsVisibility)
{
  Camera& camera = AddCamera(Vector3f::zero);
  Camera& other = AddCamera(Vector3f::zero);
  Camera& idle = AddCamera(Vector3f::zero);
  // With mask 0 this camera collects nothing and so has no records to complain about.
  idle.SetCullingMask(0);
  FakeRenderer& renderer = AddRenderer(Vector3f(0, 0, 10));
  m_Scene->NotifyInvisible();
  camera.Cull(camera, false, false);
  other.Cull(other, false, false);
  idle.Cull(idle, false, false);
  // Ages the visibility by a frame: what the culls marked as seen now counts as seen in the
  // previous frame, which is the state the flush has to clear.
  m_Scene->NotifyInvisible();
  ASSERT_EQ(Scene::kVisiblePreviousFrame, m_Scene->GetVisibility(0));

  LogCapture log;
  // Set only around the flush, so neither the checks nor the teardown run as if a render were
  // going on.
  SetRenderingInProgress(true);
  GetLevelLoadHooks().flushCulling();
  SetRenderingInProgress(false);
  // One for the render plus one each for camera and other makes 3; the idle camera adds none.
  EXPECT_EQ(3u, CountMessagesContaining(log.Take(), "Flushing Culler but we havent completed rendering."))
    << "once for the render in progress, once for each culler holding records";
  EXPECT_TRUE(camera.GetVisibleNodes().empty());
  EXPECT_TRUE(other.GetVisibleNodes().empty());
  EXPECT_EQ(1, renderer.becameInvisible);
  EXPECT_EQ(0, m_Scene->GetVisibility(0));
}

TEST_F(SceneCullingTest, ADisabledCameraCollectsOnlyWhenForcedAndAnInvalidOneEmptiesItsRecords)
{
  Camera& camera = AddCamera(Vector3f::zero);
  AddRenderer(Vector3f(0, 0, 10));
  camera.Cull(camera, false, false);
  ASSERT_EQ(1u, camera.GetVisibleNodes().size());
  camera.SetEnabled(false);
  // An unforced cull of a disabled camera still clears the earlier records, so nothing stale is
  // left to draw.
  camera.Cull(camera, false, false);
  EXPECT_TRUE(camera.GetVisibleNodes().empty());
  camera.Cull(camera, true, false);
  EXPECT_EQ(1u, camera.GetVisibleNodes().size()) << "script and cubemap renders force the cull";
  // A viewport of zero width makes the camera invalid, and forcing doesn't get past that.
  camera.SetNormalizedViewportRect(Rectf(0, 0, 0, 1));
  camera.Cull(camera, true, false);
  EXPECT_TRUE(camera.GetVisibleNodes().empty());
  EXPECT_EQ(0, GetRenderingDepth());
}

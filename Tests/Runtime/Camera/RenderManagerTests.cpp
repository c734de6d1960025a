// The render manager: depth order in two lists, the frame's two passes,
// changes queued while a pass runs, the current camera, window sizes, render
// queue callbacks and the lightmap set-up. Cameras are told apart on the
// recording device by the x of the viewport each one sets.
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// Runs a test's action when a camera sets its viewport: what a camera's
// scripts would do in the middle of its render.
class ActingDevice : public RecordingGfxDevice
{
public:
  ActingDevice() : RecordingGfxDevice(RecordingDeviceProfile::kGLLike) {}
  // The call is recorded before the action runs, so anything the action sets off comes later in
  // the record than the viewport that triggered it.
  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override
  {
    RecordingGfxDevice::SetViewport(x, y, width, height);
    if (onViewport)
      onViewport(x);
  }
  // Empty by default, in which case viewports are only recorded. Tests that need two different
  // passes assign nullptr between them to stop the action.
  std::function<void(int32_t)> onViewport;
};

// Holds a manager, a device and a scene. Tests add cameras to the scene, run one or both passes,
// and then read the viewport calls back as camera tags.
class RenderManagerTest : public testing::Test
{
protected:
  void SetUp() override
  {
    // The 640 pixel width is what turns a tenth of the window into 64 pixels, which the tags
    // depend on. A different width here would break RenderedTags.
    SetRenderWindowRect(Rectf(0, 0, 640, 480));
    SetGfxDevice(&m_Device);
  }
  void TearDown() override
  {
    // The scene goes first, while the device is still installed and the manager is alive. Left to
    // the member destructors, its cameras would be destroyed after the device had been taken away.
    m_Scene.reset();
    SetGfxDevice(nullptr);
    SetRenderWindowRect(Rectf());
  }

  // A camera told apart by its viewport: x = 64 × tag pixels (render
  // textures of the tests are as wide as the window).
  Camera& AddCamera(int32_t tag, float depth, int32_t targetTexture = 0, bool enabled = true)
  {
    Camera& camera = m_Scene->AddCamera(("Camera " + std::to_string(tag)).c_str(), depth, targetTexture, enabled);
    // Tag 2 starts at 0.2 of the width, x = 128 in a 640 pixel target, and is 320 pixels wide. The
    // camera is already in the scene when its rectangle changes.
    camera.SetNormalizedViewportRect(Rectf(0.1f * float(tag), 0, 0.5f, 1));
    return camera;
  }

  // The tags of the cameras that set up, in order; the record is emptied.
  std::vector<int32_t> RenderedTags()
  {
    std::vector<int32_t> tags;
    for (int32_t x : ViewportXsOf(m_Device.TakeCalls()))
      tags.push_back(x / 64);
    return tags;
  }
  // Runs the passes in frame order, offscreen first, and reads the record once at the end, so the
  // result shows the order across both passes.
  std::vector<int32_t> RenderFrame()
  {
    m_Manager->RenderOffscreenCameras();
    m_Manager->RenderCameras();
    return RenderedTags();
  }

  // Declared before the scene, so it is destroyed after it: members go in reverse order, and
  // cameras need the manager to leave its lists.
  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  ActingDevice m_Device;
  FakeRenderTextures m_Textures;
  std::unique_ptr<RenderTestScene> m_Scene = std::make_unique<RenderTestScene>();
};

// One row of the ordering table. The depths and targets are parallel and must have the same
// length; a camera's index is also its tag and its place in the joining order.
struct OrderCase
{
  const char* name;
  std::vector<float> depths;
  std::vector<int32_t> targets;  // render texture id per camera, 0 for the screen
  std::vector<int32_t> expected;  // camera indices in render order
};
}

TEST_F(RenderManagerTest, CamerasRenderByDepthWithRenderTextureCamerasFirst)
{
  // In the first row camera 1 leads with depth 0, then 0 and 2 tie at depth 1 and keep their
  // joining order. In the third, cameras 2 and 0 draw to textures at depths 2 and 3, so both
  // precede camera 1 despite its depth of -1. In the last, id 99 was not registered, so depth
  // alone decides; treated as a texture, camera 0 would have come first.
  const std::vector<OrderCase> cases = {
    {"equal depths keep the order they joined in", {1, 0, 1}, {0, 0, 0}, {1, 0, 2}},
    {"a render-texture camera comes first whatever its depth", {0, 5, 1}, {0, 77, 0}, {1, 0, 2}},
    {"render-texture cameras are ordered by depth among themselves", {3, -1, 2}, {77, 0, 78}, {2, 0, 1}},
    {"a target that is no live render texture draws to the screen", {2, 1}, {99, 0}, {1, 0}},
  };
  m_Textures.Add(77, 640, 480);
  m_Textures.Add(78, 640, 480);
  for (const OrderCase& c : cases)
  {
    // A new scene for each row drops the previous row's cameras, which would otherwise still be
    // listed and render under the same tags.
    m_Scene = std::make_unique<RenderTestScene>();
    for (size_t i = 0; i < c.depths.size(); ++i)
      AddCamera(int32_t(i), c.depths[i], c.targets[i]);
    // Discards whatever was recorded while the cameras were being set up, so the frame is compared
    // on its own calls.
    m_Device.TakeCalls();
    std::vector<int32_t> expected(c.expected.begin(), c.expected.end());
    EXPECT_EQ(expected, RenderFrame()) << c.name;
  }
}

TEST_F(RenderManagerTest, ThePlayerLoopRendersTheOffscreenPassThenTheScreenPass)
{
  m_Textures.Add(77, 640, 480);
  // The depths run against the pass order: by depth alone camera 0 at -5 would precede camera 1 at
  // 9, so only the split by target explains the result.
  AddCamera(0, -5);
  AddCamera(1, 9, 77);
  // The player's graphics start-up initialises the classes; this program
  // starts them without it.
  RenderManager::InitializeClass();
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  ASSERT_NE(nullptr, hooks.renderOffscreenCameras);
  ASSERT_NE(nullptr, hooks.renderAllCameras);
  m_Device.TakeCalls();
  hooks.renderOffscreenCameras();
  // Reading the tags here also empties the record, which is why the next expectation sees the
  // screen pass alone.
  EXPECT_EQ(std::vector<int32_t>{1}, RenderedTags());
  hooks.renderAllCameras();
  EXPECT_EQ(std::vector<int32_t>{0}, RenderedTags());
}

TEST_F(RenderManagerTest, DisabledDestroyedAndInvalidCamerasAreSkipped)
{
  AddCamera(0, 0);
  Camera& disabled = AddCamera(1, 1);
  Camera& invalid = AddCamera(2, 2);
  AddCamera(3, 3);
  disabled.SetEnabled(false);
  // A near plane at 5 and a far plane at 4 leave no valid depth range, which makes the camera
  // invalid while it stays enabled.
  invalid.SetNear(5);
  invalid.SetFar(4);
  EXPECT_EQ((std::vector<int32_t>{0, 3}), RenderFrame());
  // The three left are 0, 2 and 3: the invalid camera is passed over when rendering but keeps its
  // place in the list.
  EXPECT_EQ(3u, m_Manager->GetCameraIDs().size()) << "a disabled camera leaves the list";
}

TEST_F(RenderManagerTest, ACameraEnabledDuringAPassWaitsForTheNextPass)
{
  Camera& first = AddCamera(1, 0);
  Camera& late = AddCamera(2, 1, 0, false);
  // Camera 1 sets its viewport at x = 64, so the second camera is enabled while the pass is
  // already walking the list. The change is queued and takes effect once that walk is over.
  m_Device.onViewport = [&](int32_t x) {
    if (x == 64)
      late.SetEnabled(true);
  };
  m_Device.TakeCalls();
  m_Manager->RenderCameras();
  EXPECT_EQ(std::vector<int32_t>{1}, RenderedTags()) << "joined after the pass";
  m_Device.onViewport = nullptr;
  m_Manager->RenderCameras();
  EXPECT_EQ((std::vector<int32_t>{1, 2}), RenderedTags());
  (void)first;
}

TEST_F(RenderManagerTest, AScreenCameraEnabledDuringTheOffscreenPassRendersInTheSameFrame)
{
  m_Textures.Add(77, 640, 480);
  AddCamera(1, 0, 77);
  Camera& screen = AddCamera(2, 0, 0, false);
  // The first viewport comes from the offscreen pass. The queued camera joins when that pass ends,
  // before the screen pass starts. The action runs again for the screen camera's own viewport,
  // when it is already enabled.
  m_Device.onViewport = [&](int32_t) { screen.SetEnabled(true); };
  m_Device.TakeCalls();
  EXPECT_EQ((std::vector<int32_t>{1, 2}), RenderFrame());
}

TEST_F(RenderManagerTest, ACameraDisabledDuringAPassLeavesWhenThePassEnds)
{
  AddCamera(1, 0);
  Camera& second = AddCamera(2, 1);
  // The second camera is disabled from inside the first one's render, before its own turn comes.
  m_Device.onViewport = [&](int32_t x) {
    if (x == 64)
      second.SetEnabled(false);
  };
  m_Device.TakeCalls();
  m_Manager->RenderCameras();
  EXPECT_EQ(std::vector<int32_t>{1}, RenderedTags()) << "a disabled camera is not rendered even while still listed";
  // The queued removal has been applied by the time RenderCameras returns, so one camera remains.
  EXPECT_EQ(1u, m_Manager->GetCameraIDs().size());
}

TEST_F(RenderManagerTest, RemovingTheCurrentCameraMakesTheFirstScreenCameraCurrent)
{
  Camera& first = AddCamera(1, 0);
  Camera& second = AddCamera(2, 1);
  m_Manager->RenderCameras();
  // The last camera rendered stays current after the pass, here the one with the greater depth.
  // The removals below depend on this starting point.
  ASSERT_EQ(&second, m_Manager->GetCurrentCamera());
  second.SetEnabled(false);
  EXPECT_EQ(&first, m_Manager->GetCurrentCamera());
  first.SetEnabled(false);
  EXPECT_EQ(nullptr, m_Manager->GetCurrentCamera());
}

TEST_F(RenderManagerTest, AChangedTargetMovesACameraBetweenTheLists)
{
  m_Textures.Add(77, 64, 64);
  m_Textures.Add(78, 32, 32);
  EXPECT_TRUE(m_Manager->GetCameraIDs().empty()) << "a new manager lists nothing";
  EXPECT_TRUE(m_Manager->GetOffscreenCameraIDs().empty());
  Camera& camera = AddCamera(1, 0);
  EXPECT_EQ(1u, m_Manager->GetCameraIDs().size());
  camera.SetTargetTexture(77);
  EXPECT_EQ(0u, m_Manager->GetCameraIDs().size());
  EXPECT_EQ(1u, m_Manager->GetOffscreenCameraIDs().size());
  // Nothing renders in this test, so the current camera has to be set by hand.
  m_Manager->SetCurrentCamera(&camera);
  // Both targets belong to the offscreen list. Treating this as a removal and a new addition would
  // lose the current camera, because the screen list is empty and has no replacement to offer.
  camera.SetTargetTexture(78);
  EXPECT_EQ(&camera, m_Manager->GetCurrentCamera()) << "moving between two render textures keeps it current";
  camera.SetTargetTexture(0);
  EXPECT_EQ(1u, m_Manager->GetCameraIDs().size());
  EXPECT_EQ(0u, m_Manager->GetOffscreenCameraIDs().size());
}

TEST_F(RenderManagerTest, AWindowResizeChangesTheAspectOfScreenCamerasOnly)
{
  m_Textures.Add(77, 200, 100);
  Camera& screen = AddCamera(0, 0);
  Camera& texture = AddCamera(0, 0, 77);
  Camera& fixed = AddCamera(0, 0);
  // With the full rectangle the aspect is that of the whole target: 640 / 480 for the window and
  // 200 / 100 = 2 for the texture.
  screen.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
  texture.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
  fixed.SetAspect(3);
  EXPECT_FLOAT_EQ(640.0f / 480.0f, screen.GetAspect());
  EXPECT_FLOAT_EQ(2.0f, texture.GetAspect()) << "measured against its texture";
  // Twice the logical window in each direction, so the two rectangles can be told apart below
  // while both have an aspect of 4.
  const Rectf physical(0, 0, 1600, 400);
  SetRenderWindowRect(Rectf(0, 0, 800, 200), &physical);
  EXPECT_FLOAT_EQ(4.0f, screen.GetAspect());
  EXPECT_FLOAT_EQ(2.0f, texture.GetAspect());
  EXPECT_FLOAT_EQ(3.0f, fixed.GetAspect()) << "an explicit aspect stays";
  EXPECT_EQ(Rectf(0, 0, 800, 200), m_Manager->GetWindowRect());
  // A screen camera's physical viewport is measured in the physical rectangle, while GetWindowRect
  // reports the logical one.
  EXPECT_EQ(Rectf(0, 0, 1600, 400), screen.GetPhysicalViewportRect());
  EXPECT_EQ(Rectf(0, 0, 200, 100), texture.GetPhysicalViewportRect());
}

TEST_F(RenderManagerTest, TheOffscreenPassKeepsTheScreenViewportAndTheScreenPassLeavesItsLast)
{
  m_Textures.Add(77, 64, 32);
  AddCamera(0, 0, 77);
  AddCamera(2, 0);
  // The pointer is fetched once and read again after each pass, so it must keep pointing at the
  // manager's live values.
  const int32_t* viewport = m_Manager->GetCurrentViewport();
  m_Manager->RenderOffscreenCameras();
  // These are the values the manager holds before a screen pass has run. Had the offscreen
  // camera's viewport leaked through, they would read 0, 0, 32, 32: half of the 64 pixel width and
  // the full height.
  EXPECT_EQ((std::vector<int32_t>{0, 0, 128, 128}), std::vector<int32_t>(viewport, viewport + 4));
  m_Manager->RenderCameras();
  // Camera 2 starts at 0.2 × 640 = 128 and covers half the width, 320, at full height.
  EXPECT_EQ((std::vector<int32_t>{128, 0, 320, 480}), std::vector<int32_t>(viewport, viewport + 4));
}

TEST_F(RenderManagerTest, RenderQueueCallbacksAreKeptByQueueAndRemovedWhole)
{
  struct Callback : RenderQueueCallback
  {
    void RenderAtQueue(int32_t) override {}
  } halo, projector;
  // Added out of queue order, and one callback twice, so the entries must come back sorted by
  // queue with both registrations kept.
  m_Manager->AddRenderQueueCallback(projector, 2501);
  m_Manager->AddRenderQueueCallback(halo, 3000);
  m_Manager->AddRenderQueueCallback(projector, 2000);
  std::vector<std::pair<int32_t, RenderQueueCallback*>> entries(m_Manager->GetRenderQueueCallbacks().begin(),
                                                                 m_Manager->GetRenderQueueCallbacks().end());
  EXPECT_EQ((std::vector<std::pair<int32_t, RenderQueueCallback*>>{{2000, &projector}, {2501, &projector}, {3000, &halo}}),
            entries);
  // Removal goes by callback, not by queue: the entries at 2000 and 2501 both disappear in one
  // call.
  m_Manager->RemoveRenderQueueCallback(projector);
  ASSERT_EQ(1u, m_Manager->GetRenderQueueCallbacks().size());
  EXPECT_EQ(&halo, m_Manager->GetRenderQueueCallbacks().begin()->second);
}

namespace
{
// Looks the name up, turns it into its bit and tests that bit in the set of keywords enabled at
// the moment.
bool KeywordOn(const char* name)
{
  return (GetEnabledShaderKeywords() & ShaderKeywordBit(ShaderKeywordFromName(name))) != 0;
}
}

TEST_F(RenderManagerTest, LightmapSetUpBindsTheEntryOrSwitchesToTheOffKeywords)
{
  // Entry 0 has its first two textures, while entry 1 is in range but empty, which gives a case of
  // a valid index without a lightmap.
  const LightmapTextures entries[2] = {{TextureID(11), TextureID(12), TextureID()}, {}};
  const LightmapSetup directional{entries, 2, 2};
  // The enabled keywords are shared state that outlives the test, so they are kept here and put
  // back at the end.
  const ShaderKeywordSet saved = GetEnabledShaderKeywords();

  EXPECT_TRUE(SetupLightmaps(m_Device, directional, 0, Vector4f(0.5f, 0.25f, 0.1f, 0.2f), true));
  EXPECT_TRUE(KeywordOn("LIGHTMAP_ON"));
  EXPECT_FALSE(KeywordOn("LIGHTMAP_OFF"));
  EXPECT_TRUE(KeywordOn("DIRLIGHTMAP_ON"));
  // Each lookup below overwrites this index, and the ASSERT around it stops the test before a
  // failed lookup's index could be used.
  int32_t index = -1;
  ASSERT_TRUE(FindBuiltinTexEnvParam("brimo_Lightmap", &index));
  EXPECT_EQ(TextureID(11), m_Device.GetBuiltinParamValues().GetTexEnvParam(index)->GetTextureID());
  ASSERT_TRUE(FindBuiltinTexEnvParam("brimo_LightmapInd", &index));
  EXPECT_EQ(TextureID(12), m_Device.GetBuiltinParamValues().GetTexEnvParam(index)->GetTextureID());
  ASSERT_TRUE(FindBuiltinVectorParam("brimo_LightmapST", &index));
  EXPECT_EQ(Vector4f(0.5f, 0.25f, 0.1f, 0.2f), *m_Device.GetBuiltinParamValues().GetVectorParam(index));
  ASSERT_TRUE(FindBuiltinMatrixPropertyParam("brimo_LightmapMatrix", &index));
  // The scale and offset vector appears again as a matrix: 0.5 and 0.25 on the diagonal, 0.1 and
  // 0.2 in the last column. A coordinate of 1 in x thus maps to 0.5 + 0.1 = 0.6.
  const Matrix4x4f& matrix = *m_Device.GetBuiltinParamValues().GetMatrixParam(index);
  EXPECT_EQ(0.5f, matrix.Get(0, 0));
  EXPECT_EQ(0.25f, matrix.Get(1, 1));
  EXPECT_EQ(0.1f, matrix.Get(0, 3));
  EXPECT_EQ(0.2f, matrix.Get(1, 3));

  // No texture in the entry, an index past the list, the "none" index, a negative one.
  for (int32_t noLightmap : {1, 2, 255, -1})
  {
    // The previous round has already switched this keyword off. Turning it on again means each
    // index has to clear it itself.
    EnableShaderKeyword("LIGHTMAP_ON");
    EXPECT_FALSE(SetupLightmaps(m_Device, directional, noLightmap, Vector4f(1, 1, 0, 0), false)) << noLightmap;
    EXPECT_TRUE(KeywordOn("LIGHTMAP_OFF"));
    EXPECT_TRUE(KeywordOn("DIRLIGHTMAP_OFF"));
    EXPECT_FALSE(KeywordOn("LIGHTMAP_ON"));
    EXPECT_FALSE(KeywordOn("DIRLIGHTMAP_ON"));
  }
  SetEnabledShaderKeywords(saved);
}

TEST_F(RenderManagerTest, SoftVegetationFollowsTheCurrentQualityLevel)
{
  // Has to be asked before the quality settings are created on the next line; without them the
  // answer is false.
  EXPECT_FALSE(IsSoftVegetationEnabled()) << "no quality settings";
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  // An empty list would let the loop below pass without checking anything.
  ASSERT_FALSE(quality->GetLevels().empty());
  for (int32_t level = 0; level < int32_t(quality->GetLevels().size()); ++level)
  {
    quality->SetCurrentIndex(level, false);
    EXPECT_EQ(quality->GetLevels()[size_t(level)].softVegetation, IsSoftVegetationEnabled()) << level;
  }
}

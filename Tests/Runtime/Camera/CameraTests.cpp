// The camera as data: its stored form (version 2 pinned by bytes, version-1
// data with its viewport record), the consistency and legacy clear-flag
// rules, validity, rectangles against render targets, the conversions this
// engine added, and the device helpers shared with immediate drawing.
#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Runtime/Camera/StoredFormExpectations.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// Feeds cameras chosen settings or stored bytes and compares what they write, read back, clamp,
// convert or compute with values worked out by hand. The fixture puts a render manager in its slot
// and gives the window a known size, then makes cameras in a small scene, so rectangles and
// aspects have fixed answers. Several tests set raw values first and then call the rule under
// test, because the setters keep values that the rule would change. The last tests need no camera:
// they drive a recording device and compare the matrices and calls it kept.
class CameraTest : public testing::Test
{
protected:
  // 640 by 480 is what the later numbers rest on: half the width is 320, and 320 / 480 is the
  // aspect 0.6667.
  void SetUp() override { SetRenderWindowRect(Rectf(0, 0, 640, 480)); }
  void TearDown() override
  {
    // The scene goes first, while the render manager is still in its slot and the window still has
    // its size.
    m_Scene.reset();
    // The window rectangle outlives the fixture, so it is emptied for the tests that follow.
    SetRenderWindowRect(Rectf());
  }
  Camera& NewCamera() { return m_Scene->AddCamera("Camera", 0); }

  // Declared before the scene: members are built in order and destroyed in reverse, so the manager
  // is there for the scene's whole life.
  ScopedManager<RenderManager> m_Manager{kRenderManagerSlot};
  std::unique_ptr<RenderTestScene> m_Scene = std::make_unique<RenderTestScene>();
};

// Version-1 data: the clip planes in one "Viewport" record, no rendering
// path, target or HDR, and a culling mask of BitField version 1.
struct StoredBitFieldV1
{
  uint32_t m_Bits = 0;
  // The same type name as the current mask, so the reader tells the two apart by version and not
  // by type.
  static const char* GetTypeString() { return "BitField"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // Version 1 is what triggers the widening of the mask; the current form declares version 2.
    transfer.DeclareVersion(1);
    transfer.TransferWithTypeString(m_Bits, "m_Bits", "UInt32");
  }
};

// Writes itself under the class name "Camera", so a real Camera can be read from it through the
// type tree. The order and names of the fields in Transfer are the old layout and must stay as
// they are, whatever the Camera class does later.
struct StoredCameraV1
{
  uint8_t m_Enabled = 1;
  // An old combined value, not one of the kinds 1 to 4; it stays in this form until the load step
  // converts it.
  uint32_t m_ClearFlags = 0x4100;
  Rectf m_NormalizedViewPortRect{0.25f, 0, 0.5f, 1};
  ColorRGBAf m_BackGroundColor{0.1f, 0.2f, 0.3f, 0.4f};
  CameraViewportRecord m_Viewport;
  float m_Depth = 3;
  StoredBitFieldV1 m_CullingMask;
  static const char* GetClassStringStatic() { return "Camera"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    // The enabled flag is a single byte, so the padding after it has to be written before the next
    // field.
    transfer.Align();
    transfer.DeclareVersion(1);
    transfer.TransferWithTypeString(m_ClearFlags, "m_ClearFlags", "unsigned int");
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor");
    // The planes sit one level deeper than in version 2, where near, far and field of view are
    // fields of the camera itself.
    transfer.Transfer(m_Viewport, "m_Viewport");
    transfer.Transfer(m_Depth, "m_Depth");
    transfer.Transfer(m_CullingMask, "m_CullingMask");
  }
};

// Gives the camera values that are exact in binary, such as 0.125 and 250, so the byte comparison
// can't fail on rounding. The mask 0x800000FF has its top bit set, which would show a sign or
// width mistake.
void SetDistinctSettings(Camera& camera)
{
  camera.SetClearFlags(2);
  camera.SetBackgroundColor(ColorRGBAf(0.5f, 0.25f, 0.125f, 1));
  camera.SetNormalizedViewportRect(Rectf(0.25f, 0.5f, 0.75f, 0.5f));
  camera.SetNear(0.5f);
  camera.SetFar(250);
  camera.SetFov(45);
  camera.SetOrthographic(true);
  camera.SetOrthographicSize(7);
  camera.SetDepth(-2);
  camera.SetCullingMask(0x800000FFu);
  camera.m_RenderingPath = 1;
  camera.m_HDR = true;
}
}

// Behaviour's m_Enabled and its padding, then the version-2 fields in order
// (owner link left out, references as (id, 0) without file references).
TEST_F(CameraTest, TheStoredFormIsTheVersionTwoLayout)
{
  FakeRenderTextures textures;
  Camera& camera = NewCamera();
  SetDistinctSettings(camera);
  // No texture with this id is added to the fake set; the stored form needs just the id.
  camera.SetTargetTexture(1234);

  ByteBuilder expected;
  // One byte and three of padding. In all the stored camera is 81 bytes: 4 + 4 + 16 + 16 + 12 + 4
  // + 8 + 4 + 4 + 8 + 1.
  expected.U8(1).Zeros(3);
  expected.U32(2);
  expected.F32(0.5f).F32(0.25f).F32(0.125f).F32(1);
  expected.F32(0.25f).F32(0.5f).F32(0.75f).F32(0.5f);
  expected.F32(0.5f).F32(250).F32(45);
  // The orthographic flag is padded to four bytes because floats follow it.
  expected.U8(1).Zeros(3);
  expected.F32(7).F32(-2);
  expected.U32(0x800000FFu);
  expected.I32(1);
  expected.I32(1234).I32(0);
  // The last byte has no padding after it; adding some would change the length and fail the
  // comparison.
  expected.U8(1);
  EXPECT_EQ(expected.Data(), WriteStream<StreamWriteTransfer>(camera, kTransferSkipOwnerLink));

  Camera& read = NewCamera();
  // Reads the bytes built by hand and not the camera's own output, so the same mistake in writing
  // and reading can't cancel itself out.
  ReadStream<StreamReadTransfer>(expected.Data(), read, kTransferSkipOwnerLink);
  EXPECT_EQ(2, read.GetClearFlags());
  EXPECT_EQ(Rectf(0.25f, 0.5f, 0.75f, 0.5f), read.GetNormalizedViewportRect());
  EXPECT_EQ(250.0f, read.GetFar());
  EXPECT_TRUE(read.GetOrthographic());
  EXPECT_EQ(-2.0f, read.GetDepth());
  EXPECT_EQ(0x800000FFu, read.GetCullingMask());
  EXPECT_EQ(1234, read.GetTargetTextureID());
  EXPECT_TRUE(read.m_HDR);

  const TypeTree tree = GenerateTree(camera, kTransferSkipOwnerLink);
  EXPECT_EQ(2, tree.version);
  ExpectTypeNames(tree, {{"m_ClearFlags", "unsigned int"},
                         {"m_BackGroundColor", "ColorRGBA"},
                         {"near clip plane", "float"},
                         {"orthographic", "bool"},
                         {"m_CullingMask", "BitField"},
                         {"m_CullingMask.m_Bits", "UInt32"},
                         {"m_RenderingPath", "int"},
                         {"m_TargetTexture", "PPtr<RenderTexture>"}});
  EXPECT_EQ(2, FindTypeTreeNodeByPath(tree, "m_CullingMask")->version);
  // Masks out one bit, so other flags on the field may change without failing the test.
  EXPECT_EQ(0x800u, FindTypeTreeNodeByPath(tree, "m_ClearFlags")->metaFlags & 0x800u);
}

TEST_F(CameraTest, VersionOneDataReadsTheViewportRecordAndWidensAnOldCullingMask)
{
  // Ties the older spelling to the current field name before the read takes place.
  RegisterOldFieldName("Camera", "is ortho graphic", "orthographic");
  StoredCameraV1 stored;
  stored.m_Viewport.nearClip = 0.1f;
  stored.m_Viewport.farClip = 500;
  stored.m_Viewport.fov = 47;
  // An aspect the 640 by 480 window would not give, so it would be noticed if the record's value
  // reached the camera.
  stored.m_Viewport.aspect = 9;
  stored.m_CullingMask.m_Bits = 0x20;
  Camera& camera = NewCamera();
  // The old data has no rendering path, so the value set here must survive the read.
  camera.m_RenderingPath = -1;
  SafeReadAs(stored, camera, false, 4096, kTransferSkipOwnerLink);
  EXPECT_FLOAT_EQ(0.1f, camera.GetNear());
  EXPECT_FLOAT_EQ(500.0f, camera.GetFar());
  EXPECT_FLOAT_EQ(47.0f, camera.GetFov());
  EXPECT_FALSE(camera.GetOrthographic());
  EXPECT_FLOAT_EQ(3.0f, camera.GetDepth());
  EXPECT_EQ(Rectf(0.25f, 0, 0.5f, 1), camera.GetNormalizedViewportRect());
  EXPECT_FLOAT_EQ(0.3f, camera.GetBackgroundColor().b);
  EXPECT_EQ(-1, camera.m_RenderingPath) << "old data keeps the default path";
  // 0x20 is bit 5; widening sets bits 16 to 31 and keeps the stored bit: 0xFFFF0000 | 0x20 =
  // 0xFFFF0020.
  EXPECT_EQ(0xFFFF0020u, camera.GetCullingMask()) << "bit 5 of a version-1 mask stands for the upper layers";
  EXPECT_NE(9.0f, camera.GetAspect()) << "the record's aspect is dropped";

  // Bit 4 alone must not widen. The same camera is read again, so this also shows that the earlier
  // upper bits are replaced and not merged.
  stored.m_CullingMask.m_Bits = 0x10;
  SafeReadAs(stored, camera, false, 4096, kTransferSkipOwnerLink);
  EXPECT_EQ(0x10u, camera.GetCullingMask());
  camera.PostLoad(kPostLoadFromFile);
  // This camera has no skybox component, so the old value becomes 2 and not 1.
  EXPECT_EQ(2, camera.GetClearFlags()) << "0x4100 stored";
}

TEST_F(CameraTest, ConsistencyRaisesThePlanesAndClampsThePath)
{
  struct Case
  {
    bool orthographic;
    float nearClip, farClip;
    int32_t path;
    float expectNear, expectFar;
    int32_t expectPath;
  };
  // A perspective near plane is raised to 0.01, while an orthographic one may be smaller or
  // negative. Far is then kept at least 0.01 beyond near: 5 and 4 give 5.01, -3 and -3.005 give
  // -2.99. The path is held between -1 and 2, so 7 becomes 2 and -9 becomes -1.
  const Case cases[] = {
    {false, 0.001f, 1000, 1, 0.01f, 1000, 1},
    {false, 5, 4, -1, 5, 5.01f, -1},
    {true, 0.001f, 1000, 2, 0.001f, 1000, 2},
    {true, -3, -3.005f, 7, -3, -2.99f, 2},
    {false, 0.3f, 1000, -9, 0.3f, 1000, -1},
  };
  for (const Case& c : cases)
  {
    Camera& camera = NewCamera();
    camera.SetOrthographic(c.orthographic);
    camera.SetNear(c.nearClip);
    camera.SetFar(c.farClip);
    camera.m_RenderingPath = c.path;
    // The rules are applied here and not in the setters, which have to keep near 5 with far 4 for
    // the validity test below.
    camera.CheckConsistency();
    EXPECT_FLOAT_EQ(c.expectNear, camera.GetNear()) << c.nearClip;
    EXPECT_FLOAT_EQ(c.expectFar, camera.GetFar()) << c.nearClip;
    EXPECT_EQ(c.expectPath, camera.m_RenderingPath) << c.path;
  }
}

TEST_F(CameraTest, LegacyClearFlagsBecomeOneOfTheFourKinds)
{
  // 0x4100 and 0x4000 both give 2, 256 (0x100 alone) gives 3 and 0 gives 4. Other values such as 7
  // and -1 fall back to 1. The kinds 1 to 4 map to themselves, so converting data that is already
  // current changes nothing.
  const std::pair<int32_t, int32_t> cases[] = {{0x4100, 2}, {0x4000, 2}, {0, 4}, {256, 3}, {7, 1}, {-1, 1},
                                               {1, 1}, {2, 2}, {3, 3}, {4, 4}};
  for (const auto& [stored, expected] : cases)
  {
    Camera& camera = NewCamera();
    camera.SetClearFlags(stored);
    camera.ConvertLegacyClearFlags();
    EXPECT_EQ(expected, camera.GetClearFlags()) << stored;
  }

  // Old data whose perspective camera had an enabled skybox component keeps
  // the sky when the level has one.
  ScopedManager<RenderSettings> settings{kRenderSettingsSlot};
  // Made directly and owned by no scene, so the test deletes it itself at the end.
  Material* sky = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
  struct SkyCase
  {
    const char* name;
    bool skyboxEnabled, levelSky, orthographic;
    int32_t expected;
  };
  // The first row meets the three conditions for kind 1: an enabled skybox, a sky in the level and
  // a perspective camera. Each further row breaks one of them and must give 2.
  const SkyCase skyCases[] = {{"skybox and the level's sky", true, true, false, 1},
                              {"disabled skybox", false, true, false, 2},
                              {"no sky in the level", true, false, false, 2},
                              {"orthographic", true, true, true, 2}};
  for (const SkyCase& c : skyCases)
  {
    Camera& camera = NewCamera();
    Skybox& skybox = *static_cast<Skybox*>(AddComponent(camera.GetGameObject(), Skybox::kClassID, nullptr, nullptr));
    skybox.SetEnabled(c.skyboxEnabled);
    settings->SetSkyboxMaterial(c.levelSky ? sky : nullptr);
    camera.SetOrthographic(c.orthographic);
    camera.SetClearFlags(0x4100);
    camera.ConvertLegacyClearFlags();
    EXPECT_EQ(c.expected, camera.GetClearFlags()) << c.name;
  }
  // Cleared before the material is deleted, so the settings don't go on naming a dead object.
  settings->SetSkyboxMaterial(nullptr);
  DeleteObject(sky);
}

TEST_F(CameraTest, OnlyACameraWithAUsableViewportPlanesAndFieldIsValid)
{
  struct Case
  {
    const char* name;
    Rectf viewport;
    float nearClip, farClip, fov;
    bool orthographic;
    float size;
    bool valid;
  };
  // Rows differ from a usable camera in one respect. A viewport from -0.5 with width 0.5 ends at 0
  // and so touches no part of the window. Near may be negative for an orthographic camera, but not
  // 0 for a perspective one. The size 100 in the perspective rows plays no part.
  const Case cases[] = {
    {"default", Rectf(0, 0, 1, 1), 0.3f, 1000, 60, false, 100, true},
    {"viewport starting right of the window", Rectf(1.2f, 0, 0.5f, 1), 0.3f, 1000, 60, false, 100, false},
    {"viewport ending left of the window", Rectf(-0.5f, 0, 0.5f, 1), 0.3f, 1000, 60, false, 100, false},
    {"zero height", Rectf(0, 0, 1, 0), 0.3f, 1000, 60, false, 100, false},
    {"near behind far", Rectf(0, 0, 1, 1), 5, 4, 60, false, 100, false},
    {"perspective near 0", Rectf(0, 0, 1, 1), 0, 10, 60, false, 100, false},
    {"orthographic near below 0", Rectf(0, 0, 1, 1), -1, 10, 60, true, 100, true},
    {"orthographic size 0", Rectf(0, 0, 1, 1), 0.3f, 10, 60, true, 0, false},
    {"field of view 0", Rectf(0, 0, 1, 1), 0.3f, 10, 0, false, 100, false},
    {"NaN near", Rectf(0, 0, 1, 1), std::nanf(""), 10, 60, false, 100, false},
  };
  for (const Case& c : cases)
  {
    Camera& camera = NewCamera();
    camera.SetNormalizedViewportRect(c.viewport);
    camera.SetNear(c.nearClip);
    camera.SetFar(c.farClip);
    camera.SetFov(c.fov);
    camera.SetOrthographic(c.orthographic);
    camera.SetOrthographicSize(c.size);
    // CheckConsistency is left out on purpose of the sequence: it would raise far from 4 to 5.01
    // and turn an invalid row into a valid one.
    EXPECT_EQ(c.valid, camera.IsValid()) << c.name;
  }
}

TEST_F(CameraTest, RectanglesMeasureAgainstTheTargetTextureOrTheWindow)
{
  FakeRenderTextures textures;
  // Two sizes that differ from each other and from the window, so each result shows which target
  // was measured.
  textures.Add(50, 256, 128);
  textures.Add(60, 32, 16);
  Camera& camera = NewCamera();
  camera.SetNormalizedViewportRect(Rectf(0.5f, 0, 0.5f, 1));
  EXPECT_EQ(Rectf(320, 0, 320, 480), camera.GetScreenViewportRect());
  EXPECT_NEAR(0.6667f, camera.GetAspect(), 0.0001f);
  camera.SetTargetTexture(50);
  // The right half of 256 by 128 starts at 128 and is 128 wide; the window no longer counts.
  EXPECT_EQ(Rectf(128, 0, 128, 128), camera.GetScreenViewportRect());
  EXPECT_EQ(Rectf(128, 0, 128, 128), camera.GetRenderRectangle());
  // The current target now differs from the camera's own texture, so the normalized rectangle is
  // not applied and 32 by 16 is covered whole.
  camera.SetCurrentTargetTextureID(60);
  EXPECT_EQ(Rectf(0, 0, 32, 16), camera.GetRenderRectangle()) << "an image-filter buffer is drawn into whole";
  // The camera still holds id 50, but it no longer finds a texture, so measuring falls back to the
  // window.
  textures.Remove(50);
  EXPECT_EQ(Rectf(320, 0, 320, 480), camera.GetScreenViewportRect()) << "a dead target leaves the screen";
}

TEST_F(CameraTest, ExplicitPlanesGiveTheirOwnProjectionAndNothingIsStored)
{
  Camera& camera = NewCamera();
  // A set aspect keeps the window's 4:3 shape out of the expected matrices.
  camera.SetAspect(2);
  const Matrix4x4f before = camera.GetProjectionMatrix();
  Matrix4x4f expected, actual;
  // The overload with one plane replaces near only; far 1000 and the field of view 60 come from
  // the camera.
  expected.SetPerspective(60, 2, 0.5f, 1000);
  camera.CalculateProjectionMatrix(0.5f, actual);
  EXPECT_EQ(0, memcmp(expected.GetPtr(), actual.GetPtr(), sizeof(float) * 16));
  camera.SetOrthographic(true);
  // The camera's size 100 is half the height; times aspect 2 it gives the half width 200.
  expected.SetOrtho(-200, 200, -100, 100, 1, 2);
  camera.CalculateProjectionMatrix(1, 2, actual);
  EXPECT_EQ(0, memcmp(expected.GetPtr(), actual.GetPtr(), sizeof(float) * 16));
  camera.SetOrthographic(false);
  // The same bits as before show that the planes passed in were not kept and the matrix was not
  // left orthographic.
  EXPECT_EQ(0, memcmp(before.GetPtr(), camera.GetProjectionMatrix().GetPtr(), sizeof(float) * 16));
}

TEST_F(CameraTest, ViewportToCameraPointAndTheFarPlaneWidth)
{
  Camera& camera = NewCamera();
  camera.SetNormalizedViewportRect(Rectf(0, 0, 1, 1));
  // Half of 90 degrees has tangent 1, so half the view's height equals the distance, which keeps
  // the expected points simple.
  camera.SetFov(90);
  camera.SetAspect(1);
  camera.SetNear(1);
  camera.SetFar(100);
  // The centre of the view at any distance lies on the axis; z is the given one.
  const Vector3f centre = camera.ViewportToCameraPoint(Vector3f(0.5f, 0.5f, 10));
  EXPECT_NEAR(0, centre.x, 1e-4f);
  EXPECT_NEAR(0, centre.y, 1e-4f);
  EXPECT_EQ(10.0f, centre.z);
  // Divided by far: depth 1 maps to ndc -1 + 2 (1 - 1) / 100 = -1, the near plane, whose half width is 1.
  const Vector3f corner = camera.ViewportToCameraPoint(Vector3f(1, 1, 1));
  EXPECT_NEAR(1, corner.x, 1e-4f);
  EXPECT_NEAR(1, corner.y, 1e-4f);
  // 90 degrees with aspect 1: the far plane is 2 × far wide.
  EXPECT_NEAR(200, camera.GetFarPlaneViewportWidth(), 0.05f);
}

TEST(CameraDeviceHelpers, FullScreenPixelMatrixPerDeviceProfile)
{
  // The window is offset by (10, 20), yet the viewport must start at (0, 0): just the size is
  // taken over.
  SetRenderWindowRect(Rectf(10, 20, 200, 100));
  for (RecordingDeviceProfile profile : {RecordingDeviceProfile::kGLLike, RecordingDeviceProfile::kD3D9Like})
  {
    RecordingGfxDevice device(profile);
    // As tall as the window, and set before the matrix is loaded, so the expected viewport fits
    // the target exactly.
    device.SetCurrentTargetHeight(100);
    LoadFullScreenPixelMatrix(device);
    int32_t viewport[4];
    device.GetViewport(viewport);
    EXPECT_EQ((std::vector<int32_t>{0, 0, 200, 100}), std::vector<int32_t>(viewport, viewport + 4));
    Matrix4x4f expected;
    SetupPixelOrthoMatrix(Rectf(0, 0, 200, 100), expected);
    if (profile == RecordingDeviceProfile::kD3D9Like)
    {
      // Half a texel left and, on the screen, half a texel up.
      expected.Get(0, 3) -= expected.Get(0, 0) * 0.5f;
      // Subtracting a negative half adds half the y scale. On x, 200 pixels give a scale of 2 /
      // 200 = 0.01, so that shift is 0.005.
      expected.Get(1, 3) -= expected.Get(1, 1) * -0.5f;
    }
    EXPECT_EQ(0, memcmp(expected.GetPtr(), device.GetProjectionMatrix(), sizeof(float) * 16)) << int(profile);
    EXPECT_EQ(0, memcmp(Matrix4x4f::identity.GetPtr(), device.GetViewMatrix(), sizeof(float) * 16));
  }
  // These tests have no fixture to empty the window rectangle for them.
  SetRenderWindowRect(Rectf());
}

TEST(CameraDeviceHelpers, SavedMatricesComeBackInTheirOrder)
{
  RecordingGfxDevice device(RecordingDeviceProfile::kGLLike);
  Matrix4x4f view, world, projection;
  view.SetTranslate(Vector3f(1, 2, 3));
  world.SetScale(Vector3f(2, 2, 2));
  projection.SetPerspective(60, 1, 1, 10);
  device.SetViewMatrix(view.GetPtr());
  device.SetWorldMatrix(world.GetPtr());
  device.SetProjectionMatrix(projection.GetPtr(), false);
  {
    // Takes a copy of the matrices now and puts them back when the inner block ends.
    DeviceMVPMatrix saved(device);
    device.SetViewMatrix(Matrix4x4f::identity.GetPtr());
    device.SetProjectionMatrix(Matrix4x4f::identity.GetPtr(), true);
    // Empties the log, so what is taken after the block is just what the destructor did.
    device.TakeCalls();
  }
  const std::vector<std::string> calls = device.TakeCalls();
  // The world matrix was not changed inside the block but is still set again: the restore does not
  // depend on what changed.
  ASSERT_EQ(3u, calls.size());
  // rfind with position 0 matches at the start alone, so the check ignores what the log has after
  // the call's name.
  EXPECT_EQ(0u, calls[0].rfind("SetViewMatrix", 0));
  EXPECT_EQ(0u, calls[1].rfind("SetWorldMatrix", 0));
  EXPECT_EQ(0u, calls[2].rfind("SetProjectionMatrix", 0));
  EXPECT_EQ(0, memcmp(view.GetPtr(), device.GetViewMatrix(), sizeof(float) * 16));
  EXPECT_EQ(0, memcmp(world.GetPtr(), device.GetWorldMatrix(), sizeof(float) * 16));
  EXPECT_EQ(0, memcmp(projection.GetPtr(), device.GetProjectionMatrix(), sizeof(float) * 16));
}

// The player's screenshot scene: a super-sized capture draws the render
// manager's cameras once per tile with the tile's sub-pixel offset in their
// projections, with mipmapped textures' bias lowered and the anisotropic
// limits raised meanwhile, and leaves cameras and textures as it found them
// (a script-set projection included).
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>
#include "PlatformDependent/WinPlayer/PlayerClasses.h"
#include "PlatformDependent/WinPlayer/ScreenBindings.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"

namespace
{
// What one tile's render saw.
struct TileRender
{
  Matrix4x4f projection;
  float mippedBias;
  float plainBias;
  int32_t minAniso;
  int32_t maxAniso;
};

// Holds the objects the render hook reads and the list it writes. The hook is a lambda without
// captures, so it reaches the current rig through gRig, which has to point at a live rig whenever
// a capture runs.
struct ScreenshotSceneRig
{
  Camera* camera = nullptr;
  Texture2D* mipped = nullptr;
  Texture2D* plain = nullptr;
  std::vector<TileRender> renders;
};
ScreenshotSceneRig* gRig = nullptr;

// A device whose back buffer reads as black.
class ReadableDevice : public RecordingGfxDevice
{
public:
  // Fills width * height * 4 bytes, four per pixel, and reports success so that the capture
  // carries on. The origin is ignored, since the test looks at the finished image's size and not
  // at its pixels.
  bool CaptureScreenshot(int32_t, int32_t, int32_t width, int32_t height, uint8_t* rgba) override
  {
    std::memset(rgba, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    return true;
  }
};

// Makes a 4 x 4 RGBA32 texture with the given mip bias. The bias is written into the settings
// first and ApplySettings follows, so that the new value is the one applied. The caller destroys
// the texture.
Texture2D* NewTexture(bool mipmaps, float bias)
{
  auto* texture = static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  texture->InitTexture(4, 4, kTexFormatRGBA32, mipmaps ? Texture2D::kMipmapMask : 0, 1);
  texture->GetSettings().m_MipBias = bias;
  texture->ApplySettings();
  return texture;
}
}

TEST(PlayerScreenshotScene, SuperSizeOffsetsEachCamerasProjectionPerTileAndRestoresWhatItChanged)
{
  ClassRegistry registry;
  ClassRegistry* previousRegistry = SetCurrentClassRegistry(&registry);
  ProvidePlayerClassImplementations();
  RegisterAllClasses();
  StartClassSystem();
  InitializeManagerSlotClassIds();
  // A copy, not a reference: the hooks are edited in place below, and this copy is what puts them
  // back at the end.
  const PlayerLoopHooks savedHooks = GetPlayerLoopHooks();
  int32_t minAniso = 0, maxAniso = 0;
  GetGlobalAnisoLimits(minAniso, maxAniso);
  {
    ReadableDevice device;
    SetGfxDevice(&device);
    SetRenderWindowRect(Rectf(0, 0, 8, 4));
    ScopedManager<RenderManager> manager(kRenderManagerSlot);
    auto scene = std::make_unique<RenderTestScene>();
    ScreenshotSceneRig rig;
    gRig = &rig;
    // The left half of the window: 4 x 4 pixels.
    rig.camera = &scene->AddCamera("Camera", 0);
    rig.camera->SetNormalizedViewportRect(Rectf(0, 0, 0.5f, 1));
    rig.mipped = NewTexture(true, 0.25f);
    rig.plain = NewTexture(false, 0.25f);

    BindScreenHooks();
    PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    hooks.renderOffscreenCameras = nullptr;
    hooks.guiRepaint = nullptr;
    // Records instead of drawing. Each call appends one entry, so the length of renders is the
    // number of times the capture drew the cameras, and the values are those in force at that
    // moment.
    hooks.renderAllCameras = [] {
      int32_t lo = 0, hi = 0;
      GetGlobalAnisoLimits(lo, hi);
      gRig->renders.push_back(
        {gRig->camera->GetProjectionMatrix(), gRig->mipped->GetMipBias(), gRig->plain->GetMipBias(), lo, hi});
    };
    const Matrix4x4f fresh = rig.camera->GetProjectionMatrix();

    // Factor 2 turns the 8 x 4 window into a 16 x 8 image, made from 2 * 2 = 4 tiles.
    std::unique_ptr<Image> image = CaptureScreenshotImage(2);
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(16, image->GetWidth());
    EXPECT_EQ(8, image->GetHeight());

    // Tiles row by row; a pixel of 4 is 0.5 in clip space, so the offsets
    // (tile / 2 - 0.5) / 2 are -0.25 and 0, added to elements 8 and 9.
    const float offsets[4][2] = {{-0.25f, -0.25f}, {0.0f, -0.25f}, {-0.25f, 0.0f}, {0.0f, 0.0f}};
    ASSERT_EQ(4u, rig.renders.size());
    for (size_t tile = 0; tile < 4; ++tile)
    {
      SCOPED_TRACE(tile);
      const TileRender& seen = rig.renders[tile];
      for (int element = 0; element < 16; ++element)
      {
        // Tile 1 is one step along x and expects offsets 0 and -0.25; tile 2 starts the next row
        // with -0.25 and 0. The other fourteen elements must match the projection read before the
        // capture.
        float expected = fresh.GetPtr()[element];
        if (element == 8 || element == 9)
          expected += offsets[tile][element - 8];
        EXPECT_FLOAT_EQ(expected, seen.projection.GetPtr()[element]) << "element " << element;
      }
      // n = 2 lowers a mipmapped texture's bias by log2(2) + 1.
      EXPECT_FLOAT_EQ(-1.75f, seen.mippedBias);
      // Both textures start at 0.25. The mipmapped one shows 0.25 - (1 + 1) = -1.75, while this
      // one has no mip levels to choose between and keeps its bias.
      EXPECT_FLOAT_EQ(0.25f, seen.plainBias);
      EXPECT_EQ(16, seen.minAniso);
      EXPECT_EQ(16, seen.maxAniso);
    }

    const Rectf& viewport = rig.camera->GetNormalizedViewportRect();
    EXPECT_EQ(Rectf(0, 0, 0.5f, 1), viewport);
    const Matrix4x4f after = rig.camera->GetProjectionMatrix();
    for (int element = 0; element < 16; ++element)
      EXPECT_FLOAT_EQ(fresh.GetPtr()[element], after.GetPtr()[element]) << "projection implicit again, element " << element;
    EXPECT_FLOAT_EQ(0.25f, rig.mipped->GetMipBias());
    EXPECT_FLOAT_EQ(0.25f, rig.plain->GetMipBias());
    int32_t lo = 0, hi = 0;
    GetGlobalAnisoLimits(lo, hi);
    EXPECT_EQ(minAniso, lo);
    EXPECT_EQ(maxAniso, hi);

    // A projection the script set is what the tiles offset, and it stands
    // again afterwards instead of the computed one.
    Matrix4x4f scripted = fresh;
    // With element 8 at 0.5, tile 0 expects 0.5 - 0.25 = 0.25 and tile 1 expects 0.5. Doubling
    // element 5, which no offset touches, shows up a capture that started from the computed matrix
    // instead.
    scripted.GetPtr()[8] = 0.5f;
    scripted.GetPtr()[5] *= 2.0f;
    rig.camera->SetProjectionMatrix(scripted);
    rig.renders.clear();
    ASSERT_NE(nullptr, CaptureScreenshotImage(2));
    ASSERT_EQ(4u, rig.renders.size());
    for (size_t tile = 0; tile < 4; ++tile)
      for (int element = 0; element < 16; ++element)
      {
        float expected = scripted.GetPtr()[element];
        if (element == 8 || element == 9)
          expected += offsets[tile][element - 8];
        EXPECT_FLOAT_EQ(expected, rig.renders[tile].projection.GetPtr()[element]) << "tile " << tile << ", element " << element;
      }
    EXPECT_TRUE(rig.camera->IsProjectionExplicit());
    // Compared exactly, unlike the computed projection above: the script's matrix has to come back
    // as it was stored, not be reached by subtracting the offsets again.
    const Matrix4x4f kept = rig.camera->GetProjectionMatrix();
    for (int element = 0; element < 16; ++element)
      EXPECT_EQ(scripted.GetPtr()[element], kept.GetPtr()[element]) << "the script's projection, element " << element;

    SetScreenshotScene(nullptr);
    DestroyObjectImmediate(rig.mipped);
    DestroyObjectImmediate(rig.plain);
    scene.reset();
    gRig = nullptr;
    SetRenderWindowRect(Rectf());
    SetGfxDevice(nullptr);
  }
  GetPlayerLoopHooks() = savedHooks;
  SetCurrentClassRegistry(previousRegistry);
  // Runs after the earlier registry is current again, because the slot ids were last set up with
  // the test's own registry.
  InitializeManagerSlotClassIds();
}

/*
 * Connects the screen manager and the screenshot code to the frame loop through function pointers.
 * BindScreenHooks fills the hook tables and registers gScene, the one object through which a
 * capture reads and changes cameras and textures. Hooks that need the screen manager look it up on
 * each call and cope with its absence. Cameras and textures are handled by instance id and looked
 * up again at each use, so one destroyed in the meantime is skipped.
 */
#include "PlatformDependent/WinPlayer/ScreenBindings.h"
#include <algorithm>
#include <vector>
#include "Platform/Win32/WindowPlacement.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/ScreenManager.h"

namespace
{
// The frame as the player draws it: the render manager's screen cameras,
// whose projections a super-sized capture offsets by a fraction of a pixel
// per tile, and every texture's mip bias lowered meanwhile so that the
// larger picture is as sharp as a frame of its size.
class PlayerScreenshotScene : public ScreenshotScene
{
public:
  void GetWindowRect(float& x, float& y, float& width, float& height) override
  {
    const Rectf& rect = GetRenderWindowRect();
    x = rect.x;
    y = rect.y;
    width = rect.width;
    height = rect.height;
  }
  void GetCameras(std::vector<int32_t>& cameras) override
  {
    // Cleared first, so that without a render manager the caller gets an empty list and not its
    // old contents.
    cameras.clear();
    if (const RenderManager* manager = GetRenderManagerPtr())
      cameras.assign(manager->GetCameraIDs().begin(), manager->GetCameraIDs().end());
  }
  bool GetCameraViewport(int32_t id, float rect[4]) override
  {
    const Camera* camera = dynamic_instanceID_cast<Camera*>(id);
    // When the camera is gone the caller's rect stays untouched, so it must be read only after a
    // true result.
    if (camera == nullptr)
      return false;
    const Rectf& viewport = camera->GetNormalizedViewportRect();
    rect[0] = viewport.x;
    rect[1] = viewport.y;
    rect[2] = viewport.width;
    rect[3] = viewport.height;
    return true;
  }
  void SetCameraViewport(int32_t id, const float rect[4]) override
  {
    if (Camera* camera = dynamic_instanceID_cast<Camera*>(id))
      camera->SetNormalizedViewportRect(Rectf(rect[0], rect[1], rect[2], rect[3]));
  }
  bool GetFreshProjection(int32_t id, float matrix[16], float& pixelWidth, float& pixelHeight, bool& orthographic) override
  {
    Camera* camera = dynamic_instanceID_cast<Camera*>(id);
    if (camera == nullptr)
      return false;
    // The reset makes the camera compute its matrix from its own settings again. A matrix set by a
    // script is lost here, so a caller that wants it back has to read it with GetScriptProjection
    // beforehand.
    camera->ResetProjectionMatrix();
    const Matrix4x4f projection = camera->GetProjectionMatrix();
    std::copy(projection.GetPtr(), projection.GetPtr() + 16, matrix);
    const Rectf pixels = camera->GetScreenViewportRect();
    pixelWidth = pixels.width;
    pixelHeight = pixels.height;
    orthographic = camera->GetOrthographic();
    return true;
  }
  void SetExplicitProjection(int32_t id, const float matrix[16]) override
  {
    if (Camera* camera = dynamic_instanceID_cast<Camera*>(id))
      camera->SetProjectionMatrix(Matrix4x4f(matrix));
  }
  bool GetScriptProjection(int32_t id, float matrix[16]) override
  {
    Camera* camera = dynamic_instanceID_cast<Camera*>(id);
    // False also for a living camera that computes its projection: there is no matrix to keep
    // then, and ResetProjection is enough to undo a capture's change.
    if (camera == nullptr || !camera->IsProjectionExplicit())
      return false;
    const Matrix4x4f projection = camera->GetProjectionMatrix();
    std::copy(projection.GetPtr(), projection.GetPtr() + 16, matrix);
    return true;
  }
  void ResetProjection(int32_t id) override
  {
    if (Camera* camera = dynamic_instanceID_cast<Camera*>(id))
      camera->ResetProjectionMatrix();
  }
  void BeginSuperSize(float biasChange) override
  {
    // EndSuperSize restores from these members, so the two calls must come in pairs. A second
    // begin before the end would record the raised limits and changed biases as the originals.
    GetGlobalAnisoLimits(m_SavedMinAniso, m_SavedMaxAniso);
    SetGlobalAnisoLimits(16, 16);
    m_SavedBiases.clear();
    dynamic_array<int32_t> ids(kMemTempAlloc);
    CollectObjectIdsOfClass(Texture::kClassID, &ids, true);
    for (int32_t id : ids)
    {
      Texture* texture = dynamic_instanceID_cast<Texture*>(id);
      if (texture == nullptr)
        continue;
      // Saved before the change, and for textures without mips too. Those keep their bias but
      // still get ApplySettings, as the anisotropy limits have changed. With a bias of 0.5 and a
      // change of -2, a mipmapped texture runs at -1.5 during the capture and gets 0.5 back
      // afterwards.
      m_SavedBiases.push_back({id, texture->GetMipBias()});
      if (texture->HasMipMap())
        texture->GetSettings().m_MipBias = texture->GetMipBias() + biasChange;
      texture->ApplySettings();
    }
  }
  void EndSuperSize() override
  {
    // The limits go back before the loop, so that each ApplySettings below already runs under the
    // restored ones.
    SetGlobalAnisoLimits(m_SavedMinAniso, m_SavedMaxAniso);
    for (const SavedBias& saved : m_SavedBiases)
    {
      if (Texture* texture = dynamic_instanceID_cast<Texture*>(saved.id))
      {
        texture->GetSettings().m_MipBias = saved.bias;
        texture->ApplySettings();
      }
    }
    m_SavedBiases.clear();
  }
  void RenderFrame() override
  {
    // Only the drawing hooks run, in the order PaintWhilePaused uses; beginning, ending and
    // presenting the frame is not done here.
    const PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    if (hooks.renderOffscreenCameras != nullptr)
      hooks.renderOffscreenCameras();
    if (hooks.renderAllCameras != nullptr)
      hooks.renderAllCameras();
    if (hooks.guiRepaint != nullptr)
      hooks.guiRepaint();
  }

private:
  struct SavedBias
  {
    int32_t id;
    float bias;
  };
  std::vector<SavedBias> m_SavedBiases;
  int32_t m_SavedMinAniso = 0;
  int32_t m_SavedMaxAniso = 0;
};

// constinit makes the compiler reject this object should it ever need construction at run time, so
// it does not depend on the order of globals across files. Its static lifetime keeps the pointer
// given to SetScreenshotScene valid.
constinit PlayerScreenshotScene gScene;
}

void BindScreenHooks()
{
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  hooks.screenManagerUpdate = [] {
    if (ScreenManager* screen = GetScreenManagerPtr())
      screen->Update();
  };
  hooks.screenRefreshRate = [] {
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr ? screen->GetCurrentResolution().refreshRate : 0;
  };
  hooks.setCursorInsideWindow = [](bool inside) {
    if (ScreenManager* screen = GetScreenManagerPtr())
      screen->SetCursorInsideWindow(inside);
  };
  // The player's window is the one under the cursor when the cursor lies
  // within it: no other window of the player can be over it.
  hooks.windowUnderCursor = []() -> HWND {
    ScreenManager* screen = GetScreenManagerPtr();
    POINT cursor;
    RECT rect;
    // The order of the tests matters: the window is used only once it is known to exist, and
    // cursor and rect are read below only if both calls filled them.
    if (screen == nullptr || screen->GetWindow() == nullptr || !IsWindowVisible(screen->GetWindow()) ||
        !GetCursorPos(&cursor) || !GetWindowRect(screen->GetWindow(), &rect))
      return nullptr;
    // Right and bottom are exclusive: a window from 100 to 420 holds the cursor at x 100 to 419.
    const bool inside = cursor.x >= rect.left && cursor.x < rect.right && cursor.y >= rect.top && cursor.y < rect.bottom;
    return inside ? screen->GetWindow() : nullptr;
  };
  hooks.updateCaptureScreenshot = &UpdateCaptureScreenshot;
  hooks.waitForScreenshotWriter = &WaitForScreenshotWriter;
  SetScreenshotScene(&gScene);

  GetScreenGfxHooks().setRenderWindowRect = [](float x, float y, float width, float height) {
    SetRenderWindowRect(Rectf(x, y, width, height));
  };
  // Texture reads from the screen start at the frame's corner.
  SetScreenReadOriginQuery([](int32_t& x, int32_t& y) {
    const Rectf& rect = GetRenderWindowRect();
    // The conversion drops the fraction: a corner at 10.7 reads from 10.
    x = int32_t(rect.x);
    y = int32_t(rect.y);
  });
}

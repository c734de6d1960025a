#include "PlatformDependent/WinPlayer/ScreenBindings.h"
#include "Platform/Win32/WindowPlacement.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/CaptureScreenshot.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/ScreenManager.h"

namespace
{
// The frame as the player draws it. Cameras have no projections of their own
// yet, so a super-sized capture draws the frame n x n times without offsets,
// and no texture carries a mip bias to lower.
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
  void GetCameras(std::vector<int32_t>& cameras) override { cameras.clear(); }
  bool GetCameraViewport(int32_t, float*) override { return false; }
  void SetCameraViewport(int32_t, const float*) override {}
  bool GetFreshProjection(int32_t, float*, float&, float&, bool&) override { return false; }
  void SetExplicitProjection(int32_t, const float*) override {}
  void ResetProjection(int32_t) override {}
  void BeginSuperSize(float) override {}
  void EndSuperSize() override {}
  void RenderFrame() override
  {
    const PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    if (hooks.renderOffscreenCameras != nullptr)
      hooks.renderOffscreenCameras();
    if (hooks.renderAllCameras != nullptr)
      hooks.renderAllCameras();
    if (hooks.guiRepaint != nullptr)
      hooks.guiRepaint();
  }
};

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
    if (screen == nullptr || screen->GetWindow() == nullptr || !IsWindowVisible(screen->GetWindow()) ||
        !GetCursorPos(&cursor) || !GetWindowRect(screen->GetWindow(), &rect))
      return nullptr;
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
    x = int32_t(rect.x);
    y = int32_t(rect.y);
  });
}

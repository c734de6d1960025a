#pragma once
// The screen manager: the player window's size, full-screen state and mouse
// cursor. Requests made during a frame (scripts, the quality settings, the
// window procedure) are kept and applied at the end of the frame by Update;
// the last request of a frame wins. The platform's manager (ScreenManagerWin)
// switches the display or resets the graphics device, rebuilds what the
// device loses in a switch, remembers every completed switch in the screen
// preferences, and shows, hides, locks and clips the cursor.
//
// This base answers as a platform without a screen does. Main thread only.

#include <cstdint>
#include <vector>
#include "Platform/Win32/WinTypes.h"

// Width, height and refresh rate in Hz (0: not reported, or the default).
struct Resolution
{
  int32_t width = 0;
  int32_t height = 0;
  int32_t refreshRate = 0;
};

// The screen preferences (integers in the player preferences).
inline constexpr const char* kScreenWidthPrefKey = "Screenmanager Resolution Width";
inline constexpr const char* kScreenHeightPrefKey = "Screenmanager Resolution Height";
inline constexpr const char* kScreenFullscreenPrefKey = "Screenmanager Is Fullscreen mode";
inline constexpr int32_t kDefaultScreenWidth = 640;
inline constexpr int32_t kDefaultScreenHeight = 480;
inline constexpr int32_t kDefaultScreenFullscreen = 1;

// Makes the graphics device's contexts for the player window (client size
// given): the main context is made current and the window's contexts are
// (re)created with the current quality level's anti-aliasing; false when they
// cannot be made. The OpenGL device installs one while it lives.
typedef bool (*WindowContextCreator)(HWND window, int32_t width, int32_t height);
void SetWindowContextCreator(WindowContextCreator creator);
WindowContextCreator GetWindowContextCreator();

class ScreenManager
{
public:
  ScreenManager() = default;
  virtual ~ScreenManager() = default;
  ScreenManager(const ScreenManager&) = delete;
  ScreenManager& operator=(const ScreenManager&) = delete;

  // End of every frame: the pending resolution request, then the pending
  // full-screen request.
  virtual void Update();
  virtual bool SetResolutionImmediate(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate);
  virtual void GetResolutions(std::vector<Resolution>& resolutions, int32_t preferredRefreshRate);
  virtual Resolution GetCurrentResolution() const;
  virtual bool GetShowCursor() const { return true; }
  virtual void SetShowCursor(bool) {}
  virtual bool GetLockCursor() const { return false; }
  virtual void SetLockCursor(bool) {}
  virtual int32_t GetSleepTimeout() const { return -1; }
  virtual void SetSleepTimeout(int32_t) {}
  // Whether the keyboard focus is on the player window.
  virtual bool HasFocus() const { return true; }
  virtual bool IsCursorInsideWindow() const { return m_CursorInsideWindow; }
  // Fed every frame; re-applies the cursor's visibility.
  virtual void SetCursorInsideWindow(bool inside);
  virtual int32_t GetWidth() const { return m_Width; }
  virtual int32_t GetHeight() const { return m_Height; }
  virtual float GetDPI() const { return 0.0f; }
  virtual bool IsFullscreen() const { return m_IsFullscreen; }
  virtual int32_t GetScreenOrientation() const { return m_ScreenOrientation; }
  virtual void SetScreenOrientation(int32_t orientation) { m_ScreenOrientation = orientation; }
  virtual void SetSize(int32_t width, int32_t height);
  // Binds the manager to the player window; none returns the desktop's mode.
  virtual bool SetWindow(HWND window);
  HWND GetWindow() const { return m_Window; }

  void RequestResolution(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate);
  void RequestSetFullscreen(bool fullscreen);
  // Switches at once when that changes anything (and full screen is allowed).
  void SetFullscreenImmediate(bool fullscreen);
  // False while the window is inactive: locking is refused and a lock ends.
  void SetAllowCursorLock(bool allow);
  bool GetAllowCursorLock() const { return m_AllowCursorLock; }
  // Bits: 1 portrait, 2 portrait upside down, 4 landscape left, 8 landscape right.
  void SetAllowedAutorotation(int32_t bit, bool allowed);
  bool GetAllowedAutorotation(int32_t bit) const { return (m_AllowedAutorotation & bit) != 0; }
  void SetRequestedOrientation(int32_t orientation) { m_RequestedOrientation = orientation; }
  int32_t GetRequestedOrientation() const { return m_RequestedOrientation; }

  // The index of the first entry nearest to the size (sum of the two
  // differences); -1 for an empty list.
  static int32_t FindClosestResolution(const std::vector<Resolution>& resolutions, int32_t width, int32_t height);

protected:
  HWND m_Window = nullptr;
  bool m_AllowCursorLock = true;
  bool m_CursorInsideWindow = false;

private:
  int32_t m_RequestedWidth = -1;
  int32_t m_RequestedHeight = -1;
  int32_t m_RequestedFullscreen = -1;
  int32_t m_RequestedRefreshRate = -1;
  bool m_RequestedResolutionFullscreen = false;
  bool m_IsFullscreen = false;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_AllowedAutorotation = 0;
  int32_t m_ScreenOrientation = 1;
  int32_t m_RequestedOrientation = 0;
};

// What a resolution switch needs of the graphics device and the rendering,
// whose libraries sit above this one; the device layer fills the entries
// (empty entries do nothing; without a renderer entry there is no device,
// which switches like the null device). Renderer numbers: 0 OpenGL,
// 1 Direct3D 9, 2 Direct3D 11, 4 null, 7 and 8 the OpenGL ES emulations.
struct FrameBufferFigures;
struct ScreenGfxHooks
{
  int32_t (*renderer)();
  bool (*fullscreenDisabled)();        // driver workaround: no full screen
  bool (*fullscreenToggleDisabled)();  // driver workaround: no full-screen toggling (OpenGL)
  void (*acquireThreadOwnership)();
  void (*releaseThreadOwnership)();
  void (*setBackBufferHeight)(int32_t height);
  void (*releaseRenderTextureSurfaces)();  // ResetGfxResources with flag 1
  void (*resetDynamicResources)();
  void (*releaseRenderTextures)();         // RenderTexture::ReleaseAll
  void (*reloadTexturesAndShaders)();      // Texture::ReloadAll, Shader::ReloadAll
  void (*invalidateState)();
  void (*setInvertProjectionMatrix)(bool invert);
  void (*setFrameBufferStatistics)(int32_t width, int32_t height, const FrameBufferFigures& figures);
  void (*setRenderWindowRect)(float x, float y, float width, float height);
  // Creates or resets a Direct3D 9 or 11 device for a window and mode.
  bool (*switchD3D9)(HWND, int32_t, int32_t, int32_t, bool, int32_t, int32_t, FrameBufferFigures&);
  bool (*switchD3D11)(HWND, int32_t, int32_t, int32_t, bool, int32_t, int32_t, FrameBufferFigures&);
};
ScreenGfxHooks& GetScreenGfxHooks();

// Makes the one platform screen manager (once) and releases it; releasing
// restores the desktop's display mode.
void CreateScreenManager();
ScreenManager& GetScreenManager();
// Null before start-up made it and after quitting released it.
ScreenManager* GetScreenManagerPtr();
void ReleaseScreenManager();

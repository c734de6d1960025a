/*
 * Carries out resolution changes and cursor control for the player window, and holds the single
 * screen manager instance. SetResolutionImmediate drives a change: it asks the graphics hooks
 * which renderer runs, lets SwitchDisplay change the display and device the way that renderer
 * needs, then brings input, render rectangle, cursor and stored preferences in line with the
 * result. Size and fullscreen state are read back from m_DisplayModes, so they can differ from
 * what was requested. Hooks reached through Call or Ask may be unset; the step is then skipped or
 * answered with false.
 */
#include "PlatformDependent/Win/ScreenManagerWin.h"
#include "Platform/Win32/WindowPlacement.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Misc/PlayerPrefs.h"

namespace
{
// Renderer numbers of the graphics device.
constexpr int32_t kRendererOpenGL = 0;
constexpr int32_t kRendererD3D9 = 1;
constexpr int32_t kRendererD3D11 = 2;
constexpr int32_t kRendererNull = 4;
constexpr int32_t kRendererGLES11Emulation = 7;
constexpr int32_t kRendererGLES20Emulation = 8;

ScreenManagerWin* gScreenManager = nullptr;

template<typename... Args>
void Call(void (*hook)(Args...), Args... args)
{
  if (hook != nullptr)
    hook(args...);
}

bool Ask(bool (*hook)())
{
  return hook != nullptr && hook();
}

// The real device is the main thread's while the display changes.
class DeviceOwnership
{
public:
  // Ownership lasts for the object's scope, so every return path out of a switch gives it back.
  DeviceOwnership() { Call(GetScreenGfxHooks().acquireThreadOwnership); }
  ~DeviceOwnership() { Call(GetScreenGfxHooks().releaseThreadOwnership); }
  DeviceOwnership(const DeviceOwnership&) = delete;
  DeviceOwnership& operator=(const DeviceOwnership&) = delete;
};
}

ScreenManagerWin::~ScreenManagerWin()
{
  m_DisplayModes.Release();
}

// Clearing the window also gives the desktop its own mode back.
bool ScreenManagerWin::SetWindow(HWND window)
{
  ScreenManager::SetWindow(window);
  if (window != nullptr)
    m_DisplayModes.SetWindowHandle(window);
  else
    m_DisplayModes.RestoreDesktopMode();
  return true;
}

bool ScreenManagerWin::SwitchDisplay(int32_t renderer, int32_t width, int32_t height, bool fullscreen,
                                     int32_t refreshRate, FrameBufferFigures& figures)
{
  const ScreenGfxHooks& gfx = GetScreenGfxHooks();
  switch (renderer)
  {
  case kRendererOpenGL:
  {
    bool switched;
    {
      // The inner scope ends ownership before the contexts are made again below.
      DeviceOwnership ownership;
      switched = m_DisplayModes.SwitchOpenGL(width, height, fullscreen, refreshRate);
    }
    if (!switched)
      return false;
    // The contexts belong to the window and its size: made again, after the
    // device was given back.
    Call(gfx.releaseRenderTextures);
    if (WindowContextCreator createContexts = GetWindowContextCreator())
    {
      if (!createContexts(m_Window, GetWidth(), GetHeight()))
      {
        AppendErrorDetails("Screen: could not setup GL for resolution (%ix%i fs=%i hz=%i window=%i)", width, height,
                           fullscreen ? 1 : 0, refreshRate, static_cast<int>(reinterpret_cast<intptr_t>(m_Window)));
        ShowFatalErrorAndExit("Couldn't setup OpenGL for the requested monitor resolution");
      }
      Call(gfx.reloadTexturesAndShaders);
    }
    return true;
  }
  case kRendererD3D9:
  {
    // Direct3D 9 cannot reset a device while default-pool resources are alive, so render texture
    // surfaces and dynamic resources are dealt with before the switch.
    Call(gfx.releaseRenderTextureSurfaces);
    DeviceOwnership ownership;
    Call(gfx.resetDynamicResources);
    return m_DisplayModes.SwitchDirect3D(false, gfx.switchD3D9, width, height, fullscreen, refreshRate, figures);
  }
  case kRendererD3D11:
  {
    DeviceOwnership ownership;
    return m_DisplayModes.SwitchDirect3D(true, gfx.switchD3D11, width, height, fullscreen, refreshRate, figures);
  }
  case kRendererGLES11Emulation:
  case kRendererGLES20Emulation:
  {
    DeviceOwnership ownership;
    return m_DisplayModes.SetWindowedOnly(width, height);
  }
  default:
    // The null device (or none) has no display of its own.
    m_DisplayModes.SetScreenSizeOnly(width, height);
    return true;
  }
}

bool ScreenManagerWin::SetResolutionImmediate(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate)
{
  const ScreenGfxHooks& gfx = GetScreenGfxHooks();
  const int32_t renderer = gfx.renderer != nullptr ? gfx.renderer() : kRendererNull;
  // Where toggling is disabled, OpenGL gets one resolution only: the first call passes and later
  // ones are refused before anything changes.
  if (renderer == kRendererOpenGL && Ask(gfx.fullscreenToggleDisabled) && m_ResolutionSetOnce)
    return false;
  if (Ask(gfx.fullscreenDisabled))
    fullscreen = false;

  // Read before the switch, since IsFullscreen answers from the display modes that the switch
  // changes.
  const bool wasFullscreen = IsFullscreen();
  FrameBufferFigures figures;
  // The requested height serves during the switch; the height really reached replaces it further
  // down.
  Call(gfx.setBackBufferHeight, height);
  m_ResolutionSetOnce = true;

  if (!SwitchDisplay(renderer, width, height, fullscreen, refreshRate, figures))
  {
    if (renderer == kRendererD3D11)
      AppendErrorDetails("Screen: DX11 could not switch resolution (%ix%i fs=%i hz=%i)", width, height, fullscreen ? 1 : 0,
                         refreshRate);
    else
      AppendErrorDetails("Screen: could not switch resolution (%ix%i fs=%i hz=%i)", width, height, fullscreen ? 1 : 0,
                         refreshRate);
    ShowFatalErrorAndExit("Couldn't switch to requested monitor resolution");
  }

  if (IsFullscreen() != wasFullscreen && m_Window != nullptr)
  {
    SetInputWindow(IsFullscreen(), m_Window);
    if (GetFocus() == m_Window)
      SetInputActive(true);
    else
      SetFocus(m_Window);
  }

  Call(gfx.invalidateState);
  Call(gfx.setRenderWindowRect, 0.0f, 0.0f, static_cast<float>(GetWidth()), static_cast<float>(GetHeight()));
  if (gfx.setFrameBufferStatistics != nullptr)
    gfx.setFrameBufferStatistics(width, height, figures);
  Call(gfx.setInvertProjectionMatrix, false);
  Call(gfx.setBackBufferHeight, GetHeight());
  // The stored wish is applied again because what shows depends on the fullscreen state.
  SetShowCursor(m_WantedCursorVisible);

  PlayerPrefs::SetInt(kScreenWidthPrefKey, GetWidth());
  PlayerPrefs::SetInt(kScreenHeightPrefKey, GetHeight());
  PlayerPrefs::SetInt(kScreenFullscreenPrefKey, IsFullscreen() ? 1 : 0);
  return true;
}

void ScreenManagerWin::GetResolutions(std::vector<Resolution>& resolutions, int32_t preferredRefreshRate)
{
  const std::vector<std::pair<int32_t, int32_t>> sizes = m_DisplayModes.GetModeSizes();
  resolutions.clear();
  resolutions.reserve(sizes.size());
  // The index ties each size to its refresh rate, so the list must be walked in the order
  // GetModeSizes gave.
  for (size_t i = 0; i < sizes.size(); ++i)
    resolutions.push_back(Resolution{sizes[i].first, sizes[i].second,
                                     m_DisplayModes.GetRefreshRate(static_cast<int32_t>(i), preferredRefreshRate)});
}

// Fullscreen reports the player's own size; windowed reports the desktop's, not the window's.
Resolution ScreenManagerWin::GetCurrentResolution() const
{
  if (IsFullscreen())
    return Resolution{GetWidth(), GetHeight(), m_DisplayModes.GetDesktopRefreshRate()};
  return Resolution{m_DisplayModes.GetDesktopWidth(), m_DisplayModes.GetDesktopHeight(),
                    m_DisplayModes.GetDesktopRefreshRate()};
}

// With false asked, a windowed cursor outside the window still shows, while fullscreen hides it.
// The result depends on where the cursor is at the time of the call, so a cursor that moves in or
// out later needs another call.
void ScreenManagerWin::SetShowCursor(bool show)
{
  m_WantedCursorVisible = show;
  // Windowed, the cursor shows outside the window whatever was asked.
  const bool visible = IsFullscreen() ? show : (show || !IsCursorInsideWindow());
  if (visible == m_CurrentCursorVisible)
    return;
  ShowCursor(visible ? TRUE : FALSE);
  m_CurrentCursorVisible = visible;
}

void ScreenManagerWin::SetLockCursor(bool lock)
{
  // An unlock always passes this test, while a lock needs m_AllowCursorLock.
  const bool locked = m_AllowCursorLock && lock;
  if (locked == m_CursorLocked)
    return;
  m_CursorLocked = locked;
  if (locked)
  {
    RECT rect{};
    if (m_Window != nullptr)
      GetWindowRect(m_Window, &rect);
    // A window from 100 to 900 across gives x = 500. Without a window the rectangle stays zero and
    // the point is 0, 0.
    const int32_t x = (rect.left + rect.right) / 2;
    const int32_t y = (rect.top + rect.bottom) / 2;
    SetCursorPos(x, y);
    const RECT clip{x, y, x, y};
    ClipCursor(&clip);
    // ShowCursor moves a counter, so this decrement needs exactly one increment on unlock; the
    // early return for an unchanged state keeps the two paired.
    ShowCursor(FALSE);
  }
  else
  {
    ClipCursor(nullptr);
    ShowCursor(TRUE);
  }
}

bool ScreenManagerWin::HasFocus() const
{
  return m_Window != nullptr && GetFocus() == m_Window;
}

void CreateScreenManager()
{
  if (gScreenManager == nullptr)
    gScreenManager = BRIMO_NEW(ScreenManagerWin, kMemDefault)();
}

ScreenManager& GetScreenManager()
{
  // CreateScreenManager must have run before this; GetScreenManagerPtr is the one that can answer
  // null.
  return *gScreenManager;
}

ScreenManager* GetScreenManagerPtr()
{
  return gScreenManager;
}

void ReleaseScreenManager()
{
  BRIMO_DELETE(gScreenManager, kMemDefault);
  // Cleared so that a later CreateScreenManager builds a new instance.
  gScreenManager = nullptr;
}

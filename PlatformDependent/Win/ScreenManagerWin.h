#pragma once
// ScreenManagerWin: the player's screen manager over its display-mode record.
// A resolution switch goes the graphics device's way (display-mode change
// and new OpenGL contexts, a Direct3D device reset, a windowed-only window
// for the OpenGL ES emulations, nothing for the null device), then the device
// state, the render rectangle, the cursor and the screen preferences follow.
// A switch that fails completely ends the player with the fatal error dialog.
//
// The cursor: windowed, a hidden cursor is hidden only while it is over the
// window; the system's display counter moves only when the visibility it
// shows changes. A lock centres, clips and hides the cursor, and is refused
// while the window is inactive.

#include "PlatformDependent/Win/DisplayModes.h"
#include "Runtime/Misc/ScreenManager.h"

class ScreenManagerWin : public ScreenManager
{
public:
  ScreenManagerWin() = default;
  // Releases the display modes, which restores the desktop's mode.
  ~ScreenManagerWin() override;

  bool SetResolutionImmediate(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate) override;
  void GetResolutions(std::vector<Resolution>& resolutions, int32_t preferredRefreshRate) override;
  Resolution GetCurrentResolution() const override;
  bool GetShowCursor() const override { return m_WantedCursorVisible; }
  void SetShowCursor(bool show) override;
  bool GetLockCursor() const override { return m_CursorLocked; }
  void SetLockCursor(bool lock) override;
  bool HasFocus() const override;
  int32_t GetWidth() const override { return m_DisplayModes.GetClientWidth(); }
  int32_t GetHeight() const override { return m_DisplayModes.GetClientHeight(); }
  bool IsFullscreen() const override { return m_DisplayModes.IsFullscreen(); }
  bool SetWindow(HWND window) override;

  DisplayModes& GetDisplayModes() { return m_DisplayModes; }

private:
  // The switch itself, by renderer; false when it failed completely.
  bool SwitchDisplay(int32_t renderer, int32_t width, int32_t height, bool fullscreen, int32_t refreshRate,
                     FrameBufferFigures& figures);

  DisplayModes m_DisplayModes;
  bool m_WantedCursorVisible = true;
  bool m_CurrentCursorVisible = true;
  bool m_ResolutionSetOnce = false;
  bool m_CursorLocked = false;
};

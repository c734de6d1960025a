#pragma once
// The screen manager: the player window's size, full-screen state and cursor.
// So far only the null device exists, and a resolution switch on it leaves the
// window and the display alone; the switch is remembered as the current size.

#include <cstdint>
#include "Platform/Win32/WinTypes.h"

// Makes the graphics device's context for the player window (client size
// given); false when it cannot. The OpenGL device installs one while it
// lives; without one a window needs no context.
typedef bool (*WindowContextCreator)(HWND window, int32_t width, int32_t height);
void SetWindowContextCreator(WindowContextCreator creator);

class ScreenManager
{
public:
  // Binds the manager to the player window (none: the desktop's mode returns)
  // and gives it the device's context; false when that cannot be made.
  bool SetWindow(HWND window);
  HWND GetWindow() const { return m_Window; }

  bool SetResolutionImmediate(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate);
  // Switches full screen at once when that changes anything.
  void SetFullscreenImmediate(bool fullscreen);
  bool IsFullscreen() const { return m_Fullscreen; }
  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }

  void SetShowCursor(bool show) { m_ShowCursor = show; }
  bool GetShowCursor() const { return m_ShowCursor; }
  void SetAllowCursorLock(bool allow) { m_AllowCursorLock = allow; }
  bool GetAllowCursorLock() const { return m_AllowCursorLock; }
  // Whether the keyboard focus is on the player window.
  bool HasFocus() const;

private:
  HWND m_Window = nullptr;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  bool m_Fullscreen = false;
  bool m_ShowCursor = true;
  bool m_AllowCursorLock = true;
};

void CreateScreenManager();
ScreenManager& GetScreenManager();
// Null before start-up made it and after quitting released it.
ScreenManager* GetScreenManagerPtr();
void ReleaseScreenManager();

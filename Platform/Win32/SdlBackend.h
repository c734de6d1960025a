#pragma once
// The player's display backend and event source over SDL2: native windows,
// message boxes and the cursor, and the translation of SDL's events into
// window messages (keys with virtual-key codes and the key-data bits, text as
// WM_CHAR, mouse buttons, moves and wheels, focus, size, exposure, close).
// Video starts with the first window, so a player without windows never needs
// a display.

#include "Platform/Win32/Win32Backend.h"

#include <set>

class SdlWin32Backend : public Win32DisplayBackend, public Win32EventSource
{
public:
  SdlWin32Backend();
  ~SdlWin32Backend() override;

  void* CreateNativeWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height) override;
  void DestroyNativeWindow(void* native) override;
  void ShowNativeWindow(void* native, bool show) override;
  void SetNativeWindowTitle(void* native, const char* title) override;
  int32_t ShowMessageBox(void* ownerNative, const char* text, const char* caption, UINT type) override;
  void ShowSystemCursor(bool show) override;
  void ClipSystemCursor(const RECT* clip) override;
  void SetTextInput(void* native, bool on) override;
  void CancelTextComposition(void* native) override;
  void SetTextInputPoint(void* native, int32_t x, int32_t y) override;
  bool MoveNativeWindow(void* native, int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool GetDesktopSize(int32_t& width, int32_t& height) override;
  bool SetClipboardText(const char* utf8) override;
  bool GetClipboardText(std::string& utf8) override;
  bool GetX11Handles(void* native, void** display, uint64_t* window) override;
  void ReleaseThreadState() override;
  void CaptureMouse(bool capture) override;
  void WarpSystemCursor(int32_t x, int32_t y) override;
  bool GetDisplayModes(std::vector<Win32DisplayMode>& modes) override;
  bool GetDesktopDisplayMode(Win32DisplayMode& mode) override;
  bool GetVirtualScreenRect(RECT& rect) override;
  bool GetWorkArea(RECT& rect) override;
  bool SetDisplayMode(const Win32DisplayMode* mode, bool testOnly) override;
  void SetNativeWindowStyle(void* native, bool decorated, bool topmost) override;

  void PumpEvents() override;
  int32_t GetPollIntervalMs() const override { return 10; }

private:
  bool StartVideo();

  bool m_EventsStarted = false;
  bool m_VideoStarted = false;
  std::set<void*> m_Windows;
  // The mode a topmost pop-up window takes the display to; none: the
  // desktop's (such a window then covers the display at its current mode).
  bool m_HasFullscreenMode = false;
  Win32DisplayMode m_FullscreenMode;
};

// Virtual-key code of an SDL key symbol (0 when there is none); exposed for tests.
WPARAM SdlKeyToVirtualKey(int32_t sdlKey);

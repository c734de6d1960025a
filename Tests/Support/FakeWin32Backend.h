#pragma once
// A display backend and event source for tests: windows, message boxes and
// cursor changes are recorded instead of shown, and events are scripted. While
// it lives it is the process's display backend and an event source of the
// thread that made it.

#include "Platform/Win32/Win32Backend.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class FakeWin32Backend : public Win32DisplayBackend, public Win32EventSource
{
public:
  struct NativeWindow
  {
    std::string title;
    int32_t x = 0, y = 0, width = 0, height = 0;
    bool visible = false;
    bool destroyed = false;
    bool decorated = true;
    bool topmost = false;
  };
  struct MessageBoxCall
  {
    std::string text;
    std::string caption;
    UINT type = 0;
  };

  FakeWin32Backend();
  ~FakeWin32Backend() override;

  // Queued events arrive one per pump of the owning thread's queue, in order,
  // as if each came from the display some time after the previous one.
  void QueueEvent(std::function<void()> event) { m_Events.push_back(std::move(event)); }
  // Posts a message from "outside" on the next pump.
  void QueueMessage(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

  NativeWindow* GetNative(HWND window) const;

  bool failWindowCreation = false;
  int32_t messageBoxAnswer = IDOK;
  // Called while a message box is "open" (a test may check state then).
  std::function<void(const MessageBoxCall&)> onMessageBox;
  std::vector<MessageBoxCall> messageBoxes;
  std::vector<bool> cursorVisibility;
  std::vector<std::optional<RECT>> cursorClips;
  std::vector<POINT> cursorWarps;
  std::vector<std::unique_ptr<NativeWindow>> nativeWindows;
  int32_t pumpCount = 0;
  // The display's size (0 by 0: unknown) and its clipboard's text.
  int32_t desktopWidth = 1920;
  int32_t desktopHeight = 1080;
  std::string clipboard;

  // The display: its modes (empty: the backend cannot list them, as when
  // the display reports none), the desktop's mode, the virtual screen (empty:
  // the desktop alone) and the work area. Xvfb has one mode and no panels.
  std::vector<Win32DisplayMode> displayModes;
  Win32DisplayMode desktopMode{1920, 1080, 32, 60};
  RECT virtualScreen{0, 0, 0, 0};
  RECT workArea{0, 0, 0, 0};
  // Modes a switch refuses (by size), tested or not; the mode each switch
  // set (null entry: back to the desktop's).
  std::vector<std::pair<int32_t, int32_t>> refusedModes;
  std::vector<std::optional<Win32DisplayMode>> modeSwitches;
  // Gives the fake a display of these modes with the desktop in the first.
  void SetDisplay(std::vector<Win32DisplayMode> modes, Win32DisplayMode desktop);

  void* CreateNativeWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height) override;
  void DestroyNativeWindow(void* native) override;
  void ShowNativeWindow(void* native, bool show) override;
  void SetNativeWindowTitle(void* native, const char* title) override;
  int32_t ShowMessageBox(void* ownerNative, const char* text, const char* caption, UINT type) override;
  void ShowSystemCursor(bool show) override;
  void ClipSystemCursor(const RECT* clip) override;
  void WarpSystemCursor(int32_t x, int32_t y) override { cursorWarps.push_back(POINT{x, y}); }
  bool MoveNativeWindow(void* native, int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool GetDesktopSize(int32_t& width, int32_t& height) override;
  bool SetClipboardText(const char* utf8) override;
  bool GetClipboardText(std::string& utf8) override;
  bool GetDisplayModes(std::vector<Win32DisplayMode>& modes) override;
  bool GetDesktopDisplayMode(Win32DisplayMode& mode) override;
  bool GetVirtualScreenRect(RECT& rect) override;
  bool GetWorkArea(RECT& rect) override;
  bool SetDisplayMode(const Win32DisplayMode* mode, bool testOnly) override;
  void SetNativeWindowStyle(void* native, bool decorated, bool topmost) override;
  void PumpEvents() override;

private:
  std::deque<std::function<void()>> m_Events;
  Win32DisplayBackend* m_PreviousBackend;
};

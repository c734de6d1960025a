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
  std::vector<std::unique_ptr<NativeWindow>> nativeWindows;
  int32_t pumpCount = 0;
  // The display's size (0 by 0: unknown) and its clipboard's text.
  int32_t desktopWidth = 1920;
  int32_t desktopHeight = 1080;
  std::string clipboard;

  void* CreateNativeWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height) override;
  void DestroyNativeWindow(void* native) override;
  void ShowNativeWindow(void* native, bool show) override;
  void SetNativeWindowTitle(void* native, const char* title) override;
  int32_t ShowMessageBox(void* ownerNative, const char* text, const char* caption, UINT type) override;
  void ShowSystemCursor(bool show) override;
  void ClipSystemCursor(const RECT* clip) override;
  bool MoveNativeWindow(void* native, int32_t x, int32_t y, int32_t width, int32_t height) override;
  bool GetDesktopSize(int32_t& width, int32_t& height) override;
  bool SetClipboardText(const char* utf8) override;
  bool GetClipboardText(std::string& utf8) override;
  void PumpEvents() override;

private:
  std::deque<std::function<void()>> m_Events;
  Win32DisplayBackend* m_PreviousBackend;
};

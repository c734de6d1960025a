/*
 * Plays the display for the windowing code: calls that would change the screen are written to
 * public records, and queries are answered from public fields that a test sets. Events take the
 * other direction: a test queues functions, and each PumpEvents call runs the oldest one. Native
 * windows are plain records owned by the fake, and the window code holds pointers to them as
 * opaque handles.
 */
#include "Tests/Support/FakeWin32Backend.h"

// The previous backend is saved in the initializer, before the body replaces it, so the destructor
// can put it back. Nested fakes must therefore be destroyed in reverse order of creation.
FakeWin32Backend::FakeWin32Backend()
  : m_PreviousBackend(GetWin32DisplayBackend())
{
  SetWin32DisplayBackend(this);
  AddWin32EventSource(this);
}

FakeWin32Backend::~FakeWin32Backend()
{
  RemoveWin32EventSource(this);
  SetWin32DisplayBackend(m_PreviousBackend);
}

// The arguments are copied into the event, and the message is posted only when its turn comes in
// PumpEvents, behind events queued earlier.
void FakeWin32Backend::QueueMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  QueueEvent([=] { PostMessageW(window, message, wParam, lParam); });
}

FakeWin32Backend::NativeWindow* FakeWin32Backend::GetNative(HWND window) const
{
  return static_cast<NativeWindow*>(GetNativeWindow(window));
}

void* FakeWin32Backend::CreateNativeWindow(const char* title, int32_t x, int32_t y, int32_t width, int32_t height)
{
  if (failWindowCreation)
    return nullptr;
  auto native = std::make_unique<NativeWindow>();
  native->title = title;
  native->x = x;
  native->y = y;
  native->width = width;
  native->height = height;
  // The vector holds pointers, so a window's address stays valid as more windows are added.
  nativeWindows.push_back(std::move(native));
  return nativeWindows.back().get();
}

void FakeWin32Backend::DestroyNativeWindow(void* native)
{
  // The record is only marked, so a test can still inspect the window and old handles still point
  // at live memory.
  static_cast<NativeWindow*>(native)->destroyed = true;
}

void FakeWin32Backend::ShowNativeWindow(void* native, bool show)
{
  static_cast<NativeWindow*>(native)->visible = show;
}

void FakeWin32Backend::SetNativeWindowTitle(void* native, const char* title)
{
  static_cast<NativeWindow*>(native)->title = title;
}

int32_t FakeWin32Backend::ShowMessageBox(void*, const char* text, const char* caption, UINT type)
{
  messageBoxes.push_back(MessageBoxCall{text, caption, type});
  // The call is recorded before the callback runs and the answer is read after it, so the callback
  // may choose messageBoxAnswer.
  if (onMessageBox)
    onMessageBox(messageBoxes.back());
  return messageBoxAnswer;
}

void FakeWin32Backend::ShowSystemCursor(bool show)
{
  cursorVisibility.push_back(show);
}

void FakeWin32Backend::ClipSystemCursor(const RECT* clip)
{
  cursorClips.push_back(clip != nullptr ? std::optional<RECT>(*clip) : std::nullopt);
}

bool FakeWin32Backend::MoveNativeWindow(void* native, int32_t x, int32_t y, int32_t width, int32_t height)
{
  NativeWindow* window = static_cast<NativeWindow*>(native);
  window->x = x;
  window->y = y;
  window->width = width;
  window->height = height;
  return true;
}

bool FakeWin32Backend::GetDesktopSize(int32_t& width, int32_t& height)
{
  width = desktopWidth;
  height = desktopHeight;
  return width > 0 && height > 0;
}

bool FakeWin32Backend::SetClipboardText(const char* utf8)
{
  clipboard = utf8;
  return true;
}

bool FakeWin32Backend::GetClipboardText(std::string& utf8)
{
  utf8 = clipboard;
  return !clipboard.empty();
}

void FakeWin32Backend::SetDisplay(std::vector<Win32DisplayMode> modes, Win32DisplayMode desktop)
{
  // The desktop size is kept twice, for GetDesktopSize and for GetDesktopDisplayMode, and both
  // copies are set here so that they agree.
  displayModes = std::move(modes);
  desktopMode = desktop;
  desktopWidth = desktop.width;
  desktopHeight = desktop.height;
}

bool FakeWin32Backend::GetDisplayModes(std::vector<Win32DisplayMode>& modes)
{
  modes = displayModes;
  return !displayModes.empty();
}

bool FakeWin32Backend::GetDesktopDisplayMode(Win32DisplayMode& mode)
{
  mode = desktopMode;
  return desktopMode.width > 0 && desktopMode.height > 0;
}

bool FakeWin32Backend::GetVirtualScreenRect(RECT& rect)
{
  rect = virtualScreen;
  return virtualScreen.right > virtualScreen.left && virtualScreen.bottom > virtualScreen.top;
}

bool FakeWin32Backend::GetWorkArea(RECT& rect)
{
  rect = workArea;
  return workArea.right > workArea.left && workArea.bottom > workArea.top;
}

bool FakeWin32Backend::SetDisplayMode(const Win32DisplayMode* mode, bool testOnly)
{
  if (mode != nullptr)
  {
    // Only the size is compared: refusing 800 by 600 refuses it at every depth and rate. A null
    // mode is not checked against the list.
    for (const auto& refused : refusedModes)
    {
      if (refused.first == mode->width && refused.second == mode->height)
        return false;
    }
  }
  if (!testOnly)
    modeSwitches.push_back(mode != nullptr ? std::optional<Win32DisplayMode>(*mode) : std::nullopt);
  return true;
}

void FakeWin32Backend::SetNativeWindowStyle(void* native, bool decorated, bool topmost)
{
  NativeWindow* window = static_cast<NativeWindow*>(native);
  window->decorated = decorated;
  window->topmost = topmost;
}

void FakeWin32Backend::PumpEvents()
{
  ++pumpCount;
  if (m_Events.empty())
    return;
  // The event is moved out and popped before it runs, so it may queue more events or pump again
  // without running itself twice.
  std::function<void()> event = std::move(m_Events.front());
  m_Events.pop_front();
  event();
}

#include "Tests/Support/FakeWin32Backend.h"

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
  nativeWindows.push_back(std::move(native));
  return nativeWindows.back().get();
}

void FakeWin32Backend::DestroyNativeWindow(void* native)
{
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

void FakeWin32Backend::PumpEvents()
{
  ++pumpCount;
  if (m_Events.empty())
    return;
  std::function<void()> event = std::move(m_Events.front());
  m_Events.pop_front();
  event();
}

// The window and class tables, window life (creation, showing, destruction),
// activation and focus, and the default window procedure.
#include "Platform/Win32/Win32Internal.h"
#include "Platform/Win32/WindowPlacement.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

namespace win32
{
namespace
{
// Keeps per-process tables of window classes and windows behind one mutex, and turns API calls
// into table changes, backend calls and window messages. A class must be registered before
// CreateWindowExW can copy its procedure and style into a record; DestroyOne later takes that
// record out. Methods look up or change a record under the lock, copy what they need and release
// the lock before sending a message, because a window procedure may call back into these
// functions. Active and focus windows live in the calling thread's queue, not in the tables. The
// API calls send their messages at once, while the Notify functions post theirs.
struct WindowClass
{
  ATOM atom = 0;
  std::u16string name;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int32_t windowExtra = 0;
  HINSTANCE instance = nullptr;
  // Raised when a record enters the window table and lowered when it leaves; UnregisterClassW
  // refuses while it is above zero.
  int32_t windowCount = 0;
};

// One window's state. Class values are copied in at creation, so replacing proc here subclasses
// this window alone.
struct WindowRecord
{
  HWND handle = nullptr;
  ATOM classAtom = 0;
  UINT classStyle = 0;
  WNDPROC proc = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string title;
  // Position is relative to the parent for a WS_CHILD window and in screen coordinates otherwise;
  // the size is that of the client area.
  int32_t x = 0, y = 0, width = 0, height = 0;
  HWND parent = nullptr;
  HINSTANCE instance = nullptr;
  bool visible = false;
  // Set by invalidation and by becoming visible, cleared by ValidateRect. There is no partial
  // update region, just this flag for the whole window.
  bool invalid = false;
  // Set once DestroyOne starts. From then on DestroyWindow rejects the handle and painting skips
  // the window, though its record can still be found.
  bool destroying = false;
  DWORD threadId = 0;
  std::shared_ptr<ThreadQueue> queue;
  LONG_PTR userData = 0;
  // The class's windowExtra bytes, zeroed at creation and reached through non-negative indices of
  // Get/SetWindowLongPtrW.
  std::vector<uint8_t> extra;
  // The backend's window; null for child and message-only windows, and when no backend was set at
  // creation.
  void* native = nullptr;
};

struct Tables
{
  // Guards all the fields below and the records they hold. It is not held while a window procedure
  // runs.
  std::recursive_mutex mutex;
  // Records are held by pointer, so growth of the map does not move them. A WindowRecord pointer
  // still dies when its window is destroyed, so look it up again after any unlocked stretch.
  std::unordered_map<HWND, std::unique_ptr<WindowRecord>> windows;
  // Stored by value: adding or erasing a class can move the others, so a WindowClass pointer must
  // not outlive the lock.
  std::vector<WindowClass> classes;
  // Grows by 4 for each window (0x10010, 0x10014, ...) and is not wound back on destruction, so a
  // stale handle does not come to name a newer window.
  uintptr_t nextHandle = 0x10010;
  ATOM nextAtom = 0xC000;
  Win32DisplayBackend* backend = nullptr;
};

// The tables are built on the first call, so they also work during static initialisation in other
// source files.
Tables& T()
{
  static Tables tables;
  return tables;
}

// A class name argument may carry an atom instead of a pointer: a value that fits in 16 bits, such
// as 0xC001, is an atom. Null passes this test too, so FindClass rejects it first.
bool IsIntResource(const WCHAR* name)
{
  return (reinterpret_cast<uintptr_t>(name) >> 16) == 0;
}

char16_t FoldAscii(char16_t c)
{
  return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Ignores case for ASCII letters only. Stored "Edit" matches "EDIT"; against "EditBox" the loop
// passes four characters, then b[4] is 'B' rather than the terminator, so it fails. Testing b[i]
// for zero inside the loop stops reads past the end of a shorter b.
bool SameClassName(const std::u16string& a, const WCHAR* b)
{
  size_t i = 0;
  for (; i < a.size(); ++i)
  {
    if (b[i] == 0 || FoldAscii(a[i]) != FoldAscii(b[i]))
      return false;
  }
  return b[i] == 0;
}

// Table lock held.
WindowClass* FindClass(const WCHAR* name)
{
  if (name == nullptr)
    return nullptr;
  for (WindowClass& c : T().classes)
  {
    if (IsIntResource(name) ? c.atom == static_cast<ATOM>(reinterpret_cast<uintptr_t>(name)) : SameClassName(c.name, name))
      return &c;
  }
  return nullptr;
}

// Needs the table lock, like FindClass. Null means that the class was unregistered in the
// meantime.
WindowClass* FindClassByAtom(ATOM atom)
{
  for (WindowClass& c : T().classes)
  {
    if (c.atom == atom)
      return &c;
  }
  return nullptr;
}

// Table lock held.
WindowRecord* Find(HWND window)
{
  auto it = T().windows.find(window);
  return it == T().windows.end() ? nullptr : it->second.get();
}

// The native window's frame follows the caption bit; topmost the extended
// style. Called with the table lock held: backends do not call back into it.
void ApplyNativeStyle(const WindowRecord& w)
{
  if (w.native != nullptr && T().backend != nullptr)
    T().backend->SetNativeWindowStyle(w.native, (w.style & WS_CAPTION) != 0, (w.exStyle & WS_EX_TOPMOST) != 0);
}

bool IsOwnWindow(HWND window)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  return w != nullptr && w->threadId == ::GetCurrentThreadId();
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return SendToWindow(window, message, wParam, lParam);
}

// The caller must already have cleared or replaced queue.activeWindow, so that a handler asking
// for the active window does not get the one being deactivated. Focus is likewise cleared before
// WM_KILLFOCUS goes out.
void Deactivate(ThreadQueue& queue, HWND window, HWND next)
{
  Send(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(next));
  if (queue.focusWindow == window)
  {
    queue.focusWindow = nullptr;
    Send(window, WM_KILLFOCUS, reinterpret_cast<WPARAM>(next), 0);
  }
}

// Tears down one window and, recursively, the windows that name it as parent, whether or not they
// have WS_CHILD. The order is deactivation, WM_DESTROY, the children, WM_NCDESTROY, then removal
// of the record, so the procedure can still use its handle in each of these messages.
void DestroyOne(HWND window)
{
  ThreadQueue& queue = CurrentQueue();
  void* native = nullptr;
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr)
      return;
    w->destroying = true;
    // Handles are collected first because the recursion below erases from this map and runs
    // handlers. A child that a WM_DESTROY handler destroys by itself is harmless here: DestroyOne
    // finds no record and returns.
    for (auto& entry : T().windows)
    {
      if (entry.second->parent == window && !entry.second->destroying)
        children.push_back(entry.first);
    }
  }
  if (queue.activeWindow == window)
  {
    queue.activeWindow = nullptr;
    Deactivate(queue, window, nullptr);
  }
  // Covers a window that has the focus without being active; when it was active, Deactivate has
  // normally taken the focus already.
  if (queue.focusWindow == window)
  {
    queue.focusWindow = nullptr;
    Send(window, WM_KILLFOCUS, 0, 0);
  }
  Send(window, WM_DESTROY, 0, 0);
  for (HWND child : children)
    DestroyOne(child);
  Send(window, WM_NCDESTROY, 0, 0);

  std::shared_ptr<ThreadQueue> owner;
  Win32DisplayBackend* backend = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    // Handlers ran without the lock since the first lookup, so the old pointer cannot be reused.
    WindowRecord* w = Find(window);
    if (w == nullptr)
      return;
    native = w->native;
    // Keeps the queue alive past the erase below, which drops the record's own reference.
    owner = w->queue;
    if (WindowClass* c = FindClassByAtom(w->classAtom))
      --c->windowCount;
    T().windows.erase(window);
    backend = T().backend;
  }
  // The record is gone by now, so FindWindowForNative no longer maps native events for this window
  // to a handle.
  if (native != nullptr && backend != nullptr)
    backend->DestroyNativeWindow(native);
  // Comes last so that messages posted by the destruction handlers are covered too.
  DropWindowMessages(*owner, window);
}
}

// Copies the fields out under the lock so that callers can go on without it. The result is a
// snapshot that may be outdated at once; info is left untouched when false is returned.
bool GetWindowInfo(HWND window, WindowInfo& info)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr)
    return false;
  info.proc = w->proc;
  info.threadId = w->threadId;
  info.queue = w->queue;
  info.classStyle = w->classStyle;
  info.visible = w->visible;
  info.invalid = w->invalid;
  return true;
}

// Returns a visible, invalid window of the given thread, in no particular order. A non-null filter
// matches that one window and not its children. The flag is not cleared here, so the same window
// comes up again until ValidateRect is called.
HWND FindWindowToPaint(DWORD threadId, HWND filter)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  for (auto& entry : T().windows)
  {
    const WindowRecord& w = *entry.second;
    if (w.threadId != threadId || !w.visible || !w.invalid || w.destroying)
      continue;
    if (filter == nullptr || filter == w.handle)
      return w.handle;
  }
  return nullptr;
}
}

using namespace win32;

void SetWin32DisplayBackend(Win32DisplayBackend* backend)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  T().backend = backend;
}

void ReleaseWin32DisplayThreadState()
{
  if (Win32DisplayBackend* backend = GetWin32DisplayBackend())
    backend->ReleaseThreadState();
}

Win32DisplayBackend* GetWin32DisplayBackend()
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  return T().backend;
}

ATOM RegisterClassW(const WNDCLASSW* windowClass)
{
  if (windowClass == nullptr || windowClass->lpszClassName == nullptr || IsIntResource(windowClass->lpszClassName) ||
      windowClass->lpfnWndProc == nullptr || windowClass->cbWndExtra < 0 || windowClass->cbClsExtra < 0)
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  // The lookup and the insertion share one lock, so two threads cannot both register the same
  // name. Names differing only in ASCII case count as the same.
  if (FindClass(windowClass->lpszClassName) != nullptr)
  {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  WindowClass c;
  c.atom = T().nextAtom++;
  c.name = windowClass->lpszClassName;
  c.style = windowClass->style;
  c.proc = windowClass->lpfnWndProc;
  c.windowExtra = windowClass->cbWndExtra;
  c.instance = windowClass->hInstance;
  T().classes.push_back(c);
  return c.atom;
}

// Accepts a name or an atom.
BOOL UnregisterClassW(const WCHAR* className, HINSTANCE)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowClass* c = FindClass(className);
  if (c == nullptr)
  {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windowCount > 0)
  {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // The pointer difference gives the index in the vector: a class at data() + 2 erases element 2
  // and shifts the later ones down.
  T().classes.erase(T().classes.begin() + (c - T().classes.data()));
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, const WCHAR* name)
{
  // Only the system's shared cursors exist; they are identified by their id.
  if (name == IDC_ARROW)
    return reinterpret_cast<HCURSOR>(const_cast<WCHAR*>(name));
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// Builds the record privately, makes the native window, publishes the record under a new handle,
// then sends WM_NCCREATE and WM_CREATE. Failures before publishing just drop the record; later
// ones need DestroyOne. Parent and class errors are reported before any native window exists.
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* windowName, DWORD style,
                     int32_t x, int32_t y, int32_t width, int32_t height,
                     HWND parent, HMENU menu, HINSTANCE instance, void* param)
{
  // HWND_MESSAGE is a marker, not a real window, so it is replaced by null before the IsWindow
  // check. Such a window gets no native window and reports no parent.
  bool messageOnly = parent == HWND_MESSAGE;
  if (messageOnly)
    parent = nullptr;
  if (parent != nullptr && !IsWindow(parent))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // A default x makes y irrelevant. The record starts at 0,0, while the backend still receives
  // CW_USEDEFAULT for x and can choose the place itself.
  bool defaultPosition = x == CW_USEDEFAULT;
  if (defaultPosition)
    x = y = 0;
  // A default width replaces the height as well, whatever was passed: the window becomes 640 by
  // 480.
  if (width == CW_USEDEFAULT)
  {
    width = 640;
    height = 480;
  }
  std::string title = Utf16ToUtf8(windowName);

  auto record = std::make_unique<WindowRecord>();
  Win32DisplayBackend* backend = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    WindowClass* c = FindClass(className);
    if (c == nullptr)
    {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    record->classAtom = c->atom;
    record->classStyle = c->style;
    record->proc = c->proc;
    record->extra.assign(static_cast<size_t>(c->windowExtra), 0);
    backend = T().backend;
  }
  // The window starts hidden even when WS_VISIBLE was asked for. The ShowWindow call at the end
  // then sees a real change and sends WM_SHOWWINDOW; with the bit and flag already set it would do
  // nothing visible. The CREATESTRUCTW still carries the requested style.
  record->style = style & ~WS_VISIBLE;
  record->exStyle = exStyle;
  record->title = title;
  record->x = x;
  record->y = y;
  record->width = width;
  record->height = height;
  record->parent = parent;
  record->instance = instance;
  record->threadId = ::GetCurrentThreadId();
  record->queue = CurrentQueuePtr();

  // Top-level windows are real windows when a display backend exists; a
  // failure to make one fails the creation, as on a system out of resources.
  if (backend != nullptr && !messageOnly && (style & WS_CHILD) == 0)
  {
    record->native = backend->CreateNativeWindow(title.c_str(), defaultPosition ? CW_USEDEFAULT : x, y, width, height);
    if (record->native == nullptr)
    {
      SetLastError(ERROR_NO_SYSTEM_RESOURCES);
      return nullptr;
    }
  }

  HWND handle;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    handle = reinterpret_cast<HWND>(T().nextHandle);
    T().nextHandle += 4;
    record->handle = handle;
    // The lock was released while the native window was made, so the class may have been
    // unregistered since; the lookup is repeated and may find nothing.
    if (WindowClass* c = FindClassByAtom(record->classAtom))
      ++c->windowCount;
    T().windows[handle] = std::move(record);
  }

  CREATESTRUCTW cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // A zero result refuses the window. DestroyOne then undoes the native window, the class count
  // and the table entry, and the procedure still receives WM_DESTROY and WM_NCDESTROY.
  if (Send(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0)
  {
    DestroyOne(handle);
    return nullptr;
  }
  if (Send(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1)
  {
    DestroyOne(handle);
    return nullptr;
  }
  if (style & WS_VISIBLE)
    ShowWindow(handle, SW_SHOW);
  return handle;
}

// Only the thread that created the window may destroy it. A second call made from a destruction
// handler fails, because destroying is already set.
BOOL DestroyWindow(HWND window)
{
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr || w->destroying)
    {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (w->threadId != ::GetCurrentThreadId())
    {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
  }
  // Hiding first sends WM_SHOWWINDOW and gives up activation while the window is still fully
  // alive.
  ShowWindow(window, SW_HIDE);
  DestroyOne(window);
  return TRUE;
}

BOOL IsWindow(HWND window)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  return Find(window) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  return w != nullptr && w->visible ? TRUE : FALSE;
}

// Returns whether the window was visible before, not whether the call worked: FALSE also comes
// back when a hidden window is shown successfully.
BOOL ShowWindow(HWND window, int32_t command)
{
  bool wasVisible;
  void* native;
  Win32DisplayBackend* backend;
  bool show = command != SW_HIDE;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr)
    {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    wasVisible = w->visible;
    native = w->native;
    backend = T().backend;
    if (show != wasVisible)
    {
      w->visible = show;
      if (show)
      {
        w->style |= WS_VISIBLE;
        // A newly shown window has nothing drawn yet, so it is marked for WM_PAINT.
        w->invalid = true;
      }
      else
      {
        w->style &= ~WS_VISIBLE;
      }
    }
  }
  // Repeating the current state sends no message, but showing a visible window again can still
  // activate it below.
  if (show != wasVisible)
  {
    Send(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    if (native != nullptr && backend != nullptr)
      backend->ShowNativeWindow(native, show);
  }
  ThreadQueue& queue = CurrentQueue();
  if (!show)
  {
    if (queue.activeWindow == window)
      SetActiveWindow(nullptr);
  }
  else if (command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE && command != SW_SHOWNA && command != SW_MINIMIZE)
  {
    SetActiveWindow(window);
  }
  return wasVisible ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND window, const char* text)
{
  void* native;
  Win32DisplayBackend* backend;
  std::string title = text != nullptr ? text : "";
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr)
    {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    w->title = title;
    native = w->native;
    backend = T().backend;
  }
  if (native != nullptr && backend != nullptr)
    backend->SetNativeWindowTitle(native, title.c_str());
  return TRUE;
}

BOOL SetWindowTextW(HWND window, const WCHAR* text)
{
  return SetWindowTextA(window, Utf16ToUtf8(text).c_str());
}

// Copies at most capacity - 1 bytes and always terminates on success. With capacity 5 the title
// "Settings" gives n = min(8, 4) = 4, so "Sett" and a zero byte; the result 4 leaves out the
// terminator.
int32_t GetWindowTextA(HWND window, char* buffer, int32_t capacity)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr || buffer == nullptr || capacity <= 0)
  {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return 0;
  }
  size_t n = std::min(w->title.size(), static_cast<size_t>(capacity - 1));
  w->title.copy(buffer, n);
  buffer[n] = 0;
  return static_cast<int32_t>(n);
}

BOOL GetClientRect(HWND window, RECT* rect)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr || rect == nullptr)
  {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *rect = RECT{0, 0, w->width, w->height};
  return TRUE;
}

BOOL AdjustWindowRectEx(RECT* rect, DWORD, BOOL, DWORD)
{
  // Decorations are drawn by the window manager outside the client area, so
  // the window's own size is its client size.
  if (rect == nullptr)
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

LONG_PTR GetWindowLongPtrW(HWND window, int32_t index)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr)
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index)
  {
  case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
  case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
  case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
  case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
  case GWLP_USERDATA: return w->userData;
  default: break;
  }
  // The whole value must fit in the extra bytes. With 16 bytes and an 8-byte LONG_PTR, index 8
  // passes (16 > 16 is false) and index 9 fails. The negative test comes first, since the cast
  // would turn -1 into a huge number.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
  {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  LONG_PTR value;
  // Copied bytewise because the index need not be aligned for a LONG_PTR.
  memcpy(&value, w->extra.data() + index, sizeof(value));
  return value;
}

// Returns the previous value. Zero can therefore be either a genuine old value or a failure, for
// which the last error is set.
LONG_PTR SetWindowLongPtrW(HWND window, int32_t index, LONG_PTR value)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr)
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR previous = 0;
  switch (index)
  {
  case GWLP_WNDPROC:
    previous = reinterpret_cast<LONG_PTR>(w->proc);
    w->proc = reinterpret_cast<WNDPROC>(value);
    return previous;
  case GWL_STYLE:
  {
    // Visibility changes only through ShowWindow.
    previous = static_cast<LONG_PTR>(w->style);
    // Takes every bit from the caller except WS_VISIBLE, which is kept from the current style so
    // that it goes on matching the visible flag.
    w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->style & WS_VISIBLE);
    ApplyNativeStyle(*w);
    return previous;
  }
  case GWL_EXSTYLE:
    previous = static_cast<LONG_PTR>(w->exStyle);
    w->exStyle = static_cast<DWORD>(value);
    return previous;
  case GWLP_USERDATA:
    previous = w->userData;
    w->userData = value;
    return previous;
  default: break;
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size())
  {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  memcpy(&previous, w->extra.data() + index, sizeof(previous));
  memcpy(w->extra.data() + index, &value, sizeof(value));
  return previous;
}

// Supports GCL_STYLE alone and answers from the copy the window took of its class style at
// creation.
ULONG_PTR GetClassLongPtrW(HWND window, int32_t index)
{
  WindowInfo info;
  if (!GetWindowInfo(window, info))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (index != GCL_STYLE)
  {
    SetLastError(ERROR_INVALID_INDEX);
    return 0;
  }
  return info.classStyle;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr)
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId != nullptr)
    *processId = static_cast<DWORD>(getpid());
  return w->threadId;
}

// Supplies the results the rest of the code relies on: a nonzero WM_NCCREATE lets creation
// continue, activation moves the focus, and WM_PAINT clears the invalid flag, without which
// FindWindowToPaint would keep returning the window.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM)
{
  switch (message)
  {
  case WM_NCCREATE:
    return TRUE;
  case WM_CLOSE:
    DestroyWindow(window);
    return 0;
  case WM_ACTIVATE:
    if (LOWORD(wParam) != WA_INACTIVE)
      SetFocus(window);
    return 0;
  case WM_PAINT:
    ValidateRect(window, nullptr);
    return 0;
  case WM_SYSCOMMAND:
    // The low four bits are masked off before the comparison, so 0xF063 is treated as 0xF060.
    if ((wParam & 0xFFF0) == SC_CLOSE)
      SendMessageW(window, WM_CLOSE, 0, 0);
    return 0;
  default:
    return 0;
  }
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return proc != nullptr ? proc(window, message, wParam, lParam) : 0;
}

// Works on the calling thread's queue and accepts only that thread's windows, or null to
// deactivate. Null is returned on failure and also when nothing was active before.
HWND SetActiveWindow(HWND window)
{
  ThreadQueue& queue = CurrentQueue();
  if (window != nullptr && !IsOwnWindow(window))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND previous = queue.activeWindow;
  if (previous == window)
    return previous;
  // Set before any message goes out: the default WM_ACTIVATE handling calls SetFocus, which must
  // find the window already active or it would call back here.
  queue.activeWindow = window;
  if (previous != nullptr && IsWindow(previous))
    Send(previous, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(window));
  if (window != nullptr)
    Send(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
  // The focus never stays with a window that is no longer active.
  if (queue.focusWindow != nullptr && queue.focusWindow != queue.activeWindow)
  {
    HWND lost = queue.focusWindow;
    queue.focusWindow = nullptr;
    if (IsWindow(lost))
      Send(lost, WM_KILLFOCUS, 0, 0);
  }
  return previous;
}

HWND GetActiveWindow()
{
  return CurrentQueue().activeWindow;
}

BOOL SetForegroundWindow(HWND window)
{
  if (!IsOwnWindow(window))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  SetActiveWindow(window);
  return TRUE;
}

// Activates the window first if needed, then moves the focus. Null removes the focus and leaves
// the active window as it is.
HWND SetFocus(HWND window)
{
  ThreadQueue& queue = CurrentQueue();
  if (window != nullptr && !IsOwnWindow(window))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND previous = queue.focusWindow;
  if (previous == window)
    return previous;
  if (window != nullptr && queue.activeWindow != window)
  {
    SetActiveWindow(window);
    // The default handling of WM_ACTIVATE may already have given this window the focus; going on
    // would send WM_SETFOCUS twice.
    if (queue.focusWindow == window)
      return previous;
  }
  if (previous != nullptr && IsWindow(previous))
    Send(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
  queue.focusWindow = window;
  if (window != nullptr)
    Send(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  return previous;
}

HWND GetFocus()
{
  return CurrentQueue().focusWindow;
}

// Ignores the rectangle and marks the whole window. A null window marks every window of the
// calling thread, hidden ones included; those are painted only once they are visible.
BOOL InvalidateRect(HWND window, const RECT*, BOOL)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  if (window == nullptr)
  {
    DWORD self = ::GetCurrentThreadId();
    for (auto& entry : T().windows)
    {
      if (entry.second->threadId == self)
        entry.second->invalid = true;
    }
    return TRUE;
  }
  WindowRecord* w = Find(window);
  if (w == nullptr)
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->invalid = true;
  return TRUE;
}

BOOL ValidateRect(HWND window, const RECT*)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr)
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->invalid = false;
  return TRUE;
}

// Sends WM_PAINT directly instead of waiting for the message loop, and does nothing for a hidden
// or valid window.
BOOL UpdateWindow(HWND window)
{
  WindowInfo info;
  if (!GetWindowInfo(window, info))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (info.visible && info.invalid)
    Send(window, WM_PAINT, 0, 0);
  return TRUE;
}

// Takes in an activation change reported from outside. The queue is updated at once but the
// messages are posted, so handlers run later from the message loop. It must run on the window's
// own thread; otherwise it returns without effect.
void NotifyWindowActivated(HWND window, bool active)
{
  ThreadQueue& queue = CurrentQueue();
  if (!IsOwnWindow(window))
    return;
  if (!active)
  {
    if (queue.activeWindow != window)
      return;
    queue.activeWindow = nullptr;
    PostMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    if (queue.focusWindow == window)
    {
      queue.focusWindow = nullptr;
      PostMessageW(window, WM_KILLFOCUS, 0, 0);
    }
    return;
  }
  if (queue.activeWindow == window)
    return;
  HWND previous = queue.activeWindow;
  // The recursive call clears the old active window and posts its WM_ACTIVATE and WM_KILLFOCUS, so
  // these are queued ahead of the new window's activation.
  if (previous != nullptr)
    NotifyWindowActivated(previous, false);
  queue.activeWindow = window;
  PostMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
}

void NotifyWindowResized(HWND window, int32_t width, int32_t height)
{
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr)
      return;
    w->width = width;
    w->height = height;
  }
  // Width goes in the low word and height in the high word: 800 by 600 becomes 0x02580320. The
  // record is updated first, so GetClientRect already agrees when the message is handled.
  PostMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(width), static_cast<WORD>(height)));
}

void NotifyWindowExposed(HWND window)
{
  InvalidateRect(window, nullptr, FALSE);
}

// The null test matters because windows without a native window store null and would otherwise
// match.
HWND FindWindowForNative(void* native)
{
  if (native == nullptr)
    return nullptr;
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  for (auto& entry : T().windows)
  {
    if (entry.second->native == native)
      return entry.first;
  }
  return nullptr;
}

void* GetNativeWindow(HWND window)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  return w != nullptr ? w->native : nullptr;
}

// Adds up parent positions until it reaches a window without WS_CHILD, whose position is already
// in screen coordinates. A 100 by 50 child at 10,20 in a top-level window at 300,200 gives 310,
// 220, 410, 270.
BOOL GetWindowRect(HWND window, RECT* rect)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr || rect == nullptr)
  {
    SetLastError(w == nullptr ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  int32_t x = w->x;
  int32_t y = w->y;
  // A child sits inside its parents' client areas.
  for (WindowRecord* child = w; (child->style & WS_CHILD) != 0;)
  {
    WindowRecord* parent = Find(child->parent);
    if (parent == nullptr)
      break;
    x += parent->x;
    y += parent->y;
    child = parent;
  }
  *rect = RECT{x, y, x + w->width, y + w->height};
  return TRUE;
}

// Works out the target under the lock, moves the native window without it, and stores the new
// placement only if that succeeded.
BOOL SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t width, int32_t height, UINT flags)
{
  void* native = nullptr;
  Win32DisplayBackend* backend = nullptr;
  int32_t newX, newY, newWidth, newHeight;
  bool moved, resized;
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    WindowRecord* w = Find(window);
    if (w == nullptr)
    {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    if (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST)
    {
      const DWORD exStyle = insertAfter == HWND_TOPMOST ? (w->exStyle | WS_EX_TOPMOST) : (w->exStyle & ~WS_EX_TOPMOST);
      if (exStyle != w->exStyle)
      {
        w->exStyle = exStyle;
        ApplyNativeStyle(*w);
      }
    }
    newX = (flags & SWP_NOMOVE) != 0 ? w->x : x;
    newY = (flags & SWP_NOMOVE) != 0 ? w->y : y;
    newWidth = (flags & SWP_NOSIZE) != 0 ? w->width : std::max(width, 0);
    newHeight = (flags & SWP_NOSIZE) != 0 ? w->height : std::max(height, 0);
    // Compared with the stored placement, so a request for the current position and size neither
    // calls the backend's move nor sends WM_MOVE or WM_SIZE.
    moved = newX != w->x || newY != w->y;
    resized = newWidth != w->width || newHeight != w->height;
    native = w->native;
    backend = T().backend;
  }
  // Windows without a native window, such as children, skip the backend and change only their
  // record.
  if ((moved || resized) && native != nullptr &&
      (backend == nullptr || !backend->MoveNativeWindow(native, newX, newY, newWidth, newHeight)))
  {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(T().mutex);
    // Looked up again because the window may have been destroyed while the lock was released.
    WindowRecord* w = Find(window);
    if (w == nullptr)
    {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    w->x = newX;
    w->y = newY;
    w->width = newWidth;
    w->height = newHeight;
  }
  // Our own call: the procedure hears of it at once, as on Windows.
  if (moved)
    Send(window, WM_MOVE, 0, MAKELPARAM(static_cast<WORD>(newX), static_cast<WORD>(newY)));
  if (resized)
    Send(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(static_cast<WORD>(newWidth), static_cast<WORD>(newHeight)));
  // SW_SHOWNA shows without activating, which is how SWP_NOACTIVATE is honoured.
  if ((flags & SWP_SHOWWINDOW) != 0)
    ShowWindow(window, (flags & SWP_NOACTIVATE) != 0 ? SW_SHOWNA : SW_SHOW);
  return TRUE;
}

HWND GetParent(HWND window)
{
  std::lock_guard<std::recursive_mutex> lock(T().mutex);
  WindowRecord* w = Find(window);
  if (w == nullptr)
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return w->parent;
}

int32_t GetSystemMetrics(int32_t index)
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  int32_t width = 0;
  int32_t height = 0;
  if (backend == nullptr || !backend->GetDesktopSize(width, height))
    return 0;
  // The virtual screen may begin left of or above the primary one, so its origin can be negative:
  // left -1920 and right 1920 give a position of -1920 and a width of 3840.
  RECT virtualScreen;
  if (!backend->GetVirtualScreenRect(virtualScreen))
    virtualScreen = RECT{0, 0, width, height};
  switch (index)
  {
  case SM_CXSCREEN: return width;
  case SM_CYSCREEN: return height;
  case SM_XVIRTUALSCREEN: return virtualScreen.left;
  case SM_YVIRTUALSCREEN: return virtualScreen.top;
  case SM_CXVIRTUALSCREEN: return virtualScreen.right - virtualScreen.left;
  case SM_CYVIRTUALSCREEN: return virtualScreen.bottom - virtualScreen.top;
  default: return 0;
  }
}

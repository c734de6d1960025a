/*
 * Passes UTF-16 text between callers and the display backend's clipboard in global memory blocks,
 * and keeps track of which thread has the clipboard open. Setting text converts the caller's block
 * to UTF-8 for the backend and then takes the block over; getting text converts the other way into
 * a new block that the shared state owns. Emptying, setting, getting and closing need an earlier
 * open on the same thread. A mutex guards that state for the length of each such call.
 */
#include "Platform/Win32/Clipboard.h"
#include "Platform/Win32/Win32Internal.h"
#include "Runtime/Utilities/UTF8.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace
{
// Global memory: a size header in front of the bytes, so the handle is the
// block and GlobalSize needs no table.
struct GlobalBlock
{
  size_t size;
  // The alignment puts the bytes at a multiple of 16 from the block's start, so they are as well
  // aligned as the malloc block itself. The array of one only marks where they begin; GlobalAlloc
  // reserves the real length.
  alignas(16) unsigned char bytes[1];
};

GlobalBlock* BlockOf(HGLOBAL memory)
{
  return static_cast<GlobalBlock*>(memory);
}

struct ClipboardState
{
  std::mutex mutex;
  DWORD openThread = 0;  // 0: closed
  HGLOBAL placed = nullptr;   // the last data placed, owned by the clipboard
  HGLOBAL fetched = nullptr;  // the last data handed out, owned by the clipboard
};

ClipboardState& Clipboard()
{
  static ClipboardState state;
  return state;
}

void Release(HGLOBAL& memory)
{
  // Null is fine here because free ignores it. Clearing the caller's variable keeps a later
  // release from freeing the same block twice.
  GlobalFree(memory);
  memory = nullptr;
}

// The clipboard is open on the calling thread; sets the error otherwise.
bool IsOpenHere(ClipboardState& c)
{
  if (c.openThread != 0 && c.openThread == ::GetCurrentThreadId())
    return true;
  SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
  return false;
}

Win32DisplayBackend* BackendOrFail()
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  if (backend == nullptr)
    SetLastError(ERROR_NOT_SUPPORTED);
  return backend;
}

// The UTF-16 text in global memory, up to its terminator or its end.
std::u16string ReadText(HGLOBAL memory)
{
  const size_t units = GlobalSize(memory) / sizeof(char16_t);
  const char16_t* text = static_cast<const char16_t*>(GlobalLock(memory));
  size_t length = 0;
  // The bound is tested before the unit is read, so text without a terminator stops at the end of
  // the block. An odd last byte is never read: 7 bytes count as 3 units.
  while (length < units && text[length] != 0)
    ++length;
  std::u16string result(text, length);
  GlobalUnlock(memory);
  return result;
}
}

HGLOBAL GlobalAlloc(UINT flags, size_t bytes)
{
  // A request for 0 bytes still reserves one, but the header records 0, so GlobalSize reports what
  // was asked for.
  GlobalBlock* block = static_cast<GlobalBlock*>(malloc(offsetof(GlobalBlock, bytes) + (bytes > 0 ? bytes : 1)));
  if (block == nullptr)
  {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  block->size = bytes;
  if ((flags & GMEM_ZEROINIT) != 0)
    memset(block->bytes, 0, bytes);
  return block;
}

void* GlobalLock(HGLOBAL memory)
{
  return memory != nullptr ? BlockOf(memory)->bytes : nullptr;
}

BOOL GlobalUnlock(HGLOBAL)
{
  // Memory never moves here, so there is no lock count to keep: FALSE is
  // Windows' answer for memory that is no longer locked.
  SetLastError(ERROR_SUCCESS);
  return FALSE;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
  free(memory);
  return nullptr;
}

size_t GlobalSize(HGLOBAL memory)
{
  return memory != nullptr ? BlockOf(memory)->size : 0;
}

BOOL OpenClipboard(HWND)
{
  ClipboardState& c = Clipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  const DWORD thread = ::GetCurrentThreadId();
  // Only another thread is refused. Opening again on the owning thread succeeds and is not
  // counted, so one close ends it.
  if (c.openThread != 0 && c.openThread != thread)
  {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  c.openThread = thread;
  return TRUE;
}

BOOL CloseClipboard()
{
  ClipboardState& c = Clipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!IsOpenHere(c))
    return FALSE;
  // Only the fetched block ends with the session; the placed one stays until the clipboard is
  // emptied or other data is set.
  Release(c.fetched);
  c.openThread = 0;
  return TRUE;
}

BOOL EmptyClipboard()
{
  ClipboardState& c = Clipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!IsOpenHere(c))
    return FALSE;
  Win32DisplayBackend* backend = BackendOrFail();
  if (backend == nullptr || !backend->SetClipboardText(""))
    return FALSE;
  // Both blocks are freed only after the backend has accepted the empty text, so a failure leaves
  // earlier handles valid.
  Release(c.placed);
  Release(c.fetched);
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
  ClipboardState& c = Clipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!IsOpenHere(c))
    return nullptr;
  if (format != CF_UNICODETEXT || data == nullptr)
  {
    SetLastError(format != CF_UNICODETEXT ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string text = ReadText(data);
  Win32DisplayBackend* backend = BackendOrFail();
  if (backend == nullptr || !backend->SetClipboardText(win32::Utf16ToUtf8(text.c_str()).c_str()))
  {
    if (backend != nullptr)
      SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Ownership changes hands only here, once the backend has the text; the returns above leave the
  // block untouched.
  Release(c.placed);
  c.placed = data;
  return data;
}

HANDLE GetClipboardData(UINT format)
{
  ClipboardState& c = Clipboard();
  std::lock_guard<std::mutex> lock(c.mutex);
  if (!IsOpenHere(c))
    return nullptr;
  Win32DisplayBackend* backend = BackendOrFail();
  std::string utf8;
  std::u16string text;
  if (format != CF_UNICODETEXT || backend == nullptr || !backend->GetClipboardText(utf8) ||
      !Utf8ToUtf16String(utf8, text))
    return nullptr;
  // One unit more than the text holds the terminator: two units of text need 6 bytes.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(char16_t));
  if (memory == nullptr)
    return nullptr;
  memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(char16_t));
  GlobalUnlock(memory);
  // The earlier block goes only once the new one is filled. A successful fetch therefore ends the
  // previous handle, while a failed one leaves it valid.
  Release(c.fetched);
  c.fetched = memory;
  return memory;
}

BOOL IsClipboardFormatAvailable(UINT format)
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  std::string utf8;
  return format == CF_UNICODETEXT && backend != nullptr && backend->GetClipboardText(utf8) ? TRUE : FALSE;
}

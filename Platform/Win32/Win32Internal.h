#pragma once
// Shared state of the window layer: the per-thread message queues and the
// process-wide window and class tables. Only the layer's own sources include it.

#include "Platform/Win32/Win32Backend.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win32
{
struct ThreadQueue;

// A message sent to a window of another thread; the sender waits for done.
struct SentMessage
{
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  LRESULT result = 0;
  bool done = false;
  std::shared_ptr<ThreadQueue> sender;
};

struct ThreadQueue
{
  DWORD threadId = 0;
  std::mutex mutex;
  std::condition_variable wake;
  // Guarded by mutex:
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  bool quitPosted = false;
  int32_t quitCode = 0;
  bool alive = true;
  uint64_t sequence = 0;  // bumped by every post, send and quit, so a waiter misses none
  // Owner thread only:
  HWND activeWindow = nullptr;
  HWND focusWindow = nullptr;
  std::vector<Win32EventSource*> sources;
};

// The calling thread's queue, made on first use.
ThreadQueue& CurrentQueue();
std::shared_ptr<ThreadQueue> CurrentQueuePtr();
std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId);

// Appends a posted message and wakes the owner; false when the thread is gone.
bool PostToQueue(ThreadQueue& queue, const MSG& msg);
// Forgets posted messages of a destroyed window.
void DropWindowMessages(ThreadQueue& queue, HWND window);

// Window table access (each takes the table lock for its own duration).
struct WindowInfo
{
  WNDPROC proc = nullptr;
  DWORD threadId = 0;
  std::shared_ptr<ThreadQueue> queue;
  UINT classStyle = 0;
  bool visible = false;
  bool invalid = false;
};
bool GetWindowInfo(HWND window, WindowInfo& info);
// The first visible, invalid window of the thread that passes the filter.
HWND FindWindowToPaint(DWORD threadId, HWND filter);

// Calls the window procedure: directly on the owning thread, otherwise through
// the owner's queue while the caller waits.
LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

DWORD CurrentTimeMs();
std::string Utf16ToUtf8(const WCHAR* text);
}

// Per-thread message queues: posted and sent messages, the quit flag, paint
// requests, and the wait that pumps the thread's event sources.
#include "Platform/Win32/Win32Internal.h"
#include "Runtime/Utilities/UTF8.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <unistd.h>
#include <sys/syscall.h>
#include <unordered_map>

namespace win32
{
namespace
{
// Guards the map from thread id to queue. The map holds weak references, so an entry alone does
// not keep a queue alive.
std::mutex gQueuesMutex;
std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>>& Queues()
{
  static std::unordered_map<DWORD, std::weak_ptr<ThreadQueue>> queues;
  return queues;
}

thread_local DWORD tLastError = 0;

// Owns the calling thread's queue; when the thread ends, senders still waiting
// on it are released with result 0.
struct QueueHolder
{
  std::shared_ptr<ThreadQueue> queue;
  ~QueueHolder()
  {
    if (!queue)
      return;
    {
      std::lock_guard<std::mutex> lock(gQueuesMutex);
      // Unlisted first, so FindQueue stops handing this queue out before it is marked dead.
      Queues().erase(queue->threadId);
    }
    std::deque<std::shared_ptr<SentMessage>> pending;
    {
      std::lock_guard<std::mutex> lock(queue->mutex);
      // The flag is cleared and the sent list taken under one lock. A sender therefore either
      // queued its item before this and is released below, or sees alive as false and returns 0
      // without waiting.
      queue->alive = false;
      pending.swap(queue->sent);
      queue->posted.clear();
    }
    for (auto& item : pending)
    {
      // The done flag and the result belong to the sender's mutex, not to this queue's. Setting
      // them under it keeps the sender from missing the wake between its check and its wait.
      std::lock_guard<std::mutex> lock(item->sender->mutex);
      item->result = 0;
      item->done = true;
      item->sender->wake.notify_all();
    }
  }
};
thread_local QueueHolder tQueue;

// A range of 0 to 0 lets every message number through; otherwise both ends are included. A null
// window filter matches everything, and -1 matches only messages that carry no window.
bool MatchesFilter(const MSG& msg, HWND filter, UINT filterMin, UINT filterMax)
{
  if (filterMin != 0 || filterMax != 0)
  {
    if (msg.message < filterMin || msg.message > filterMax)
      return false;
  }
  if (filter == nullptr)
    return true;
  if (filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
    return msg.hwnd == nullptr;
  return msg.hwnd == filter;
}

// Runs the messages other threads sent to this one and hands each result back to its waiting
// sender. The queue's lock is not held during the window procedure, which may itself post, send or
// pump.
void ProcessSentMessages(ThreadQueue& queue)
{
  for (;;)
  {
    std::shared_ptr<SentMessage> item;
    {
      std::lock_guard<std::mutex> lock(queue.mutex);
      if (queue.sent.empty())
        return;
      item = queue.sent.front();
      queue.sent.pop_front();
    }
    // The window is looked up again at this point, so one destroyed since the send yields 0 and
    // the sender is still released.
    LRESULT result = SendToWindow(item->window, item->message, item->wParam, item->lParam);
    std::lock_guard<std::mutex> lock(item->sender->mutex);
    item->result = result;
    item->done = true;
    item->sender->wake.notify_all();
  }
}

void PumpSources(ThreadQueue& queue)
{
  // A source may remove itself while pumping; walk a copy.
  std::vector<Win32EventSource*> sources = queue.sources;
  for (Win32EventSource* source : sources)
  {
    // An earlier source in the walk may have removed a later one, so the copied pointer is used
    // only while the live list still contains it.
    if (std::find(queue.sources.begin(), queue.sources.end(), source) != queue.sources.end())
      source->PumpEvents();
  }
}

int32_t PollInterval(const ThreadQueue& queue)
{
  // -1 means that no source asks for polling. Negative intervals are skipped and the shortest
  // other one wins: 16, -1 and 5 give 5.
  int32_t interval = -1;
  for (const Win32EventSource* source : queue.sources)
  {
    int32_t ms = source->GetPollIntervalMs();
    if (ms >= 0 && (interval < 0 || ms < interval))
      interval = ms;
  }
  return interval;
}

// Takes the next message that passes the filter: posted messages first, then
// the quit message, then a paint request. Reports the queue's sequence number
// seen, so a following wait notices anything that arrives after the look.
bool TakeMessage(ThreadQueue& queue, MSG* msg, HWND filter, UINT filterMin, UINT filterMax, UINT remove, uint64_t& sequence)
{
  {
    std::lock_guard<std::mutex> lock(queue.mutex);
    // Read under the same lock as the search, so a message that arrives after a fruitless look is
    // sure to change the number that WaitForMore compares.
    sequence = queue.sequence;
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it)
    {
      if (!MatchesFilter(*it, filter, filterMin, filterMax))
        continue;
      *msg = *it;
      if (remove & PM_REMOVE)
        queue.posted.erase(it);
      return true;
    }
    // Reached only when no posted message passed the filter, so a pending quit does not overtake
    // matching messages. When the range excludes WM_QUIT, the flag stays set for a later call.
    if (queue.quitPosted && (filterMin == 0 && filterMax == 0 ? true : (WM_QUIT >= filterMin && WM_QUIT <= filterMax)))
    {
      *msg = MSG{};
      msg->message = WM_QUIT;
      msg->wParam = static_cast<WPARAM>(static_cast<intptr_t>(queue.quitCode));
      msg->time = CurrentTimeMs();
      if (remove & PM_REMOVE)
        queue.quitPosted = false;
      return true;
    }
  }
  if (filterMin == 0 && filterMax == 0 ? true : (WM_PAINT >= filterMin && WM_PAINT <= filterMax))
  {
    HWND paint = FindWindowToPaint(queue.threadId, filter);
    if (paint != nullptr)
    {
      // A paint request stays until the window is validated.
      *msg = MSG{};
      msg->hwnd = paint;
      msg->message = WM_PAINT;
      msg->time = CurrentTimeMs();
      return true;
    }
  }
  return false;
}

// Blocks until something arrives after the given sequence number, or until the
// shortest poll interval of the thread's sources passes.
void WaitForMore(ThreadQueue& queue, uint64_t sequence)
{
  int32_t interval = PollInterval(queue);
  std::unique_lock<std::mutex> lock(queue.mutex);
  // If the look saw 7 and a post has since made it 8, the wait returns at once instead of sleeping
  // through that message. The same test filters out spurious wakeups.
  auto arrived = [&] { return queue.sequence != sequence; };
  // Without a polled source the wait has no time limit. With one it may return with nothing new,
  // and the caller has to pump and look again.
  if (interval < 0)
    queue.wake.wait(lock, arrived);
  else
    queue.wake.wait_for(lock, std::chrono::milliseconds(interval), arrived);
}

bool IsValidFilter(HWND filter)
{
  if (filter == nullptr || filter == reinterpret_cast<HWND>(static_cast<intptr_t>(-1)))
    return true;
  return IsWindow(filter) != FALSE;
}
}

// The reference stays valid until the calling thread ends, because the thread's holder owns the
// queue.
ThreadQueue& CurrentQueue()
{
  return *CurrentQueuePtr();
}

std::shared_ptr<ThreadQueue> CurrentQueuePtr()
{
  // A thread gets its queue on first use, and only then can FindQueue see it; PostThreadMessageW
  // to a thread that has not got this far fails.
  if (!tQueue.queue)
  {
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = ::GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(gQueuesMutex);
    Queues()[queue->threadId] = queue;
    tQueue.queue = queue;
  }
  return tQueue.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId)
{
  std::lock_guard<std::mutex> lock(gQueuesMutex);
  auto it = Queues().find(threadId);
  // Locking the weak reference gives the caller a share in the queue, so it outlives the thread's
  // exit while in use; null when the thread is unknown or the queue is gone.
  return it == Queues().end() ? nullptr : it->second.lock();
}

// False once the owning thread has ended. The sequence number rises under the lock along with the
// push, which is what a waiting thread tests.
bool PostToQueue(ThreadQueue& queue, const MSG& msg)
{
  std::lock_guard<std::mutex> lock(queue.mutex);
  if (!queue.alive)
    return false;
  queue.posted.push_back(msg);
  ++queue.sequence;
  queue.wake.notify_all();
  return true;
}

// Removes posted messages only. Messages sent from other threads stay queued, so their senders
// still get an answer.
void DropWindowMessages(ThreadQueue& queue, HWND window)
{
  std::lock_guard<std::mutex> lock(queue.mutex);
  queue.posted.erase(std::remove_if(queue.posted.begin(), queue.posted.end(),
                                    [window](const MSG& m) { return m.hwnd == window; }),
                     queue.posted.end());
}

// On the window's own thread this is a direct call of its procedure, ahead of anything posted. For
// another thread's window the message is queued there and the caller blocks until that thread
// handles it or ends.
LRESULT SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  WindowInfo info;
  if (!GetWindowInfo(window, info))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (info.threadId == ::GetCurrentThreadId())
    return info.proc != nullptr ? info.proc(window, message, wParam, lParam) : 0;

  std::shared_ptr<ThreadQueue> self = CurrentQueuePtr();
  auto item = std::make_shared<SentMessage>();
  item->window = window;
  item->message = message;
  item->wParam = wParam;
  item->lParam = lParam;
  // The item shares ownership of the sender's queue, so the mutex and condition the receiver
  // signals exist for as long as the item does.
  item->sender = self;
  {
    std::lock_guard<std::mutex> lock(info.queue->mutex);
    if (!info.queue->alive)
      return 0;
    info.queue->sent.push_back(item);
    ++info.queue->sequence;
    info.queue->wake.notify_all();
  }
  // While waiting, answer messages sent to this thread, so two threads that
  // send to each other do not deadlock.
  for (;;)
  {
    ProcessSentMessages(*self);
    std::unique_lock<std::mutex> lock(self->mutex);
    if (item->done)
      return item->result;
    // Wakes for the reply or for a new incoming message; in the second case the loop goes round
    // and answers it before waiting again. Posted messages are not handled here.
    self->wake.wait(lock, [&] { return item->done || !self->sent.empty(); });
    if (item->done)
      return item->result;
  }
}

DWORD CurrentTimeMs()
{
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Counts from the monotonic clock, so changes to the wall clock do not move it. The cast keeps
  // the low bits: with a 32-bit DWORD the value wraps after about 49.7 days, so compare times by
  // unsigned difference.
  return static_cast<DWORD>(static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u);
}

std::string Utf16ToUtf8(const WCHAR* text)
{
  std::string out;
  if (text == nullptr)
    return out;
  const char16_t* source = text;
  const char16_t* end = text;
  while (*end != 0)
    ++end;
  uint8_t chunk[256];
  while (source < end)
  {
    uint8_t* target = chunk;
    // Advances both pointers past what it converted. When the 256-byte chunk fills up, source is
    // still short of end and the loop carries on with an empty chunk.
    UtfConversionResult result = ::Utf16ToUtf8(&source, end, &target, chunk + sizeof(chunk), false);
    out.append(reinterpret_cast<const char*>(chunk), size_t(target - chunk));
    // A lone surrogate has no UTF-8 form: the replacement character stands in for it.
    if (result == kUtfSourceIllegal || result == kUtfSourceExhausted)
    {
      out += "\xEF\xBF\xBD";
      // Steps over the one bad unit; without this the same unit would be met again and the loop
      // would not end.
      ++source;
    }
  }
  return out;
}

DWORD GetLastErrorValue() { return tLastError; }
void SetLastErrorValue(DWORD error) { tLastError = error; }
}

using namespace win32;

DWORD GetLastError()
{
  return GetLastErrorValue();
}

void SetLastError(DWORD error)
{
  SetLastErrorValue(error);
}

DWORD GetCurrentThreadId()
{
  return static_cast<DWORD>(syscall(SYS_gettid));
}

void AddWin32EventSource(Win32EventSource* source)
{
  // The source belongs to the calling thread and is pumped only there, which is why the list needs
  // no lock. Adding it twice pumps it twice; removal, from the same thread, takes out every entry.
  CurrentQueue().sources.push_back(source);
}

void RemoveWin32EventSource(Win32EventSource* source)
{
  auto& sources = CurrentQueue().sources;
  sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT removeMessage)
{
  if (msg == nullptr || !IsValidFilter(window))
  {
    SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ThreadQueue& queue = CurrentQueue();
  ProcessSentMessages(queue);
  PumpSources(queue);
  // Pumping can take a while or wait on other threads, so messages sent in the meantime are
  // answered before the look at the queue.
  ProcessSentMessages(queue);
  uint64_t sequence = 0;
  return TakeMessage(queue, msg, window, filterMin, filterMax, removeMessage, sequence) ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax)
{
  if (msg == nullptr || !IsValidFilter(window))
  {
    SetLastError(msg == nullptr ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
    // An error is -1, which is not FALSE: a loop that tests only for nonzero would keep running on
    // it.
    return -1;
  }
  ThreadQueue& queue = CurrentQueue();
  for (;;)
  {
    ProcessSentMessages(queue);
    PumpSources(queue);
    ProcessSentMessages(queue);
    uint64_t sequence = 0;
    if (TakeMessage(queue, msg, window, filterMin, filterMax, PM_REMOVE, sequence))
      return msg->message == WM_QUIT ? FALSE : TRUE;
    // May return because a poll interval passed, so the loop starts over with the sources rather
    // than only looking at the queue.
    WaitForMore(queue, sequence);
  }
}

BOOL WaitMessage()
{
  ThreadQueue& queue = CurrentQueue();
  ProcessSentMessages(queue);
  PumpSources(queue);
  MSG msg;
  uint64_t sequence = 0;
  // Looks without removing, so the message is still there for the next GetMessageW or
  // PeekMessageW. After one wait the function returns TRUE even if only the poll interval ran out.
  if (TakeMessage(queue, &msg, nullptr, 0, 0, PM_NOREMOVE, sequence))
    return TRUE;
  WaitForMore(queue, sequence);
  return TRUE;
}

BOOL TranslateMessage(const MSG* msg)
{
  if (msg == nullptr)
    return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_KEYUP && msg->message != WM_SYSKEYDOWN && msg->message != WM_SYSKEYUP)
    return FALSE;
  // Printable text arrives from the display as WM_CHAR already; the keys that
  // produce control characters are translated here.
  if (msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN)
  {
    WPARAM character = 0;
    switch (msg->wParam)
    {
    case VK_BACK: character = 0x08; break;
    case VK_TAB: character = 0x09; break;
    case VK_RETURN: character = 0x0D; break;
    case VK_ESCAPE: character = 0x1B; break;
    default: break;
    }
    if (character != 0)
    {
      // The copy keeps the window, lParam and time of the key message. It goes to the back of the
      // queue, behind messages already posted.
      MSG charMsg = *msg;
      charMsg.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
      charMsg.wParam = character;
      PostToQueue(CurrentQueue(), charMsg);
    }
  }
  return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg)
{
  if (msg == nullptr || msg->hwnd == nullptr)
    return 0;
  WindowInfo info;
  if (!GetWindowInfo(msg->hwnd, info))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // A window procedure runs only on the thread that owns the window, so a message for another
  // thread's window is refused here.
  if (info.threadId != ::GetCurrentThreadId())
  {
    SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
    return 0;
  }
  return info.proc != nullptr ? info.proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  MSG msg{};
  msg.hwnd = window;
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = CurrentTimeMs();
  // With no window the message goes to the calling thread's own queue; DispatchMessageW then
  // ignores it, so the message loop must handle it itself.
  if (window == nullptr)
    return PostToQueue(CurrentQueue(), msg) ? TRUE : FALSE;
  WindowInfo info;
  if (!GetWindowInfo(window, info))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!PostToQueue(*info.queue, msg))
  {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam)
{
  std::shared_ptr<ThreadQueue> queue = FindQueue(threadId);
  MSG msg{};
  msg.message = message;
  msg.wParam = wParam;
  msg.lParam = lParam;
  msg.time = CurrentTimeMs();
  if (!queue || !PostToQueue(*queue, msg))
  {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return FALSE;
  }
  return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  return SendToWindow(window, message, wParam, lParam);
}

void PostQuitMessage(int32_t exitCode)
{
  ThreadQueue& queue = CurrentQueue();
  std::lock_guard<std::mutex> lock(queue.mutex);
  // Quit is a flag, not a queued message, so messages already posted come out first. A second call
  // before the flag is taken replaces the exit code.
  queue.quitPosted = true;
  queue.quitCode = exitCode;
  ++queue.sequence;
  queue.wake.notify_all();
}

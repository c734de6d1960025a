/*
 * Exercises the per-thread message queue, cross-thread sends, input pumped from a display backend,
 * and a few neighbouring calls for the cursor, message boxes and timer periods. Windows of a small
 * echo class receive the messages, and the test thread owns them, so it must be the one that
 * fetches. Posted messages wait in the queue until peeked or got, while sent ones run the window
 * procedure directly and return its result.
 */
#include "Platform/Win32/WinUser.h"
#include "Platform/Win32/TimeApi.h"
#include "Tests/Support/FakeWin32Backend.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
// Thread that last ran EchoProc for WM_USER. It needs no lock as long as the procedure runs on the
// window's owner, which is also the thread that reads it.
DWORD gProcThread = 0;
LRESULT EchoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_USER)
  {
    gProcThread = GetCurrentThreadId();
    return static_cast<LRESULT>(wParam * 2);
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// Registers the window class for one test's scope; windows made by MakeWindow must be destroyed
// before it goes away.
struct EchoClass
{
  EchoClass()
  {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EchoProc;
    wc.lpszClassName = u"EchoClass";
    RegisterClassW(&wc);
  }
  ~EchoClass() { UnregisterClassW(u"EchoClass", nullptr); }
};

HWND MakeWindow()
{
  return CreateWindowExW(0, u"EchoClass", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
}

// Takes whatever is left in this thread's queue without dispatching it, so that a later test
// starts with an empty queue.
void Drain()
{
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
  {
  }
}
}

TEST(MessageQueue, PostedMessagesComeInOrderFilteredAndTheQuitMessageLast)
{
  EchoClass cls;
  HWND a = MakeWindow();
  HWND b = MakeWindow();
  // The quit message is posted first on purpose: it must still be handed out only after the other
  // posted messages are gone.
  PostQuitMessage(3);
  PostMessageW(a, WM_USER + 1, 1, 0);
  PostMessageW(b, WM_USER + 2, 2, 0);
  PostThreadMessageW(GetCurrentThreadId(), WM_USER + 3, 3, 0);

  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(WM_USER + 1, msg.message) << "no-remove leaves the message in place";
  // The window filter may reach past older messages, so b's message is taken while a's stays
  // queued.
  ASSERT_TRUE(PeekMessageW(&msg, b, 0, 0, PM_REMOVE));
  EXPECT_EQ(WM_USER + 2, msg.message);
  // A window handle of -1 selects only messages posted to the thread itself, which carry no
  // window.
  ASSERT_TRUE(PeekMessageW(&msg, reinterpret_cast<HWND>(static_cast<intptr_t>(-1)), 0, 0, PM_REMOVE));
  EXPECT_EQ(WM_USER + 3, msg.message);
  EXPECT_EQ(nullptr, msg.hwnd);
  // WM_USER + 1 and the quit request are both still pending, yet neither may pass this range.
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_USER + 5, WM_USER + 9, PM_REMOVE));
  ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(WM_USER + 1, msg.message);
  EXPECT_EQ(a, msg.hwnd);
  // GetMessageW returns FALSE for the quit message, whose wParam is the exit code 3 given to
  // PostQuitMessage.
  EXPECT_EQ(FALSE, GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(static_cast<UINT>(WM_QUIT), msg.message);
  EXPECT_EQ(3u, msg.wParam);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the quit message is taken once";

  // An error is -1, not FALSE, so a loop that only tests for nonzero would keep running on it.
  EXPECT_EQ(-1, GetMessageW(&msg, reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4)), 0, 0));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
  DestroyWindow(a);
  DestroyWindow(b);
  EXPECT_FALSE(PostMessageW(a, WM_USER, 0, 0));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
}

TEST(MessageQueue, WaitingThreadWakesForAPostFromAnotherThread)
{
  EchoClass cls;
  HWND w = MakeWindow();
  // The post may land before or after the wait below begins; both orders must deliver it.
  std::thread poster([w] { PostMessageW(w, WM_USER + 7, 42, -42); });
  MSG msg;
  ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
  poster.join();
  EXPECT_EQ(WM_USER + 7, msg.message);
  EXPECT_EQ(42u, msg.wParam);
  EXPECT_EQ(-42, msg.lParam) << "LPARAM keeps its sign and width";
  DestroyWindow(w);
}

TEST(MessageQueue, SentMessagesRunOnTheOwnersThreadAndAnswer)
{
  EchoClass cls;
  HWND w = MakeWindow();
  EXPECT_EQ(10, SendMessageW(w, WM_USER, 5, 0));
  EXPECT_EQ(GetCurrentThreadId(), gProcThread);

  std::atomic<LRESULT> answer{0};
  DWORD self = GetCurrentThreadId();
  // SendMessageW blocks this thread until the owner has run EchoProc, giving 21 * 2 = 42. Posting
  // only afterwards means the owner's GetMessageW cannot return before the answer is stored.
  std::thread sender([&] {
    answer = SendMessageW(w, WM_USER, 21, 0);
    PostThreadMessageW(self, WM_USER + 9, 0, 0);
  });
  // The owner answers sent messages while it waits for posted ones.
  MSG msg;
  ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
  sender.join();
  EXPECT_EQ(WM_USER + 9, msg.message);
  EXPECT_EQ(42, answer.load());
  EXPECT_EQ(self, gProcThread);
  EXPECT_EQ(self, GetWindowThreadProcessId(w, nullptr));
  DestroyWindow(w);
}

TEST(MessageQueue, EventSourcesArePumpedByPeekAndWait)
{
  EchoClass cls;
  HWND w = MakeWindow();
  {
    // The inner scope ends the backend before the window is destroyed.
    FakeWin32Backend backend;
    backend.QueueMessage(w, WM_KEYDOWN, VK_RETURN, 1);
    MSG msg;
    ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(static_cast<UINT>(WM_KEYDOWN), msg.message);
    // Return is translated here: it queues a WM_CHAR with code 0x0D and the same lParam, which the
    // next peek fetches.
    EXPECT_TRUE(TranslateMessage(&msg));
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_CHAR), msg.message);
    EXPECT_EQ(0x0Du, msg.wParam);
    EXPECT_EQ(1, msg.lParam);

    msg.message = WM_KEYDOWN;
    msg.wParam = 'A';
    EXPECT_TRUE(TranslateMessage(&msg)) << "letters come as text from the display, not from here";
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    msg.message = WM_MOUSEMOVE;
    EXPECT_FALSE(TranslateMessage(&msg));
    EXPECT_GT(backend.pumpCount, 0);
  }
  DestroyWindow(w);
  Drain();
}

TEST(Cursor, DisplayCounterChangesVisibilityOnlyWhenCrossingZero)
{
  FakeWin32Backend backend;
  // The counter starts at 0 and the cursor shows while it is 0 or more. It runs -1, -2, -1, 0, 1,
  // 0, so only the first step hides the cursor and only the fourth shows it again.
  EXPECT_EQ(-1, ShowCursor(FALSE));
  EXPECT_EQ(-2, ShowCursor(FALSE));
  EXPECT_EQ(-1, ShowCursor(TRUE));
  EXPECT_EQ(0, ShowCursor(TRUE));
  EXPECT_EQ(1, ShowCursor(TRUE));
  EXPECT_EQ(0, ShowCursor(FALSE));
  EXPECT_EQ((std::vector<bool>{false, true}), backend.cursorVisibility);

  // A rectangle with equal edges pins the cursor to the single point 100, 50.
  RECT point{100, 50, 100, 50};
  EXPECT_TRUE(ClipCursor(&point));
  RECT got;
  ASSERT_TRUE(GetClipCursor(&got));
  EXPECT_EQ(100, got.left);
  EXPECT_EQ(50, got.bottom);
  EXPECT_TRUE(ClipCursor(nullptr));
  ASSERT_TRUE(GetClipCursor(&got));
  // With the clip released, the reported rectangle is far larger than a screen instead of being
  // empty.
  EXPECT_LT(got.left, -100000);
  ASSERT_EQ(2u, backend.cursorClips.size());
  EXPECT_TRUE(backend.cursorClips[0].has_value());
  EXPECT_FALSE(backend.cursorClips[1].has_value());
}

TEST(MessageBox, ShownThroughTheBackendOrFailsWithoutOne)
{
  EXPECT_EQ(0, MessageBoxA(nullptr, "text", "Error", MB_OK));
  EXPECT_EQ(ERROR_NOT_SUPPORTED, GetLastError());

  FakeWin32Backend backend;
  backend.messageBoxAnswer = IDNO;
  EXPECT_EQ(IDNO, MessageBoxW(nullptr, u"Stra\u00dfe\r\nzwei", u"Error", MB_YESNO | MB_ICONERROR));
  ASSERT_EQ(1u, backend.messageBoxes.size());
  EXPECT_EQ("Stra\xC3\x9F" "e\r\nzwei", backend.messageBoxes[0].text);
  EXPECT_EQ("Error", backend.messageBoxes[0].caption);
  EXPECT_EQ(MB_YESNO | MB_ICONERROR, backend.messageBoxes[0].type);
}

TEST(TimerResolution, RequestsMustBeBalanced)
{
  EXPECT_EQ(TIMERR_NOCANDO, timeBeginPeriod(0));
  // Ending a period that was never begun is refused, so the request count cannot drop below zero.
  EXPECT_EQ(TIMERR_NOCANDO, timeEndPeriod(1));
  EXPECT_EQ(TIMERR_NOERROR, timeBeginPeriod(1));
  EXPECT_EQ(1, GetTimerPeriodRequestCount(1));
  EXPECT_EQ(TIMERR_NOERROR, timeEndPeriod(1));
  EXPECT_EQ(0, GetTimerPeriodRequestCount(1));
}

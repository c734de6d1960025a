/*
 * Tests the life of a window: its class, creation, showing, focus, painting and destruction, and
 * the exact order of the messages this causes. RecordingProc notes each message in gSeen and
 * passes all but WM_CREATE on to DefWindowProcW, so the default behaviour is tested along with it.
 * Tests usually empty gSeen, make one call and compare the list. Sent messages are in it when the
 * call returns; posted ones only after PeekMessageW and DispatchMessageW. Tests that need a
 * display build a FakeWin32Backend and queue events on it.
 */
#include "Platform/Win32/WinUser.h"
#include "Tests/Support/FakeWin32Backend.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{
struct Seen
{
  HWND window;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Seen> gSeen;
// What RecordingProc answers to WM_CREATE; -1 makes the creation fail.
LRESULT gCreateResult = 0;
// Copied during WM_CREATE, because the structure behind lParam need not outlive the message.
CREATESTRUCTW gCreateStruct{};

LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  gSeen.push_back(Seen{window, message, wParam, lParam});
  if (message == WM_CREATE)
  {
    gCreateStruct = *reinterpret_cast<const CREATESTRUCTW*>(lParam);
    return gCreateResult;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

std::vector<UINT> Messages()
{
  std::vector<UINT> out;
  for (const Seen& s : gSeen)
    out.push_back(s.message);
  return out;
}

// Registers one class for each test and tracks the windows made through Create, so that TearDown
// can remove whatever the test left alive.
class WindowTest : public testing::Test
{
protected:
  void SetUp() override
  {
    gSeen.clear();
    gCreateResult = 0;
    WNDCLASSW wc{};
    wc.style = CS_DBLCLKS | CS_OWNDC;
    wc.lpfnWndProc = RecordingProc;
    // Room for exactly one pointer, which makes 0 the only valid index into the extra bytes.
    wc.cbWndExtra = static_cast<int32_t>(sizeof(LONG_PTR));
    wc.lpszClassName = u"TestWndClass";
    ASSERT_NE(0, RegisterClassW(&wc));
  }
  void TearDown() override
  {
    for (HWND w : m_Windows)
    {
      // The test may have destroyed the window already, directly or along with its parent.
      if (IsWindow(w))
        DestroyWindow(w);
    }
    EXPECT_TRUE(UnregisterClassW(u"TestWndClass", nullptr));
    MSG msg;
    // Empties the queue so that nothing reaches the next test. The windows have to be gone by now:
    // a visible one that was never validated would supply WM_PAINT without end.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
  }
  HWND Create(DWORD style = WS_CAPTION, HWND parent = nullptr, void* param = nullptr)
  {
    HWND w = CreateWindowExW(0, u"TestWndClass", u"Title", style, CW_USEDEFAULT, 0, 320, 240, parent, nullptr, nullptr, param);
    if (w != nullptr)
      m_Windows.push_back(w);
    return w;
  }
  std::vector<HWND> m_Windows;
};
}

TEST_F(WindowTest, ClassNamesAreUniqueWithoutRegardToCaseAndOutliveNoWindow)
{
  WNDCLASSW wc{};
  wc.lpfnWndProc = RecordingProc;
  wc.lpszClassName = u"testwndCLASS";
  // The name differs from the fixture's only in case and must still count as taken.
  EXPECT_EQ(0, RegisterClassW(&wc));
  EXPECT_EQ(ERROR_CLASS_ALREADY_EXISTS, GetLastError());

  HWND w = Create();
  ASSERT_NE(nullptr, w);
  EXPECT_FALSE(UnregisterClassW(u"TestWndClass", nullptr));
  EXPECT_EQ(ERROR_CLASS_HAS_WINDOWS, GetLastError());
  EXPECT_TRUE(DestroyWindow(w));

  EXPECT_EQ(nullptr, CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(ERROR_CANNOT_FIND_WND_CLASS, GetLastError());
  EXPECT_FALSE(UnregisterClassW(u"NoSuchClass", nullptr));
  EXPECT_EQ(ERROR_CLASS_DOES_NOT_EXIST, GetLastError());
}

TEST_F(WindowTest, CreationReachesTheProcedureSynchronouslyWithTheCreateParameters)
{
  int32_t marker = 7;
  HWND w = Create(WS_CAPTION, nullptr, &marker);
  ASSERT_NE(nullptr, w);
  // Both messages have arrived although no queue was read, so they were sent from within
  // CreateWindowExW.
  ASSERT_EQ((std::vector<UINT>{WM_NCCREATE, WM_CREATE}), Messages());
  EXPECT_EQ(&marker, gCreateStruct.lpCreateParams);
  EXPECT_EQ(320, gCreateStruct.cx);
  EXPECT_EQ(240, gCreateStruct.cy);
  EXPECT_FALSE(IsWindowVisible(w));
  RECT rc;
  ASSERT_TRUE(GetClientRect(w, &rc));
  // The client area equals the requested size: nothing is taken off for the caption.
  EXPECT_EQ(320, rc.right);
  EXPECT_EQ(240, rc.bottom);

  gCreateResult = -1;
  gSeen.clear();
  EXPECT_EQ(nullptr, Create());
  // A refused window still gets the destruction messages, so a procedure can release what it set
  // up in WM_NCCREATE or WM_CREATE.
  EXPECT_EQ((std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}), Messages());
}

TEST_F(WindowTest, ShowingActivatesAndFocusesAndDestroyingUndoesItInOrder)
{
  HWND w = Create();
  gSeen.clear();
  // The result is the earlier visibility and not success: false here, true on the second call
  // below.
  EXPECT_FALSE(ShowWindow(w, SW_SHOWNORMAL));
  EXPECT_EQ((std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_SETFOCUS}), Messages());
  EXPECT_EQ(static_cast<WPARAM>(WA_ACTIVE), LOWORD(gSeen[1].wParam));
  EXPECT_EQ(w, GetActiveWindow());
  EXPECT_EQ(w, GetFocus());
  EXPECT_TRUE(IsWindowVisible(w));
  EXPECT_TRUE(GetWindowLongPtrW(w, GWL_STYLE) & WS_VISIBLE);

  // Already visible and active: nothing more happens.
  gSeen.clear();
  EXPECT_TRUE(ShowWindow(w, SW_SHOW));
  EXPECT_TRUE(gSeen.empty());

  // Left in the queue on purpose, to see that it disappears with the window.
  PostMessageW(w, WM_USER, 1, 2);
  gSeen.clear();
  EXPECT_TRUE(DestroyWindow(w));
  // The window is hidden and deactivated and loses the focus before WM_DESTROY, so a procedure
  // sees these changes while the window still exists.
  EXPECT_EQ((std::vector<UINT>{WM_SHOWWINDOW, WM_ACTIVATE, WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY}), Messages());
  EXPECT_EQ(static_cast<WPARAM>(WA_INACTIVE), LOWORD(gSeen[1].wParam));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(nullptr, GetActiveWindow());
  EXPECT_EQ(nullptr, GetFocus());
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "messages of a destroyed window are dropped";
  EXPECT_FALSE(DestroyWindow(w));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
}

TEST_F(WindowTest, FocusMovesBetweenWindowsWithKillBeforeSet)
{
  // Being created visible is enough to make it active and give it the focus, which is why SetFocus
  // returns it below.
  HWND a = Create(WS_VISIBLE);
  HWND b = Create();
  gSeen.clear();
  EXPECT_EQ(a, SetFocus(b));
  // Activation moves first; b's activation takes the focus from a.
  ASSERT_EQ((std::vector<UINT>{WM_ACTIVATE, WM_ACTIVATE, WM_KILLFOCUS, WM_SETFOCUS}), Messages());
  EXPECT_EQ(a, gSeen[0].window);
  EXPECT_EQ(b, gSeen[1].window);
  EXPECT_EQ(a, gSeen[2].window);
  EXPECT_EQ(b, gSeen[3].window);
  // WM_SETFOCUS carries the window that lost the focus.
  EXPECT_EQ(reinterpret_cast<WPARAM>(a), gSeen[3].wParam);
  EXPECT_EQ(b, GetFocus());
  gSeen.clear();
  // Setting the focus where it already is returns the same window and sends nothing.
  EXPECT_EQ(b, SetFocus(b));
  EXPECT_TRUE(gSeen.empty());
}

TEST_F(WindowTest, DestroyingAParentDestroysItsChildrenAfterIt)
{
  HWND parent = Create();
  HWND child = Create(WS_CHILD, parent);
  gSeen.clear();
  DestroyWindow(parent);
  // The windows were never shown, so there are no hiding or activation messages. WM_DESTROY goes
  // from parent to child, but the parent's WM_NCDESTROY comes last, after the child is finished.
  ASSERT_EQ(4u, gSeen.size());
  EXPECT_EQ(parent, gSeen[0].window);
  EXPECT_EQ(static_cast<UINT>(WM_DESTROY), gSeen[0].message);
  EXPECT_EQ(child, gSeen[1].window);
  EXPECT_EQ(static_cast<UINT>(WM_DESTROY), gSeen[1].message);
  EXPECT_EQ(child, gSeen[2].window);
  EXPECT_EQ(parent, gSeen[3].window);
  EXPECT_EQ(static_cast<UINT>(WM_NCDESTROY), gSeen[3].message);
  EXPECT_FALSE(IsWindow(child));
}

TEST_F(WindowTest, WindowWordsHoldPointersAndRefuseBadIndices)
{
  HWND w = Create();
  int32_t object = 0;
  EXPECT_EQ(0, SetWindowLongPtrW(w, 0, reinterpret_cast<LONG_PTR>(&object)));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&object), GetWindowLongPtrW(w, 0));
  // A negative value shows that the sign survives the round trip.
  SetWindowLongPtrW(w, GWLP_USERDATA, -5);
  EXPECT_EQ(-5, GetWindowLongPtrW(w, GWLP_USERDATA));
  // Zero is also a valid stored value, so only the error code tells a bad index from an empty
  // slot; it is cleared first to rule out an older error.
  SetLastError(0);
  // A pointer read from byte 1 would run one byte past the extra space.
  EXPECT_EQ(0, GetWindowLongPtrW(w, 1));
  EXPECT_EQ(ERROR_INVALID_INDEX, GetLastError());
  EXPECT_EQ(static_cast<ULONG_PTR>(CS_DBLCLKS | CS_OWNDC), GetClassLongPtrW(w, GCL_STYLE));
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(&RecordingProc), GetWindowLongPtrW(w, GWLP_WNDPROC));
}

TEST_F(WindowTest, CloseThroughTheDefaultProcedureDestroysTheWindow)
{
  HWND w = Create();
  // The default procedure turns the command into a close and the close into destruction, all
  // before SendMessageW returns.
  SendMessageW(w, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(w));
}

TEST_F(WindowTest, ShownWindowGetsPaintUntilValidated)
{
  HWND w = Create();
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "hidden windows are not painted";
  // SW_SHOWNA shows the window without activating it.
  ShowWindow(w, SW_SHOWNA);
  PostMessageW(w, WM_USER, 0, 0);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_USER), msg.message) << "posted messages come before paint";
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_PAINT), msg.message);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_PAINT), msg.message) << "paint stays until the window is validated";
  // RecordingProc does not paint; the default procedure validates the window, and that ends the
  // stream of WM_PAINT.
  DispatchMessageW(&msg);
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  InvalidateRect(w, nullptr, FALSE);
  // Filtering for WM_PAINT alone finds it as well, and PM_NOREMOVE only looks.
  EXPECT_TRUE(PeekMessageW(&msg, w, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  ValidateRect(w, nullptr);
}

TEST_F(WindowTest, TopLevelWindowsGetNativeWindowsFromTheBackend)
{
  FakeWin32Backend backend;
  HWND w = Create();
  HWND messageOnly = CreateWindowExW(0, u"TestWndClass", u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // This window was not made through Create, so it is added by hand for TearDown to destroy.
  m_Windows.push_back(messageOnly);
  HWND child = Create(WS_CHILD, w);
  // Only the top-level window gets a native one; the message-only window and the child do without.
  ASSERT_EQ(1u, backend.nativeWindows.size());
  FakeWin32Backend::NativeWindow* native = backend.GetNative(w);
  ASSERT_NE(nullptr, native);
  EXPECT_EQ(nullptr, backend.GetNative(messageOnly));
  EXPECT_EQ(nullptr, backend.GetNative(child));
  EXPECT_EQ("Title", native->title);
  EXPECT_EQ(CW_USEDEFAULT, native->x);
  EXPECT_FALSE(native->visible);

  ShowWindow(w, SW_SHOW);
  EXPECT_TRUE(native->visible);
  SetWindowTextW(w, u"Caf\u00e9 \U0001F600");
  EXPECT_EQ("Caf\xC3\xA9 \xF0\x9F\x98\x80", native->title);
  char title[64];
  // The length is in UTF-8 bytes without the terminator: 3 for "Caf", 2 for U+00E9, 1 for the
  // space and 4 for U+1F600 make 10.
  EXPECT_EQ(10, GetWindowTextA(w, title, sizeof(title)));
  DestroyWindow(w);
  // The fake keeps its record after the destruction, so the pointer can still be read here.
  EXPECT_TRUE(native->destroyed);

  backend.failWindowCreation = true;
  EXPECT_EQ(nullptr, Create());
  EXPECT_EQ(ERROR_NO_SYSTEM_RESOURCES, GetLastError());
}

TEST_F(WindowTest, DisplayActivationIsPostedAndFocusFollowsThroughTheProcedure)
{
  FakeWin32Backend backend;
  HWND w = Create();
  // The closure stands for a display event and takes effect when PeekMessageW next fetches events,
  // not now.
  backend.QueueEvent([w] { NotifyWindowActivated(w, true); });
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_ACTIVATE), msg.message);
  EXPECT_EQ(w, GetActiveWindow()) << "activation state changes when the event is translated";
  EXPECT_EQ(nullptr, GetFocus());
  gSeen.clear();
  DispatchMessageW(&msg);
  // The default procedure sets the focus while it handles WM_ACTIVATE, so WM_SETFOCUS is sent from
  // inside this one dispatch. A window that handled WM_ACTIVATE itself without passing it on would
  // get no focus here.
  EXPECT_EQ((std::vector<UINT>{WM_ACTIVATE, WM_SETFOCUS}), Messages());
  EXPECT_EQ(w, GetFocus());

  backend.QueueEvent([w] { NotifyWindowActivated(w, false); });
  gSeen.clear();
  // Ends because the window was never shown and so asks for no painting.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
  EXPECT_EQ((std::vector<UINT>{WM_ACTIVATE, WM_KILLFOCUS}), Messages());
  EXPECT_EQ(static_cast<WPARAM>(WA_INACTIVE), LOWORD(gSeen[0].wParam));
  EXPECT_EQ(nullptr, GetActiveWindow());
  EXPECT_EQ(nullptr, GetFocus());
}

TEST_F(WindowTest, ResizeFromTheDisplayUpdatesTheClientAreaAndPostsSize)
{
  FakeWin32Backend backend;
  HWND w = Create();
  backend.QueueEvent([w] { NotifyWindowResized(w, 800, 600); });
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(static_cast<UINT>(WM_SIZE), msg.message);
  // Width in the low word and height in the high one: 800 x 600 is 0x02580320.
  EXPECT_EQ(800, LOWORD(static_cast<uintptr_t>(msg.lParam)));
  EXPECT_EQ(600, HIWORD(static_cast<uintptr_t>(msg.lParam)));
  RECT rc;
  // WM_SIZE has not been dispatched, so the new client area was stored when the event was
  // translated and does not depend on the procedure.
  GetClientRect(w, &rc);
  EXPECT_EQ(800, rc.right);
  EXPECT_EQ(600, rc.bottom);
}

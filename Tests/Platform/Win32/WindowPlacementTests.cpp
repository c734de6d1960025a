/*
 * Checks that window positions and sizes agree wherever they can be seen: in GetWindowRect, in the
 * fake display's native window and in the WM_MOVE and WM_SIZE messages sent to the procedure. The
 * procedure records those two messages in the global gSizes, which the fixture empties before each
 * test. Tests change a window or the display and then compare these views.
 */
#include "Platform/Win32/WindowPlacement.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/TestWindows.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
std::vector<MSG> gSizes;

LRESULT SizeRecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (message == WM_MOVE || message == WM_SIZE)
    gSizes.push_back(MSG{window, message, wParam, lParam, 0, {}});
  return DefWindowProcW(window, message, wParam, lParam);
}

// The display is declared before the windows, so it is constructed first and outlives them, as
// members are destroyed in reverse order.
class WindowPlacement : public testing::Test
{
protected:
  void SetUp() override
  {
    gSizes.clear();
    ASSERT_TRUE(m_Windows.IsRegistered());
  }
  HWND Make(int32_t x, int32_t y, int32_t w, int32_t h, HWND parent = nullptr, DWORD style = WS_CAPTION)
  {
    return m_Windows.Make(x, y, w, h, parent, style);
  }
  FakeWin32Backend m_Display;
  TestWindows m_Windows{u"PlacementTest", SizeRecordingProc};
};
}

TEST_F(WindowPlacement, MovingAndSizingReachTheNativeWindowAndTheProcedure)
{
  HWND window = Make(10, 20, 300, 200);
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(10, rect.left);
  EXPECT_EQ(220, rect.bottom);

  // Drops whatever creation sent, so the counts below belong to SetWindowPos alone.
  gSizes.clear();
  // SWP_NOSIZE makes the zero size count for nothing, so only a move is reported.
  ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
  ASSERT_EQ(1u, gSizes.size());
  EXPECT_EQ(WM_MOVE, gSizes[0].message);
  EXPECT_EQ(50, GET_X_LPARAM(gSizes[0].lParam));
  ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 0, 0, 640, 480, SWP_NOMOVE));
  ASSERT_EQ(2u, gSizes.size());
  EXPECT_EQ(WM_SIZE, gSizes[1].message);
  // WM_SIZE packs the width into the low word, where WM_MOVE has its x, so the same macro reads
  // both.
  EXPECT_EQ(640, GET_X_LPARAM(gSizes[1].lParam));
  const FakeWin32Backend::NativeWindow* native = m_Display.GetNative(window);
  EXPECT_EQ(50, native->x);
  EXPECT_EQ(60, native->y);
  EXPECT_EQ(640, native->width);
  EXPECT_EQ(480, native->height);
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(50 + 640, rect.right);

  ASSERT_TRUE(SetWindowPos(window, HWND_TOP, 50, 60, 640, 480, 0));
  EXPECT_EQ(2u, gSizes.size()) << "nothing changed, nothing to tell";
  EXPECT_FALSE(SetWindowPos(nullptr, HWND_TOP, 0, 0, 0, 0, 0));
  EXPECT_EQ(ERROR_INVALID_WINDOW_HANDLE, GetLastError());
}

TEST_F(WindowPlacement, AChildIsPlacedWithinItsParent)
{
  HWND parent = Make(100, 50, 400, 300);
  HWND child = Make(10, 20, 30, 40, parent, WS_CHILD);
  EXPECT_EQ(parent, GetParent(child));
  EXPECT_EQ(nullptr, GetParent(parent));
  RECT rect;
  ASSERT_TRUE(GetWindowRect(child, &rect));
  // The child's place counts from its parent's corner: 100 + 10 = 110 and 50 + 20 = 70. No room is
  // added for the parent's caption.
  EXPECT_EQ(110, rect.left);
  EXPECT_EQ(70, rect.top);
  EXPECT_EQ(140, rect.right);
  EXPECT_EQ(110, rect.bottom);
}

TEST_F(WindowPlacement, ScreenSizeComesFromTheDisplay)
{
  m_Display.desktopWidth = 1280;
  m_Display.desktopHeight = 720;
  EXPECT_EQ(1280, GetSystemMetrics(SM_CXSCREEN));
  EXPECT_EQ(720, GetSystemMetrics(SM_CYSCREEN));
  EXPECT_EQ(0, GetSystemMetrics(42));
  // The height is still 720, yet it is reported as 0: one missing dimension makes the whole screen
  // size unknown.
  m_Display.desktopWidth = 0;
  EXPECT_EQ(0, GetSystemMetrics(SM_CYSCREEN)) << "unknown";
}

/*
 * Runs batch mode windows through their life: two windows share one window class that goes away
 * with the second, and a posted WM_CLOSE destroys the window, pauses the player and ends the
 * message loop.
 */
#include "PlatformDependent/Win/BatchModeWindow.h"
#include "Runtime/Misc/PlayerState.h"

#include <gtest/gtest.h>
#include "Tests/Support/TestWindows.h"

namespace
{
bool ClassExists()
{
  // Registering the name is itself the probe: success means the class was absent, so the trial
  // registration is undone to leave things as found.
  WNDCLASSW wc{};
  wc.lpfnWndProc = PlainProc;
  wc.lpszClassName = kBatchModeWindowClassName;
  if (RegisterClassW(&wc) != 0)
  {
    UnregisterClassW(kBatchModeWindowClassName, nullptr);
    return false;
  }
  return GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}
}

TEST(BatchModeWindow, ClassIsSharedAndUnregisteredWithItsLastWindow)
{
  BatchModeWindow* first = CreateBatchModeWindow(u"Game");
  BatchModeWindow* second = CreateBatchModeWindow(u"Game");
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  EXPECT_FALSE(IsWindowVisible(first->GetWindowHandle()));
  first->Destroy();
  EXPECT_TRUE(ClassExists());
  second->Destroy();
  EXPECT_FALSE(ClassExists());
  MSG msg;
  // Empties this thread's queue, so messages left by these windows cannot reach the GetMessageW
  // calls of the next test.
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
  {
  }
}

TEST(BatchModeWindow, CloseQuitsThePlayerAndEndsTheMessageLoop)
{
  BatchModeWindow* window = CreateBatchModeWindow(u"");
  ASSERT_NE(nullptr, window);
  HWND handle = window->GetWindowHandle();
  PostMessageW(handle, WM_CLOSE, 0, 0);
  MSG msg;
  ASSERT_EQ(TRUE, GetMessageW(&msg, nullptr, 0, 0));
  DispatchMessageW(&msg);
  EXPECT_FALSE(IsWindow(handle));
  EXPECT_EQ(nullptr, window->GetWindowHandle());
  EXPECT_EQ(PlayerPaused, GetPlayerPause()) << "quitting pauses the player";
  EXPECT_EQ(FALSE, GetMessageW(&msg, nullptr, 0, 0)) << "the quit message follows";
  window->Destroy();
}

/*
 * Checks the Win32 display queries and window placement calls against a fake backend. Each test
 * sets up what the fake reports, calls the Win32 function, then reads either the returned values
 * or what the fake recorded, such as mode switches and native window flags.
 */
#include "Platform/Win32/DisplaySettings.h"
#include "Platform/Win32/WindowPlacement.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/TestWindows.h"

#include <gtest/gtest.h>

TEST(DisplaySettings, ModesEnumerateByIndexAndOnlyListedModesSwitch)
{
  FakeWin32Backend display;
  // The list holds the modes to enumerate; the second argument is the mode in use.
  display.SetDisplay({{1280, 720, 32, 60}, {1920, 1080, 32, 60}}, {1920, 1080, 32, 60});
  DEVMODEA mode;
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, 1, &mode));
  EXPECT_EQ(1920u, mode.dmPelsWidth);
  EXPECT_EQ(60u, mode.dmDisplayFrequency);
  // Two modes have the indices 0 and 1, so index 2 ends the enumeration.
  EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 2, &mode));
  ASSERT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode));
  EXPECT_EQ(1080u, mode.dmPelsHeight);

  DEVMODEA asked;
  // dmFields names the members that count. The frequency is left out, so 1280x720 at 32 bits is
  // enough to match the listed mode.
  asked.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
  asked.dmPelsWidth = 1280;
  asked.dmPelsHeight = 720;
  asked.dmBitsPerPel = 32;
  EXPECT_EQ(DISP_CHANGE_SUCCESSFUL, ChangeDisplaySettingsA(&asked, CDS_TEST));
  // CDS_TEST only asks whether the mode would be accepted, so nothing may be recorded yet.
  EXPECT_TRUE(display.modeSwitches.empty());
  EXPECT_EQ(DISP_CHANGE_SUCCESSFUL, ChangeDisplaySettingsA(&asked, CDS_FULLSCREEN));
  ASSERT_EQ(1u, display.modeSwitches.size());
  EXPECT_EQ(1280, display.modeSwitches[0]->width);
  asked.dmPelsWidth = 1024;
  EXPECT_EQ(DISP_CHANGE_BADMODE, ChangeDisplaySettingsA(&asked, CDS_TEST));
  // A null mode returns to the desktop's own mode, which the fake records as an empty optional.
  EXPECT_EQ(DISP_CHANGE_SUCCESSFUL, ChangeDisplaySettingsA(nullptr, 0));
  EXPECT_FALSE(display.modeSwitches.back().has_value());
}

TEST(DisplaySettings, NoListableModesFailEnumerationButKeepTheDesktop)
{
  FakeWin32Backend display;  // like Xvfb's single mode, reported as none
  DEVMODEA mode;
  EXPECT_FALSE(EnumDisplaySettingsA(nullptr, 0, &mode));
  EXPECT_TRUE(EnumDisplaySettingsA(nullptr, ENUM_REGISTRY_SETTINGS, &mode));
  EXPECT_EQ(1920, GetDeviceCaps(nullptr, HORZRES));
  EXPECT_EQ(1, GetDeviceCaps(nullptr, PLANES));
}

TEST(DisplaySettings, VirtualScreenAndWorkAreaFallBackToThePrimaryScreen)
{
  FakeWin32Backend display;
  EXPECT_EQ(1920, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  RECT area{};
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_EQ(1080, area.bottom);

  display.virtualScreen = RECT{-1280, 0, 1920, 1200};
  display.workArea = RECT{0, 30, 1920, 1080};
  EXPECT_EQ(-1280, GetSystemMetrics(SM_XVIRTUALSCREEN));
  // The width is right minus left: 1920 - (-1280) = 3200. A screen to the left of the primary
  // makes the origin negative.
  EXPECT_EQ(3200, GetSystemMetrics(SM_CXVIRTUALSCREEN));
  EXPECT_EQ(1200, GetSystemMetrics(SM_CYVIRTUALSCREEN));
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &area, 0));
  EXPECT_EQ(30, area.top);
}

TEST(DisplaySettings, FrameStyleAndTopmostReachTheNativeWindow)
{
  FakeWin32Backend display;
  TestWindows windows(u"DisplayStyleTest", DefWindowProcW);
  HWND window = windows.Make(0, 0, 100, 100);
  FakeWin32Backend::NativeWindow* native = display.GetNative(window);
  ASSERT_NE(nullptr, native);

  // WS_POPUP carries no caption or border bits, so the style change alone must remove the native
  // frame.
  SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP));
  EXPECT_FALSE(native->decorated);
  // The zero position and size are ignored because of SWP_NOMOVE and SWP_NOSIZE.
  ASSERT_TRUE(SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW | SWP_NOACTIVATE));
  EXPECT_TRUE(native->topmost);
  EXPECT_TRUE(native->visible);
  EXPECT_NE(0, GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOPMOST);
  ASSERT_TRUE(SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_FALSE(native->topmost);
}

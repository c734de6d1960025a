/*
 * Drives display mode listing and switching against a fake Win32 display whose modes, desktop and
 * refusals are set by each test. The usual path is to fill the display, hand DisplayModes a
 * window, enumerate, switch, and then compare the resulting client size, window style and recorded
 * mode switches. Failed switches are followed through the error details text, which is global, as
 * is the popup flag; the fixture therefore resets both before a test.
 */
#include "PlatformDependent/Win/DisplayModes.h"
#include "Platform/Win32/WindowPlacement.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Runtime/Misc/PlayerState.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/TestWindows.h"

#include <gtest/gtest.h>
#include <string>

namespace
{
class DisplayModesTest : public testing::Test
{
protected:
  void SetUp() override
  {
    ClearErrorDetails();
    gPopupWindow = false;
    ASSERT_TRUE(m_Windows.IsRegistered());
  }
  void TearDown() override { gPopupWindow = false; }

  HWND MakeWindow() { return m_Windows.Make(0, 0, 320, 240, nullptr, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX); }

  // Declared before the windows, so the fake backend is there when they are created and, as
  // members are destroyed in reverse order, outlives them.
  FakeWin32Backend m_Display;
  TestWindows m_Windows{u"DisplayModesTest", DefWindowProcW};
};

const Win32DisplayMode kDesktop{1920, 1080, 32, 60};
}

TEST_F(DisplayModesTest, FullScreenTakesTheNearestListedModeAndCoversTheDisplay)
{
  m_Display.SetDisplay({{1280, 720, 32, 60}, {1360, 768, 32, 60}, kDesktop}, kDesktop);
  DisplayModes modes;
  HWND window = MakeWindow();
  modes.SetWindowHandle(window);
  modes.Enumerate();
  // The cost is the difference in width plus that in height: 1360x768 costs 6 + 0, 1280x720 costs
  // 86 + 48 = 134 and 1920x1080 costs 554 + 312 = 866.
  EXPECT_EQ(1, modes.FindNearestMode(1366, 768, true));  // cost 6 against 134

  ASSERT_TRUE(modes.SwitchOpenGL(1366, 768, true, 0));
  ASSERT_EQ(1u, m_Display.modeSwitches.size());
  EXPECT_EQ(1360, m_Display.modeSwitches[0]->width);
  EXPECT_EQ(60, m_Display.modeSwitches[0]->refreshRate);
  EXPECT_TRUE(modes.IsFullscreen());
  EXPECT_EQ(1360, modes.GetClientWidth());
  const FakeWin32Backend::NativeWindow* native = m_Display.GetNative(window);
  EXPECT_TRUE(native->topmost);
  EXPECT_FALSE(native->decorated);

  // Back to windowed: the desktop's mode returns.
  ASSERT_TRUE(modes.SwitchOpenGL(800, 600, false, 0));
  EXPECT_FALSE(modes.IsFullscreen());
  EXPECT_EQ(1920, m_Display.modeSwitches.back()->width);
  EXPECT_FALSE(native->topmost);
}

TEST_F(DisplayModesTest, AnOversizedWindowIsCappedAndCentredOnThePrimaryMonitor)
{
  DisplayModes modes;
  HWND window = MakeWindow();
  modes.SetWindowHandle(window);
  ASSERT_TRUE(modes.SwitchOpenGL(2000, 1200, false, 0));
  // Width and height are each capped below the 1920x1080 desktop. Centring then gives (1920 -
  // 1823) / 2 = 48 and (1080 - 1025) / 2 = 27, rounded down.
  EXPECT_EQ(1823, modes.GetClientWidth());
  EXPECT_EQ(1025, modes.GetClientHeight());
  RECT rect;
  ASSERT_TRUE(GetWindowRect(window, &rect));
  EXPECT_EQ(48, rect.left);
  EXPECT_EQ(27, rect.top);
  EXPECT_EQ(1823, rect.right - rect.left);
  EXPECT_TRUE(IsWindowVisible(window));
}

TEST_F(DisplayModesTest, ADesktopSizedWindowKeepsItsFrameUnlessItIsAPopup)
{
  for (bool popup : {false, true})
  {
    SCOPED_TRACE(popup);
    gPopupWindow = popup;
    DisplayModes modes;
    // A new window for each round, so style bits from the first cannot carry over into the second.
    HWND window = MakeWindow();
    modes.SetWindowHandle(window);
    ASSERT_TRUE(modes.SwitchOpenGL(1920, 1080, false, 0));
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    const DWORD frame = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    EXPECT_EQ(popup ? 0u : frame, style & frame);
    EXPECT_EQ(popup ? WS_POPUP : 0u, style & WS_POPUP);
    // Neither kind may be resized or maximized by the user.
    EXPECT_EQ(0u, style & (WS_MAXIMIZEBOX | WS_THICKFRAME));
    EXPECT_EQ(!popup, m_Display.GetNative(window)->decorated);
    EXPECT_FALSE(m_Display.GetNative(window)->topmost);
  }
}

TEST_F(DisplayModesTest, RefreshRatesAndListedModes)
{
  // 8-bit and tiny settings are never listed; 2560x1440 is larger than the desktop.
  m_Display.SetDisplay({{640, 480, 8, 60}, {320, 240, 32, 60}, {1280, 720, 32, 60}, {1280, 720, 32, 75},
                        {2560, 1440, 32, 60}, {1024, 768, 32, 1}, kDesktop},
                       kDesktop);
  DisplayModes modes;
  const auto sizes = modes.GetModeSizes();
  // Seven settings leave four sizes: the 8-bit and the 320x240 ones are dropped, and the two rates
  // of 1280x720 count as one size. They are sorted by width, so 2560x1440 comes last although it
  // exceeds the desktop.
  ASSERT_EQ(4u, sizes.size());
  EXPECT_EQ((std::pair<int32_t, int32_t>(1024, 768)), sizes[0]);
  EXPECT_EQ((std::pair<int32_t, int32_t>(2560, 1440)), sizes[3]);

  struct Case
  {
    int32_t width, height, preferred, expected;
  } cases[] = {
    {1280, 720, 0, 60},   // the best rate the desktop's 60 Hz allows
    {1280, 720, 75, 75},  // a listed preferred rate wins
    {1280, 720, 85, 60},  // an unlisted one does not
    {2560, 1440, 0, 0},   // larger than the desktop
    {2560, 1440, 60, 60},
    {1024, 768, 0, 0},    // reported as 1: no rate known
  };
  for (const Case& c : cases)
  {
    // Rates are asked for by index in the size list. A size that is missing would stay at -1,
    // which yields rate 0.
    int32_t index = -1;
    for (size_t i = 0; i < sizes.size(); ++i)
      if (sizes[i] == std::make_pair(c.width, c.height))
        index = static_cast<int32_t>(i);
    EXPECT_EQ(c.expected, modes.GetRefreshRate(index, c.preferred)) << c.width << "x" << c.height << " @" << c.preferred;
  }
  // Indexes just outside the list, on either side of 0 to 3, give 0 rather than a rate.
  EXPECT_EQ(0, modes.GetRefreshRate(-1, 60));
  EXPECT_EQ(0, modes.GetRefreshRate(4, 60));
}

TEST_F(DisplayModesTest, NearestModeRules)
{
  m_Display.SetDisplay({{1024, 768, 32, 60}, {1920, 1080, 32, 60}, {1080, 1920, 32, 60}, {2560, 1440, 32, 60}}, kDesktop);
  DisplayModes modes;
  modes.Enumerate();
  // Sorted: landscape by width, then portrait.
  ASSERT_EQ(1080, modes.GetModes()[3].width);
  // Windowed, a mode as large as the desktop loses against a smaller one.
  EXPECT_EQ(0, modes.FindNearestMode(1920, 1080, false));
  // Full screen, the exact match costs 0 and being as large as the desktop does not count against
  // it.
  EXPECT_EQ(1, modes.FindNearestMode(1920, 1080, true));
  // Full screen, modes beyond the desktop cost eight times as much.
  EXPECT_EQ(1, modes.FindNearestMode(2400, 1400, true));
  // Portrait modes cost sixteen times as much.
  EXPECT_EQ(0, modes.FindNearestMode(1000, 1800, true));
  // An exact match costs 0, which no factor can raise, so the portrait mode wins here. Above, for
  // 1000x1800, it cost at least (80 + 120) * 16 = 3200 against 24 + 1032 = 1056 for 1024x768. For
  // 2400x1400, 1920x1080 cost 800 and 2560x1440 cost (160 + 40) * 8 = 1600.
  EXPECT_EQ(3, modes.FindNearestMode(1080, 1920, true));
}

TEST_F(DisplayModesTest, AFailingSwitchTriesLowerModesThenGivesUp)
{
  m_Display.SetDisplay({{1024, 768, 32, 60}, {1280, 720, 32, 60}, kDesktop}, kDesktop);
  DisplayModes modes;
  modes.SetWindowHandle(MakeWindow());
  modes.Enumerate();
  // Only the desktop's size is refused, so the next mode down, 1280x720, has to succeed.
  m_Display.refusedModes = {{1920, 1080}};
  ASSERT_TRUE(modes.SwitchOpenGL(1920, 1080, true, 0));
  EXPECT_EQ(1280, modes.GetClientWidth());
  EXPECT_NE(std::string::npos, std::string(GetErrorDetails()).find("Switching to resolution 1920x1080 failed, trying lower one"));

  // Cleared so that the count below holds only the attempts of the second switch.
  ClearErrorDetails();
  m_Display.refusedModes = {{1024, 768}, {1280, 720}, {1920, 1080}};
  EXPECT_FALSE(modes.SwitchOpenGL(1280, 720, true, 0));
  const std::string details = GetErrorDetails();
  EXPECT_NE(std::string::npos, details.find("All resolution switches have failed"));
  // Two passes over the two modes from the nearest one down.
  size_t tries = 0;
  // Each search resumes one character past the last match, so no message is counted twice.
  for (size_t at = details.find("trying lower one"); at != std::string::npos; at = details.find("trying lower one", at + 1))
    ++tries;
  EXPECT_EQ(4u, tries);
}

TEST_F(DisplayModesTest, ADisplayThatListsNoModesOffersItsDesktopMode)
{
  // Like Xvfb without RandR modes: the desktop alone, with no window manager.
  m_Display.desktopMode = Win32DisplayMode{1280, 1024, 24, 0};
  m_Display.desktopWidth = 1280;
  m_Display.desktopHeight = 1024;
  DisplayModes modes;
  const auto sizes = modes.GetModeSizes();
  // The desktop's mode is offered even though its refresh rate is given as 0.
  ASSERT_EQ(1u, sizes.size());
  EXPECT_EQ(1280, sizes[0].first);
  EXPECT_EQ(0, modes.FindNearestMode(640, 480, true));
}

TEST_F(DisplayModesTest, Direct3DSwitchResetsTheDeviceForTheModeAndFallsBackToAWindow)
{
  m_Display.SetDisplay({{1280, 720, 32, 60}, kDesktop}, kDesktop);
  DisplayModes modes;
  modes.SetWindowHandle(MakeWindow());
  static std::vector<std::string> calls;
  // Statics keep their values when the test is repeated in one process, so both are set anew; the
  // lambda can use them without a capture.
  calls.clear();
  static bool failFullscreen;
  failFullscreen = true;
  DeviceModeSwitch device = [](HWND, int32_t w, int32_t h, int32_t hz, bool fs, int32_t, int32_t, FrameBufferFigures& f) {
    calls.push_back(std::to_string(w) + "x" + std::to_string(h) + "@" + std::to_string(hz) + (fs ? " fs" : ""));
    f.samples = 4;
    // Refuses full-screen modes only, so the switch runs through those and then succeeds with a
    // window.
    return !(fs && failFullscreen);
  };
  FrameBufferFigures figures;
  ASSERT_TRUE(modes.SwitchDirect3D(true, device, 1920, 1080, true, 0, figures));
  // Each full-screen mode is tried once, from the requested one down. The window then takes the
  // size of the last mode tried, with rate 0 because a window does not set one.
  const std::vector<std::string> expected = {"1920x1080@60 fs", "1280x720@60 fs", "1280x720@0"};
  EXPECT_EQ(expected, calls);
  EXPECT_FALSE(modes.IsFullscreen());
  // The figures filled in by the device callback reach the caller.
  EXPECT_EQ(4, figures.samples);
  EXPECT_NE(std::string::npos, std::string(GetErrorDetails()).find("Switching D3D11 to resolution 1920x1080 failed"));
}

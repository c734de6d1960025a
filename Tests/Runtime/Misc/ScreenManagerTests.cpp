/*
 * Checks how a screen manager chooses, queues and performs resolution switches, and how the
 * Windows one treats the display, its window and the cursor. The base class tests drive a subclass
 * that records the switches asked of it. The Windows tests share a fixture that surrounds the
 * manager with recording hooks, a fake display and a real window. Hooks and context creator live
 * outside the fixture, so it saves them before replacing them and puts them back at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>
#include "Platform/Win32/WindowPlacement.h"
#include "PlatformDependent/Win/ScreenManagerWin.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/QualitySettings.h"
#include "ShellTestSupport.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/TestWindows.h"

namespace
{
TEST(ScreenManagerBase, FindClosestResolution)
{
  // The cost adds both distances: from 1000x700, 800x600 is 200 + 100 away and 1024x768 is 24 +
  // 68. In the last row both entries are 200 away, so a later one must be strictly closer to win.
  // An empty list yields -1.
  struct Case
  {
    std::vector<Resolution> list;
    int32_t width, height, expected;
  } cases[] = {
    {{}, 640, 480, -1},
    {{{800, 600, 0}, {1024, 768, 0}}, 1000, 700, 1},  // cost 92 against 300
    {{{800, 600, 0}, {1200, 600, 0}}, 1000, 600, 0},  // a tie goes to the first
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ScreenManager::FindClosestResolution(c.list, c.width, c.height));
}

// Records the switches the frame's update asks for.
class RecordingScreen : public ScreenManager
{
public:
  bool SetResolutionImmediate(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate) override
  {
    switches.push_back(std::to_string(width) + "x" + std::to_string(height) + (fullscreen ? " fs" : "") + " @" +
                       std::to_string(refreshRate));
    SetSize(width, height);
    m_Fullscreen = fullscreen;
    return true;
  }
  bool IsFullscreen() const override { return m_Fullscreen; }
  Resolution GetCurrentResolution() const override { return Resolution{GetWidth(), GetHeight(), currentRefreshRate}; }
  std::vector<std::string> switches;
  bool m_Fullscreen = false;
  int32_t currentRefreshRate = 0;
};

TEST(ScreenManagerBase, RequestsWaitForTheEndOfTheFrameAndTheLastOneWins)
{
  RecordingScreen screen;
  screen.RequestResolution(800, 600, false, 0);
  screen.RequestResolution(1024, 768, true, 75);
  EXPECT_TRUE(screen.switches.empty());
  screen.Update();
  // The second update finds no request left, so the switch is not repeated.
  screen.Update();
  EXPECT_EQ(std::vector<std::string>{"1024x768 fs @75"}, screen.switches);

  // A full-screen request follows the resolution of the same frame, and
  // asks for nothing when the state is already the one requested.
  screen.RequestSetFullscreen(true);
  screen.Update();
  screen.RequestResolution(640, 480, true, 0);
  screen.RequestSetFullscreen(false);
  // One update carries out both requests, the resolution first; the second switch keeps 640x480
  // and is recorded with rate 0.
  screen.Update();
  const std::vector<std::string> expected = {"1024x768 fs @75", "640x480 fs @0", "640x480 @0"};
  EXPECT_EQ(expected, screen.switches);
}

// A quality change that rebuilds the back buffer keeps the screen as it is,
// the display's refresh rate included.
TEST(ScreenManagerBase, AQualityChangeSwitchesToTheSameModeAtItsRefreshRate)
{
  RecordingScreen screen;
  // This direct call is the first entry expected below. ReapplyResolution adds the second, and the
  // null call must add nothing.
  screen.SetResolutionImmediate(1280, 720, true, 75);
  screen.currentRefreshRate = 75;
  QualitySettings::ReapplyResolution(&screen);
  QualitySettings::ReapplyResolution(nullptr);
  const std::vector<std::string> expected = {"1280x720 fs @75", "1280x720 fs @75"};
  EXPECT_EQ(expected, screen.switches);
}

struct HookLog
{
  int32_t renderer = 4;
  bool toggleDisabled = false;
  std::vector<std::string> calls;
};
// The hook lambdas capture nothing and reach the running test's log through this pointer, so it
// must be set before a hook runs.
HookLog* gLog = nullptr;

class ScreenManagerWinTest : public testing::Test
{
protected:
  ScreenManagerWinTest() : m_Settings(kPlayerSettingsSlot)
  {
    m_Settings->companyName = "Maker";
    m_Settings->productName = "Game";
    gLog = &m_Log;
    m_SavedHooks = GetScreenGfxHooks();
    ScreenGfxHooks& hooks = GetScreenGfxHooks();
    // The copy above must come first, as this overwrites the shared hooks. Starting from a default
    // object keeps hooks installed elsewhere out of the test.
    hooks = ScreenGfxHooks{};
    hooks.renderer = [] { return gLog->renderer; };
    hooks.fullscreenToggleDisabled = [] { return gLog->toggleDisabled; };
    hooks.setRenderWindowRect = [](float x, float y, float w, float h) {
      gLog->calls.push_back("rect " + std::to_string(int(x)) + "," + std::to_string(int(y)) + "," +
                            std::to_string(int(w)) + "," + std::to_string(int(h)));
    };
    hooks.invalidateState = [] { gLog->calls.push_back("invalidate"); };
    hooks.setFrameBufferStatistics = [](int32_t w, int32_t h, const FrameBufferFigures& f) {
      gLog->calls.push_back("stats " + std::to_string(w) + "x" + std::to_string(h) + " " + std::to_string(f.colorBytes));
    };
    m_SavedCreator = GetWindowContextCreator();
    SetWindowContextCreator(nullptr);
    m_Window = m_Windows.Make(10, 20, 320, 240, nullptr, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    m_Screen.SetWindow(m_Window);
  }
  ~ScreenManagerWinTest() override
  {
    // The hooks go back before gLog becomes null, so no recording hook is left to follow it.
    GetScreenGfxHooks() = m_SavedHooks;
    SetWindowContextCreator(m_SavedCreator);
    gLog = nullptr;
  }

  // Members are built from top to bottom and destroyed in reverse: the registry, the fake display
  // and the window helper exist before the manager and outlive it.
  ScopedTestRegistry m_Registry;
  ScopedManager<PlayerSettings> m_Settings;
  HookLog m_Log;
  ScreenGfxHooks m_SavedHooks;
  WindowContextCreator m_SavedCreator;
  FakeWin32Backend m_Display;
  TestWindows m_Windows{u"ScreenManagerTest", DefWindowProcW};
  HWND m_Window;
  ScreenManagerWin m_Screen;
};

TEST_F(ScreenManagerWinTest, TheNullDeviceLeavesWindowAndDisplayAloneAndStillFinishesTheSwitch)
{
  ASSERT_TRUE(m_Screen.SetResolutionImmediate(1024, 768, true, 0));
  RECT rect;
  ASSERT_TRUE(GetWindowRect(m_Window, &rect));
  EXPECT_EQ(10, rect.left);
  EXPECT_EQ(320, rect.right - rect.left);
  EXPECT_TRUE(m_Display.modeSwitches.empty());
  EXPECT_FALSE(m_Screen.IsFullscreen());
  EXPECT_EQ(1024, m_Screen.GetWidth());
  const std::vector<std::string> expected = {"invalidate", "rect 0,0,1024,768", "stats 1024x768 4"};
  EXPECT_EQ(expected, m_Log.calls);
  EXPECT_EQ(1024, PlayerPrefs::GetInt(kScreenWidthPrefKey));
  EXPECT_EQ(768, PlayerPrefs::GetInt(kScreenHeightPrefKey));
  // The default of 1 would show if nothing were stored, so 0 proves that the state reached was
  // saved, not the one requested.
  EXPECT_EQ(0, PlayerPrefs::GetInt(kScreenFullscreenPrefKey, 1));
}

bool gContextFails = false;
TEST_F(ScreenManagerWinTest, TheOpenGLSwitchPlacesTheWindowAndRemakesItsContext)
{
  m_Log.renderer = 0;
  static std::vector<std::string> contexts;
  contexts.clear();
  SetWindowContextCreator([](HWND window, int32_t w, int32_t h) {
    contexts.push_back(std::to_string(window != nullptr) + " " + std::to_string(w) + "x" + std::to_string(h));
    return true;
  });
  m_Display.SetDisplay({{1280, 720, 32, 60}, {1920, 1080, 32, 60}}, {1920, 1080, 32, 60});
  ASSERT_TRUE(m_Screen.SetResolutionImmediate(1280, 720, true, 0));
  EXPECT_TRUE(m_Screen.IsFullscreen());
  ASSERT_EQ(1u, m_Display.modeSwitches.size());
  EXPECT_EQ(std::vector<std::string>{"1 1280x720"}, contexts);
  EXPECT_EQ(1, PlayerPrefs::GetInt(kScreenFullscreenPrefKey));
  EXPECT_EQ((Resolution{1280, 720, 60}.width), m_Screen.GetCurrentResolution().width);

  // With the toggle workaround a second change is refused and touches nothing.
  m_Log.toggleDisabled = true;
  EXPECT_FALSE(m_Screen.SetResolutionImmediate(800, 600, false, 0));
  EXPECT_TRUE(m_Screen.IsFullscreen());
  EXPECT_EQ(1u, contexts.size());
  EXPECT_EQ(1u, m_Display.modeSwitches.size());
}

// A switch that cannot complete ends the player with the fatal error dialog
// and the reason in its details.
using ScreenManagerWinDeathTest = ScreenManagerWinTest;
TEST_F(ScreenManagerWinDeathTest, ASwitchThatCannotCompleteEndsThePlayer)
{
  // The child makes its own window: windows belong to the thread that made them.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // In this style the child process runs the test again from its start up to the death statement.
  // The previous style is put back at the end for later tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  m_Log.renderer = 0;
  // EXPECT_EXIT matches its pattern against the child's stderr, so the box text is printed there.
  m_Display.onMessageBox = [](const FakeWin32Backend::MessageBoxCall& box) {
    fprintf(stderr, "[box %s]", box.text.c_str());
  };
  SetWindowContextCreator([](HWND, int32_t, int32_t) { return false; });
  EXPECT_EXIT(m_Screen.SetResolutionImmediate(640, 480, false, 0), testing::ExitedWithCode(1),
              "box Couldn't setup OpenGL for the requested monitor resolution.*"
              "Screen: could not setup GL for resolution \\(640x480 fs=0 hz=0 window=");
  SetWindowContextCreator(nullptr);
  // With the failing creator removed and the listed mode refused, the display switch is what must
  // fail. The first exit happened in a child, so this process still holds the manager as it was.
  m_Display.SetDisplay({{1280, 720, 32, 60}}, {1280, 720, 32, 60});
  m_Display.refusedModes = {{1280, 720}};
  EXPECT_EXIT(m_Screen.SetResolutionImmediate(1280, 720, true, 60), testing::ExitedWithCode(1),
              "box Couldn't switch to requested monitor resolution.*All resolution switches have failed.*"
              "Screen: could not switch resolution \\(1280x720 fs=1 hz=60\\)");
  GTEST_FLAG_SET(death_test_style, style);
}

TEST_F(ScreenManagerWinTest, ResolutionsListEveryModeWithItsRefreshRate)
{
  m_Display.SetDisplay({{1280, 720, 32, 75}, {1280, 720, 32, 60}, {1920, 1080, 32, 60}}, {1920, 1080, 32, 60});
  std::vector<Resolution> list;
  m_Screen.GetResolutions(list, 0);
  // Three modes give two entries, and the first has 60 although the 75 mode is listed before it.
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(60, list[0].refreshRate);
  // The same vector is passed again, so a first entry of 75 also shows that old contents do not
  // stay in front.
  m_Screen.GetResolutions(list, 75);
  EXPECT_EQ(75, list[0].refreshRate);
}

TEST_F(ScreenManagerWinTest, CursorLockIsRefusedWhileInactiveAndEndsWithDeactivation)
{
  m_Screen.SetAllowCursorLock(false);
  m_Screen.SetLockCursor(true);
  EXPECT_FALSE(m_Screen.GetLockCursor());
  EXPECT_TRUE(m_Display.cursorClips.empty());
  EXPECT_TRUE(m_Display.cursorVisibility.empty());

  m_Screen.SetAllowCursorLock(true);
  m_Screen.SetLockCursor(true);
  EXPECT_TRUE(m_Screen.GetLockCursor());
  ASSERT_EQ(1u, m_Display.cursorClips.size());
  // The window is 320x240 at (10, 20): its centre.
  EXPECT_EQ(170, m_Display.cursorClips[0]->left);
  // Half the size is added to the corner: 20 + 240 / 2 = 140 here, 10 + 320 / 2 = 170 for the left
  // edge.
  EXPECT_EQ(140, m_Display.cursorClips[0]->bottom);
  ASSERT_EQ(1u, m_Display.cursorWarps.size());
  EXPECT_EQ(std::vector<bool>{false}, m_Display.cursorVisibility);

  m_Screen.SetAllowCursorLock(false);
  EXPECT_FALSE(m_Screen.GetLockCursor());
  // A clip without a value releases the cursor. Losing permission does this and shows the cursor
  // again without a SetLockCursor call.
  EXPECT_FALSE(m_Display.cursorClips.back().has_value());
  EXPECT_EQ((std::vector<bool>{false, true}), m_Display.cursorVisibility);
}

TEST_F(ScreenManagerWinTest, AHiddenCursorInAWindowHidesOnlyOverTheWindow)
{
  m_Screen.SetShowCursor(false);
  EXPECT_TRUE(m_Display.cursorVisibility.empty());  // outside the window
  m_Screen.SetCursorInsideWindow(true);
  EXPECT_EQ(std::vector<bool>{false}, m_Display.cursorVisibility);
  // Repeating the same state must not reach the display again: the record gains just one entry,
  // for leaving. The wish to hide the cursor remains.
  m_Screen.SetCursorInsideWindow(true);
  m_Screen.SetCursorInsideWindow(false);
  EXPECT_EQ((std::vector<bool>{false, true}), m_Display.cursorVisibility);
  EXPECT_FALSE(m_Screen.GetShowCursor());
}
}

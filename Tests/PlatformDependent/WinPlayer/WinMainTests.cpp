/*
 * Exercises the Windows player's start-up helpers and message loop against a simulated display:
 * names and titles derived from paths and settings, the crash-log copy, and the ways the loop
 * ends. The window tests share a fixture that resets the player's global flags, creates the window
 * and tears it down again. Events are queued before MainMessageLoop is entered, because the call
 * blocks until the loop ends; the tests then read the globals it left behind. Tests that need a
 * manager put one in its slot and have to see the slot emptied again.
 */
#include "PlatformDependent/WinPlayer/CloseSignal.h"
#include "PlatformDependent/WinPlayer/MainWindowProc.h"
#include "PlatformDependent/WinPlayer/WinMain.h"
#include "Platform/Win32/TimeApi.h"
#include "PlatformDependent/Win/WindowClass.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/FakeWin32Backend.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestObjectClasses.h"

#include <gtest/gtest.h>
#include <functional>
#include <sys/stat.h>

TEST(SingleInstanceName, LastThirtyCharactersWithOnlyLettersAndDigits)
{
  EXPECT_EQ("C--Games-My-Game-exe", MakeSingleInstanceName("C:\\Games\\My Game.exe"));
  std::string longPath = "/home/player/games/some-long-folder/Game.x86_64";
  ASSERT_EQ(47u, longPath.size());
  // The last 30 of 47 characters begin at index 17, with s/some; dropping those six leaves the
  // part compared here.
  EXPECT_EQ("-long-folder-Game-x86-64", MakeSingleInstanceName(longPath.c_str()).substr(6));
  EXPECT_EQ(30u, MakeSingleInstanceName(longPath.c_str()).size());
}

TEST(CrashLogCopy, CopiesTheLogInUseUnderItsOwnName)
{
  TemporaryFolder folder;
  const LabeledString previous = GetLogFilePath();
  const LabeledString log = InitLogFilePath(folder.Child("chosen_log.txt").c_str());
  if (log != folder.Child("chosen_log.txt"))
    GTEST_SKIP() << "BRIMO_LOG_FILE chooses the log";
  FILE* file = fopen(log.c_str(), "w");
  ASSERT_NE(nullptr, file);
  fputs("before the crash\n", file);
  fclose(file);
  const LabeledString crashFolder = folder.Child("Crash_2013-03-03_090506");
  ASSERT_EQ(0, mkdir(crashFolder.c_str(), 0700));

  EXPECT_TRUE(CopyLogToCrashFolder((crashFolder + "/").c_str()));
  EXPECT_EQ("before the crash\n", ReadWholeFile(std::string(crashFolder) + "/chosen_log.txt"));
  InitLogFilePath(previous.c_str());
}

namespace
{
// A player window driven by scripted display events.
class PlayerWindow : public testing::Test
{
protected:
  void SetUp() override
  {
    gQuitRequested = false;
    gPlayerRunning = true;
    gPlayerShutDown = false;
    gHasFocus = true;
    CreateScreenManager();
    ASSERT_NE(0, RegisterPlayerWindowClass(kPlayerWindowClassName, MainWindowProc, CS_OWNDC));
    CreateMainWindow();
    ShowWindow(gMainWindow, SW_SHOW);
  }
  void TearDown() override
  {
    // A test that closed the window has already left gMainWindow null. A window that is still
    // there must go first, since Windows refuses to unregister a class that has windows.
    if (gMainWindow != nullptr)
      DestroyWindow(gMainWindow);
    gMainWindow = nullptr;
    UnregisterClassW(kPlayerWindowClassName, nullptr);
    ReleaseScreenManager();
    MSG msg;
    // Drained without dispatching: a leftover quit message would end the next test's loop at once.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
    // A quit leaves the player paused; the next test starts running.
    ResetPlayerPauseForTests();
    gQuitRequested = false;
    gHasFocus = true;
  }
  FakeWin32Backend m_Display;
};
}

TEST_F(PlayerWindow, FramesRunWhileTheQueueIsEmptyAndCloseEndsTheLoop)
{
  EXPECT_TRUE(gHasFocus);
  EXPECT_EQ(gMainWindow, GetFocus()) << "showing the window activated and focused it";
  int32_t framesBefore = gFrameCount;
  HWND window = gMainWindow;
  // The display stays quiet until three frames ran, then the user closes the window.
  std::function<void()> closeAfterThreeFrames = [&] {
    // Runs as a display event and queues itself again while 0, 1 or 2 frames have run; at 3 it
    // posts the close. It refers to itself by reference, so it must outlive MainMessageLoop.
    if (gFrameCount - framesBefore < 3)
      m_Display.QueueEvent(closeAfterThreeFrames);
    else
      PostMessageW(window, WM_CLOSE, 0, 0);
  };
  m_Display.QueueEvent(closeAfterThreeFrames);
  MainMessageLoop();
  EXPECT_EQ(3, gFrameCount - framesBefore) << "frames stop once the close is taken";
  EXPECT_TRUE(gQuitRequested);
  EXPECT_FALSE(gPlayerRunning);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(nullptr, gMainWindow);
  EXPECT_EQ(0, GetTimerPeriodRequestCount(1)) << "the timer resolution is restored";
}

TEST_F(PlayerWindow, WithoutFocusTheLoopWaitsAndRunsNoFrame)
{
  HWND window = gMainWindow;
  m_Display.QueueEvent([window] { NotifyWindowActivated(window, false); });
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
  EXPECT_FALSE(gHasFocus);
  int32_t framesBefore = gFrameCount;
  // Queued before the loop starts: unfocused, the loop waits for events, and this one lets it
  // return.
  m_Display.QueueEvent([window] { PostMessageW(window, WM_CLOSE, 0, 0); });
  MainMessageLoop();
  EXPECT_EQ(framesBefore, gFrameCount);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(PlayerWindow, ASignalClosesTheWindow)
{
  CloseSignalSource signals;
  AddWin32EventSource(&signals);
  // Requested before the loop starts, so the loop has to notice a signal that is already pending.
  // The source is removed before it goes out of scope.
  RequestCloseFromSignal();
  HWND window = gMainWindow;
  MainMessageLoop();
  RemoveWin32EventSource(&signals);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_TRUE(gQuitRequested);
}

TEST_F(PlayerWindow, PaintIsValidatedAndTheBackgroundNeverErased)
{
  EXPECT_EQ(1, SendMessageW(gMainWindow, WM_ERASEBKGND, 0, 0));
  InvalidateRect(gMainWindow, nullptr, FALSE);
  MSG msg;
  ASSERT_TRUE(PeekMessageW(&msg, gMainWindow, WM_PAINT, WM_PAINT, PM_REMOVE));
  DispatchMessageW(&msg);
  // Windows keeps offering WM_PAINT while part of the window is invalid, so finding none now shows
  // that the handler validated it.
  EXPECT_FALSE(PeekMessageW(&msg, gMainWindow, WM_PAINT, WM_PAINT, PM_REMOVE));
}

namespace
{
// The game's settings in their slot, made in a scratch registry of the
// classes the test needs.
class PlayerSettingsInSlot
{
public:
  explicit PlayerSettingsInSlot(const char* productName)
  {
    m_Settings = CreateTestObject<PlayerSettings>();
    m_Settings->productName = productName;
    SetManagerInSlot(kPlayerSettingsSlot, m_Settings);
  }
  ~PlayerSettingsInSlot()
  {
    // The slot is emptied first, so nothing can reach the settings through it once they are
    // deleted.
    SetManagerInSlot(kPlayerSettingsSlot, nullptr);
    DeleteObject(m_Settings);
  }

private:
  ScratchClassRegistry<PlayerSettings> m_Classes;
  PlayerSettings* m_Settings;
};
}

TEST(PlayerWindowTitle, IsTheProductNameOrEmptyWhenItCannotBeConverted)
{
  EXPECT_EQ(u"", MakePlayerWindowTitle()) << "no settings yet";
  struct Case
  {
    std::string productName;
    std::u16string title;
  };
  // The second name mixes a two-byte and a four-byte UTF-8 sequence; the latter becomes a
  // surrogate pair. C0 80 is an overlong form that UTF-8 forbids. A title of capacity - 1 units
  // leaves room for the terminator, and one unit more gives an empty title, not a shortened one.
  const Case cases[] = {
    {"Brimo Sample", u"Brimo Sample"},
    {"Caf\xC3\xA9 \xF0\x9F\x98\x80", u"Caf\u00E9 \U0001F600"},
    {"bad \xC0\x80 bytes", u""},
    {std::string(kWindowTitleCapacity - 1, 'x'), std::u16string(kWindowTitleCapacity - 1, u'x')},
    {std::string(kWindowTitleCapacity, 'x'), u""},
  };
  for (const Case& c : cases)
  {
    PlayerSettingsInSlot settings(c.productName.c_str());
    EXPECT_EQ(c.title, MakePlayerWindowTitle()) << c.productName.substr(0, 20);
  }
}

namespace
{
class TitledPlayerWindow : public PlayerWindow
{
protected:
  void SetUp() override
  {
    // Gone again when SetUp returns, so the title must be taken while the window is being created.
    PlayerSettingsInSlot settings("Brimo Sample");
    PlayerWindow::SetUp();
  }
};
}

TEST_F(TitledPlayerWindow, IsTitledWithTheProductName)
{
  char title[64];
  EXPECT_EQ(12, GetWindowTextA(gMainWindow, title, 64));
  EXPECT_STREQ("Brimo Sample", title);
  ASSERT_NE(nullptr, m_Display.GetNative(gMainWindow));
  EXPECT_EQ("Brimo Sample", m_Display.GetNative(gMainWindow)->title);
}

TEST_F(PlayerWindow, AScriptsQuitRequestEndsTheLoopAtTheNextIdleFrame)
{
  ScratchClassRegistry<InputManager> classes;
  InputManager* input = CreateTestObject<InputManager>();
  // Taken now because the loop is expected to destroy the manager; the id can be looked up
  // afterwards without touching the freed object.
  int32_t inputID = input->GetInstanceID();
  SetManagerInSlot(kInputManagerSlot, input);
  input->SetShouldQuit(true);
  int32_t framesBefore = gFrameCount;
  MainMessageLoop();
  EXPECT_EQ(framesBefore, gFrameCount) << "the request is taken before the frame";
  EXPECT_TRUE(gQuitRequested);
  EXPECT_FALSE(gPlayerRunning);
  EXPECT_EQ(PlayerPaused, GetPlayerPause());
  EXPECT_TRUE(IsWindow(gMainWindow)) << "the window goes with the shut-down, not with the request";
  // The engine's clean-up took the world down, the manager with it.
  EXPECT_EQ(nullptr, FindObjectById(inputID));
  if (Object* left = FindObjectById(inputID))
  {
    SetManagerInSlot(kInputManagerSlot, nullptr);
    DeleteObject(left);
  }
}

TEST_F(PlayerWindow, AQuitRequestWhileShuttingDownIsLeftAlone)
{
  ScratchClassRegistry<InputManager> classes;
  InputManager* input = CreateTestObject<InputManager>();
  SetManagerInSlot(kInputManagerSlot, input);
  input->SetShouldQuit(true);
  gPlayerShutDown = true;
  // The shut-down flag has to outrank the script's request, so this frame must neither change the
  // two flags checked next nor post a quit.
  RunIdleFrame();
  EXPECT_FALSE(gQuitRequested);
  EXPECT_TRUE(gPlayerRunning);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "no quit message was posted";
  gPlayerShutDown = false;
  SetManagerInSlot(kInputManagerSlot, nullptr);
  // Nothing shut the engine down here, so the test itself deletes the manager.
  DeleteObject(input);
}

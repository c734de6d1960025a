/*
 * Checks that a second player of the same name finds the first, raises its window and hands it a
 * text, and that other names, other displays, a hung first player and malformed packets are told
 * apart. The first player lives on a thread of its own with a window and a message queue, while
 * the test's thread acts as the second. What the window receives comes back through globals under
 * a lock. The runtime folder and the display name are set in the environment before a test makes
 * its players.
 */
#include "PlatformDependent/Win/SingleInstance.h"
#include "Tests/Support/TemporaryFolder.h"
#include "Tests/Support/TestWindows.h"

#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <cstdlib>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace
{
// What the first player's window saw.
// The socket hands the text over between the threads, out of the race
// detector's sight: the lock shows it the order.
SingleInstance* gFirst = nullptr;
std::mutex gCopyDataLock;
std::string gCopyData;
DWORD gCopyDataSize = 0;

// Takes the text and leaves nothing behind, so a later call reports only what has arrived since.
std::string TakeCopyData(DWORD* size = nullptr)
{
  std::lock_guard<std::mutex> hold(gCopyDataLock);
  if (size != nullptr)
    *size = gCopyDataSize;
  std::string data;
  data.swap(gCopyData);
  gCopyDataSize = 0;
  return data;
}

// The first player is asked before the window: a nonzero answer settles the message, and zero lets
// it go on. HandleMessage answers zero to WM_COPYDATA, which is how the text gets recorded below.
LRESULT FirstPlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (LRESULT answer = gFirst != nullptr ? gFirst->HandleMessage(message, wParam, lParam) : 0)
    return answer;
  if (message == WM_COPYDATA)
  {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    std::lock_guard<std::mutex> hold(gCopyDataLock);
    // The size counts the terminating zero while the string stops before it: "dummy" gives 6 and
    // five characters. Both are copied because the data is valid only during the message.
    gCopyDataSize = data->cbData;
    gCopyData.assign(static_cast<const char*>(data->lpData));
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// The first player on a thread of its own: it takes the lock, makes its
// window and pumps its queue (or, hung, does not) until the test is done.
class FirstPlayer
{
public:
  // Returns only once the instance check is done and the window exists, so a player made
  // afterwards is sure to be the second.
  FirstPlayer(const char* name, bool pumps)
  {
    m_Thread = std::thread([this, name, pumps] {
      SingleInstance first(name);
      gFirst = &first;
      m_AnotherRan = first.CheckAnotherInstance();
      TestWindows windows(u"FirstPlayerWindow", FirstPlayerWindowProc);
      HWND window = windows.Make(0, 0, 320, 240);
      first.SetAnsweringWindow(window);
      m_Ready = true;
      while (!m_Stop)
      {
        MSG msg;
        if (pumps)
        {
          // PeekMessageW returns at once on an empty queue, which lets the loop notice the stop
          // flag; GetMessageW would block.
          while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
          // The active window belongs to the calling thread's queue, so it has to be asked for
          // here and passed on through an atomic.
          m_Foreground = GetActiveWindow() == window;
        }
        usleep(1000);
      }
      // The window helper is destroyed before "first". From here on the window procedure no longer
      // uses the pointer.
      gFirst = nullptr;
    });
    while (!m_Ready)
      usleep(1000);
  }
  ~FirstPlayer()
  {
    m_Stop = true;
    m_Thread.join();
  }
  bool AnotherRan() const { return m_AnotherRan; }
  bool Foreground() const { return m_Foreground; }

private:
  std::thread m_Thread;
  // The thread uses these flags although it is declared before them. That works because it starts
  // in the constructor's body, after every member has its first value.
  std::atomic<bool> m_Ready{false}, m_Stop{false}, m_AnotherRan{false}, m_Foreground{false};
};

class SingleInstanceTest : public testing::Test
{
protected:
  void SetUp() override
  {
    const char* display = getenv("DISPLAY");
    m_Display = display != nullptr ? display : "";
    // Kept apart from the text, because a variable that is set but empty must not come back as
    // unset, or the reverse.
    m_HadDisplay = display != nullptr;
    setenv("XDG_RUNTIME_DIR", m_Folder.Path().c_str(), 1);
    setenv("DISPLAY", ":7", 1);
    TakeCopyData();
  }
  void TearDown() override
  {
    unsetenv("XDG_RUNTIME_DIR");
    if (m_HadDisplay)
      setenv("DISPLAY", m_Display.c_str(), 1);
    else
      unsetenv("DISPLAY");
  }
  TemporaryFolder m_Folder;
  std::string m_Display;
  bool m_HadDisplay = false;
};
}

TEST_F(SingleInstanceTest, SecondPlayerRaisesTheFirstAndHandsItTheText)
{
  FirstPlayer first("-games-Game-x86-64", true);
  EXPECT_FALSE(first.AnotherRan());

  SingleInstance second("-games-Game-x86-64");
  ASSERT_TRUE(second.CheckAnotherInstance());
  // The display is part of the name, with its colon turned into a hyphen: ":7" ends it in "--7".
  EXPECT_EQ("-games-Game-x86-64-SingleInstanceMutex--7", second.GetMutexName());
  ASSERT_TRUE(second.FindRunningWindow());
  second.ActivateRunningWindow("dummy");
  DWORD size = 0;
  EXPECT_EQ("dummy", TakeCopyData(&size));
  EXPECT_EQ(6u, size);  // with its terminating zero
  // The first player's thread reports its active window in its own time, so allow it about 200 ms.
  for (int i = 0; i < 200 && !first.Foreground(); ++i)
    usleep(1000);
  EXPECT_TRUE(first.Foreground());
  EXPECT_EQ(0, second.HandleMessage(WM_COPYDATA, 0, 0));
  EXPECT_EQ(static_cast<LRESULT>(second.GetIdentityMessage()), second.HandleMessage(second.GetIdentityMessage(), 0, 0));
  // Registered window messages start at 0xC000.
  EXPECT_GE(second.GetIdentityMessage(), 0xC000u);
}

TEST_F(SingleInstanceTest, AHungFirstPlayerIsSkipped)
{
  FirstPlayer first("HungGame", false);
  SingleInstance second("HungGame");
  ASSERT_TRUE(second.CheckAnotherInstance());
  // The window exists but its queue is never pumped, so it gives no answer and counts as not
  // found. Activating it then delivers nothing.
  EXPECT_FALSE(second.FindRunningWindow());
  second.ActivateRunningWindow("dummy");
  EXPECT_EQ("", TakeCopyData());
}

TEST_F(SingleInstanceTest, PlayersOnOtherDisplaysOrOfOtherExecutablesBothRun)
{
  FirstPlayer first("SharedGame", true);
  setenv("DISPLAY", ":8", 1);
  SingleInstance otherDisplay("SharedGame");
  EXPECT_FALSE(otherDisplay.CheckAnotherInstance());
  setenv("DISPLAY", ":7", 1);
  SingleInstance otherGame("OtherGame");
  EXPECT_FALSE(otherGame.CheckAnotherInstance());
  EXPECT_FALSE(otherGame.FindRunningWindow());
}

TEST_F(SingleInstanceTest, StrangePacketsAreRefusedAndTheFirstPlayerStillAnswers)
{
  FirstPlayer first("PickyGame", true);
  SingleInstance probe("PickyGame");
  ASSERT_TRUE(probe.CheckAnotherInstance());

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  snprintf(address.sun_path, sizeof(address.sun_path), "%s", probe.GetSocketPath().c_str());
  // SOCK_SEQPACKET keeps packet borders, so each string arrives as one packet: an unknown letter,
  // one letter too many, and 70000 bytes.
  for (const std::string& packet : {std::string("X"), std::string("II"), std::string(70000, 'C')})
  {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    // The first player may hang up early; without MSG_NOSIGNAL that could end the test process
    // with SIGPIPE.
    send(fd, packet.data(), packet.size(), MSG_NOSIGNAL);
    char reply[8];
    // The first player hangs up without an answer.
    EXPECT_EQ(0, recv(fd, reply, sizeof(reply), 0)) << packet.substr(0, 4);
    close(fd);
  }
  EXPECT_EQ("", TakeCopyData());
  EXPECT_TRUE(probe.FindRunningWindow());
}

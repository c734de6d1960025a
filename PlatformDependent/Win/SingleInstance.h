#pragma once
// The single-instance guard of -single-instance: a player that finds an
// already running player of the same executable on the same display brings
// that one's window to the front, hands it a text and ends.
//
// The "mutex" is an flock on a per-user lock file named from the instance
// name and the display; the first player holds it for its whole life. That
// player also listens on a Unix socket in the same user-only (0700) folder,
// pumped with its message queue: the socket carries only the identity ping
// (answered by sending the identity message to the player's window) and the
// copy-data text (the window is restored, brought to the front and sent
// WM_COPYDATA). Packets are capped at 64 KB; other packets, larger ones and
// peers of other users are refused. A client waits 200 ms for each answer, so
// a hung player is skipped and the new one starts. Nothing here fails
// visibly: without the folder or the socket the player simply starts.

#include "Platform/Win32/WinUser.h"
#include "Runtime/Utilities/LabeledString.h"

#include <memory>

// The data of WM_COPYDATA (its lParam points at one).
struct COPYDATASTRUCT
{
  ULONG_PTR dwData;
  DWORD cbData;
  void* lpData;
};

class SingleInstance
{
public:
  explicit SingleInstance(const char* instanceName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  const LabeledString& GetInstanceName() const { return m_InstanceName; }
  // Takes the lock; true when another instance holds it. The holder starts
  // answering other instances on the calling thread's message queue.
  bool CheckAnotherInstance();
  // Asks the running instance for its window; false when it does not answer.
  bool FindRunningWindow();
  // Raises the running instance's window and sends it the text as copy data.
  void ActivateRunningWindow(const char* text);
  // The identity number for the identity message, else 0 (not handled).
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  // The window that answers other instances (the player's window).
  void SetAnsweringWindow(HWND window);
  UINT GetIdentityMessage() const { return m_IdentityMessage; }
  // "<instance name>-SingleInstanceMutex-<display>" once checked.
  const LabeledString& GetMutexName() const { return m_MutexName; }
  const LabeledString& GetSocketPath() const { return m_SocketPath; }

private:
  class Listener;
  bool PreparePaths();

  LabeledString m_InstanceName;
  LabeledString m_MutexName;
  LabeledString m_SocketPath;
  LabeledString m_LockPath;
  UINT m_IdentityMessage = 0;
  int32_t m_LockFd = -1;
  bool m_AnotherInstanceRuns = false;
  int32_t m_RunningFd = -1;
  std::unique_ptr<Listener> m_Listener;
};

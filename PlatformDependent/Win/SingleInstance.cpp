/*
 * Lets the first player of an instance name hold a file lock and answer later ones over a Unix
 * socket. A newcomer calls CheckAnotherInstance, then FindRunningWindow, which pings and keeps the
 * connection, then ActivateRunningWindow, which spends that connection on one text. On the
 * holder's side the Listener is pumped as an event source and turns packets into window messages,
 * and HandleMessage supplies the number that proves the window belongs to the same instance name.
 * Both sides derive the paths and that number from the same inputs, so any change to the naming
 * must reach both.
 */
#include "PlatformDependent/Win/SingleInstance.h"
#include "PlatformDependent/Win/PrivateFolder.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Platform/Win32/Win32Backend.h"
#include "Runtime/Utilities/GenerateHash.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace
{
const char kIdentityPing = 'I';
const char kCopyData = 'C';
const size_t kMaxPacket = 64 * 1024;
const int32_t kAnswerTimeoutMs = 200;
const size_t kMaxClients = 8;

bool IsAsciiLetterOrDigit(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The display stands in for the desktop: players on different displays do
// not see each other.
LabeledString DisplayName()
{
  const char* display = getenv("DISPLAY");
  if (display == nullptr || display[0] == '\0')
    display = getenv("WAYLAND_DISPLAY");
  // With neither variable set the name is empty, and all such players share one lock.
  LabeledString name(display != nullptr ? display : "");
  for (char& c : name)
  {
    // The name becomes part of a file name, so ":0.0" turns into "-0-0".
    if (!IsAsciiLetterOrDigit(c))
      c = '-';
  }
  return name;
}

// $XDG_RUNTIME_DIR/brimo, else the user's cache folder; never a shared
// temporary name that another user could have made first.
LabeledString RuntimeFolder()
{
  const char* runtime = getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/')
    return AppendPathName(runtime, "brimo");
  const LabeledString cache = GetXdgUserFolder("XDG_CACHE_HOME", ".cache");
  // An empty result is passed on so that PreparePaths gives up instead of building a path from the
  // root.
  return cache.empty() ? cache : AppendPathName(cache, "brimo/run");
}

// A number from 0xC000 to 0xFFFF unique to the text, the same in every process.
UINT RegisterMessageNumber(std::string_view text)
{
  LabeledString hash = GenerateHash(text);
  if (hash.size() < 4)
    return 0;
  // The first four hash characters are read as hex: "1234" gives 0xD234 and "ffff" gives 0xFFFF. A
  // hash that is too short yields 0, which the rest of the class treats as no identity message.
  return 0xC000u + static_cast<UINT>(strtoul(hash.substr(0, 4).c_str(), nullptr, 16) % 0x4000u);
}

bool FillAddress(const LabeledString& path, sockaddr_un& address)
{
  address = sockaddr_un{};
  address.sun_family = AF_UNIX;
  // The path must leave room for its terminating zero; a cut path would name a different socket.
  if (path.empty() || path.size() >= sizeof(address.sun_path))
    return false;
  memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// One packet within the time-out; its size, or -1.
ssize_t ReceiveWithin(int fd, char* buffer, size_t capacity, int32_t timeoutMs)
{
  pollfd wait{fd, POLLIN, 0};
  // A time-out, an interrupted wait and an error all count as no answer.
  if (poll(&wait, 1, timeoutMs) <= 0 || (wait.revents & POLLIN) == 0)
    return -1;
  return recv(fd, buffer, capacity, MSG_DONTWAIT);
}

bool SendPacket(int fd, const void* data, size_t size)
{
  // MSG_NOSIGNAL turns a vanished peer into an error return; otherwise SIGPIPE could end the
  // process.
  return send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}
}

// Answers other instances from the message queue of the thread that took the lock.
class SingleInstance::Listener : public Win32EventSource
{
public:
  // Takes ownership of the listening descriptor. The packet buffer is allocated once and reused
  // for every client.
  Listener(int fd, UINT identityMessage) : m_Fd(fd), m_IdentityMessage(identityMessage), m_Packet(kMaxPacket + 1) {}
  ~Listener() override
  {
    for (int client : m_Clients)
      close(client);
    close(m_Fd);
  }
  void SetWindow(HWND window) { m_Window = window; }
  // A quarter of the 200 ms a client waits for its answer; raising it toward that limit would make
  // clients give up on a healthy player.
  int32_t GetPollIntervalMs() const override { return 50; }

  void PumpEvents() override
  {
    // A window procedure may pump the queue again while it answers.
    if (m_Pumping)
      return;
    m_Pumping = true;
    AcceptClients();
    for (size_t i = 0; i < m_Clients.size();)
    {
      if (ServeClient(m_Clients[i]))
      {
        ++i;
        continue;
      }
      close(m_Clients[i]);
      // The next client moves into this index, so i is not advanced.
      m_Clients.erase(m_Clients.begin() + static_cast<ptrdiff_t>(i));
    }
    m_Pumping = false;
  }

private:
  void AcceptClients()
  {
    int client;
    // Takes every pending connection; the listening socket is non-blocking, so accept4 fails once
    // none is left.
    while ((client = accept4(m_Fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0)
    {
      ucred peer{};
      socklen_t size = sizeof(peer);
      // A client beyond the eighth is closed at once and sees that as no answer. The user id comes
      // from the kernel, not from anything the peer sends.
      if (m_Clients.size() >= kMaxClients || getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
          peer.uid != getuid())
      {
        close(client);
        continue;
      }
      m_Clients.push_back(client);
    }
  }

  // False when the client is done or sent something that is refused.
  bool ServeClient(int client)
  {
    for (;;)
    {
      // With MSG_TRUNC the real packet length is returned even when it exceeds the buffer, so an
      // oversized packet is noticed and not taken for a shorter one.
      ssize_t size = recv(client, m_Packet.data(), m_Packet.size(), MSG_DONTWAIT | MSG_TRUNC);
      if (size < 0)
        return errno == EAGAIN || errno == EWOULDBLOCK;
      // Zero is what recv gives when the client has closed its end.
      if (size == 0 || static_cast<size_t>(size) > kMaxPacket)
        return false;
      if (m_Packet[0] == kIdentityPing && size == 1)
      {
        // Until a live window is set the answer is 0, which FindRunningWindow rejects, so the
        // newcomer starts normally.
        const uint32_t answer = m_Window != nullptr && IsWindow(m_Window)
                                  ? static_cast<uint32_t>(SendMessageW(m_Window, m_IdentityMessage, 0, 0))
                                  : 0;
        if (!SendPacket(client, &answer, sizeof(answer)))
          return false;
      }
      else if (m_Packet[0] == kCopyData && m_Window != nullptr && IsWindow(m_Window))
      {
        if ((GetWindowLongPtrW(m_Window, GWL_STYLE) & WS_MINIMIZE) != 0)
          ShowWindow(m_Window, SW_RESTORE);
        SetForegroundWindow(m_Window);
        // The first byte is the packet tag, so the data starts after it and is one byte shorter.
        // It points into m_Packet and is valid only during the SendMessageW call below.
        COPYDATASTRUCT data{0, static_cast<DWORD>(size - 1), m_Packet.data() + 1};
        SendMessageW(m_Window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
        // Sent only after the window procedure has returned, so the sender knows the text was
        // handled.
        const char done = kCopyData;
        SendPacket(client, &done, 1);
        return false;
      }
      else
      {
        return false;
      }
    }
  }

  int m_Fd;
  UINT m_IdentityMessage;
  HWND m_Window = nullptr;
  bool m_Pumping = false;
  std::vector<int> m_Clients;
  std::vector<char> m_Packet;
};

SingleInstance::SingleInstance(const char* instanceName) : m_InstanceName(instanceName != nullptr ? instanceName : "")
{
  m_IdentityMessage = RegisterMessageNumber(m_InstanceName + "IdentityMessage");
}

SingleInstance::~SingleInstance()
{
  // The source is unregistered before its Listener is destroyed. The socket file is removed while
  // the lock is still held; after the lock is released, the path could already belong to a new
  // holder.
  if (m_Listener)
  {
    RemoveWin32EventSource(m_Listener.get());
    unlink(m_SocketPath.c_str());
  }
  if (m_RunningFd >= 0)
    close(m_RunningFd);
  if (m_LockFd >= 0)
    close(m_LockFd);
}

bool SingleInstance::PreparePaths()
{
  const LabeledString display = DisplayName();
  m_MutexName = m_InstanceName + "-SingleInstanceMutex-" + display;
  const LabeledString folder = RuntimeFolder();
  if (folder.empty() || !CreateUserOnlyFolders(folder.c_str()) || !IsUserOnlyFolder(folder.c_str()))
    return false;
  m_SocketPath = AppendPathName(folder, m_InstanceName + "IdentityMessage-" + display + ".sock");
  // Socket paths are short; a long name is replaced by its hash.
  if (m_SocketPath.size() >= sizeof(sockaddr_un::sun_path))
    m_SocketPath = AppendPathName(folder, GenerateHash(m_MutexName) + ".sock");
  // Hashes the full mutex name, so a different instance name or display leads to a different lock
  // file.
  m_LockPath = AppendPathName(folder, GenerateHash(m_MutexName) + ".lock");
  return true;
}

bool SingleInstance::CheckAnotherInstance()
{
  m_AnotherInstanceRuns = false;
  // A second call on the same object does not lock again and returns false.
  if (m_LockFd >= 0 || !PreparePaths())
    return false;
  // O_CLOEXEC keeps a started child program from inheriting the descriptor, which would hold the
  // lock after this player ends.
  m_LockFd = open(m_LockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (m_LockFd < 0)
    return false;
  if (flock(m_LockFd, LOCK_EX | LOCK_NB) != 0)
  {
    // Only a lock held elsewhere means another instance; any other failure lets this player start.
    m_AnotherInstanceRuns = errno == EWOULDBLOCK;
    return m_AnotherInstanceRuns;
  }

  // The lock is ours, so any socket left there is a dead player's.
  sockaddr_un address;
  if (!FillAddress(m_SocketPath, address))
    return false;
  // bind fails on an existing path, so the old file has to go first. If a later step fails, the
  // lock stays held but pings go unanswered.
  unlink(m_SocketPath.c_str());
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 || listen(fd, 8) != 0)
  {
    close(fd);
    return false;
  }
  m_Listener = std::make_unique<Listener>(fd, m_IdentityMessage);
  AddWin32EventSource(m_Listener.get());
  return false;
}

bool SingleInstance::FindRunningWindow()
{
  if (!m_AnotherInstanceRuns || m_IdentityMessage == 0 || m_RunningFd >= 0)
    return m_RunningFd >= 0;
  sockaddr_un address;
  if (!FillAddress(m_SocketPath, address))
    return false;
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  uint32_t answer = 0;
  // Larger than the 4-byte answer, so an overlong reply shows up as a wrong size.
  char reply[8];
  const bool found = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
                     SendPacket(fd, &kIdentityPing, 1) &&
                     ReceiveWithin(fd, reply, sizeof(reply), kAnswerTimeoutMs) == static_cast<ssize_t>(sizeof(answer)) &&
                     (memcpy(&answer, reply, sizeof(answer)), answer == m_IdentityMessage);
  if (!found)
  {
    close(fd);
    return false;
  }
  // Kept open for ActivateRunningWindow, which sends its text on this same connection.
  m_RunningFd = fd;
  return true;
}

void SingleInstance::ActivateRunningWindow(const char* text)
{
  if (m_RunningFd < 0)
    return;
  // The packet is tag, text and terminating zero: "abc" makes 5 bytes, of which the receiver
  // passes 4 on. A null text is sent as an empty one, and a text above 65534 bytes is not sent at
  // all.
  const size_t length = text != nullptr ? strlen(text) : 0;
  if (length + 2 <= kMaxPacket)
  {
    std::vector<char> packet(length + 2);
    packet[0] = kCopyData;
    if (length != 0)
      memcpy(packet.data() + 1, text, length);
    packet[length + 1] = '\0';
    // Waiting for the answer keeps the text from being lost when this
    // process ends at once.
    char done;
    if (SendPacket(m_RunningFd, packet.data(), packet.size()))
      ReceiveWithin(m_RunningFd, &done, 1, kAnswerTimeoutMs);
  }
  // The holder ends the connection after a text, so another activation needs a new
  // FindRunningWindow.
  close(m_RunningFd);
  m_RunningFd = -1;
}

LRESULT SingleInstance::HandleMessage(UINT message, WPARAM, LPARAM)
{
  // The window procedure has to return this value for the identity message, as the Listener sends
  // it back as the ping's answer.
  return m_IdentityMessage != 0 && message == m_IdentityMessage ? static_cast<LRESULT>(m_IdentityMessage) : 0;
}

void SingleInstance::SetAnsweringWindow(HWND window)
{
  // Has an effect only in the player that holds the lock and could open its socket.
  if (m_Listener)
    m_Listener->SetWindow(window);
}

// The single-instance socket takes packets from any process of the same user:
// whatever they hold, the first player must refuse or answer them without
// reading past a packet, and must keep answering afterwards. The input is a
// series of packets, each a 16-bit little-endian length and its bytes, sent
// on one connection to a first player that pumps its queue in this process.
// The window sees the copy-data text only as the size it is handed.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include "PlatformDependent/Win/SingleInstance.h"

namespace
{
SingleInstance* gFirst = nullptr;
volatile uint8_t gCopyDataSum = 0;

LRESULT FirstPlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
  if (LRESULT answer = gFirst != nullptr ? gFirst->HandleMessage(message, wParam, lParam) : 0)
    return answer;
  if (message == WM_COPYDATA)
  {
    // Every byte the size promises is read, so a size past the packet shows.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    const auto* bytes = static_cast<const uint8_t*>(data->lpData);
    uint8_t sum = 0;
    for (DWORD i = 0; i < data->cbData; ++i)
      sum = static_cast<uint8_t>(sum + bytes[i]);
    gCopyDataSum = sum;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void PumpQueue()
{
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    DispatchMessageW(&msg);
}

// The first player: its lock, socket and window live for the whole run, in
// a private runtime folder.
struct FirstPlayer
{
  FirstPlayer()
  {
    char folder[] = "/tmp/brimo-fuzz-single-XXXXXX";
    if (mkdtemp(folder) == nullptr)
      abort();
    setenv("XDG_RUNTIME_DIR", folder, 1);
    setenv("DISPLAY", ":97", 1);
    // Kept for the process's life: at exit the thread's message queue may
    // already be gone when a static would take the listener off it.
    SingleInstance& first = *new SingleInstance("FuzzGame");
    gFirst = &first;
    if (first.CheckAnotherInstance())
      abort();
    WNDCLASSW wc{};
    wc.lpfnWndProc = FirstPlayerWindowProc;
    wc.lpszClassName = u"FuzzFirstPlayerWindow";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, u"", WS_CAPTION, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    first.SetAnsweringWindow(window);
    memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const auto& path = first.GetSocketPath();
    if (path.empty() || path.size() >= sizeof(address.sun_path))
      abort();
    memcpy(address.sun_path, path.c_str(), path.size() + 1);
  }
  sockaddr_un address;
};

int Connect(const sockaddr_un& address)
{
  int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
    abort();
  return fd;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static FirstPlayer first;
  int fd = Connect(first.address);
  size_t offset = 0;
  for (int packets = 0; packets < 8 && offset + 2 <= size; ++packets)
  {
    size_t length = data[offset] | (size_t(data[offset + 1]) << 8);
    offset += 2;
    if (length > size - offset)
      length = size - offset;
    send(fd, data + offset, length, MSG_NOSIGNAL);
    offset += length;
    PumpQueue();
    char reply[16];
    while (recv(fd, reply, sizeof(reply), MSG_DONTWAIT) > 0)
    {
    }
  }
  close(fd);
  PumpQueue();

  // The first player let go of that connection and still answers a ping.
  int ping = Connect(first.address);
  const char identityPing = 'I';
  send(ping, &identityPing, 1, MSG_NOSIGNAL);
  PumpQueue();
  uint32_t answer = 0;
  if (recv(ping, &answer, sizeof(answer), MSG_DONTWAIT) != sizeof(answer) || answer != gFirst->GetIdentityMessage())
    abort();
  close(ping);
  PumpQueue();
  return 0;
}

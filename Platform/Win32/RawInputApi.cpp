/*
 * Turns relative mouse reports into stored packets that a window fetches by handle. Registration
 * keeps a single mouse entry, which decides whether a report is kept and which window gets it.
 * Each accepted report is stored under a new number, and that number travels in WM_INPUT's lParam
 * back to GetRawInputData, which removes the packet once it is copied out.
 */
#include "Platform/Win32/RawInputApi.h"

#include <cstring>
#include <map>

namespace
{
constexpr size_t kMaxPendingPackets = 256;

RAWINPUTDEVICE gMouse{};
bool gMouseRegistered = false;
uintptr_t gNextPacket = 1;
// Built on first use, so nothing runs before entry.
std::map<uintptr_t, RAWINPUT>& Packets()
{
  static std::map<uintptr_t, RAWINPUT> packets;
  return packets;
}
}

BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size)
{
  if (devices == nullptr || count == 0 || size != sizeof(RAWINPUTDEVICE))
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (UINT i = 0; i < count; ++i)
  {
    // Entries take effect in order, so those before a rejected one stay applied when the call
    // fails.
    const RAWINPUTDEVICE& device = devices[i];
    // Only the mouse has a raw source here; keyboards come through key messages.
    if (device.usUsagePage != 1 || device.usUsage != 2)
    {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    if (device.dwFlags & RIDEV_REMOVE)
    {
      gMouseRegistered = false;
      continue;
    }
    if (device.hwndTarget != nullptr && !IsWindow(device.hwndTarget))
    {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    gMouse = device;
    gMouseRegistered = true;
  }
  return TRUE;
}

UINT GetRawInputData(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize)
{
  auto found = Packets().find(reinterpret_cast<uintptr_t>(input));
  if (command != RID_INPUT || size == nullptr || headerSize != sizeof(RAWINPUTHEADER) || found == Packets().end())
  {
    SetLastError(found == Packets().end() ? static_cast<DWORD>(ERROR_INVALID_HANDLE) : ERROR_INVALID_PARAMETER);
    return static_cast<UINT>(-1);
  }
  // A size query leaves the packet stored, so the usual second call with a buffer still finds it.
  if (data == nullptr)
  {
    *size = sizeof(RAWINPUT);
    return 0;
  }
  if (*size < sizeof(RAWINPUT))
  {
    *size = sizeof(RAWINPUT);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<UINT>(-1);
  }
  std::memcpy(data, &found->second, sizeof(RAWINPUT));
  Packets().erase(found);
  return sizeof(RAWINPUT);
}

void NotifyRawMouseInput(LONG dx, LONG dy, int32_t wheel)
{
  if (!gMouseRegistered)
    return;
  // A registration without a target follows the focus at the time of each report.
  HWND target = gMouse.hwndTarget != nullptr ? gMouse.hwndTarget : GetFocus();
  if (target == nullptr || !IsWindow(target))
    return;
  if (!(gMouse.dwFlags & RIDEV_INPUTSINK) && GetFocus() != target)
    return;
  RAWINPUT packet{};
  packet.header.dwType = RIM_TYPEMOUSE;
  packet.header.dwSize = sizeof(RAWINPUT);
  packet.mouse.usFlags = MOUSE_MOVE_RELATIVE;
  packet.mouse.lLastX = dx;
  packet.mouse.lLastY = dy;
  if (wheel != 0)
  {
    packet.mouse.usButtonFlags = RI_MOUSE_WHEEL;
    // The sign survives in the unsigned field: -120 is stored as 0xFF88, and a reader casts it
    // back to int16_t.
    packet.mouse.usButtonData = static_cast<uint16_t>(static_cast<int16_t>(wheel));
  }
  // Numbers rise and the map is ordered by them, so begin() is the oldest packet. Its WM_INPUT may
  // still be queued; reading it then fails with ERROR_INVALID_HANDLE.
  while (Packets().size() >= kMaxPendingPackets)
    Packets().erase(Packets().begin());
  uintptr_t id = gNextPacket++;
  Packets().emplace(id, packet);
  PostMessageW(target, WM_INPUT, 0, static_cast<LPARAM>(id));
}

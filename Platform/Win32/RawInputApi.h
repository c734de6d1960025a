#pragma once
// Raw mouse input as the window layer delivers it: a window registers for
// the mouse (usage page 1, usage 2), and each relative move or wheel turn the
// display reports becomes one packet, announced by WM_INPUT with the
// packet's handle in lParam and read with GetRawInputData. Packets live until
// read or until 256 newer ones arrived, so an unread message cannot grow
// memory without bound.

#include "Platform/Win32/Registry.h"
#include "Platform/Win32/WinUser.h"

typedef struct HRAWINPUT__* HRAWINPUT;

inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD RIDEV_REMOVE = 0x00000001;
inline constexpr DWORD RIDEV_INPUTSINK = 0x00000100;
inline constexpr UINT RID_INPUT = 0x10000003;
inline constexpr DWORD RIM_TYPEMOUSE = 0;
inline constexpr DWORD RIM_TYPEKEYBOARD = 1;
inline constexpr DWORD RIM_TYPEHID = 2;
inline constexpr uint16_t RI_MOUSE_WHEEL = 0x0400;
inline constexpr uint16_t MOUSE_MOVE_RELATIVE = 0;

struct RAWINPUTDEVICE
{
  uint16_t usUsagePage;
  uint16_t usUsage;
  DWORD dwFlags;
  HWND hwndTarget;
};

struct RAWMOUSE
{
  uint16_t usFlags;
  uint16_t usButtonFlags;
  uint16_t usButtonData;  // the wheel's signed data when RI_MOUSE_WHEEL is set
  LONG lLastX;
  LONG lLastY;
};

struct RAWINPUTHEADER
{
  DWORD dwType;
  DWORD dwSize;
};

struct RAWINPUT
{
  RAWINPUTHEADER header;
  RAWMOUSE mouse;
};

BOOL RegisterRawInputDevices(const RAWINPUTDEVICE* devices, UINT count, UINT size);
// Copies the packet into data (size in bytes, in and out); with data null
// only the size is answered. (UINT)-1 on failure with the error set
// (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_HANDLE).
UINT GetRawInputData(HRAWINPUT input, UINT command, void* data, UINT* size, UINT headerSize);

// Used by event sources: a relative move and wheel data (multiples of 120)
// for the window registered for the mouse. Nothing is posted when no window
// is registered, or when the registration lacks RIDEV_INPUTSINK and the
// window does not have the focus.
void NotifyRawMouseInput(LONG dx, LONG dy, int32_t wheel);

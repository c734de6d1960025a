#pragma once
// Display settings of the primary display as the player's display code asks
// for them: enumerate the modes by index, read the current or the stored
// (registry) mode, test a change and change it for full-screen use, and the
// desktop device context's figures. All of it is answered by the display
// backend (Win32Backend.h); without one, or with one that cannot list modes,
// enumeration fails at once and changes answer DISP_CHANGE_FAILED.
//
// Field flags, constants and results carry their documented values.

#include "Platform/Win32/WinTypes.h"

struct HDC__;
typedef HDC__* HDC;

inline constexpr DWORD DM_BITSPERPEL = 0x00040000;
inline constexpr DWORD DM_PELSWIDTH = 0x00080000;
inline constexpr DWORD DM_PELSHEIGHT = 0x00100000;
inline constexpr DWORD DM_DISPLAYFREQUENCY = 0x00400000;

// Mode numbers of EnumDisplaySettingsA beside 0, 1, ...
inline constexpr DWORD ENUM_CURRENT_SETTINGS = static_cast<DWORD>(-1);
inline constexpr DWORD ENUM_REGISTRY_SETTINGS = static_cast<DWORD>(-2);

// ChangeDisplaySettingsA flags and results.
inline constexpr DWORD CDS_FULLSCREEN = 0x00000004;
inline constexpr DWORD CDS_TEST = 0x00000002;
inline constexpr int32_t DISP_CHANGE_SUCCESSFUL = 0;
inline constexpr int32_t DISP_CHANGE_FAILED = -1;
inline constexpr int32_t DISP_CHANGE_BADMODE = -2;

// The fields the player reads and writes; dmFields says which are set.
struct DEVMODEA
{
  WORD dmSize = sizeof(DEVMODEA);
  DWORD dmFields = 0;
  DWORD dmBitsPerPel = 0;
  DWORD dmPelsWidth = 0;
  DWORD dmPelsHeight = 0;
  DWORD dmDisplayFrequency = 0;
};

// Mode `modeNumber` of the primary display (0, 1, ... in the backend's
// order), or the current or registry mode; FALSE past the last mode. The
// device name must be null (the primary display).
BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode);
// A null mode returns to the registry (desktop) mode. CDS_TEST only checks:
// a mode the display does not list answers DISP_CHANGE_BADMODE.
int32_t ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags);

// The desktop device context's figures: GetDeviceCaps indices.
inline constexpr int32_t HORZRES = 8;
inline constexpr int32_t VERTRES = 10;
inline constexpr int32_t BITSPIXEL = 12;
inline constexpr int32_t PLANES = 14;
// The desktop's figure for an index (one plane); 0 when unknown. The device
// context argument stands for the screen's and is not read.
int32_t GetDeviceCaps(HDC dc, int32_t index);

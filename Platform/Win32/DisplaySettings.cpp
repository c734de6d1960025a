// Display settings answered by the display backend.
#include "Platform/Win32/DisplaySettings.h"
#include "Platform/Win32/Win32Internal.h"
#include "Platform/Win32/WindowPlacement.h"

namespace
{
void FillMode(const Win32DisplayMode& from, DEVMODEA& to)
{
  // A refresh rate of 0 leaves DM_DISPLAYFREQUENCY clear, which tells the reader not to rely on
  // the frequency field, although 0 is still written there.
  to.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | (from.refreshRate != 0 ? DM_DISPLAYFREQUENCY : 0);
  to.dmPelsWidth = static_cast<DWORD>(from.width);
  to.dmPelsHeight = static_cast<DWORD>(from.height);
  to.dmBitsPerPel = static_cast<DWORD>(from.bitsPerPixel);
  to.dmDisplayFrequency = static_cast<DWORD>(from.refreshRate);
}

bool SameMode(const Win32DisplayMode& listed, const DEVMODEA& asked)
{
  // A field takes part only if its flag is set, so a request with no flags matches any listed
  // mode. With only width and height flagged, 1920 by 1080 matches that size at whatever depth and
  // refresh rate is listed first.
  if ((asked.dmFields & DM_PELSWIDTH) != 0 && static_cast<DWORD>(listed.width) != asked.dmPelsWidth)
    return false;
  if ((asked.dmFields & DM_PELSHEIGHT) != 0 && static_cast<DWORD>(listed.height) != asked.dmPelsHeight)
    return false;
  if ((asked.dmFields & DM_BITSPERPEL) != 0 && static_cast<DWORD>(listed.bitsPerPixel) != asked.dmBitsPerPel)
    return false;
  if ((asked.dmFields & DM_DISPLAYFREQUENCY) != 0 && static_cast<DWORD>(listed.refreshRate) != asked.dmDisplayFrequency)
    return false;
  return true;
}
}

BOOL EnumDisplaySettingsA(const char* deviceName, DWORD modeNumber, DEVMODEA* mode)
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  // A missing backend is reported with the same error as a bad argument.
  if (deviceName != nullptr || mode == nullptr || backend == nullptr)
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Win32DisplayMode found;
  // These two numbers are the highest DWORD values, so they must be told apart before the number
  // is used as an index.
  if (modeNumber == ENUM_CURRENT_SETTINGS || modeNumber == ENUM_REGISTRY_SETTINGS)
  {
    // The desktop's mode is the one stored for the display.
    if (!backend->GetDesktopDisplayMode(found))
      return FALSE;
  }
  else
  {
    std::vector<Win32DisplayMode> modes;
    // The list is fetched anew on each call. With three modes, 0 to 2 succeed and 3 returns FALSE,
    // which ends a caller's counting loop.
    if (!backend->GetDisplayModes(modes) || modeNumber >= modes.size())
      return FALSE;
    found = modes[modeNumber];
  }
  FillMode(found, *mode);
  return TRUE;
}

int32_t ChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags)
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  if (backend == nullptr)
    return DISP_CHANGE_FAILED;
  // CDS_TEST is the only flag read here; the others have no effect on the result.
  const bool test = (flags & CDS_TEST) != 0;
  if (mode == nullptr)
    return backend->SetDisplayMode(nullptr, test) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
  // The display switches only to a mode it lists; unset fields take the
  // first listed mode's values that match the set ones.
  std::vector<Win32DisplayMode> modes;
  if (!backend->GetDisplayModes(modes))
    return DISP_CHANGE_FAILED;
  for (const Win32DisplayMode& listed : modes)
  {
    // The first match decides. If the backend refuses that mode the answer is DISP_CHANGE_FAILED,
    // and later matches are not tried; DISP_CHANGE_BADMODE means that nothing in the list matched.
    if (SameMode(listed, *mode))
      return backend->SetDisplayMode(&listed, test) ? DISP_CHANGE_SUCCESSFUL : DISP_CHANGE_FAILED;
  }
  return DISP_CHANGE_BADMODE;
}

int32_t GetDeviceCaps(HDC, int32_t index)
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  Win32DisplayMode desktop;
  // Without a desktop mode every index answers 0, even PLANES.
  if (backend == nullptr || !backend->GetDesktopDisplayMode(desktop))
    return 0;
  switch (index)
  {
  case HORZRES: return desktop.width;
  case VERTRES: return desktop.height;
  case BITSPIXEL: return desktop.bitsPerPixel;
  case PLANES: return 1;
  default: return 0;
  }
}

BOOL SystemParametersInfoA(UINT action, UINT, void* data, UINT)
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  if (action != SPI_GETWORKAREA || data == nullptr || backend == nullptr)
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The area is worked out in a local, so the caller's rectangle stays unchanged when both backend
  // queries fail.
  RECT area;
  if (!backend->GetWorkArea(area))
  {
    // Without panels the work area is the whole primary screen.
    int32_t width = 0, height = 0;
    if (!backend->GetDesktopSize(width, height))
      return FALSE;
    area = RECT{0, 0, width, height};
  }
  *static_cast<RECT*>(data) = area;
  return TRUE;
}

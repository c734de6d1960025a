/*
 * Builds the list of usable display modes once, then uses it to move the player window between
 * full screen and windowed. Both switch methods enumerate first, ask FindNearestMode for a
 * starting index and, when a full-screen attempt fails, step down the sorted list, so the sort
 * order decides the next fallback. The OpenGL path changes the display mode itself, while the
 * Direct3D path leaves that to a back-end call. Either way a successful switch ends in
 * ApplyWindow, which records the client size and restyles and centres the window. The full-screen
 * and display-changed flags tell RestoreDesktopMode whether there is a mode to undo.
 */
#include "PlatformDependent/Win/DisplayModes.h"
#include "Platform/Win32/WindowPlacement.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerState.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// A reported frequency of 1 means "the hardware default": no rate known.
int32_t ReportedRefresh(const DEVMODEA& mode)
{
  // The answer 0 stands for unknown: GetRefreshRate passes over such rates and SwitchOpenGL then
  // requests no frequency.
  if ((mode.dmFields & DM_DISPLAYFREQUENCY) == 0 || mode.dmDisplayFrequency == 1)
    return 0;
  return static_cast<int32_t>(mode.dmDisplayFrequency);
}

bool IsPortrait(int32_t width, int32_t height)
{
  // A square size counts as landscape.
  return height > width;
}
}

DisplayModes::DisplayModes()
{
  // The origin can be negative when a monitor lies left of or above the primary one.
  m_VirtualX = GetSystemMetrics(SM_XVIRTUALSCREEN);
  m_VirtualY = GetSystemMetrics(SM_YVIRTUALSCREEN);
  m_VirtualWidth = GetSystemMetrics(SM_CXVIRTUALSCREEN);
  m_VirtualHeight = GetSystemMetrics(SM_CYVIRTUALSCREEN);
  DEVMODEA current;
  if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &current))
    ReadDesktopMode(current);
}

DisplayModes::~DisplayModes()
{
  Release();
}

void DisplayModes::ReadDesktopMode(const DEVMODEA& mode)
{
  m_DesktopWidth = static_cast<int32_t>(mode.dmPelsWidth);
  m_DesktopHeight = static_cast<int32_t>(mode.dmPelsHeight);
  m_DesktopRefresh = ReportedRefresh(mode);
}

// Answers the index of the entry with this size, adding it when new, or -1 when the player
// settings refuse its aspect ratio. Without player settings every ratio is accepted. The index
// holds only until SortModes reorders the list.
int32_t DisplayModes::FindOrAddMode(int32_t width, int32_t height)
{
  for (size_t i = 0; i < m_Modes.size(); ++i)
  {
    if (m_Modes[i].width == width && m_Modes[i].height == height)
      return static_cast<int32_t>(i);
  }
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  if (settings != nullptr && !settings->IsAspectRatioSupported(width, height))
    return -1;
  DisplayMode mode;
  mode.width = width;
  mode.height = height;
  m_Modes.push_back(std::move(mode));
  return static_cast<int32_t>(m_Modes.size() - 1);
}

void DisplayModes::SortModes()
{
  // Landscape sizes come first, then portrait, each by width and then height: 1280x720, 1280x1024,
  // 1920x1080, 768x1024. The switch methods rely on this when they decrement an index to reach a
  // smaller mode.
  std::stable_sort(m_Modes.begin(), m_Modes.end(), [](const DisplayMode& a, const DisplayMode& b) {
    const bool portraitA = IsPortrait(a.width, a.height);
    const bool portraitB = IsPortrait(b.width, b.height);
    if (portraitA != portraitB)
      return !portraitA;
    if (a.width != b.width)
      return a.width < b.width;
    return a.height < b.height;
  });
}

void DisplayModes::Enumerate()
{
  if (m_ModesEnumerated)
    return;
  m_ModesEnumerated = true;
  DEVMODEA mode;
  // The call fails at the first index past the last mode, which ends the loop.
  for (DWORD i = 0; EnumDisplaySettingsA(nullptr, i, &mode); ++i)
  {
    if (mode.dmPelsWidth < 512 || mode.dmPelsHeight < 384 || mode.dmBitsPerPel < 15)
      continue;
    // CDS_TEST only asks whether the mode would be accepted; the screen does not change.
    if (ChangeDisplaySettingsA(&mode, CDS_TEST) != DISP_CHANGE_SUCCESSFUL)
      continue;
    const int32_t index = FindOrAddMode(static_cast<int32_t>(mode.dmPelsWidth), static_cast<int32_t>(mode.dmPelsHeight));
    if (index < 0)
      continue;
    // One size gathers all its rates: 1920x1080 reported at 60 and 144 Hz becomes one entry with
    // two pairs.
    m_Modes[static_cast<size_t>(index)].refreshRates.emplace_back(ReportedRefresh(mode), static_cast<int32_t>(mode.dmBitsPerPel));
  }
  if (m_Modes.empty())
  {
    // The desktop's own mode, whatever its aspect ratio.
    DisplayMode desktop;
    desktop.width = GetDeviceCaps(nullptr, HORZRES);
    desktop.height = GetDeviceCaps(nullptr, VERTRES);
    // Rate 0 means that a switch to this entry requests no particular frequency.
    desktop.refreshRates.emplace_back(0, GetDeviceCaps(nullptr, PLANES) * GetDeviceCaps(nullptr, BITSPIXEL));
    m_Modes.push_back(std::move(desktop));
  }
  // Both switch methods enumerate before they change anything, so this records the mode that
  // RestoreDesktopMode later returns to.
  m_HasSavedDesktop = EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &m_SavedDesktop) != FALSE;
  if (m_HasSavedDesktop)
    ReadDesktopMode(m_SavedDesktop);
  SortModes();
  LogPrintf("desktop: %ix%i %iHz; virtual: %ix%i at %i,%i\n", m_DesktopWidth, m_DesktopHeight, m_DesktopRefresh,
            m_VirtualWidth, m_VirtualHeight, m_VirtualX, m_VirtualY);
}

std::vector<std::pair<int32_t, int32_t>> DisplayModes::GetModeSizes()
{
  Enumerate();
  std::vector<std::pair<int32_t, int32_t>> sizes;
  sizes.reserve(m_Modes.size());
  for (const DisplayMode& mode : m_Modes)
    sizes.emplace_back(mode.width, mode.height);
  return sizes;
}

// A preferred rate wins if the mode lists it exactly. Otherwise the highest known rate not above
// the desktop's is taken: with a 60 Hz desktop and rates 50, 60 and 75, preferring 75 gives 75,
// but preferring 72 gives 60. The answer 0 means no rate to request, also for an index out of
// range.
int32_t DisplayModes::GetRefreshRate(int32_t index, int32_t preferred) const
{
  if (index < 0 || static_cast<size_t>(index) >= m_Modes.size())
    return 0;
  const DisplayMode& mode = m_Modes[static_cast<size_t>(index)];
  if (preferred != 0)
  {
    for (const auto& rate : mode.refreshRates)
    {
      if (rate.first == preferred)
        return preferred;
    }
  }
  // Compares pixel counts, in 64 bits so the products cannot overflow. For a mode larger than the
  // desktop, the desktop's rate is no guide.
  if (static_cast<int64_t>(mode.width) * mode.height > static_cast<int64_t>(m_DesktopWidth) * m_DesktopHeight)
    return 0;
  int32_t best = 0;
  for (const auto& rate : mode.refreshRates)
  {
    if (rate.first != 0 && rate.first <= m_DesktopRefresh && rate.first > best)
      best = rate.first;
  }
  return best;
}

// The cost is the sum of the width and height differences, raised by penalties for poor fits.
// Asking for 1600x900 puts 1280x720 and 1920x1080 both at 320 + 180 = 500; on a 1280x720 desktop
// in full screen the larger one then costs 4000.
int32_t DisplayModes::FindNearestMode(int32_t width, int32_t height, bool fullscreen) const
{
  int32_t best = -1;
  int64_t bestCost = 0;
  for (size_t i = 0; i < m_Modes.size(); ++i)
  {
    const DisplayMode& mode = m_Modes[i];
    int64_t cost = std::llabs(static_cast<int64_t>(width) - mode.width) + std::llabs(static_cast<int64_t>(height) - mode.height);
    if (!fullscreen)
    {
      // A windowed mode must be smaller than the desktop on both sides to escape this penalty,
      // which outweighs ordinary size differences.
      if (!(mode.width < m_DesktopWidth && mode.height < m_DesktopHeight))
        cost += 1048576;
    }
    else if (mode.width > m_DesktopWidth || mode.height > m_DesktopHeight)
    {
      // Being a factor, this leaves an exact match at cost 0, as does the portrait factor below.
      cost *= 8;
    }
    if (IsPortrait(mode.width, mode.height))
      cost *= 16;
    // The first entry is always taken; later ones must be strictly cheaper, so a tie keeps the
    // earlier entry.
    if (best < 0 || cost < bestCost)
    {
      best = static_cast<int32_t>(i);
      bestCost = cost;
    }
  }
  return best;
}

// Only a size that reaches the virtual screen is cut: of 1920, a request for 1900 stays 1900.
int32_t DisplayModes::CapToVirtual(int32_t size, int32_t virtualSize, bool wholeScreen) const
{
  // An unknown virtual screen (no display) caps nothing.
  if (size < virtualSize || virtualSize <= 0)
    return size;
  // 0.95 in single precision, the product in double: a 1920-pixel virtual
  // screen gives 1823 (a single-precision product would round up to 1824).
  return wholeScreen ? virtualSize : static_cast<int32_t>(static_cast<double>(virtualSize) * static_cast<double>(0.95f));
}

void DisplayModes::ApplyWindow(bool fullscreen, int32_t width, int32_t height, bool cap)
{
  if (cap && !fullscreen)
  {
    width = CapToVirtual(width, m_VirtualWidth, false);
    height = CapToVirtual(height, m_VirtualHeight, false);
  }
  // Recorded even without a window, so the size getters answer the requested size.
  m_ClientWidth = width;
  m_ClientHeight = height;
  if (m_Window == nullptr)
    return;

  DWORD style = static_cast<DWORD>(GetWindowLongPtrW(m_Window, GWL_STYLE));
  style &= ~(WS_MAXIMIZE | WS_MAXIMIZEBOX | WS_THICKFRAME);
  // With gPopupWindow set, a windowed player is borderless as well.
  if (!fullscreen && !gPopupWindow)
  {
    style &= ~WS_POPUP;
    style |= WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  }
  else
  {
    style &= ~(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    style |= WS_POPUP;
  }
  SetWindowLongPtrW(m_Window, GWL_STYLE, static_cast<LONG_PTR>(style));

  // Grows the client area by the frame of the new style. With 8-pixel side borders a 1280-wide
  // client spans -8 to 1288, so the outer width is 1296.
  RECT outer{0, 0, width, height};
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  const int32_t outerWidth = outer.right - outer.left;
  const int32_t outerHeight = outer.bottom - outer.top;
  int32_t x, y;
  // A window too large for the desktop is centred on the whole virtual screen, others on the
  // primary one. The primary size is read afresh because a mode switch may just have changed it.
  if (!fullscreen && (outerWidth > m_DesktopWidth || outerHeight > m_DesktopHeight))
  {
    x = m_VirtualX + (m_VirtualWidth - outerWidth) / 2;
    y = m_VirtualY + (m_VirtualHeight - outerHeight) / 2;
  }
  else
  {
    x = (GetSystemMetrics(SM_CXSCREEN) - outerWidth) / 2;
    y = (GetSystemMetrics(SM_CYSCREEN) - outerHeight) / 2;
  }
  // HWND_NOTOPMOST is needed on the way back to a window, or it would keep the topmost state from
  // full screen.
  SetWindowPos(m_Window, fullscreen ? HWND_TOPMOST : HWND_NOTOPMOST, x, y, outerWidth, outerHeight,
               SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOCOPYBITS);
  SetForegroundWindow(m_Window);
}

void DisplayModes::SetWindowHandle(HWND window)
{
  m_Window = window;
  RECT client;
  if (window != nullptr && GetClientRect(window, &client))
  {
    m_ClientWidth = client.right - client.left;
    m_ClientHeight = client.bottom - client.top;
  }
}

void DisplayModes::RestoreDesktopMode()
{
  // Only a successful full-screen SwitchOpenGL sets m_DisplayChanged, so after other switches, or
  // when called twice, there is nothing to undo.
  if (!m_Fullscreen || !m_DisplayChanged)
    return;
  if (ChangeDisplaySettingsA(nullptr, CDS_TEST) == DISP_CHANGE_SUCCESSFUL)
  {
    // A null mode returns to the registry's settings; the saved mode follows because the desktop
    // may have been running in a different one.
    ChangeDisplaySettingsA(nullptr, 0);
    if (m_HasSavedDesktop)
      ChangeDisplaySettingsA(&m_SavedDesktop, 0);
  }
  else
  {
    ChangeDisplaySettingsA(nullptr, 0);
  }
  m_Fullscreen = false;
  m_DisplayChanged = false;
}

void DisplayModes::Release()
{
  RestoreDesktopMode();
  m_Modes.clear();
  m_Modes.shrink_to_fit();
}

bool DisplayModes::SwitchOpenGL(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate)
{
  Enumerate();
  // Must run before m_Fullscreen is cleared below, since RestoreDesktopMode does nothing without
  // that flag.
  if (!fullscreen && m_DisplayChanged)
    RestoreDesktopMode();
  const int32_t start = FindNearestMode(width, height, fullscreen);
  if (fullscreen)
  {
    bool restarted = false;
    // Walks from the nearest mode down to index 0, then makes one more pass: a start of 2 tries 2,
    // 1, 0, 2, 1, 0 before giving up.
    for (int32_t n = start;;)
    {
      if (n < 0)
      {
        if (restarted || start < 0)
        {
          AppendErrorDetails("All resolution switches have failed");
          return false;
        }
        restarted = true;
        m_Fullscreen = false;
        n = start;
      }
      const DisplayMode& mode = m_Modes[static_cast<size_t>(n)];
      DEVMODEA settings;
      // dmFields names the members that count, so the frequency is flagged only when a rate was
      // found.
      settings.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL;
      settings.dmPelsWidth = static_cast<DWORD>(mode.width);
      settings.dmPelsHeight = static_cast<DWORD>(mode.height);
      settings.dmBitsPerPel = 32;
      if (const int32_t rate = GetRefreshRate(n, refreshRate); rate != 0)
      {
        settings.dmFields |= DM_DISPLAYFREQUENCY;
        settings.dmDisplayFrequency = static_cast<DWORD>(rate);
      }
      if (ChangeDisplaySettingsA(&settings, CDS_FULLSCREEN) == DISP_CHANGE_SUCCESSFUL)
      {
        m_Fullscreen = true;
        m_DisplayChanged = true;
        // The window takes the size actually reached, which may be smaller than requested.
        width = mode.width;
        height = mode.height;
        break;
      }
      AppendErrorDetails("Switching to resolution %dx%d failed, trying lower one", mode.width, mode.height);
      --n;
    }
  }
  else
  {
    m_Fullscreen = false;
  }
  ApplyWindow(m_Fullscreen, width, height, true);
  return true;
}

bool DisplayModes::SwitchDirect3D(bool d3d11, DeviceModeSwitch deviceSwitch, int32_t width, int32_t height,
                                  bool fullscreen, int32_t refreshRate, FrameBufferFigures& figures)
{
  Enumerate();
  int32_t n = FindNearestMode(width, height, fullscreen);
  const QualitySettings* quality = GetQualitySettingsPtr();
  const int32_t vSyncCount = quality != nullptr ? quality->GetCurrent().vSyncCount : 0;
  const int32_t antiAliasing = quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
  // With an empty list, full screen goes straight to the windowed attempt.
  bool full = fullscreen && n >= 0;
  for (;;)
  {
    int32_t tryWidth, tryHeight, tryRefresh = 0;
    if (full)
    {
      tryWidth = m_Modes[static_cast<size_t>(n)].width;
      tryHeight = m_Modes[static_cast<size_t>(n)].height;
      tryRefresh = GetRefreshRate(n, refreshRate);
    }
    else
    {
      // Direct3D 9 pop-up windows may cover the whole virtual screen.
      const bool wholeScreen = !d3d11 && gPopupWindow;
      tryWidth = CapToVirtual(width, m_VirtualWidth, wholeScreen);
      tryHeight = CapToVirtual(height, m_VirtualHeight, wholeScreen);
    }
    // A null call counts as a failed attempt.
    if (deviceSwitch != nullptr &&
        deviceSwitch(m_Window, tryWidth, tryHeight, tryRefresh, full, vSyncCount, antiAliasing, figures))
    {
      m_Fullscreen = full;
      // The display was not changed through ChangeDisplaySettingsA here, so RestoreDesktopMode has
      // to leave it alone.
      m_DisplayChanged = false;
      // The size is already capped; a second cap would cut a 1920-wide pop-up covering the virtual
      // screen to 1823.
      ApplyWindow(full, tryWidth, tryHeight, false);
      return true;
    }
    if (d3d11)
      AppendErrorDetails("Switching D3D11 to resolution %dx%d failed, trying lower one", tryWidth, tryHeight);
    else
      AppendErrorDetails("Switching to resolution %dx%d failed, trying lower one", tryWidth, tryHeight);
    // The windowed attempt is the last one, whether requested or reached as a fallback.
    if (!full)
    {
      AppendErrorDetails("All resolution switches have failed");
      return false;
    }
    if (--n < 0)
    {
      // One windowed attempt at the size last tried.
      full = false;
      width = tryWidth;
      height = tryHeight;
    }
  }
}

bool DisplayModes::SetWindowedOnly(int32_t width, int32_t height)
{
  m_Fullscreen = false;
  ApplyWindow(false, width, height, true);
  return true;
}

void DisplayModes::SetScreenSizeOnly(int32_t width, int32_t height)
{
  m_ClientWidth = width;
  m_ClientHeight = height;
}

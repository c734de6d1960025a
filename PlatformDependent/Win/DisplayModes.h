#pragma once
// DisplayModes: the monitor side of the screen manager. It lists the display
// modes the player may use (once, on first need), picks the mode nearest to
// a requested size, changes the display mode for full screen or asks the
// Direct3D back end to reset its device for a new size, falls back to smaller
// modes when a switch fails, and styles, sizes and places the player window.
//
// Modes come from the display settings (DisplaySettings.h); sizes below
// 512x384, depths below 15 bits and modes a test switch refuses are never
// listed, nor aspect ratios the player settings refuse. A list that stays
// empty receives the desktop's mode, so the nearest-mode search always finds
// an entry. Main thread only.

#include <cstdint>
#include <utility>
#include <vector>
#include "Platform/Win32/DisplaySettings.h"
#include "Platform/Win32/WinTypes.h"

struct DisplayMode
{
  int32_t width = 0;
  int32_t height = 0;
  // (refresh rate in Hz, bits per pixel) as reported; duplicates kept.
  std::vector<std::pair<int32_t, int32_t>> refreshRates;
};

// Colour, front-buffer and depth bytes per pixel and anti-aliasing samples,
// as a Direct3D back end reports them for a new device mode.
struct FrameBufferFigures
{
  int32_t colorBytes = 4;
  int32_t frontBytes = 4;
  int32_t depthBytes = 4;
  int32_t samples = 0;
};

// Creates or resets a Direct3D device for the window and mode; false when it cannot.
typedef bool (*DeviceModeSwitch)(HWND window, int32_t width, int32_t height, int32_t refreshRate, bool fullscreen,
                                 int32_t vSyncCount, int32_t antiAliasing, FrameBufferFigures& figures);

class DisplayModes
{
public:
  // Reads the virtual screen (once, never again) and the desktop's mode.
  DisplayModes();
  ~DisplayModes();
  DisplayModes(const DisplayModes&) = delete;
  DisplayModes& operator=(const DisplayModes&) = delete;

  void Enumerate();
  const std::vector<DisplayMode>& GetModes() const { return m_Modes; }
  // Enumerates, then answers every mode's size in list order.
  std::vector<std::pair<int32_t, int32_t>> GetModeSizes();
  int32_t GetRefreshRate(int32_t index, int32_t preferred) const;
  // -1 for an empty list.
  int32_t FindNearestMode(int32_t width, int32_t height, bool fullscreen) const;

  void ApplyWindow(bool fullscreen, int32_t width, int32_t height, bool cap);
  void SetWindowHandle(HWND window);
  HWND GetWindowHandle() const { return m_Window; }
  void RestoreDesktopMode();
  // Restores the desktop, then frees the mode list.
  void Release();

  bool SwitchOpenGL(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate);
  // The Direct3D 9 (d3d11 false) or Direct3D 11 device switch through the back end's call.
  bool SwitchDirect3D(bool d3d11, DeviceModeSwitch deviceSwitch, int32_t width, int32_t height, bool fullscreen,
                      int32_t refreshRate, FrameBufferFigures& figures);
  bool SetWindowedOnly(int32_t width, int32_t height);
  // A device without a display of its own (the null device) takes the size
  // as its screen's; the window and the display stay as they are.
  void SetScreenSizeOnly(int32_t width, int32_t height);

  int32_t GetClientWidth() const { return m_ClientWidth; }
  int32_t GetClientHeight() const { return m_ClientHeight; }
  bool IsFullscreen() const { return m_Fullscreen; }
  int32_t GetDesktopWidth() const { return m_DesktopWidth; }
  int32_t GetDesktopHeight() const { return m_DesktopHeight; }
  int32_t GetDesktopRefreshRate() const { return m_DesktopRefresh; }

private:
  void ReadDesktopMode(const DEVMODEA& mode);
  int32_t FindOrAddMode(int32_t width, int32_t height);
  void SortModes();
  // The windowed size capped to the virtual screen (95%, or all of it).
  int32_t CapToVirtual(int32_t size, int32_t virtualSize, bool wholeScreen) const;

  std::vector<DisplayMode> m_Modes;
  HWND m_Window = nullptr;
  bool m_ModesEnumerated = false;
  DEVMODEA m_SavedDesktop;
  bool m_HasSavedDesktop = false;
  int32_t m_DesktopWidth = 0;
  int32_t m_DesktopHeight = 0;
  int32_t m_DesktopRefresh = 0;
  int32_t m_VirtualX = 0;
  int32_t m_VirtualY = 0;
  int32_t m_VirtualWidth = 0;
  int32_t m_VirtualHeight = 0;
  int32_t m_ClientWidth = 0;
  int32_t m_ClientHeight = 0;
  bool m_Fullscreen = false;
  bool m_DisplayChanged = false;
};

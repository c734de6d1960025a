/*
 * Holds size and full-screen requests until Update applies them, and keeps the plain state of a
 * screen. Both kinds of request end in the virtual SetResolutionImmediate, which here changes
 * nothing and returns false, so a platform manager overrides that one method to do the switch. The
 * context creator and the graphics hooks are file-wide and independent of the manager object.
 */
#include "Runtime/Misc/ScreenManager.h"

#include <cstdlib>

namespace
{
WindowContextCreator gWindowContextCreator = nullptr;
ScreenGfxHooks gScreenGfxHooks{};
}

void SetWindowContextCreator(WindowContextCreator creator)
{
  gWindowContextCreator = creator;
}

WindowContextCreator GetWindowContextCreator()
{
  return gWindowContextCreator;
}

ScreenGfxHooks& GetScreenGfxHooks()
{
  return gScreenGfxHooks;
}

void ScreenManager::Update()
{
  if (m_RequestedWidth != -1 && m_RequestedHeight != -1)
  {
    const int32_t width = m_RequestedWidth;
    const int32_t height = m_RequestedHeight;
    // Cleared before the switch, so a request made while it runs is kept for the next Update.
    m_RequestedWidth = -1;
    m_RequestedHeight = -1;
    SetResolutionImmediate(width, height, m_RequestedResolutionFullscreen, m_RequestedRefreshRate);
  }
  // -1 means no request, 0 windowed and 1 full screen. It runs second and so starts from the size
  // and mode the resolution request left.
  if (m_RequestedFullscreen != -1)
  {
    const bool fullscreen = m_RequestedFullscreen != 0;
    m_RequestedFullscreen = -1;
    SetFullscreenImmediate(fullscreen);
  }
}

bool ScreenManager::SetResolutionImmediate(int32_t, int32_t, bool, int32_t)
{
  return false;
}

void ScreenManager::GetResolutions(std::vector<Resolution>& resolutions, int32_t)
{
  resolutions.clear();
}

Resolution ScreenManager::GetCurrentResolution() const
{
  return Resolution{m_Width, m_Height, 0};
}

void ScreenManager::SetCursorInsideWindow(bool inside)
{
  m_CursorInsideWindow = inside;
  SetShowCursor(GetShowCursor());
}

void ScreenManager::SetSize(int32_t width, int32_t height)
{
  m_Width = width;
  m_Height = height;
}

bool ScreenManager::SetWindow(HWND window)
{
  m_Window = window;
  return true;
}

void ScreenManager::RequestResolution(int32_t width, int32_t height, bool fullscreen, int32_t refreshRate)
{
  m_RequestedWidth = width;
  m_RequestedHeight = height;
  m_RequestedResolutionFullscreen = fullscreen;
  m_RequestedRefreshRate = refreshRate;
}

void ScreenManager::RequestSetFullscreen(bool fullscreen)
{
  m_RequestedFullscreen = fullscreen ? 1 : 0;
}

void ScreenManager::SetFullscreenImmediate(bool fullscreen)
{
  // The refusal comes before the comparison, so a windowed player that is refused full screen does
  // not switch at all.
  if (fullscreen && gScreenGfxHooks.fullscreenDisabled != nullptr && gScreenGfxHooks.fullscreenDisabled())
    fullscreen = false;
  if (fullscreen == IsFullscreen())
    return;
  SetResolutionImmediate(GetWidth(), GetHeight(), fullscreen, 0);
}

void ScreenManager::SetAllowCursorLock(bool allow)
{
  m_AllowCursorLock = allow;
  // Allowing the lock again does not restore one that ended here.
  if (!allow)
    SetLockCursor(false);
}

void ScreenManager::SetAllowedAutorotation(int32_t bit, bool allowed)
{
  if (allowed)
    m_AllowedAutorotation |= bit;
  else
    m_AllowedAutorotation &= ~bit;
}

int32_t ScreenManager::FindClosestResolution(const std::vector<Resolution>& resolutions, int32_t width, int32_t height)
{
  int32_t best = -1;
  int64_t bestCost = 0;
  for (size_t i = 0; i < resolutions.size(); ++i)
  {
    // Widened to 64 bits before subtracting, so extreme sizes cannot overflow. For 1000x700, an
    // entry of 1024x768 costs 24 + 68 = 92 and one of 800x600 costs 200 + 100 = 300.
    const int64_t cost = std::llabs(static_cast<int64_t>(width) - resolutions[i].width) +
                         std::llabs(static_cast<int64_t>(height) - resolutions[i].height);
    // The strict comparison keeps the earlier entry on a tie.
    if (best < 0 || cost < bestCost)
    {
      best = static_cast<int32_t>(i);
      bestCost = cost;
    }
  }
  return best;
}

#include "Runtime/Misc/ScreenManager.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/Allocator/MemoryMacros.h"

namespace
{
ScreenManager* gScreenManager = nullptr;
WindowContextCreator gWindowContextCreator = nullptr;
}

void SetWindowContextCreator(WindowContextCreator creator)
{
  gWindowContextCreator = creator;
}

bool ScreenManager::SetWindow(HWND window)
{
  m_Window = window;
  if (window != nullptr)
  {
    RECT client;
    if (GetClientRect(window, &client))
    {
      m_Width = client.right - client.left;
      m_Height = client.bottom - client.top;
    }
    if (gWindowContextCreator != nullptr)
      return gWindowContextCreator(window, m_Width, m_Height);
  }
  return true;
}

bool ScreenManager::SetResolutionImmediate(int32_t width, int32_t height, bool, int32_t)
{
  // The null device keeps the window as it is and stays windowed.
  m_Width = width;
  m_Height = height;
  m_Fullscreen = false;
  return true;
}

void ScreenManager::SetFullscreenImmediate(bool fullscreen)
{
  if (fullscreen != IsFullscreen())
    SetResolutionImmediate(GetWidth(), GetHeight(), fullscreen, 0);
}

bool ScreenManager::HasFocus() const
{
  return m_Window != nullptr && GetFocus() == m_Window;
}

void CreateScreenManager()
{
  if (gScreenManager == nullptr)
    gScreenManager = BRIMO_NEW(ScreenManager, kMemDefault)();
}

ScreenManager& GetScreenManager()
{
  return *gScreenManager;
}

ScreenManager* GetScreenManagerPtr()
{
  return gScreenManager;
}

void ReleaseScreenManager()
{
  BRIMO_DELETE(gScreenManager, kMemDefault);
  gScreenManager = nullptr;
}

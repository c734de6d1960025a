/*
 * Decides whether the player sees the resolution dialog, and supplies the sizes it offers.
 * ShowScreenSelector reads the player settings, then either writes default screen preferences or
 * builds the view and runs it with a controller filled from the resolution source. When no source
 * is set, the list comes from GetDisplayResolutions.
 */
#include "PlatformDependent/Win/ScreenSelector.h"
#include "PlatformDependent/Win/DisplayModes.h"
#include "PlatformDependent/Win/ScreenSelectorView.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <SDL.h>
#include <algorithm>

namespace
{
ScreenSelectorResolutionSource gResolutionSource = nullptr;

bool IsModifierKeyDown()
{
  // Pending display events first, so the keys held now are known.
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
  // A negative result has the top bit set, which means the key is down now.
  return GetAsyncKeyState(static_cast<int32_t>(VK_SHIFT)) < 0 || GetAsyncKeyState(static_cast<int32_t>(VK_CONTROL)) < 0 ||
         GetAsyncKeyState(static_cast<int32_t>(VK_MENU)) < 0;
}
}

void SetScreenSelectorResolutionSource(ScreenSelectorResolutionSource source)
{
  gResolutionSource = source;
}

std::vector<ScreenSelectorResolution> GetDisplayResolutions()
{
  std::vector<ScreenSelectorResolution> list;
  // Only a display the backend opened has modes to offer.
  if (!SDL_WasInit(SDL_INIT_VIDEO))
    return list;
  // The screen manager's own mode list, so the dialog offers exactly the
  // sizes the player can switch to.
  DisplayModes modes;
  for (const std::pair<int32_t, int32_t>& size : modes.GetModeSizes())
  {
    bool known = std::any_of(list.begin(), list.end(), [&](const ScreenSelectorResolution& r) {
      return r.width == size.first && r.height == size.second;
    });
    if (!known)
      list.push_back(ScreenSelectorResolution{size.first, size.second, 0});
  }
  // Sorted by width, then height: 1280x720, 1280x1024, 1920x1080.
  std::stable_sort(list.begin(), list.end(), [](const ScreenSelectorResolution& a, const ScreenSelectorResolution& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  return list;
}

bool ShowScreenSelector()
{
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  int32_t dialog = settings != nullptr ? settings->displayResolutionDialog : 0;
  // Setting 1 shows the dialog each time, 2 only while Shift, Control or Alt is held; any other
  // value, or no settings, skips it and counts as success.
  if (!(dialog == 1 || (dialog == 2 && IsModifierKeyDown())))
  {
    WriteDefaultScreenPreferences();
    return true;
  }
  ApplyInputOverrides();
  std::unique_ptr<ScreenSelectorView> view = CreateScreenSelectorView(AppendPathName(GetDataFolder(), "ScreenSelector.bmp").c_str());
  ScreenSelectorController controller(gResolutionSource != nullptr ? gResolutionSource() : GetDisplayResolutions());
  controller.Load();
  // False comes only from the quit result; the other results let the player go on.
  return view->Run(controller) != kScreenSelectorQuit;
}

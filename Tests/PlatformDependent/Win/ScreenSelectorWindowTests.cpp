// The screen selector in a real window: it needs a display and runs under
// xvfb-run (its discovered copy skips itself without one). A scripted click
// on "Play!" must end the dialog and store the choices.
#include "PlatformDependent/Win/ScreenSelector.h"
#include "PlatformDependent/Win/ScreenSelectorView.h"
#include "Platform/Win32/SdlBackend.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>

namespace
{
// Holds no 1270 x 1000, the size the test stores, so the dialog has to settle on 1280 x 1024.
std::vector<ScreenSelectorResolution> Modes()
{
  return {{640, 480, 0}, {1024, 768, 0}, {1280, 1024, 0}};
}

// Once the dialog has drawn a few frames, clicks the middle of "Play!".
class PlayClicker : public Win32EventSource
{
public:
  // ShowScreenSelector returns only when the dialog ends, so the test cannot click from outside.
  // As an event source, this is called while the dialog runs and can click from within.
  void PumpEvents() override
  {
    SDL_Window* window = nullptr;
    // Finds the dialog by its title, which starts with the product name set in the test. SDL gives
    // null for an id without a window, so gaps are skipped.
    for (uint32_t id = 1; id < 64 && window == nullptr; ++id)
    {
      SDL_Window* candidate = SDL_GetWindowFromID(id);
      if (candidate != nullptr && std::strcmp(SDL_GetWindowTitle(candidate), "Game Configuration") == 0)
        window = candidate;
    }
    // The count goes up only while the window exists, because the earlier conditions end the test
    // first. The click falls on the fifth such call and happens once.
    if (window == nullptr || clicked || ++pumpsWithWindow < 5)
      return;
    // Read before the click, since the window may be gone once the dialog has handled it.
    shown = (SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) != 0;
    const RECT& play = ScreenSelectorLayout::kPlay;
    // A click needs both events, press and then release, at the same point inside the button.
    for (uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP})
    {
      SDL_Event e{};
      e.type = type;
      e.button.windowID = SDL_GetWindowID(window);
      e.button.button = SDL_BUTTON_LEFT;
      e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
      e.button.clicks = 1;
      e.button.x = (play.left + play.right) / 2;
      e.button.y = (play.top + play.bottom) / 2;
      SDL_PushEvent(&e);
    }
    clicked = true;
  }
  int32_t pumpsWithWindow = 0;
  bool shown = false;
  bool clicked = false;
};
}

TEST(ScreenSelectorWindow, AScriptedClickOnPlayEndsTheDialogAndStoresTheChoices)
{
  if (std::getenv("DISPLAY") == nullptr)
    GTEST_SKIP() << "needs a display (run under xvfb-run)";
  // A driver named in the environment, such as SDL's dummy one, would keep the window off the real
  // display. It has to go before SDL starts its video part.
  unsetenv("SDL_VIDEODRIVER");
  ScopedTestRegistry registry;
  ScopedManager<PlayerSettings> settings(kPlayerSettingsSlot);
  ScopedManager<InputManager> input(kInputManagerSlot);
  ScopedManager<QualitySettings> quality(kQualitySettingsSlot);
  settings->companyName = "Maker";
  settings->productName = "Game";
  settings->displayResolutionDialog = 1;
  // The names are spelled out here, so renaming a stored preference makes this test fail.
  PlayerPrefs::SetInt("Screenmanager Resolution Width", 1270);
  PlayerPrefs::SetInt("Screenmanager Resolution Height", 1000);
  PlayerPrefs::SetInt("Screenmanager Is Fullscreen mode", 0);
  SetScreenSelectorResolutionSource(Modes);

  SdlWin32Backend backend;
  SetWin32DisplayBackend(&backend);
  AddWin32EventSource(&backend);
  PlayClicker clicker;
  AddWin32EventSource(&clicker);
  bool play = ShowScreenSelector();
  // Both sources are locals registered by address and must be taken out before they go out of
  // scope.
  RemoveWin32EventSource(&clicker);
  RemoveWin32EventSource(&backend);
  ShutdownInput();
  SetWin32DisplayBackend(nullptr);
  SetScreenSelectorResolutionSource(nullptr);

  EXPECT_TRUE(clicker.shown) << "the dialog's window was on the screen";
  EXPECT_TRUE(clicker.clicked);
  EXPECT_TRUE(play);
  EXPECT_EQ(1280, PlayerPrefs::GetInt("Screenmanager Resolution Width"));
  EXPECT_EQ(1024, PlayerPrefs::GetInt("Screenmanager Resolution Height"));
  EXPECT_EQ(0, PlayerPrefs::GetInt("Screenmanager Is Fullscreen mode"));
  // No quality was stored beforehand, so "Play!" writes the current level.
  EXPECT_EQ(quality->GetCurrentIndex(), PlayerPrefs::GetInt(kGraphicsQualityPrefKey));
}

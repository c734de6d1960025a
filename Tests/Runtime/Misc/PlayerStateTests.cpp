// The player state that the game's settings and scripts steer: running in the
// background and the quit request scripts see while they are told.
#include <gtest/gtest.h>
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerState.h"
#include "ShellTestSupport.h"

TEST(RunInBackground, IsThePlayerSettingAndOffWithoutSettings)
{
  EXPECT_FALSE(GetRunInBackground());
  SetRunInBackground(true);
  EXPECT_FALSE(GetRunInBackground()) << "nowhere to keep it before the settings load";

  ScopedManager<PlayerSettings> settings(kPlayerSettingsSlot);
  EXPECT_FALSE(GetRunInBackground());
  settings->runInBackground = true;
  EXPECT_TRUE(GetRunInBackground()) << "as loaded from the game's data";
  SetRunInBackground(false);
  EXPECT_FALSE(settings->runInBackground) << "a script's change goes into the settings";
}

TEST(NotifyPlayerQuit, ScriptsSeeTheQuitRequestWhileTheyAreTold)
{
  ScopedManager<InputManager> input(kInputManagerSlot);
  EXPECT_TRUE(NotifyPlayerQuit(false));
  EXPECT_FALSE(input->GetShouldQuit()) << "without the game's settings the engine never started";

  ScopedManager<PlayerSettings> settings(kPlayerSettingsSlot);
  EXPECT_TRUE(NotifyPlayerQuit(false));
  EXPECT_TRUE(input->GetShouldQuit());
}

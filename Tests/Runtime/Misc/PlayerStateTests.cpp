// The player state that the game's settings and scripts steer: running in the
// background and the quit request scripts see while they are told.
#include <gtest/gtest.h>
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/BuildSettings.h"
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
  // The result is true here and below, so it does not tell whether the quit request was set; the
  // input manager's flag does.
  EXPECT_TRUE(NotifyPlayerQuit(false));
  EXPECT_FALSE(input->GetShouldQuit()) << "without the game's settings the engine never started";

  ScopedManager<PlayerSettings> settings(kPlayerSettingsSlot);
  EXPECT_TRUE(NotifyPlayerQuit(false));
  EXPECT_TRUE(input->GetShouldQuit());
}

namespace
{
double gPauseClockNow = 0.0;
double ReadPauseClock()
{
  return gPauseClockNow;
}
}

TEST(SetPlayerPause, TheFrameAfterAResumeTakesANominalStep)
{
  gPauseClockNow = 50.0;
  SetGameClock(GameClock{&ReadPauseClock, [](double) {}});
  {
    ScopedManager<BuildSettings> build(kBuildSettingsSlot);
    ScopedManager<TimeManager> time(kTimeManagerSlot);
    time->SetTimeScale(1.5f);
    time->Update();
    time->Update();
    // 0.01 of clock time at scale 1.5 gives a delta of 0.015, so ordinary frames follow the clock.
    gPauseClockNow += 0.01;
    time->Update();
    ASSERT_NEAR(0.015f, time->GetDeltaTime(), 1e-5);

    SetPlayerPause(PlayerPaused);
    gPauseClockNow += 2.0;
    SetPlayerPause(PlayerRunning);
    ASSERT_EQ(PlayerRunning, GetPlayerPause());
    // Taken after the resume and before the next update, so the difference is that one frame's
    // step.
    const double before = time->GetDynamicTime().m_CurFrameTime;
    gPauseClockNow += 0.001;
    time->Update();
    // The step is the nominal 0.02 times the scale, 0.03, and reflects neither the 2.0 spent
    // paused nor the 0.001 since the resume. The product is formed in float and then widened,
    // which the exact comparison relies on.
    EXPECT_EQ(before + double(1.5f * 0.02f), time->GetDynamicTime().m_CurFrameTime);
    EXPECT_EQ(1.5f * 0.02f, time->GetDeltaTime());
  }
  // The managers live in the inner block, so they are gone before their clock is taken away.
  SetGameClock(GameClock{nullptr, nullptr});
}

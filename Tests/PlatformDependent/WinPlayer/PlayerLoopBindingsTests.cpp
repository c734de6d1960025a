/*
 * Checks that the bound player-loop hooks pass lost-device recovery and statistics resets on to
 * the graphics device set at that moment.
 */
#include <gtest/gtest.h>
#include "PlatformDependent/WinPlayer/PlayerLoopBindings.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Support/RecordingGfxDevice.h"

TEST(PlayerLoopBindings, LostDeviceRecoveryAndFrameStatsReachTheDevice)
{
  BindPlayerLoopHooks();
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  // Fatal checks, because the test goes on to call through both hooks.
  ASSERT_NE(nullptr, hooks.gfxHandleInvalidState);
  ASSERT_NE(nullptr, hooks.gfxResetFrameStats);
  // Without a device both do nothing.
  hooks.gfxHandleInvalidState();
  hooks.gfxResetFrameStats();

  RecordingGfxDevice device;
  SetGfxDevice(&device);
  device.SetValidState(false);
  EXPECT_FALSE(hooks.gfxIsValidState());
  hooks.gfxHandleInvalidState();
  EXPECT_EQ(1u, device.CountCalls("HandleInvalidState"));
  EXPECT_TRUE(hooks.gfxIsValidState());

  device.BeginFrameStats();
  // Without a recorded draw call, the zero expected after the reset would prove nothing.
  device.GetFrameStats().AddDrawCall(2, 6);
  device.EndFrameStats();
  hooks.gfxResetFrameStats();
  EXPECT_EQ(0, device.GetFrameStats().GetDrawStats().calls);
  // The device is a local, so it is unset before it goes out of scope.
  SetGfxDevice(nullptr);
}

#pragma once
// What the animated levels share: the player started on a hand-moved clock,
// its frames, and the looping clip "Wave" that moves the "Arm" child along x
// from 0 to kWaveArmSpeed over each second.
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Tests/Runtime/Camera/PlayerLevelTest.h"
#include "Tests/Runtime/RenderLevels/RenderLevelTestSupport.h"
#include "Tests/Support/ManualGameClock.h"

inline constexpr float kWaveArmSpeed = 2.0f;

class AnimatedLevelTest : public PlayerLevelTest
{
protected:
  void SetUp() override
  {
    PlayerLevelTest::SetUp();
    gNow = 100.0;
    SetGameClock(GameClock{&ReadNow, &SleepNow});
  }
  void TearDown() override
  {
    PlayerLevelTest::TearDown();
    SetGameClock(GameClock{nullptr, nullptr});
  }
  static void Frame(double seconds)
  {
    gNow += seconds;
    PlayerLoop(false, true);
  }
};

inline AnimationClip& NewWaveClip(DataScene& scene)
{
  AnimationClip& clip = NewStored<AnimationClip>(scene);
  clip.SetName("Wave");
  clip.SetWrapMode(WrapModeNumber::kLoop);
  Vector3Curve arm;
  arm.path = "Arm";
  KeyframeTpl<Vector3f> first(0.0f, Vector3f(0, 0, 0));
  KeyframeTpl<Vector3f> last(1.0f, Vector3f(kWaveArmSpeed, 0, 0));
  first.inSlope = first.outSlope = last.inSlope = last.outSlope = Vector3f(kWaveArmSpeed, 0, 0);
  arm.curve.GetKeys().push_back(first);
  arm.curve.GetKeys().push_back(last);
  clip.GetPositionCurves().push_back(arm);
  return clip;
}

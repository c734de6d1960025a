// Script filters ("OnAudioFilterRead") on the master group of a sound system
// on the render-to-memory output, mixed on a thread of their own as the
// kit's mixer thread would: the script sees each block as length × channels
// interleaved floats; a throwing script leaves its block as it came; a
// disabled behaviour's unit stays in the chain, bypassed.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioFilterUnits.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Support/LogMessages.h"

namespace
{
class AudioFilterScripts : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    AudioFilter::InstallFilterUnitHooks();
  }
  void TearDown() override
  {
    // The behaviours go first: they release their filter records through the hooks.
    ScriptBehaviourTest::TearDown();
    AudioFilter::RemoveFilterUnitHooks();
  }

  // The behaviour's unit at the end of the master group's chain.
  AudioKit::DSP* OnMaster(TestAudio& test, MonoBehaviour& behaviour)
  {
    AudioKit::DSP* unit = GetAudioFilterUnitHooks().getUnit(behaviour, true);
    EXPECT_NE(unit, nullptr);
    if (unit != nullptr)
      test.audio.GetChannelGroupFX()->addDSP(unit);
    return unit;
  }

  // A constant 2D stereo hum, and the first output sample of a 512-frame
  // block mixed on another thread.
  void Hum(TestAudio& test)
  {
    const std::vector<uint8_t> wav = Wav16(std::vector<int16_t>(2 * 48000, 16384), 2, 48000);
    AudioKit::CreateSoundExInfo info;
    info.size = sizeof info;
    info.length = uint32_t(wav.size());
    AudioKit::System* system = test.audio.GetFMODSystem();
    ASSERT_EQ(system->createSound(wav.data(), AudioKit::MODE_OPENMEMORY | AudioKit::MODE_2D | AudioKit::MODE_LOOP_NORMAL, &info, &m_Sound),
              AudioKit::OK);
    AudioKit::Channel* channel = nullptr;
    system->playSound(-1, m_Sound, false, &channel);
    channel->setMode(AudioKit::MODE_LOOP_NORMAL);
  }
  float MixOnAnotherThread(TestAudio& test)
  {
    float first = 0.0f;
    std::thread mixer([&] { first = test.kit.output.renderFrames(512)[0]; });
    mixer.join();
    return first;
  }

  AudioKit::Sound* m_Sound = nullptr;
};
} // namespace

TEST_F(AudioFilterScripts, AScriptSeesEachBlockInterleavedAndItsResultIsHeard)
{
  TestAudio test;
  MonoBehaviour* halving = Add("HalvingFilter");
  ASSERT_NE(halving, nullptr);
  Hum(test);
  const float plain = MixOnAnotherThread(test);
  EXPECT_NEAR(plain, 0.5f, 1e-4f);
  AudioKit::DSP* unit = OnMaster(test, *halving);
  ASSERT_NE(unit, nullptr);
  EXPECT_NE(halving->GetAudioCustomFilter(), nullptr);
  EXPECT_NEAR(MixOnAnotherThread(test), plain * 0.5f, 1e-6f);
  EXPECT_EQ("1:1024,2", CallStaticString(GameClass("BrimoTests", "HalvingFilter"), "Seen", nullptr, 0));

  // Disabled: bypassed where it stands, and the script is not called.
  halving->SetEnabled(false);
  bool bypassed = false;
  unit->getBypass(&bypassed);
  EXPECT_TRUE(bypassed);
  EXPECT_NEAR(MixOnAnotherThread(test), plain, 1e-6f);
  EXPECT_EQ("1:1024,2", CallStaticString(GameClass("BrimoTests", "HalvingFilter"), "Seen", nullptr, 0));
  halving->SetEnabled(true);
  EXPECT_NEAR(MixOnAnotherThread(test), plain * 0.5f, 1e-6f);
}

TEST_F(AudioFilterScripts, AThrowingScriptLeavesItsBlockUntouched)
{
  TestAudio test;
  MonoBehaviour* throwing = Add("ThrowingFilter");
  ASSERT_NE(throwing, nullptr);
  Hum(test);
  const float plain = MixOnAnotherThread(test);
  OnMaster(test, *throwing);
  m_Log.Take();
  EXPECT_NEAR(MixOnAnotherThread(test), plain, 1e-6f);
  EXPECT_EQ(CountMessagesContaining(m_Log.Take(), "filter gave up"), 1u);
}

#include <gtest/gtest.h>
#include "Tests/Runtime/Audio/AudioTestSupport.h"

TEST(AudioManagerKit, WithoutAnOutputDeviceTheSystemRunsOnTheNoSoundOutput)
{
  KitOutput kit(0);
  {
    AudioManager audio(kMemBaseObject, kCreateObjectDefault);
    audio.SetPause(true);
    audio.m_Volume = 0.5f;
    audio.PostLoad(kPostLoadFromFile);
    ASSERT_NE(audio.GetFMODSystem(), nullptr);
    EXPECT_FALSE(audio.IsPaused()); // a first initialisation clears the pause
    AudioKit::OutputType output = AudioKit::OUTPUTTYPE_DEVICE;
    ASSERT_EQ(audio.GetFMODSystem()->getOutput(&output), AudioKit::OK);
    EXPECT_EQ(output, AudioKit::OUTPUTTYPE_NOSOUND);
    float volume = 0.0f;
    ASSERT_EQ(audio.GetChannelGroupFX()->getVolume(&volume), AudioKit::OK);
    EXPECT_EQ(volume, 0.5f);
    EXPECT_EQ(audio.GetListenerVolume(), 0.5f);
    ASSERT_EQ(audio.GetChannelGroupFXIgnoreVolume()->getVolume(&volume), AudioKit::OK);
    EXPECT_EQ(volume, 1.0f);
    audio.Update();
  }
  EXPECT_FALSE(kit.output.isOpen());
}

TEST(AudioManagerKit, TheRequestedSpeakerModeIsLoweredToTheControlPanelsExceptTheMatrixMode)
{
  struct Case
  {
    int requested;
    AudioKit::SpeakerMode controlPanel;
    int used;
  };
  const Case cases[] = {
    {5, AudioKit::SPEAKERMODE_STEREO, 2},
    {1, AudioKit::SPEAKERMODE_5POINT1, 1},
    {6, AudioKit::SPEAKERMODE_7POINT1, 6},
    {7, AudioKit::SPEAKERMODE_STEREO, 7},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.requested);
    KitOutput kit(1, c.controlPanel);
    AudioManager audio(kMemBaseObject, kCreateObjectDefault);
    audio.m_DefaultSpeakerMode = c.requested;
    audio.PostLoad(kPostLoadFromFile);
    ASSERT_TRUE(kit.output.isOpen());
    AudioKit::SpeakerMode used = AudioKit::SPEAKERMODE_RAW;
    ASSERT_EQ(audio.GetFMODSystem()->getSpeakerMode(&used), AudioKit::OK);
    EXPECT_EQ(int(used), c.used);
    EXPECT_EQ(audio.GetControlPanelSpeakerMode(), int(c.controlPanel));
    EXPECT_EQ(audio.GetActiveSpeakerMode(), c.requested);
    // Another mode rebuilds the system; the same one leaves it be.
    audio.SetSpeakerMode(1);
    ASSERT_EQ(audio.GetFMODSystem()->getSpeakerMode(&used), AudioKit::OK);
    EXPECT_EQ(used, AudioKit::SPEAKERMODE_MONO);
    EXPECT_EQ(kit.output.channels(), 1);
  }
}

TEST(AudioManagerKit, ADeviceListChangeMovesTheSystemToTheFirstDevice)
{
  KitOutput kit(2);
  AudioManager audio(kMemBaseObject, kCreateObjectDefault);
  audio.PostLoad(kPostLoadFromFile);
  ASSERT_EQ(audio.GetFMODSystem()->setDriver(1), AudioKit::OK);
  kit.output.notifyDeviceListChanged();
  audio.Update();
  int driver = -1;
  ASSERT_EQ(audio.GetFMODSystem()->getDriver(&driver), AudioKit::OK);
  EXPECT_EQ(driver, 0);
}

// The kit's record operations over the scripted capture driver: what they
// refuse, and names cut to the caller's buffer.
#include <gtest/gtest.h>
#include <cstring>
#include "Platform/AudioKit/AudioCapture.h"
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/RenderToMemoryOutput.h"

namespace
{
// Each test gets a system with one scripted capture device and 32 channels. Output and capture are
// members that the system is given pointers to, and TearDown releases the system before they are
// destroyed.
class AudioKitRecording : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The last two numbers are the lowest and highest rate, read back by the driver caps test.
    capture.AddDevice({"Studio microphone", AudioKit::CAPS_PCM16, 8000, 96000});
    AudioKit::SystemSettings settings;
    settings.output = &output;
    settings.capture = &capture;
    ASSERT_EQ(AudioKit::OK, AudioKit::System_Create(&system, settings));
    ASSERT_EQ(AudioKit::OK, system->init(32, 0, nullptr));
  }
  void TearDown() override { system->release(); }

  // Makes a user-created sound: 2000 bytes of 16-bit mono are 1000 frames, one second at 1000 Hz.
  // The read callback supplies no data and just reports success.
  AudioKit::Sound* MonoSound(uint32_t mode, uint32_t bytes = 2000)
  {
    AudioKit::CreateSoundExInfo info;
    info.size = sizeof info;
    info.numChannels = 1;
    info.format = AudioKit::SOUND_FORMAT_PCM16;
    info.defaultFrequency = 1000;
    info.length = bytes;
    info.pcmReadCallback = [](AudioKit::Sound*, void*, uint32_t) { return AudioKit::OK; };
    AudioKit::Sound* sound = nullptr;
    EXPECT_EQ(AudioKit::OK, system->createSound(nullptr, mode, &info, &sound));
    return sound;
  }

  AudioKit::RenderToMemoryOutput output;
  AudioKit::ScriptedCaptureDriver capture;
  AudioKit::System* system = nullptr;
};
} // namespace

TEST_F(AudioKitRecording, DriversAreDescribedWithinTheCallersBuffer)
{
  int count = 0;
  ASSERT_EQ(AudioKit::OK, system->getRecordNumDrivers(&count));
  EXPECT_EQ(1, count);
  // Room for the six letters of "Studio" and the terminator. It is filled with x first, so a
  // missing terminator would show up in the comparison.
  char name[7];
  std::memset(name, 'x', sizeof name);
  ASSERT_EQ(AudioKit::OK, system->getRecordDriverInfo(0, name, int(sizeof name)));
  EXPECT_STREQ("Studio", name);
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, system->getRecordDriverInfo(1, name, int(sizeof name)));
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, system->getRecordDriverInfo(-1, name, int(sizeof name)));
  uint32_t caps = 0;
  int low = 0, high = 0;
  ASSERT_EQ(AudioKit::OK, system->getRecordDriverCaps(0, &caps, &low, &high));
  EXPECT_EQ(uint32_t(AudioKit::CAPS_PCM16), caps);
  EXPECT_EQ(8000, low);
  EXPECT_EQ(96000, high);
}

TEST_F(AudioKitRecording, OnlyAUserSampleCanBeRecordedInto)
{
  AudioKit::Sound* stream = MonoSound(AudioKit::MODE_OPENUSER | AudioKit::MODE_CREATESTREAM);
  AudioKit::Sound* sample = MonoSound(AudioKit::MODE_OPENUSER);
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, system->recordStart(0, stream, false));
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, system->recordStart(0, nullptr, false));
  EXPECT_EQ(AudioKit::ERR_INVALID_PARAM, system->recordStart(3, sample, false)) << "no such driver";
  // The refused calls must not have started the device; a running rate of 0 means it is idle.
  EXPECT_EQ(0, capture.RunningRate(0));
  ASSERT_EQ(AudioKit::OK, system->recordStart(0, sample, true));
  // The device is started at the sound's own default frequency, even though that is below the 8000
  // it reports as its lowest.
  EXPECT_EQ(1000, capture.RunningRate(0));
  // Closing the system stops the driver.
  system->close();
  EXPECT_EQ(0, capture.RunningRate(0));
}

// Recording through the kit's scripted capture driver: device names made
// unique, the driver a name stands for, the sample format from the driver's
// capabilities, the recorded signal in the clip, and the refusals.
#include <gtest/gtest.h>
#include <cmath>
#include "Platform/AudioKit/AudioKitInternal.h"
#include "Runtime/Misc/UserAuthorization.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Counts the sounds the kit currently holds by casting to its internal system class. Tests compare
// the number before and after a refused recording to show that no sound was left behind.
size_t KitSounds(const RecordingAudio& test)
{
  return static_cast<AudioKit::SystemImpl*>(test.audio.GetFMODSystem())->sounds.size();
}

// Restores the microphone permission after a test took it away.
struct PermissionScope
{
  // Read when the scope is created, so the scope must be declared before the test changes the
  // granted modes.
  int32_t saved = GetUserAuthorizationManager().GetGrantedModes();
  ~PermissionScope() { GetUserAuthorizationManager().SetGrantedModes(saved); }
};

// Takes ownership of the raw pointer StartRecording returns. A null result becomes an empty
// pointer, which the tests then compare with nullptr.
ClipPtr Adopt(AudioClip* clip) { return ClipPtr(clip); }
} // namespace

TEST(Microphone, DeviceNamesAreMadeUniqueInDriverOrder)
{
  struct Case
  {
    std::vector<const char*> reported;
    std::vector<std::string> listed;
  };
  const Case cases[] = {
    {{"Mic", "Mic", "Mic"}, {"Mic", "Mic 1", "Mic 2"}},
    // The count goes on the reported name, so a device called "Mic 1" that
    // clashes becomes "Mic 1 1".
    {{"Mic", "Mic", "Mic 1"}, {"Mic", "Mic 1", "Mic 1 1"}},
    {{}, {}},
  };
  for (const Case& c : cases)
  {
    std::vector<AudioKit::CaptureDeviceInfo> devices;
    for (const char* name : c.reported)
      devices.push_back(Device(name));
    RecordingAudio test(devices);
    EXPECT_EQ(c.listed, test.audio.GetRecordDevices());
    // Each listed name must lead back to its own driver index; with duplicate names left in the
    // list, a second "Mic" could not be told from the first.
    for (size_t i = 0; i < c.listed.size(); ++i)
      EXPECT_EQ(int(i), test.audio.GetMicrophoneDeviceID(c.listed[i]));
    // Also holds for the case with no devices, where index 0 stands for no real driver.
    EXPECT_EQ(0, test.audio.GetMicrophoneDeviceID("Line In")) << "an unknown name is the first device";
  }
}

TEST(Microphone, ARecordingHoldsTheSignalForItsLength)
{
  // Two devices report the same name, so the second is listed as "Mic 1". Recording from it shows
  // that the unique name reaches driver 1 and not the first match.
  RecordingAudio test({Device("Mic"), Device("Mic")});
  // The signal depends on the frame number alone, so any sample in the clip can be checked against
  // the position where it was recorded.
  test.capture.SetSignal([](uint64_t frame) { return 0.5f * float(std::sin(double(frame) * 0.01)); });
  const int driver = test.audio.GetMicrophoneDeviceID("Mic 1");
  ASSERT_EQ(1, driver);
  LogCapture log;
  ClipPtr clip = Adopt(test.audio.StartRecording(driver, false, 2, 44100));
  ASSERT_NE(nullptr, clip);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_STREQ("Microphone", clip->GetName());
  // 2 seconds × 44100 = 88200 samples, and at 2 bytes each 176400 bytes in one channel.
  EXPECT_EQ(88200u, clip->GetSampleCount());
  EXPECT_EQ(1, clip->GetChannelCount());
  EXPECT_EQ(16, clip->GetBitsPerSample());
  EXPECT_EQ(44100, clip->GetFrequency());
  uint32_t bytes = 0;
  ASSERT_EQ(AudioKit::OK, clip->GetSound()->getLength(&bytes, AudioKit::TIMEUNIT_PCMBYTES));
  EXPECT_EQ(176400u, bytes);
  EXPECT_EQ(44100, test.capture.RunningRate(1)) << "the device records at the clip's rate";
  // The other device must stay idle; a rate of 0 means that it isn't running.
  EXPECT_EQ(0, test.capture.RunningRate(0));

  AudioKit::System* system = test.audio.GetFMODSystem();
  test.capture.Pump(1000);
  uint32_t position = 0;
  bool recording = false;
  system->getRecordPosition(driver, &position);
  system->isRecording(driver, &recording);
  EXPECT_EQ(1000u, position);
  EXPECT_TRUE(recording);
  std::vector<float> samples(1000);
  clip->GetData(samples.data(), 1000, 0);
  // The step of 97 checks 11 positions spread over the block. The tolerance is one step of a
  // 16-bit sample, the rounding that storing the signal allows.
  for (uint32_t i = 0; i < 1000; i += 97)
    EXPECT_NEAR(0.5 * std::sin(double(i) * 0.01), samples[i], 1.0 / 32768.0) << i;

  // Not looped: the recording ends at the clip's end.
  test.capture.Pump(100000);
  // 1000 + 100000 frames were offered but the clip holds 88200. The position stops at the end and
  // doesn't wrap to the start.
  system->getRecordPosition(driver, &position);
  system->isRecording(driver, &recording);
  EXPECT_EQ(88200u, position);
  EXPECT_FALSE(recording);
  // Reads the very last sample, to show that the clip was filled up to its end and not cut a block
  // short.
  clip->GetData(samples.data(), 1, 88199);
  EXPECT_NEAR(0.5 * std::sin(88199 * 0.01), samples[0], 1.0 / 32768.0);
}

TEST(Microphone, ALoopedRecordingWrapsUntilItIsStopped)
{
  RecordingAudio test({Device("Mic")});
  // The clip holds 1000 samples, so the first pass writes 0.25 and everything after the wrap
  // writes -0.25. The sign tells which pass a sample comes from.
  test.capture.SetSignal([](uint64_t frame) { return frame < 1000 ? 0.25f : -0.25f; });
  ClipPtr clip = Adopt(test.audio.StartRecording(0, true, 1, 1000));
  ASSERT_NE(nullptr, clip);
  AudioKit::System* system = test.audio.GetFMODSystem();
  test.capture.Pump(1500);
  uint32_t position = 0;
  system->getRecordPosition(0, &position);
  EXPECT_EQ(500u, position);
  float samples[2] = {};
  // After 1500 frames the second pass has covered samples 0 to 499. The two samples read here lie
  // on either side of that edge.
  clip->GetData(samples, 2, 499);
  EXPECT_NEAR(-0.25f, samples[0], 1e-4f) << "overwritten by the second pass";
  EXPECT_NEAR(0.25f, samples[1], 1e-4f);
  ASSERT_EQ(AudioKit::OK, system->recordStop(0));
  // Starts as true so that a query which failed to write its answer can't pass for a stopped
  // recording.
  bool recording = true;
  system->isRecording(0, &recording);
  EXPECT_FALSE(recording);
  EXPECT_EQ(0, test.capture.RunningRate(0));
}

TEST(Microphone, TheSampleFormatFollowsTheDriversCapabilities)
{
  struct Case
  {
    uint32_t caps;
    int bits;
  };
  // A driver that reports no format at all falls back to 16 bits.
  const Case cases[] = {
    {AudioKit::CAPS_PCM16, 16}, {AudioKit::CAPS_PCM8, 8},   {AudioKit::CAPS_PCM24, 24},
    {AudioKit::CAPS_PCM32, 32}, {AudioKit::CAPS_PCMFLOAT, 32}, {0, 16},
    {AudioKit::CAPS_PCM8 | AudioKit::CAPS_PCM16, 16}, // the first match in table order
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.caps);
    RecordingAudio test({Device("Mic", c.caps)});
    ClipPtr clip = Adopt(test.audio.StartRecording(0, false, 1, 8000));
    ASSERT_NE(nullptr, clip);
    EXPECT_EQ(c.bits, clip->GetBitsPerSample());
    uint32_t bytes = 0;
    clip->GetSound()->getLength(&bytes, AudioKit::TIMEUNIT_PCMBYTES);
    // One second at 8000 samples: 8000 bytes at 8 bits, 24000 at 24 and 32000 at 32. It shows that
    // the sound itself has the format the clip reports.
    EXPECT_EQ(uint32_t(8000 * c.bits / 8), bytes);
  }
}

TEST(Microphone, BadRequestsAreRefusedWithTheirErrors)
{
  RecordingAudio test({Device("Mic")});
  struct Case
  {
    int lengthSec, frequency;
    const char* error;
  };
  // Cut to 32 bits, the last request's 8820000000 bytes would become 230065408, a believable size
  // for a far too short buffer, so the length has to be checked before it is narrowed.
  const Case cases[] = {
    {0, 44100, "Length of the recording must be greater than zero (0)"},
    {-3, 44100, "Length of the recording must be greater than zero (0)"},
    {2, 0, "Frequency must be greater than zero (0)"},
    // 2 × 100000 × 44100 bytes does not fit 32 bits: refused, not wrapped.
    {100000, 44100, "at most 134217728 can be recorded"},
  };
  // Taken before the first request, so the later comparisons cover the whole series of refusals
  // and the failed start.
  const size_t soundsBefore = KitSounds(test);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.error);
    LogCapture log;
    EXPECT_EQ(nullptr, test.audio.StartRecording(0, false, c.lengthSec, c.frequency));
    const std::vector<std::string> messages = log.Take();
    // Exactly one message per refusal; the second error must not follow from the first.
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find(c.error)) << messages[0];
  }
  EXPECT_EQ(soundsBefore, KitSounds(test));

  LogCapture log;
  // The arguments below are valid, so the refusal comes from the driver's start, the one case here
  // that gets past the argument checks.
  test.capture.FailNextStart(AudioKit::ERR_RECORD);
  EXPECT_EQ(nullptr, test.audio.StartRecording(0, false, 1, 8000));
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  // Finding the text at position 0 requires the message to begin with it; the cases above accept
  // their text anywhere.
  EXPECT_EQ(0u, messages[0].find("Starting Microphone failed. result=66"));
  EXPECT_EQ(soundsBefore, KitSounds(test)) << "a failed start leaves no sound behind";
}

TEST(Microphone, WithoutPermissionNothingIsListedOrRecorded)
{
  // Declared first and so destroyed last: the permission comes back after the audio system is
  // gone, even when a check ends the test early.
  PermissionScope restore;
  RecordingAudio test({Device("Mic")});
  // Taken away after the manager has started, and with the webcam still allowed. Permission must
  // therefore be checked at each request, and for the microphone in particular.
  GetUserAuthorizationManager().SetGrantedModes(kUserAuthorizationWebCam);
  LogCapture log;
  EXPECT_TRUE(test.audio.GetRecordDevices().empty());
  EXPECT_EQ(nullptr, test.audio.StartRecording(0, false, 2, 44100));
  EXPECT_TRUE(log.Take().empty()) << "a refusal for want of permission says nothing";
  EXPECT_EQ(0, test.capture.RunningRate(0));
}

TEST(Microphone, DestroyingTheClipEndsItsRecording)
{
  RecordingAudio test({Device("Mic")});
  test.capture.SetSignal([](uint64_t) { return 0.5f; });
  // Looped, so the recording would not end by itself; if it has stopped afterwards, destroying the
  // clip stopped it.
  ClipPtr clip = Adopt(test.audio.StartRecording(0, true, 1, 1000));
  ASSERT_NE(nullptr, clip);
  clip.reset();
  test.capture.Pump(500); // nothing is written into the released sound
  bool recording = true;
  test.audio.GetFMODSystem()->isRecording(0, &recording);
  EXPECT_FALSE(recording);
}

/*
 * Runs the audio manager against a test output whose device count and control panel mode each test
 * can choose, and checks how it starts, schedules, pauses and rebuilds. Some tests ask the kit
 * system for its state, such as volume, speaker mode or driver. Others register fake sources,
 * listeners and zones that append a line to one shared log, so the order of the manager's calls
 * can be compared as a list. That log outlives each test, so it is cleared just before the calls
 * under examination.
 */
#include <gtest/gtest.h>
#include <string>
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/AudioFixtures.h"
#include "Tests/Support/LogMessages.h"

TEST(AudioManagerKit, WithoutAnOutputDeviceTheSystemRunsOnTheNoSoundOutput)
{
  // Zero devices. The output is declared outside the inner block so that it outlives the manager
  // and can still be asked afterwards whether it is open.
  KitOutput kit(0);
  {
    AudioManager audio(kMemBaseObject, kCreateObjectDefault);
    audio.SetPause(true);
    // The volume is set before the load step, which has to carry it into the new system. It lands
    // on the effects group, while the group that ignores volume stays at 1.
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
  // The lower of the two modes wins: 5 on a stereo panel gives 2, while 1 and 6 are already below
  // their panels and stay. Mode 7 is also above stereo, yet is used as requested.
  const Case cases[] = {
    {5, AudioKit::SPEAKERMODE_STEREO, 2},
    {1, AudioKit::SPEAKERMODE_5POINT1, 1},
    {6, AudioKit::SPEAKERMODE_7POINT1, 6},
    {7, AudioKit::SPEAKERMODE_STEREO, 7},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.requested);
    // A fresh output and manager for each case, so the rebuild at the end of one case cannot
    // affect the next.
    KitOutput kit(1, c.controlPanel);
    AudioManager audio(kMemBaseObject, kCreateObjectDefault);
    audio.m_DefaultSpeakerMode = c.requested;
    audio.PostLoad(kPostLoadFromFile);
    ASSERT_TRUE(kit.output.isOpen());
    AudioKit::SpeakerMode used = AudioKit::SPEAKERMODE_RAW;
    ASSERT_EQ(audio.GetFMODSystem()->getSpeakerMode(&used), AudioKit::OK);
    EXPECT_EQ(int(used), c.used);
    EXPECT_EQ(audio.GetControlPanelSpeakerMode(), int(c.controlPanel));
    // The manager reports the mode asked for, not the lowered one: in the first case this is 5
    // while the system runs in 2.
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
  // Moves the system off driver 0, as otherwise the return to it could not be seen.
  ASSERT_EQ(audio.GetFMODSystem()->setDriver(1), AudioKit::OK);
  // The notice is followed by an update before the driver is read, as the manager may only act on
  // it there.
  kit.output.notifyDeviceListChanged();
  audio.Update();
  int driver = -1;
  ASSERT_EQ(audio.GetFMODSystem()->getDriver(&driver), AudioKit::OK);
  EXPECT_EQ(driver, 0);
}

namespace
{
// Shared by all the fakes, so the entries also show the order of calls between different objects.
std::vector<std::string> gCalls;

// A source as the manager sees it, on a real kit channel.
struct FakeSource : AudioSourceLink
{
  explicit FakeSource(const char* name, AudioKit::Channel* channel = nullptr) : name(name), channel(channel) {}
  AudioKit::Channel* GetChannel() const override { return channel; }
  bool IsPausedBySource() const override { return paused; }
  bool IsPlaying() const override { return playing; }
  void Pause() override { Record("pause"); }
  // Rejoins the manager's list the way a source that starts playing does. It goes through the
  // global pointer, which must therefore be the manager under test.
  void PlayAgain() override
  {
    Record("play");
    GetAudioManagerPtr()->AddSource(*this);
  }
  void SetOneShotsPaused(bool p) override { Record(p ? "one-shots paused" : "one-shots resumed"); }
  void Update() override { Record("update"); }
  void FixedUpdate() override { Record("fixed"); }
  void ReleaseKitObjects() override { Record("release"); }
  void RebuildKitObjects() override { Record("rebuild"); }
  void Record(const char* what) { gCalls.push_back(name + " " + what); }
  std::string name;
  AudioKit::Channel* channel;
  bool paused = false;
  bool playing = false;
};

// Logs removal and application of filters as release and rebuild, the words the other fakes use,
// so a rebuild reads as one uniform sequence.
struct FakeListener : AudioListenerLink
{
  void Update() override { gCalls.push_back("listener update"); }
  void FixedUpdate() override { gCalls.push_back("listener fixed"); }
  void RemoveFilters() override { gCalls.push_back("listener release"); }
  void ApplyFilters() override { gCalls.push_back("listener rebuild"); }
};

struct FakeZone : AudioReverbZoneLink
{
  void Update() override { gCalls.push_back("zone update"); }
  void ReleaseReverb() override { gCalls.push_back("zone release"); }
  void CreateReverb() override { gCalls.push_back("zone rebuild"); }
};

// Joins the two 32-bit halves of the channel's start time into one 64-bit sample count, so that
// starts more than 2^32 samples apart can be subtracted.
uint64_t StartClock(AudioKit::Channel* channel)
{
  uint32_t high = 0;
  uint32_t low = 0;
  EXPECT_EQ(channel->getDelay(AudioKit::DELAYTYPE_DSPCLOCK_START, &high, &low), AudioKit::OK);
  return uint64_t(high) << 32 | low;
}

// The clip holds 4000 samples of the constant 1000 at 8 kHz, half a second. Most tests need only
// something playable, not a particular sound.
ClipPtr ToneClip(const char* name = "tone")
{
  ClipPtr clip = NewClip(name);
  const std::vector<uint8_t> wav = Wav16(std::vector<int16_t>(4000, 1000), 1, 8000);
  EXPECT_TRUE(clip->InitFromData(wav.data(), uint32_t(wav.size()), false, false, 0, false, 20, 2));
  return clip;
}
} // namespace

TEST(AudioManagerKit, HeadlessTheQueriesWorkAndClipsPlaySilently)
{
  TestAudio test(0);
  EXPECT_GT(test.audio.GetOutputSampleRate(), 0);
  uint32_t length = 0;
  int count = 0;
  test.audio.GetDSPBufferSize(&length, &count);
  EXPECT_GT(length, 0u);
  EXPECT_GT(count, 0);
  ClipPtr clip = ToneClip();
  AudioKit::Channel* channel = clip->CreateChannel();
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->setPaused(false), AudioKit::OK);
  test.audio.Update();
  EXPECT_FALSE(test.kit.output.isOpen());
}

TEST(AudioManagerKit, DelayedStartsInOneUpdateShareOneClockAndKeepAPauseTakenMeanwhile)
{
  TestAudio test;
  ClipPtr clip = ToneClip();
  // With the 64 frames rendered later, the clock has reached 364 by the update, the base for the
  // lower bound on a's start.
  test.kit.output.renderFrames(300); // the clock is past zero
  FakeSource a("a", clip->CreateChannel());
  FakeSource b("b", clip->CreateChannel());
  test.audio.ScheduleSource(a, 100, 0);
  test.audio.ScheduleSource(b, 0, 1); // 2^32 samples: the high half counts
  b.paused = true;                    // paused between Play and the update
  test.kit.output.renderFrames(64);
  gCalls.clear();
  test.audio.Update();
  // Source a starts 100 samples after the common clock and b 2^32 after it, so the difference is
  // exact only if both were given the same base.
  EXPECT_EQ(StartClock(b.channel) - StartClock(a.channel), (uint64_t(1) << 32) - 100);
  EXPECT_GE(StartClock(a.channel), 364u + 100u);
  bool paused = false;
  b.channel->getPaused(&paused);
  EXPECT_TRUE(paused);
  a.channel->getPaused(&paused);
  EXPECT_FALSE(paused);
  // Both joined the active list and were updated there.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"a update", "b update"}));
}

TEST(AudioManagerKit, UpdatesRunListenersThenSourcesThenZones)
{
  TestAudio test;
  FakeSource source("s");
  FakeListener first;
  FakeListener last;
  FakeZone zone;
  test.audio.AddSource(source);
  test.audio.AddListener(first);
  test.audio.AddListener(last);
  test.audio.AddReverbZone(zone);
  // The listener added last is the active one, but both are still updated, in the order they were
  // added. Removing the last hands the role back to the first.
  EXPECT_EQ(test.audio.GetActiveListener(), &last);
  gCalls.clear();
  test.audio.FixedUpdate();
  test.audio.Update();
  EXPECT_EQ(gCalls, (std::vector<std::string>{"listener fixed", "listener fixed", "s fixed", "listener update",
                                              "listener update", "s update", "zone update"}));
  test.audio.RemoveListener(last);
  EXPECT_EQ(test.audio.GetActiveListener(), &first);
  test.audio.RemoveListener(first);
  EXPECT_EQ(test.audio.GetActiveListener(), nullptr);
  test.audio.RemoveSource(source);
  test.audio.RemoveReverbZone(zone);
}

TEST(AudioManagerKit, GlobalPauseResumesExactlyTheSourcesItPaused)
{
  TestAudio test;
  FakeSource playing("playing");
  playing.playing = true;
  FakeSource stopped("stopped");
  test.audio.AddSource(playing);
  test.audio.AddSource(stopped);
  gCalls.clear();
  test.audio.SetPause(true);
  EXPECT_TRUE(test.audio.IsPaused());
  // Only the source that is playing gets a pause, while one-shots are paused on every source, as
  // they can sound although the source itself is stopped.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"playing pause", "playing one-shots paused", "stopped one-shots paused"}));
  gCalls.clear();
  test.audio.SetPause(false);
  // The paused source had left the active list and rejoins it through PlayAgain, behind the
  // stopped one. That is why its one-shots are resumed last. The stopped source is not started.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"playing play", "stopped one-shots resumed", "playing one-shots resumed"}));
  test.audio.RemoveSource(playing);
  test.audio.RemoveSource(stopped);
}

TEST(AudioManagerKit, OutputChangesRebuildEverythingAndTheSameSettingDoesNothing)
{
  TestAudio test;
  ClipPtr clip = NewClip("stream");
  const std::vector<uint8_t> ogg =
    AudioFixtures::EncodeOggVorbis(AudioFixtures::Sine(440, 22050, 2205, 1, 0.5f), 1, 22050);
  ASSERT_TRUE(clip->InitFromData(ogg.data(), uint32_t(ogg.size()), false, false, 1, false, 14, 2));
  FakeSource source("s");
  FakeListener listener;
  FakeZone zone;
  test.audio.AddSource(source);
  test.audio.AddListener(listener);
  test.audio.AddReverbZone(zone);
  // Everything lets go of its kit objects before anything is rebuilt, because the old system must
  // be free of users before the new one takes over.
  const std::vector<std::string> rebuild = {"s release", "listener release", "zone release", "s rebuild",
                                            "listener rebuild", "zone rebuild"};
  // Taken once, before any step. The steps and the check after the loop all refer to this original
  // rate.
  const int rate = test.audio.GetOutputSampleRate();

  struct Step
  {
    const char* name;
    void (*change)(AudioManager&, int rate);
    bool rebuilds;
  };
  // The steps run on one manager, so each starts from what the last one left. The two that change
  // nothing must come first, while the output rate is still the original.
  const Step steps[] = {
    {"same speaker mode", [](AudioManager& a, int) { a.SetSpeakerMode(a.GetActiveSpeakerMode()); }, false},
    {"same output rate", [](AudioManager& a, int r) { a.SetOutputSampleRate(r); }, false},
    {"another speaker mode", [](AudioManager& a, int) { a.SetSpeakerMode(1); }, true},
    {"another output rate", [](AudioManager& a, int r) { a.SetOutputSampleRate(r / 2); }, true},
    {"another mixer buffer", [](AudioManager& a, int) { a.SetDSPBufferSize(512, 2); }, true},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.name);
    gCalls.clear();
    step.change(test.audio, rate);
    EXPECT_EQ(gCalls, step.rebuilds ? rebuild : std::vector<std::string>());
    // The clip has to come through each rebuild with a usable sound, not just the fakes with their
    // calls.
    EXPECT_NE(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetChannelCount(), 1);
  }
  // The mixer buffer step came after the rate and mode changes, so the halved rate and the single
  // channel also survived a later rebuild.
  EXPECT_EQ(test.audio.GetOutputSampleRate(), rate / 2);
  EXPECT_EQ(test.kit.output.channels(), 1);

  LogCapture log;
  // Neither value can be used. Each call is expected to log one message and leave the system
  // running.
  test.audio.SetOutputSampleRate(-5);
  test.audio.SetDSPBufferSize(0, 0);
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(CountMessagesContaining(messages, "-5Hz is an invalid output samplerate for this platform"), 1u);
  EXPECT_EQ(CountMessagesContaining(messages, "DSP ringbuffer of 0 samples (x 0) is invalid for this platform"), 1u);
  EXPECT_NE(clip->GetSound(), nullptr); // the old settings hold
  test.audio.RemoveSource(source);
  test.audio.RemoveListener(listener);
  test.audio.RemoveReverbZone(zone);
}

/*
 * Checks the mixer by rendering into memory and comparing samples, RMS levels and clock values
 * with figures worked out by hand. Most tests build a WAV in memory, start a channel paused, set
 * it up, unpause it and pull frames from the output, so nothing is mixed until the test asks for
 * it. The system tests create their own kit system to cover setup, drivers and output choice, and
 * the last one lets SDL's thread do the pulling. Callbacks are plain functions, so they report
 * through globals that outlive a single test.
 */
#include <sndfile.h>
#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include "Tests/Platform/AudioKit/AudioKitTestSystem.h"
#include "Tests/Support/AudioFixtures.h"

using namespace AudioKit;

namespace
{
// The same rate as the fixture's output, so a sound at its own frequency advances one source frame
// per rendered frame and indexes can be compared directly.
constexpr int kMixRate = 48000;

// Takes interleaved samples. The float format avoids rounding to integers, so tests can compare
// rendered values such as 0.25 or 0.998 with what they put in.
std::vector<uint8_t> FloatWav(const std::vector<float>& samples, int channels)
{
  return AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples, channels, kMixRate);
}

// One sample of 1.0 then silence: where it lands shows where a channel began.
std::vector<uint8_t> Impulse()
{
  std::vector<float> samples(4800, 0.0f);
  samples[0] = 1.0f;
  return FloatWav(samples, 1);
}

// 500 stereo frames whose samples count up in steps of 1/1000: frame f
// holds 2f/1000 and (2f + 1)/1000.
std::vector<uint8_t> StereoRamp()
{
  std::vector<float> ramp(1000);
  for (size_t i = 0; i < ramp.size(); ++i)
    ramp[i] = float(i) / 1000.0f;
  return FloatWav(ramp, 2);
}

// Returns the size when the whole render is silent. That can't equal a delay tested below, because
// 4900 frames are rendered and the longest delay is 4000.
size_t FirstNonZero(const std::vector<float>& samples)
{
  for (size_t i = 0; i < samples.size(); ++i)
    if (samples[i] != 0.0f)
      return i;
  return samples.size();
}
} // namespace

using AudioKitMixer = AudioKitTestSystem;

TEST_F(AudioKitMixer, SineRendersAtTheExpectedLevel)
{
  struct Case
  {
    int channels;
    float volume, pan;
    double left, right; // expected RMS per output channel
  };
  const float a = 0.8f;
  // The RMS of a sine is its amplitude over the square root of two, here 0.8 / 1.4142 = 0.5657.
  // The first case then expects 0.5657 * 0.7071 = 0.4 on each side.
  const double sineRms = a / std::sqrt(2.0);
  // Mono and stereo sounds follow different pan laws. A centred mono sound loses a factor of
  // 0.7071 per side, while a stereo sound panned to 0.5 keeps its right side whole and halves only
  // its left.
  const Case cases[] = {
    {1, 1.0f, 0.0f, sineRms * std::sqrt(0.5), sineRms * std::sqrt(0.5)}, // equal power at the centre
    {1, 0.5f, -1.0f, sineRms * 0.5, 0.0},                                 // hard left
    {2, 0.25f, 0.0f, sineRms * 0.25, sineRms * 0.25},                     // stereo keeps its level
    {2, 1.0f, 0.5f, sineRms * 0.5, sineRms},                              // stereo balance
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(testing::Message() << "channels " << c.channels << " volume " << c.volume << " pan " << c.pan);
    Sound* sound = SoundFromMemory(FloatWav(AudioFixtures::Sine(1000.0, kMixRate, kMixRate, c.channels, a), c.channels));
    // Started paused so that volume and pan are in force from the first rendered frame; a few
    // frames at the default level would shift the RMS.
    Channel* channel = Play(sound, true);
    ASSERT_EQ(channel->setVolume(c.volume), OK);
    ASSERT_EQ(channel->setPan(c.pan), OK);
    ASSERT_EQ(channel->setPaused(false), OK);
    const std::vector<float> frames = output.renderFrames(4800); // 100 whole periods
    EXPECT_NEAR(Rms(ChannelOf(frames, 0)), c.left, 1e-4);
    EXPECT_NEAR(Rms(ChannelOf(frames, 1)), c.right, 1e-4);
    // The tone is longer than the 4800 frames taken from it, so its channel has to go before the
    // next case or it would add to that measurement.
    ASSERT_EQ(sound->release(), OK);
  }
}

// Plays one impulse on two channels panned hard to opposite sides, so each output channel shows
// the start of one of them. The position of the first non-zero sample is then the start time,
// measured to the sample.
TEST_F(AudioKitMixer, ChannelsStartedAtOneClockValueBeginOnTheSameSample)
{
  // Delays that fall inside a block, on a block edge and in a later block,
  // rendered in pieces that do not line up with the mixer's blocks.
  for (uint32_t delay : {1500u, 2048u, 4000u})
  {
    SCOPED_TRACE(delay);
    Sound* sound = SoundFromMemory(Impulse());
    Channel* left = Play(sound, true);
    Channel* right = Play(sound, true);
    ASSERT_EQ(left->setPan(-1.0f), OK);
    ASSERT_EQ(right->setPan(1.0f), OK);
    // The lock covers the clock reading and the arming of both channels. Without it a mixer on
    // another thread could advance in between, and the two starts might no longer fall together.
    ASSERT_EQ(system->lockDSP(), OK);
    uint32_t high = 0, low = 0;
    ASSERT_EQ(system->getDSPClock(&high, &low), OK);
    // The clock comes as two 32-bit halves. The high half is widened before the shift, since
    // shifting a 32-bit value by 32 is undefined, and adding the delay in 64 bits carries into the
    // high half when the low one overflows.
    const uint64_t start = (uint64_t(high) << 32 | low) + delay;
    for (Channel* channel : {left, right})
    {
      // Splits the start back into halves; the cast to 32 bits keeps just the low word.
      ASSERT_EQ(channel->setDelay(DELAYTYPE_DSPCLOCK_START, uint32_t(start >> 32), uint32_t(start)), OK);
      ASSERT_EQ(channel->setPaused(false), OK);
    }
    ASSERT_EQ(system->unlockDSP(), OK);
    std::vector<float> l, r;
    // Seven pieces of 700 make 4900 frames, enough to reach the impulse at the longest delay of
    // 4000.
    for (uint32_t piece : {700u, 700u, 700u, 700u, 700u, 700u, 700u})
    {
      const std::vector<float> frames = output.renderFrames(piece);
      for (float v : ChannelOf(frames, 0))
        l.push_back(v);
      for (float v : ChannelOf(frames, 1))
        r.push_back(v);
    }
    // An index into the rendered samples is compared with a clock offset, so the clock value read
    // above has to stand for the first frame of the next render.
    EXPECT_EQ(FirstNonZero(l), size_t(delay));
    EXPECT_EQ(FirstNonZero(r), size_t(delay));
    ASSERT_EQ(sound->release(), OK);
  }
}

namespace
{
struct RolloffCall
{
  Channel* channel = nullptr;
  float distance = -1.0f;
};
// The callback's signature has no user pointer, so the call is passed to the test through this
// global. It holds the latest call only, which suits a test that plays one channel at a time.
RolloffCall g_LastRolloff;
// Divides by the distance, so it needs one above zero; the test starts at 1.
float InverseRolloff(Channel* channel, float distance)
{
  g_LastRolloff = {channel, distance};
  return 1.0f / distance;
}
} // namespace

// Installs a rolloff whose answer is known and checks both that the callback was given the right
// channel and distance, and that its result scales the output directly.
TEST_F(AudioKitMixer, ThreeDChannelGainIsTheRolloffCallbacksAnswer)
{
  ASSERT_EQ(system->set3DRolloffCallback(&InverseRolloff), OK);
  const float a = 0.5f;
  Sound* sound = SoundFromMemory(FloatWav(AudioFixtures::Sine(1000.0, kMixRate, kMixRate, 1, a), 1),
                                 MODE_3D | MODE_3D_CUSTOMROLLOFF | MODE_LOOP_NORMAL);
  for (float distance : {1.0f, 2.0f, 5.0f, 10.0f})
  {
    SCOPED_TRACE(distance);
    Channel* channel = Play(sound, true);
    const Vector ahead{0.0f, 0.0f, distance}; // straight ahead: no 3D pan
    const Vector still{};
    ASSERT_EQ(channel->set3DAttributes(&ahead, &still), OK);
    ASSERT_EQ(channel->setPaused(false), OK);
    const std::vector<float> frames = output.renderFrames(4800);
    EXPECT_EQ(g_LastRolloff.channel, channel);
    EXPECT_FLOAT_EQ(g_LastRolloff.distance, distance);
    // Amplitude 0.5 gives an RMS of 0.3536, and the centred mono pan brings that to 0.25 per side.
    // The rolloff divides it by the distance, so at 5 the expected level is 0.05.
    const double expected = a / std::sqrt(2.0) * std::sqrt(0.5) / distance;
    EXPECT_NEAR(Rms(ChannelOf(frames, 0)), expected, 1e-4);
    EXPECT_NEAR(Rms(ChannelOf(frames, 1)), expected, 1e-4);
    // Stopped so the next distance is measured alone and the recorded callback belongs to the new
    // channel.
    ASSERT_EQ(channel->stop(), OK);
  }
}

TEST_F(AudioKitMixer, ThreeDChannelIsPannedTowardItsSide)
{
  Sound* sound = SoundFromMemory(FloatWav(AudioFixtures::Sine(1000.0, kMixRate, kMixRate, 1, 0.5f), 1), MODE_3D);
  Channel* channel = Play(sound, true);
  const Vector right{1.0f, 0.0f, 0.0f};
  // The velocity may be null when only the position is to be set.
  ASSERT_EQ(channel->set3DAttributes(&right, nullptr), OK);
  ASSERT_EQ(channel->setPaused(false), OK);
  const std::vector<float> frames = output.renderFrames(4800);
  EXPECT_NEAR(Rms(ChannelOf(frames, 0)), 0.0, 1e-6);
  // A lower bound, not an exact level: the whole tone on one side would have an RMS of about
  // 0.354, and a centred one just 0.25, which would fail.
  EXPECT_GT(Rms(ChannelOf(frames, 1)), 0.3);
}

// Each case places a source, applies one group of 3D settings through its function and compares
// both sides with the centred level of 0.25. The second half measures Doppler by how far the play
// position moves, not by level.
TEST_F(AudioKitMixer, ConeSpreadPanLevelAndDopplerShapeAThreeDChannel)
{
  const float a = 0.5f;
  Sound* sound = SoundFromMemory(FloatWav(AudioFixtures::Sine(1000.0, kMixRate, kMixRate, 1, a), 1), MODE_3D | MODE_LOOP_NORMAL);
  const double centre = a / std::sqrt(2.0) * std::sqrt(0.5);
  struct Case
  {
    const char* what;
    Vector position;
    std::function<void(Channel*)> set;
    double left, right;
  };
  const Case cases[] = {
    {"facing away, past the outer cone", {0, 0, 1},
     [](Channel* c) {
       // The source is ahead of the listener and faces further away, so the listener is 180
       // degrees off its axis. The outer cone of 180 degrees reaches 90 to each side, so the
       // outside volume applies: 0.25 * 0.25 = 0.0625.
       const Vector away{0, 0, 1};
       c->set3DConeOrientation(&away);
       c->set3DConeSettings(90.0f, 180.0f, 0.25f);
     },
     centre * 0.25, centre * 0.25},
    {"facing the listener, inside the cone", {0, 0, 1},
     [](Channel* c) {
       // Turned round, the source has the listener on its axis, so the same cone settings leave
       // the level unchanged.
       const Vector toward{0, 0, -1};
       c->set3DConeOrientation(&toward);
       c->set3DConeSettings(90.0f, 180.0f, 0.25f);
     },
     centre, centre},
    {"on the right, spread all round", {1, 0, 0}, [](Channel* c) { c->set3DSpread(360.0f); }, centre, centre},
    {"on the right, pan level 0 with a 2D pan to the left", {1, 0, 0},
     [](Channel* c) {
       // At pan level 0 the position to the right no longer counts and the 2D pan decides. Hard
       // left puts the full mono level of 0.3536 on that side.
       c->set3DPanLevel(0.0f);
       c->setPan(-1.0f);
     },
     a / std::sqrt(2.0), 0.0},
    {"beyond the minimum distance", {0, 0, 4}, [](Channel* c) { c->set3DMinMaxDistance(2.0f, 100.0f); }, centre * 0.5, centre * 0.5},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Channel* channel = Play(sound, true);
    ASSERT_EQ(channel->set3DAttributes(&c.position, nullptr), OK);
    // Applied while the channel is still paused, and after its position is set, so the render
    // below has one constant level.
    c.set(channel);
    ASSERT_EQ(channel->setPaused(false), OK);
    const std::vector<float> frames = output.renderFrames(4800);
    EXPECT_NEAR(Rms(ChannelOf(frames, 0)), c.left, 1e-4);
    EXPECT_NEAR(Rms(ChannelOf(frames, 1)), c.right, 1e-4);
    ASSERT_EQ(channel->stop(), OK);
  }
  // A source closing in at a tenth of the speed of sound plays 340/306 as fast.
  ASSERT_EQ(system->set3DSettings(1.0f, 1.0f, 1.0f), OK);
  Channel* channel = Play(sound, true);
  // The source is 10 units ahead and moves along negative z, toward the listener. At a distance
  // factor of 1, 34 units a second are a tenth of 340.
  const Vector ahead{0, 0, 10}, closing{0, 0, -34};
  ASSERT_EQ(channel->set3DAttributes(&ahead, &closing), OK);
  ASSERT_EQ(channel->setPaused(false), OK);
  // 3060 output frames at 340/306 of the normal speed consume 3060 * 340 / 306 = 3400 source
  // frames.
  output.renderFrames(3060);
  uint32_t position = 0;
  ASSERT_EQ(channel->getPosition(&position, TIMEUNIT_PCM), OK);
  EXPECT_NEAR(double(position), 3400.0, 1.0);
  // With the Doppler level at 0 the velocity stops affecting pitch, so 1000 rendered frames move
  // the position by 1000, from 3400 to 4400.
  ASSERT_EQ(channel->set3DDopplerLevel(0.0f), OK);
  output.renderFrames(1000);
  ASSERT_EQ(channel->getPosition(&position, TIMEUNIT_PCM), OK);
  EXPECT_NEAR(double(position), 4400.0, 1.0);
}

namespace
{
// Fetches its gain from parameter 0 on every call, so a changed parameter takes effect at the next
// block. The loop counts samples, not frames: 1024 stereo frames are 2048 samples. Taking the
// smaller channel count keeps it inside both buffers.
Result Gain(DSPState* state, float* in, float* out, uint32_t length, int inChannels, int outChannels)
{
  float gain = 0.0f;
  state->instance->getParameter(0, &gain);
  for (size_t i = 0; i < size_t(length) * size_t(std::min(inChannels, outChannels)); ++i)
    out[i] = in[i] * gain;
  return OK;
}
} // namespace

// Runs one looping tone through a list of changes that build on each other, rendering after each.
// The order of the steps therefore matters: every expected level includes what the earlier steps
// left in place.
TEST_F(AudioKitMixer, ChannelMovedToAGroupWithAGainUnitIsScaledByIt)
{
  const float a = 0.5f;
  Sound* sound = SoundFromMemory(FloatWav(AudioFixtures::Sine(1000.0, kMixRate, kMixRate, 2, a), 2), MODE_LOOP_NORMAL);
  Channel* channel = Play(sound);
  ChannelGroup* group = nullptr;
  ASSERT_EQ(system->createChannelGroup("filtered", &group), OK);
  DSPDescription description;
  description.read = &Gain;
  DSP* unit = nullptr;
  ASSERT_EQ(system->createDSP(&description, &unit), OK);
  ASSERT_EQ(unit->setParameter(0, 0.5f), OK);
  ASSERT_EQ(group->addDSP(unit), OK);
  DSP* second = nullptr;
  ASSERT_EQ(system->createDSP(&description, &second), OK);
  ASSERT_EQ(second->setParameter(0, 0.5f), OK);
  ASSERT_EQ(group->addDSP(second), OK);
  // Bypassed from the start, so moving the channel into the group shows the gain of the first unit
  // alone.
  ASSERT_EQ(second->setBypass(true), OK);
  const double sineRms = a / std::sqrt(2.0);

  struct Step
  {
    const char* what;
    std::function<void()> change;
    double expected;
  };
  // The factors multiply: two units at 0.5 give 0.25, and a group volume of 0.5 brings that to
  // 0.125. Taking the first unit out returns it to 0.25, releasing the second leaves just the
  // volume at 0.5, and without the group the tone is back at full level.
  const Step steps[] = {
    {"on the master group", [] {}, sineRms},
    {"moved into the group", [&] { ASSERT_EQ(channel->setChannelGroup(group), OK); }, sineRms * 0.5},
    {"second unit unbypassed (serial)", [&] { ASSERT_EQ(second->setBypass(false), OK); }, sineRms * 0.25},
    {"group volume", [&] { ASSERT_EQ(group->setVolume(0.5f), OK); }, sineRms * 0.125},
    {"first unit removed", [&] { ASSERT_EQ(unit->remove(), OK); }, sineRms * 0.25},
    {"second unit released", [&] { ASSERT_EQ(second->release(), OK); }, sineRms * 0.5},
    {"group released: back on the master", [&] { ASSERT_EQ(group->release(), OK); }, sineRms},
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(step.what);
    // A failed ASSERT inside a step returns from that lambda only, so the level check below still
    // runs for the step.
    step.change();
    const std::vector<float> frames = output.renderFrames(4800);
    EXPECT_NEAR(Rms(ChannelOf(frames, 0)), step.expected, 1e-4);
  }
  // This unit was only removed from the group, which does not free it. The second one was released
  // in its step and must not be released again.
  ASSERT_EQ(unit->release(), OK);
}

// Both groups are at half volume and the channel sits in the inner one, so its level is scaled by
// 0.5 * 0.5 = 0.25, to about 0.088. A tone scaled by one group alone would measure 0.177.
TEST_F(AudioKitMixer, NestedGroupsMixIntoTheirParents)
{
  Sound* sound = SoundFromMemory(FloatWav(AudioFixtures::Sine(1000.0, kMixRate, kMixRate, 2, 0.5f), 2), MODE_LOOP_NORMAL);
  ChannelGroup *outer = nullptr, *inner = nullptr, *parent = nullptr;
  ASSERT_EQ(system->createChannelGroup("outer", &outer), OK);
  ASSERT_EQ(system->createChannelGroup(nullptr, &inner), OK);
  ASSERT_EQ(outer->addGroup(inner), OK);
  ASSERT_EQ(inner->getParentGroup(&parent), OK);
  EXPECT_EQ(parent, outer);
  EXPECT_EQ(inner->addGroup(outer), ERR_INVALID_PARAM); // no cycles
  ASSERT_EQ(outer->setVolume(0.5f), OK);
  ASSERT_EQ(inner->setVolume(0.5f), OK);
  Channel* channel = Play(sound);
  ASSERT_EQ(channel->setChannelGroup(inner), OK);
  const std::vector<float> frames = output.renderFrames(4800);
  EXPECT_NEAR(Rms(ChannelOf(frames, 0)), 0.5 / std::sqrt(2.0) * 0.25, 1e-4);
}

TEST_F(AudioKitMixer, ANonLoopingChannelEndsAndItsHandleGoesStale)
{
  std::vector<float> samples(1000, 0.25f);
  Sound* sound = SoundFromMemory(FloatWav(samples, 1));
  Channel* channel = Play(sound);
  const std::vector<float> frames = output.renderFrames(2048);
  // Output is interleaved stereo, so frame f starts at index 2f. Frame 999 is the last of the
  // sound's 1000 and frame 1000 the first after it.
  EXPECT_NE(frames[2 * 999], 0.0f);
  EXPECT_EQ(frames[2 * 1000], 0.0f);
  // Starts as true so that the check below proves the call writes false even though it returns an
  // error.
  bool playing = true;
  EXPECT_EQ(channel->isPlaying(&playing), ERR_INVALID_HANDLE);
  EXPECT_FALSE(playing);
  EXPECT_EQ(channel->setVolume(1.0f), ERR_INVALID_HANDLE);
  // A new channel does not revive the old handle.
  Channel* next = Play(sound);
  EXPECT_NE(next, channel);
  EXPECT_EQ(channel->isPlaying(&playing), ERR_INVALID_HANDLE);
}

TEST_F(AudioKitMixer, PositionFrequencyAndLoopingMoveThroughTheSound)
{
  Sound* sound = SoundFromMemory(StereoRamp());
  // Left paused while mode, position and frequency are set, so the first rendered frame is frame
  // 100 at the new rate.
  Channel* channel = Play(sound, true);
  ASSERT_EQ(channel->setMode(MODE_LOOP_NORMAL), OK);
  ASSERT_EQ(channel->setPosition(100, TIMEUNIT_PCM), OK);
  ASSERT_EQ(channel->setFrequency(float(kMixRate) * 2.0f), OK);
  ASSERT_EQ(channel->setPaused(false), OK);
  const std::vector<float> frames = output.renderFrames(100);
  EXPECT_FLOAT_EQ(frames[0], 200.0f / 1000.0f); // frame 100, left sample
  EXPECT_FLOAT_EQ(frames[2], 204.0f / 1000.0f); // twice the rate: frame 102
  uint32_t position = 0;
  ASSERT_EQ(channel->getPosition(&position, TIMEUNIT_PCM), OK);
  // At twice the rate 100 output frames consume 200 source frames: 100 + 200 = 300.
  EXPECT_EQ(position, 300u);
  output.renderFrames(150); // 300 frames on: past the end, looped
  ASSERT_EQ(channel->getPosition(&position, TIMEUNIT_PCM), OK);
  // 300 + 300 = 600, which is 100 past the end of the 500-frame loop.
  EXPECT_EQ(position, 100u);
  // Positions run from 0 to 499; the length itself is already out of range.
  EXPECT_EQ(channel->setPosition(500, TIMEUNIT_PCM), ERR_INVALID_POSITION);
}

// A negative frequency plays backwards from where the channel stands, and a
// looping channel wraps from its start to its end.
TEST_F(AudioKitMixer, ANegativeFrequencyPlaysBackwardsAndLoopsWrapAtTheStart)
{
  Sound* sound = SoundFromMemory(StereoRamp());
  Channel* channel = Play(sound, true);
  ASSERT_EQ(channel->setMode(MODE_LOOP_NORMAL), OK);
  ASSERT_EQ(channel->setPosition(100, TIMEUNIT_PCM), OK);
  ASSERT_EQ(channel->setFrequency(-float(kMixRate)), OK);
  ASSERT_EQ(channel->setPaused(false), OK);
  const std::vector<float> frames = output.renderFrames(150);
  EXPECT_FLOAT_EQ(frames[0], 200.0f / 1000.0f);       // frame 100, left sample
  EXPECT_FLOAT_EQ(frames[2 * 100], 0.0f);             // frame 0
  EXPECT_FLOAT_EQ(frames[2 * 101], 998.0f / 1000.0f); // wrapped to frame 499
  // Output frame 101 is source frame 499, so output frame 149 is 499 - 48 = 451, whose right
  // sample is 903/1000.
  EXPECT_FLOAT_EQ(frames[2 * 149 + 1], 903.0f / 1000.0f);
  uint32_t position = 0;
  ASSERT_EQ(channel->getPosition(&position, TIMEUNIT_PCM), OK);
  // The position names the next frame to play. 150 steps back from 100 is -50, which wraps to 450.
  EXPECT_EQ(position, 450u);

  // Forwards again from the frame it reached.
  ASSERT_EQ(channel->setFrequency(float(kMixRate)), OK);
  const std::vector<float> again = output.renderFrames(2);
  EXPECT_FLOAT_EQ(again[0], 900.0f / 1000.0f);
  EXPECT_FLOAT_EQ(again[2], 902.0f / 1000.0f);

  // Without a loop the channel ends at the start.
  ASSERT_EQ(channel->setMode(MODE_LOOP_OFF), OK);
  ASSERT_EQ(channel->setPosition(10, TIMEUNIT_PCM), OK);
  ASSERT_EQ(channel->setFrequency(-float(kMixRate)), OK);
  // Frames 10 down to 0 make 11, so the channel ends well inside these 64 frames and its handle
  // goes stale, as it does at the end of a forward play.
  output.renderFrames(64);
  bool playing = true;
  EXPECT_EQ(channel->isPlaying(&playing), ERR_INVALID_HANDLE);
  ASSERT_EQ(sound->release(), OK);
}

// A tone played backwards, from a decompressed sample and from Vorbis kept
// compressed in memory, is the forward tone reversed at the same level.
TEST_F(AudioKitMixer, BackwardsATonePlaysReversedAtTheSameLevel)
{
  // 4800 frames of tone for passes of 4000, so neither pass comes to the end of the sound.
  const std::vector<float> tone = AudioFixtures::Sine(440.0, kMixRate, 4800, 1, 0.5f);
  const struct
  {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t mode;
  } cases[] = {{"sample", FloatWav(tone, 1), MODE_CREATESAMPLE},
               {"compressed Vorbis", AudioFixtures::EncodeOggVorbis(tone, 1, kMixRate), MODE_CREATECOMPRESSEDSAMPLE}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.what);
    Sound* sound = SoundFromMemory(c.bytes, c.mode);
    Channel* forward = Play(sound);
    const std::vector<float> ahead = ChannelOf(output.renderFrames(4000), 0);
    ASSERT_EQ(forward->stop(), OK);

    Channel* backward = Play(sound, true);
    // Frame 3999 is the last one the forward pass rendered. Starting there makes sample i of this
    // pass the counterpart of sample 3999 - i of the other.
    ASSERT_EQ(backward->setPosition(3999, TIMEUNIT_PCM), OK);
    ASSERT_EQ(backward->setFrequency(-float(kMixRate)), OK);
    ASSERT_EQ(backward->setPaused(false), OK);
    const std::vector<float> behind = ChannelOf(output.renderFrames(4000), 0);
    // The passes are compared with each other and not with the source tone, because Vorbis is
    // lossy and its decoded samples differ from what was encoded.
    EXPECT_NEAR(Rms(ahead), Rms(behind), 1e-3 * Rms(ahead));
    // A period of 440 Hz is about 109 frames, so steps of 97 land on different phases of the wave
    // instead of testing one point again and again.
    for (size_t i = 0; i < behind.size(); i += 97)
      EXPECT_NEAR(ahead[ahead.size() - 1 - i], behind[i], 1e-3f) << i;
    ASSERT_EQ(sound->release(), OK);
  }
}

TEST_F(AudioKitMixer, VoicesAboveTheChannelCountPlaySilently)
{
  // The fixture's system has room for 100 channels, so it is replaced by one with 2. Storing it in
  // the same member lets Play use it and TearDown release it.
  system->release();
  ASSERT_EQ(System_Create(&system, {&output}), OK);
  ASSERT_EQ(system->init(2, 0, nullptr), OK);
  std::vector<float> dc(4800, 0.25f);
  Sound* sound = SoundFromMemory(FloatWav(dc, 2), MODE_LOOP_NORMAL);
  Channel* channels[3];
  for (int i = 0; i < 3; ++i)
  {
    channels[i] = Play(sound);
    // A lower number is more important, so the middle channel, at 200, is the one that loses its
    // voice.
    ASSERT_EQ(channels[i]->setPriority(i == 1 ? 200 : 10), OK);
  }
  const std::vector<float> frames = output.renderFrames(256);
  // 0.75 here would mean that all three were mixed. The sound is stereo and so keeps its level of
  // 0.25 per voice.
  EXPECT_FLOAT_EQ(frames[0], 0.5f); // two voices of 0.25
  bool playing = false;
  ASSERT_EQ(channels[1]->isPlaying(&playing), OK); // virtual, still playing
  EXPECT_TRUE(playing);
}

TEST_F(AudioKitMixer, WaveAndSpectrumDataOfTheMasterGroup)
{
  Sound* sound = SoundFromMemory(FloatWav(AudioFixtures::Sine(1000.0, kMixRate, kMixRate, 2, 0.5f), 2), MODE_LOOP_NORMAL);
  Play(sound);
  ChannelGroup* master = nullptr;
  ASSERT_EQ(system->getMasterChannelGroup(&master), OK);
  std::vector<float> wave(1024);
  ASSERT_EQ(master->getWaveData(wave.data(), 1024, 0), OK); // starts recording
  // Four blocks of 1024, more than enough to fill the 1024 samples requested after recording was
  // switched on.
  output.renderFrames(4096);
  ASSERT_EQ(master->getWaveData(wave.data(), 1024, 0), OK);
  // A 1 kHz wave has 48 samples per period at this rate, so one sample falls exactly on the peak
  // of 0.5.
  EXPECT_NEAR(*std::max_element(wave.begin(), wave.end()), 0.5f, 1e-3);
  for (DSPFFTWindow window : {DSP_FFT_WINDOW_RECT, DSP_FFT_WINDOW_TRIANGLE, DSP_FFT_WINDOW_HAMMING, DSP_FFT_WINDOW_HANNING,
                              DSP_FFT_WINDOW_BLACKMAN, DSP_FFT_WINDOW_BLACKMANHARRIS})
  {
    SCOPED_TRACE(int(window));
    std::vector<float> spectrum(512);
    ASSERT_EQ(master->getSpectrum(spectrum.data(), 512, 1, window), OK);
    // 1024-point transform at 48 kHz: 46.875 Hz a bin, 1 kHz in bin 21.
    EXPECT_EQ(std::max_element(spectrum.begin(), spectrum.end()) - spectrum.begin(), 21);
  }
  std::vector<float> spectrum(512);
  // These calls are refused in turn for a size that is not a power of two, for channel 2 of a
  // stereo mix, and for a window value beyond the six used above.
  EXPECT_EQ(master->getSpectrum(spectrum.data(), 500, 0, DSP_FFT_WINDOW_RECT), ERR_INVALID_PARAM);
  EXPECT_EQ(master->getSpectrum(spectrum.data(), 512, 2, DSP_FFT_WINDOW_RECT), ERR_INVALID_PARAM);
  EXPECT_EQ(master->getSpectrum(spectrum.data(), 512, 0, DSPFFTWindow(6)), ERR_INVALID_PARAM);
}

namespace
{
// A generator: it ignores its input and writes a constant to every output channel. 0.125 is exact
// in binary, so it can be recognised after mixing.
Result Tone(DSPState*, float*, float* out, uint32_t length, int, int outChannels)
{
  for (size_t i = 0; i < size_t(length) * size_t(outChannels); ++i)
    out[i] = 0.125f;
  return OK;
}
} // namespace

TEST_F(AudioKitMixer, APlayedUnitGeneratesAChannel)
{
  DSPDescription description;
  // A stereo source keeps its level at centre pan, so 0.125 arrives unscaled; a mono one would be
  // reduced by the pan law.
  description.channels = 2;
  description.read = &Tone;
  DSP* unit = nullptr;
  ASSERT_EQ(system->createDSP(&description, &unit), OK);
  Channel* channel = nullptr;
  ASSERT_EQ(system->playDSP(-1, unit, false, &channel), OK);
  std::vector<float> frames = output.renderFrames(64);
  EXPECT_FLOAT_EQ(frames[10], 0.125f);
  ASSERT_EQ(unit->remove(), OK); // stops its channel
  bool playing = true;
  EXPECT_EQ(channel->isPlaying(&playing), ERR_INVALID_HANDLE);
  frames = output.renderFrames(64);
  EXPECT_FLOAT_EQ(frames[10], 0.0f);
  // Removing the unit stopped its channel but left the unit alive, so it still has to be released.
  ASSERT_EQ(unit->release(), OK);
}

TEST_F(AudioKitMixer, SoundLockGivesTwoRegionsWhenTheRangeWraps)
{
  std::vector<uint8_t> wav = AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                                              std::vector<float>(1000, 0.0f), 1, kMixRate);
  Sound* sound = SoundFromMemory(wav);
  uint32_t bytes = 0;
  ASSERT_EQ(sound->getLength(&bytes, TIMEUNIT_PCMBYTES), OK);
  // 1000 mono frames of 16 bits are 2000 bytes; the lock offsets below are in bytes, not frames.
  ASSERT_EQ(bytes, 2000u);
  void *p1 = nullptr, *p2 = nullptr;
  uint32_t l1 = 0, l2 = 0;
  // 300 bytes from 1900 run past the end at 2000. The first region gets the last 100 bytes and the
  // second the remaining 200, starting at byte 0.
  ASSERT_EQ(sound->lock(1900, 300, &p1, &p2, &l1, &l2), OK);
  EXPECT_EQ(l1, 100u);
  EXPECT_EQ(l2, 200u);
  ASSERT_NE(p2, nullptr);
  // Half of the 16-bit full scale of 32768, so it plays as 0.5, then times 0.7071 for a centred
  // mono sound.
  int16_t v = 16384;
  std::memcpy(p2, &v, 2); // frame 0
  EXPECT_EQ(sound->lock(0, 2, &p1, &p2, &l1, &l2), ERR_ALREADYLOCKED);
  ASSERT_EQ(sound->unlock(p1, p2, l1, l2), OK);
  Play(sound);
  const std::vector<float> frames = output.renderFrames(4);
  EXPECT_FLOAT_EQ(frames[0], 0.5f * std::sqrt(0.5f));
  // An offset equal to the length is refused and does not wrap round to the beginning.
  EXPECT_EQ(sound->lock(2000, 2, &p1, &p2, &l1, &l2), ERR_INVALID_PARAM);
}

namespace
{
uint64_t g_Nanoseconds = 0;
// Time stands still unless a test moves g_Nanoseconds, so results do not depend on how fast the
// test runs.
uint64_t TestClock() { return g_Nanoseconds; }
int g_DeviceListChanges = 0;
// Counts one type of event and lets others pass, so unrelated system callbacks can't disturb the
// count.
Result CountDeviceChanges(System*, int type, void*, void*)
{
  if (type == SYSTEM_CALLBACKTYPE_DEVICELISTCHANGED)
    ++g_DeviceListChanges;
  return OK;
}
} // namespace

TEST(AudioKitSystem, WithoutDriversTheNoSoundOutputRunsOnTheInjectedClock)
{
  RenderToMemoryOutput output(0);
  SystemSettings settings;
  settings.output = &output;
  settings.nanosecondClock = &TestClock;
  System* system = nullptr;
  ASSERT_EQ(System_Create(&system, settings), OK);
  // Out parameters start at values the calls should not return, so one that succeeds without
  // writing its result is noticed.
  int drivers = -1;
  ASSERT_EQ(system->getNumDrivers(&drivers), OK);
  EXPECT_EQ(drivers, 0);
  EXPECT_EQ(system->init(100, 0, nullptr), ERR_OUTPUT_NODRIVERS);
  // The failed init leaves the system uninitialised, so the output can still be changed here. Once
  // init succeeds the same call is refused.
  ASSERT_EQ(system->setOutput(OUTPUTTYPE_NOSOUND), OK);
  g_Nanoseconds = 1000;
  ASSERT_EQ(system->init(100, 0, nullptr), OK);
  EXPECT_EQ(system->setOutput(OUTPUTTYPE_DEVICE), ERR_INITIALIZED);
  g_Nanoseconds += 250000000; // a quarter second
  ASSERT_EQ(system->update(), OK);
  uint32_t high = 1, low = 0;
  ASSERT_EQ(system->getDSPClock(&high, &low), OK);
  EXPECT_EQ(high, 0u);
  // A quarter of a second at 48000 frames a second is 12000 frames, all accounted for by one
  // update.
  EXPECT_EQ(low, 12000u);
  EXPECT_FALSE(output.isOpen());
  system->release();
}

TEST(AudioKitSystem, SpeakerModesSetTheOutputChannels)
{
  // Indexed by speaker mode value, so the order has to match the enum.
  const int channels[kSpeakerModeCount] = {2, 1, 2, 4, 5, 6, 8, 2};
  for (int mode = 0; mode < kSpeakerModeCount; ++mode)
  {
    SCOPED_TRACE(mode);
    RenderToMemoryOutput output(1, SPEAKERMODE_5POINT1);
    System* system = nullptr;
    ASSERT_EQ(System_Create(&system, {&output}), OK);
    SpeakerMode controlPanel = SPEAKERMODE_RAW;
    ASSERT_EQ(system->getDriverCaps(0, nullptr, &controlPanel), OK);
    // The driver reports its own layout whatever mode the system is given next, so this value is
    // the same on every pass.
    EXPECT_EQ(controlPanel, SPEAKERMODE_5POINT1);
    ASSERT_EQ(system->setSpeakerMode(SpeakerMode(mode)), OK);
    ASSERT_EQ(system->init(100, 0, nullptr), OK);
    int outputChannels = 0;
    ASSERT_EQ(system->getSoftwareFormat(nullptr, nullptr, &outputChannels, nullptr, nullptr), OK);
    EXPECT_EQ(outputChannels, channels[mode]);
    EXPECT_EQ(output.channels(), channels[mode]);
    // The buffer holds interleaved samples: 10 frames at 6 channels are 60 floats.
    EXPECT_EQ(output.renderFrames(10).size(), size_t(10 * channels[mode]));
    system->release();
  }
  System* system = nullptr;
  ASSERT_EQ(System_Create(&system), OK);
  EXPECT_EQ(system->setSpeakerMode(SpeakerMode(8)), ERR_INVALID_PARAM);
  system->release();
}

TEST(AudioKitSystem, FormatAndBufferSettingsHoldUntilInitAndThenRefuseChange)
{
  RenderToMemoryOutput output;
  System* system = nullptr;
  ASSERT_EQ(System_Create(&system, {&output}), OK);
  EXPECT_EQ(Debug_SetLevel(0), ERR_UNSUPPORTED);
  ASSERT_EQ(system->setSoftwareFormat(22050, SOUND_FORMAT_PCM16, 0, 6, 1), OK);
  // A refused call must leave the accepted settings alone; the 22050 and 512 read back after init
  // confirm it for this call and the buffer size one.
  EXPECT_EQ(system->setSoftwareFormat(1, SOUND_FORMAT_PCM16, 0, 6, 1), ERR_INVALID_PARAM);
  ASSERT_EQ(system->setDSPBufferSize(512, 4), OK);
  EXPECT_EQ(system->setDSPBufferSize(0, 4), ERR_INVALID_PARAM);
  ASSERT_EQ(system->setStreamBufferSize(64000, TIMEUNIT_RAWBYTES), OK);
  ASSERT_EQ(system->init(100, 0, nullptr), OK);
  int rate = 0, maxInput = 0;
  ASSERT_EQ(system->getSoftwareFormat(&rate, nullptr, nullptr, &maxInput, nullptr), OK);
  EXPECT_EQ(rate, 22050);
  EXPECT_EQ(maxInput, 6);
  EXPECT_EQ(output.sampleRate(), 22050);
  uint32_t length = 0, size = 0, unit = 0;
  int count = 0;
  ASSERT_EQ(system->getDSPBufferSize(&length, &count), OK);
  EXPECT_EQ(length, 512u);
  EXPECT_EQ(count, 4);
  ASSERT_EQ(system->getStreamBufferSize(&size, &unit), OK);
  EXPECT_EQ(size, 64000u);
  EXPECT_EQ(unit, uint32_t(TIMEUNIT_RAWBYTES));
  // Rate and block size are fixed while the system runs. Closing it, and not releasing it, is
  // enough to make them changeable again.
  EXPECT_EQ(system->setSoftwareFormat(48000, SOUND_FORMAT_PCM16, 0, 6, 1), ERR_INITIALIZED);
  EXPECT_EQ(system->setDSPBufferSize(1024, 4), ERR_INITIALIZED);
  // Close, and the system can be set up and initialised again.
  ASSERT_EQ(system->close(), OK);
  ASSERT_EQ(system->setSoftwareFormat(48000, SOUND_FORMAT_PCM16, 0, 6, 1), OK);
  ASSERT_EQ(system->init(100, 0, nullptr), OK);
  EXPECT_EQ(output.sampleRate(), 48000);
  system->release();
}

TEST(AudioKitSystem, ADeviceListChangeReachesTheSystemCallbackOnUpdate)
{
  RenderToMemoryOutput output(2);
  System* system = nullptr;
  ASSERT_EQ(System_Create(&system, {&output}), OK);
  ASSERT_EQ(system->setCallback(&CountDeviceChanges), OK);
  ASSERT_EQ(system->init(100, 0, nullptr), OK);
  // The counter is global, so it is cleared after init to leave out anything counted earlier.
  g_DeviceListChanges = 0;
  ASSERT_EQ(system->update(), OK);
  EXPECT_EQ(g_DeviceListChanges, 0);
  // The notification is only noted here; the callback is delivered by the next update, once for
  // one change.
  output.notifyDeviceListChanged();
  ASSERT_EQ(system->update(), OK);
  EXPECT_EQ(g_DeviceListChanges, 1);
  ASSERT_EQ(system->setDriver(1), OK);
  int driver = -1;
  ASSERT_EQ(system->getDriver(&driver), OK);
  EXPECT_EQ(driver, 1);
  EXPECT_TRUE(output.isOpen());
  // With two drivers the valid indexes are 0 and 1.
  EXPECT_EQ(system->setDriver(2), ERR_INVALID_PARAM);
  system->release();
}

TEST(AudioKitSystem, ResultTextsCoverEveryCode)
{
  EXPECT_STREQ(GetFMODErrorString(0), "No errors.");
  std::vector<std::string> seen;
  // Each text is looked up among those already seen, so two codes sharing a message, as after a
  // copied table entry, fail with the code and text named.
  for (int code = 0; code < kResultCount; ++code)
  {
    const std::string text = GetFMODErrorString(code);
    EXPECT_FALSE(text.empty()) << code;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), text), 0) << code << " repeats " << text;
    seen.push_back(text);
  }
  EXPECT_STREQ(GetFMODErrorString(96), "Unknown result code.");
  EXPECT_STREQ(GetFMODErrorString(-1), "Unknown result code.");
}

namespace
{
// Atomic because SDL's audio thread increments it while the test thread reads it.
std::atomic<int> g_PulledBlocks{0};
// Passes the sound through unchanged and counts one per call. On the master group that is a count
// of the blocks mixed.
Result CountPulls(DSPState*, float* in, float* out, uint32_t length, int inChannels, int)
{
  std::copy(in, in + size_t(length) * size_t(inChannels), out);
  g_PulledBlocks.fetch_add(1);
  return OK;
}
} // namespace

TEST(AudioKitSdlOutput, SDLsAudioThreadPullsTheMix)
{
  // Headless: SDL's dummy driver takes blocks at the device's pace. The test
  // waits for blocks to arrive, never for a span of time.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  System* system = nullptr;
  ASSERT_EQ(System_Create(&system), OK);
  int drivers = 0;
  ASSERT_EQ(system->getNumDrivers(&drivers), OK);
  EXPECT_EQ(drivers, 1);
  ASSERT_EQ(system->init(100, 0, nullptr), OK);
  ChannelGroup* master = nullptr;
  ASSERT_EQ(system->getMasterChannelGroup(&master), OK);
  DSPDescription description;
  description.read = &CountPulls;
  DSP* unit = nullptr;
  ASSERT_EQ(system->createDSP(&description, &unit), OK);
  ASSERT_EQ(master->addDSP(unit), OK);
  // Ends as soon as three blocks have arrived. The bound of 2000 waits of 5 ms, about ten seconds,
  // keeps a device that never pulls from hanging the run; the check after the loop then fails.
  for (int i = 0; i < 2000 && g_PulledBlocks.load() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(g_PulledBlocks.load(), 3);
  uint32_t high = 0, low = 0;
  ASSERT_EQ(system->getDSPClock(&high, &low), OK);
  // Three blocks of 1024 frames mean a clock of at least 3072; more may have passed by the time it
  // is read.
  EXPECT_GE(low, 3u * 1024u);
  ASSERT_EQ(system->close(), OK); // joins SDL's thread
  // With the thread joined no further block can be mixed, so this count is final and the later
  // comparison has no race.
  const int pulled = g_PulledBlocks.load();
  ASSERT_EQ(system->update(), ERR_UNINITIALIZED);
  EXPECT_EQ(g_PulledBlocks.load(), pulled);
  ASSERT_EQ(unit->release(), OK);
  system->release();
  // Cleared so that later tests in the same process don't inherit the dummy driver.
  unsetenv("SDL_AUDIODRIVER");
}

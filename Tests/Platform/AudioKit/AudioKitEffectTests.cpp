// The built-in effect units and the 3D reverbs, measured on what the
// render-to-memory output mixes: a sine or an impulse played in 2D through
// the master group's chain.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <cmath>
#include <complex>
#include <vector>
#include "Tests/Platform/AudioKit/AudioKitTestSystem.h"
#include "Tests/Support/AudioFixtures.h"

namespace
{
// Sources are made at this rate, and the expected delays and filter gains are computed from it, so
// the tests rely on the mix running at it too.
constexpr int kEffectRate = 48000;

class AudioKitEffects : public AudioKitTestSystem
{
protected:
  // Float samples, so that what comes out can be compared exactly.
  AudioKit::Channel* PlayMono(const std::vector<float>& samples)
  {
    sounds.push_back(AudioKitTestSystem::SoundFromMemory(AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, samples, 1, kEffectRate),
                                                         AudioKit::MODE_2D));
    return Play(sounds.back());
  }
  // The unit acts on everything mixed from the next render on. Parameters may be set after it is
  // attached, as the tests do.
  AudioKit::DSP* OnMaster(AudioKit::DSPType type)
  {
    AudioKit::DSP* unit = nullptr;
    EXPECT_EQ(system->createDSPByType(type, &unit), AudioKit::OK);
    AudioKit::ChannelGroup* master = nullptr;
    system->getMasterChannelGroup(&master);
    EXPECT_EQ(master->addDSP(unit), AudioKit::OK);
    return unit;
  }
  // A fresh system, for one more case.
  void Restart()
  {
    // The test framework runs SetUp before the test and TearDown after it, so this reversed pair
    // keeps the calls balanced. The stored sounds belonged to the old system and must not be used
    // after it is gone.
    TearDown();
    system = nullptr;
    sounds.clear();
    SetUp();
  }
  // Each call moves playback forward, so a call whose result is dropped skips that many frames.
  std::vector<float> Left(uint32_t frames) { return ChannelOf(output.renderFrames(frames), 0); }

  std::vector<AudioKit::Sound*> sounds;
};

std::vector<float> Impulse(int frames)
{
  // Needs at least one frame, as the first sample is written without a check.
  std::vector<float> samples(size_t(frames), 0.0f);
  samples[0] = 1.0f;
  return samples;
}

// |H| of the RBJ cookbook biquad at a frequency.
double CookbookGain(bool highPass, double cutoff, double q, double frequency)
{
  const double pi = 3.14159265358979323846;
  // Both filters have equal first and last numerator terms, so b0 also serves as b2. At its cutoff
  // the low pass has a gain of exactly q, which makes the expected ratio of the resonance case 4.
  const double w0 = 2.0 * pi * cutoff / kEffectRate, c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
  const double b0 = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0, b1 = highPass ? -(1.0 + c) : 1.0 - c;
  // z1 is a delay of one sample at the tested frequency, and z2 a delay of two.
  const std::complex<double> z1 = std::polar(1.0, -2.0 * pi * frequency / kEffectRate), z2 = z1 * z1;
  return std::abs((b0 + b1 * z1 + b0 * z2) / ((1.0 + alpha) - 2.0 * c * z1 + (1.0 - alpha) * z2));
}
} // namespace

TEST_F(AudioKitEffects, BiquadsAttenuateByTheirCookbookResponse)
{
  struct Case
  {
    AudioKit::DSPType type;
    float cutoff, q;
    double sine;
  } const cases[] = {{AudioKit::DSP_TYPE_LOWPASS, 1000.0f, 1.0f, 5000.0},
                     {AudioKit::DSP_TYPE_HIGHPASS, 5000.0f, 1.0f, 1000.0},
                     {AudioKit::DSP_TYPE_LOWPASS, 1000.0f, 4.0f, 1000.0}, // the resonance peak
                     {AudioKit::DSP_TYPE_HIGHPASS, 1000.0f, 1.0f, 5000.0}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(int(c.type));
    Restart();
    // One second of sine is enough: the four renders take 4096 + 9600 + 4096 + 9600 = 27392 of its
    // 48000 frames.
    AudioKit::Channel* channel = PlayMono(AudioFixtures::Sine(c.sine, kEffectRate, kEffectRate, 1, 0.5f));
    Left(4096);
    // The level before the filter is attached. Dividing by it cancels the source level and the
    // panning gain, leaving the filter's own gain. At 1000 and 5000 Hz, 9600 frames are whole
    // periods.
    const double open = Rms(Left(9600));
    AudioKit::DSP* unit = OnMaster(c.type);
    unit->setParameter(0, c.cutoff);
    unit->setParameter(1, c.q);
    Left(4096); // the filter settles
    const double filtered = Rms(Left(9600));
    EXPECT_NEAR(filtered / open, CookbookGain(c.type == AudioKit::DSP_TYPE_HIGHPASS, c.cutoff, c.q, c.sine), 0.01);
    channel->stop();
  }
}

TEST_F(AudioKitEffects, AnEchoRepeatsAfterItsDelayAtTheDecayRatio)
{
  AudioKit::DSP* echo = OnMaster(AudioKit::DSP_TYPE_ECHO);
  float delay = 0.0f;
  ASSERT_EQ(echo->getParameter(0, &delay), AudioKit::OK);
  EXPECT_EQ(delay, 500.0f);
  PlayMono(Impulse(64));
  // The 16 extra frames bring the second repeat, at frame 48000, into the result.
  const std::vector<float> left = Left(kEffectRate + 16);
  const float direct = left[0];
  EXPECT_GT(direct, 0.5f);
  for (size_t i = 1; i < left.size(); ++i)
  {
    // The default delay of 500 ms is 24000 frames. The first repeat comes there at full level, the
    // second at 48000 with half of it, and every other frame must be silent.
    const float expected = i == size_t(kEffectRate / 2) ? direct : i == size_t(kEffectRate) ? direct * 0.5f : 0.0f;
    ASSERT_NEAR(left[i], expected, 1e-6f) << "frame " << i;
  }
}

TEST_F(AudioKitEffects, ChorusAndDistortionPassTheSignalThroughWhenDry)
{
  const std::vector<float> sine = AudioFixtures::Sine(440.0, kEffectRate, 8192, 1, 0.8f);
  PlayMono(sine);
  const std::vector<float> plain = Left(4096);
  // The fresh system starts the sine at its first frame again, so both renders can be compared
  // sample by sample.
  Restart();
  AudioKit::DSP* chorus = OnMaster(AudioKit::DSP_TYPE_CHORUS);
  for (int wet = 1; wet <= 3; ++wet)
    chorus->setParameter(wet, 0.0f);
  chorus->setParameter(0, 1.0f);
  chorus->setParameter(7, 1.0f); // feedback matters only to the wet taps
  AudioKit::DSP* distortion = OnMaster(AudioKit::DSP_TYPE_DISTORTION);
  distortion->setParameter(0, 0.0f);
  PlayMono(sine);
  const std::vector<float> passed = Left(4096);
  // Exact equality, not a tolerance: a dry effect must not even round the samples.
  for (size_t i = 0; i < plain.size(); ++i)
    ASSERT_EQ(passed[i], plain[i]) << "frame " << i;
  // With their defaults both change the sound.
  chorus->setParameter(1, 0.5f);
  distortion->setParameter(0, 0.5f);
  // The sine has 8192 frames and 4096 are used, so it still sounds here and the change in level
  // cannot come from its end.
  EXPECT_GT(std::abs(Rms(Left(2048)) - Rms(plain)), 0.01);
}

TEST_F(AudioKitEffects, ParametersAreClampedToTheirRangesAndUnknownTypesRefused)
{
  AudioKit::DSP* unit = nullptr;
  EXPECT_EQ(system->createDSPByType(AudioKit::DSP_TYPE_MIXER, &unit), AudioKit::ERR_UNSUPPORTED);
  EXPECT_EQ(unit, nullptr);
  struct Case
  {
    AudioKit::DSPType type;
    int index;
    // The value before any call, the value passed in, and the one read back. A set of 3 for the
    // echo delay is stored as 10, while -500 for the reverb's room is in range and stays.
    float defaultValue, set, stored;
  } const cases[] = {{AudioKit::DSP_TYPE_ECHO, 0, 500.0f, 3.0f, 10.0f},
                     {AudioKit::DSP_TYPE_CHORUS, 4, 40.0f, 0.0f, 0.1f},
                     {AudioKit::DSP_TYPE_CHORUS, 5, 0.8f, 25.0f, 20.0f},
                     {AudioKit::DSP_TYPE_LOWPASS, 0, 5000.0f, 30000.0f, 22000.0f},
                     {AudioKit::DSP_TYPE_SFXREVERB, 1, -10000.0f, -500.0f, -500.0f},
                     {AudioKit::DSP_TYPE_SFXREVERB, 13, 250.0f, 5000.0f, 1000.0f}};
  for (const Case& c : cases)
  {
    ASSERT_EQ(system->createDSPByType(c.type, &unit), AudioKit::OK);
    float value = 0.0f;
    unit->getParameter(c.index, &value);
    EXPECT_EQ(value, c.defaultValue) << c.type << "/" << c.index;
    // An out-of-range value is clamped and still answers OK. Only an unknown index is an error, as
    // the call with index 14 shows.
    EXPECT_EQ(unit->setParameter(c.index, c.set), AudioKit::OK);
    unit->getParameter(c.index, &value);
    EXPECT_EQ(value, c.stored) << c.type << "/" << c.index;
    EXPECT_EQ(unit->setParameter(14, 1.0f), AudioKit::ERR_INVALID_PARAM);
    unit->release();
  }
}

TEST_F(AudioKitEffects, TheSfxReverbAddsATailAtItsRoomLevel)
{
  AudioKit::DSP* reverb = OnMaster(AudioKit::DSP_TYPE_SFXREVERB);
  PlayMono(Impulse(64));
  std::vector<float> left = Left(kEffectRate / 2);
  // Skips the first 4800 frames, 0.1 s, so that the direct impulse does not count as tail.
  EXPECT_LT(Rms(std::vector<float>(left.begin() + 4800, left.end())), 1e-6); // room -10000: dry only
  reverb->setParameter(1, 0.0f);
  // The first impulse has already passed through the unit, so the raised room level needs a new
  // one to act on.
  PlayMono(Impulse(64));
  left = Left(kEffectRate / 2);
  EXPECT_GT(Rms(std::vector<float>(left.begin() + 4800, left.end())), 1e-3);
}

// One impulse heard from a listener at `distance` from a zone at the origin
// with minimum 10 and maximum 20: the tail's level.
double ZoneTail(float distance, bool active = true, int room = 0)
{
  // Each call builds its own system, so no tail from an earlier distance can leak into the next.
  // The output is declared here because it must outlive the system that renders into it.
  AudioKit::RenderToMemoryOutput output;
  AudioKit::SystemSettings settings;
  settings.output = &output;
  AudioKit::System* system = nullptr;
  AudioKit::System_Create(&system, settings);
  system->init(100, 0, nullptr);
  AudioKit::Reverb* reverb = nullptr;
  EXPECT_EQ(system->createReverb(&reverb), AudioKit::OK);
  AudioKit::ReverbProperties properties;
  properties.room = room;
  reverb->setProperties(&properties);
  const AudioKit::Vector origin;
  EXPECT_EQ(reverb->set3DAttributes(&origin, 10.0f, 20.0f), AudioKit::OK);
  reverb->setActive(active);
  // Only the listener moves. The sound is 2D, so its direct level does not depend on the distance
  // and the result reflects the zone alone.
  const AudioKit::Vector at{distance, 0.0f, 0.0f};
  system->set3DListenerAttributes(0, &at, nullptr, nullptr, nullptr);
  const std::vector<uint8_t> wav = AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_FLOAT, Impulse(64), 1, kEffectRate);
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof info;
  info.length = uint32_t(wav.size());
  AudioKit::Sound* sound = nullptr;
  system->createSound(wav.data(), AudioKit::MODE_OPENMEMORY | AudioKit::MODE_2D, &info, &sound);
  system->playSound(-1, sound, false, nullptr);
  const std::vector<float> frames = output.renderFrames(kEffectRate / 2);
  double sum = 0.0;
  // The frames are interleaved stereo, so 2 * 4800 values are the first 0.1 s, which holds the
  // direct impulse. The mean below divides by the number of values left.
  for (size_t i = 2 * 4800; i < frames.size(); ++i)
    sum += double(frames[i]) * double(frames[i]);
  system->release();
  return std::sqrt(sum / double(frames.size() - 2 * 4800));
}

TEST(AudioKitReverbZones, TheWetLevelFallsFromTheMinimumToTheMaximumDistance)
{
  const double inside = ZoneTail(0.0f);
  EXPECT_GT(inside, 1e-3);
  EXPECT_NEAR(ZoneTail(10.0f), inside, inside * 1e-3);
  // The fall is linear in level: at 15 the listener is halfway from 10 to 20, which gives (20 -
  // 15) / (20 - 10) = 0.5.
  EXPECT_NEAR(ZoneTail(15.0f), inside * 0.5, inside * 0.01);
  EXPECT_LT(ZoneTail(18.0f), ZoneTail(15.0f));
  // Exactly zero, so at the maximum distance the zone contributes nothing at all.
  EXPECT_EQ(ZoneTail(20.0f), 0.0);
  EXPECT_EQ(ZoneTail(0.0f, false), 0.0);
  EXPECT_EQ(ZoneTail(0.0f, true, -10000), 0.0); // the "off" room
}

TEST(AudioKitReverbZones, AttributesAreCheckedAndReleasedReverbsForgotten)
{
  AudioKit::RenderToMemoryOutput output;
  AudioKit::SystemSettings settings;
  settings.output = &output;
  AudioKit::System* system = nullptr;
  AudioKit::System_Create(&system, settings);
  AudioKit::Reverb* reverb = nullptr;
  // A system that is created but not yet initialised refuses to make reverbs.
  EXPECT_EQ(system->createReverb(&reverb), AudioKit::ERR_UNINITIALIZED);
  system->init(100, 0, nullptr);
  ASSERT_EQ(system->createReverb(&reverb), AudioKit::OK);
  const AudioKit::Vector origin;
  EXPECT_EQ(reverb->set3DAttributes(&origin, 5.0f, 4.0f), AudioKit::ERR_INVALID_PARAM);
  EXPECT_EQ(reverb->set3DAttributes(&origin, -1.0f, 4.0f), AudioKit::ERR_INVALID_PARAM);
  // Ordinary comparisons with NaN are false, so a test for minimum above maximum alone would let
  // this through.
  EXPECT_EQ(reverb->set3DAttributes(&origin, 0.0f, std::nanf("")), AudioKit::ERR_INVALID_PARAM);
  float minDistance = -1.0f;
  reverb->get3DAttributes(nullptr, &minDistance, nullptr);
  // Starting from -1 shows that the call wrote the value. A result of 0 also shows that neither
  // the 5 nor the -1 of the refused calls was stored.
  EXPECT_EQ(minDistance, 0.0f);
  // The reverb goes before its system, whose release must then no longer touch it.
  EXPECT_EQ(reverb->release(), AudioKit::OK);
  system->release();
}

/*
 * Gives each test a fresh kit system that mixes only when frames are pulled from its memory
 * output. A test usually goes from bytes to a sound, from the sound to a channel, then renders and
 * splits the interleaved result by channel to measure it.
 */
#pragma once
// A kit system on a render-to-memory output (48 kHz stereo, 1024-frame
// blocks), with helpers to make sounds from bytes and measure what renders.

#include <gtest/gtest.h>
#include <cmath>
#include <vector>
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/RenderToMemoryOutput.h"

class AudioKitTestSystem : public ::testing::Test
{
protected:
  void SetUp() override
  {
    AudioKit::SystemSettings settings;
    settings.output = &output;
    ASSERT_EQ(AudioKit::System_Create(&system, settings), AudioKit::OK);
    ASSERT_EQ(system->init(100, 0, nullptr), AudioKit::OK);
  }
  void TearDown() override
  {
    // TearDown runs even when SetUp failed, and then there may be no system to release.
    if (system != nullptr)
      system->release();
  }

  AudioKit::CreateSoundExInfo InfoFor(const std::vector<uint8_t>& bytes)
  {
    AudioKit::CreateSoundExInfo info;
    info.size = sizeof info;
    info.length = uint32_t(bytes.size());
    return info;
  }

  AudioKit::Sound* SoundFromMemory(const std::vector<uint8_t>& bytes, uint32_t mode = 0)
  {
    AudioKit::CreateSoundExInfo info = InfoFor(bytes);
    AudioKit::Sound* sound = nullptr;
    // EXPECT and not ASSERT, because ASSERT can't be used in a function that returns a value. On
    // failure the caller goes on with whatever pointer is returned.
    EXPECT_EQ(system->createSound(bytes.data(), AudioKit::MODE_OPENMEMORY | mode, &info, &sound), AudioKit::OK);
    return sound;
  }

  AudioKit::Channel* Play(AudioKit::Sound* sound, bool paused = false)
  {
    AudioKit::Channel* channel = nullptr;
    // Index -1 lets the kit pick a free channel.
    EXPECT_EQ(system->playSound(-1, sound, paused, &channel), AudioKit::OK);
    return channel;
  }

  // One output channel of the last render.
  static std::vector<float> ChannelOf(const std::vector<float>& frames, int channel, int channels = 2)
  {
    std::vector<float> out;
    for (size_t i = size_t(channel); i < frames.size(); i += size_t(channels))
      out.push_back(frames[i]);
    return out;
  }

  static double Rms(const std::vector<float>& samples)
  {
    double sum = 0.0;
    for (float v : samples)
      sum += double(v) * double(v);
    // An empty input counts as silence, which avoids dividing by zero.
    return samples.empty() ? 0.0 : std::sqrt(sum / double(samples.size()));
  }

  AudioKit::RenderToMemoryOutput output;
  AudioKit::System* system = nullptr;
};

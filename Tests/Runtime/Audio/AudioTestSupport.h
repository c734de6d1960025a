#pragma once
// Helpers of the audio tests: a sound system on the kit's render-to-memory
// output (or none, with a driver count of 0), a manager in its slot, and
// clips made through the class registry.

#include <memory>
#include <vector>
#include "Platform/AudioKit/AudioCapture.h"
#include "Platform/AudioKit/RenderToMemoryOutput.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"

struct KitOutput
{
  explicit KitOutput(int drivers, AudioKit::SpeakerMode controlPanel = AudioKit::SPEAKERMODE_STEREO)
    : output(drivers, controlPanel)
  {
    AudioKit::SystemSettings settings;
    settings.output = &output;
    AudioManager::SetKitSettings(settings);
  }
  ~KitOutput() { AudioManager::SetKitSettings(AudioKit::SystemSettings()); }
  AudioKit::RenderToMemoryOutput output;
};

// An initialised manager in slot 3 for the length of a test.
struct TestAudio
{
  explicit TestAudio(int drivers = 1) : kit(drivers), audio(kMemBaseObject, kCreateObjectDefault)
  {
    SetManagerInSlot(kAudioManagerSlot, &audio);
    audio.PostLoad(kPostLoadFromFile);
  }
  ~TestAudio() { SetManagerInSlot(kAudioManagerSlot, nullptr); }
  KitOutput kit;
  AudioManager audio;
};

// A manager whose sound system records from the scripted driver.
struct RecordingAudio
{
  explicit RecordingAudio(const std::vector<AudioKit::CaptureDeviceInfo>& devices)
    : audio(kMemBaseObject, kCreateObjectDefault)
  {
    for (const AudioKit::CaptureDeviceInfo& device : devices)
      capture.AddDevice(device);
    AudioKit::SystemSettings settings;
    settings.output = &output;
    settings.capture = &capture;
    AudioManager::SetKitSettings(settings);
    SetManagerInSlot(kAudioManagerSlot, &audio);
    audio.PostLoad(kPostLoadFromFile);
  }
  ~RecordingAudio()
  {
    SetManagerInSlot(kAudioManagerSlot, nullptr);
    AudioManager::SetKitSettings(AudioKit::SystemSettings());
  }

  AudioKit::RenderToMemoryOutput output;
  AudioKit::ScriptedCaptureDriver capture;
  AudioManager audio;
};

inline AudioKit::CaptureDeviceInfo Device(const char* name, uint32_t caps = AudioKit::CAPS_PCM16)
{
  return {name, caps, 8000, 48000};
}

struct ClipDeleter
{
  void operator()(AudioClip* clip) const { DeleteObject(clip); }
};
typedef std::unique_ptr<AudioClip, ClipDeleter> ClipPtr;

inline ClipPtr NewClip(const char* name = "clip")
{
  ClipPtr clip(static_cast<AudioClip*>(CreateObjectOfClass(AudioClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
  clip->SetName(name);
  return clip;
}

// A WAV file of 16-bit samples.
inline std::vector<uint8_t> Wav16(const std::vector<int16_t>& samples, int channels, int rate)
{
  std::vector<uint8_t> file = BuildWavHeader(rate, uint32_t(samples.size() * 2), channels, 16);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(samples.data());
  file.insert(file.end(), bytes, bytes + samples.size() * 2);
  return file;
}

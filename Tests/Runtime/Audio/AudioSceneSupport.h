#pragma once
// Sources and listeners on game objects for the audio tests: the sound
// system on the render-to-memory output, the physics world's game objects,
// bodies and clock, clips of one constant sample value, and the level each
// output channel renders at.

#include <cmath>
#include <vector>
#include "Runtime/Audio/AudioFilterUnits.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Support/PhysicsWorld.h"

// The manager first: the world's game objects (and their sources) go before it.
struct AudioScene
{
  TestAudio audio;
  PhysicsWorld world;

  AudioKit::System& Kit() { return *audio.audio.GetFMODSystem(); }

  // A source that does not play on awake, attached to a new game object.
  AudioSource& AddSource(const char* name, const Vector3f& position, AudioClip* clip = nullptr)
  {
    return AttachSource(world.AddGameObject(name, position), clip);
  }
  AudioSource& AttachSource(GameObject& gameObject, AudioClip* clip = nullptr)
  {
    auto* source = static_cast<AudioSource*>(CreateObjectOfClass(AudioSource::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    source->SetPlayOnAwake(false);
    source->SetClip(clip);
    gameObject.AttachComponent(*source);
    return *source;
  }
  AudioListener& AddListener(const char* name, const Vector3f& position, GameObject* parent = nullptr)
  {
    GameObject& gameObject = world.AddGameObject(name, position, parent);
    auto* listener = static_cast<AudioListener*>(CreateObjectOfClass(AudioListener::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    gameObject.AttachComponent(*listener);
    return *listener;
  }

  // frames × 2 interleaved floats.
  std::vector<float> Render(uint32_t frames) { return audio.kit.output.renderFrames(frames); }
  uint64_t Clock()
  {
    uint32_t high = 0, low = 0;
    Kit().getDSPClock(&high, &low);
    return uint64_t(high) << 32 | low;
  }
};

// Mean level of one output channel over the frames.
inline float ChannelLevel(const std::vector<float>& frames, int channel)
{
  double sum = 0.0;
  for (size_t i = size_t(channel); i < frames.size(); i += 2)
    sum += frames[i];
  return float(sum / double(frames.size() / 2));
}

// A mono 16-bit clip at 48 kHz holding one value throughout.
inline ClipPtr ConstantClip(int16_t value, int frames, bool threeD = true)
{
  ClipPtr clip = NewClip("constant");
  const std::vector<uint8_t> wav = Wav16(std::vector<int16_t>(size_t(frames), value), 1, 48000);
  clip->InitFromData(wav.data(), uint32_t(wav.size()), threeD, false, 0, false, AudioKit::SOUND_TYPE_WAV, AudioKit::SOUND_FORMAT_PCM16);
  return clip;
}

// Installs filter-unit hooks for a test and takes them away after it.
struct ScopedFilterHooks
{
  explicit ScopedFilterHooks(const AudioFilterUnitHooks& hooks) { SetAudioFilterUnitHooks(hooks); }
  ~ScopedFilterHooks() { SetAudioFilterUnitHooks(AudioFilterUnitHooks()); }
};

#pragma once
// AudioCustomFilter: the record of a script behaviour that implements
// "OnAudioFilterRead". Its kit unit calls the script, on the kit's mixer
// thread, with every block that passes through it: interleaved floats in the
// mixer thread's own filter array (ScriptAudioBuffers), length × channels of
// them. A script that throws leaves its block as it came in.
//
// The mixer thread reads only the behaviour's enabled flag, its script
// object and method, and the array; the record and its unit are made and
// released on the main thread (the unit's release waits for the mixer lock,
// so no callback is in flight once it returns).

#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Mono/MonoTypes.h"

class AudioSource;
class MonoBehaviour;

class AudioCustomFilter
{
public:
  explicit AudioCustomFilter(MonoBehaviour& behaviour) : m_Behaviour(&behaviour) {}
  ~AudioCustomFilter() { ReleaseUnit(); }
  AudioCustomFilter(const AudioCustomFilter&) = delete;
  AudioCustomFilter& operator=(const AudioCustomFilter&) = delete;

  // Made on first use, bypassed while the behaviour is out of its managers;
  // null without a sound system or when the kit refuses (logged).
  AudioKit::DSP* GetOrCreateUnit();
  AudioKit::DSP* GetUnit() const { return m_Unit; }
  // Stops the source that plays the unit as its channel, then releases it.
  void ReleaseUnit();
  void SetPlayingSource(AudioSource* source) { m_PlayingSource = source; }
  AudioSource* GetPlayingSource() const { return m_PlayingSource; }
  // Bypassed while the behaviour is not in its managers.
  void SetActive(bool active);

  // The kit's read callback.
  static AudioKit::Result ReadCallback(AudioKit::DSPState* state, float* in, float* out, uint32_t length, int inChannels,
                                       int outChannels);

private:
  MonoBehaviour* m_Behaviour;
  MonoDomain* m_Domain = nullptr;
  AudioKit::DSP* m_Unit = nullptr;
  AudioSource* m_PlayingSource = nullptr;
};

#pragma once
// The kit's objects behind the interface of AudioKit.h. Everything here is
// guarded by SystemImpl::lock (the mixer lock).

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>
#include "Platform/AudioKit/AudioCapture.h"
#include "Platform/AudioKit/AudioDecoders.h"
#include "Platform/AudioKit/AudioEffects.h"
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/AudioOutput.h"

namespace AudioKit
{

struct SystemImpl;
struct Voice;
struct GroupImpl;

// The last frames a channel or group produced, kept once someone asks for
// wave or spectrum data.
struct SignalHistory
{
  static constexpr uint32_t kFrames = 16384;
  int channels = 0;
  uint32_t write = 0; // next frame written
  std::vector<float> frames;
  void Record(const float* in, uint32_t count, int inChannels);
  // The last `count` samples of one channel, oldest first.
  void Last(float* out, uint32_t count, int channel) const;
};

struct SoundImpl final : Sound
{
  SystemImpl* system = nullptr;
  uint32_t mode = 0;
  DecodedFormat format;
  enum Kind { kSample, kCompressed, kStream, kUserStream } kind = kSample;
  std::vector<uint8_t> samples; // decompressed sample, in its sample layout
  uint64_t frames = 0;          // 0 for a stream of unknown length
  std::vector<uint8_t> encoded; // a compressed sample's file bytes
  std::unique_ptr<Decoder> streamDecoder;
  Voice* streamVoice = nullptr; // the one voice a stream plays on
  bool streamPlayed = false;
  PCMReadCallback pcmRead = nullptr;
  PCMSetPositionCallback pcmSetPosition = nullptr;
  uint32_t decodeFrames = 0;
  void* userData = nullptr;
  bool locked = false;

  uint32_t FrameBytes() const { return uint32_t(format.channels * BytesPerSample(format.format)); }
};

struct DSPImpl final : DSP
{
  SystemImpl* system = nullptr;
  DSPDescription description;
  void* userData = nullptr;
  bool bypass = false;
  std::vector<float> parameters;
  const EffectInfo* effectInfo = nullptr; // a built-in effect's, else null
  std::unique_ptr<Effect> effect;
  GroupImpl* group = nullptr; // the chain it sits in
  Voice* voice = nullptr;     // or the voice it plays on
};

struct GroupImpl final : ChannelGroup
{
  SystemImpl* system = nullptr;
  float volume = 1.0f;
  GroupImpl* parent = nullptr;
  std::vector<GroupImpl*> children;
  std::vector<DSPImpl*> chain;
  std::unique_ptr<SignalHistory> history;
  std::vector<float> buffer; // this block's mix
};

// A channel handle: valid while its voice still points back at it.
struct ChannelImpl final : Channel
{
  SystemImpl* system = nullptr;
  Voice* voice = nullptr;
};

struct Voice
{
  int index = 0;
  ChannelImpl* handle = nullptr; // null when free
  SoundImpl* sound = nullptr;
  DSPImpl* dsp = nullptr;
  GroupImpl* group = nullptr;
  std::unique_ptr<Decoder> ownDecoder; // a compressed sample's reader
  uint32_t mode = 0;
  bool paused = false, mute = false;
  float volume = 1.0f, frequency = 0.0f, pan = 0.0f;
  int priority = 128;
  uint64_t startClock = 0, endClock = 0; // 0: none
  Vector position, velocity, coneOrientation;
  float minDistance = 1.0f, maxDistance = 10000.0f;
  float coneInside = 360.0f, coneOutside = 360.0f, coneOutsideVolume = 1.0f;
  float spread = 0.0f, panLevel = 1.0f, dopplerLevel = 1.0f;
  void* userData = nullptr;
  // Playback: the source frames not yet consumed (window[0] is the frame at
  // the integer part of the position), the fraction past it, and the source
  // position of window[0].
  std::vector<float> window;
  double fraction = 0.0;
  uint64_t sourcePosition = 0;
  uint64_t pulledFrames = 0; // source frames handed to the window so far
  // A negative frequency plays backwards: the window then runs from
  // sourcePosition down, and pulledFrames counts the frames below the next
  // one to pull, which are still to play.
  bool backward = false;
  bool sourceEnded = false;
  size_t validFrames = 0; // window frames that hold the source (the rest is padding past its end)
  std::unique_ptr<SignalHistory> history;
  bool virtualThisBlock = false;
};

struct ReverbImpl final : Reverb
{
  SystemImpl* system = nullptr;
  bool active = false;
  Vector position;
  float minDistance = 0.0f, maxDistance = 0.0f;
  ReverbProperties properties;
};

struct Listener
{
  Vector position, velocity;
  Vector forward{0.0f, 0.0f, 1.0f};
  Vector up{0.0f, 1.0f, 0.0f};
};

// One recording driver's capture into a sound; the driver calls Deliver.
struct Recording final : CaptureSink
{
  SystemImpl* system = nullptr;
  int driver = 0;
  SoundImpl* sound = nullptr; // null once the sound went or the recording ended
  bool loop = false;
  bool running = false; // the driver was started and not yet stopped
  uint64_t position = 0; // frames written
  void Deliver(const float* mono, uint32_t frames) override;
};

struct SystemImpl final : System, MixSource
{
  std::recursive_mutex lock;
  SystemSettings settings;
  std::unique_ptr<Output> ownedOutput; // the SDL output when none was handed in
  Output* output = nullptr;
  OutputType outputType = OUTPUTTYPE_AUTODETECT;
  bool initialized = false, outputOpen = false;
  int driver = 0;
  SpeakerMode speakerMode = SPEAKERMODE_STEREO;
  int sampleRate = 48000;
  SoundFormat softwareFormat = SOUND_FORMAT_PCM16;
  int softwareOutputChannels = 0, maxInputChannels = 6, resampler = 1;
  uint32_t bufferLength = 1024;
  int bufferCount = 4;
  uint32_t streamBufferSize = 16384, streamBufferUnit = TIMEUNIT_RAWBYTES;
  int outputChannels = 2;
  int maxChannels = 0;
  SystemCallback systemCallback = nullptr;
  RolloffCallback rolloffCallback = nullptr;
  float dopplerScale = 1.0f, distanceFactor = 1.0f, rolloffScale = 1.0f;
  Listener listener;
  uint64_t clock = 0; // output frames mixed since init
  uint64_t noSoundLastNanoseconds = 0;

  GroupImpl* master = nullptr;
  std::vector<std::unique_ptr<GroupImpl>> groups;
  std::vector<std::unique_ptr<SoundImpl>> sounds;
  std::vector<std::unique_ptr<DSPImpl>> dsps;
  std::vector<std::unique_ptr<Voice>> voices;
  std::vector<std::unique_ptr<ChannelImpl>> handles;
  std::deque<ChannelImpl*> retiredHandles;
  std::unique_ptr<CaptureDriver> ownedCapture; // the SDL capture when none was handed in
  CaptureDriver* capture = nullptr;
  std::vector<std::unique_ptr<Recording>> recordings;
  std::vector<std::unique_ptr<ReverbImpl>> reverbs;
  Room reverbRoom; // what the 3D reverbs morph into
  RoomParameters reverbParameters;
  std::vector<std::pair<float, const ReverbImpl*>> heardReverbs; // mixer scratch

  // Mixer scratch.
  std::vector<float> sourceScratch, voiceScratch;
  std::vector<uint8_t> decodeScratch;
  std::vector<Voice*> playing;

  void MixInto(float* out, uint32_t frames) override;

  // Objects
  Result PlayOn(int channelIndex, SoundImpl* sound, DSPImpl* dsp, bool paused, Channel** channel);
  void StopVoice(Voice& voice);
  ChannelImpl* NewHandle();
  void DetachGroup(GroupImpl* group);
  void RemoveDSP(DSPImpl* dsp);
  // Moves the voice's source to a frame: SeekVoice restarts playback there,
  // RewindSource only moves where the next pull reads (loops).
  Result SeekVoice(Voice& voice, uint64_t frame);
  Result RewindSource(Voice& voice, uint64_t frame);
  void ShutDown();
  CaptureDriver* Capture();
  // Stops the driver of every recording that runs (the lock is let go
  // meanwhile, since a driver's thread may wait for it).
  void StopRecordings();

  // Mixer
  void MixBlock(float* out, uint32_t frames);
  void MixGroup(GroupImpl* group, uint32_t frames);
  // The 3D reverbs heard at the listener, added to the master group's mix.
  void MixReverbs(uint32_t frames);
  void RunDSP(DSPImpl* dsp, float* in, float* out, uint32_t frames, int channels);
  void MixVoice(Voice& voice, uint32_t frames);
  void MixSampleDirect(Voice& voice, float* out, uint32_t count, float gainLeft, float gainRight);
  void MixVoiceGeneral(Voice& voice, float* out, uint32_t count, int channels, double step, float gainLeft, float gainRight);
  static void MixVoiceStereo(const float* window, float* out, uint32_t count, int channels, int outputStride,
                             double fraction, double step, float gainLeft, float gainRight);
  uint32_t PullSource(Voice& voice, float* out, uint32_t frames);
  uint32_t PullSourceBackward(Voice& voice, float* out, uint32_t frames);
  // Turns playback round at the frame now playing; false (and nothing
  // changes) for a source that cannot be read backwards.
  bool TurnVoice(Voice& voice, bool backward);
  void Spatialize(Voice& voice, float* gainLeft, float* gainRight, float* pitch);
};

// The system behind the interface the caller holds.
inline SystemImpl* Impl(System* system) { return static_cast<SystemImpl*>(system); }

// Lets go of the mixer lock this thread holds once (an operation's own
// hold) for the scope, and takes it back after.
class UnlockedScope
{
public:
  explicit UnlockedScope(SystemImpl* system) : m_System(system) { m_System->lock.unlock(); }
  ~UnlockedScope() { m_System->lock.lock(); }

private:
  SystemImpl* m_System;
};

// Writes an answer through an out pointer the caller must give.
template<class T, class V>
Result Answer(T* out, const V& value)
{
  if (out == nullptr)
    return ERR_INVALID_PARAM;
  *out = T(value);
  return OK;
}

// Writes an answer the caller may not have asked for.
template<class T, class V>
void Fill(T* out, const V& value)
{
  if (out != nullptr)
    *out = T(value);
}

// Locks the owning system for one operation.
#define AUDIOKIT_LOCK(systemPointer) std::lock_guard<std::recursive_mutex> audioKitGuard((systemPointer)->lock)

// Magnitudes of a windowed FFT of 2 × count samples (count a power of two).
void ComputeSpectrum(const float* samples, int count, DSPFFTWindow window, float* spectrum);

} // namespace AudioKit

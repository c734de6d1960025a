// Mixing 16, 64 and 100 looping mono voices placed around the listener with
// distance attenuation, one 1024-frame block of 48 kHz stereo floats per
// iteration: the kit's render-to-memory output beside OpenAL Soft's loopback
// device rendering the same voices. The "WithEffects" rows put a 2 kHz
// low-pass on every voice and a reverb the listener stands in: the kit's
// low-pass units (one channel group per voice) and a 3D reverb, beside
// OpenAL Soft's EFX low-pass direct filters and a reverb effect slot every
// source sends to. Raw libvorbisfile and libmpg123 decoding
// of the same kind of sound is the floor: a stream has to be decoded at
// least that fast before it is mixed.

#include <benchmark/benchmark.h>
// The EFX entry points are OpenAL Soft's own exports.
#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <cmath>
#include <cstring>
#include <mpg123.h>
#include <sndfile.h>
#include <vector>
#include <vorbis/vorbisfile.h>
#include "Platform/AudioKit/AudioKit.h"
#include "Platform/AudioKit/RenderToMemoryOutput.h"
#include "Tests/Support/AudioFixtures.h"

namespace
{
constexpr int kRate = 48000;
constexpr uint32_t kBlock = 1024;

// One second of a tone with a little noise, 16-bit mono: what a game's sound
// effect usually is.
std::vector<float> Effect()
{
  std::vector<float> samples = AudioFixtures::Sine(330.0, kRate, kRate, 1, 0.4f);
  uint32_t seed = 76;
  for (float& v : samples)
  {
    seed = seed * 1664525u + 1013904223u;
    v += float(int32_t(seed >> 9) - (1 << 22)) / float(1 << 22) * 0.05f;
  }
  return samples;
}

// Where voice i stands: around the listener, 1 to 20 units away.
void Place(int i, float* x, float* z)
{
  const float angle = float(i) * 2.399963f;
  const float distance = 1.0f + float(i % 20);
  *x = std::cos(angle) * distance;
  *z = std::sin(angle) * distance;
}

void KitMixVoices(benchmark::State& state, bool effects)
{
  const int voices = int(state.range(0));
  AudioKit::RenderToMemoryOutput output;
  AudioKit::System* system = nullptr;
  AudioKit::System_Create(&system, {&output});
  system->setDSPBufferSize(kBlock, 4);
  system->init(100, 0, nullptr);
  const std::vector<uint8_t> wav = AudioFixtures::EncodeWithSndfile(SF_FORMAT_WAV | SF_FORMAT_PCM_16, Effect(), 1, kRate);
  AudioKit::CreateSoundExInfo info;
  info.size = sizeof info;
  info.length = uint32_t(wav.size());
  AudioKit::Sound* sound = nullptr;
  if (system->createSound(wav.data(), AudioKit::MODE_OPENMEMORY | AudioKit::MODE_3D | AudioKit::MODE_LOOP_NORMAL, &info, &sound) != AudioKit::OK)
  {
    state.SkipWithError("the kit could not create the sound");
    return;
  }
  for (int i = 0; i < voices; ++i)
  {
    AudioKit::Channel* channel = nullptr;
    system->playSound(-1, sound, true, &channel);
    AudioKit::Vector position;
    Place(i, &position.x, &position.z);
    channel->set3DAttributes(&position, nullptr);
    channel->set3DMinMaxDistance(1.0f, 10000.0f);
    channel->setPosition(uint32_t(i * 997 % kRate), AudioKit::TIMEUNIT_PCM);
    if (effects)
    {
      AudioKit::ChannelGroup* group = nullptr;
      AudioKit::DSP* lowPass = nullptr;
      system->createChannelGroup(nullptr, &group);
      system->createDSPByType(AudioKit::DSP_TYPE_LOWPASS, &lowPass);
      lowPass->setParameter(0, 2000.0f);
      group->addDSP(lowPass);
      channel->setChannelGroup(group);
    }
    channel->setPaused(false);
  }
  if (effects)
  {
    AudioKit::Reverb* reverb = nullptr;
    system->createReverb(&reverb);
    const AudioKit::ReverbProperties hall; // the generic room
    reverb->setProperties(&hall);
    const AudioKit::Vector origin;
    reverb->set3DAttributes(&origin, 50.0f, 100.0f);
    reverb->setActive(true);
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(output.renderFrames(kBlock).data());
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  system->release();
}

void KitMix(benchmark::State& state) { KitMixVoices(state, false); }
void KitMixWithEffects(benchmark::State& state) { KitMixVoices(state, true); }
BENCHMARK(KitMix)->Arg(16)->Arg(64)->Arg(100);
BENCHMARK(KitMixWithEffects)->Arg(16)->Arg(64)->Arg(100);

void OpenALLoopbackMixVoices(benchmark::State& state, bool effects)
{
  const int voices = int(state.range(0));
  auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
  auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
  if (openLoopback == nullptr || render == nullptr)
  {
    state.SkipWithError("OpenAL Soft has no loopback device here");
    return;
  }
  ALCdevice* device = openLoopback(nullptr);
  const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                               ALC_FREQUENCY, kRate, ALC_HRTF_SOFT, ALC_FALSE, ALC_MONO_SOURCES, 128, 0};
  ALCcontext* context = device != nullptr ? alcCreateContext(device, attributes) : nullptr;
  if (context == nullptr)
  {
    state.SkipWithError("the loopback context could not be made");
    if (device != nullptr)
      alcCloseDevice(device);
    return;
  }
  alcMakeContextCurrent(context);
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  const std::vector<float> effect = Effect();
  std::vector<int16_t> pcm(effect.size());
  for (size_t i = 0; i < effect.size(); ++i)
    pcm[i] = int16_t(effect[i] * 32767.0f);
  ALuint buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), kRate);
  std::vector<ALuint> sources(static_cast<size_t>(voices));
  alGenSources(voices, sources.data());
  ALuint lowPass = 0, slot = 0, reverb = 0;
  if (effects)
  {
    // OpenAL Soft's low-pass is a shelf at its 5 kHz reference: a high-frequency gain of 0.2 stands for the 2 kHz corner.
    alGenFilters(1, &lowPass);
    alFilteri(lowPass, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
    alFilterf(lowPass, AL_LOWPASS_GAINHF, 0.2f);
    alGenEffects(1, &reverb);
    alEffecti(reverb, AL_EFFECT_TYPE, AL_EFFECT_REVERB);
    alGenAuxiliaryEffectSlots(1, &slot);
    alAuxiliaryEffectSloti(slot, AL_EFFECTSLOT_EFFECT, ALint(reverb));
  }
  for (int i = 0; i < voices; ++i)
  {
    const ALuint source = sources[size_t(i)];
    float x = 0.0f, z = 0.0f;
    Place(i, &x, &z);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSource3f(source, AL_POSITION, x, 0.0f, z);
    alSourcef(source, AL_REFERENCE_DISTANCE, 1.0f);
    alSourcef(source, AL_MAX_DISTANCE, 10000.0f);
    alSourcei(source, AL_SAMPLE_OFFSET, i * 997 % kRate);
    if (effects)
    {
      alSourcei(source, AL_DIRECT_FILTER, ALint(lowPass));
      alSource3i(source, AL_AUXILIARY_SEND_FILTER, ALint(slot), 0, AL_FILTER_NULL);
    }
    alSourcePlay(source);
  }
  if (effects && alGetError() != AL_NO_ERROR)
    state.SkipWithError("OpenAL Soft refused the effects");
  std::vector<float> out(size_t(kBlock) * 2);
  for (auto _ : state)
  {
    render(device, out.data(), ALCsizei(kBlock));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
  alDeleteSources(voices, sources.data());
  if (effects)
  {
    alDeleteAuxiliaryEffectSlots(1, &slot);
    alDeleteEffects(1, &reverb);
    alDeleteFilters(1, &lowPass);
  }
  alDeleteBuffers(1, &buffer);
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alcCloseDevice(device);
}
void OpenALLoopbackMix(benchmark::State& state) { OpenALLoopbackMixVoices(state, false); }
void OpenALLoopbackMixWithEffects(benchmark::State& state) { OpenALLoopbackMixVoices(state, true); }
BENCHMARK(OpenALLoopbackMix)->Arg(16)->Arg(64)->Arg(100);
BENCHMARK(OpenALLoopbackMixWithEffects)->Arg(16)->Arg(64)->Arg(100);

// --- The decode floor: frames per second of the libraries alone ----------
struct MemoryReader
{
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
};

size_t VorbisRead(void* ptr, size_t size, size_t count, void* user)
{
  MemoryReader* r = static_cast<MemoryReader*>(user);
  const size_t n = std::min(size * count, r->bytes->size() - r->position);
  std::memcpy(ptr, r->bytes->data() + r->position, n);
  r->position += n;
  return n / size;
}

void VorbisDecode(benchmark::State& state)
{
  const std::vector<uint8_t> ogg = AudioFixtures::EncodeOggVorbis(Effect(), 1, kRate);
  std::vector<char> pcm(kBlock * 2);
  int64_t frames = 0;
  for (auto _ : state)
  {
    MemoryReader reader{&ogg};
    OggVorbis_File file;
    ov_open_callbacks(&reader, &file, nullptr, 0, {&VorbisRead, nullptr, nullptr, nullptr});
    int section = 0;
    long n = 0;
    while ((n = ov_read(&file, pcm.data(), int(pcm.size()), 0, 2, 1, &section)) > 0)
      frames += n / 2;
    ov_clear(&file);
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(VorbisDecode);

void Mpg123Decode(benchmark::State& state)
{
  const std::vector<uint8_t> mp3 = AudioFixtures::EncodeWithSndfile(SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, Effect(), 1, kRate);
  std::vector<unsigned char> pcm(kBlock * 2);
  int64_t frames = 0;
  for (auto _ : state)
  {
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_open_feed(handle);
    mpg123_feed(handle, mp3.data(), mp3.size());
    size_t done = 0;
    int result = MPG123_OK;
    while ((result = mpg123_read(handle, pcm.data(), pcm.size(), &done)) == MPG123_OK || result == MPG123_NEW_FORMAT)
      frames += int64_t(done / 2);
    frames += int64_t(done / 2);
    mpg123_delete(handle);
  }
  state.SetItemsProcessed(frames);
}
BENCHMARK(Mpg123Decode);
} // namespace

/*
 * Carries the scripts' audio calls to the native audio objects. Listener volume, pause and
 * settings go through ReadAudio and WriteAudio to the one AudioManager, while clip and source
 * calls first resolve their wrapper to a native object. Sample data moves directly between a
 * script's float[] and the engine, with the array length deciding how much. Microphone calls turn
 * a device name into a driver number before they reach the sound system. Script integers are
 * clamped or checked in several places before they become unsigned values or enums.
 */
#include "Runtime/Export/AudioBindings.h"
#include <climits>
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Export/ManagerBindings.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Hands ReadManager the function that finds the manager, not the manager itself, so the lookup
// happens on each call. Result comes from the getter's own return type, and the binding then
// converts it to what the script expects.
template<class Result>
Result ReadAudio(Result (AudioManager::*getter)() const) { return ReadManager(&GetAudioManagerPtr, getter); }

// Value is deduced from both the setter and the argument, and the two must agree exactly. That is
// why callers write value != 0 for a bool setter and int(value) for an int one; a bare uint8_t
// would not compile against a bool setter.
template<class Value>
void WriteAudio(void (AudioManager::*setter)(Value), Value value) { WriteManager<AudioManager, Value>(&GetAudioManagerPtr, setter, value); }

// The frames a float[] holds for the clip, and its first element.
float* ClipFrames(AudioClip& clip, MonoArray* data, uint32_t* frames)
{
  ScriptingRequireArgument(data);
  const uintptr_t length = GetScriptArrayLength(data);
  // Only whole frames count: 7 floats for a 2-channel clip give 3 frames, and the last float is
  // left alone. The channel test also keeps the division from being by zero, and the quotient is
  // capped before it is narrowed to 32 bits.
  const int channels = clip.GetChannelCount();
  *frames = channels > 0 ? uint32_t(std::min<uintptr_t>(length / uintptr_t(channels), UINT32_MAX)) : 0;
  return static_cast<float*>(GetScriptArrayElementAddress(data, sizeof(float), 0));
}
}

float AudioListener_get_volume() { return ReadAudio(&AudioManager::GetListenerVolume); }
void AudioListener_set_volume(float value) { WriteAudio(&AudioManager::SetListenerVolume, value); }
uint8_t AudioListener_get_pause() { return ReadAudio(&AudioManager::IsPaused) ? 1 : 0; }
void AudioListener_set_pause(uint8_t value) { WriteAudio(&AudioManager::SetPause, value != 0); }
int32_t AudioSettings_get_driverCaps() { return ReadAudio(&AudioManager::GetControlPanelSpeakerMode); }
int32_t AudioSettings_get_speakerMode() { return ReadAudio(&AudioManager::GetSpeakerMode); }
void AudioSettings_set_speakerMode(int32_t value) { WriteAudio(&AudioManager::SetSpeakerMode, int(value)); }
int32_t AudioSettings_get_outputSampleRate() { return ReadAudio(&AudioManager::GetOutputSampleRate); }
void AudioSettings_set_outputSampleRate(int32_t value) { WriteAudio(&AudioManager::SetOutputSampleRate, int(value)); }

void AudioSettings_GetDSPBufferSize(int32_t* bufferLength, int32_t* numBuffers)
{
  // Zeroed locals receive the answer, so both of the script's outputs are written even when there
  // is no manager.
  uint32_t length = 0;
  int count = 0;
  if (const AudioManager* audio = GetAudioManagerPtr())
    audio->GetDSPBufferSize(&length, &count);
  *bufferLength = int32_t(length);
  *numBuffers = count;
}

void AudioSettings_SetDSPBufferSize(int32_t bufferLength, int32_t numBuffers)
{
  if (AudioManager* audio = GetAudioManagerPtr())
    audio->SetDSPBufferSize(uint32_t(bufferLength), numBuffers);
}

float AudioClip_get_length(MonoObject* self) { return ScriptingObjectToObject<AudioClip>(self)->GetLength(); }
int32_t AudioClip_get_samples(MonoObject* self) { return int32_t(ScriptingObjectToObject<AudioClip>(self)->GetSampleCount()); }
int32_t AudioClip_get_channels(MonoObject* self) { return ScriptingObjectToObject<AudioClip>(self)->GetChannelCount(); }
int32_t AudioClip_get_frequency(MonoObject* self) { return ScriptingObjectToObject<AudioClip>(self)->GetFrequency(); }
uint8_t AudioClip_get_isReadyToPlay(MonoObject* self) { return ScriptingObjectToObject<AudioClip>(self)->ReadyToPlay() ? 1 : 0; }

void AudioClip_GetData(MonoObject* self, MonoArray* data, int32_t offsetSamples)
{
  AudioClip* clip = ScriptingObjectToObject<AudioClip>(self);
  uint32_t frames = 0;
  float* samples = ClipFrames(*clip, data, &frames);
  // Zero frames means a clip without channels or an array shorter than one frame, and the clip is
  // then not asked. A negative offset reads from 0, because the cast to unsigned would turn -1
  // into 4294967295.
  if (samples != nullptr && frames > 0)
    clip->GetData(samples, frames, uint32_t(std::max(offsetSamples, 0)));
}

void AudioClip_SetData(MonoObject* self, MonoArray* data, int32_t offsetSamples)
{
  AudioClip* clip = ScriptingObjectToObject<AudioClip>(self);
  uint32_t frames = 0;
  const float* samples = ClipFrames(*clip, data, &frames);
  // The same guards as in AudioClip_GetData: at least one whole frame, and a negative offset taken
  // as 0.
  if (samples != nullptr && frames > 0)
    clip->SetData(samples, frames, uint32_t(std::max(offsetSamples, 0)));
}

void AudioClip_Construct_Internal(MonoObject* self)
{
  // Creates the native clip for a new script object under the audio memory label.
  // AudioClip_Init_Internal resolves that native clip, so this has to come first.
  ConstructObjectFromScript<AudioClip>(self, kMemAudio);
}

void AudioClip_Init_Internal(MonoObject* self, MonoString* name, int32_t lengthSamples, int32_t channels, int32_t frequency,
                             uint8_t threeD, uint8_t stream)
{
  AudioClip* clip = ScriptingObjectToObject<AudioClip>(self);
  ScriptingRequireArgument(name);
  // A length of 0 passes, but channels and frequency must be at least 1. The test comes before the
  // casts and before CreateUserSound, so a refused call logs an error against this clip's ID and
  // leaves the clip as it was.
  if (lengthSamples < 0 || channels <= 0 || frequency <= 0)
  {
    ErrorStringObject(FormatString("An audio clip of %d sample(s), %d channel(s) at %dHz cannot be made.", lengthSamples,
                                   channels, frequency).c_str(), clip->GetInstanceID());
    return;
  }
  clip->CreateUserSound(MonoStringToUtf8String(name).c_str(), uint32_t(lengthSamples), channels, frequency, threeD != 0,
                        stream != 0);
}

// --- Audio source ------------------------------------------------------------

namespace
{
// The AudioSource bindings that need an instance all resolve their wrapper here. Those for
// minVolume, maxVolume and rolloffFactor do not, as these values belong to the class.
AudioSource& Source(MonoObject* self) { return *ScriptingObjectToObject<AudioSource>(self); }
// A velocity update mode from a script: anything but Fixed and Dynamic is Auto.
VelocityUpdateMode UpdateMode(int32_t value)
{
  // The number is compared before it is cast, so only a known enum value reaches the setters.
  // AudioSource and AudioListener share this rule.
  return value == kVelocityUpdateModeFixed || value == kVelocityUpdateModeDynamic ? VelocityUpdateMode(value) : kVelocityUpdateModeAuto;
}

// The float[] a data helper fills, with its element count as the kit takes it.
float* HelperArray(MonoArray* samples, int* count)
{
  // The length is capped at INT_MAX because the data calls take an int count. The pointer goes to
  // the array's own elements, so what is written there is seen by the script without copying back.
  ScriptingRequireArgument(samples);
  *count = int(std::min<uintptr_t>(GetScriptArrayLength(samples), uintptr_t(INT_MAX)));
  return static_cast<float*>(GetScriptArrayElementAddress(samples, sizeof(float), 0));
}

// A template because the target is a source's channel in one case and the master channel group in
// the other. HelperArray runs before the target is tested, so the array argument is checked even
// when nothing is there to read from.
template<class Target>
void FillWaveData(Target* target, MonoArray* samples, int32_t channel)
{
  int count = 0;
  float* out = HelperArray(samples, &count);
  if (target != nullptr && count > 0)
    target->getWaveData(out, count, channel);
}

template<class Target>
void FillSpectrum(Target* target, MonoArray* samples, int32_t channel, int32_t window)
{
  int count = 0;
  float* out = HelperArray(samples, &count);
  // The window number must lie from 0 to kDSPFFTWindowCount - 1 before it may be cast to the enum.
  // Outside that range, or with no target or an empty array, the script's array keeps its old
  // contents.
  if (target != nullptr && count > 0 && window >= 0 && window < AudioKit::kDSPFFTWindowCount)
    target->getSpectrum(out, count, channel, AudioKit::DSPFFTWindow(window));
}

// Null stands for no manager as well as for no group, and the fill helpers take either as nothing
// to do.
AudioKit::ChannelGroup* MasterGroup()
{
  const AudioManager* audio = GetAudioManagerPtr();
  return audio != nullptr ? audio->GetChannelGroupFX() : nullptr;
}
} // namespace

float AudioSource_get_volume(MonoObject* self) { return Source(self).GetVolume(); }
void AudioSource_set_volume(MonoObject* self, float value) { Source(self).SetVolume(value); }
float AudioSource_get_pitch(MonoObject* self) { return Source(self).GetPitch(); }
void AudioSource_set_pitch(MonoObject* self, float value) { Source(self).SetPitch(value); }
float AudioSource_get_time(MonoObject* self) { return Source(self).GetTime(); }
void AudioSource_set_time(MonoObject* self, float value) { Source(self).SetTime(value); }
int32_t AudioSource_get_timeSamples(MonoObject* self) { return int32_t(Source(self).GetTimeSamples()); }
// Negative positions become 0 before the cast, which would otherwise wrap them to huge sample
// numbers.
void AudioSource_set_timeSamples(MonoObject* self, int32_t value) { Source(self).SetTimeSamples(uint32_t(std::max(value, 0))); }
MonoObject* AudioSource_get_clip(MonoObject* self) { return ObjectToScriptObject(Source(self).GetClip()); }
// The clip goes through the optional-argument helper, and SetClip receives a pointer. PlayOneShot
// below uses the required form instead, because it dereferences its clip.
void AudioSource_set_clip(MonoObject* self, MonoObject* value) { Source(self).SetClip(ScriptingOptionalObjectArgument<AudioClip>(value)); }
uint8_t AudioSource_get_loop(MonoObject* self) { return ScriptingBool(Source(self).GetLoop()); }
void AudioSource_set_loop(MonoObject* self, uint8_t value) { Source(self).SetLoop(value != 0); }
uint8_t AudioSource_get_ignoreListenerVolume(MonoObject* self) { return ScriptingBool(Source(self).GetIgnoreListenerVolume()); }
void AudioSource_set_ignoreListenerVolume(MonoObject* self, uint8_t value) { Source(self).SetIgnoreListenerVolume(value != 0); }
uint8_t AudioSource_get_playOnAwake(MonoObject* self) { return ScriptingBool(Source(self).GetPlayOnAwake()); }
void AudioSource_set_playOnAwake(MonoObject* self, uint8_t value) { Source(self).SetPlayOnAwake(value != 0); }
int32_t AudioSource_get_velocityUpdateMode(MonoObject* self) { return Source(self).GetVelocityUpdateMode(); }
void AudioSource_set_velocityUpdateMode(MonoObject* self, int32_t value) { Source(self).SetVelocityUpdateMode(UpdateMode(value)); }
float AudioSource_get_panLevel(MonoObject* self) { return Source(self).GetPanLevel(); }
void AudioSource_set_panLevel(MonoObject* self, float value) { Source(self).SetPanLevel(value); }
uint8_t AudioSource_get_bypassEffects(MonoObject* self) { return ScriptingBool(Source(self).GetBypassEffects()); }
void AudioSource_set_bypassEffects(MonoObject* self, uint8_t value) { Source(self).SetBypassEffects(value != 0); }
float AudioSource_get_dopplerLevel(MonoObject* self) { return Source(self).GetDopplerLevel(); }
void AudioSource_set_dopplerLevel(MonoObject* self, float value) { Source(self).SetDopplerLevel(value); }
float AudioSource_get_spread(MonoObject* self) { return Source(self).GetSpread(); }
void AudioSource_set_spread(MonoObject* self, float value) { Source(self).SetSpread(value); }
int32_t AudioSource_get_priority(MonoObject* self) { return Source(self).GetPriority(); }
void AudioSource_set_priority(MonoObject* self, int32_t value) { Source(self).SetPriority(value); }
uint8_t AudioSource_get_mute(MonoObject* self) { return ScriptingBool(Source(self).GetMute()); }
void AudioSource_set_mute(MonoObject* self, uint8_t value) { Source(self).SetMute(value != 0); }
float AudioSource_get_minDistance(MonoObject* self) { return Source(self).GetMinDistance(); }
void AudioSource_set_minDistance(MonoObject* self, float value) { Source(self).SetMinDistance(value); }
float AudioSource_get_maxDistance(MonoObject* self) { return Source(self).GetMaxDistance(); }
void AudioSource_set_maxDistance(MonoObject* self, float value) { Source(self).SetMaxDistance(value); }
float AudioSource_get_pan(MonoObject* self) { return Source(self).GetPan(); }
void AudioSource_set_pan(MonoObject* self, float value) { Source(self).SetPan(value); }
int32_t AudioSource_get_rolloffMode(MonoObject* self) { return Source(self).GetRolloffMode(); }
void AudioSource_set_rolloffMode(MonoObject* self, int32_t value) { Source(self).SetRolloffMode(value); }
// These six accessors leave the wrapper unnamed and call static members of AudioSource. A value
// set through one source is therefore the value read through every other.
float AudioSource_get_minVolume(MonoObject*) { return AudioSource::GetMinVolume(); }
void AudioSource_set_minVolume(MonoObject*, float value) { AudioSource::SetMinVolume(value); }
float AudioSource_get_maxVolume(MonoObject*) { return AudioSource::GetMaxVolume(); }
void AudioSource_set_maxVolume(MonoObject*, float value) { AudioSource::SetMaxVolume(value); }
float AudioSource_get_rolloffFactor(MonoObject*) { return AudioSource::GetRolloffFactor(); }
void AudioSource_set_rolloffFactor(MonoObject*, float value) { AudioSource::SetRolloffFactor(value); }
uint8_t AudioSource_get_isPlaying(MonoObject* self) { return ScriptingBool(Source(self).IsPlaying()); }
// The delay is handed on as it came, without a range check or a change of unit; PlayScriptDelay
// interprets it.
void AudioSource_Play(MonoObject* self, uint64_t delay) { Source(self).PlayScriptDelay(delay); }
void AudioSource_PlayOneShot(MonoObject* self, MonoObject* clip, float volumeScale)
{
  Source(self).PlayOneShot(*ScriptingRequiredObjectArgument<AudioClip>(clip), volumeScale);
}
void AudioSource_Stop(MonoObject* self) { Source(self).Stop(); }
void AudioSource_Pause(MonoObject* self) { Source(self).Pause(); }
void AudioSource_GetOutputDataHelper(MonoObject* self, MonoArray* samples, int32_t channel)
{
  // GetChannel may give null, which FillWaveData accepts and answers by leaving the array
  // untouched.
  FillWaveData(Source(self).GetChannel(), samples, channel);
}
void AudioSource_GetSpectrumDataHelper(MonoObject* self, MonoArray* samples, int32_t channel, int32_t window)
{
  FillSpectrum(Source(self).GetChannel(), samples, channel, window);
}

// --- Audio listener ----------------------------------------------------------

int32_t AudioListener_get_velocityUpdateMode(MonoObject* self)
{
  return ScriptingObjectToObject<AudioListener>(self)->GetVelocityUpdateMode();
}
void AudioListener_set_velocityUpdateMode(MonoObject* self, int32_t value)
{
  ScriptingObjectToObject<AudioListener>(self)->SetVelocityUpdateMode(UpdateMode(value));
}
// Takes no listener wrapper: the data comes from the manager's master group, so it does not depend
// on a particular AudioListener.
void AudioListener_GetOutputDataHelper(MonoArray* samples, int32_t channel) { FillWaveData(MasterGroup(), samples, channel); }
void AudioListener_GetSpectrumDataHelper(MonoArray* samples, int32_t channel, int32_t window)
{
  FillSpectrum(MasterGroup(), samples, channel, window);
}

// --- Microphone --------------------------------------------------------------

namespace
{
// The manager with a sound system and the driver a device name stands for.
AudioKit::System* RecordSystem(MonoString* deviceName, int* driver)
{
  // The driver is written only when a system is returned. Callers therefore use it only inside the
  // branch that tests the result, and a device name is not looked up while there is no sound
  // system.
  AudioManager* audio = GetAudioManagerPtr();
  if (audio == nullptr || audio->GetFMODSystem() == nullptr)
    return nullptr;
  *driver = audio->GetMicrophoneDeviceID(std::string(MonoStringToUtf8String(deviceName).c_str()));
  return audio->GetFMODSystem();
}
} // namespace

MonoArray* Microphone_get_devices()
{
  std::vector<LabeledString> names;
  // Without a manager the list stays empty, and the script gets an array of length 0 instead of
  // null.
  if (AudioManager* audio = GetAudioManagerPtr())
    for (const std::string& name : audio->GetRecordDevices())
      names.emplace_back(name.c_str());
  return StringVectorToScriptArray(names);
}

MonoObject* Microphone_Start(MonoString* deviceName, uint8_t loop, int32_t lengthSec, int32_t frequency)
{
  AudioManager* audio = GetAudioManagerPtr();
  if (audio == nullptr)
    return nullptr;
  // Goes to the manager instead of RecordSystem, because StartRecording is the manager's own and
  // returns the clip to wrap.
  const int driver = audio->GetMicrophoneDeviceID(std::string(MonoStringToUtf8String(deviceName).c_str()));
  return ObjectToScriptObject(audio->StartRecording(driver, loop != 0, lengthSec, frequency));
}

void Microphone_End(MonoString* deviceName)
{
  int driver = 0;
  if (AudioKit::System* system = RecordSystem(deviceName, &driver))
    system->recordStop(driver);
}

uint8_t Microphone_IsRecording(MonoString* deviceName)
{
  int driver = 0;
  // Stays false when there is no sound system, so the script is told that nothing is being
  // recorded.
  bool recording = false;
  if (AudioKit::System* system = RecordSystem(deviceName, &driver))
    system->isRecording(driver, &recording);
  return ScriptingBool(recording);
}

int32_t Microphone_GetPosition(MonoString* deviceName)
{
  int driver = 0;
  uint32_t position = 0;
  if (AudioKit::System* system = RecordSystem(deviceName, &driver))
    system->getRecordPosition(driver, &position);
  // Capped before the change of sign: a position of 3000000000 comes back as 2147483647, where a
  // plain cast would give -1294967296.
  return int32_t(std::min<uint32_t>(position, INT32_MAX));
}

void Microphone_GetDeviceCaps(MonoString* deviceName, int32_t* minFreq, int32_t* maxFreq)
{
  int driver = 0;
  int low = 0;
  int high = 0;
  // Only the two frequencies are asked for, hence the null for the argument before them. A failure
  // is logged and not passed to the script; the outputs are written either way, from locals that
  // start at 0.
  if (AudioKit::System* system = RecordSystem(deviceName, &driver))
    AudioManager::LogIfFailed(system->getRecordDriverCaps(driver, nullptr, &low, &high), "Failed to get record driver caps");
  *minFreq = low;
  *maxFreq = high;
}

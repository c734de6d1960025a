/*
 * Lets a script behaviour rewrite the audio that passes through a kit unit. GetOrCreateUnit makes
 * the unit with this record as its user data, and the kit then hands blocks to ReadCallback, which
 * copies the input into a managed array, invokes the script and copies the array to the output.
 * The script domain is stored when the unit is made, because the callback needs it to attach its
 * thread. ReleaseUnit stops a source that plays the unit before the unit goes.
 */
#include "Runtime/Audio/AudioCustomFilter.h"

#include <cstring>
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/Audio/ScriptAudioBuffers.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void LogKitError(AudioKit::Result result)
{
  LogMessage(GetFMODErrorString(result), 0, "Runtime/Audio/AudioCustomFilter", __LINE__, kLogModeError, 0);
}
} // namespace

AudioKit::DSP* AudioCustomFilter::GetOrCreateUnit()
{
  if (m_Unit != nullptr)
    return m_Unit;
  AudioManager* manager = GetAudioManagerPtr();
  AudioKit::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
  if (system == nullptr)
    return nullptr;
  AudioKit::DSPDescription description;
  description.read = &AudioCustomFilter::ReadCallback;
  // ReadCallback gets its record back from this pointer, so the record must outlive the unit; the
  // destructor releases the unit for that reason.
  description.userData = this;
  const AudioKit::Result result = system->createDSP(&description, &m_Unit);
  if (result != AudioKit::OK)
  {
    LogKitError(result);
    // Null again after a failure, so the next call makes a fresh attempt.
    m_Unit = nullptr;
    return nullptr;
  }
  // The array layout is confirmed here, on the main thread, before any
  // mixer-thread call asks for an array.
  ScriptArrayLayoutConfirmed();
  // Stored before the unit is handed to a caller, since ReadCallback attaches to this domain.
  m_Domain = mono_domain_get();
  m_Unit->setBypass(!m_Behaviour->IsAddedToManager());
  return m_Unit;
}

void AudioCustomFilter::SetActive(bool active)
{
  if (m_Unit != nullptr)
    m_Unit->setBypass(!active);
}

void AudioCustomFilter::ReleaseUnit()
{
  // The source plays the unit as its channel, so it must stop while the unit still exists.
  if (m_PlayingSource != nullptr)
    m_PlayingSource->Stop();
  m_PlayingSource = nullptr;
  if (m_Unit == nullptr)
    return;
  const AudioKit::Result result = m_Unit->release();
  if (result != AudioKit::OK)
    LogKitError(result);
  m_Unit = nullptr;
}

AudioKit::Result AudioCustomFilter::ReadCallback(AudioKit::DSPState* state, float* in, float* out, uint32_t length,
                                                 int inChannels, int)
{
  AudioCustomFilter* filter = static_cast<AudioCustomFilter*>(state->userData);
  MonoBehaviour* behaviour = filter->m_Behaviour;
  if (!behaviour->GetEnabled())
    return AudioKit::OK;
  // The mixer thread must be attached to the script domain before it touches managed objects.
  ScopedScriptThreadAttach attach(filter->m_Domain);
  if (!attach.CanCall())
    return AudioKit::OK;
  // 1024 frames of stereo make 2048 floats.
  const uint32_t count = length * uint32_t(inChannels);
  MonoObject* instance = behaviour->GetInstance();
  MonoMethod* method = behaviour->GetMethod(kScriptOnAudioFilterRead);
  MonoArray* array = instance != nullptr && method != nullptr ? GetScriptAudioBuffers().GetFilterArray(count) : nullptr;
  float* samples = array != nullptr ? static_cast<float*>(GetScriptArrayElementAddress(array, sizeof(float), 0)) : nullptr;
  if (samples == nullptr)
    return AudioKit::OK;
  std::memcpy(samples, in, size_t(count) * sizeof(float));
  // The runtime takes a value-type argument by address and an object reference as it is, hence the
  // different forms in the array below.
  int32_t channels = inChannels;
  void* arguments[2] = {array, &channels};
  MonoObject* exception = nullptr;
  mono_runtime_invoke(method, instance, arguments, &exception);
  if (exception != nullptr)
  {
    LogManagedException(exception, behaviour->GetInstanceID(), nullptr);
    return AudioKit::OK;
  }
  // Reached only when the script returned normally, so half-written samples of a throwing script
  // never get out.
  std::memcpy(out, samples, size_t(count) * sizeof(float));
  return AudioKit::OK;
}

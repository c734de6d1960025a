/*
 * Wraps the kit's built-in effects as components whose serialized fields hold the settings. The
 * base class makes the kit unit lazily, bypasses it while the component is out of its managers and
 * releases it; each effect adds its defaults, its ranges and an Update that sends its fields to
 * the unit by parameter index. Fields may change while no unit exists, because JoinManagers sends
 * them again before it lifts the bypass. The hooks near the middle let other audio code reach
 * these units, and those of script filters, through plain function pointers.
 */
#include "Runtime/Audio/AudioFilter.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Audio/AudioCustomFilter.h"
#include "Runtime/Audio/AudioFilterUnits.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioSource.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Serialize/TransferFunctions.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioFilter)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioChorusFilter)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioDistortionFilter)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioEchoFilter)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioHighPassFilter)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioLowPassFilter)

namespace
{
// Into [low, high]; a NaN becomes the fallback.
float Clamped(float value, float low, float high, float fallback)
{
  // The NaN test is needed because std::clamp compares with less-than, which is false for NaN, and
  // so would pass it through.
  return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

// The cutoff the low-pass curve's single default key stands for.
float LevelOfCutoff(float cutoff) { return 1.0f - cutoff / 22000.0f; }
} // namespace

// --- AudioFilter -------------------------------------------------------------

AudioFilter::~AudioFilter() { ReleaseUnit(); }

void AudioFilter::PostLoad(PostLoadMode mode)
{
  Behaviour::PostLoad(mode);
  // Has an effect only if the unit already exists; otherwise JoinManagers sends the loaded values
  // later.
  Update();
}

AudioKit::DSP* AudioFilter::GetOrCreateUnit()
{
  // A filter of type kNoDSP never gets a unit, so callers must expect null.
  if (m_Unit != nullptr || m_DSPType == kNoDSP)
    return m_Unit;
  AudioManager* manager = GetAudioManagerPtr();
  AudioKit::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
  if (system == nullptr)
    return nullptr;
  // Created into a local so that m_Unit stays null on failure and a later call can try again.
  AudioKit::DSP* unit = nullptr;
  const AudioKit::Result result = system->createDSPByType(AudioKit::DSPType(m_DSPType), &unit);
  if (result != AudioKit::OK)
  {
    AudioManager::LogFMODError("Creating a filter unit failed", result);
    return nullptr;
  }
  m_Unit = unit;
  m_Unit->setBypass(!GetEnabled());
  return m_Unit;
}

void AudioFilter::JoinManagers()
{
  if (GetOrCreateUnit() == nullptr)
    return;
  // Values set before the unit existed never reached it, so they are sent now, while the unit is
  // not yet let through.
  Update();
  m_Unit->setBypass(false);
}

void AudioFilter::LeaveManagers()
{
  // The unit is kept and only bypassed, so joining again needs no new one.
  if (m_Unit != nullptr)
    m_Unit->setBypass(true);
}

void AudioFilter::ReleaseUnit()
{
  if (m_Unit == nullptr)
    return;
  AudioManager::LogIfFailed(m_Unit->release(), "Releasing a filter unit failed");
  // Cleared even when the release failed, which makes a second call, such as the destructor's, do
  // nothing.
  m_Unit = nullptr;
}

void AudioFilter::SetUnitParameter(int index, float value)
{
  // Doing nothing without a unit lets each Update run at any time; the fields remain the true
  // settings.
  if (m_Unit != nullptr)
    AudioManager::LogIfFailed(m_Unit->setParameter(index, value), "Setting a filter parameter failed");
}

namespace
{
// The flag concerns script filters only: when false, their record and unit are looked up but not
// made. A built-in filter makes its unit either way.
AudioKit::DSP* UnitOf(Component& component, bool createScriptUnit)
{
  if (component.IsDerivedFrom(AudioFilter::kClassID))
    return static_cast<AudioFilter&>(component).GetOrCreateUnit();
  if (!component.IsDerivedFrom(MonoBehaviour::kClassID))
    return nullptr;
  MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(component);
  AudioCustomFilter* filter = behaviour.GetAudioCustomFilter();
  if (filter == nullptr)
  {
    // A behaviour without the audio callback gets no record, so most scripts cost nothing here.
    if (!createScriptUnit || behaviour.GetMethod(kScriptOnAudioFilterRead) == nullptr)
      return nullptr;
    // The behaviour keeps the record. The release hook below deletes it with the same memory
    // label, and the two must stay matched.
    filter = BRIMO_NEW(AudioCustomFilter, kMemAudio)(behaviour);
    behaviour.SetAudioCustomFilter(filter);
  }
  return createScriptUnit ? filter->GetOrCreateUnit() : filter->GetUnit();
}

void ReleaseUnitOf(Component& component)
{
  // For a script only the unit goes; its record stays with the behaviour and can make a new unit
  // later.
  if (component.IsDerivedFrom(AudioFilter::kClassID))
    static_cast<AudioFilter&>(component).ReleaseUnit();
  else if (component.IsDerivedFrom(MonoBehaviour::kClassID))
    if (AudioCustomFilter* filter = static_cast<MonoBehaviour&>(component).GetAudioCustomFilter())
      filter->ReleaseUnit();
}

void SetPlayingSource(AudioKit::DSP* unit, AudioSource* source)
{
  void* userData = nullptr;
  // Only a script filter's unit carries its record; a built-in unit played
  // as a channel has nothing to tell.
  if (unit->getUserData(&userData) == AudioKit::OK && userData != nullptr)
    static_cast<AudioCustomFilter*>(userData)->SetPlayingSource(source);
}

AnimationCurve* LowPassLevelCurve(GameObject& gameObject)
{
  // The pointer leads into the component itself, so it holds only as long as the component does.
  AudioLowPassFilter* filter = gameObject.QueryComponent<AudioLowPassFilter>();
  return filter != nullptr ? &filter->GetLowpassLevelCustomCurve() : nullptr;
}

void SetLowPassCutoff(GameObject& gameObject, float cutoff)
{
  if (AudioLowPassFilter* filter = gameObject.QueryComponent<AudioLowPassFilter>())
  {
    // Kept in the field as well as sent, so that a later Update repeats this cutoff and not an
    // older one.
    filter->m_CutoffFrequency = cutoff;
    filter->Update();
  }
}
} // namespace

void AudioFilter::InstallFilterUnitHooks()
{
  AudioFilterUnitHooks hooks;
  hooks.getUnit = &UnitOf;
  hooks.releaseUnit = &ReleaseUnitOf;
  hooks.setPlayingSource = &SetPlayingSource;
  hooks.lowPassLevelCurve = &LowPassLevelCurve;
  hooks.setLowPassCutoff = &SetLowPassCutoff;
  SetAudioFilterUnitHooks(hooks);
  ScriptAudioFilterHooks scriptHooks;
  scriptHooks.activeChanged = [](AudioCustomFilter& filter, bool active) { filter.SetActive(active); };
  // Deleting the record runs its destructor, which stops a source playing it and releases the
  // unit.
  scriptHooks.release = [](AudioCustomFilter* filter) { BRIMO_DELETE(filter, kMemAudio); };
  SetScriptAudioFilterHooks(scriptHooks);
}

void AudioFilter::RemoveFilterUnitHooks()
{
  // Puts default-made hook sets in place of both sets that InstallFilterUnitHooks installed.
  SetAudioFilterUnitHooks(AudioFilterUnitHooks());
  SetScriptAudioFilterHooks(ScriptAudioFilterHooks());
}

// --- Chorus -------------------------------------------------------------------

AudioChorusFilter::AudioChorusFilter(MemLabelId label, ObjectCreationMode mode)
  : AudioFilter(label, mode, AudioKit::DSP_TYPE_CHORUS)
{
  // Virtual calls in a constructor do not reach derived classes; the qualified name makes that
  // plain.
  AudioChorusFilter::Reset();
}

void AudioChorusFilter::Reset()
{
  AudioFilter::Reset();
  m_DryMix = m_WetMix1 = m_WetMix2 = m_WetMix3 = 0.5f;
  m_Delay = 40.0f;
  m_Rate = 0.8f;
  m_Depth = 0.03f;
  m_FeedBack = 0.0f;
}

void AudioChorusFilter::CheckConsistency()
{
  AudioFilter::CheckConsistency();
  // The last argument of each call, used for NaN, repeats the default in Reset; change the two
  // together.
  m_DryMix = Clamped(m_DryMix, 0.0f, 1.0f, 0.5f);
  m_WetMix1 = Clamped(m_WetMix1, 0.0f, 1.0f, 0.5f);
  m_WetMix2 = Clamped(m_WetMix2, 0.0f, 1.0f, 0.5f);
  m_WetMix3 = Clamped(m_WetMix3, 0.0f, 1.0f, 0.5f);
  // A delay of 250 becomes 100, 0 becomes 0.1 and NaN becomes 40.
  m_Delay = Clamped(m_Delay, 0.1f, 100.0f, 40.0f);
  m_Rate = Clamped(m_Rate, 0.0f, 20.0f, 0.8f);
  m_Depth = Clamped(m_Depth, 0.0f, 1.0f, 0.03f);
  m_FeedBack = Clamped(m_FeedBack, 0.0f, 1.0f, 0.0f);
}

void AudioChorusFilter::Update()
{
  // The position in this array is the unit's parameter index, so delay is 4 and feedback is 7. The
  // order must not change, and the loop limit must match the length.
  const float values[] = {m_DryMix, m_WetMix1, m_WetMix2, m_WetMix3, m_Delay, m_Rate, m_Depth, m_FeedBack};
  for (int i = 0; i < 8; ++i)
    SetUnitParameter(i, values[i]);
}

// --- Distortion ---------------------------------------------------------------

AudioDistortionFilter::AudioDistortionFilter(MemLabelId label, ObjectCreationMode mode)
  : AudioFilter(label, mode, AudioKit::DSP_TYPE_DISTORTION)
{
  AudioDistortionFilter::Reset();
}

void AudioDistortionFilter::Reset()
{
  AudioFilter::Reset();
  m_DistortionLevel = 0.5f;
}

void AudioDistortionFilter::CheckConsistency()
{
  AudioFilter::CheckConsistency();
  // Both ends are allowed; 1.5 becomes 1 and NaN goes back to 0.5.
  m_DistortionLevel = Clamped(m_DistortionLevel, 0.0f, 1.0f, 0.5f);
}

void AudioDistortionFilter::Update() { SetUnitParameter(0, m_DistortionLevel); }

// --- Echo ---------------------------------------------------------------------

AudioEchoFilter::AudioEchoFilter(MemLabelId label, ObjectCreationMode mode)
  : AudioFilter(label, mode, AudioKit::DSP_TYPE_ECHO)
{
  AudioEchoFilter::Reset();
}

void AudioEchoFilter::Reset()
{
  AudioFilter::Reset();
  m_Delay = 500;
  m_DecayRatio = 0.5f;
  m_WetMix = 1.0f;
  m_DryMix = 1.0f;
}

void AudioEchoFilter::CheckConsistency()
{
  // The delay is a whole number and needs no NaN fallback: 9000 becomes 5000, and a stored
  // 0xFFFFFFFF reads as -1 and becomes 10.
  AudioFilter::CheckConsistency();
  // Compared as a signed number: a stored "negative" delay is the shortest.
  m_Delay = uint32_t(std::clamp(int32_t(m_Delay), 10, 5000));
  m_DecayRatio = Clamped(m_DecayRatio, 0.0f, 1.0f, 0.5f);
  m_WetMix = Clamped(m_WetMix, 0.0f, 1.0f, 1.0f);
  m_DryMix = Clamped(m_DryMix, 0.0f, 1.0f, 1.0f);
}

void AudioEchoFilter::Update()
{
  // Parameter 2 (the unit's channel count) is left as the unit has it.
  SetUnitParameter(0, float(m_Delay));
  SetUnitParameter(1, m_DecayRatio);
  // The unit has the dry mix at 3 and the wet mix at 4, the reverse of the order sent here, so the
  // indices matter and not the sequence.
  SetUnitParameter(4, m_WetMix);
  SetUnitParameter(3, m_DryMix);
}

// --- High-pass ----------------------------------------------------------------

AudioHighPassFilter::AudioHighPassFilter(MemLabelId label, ObjectCreationMode mode)
  : AudioFilter(label, mode, AudioKit::DSP_TYPE_HIGHPASS)
{
  AudioHighPassFilter::Reset();
}

void AudioHighPassFilter::Reset()
{
  AudioFilter::Reset();
  m_CutoffFrequency = 5000.0f;
  m_HighpassResonanceQ = 1.0f;
}

void AudioHighPassFilter::CheckConsistency()
{
  AudioFilter::CheckConsistency();
  m_CutoffFrequency = Clamped(m_CutoffFrequency, 10.0f, 22000.0f, 5000.0f);
  // Resonance starts at 1, not 0, so a stored 0 is raised to 1.
  m_HighpassResonanceQ = Clamped(m_HighpassResonanceQ, 1.0f, 10.0f, 1.0f);
}

void AudioHighPassFilter::Update()
{
  SetUnitParameter(0, m_CutoffFrequency);
  SetUnitParameter(1, m_HighpassResonanceQ);
}

// --- Low-pass -----------------------------------------------------------------

AudioLowPassFilter::AudioLowPassFilter(MemLabelId label, ObjectCreationMode mode)
  : AudioFilter(label, mode, AudioKit::DSP_TYPE_LOWPASS)
{
  AudioLowPassFilter::Reset();
}

void AudioLowPassFilter::Reset()
{
  AudioFilter::Reset();
  m_CutoffFrequency = 5000.0f;
  m_LowpassResonanceQ = 1.0f;
  m_NeedToNormalizeCurve = false;
  // Empties the curve so that CheckConsistency below puts in the default key. The cutoff must be
  // set before that, because the key is worked out from it.
  m_LowpassLevelCustomCurve.Assign(nullptr, nullptr);
  AudioLowPassFilter::CheckConsistency();
}

void AudioLowPassFilter::CheckConsistency()
{
  AudioFilter::CheckConsistency();
  m_CutoffFrequency = Clamped(m_CutoffFrequency, 10.0f, 22000.0f, 5000.0f);
  m_LowpassResonanceQ = Clamped(m_LowpassResonanceQ, 1.0f, 10.0f, 1.0f);
  // Keeps the curve from being empty. The cutoff is clamped first, so the level stays between 0
  // and 1: 22000 gives 0, and 5000 gives 1 - 5000 / 22000, about 0.77.
  if (m_LowpassLevelCustomCurve.GetKeyCount() == 0)
  {
    const Keyframe key(0.0f, LevelOfCutoff(m_CutoffFrequency));
    // The address one past the key ends a range of exactly one key.
    m_LowpassLevelCustomCurve.Assign(&key, &key + 1);
  }
}

void AudioLowPassFilter::PostLoad(PostLoadMode mode)
{
  AudioFilter::PostLoad(mode);
  if (!m_NeedToNormalizeCurve)
    return;
  // The distance to scale by comes from a source on the same game object. Without one the flag
  // stays set, so a later PostLoad can still do the work.
  AudioSource* source = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<AudioSource>() : nullptr;
  if (source == nullptr)
    return;
  RescaleCurveFromAbsoluteDistance(m_LowpassLevelCustomCurve, source->GetMaxDistance());
  // Cleared so that another PostLoad does not scale the same keys twice.
  m_NeedToNormalizeCurve = false;
}

void AudioLowPassFilter::Update()
{
  // The curve is not sent to the unit. Other code reads it through the lowPassLevelCurve hook and
  // hands back a cutoff through setLowPassCutoff.
  SetUnitParameter(0, m_CutoffFrequency);
  SetUnitParameter(1, m_LowpassResonanceQ);
}

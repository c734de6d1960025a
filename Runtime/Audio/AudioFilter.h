#pragma once
// AudioFilter (class 181, abstract): a component that puts one of the audio
// kit's effect units into the signal path of its game object: the wet group
// of its AudioSource, or the master group when it carries the AudioListener
// (those two add the unit, in component order). Disabling the component only
// bypasses the unit, which stays in the chain.
//
// The built-in filters below keep their settings as stored fields. Stored
// values are clamped by CheckConsistency; a script's values are stored and
// handed to the unit as they are (the kit clamps what it cannot take).

#include <cstdint>
#include "Platform/AudioKit/AudioKit.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class AudioFilter : public Behaviour
{
  BRIMO_OBJECT_CLASS(AudioFilter, Behaviour, 181)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // The DSP type that makes no unit.
  static constexpr int kNoDSP = 0x10000;

  AudioFilter(MemLabelId label, ObjectCreationMode mode, int dspType = kNoDSP)
    : Behaviour(label, mode), m_DSPType(dspType) {}
  ~AudioFilter() override;

  // The Behaviour post-load, then Update (the parameters reach the unit).
  void PostLoad(PostLoadMode mode) override;
  // Join: the unit made and set up, its bypass cleared. Leave: bypassed.
  void JoinManagers() override;
  void LeaveManagers() override;

  // The unit, made on first use (bypassed while the filter is disabled);
  // null without a sound system or when the kit refuses.
  AudioKit::DSP* GetOrCreateUnit();
  AudioKit::DSP* GetUnit() const { return m_Unit; }
  // Releases the unit (the sound system's close, destruction).
  void ReleaseUnit();
  int GetDSPType() const { return m_DSPType; }

  // The classes' hooks into sources and listeners; the player calls it at
  // start-up with the audio classes.
  static void InstallFilterUnitHooks();
  static void RemoveFilterUnitHooks();

protected:
  // Sets one unit parameter when the unit exists.
  void SetUnitParameter(int index, float value);

private:
  int m_DSPType;
  AudioKit::DSP* m_Unit = nullptr;
};

template<class TransferFunction>
void AudioFilter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}

// Each filter's Update pushes all its fields to their unit parameters.
class AudioChorusFilter : public AudioFilter
{
  BRIMO_OBJECT_CLASS(AudioChorusFilter, AudioFilter, 166)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioChorusFilter(MemLabelId label, ObjectCreationMode mode);
  void Reset() override;
  void CheckConsistency() override;
  void Update() override;

  float m_DryMix, m_WetMix1, m_WetMix2, m_WetMix3, m_Delay, m_Rate, m_Depth, m_FeedBack;
};

class AudioDistortionFilter : public AudioFilter
{
  BRIMO_OBJECT_CLASS(AudioDistortionFilter, AudioFilter, 170)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioDistortionFilter(MemLabelId label, ObjectCreationMode mode);
  void Reset() override;
  void CheckConsistency() override;
  void Update() override;

  float m_DistortionLevel;
};

class AudioEchoFilter : public AudioFilter
{
  BRIMO_OBJECT_CLASS(AudioEchoFilter, AudioFilter, 168)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioEchoFilter(MemLabelId label, ObjectCreationMode mode);
  void Reset() override;
  void CheckConsistency() override;
  void Update() override;

  // Stored as "unsigned int", compared as a signed one.
  uint32_t m_Delay;
  float m_DecayRatio, m_DryMix, m_WetMix;
};

class AudioHighPassFilter : public AudioFilter
{
  BRIMO_OBJECT_CLASS(AudioHighPassFilter, AudioFilter, 165)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioHighPassFilter(MemLabelId label, ObjectCreationMode mode);
  void Reset() override;
  void CheckConsistency() override;
  void Update() override;

  float m_CutoffFrequency, m_HighpassResonanceQ;
};

// The low-pass filter also carries a level curve over the source's
// distance / maximum distance, from which the source sets the cutoff while
// the curve has more than one key. Data of version 2 or lower stored the
// curve over absolute distance: PostLoad rescales it once by the source's
// maximum distance.
class AudioLowPassFilter : public AudioFilter
{
  BRIMO_OBJECT_CLASS(AudioLowPassFilter, AudioFilter, 169)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  AudioLowPassFilter(MemLabelId label, ObjectCreationMode mode);
  void Reset() override;
  void CheckConsistency() override;
  void PostLoad(PostLoadMode mode) override;
  void Update() override;

  AnimationCurve& GetLowpassLevelCustomCurve() { return m_LowpassLevelCustomCurve; }
  bool NeedsLegacyCurveRescale() const { return m_NeedToNormalizeCurve; }

  float m_CutoffFrequency, m_LowpassResonanceQ;

private:
  AnimationCurve m_LowpassLevelCustomCurve;
  bool m_NeedToNormalizeCurve = false;
};

template<class TransferFunction>
void AudioChorusFilter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_DryMix, "m_DryMix");
  transfer.Transfer(m_WetMix1, "m_WetMix1");
  transfer.Transfer(m_WetMix2, "m_WetMix2");
  transfer.Transfer(m_WetMix3, "m_WetMix3");
  transfer.Transfer(m_Delay, "m_Delay");
  transfer.Transfer(m_Rate, "m_Rate");
  transfer.Transfer(m_Depth, "m_Depth");
  transfer.Transfer(m_FeedBack, "m_FeedBack");
}

template<class TransferFunction>
void AudioDistortionFilter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_DistortionLevel, "m_DistortionLevel");
}

template<class TransferFunction>
void AudioEchoFilter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Delay, "m_Delay");
  transfer.Transfer(m_DecayRatio, "m_DecayRatio");
  transfer.Transfer(m_WetMix, "m_WetMix");
  transfer.Transfer(m_DryMix, "m_DryMix");
}

template<class TransferFunction>
void AudioHighPassFilter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
  transfer.Transfer(m_HighpassResonanceQ, "m_HighpassResonanceQ");
}

template<class TransferFunction>
void AudioLowPassFilter::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(3);
  transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
  transfer.Transfer(m_LowpassResonanceQ, "m_LowpassResonanceQ");
  transfer.Transfer(m_LowpassLevelCustomCurve, "lowpassLevelCustomCurve");
  if constexpr (TransferFunction::IsSafeRead())
  {
    if (transfer.StoredVersionIs(1) || transfer.StoredVersionIs(2))
      m_NeedToNormalizeCurve = true;
  }
}

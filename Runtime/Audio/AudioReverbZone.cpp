/*
 * Runs one kit 3D reverb for a zone: joining the managers creates or reactivates it, the manager's
 * update moves it, and leaving turns it off. The zone's properties live in its own fields.
 * ApplyPreset fills those from a table row, and GetReverbProperties turns a preset number back
 * into the record the kit takes. The kit reverb may be null at any time, for want of a sound
 * system or after a failure, so the methods that use it test for that first.
 */
#include "Runtime/Audio/AudioReverbZone.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Audio/AudioReverbPresets.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioReverbZone)

namespace
{
// Into [low, high]; a NaN takes the lower bound.
template<class T>
void ClampInto(T& value, T low, T high)
{
  // Only a NaN differs from itself. For the integer properties the test is false, so one template
  // serves both types.
  value = value != value ? low : std::clamp(value, low, high);
}
} // namespace

AudioReverbZone::AudioReverbZone(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode)
{
  AudioReverbZone::Reset();
}

AudioReverbZone::~AudioReverbZone()
{
  ReleaseReverb();
  // Unlinks the zone so that the manager's list holds no node of a destroyed object.
  m_ListNode.RemoveFromList();
}

void AudioReverbZone::Reset()
{
  Behaviour::Reset();
  m_ReverbPreset = 1;
  m_MinDistance = 10.0f;
  m_MaxDistance = 15.0f;
  // Fills the property fields from row 1, so the preset has to be set first. The distances are not
  // part of a preset.
  ApplyPreset();
}

AudioKit::ReverbProperties AudioReverbZone::GetReverbProperties(int preset) const
{
  if (IsTableReverbPreset(preset))
    return GetReverbPresetProperties(preset);
  // The user setting: the zone's own fields, with fixed values for the members that have no field
  // here.
  AudioKit::ReverbProperties p;
  p.instance = 0;
  p.environment = -1;
  p.environmentDiffusion = 1.0f;
  p.room = m_Room;
  p.roomHF = m_RoomHF;
  p.roomLF = m_RoomLF;
  p.decayTime = m_DecayTime;
  p.decayHFRatio = m_DecayHFRatio;
  p.decayLFRatio = 1.0f;
  p.reflections = m_Reflections;
  p.reflectionsDelay = m_ReflectionsDelay;
  p.reverb = m_Reverb;
  p.reverbDelay = m_ReverbDelay;
  p.modulationTime = 0.25f;
  p.modulationDepth = 0.0f;
  p.hfReference = m_HFReference;
  p.lfReference = m_LFReference;
  p.diffusion = m_Diffusion;
  p.density = m_Density;
  p.flags = 0x33f;
  return p;
}

void AudioReverbZone::ApplyPreset()
{
  const AudioKit::ReverbProperties p = GetReverbProperties(m_ReverbPreset);
  m_Room = p.room;
  m_RoomHF = p.roomHF;
  m_RoomLF = p.roomLF;
  m_DecayTime = p.decayTime;
  m_DecayHFRatio = p.decayHFRatio;
  m_Reflections = p.reflections;
  m_ReflectionsDelay = p.reflectionsDelay;
  m_Reverb = p.reverb;
  m_ReverbDelay = p.reverbDelay;
  m_HFReference = p.hfReference;
  m_LFReference = p.lfReference;
  m_Diffusion = p.diffusion;
  m_Density = p.density;
  m_RoomRolloffFactor = 0.0f;
}

void AudioReverbZone::SetReverbPreset(int preset)
{
  if (preset == m_ReverbPreset)
    return;
  m_ReverbPreset = preset;
  // Changes the stored fields only; ApplyToReverb is what sends them to the kit.
  ApplyPreset();
}

void AudioReverbZone::ValidateProperties()
{
  // Written as a negated comparison so that a NaN fails it too. The minimum is settled first
  // because the maximum is measured against it: 20 and 15 become 20 and 20.
  if (!(m_MinDistance >= 0.0f))
    m_MinDistance = 0.0f;
  if (!(m_MaxDistance >= m_MinDistance))
    m_MaxDistance = m_MinDistance;
  ClampInto(m_Room, -10000, 0);
  ClampInto(m_RoomHF, -10000, 0);
  ClampInto(m_RoomLF, -10000, 0);
  ClampInto(m_DecayTime, 0.1f, 20.0f);
  ClampInto(m_DecayHFRatio, 0.1f, 2.0f);
  ClampInto(m_Reflections, -10000, 1000);
  ClampInto(m_ReflectionsDelay, 0.0f, 0.3f);
  ClampInto(m_Reverb, -10000, 2000);
  ClampInto(m_ReverbDelay, 0.0f, 0.1f);
  ClampInto(m_HFReference, 1000.0f, 20000.0f);
  ClampInto(m_LFReference, 20.0f, 1000.0f);
  ClampInto(m_RoomRolloffFactor, 0.0f, 10.0f);
  ClampInto(m_Diffusion, 0.0f, 100.0f);
  ClampInto(m_Density, 0.0f, 100.0f);
}

void AudioReverbZone::PostLoad(PostLoadMode mode)
{
  Behaviour::PostLoad(mode);
  ApplyPreset();
  // Does nothing while there is no kit reverb; CreateReverb sends the same values once it has made
  // one.
  ApplyToReverb();
}

void AudioReverbZone::Set3DAttributes()
{
  // Callers have checked m_KitReverb. A zone without a game object or transform is placed at the
  // origin.
  Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr;
  const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
  const AudioKit::Vector at{position.x, position.y, position.z};
  AudioManager::LogIfFailed(m_KitReverb->set3DAttributes(&at, m_MinDistance, m_MaxDistance),
                            "Setting a reverb zone's position failed");
}

void AudioReverbZone::ApplyToReverb()
{
  if (m_KitReverb == nullptr)
    return;
  Set3DAttributes();
  const AudioKit::ReverbProperties properties = GetReverbProperties(m_ReverbPreset);
  AudioManager::LogIfFailed(m_KitReverb->setProperties(&properties), "Setting a reverb zone's properties failed");
}

void AudioReverbZone::Update()
{
  if (m_KitReverb != nullptr)
    Set3DAttributes();
}

void AudioReverbZone::CreateReverb()
{
  if (m_KitReverb == nullptr)
  {
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::System* system = manager != nullptr ? manager->GetFMODSystem() : nullptr;
    if (system == nullptr)
      return;
    const AudioKit::Result result = system->createReverb(&m_KitReverb);
    if (result != AudioKit::OK)
    {
      // Keeps the pointer null after a failure, so later updates skip the zone and the next
      // CreateReverb tries again.
      m_KitReverb = nullptr;
      ErrorString(GetFMODErrorString(result));
      return;
    }
  }
  // Also reached with an existing reverb, which LeaveManagers had turned off; its position and
  // properties are then sent afresh.
  m_KitReverb->setActive(true);
  ApplyToReverb();
}

void AudioReverbZone::ReleaseReverb()
{
  if (m_KitReverb != nullptr)
    m_KitReverb->release();
  m_KitReverb = nullptr;
}

void AudioReverbZone::JoinManagers()
{
  CreateReverb();
  if (AudioManager* manager = GetAudioManagerPtr())
    manager->AddReverbZone(*this);
}

void AudioReverbZone::LeaveManagers()
{
  // The reverb is turned off but kept, so joining again needs no new one.
  if (m_KitReverb != nullptr)
    m_KitReverb->setActive(false);
  if (AudioManager* manager = GetAudioManagerPtr())
    manager->RemoveReverbZone(*this);
  else
    m_ListNode.RemoveFromList();
}

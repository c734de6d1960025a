/*
 * Turns the motion of a game object's Transform into the kit's listener attributes, and puts that
 * object's filter units on the master group. Joining seeds the last position before the manager
 * can call back. From then on Update and FixedUpdate both ask IsStepFor whether the step is
 * theirs, and UpdateAttributes derives velocity from the position kept by the call before it.
 */
#include "Runtime/Audio/AudioListener.h"

#include "Runtime/Audio/AudioFilterUnits.h"
#include "Runtime/Audio/AudioKitConversions.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/BaseClasses/ClassIDs.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AudioListener)

namespace
{
// A direction of length not above 0.00001 is given as the zero vector.
Vector3f NormalizedOrZero(const Vector3f& v)
{
  // A Transform scaled to zero can give a zero direction, and dividing by its length would hand
  // the kit NaNs.
  const float length = Magnitude(v);
  return length > 0.00001f ? v / length : Vector3f(0.0f, 0.0f, 0.0f);
}
} // namespace

AudioListener::~AudioListener() { m_ListNode.RemoveFromList(); }

void AudioListener::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnDidAddComponent, &MessageHandlerForMember<AudioListener, &AudioListener::OnDidAddComponent>,
                         kOnDidAddComponent.parameterKind);
}

void AudioListener::JoinManagers()
{
  // Without this seed, a listener moved 10 units while disabled would report that jump as velocity
  // in its first update.
  if (Transform* transform = GetGameObject().QueryComponent<Transform>())
    m_LastPosition = transform->GetPosition();
  m_LastVelocity = Vector3f(0.0f, 0.0f, 0.0f);
  if (AudioManager* manager = GetAudioManagerPtr())
    manager->AddListener(*this);
  ApplyFilters();
}

void AudioListener::LeaveManagers()
{
  // At shutdown the manager may already be gone, so the node then unlinks itself.
  if (AudioManager* manager = GetAudioManagerPtr())
    manager->RemoveListener(*this);
  else
    m_ListNode.RemoveFromList();
}

void AudioListener::Update()
{
  if (AudioManager::IsStepFor(m_VelocityUpdateMode, GetGameObjectPtr(), kVelocityUpdateModeDynamic))
    UpdateAttributes();
}

void AudioListener::FixedUpdate()
{
  if (AudioManager::IsStepFor(m_VelocityUpdateMode, GetGameObjectPtr(), kVelocityUpdateModeFixed))
    UpdateAttributes();
}

void AudioListener::UpdateAttributes()
{
  GameObject* gameObject = GetGameObjectPtr();
  Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  AudioManager* manager = GetAudioManagerPtr();
  if (transform == nullptr || manager == nullptr)
    return;
  const Vector3f position = transform->GetPosition();
  // The listener never takes a rigid body's velocity.
  TimeManager* time = GetTimeManagerPtr();
  // Displacement times inverse step time: 0.5 units in a 0.02 s step gives 25 units per second.
  // m_LastPosition must still hold the previous position here, so it is overwritten last.
  m_LastVelocity = (position - m_LastPosition) * (time != nullptr ? time->GetInvDeltaTime() : 0.0f);
  const Vector3f forward = NormalizedOrZero(transform->TransformDirection(Vector3f(0.0f, 0.0f, 1.0f)));
  const Vector3f up = NormalizedOrZero(transform->TransformDirection(Vector3f(0.0f, 1.0f, 0.0f)));
  manager->SetListenerAttributes(ToAudioKit(position), ToAudioKit(m_LastVelocity), ToAudioKit(up), ToAudioKit(forward));
  m_LastPosition = position;
}

void AudioListener::ApplyFilters()
{
  AudioManager* manager = GetAudioManagerPtr();
  GameObject* gameObject = GetGameObjectPtr();
  AudioKit::ChannelGroup* master = manager != nullptr ? manager->GetChannelGroupFX() : nullptr;
  if (master == nullptr || gameObject == nullptr)
    return;
  for (AudioKit::DSP* unit : CollectFilterUnits(*gameObject, true))
  {
    // Detaching first lets this run again, as when a component is added: all units are re-added in
    // the current component order and none is added twice.
    AudioManager::LogIfFailed(unit->remove(), "Removing a listener filter unit failed");
    AudioManager::LogIfFailed(master->addDSP(unit), "Adding a listener filter unit failed");
  }
}

void AudioListener::RemoveFilters()
{
  const AudioFilterUnitHooks& hooks = GetAudioFilterUnitHooks();
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject == nullptr || hooks.releaseUnit == nullptr)
    return;
  // Filter components only: script filters keep their units.
  for (size_t i = 0; i < gameObject->GetComponentCount(); ++i)
  {
    Component* component = gameObject->GetComponentPtrAtIndex(i);
    if (component != nullptr && component->IsDerivedFrom(kAudioFilterClassID))
      hooks.releaseUnit(*component);
  }
}

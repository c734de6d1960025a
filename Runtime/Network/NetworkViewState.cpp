// State synchronisation of a network view: who gets the full state and who
// an update, the state message, and the state of each kind of observed
// component through the state packer.
//
// Received states come from peers (the dispatcher has already checked that
// the sender may send this view's state). A transform's or a body's values
// are read into temporaries and set only when the whole state was read; a
// state that could not be read does not become the reference the next update
// compares with.
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkStatePacker.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
  constexpr float kPositionMaxDelta = 0.00001f;
  constexpr float kRotationMaxDelta = 0.0001f;
  constexpr float kVelocityMaxDelta = 0.00001f;
  constexpr float kAnimationMaxDelta = 0.01f;
  // The fewest bits one animation state can take: three change bits with
  // delta, else the enabled bit and two floats.
  constexpr size_t kAnimationStateDeltaBits = 3;
  constexpr size_t kAnimationStateFullBits = 1 + 32 + 32;

  // The kinds of observed component, tried in this order: the first class the
  // component derives from decides.
  enum class ObservedKind
  {
    kNone,
    kRigidbody,
    kTransform,
    kAnimation,
    kScript,
    kOther
  };

  ObservedKind KindOf(const Component* observed)
  {
    if (observed == nullptr)
      return ObservedKind::kNone;
    if (observed->IsDerivedFrom(Rigidbody::kClassID))
      return ObservedKind::kRigidbody;
    if (observed->IsDerivedFrom(Transform::kClassID))
      return ObservedKind::kTransform;
    if (observed->IsDerivedFrom(kAnimationClassID))
      return ObservedKind::kAnimation;
    if (observed->IsDerivedFrom(MonoBehaviour::kClassID))
      return ObservedKind::kScript;
    return ObservedKind::kOther;
  }

  void SerializeTransform(NetworkStatePacker& packer, Transform& transform)
  {
    Vector3f position = transform.GetLocalPosition();
    Quaternionf rotation = transform.GetLocalRotation();
    Vector3f scale = transform.GetLocalScale();
    packer.Serialize(position, kPositionMaxDelta);
    packer.Serialize(rotation, kRotationMaxDelta);
    packer.Serialize(scale, kPositionMaxDelta);
    if (packer.IsReading() && packer.IsOk())
      transform.SetLocalTRS(position, rotation, scale);
  }

  // The body's pose and motion in world space. The setters run in this order
  // so that the velocities land on the body at its new pose.
  void SerializeRigidbody(NetworkStatePacker& packer, Rigidbody& body)
  {
    Vector3f position = body.GetPosition();
    Quaternionf rotation = body.GetRotation();
    Vector3f velocity = body.GetVelocity();
    Vector3f angularVelocity = body.GetAngularVelocity();
    packer.Serialize(position, kPositionMaxDelta);
    packer.Serialize(rotation, kRotationMaxDelta);
    packer.Serialize(velocity, kVelocityMaxDelta);
    packer.Serialize(angularVelocity, kVelocityMaxDelta);
    if (!packer.IsReading() || !packer.IsOk())
      return;
    body.SetPosition(position);
    body.SetRotation(rotation);
    body.SetVelocity(velocity);
    body.SetAngularVelocity(angularVelocity);
  }

  // Enabled, weight and time of each state in list order. The count is not
  // sent: a receiver reads at most its own states and stops where the
  // message ends, and applies them only when every value read. Without delta
  // a state is longer than a byte's padding, so a receiver with more states
  // than the sender stops exactly; with delta three unchanged values take
  // three bits, which the padding can hold, so there both sides must have
  // the same states (as the format assumes).
  void SerializeAnimation(NetworkStatePacker& packer, Animation& animation)
  {
    animation.BuildAnimationStates();
    const Animation::AnimationStates& states = animation.GetStates();
    if (packer.IsWriting())
    {
      for (AnimationState* state : states)
      {
        bool enabled = state->GetEnabled();
        float weight = state->GetWeight();
        float time = float(state->GetTime());
        packer.Serialize(enabled);
        packer.Serialize(weight, kAnimationMaxDelta);
        packer.Serialize(time, kAnimationMaxDelta);
      }
      return;
    }
    struct Values
    {
      bool enabled;
      float weight;
      float time;
    };
    std::vector<Values> read;
    read.reserve(states.size());
    const size_t stateBits = packer.HasDelta() ? kAnimationStateDeltaBits : kAnimationStateFullBits;
    for (AnimationState* state : states)
    {
      if (packer.GetStream().GetNumberOfUnreadBits() < stateBits)
        break;
      Values values{state->GetEnabled(), state->GetWeight(), float(state->GetTime())};
      packer.Serialize(values.enabled);
      packer.Serialize(values.weight, kAnimationMaxDelta);
      packer.Serialize(values.time, kAnimationMaxDelta);
      read.push_back(values);
    }
    if (!packer.IsOk())
      return;
    for (size_t i = 0; i < read.size(); ++i)
    {
      AnimationState& state = *states[i];
      state.SetEnabled(read[i].enabled);
      state.SetWeight(read[i].weight);
      state.SetTime(read[i].time);
    }
  }

  // OnSerializeNetworkView (bit stream[, info]) on the script, with a
  // BitStream bound to the packer for the length of the call only: a script
  // that keeps the stream finds it unbound afterwards.
  void SerializeScript(NetworkStatePacker& packer, MonoBehaviour& behaviour, NetworkMessageInfo info)
  {
    GameObject* gameObject = behaviour.GetGameObjectPtr();
    MonoObject* instance = behaviour.GetInstance();
    MonoMethod* method = behaviour.GetMethod(kScriptOnSerializeNetworkView);
    const MonoManager* mono = GetMonoManager();
    if (gameObject == nullptr || !gameObject->IsActive() || instance == nullptr || method == nullptr || mono == nullptr)
      return;
    MonoClass* bitStreamClass = mono->GetCommonClasses().bitStream;
    if (bitStreamClass == nullptr)
      return;
    MonoObject* stream = mono_object_new(mono_domain_get(), bitStreamClass);
    if (stream == nullptr)
      return;
    SetWrapperNativePtr(stream, &packer);
    void* arguments[] = {stream, &info};
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, instance, arguments, &exception);
    SetWrapperNativePtr(stream, nullptr);
    if (exception != nullptr)
      LogManagedException(exception, behaviour.GetInstanceID(), "");
  }
}

bool NetworkView::PackState(BitStream& stream, std::vector<uint8_t>* newState,
                            const std::vector<uint8_t>* previousState, uint8_t messageID)
{
  NetworkManager* manager = Manager();
  stream.Reset();
  if (manager != nullptr && manager->IsClientThroughProxy())
    stream.Write(static_cast<uint8_t>(ID_PROXY_CLIENT_MESSAGE));
  stream.Write(static_cast<uint8_t>(ID_TIMESTAMP));
  stream.Write(manager != nullptr ? manager->GetTimestamp() : uint64_t(0));
  stream.Write(messageID);
  m_ViewID.Write(stream);

  const uint8_t* previous = previousState != nullptr ? previousState->data() : nullptr;
  const int32_t previousSize = previousState != nullptr ? static_cast<int32_t>(previousState->size()) : 0;
  NetworkStatePacker packer = newState != nullptr
                                ? NetworkStatePacker(stream, newState, previous, previousSize, false)
                                : NetworkStatePacker(stream, false);
  Component* observed = m_Observed;
  switch (KindOf(observed))
  {
    case ObservedKind::kNone:
      return false;
    case ObservedKind::kRigidbody:
      SerializeRigidbody(packer, static_cast<Rigidbody&>(*observed));
      break;
    case ObservedKind::kTransform:
      SerializeTransform(packer, static_cast<Transform&>(*observed));
      break;
    case ObservedKind::kScript:
      SerializeScript(packer, static_cast<MonoBehaviour&>(*observed), NetworkMessageInfo{-1.0, -1, m_ViewID});
      break;
    case ObservedKind::kAnimation:
      SerializeAnimation(packer, static_cast<Animation&>(*observed));
      break;
    case ObservedKind::kOther:
      if (manager != nullptr)
        manager->NetError("Network View synchronization of  %s is not supported. Pack the state manually from a script.",
                          observed->GetClassName());
      return false;
  }
  return packer.HasChanged();
}

void NetworkView::SendState(const SystemAddress& target, bool broadcast)
{
  NetworkManager* manager = Manager();
  if (manager == nullptr)
    return;
  // The pass runs for every view at the send rate, on the main thread only:
  // the message and the state under construction are the manager's, reused.
  NetworkManager::StateSendScratch& scratch = manager->GetStateSendScratch();
  BitStream& message = scratch.message;
  std::vector<uint8_t>& newState = scratch.newState;
  // A copy of the table: the script that serialises the state may close a
  // connection (and may destroy this view) while the lists are in use.
  const std::vector<NetworkPlayerRecord> players = manager->GetPlayers();
  std::vector<const NetworkPlayerRecord*> updates, initials;
  for (const NetworkPlayerRecord& record : players)
  {
    const bool matches = broadcast ? record.address != target : record.address == target;
    if (!manager->IsClient() && !(matches && manager->IsSendingEnabled(record.address, m_Group)))
      continue;
    const int32_t slot = record.scopeSlot;
    if (slot < 0)
      continue;
    if (size_t(slot) >= m_InScope.size())
      SetScope(slot, true);
    else if (!m_InScope[size_t(slot)])
      continue;
    if (IsInitialStateSent(slot))
      updates.push_back(&record);
    else
    {
      initials.push_back(&record);
      SetInitialStateSent(slot, true);
    }
  }

  const bool delta = m_StateSynchronization == kReliableDeltaCompressed;
  const char* broadcastText = broadcast ? "on" : "off";
  // Texts only when they are logged.
  const bool fullLog = manager->GetDebugLevel() >= 2;
  const int32_t self = GetInstanceID();
  // After a pack the view must still exist, and a record still be connected.
  const auto stillConnected = [manager](const NetworkPlayerRecord* record) {
    return manager->FindPlayerRecord(record->address) != nullptr;
  };
  if (!updates.empty())
  {
    newState.clear();
    const bool changed =
      PackState(message, delta ? &newState : nullptr, delta ? &m_SendReferenceState : nullptr, ID_STATE_UPDATE);
    if (FindObjectById(self) == nullptr)
      return;
    if (changed)
    {
      const int32_t reliability = delta ? RELIABLE_ORDERED : UNRELIABLE_SEQUENCED;
      for (const NetworkPlayerRecord* record : updates)
      {
        if (!stillConnected(record))
          continue;
        if (record->proxied && fullLog)
          manager->NetLogFull("Sending state update relay message through proxy, destination is %s",
                              SystemAddressToString(record->address).c_str());
        if (!manager->SendStateMessage(message, *record, reliability))
          manager->NetError(record->proxied ? "Failed to send relayed state update" : "Failed to send state update");
      }
      if (fullLog)
        manager->NetLogFull("Sending generic state update, broadcast %s, view ID '%s'\n", broadcastText,
                            m_ViewID.ToString().c_str());
      if (delta)
        m_SendReferenceState.swap(newState);
    }
  }
  if (!initials.empty())
  {
    const std::vector<uint8_t> none;
    newState.clear();
    PackState(message, delta ? &newState : nullptr, delta ? &none : nullptr, ID_STATE_INITIAL);
    if (FindObjectById(self) == nullptr)
      return;
    for (const NetworkPlayerRecord* record : initials)
    {
      if (!stillConnected(record))
        continue;
      if (record->proxied && fullLog)
        manager->NetLogFull("Sending initial state relay message through proxy, destination is %s",
                            SystemAddressToString(record->address).c_str());
      if (!manager->SendStateMessage(message, *record, RELIABLE_ORDERED))
        manager->NetError(record->proxied ? "Failed to send relayed initial update" : "Failed to send initial update");
    }
    if (fullLog)
      manager->NetLogFull("Sending generic initial state update, broadcast %s, view ID '%s'\n", broadcastText,
                          m_ViewID.ToString().c_str());
    if (delta)
      m_SendReferenceState.swap(newState);
  }
}

void NetworkView::SendStateToOthers()
{
  SendState(m_OwnerAddress, true);
}

void NetworkView::ReceiveState(BitStream& stream, double timestamp, int32_t sender, uint8_t messageID)
{
  NetworkManager* manager = Manager();
  const bool delta = m_StateSynchronization == kReliableDeltaCompressed;
  if (messageID == ID_STATE_INITIAL)
  {
    m_InitialStateReceived = true;
    m_ReceiveReferenceState.clear();
  }
  else if (delta && !m_InitialStateReceived)
  {
    if (manager != nullptr)
      manager->NetError("Received state update for view ID %s but no initial state has ever been sent. Ignoring "
                        "message.\n", m_ViewID.ToString().c_str());
    return;
  }

  std::vector<uint8_t> newState;
  NetworkStatePacker packer = delta ? NetworkStatePacker(stream, &newState, m_ReceiveReferenceState.data(),
                                                         static_cast<int32_t>(m_ReceiveReferenceState.size()), true)
                                    : NetworkStatePacker(stream, true);
  Component* observed = m_Observed;
  switch (KindOf(observed))
  {
    case ObservedKind::kNone:
      LogMessage("Receiving state for an object whose network view exists but the observed object no longer exists",
                 0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
      return;
    case ObservedKind::kTransform:
      SerializeTransform(packer, static_cast<Transform&>(*observed));
      break;
    case ObservedKind::kScript:
      SerializeScript(packer, static_cast<MonoBehaviour&>(*observed), NetworkMessageInfo{timestamp, sender, m_ViewID});
      break;
    case ObservedKind::kAnimation:
      SerializeAnimation(packer, static_cast<Animation&>(*observed));
      break;
    case ObservedKind::kRigidbody:
      SerializeRigidbody(packer, static_cast<Rigidbody&>(*observed));
      break;
    case ObservedKind::kOther:
      LogMessage("Network View synchronization error. Received packet but the observed class is not supported as a "
                 "synchronization type", 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
      return;
  }
  if (!packer.IsOk())
  {
    if (manager != nullptr)
      manager->NetError("State update for view ID %s could not be read and was ignored.", m_ViewID.ToString().c_str());
    return;
  }
  if (manager != nullptr && manager->GetDebugLevel() >= 2)
    manager->NetLogFull("Received state update for view ID %s\n", m_ViewID.ToString().c_str());
  m_ReceiveReferenceState.swap(newState);
}

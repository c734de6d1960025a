#pragma once
// NetworkView (class 148): makes one game object addressable over the
// network. It carries the view id every peer agrees on, names the component
// whose state it synchronises, belongs to one of 32 groups, and keeps per
// scope slot (one per connected player) whether the object is in that
// player's scope and whether the player has had its initial state.
//
// A view id that the wire coding cannot carry is refused when set, so every
// id a view holds can be written into a message. Groups of 32 or more are
// refused.

#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Platform/NetworkKit/NetworkConstants.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Network/NetworkSerializeTraits.h"

class BitStream;
class NetworkManager;
struct RPCArgument;
struct RPCParameters;

class NetworkView : public Behaviour
{
  BRIMO_OBJECT_CLASS(NetworkView, Behaviour, 148)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  enum StateSynchronization : int32_t { kSyncOff = 0, kReliableDeltaCompressed = 1, kUnreliable = 2 };

  NetworkView(MemLabelId label, ObjectCreationMode mode);
  ~NetworkView() override;

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void JoinManagers() override;
  void LeaveManagers() override;

  const NetworkViewID& GetViewID() const { return m_ViewID; }
  // False (nothing changed) for an id the wire coding cannot carry.
  bool SetViewID(const NetworkViewID& id);
  const SystemAddress& GetOwnerAddress() const { return m_OwnerAddress; }
  int32_t GetGroup() const { return m_Group; }
  void SetGroup(int32_t group);
  int32_t GetStateSynchronization() const { return m_StateSynchronization; }
  void SetStateSynchronization(int32_t mode) { m_StateSynchronization = mode; }
  int32_t GetObservedInstanceID() const { return m_Observed.GetInstanceID(); }
  // The observed component found live or loaded; null when none or destroyed.
  Component* GetObserved() const { return m_Observed; }
  void SetObserved(int32_t instanceID) { m_Observed = PPtr<Component>::FromInstanceID(instanceID); }

  void SetScope(int32_t slot, bool relevant);
  bool IsInScope(int32_t slot) const { return Bit(m_InScope, slot); }
  void SetInitialStateSent(int32_t slot, bool sent);
  bool IsInitialStateSent(int32_t slot) const { return Bit(m_InitialStateSent, slot); }
  size_t GetScopeCount() const { return m_InScope.size(); }
  // The scope of the player with that id; false when it is not connected.
  bool SetPlayerScope(int32_t player, bool relevant);
  // On disconnect: no player has had the initial state, no one owns the view.
  void ForgetPlayers();
  bool HasReceivedInitialState() const { return m_InitialStateReceived; }

  // State synchronisation of the observed component (NetworkViewState.cpp).
  // Sends to the players chosen by address, broadcast, group and scope: the
  // full state (128) to those that have not had it, updates (127) to the
  // others.
  void SendState(const SystemAddress& target, bool broadcast);
  void SendStateToOthers();
  // Writes the header and the observed component's state; whether a value
  // changed (always true without delta).
  bool PackState(BitStream& stream, std::vector<uint8_t>* newState, const std::vector<uint8_t>* previousState,
                 uint8_t messageID);
  // A state message past its view id. A state that cannot be read in full
  // changes nothing of a transform and is not taken as the next reference.
  void ReceiveState(BitStream& stream, double timestamp, int32_t sender, uint8_t messageID);
  const std::vector<uint8_t>& GetSendReferenceState() const { return m_SendReferenceState; }
  const std::vector<uint8_t>& GetReceiveReferenceState() const { return m_ReceiveReferenceState; }

  // The manager this view registered with is being destroyed.
  void ManagerGone() { m_Manager = nullptr; }
  // A view made for this manager (a network instantiate's clone) joins it
  // whatever manager sits in the slot.
  void JoinManager(NetworkManager& manager);
  // The manager it registered with, else the one in the slot.
  NetworkManager* GetManager() const { return Manager(); }

  // Remote procedure calls (NetworkViewRPC.cpp). A script's call of the
  // method name on this view's game object, sent by mode (see
  // NetworkManager::RPCMode) or to one player; nothing is sent when the
  // arguments do not match the method's declaration.
  void RPC(const char* name, int32_t mode, const std::vector<RPCArgument>& arguments);
  void RPCToPlayer(const char* name, int32_t player, const std::vector<RPCArgument>& arguments);
  // The handler of every script RPC name; its user data is the manager.
  // Calls come from peers: a client takes them from its server only, a
  // server from registered players only, and a header that cannot be read
  // calls nothing.
  static void ReceiveRPC(RPCParameters* parameters);
  // Installs the script set-up hook that registers RPC method names.
  static void InitializeClass();

private:
  static bool Bit(const std::vector<bool>& bits, int32_t slot)
  {
    return slot >= 0 && size_t(slot) < bits.size() && bits[size_t(slot)];
  }
  NetworkManager* Manager() const;

  NetworkViewID m_ViewID;
  PPtr<Component> m_Observed;
  SystemAddress m_OwnerAddress{0, 0};
  int32_t m_Group = 0;
  int32_t m_StateSynchronization = kReliableDeltaCompressed;
  std::vector<bool> m_InitialStateSent;
  std::vector<bool> m_InScope;
  bool m_InitialStateReceived = false;
  // The last state this view sent (to everyone on that pass) and the last it
  // received: what mode 1 compares against.
  std::vector<uint8_t> m_SendReferenceState;
  std::vector<uint8_t> m_ReceiveReferenceState;
  NetworkManager* m_Manager = nullptr;
};

// m_ID and m_Type as stored ("UInt32" each); the level prefix is the
// loading peer's own and is not stored.
struct StoredNetworkViewIDLayout
{
  static constexpr const char* kTypeName = "NetworkViewID";
  static constexpr const char* kWordNames[2] = {"m_ID", "m_Type"};
  static uint32_t& Word(NetworkViewID& viewID, size_t i) { return i == 0 ? viewID.id : viewID.type; }
};
template<>
struct SerializeTraits<NetworkViewID> : SerializeTraitsUInt32Words<NetworkViewID, StoredNetworkViewIDLayout> {};

template<class TransferFunction>
void NetworkView::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_StateSynchronization, "m_StateSynchronization");
  transfer.Transfer(m_Observed, "m_Observed");
  transfer.Transfer(m_ViewID, "m_ViewID", 0x10);
}

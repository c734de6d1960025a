// Network instantiate and destroy: a prefab created on every peer with the
// same view ids (the buffered "__RPCNetworkInstantiate", so later players
// create it too), and network objects removed everywhere (the unbuffered
// "__RPCNetworkDestroy").
//
// Peers name prefabs by GUID and components by index: both are checked
// against the prefab table and the prefab before anything is cloned. A
// server takes a client's instantiate only when its view ids lie in that
// client's own batches, so no client can take over another's ids. Any peer
// may destroy any view through the server: games rely on it.
#include "Runtime/Network/NetworkInstantiate.h"

#include <unordered_set>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkStatePacker.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Runtime/Scripting/ScriptingUtility.h"

namespace
{
  constexpr const char* kInstantiateRPC = "__RPCNetworkInstantiate";
  constexpr const char* kDestroyRPC = "__RPCNetworkDestroy";
  // The shortest wire form of a view id.
  constexpr size_t kMinViewIDBits = 16;

  // One field order serves both directions: a writing packer takes the values from p, a reading
  // one fills them in. Reordering the calls changes the wire format.
  template<class Packer>
  void SerializeHead(Packer& packer, NetworkInstantiateParameters& p)
  {
    packer.Serialize(p.group);
    for (uint32_t& word : p.prefab.data)
    {
      // The packer works on a signed copy, and the cast back restores the same 32 bits: 0xFFFFFFFF
      // travels as -1. When writing, the copy back changes nothing.
      int32_t value = static_cast<int32_t>(word);
      packer.Serialize(value);
      word = static_cast<uint32_t>(value);
    }
    char index = static_cast<char>(p.componentIndex);
    packer.Serialize(index);
    p.componentIndex = static_cast<uint8_t>(index);
    packer.Serialize(p.position, 0.0f);
    packer.Serialize(p.rotation, 0.0f);
  }

  // Depth first from root: each game object's views in component order,
  // then its children. Each transform is visited once, so a broken parent
  // chain cannot make the walk loop.
  template<class Visit>
  void WalkHierarchy(Transform& root, Visit visit)
  {
    std::vector<Transform*> stack{&root};
    std::unordered_set<Transform*> seen;
    while (!stack.empty())
    {
      Transform* transform = stack.back();
      stack.pop_back();
      if (transform == nullptr || !seen.insert(transform).second)
        continue;
      if (GameObject* gameObject = transform->GetGameObjectPtr())
        for (size_t i = 0; i < gameObject->GetComponentCount(); ++i)
          if (Component* component = gameObject->GetComponentPtrAtIndex(i))
            visit(*gameObject, *component);
      // Pushed last to first so that the first child is popped first: children A and B are pushed
      // as B, A, and all of A's subtree is visited before B. AssignViewIDs pairs ids with views by
      // this order, so it must be the same on every peer.
      for (size_t i = transform->GetChildrenCount(); i > 0; --i)
        stack.push_back(transform->GetChild(i - 1));
    }
  }

  // The call's parameters, when it comes from a system that may send it.
  bool TakeCall(const NetworkManager& manager, const RPCParameters& call, BitStream& stream)
  {
    // A refused call is logged and leaves the stream untouched.
    if (!manager.AcceptsRPCFrom(call.sender))
    {
      manager.NetError("RPC '%s' from %s ignored: it was not expected from that system.", call.functionName,
                       SystemAddressToString(call.sender).c_str());
      return false;
    }
    // The handler gets its own copy of the bits, which it can read, rewind and read again.
    stream.WriteBits(call.input, call.numberOfBitsOfData, false);
    return true;
  }

  // Null for a game object without a transform; callers then have no hierarchy to walk and assign
  // no view ids.
  Transform* TransformOfObject(GameObject& gameObject)
  {
    return gameObject.QueryComponent<Transform>();
  }
}

void NetworkInstantiateParameters::Write(BitStream& stream) const
{
  // SerializeHead takes its argument by non-const reference and stores into it even when writing,
  // so this const method works on a copy.
  NetworkInstantiateParameters copy = *this;
  NetworkStatePacker packer(stream, false);
  SerializeHead(packer, copy);
  int32_t count = static_cast<int32_t>(copy.viewIDs.size());
  packer.Serialize(count);
  for (NetworkViewID& id : copy.viewIDs)
    packer.Serialize(id);
}

// A false return may leave the fields partly filled, so the caller must discard the object.
bool NetworkInstantiateParameters::Read(BitStream& stream)
{
  NetworkStatePacker packer(stream, true);
  SerializeHead(packer, *this);
  int32_t count = 0;
  packer.Serialize(count);
  // The claimed count is checked against the bits left before anything is allocated. With 64 bits
  // left at most 64 / 16 = 4 ids can follow, so a count of 5 is refused. The sign test must come
  // before the cast to size_t, which would turn -1 into a huge number.
  if (!packer.IsOk() || count < 0 || static_cast<size_t>(count) > stream.GetNumberOfUnreadBits() / kMinViewIDBits)
    return false;
  viewIDs.assign(static_cast<size_t>(count), NetworkViewID{});
  // Ids are read directly here but written through the packer in Write, so the two forms must stay
  // identical.
  for (NetworkViewID& id : viewIDs)
    if (!id.Read(stream))
      return false;
  return packer.IsOk();
}

void NetworkManager::RegisterInstantiateRPCs()
{
  // The manager is registered as user data and cast back inside the handler, so it must stay alive
  // as long as the registration can be called.
  RegisterRPC(kInstantiateRPC, [](RPCParameters* parameters) {
    static_cast<NetworkManager*>(parameters->userData)->NetworkInstantiateRPC(*parameters);
  }, this);
  RegisterRPC(kDestroyRPC, [](RPCParameters* parameters) {
    static_cast<NetworkManager*>(parameters->userData)->NetworkDestroyRPC(*parameters);
  }, this);
}

// Works in two modes over the same walk. With assign false it adds one to count per view and
// returns the total, without touching ids. With assign true it hands out ids in walk order and
// returns what is left over: 0 is an exact match, a positive number means spare ids, and -1 means
// too few. Three ids give 1 for a hierarchy of two views and -1 for one of four.
int32_t NetworkManager::AssignViewIDs(Transform& root, const NetworkViewID* ids, int32_t count, bool assign)
{
  int32_t next = 0;
  WalkHierarchy(root, [&](GameObject&, Component& component) {
    if (!component.IsDerivedFrom(NetworkView::kClassID))
      return;
    if (!assign)
    {
      ++count;
      return;
    }
    // Once the ids run out, count stays at -1 for every further view, so the shortage is still
    // visible at the end. Views served earlier keep their ids.
    if (count <= 0)
    {
      count = -1;
      return;
    }
    NetworkView& view = static_cast<NetworkView&>(component);
    view.JoinManager(*this);
    view.SetViewID(ids[next++]);
    --count;
  });
  return count;
}

// Calls OnNetworkInstantiate on each script in the new hierarchy that has it, passing on who sent
// the instantiate and when.
void NetworkManager::SendOnNetworkInstantiate(Transform& root, uint64_t timestamp, const SystemAddress& sender)
{
  RPCScriptHost& host = GetRPCScriptHost();
  // The scripts called may destroy parts of the hierarchy: collect the
  // behaviours first and look each up again by instance id before its call.
  std::vector<int32_t> behaviours;
  WalkHierarchy(root, [&](GameObject&, Component& component) {
    if (component.IsDerivedFrom(MonoBehaviour::kClassID))
      behaviours.push_back(component.GetInstanceID());
  });
  for (const int32_t id : behaviours)
  {
    Object* object = FindObjectById(id);
    if (object == nullptr)
      continue;
    // The cast holds because only ids of MonoBehaviour components were collected above.
    MonoBehaviour& behaviour = static_cast<MonoBehaviour&>(*object);
    const RPCMethodLookup found = host.FindMethod(behaviour, "OnNetworkInstantiate");
    // Having no such method is normal and passes silently; only a component whose script instance
    // is missing is reported. The RPC attribute is not required here.
    if (found.method == nullptr)
    {
      if (!found.hasInstance)
        NetError("Network instantiated object, %s, has a missing script component attached", behaviour.GetName());
      continue;
    }
    // The stream is empty because this call takes no arguments from the network, and the view id
    // is unassigned because the call belongs to no single view.
    BitStream none;
    UnpackAndInvoke(behaviour, found.method, none, sender, NetworkViewID::GetUnassignedViewID(), timestamp, nullptr);
  }
}

// Checks the prefab, packs the parameters, sends them to the other peers, then builds the local
// object from the very same bytes. Returns null when not connected or when the object is not a
// known prefab.
Object* NetworkManager::Instantiate(Object* prefab, const Vector3f& position, const Quaternionf& rotation,
                                    int32_t group)
{
  if (m_PeerType == kDisconnected)
  {
    NetError("Failed Network.Instantiate because we are not connected.");
    return nullptr;
  }
  GameObject* gameObject = prefab != nullptr ? GetGameObjectOfObject(prefab) : nullptr;
  if (gameObject == nullptr)
  {
    NetError("The prefab '%s' reference must be a component or game object.",
             prefab != nullptr ? prefab->GetName() : "null");
    return nullptr;
  }
  // Maps a prefab's instance id to the GUID that peers share; InstantiateFromMessage looks it up
  // the other way round in m_AssetToPrefab.
  const auto asset = m_PrefabAssets.find(gameObject->GetInstanceID());
  if (asset == m_PrefabAssets.end())
  {
    NetError("The object %s must be a prefab in the project view.", gameObject->GetName());
    return nullptr;
  }
  NetworkInstantiateParameters parameters;
  parameters.group = group;
  parameters.prefab = asset->second;
  parameters.position = position;
  parameters.rotation = rotation;
  // When a component was passed, its index is sent so that peers return the matching component.
  // The loop stops short of kWholeGameObject, which is reserved to mean that no component was
  // chosen.
  if (prefab != gameObject)
    for (size_t i = 0; i < gameObject->GetComponentCount() && i < NetworkInstantiateParameters::kWholeGameObject; ++i)
      if (gameObject->GetComponentPtrAtIndex(i) == prefab)
        parameters.componentIndex = static_cast<uint8_t>(i);

  if (Transform* root = TransformOfObject(*gameObject))
  {
    // The first walk only counts, which is why null ids are fine. A prefab with three views then
    // gets three fresh ids, in the order the views will be visited on each clone.
    const int32_t count = AssignViewIDs(*root, nullptr, 0, false);
    for (int32_t i = 0; i < count; ++i)
      parameters.viewIDs.push_back(AllocateViewID());
  }
  BitStream stream;
  parameters.Write(stream);
  const NetworkViewID first =
    parameters.viewIDs.empty() ? NetworkViewID::GetUnassignedViewID() : parameters.viewIDs.front();
  // Issued before the local clone exists, so the instantiate goes ahead of any RPC that the new
  // object's scripts send while they start up.
  PerformRPC(kInstantiateRPC, kRPCAll | kRPCBuffered, stream, first, group);
  // Puts reading back at the first bit, whatever the send did with the read position.
  stream.ResetReadPointer();
  return InstantiateFromMessage(stream, GetLocalAddress(), GetTimestamp());
}

// Shared by local calls and received ones. Anything wrong with the message or the prefab returns
// null before cloning; a wrong number of view ids is only logged, and the clone is kept.
Object* NetworkManager::InstantiateFromMessage(BitStream& stream, const SystemAddress& sender, uint64_t timestamp)
{
  NetworkInstantiateParameters parameters;
  if (!parameters.Read(stream))
  {
    NetError("Network.Instantiate parameters from %s could not be read.", SystemAddressToString(sender).c_str());
    return nullptr;
  }
  const auto asset = m_AssetToPrefab.find(parameters.prefab);
  if (asset == m_AssetToPrefab.end())
  {
    NetError("Network.Instantiate on the receiving client failed because the asset couldn't be found in the project");
    return nullptr;
  }
  GameObject* prefab = asset->second;
  // The GUID can be known yet have no game object behind it, which is a different error from an
  // unknown asset.
  if (prefab == nullptr)
  {
    NetError("Network.Instantiate sent component but found asset is not a prefab.");
    return nullptr;
  }
  Object* original = prefab;
  if (parameters.componentIndex != NetworkInstantiateParameters::kWholeGameObject)
  {
    // The index comes from the message, so it is tested before use: a prefab with four components
    // accepts 0 to 3.
    if (parameters.componentIndex >= prefab->GetComponentCount() ||
        prefab->GetComponentPtrAtIndex(parameters.componentIndex) == nullptr)
    {
      NetError("Network.Instantiate component index is out of bounds.");
      return nullptr;
    }
    original = prefab->GetComponentPtrAtIndex(parameters.componentIndex);
  }

  TempRemapTable clones(kMemSerializationTemp);
  Object* clone = CloneObjectAt(*original, parameters.position, parameters.rotation, clones);
  GameObject* cloneObject = clone != nullptr ? GetGameObjectOfObject(clone) : nullptr;
  Transform* root = cloneObject != nullptr ? TransformOfObject(*cloneObject) : nullptr;
  if (root != nullptr)
  {
    const int32_t count = static_cast<int32_t>(parameters.viewIDs.size());
    // Any result but 0 is a mismatch, whether ids were left over or ran short.
    if (AssignViewIDs(*root, parameters.viewIDs.data(), count, true) != 0)
      NetError("Network.Instantiate received non-matching number of view id's as contained in prefab");
  }
  else if (!parameters.viewIDs.empty())
    NetError("Network.Instantiate received non-matching number of view id's as contained in prefab");
  // The order matters: view ids are set before PostLoadClones finishes the objects, and
  // OnNetworkInstantiate is sent only after that, so scripts see views that already carry their
  // network ids.
  PostLoadClones(clones);
  if (root != nullptr)
    SendOnNetworkInstantiate(*root, timestamp, sender);
  return clone;
}

// Every check runs before anything is cloned or relayed, so a refused call has no effect beyond
// its log line.
void NetworkManager::NetworkInstantiateRPC(const RPCParameters& call)
{
  BitStream stream;
  if (!TakeCall(*this, call, stream))
    return;
  // Parsed here only to check the group and the ids; InstantiateFromMessage parses the same bits
  // again, hence the rewinds below.
  NetworkInstantiateParameters parameters;
  if (!parameters.Read(stream))
  {
    NetError("Network.Instantiate parameters from %s could not be read.", SystemAddressToString(call.sender).c_str());
    return;
  }
  if (!IsReceivingEnabled(call.sender, parameters.group))
  {
    NetLog("Network.Instantiate was ignored since the group of the network view is disabled.");
    return;
  }
  if (IsServer())
  {
    // A single foreign id refuses the whole call: if player 2 sends ids owned by 2, 2 and 3,
    // nothing is created.
    const int32_t player = GetPlayerID(call.sender);
    for (const NetworkViewID& id : parameters.viewIDs)
      if (GetViewIDOwner(id) != player)
      {
        NetError("Network.Instantiate from player %d refused: view ID %s is not one of its own.", player,
                 id.ToString().c_str());
        return;
      }
  }
  // Asked before cloning, so a call that may not be buffered is not carried out on this peer
  // either.
  if (!MayBufferRPCFrom(call.sender, stream.GetNumberOfBytesUsed()))
    return;
  stream.ResetReadPointer();
  InstantiateFromMessage(stream, call.sender, call.remoteTimestamp);
  // The clone consumed the stream, so it is rewound again for the relay to start at the first bit.
  stream.ResetReadPointer();
  RelayRPC(kInstantiateRPC, kRPCAll | kRPCBuffered, NetworkViewID::GetUnassignedViewID(), parameters.group,
           call.remoteTimestamp, call.sender, stream);
}

// Removes the view's whole game object, not just the view, with no delay. A view without a game
// object is left alone.
void NetworkManager::DestroyViewObject(NetworkView& view)
{
  if (GameObject* gameObject = view.GetGameObjectPtr())
    DestroyObjectFromScript(gameObject->GetInstanceID(), 0.0f);
}

void NetworkManager::Destroy(const NetworkViewID& viewID)
{
  if (m_DebugLevel > 0)
    Log("Destroying object with view ID '%s'", viewID.ToString().c_str());
  NetworkView* view = FindNetworkView(viewID);
  if (view == nullptr)
  {
    Error("Couldn't destroy object because the associate network view was not found");
    return;
  }
  // Read before the destruction, since the view may no longer exist afterwards.
  const int32_t group = view->GetGroup();
  DestroyViewObject(*view);
  BitStream parameters;
  viewID.Write(parameters);
  // A server tells its peers directly. A client sends only to the server, player 0, whose
  // NetworkDestroyRPC passes it on.
  if (!IsClient())
  {
    BroadcastRPC(kDestroyRPC, parameters, kUnassignedSystemAddress, nullptr, group);
    return;
  }
  if (const NetworkPlayerRecord* server = FindPlayerRecordByID(0))
    SendRPCToPlayer(kDestroyRPC, *server, parameters, group);
}

void NetworkManager::NetworkDestroyRPC(const RPCParameters& call)
{
  BitStream stream;
  if (!TakeCall(*this, call, stream))
    return;
  NetworkViewID viewID;
  if (!viewID.Read(stream))
  {
    NetError("Network.Destroy from %s carries no view ID and was ignored.", SystemAddressToString(call.sender).c_str());
    return;
  }
  NetLogFull("Network destroying view ID '%s'", viewID.ToString().c_str());
  // Stays 0 when the view is not found here. A server still forwards the call in that case, as
  // other peers may have the object.
  int32_t group = 0;
  if (NetworkView* view = FindNetworkView(viewID))
  {
    group = view->GetGroup();
    DestroyViewObject(*view);
  }
  else
    NetError("Couldn't perform remote Network.Destroy because the network view '%s' could not be located.",
             viewID.ToString().c_str());
  if (IsServer())
  {
    BitStream forward;
    viewID.Write(forward);
    BroadcastRPC(kDestroyRPC, forward, call.sender, nullptr, group);
  }
}

void NetworkManager::DestroyPlayerObjects(int32_t player)
{
  // A client may clear only its own objects; a server may do so for any player.
  if (IsClient() && player != m_OwnPlayerID)
  {
    NetError("A client can only destroy his own player objects, %d is a remote player", player);
    return;
  }
  NetLog("Destroying objects belonging to player %d", player);
  bool destroyed = false;
  for (const std::vector<NetworkView*>* registry : {&m_SynchronisedViews, &m_UnsynchronisedViews})
  {
    // Views leave the registry as they are destroyed: walk a copy.
    const std::vector<NetworkView*> views = *registry;
    for (NetworkView* view : views)
    {
      // Destroying one object can take other views with it, such as those on its children, so a
      // pointer in the copy may be stale. The search compares pointers without following them, and
      // only a view still registered is used.
      if (std::find(registry->begin(), registry->end(), view) == registry->end())
        continue;
      // Held by value on purpose: Destroy takes a reference and still writes the id after the
      // view's object has been destroyed.
      const NetworkViewID id = view->GetViewID();
      if (GetViewIDOwner(id) != player)
        continue;
      Destroy(id);
      destroyed = true;
    }
  }
  // One flag covers both registries, so this is logged only when neither held a view of that
  // player.
  if (!destroyed)
    Log("No objects for the given player ID were deleted %d", player);
}

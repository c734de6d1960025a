// The manager's side of view ids: allocation from this peer's batches, the
// two RPCs that ask for and deliver batches, and scene ids at load.
//
// A batch request comes from a client and costs the server a slice of the id
// space that is never given back, so each player's share is capped; a batch
// delivery is taken only from the server this client is connected to.
#include <algorithm>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

namespace
{
  constexpr const char* kRequestBatchRPC = "__RPCRequestViewIDBatch";
  constexpr const char* kReceiveBatchRPC = "__RPCReceiveViewIDBatch";
}

void NetworkManager::RegisterViewIDBatchRPCs()
{
  // The lambda captures nothing: the manager passed as the last argument comes back as userData.
  RegisterRPC(kRequestBatchRPC, [](RPCParameters* parameters) {
    static_cast<NetworkManager*>(parameters->userData)->RequestViewIDBatch(parameters->sender);
  }, this);
  RegisterRPC(kReceiveBatchRPC, [](RPCParameters* parameters) {
    static_cast<NetworkManager*>(parameters->userData)->ReceiveViewIDBatch(*parameters);
  }, this);
}

// A proxied player is reached through the proxy, with the player's own address as the last
// argument; a client behind the proxy sends to the server whatever the target. Otherwise the
// target is addressed directly.
bool NetworkManager::SendEngineRPC(const char* name, const BitStream* parameters, const SystemAddress& target,
                                   const uint64_t* timestamp)
{
  const NetworkPlayerRecord* record = IsServer() ? FindPlayerRecord(target) : nullptr;
  if (record != nullptr && record->proxied)
    return m_Peer->RPC(name, parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ProxyAddress, false, timestamp,
                       ID_PROXY_SERVER_MESSAGE, target);
  if (IsClient() && m_UseProxy)
    return m_Peer->RPC(name, parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, m_ServerAddress, false, timestamp,
                       ID_PROXY_CLIENT_MESSAGE, m_ServerAddress);
  return m_Peer->RPC(name, parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, target, false, timestamp);
}

int32_t NetworkManager::InitialBatchCount() const
{
  const int32_t batchSize = m_Allocator.GetBatchSize();
  if (batchSize <= 0 || m_MinimumAllocatableViewIDs < 1)
    return batchSize > 0 ? 1 : 0;
  // Rounds the minimum up to whole batches, then caps it: a minimum of 100 at size 50 gives 99 /
  // 50 + 1 = 2, unless kMaxViewIDsPerPlayer allows fewer.
  return std::min((m_MinimumAllocatableViewIDs - 1) / batchSize + 1, kMaxViewIDsPerPlayer / batchSize);
}

// The server tops up its own stock at once, while a client's requests are answered later, so a
// client's id comes from batches already fed. With none ready the result is the unassigned id,
// which callers must check for.
NetworkViewID NetworkManager::AllocateViewID()
{
  const int32_t needed = m_Allocator.BatchesNeeded();
  if (needed > 0 && IsServer())
  {
    for (int32_t i = 0; i < needed; ++i)
    {
      const int32_t batch = m_Allocator.AllocateBatch(m_OwnPlayerID);
      // The id space is used up; ids still in stock can be handed out below.
      if (batch < 0)
        break;
      m_Allocator.FeedAvailableBatchOnServer(static_cast<uint32_t>(batch));
    }
  }
  else if (needed > 0 && IsClient())
  {
    // Counted before sending so that the next call does not ask again; ReceiveViewIDBatch takes
    // one off per delivery.
    m_Allocator.SetRequestedBatches(m_Allocator.GetRequestedBatches() + needed);
    const BitStream none;
    for (int32_t i = 0; i < needed; ++i)
      if (!SendEngineRPC(kRequestBatchRPC, &none, m_ServerAddress))
        NetError("Failed to request view id batch");
  }
  const NetworkViewID id = m_Allocator.AllocateViewID();
  if (id == NetworkViewID::GetUnassignedViewID())
    NetError("Failed to allocate view id because no NetworkView's were available to allocate from. You should "
             "increase the minimum client NetworkViewID count.");
  NetLog("Allocating view ID %s.\n", id.ToString().c_str());
  return id;
}

void NetworkManager::RequestViewIDBatch(const SystemAddress& sender)
{
  // A peer that is not the server takes the same refusal as an unknown sender.
  const int32_t player = IsServer() ? GetPlayerID(sender) : -1;
  if (player < 0)
  {
    NetError("Failed to send RPC batch to because he is not in the player list!");
    return;
  }
  const int32_t batchSize = m_Allocator.GetBatchSize();
  // The new batch is counted in before the comparison, so a share may reach the cap exactly but
  // not pass it.
  if (int64_t(m_Allocator.CountBatches(player) + 1) * batchSize > kMaxViewIDsPerPlayer)
  {
    NetError("View id batch request from player %d refused: it already owns %d batches.", player,
             m_Allocator.CountBatches(player));
    return;
  }
  const int32_t batch = m_Allocator.AllocateBatch(player);
  if (batch < 0)
  {
    NetError("View id batch request from player %d refused: no view ids are left.", player);
    return;
  }
  BitStream parameters;
  parameters.Write(static_cast<uint32_t>(batch));
  if (SendEngineRPC(kReceiveBatchRPC, &parameters, sender))
    NetLogFull("Sent batch %d of size %d to %d\n", batch, batchSize, player);
  else
    NetError("Failed to send RPC batch to client!");
}

void NetworkManager::ReceiveViewIDBatch(const RPCParameters& parameters)
{
  BitStream stream(parameters.input, (parameters.numberOfBitsOfData + 7) / 8);
  uint32_t batch = 0;
  // The order matters: FeedAvailableBatch changes the allocator, so it runs last, after role,
  // sender and index have been checked.
  if (!IsClient() || parameters.sender != m_ServerAddress || !stream.Read(batch) ||
      !m_Allocator.FeedAvailableBatch(batch))
  {
    NetError("Failed receiving RPC batch index");
    return;
  }
  // An unrequested batch must not take the count below 0, which would make BatchesNeeded ask for
  // too many.
  m_Allocator.SetRequestedBatches(std::max(m_Allocator.GetRequestedBatches() - 1, 0));
}

NetworkViewID NetworkManager::NextSceneViewID() const
{
  // Starting from 0 makes the first scene id 1, as ValidateSceneViewID rejects id 0. Prefixes play
  // no part in the search, so the number is above those used under other prefixes too.
  uint32_t highest = 0;
  for (const NetworkView* view : m_AllViews)
    if (view->GetViewID().type == NetworkViewID::kSceneID)
      highest = std::max(highest, view->GetViewID().id);
  return NetworkViewID::Scene(highest + 1, static_cast<uint32_t>(m_LevelPrefix));
}

// Returns the id to use and leaves setting it to the caller. A clash needs the whole id to match,
// so scene id 5 can exist under prefixes 1 and 2; the view itself is skipped, since it may already
// be registered with this id.
NetworkViewID NetworkManager::ValidateSceneViewID(const NetworkView& view, const NetworkViewID& id)
{
  bool valid = id.type == NetworkViewID::kSceneID && id.id != 0;
  for (const std::vector<NetworkView*>* registry : {&m_SynchronisedViews, &m_UnsynchronisedViews})
    for (const NetworkView* other : *registry)
      valid = valid && (other == &view || other->GetViewID() != id);
  if (valid)
    return id;
  Log("Fixing invalid scene view ID %s", id.ToString().c_str());
  return NextSceneViewID();
}

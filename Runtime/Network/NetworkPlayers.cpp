// The network manager's player table: one record per connected peer, looked
// up by id or address, with its group switches and scope slot.
#include <algorithm>
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

// Returns the first match, or null. The pointer leads into m_Players and is only good until the
// table changes. For a relayed client the address is its own, not the proxy's.
const NetworkPlayerRecord* NetworkManager::FindPlayerRecord(const SystemAddress& address) const
{
  for (const NetworkPlayerRecord& record : m_Players)
    if (record.address == address)
      return &record;
  return nullptr;
}

const NetworkPlayerRecord* NetworkManager::FindPlayerRecordByID(int32_t player) const
{
  for (const NetworkPlayerRecord& record : m_Players)
    if (record.playerID == player)
      return &record;
  return nullptr;
}

NetworkPlayerRecord* NetworkManager::FindPlayerRecordByIDMutable(int32_t player)
{
  // The cast is sound because this method is not const, so the records it reaches are not const
  // either. It spares a second copy of the search.
  return const_cast<NetworkPlayerRecord*>(FindPlayerRecordByID(player));
}

// Gives -1 for an unknown address. ReceiveRemoveRPCs and ReceiveStateUpdate rely on that to turn
// away senders without a record.
int32_t NetworkManager::GetPlayerID(const SystemAddress& address) const
{
  const NetworkPlayerRecord* record = FindPlayerRecord(address);
  return record != nullptr ? record->playerID : -1;
}

SystemAddress NetworkManager::GetPlayerAddress(int32_t player) const
{
  const NetworkPlayerRecord* record = FindPlayerRecordByID(player);
  return record != nullptr ? record->address : kUnassignedSystemAddress;
}

std::vector<int32_t> NetworkManager::GetConnectionPlayers() const
{
  std::vector<int32_t> ids;
  for (const NetworkPlayerRecord& record : m_Players)
    ids.push_back(record.playerID);
  return ids;
}

std::string NetworkManager::GetIPAddress(int32_t player) const
{
  // On a server that uses a proxy, -2 stands for the relay service, as announced by the
  // server-initialized event. Players connect to the proxy's address, so that is the one given.
  if (player == -2 && IsServer() && m_UseProxy)
    return SystemAddressToString(m_ProxyAddress, false);
  const NetworkPlayerRecord* record = FindPlayerRecordByID(player);
  return record != nullptr ? SystemAddressToString(record->address, false) : std::string();
}

uint16_t NetworkManager::GetPort(int32_t player) const
{
  // For -2 this is the port the proxy reported in its answer, not the one this peer listens on.
  if (player == -2 && IsServer() && m_UseProxy)
    return m_RelayPort;
  const NetworkPlayerRecord* record = FindPlayerRecordByID(player);
  return record != nullptr ? record->address.port : 0;
}

std::string NetworkManager::GetGUID(int32_t player) const
{
  if (player == -2 && IsServer() && m_UseProxy)
    return NetworkGuidToString(m_Peer->GetGuidFromSystemAddress(m_ProxyAddress));
  const NetworkPlayerRecord* record = FindPlayerRecordByID(player);
  // An unknown player gives the text "0", not an empty string as in GetIPAddress.
  return record != nullptr ? record->guidText : std::string("0");
}

std::string NetworkManager::GetLocalGUID() const
{
  return NetworkGuidToString(m_Peer->GetGuid());
}

uint16_t NetworkManager::GetLocalPort() const
{
  return m_Peer->IsActive() ? m_Peer->GetListenPort() : 0;
}

namespace
{
  // The players' connections first: the server is what a client's scripts
  // mean by "the remote side". A proxied player's connection is the proxy's.
  SystemAddress ExternalAddressOf(const NetworkPeer& peer, const std::vector<NetworkPlayerRecord>& players)
  {
    // The first direct connection that knows an outside address wins. If none does, the peer's
    // general answer is used, which may be unassigned too; callers have to test for that.
    for (const NetworkPlayerRecord& record : players)
    {
      if (record.proxied)
        continue;
      const SystemAddress seen = peer.GetExternalAddress(record.address);
      if (seen != kUnassignedSystemAddress)
        return seen;
    }
    return peer.GetExternalAddress();
  }
}

std::string NetworkManager::GetExternalIP() const
{
  const SystemAddress seen = ExternalAddressOf(*m_Peer, m_Players);
  return seen != kUnassignedSystemAddress ? SystemAddressToString(seen, false) : std::string();
}

uint16_t NetworkManager::GetExternalPort() const
{
  const SystemAddress seen = ExternalAddressOf(*m_Peer, m_Players);
  return seen != kUnassignedSystemAddress ? seen.port : 0;
}

int32_t NetworkManager::GetLastPing(int32_t player) const
{
  // An unknown player is looked up under the unassigned address, so the peer's answer for that
  // address is what the caller gets.
  return m_Peer->GetLastPing(GetPlayerAddress(player));
}

// Switches one group for one player by setting or clearing its bit and leaving the others alone.
// If the group's bit is 4, a mask of 7 becomes 3 when disabled and 7 again when enabled.
// ReceiveStateUpdate checks this mask.
void NetworkManager::SetReceivingEnabled(int32_t player, int32_t group, bool enabled)
{
  NetworkPlayerRecord* record = FindPlayerRecordByIDMutable(player);
  if (record == nullptr)
  {
    Error("SetReceivingEnabled failed because the player is not connected.");
    return;
  }
  record->receiveGroups = enabled ? record->receiveGroups | GroupBit(group) : record->receiveGroups & ~GroupBit(group);
}

void NetworkManager::SetSendingEnabled(int32_t player, int32_t group, bool enabled)
{
  NetworkPlayerRecord* record = FindPlayerRecordByIDMutable(player);
  if (record == nullptr)
  {
    Error("SetSendingEnabled failed because the player is not connected.");
    return;
  }
  NetLog(enabled ? "Enabling sending group %d for player %d" : "Disabling sending group %d for player %d", group,
         player);
  record->sendGroups = enabled ? record->sendGroups | GroupBit(group) : record->sendGroups & ~GroupBit(group);
}

void NetworkManager::SetSendingGlobal(int32_t group, bool enabled)
{
  // This mask belongs to the manager and covers no particular player. It is kept apart from each
  // record's sendGroups, and ReceivePlayerID turns all its groups on again.
  m_SendingGroups = enabled ? m_SendingGroups | GroupBit(group) : m_SendingGroups & ~GroupBit(group);
}

bool NetworkManager::GetSendingGlobal(int32_t group) const
{
  return (m_SendingGroups & GroupBit(group)) != 0;
}

bool NetworkManager::IsReceivingEnabled(const SystemAddress& address, int32_t group) const
{
  const NetworkPlayerRecord* record = FindPlayerRecord(address);
  // A sender without a record counts as disabled, so its state updates are dropped.
  return record != nullptr && (record->receiveGroups & GroupBit(group)) != 0;
}

bool NetworkManager::IsSendingEnabled(const SystemAddress& address, int32_t group)
{
  const NetworkPlayerRecord* record = FindPlayerRecord(address);
  if (record == nullptr)
  {
    NetLog("NetworkPlayer instance not found for address %s, probably not connected",
           SystemAddressToString(address).c_str());
    return false;
  }
  return (record->sendGroups & GroupBit(group)) != 0;
}

// Gives a new player the lowest free slot and brings the views in line with it. With slots true,
// false, true it returns 1; with all three taken it appends a fourth and returns 3, the distance
// to the end.
int32_t NetworkManager::AllocateScopeSlot()
{
  const auto clear = std::find(m_ScopeSlots.begin(), m_ScopeSlots.end(), false);
  const bool reused = clear != m_ScopeSlots.end();
  const int32_t slot = static_cast<int32_t>(clear - m_ScopeSlots.begin());
  if (reused)
    m_ScopeSlots[slot] = true;
  else
    m_ScopeSlots.push_back(true);
  for (NetworkView* view : m_AllViews)
  {
    // All views start in scope for the new player, whatever the slot's last holder had.
    view->SetScope(slot, true);
    // A reused slot may still be marked as having received the initial state, by the player who
    // held it before. Without the reset the new player would be taken to have it already.
    if (reused)
      view->SetInitialStateSent(slot, false);
  }
  return slot;
}

// Takes a player out of the table after telling scripts. The record stays in place during the
// event so that handlers can still look up the player's address or GUID, and the slot is only
// freed afterwards.
void NetworkManager::ClientDisconnected(const SystemAddress& address)
{
  const auto found = std::find_if(m_Players.begin(), m_Players.end(),
                                  [&](const NetworkPlayerRecord& record) { return record.address == address; });
  if (found == m_Players.end())
  {
    Error("A client which was not in the connected player list disconnected. ???");
    return;
  }
  found->disconnecting = true;
  // The ID is copied because the iterator may no longer be valid once scripts have run; the second
  // search uses it.
  const int32_t player = found->playerID;
  SendScriptEvent(kOnPlayerDisconnected, player);
  // Scripts may have changed the table while they ran: find the record again.
  const auto record = std::find_if(m_Players.begin(), m_Players.end(),
                                   [&](const NetworkPlayerRecord& r) { return r.playerID == player; });
  // A script may have removed the record already, and then there is nothing left to free.
  if (record == m_Players.end())
    return;
  // Freeing the slot lets AllocateScopeSlot hand it out again. The range check covers a slot that
  // does not exist in the list.
  if (record->scopeSlot >= 0 && size_t(record->scopeSlot) < m_ScopeSlots.size())
    m_ScopeSlots[record->scopeSlot] = false;
  m_Players.erase(record);
}

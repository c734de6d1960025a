// The network manager's side of remote procedure calls: where a call goes by
// its mode, how a server passes a client's call on to the other players, and
// the buffer of calls that players connecting later are given first.
//
// All calls go high priority, reliable and ordered on channel 0; a player
// reached through the proxy gets them through it (relay id 134), and a client
// behind the proxy sends through it (133). A refused send is logged and
// dropped, never retried.
#include <algorithm>
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/Network/NetworkManager.h"

namespace
{
  // Keeps the low two bits of the mode, so mode 6 and mode 2 both give 2. The buffered flag is
  // tested apart, against the whole mode.
  int32_t Target(int32_t mode)
  {
    return mode & 3;
  }
}

// Picks the rule by role: a server takes calls only from addresses in its player table, a client
// only from its server or the proxy. A peer that is neither refuses every call.
bool NetworkManager::AcceptsRPCFrom(const SystemAddress& sender) const
{
  if (IsServer())
    return FindPlayerRecord(sender) != nullptr;
  if (IsClient())
    return IsFromServerOrProxy(sender);
  return false;
}

// The timestamp is taken once at the top, so each receiver of this call gets the same send time.
// On a peer that is neither client nor server nothing is sent or buffered.
void NetworkManager::PerformRPC(const char* name, int32_t mode, const BitStream& parameters,
                                const NetworkViewID& viewID, int32_t group)
{
  const uint64_t now = GetTimestamp();
  if (IsClient())
  {
    // Whatever the mode, a client's call goes to the server, which passes it on.
    if (m_UseProxy)
      NetLogFull("Performing proxied RPC '%s' to server %s", name, SystemAddressToString(m_ServerAddress).c_str());
    if (!SendEngineRPC(name, &parameters, m_ServerAddress, &now))
      NetError(m_UseProxy ? "Couldn't send proxied RPC function '%s' to proxy server\n"
                          : "Couldn't send RPC function '%s' to server\n",
               name);
    // A client stops here and never writes to its own buffer; buffering a client's call happens on
    // the server, in RelayRPC.
    return;
  }
  if (!IsServer())
    return;
  // The unassigned address as the excluded one means no player is left out, unlike RelayRPC, which
  // passes the sender there.
  BroadcastRPC(name, parameters, kUnassignedSystemAddress, &now, group);
  NetLog("Sent RPC call '%s' to all connected clients\n", name);
  // Buffering doesn't depend on the sends above: a call that reached nobody, or was sent with no
  // players connected, is still kept for those who join later. It is stored under the server's own
  // player ID.
  if ((mode & kRPCBuffered) != 0)
    AddRPCToBuffer(name, m_OwnPlayerID, viewID, group, parameters);
}

// Shared by PerformRPC and RelayRPC. The timestamp is handed through untouched, so a relayed call
// keeps the time its caller gave while a server's own call carries the current one. One failed
// send is logged and the loop goes on to the next player.
void NetworkManager::BroadcastRPC(const char* name, const BitStream& parameters, const SystemAddress& excluded,
                                  const uint64_t* timestamp, int32_t group)
{
  // A send cannot change the table, but walk a copy all the same: the
  // records are looked up again by address, as the table may be short of one.
  const std::vector<NetworkPlayerRecord> players = m_Players;
  for (const NetworkPlayerRecord& player : players)
  {
    if (player.address == excluded)
      continue;
    // The live record, not the copy, supplies the group mask, the disconnecting flag and the
    // address used below. The pointer is used only within this pass of the loop.
    const NetworkPlayerRecord* record = FindPlayerRecord(player.address);
    if (record == nullptr)
    {
      NetLog("NetworkPlayer instance not found for address %s, probably not connected",
             SystemAddressToString(player.address).c_str());
      continue;
    }
    // A player is skipped when the call's group bit is cleared in its sendGroups or when it is
    // already disconnecting; neither case is logged.
    if ((record->sendGroups & GroupBit(group)) == 0 || record->disconnecting)
      continue;
    if (!SendEngineRPC(name, &parameters, record->address, timestamp))
      NetError(record->proxied ? "Couldn't send RPC function '%s' through proxy\n" : "Couldn't send RPC function '%s'\n",
               name);
  }
}

// The caller's record serves only for its address. The table is searched again, so a stale copy
// can't decide the group filter, and a player no longer in the table is logged and skipped.
void NetworkManager::SendRPCToPlayer(const char* name, const NetworkPlayerRecord& target, const BitStream& parameters,
                                     int32_t group)
{
  const uint64_t now = GetTimestamp();
  const NetworkPlayerRecord* record = FindPlayerRecord(target.address);
  if (record == nullptr)
  {
    NetLog("NetworkPlayer instance not found for address %s, probably not connected",
           SystemAddressToString(target.address).c_str());
    return;
  }
  // A call in a group switched off for this player is dropped silently, so the caller gets no sign
  // that nothing went out.
  if ((record->sendGroups & GroupBit(group)) == 0)
    return;
  if (IsClient() && m_UseProxy)
    NetLogFull("Client sending specific target RPC '%s' to %s", name, SystemAddressToString(record->address).c_str());
  else if (IsServer() && record->proxied)
    NetLogFull("Server sending specific target RPC '%s' to %s", name, SystemAddressToString(record->address).c_str());
  if (!SendEngineRPC(name, &parameters, record->address, &now))
    NetError("Couldn't send RPC function '%s'\n", name);
}

// Looks the target up by player ID rather than address and takes no group, so sendGroups isn't
// consulted here. The receiver sees the time of this send, since no earlier timestamp is passed
// in.
void NetworkManager::PerformRPCSpecificTarget(const char* name, const BitStream& parameters, int32_t player)
{
  const uint64_t now = GetTimestamp();
  const NetworkPlayerRecord* record = FindPlayerRecordByID(player);
  if (record == nullptr)
  {
    NetError("Couldn't relay RPC call '%s' because the player %d is not connected", name, player);
    return;
  }
  if (record->proxied)
    NetLogFull("Server sending proxied relay specific target RPC '%s' to %s", name,
               SystemAddressToString(record->address).c_str());
  if (!SendEngineRPC(name, &parameters, record->address, &now))
    NetError("Couldn't relay RPC call '%s'", name);
}

// Sends to the other players and buffering are decided separately: a mode whose target bits match
// neither kRPCOthers nor kRPCAll is not broadcast, yet is still buffered if its flag is set. The
// sender is excluded from the broadcast even for kRPCAll.
void NetworkManager::RelayRPC(const char* name, int32_t mode, const NetworkViewID& viewID, int32_t group,
                              uint64_t timestamp, const SystemAddress& sender, const BitStream& parameters)
{
  if (LogsFull())
    NetLogFull("Relay RPC - name: %s - mode %d - sender %s", name, Target(mode), SystemAddressToString(sender).c_str());
  if (!IsServer())
    return;
  if (Target(mode) == kRPCOthers || Target(mode) == kRPCAll)
    BroadcastRPC(name, parameters, sender, &timestamp, group);
  if ((mode & kRPCBuffered) != 0)
    AddRPCToBuffer(name, GetPlayerID(sender), viewID, group, parameters);
}

// Appends at the end, so replay follows the order in which calls were made. No limit is checked
// here; MayBufferRPCFrom answers that question and has to be asked beforehand.
void NetworkManager::AddRPCToBuffer(const char* name, int32_t player, const NetworkViewID& viewID, int32_t group,
                                    const BitStream& parameters)
{
  BufferedRPC call;
  call.name = name;
  call.viewID = viewID;
  call.playerID = player;
  call.group = group;
  call.parameters.Write(parameters);
  BufferShare& share = m_RPCBufferShares[player];
  ++share.calls;
  // The size is read from the stored stream, the same one RemoveRPCs measures when it subtracts,
  // so what is added and what is taken off agree.
  share.bytes += call.parameters.GetNumberOfBytesUsed();
  // The entry is moved from here, which is why the log line below uses the name parameter and not
  // call.name.
  m_RPCBuffer.push_back(std::move(call));
  NetLog("Added RPC '%s' to buffer.", name);
}

// Replays the whole buffer in order to one player, without looking at groups. A failed send is
// reported and the remaining calls are still tried.
void NetworkManager::SendBufferedRPCs(const NetworkPlayerRecord& record)
{
  // Late joiners get the time of the replay, not of the call.
  const uint64_t now = GetTimestamp();
  for (const BufferedRPC& call : m_RPCBuffer)
    if (!SendEngineRPC(call.name.c_str(), &call.parameters, record.address, &now))
      Error(record.proxied ? "Couldn't send buffered RPCs to proxied client" : "Couldn't send buffered RPCs to client");
}

// A client only asks its server to do the removal; any other peer edits its own buffer. A call
// goes only if group, view and player all match, where -1 stands for any player and the unassigned
// view ID for any view. For example, player -1, the unassigned view and a mask with only group 3's
// bit remove group 3's calls from everyone.
void NetworkManager::RemoveRPCs(int32_t player, const NetworkViewID& viewID, uint32_t groupMask)
{
  if (IsClient())
  {
    BitStream message;
    // The proxy's id has to come before the command's own id. The fields after it are written as
    // player, view, mask, and whoever reads the message must take them in that order.
    if (IsClientThroughProxy())
      message.Write(static_cast<uint8_t>(ID_PROXY_CLIENT_MESSAGE));
    message.Write(static_cast<uint8_t>(ID_REMOVE_RPCS));
    message.Write(player);
    viewID.Write(message);
    message.Write(groupMask);
    if (SendToSystem(message, m_ServerAddress))
      NetLog("Sent remove RPCs player command to server");
    else
      NetError("Failed to send remove RPCs command to network");
    return;
  }
  const NetworkViewID any = NetworkViewID::GetUnassignedViewID();
  int32_t removed = 0;
  std::erase_if(m_RPCBuffer, [&](const BufferedRPC& call) {
    const bool match = (groupMask & GroupBit(call.group)) != 0 && (viewID == any || call.viewID == viewID) &&
                       (player == -1 || call.playerID == player);
    if (match)
    {
      NetLog("RPC %s with %s, player ID %d and group %d, removed from RPC buffer.", call.name.c_str(),
             call.viewID.ToString().c_str(), call.playerID, call.group);
      ++removed;
      // Charged back to the call's own player, since the player argument may be -1. The min calls
      // stop the counters at zero instead of wrapping round: with 10 bytes on record and a 24-byte
      // call, 10 are taken off.
      BufferShare& share = m_RPCBufferShares[call.playerID];
      share.calls -= std::min<size_t>(share.calls, 1);
      share.bytes -= std::min(share.bytes, call.parameters.GetNumberOfBytesUsed());
      // Room has been made, so the next refusal for this player is logged again.
      share.refused = false;
    }
    return match;
  });
  NetLog("%d RPC function were removed with RemoveRPC", removed);
}

// Buffer and shares are cleared together; leftover shares would count calls that no longer exist
// against their players.
void NetworkManager::ClearRPCBuffer()
{
  m_RPCBuffer.clear();
  m_RPCBufferShares.clear();
}

// Tells whether one more call of this size fits the sender's share, without charging it;
// AddRPCToBuffer does that. The server's own calls have no limit, and a peer that isn't a server
// always gets true.
bool NetworkManager::MayBufferRPCFrom(const SystemAddress& sender, size_t bytes)
{
  const int32_t player = GetPlayerID(sender);
  if (!IsServer() || player == m_OwnPlayerID)
    return true;
  BufferShare& share = m_RPCBufferShares[player];
  // The count must be below its limit before the call is added, while the bytes may land exactly
  // on theirs.
  if (share.calls < kMaxBufferedRPCsPerPlayer && share.bytes + bytes <= kMaxBufferedBytesPerPlayer)
    return true;
  // Logged once per run of refusals, so a player that keeps sending can't flood the log.
  // RemoveRPCs or ClearRPCBuffer resets the flag.
  if (!share.refused)
    Error("Buffered RPCs from player %d (%s) refused: its calls in the RPC buffer reached %zu calls or %zu bytes.",
          player, SystemAddressToString(sender).c_str(), kMaxBufferedRPCsPerPlayer, kMaxBufferedBytesPerPlayer);
  share.refused = true;
  return false;
}

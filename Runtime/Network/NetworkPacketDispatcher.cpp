// The network packet dispatcher: every packet the manager takes from the peer
// arrives here with its message id. The kit's connection messages become log
// lines and script events; the engine's own messages (127 to 136) are read
// field by field, each read checked, and refused when the sender may not send
// them (see NetworkManager.h).
#include <cinttypes>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Network/ConnectionTester.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"

namespace
{
  // The relayed client's own message starts after 135 and its address.
  constexpr size_t kRelayedMessageOffset = 7;
  // This is the same timestamp header size used elsewhere. ReceiveRelayedMessage adds it to the
  // offset above to find the real message id behind a timestamp.
  constexpr size_t kTimestampBytes = kTimestampHeaderBytes;

  // Failures the kit reports, with the line each one logs.
  struct RefusalRow
  {
    // ProcessPacket compares this with the packet's id and also passes it to scripts as the
    // failure code.
    uint8_t id;
    const char* text;
  };
  // Each row ends the same way: its text is logged, FailedToConnect gets the id, and the packet is
  // done. The table is searched before the switch in ProcessPacket, so a case added there for one
  // of these ids would never run.
  constexpr RefusalRow kRefusals[] = {
    {ID_NO_FREE_INCOMING_CONNECTIONS, "The system we attempted to connect to is not accepting new connections."},
    {ID_RSA_PUBLIC_KEY_MISMATCH,
     "We preset an RSA public key which does not match what the system we connected to is using."},
    {ID_CONNECTION_BANNED, "We are banned from the system we attempted to connect to."},
  };
}

// Takes in one packet from the peer. It drops empty ones, works out the message id, turns away
// calls and engine messages from unconnected senders, and leaves the rest to ProcessPacket. The
// kit's own messages pass without a guid check, because some of them report on systems that never
// became connected.
void NetworkManager::HandlePacket(const Packet& packet)
{
  // The id is read from the data next, so a packet without bytes has to leave here.
  if (packet.data == nullptr || packet.length == 0)
    return;
  const uint8_t id = MessageIdOf(packet.data, packet.length);
  // Calls and engine messages count only over an established connection:
  // a datagram from outside one could otherwise make a stranger a player.
  if ((id == ID_RPC || id >= ID_FIRST_ENGINE_MESSAGE) && packet.guid == kUnassignedNetworkGuid)
  {
    NetError("Message %d from %s ignored: the sender has no connection with this peer.", id, SenderOf(packet).c_str());
    return;
  }
  ProcessPacket(id, packet);
}

// Without a proxy m_ProxyAddress holds the unassigned address. The first test keeps a sender whose
// address is also unassigned from matching it.
bool NetworkManager::IsFromProxy(const SystemAddress& sender) const
{
  return m_ProxyAddress != kUnassignedSystemAddress && sender == m_ProxyAddress;
}

// The two cases exclude each other: with the proxy in use, a packet straight from the server's
// address does not count, since the traffic is expected through the proxy.
bool NetworkManager::IsFromServerOrProxy(const SystemAddress& sender) const
{
  return m_UseProxy ? IsFromProxy(sender) : sender == m_ServerAddress;
}

// Ends a connection attempt. The flag is cleared before the event, so scripts run with the attempt
// already over, and a player ID that still arrives afterwards is refused by ReceivePlayerID.
void NetworkManager::FailedToConnect(int32_t code)
{
  m_AwaitingPlayerID = false;
  SendScriptEvent(kOnFailedToConnect, code);
}

// Picks the handler for one message id. Short cases are dealt with in place, and the rest go to a
// method of their own. Cases whose handler takes a stream load m_Scratch first, and each case must
// leave it at the position its handler expects.
void NetworkManager::ProcessPacket(uint8_t id, const Packet& packet)
{
  for (const RefusalRow& row : kRefusals)
    if (row.id == id)
    {
      Error("%s", row.text);
      FailedToConnect(id);
      return;
    }
  switch (id)
  {
    case ID_INTERNAL_PING:
      return;
    case ID_RPC:
    {
      // The call packet is handed over whole, id byte included. A non-empty string is the
      // description of what went wrong, and an empty one means there is nothing to log.
      const std::string error = m_Peer->HandleRPCPacket(packet.data, packet.length, packet.systemAddress);
      if (!error.empty())
        NetError("%s", error.c_str());
      return;
    }
    case ID_CONNECTION_REQUEST_ACCEPTED:
      if (IsFromFacilitator(packet.systemAddress))
        FacilitatorAccepted(packet);
      else
        ConnectionAccepted(packet);
      return;
    case ID_CONNECTION_ATTEMPT_FAILED:
      Error("The connection request to %s failed. Are you sure the server can be connected to?", SenderOf(packet).c_str());
      FailedToConnect(id);
      return;
    case ID_ALREADY_CONNECTED:
      NetError("Failed to connect to %s because this system is already connected. This can occur when the network "
               "connection is disconnected too quickly for the remote system to receive the disconnect "
               "notification, for example when using Network.Disconnect(0).",
               SenderOf(packet).c_str());
      FailedToConnect(id);
      return;
    case ID_NEW_INCOMING_CONNECTION:
      IncomingConnection(packet);
      return;
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
      // The order matters: losses that mean nothing to this session are dropped first, then the
      // facilitator's, and only what remains may end a player's or the client's connection.
      if (IsIgnoredLoss(packet.systemAddress))
        return;
      if (IsFromFacilitator(packet.systemAddress))
        FacilitatorLost(packet.systemAddress);
      else
        ConnectionLost(id, packet);
      return;
    case ID_INVALID_PASSWORD:
      // Only the wording depends on the sender. A refusal by the proxy and one by the server both
      // end the attempt.
      Error(IsFromProxy(packet.systemAddress)
              ? "The proxy server is using a password and has refused our connection because we did not set it "
                "correctly."
              : "The remote system is using a password and has refused our connection because we did not set the "
                "correct password.");
      FailedToConnect(id);
      return;
    case ID_MODIFIED_PACKET:
      Error("A packet has been tampered with in transit.");
      return;
    case ID_PONG:
      ReceivePong(packet);
      return;
    case ID_NAT_TARGET_NOT_CONNECTED:
    case ID_NAT_CONNECTION_TO_TARGET_LOST:
    {
      // The facilitator's answers to a punchthrough this client asked for.
      if (!IsFromFacilitator(packet.systemAddress) || !IsConnectingThroughNat())
      {
        NetError("Unhandled message %d from %s", id, SenderOf(packet).c_str());
        return;
      }
      // m_Scratch is one stream shared by the handlers. Loading it replaces what it held, so a
      // handler must finish reading its fields before anything else loads another packet. The
      // skipped byte is the message id.
      m_Scratch.SetData(packet.data, packet.length);
      m_Scratch.IgnoreBytes(1);
      uint64_t target = 0;
      m_Scratch.Read(target);
      const std::string text = NetworkGuidToString(NetworkGuid{target});
      if (id == ID_NAT_TARGET_NOT_CONNECTED)
        Error("NAT target %s not connected to NAT facilitator %s\n", text.c_str(), SenderOf(packet).c_str());
      else
        Error("Connection to target %s lost\n", text.c_str());
      FailedToConnect(id);
      return;
    }
    case ID_NAT_PUNCHTHROUGH_FAILED:
    {
      m_Scratch.SetData(packet.data, packet.length);
      m_Scratch.IgnoreBytes(1);
      bool initiated = false;
      m_Scratch.Read(initiated);
      const std::string text = NetworkGuidToString(packet.guid);
      // The flag tells which side asked for the punchthrough. Only a failure of this client's own
      // request ends a connection attempt; a failed attempt from the other side is just logged.
      if (initiated && IsConnectingThroughNat())
      {
        Error("Initiating NAT punchthrough attempt to target %s failed\n", text.c_str());
        FailedToConnect(id);
      }
      else
        Error("Receiving NAT punchthrough attempt from target %s failed\n", text.c_str());
      return;
    }
    case ID_NAT_PUNCHTHROUGH_SUCCEEDED:
      // Only the punchthrough this client asked for leads to a connect: the
      // path opened to the target it named.
      if (packet.length > 1 && packet.data[1] != 0 && IsConnectingThroughNat() && packet.guid == m_NatTarget)
      {
        NetLog("Successfully performed NAT punchthrough to %s\n", SenderOf(packet).c_str());
        // The address the punchthrough opened replaces the earlier server address, and the connect
        // goes to exactly that address and port. The host text is made without the port because
        // Connect takes the port separately.
        m_ServerAddress = packet.systemAddress;
        const std::string host = SystemAddressToString(packet.systemAddress, false);
        if (!m_Peer->Connect(host.c_str(), packet.systemAddress.port, m_ConnectPassword.data(),
                             m_ConnectPassword.size(), kConnectAttempts, kConnectIntervalMs))
          Error("Failed to connect. This is caused by an incorrect parameters, internal error or too many existing "
                "connections.");
      }
      else
        NetLog("Successfully accepted NAT punchthrough connection from %s\n", SenderOf(packet).c_str());
      return;
    case ID_STATE_UPDATE:
    case ID_STATE_INITIAL:
      // No byte is skipped here, unlike in the cases below: ReceiveStateUpdate reads the id
      // itself, since a timestamp header may stand in front of it. Skipping one would shift every
      // field after it.
      m_Scratch.SetData(packet.data, packet.length);
      ReceiveStateUpdate(m_Scratch, packet.systemAddress);
      return;
    case ID_CLIENT_INIT:
      ReceivePlayerID(packet);
      return;
    case ID_REMOVE_RPCS:
      m_Scratch.SetData(packet.data, packet.length);
      m_Scratch.IgnoreBytes(1);
      ReceiveRemoveRPCs(m_Scratch, packet.systemAddress);
      return;
    case ID_REQUEST_CLIENT_INIT:
      // RegisterClient expects the stream just past the id, at the client's protocol version. The
      // null pointer says that the client is the sender itself and not one behind the proxy.
      m_Scratch.SetData(packet.data, packet.length);
      m_Scratch.IgnoreBytes(1);
      RegisterClient(packet, m_Scratch, nullptr);
      return;
    case ID_PROXY_MESSAGE:
      ReceiveRelayedMessage(packet);
      return;
    case ID_PROXY_SERVER_INIT:
      ReceiveRelayAnswer(packet);
      return;
    default:
      NetError("Unhandled message %d from %s", id, SenderOf(packet).c_str());
      return;
  }
}

// Sends the opening request that fits the new connection. A server asks its proxy for the relay
// service, a client behind a proxy names the server it wants to reach, and a direct client asks
// the server for a player ID.
void NetworkManager::ConnectionAccepted(const Packet& packet)
{
  const SystemAddress sender = packet.systemAddress;
  // This has to come before the plain server test below, which refuses every other acceptance a
  // server gets.
  if (IsFromProxy(sender) && IsServer())
  {
    if (!m_UseProxy)
    {
      Error("Connected to proxy server but proxy support not enabled.");
      return;
    }
    // The proxy's answer comes back under the same id and ends up in ReceiveRelayAnswer, which
    // tells scripts whether the relay service started.
    BitStream request;
    request.Write(static_cast<uint8_t>(ID_PROXY_SERVER_INIT));
    request.Write(uint32_t(1));
    NetLog("Sending init req. to proxy server at %s", SystemAddressToString(sender).c_str());
    if (!SendToSystem(request, sender))
      Error("Failed to send server init to proxy server.");
    return;
  }
  if (IsServer())
  {
    // A server connects only to services; anything else accepting it is not
    // a server this peer asked for.
    NetError("Unhandled message %d from %s", ID_CONNECTION_REQUEST_ACCEPTED, SenderOf(packet).c_str());
    return;
  }
  BitStream request;
  if (m_UseProxy)
  {
    // The proxy needs the server's address in the request, because this connection only leads to
    // the proxy itself.
    request.Write(static_cast<uint8_t>(ID_PROXY_INIT_MESSAGE));
    request.Write(uint32_t(1));
    request.Write(m_ServerAddress);
    // The flag tells the reader whether a length and password bytes follow. A five-byte password
    // is written as true, 5 and the five bytes; without a password there is a single false and the
    // next field follows at once.
    request.Write(!m_ConnectPassword.empty());
    if (!m_ConnectPassword.empty())
    {
      request.Write(static_cast<uint32_t>(m_ConnectPassword.size()));
      request.Write(m_ConnectPassword.data(), m_ConnectPassword.size());
    }
    request.Write(m_UseNat);
    request.Write(uint32_t(1));
    NetLog("Sending init req. to %s, relayed through proxy", SystemAddressToString(m_ServerAddress).c_str());
    if (!SendToSystem(request, sender))
      Error("Failed to send client init to server.");
  }
  else
  {
    // From here on this address decides who counts as the server: IsFromServerOrProxy and
    // ConnectionLost compare senders with it.
    m_ServerAddress = sender;
    // The layout must match the receiving side: ProcessPacket skips the id byte and RegisterClient
    // reads the version after it.
    request.Write(static_cast<uint8_t>(ID_REQUEST_CLIENT_INIT));
    request.Write(kNetworkProtocolVersion);
    if (!SendToSystem(request, sender))
      Error("Failed to send client init to server.");
  }
  NetLog("Connected to %s\n", SenderOf(packet).c_str());
}

// Tells whether a lost connection belongs to a helper service rather than to the session.
// ProcessPacket asks this before it treats a loss as a player's or the server's.
bool NetworkManager::IsIgnoredLoss(const SystemAddress& sender) const
{
  // The master server left behind by a redirect, and the connection tester
  // closing its port test, end nothing of this peer's.
  if (IsServer() && m_PreviousMasterServer != kUnassignedSystemAddress && sender == m_PreviousMasterServer)
    return true;
  return m_ConnectionTester != nullptr && sender == m_ConnectionTester->GetAddress();
}

// Sorts out who has connected. On a server a new connection is only logged; the player record is
// created later, when the client's init request reaches RegisterClient.
void NetworkManager::IncomingConnection(const Packet& packet)
{
  // The connection tester reaching this server's port is the port test's answer.
  if (m_ConnectionTester != nullptr && packet.systemAddress == m_ConnectionTester->GetAddress())
  {
    m_ConnectionTestResult = ConnectionTester::kPublicIPIsConnectable;
    m_ConnectionTester->FinishTest(ConnectionTester::kPublicIPIsConnectable);
    return;
  }
  if (IsServer())
  {
    NetLog("New connection established (%s)", SenderOf(packet).c_str());
    return;
  }
  // A peer that is not a server takes no connections, so the link is closed at once instead of
  // being left open without a purpose.
  m_Peer->CloseConnection(packet.systemAddress, true);
  NetError("New incoming connection but not a server.");
}

// Ends whatever depended on the lost connection: the whole session on a client, one player on a
// server. The id is passed on to a client's scripts as the reason.
void NetworkManager::ConnectionLost(uint8_t id, const Packet& packet)
{
  const SystemAddress sender = packet.systemAddress;
  // The proxy is tested first because a client may lose it before its player ID has arrived, when
  // m_ServerAddress does not yet hold the proxy's address. For a client the session ends with the
  // proxy; a server only logs the loss.
  if (IsFromProxy(sender))
  {
    NetLogFull("Lost connection to proxy server at %s", SenderOf(packet).c_str());
    if (IsClient())
      DisconnectedFromServer(id);
    return;
  }
  if (IsServer())
  {
    // The pointer leads into m_Players, and ClientDisconnected erases from that table. The player
    // ID is therefore logged before that call, and the record must not be used after it.
    const NetworkPlayerRecord* record = FindPlayerRecord(sender);
    // A connection that never sent its init request has no record and
    // nothing to tell scripts about.
    if (record == nullptr)
    {
      NetLog("A connection without a player record closed (%s)", SenderOf(packet).c_str());
      return;
    }
    NetLog("A client has disconnected from this server. Player ID %d, IP %s", record->playerID,
           SenderOf(packet).c_str());
    ClientDisconnected(sender);
    return;
  }
  // A client hears only from its server: a notice from anywhere else must not
  // end its session.
  if (sender != m_ServerAddress)
  {
    NetError("Unhandled message %d from %s", id, SenderOf(packet).c_str());
    return;
  }
  Log("The server has disconnected from the client. Most likely the server has shut down.");
  DisconnectedFromServer(id);
}

void NetworkManager::DisconnectedFromServer(int32_t reason)
{
  // This must be worked out before the fields below are reset. It makes the event fire once: a
  // second notice finds the peer disconnected and not waiting, and stays silent. A client still
  // waiting for its player ID counts as connected.
  const bool wasConnected = m_PeerType != kDisconnected || m_AwaitingPlayerID;
  m_PeerType = kDisconnected;
  m_AwaitingPlayerID = false;
  m_Players.clear();
  if (wasConnected)
    SendScriptEvent(kOnDisconnectedFromServer, reason);
}

// Completes a client's connection. It checks that the answer was awaited and came from the right
// system, reads the fixed fields, sets up the view id allocator and the player table, and only
// then tells scripts.
void NetworkManager::ReceivePlayerID(const Packet& packet)
{
  const SystemAddress sender = packet.systemAddress;
  const bool fromServer = IsFromServerOrProxy(sender);
  // The waiting flag lets one answer through per attempt. A second one would otherwise replace the
  // player ID and the view id batches in the middle of a session.
  if (IsServer() || !m_AwaitingPlayerID || !fromServer)
  {
    NetError("Player ID from %s ignored: it was not expected from that system.", SenderOf(packet).c_str());
    return;
  }
  BitStream& stream = m_Scratch;
  stream.SetData(packet.data, packet.length);
  stream.IgnoreBytes(1);
  uint32_t version = 0;
  int32_t serverPlayer = 0, ownPlayer = 0, batchSize = 0;
  uint32_t batchCount = 0;
  // The order is the one RegisterClient writes: version, the server's player ID, this client's ID,
  // batch size and batch count. Nothing is stored in the manager until all five have been read.
  if (!stream.Read(version) || !stream.Read(serverPlayer) || !stream.Read(ownPlayer) || !stream.Read(batchSize) ||
      !stream.Read(batchCount))
  {
    NetError("Player ID message from %s is too short and was ignored.", SenderOf(packet).c_str());
    return;
  }
  // Allocation needs a batch size of at least 1, and the client's ID must be positive and differ
  // from the server's, or ownership checks could not tell the two apart.
  if (batchSize < 1 || ownPlayer < 1 || ownPlayer == serverPlayer)
  {
    NetError("Player ID message from %s names batch size %d for player %d and was ignored.", SenderOf(packet).c_str(),
             batchSize, ownPlayer);
    return;
  }
  m_OwnPlayerID = ownPlayer;
  // The allocator must know the batch size and both players before batches are fed to it.
  m_Allocator.Initialize(batchSize, m_MinimumAllocatableViewIDs, serverPlayer, ownPlayer);
  // The count comes from the message and is not trusted alone: the loop stops when the stream runs
  // out. A count of 5 followed by two batches feeds those two.
  for (uint32_t i = 0; i < batchCount; ++i)
  {
    uint32_t batch = 0;
    if (!stream.Read(batch))
      break;
    if (!m_Allocator.FeedAvailableBatch(batch))
      NetError("View id batch %u does not fit the view id range and was ignored.", batch);
  }
  // A client's table holds a single record, the server's. Its address is the sender's, which is
  // the proxy's when relaying, so GetPlayerID and IsReceivingEnabled find it for the packets that
  // arrive later.
  NetworkPlayerRecord server;
  server.playerID = serverPlayer;
  server.scopeSlot = 0;
  server.address = sender;
  m_Players.clear();
  m_Players.push_back(server);
  m_PeerType = kClient;
  m_AwaitingPlayerID = false;
  m_SendingGroups = ~0u;
  // Relayed traffic comes from the proxy, so its address takes the server's place for later sender
  // checks.
  if (m_UseProxy)
    m_ServerAddress = m_ProxyAddress;
  MessageData none;
  // The event comes after the ID, allocator, table and peer type are set, so scripts that react to
  // it find a working connection.
  SendScriptEvent(kOnConnectedToServer, none);
  NetLog("Set player ID to %d\n", m_OwnPlayerID);
}

// Makes a connected system a player, for direct clients and for those behind the proxy. It gives
// out an ID, a scope slot and view id batches, answers the client, sends it the buffered calls and
// tells scripts last. The stream must stand at the client's protocol version.
void NetworkManager::RegisterClient(const Packet& packet, BitStream& stream, const SystemAddress* proxiedClient)
{
  const SystemAddress address = proxiedClient != nullptr ? *proxiedClient : packet.systemAddress;
  if (!IsServer())
  {
    NetError("Client init request from %s ignored: this peer is not a server.", SenderOf(packet).c_str());
    return;
  }
  // One address gets one record. A second request would otherwise use up another ID, scope slot
  // and set of batches for the same client.
  if (FindPlayerRecord(address) != nullptr)
  {
    NetError("Repeated client init request from %s ignored.", SystemAddressToString(address).c_str());
    return;
  }
  // IDs count upwards and are not taken back here when a player leaves: if the last one was 3,
  // this client gets 4 even if player 2 has gone.
  const int32_t player = m_LastPlayerID + 1;
  uint32_t version = 0;
  stream.Read(version);
  NetLogFull("Network protocol version %d connected", static_cast<int32_t>(version));
  m_LastPlayerID = player;

  NetworkPlayerRecord record;
  record.playerID = player;
  record.scopeSlot = AllocateScopeSlot();
  record.guidText = NetworkGuidToString(packet.guid);
  record.address = address;
  record.proxied = proxiedClient != nullptr;
  if (record.proxied)
    NetLog("Registering new proxied client %s", SystemAddressToString(address).c_str());

  BitStream answer;
  // The answer travels to the proxy, so it starts with a wrapper id and the address of the client
  // it is meant for. The normal init message follows unchanged.
  if (record.proxied)
  {
    answer.Write(static_cast<uint8_t>(ID_PROXY_SERVER_MESSAGE));
    answer.Write(address);
  }
  const int32_t batchSize = m_Allocator.GetBatchSize();
  std::vector<uint32_t> given;
  // Running out of batches does not refuse the client. If three are wanted and the second
  // allocation fails, the client is registered with one, and the count written below is 1.
  for (int32_t i = 0; i < InitialBatchCount(); ++i)
  {
    const int32_t batch = m_Allocator.AllocateBatch(player);
    if (batch < 0)
    {
      NetError("No view id batch is left for player %d.", player);
      break;
    }
    given.push_back(static_cast<uint32_t>(batch));
  }
  const int32_t batches = static_cast<int32_t>(given.size());
  answer.Write(static_cast<uint8_t>(ID_CLIENT_INIT));
  answer.Write(kNetworkProtocolVersion);
  answer.Write(m_OwnPlayerID);
  answer.Write(player);
  answer.Write(batchSize);
  answer.Write(static_cast<uint32_t>(batches));
  for (uint32_t batch : given)
    answer.Write(batch);
  // The record joins the table before anything is sent or any script runs, so lookups for the new
  // player already succeed.
  m_Players.push_back(record);
  NetLogFull("Allocated %d batches of size %d for player %d", batches, batchSize, player);
  if (SendToSystem(answer, packet.systemAddress))
    NetLog("Sent initalization to player %d", player);
  else
    Error("Failed to send initialization message to new client");
  // Buffered calls go out after the init answer, because the client has to know its player ID
  // first, and before scripts can add calls of their own for the new player.
  SendBufferedRPCs(record);
  SendScriptEvent(kOnPlayerConnected, player);
}

// Reads the header of a state update, checks that the sender may change the view, and hands the
// rest of the stream to it. Direct and relayed updates share this path; the stream must stand at
// the id or at the timestamp before it.
void NetworkManager::ReceiveStateUpdate(BitStream& stream, const SystemAddress& sender)
{
  uint8_t id = 0;
  stream.Read(id);
  // Stays at -1 when the update carries no timestamp. With one, a time of 2500 becomes 2.5.
  double timestamp = -1.0;
  if (id == ID_TIMESTAMP)
  {
    uint64_t time = 0;
    stream.Read(time);
    // Seconds with their milliseconds, as RPC infos and Network.time carry them.
    timestamp = static_cast<double>(time) / 1000.0;
    stream.Read(id);
  }
  NetworkViewID viewID;
  if (!viewID.Read(stream))
  {
    NetError("State update from %s names no view and was ignored.", SystemAddressToString(sender).c_str());
    return;
  }
  NetworkView* view = FindNetworkView(viewID);
  if (view == nullptr)
  {
    NetError("Received state update for view id' %s' but the NetworkView doesn't exist", viewID.ToString().c_str());
    return;
  }
  // This also stops senders without a player record, since IsReceivingEnabled answers false for
  // them.
  if (!IsReceivingEnabled(sender, view->GetGroup()))
  {
    NetLog("Received state update for view '%s' and ignored it because the channel %d is disabled.\n",
           viewID.ToString().c_str(), view->GetGroup());
    return;
  }
  if (IsClient())
  {
    // A client refuses updates for views it owns itself, as its own state is the one that counts
    // there.
    if (view->GetOwnerAddress().binaryAddress != 0)
    {
      NetError("State update for an object this players owns has been received. Packet was ignored.");
      return;
    }
    const bool fromServer = IsFromServerOrProxy(sender);
    if (!fromServer)
    {
      NetError("State update was received from someone else than the server. Packet was ignored. Sender was %s",
               SystemAddressToString(sender).c_str());
      return;
    }
  }
  else if (IsServer() && GetPlayerID(sender) != GetViewIDOwner(viewID))
  {
    NetError("State update for view '%s' from %s, which does not own it. Packet was ignored.",
             viewID.ToString().c_str(), SystemAddressToString(sender).c_str());
    return;
  }
  // The stream now stands just behind the view id, where the view's own data begins.
  view->ReceiveState(stream, timestamp, GetPlayerID(sender), id);
}

void NetworkManager::ReceiveRemoveRPCs(BitStream& stream, const SystemAddress& sender)
{
  int32_t player = 0;
  NetworkViewID viewID;
  uint32_t groups = 0;
  if (!stream.Read(player) || !viewID.Read(stream) || !stream.Read(groups))
  {
    NetError("Remove-RPCs message is too short and was ignored.");
    return;
  }
  // Only a server keeps a buffer, and a client may clear only its own calls:
  // the player it names is replaced by its own id.
  const int32_t sendingPlayer = GetPlayerID(sender);
  if (!IsServer() || sendingPlayer < 0)
  {
    NetError("Remove-RPCs message from %s ignored: it was not expected from that system.",
             SystemAddressToString(sender).c_str());
    return;
  }
  if (player != sendingPlayer)
    NetLog("Remove-RPCs message from player %d named player %d; only its own calls are removed.", sendingPlayer,
           player);
  RemoveRPCs(sendingPlayer, viewID, groups);
}

// The common gate for both kinds of proxy message. On success m_Scratch holds the packet and
// stands just past the id; on failure the caller must return without reading it. The text names
// the message in the log line.
bool NetworkManager::ReadFromProxy(const Packet& packet, const char* what)
{
  if (!IsServer() || !m_UseProxy || !IsFromProxy(packet.systemAddress))
  {
    NetError("%s from %s ignored: it does not come from the proxy server in use.", what, SenderOf(packet).c_str());
    return false;
  }
  m_Scratch.SetData(packet.data, packet.length);
  m_Scratch.IgnoreBytes(1);
  return true;
}

// Unwraps a message the proxy passes on for one of its clients and handles it as if that client
// had sent it. The client's address from the wrapper is used as the sender, so the ordinary
// ownership and player checks still apply.
void NetworkManager::ReceiveRelayedMessage(const Packet& packet)
{
  if (!ReadFromProxy(packet, "Relayed message"))
    return;
  BitStream& stream = m_Scratch;
  SystemAddress client = kUnassignedSystemAddress;
  if (!stream.Read(client) || packet.length <= kRelayedMessageOffset)
  {
    NetError("Relayed message from %s is too short and was ignored.", SenderOf(packet).c_str());
    return;
  }
  // The inner id is only peeked at in the raw bytes. The stream stays in front of it, and each
  // case decides whether to skip it.
  uint8_t inner = packet.data[kRelayedMessageOffset];
  // With a timestamp the real id stands behind the header. A message too short to hold it gives 0
  // instead of a read past the end.
  if (inner == ID_TIMESTAMP)
    inner = packet.length > kRelayedMessageOffset + kTimestampBytes ? packet.data[kRelayedMessageOffset + kTimestampBytes]
                                                                     : 0;
  switch (inner)
  {
    case ID_RPC:
    {
      const std::string error = m_Peer->HandleRPCPacket(packet.data + kRelayedMessageOffset,
                                                        packet.length - kRelayedMessageOffset, client);
      if (!error.empty())
        NetError("Error receiving proxy RPC: %s", error.c_str());
      return;
    }
    case ID_DISCONNECTION_NOTIFICATION:
      NetLog("A proxied client has disconnected from this server. Player ID %d, IP %s", GetPlayerID(client),
             SystemAddressToString(client).c_str());
      ClientDisconnected(client);
      return;
    case ID_REMOVE_RPCS:
      stream.IgnoreBytes(1);
      ReceiveRemoveRPCs(stream, client);
      return;
    case ID_STATE_UPDATE:
    case ID_STATE_INITIAL:
      NetLogFull("State update from client %s, through proxy", SystemAddressToString(client).c_str());
      // The stream is passed on without skipping the id, because ReceiveStateUpdate reads the id
      // and timestamp itself.
      ReceiveStateUpdate(stream, client);
      return;
    case ID_REQUEST_CLIENT_INIT:
    {
      // The relayed request carries the proxy's version ahead of the client's. It must be read
      // here so that RegisterClient finds the client's version next.
      stream.IgnoreBytes(1);
      uint32_t proxyVersion = 0;
      stream.Read(proxyVersion);
      NetLogFull("Proxy version %d", static_cast<int32_t>(proxyVersion));
      // The packet still names the proxy as its sender, which is where the answer must go; the
      // separate address says which client it is for.
      RegisterClient(packet, stream, &client);
      return;
    }
    default:
      NetError("Unhandled relayed message %d from %s", inner, SenderOf(packet).c_str());
      return;
  }
}

// Tells scripts how the request for a relay service ended. A port above 0 means success and is
// kept for GetPort; 0 means the proxy had none to give.
void NetworkManager::ReceiveRelayAnswer(const Packet& packet)
{
  if (!ReadFromProxy(packet, "Relay service answer"))
    return;
  BitStream& stream = m_Scratch;
  uint32_t version = 0;
  uint16_t port = 0;
  stream.Read(version);
  stream.Read(port);
  NetLogFull("Proxy version %d", static_cast<int32_t>(version));
  if (port > 0)
  {
    m_RelayPort = port;
    NetLogFull("Successfully initialized relay service from proxy server. Using port %u.", port);
    // The -2 is also the player number under which GetIPAddress, GetPort and GetGUID describe the
    // proxy; -1 reports the failure.
    SendScriptEvent(kOnServerInitialized, -2);
  }
  else
  {
    NetLogFull("Failed to initialize relay service from proxy server. No available ports reported.");
    SendScriptEvent(kOnServerInitialized, -1);
  }
}

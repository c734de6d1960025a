// The peer's side of a connection's life: the handshake state machine that
// runs inside each ENet connection (hello, welcome, refusals), establishing
// and dropping connections, and handing their messages on.
#include "Platform/NetworkKit/NetworkPeerInternal.h"

#include <algorithm>
#include <cstring>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Runtime/Utilities/LogAssert.h"

// Takes each ENet connection from the transport's connect event through hello and welcome to the
// established phase, and reports how it ends. HandleEvent is the entry: it creates a record for an
// incoming connection, sends the hello for an outgoing one, and hands received packets to
// HandleControl or Deliver by channel. The connections list owns the records while the ENet peer's
// data field holds a bare pointer back, so both must change together. Reports and messages leave
// through the packet queue, and everything here runs with hostLock held.
Connection* NetworkPeer::State::Find(const SystemAddress& a, bool establishedOnly) const
{
  Connection* found = nullptr;
  for (const auto& c : connections)
  {
    if (c->address != a || c->phase == Connection::kClosing)
      continue;
    // An established connection wins even when a handshaking one with the same address comes
    // earlier in the list, so the search goes on after a fallback is found.
    if (c->phase == Connection::kEstablished)
      return c.get();
    if (!establishedOnly && found == nullptr)
      found = c.get();
  }
  return found;
}

// Destroys the record, so c dangles afterwards. Clearing the peer's data first makes later events
// of that slot find null. incomingCount is not touched here, so LeaveEstablished has to run
// before.
void NetworkPeer::State::Remove(Connection* c)
{
  if (c->peer)
    c->peer->data = nullptr;
  connections.erase(std::remove_if(connections.begin(), connections.end(),
                                   [c](const std::unique_ptr<Connection>& p) { return p.get() == c; }),
                    connections.end());
}

// Safe to call twice: the first call moves the phase to kClosing, so a second one cannot lower
// incomingCount again.
void NetworkPeer::State::LeaveEstablished(Connection* c)
{
  if (c->phase == Connection::kEstablished && c->incoming && incomingCount > 0)
    --incomingCount;
  c->phase = Connection::kClosing;
}

void NetworkPeer::State::Drop(Connection* c)
{
  LeaveEstablished(c);
  // Copied out because Remove frees c. The reset tells the remote side nothing and raises no
  // disconnect event here.
  ENetPeer* peer = c->peer;
  Remove(c);
  enet_peer_reset(peer);
}

void NetworkPeer::State::SendControl(Connection* c, const std::vector<uint8_t>& bytes, bool reliable)
{
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet takes over the packet only when the send succeeds; after a failure it is still ours to
  // free.
  if (packet && enet_peer_send(c->peer, kControlChannel, packet) < 0)
    enet_packet_destroy(packet);
}

// Common end of both handshakes. An incoming connection takes its place in incomingCount only
// here, ordinary timeouts replace the window of the connection attempts, and the first ping is due
// at once.
void NetworkPeer::State::Establish(Connection* c, NetworkGuid guid, uint8_t announce)
{
  c->guid = guid;
  c->phase = Connection::kEstablished;
  c->password.clear();
  if (c->incoming)
    ++incomingCount;
  ApplyTimeout(c, timeoutMs);
  c->nextPingAt = owner->GetTime();
  Push(announce, c->address, guid);
}

// Returns 0 to accept, otherwise the id to refuse with. The first failing check decides, so a
// wrong password is reported even when the peer is also full.
uint8_t NetworkPeer::State::JudgeHello(const Protocol::ControlMessage& m) const
{
  // The unassigned GUID marks what comes from outside any connection.
  if (m.protocolVersion != Protocol::kProtocolVersion || m.guid == kUnassignedNetworkGuid)
    return ID_CONNECTION_ATTEMPT_FAILED;
  if (!PasswordsMatch(m.password, password))
    return ID_INVALID_PASSWORD;
  // Compares GUIDs, not addresses, so a second connection from the same system is refused
  // whichever side opened the first.
  for (const auto& other : connections)
    if (other->phase == Connection::kEstablished && other->guid == m.guid)
      return ID_ALREADY_CONNECTED;
  // Counts established connections only. With maxIncoming 4, a hello is accepted at a count of 3
  // and refused at 4; unfinished handshakes take no place.
  if (incomingCount >= maxIncoming)
    return ID_NO_FREE_INCOMING_CONNECTIONS;
  return 0;
}

void NetworkPeer::State::HandleControl(Connection* c, const uint8_t* data, size_t length)
{
  const Protocol::ControlMessage m = Protocol::ParseControl(data, length);
  const bool outgoingHandshake = !c->incoming && c->phase == Connection::kAwaitingWelcome;
  switch (m.kind)
  {
    case Protocol::kHello:
      if (c->incoming && c->phase == Connection::kAwaitingHello)
      {
        if (const uint8_t reason = JudgeHello(m))
        {
          SendControl(c, Protocol::WriteRefuse(reason), true);
          c->phase = Connection::kClosing;
          // Disconnects only after the queued refusal has gone out; an immediate disconnect would
          // discard it. The record stays, as kClosing, until the disconnect event removes it.
          enet_peer_disconnect_later(c->peer, kDisconnectRefused);
          return;
        }
        SendControl(c, Protocol::WriteWelcome(owner->GetGuid(), c->address), true);
        c->seenAs = m.seenAddress;
        Establish(c, m.guid, ID_NEW_INCOMING_CONNECTION);
        return;
      }
      break;
    case Protocol::kWelcome:
      if (outgoingHandshake)
      {
        c->seenAs = m.seenAddress;
        Establish(c, m.guid, ID_CONNECTION_REQUEST_ACCEPTED);
        return;
      }
      break;
    case Protocol::kRefuse:
      if (outgoingHandshake)
      {
        const uint8_t r = m.refuseReason;
        // The reason byte comes from the remote side and would become a report id in our queue, so
        // a value outside these four turns into the general failure.
        const bool known = r == ID_ALREADY_CONNECTED || r == ID_NO_FREE_INCOMING_CONNECTIONS ||
                           r == ID_INVALID_PASSWORD || r == ID_CONNECTION_ATTEMPT_FAILED;
        Push(known ? r : static_cast<uint8_t>(ID_CONNECTION_ATTEMPT_FAILED), c->address, kUnassignedNetworkGuid);
        // Set before the disconnect event arrives, so that HandleEvent does not report the same
        // failure a second time.
        c->phase = Connection::kClosing;
        enet_peer_disconnect(c->peer, kDisconnectRefused);
        return;
      }
      break;
    case Protocol::kPing:
      if (c->phase == Connection::kEstablished)
        SendControl(c, Protocol::WritePong(m.pingTime, owner->GetTime()), false);
      return;
    case Protocol::kPong:
      if (c->phase == Connection::kEstablished)
      {
        const uint64_t now = owner->GetTime();
        // Only an answer to a ping of ours that is not from the future counts.
        if (m.pingTime > now || now - m.pingTime > 0x7FFFFFFFu)
          return;
        // The bound above keeps this within int32_t, so a measured ping is never negative and -1
        // can go on meaning none yet.
        const uint32_t rtt = static_cast<uint32_t>(now - m.pingTime);
        c->lastPing = static_cast<int32_t>(rtt);
        if (c->lowestPing < 0 || c->lastPing < c->lowestPing)
          c->lowestPing = c->lastPing;
        // With an offset held from a 40 ms round trip, a 55 ms sample is ignored until the held
        // one is over 60000 ms old, while another 40 ms sample replaces it at once.
        if (!c->hasClockOffset || rtt <= c->clockOffsetRtt || now - c->clockOffsetAt > kClockOffsetLifetimeMs)
        {
          c->hasClockOffset = true;
          // Assumes the answer was written halfway through the round trip: ping sent at 1000,
          // answered at 1040, remote time 5020 gives 5020 - 1020 = 4000. For a remote clock behind
          // ours the unsigned difference wraps and the cast makes it negative.
          c->clockOffset = static_cast<int64_t>(m.responderTime - (m.pingTime + rtt / 2));
          c->clockOffsetRtt = rtt;
          c->clockOffsetAt = now;
        }
      }
      return;
    case Protocol::kInvalid:
      break;
  }
  // Anything else before the handshake is over ends the connection.
  if (c->phase == Connection::kEstablished || c->phase == Connection::kClosing)
    return;
  // An incoming connection was not announced before its hello was accepted, so it goes without a
  // report.
  if (outgoingHandshake)
    Push(ID_CONNECTION_ATTEMPT_FAILED, c->address, kUnassignedNetworkGuid);
  Drop(c);
}

void NetworkPeer::State::Deliver(Connection* c, const uint8_t* data, size_t length)
{
  if (!MayArriveAsData(MessageIdOf(data, length)))
  {
    if (!c->warnedAboutReportIds)
    {
      c->warnedAboutReportIds = true;
      WarningString(FormatString("Dropped messages from %s that carry the network layer's own report ids.",
                                 SystemAddressToString(c->address).c_str())
                      .c_str());
    }
    return;
  }
  // A copy is needed because HandleEvent destroys the ENet packet as soon as this returns.
  Packet* p = AllocatePacket(length);
  std::memcpy(p->data, data, length);
  p->systemAddress = c->address;
  p->guid = c->guid;
  // Moves the sender's time onto our clock in the copy: a stamp of 5020 with offset 4000 becomes
  // 1020. Until a pong has given an offset, the stamp stays in the sender's time.
  if (length >= kTimestampHeaderBytes && data[0] == ID_TIMESTAMP && c->hasClockOffset)
    StoreBigEndian64(p->data + 1, LoadBigEndian64(data + 1) - static_cast<uint64_t>(c->clockOffset));
  // Passes ownership on; the packet may already be freed on return if the sender's share is full.
  PushFromSender(p);
}

void NetworkPeer::State::HandleEvent(const ENetEvent& e)
{
  Connection* c = static_cast<Connection*>(e.peer->data);
  switch (e.type)
  {
    case ENET_EVENT_TYPE_CONNECT:
      if (c != nullptr)
      {
        if (c->phase == Connection::kConnecting)
        {
          // From here the handshake is limited in real time by RunTimers, no longer by the
          // attempts on the peer's clock.
          c->handshakeDeadline = GetNetworkTimeMs() + timeoutMs;
          SendControl(c, Protocol::WriteHello(owner->GetGuid(), c->address, c->password), true);
          c->phase = Connection::kAwaitingWelcome;
        }
        return;
      }
      {
        auto fresh = std::make_unique<Connection>();
        fresh->peer = e.peer;
        fresh->address = ToSystemAddress(e.peer->address);
        fresh->incoming = true;
        fresh->phase = Connection::kAwaitingHello;
        fresh->handshakeDeadline = GetNetworkTimeMs() + timeoutMs;
        // Stays valid after the move below, since moving the unique_ptr, or growing the list,
        // leaves the record where it is.
        e.peer->data = fresh.get();
        ApplyTimeout(fresh.get(), timeoutMs);
        connections.push_back(std::move(fresh));
      }
      return;
    case ENET_EVENT_TYPE_RECEIVE:
      if (c != nullptr)
      {
        // Data that arrives before the connection is established is discarded without ending the
        // handshake.
        if (e.channelID == kControlChannel)
          HandleControl(c, e.packet->data, e.packet->dataLength);
        else if (c->phase == Connection::kEstablished && e.packet->dataLength > 0)
          Deliver(c, e.packet->data, e.packet->dataLength);
      }
      // Reached on each path, also when HandleControl has dropped the connection, so c must not be
      // used here.
      enet_packet_destroy(e.packet);
      return;
    case ENET_EVENT_TYPE_DISCONNECT:
      if (c == nullptr)
        return;
      // A transport slot that is still connecting takes packets of any
      // session, so a resend meant for an earlier connection that held the
      // slot (its disconnect, or its answer to an older request) ends the
      // attempt. Before the transport's own timeout nothing else does: the
      // attempt goes on as if unanswered.
      if (c->phase == Connection::kConnecting && !c->incoming && c->attemptsLeft > 0 &&
          GetNetworkTimeMs() < c->transportGivesUpAt && AttemptAgain(c))
        return;
      // Only the orderly code counts as a notification; a timeout, which carries 0, is a lost
      // connection. A record in kClosing gets no report.
      if (c->phase == Connection::kEstablished)
        Push(e.data == kDisconnectOrderly ? ID_DISCONNECTION_NOTIFICATION : ID_CONNECTION_LOST, c->address, c->guid);
      else if (!c->incoming && (c->phase == Connection::kConnecting || c->phase == Connection::kAwaitingWelcome))
        Push(ID_CONNECTION_ATTEMPT_FAILED, c->address, kUnassignedNetworkGuid);
      // Must come before Remove, or an established incoming connection would keep its place in
      // incomingCount for good.
      LeaveEstablished(c);
      Remove(c);
      return;
    case ENET_EVENT_TYPE_NONE:
      return;
  }
}

#include "Platform/NetworkKit/NetworkPeer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <enet/enet.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkKitProtocol.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace Protocol = NetworkKitProtocol;

namespace
{
  // ENet channels: the kit's control messages, then per ordering channel one
  // for reliable ordered and one for unreliable sequenced traffic, then one
  // for reliable traffic, so it never waits behind an ordered stream.
  constexpr uint8_t kControlChannel = 0;
  constexpr uint8_t kFirstOrderedChannel = 1;
  constexpr uint8_t kFirstSequencedChannel = kFirstOrderedChannel + NetworkPeer::kOrderingChannels;
  constexpr uint8_t kReliableChannel = kFirstSequencedChannel + NetworkPeer::kOrderingChannels;
  constexpr size_t kChannelCount = kReliableChannel + 1;

  // The data of ENet's disconnect command. A silent peer times out with 0.
  constexpr enet_uint32 kDisconnectOrderly = 1;
  constexpr enet_uint32 kDisconnectRefused = 2;

  // Pings right after a connection is made, to get a clock offset quickly.
  constexpr uint32_t kInitialPings = 3;
  constexpr uint32_t kInitialPingIntervalMs = 200;
  // A clock offset measured over a slower round trip replaces a better one
  // only when that one is older than this.
  constexpr uint64_t kClockOffsetLifetimeMs = 60000;
  // All unacknowledged traffic and half-finished fragments of a connection.
  constexpr size_t kMaxWaitingBytes = 4 * NetworkPeer::kMaxMessageBytes;
  // Unconnected pings awaiting their pong; an older one gives way to a new one.
  constexpr size_t kMaxSentPings = 64;

  std::once_flag s_EnetInitialized;
  bool s_EnetReady = false;

  SystemAddress ToSystemAddress(const ENetAddress& a) { return SystemAddress{a.host, a.port}; }
  ENetAddress ToEnetAddress(const SystemAddress& a)
  {
    ENetAddress e;
    e.host = a.binaryAddress;
    e.port = a.port;
    return e;
  }

  uint64_t LoadBigEndian64(const uint8_t* p)
  {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v = (v << 8) | p[i];
    return v;
  }

  void StoreBigEndian64(uint8_t* p, uint64_t v)
  {
    for (int i = 7; i >= 0; --i, v >>= 8)
      p[i] = static_cast<uint8_t>(v);
  }

  // Takes as long for a wrong first byte as for a wrong last one.
  bool PasswordsMatch(const std::string& a, const std::string& b)
  {
    unsigned diff = a.size() == b.size() ? 0u : 1u;
    for (size_t i = 0; i < a.size(); ++i)
    {
      const uint8_t other = i < b.size() ? static_cast<uint8_t>(b[i]) : 0;
      diff |= static_cast<unsigned>(static_cast<uint8_t>(a[i]) ^ other);
    }
    return diff == 0;
  }

struct Connection
{
  enum Phase { kConnecting, kAwaitingWelcome, kAwaitingHello, kEstablished, kClosing };

  ENetPeer* peer = nullptr;
  SystemAddress address = kUnassignedSystemAddress;
  NetworkGuid guid = kUnassignedNetworkGuid;
  // This peer's address as the other side saw it in the handshake.
  SystemAddress seenAs = kUnassignedSystemAddress;
  Phase phase = kConnecting;
  bool incoming = false;
  uint64_t handshakeDeadline = 0;  // real ms
  // An outgoing connection the transport has not made yet asks again on the
  // peer's clock, a fixed interval apart, until its attempts run out.
  uint32_t attemptsLeft = 0;
  uint32_t attemptIntervalMs = 0;
  uint64_t nextAttemptAt = 0;      // peer clock
  uint64_t transportGivesUpAt = 0; // real ms: the transport's own timeout of the attempts
  std::string password;
  int32_t lastPing = -1;
  int32_t lowestPing = -1;
  uint32_t pingsSent = 0;
  uint64_t nextPingAt = 0;         // peer clock
  bool hasClockOffset = false;
  int64_t clockOffset = 0;         // remote clock minus ours
  uint32_t clockOffsetRtt = 0;
  uint64_t clockOffsetAt = 0;
  bool warnedAboutReportIds = false;
};

// A packet as the queue holds it: the bytes it counts against its sender's
// share of the queue (0 for the kit's own reports, which are never dropped).
struct QueuedPacket : Packet
{
  size_t counted;
};

uint64_t SenderKey(const SystemAddress& a)
{
  return (uint64_t(a.binaryAddress) << 16) | a.port;
}
}

struct NetworkPeer::State
{
  NetworkPeer* owner = nullptr;
  mutable Mutex hostLock;  // the host, the connections and the settings
  ENetHost* host = nullptr;
  Thread thread;
  uint32_t sleepMs = 1;
  std::vector<std::unique_ptr<Connection>> connections;
  uint32_t maxIncoming = 0;
  uint32_t incomingCount = 0;
  std::string password;
  uint32_t timeoutMs = NetworkPeer::kDefaultTimeoutMs;
  bool occasionalPing = false;

  Mutex queueLock;
  std::deque<Packet*> queue;
  // Per sender, the bytes of its messages waiting in the queue, and the
  // senders whose messages are being dropped for passing the bound (warned
  // about once, until their share drains).
  std::unordered_map<uint64_t, size_t> queuedBytes;
  std::unordered_set<uint64_t> overflowing;

  // Unconnected pings sent and not yet answered: only their pongs count.
  struct SentPing
  {
    SystemAddress to;
    uint64_t time;
  };
  std::deque<SentPing> sentPings;

  RPCMap rpcs;
  Mutex pluginLock;
  std::vector<NetworkPlugin*> plugins;

  // Wakes the service thread from its wait when a send is queued, so a
  // message leaves at once instead of at the end of the wait. Only a thread
  // that is waiting (or about to) is woken: one write per idle period, not
  // one per message.
  int wakeFd = -1;
  std::atomic<bool> waiting{false};
  void Wake()
  {
    if (waiting.exchange(false, std::memory_order_acq_rel))
    {
      const uint64_t one = 1;
      [[maybe_unused]] ssize_t written = write(wakeFd, &one, sizeof one);
    }
  }

  // --- with hostLock held ----------------------------------------------------
  Connection* Find(const SystemAddress& a, bool establishedOnly) const;
  void Remove(Connection* c);
  void LeaveEstablished(Connection* c);
  void Drop(Connection* c);
  void SendControl(Connection* c, const std::vector<uint8_t>& bytes, bool reliable);
  void Establish(Connection* c, NetworkGuid guid, uint8_t announce);
  void ApplyTimeout(Connection* c, uint32_t ms);
  bool AttemptAgain(Connection* c);
  void Service();
  void HandleEvent(const ENetEvent& e);
  void HandleControl(Connection* c, const uint8_t* data, size_t length);
  uint8_t JudgeHello(const Protocol::ControlMessage& m) const;
  void Deliver(Connection* c, const uint8_t* data, size_t length);
  void RunTimers();
  bool HandleUnconnected();
  void SendDatagram(const SystemAddress& to, const std::vector<uint8_t>& bytes);

  // --- any lock ---------------------------------------------------------------
  void Push(Packet* p);
  void Push(uint8_t id, const SystemAddress& from, NetworkGuid guid);
  // A message a system sent, counted against its share of the queue; dropped
  // with a warning past kMaxQueuedBytesPerSender.
  void PushFromSender(Packet* p);
  // Takes a popped packet off its sender's share.
  void Uncount(const Packet* p);
  void ClearQueue();

  static void* ServiceThread(void* self);
};

// The intercept hook gets only the host: the service round says whose it is.
static thread_local NetworkPeer::State* t_ServicingPeer = nullptr;

static Packet* AllocatePacket(size_t length)
{
  QueuedPacket* p = new (::operator new(sizeof(QueuedPacket) + length)) QueuedPacket{};
  p->data = reinterpret_cast<uint8_t*>(p + 1);
  p->length = static_cast<uint32_t>(length);
  p->bitSize = static_cast<uint32_t>(length * 8);
  p->systemAddress = kUnassignedSystemAddress;
  p->guid = kUnassignedNetworkGuid;
  return p;
}

static int InterceptDatagram(ENetHost* host, ENetEvent*)
{
  NetworkPeer::State* s = t_ServicingPeer;
  if (s == nullptr || s->host != host)
    return 0;
  return s->HandleUnconnected() ? 1 : 0;
}

// --- State ------------------------------------------------------------------

// How long the attempts still to come last, capped so that a script's large
// count cannot overflow the transport's limit.
static uint32_t RemainingAttemptsWindow(const Connection& c)
{
  return static_cast<uint32_t>(
    std::min<uint64_t>(uint64_t(c.attemptIntervalMs) * (uint64_t(c.attemptsLeft) + 1), UINT32_MAX));
}

Connection* NetworkPeer::State::Find(const SystemAddress& a, bool establishedOnly) const
{
  Connection* found = nullptr;
  for (const auto& c : connections)
  {
    if (c->address != a || c->phase == Connection::kClosing)
      continue;
    if (c->phase == Connection::kEstablished)
      return c.get();
    if (!establishedOnly && found == nullptr)
      found = c.get();
  }
  return found;
}

void NetworkPeer::State::Remove(Connection* c)
{
  if (c->peer)
    c->peer->data = nullptr;
  connections.erase(std::remove_if(connections.begin(), connections.end(),
                                   [c](const std::unique_ptr<Connection>& p) { return p.get() == c; }),
                    connections.end());
}

void NetworkPeer::State::LeaveEstablished(Connection* c)
{
  if (c->phase == Connection::kEstablished && c->incoming && incomingCount > 0)
    --incomingCount;
  c->phase = Connection::kClosing;
}

void NetworkPeer::State::Drop(Connection* c)
{
  LeaveEstablished(c);
  ENetPeer* peer = c->peer;
  Remove(c);
  enet_peer_reset(peer);
}

void NetworkPeer::State::SendControl(Connection* c, const std::vector<uint8_t>& bytes, bool reliable)
{
  ENetPacket* packet = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  if (packet && enet_peer_send(c->peer, kControlChannel, packet) < 0)
    enet_packet_destroy(packet);
}

void NetworkPeer::State::ApplyTimeout(Connection* c, uint32_t ms)
{
  // A limit of 1 lets ENet give up as soon as traffic has gone unanswered
  // for the minimum, whatever its own retry count.
  enet_peer_timeout(c->peer, 1, ms, ms);
}

bool NetworkPeer::State::AttemptAgain(Connection* c)
{
  // A fresh request rather than the transport's own resend, whose back-off
  // doubles: the remote side sees one request per interval.
  enet_peer_reset(c->peer);
  c->peer->data = nullptr;
  ENetAddress address = ToEnetAddress(c->address);
  ENetPeer* peer = enet_host_connect(host, &address, kChannelCount, 0);
  if (peer == nullptr)
    return false;
  c->peer = peer;
  peer->data = c;
  --c->attemptsLeft;
  ApplyTimeout(c, RemainingAttemptsWindow(*c));
  c->transportGivesUpAt = GetNetworkTimeMs() + RemainingAttemptsWindow(*c);
  c->nextAttemptAt = owner->GetTime() + c->attemptIntervalMs;
  return true;
}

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

uint8_t NetworkPeer::State::JudgeHello(const Protocol::ControlMessage& m) const
{
  // The unassigned GUID marks what comes from outside any connection.
  if (m.protocolVersion != Protocol::kProtocolVersion || m.guid == kUnassignedNetworkGuid)
    return ID_CONNECTION_ATTEMPT_FAILED;
  if (!PasswordsMatch(m.password, password))
    return ID_INVALID_PASSWORD;
  for (const auto& other : connections)
    if (other->phase == Connection::kEstablished && other->guid == m.guid)
      return ID_ALREADY_CONNECTED;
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
        const bool known = r == ID_ALREADY_CONNECTED || r == ID_NO_FREE_INCOMING_CONNECTIONS ||
                           r == ID_INVALID_PASSWORD || r == ID_CONNECTION_ATTEMPT_FAILED;
        Push(known ? r : static_cast<uint8_t>(ID_CONNECTION_ATTEMPT_FAILED), c->address, kUnassignedNetworkGuid);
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
        const uint32_t rtt = static_cast<uint32_t>(now - m.pingTime);
        c->lastPing = static_cast<int32_t>(rtt);
        if (c->lowestPing < 0 || c->lastPing < c->lowestPing)
          c->lowestPing = c->lastPing;
        if (!c->hasClockOffset || rtt <= c->clockOffsetRtt || now - c->clockOffsetAt > kClockOffsetLifetimeMs)
        {
          c->hasClockOffset = true;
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
  Packet* p = AllocatePacket(length);
  std::memcpy(p->data, data, length);
  p->systemAddress = c->address;
  p->guid = c->guid;
  if (length >= kTimestampHeaderBytes && data[0] == ID_TIMESTAMP && c->hasClockOffset)
    StoreBigEndian64(p->data + 1, LoadBigEndian64(data + 1) - static_cast<uint64_t>(c->clockOffset));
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
        e.peer->data = fresh.get();
        ApplyTimeout(fresh.get(), timeoutMs);
        connections.push_back(std::move(fresh));
      }
      return;
    case ENET_EVENT_TYPE_RECEIVE:
      if (c != nullptr)
      {
        if (e.channelID == kControlChannel)
          HandleControl(c, e.packet->data, e.packet->dataLength);
        else if (c->phase == Connection::kEstablished && e.packet->dataLength > 0)
          Deliver(c, e.packet->data, e.packet->dataLength);
      }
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
      if (c->phase == Connection::kEstablished)
        Push(e.data == kDisconnectOrderly ? ID_DISCONNECTION_NOTIFICATION : ID_CONNECTION_LOST, c->address, c->guid);
      else if (!c->incoming && (c->phase == Connection::kConnecting || c->phase == Connection::kAwaitingWelcome))
        Push(ID_CONNECTION_ATTEMPT_FAILED, c->address, kUnassignedNetworkGuid);
      LeaveEstablished(c);
      Remove(c);
      return;
    case ENET_EVENT_TYPE_NONE:
      return;
  }
}

void NetworkPeer::State::RunTimers()
{
  const uint64_t realNow = GetNetworkTimeMs();
  const uint64_t now = owner->GetTime();
  for (size_t i = 0; i < connections.size();)
  {
    Connection* c = connections[i].get();
    if (c->phase == Connection::kConnecting && now >= c->nextAttemptAt)
    {
      if (c->attemptsLeft == 0 || !AttemptAgain(c))
      {
        Push(ID_CONNECTION_ATTEMPT_FAILED, c->address, kUnassignedNetworkGuid);
        Drop(c);
        continue;
      }
    }
    // Until the transport connects, the attempts above decide; the transport's
    // own timeout stands behind them should the peer's clock stop.
    const bool handshaking = c->phase == Connection::kAwaitingWelcome || c->phase == Connection::kAwaitingHello;
    if (handshaking && realNow >= c->handshakeDeadline)
    {
      if (!c->incoming)
        Push(ID_CONNECTION_ATTEMPT_FAILED, c->address, kUnassignedNetworkGuid);
      Drop(c);
      continue;
    }
    if (c->phase == Connection::kEstablished && now >= c->nextPingAt &&
        (occasionalPing || c->pingsSent < kInitialPings))
    {
      SendControl(c, Protocol::WritePing(now), false);
      ++c->pingsSent;
      c->nextPingAt = now + (c->pingsSent < kInitialPings ? kInitialPingIntervalMs : kOccasionalPingIntervalMs);
    }
    ++i;
  }
}

void NetworkPeer::State::SendDatagram(const SystemAddress& to, const std::vector<uint8_t>& bytes)
{
  ENetAddress address = ToEnetAddress(to);
  ENetBuffer buffer;
  buffer.data = const_cast<uint8_t*>(bytes.data());
  buffer.dataLength = bytes.size();
  enet_socket_send(host->socket, &address, &buffer, 1);
}

bool NetworkPeer::State::HandleUnconnected()
{
  const Protocol::UnconnectedMessage m = Protocol::ParseUnconnected(host->receivedData, host->receivedDataLength);
  if (m.kind == Protocol::kNotOurs)
    return false;
  const SystemAddress from = ToSystemAddress(host->receivedAddress);
  switch (m.kind)
  {
    case Protocol::kUnconnectedPing:
      if (!m.onlyReplyIfAcceptingIncomingConnections || incomingCount < maxIncoming)
        SendDatagram(from, Protocol::WriteUnconnectedPong(m.time));
      break;
    case Protocol::kUnconnectedPong:
    {
      // Only the answer to a ping of ours, once.
      const auto sent = std::find_if(sentPings.begin(), sentPings.end(),
                                     [&](const SentPing& ping) { return ping.to == from && ping.time == m.time; });
      if (sent == sentPings.end())
        break;
      sentPings.erase(sent);
      Packet* p = AllocatePacket(kTimestampHeaderBytes);
      p->data[0] = ID_PONG;
      StoreBigEndian64(p->data + 1, m.time);
      p->systemAddress = from;
      Push(p);
      break;
    }
    case Protocol::kUnconnectedData:
      // The transport's own ids never come from outside a connection, and
      // engine messages only from a system this peer has a connection with
      // (made or under way): a stranger's datagram reaches nothing.
      if (m.payload[0] >= ID_FIRST_ENGINE_MESSAGE && Find(from, false) != nullptr)
      {
        Packet* p = AllocatePacket(m.payloadLength);
        std::memcpy(p->data, m.payload, m.payloadLength);
        p->systemAddress = from;
        PushFromSender(p);
      }
      break;
    default:
      break;
  }
  return true;
}

void NetworkPeer::State::Service()
{
  t_ServicingPeer = this;
  ENetEvent event;
  int result = enet_host_service(host, &event, 0);
  while (result > 0)
  {
    HandleEvent(event);
    result = enet_host_check_events(host, &event);
  }
  RunTimers();
  enet_host_flush(host);
  t_ServicingPeer = nullptr;
}

void* NetworkPeer::State::ServiceThread(void* self)
{
  State* s = static_cast<State*>(self);
  pollfd fds[2] = {{s->host->socket, POLLIN, 0}, {s->wakeFd, POLLIN, 0}};
  while (!s->thread.IsQuitSignaled())
  {
    poll(fds, 2, static_cast<int>(s->sleepMs));
    if (fds[1].revents & POLLIN)
    {
      uint64_t count;
      [[maybe_unused]] ssize_t got = read(s->wakeFd, &count, sizeof count);
    }
    Mutex::AutoLock lock(s->hostLock);
    s->Service();
    // Set while the lock is held: a send queued after this round wakes the
    // wait, one queued before it went out in this round's flush.
    s->waiting.store(true, std::memory_order_release);
  }
  return nullptr;
}

void NetworkPeer::State::Push(Packet* p)
{
  Mutex::AutoLock lock(queueLock);
  queue.push_back(p);
}

void NetworkPeer::State::Push(uint8_t id, const SystemAddress& from, NetworkGuid guid)
{
  Packet* p = AllocatePacket(1);
  p->data[0] = id;
  p->systemAddress = from;
  p->guid = guid;
  Push(p);
}

void NetworkPeer::State::PushFromSender(Packet* p)
{
  QueuedPacket* q = static_cast<QueuedPacket*>(p);
  const uint64_t key = SenderKey(p->systemAddress);
  const size_t cost = sizeof(QueuedPacket) + p->length;
  bool warn = false;
  {
    Mutex::AutoLock lock(queueLock);
    size_t& queued = queuedBytes[key];
    if (queued + cost <= NetworkPeer::kMaxQueuedBytesPerSender)
    {
      queued += cost;
      q->counted = cost;
      queue.push_back(p);
      return;
    }
    warn = overflowing.insert(key).second;
  }
  if (warn)
    WarningString(FormatString("Dropped messages from %s: more than %zu bytes of its messages wait to be received.",
                               SystemAddressToString(p->systemAddress).c_str(), NetworkPeer::kMaxQueuedBytesPerSender)
                    .c_str());
  ::operator delete(p);
}

void NetworkPeer::State::Uncount(const Packet* p)
{
  const size_t counted = static_cast<const QueuedPacket*>(p)->counted;
  if (counted == 0)
    return;
  const uint64_t key = SenderKey(p->systemAddress);
  const auto found = queuedBytes.find(key);
  if (found == queuedBytes.end())
    return;
  found->second -= std::min(found->second, counted);
  if (found->second == 0)
  {
    queuedBytes.erase(found);
    overflowing.erase(key);
  }
}

void NetworkPeer::State::ClearQueue()
{
  Mutex::AutoLock lock(queueLock);
  for (Packet* p : queue)
    ::operator delete(p);
  queue.clear();
  queuedBytes.clear();
  overflowing.clear();
}

// --- NetworkPeer ----------------------------------------------------------------

NetworkPeer::NetworkPeer(NetworkClock clock, void* clockUserData)
  : m_Clock(clock), m_ClockUserData(clockUserData), m_Guid(GenerateNetworkGuid()), m_State(std::make_unique<State>())
{
  m_State->owner = this;
  m_State->thread.SetName("BrimoNetworkPeer");
  std::call_once(s_EnetInitialized, [] { s_EnetReady = enet_initialize() == 0; });
}

NetworkPeer::~NetworkPeer()
{
  Shutdown(0);
}

uint64_t NetworkPeer::GetTime() const
{
  return m_Clock ? m_Clock(m_ClockUserData) : GetNetworkTimeMs();
}

bool NetworkPeer::Startup(uint32_t maxConnections, uint16_t listenPort, uint32_t threadSleepMs)
{
  State& s = *m_State;
  Mutex::AutoLock lock(s.hostLock);
  if (s.host != nullptr || !s_EnetReady || maxConnections == 0 || maxConnections > ENET_PROTOCOL_MAXIMUM_PEER_ID)
    return false;
  ENetAddress address;
  address.host = ENET_HOST_ANY;
  address.port = listenPort;
  s.host = enet_host_create(&address, maxConnections, kChannelCount, 0, 0);
  if (s.host == nullptr)
    return false;
  s.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (s.wakeFd < 0)
  {
    enet_host_destroy(s.host);
    s.host = nullptr;
    return false;
  }
  s.host->intercept = InterceptDatagram;
  s.host->maximumPacketSize = kMaxMessageBytes;
  s.host->maximumWaitingData = kMaxWaitingBytes;
  s.sleepMs = threadSleepMs;
  s.incomingCount = 0;
  s.thread.Run(&State::ServiceThread, &s);
  return true;
}

void NetworkPeer::Shutdown(uint32_t blockDurationMs)
{
  State& s = *m_State;
  {
    Mutex::AutoLock lock(s.hostLock);
    if (s.host == nullptr)
      return;
    for (size_t i = 0; i < s.connections.size();)
    {
      Connection* c = s.connections[i].get();
      if (c->phase != Connection::kEstablished)
      {
        if (c->phase != Connection::kClosing)
        {
          s.Drop(c);
          continue;
        }
      }
      else
      {
        s.LeaveEstablished(c);
        if (blockDurationMs > 0)
          enet_peer_disconnect(c->peer, kDisconnectOrderly);
        else
        {
          // Sent once, at once; nobody waits for it to arrive.
          ENetPeer* peer = c->peer;
          s.Remove(c);
          enet_peer_disconnect_now(peer, kDisconnectOrderly);
          continue;
        }
      }
      ++i;
    }
  }
  // The service thread takes in the acknowledgements; closed connections
  // leave the list as they arrive.
  const uint64_t end = GetNetworkTimeMs() + blockDurationMs;
  while (blockDurationMs > 0 && GetNetworkTimeMs() < end)
  {
    {
      Mutex::AutoLock lock(s.hostLock);
      if (s.connections.empty())
        break;
    }
    Thread::Sleep(0.001);
  }
  s.thread.SignalQuit();
  s.waiting.store(true);
  s.Wake();
  s.thread.WaitForExit(true);
  Mutex::AutoLock lock(s.hostLock);
  close(s.wakeFd);
  s.wakeFd = -1;
  for (const auto& c : s.connections)
    c->peer->data = nullptr;
  s.connections.clear();
  enet_host_destroy(s.host);
  s.host = nullptr;
  s.incomingCount = 0;
  s.sentPings.clear();
  s.ClearQueue();
}

bool NetworkPeer::IsActive() const
{
  Mutex::AutoLock lock(m_State->hostLock);
  return m_State->host != nullptr;
}

uint16_t NetworkPeer::GetListenPort() const
{
  Mutex::AutoLock lock(m_State->hostLock);
  return m_State->host ? m_State->host->address.port : 0;
}

bool NetworkPeer::Connect(const char* host, uint16_t port, const char* password, size_t passwordLength,
                          uint32_t attempts, uint32_t intervalMs)
{
  if (passwordLength > NetworkKitProtocol::kMaxPasswordLength || (password == nullptr && passwordLength > 0))
    return false;
  SystemAddress target;
  if (!ResolveSystemAddress(host, port, target) || port == 0)
    return false;
  State& s = *m_State;
  Mutex::AutoLock lock(s.hostLock);
  if (s.host == nullptr || s.Find(target, false) != nullptr)
    return false;
  ENetAddress address = ToEnetAddress(target);
  ENetPeer* peer = enet_host_connect(s.host, &address, kChannelCount, 0);
  if (peer == nullptr)
    return false;
  auto c = std::make_unique<Connection>();
  c->peer = peer;
  c->address = target;
  c->password.assign(password ? password : "", passwordLength);
  c->attemptIntervalMs = std::max<uint32_t>(1, intervalMs);
  c->attemptsLeft = std::max<uint32_t>(1, attempts) - 1;
  c->nextAttemptAt = GetTime() + c->attemptIntervalMs;
  peer->data = c.get();
  s.ApplyTimeout(c.get(), RemainingAttemptsWindow(*c));
  c->transportGivesUpAt = GetNetworkTimeMs() + RemainingAttemptsWindow(*c);
  s.connections.push_back(std::move(c));
  return true;
}

void NetworkPeer::CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification)
{
  State& s = *m_State;
  Mutex::AutoLock lock(s.hostLock);
  Connection* c = s.host ? s.Find(target, false) : nullptr;
  if (c == nullptr)
    return;
  if (sendDisconnectionNotification && c->phase == Connection::kEstablished)
  {
    // After what was sent before it: an immediate disconnect would drop the
    // queued messages, and the other side would see the notice without them
    // (a welcome among them, and the notice would read as a failed attempt).
    s.LeaveEstablished(c);
    enet_peer_disconnect_later(c->peer, kDisconnectOrderly);
    s.Wake();
    return;
  }
  s.Drop(c);
}

bool NetworkPeer::IsConnected(const SystemAddress& target) const
{
  Mutex::AutoLock lock(m_State->hostLock);
  return m_State->Find(target, true) != nullptr;
}

uint32_t NetworkPeer::GetConnectionCount() const
{
  Mutex::AutoLock lock(m_State->hostLock);
  uint32_t count = 0;
  for (const auto& c : m_State->connections)
    count += c->phase == Connection::kEstablished ? 1 : 0;
  return count;
}

NetworkGuid NetworkPeer::GetGuidFromSystemAddress(const SystemAddress& target) const
{
  Mutex::AutoLock lock(m_State->hostLock);
  const Connection* c = m_State->Find(target, true);
  return c ? c->guid : kUnassignedNetworkGuid;
}

SystemAddress NetworkPeer::GetExternalAddress(const SystemAddress& target) const
{
  Mutex::AutoLock lock(m_State->hostLock);
  if (target != kUnassignedSystemAddress)
  {
    const Connection* c = m_State->Find(target, true);
    return c ? c->seenAs : kUnassignedSystemAddress;
  }
  for (const auto& c : m_State->connections)
    if (c->phase == Connection::kEstablished)
      return c->seenAs;
  return kUnassignedSystemAddress;
}

void NetworkPeer::SetMaximumIncomingConnections(uint32_t count)
{
  Mutex::AutoLock lock(m_State->hostLock);
  m_State->maxIncoming = count;
}

uint32_t NetworkPeer::GetMaximumIncomingConnections() const
{
  Mutex::AutoLock lock(m_State->hostLock);
  return m_State->maxIncoming;
}

bool NetworkPeer::SetIncomingPassword(const char* password, size_t length)
{
  if (length > NetworkKitProtocol::kMaxPasswordLength || (password == nullptr && length > 0))
    return false;
  Mutex::AutoLock lock(m_State->hostLock);
  m_State->password.assign(password ? password : "", length);
  return true;
}

std::string NetworkPeer::GetIncomingPassword() const
{
  Mutex::AutoLock lock(m_State->hostLock);
  return m_State->password;
}

void NetworkPeer::SetTimeoutTime(uint32_t timeoutMs, const SystemAddress& target)
{
  State& s = *m_State;
  Mutex::AutoLock lock(s.hostLock);
  const bool all = target == kUnassignedSystemAddress;
  if (all)
    s.timeoutMs = timeoutMs;
  for (const auto& c : s.connections)
    if (c->phase == Connection::kEstablished && (all || c->address == target))
      s.ApplyTimeout(c.get(), timeoutMs);
}

void NetworkPeer::SetOccasionalPing(bool enabled)
{
  Mutex::AutoLock lock(m_State->hostLock);
  m_State->occasionalPing = enabled;
}

int32_t NetworkPeer::GetLastPing(const SystemAddress& target) const
{
  Mutex::AutoLock lock(m_State->hostLock);
  const Connection* c = m_State->Find(target, true);
  return c ? c->lastPing : -1;
}

int32_t NetworkPeer::GetLowestPing(const SystemAddress& target) const
{
  Mutex::AutoLock lock(m_State->hostLock);
  const Connection* c = m_State->Find(target, true);
  return c ? c->lowestPing : -1;
}

void NetworkPeer::InitializeSecurity()
{
  WarningString("InitializeSecurity: this network layer has no encryption; connections stay unencrypted.");
}

bool NetworkPeer::Send(const uint8_t* data, size_t length, PacketPriority, PacketReliability reliability,
                       uint32_t orderingChannel, const SystemAddress& target, bool broadcast)
{
  if (data == nullptr || length == 0 || length > kMaxMessageBytes || orderingChannel >= kOrderingChannels)
    return false;
  uint8_t channel;
  enet_uint32 flags;
  switch (reliability)
  {
    case RELIABLE_ORDERED: channel = static_cast<uint8_t>(kFirstOrderedChannel + orderingChannel); flags = ENET_PACKET_FLAG_RELIABLE; break;
    case UNRELIABLE_SEQUENCED: channel = static_cast<uint8_t>(kFirstSequencedChannel + orderingChannel); flags = 0; break;
    case RELIABLE: channel = kReliableChannel; flags = ENET_PACKET_FLAG_RELIABLE; break;
    default: return false;
  }
  State& s = *m_State;
  Mutex::AutoLock lock(s.hostLock);
  if (s.host == nullptr)
    return false;
  ENetPacket* packet = enet_packet_create(data, length, flags);
  if (packet == nullptr)
    return false;
  bool sent = false;
  if (broadcast)
  {
    for (const auto& c : s.connections)
      if (c->phase == Connection::kEstablished && c->address != target)
        sent = enet_peer_send(c->peer, channel, packet) == 0 || sent;
  }
  else if (Connection* c = s.Find(target, true))
    sent = enet_peer_send(c->peer, channel, packet) == 0;
  // Queued sends hold references; a packet nobody took is freed here.
  if (packet->referenceCount == 0)
    enet_packet_destroy(packet);
  if (sent)
    s.Wake();
  return sent;
}

bool NetworkPeer::Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability,
                       uint32_t orderingChannel, const SystemAddress& target, bool broadcast)
{
  return Send(stream.GetData(), stream.GetNumberOfBytesUsed(), priority, reliability, orderingChannel, target, broadcast);
}

bool NetworkPeer::Ping(const char* host, uint16_t port, bool onlyReplyIfAcceptingIncomingConnections)
{
  SystemAddress target;
  if (!ResolveSystemAddress(host, port, target) || port == 0)
    return false;
  Mutex::AutoLock lock(m_State->hostLock);
  if (m_State->host == nullptr)
    return false;
  const uint64_t now = GetTime();
  std::deque<State::SentPing>& sent = m_State->sentPings;
  if (sent.size() >= kMaxSentPings)
    sent.pop_front();
  sent.push_back(State::SentPing{target, now});
  m_State->SendDatagram(target, NetworkKitProtocol::WriteUnconnectedPing(now, onlyReplyIfAcceptingIncomingConnections));
  return true;
}

bool NetworkPeer::SendUnconnected(const SystemAddress& target, const uint8_t* data, size_t length)
{
  if (data == nullptr || length == 0 || length > ENET_HOST_DEFAULT_MTU || data[0] < ID_FIRST_ENGINE_MESSAGE)
    return false;
  Mutex::AutoLock lock(m_State->hostLock);
  if (m_State->host == nullptr)
    return false;
  m_State->SendDatagram(target, NetworkKitProtocol::WriteUnconnectedData(data, length));
  return true;
}

bool NetworkPeer::RegisterAsRemoteProcedureCall(const char* name, RPCFunction function, void* userData)
{
  return m_State->rpcs.Register(name, function, userData);
}

bool NetworkPeer::UnregisterAsRemoteProcedureCall(const char* name)
{
  return m_State->rpcs.Unregister(name);
}

bool NetworkPeer::RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
                      uint32_t orderingChannel, const SystemAddress& target, bool broadcast, const uint64_t* includedTimestamp,
                      uint8_t relayId, const SystemAddress& relayTarget)
{
  BitStream message;
  if (!NetworkRPC::WriteCall(message, name, parameters, includedTimestamp, relayId, relayTarget))
    return false;
  return Send(message, priority, reliability, orderingChannel, target, broadcast);
}

std::string NetworkPeer::HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender)
{
  return m_State->rpcs.Handle(data, length, sender, this);
}

Packet* NetworkPeer::Receive()
{
  while (Packet* p = ReceiveIgnoreRPC())
  {
    if (!NetworkRPC::IsCall(p->data, p->length))
      return p;
    const std::string error = HandleRPCPacket(p->data, p->length, p->systemAddress);
    DeallocatePacket(p);
    if (!error.empty())
      WarningString(error.c_str());
  }
  return nullptr;
}

void NetworkPeer::AttachPlugin(NetworkPlugin* plugin)
{
  Mutex::AutoLock lock(m_State->pluginLock);
  if (plugin && std::find(m_State->plugins.begin(), m_State->plugins.end(), plugin) == m_State->plugins.end())
    m_State->plugins.push_back(plugin);
}

void NetworkPeer::DetachPlugin(NetworkPlugin* plugin)
{
  Mutex::AutoLock lock(m_State->pluginLock);
  auto& plugins = m_State->plugins;
  plugins.erase(std::remove(plugins.begin(), plugins.end(), plugin), plugins.end());
}

void NetworkPeer::PushPacket(const uint8_t* data, size_t length, const SystemAddress& from, NetworkGuid guid)
{
  if (data == nullptr || length == 0)
    return;
  Packet* p = AllocatePacket(length);
  std::memcpy(p->data, data, length);
  p->systemAddress = from;
  p->guid = guid;
  m_State->Push(p);
}

Packet* NetworkPeer::ReceiveIgnoreRPC()
{
  State& s = *m_State;
  // The plugin lock is held while plugins run: a plugin may send and push
  // packets, but not attach or detach from inside its calls.
  Mutex::AutoLock pluginLock(s.pluginLock);
  for (NetworkPlugin* plugin : s.plugins)
    plugin->Update(*this);
  for (;;)
  {
    Packet* p = nullptr;
    {
      Mutex::AutoLock lock(s.queueLock);
      if (s.queue.empty())
        return nullptr;
      p = s.queue.front();
      s.queue.pop_front();
      s.Uncount(p);
    }
    const bool kept = std::any_of(s.plugins.begin(), s.plugins.end(),
                                  [&](NetworkPlugin* plugin) { return plugin->OnReceive(*this, *p); });
    if (!kept)
      return p;
    DeallocatePacket(p);
  }
}

size_t NetworkPeer::GetWaitingPacketCount() const
{
  Mutex::AutoLock lock(m_State->queueLock);
  return m_State->queue.size();
}

void NetworkPeer::DeallocatePacket(Packet* packet)
{
  ::operator delete(packet);
}

/*
 * Runs one network endpoint whose ENet host is shared between the caller's threads and a service
 * thread. Connections, settings and the host are guarded by hostLock, waiting packets by queueLock
 * and the plugin list by pluginLock. Sends are queued on ENet under hostLock and the service
 * thread is then woken to carry them out; what arrives waits in the queue until a Receive call
 * passes it through the plugins. Startup must succeed before anything can be sent, and Shutdown
 * joins the thread before it frees what the thread uses.
 */
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkPeerInternal.h"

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

namespace
{
  // ENet is initialized once per process, by the first peer constructed; if that fails, Startup
  // returns false for every peer.
  std::once_flag s_EnetInitialized;
  bool s_EnetReady = false;
}

NetworkPeer::NetworkPeer(NetworkClock clock, void* clockUserData)
  : m_Clock(clock), m_ClockUserData(clockUserData), m_Guid(GenerateNetworkGuid()), m_State(std::make_unique<State>())
{
  m_State->owner = this;
  m_State->thread.SetName("BrimoNetworkPeer");
  std::call_once(s_EnetInitialized, [] { s_EnetReady = enet_initialize() == 0; });
}

NetworkPeer::~NetworkPeer()
{
  // Joins the service thread before m_State goes away under it. On a peer that was never started
  // this returns at once.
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
  // ENet's peer ids are 12 bits wide, which caps the number of connections a host can hold.
  if (s.host != nullptr || !s_EnetReady || maxConnections == 0 || maxConnections > ENET_PROTOCOL_MAXIMUM_PEER_ID)
    return false;
  ENetAddress address;
  address.host = ENET_HOST_ANY;
  address.port = listenPort;
  s.host = enet_host_create(&address, maxConnections, kChannelCount, 0, 0);
  if (s.host == nullptr)
    return false;
  s.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  // The host exists by now, so it is destroyed again; a host left set would make the peer look
  // active and the next Startup fail.
  if (s.wakeFd < 0)
  {
    enet_host_destroy(s.host);
    s.host = nullptr;
    return false;
  }
  // The hook and the limits are in place before the thread starts, so no traffic is serviced
  // without them.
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
    // The index moves on only past connections that stay in the list; Drop and Remove take theirs
    // out, and the next one slides into its place. With a block time of 0 and the phases
    // connecting, established, closing, i stays 0 for the first two and ends at 1, with the
    // closing one left for the clear below.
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
          // Removing the connection ends c, so the ENet peer is copied out first and disconnected
          // afterwards.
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
  // Measured with GetNetworkTimeMs and not the peer's own clock, so a supplied clock that stands
  // still cannot stretch the wait. The lock is held only for the check, which leaves the service
  // thread free to work between polls.
  while (blockDurationMs > 0 && GetNetworkTimeMs() < end)
  {
    {
      Mutex::AutoLock lock(s.hostLock);
      if (s.connections.empty())
        break;
    }
    Thread::Sleep(0.001);
  }
  // The quit signal comes before the wake, so the woken thread finds it. The lock is not held
  // while joining: a thread waiting for it could never exit.
  s.thread.SignalQuit();
  s.waiting.store(true);
  s.Wake();
  s.thread.WaitForExit(true);
  Mutex::AutoLock lock(s.hostLock);
  // The thread is gone from here on, so the descriptor, the connections and the host can be freed.
  // The ENet peers' back pointers are cleared before the connections they point to.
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
  // The name is resolved before the lock is taken, so a slow lookup does not hold up the service
  // thread or other callers.
  SystemAddress target;
  if (!ResolveSystemAddress(host, port, target) || port == 0)
    return false;
  State& s = *m_State;
  Mutex::AutoLock lock(s.hostLock);
  // With false, Find also matches connections that are not established, so a second Connect to the
  // same system is refused while the first is under way.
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
  // enet_host_connect already accounts for the first attempt, so the default 12 attempts leave 11,
  // the next one due 500 ms from now. Zero attempts count as one, and a zero interval as 1 ms.
  c->attemptIntervalMs = std::max<uint32_t>(1, intervalMs);
  c->attemptsLeft = std::max<uint32_t>(1, attempts) - 1;
  c->nextAttemptAt = GetTime() + c->attemptIntervalMs;
  // The pointer stays good after the move into the list below, since only the unique_ptr moves and
  // not the Connection.
  peer->data = c.get();
  s.ApplyTimeout(c.get(), RemainingAttemptsWindow(*c));
  // Kept on GetNetworkTimeMs, while nextAttemptAt runs on the peer's own clock; the two must not
  // be compared.
  c->transportGivesUpAt = GetNetworkTimeMs() + RemainingAttemptsWindow(*c);
  s.connections.push_back(std::move(c));
  return true;
}

void NetworkPeer::HoldWakes()
{
  m_State->wakeHolds.fetch_add(1, std::memory_order_acq_rel);
}

void NetworkPeer::ReleaseWakes()
{
  State& s = *m_State;
  // A release without a hold leaves the count alone.
  int32_t holds = s.wakeHolds.load(std::memory_order_acquire);
  // A failed exchange reloads holds, so after the loop it is the count before this release. With
  // two holds the first release sees 2 and stays quiet; the second sees 1 and wakes the thread if
  // a wake was noted. Clearing the note in the same step keeps it to one wake.
  while (holds > 0 && !s.wakeHolds.compare_exchange_weak(holds, holds - 1, std::memory_order_acq_rel))
  {
  }
  if (holds == 1 && s.wakeNoted.exchange(false, std::memory_order_acq_rel))
    s.WakeNow();
}

void NetworkPeer::CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification)
{
  State& s = *m_State;
  Mutex::AutoLock lock(s.hostLock);
  // Attempts still under way are found too; those have no session to say goodbye to and are
  // dropped below.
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
  // The unassigned address stands for "no target" and picks the first established connection in
  // list order.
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
  // Taken by length, so zero bytes inside the password are kept.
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
  // Without a target the value becomes the default and is applied to every established connection;
  // with one, only that connection changes and the default stays. Connections still being made are
  // passed over, as Connect gave them a timeout that fits their attempts.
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
  // Ordered and sequenced messages get an ENet channel per ordering channel, so a lost message on
  // one does not hold up the others. RELIABLE messages share one channel whatever orderingChannel
  // says, though it must still be in range.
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
  // ENet copies the bytes with these flags, so the caller may reuse its buffer once Send returns.
  ENetPacket* packet = enet_packet_create(data, length, flags);
  if (packet == nullptr)
    return false;
  bool sent = false;
  if (broadcast)
  {
    // All receivers share one packet through its reference count. The send stands left of the "or"
    // so that it runs for each connection even after one has succeeded; the result is true if at
    // least one took it.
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
  // Makes room by forgetting the oldest ping, so the record stays bounded when answers do not
  // come.
  if (sent.size() >= kMaxSentPings)
    sent.pop_front();
  // The same time goes into the record and the datagram, so the time a pong echoes can be matched
  // to a ping sent from here.
  sent.push_back(State::SentPing{target, now});
  m_State->SendDatagram(target, NetworkKitProtocol::WriteUnconnectedPing(now, onlyReplyIfAcceptingIncomingConnections));
  return true;
}

bool NetworkPeer::SendUnconnected(const SystemAddress& target, const uint8_t* data, size_t length)
{
  // The first byte must be an engine message id, so the kit's own reports cannot be sent this way.
  if (data == nullptr || length == 0 || length > ENET_HOST_DEFAULT_MTU || data[0] < ID_FIRST_ENGINE_MESSAGE)
    return false;
  Mutex::AutoLock lock(m_State->hostLock);
  if (m_State->host == nullptr)
    return false;
  // True means the datagram was handed on, not that it arrived.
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
  // A call that cannot be written is given up before anything is sent.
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
  // Goes on past calls until a packet for the caller turns up or the queue is empty, so one
  // Receive may run many handlers. The plugin lock is released when ReceiveIgnoreRPC returns, so
  // handlers run without it.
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
  // A plugin attached twice would be updated and asked twice, so a repeat is ignored, as is null.
  if (plugin && std::find(m_State->plugins.begin(), m_State->plugins.end(), plugin) == m_State->plugins.end())
    m_State->plugins.push_back(plugin);
}

void NetworkPeer::DetachPlugin(NetworkPlugin* plugin)
{
  // Waits for a ReceiveIgnoreRPC on another thread to finish, so once this returns the plugin is
  // no longer being called and may be destroyed.
  Mutex::AutoLock lock(m_State->pluginLock);
  auto& plugins = m_State->plugins;
  plugins.erase(std::remove(plugins.begin(), plugins.end(), plugin), plugins.end());
}

void NetworkPeer::PushPacket(const uint8_t* data, size_t length, const SystemAddress& from, NetworkGuid guid)
{
  if (data == nullptr || length == 0)
    return;
  // The bytes are copied, so the caller keeps its buffer. The packet passes through the plugins
  // like a received one, the plugin that pushed it included.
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
      // Held only to take one packet out, not while plugins run, since they may push packets of
      // their own.
      Mutex::AutoLock lock(s.queueLock);
      if (s.queue.empty())
        return nullptr;
      p = s.queue.front();
      s.queue.pop_front();
      // Gives the sender its share of the queue back as the packet leaves, not when the caller
      // deallocates it.
      s.Uncount(p);
    }
    // Stops at the first plugin that keeps the packet; those attached later do not see it.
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
  // Counts calls and packets that a plugin may yet keep, so Receive can return null although this
  // was above zero.
  return m_State->queue.size();
}

// Frees a single block and runs no destructor, so packets must come from the kit's own allocation.
// Null is harmless.
void NetworkPeer::DeallocatePacket(Packet* packet)
{
  ::operator delete(packet);
}

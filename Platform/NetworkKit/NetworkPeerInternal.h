#pragma once
// What the parts of NetworkPeer share: the channel layout and limits, one
// connection's record, the queued packet and the peer's state with its
// service-thread operations. Only NetworkPeer*.cpp include it: the handshake,
// the timers, the unconnected traffic, the service thread and its queue, and
// the public API each have a file of their own.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <enet/enet.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#include "Platform/NetworkKit/NetworkKitProtocol.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

namespace NetworkPeerInternal
{
  namespace Protocol = NetworkKitProtocol;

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

  inline SystemAddress ToSystemAddress(const ENetAddress& a) { return SystemAddress{a.host, a.port}; }
  inline ENetAddress ToEnetAddress(const SystemAddress& a)
  {
    ENetAddress e;
    e.host = a.binaryAddress;
    e.port = a.port;
    return e;
  }

  inline uint64_t LoadBigEndian64(const uint8_t* p)
  {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
      v = (v << 8) | p[i];
    return v;
  }

  inline void StoreBigEndian64(uint8_t* p, uint64_t v)
  {
    for (int i = 7; i >= 0; --i, v >>= 8)
      p[i] = static_cast<uint8_t>(v);
  }

  // Takes as long for a wrong first byte as for a wrong last one.
  inline bool PasswordsMatch(const std::string& a, const std::string& b)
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

  inline uint64_t SenderKey(const SystemAddress& a)
  {
  return (uint64_t(a.binaryAddress) << 16) | a.port;
  }

  // How long the attempts still to come last, capped so that a script's large
  // count cannot overflow the transport's limit.
  inline uint32_t RemainingAttemptsWindow(const Connection& c)
  {
    return static_cast<uint32_t>(
      std::min<uint64_t>(uint64_t(c.attemptIntervalMs) * (uint64_t(c.attemptsLeft) + 1), UINT32_MAX));
  }

  Packet* AllocatePacket(size_t length);
  // ENet's intercept hook: unconnected datagrams of the peer being serviced.
  int InterceptDatagram(ENetHost* host, ENetEvent* event);
}

using namespace NetworkPeerInternal;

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
  // While held (HoldWakes), a wake is only noted; the last release makes it.
  std::atomic<int32_t> wakeHolds{0};
  std::atomic<bool> wakeNoted{false};
  void Wake()
  {
    if (wakeHolds.load(std::memory_order_acquire) > 0)
    {
      wakeNoted.store(true, std::memory_order_release);
      return;
    }
    WakeNow();
  }
  void WakeNow()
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

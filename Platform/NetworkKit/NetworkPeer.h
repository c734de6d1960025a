#pragma once
// NetworkPeer: one endpoint of the engine's network traffic, over ENet.
//
// A peer listens on one UDP port, connects to other peers and accepts them,
// sends messages reliable ordered, unreliable sequenced or reliable, and hands
// every received message and every connection event to the caller as a
// Packet whose first byte is a message id (MessageIdentifiers.h). Inside each
// ENet connection the kit runs a handshake of its own (WIRE.md) carrying the
// incoming password, the peers' GUIDs and the protocol version; it yields
//   14 accepted / 17 new incoming on success,
//   16 already connected, 18 no free incoming connections, 23 invalid
//      password to the side that connected,
//   15 when a connect gets no answer in time,
//   19 when the other side closed the connection and said so, 20 when it
//      went silent.
// Unconnected datagrams share the socket through ENet's intercept hook: a
// ping is answered with a pong, and the pong to a ping of ours is delivered
// as 28; engine datagrams from a system this peer has a connection with
// arrive as packets with the unassigned GUID.
//
// What a peer refuses: engine messages from a connection that has not passed
// the handshake, malformed kit messages (dropped, the connection closed when
// it has not passed the handshake yet), passwords over 255 bytes, ENet
// packets over kMaxMessageBytes, a hello carrying the unassigned GUID, data
// from a connection whose id is one the kit reports itself (MayArriveAsData;
// one warning per connection), pongs to pings it did not send, unconnected
// engine datagrams from strangers, and a sender's messages past
// kMaxQueuedBytesPerSender waiting to be received (one warning until its
// share drains). A Packet always has the length it was sent with; a message
// whose first byte is 27 and that holds the 8-byte time gets that time
// rewritten to this peer's clock.
//
// Threads: every peer runs one service thread of its own while started; all
// public operations may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Platform/NetworkKit/NetworkTypes.h"

class BitStream;

struct Packet
{
  SystemAddress systemAddress;
  // The sender's; the unassigned GUID for what came from outside an
  // established connection (unconnected datagrams, failed connects).
  NetworkGuid guid;
  uint32_t length;     // bytes in data
  uint32_t bitSize;    // length * 8
  uint8_t* data;
};

enum PacketPriority : int32_t
{
  SYSTEM_PRIORITY = 0,
  HIGH_PRIORITY = 1,
  MEDIUM_PRIORITY = 2,
  LOW_PRIORITY = 3
};

enum PacketReliability : int32_t
{
  UNRELIABLE_SEQUENCED = 1,
  RELIABLE = 2,
  RELIABLE_ORDERED = 3
};

class NetworkPeer;

// A plugin sees the packets a peer hands over before the caller does, on the
// thread that receives, and may keep some for itself (NAT punchthrough, NAT
// type detection, the lightweight database client).
class NetworkPlugin
{
public:
  virtual ~NetworkPlugin() = default;
  // True: the packet was the plugin's and is not handed over.
  virtual bool OnReceive(NetworkPeer& peer, const Packet& packet) = 0;
  // Once per Receive call, before any packet, for the plugin's timers.
  virtual void Update(NetworkPeer&) {}
};

class NetworkPeer
{
public:
  static constexpr uint32_t kOrderingChannels = 4;
  static constexpr size_t kMaxMessageBytes = 1024 * 1024;
  // What one sender's messages may take while they wait to be received (the
  // caller paused, or slower than the sender): each counts its length and
  // the packet's own size.
  static constexpr size_t kMaxQueuedBytesPerSender = 8 * kMaxMessageBytes;
  static constexpr uint32_t kDefaultTimeoutMs = 10000;
  static constexpr uint32_t kOccasionalPingIntervalMs = 5000;

  // clock null: GetNetworkTimeMs.
  explicit NetworkPeer(NetworkClock clock = nullptr, void* clockUserData = nullptr);
  ~NetworkPeer();
  NetworkPeer(const NetworkPeer&) = delete;
  NetworkPeer& operator=(const NetworkPeer&) = delete;

  // Opens the socket on the port (0: one the system picks; any local
  // address) with room for maxConnections connections, and starts the
  // service thread, which waits at most threadSleepMs for traffic between
  // its rounds. False when the socket cannot be opened or the peer runs.
  bool Startup(uint32_t maxConnections, uint16_t listenPort, uint32_t threadSleepMs = 1);
  // Closes every connection and the socket. With a block time the others
  // are told and their acknowledgements awaited up to that many ms; with 0
  // the notices go out once, unconfirmed. Undelivered packets are dropped.
  void Shutdown(uint32_t blockDurationMs);
  bool IsActive() const;
  // The port the socket is bound to; 0 when not started.
  uint16_t GetListenPort() const;
  NetworkGuid GetGuid() const { return m_Guid; }

  // Starts a connection to a dotted address or host name. False when the
  // peer is not started, the host does not resolve, the password is longer
  // than 255 bytes, or a connection to that system exists or is under way.
  // The result arrives as a packet. The request is sent again every intervalMs
  // of the peer's clock; once all attempts go unanswered it fails (15),
  // attempts * intervalMs after the first.
  bool Connect(const char* host, uint16_t port, const char* password, size_t passwordLength,
               uint32_t attempts = 12, uint32_t intervalMs = 500);
  // Closes one connection: with the notification the other side gets 19,
  // without it the connection is dropped here and the other side loses it (20).
  void CloseConnection(const SystemAddress& target, bool sendDisconnectionNotification);
  bool IsConnected(const SystemAddress& target) const;
  uint32_t GetConnectionCount() const;
  NetworkGuid GetGuidFromSystemAddress(const SystemAddress& target) const;
  // This peer's address as the other side of the established connection saw
  // it when the connection was made (a NAT's public side, say); without a
  // target, as the first established connection saw it. Unassigned when
  // there is no such connection. The other side says it: trust it no further
  // than that side.
  SystemAddress GetExternalAddress(const SystemAddress& target = kUnassignedSystemAddress) const;

  void SetMaximumIncomingConnections(uint32_t count);
  uint32_t GetMaximumIncomingConnections() const;
  // At most 255 bytes; a longer password is refused (false) and the old one kept.
  bool SetIncomingPassword(const char* password, size_t length);
  std::string GetIncomingPassword() const;
  // Inactivity after which a connection counts as lost (20); applies to
  // connections made from now on and, with a target, to that one.
  void SetTimeoutTime(uint32_t timeoutMs, const SystemAddress& target = kUnassignedSystemAddress);
  // Regular pings on every connection, which keep the clock offsets that
  // timestamps are converted with current. One ping always goes out when a
  // connection is made.
  void SetOccasionalPing(bool enabled);
  // Round trip of the last ping answered on the connection in ms, -1 unknown.
  int32_t GetLastPing(const SystemAddress& target) const;
  // The shortest round trip seen on the connection, -1 unknown. Half of it
  // bounds the error of the clock offset timestamps are converted with.
  int32_t GetLowestPing(const SystemAddress& target) const;
  // There is no encryption in this kit: logs that connections stay
  // unencrypted and changes nothing.
  void InitializeSecurity();

  // Between these, sends queue without waking the service thread; the last
  // release wakes it once if anything was sent, so a burst of messages (a
  // state pass) costs one wake and one flush instead of one each. Nested
  // holds count; every hold needs its release. Meant for the thread that
  // sends: a send from another thread during a hold may wait for the service
  // thread's next round (at most its sleep time).
  void HoldWakes();
  void ReleaseWakes();
  // Holds the wakes of a peer for a scope.
  class ScopedWakeHold
  {
  public:
    explicit ScopedWakeHold(NetworkPeer& peer) : m_Peer(peer) { m_Peer.HoldWakes(); }
    ~ScopedWakeHold() { m_Peer.ReleaseWakes(); }
    ScopedWakeHold(const ScopedWakeHold&) = delete;
    ScopedWakeHold& operator=(const ScopedWakeHold&) = delete;

  private:
    NetworkPeer& m_Peer;
  };

  // Sends to one connected system, or with broadcast to every connected
  // system but that one. False when nothing was sent (no such connection,
  // empty or oversized message, ordering channel out of range, peer stopped).
  // ENet has no priorities: messages go out in the order they were sent.
  bool Send(const uint8_t* data, size_t length, PacketPriority priority, PacketReliability reliability,
            uint32_t orderingChannel, const SystemAddress& target, bool broadcast);
  bool Send(const BitStream& stream, PacketPriority priority, PacketReliability reliability,
            uint32_t orderingChannel, const SystemAddress& target, bool broadcast);

  // An unconnected ping; the answer arrives as 28 from that system with the
  // time sent. False when not started or the host does not resolve.
  bool Ping(const char* host, uint16_t port, bool onlyReplyIfAcceptingIncomingConnections);
  // One engine datagram outside any connection (its first byte an engine
  // message id); the receiver gets it as a packet with the unassigned GUID.
  bool SendUnconnected(const SystemAddress& target, const uint8_t* data, size_t length);

  // --- Remote procedure calls (NetworkRPC.h) ---------------------------------
  // The handler that calls by this name run; false for a bad name or a null
  // function.
  bool RegisterAsRemoteProcedureCall(const char* name, RPCFunction function, void* userData = nullptr);
  bool UnregisterAsRemoteProcedureCall(const char* name);
  // Sends a call as one message, like Send. With includedTimestamp the call
  // carries a timestamp header (converted to the receiver's clock). With an
  // assigned relay target the message starts with relayId: 133 for the
  // proxy to hand to its server, or 134 and relayTarget for the proxy to
  // hand to that client; the message then goes to target, the proxy.
  bool RPC(const char* name, const BitStream* parameters, PacketPriority priority, PacketReliability reliability,
           uint32_t orderingChannel, const SystemAddress& target, bool broadcast, const uint64_t* includedTimestamp,
           uint8_t relayId = 0, const SystemAddress& relayTarget = kUnassignedSystemAddress);
  // Runs the call in a packet that starts with 27 or 11, on this thread.
  // Empty on success, else the error text (unknown name, short or malformed
  // packet).
  std::string HandleRPCPacket(const uint8_t* data, size_t length, const SystemAddress& sender);

  // The next packet, or null; each one goes back through DeallocatePacket.
  // Calls are run here, on the caller's thread, and not handed over; a call
  // that fails is logged as a warning.
  Packet* Receive();
  // The next packet, calls included, for a dispatcher that runs them itself
  // (HandleRPCPacket) and reports their errors its own way.
  Packet* ReceiveIgnoreRPC();
  void DeallocatePacket(Packet* packet);
  // How many packets wait to be received (reports included).
  size_t GetWaitingPacketCount() const;

  // Plugins see packets in the order they were attached; a plugin must stay
  // alive until it is detached or the peer is gone.
  void AttachPlugin(NetworkPlugin* plugin);
  void DetachPlugin(NetworkPlugin* plugin);
  // Queues a packet of a plugin's own making (a result it reports) behind
  // those received.
  void PushPacket(const uint8_t* data, size_t length, const SystemAddress& from, NetworkGuid guid);

  // This peer's clock in ms.
  uint64_t GetTime() const;

  struct State;

private:
  NetworkClock m_Clock;
  void* m_ClockUserData;
  NetworkGuid m_Guid;
  std::unique_ptr<State> m_State;
};

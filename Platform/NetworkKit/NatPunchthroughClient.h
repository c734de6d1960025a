#pragma once
// NatPunchthroughClient: opens a path to a peer known only by its GUID,
// through a facilitator that both sides keep a connection to (exchange in
// WIRE.md, "NAT punchthrough").
//
// OpenNAT asks the facilitator; the facilitator tells both sides each
// other's address (65), and each side sends unconnected pings to the other.
// The first pong from the other side ends the attempt with 74 (byte after
// the id: 1 on the side that asked, 0 on the other), sent as if from that
// system; no pong within the attempts gives 73 (one bit after the id: set on
// the side that asked). The facilitator's own answers (69 unknown target,
// 71 target lost) pass through to the caller. A 65 that is not exactly its
// length, or that comes from a system this client never asked and that is
// not a connected system, is dropped.

#include <cstdint>
#include <vector>
#include "Platform/NetworkKit/NetworkPeer.h"

class NatPunchthroughClient : public NetworkPlugin
{
public:
  static constexpr uint32_t kPunchAttempts = 10;
  static constexpr uint32_t kPunchIntervalMs = 250;

  // False when the peer is not connected to the facilitator.
  bool OpenNAT(NetworkPeer& peer, NetworkGuid target, const SystemAddress& facilitator);

  bool OnReceive(NetworkPeer& peer, const Packet& packet) override;
  void Update(NetworkPeer& peer) override;

private:
  struct Punch
  {
    SystemAddress address;
    NetworkGuid guid;
    bool initiator;
    uint32_t attemptsLeft;
    uint64_t nextPingAt;
  };
  void PingAgain(NetworkPeer& peer, Punch& punch);

  std::vector<Punch> m_Punches;
};

// NatTypeDetectionClient: asks a connection tester (connected to this peer)
// which kind of NAT it sees this peer behind. The tester answers 108 with the
// type byte (0 none, 1 full cone, 2 address restricted, 3 port restricted,
// 4 symmetric), which passes to the caller; a 108 of any other length is
// dropped.
class NatTypeDetectionClient : public NetworkPlugin
{
public:
  // False when the peer is not connected to the tester.
  bool DetectNATType(NetworkPeer& peer, const SystemAddress& tester);
  bool OnReceive(NetworkPeer& peer, const Packet& packet) override;
  // The type a well-formed 108 carries.
  static bool ReadResult(const Packet& packet, uint8_t& natType);
};

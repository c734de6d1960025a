#pragma once
// ConnectionTester: tells a game whether this machine can host, by asking a
// connection tester service over a peer of its own. A machine without a
// public address (or a forced NAT test) learns its NAT type from the
// tester's NAT type detection; one with a public address asks the tester to
// connect back to the network manager's server port.
//
// Results are ints shared with scripts (below); -1 is "not known yet" and -2
// an error, which holds for 60 seconds against repeated calls. A test that
// runs longer than 60 seconds times out. The tester's answers are trusted
// only for what they are: a NAT type outside 0..4 is an error, and a 108 of
// the wrong length never reaches the result.

#include <cstdint>
#include <memory>
#include "Platform/NetworkKit/NetworkConstants.h"

class NatTypeDetectionClient;
class NetworkManager;
class NetworkPeer;
struct Packet;

class ConnectionTester
{
public:
  enum Status : int32_t
  {
    kError = -2,
    kUndetermined = -1,
    kPublicIPIsConnectable = 2,
    kPublicIPPortBlocked = 3,
    kPublicIPNoServerStarted = 4,
    kLimitedNATPunchthroughPortRestricted = 5,
    kLimitedNATPunchthroughSymmetric = 6,
    kNATPunchthroughFullCone = 7,
    kNATPunchthroughAddressRestrictedCone = 8
  };
  enum State : int32_t { kIdle = 0, kNATTest = 1, kPublicAddressTest = 2 };
  // An error holds this long, and a test may run this long.
  static constexpr double kHoldSeconds = 60.0;

  // The owner's clock and server state are read; address 0 is the built-in
  // tester host.
  ConnectionTester(NetworkManager& owner, SystemAddress address);
  ~ConnectionTester();
  ConnectionTester(const ConnectionTester&) = delete;
  ConnectionTester& operator=(const ConnectionTester&) = delete;

  int32_t RunTest(bool forceNAT);
  int32_t Update();
  void FinishTest(int32_t status);
  // A new tester address: any test ends unreported and the peer stops.
  void SetAddress(const SystemAddress& address);
  const SystemAddress& GetAddress() const { return m_Address; }
  int32_t GetStatus() const { return m_Status; }
  int32_t GetState() const { return m_State; }
  // One packet from the tester's peer (Update takes them all).
  void HandlePacket(const Packet& packet);

  // Whether this machine has a public address; tests decide it themselves.
  typedef bool (*PublicAddressCheck)();
  void SetPublicAddressCheck(PublicAddressCheck check) { m_PublicAddressCheck = check; }

  // The result a NAT type detection answer (108) gives: 2, 7, 8, 5 or 6 for
  // the types 0 to 4, -2 for any other type; false for a malformed packet.
  static bool ResultFromNatType(const Packet& packet, int32_t& result);

private:
  void Resolve();
  void StartTest();
  bool ConnectToTester();

  NetworkManager& m_Owner;
  int32_t m_Status = kUndetermined;
  int32_t m_State = kIdle;
  std::unique_ptr<NetworkPeer> m_Peer;
  std::unique_ptr<NatTypeDetectionClient> m_NatTypeDetection;
  SystemAddress m_Address;
  double m_TestStart = 0.0;
  PublicAddressCheck m_PublicAddressCheck = nullptr;
};

/*
 * Finds out how reachable this machine is by running one test at a time against a remote tester.
 * RunTest picks the kind of test and begins a connection, Update then has to be called repeatedly
 * to pump packets, and HandlePacket starts the real test once the connection is accepted. m_State
 * tells whether a test is under way and of which kind, while m_Status keeps the last result.
 * FinishTest stores a result, goes idle and shuts the peer down, so the next test normally
 * connects afresh.
 */
#include "Runtime/Network/ConnectionTester.h"

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NatPunchthroughClient.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkServiceHosts.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkUtility.h"

namespace
{
  constexpr uint32_t kPeers = 2;
  constexpr uint32_t kShutdownBlockMs = 200;
  constexpr uint32_t kConnectAttempts = 12;
  constexpr uint32_t kConnectIntervalMs = 500;

  // NAT types 0 to 4 in the order the tester numbers them.
  constexpr int32_t kNatTypeResults[] = {
    ConnectionTester::kPublicIPIsConnectable,
    ConnectionTester::kNATPunchthroughFullCone,
    ConnectionTester::kNATPunchthroughAddressRestrictedCone,
    ConnectionTester::kLimitedNATPunchthroughPortRestricted,
    ConnectionTester::kLimitedNATPunchthroughSymmetric,
  };
}

ConnectionTester::ConnectionTester(NetworkManager& owner, SystemAddress address)
  : m_Owner(owner),
    m_Peer(std::make_unique<NetworkPeer>()),
    m_NatTypeDetection(std::make_unique<NatTypeDetectionClient>()),
    m_Address(address)
{
  Resolve();
  m_Peer->AttachPlugin(m_NatTypeDetection.get());
}

void ConnectionTester::Resolve()
{
  // The outcome is not passed on; ConnectToTester checks for a zero address instead.
  ResolveAddress(m_Address, NetworkService::kConnectionTester,
                 "Cannot resolve connection tester address, you must be connected to the internet before performing "
                 "this or set the address to something accessible to you.");
}

ConnectionTester::~ConnectionTester()
{
  // The detection client is declared after the peer and so is destroyed before it. Detaching first
  // keeps the peer from holding a pointer to a dead plugin.
  m_Peer->DetachPlugin(m_NatTypeDetection.get());
  m_Peer->Shutdown(0);
}

void ConnectionTester::SetAddress(const SystemAddress& address)
{
  m_Address = address;
  Resolve();
  // Dropping the old status also drops an error hold, so RunTest can try the new address at once.
  m_Status = kUndetermined;
  m_State = kIdle;
  m_Peer->Shutdown(kShutdownBlockMs);
}

bool ConnectionTester::ConnectToTester()
{
  // An unresolved tester is no address to send to: 0.0.0.0 would reach this
  // machine itself.
  if (m_Address.binaryAddress == 0)
    return false;
  const std::string host = SystemAddressToString(m_Address, false);
  // Twelve attempts 500 ms apart take about six seconds, well inside the 60 seconds a test may
  // run.
  return m_Peer->Connect(host.c_str(), m_Address.port, "", 0, kConnectAttempts, kConnectIntervalMs);
}

int32_t ConnectionTester::RunTest(bool forceNAT)
{
  if (m_State != kIdle)
    return kUndetermined;
  const double now = m_Owner.Realtime();
  if (m_Status == kError)
  {
    // The hold counts from the start of the failed test, not from its failure: a test begun at 100
    // that fails at 130 blocks new ones up to and including 160.
    if (now - m_TestStart <= kHoldSeconds)
      return kError;
    m_TestStart = now;
    m_Status = kUndetermined;
  }
  if (!m_Peer->IsActive() && !m_Peer->Startup(kPeers, 0, kThreadSleepMs))
  {
    m_Owner.Error("Failed to initialize network connection before NAT test.");
    return kError;
  }
  m_TestStart = now;
  const bool publicAddress = m_PublicAddressCheck != nullptr ? m_PublicAddressCheck() : CheckForPublicAddress();
  // forceNAT matters only on a machine with a public address; without one the NAT test runs either
  // way.
  const bool natTest = !publicAddress || forceNAT;
  if (!natTest)
  {
    m_Owner.NetLog("Starting public address connection test.");
    if (!m_Owner.IsServer())
    {
      // The tester has to connect back to a running server, so without one the answer is known
      // before anything is sent.
      FinishTest(kPublicIPNoServerStarted);
      return kPublicIPNoServerStarted;
    }
  }
  // A peer still connected from a timed-out test gets no new acceptance to
  // start from: the test starts at once.
  if (m_Peer->IsConnected(m_Address))
  {
    // The state must be set before StartTest, which chooses its request by it. If the request
    // fails there, this call still returns kUndetermined and the error shows in m_Status.
    m_State = natTest ? kNATTest : kPublicAddressTest;
    m_Status = kUndetermined;
    StartTest();
    return kUndetermined;
  }
  if (natTest)
    m_Owner.NetLog("Connecting to connection tester at %s", SystemAddressToString(m_Address).c_str());
  if (!ConnectToTester())
  {
    m_Owner.Error(natTest ? "Failed to connect to connection tester during NAT test."
                          : "Failed to connect the connection tester.");
    return kError;
  }
  // Set only once a connect is under way, so a connect that fails to start leaves the tester idle
  // and RunTest free to try again.
  m_State = natTest ? kNATTest : kPublicAddressTest;
  m_Status = kUndetermined;
  return kUndetermined;
}

void ConnectionTester::StartTest()
{
  if (m_State == kNATTest)
  {
    m_Owner.NetLog("Starting NAT connection test.");
    if (!m_NatTypeDetection->DetectNATType(*m_Peer, m_Address))
      FinishTest(kError);
    return;
  }
  NetworkPeer& server = m_Owner.GetPeer();
  const uint32_t port = server.IsActive() ? server.GetListenPort() : 0;
  BitStream request;
  request.Write(static_cast<uint8_t>(ID_TESTER_REQUEST));
  request.Write(port);
  if (!m_Peer->Send(request, HIGH_PRIORITY, RELIABLE, 0, m_Address, false))
  {
    FinishTest(kError);
    return;
  }
  m_Owner.NetLog("Connection Tester requesting test on external IP and port %d", int32_t(port));
}

void ConnectionTester::FinishTest(int32_t status)
{
  // Update goes on returning this status while idle, so a caller that polls late still gets the
  // result.
  m_Status = status;
  m_State = kIdle;
  m_Peer->Shutdown(kShutdownBlockMs);
}

int32_t ConnectionTester::Update()
{
  if (m_State != kIdle && m_Owner.Realtime() - m_TestStart > kHoldSeconds)
  {
    m_Owner.Log("Timeout during connection test");
    // The peer is left running, which is how RunTest can later find it still connected.
    m_State = kIdle;
    return kError;
  }
  if (!m_Peer->IsActive() || m_State == kIdle)
    return m_Status;
  while (Packet* packet = m_Peer->Receive())
  {
    HandlePacket(*packet);
    m_Peer->DeallocatePacket(packet);
  }
  return m_Status;
}

bool ConnectionTester::ResultFromNatType(const Packet& packet, int32_t& result)
{
  uint8_t type = 0;
  if (packet.data == nullptr || !NatTypeDetectionClient::ReadResult(packet, type))
    return false;
  // The bound check keeps a type from the network inside the table: type 3 gives
  // kLimitedNATPunchthroughPortRestricted (5), while type 5 is past the last entry and gives
  // kError.
  result = type < std::size(kNatTypeResults) ? kNatTypeResults[type] : kError;
  return true;
}

void ConnectionTester::HandlePacket(const Packet& packet)
{
  if (packet.data == nullptr || packet.length == 0)
    return;
  const std::string sender = SystemAddressToString(packet.systemAddress);
  switch (packet.data[0])
  {
    case ID_CONNECTION_REQUEST_ACCEPTED:
      StartTest();
      return;
    case ID_ALREADY_CONNECTED:
      m_Owner.NetLog("Already connected to connection tester, attempting to trigger new test.");
      StartTest();
      return;
    case ID_CONNECTION_ATTEMPT_FAILED:
      m_Owner.NetLog("Failed to connect to connection tester at %s", sender.c_str());
      FinishTest(kError);
      return;
    case ID_NO_FREE_INCOMING_CONNECTIONS:
      m_Owner.NetError("The connection tester is not accepting new connections, test finished.");
      FinishTest(kError);
      return;
    case ID_DISCONNECTION_NOTIFICATION:
      m_Owner.NetLog("Disconnected from connection tester.");
      FinishTest(kError);
      return;
    case ID_CONNECTION_LOST:
      m_Owner.NetError("Lost connection to connection tester.");
      FinishTest(kError);
      return;
    case ID_CONNECTION_BANNED:
      m_Owner.NetLog("The connection tester has banned this connection.");
      FinishTest(kError);
      return;
    case ID_NAT_TYPE_DETECTION_RESULT:
    {
      int32_t result = kError;
      // A malformed answer is dropped and the test keeps waiting, until another packet or the
      // timeout ends it. A well-formed answer with an unknown type ends it with kError.
      if (!ResultFromNatType(packet, result))
        return;
      if (result == kError)
        m_Owner.NetError("Connection Tester returned invalid NAT type.");
      FinishTest(result);
      return;
    }
    case ID_TESTER_PORT_BLOCKED:
      FinishTest(kPublicIPPortBlocked);
      return;
    default:
      m_Owner.NetLog("Received invalid message type %d from connection tester at %s", int32_t(packet.data[0]),
                     sender.c_str());
      return;
  }
}

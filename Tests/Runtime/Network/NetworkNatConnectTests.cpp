// The ways past a plain connect, with managers as real peers over loopback:
// the relay proxy double, the facilitator double, connects to a list of
// addresses; and the utilities they stand on (name lookup of the built-in
// endpoints, public-address verdicts, ICMP pings to 127.0.0.1).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkServiceHosts.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Runtime/Network/FakeRPCScriptHost.h"
#include "Tests/Runtime/Network/NetworkTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LoopbackFacilitator.h"
#include "Tests/Support/LoopbackProxy.h"
#include "Tests/Support/LogMessages.h"

using namespace NetworkTest;

namespace
{
  bool Saw(const Managed& peer, const Event& event)
  {
    return std::find(peer.events.begin(), peer.events.end(), event) != peer.events.end();
  }

  // A UDP port on 127.0.0.1 that takes datagrams and never answers.
  struct SilentPort
  {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    uint16_t port = 0;
    SilentPort()
    {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      socklen_t length = sizeof(address);
      if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
          getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    }
    ~SilentPort() { close(fd); }
  };

  // Restores the service table entry a test points elsewhere.
  struct ServiceHostScope
  {
    NetworkService service;
    ServiceHostScope(NetworkService s, const std::string& host, uint16_t port) : service(s)
    {
      SetNetworkServiceHost(service, host, port);
    }
    ~ServiceHostScope() { SetNetworkServiceHost(service, "", 0); }
  };
}

TEST(NetworkProxy, AServerGetsItsRelayFromTheProxyAndProxiedClientsReachIt)
{
  LoopbackProxy proxy;
  ASSERT_TRUE(proxy.Start());
  Managed server, client;
  for (Managed* peer : {&server, &client})
  {
    (*peer)->SetUseProxy(true);
    (*peer)->SetProxyAddress("127.0.0.1");
    (*peer)->SetProxyPort(proxy.GetPort());
  }
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  EXPECT_FALSE(Saw(server, Event{"OnServerInitialized", 0})) << "only after the proxy's answer";
  ASSERT_TRUE(PumpUntil({&server}, [&] { return Saw(server, Event{"OnServerInitialized", -2}); }));

  // The client names the server; the proxy registers it (135) and the
  // server answers through it (134).
  ASSERT_EQ(0, client->ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, ""));
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client->IsClient() && server->GetConnectionCount() == 1; }));
  EXPECT_TRUE(server->GetPlayerTable()[0].proxied);
  EXPECT_EQ(1, client->GetOwnPlayerID());
  EXPECT_EQ(1u, proxy.GetClientCount());

  // A script's call each way through the proxy: the client's reaches the
  // server as from player 1, the server's the client as from the server.
  NetworkManager::RegisterScriptRPC("Relayed");
  FakeRPCScriptHost host;
  const FakeMethod relayed{"Relayed", {IntType(), InfoType()}};
  NetworkView& onServer = host.AddScriptedView(&*server, NetworkViewID::Scene(5, 0), {{relayed}});
  NetworkView& onClient = host.AddScriptedView(&*client, NetworkViewID::Scene(5, 0), {{relayed}});
  const int32_t seven = 7, nine = 9;
  onClient.RPC("Relayed", NetworkManager::kRPCServer, {IntArgument(seven)});
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return host.calls.size() == 1; }));
  EXPECT_EQ((std::vector<std::string>{"7", "info"}), host.calls[0].values);
  EXPECT_EQ(1, host.calls[0].info.sender);
  onServer.RPC("Relayed", NetworkManager::kRPCOthers, {IntArgument(nine)});
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return host.calls.size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"9", "info"}), host.calls[1].values);
  EXPECT_EQ(0, host.calls[1].info.sender);
  DestroyObjectImmediate(onServer.GetGameObjectPtr());
  DestroyObjectImmediate(onClient.GetGameObjectPtr());

  // A relay answer without a port: the relay could not be had.
  BitStream answer;
  answer.Write(static_cast<uint8_t>(ID_PROXY_SERVER_INIT));
  answer.Write(uint32_t(LoopbackProxy::kProxyVersion));
  answer.Write(uint16_t(0));
  server.TakeEvents();
  Deliver(*server, answer, LoopbackPeers::Loopback(proxy.GetPort()));
  EXPECT_EQ((std::vector<Event>{{"OnServerInitialized", -1}}), server.TakeEvents());
}

TEST(NetworkListConnect, EmptyTextsAreSkippedAndOnlyTheFirstPongIsUsed)
{
  Managed server, client, single;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  LogCapture log;
  EXPECT_EQ(kNetworkEmptyConnectTarget, client->ConnectToIPs({}, server->GetLocalPort(), 0, ""));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Empty host IP list given in Connect"));

  // Two pings to the one server answer twice: one connect.
  ASSERT_EQ(0, client->ConnectToIPs({"", "127.0.0.1", "", "127.0.0.1"}, server->GetLocalPort(), 0, ""));
  EXPECT_TRUE(client->IsPinging());
  // A pong from an address the list did not ping connects to no one.
  Deliver(*client, std::vector<uint8_t>{ID_PONG, 0, 0, 0, 0, 0, 0, 0, 1}, Address(server->GetLocalPort() + 1));
  EXPECT_TRUE(client->IsPinging());
  EXPECT_FALSE(client->IsConnecting());
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client->IsClient(); }));
  EXPECT_FALSE(client->IsPinging());
  EXPECT_EQ(1, server->GetConnectionCount());

  // One address: a plain connect, with no pinging.
  ASSERT_EQ(0, single->ConnectToIPs({"127.0.0.1"}, server->GetLocalPort(), 0, ""));
  EXPECT_FALSE(single->IsPinging());
  EXPECT_TRUE(single->IsConnecting());
  ASSERT_TRUE(PumpUntil({&server, &client, &single}, [&] { return single->IsClient(); }));
  EXPECT_EQ(2, server->GetConnectionCount());
}

TEST(NetworkListConnect, NoAnswerWithinFiveSecondsFailsWithMinusFive)
{
  SilentPort silent;
  ASSERT_NE(0, silent.port);
  Managed client;
  ASSERT_EQ(0, client->ConnectToIPs({"127.0.0.1", "127.0.0.1"}, silent.port, 0, ""));
  LogCapture log;
  client.realtime = 5.0;
  client->NetworkUpdate();
  EXPECT_TRUE(client->IsPinging()) << "five seconds are still within the limit";
  client.realtime = 5.5;
  client->NetworkUpdate();
  EXPECT_FALSE(client->IsPinging());
  EXPECT_TRUE(Saw(client, Event{"OnFailedToConnect", kNetworkInternalDirectConnectFailed}));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Unable to connect internally to NAT target(s), no response."));
}

TEST(NetworkNatPunchthrough, TwoPeersBehindTheFacilitatorConnectByGuid)
{
  LoopbackFacilitator facilitator;
  ASSERT_TRUE(facilitator.Start());
  Managed server, client, stray;
  for (Managed* peer : {&server, &client, &stray})
    (*peer)->SetFacilitatorAddressField(facilitator.GetAddress());
  ASSERT_EQ(0, server->InitializeServer(4, 0, true));
  EXPECT_TRUE(server->GetUseNAT());
  ASSERT_TRUE(PumpUntil({&server}, [&] { return facilitator.GetKnownPeerCount() == 1; }));

  ASSERT_EQ(0, client->ConnectToGuid(server->GetPeer().GetGuid(), 0, ""));
  EXPECT_TRUE(client->GetUseNAT());
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return client->IsClient() && server->GetConnectionCount() == 1; }));

  // A GUID the facilitator does not know.
  LogCapture log;
  ASSERT_EQ(0, stray->ConnectToGuid(NetworkGuid{0x1234}, 0, ""));
  ASSERT_TRUE(PumpUntil({&stray}, [&] { return Saw(stray, Event{"OnFailedToConnect", ID_NAT_TARGET_NOT_CONNECTED}); }));
  EXPECT_FALSE(stray->IsClient());
}

// The facilitator's failures reach the client that asked: its target leaving
// during the attempt (71), and a punchthrough nobody answers (73). The same
// ids from anywhere else, or on a peer that asked for nothing, change nothing.
TEST(NetworkNatPunchthrough, AFailedPunchthroughReachesOnlyTheClientThatAskedForIt)
{
  LoopbackFacilitator facilitator;
  ASSERT_TRUE(facilitator.Start());
  Managed server, client;
  for (Managed* peer : {&server, &client})
    (*peer)->SetFacilitatorAddressField(facilitator.GetAddress());
  ASSERT_EQ(0, server->InitializeServer(4, 0, true));
  ASSERT_TRUE(PumpUntil({&server}, [&] { return facilitator.GetKnownPeerCount() == 1; }));
  server.TakeEvents();

  // The target leaves while the facilitator holds the request.
  facilitator.HoldRequests(true);
  LogCapture log;
  ASSERT_EQ(0, client->ConnectToGuid(server->GetPeer().GetGuid(), 0, ""));
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return facilitator.GetHeldRequestCount() == 1; }));
  const NetworkGuid target = server->GetPeer().GetGuid();
  server->Disconnect(200, true);
  ASSERT_TRUE(PumpUntil({&client}, [&] { return !client.events.empty(); }));
  EXPECT_EQ((std::vector<Event>{{"OnFailedToConnect", ID_NAT_CONNECTION_TO_TARGET_LOST}}), client.TakeEvents());
  EXPECT_TRUE(Contains(log.Take(), "Connection to target " + NetworkGuidToString(target) + " lost"));
  EXPECT_FALSE(client->IsConnecting());

  // The path to the target goes nowhere: no pong, 73 on the asking side.
  facilitator.HoldRequests(false);
  SilentPort silent;
  facilitator.RedirectPunchesTo(Address(silent.port));
  ASSERT_EQ(0, server->InitializeServer(4, 0, true));
  // The count may still hold the asking client or the server's last session:
  // wait for this session's own GUID, or the request can outrun it (69).
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return facilitator.KnowsPeer(server->GetPeer().GetGuid()); }));
  ASSERT_EQ(0, client->ConnectToGuid(server->GetPeer().GetGuid(), 0, ""));
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return !client.events.empty(); }));
  EXPECT_EQ((std::vector<Event>{{"OnFailedToConnect", ID_NAT_PUNCHTHROUGH_FAILED}}), client.TakeEvents());
  EXPECT_TRUE(Contains(log.Take(), "Initiating NAT punchthrough attempt to target"));

  // A server asked for nothing: the facilitator's failures and a success
  // naming this side as the one that asked are no reason to fail or connect.
  server.TakeEvents();
  const uint32_t connections = server->GetPeer().GetConnectionCount();
  for (const std::vector<uint8_t>& bytes :
       {std::vector<uint8_t>{ID_NAT_TARGET_NOT_CONNECTED, 0, 0, 0, 0, 0, 0, 0, 1},
        std::vector<uint8_t>{ID_NAT_CONNECTION_TO_TARGET_LOST, 0, 0, 0, 0, 0, 0, 0, 1},
        std::vector<uint8_t>{ID_NAT_PUNCHTHROUGH_FAILED, 0x80}, std::vector<uint8_t>{ID_NAT_PUNCHTHROUGH_SUCCEEDED, 1}})
    Deliver(*server, bytes, facilitator.GetAddress());
  EXPECT_TRUE(server.events.empty());
  EXPECT_EQ(connections, server->GetPeer().GetConnectionCount());
  EXPECT_TRUE(server->IsServer());
}

TEST(NetworkUtilities, BuiltInEndpointsResolveOnUseAndAFailedLookupLeavesZero)
{
  Managed manager;
  {
    ServiceHostScope local(NetworkService::kFacilitator, "localhost", 1);
    const SystemAddress resolved = manager->GetFacilitatorAddress(true);
    EXPECT_EQ(MakeSystemAddress(127, 0, 0, 1, NetworkManager::kDefaultFacilitatorPort), resolved)
      << "the address is looked up, the port stays";
  }
  Managed fresh;
  LogCapture log;
  EXPECT_EQ(0u, fresh->GetFacilitatorAddress(false).binaryAddress) << "no lookup without the flag";
  EXPECT_EQ(0u, fresh->GetFacilitatorAddress(true).binaryAddress) << "the built-in name does not resolve";
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Cannot resolve facilitator address"));

  SystemAddress proxy{0, 10746};
  EXPECT_FALSE(ResolveAddress(proxy, NetworkService::kProxy, "Cannot resolve proxy address"));
  EXPECT_EQ(0u, proxy.binaryAddress);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Cannot resolve proxy address"));
}

TEST(NetworkUtilities, AnyPublicAddressMakesThePublicVerdict)
{
  struct Case
  {
    std::vector<std::string> addresses;
    bool verdict;
  };
  const Case cases[] = {
    {{}, false},
    {{"192.168.1.4"}, false},
    {{"10.0.0.1", "172.16.0.5"}, false},
    {{"10.0.0.0"}, true},  // the range bounds are not private
    {{"10.255.255.255"}, true},
    {{"81.2.3.4", "192.168.1.4"}, true},  // a public interface listed first
    {{"192.168.1.4", "81.2.3.4"}, true},
    {{"127.0.0.1"}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.verdict, HasPublicAddress(c.addresses)) << ::testing::PrintToString(c.addresses);
}

TEST(NetworkUtilities, APingTo127001IsDoneWithATimeAndAReleasedPingLivesUntilItsEchoEnds)
{
  PingThread thread;
  Ping* ping = new Ping("127.0.0.1");
  thread.Start(*ping);
  ASSERT_TRUE(LoopbackPeers::WaitUntil([&] { return ping->GetIsDone(); }));
  EXPECT_GE(ping->GetTime(), 0);
  EXPECT_EQ("127.0.0.1", ping->GetIP());
  ping->Release();

  // The script lets go while the echo is under way: the thread's reference
  // keeps it; the sanitizer runs see the one free.
  for (int i = 0; i < 3; ++i)
  {
    Ping* released = new Ping("127.0.0.1");
    thread.Start(*released);
    released->Release();
  }
  thread.Stop();
}

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NatPunchthroughClient.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Tests/Support/LoopbackPeers.h"
#include "Tests/Support/LoopbackConnectionTester.h"
#include "Tests/Support/LoopbackFacilitator.h"
#include "Tests/Support/LoopbackProxy.h"

using namespace LoopbackPeers;

namespace
{
  struct Seen
  {
    std::atomic<int> calls{0};
    SystemAddress sender = kUnassignedSystemAddress;
    bool hasTimestamp = false;
  };

  void Note(RPCParameters* p)
  {
    Seen& s = *static_cast<Seen*>(p->userData);
    s.sender = p->sender;
    s.hasTimestamp = p->hasTimestamp;
    ++s.calls;
  }

  bool ConnectTo(NetworkPeer& peer, uint16_t port, const char* password, uint8_t expected = ID_CONNECTION_REQUEST_ACCEPTED)
  {
    if (!peer.Connect("127.0.0.1", port, password, std::strlen(password)))
      return false;
    PacketPtr result = WaitFor(peer, [](const Packet& p) { return p.data[0] < ID_FIRST_ENGINE_MESSAGE; });
    return result && result->data[0] == expected;
  }
}

// A server behind the proxy double and a client that reaches it only through
// the proxy: the client's call (relay 133) arrives at the server inside 135
// with the client's address; the server's answer (relay 134 and that
// address) reaches the client from the proxy. A wrong proxy password gives 23.
TEST(LoopbackProxy, RelaysCallsBothWaysAndRefusesAWrongPassword)
{
  LoopbackProxy proxy;
  ASSERT_TRUE(proxy.Start(8, "relay-pass"));
  NetworkPeer server, client;
  ASSERT_TRUE(server.Startup(4, 0));
  ASSERT_TRUE(client.Startup(4, 0));
  const SystemAddress serverAddress = Loopback(server.GetListenPort());
  const SystemAddress clientAddress = Loopback(client.GetListenPort());

  ASSERT_TRUE(ConnectTo(server, proxy.GetPort(), "relay-pass"));
  BitStream init;
  init.Write(static_cast<uint8_t>(136));
  init.Write(uint32_t(1));
  ASSERT_TRUE(server.Send(init, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false));
  PacketPtr answer = WaitForId(server, 136);
  ASSERT_TRUE(answer);
  BitStream a(answer->data, answer->length);
  uint8_t id;
  uint32_t version = 0;
  uint16_t relayPort = 0;
  ASSERT_TRUE(a.Read(id) && a.Read(version) && a.Read(relayPort));
  EXPECT_EQ(version, LoopbackProxy::kProxyVersion);
  EXPECT_EQ(relayPort, proxy.GetPort());

  EXPECT_TRUE(ConnectTo(client, proxy.GetPort(), "wrong", ID_INVALID_PASSWORD));
  ASSERT_TRUE(ConnectTo(client, proxy.GetPort(), "relay-pass"));
  BitStream hello;
  hello.Write(static_cast<uint8_t>(132));
  hello.Write(uint32_t(1));
  hello.Write(serverAddress);
  hello.Write(false);
  hello.Write(false);
  hello.Write(uint32_t(1));
  ASSERT_TRUE(client.Send(hello, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false));
  PacketPtr registration = WaitForId(server, 135);
  ASSERT_TRUE(registration);
  BitStream r(registration->data, registration->length);
  SystemAddress relayedFrom;
  ASSERT_TRUE(r.Read(id) && r.Read(relayedFrom) && r.Read(id));
  EXPECT_EQ(relayedFrom, clientAddress);
  EXPECT_EQ(id, 131);

  Seen atServer, atClient;
  ASSERT_TRUE(client.RegisterAsRemoteProcedureCall("Back", Note, &atClient));
  const uint64_t now = client.GetTime();
  ASSERT_TRUE(client.RPC("Up", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false, &now,
                         NetworkRPC::kRelayToServer, serverAddress));
  PacketPtr relayed = WaitForId(server, 135);
  ASSERT_TRUE(relayed);
  ASSERT_GT(relayed->length, 7u);
  EXPECT_EQ(relayed->data[7], ID_TIMESTAMP);
  ASSERT_TRUE(server.RegisterAsRemoteProcedureCall("Up", Note, &atServer));
  EXPECT_EQ(server.HandleRPCPacket(relayed->data + 7, relayed->length - 7, relayedFrom), "");
  EXPECT_EQ(atServer.calls, 1);
  EXPECT_EQ(atServer.sender, clientAddress);
  EXPECT_TRUE(atServer.hasTimestamp);

  ASSERT_TRUE(server.RPC("Back", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false, nullptr,
                         NetworkRPC::kRelayToClient, clientAddress));
  EXPECT_TRUE(WaitUntil([&] {
    WaitFor(client, [](const Packet&) { return false; }, 1);
    return atClient.calls == 1;
  }));
  EXPECT_EQ(atClient.sender, proxy.GetAddress());
  EXPECT_FALSE(atClient.hasTimestamp);
}

namespace
{
  PacketPtr WaitForFrom(NetworkPeer& peer, uint8_t id, const SystemAddress& from)
  {
    return WaitFor(peer, [&](const Packet& p) { return p.data[0] == id && p.systemAddress == from; });
  }
}

// Two peers connected to the facilitator double punch through to each other:
// 74 on both sides, from the other side, with the initiator flag only where
// the request started; a GUID the facilitator does not know gives 69 and the
// GUID.
TEST(LoopbackFacilitator, TwoPeersPunchThroughAndAnUnknownTargetGives69)
{
  LoopbackFacilitator facilitator;
  ASSERT_TRUE(facilitator.Start());
  NetworkPeer server, client;
  NatPunchthroughClient serverNat, clientNat;
  server.AttachPlugin(&serverNat);
  client.AttachPlugin(&clientNat);
  ASSERT_TRUE(server.Startup(4, 0));
  server.SetMaximumIncomingConnections(2);
  ASSERT_TRUE(client.Startup(4, 0));
  ASSERT_TRUE(ConnectTo(server, facilitator.GetPort(), ""));
  ASSERT_TRUE(ConnectTo(client, facilitator.GetPort(), ""));
  ASSERT_TRUE(WaitUntil([&] { return facilitator.GetKnownPeerCount() == 2; }));
  EXPECT_FALSE(clientNat.OpenNAT(client, server.GetGuid(), Loopback(1)));

  ASSERT_TRUE(clientNat.OpenNAT(client, server.GetGuid(), facilitator.GetAddress()));
  PacketPtr atClient = WaitForFrom(client, ID_NAT_PUNCHTHROUGH_SUCCEEDED, Loopback(server.GetListenPort()));
  PacketPtr atServer = WaitForFrom(server, ID_NAT_PUNCHTHROUGH_SUCCEEDED, Loopback(client.GetListenPort()));
  ASSERT_TRUE(atClient && atServer);
  ASSERT_EQ(atClient->length, 2u);
  EXPECT_EQ(atClient->data[1], 1);
  EXPECT_EQ(atClient->guid, server.GetGuid());
  EXPECT_EQ(atServer->data[1], 0);
  EXPECT_EQ(atServer->guid, client.GetGuid());

  const NetworkGuid stranger{0x0123456789ABCDEFull};
  ASSERT_TRUE(clientNat.OpenNAT(client, stranger, facilitator.GetAddress()));
  PacketPtr unknown = WaitForFrom(client, ID_NAT_TARGET_NOT_CONNECTED, facilitator.GetAddress());
  ASSERT_TRUE(unknown);
  BitStream in(unknown->data, unknown->length);
  uint8_t id;
  uint64_t guid = 0;
  ASSERT_TRUE(in.Read(id) && in.Read(guid));
  EXPECT_EQ(guid, stranger.g);
  server.DetachPlugin(&serverNat);
  client.DetachPlugin(&clientNat);
}

// The tester double answers a NAT type request with the type it was given,
// 0 to 4 and an invalid one alike (the engine judges it); a port test
// connects back to an open port and answers 254 for one that refuses.
TEST(LoopbackConnectionTester, AnswersEachNatTypeAndTestsPorts)
{
  LoopbackConnectionTester tester;
  ASSERT_TRUE(tester.Start());
  tester.SetConnectAttempts(2, 100);
  NetworkPeer client;
  NatTypeDetectionClient detection;
  client.AttachPlugin(&detection);
  ASSERT_TRUE(client.Startup(4, 0));
  ASSERT_TRUE(ConnectTo(client, tester.GetPort(), ""));
  for (const uint8_t type : {0, 1, 2, 3, 4, 9})
  {
    tester.SetNatType(type);
    ASSERT_TRUE(detection.DetectNATType(client, tester.GetAddress()));
    PacketPtr result = WaitForFrom(client, ID_NAT_TYPE_DETECTION_RESULT, tester.GetAddress());
    uint8_t got = 0xFF;
    ASSERT_TRUE(result && NatTypeDetectionClient::ReadResult(*result, got));
    EXPECT_EQ(got, type);
  }

  NetworkPeer open, closed;
  ASSERT_TRUE(open.Startup(4, 0));
  open.SetMaximumIncomingConnections(2);
  ASSERT_TRUE(closed.Startup(4, 0));  // accepts nobody
  auto ask = [&](uint16_t port) {
    BitStream request;
    request.Write(static_cast<uint8_t>(253));
    request.Write(uint32_t(port));
    return client.Send(request, HIGH_PRIORITY, RELIABLE, 0, tester.GetAddress(), false);
  };
  ASSERT_TRUE(ask(open.GetListenPort()));
  EXPECT_TRUE(WaitForFrom(open, ID_NEW_INCOMING_CONNECTION, tester.GetAddress()));
  ASSERT_TRUE(ask(closed.GetListenPort()));
  EXPECT_TRUE(WaitForFrom(client, 254, tester.GetAddress()));
  client.DetachPlugin(&detection);
}

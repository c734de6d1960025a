#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <enet/enet.h>
#include <functional>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LoopbackPeers.h"

namespace
{
  using namespace LoopbackPeers;

  // A UDP socket on loopback that never answers.
  struct SilentSocket
  {
    int fd = -1;
    uint16_t port = 0;
    SilentSocket()
    {
      fd = socket(AF_INET, SOCK_DGRAM, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
      socklen_t len = sizeof a;
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
      port = ntohs(a.sin_port);
    }
    ~SilentSocket() { close(fd); }
    void SendTo(uint16_t to, const std::vector<uint8_t>& bytes) const
    {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(to);
      sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  };

  enum Side { kClientSide, kServerSide };
  struct ConnectionCase
  {
    uint8_t id;
    Side receiver;
    // Sets up the two peers so that the receiver gets the id; returns the
    // address the packet must come from.
    std::function<SystemAddress(Pair&)> provoke;
  };
}

// Each connection message is produced by what the other side does and
// arrives where the engine's dispatcher expects it, from the right sender.
TEST(NetworkPeer, EveryConnectionMessageArrivesWhereItBelongs)
{
  const ConnectionCase cases[] = {
    {ID_CONNECTION_REQUEST_ACCEPTED, kClientSide, [](Pair& p) { EXPECT_TRUE(p.Connect()); return p.ServerAddress(); }},
    {ID_NEW_INCOMING_CONNECTION, kServerSide, [](Pair& p) { EXPECT_TRUE(p.Connect()); return p.ClientAddress(); }},
    {ID_CONNECTION_ATTEMPT_FAILED, kClientSide, [](Pair& p) {
       static SilentSocket silent;
       EXPECT_TRUE(p.client.Connect("127.0.0.1", silent.port, "", 0, 2, 100));
       return Loopback(silent.port); }},
    {ID_ALREADY_CONNECTED, kClientSide, [](Pair& p) {
       // Dropped here without a word, the server still holds the old connection.
       p.ConnectAndWait();
       p.client.CloseConnection(p.ServerAddress(), false);
       EXPECT_TRUE(p.Connect());
       return p.ServerAddress(); }},
    {ID_NO_FREE_INCOMING_CONNECTIONS, kClientSide, [](Pair& p) {
       p.server.SetMaximumIncomingConnections(0);
       EXPECT_TRUE(p.Connect());
       return p.ServerAddress(); }},
    {ID_DISCONNECTION_NOTIFICATION, kServerSide, [](Pair& p) {
       p.ConnectAndWait();
       p.client.CloseConnection(p.ServerAddress(), true);
       return p.ClientAddress(); }},
    {ID_CONNECTION_LOST, kServerSide, [](Pair& p) {
       p.ConnectAndWait();
       p.server.SetTimeoutTime(300);
       p.client.CloseConnection(p.ServerAddress(), false);
       return p.ClientAddress(); }},
    {ID_INVALID_PASSWORD, kClientSide, [](Pair& p) {
       EXPECT_TRUE(p.server.SetIncomingPassword("secret", 6));
       EXPECT_TRUE(p.Connect("Secret"));
       return p.ServerAddress(); }},
    {ID_PONG, kClientSide, [](Pair& p) {
       EXPECT_TRUE(p.client.Ping("127.0.0.1", p.server.GetListenPort(), false));
       return p.ServerAddress(); }},
  };
  for (const ConnectionCase& c : cases)
  {
    Pair pair;
    const SystemAddress from = c.provoke(pair);
    NetworkPeer& receiver = c.receiver == kClientSide ? pair.client : pair.server;
    PacketPtr p = WaitForId(receiver, c.id);
    ASSERT_TRUE(p) << int(c.id);
    EXPECT_EQ(p->systemAddress, from) << int(c.id);
    if (c.id == ID_PONG)
      EXPECT_EQ(p->length, kTimestampHeaderBytes);
    else
      EXPECT_EQ(p->length, 1u) << int(c.id);
    if (c.id == ID_CONNECTION_REQUEST_ACCEPTED)
    {
      EXPECT_EQ(p->guid, pair.server.GetGuid());
    }
    if (c.id == ID_NEW_INCOMING_CONNECTION || c.id == ID_DISCONNECTION_NOTIFICATION || c.id == ID_CONNECTION_LOST)
    {
      EXPECT_EQ(p->guid, pair.client.GetGuid()) << int(c.id);
    }
  }
}

namespace
{
  struct ManualClock
  {
    std::atomic<uint64_t> now{1000};
    static uint64_t Read(void* self) { return static_cast<ManualClock*>(self)->now.load(); }
  };

  // The transport connection ids of the connect requests that reached the
  // socket so far, in order of arrival (the transport resends a request under
  // the same id).
  // slots, when given, gets the sender's transport slot for each new id.
  void CollectConnectRequests(const SilentSocket& socket, std::vector<uint32_t>& ids,
                              std::vector<uint16_t>* slots = nullptr)
  {
    uint8_t buffer[2048];
    for (;;)
    {
      const ssize_t n = recv(socket.fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0)
        return;
      uint16_t peerId = 0;
      std::memcpy(&peerId, buffer, 2);
      const size_t header = (ntohs(peerId) & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? sizeof(ENetProtocolHeader) : 2;
      if (static_cast<size_t>(n) < header + sizeof(ENetProtocolConnect))
        continue;
      ENetProtocolConnect connect;
      std::memcpy(&connect, buffer + header, sizeof connect);
      if ((connect.header.command & ENET_PROTOCOL_COMMAND_MASK) != ENET_PROTOCOL_COMMAND_CONNECT)
        continue;
      if (std::find(ids.begin(), ids.end(), connect.connectID) == ids.end())
      {
        ids.push_back(connect.connectID);
        if (slots)
          slots->push_back(ntohs(connect.outgoingPeerID));
      }
    }
  }
}

// A transport slot that is still connecting takes packets of any session, so
// a late resend of the disconnect meant for an earlier connection that held
// the slot reaches the new attempt. It must not end it: the attempt asks again
// at once, and nothing fails.
TEST(NetworkPeer, AStaleDisconnectDoesNotEndAConnectionAttempt)
{
  SilentSocket remote;
  ManualClock clock;  // never advanced: no attempt is due by the clock
  NetworkPeer client(&ManualClock::Read, &clock);
  ASSERT_TRUE(client.Startup(2, 0));
  ASSERT_TRUE(client.Connect("127.0.0.1", remote.port, "", 0, 3, 60000));
  std::vector<uint32_t> requests;
  std::vector<uint16_t> slots;
  ASSERT_TRUE(WaitUntil([&] { CollectConnectRequests(remote, requests, &slots); return requests.size() == 1; }));

  // The transport's disconnect, addressed to the slot, with an orderly reason.
  std::vector<uint8_t> stale(2 + sizeof(ENetProtocolDisconnect));
  const uint16_t peerId = htons(slots[0]);
  std::memcpy(stale.data(), &peerId, 2);
  ENetProtocolDisconnect disconnect{};
  disconnect.header.command = ENET_PROTOCOL_COMMAND_DISCONNECT;
  disconnect.header.channelID = 0xFF;
  disconnect.data = htonl(1);
  std::memcpy(stale.data() + 2, &disconnect, sizeof disconnect);
  remote.SendTo(client.GetListenPort(), stale);

  EXPECT_TRUE(WaitUntil([&] { CollectConnectRequests(remote, requests, &slots); return requests.size() == 2; }));
  EXPECT_FALSE(WaitFor(client, [](const Packet&) { return true; }, 20));
}

// An unanswered connection asks again exactly one interval apart on the
// peer's clock, as often as it was told, and fails one interval after the last.
TEST(NetworkPeer, ConnectAsksAgainEveryIntervalUntilItsAttemptsRunOut)
{
  SilentSocket silent;
  ManualClock clock;
  NetworkPeer client(&ManualClock::Read, &clock);
  ASSERT_TRUE(client.Startup(2, 0));
  // The transport's own timeout, on the real clock, stands behind the peer's
  // clock for the rest of the attempts' window: the interval is long enough
  // that a loaded machine never reaches it while the test steps the clock.
  constexpr uint32_t kAttempts = 12, kInterval = 60000;
  ASSERT_TRUE(client.Connect("127.0.0.1", silent.port, "", 0, kAttempts, kInterval));
  std::vector<uint32_t> requests;
  ASSERT_TRUE(WaitUntil([&] { CollectConnectRequests(silent, requests); return requests.size() == 1; }));
  for (uint32_t attempt = 2; attempt <= kAttempts + 1; ++attempt)
  {
    // One millisecond early, nothing new goes out and nothing fails.
    clock.now += kInterval - 1;
    EXPECT_FALSE(WaitFor(client, [](const Packet&) { return true; }, 20));
    CollectConnectRequests(silent, requests);
    ASSERT_EQ(requests.size(), attempt - 1);
    clock.now += 1;
    if (attempt <= kAttempts)
    {
      ASSERT_TRUE(WaitUntil([&] { CollectConnectRequests(silent, requests); return requests.size() == attempt; }))
        << attempt;
    }
  }
  PacketPtr failed = WaitFor(client, [](const Packet&) { return true; });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->data[0], ID_CONNECTION_ATTEMPT_FAILED);
  EXPECT_EQ(failed->systemAddress, Loopback(silent.port));
  EXPECT_FALSE(client.IsConnected(Loopback(silent.port)));
  // The failed connection is gone: the same system can be tried again, and
  // the new attempt reaches the wire with a connection id of its own.
  EXPECT_TRUE(client.Connect("127.0.0.1", silent.port, "", 0, 1, kInterval));
  EXPECT_TRUE(WaitUntil([&] { CollectConnectRequests(silent, requests); return requests.size() == kAttempts + 1; }));
}

TEST(NetworkPeer, RightPasswordAndLimitsAreKept)
{
  Pair pair(1);
  EXPECT_FALSE(pair.server.SetIncomingPassword(std::string(256, 'x').c_str(), 256));
  const std::string longest(255, 'p');
  ASSERT_TRUE(pair.server.SetIncomingPassword(longest.c_str(), longest.size()));
  EXPECT_EQ(pair.server.GetIncomingPassword(), longest);
  EXPECT_FALSE(pair.client.Connect("127.0.0.1", pair.server.GetListenPort(), std::string(256, 'p').c_str(), 256));
  ASSERT_TRUE(pair.client.Connect("127.0.0.1", pair.server.GetListenPort(), longest.c_str(), longest.size()));
  ASSERT_TRUE(WaitForId(pair.client, ID_CONNECTION_REQUEST_ACCEPTED));
  // A second connect to the same system is refused on the spot.
  EXPECT_FALSE(pair.client.Connect("127.0.0.1", pair.server.GetListenPort(), longest.c_str(), longest.size()));
  EXPECT_TRUE(pair.client.IsConnected(pair.ServerAddress()));
  EXPECT_EQ(pair.client.GetGuidFromSystemAddress(pair.ServerAddress()), pair.server.GetGuid());

  // The one incoming slot is taken: a third peer is turned away, and a ping
  // that asks for an accepting system goes unanswered while a plain one is answered.
  NetworkPeer third;
  ASSERT_TRUE(third.Startup(1, 0));
  ASSERT_TRUE(third.Connect("127.0.0.1", pair.server.GetListenPort(), longest.c_str(), longest.size()));
  EXPECT_TRUE(WaitForId(third, ID_NO_FREE_INCOMING_CONNECTIONS));
  ASSERT_TRUE(third.Ping("127.0.0.1", pair.server.GetListenPort(), true));
  ASSERT_TRUE(third.Ping("127.0.0.1", pair.server.GetListenPort(), false));
  PacketPtr pong = WaitForId(third, ID_PONG);
  ASSERT_TRUE(pong);
  EXPECT_FALSE(third.Receive());
}

TEST(NetworkPeer, MessagesArriveWithTheirLengthOnEveryReliability)
{
  Pair pair;
  pair.ConnectAndWait();
  const PacketReliability kinds[] = {RELIABLE_ORDERED, UNRELIABLE_SEQUENCED, RELIABLE};
  uint8_t tag = ID_FIRST_ENGINE_MESSAGE;
  for (PacketReliability r : kinds)
  {
    BitStream s;
    s.Write(tag);
    s.Write(uint32_t(r));
    ASSERT_TRUE(pair.client.Send(s, HIGH_PRIORITY, r, 0, pair.ServerAddress(), false));
    PacketPtr p = WaitForId(pair.server, tag);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->length, 5u);
    EXPECT_EQ(p->bitSize, 40u);
    EXPECT_EQ(p->guid, pair.client.GetGuid());
    ++tag;
  }
  const uint8_t one = 130;
  EXPECT_FALSE(pair.client.Send(&one, 0, HIGH_PRIORITY, RELIABLE, 0, pair.ServerAddress(), false));
  EXPECT_FALSE(pair.client.Send(&one, 1, HIGH_PRIORITY, RELIABLE, NetworkPeer::kOrderingChannels, pair.ServerAddress(), false));
  EXPECT_FALSE(pair.client.Send(&one, 1, HIGH_PRIORITY, RELIABLE, 0, Loopback(1), false));
  std::vector<uint8_t> tooLong(NetworkPeer::kMaxMessageBytes + 1, 130);
  EXPECT_FALSE(pair.client.Send(tooLong.data(), tooLong.size(), HIGH_PRIORITY, RELIABLE, 0, pair.ServerAddress(), false));
  // The largest message goes through in fragments.
  tooLong.pop_back();
  ASSERT_TRUE(pair.client.Send(tooLong.data(), tooLong.size(), HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  PacketPtr big = WaitForId(pair.server, 130);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->length, NetworkPeer::kMaxMessageBytes);
}

// A burst sent while wakes are held (nested, as a state pass inside another
// hold would be) arrives whole and in order, exactly as the same burst sent
// plainly; a release without a hold changes nothing for later sends.
TEST(NetworkPeer, ABurstSentWithWakesHeldArrivesLikeAPlainOne)
{
  Pair pair;
  pair.ConnectAndWait();
  for (int holds : {0, 1, 2})
  {
    SCOPED_TRACE(holds);
    for (int i = 0; i < holds; ++i)
      pair.client.HoldWakes();
    for (uint8_t n = 0; n < 20; ++n)
    {
      const uint8_t message[2] = {ID_FIRST_ENGINE_MESSAGE, n};
      ASSERT_TRUE(pair.client.Send(message, 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
    }
    for (int i = 0; i < holds; ++i)
      pair.client.ReleaseWakes();
    for (uint8_t n = 0; n < 20; ++n)
    {
      PacketPtr p = WaitForId(pair.server, ID_FIRST_ENGINE_MESSAGE);
      ASSERT_TRUE(p) << "message " << int(n);
      ASSERT_EQ(p->length, 2u);
      EXPECT_EQ(p->data[1], n);
    }
  }
  pair.client.ReleaseWakes();
  {
    NetworkPeer::ScopedWakeHold hold(pair.client);
  }
  const uint8_t last[2] = {ID_FIRST_ENGINE_MESSAGE, 99};
  ASSERT_TRUE(pair.client.Send(last, 2, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  PacketPtr p = WaitForId(pair.server, ID_FIRST_ENGINE_MESSAGE);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data[1], 99);
}

// A connection closed with a notice right after messages were sent still
// delivers them, in order, before the notice.
TEST(NetworkPeer, MessagesSentBeforeAnOrderlyCloseArriveBeforeItsNotice)
{
  Pair pair;
  pair.ConnectAndWait();
  const uint8_t first[] = {ID_FIRST_ENGINE_MESSAGE, 1};
  const uint8_t second[] = {ID_FIRST_ENGINE_MESSAGE, 2};
  ASSERT_TRUE(pair.client.Send(first, sizeof first, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  ASSERT_TRUE(pair.client.Send(second, sizeof second, HIGH_PRIORITY, RELIABLE, 0, pair.ServerAddress(), false));
  pair.client.CloseConnection(pair.ServerAddress(), true);
  std::vector<int> arrived;
  PacketPtr notice = WaitFor(pair.server, [&](const Packet& p) {
    if (p.data[0] == ID_FIRST_ENGINE_MESSAGE && p.length == 2)
      arrived.push_back(p.data[1]);
    return p.data[0] == ID_DISCONNECTION_NOTIFICATION;
  });
  ASSERT_TRUE(notice);
  std::sort(arrived.begin(), arrived.end());
  EXPECT_EQ((std::vector<int>{1, 2}), arrived);
  EXPECT_EQ(0u, pair.client.GetConnectionCount());
}

namespace
{
  struct OffsetClock
  {
    uint64_t offset;
    static uint64_t Read(void* self) { return GetNetworkTimeMs() + static_cast<OffsetClock*>(self)->offset; }
  };
}

// The client's clock runs 100 s ahead; a timestamp it writes reaches the
// server in the server's time.
TEST(NetworkPeer, TimestampsArriveInTheReceiversTime)
{
  OffsetClock ahead{100000};
  Pair pair(4, &OffsetClock::Read, &ahead);
  pair.ConnectAndWait();
  ASSERT_TRUE(WaitUntil([&] { return pair.server.GetLastPing(pair.ClientAddress()) >= 0; }));

  const uint64_t before = pair.server.GetTime();
  BitStream s;
  s.Write(uint8_t(ID_TIMESTAMP));
  s.Write(pair.client.GetTime());
  s.Write(uint8_t(127));
  ASSERT_TRUE(pair.client.Send(s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  PacketPtr p = WaitFor(pair.server, [](const Packet& q) { return q.length == 10 && q.data[0] == ID_TIMESTAMP; });
  ASSERT_TRUE(p);
  const uint64_t now = pair.server.GetTime();
  BitStream in(p->data, p->length);
  uint8_t id = 0;
  uint64_t stamp = 0;
  ASSERT_TRUE(in.Read(id) && in.Read(stamp));
  // The send happened between before and now on the server's clock; the
  // offset is off by at most half the best round trip, plus the clocks' and
  // the halving's rounding.
  const int32_t lowest = pair.server.GetLowestPing(pair.ClientAddress());
  ASSERT_GE(lowest, 0);
  const uint64_t slack = static_cast<uint64_t>(lowest) / 2 + 3;
  EXPECT_GE(stamp + slack, before);
  EXPECT_LE(stamp, now + slack);
  EXPECT_GE(pair.client.GetLastPing(pair.ServerAddress()), 0);

  // A message too short to hold the time and an id names no message: it is
  // dropped, and the marker behind it is the next to arrive.
  const uint8_t shortStamp[5] = {ID_TIMESTAMP, 1, 2, 3, 4};
  ASSERT_TRUE(pair.client.Send(shortStamp, 5, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  const uint8_t marker = 200;
  ASSERT_TRUE(pair.client.Send(&marker, 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  p = WaitFor(pair.server, [](const Packet& q) { return q.data[0] == ID_TIMESTAMP || q.data[0] == 200; });
  ASSERT_TRUE(p);
  EXPECT_EQ(200, p->data[0]);
}

// Datagrams of any content reach the socket before and after a connection:
// none crashes the peer or reaches the engine, and the peer still serves.
TEST(NetworkPeer, GarbageDatagramsReachNothing)
{
  Pair pair;
  SilentSocket attacker;
  std::mt19937 random(77);
  const uint8_t prefix[5] = {0x7F, 0xFF, 'B', 'N', 'K'};
  for (int i = 0; i < 2000; ++i)
  {
    std::vector<uint8_t> bytes(random() % 64);
    for (uint8_t& b : bytes)
      b = static_cast<uint8_t>(random());
    if (i % 3 == 0 && bytes.size() >= 7)
    {
      std::memcpy(bytes.data(), prefix, 5);
      // A well-formed engine datagram is meant to arrive (below); these carry
      // a transport id, which must not.
      if (bytes[5] == 3)
        bytes[6] %= ID_FIRST_ENGINE_MESSAGE;
    }
    // An unconnected engine datagram carrying a transport id is refused too.
    if (i % 7 == 0)
      bytes = {0x7F, 0xFF, 'B', 'N', 'K', 3, ID_DISCONNECTION_NOTIFICATION};
    attacker.SendTo(pair.server.GetListenPort(), bytes);
  }
  // A plain ENet host that connects and sends engine messages without the
  // handshake reaches nothing either.
  pair.server.SetTimeoutTime(300);
  ENetHost* mute = enet_host_create(nullptr, 1, 10, 0, 0);
  ASSERT_TRUE(mute);
  ENetAddress server{};
  server.host = htonl(INADDR_LOOPBACK);
  server.port = pair.server.GetListenPort();
  ENetPeer* mutePeer = enet_host_connect(mute, &server, 10, 0);
  ASSERT_TRUE(mutePeer);
  // The garbage can still fill the server's receive buffer, dropping the
  // connect until the transport sends it again: wait for the connection as
  // long as any other wait, then give the engine messages time to arrive.
  bool muteConnected = false;
  int roundsLeft = kPollRounds;
  for (int i = 0; i < roundsLeft; ++i)
  {
    ENetEvent e;
    while (enet_host_service(mute, &e, 1) > 0)
    {
      if (e.type == ENET_EVENT_TYPE_CONNECT)
      {
        muteConnected = true;
        roundsLeft = i + kQuietRounds;
        const uint8_t engine[2] = {130, 1};
        for (uint8_t channel = 0; channel < 10; ++channel)
          enet_peer_send(mutePeer, channel, enet_packet_create(engine, 2, ENET_PACKET_FLAG_RELIABLE));
      }
      if (e.type == ENET_EVENT_TYPE_RECEIVE)
        enet_packet_destroy(e.packet);
    }
  }
  EXPECT_TRUE(muteConnected);
  enet_host_destroy(mute);

  // The first packet the server ever hands over is the real client's arrival.
  ASSERT_TRUE(pair.Connect());
  PacketPtr first = WaitFor(pair.server, [](const Packet&) { return true; });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data[0], ID_NEW_INCOMING_CONNECTION);
  EXPECT_EQ(first->systemAddress, pair.ClientAddress());
  PacketPtr more = WaitFor(pair.server, [](const Packet&) { return true; }, kQuietRounds);
  EXPECT_FALSE(more) << int(more ? more->data[0] : 0);

  // A stranger's well-formed engine datagram, and a pong to a ping the server
  // never sent, reach nothing either.
  attacker.SendTo(pair.server.GetListenPort(), {0x7F, 0xFF, 'B', 'N', 'K', 3, 131, 1, 2});
  attacker.SendTo(pair.server.GetListenPort(), {0x7F, 0xFF, 'B', 'N', 'K', 2, 0, 0, 0, 0, 0, 0, 0, 5});
  // Only a system with a connection may send one: the client's comes after.
  const uint8_t engineDatagram[] = {253, 1, 2};
  ASSERT_TRUE(pair.client.SendUnconnected(pair.ServerAddress(), engineDatagram, sizeof engineDatagram));
  PacketPtr p = WaitFor(pair.server, [](const Packet&) { return true; });
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data[0], 253);
  EXPECT_EQ(p->length, 3u);
  EXPECT_EQ(p->guid, kUnassignedNetworkGuid);
  EXPECT_EQ(p->systemAddress, pair.ClientAddress());
}

// A connected system sending data that starts with an id the kit reports
// itself (a failed connect, a disconnect, a pong, a punchthrough result)
// would pass for that report: such data is dropped, with one warning for the
// connection, and what follows still arrives.
TEST(NetworkPeer, DataCarryingTheKitsOwnReportIdsIsDropped)
{
  Pair pair;
  pair.ConnectAndWait();
  LogCapture log;
  std::vector<std::vector<uint8_t>> forged = {
    {ID_CONNECTION_ATTEMPT_FAILED}, {ID_DISCONNECTION_NOTIFICATION}, {ID_PONG, 0, 0, 0, 0, 0, 0, 0, 1},
    {ID_NAT_PUNCHTHROUGH_SUCCEEDED, 1}, {ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 1, ID_NEW_INCOMING_CONNECTION},
    {ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 1}};
  for (const std::vector<uint8_t>& bytes : forged)
    ASSERT_TRUE(pair.client.Send(bytes.data(), bytes.size(), HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  // Calls, the plugins' exchanges and engine messages pass.
  const std::vector<std::vector<uint8_t>> passing = {
    {ID_NAT_TARGET_NOT_CONNECTED, 0, 0, 0, 0, 0, 0, 0, 1}, {ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 1, 200}, {201}};
  for (const std::vector<uint8_t>& bytes : passing)
    ASSERT_TRUE(pair.client.Send(bytes.data(), bytes.size(), HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  std::vector<uint8_t> arrived;
  ASSERT_TRUE(WaitFor(pair.server, [&](const Packet& p) {
    arrived.push_back(MessageIdOf(p.data, p.length));
    return p.data[0] == 201;
  }));
  EXPECT_EQ((std::vector<uint8_t>{ID_NAT_TARGET_NOT_CONNECTED, 200, 201}), arrived);
  const std::vector<std::string> lines = log.Take();
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find(SystemAddressToString(pair.ClientAddress())));
}

// While the caller takes no packets, one sender's waiting messages are held
// up to the bound and the rest dropped with a warning naming it; another
// sender's messages and the connection reports still arrive.
TEST(NetworkPeer, OneSendersWaitingMessagesAreBounded)
{
  Pair pair;
  pair.ConnectAndWait();
  NetworkPeer other;
  ASSERT_TRUE(other.Startup(2, 0));
  ASSERT_TRUE(other.Connect("127.0.0.1", pair.server.GetListenPort(), "", 0));
  ASSERT_TRUE(WaitForId(other, ID_CONNECTION_REQUEST_ACCEPTED));
  LogCapture log;
  // Twice the bound in messages of 64 KiB, then the flooder closes: its
  // notice comes after everything it sent.
  std::vector<uint8_t> bulk(64 * 1024, 200);
  const size_t count = 2 * NetworkPeer::kMaxQueuedBytesPerSender / bulk.size();
  for (size_t i = 0; i < count; ++i)
    ASSERT_TRUE(pair.client.Send(bulk.data(), bulk.size(), HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  pair.client.CloseConnection(pair.ServerAddress(), true);
  const uint8_t otherDone = 202;
  ASSERT_TRUE(other.Send(&otherDone, 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.ServerAddress(), false));
  const std::string flooder = SystemAddressToString(pair.ClientAddress());
  ASSERT_TRUE(WaitUntil([&] {
    for (const std::string& line : log.Take())
      if (line.find(flooder) != std::string::npos)
        return true;
    return false;
  }));
  size_t flooded = 0;
  bool sawOther = false, sawClose = false;
  ASSERT_TRUE(WaitFor(pair.server, [&](const Packet& p) {
    if (p.data[0] == 200)
      flooded += p.length;
    sawOther = sawOther || p.data[0] == otherDone;
    sawClose = sawClose || p.data[0] == ID_DISCONNECTION_NOTIFICATION;
    return sawOther && sawClose;
  }));
  EXPECT_GT(flooded, 0u);
  EXPECT_LT(flooded, count * bulk.size());
}

namespace
{
  // Forwards datagrams between a client and a server, dropping, duplicating
  // and reordering a fifth of them (seeded, so every run sees the same faults).
  class FaultyRelay
  {
  public:
    explicit FaultyRelay(uint16_t serverPort) : m_Server(serverPort), m_Thread([this] { Run(); }) {}
    ~FaultyRelay() { m_Quit = true; m_Thread.join(); }
    uint16_t Port() const { return m_Socket.port; }
    int Faults() const { return m_Faults; }

  private:
    void Run()
    {
      std::mt19937 random(2024);
      std::vector<uint8_t> held;
      uint16_t heldTo = 0;
      uint8_t buffer[2048];
      while (!m_Quit)
      {
        pollfd pfd{m_Socket.fd, POLLIN, 0};
        if (poll(&pfd, 1, 1) <= 0)
          continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(m_Socket.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0)
          continue;
        const uint16_t sender = ntohs(from.sin_port);
        if (sender != m_Server)
          m_Client = sender;
        const uint16_t to = sender == m_Server ? m_Client : m_Server;
        if (to == 0)
          continue;
        std::vector<uint8_t> bytes(buffer, buffer + n);
        const uint32_t roll = random() % 100;
        if (roll < 20)
          ++m_Faults;
        if (roll < 7)
          continue;  // dropped
        m_Socket.SendTo(to, bytes);
        if (roll < 14)
          m_Socket.SendTo(to, bytes);  // duplicated
        else if (roll < 20 && held.empty())
        {
          held = bytes;  // sent again after the next one: out of order
          heldTo = to;
          continue;
        }
        if (!held.empty())
        {
          m_Socket.SendTo(heldTo, held);
          held.clear();
        }
      }
    }

    SilentSocket m_Socket;
    uint16_t m_Server;
    uint16_t m_Client = 0;
    std::atomic<bool> m_Quit{false};
    std::atomic<int> m_Faults{0};
    std::thread m_Thread;
  };
}

TEST(NetworkPeer, ReliableOrderedSurvivesDropsDuplicatesAndReordering)
{
  NetworkPeer server, client;
  ASSERT_TRUE(server.Startup(4, 0));
  server.SetMaximumIncomingConnections(2);
  ASSERT_TRUE(client.Startup(2, 0));
  FaultyRelay relay(server.GetListenPort());
  ASSERT_TRUE(client.Connect("127.0.0.1", relay.Port(), "", 0));
  ASSERT_TRUE(WaitForId(client, ID_CONNECTION_REQUEST_ACCEPTED));
  ASSERT_TRUE(WaitForId(server, ID_NEW_INCOMING_CONNECTION));

  const uint32_t count = 1000;
  for (uint32_t i = 0; i < count; ++i)
  {
    BitStream s;
    s.Write(uint8_t(131));
    s.Write(i);
    ASSERT_TRUE(client.Send(s, HIGH_PRIORITY, RELIABLE_ORDERED, 0, Loopback(relay.Port()), false));
    // A pause now and then, so the messages travel in many datagrams.
    if (i % 4 == 3)
      ShortSleep();
  }
  uint32_t next = 0;
  for (int round = 0; round < kPollRounds && next < count; ++round)
  {
    while (Packet* p = server.Receive())
    {
      PacketPtr owned(p, PacketDeleter{&server});
      if (p->data[0] != 131)
        continue;
      BitStream in(p->data, p->length);
      uint8_t id;
      uint32_t value = 0;
      ASSERT_TRUE(in.Read(id) && in.Read(value));
      ASSERT_EQ(value, next);
      ++next;
    }
    ShortSleep();
  }
  EXPECT_EQ(next, count);
  EXPECT_GT(relay.Faults(), 20);
  // Nothing arrives twice.
  EXPECT_FALSE(WaitFor(server, [](const Packet& p) { return p.data[0] == 131; }, kQuietRounds));
}

// Each side learns its own address as the other side sees it: directly the
// port it listens on, through the relay (a stand-in for a NAT) the relay's.
TEST(NetworkPeer, EachSideLearnsTheAddressTheOtherSeesWhenTheConnectionIsMade)
{
  Pair pair;
  EXPECT_EQ(pair.client.GetExternalAddress(), kUnassignedSystemAddress) << "not connected yet";
  pair.ConnectAndWait();
  EXPECT_EQ(pair.client.GetExternalAddress(), pair.ClientAddress());
  EXPECT_EQ(pair.client.GetExternalAddress(pair.ServerAddress()), pair.ClientAddress());
  EXPECT_EQ(pair.server.GetExternalAddress(pair.ClientAddress()), pair.ServerAddress());
  EXPECT_EQ(pair.client.GetExternalAddress(Loopback(1)), kUnassignedSystemAddress) << "no such connection";

  NetworkPeer natted;
  ASSERT_TRUE(natted.Startup(2, 0));
  FaultyRelay relay(pair.server.GetListenPort());
  ASSERT_TRUE(natted.Connect("127.0.0.1", relay.Port(), "", 0));
  ASSERT_TRUE(WaitForId(natted, ID_CONNECTION_REQUEST_ACCEPTED));
  EXPECT_EQ(natted.GetExternalAddress(), Loopback(relay.Port()));
  EXPECT_NE(natted.GetListenPort(), relay.Port());

  pair.client.CloseConnection(pair.ServerAddress(), true);
  EXPECT_TRUE(WaitForId(pair.server, ID_DISCONNECTION_NOTIFICATION));
  EXPECT_EQ(pair.client.GetExternalAddress(), kUnassignedSystemAddress) << "the connection is gone";
}

TEST(NetworkPeer, ShutdownWithBlockTimeTellsTheOtherSide)
{
  Pair pair;
  pair.ConnectAndWait();
  pair.client.Shutdown(200);
  EXPECT_FALSE(pair.client.IsActive());
  EXPECT_TRUE(WaitForId(pair.server, ID_DISCONNECTION_NOTIFICATION));
  EXPECT_EQ(pair.server.GetConnectionCount(), 0u);
  // Restarted, the same peer connects again.
  ASSERT_TRUE(pair.client.Startup(2, 0));
  pair.ConnectAndWait();
  pair.client.InitializeSecurity();
  EXPECT_EQ(pair.server.GetConnectionCount(), 1u);
}

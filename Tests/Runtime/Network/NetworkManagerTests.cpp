// The network manager as scripts and peers see it: a server and two clients
// as real peers over loopback, the dispatcher's table of ids, the messages a
// hostile peer may send, the send rate against injected real time, and the
// player table.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Runtime/Network/NetworkTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

using namespace NetworkTest;

namespace
{
  // Nothing listens here; connects to it go unanswered.
  constexpr uint16_t kSilentPort = 9;

  // A client whose connect request is under way and that takes sender as its
  // server (as after the kit's "accepted").
  void StartConnecting(Managed& client, const SystemAddress& server)
  {
    // The connect request goes to a port that does not answer, so the only answer the client gets
    // is the one handed to it on the next line, from the address the test picked.
    ASSERT_EQ(0, client->ConnectToSingleIP("127.0.0.1", kSilentPort, 0, ""));
    Deliver(*client, std::vector<uint8_t>{ID_CONNECTION_REQUEST_ACCEPTED}, server);
  }

  // Creates a view outside any scene, gives it the id and enters it with the manager. The caller
  // owns it and deletes it while the manager is still alive.
  NetworkView* MakeView(NetworkManager& manager, const NetworkViewID& id)
  {
    auto* view = static_cast<NetworkView*>(CreateObjectOfClass(NetworkView::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The slot is filled only around PostLoad, so the view finds this manager there, and is
    // emptied at once so that no pointer to it outlasts the test.
    SetManagerInSlot(kNetworkManagerSlot, &manager);
    view->PostLoad(kPostLoadCreated);
    SetManagerInSlot(kNetworkManagerSlot, nullptr);
    EXPECT_TRUE(view->SetViewID(id));
    // Joins only after the id is set, so that messages naming that id can find the view.
    view->JoinManagers();
    return view;
  }

  // Builds a state message with a view id and no state behind it. The timestamped form puts a
  // header of 9 bytes in front, one for the id and eight for the time, so the real message id
  // becomes the tenth byte.
  BitStream StateMessage(uint8_t id, const NetworkViewID& view, bool timestamped = false)
  {
    BitStream s;
    if (timestamped)
    {
      s.Write(static_cast<uint8_t>(ID_TIMESTAMP));
      s.Write(uint64_t(5000));
    }
    s.Write(id);
    view.Write(s);
    return s;
  }
}

// One run through the life of two connections: start, connect, table contents, an orderly close
// and a silent drop. Later steps rely on the player ids given out in the earlier ones.
TEST(NetworkManagerLoopback, ServerAndTwoClientsConnectAndPart)
{
  Managed server, first, second;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  EXPECT_EQ((std::vector<Event>{{"OnServerInitialized", 0}}), server.TakeEvents());
  EXPECT_TRUE(server->IsServer());
  const uint16_t port = server->GetLocalPort();

  ASSERT_EQ(0, first->ConnectToSingleIP("127.0.0.1", port, 0, ""));
  ASSERT_TRUE(PumpUntil({&server, &first}, [&] { return first->IsClient(); }));
  // The first client must be in the server's table before the second one connects, so that they
  // are players 1 and 2 in that order.
  ASSERT_TRUE(PumpUntil({&server, &first}, [&] { return server->GetConnectionCount() == 1; }));
  // Losing the server must be quick for the lost-connection case below.
  second->GetPeer().SetTimeoutTime(1000);
  ASSERT_EQ(0, second->ConnectToSingleIP("127.0.0.1", port, 0, ""));
  ASSERT_TRUE(PumpUntil({&server, &first, &second}, [&] { return second->IsClient(); }));

  EXPECT_EQ((std::vector<Event>{{"OnPlayerConnected", 1}, {"OnPlayerConnected", 2}}), server.TakeEvents());
  EXPECT_EQ((std::vector<Event>{{"OnConnectedToServer", 0}}), first.TakeEvents());
  EXPECT_EQ((std::vector<Event>{{"OnConnectedToServer", 0}}), second.TakeEvents());
  EXPECT_EQ(1, first->GetOwnPlayerID());
  EXPECT_EQ(2, second->GetOwnPlayerID());
  EXPECT_EQ((std::vector<int32_t>{1, 2}), server->GetConnectionPlayers());
  // A client's table holds exactly the server's record.
  const std::vector<NetworkPlayerRecord> players = first->GetPlayers();
  ASSERT_EQ(1u, players.size());
  // The server is player 0, and in the client's table it takes scope slot 0.
  EXPECT_EQ(0, players[0].playerID);
  EXPECT_EQ(0, players[0].scopeSlot);
  EXPECT_EQ(Address(port), players[0].address);
  EXPECT_EQ("127.0.0.1", server->GetIPAddress(1));
  EXPECT_EQ(first->GetLocalPort(), server->GetPort(1));
  EXPECT_EQ(first->GetLocalGUID(), server->GetGUID(1));
  // 100 ids at least, in batches of 50: two batches each.
  EXPECT_EQ(2u, first->GetViewIDAllocator().GetOwnBatches().size());
  // A batch number times 50 is the first id in it, so batch 1 starts at id 50. The client must
  // name itself as the owner of ids it may allocate.
  EXPECT_EQ(1, first->GetViewIDOwner(NetworkViewID::Allocated(first->GetViewIDAllocator().GetOwnBatches()[0] * 50)));

  // Orderly: the server closes with a notice.
  server->CloseConnection(1, true);
  // The event on the closing side is raised within CloseConnection, before another frame; the
  // client learns of it only by pumping.
  EXPECT_EQ((std::vector<Event>{{"OnPlayerDisconnected", 1}}), server.TakeEvents());
  ASSERT_TRUE(PumpUntil({&server, &first, &second}, [&] { return !first.events.empty(); }));
  // Here the value is 19, after a closing notice. The second client below gets 20, because its
  // connection ended without one.
  EXPECT_EQ((std::vector<Event>{{"OnDisconnectedFromServer", 19}}), first.TakeEvents());
  EXPECT_EQ(NetworkManager::kDisconnected, first->GetPeerType());
  EXPECT_EQ(0, first->GetConnectionCount());

  // Lost: the server drops the other client without a word.
  server->CloseConnection(2, false);
  EXPECT_EQ((std::vector<Event>{{"OnPlayerDisconnected", 2}}), server.TakeEvents());
  // The server sent no notice, so this waits for the second client's own timeout, which was
  // shortened above.
  ASSERT_TRUE(PumpUntil({&server, &second}, [&] { return !second.events.empty(); }));
  EXPECT_EQ((std::vector<Event>{{"OnDisconnectedFromServer", 20}}), second.TakeEvents());
  EXPECT_EQ(0, server->GetConnectionCount());
}

TEST(NetworkManagerLoopback, AClientThatLeavesIsRemovedFromTheServersTable)
{
  Managed server, client;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  ASSERT_EQ(0, client->ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, ""));
  // Both sides are awaited: leaving before the server has a record would give it no player to
  // remove.
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return server->GetConnectionCount() == 1 && client->IsClient(); }));
  server.TakeEvents();
  client->Disconnect(200, true);
  EXPECT_EQ((std::vector<Event>{{"OnConnectedToServer", 0}, {"OnDisconnectedFromServer", 19}}), client.TakeEvents());
  // Only the server is pumped from here on, so the client's goodbye has to have been sent without
  // another NetworkUpdate on its side.
  ASSERT_TRUE(PumpUntil({&server}, [&] { return server->GetConnectionCount() == 0; }));
  EXPECT_EQ((std::vector<Event>{{"OnPlayerDisconnected", 1}}), server.TakeEvents());
}

TEST(NetworkManagerLoopback, AClientThatIsOfferedAConnectionClosesIt)
{
  Managed client;
  ASSERT_EQ(0, client->ConnectToSingleIP("127.0.0.1", kSilentPort, 0, ""));
  // Makes room for one incoming connection, so that it is the manager that turns the stranger away
  // and not the peer's connection limit.
  client->GetPeer().SetMaximumIncomingConnections(1);
  NetworkPeer stranger;
  ASSERT_TRUE(stranger.Startup(2, 0));
  ASSERT_TRUE(stranger.Connect("127.0.0.1", client->GetLocalPort(), "", 0));
  LogCapture log;
  bool closed = false;
  // Pumped by hand, since the stranger is a bare peer and PumpUntil takes managed ones.
  for (int i = 0; i < LoopbackPeers::kPollRounds && !closed; ++i)
  {
    client->NetworkUpdate();
    while (Packet* p = stranger.Receive())
    {
      // Stays true once the notice has been seen, whatever else the queue holds. Each received
      // packet goes back to the peer it came from.
      closed = closed || p->data[0] == ID_DISCONNECTION_NOTIFICATION;
      stranger.DeallocatePacket(p);
    }
    LoopbackPeers::ShortSleep();
  }
  EXPECT_TRUE(closed);
  EXPECT_TRUE(Contains(log.Take(), "New incoming connection but not a server."));
  // Being connected to does not make a peer a client or a server.
  EXPECT_EQ(NetworkManager::kDisconnected, client->GetPeerType());
}

TEST(NetworkPacketDispatcher, UnhandledIdsAreLoggedAndTheInternalPingIsSilent)
{
  // Never started: Deliver hands messages straight to the dispatcher, so no connection is needed.
  Managed peer;
  const SystemAddress sender = Address(4000);
  LogCapture log;
  Deliver(*peer, std::vector<uint8_t>{ID_INTERNAL_PING}, sender);
  EXPECT_TRUE(log.Take().empty());

  // The three relay ids belong here because the proxy is off on this peer. With 137 to 255 that
  // makes 122 ids.
  std::vector<int> ids = {ID_PROXY_INIT_MESSAGE, ID_PROXY_CLIENT_MESSAGE, ID_PROXY_SERVER_MESSAGE};
  for (int id = 137; id <= 255; ++id)
    ids.push_back(id);
  for (int id : ids)
  {
    Deliver(*peer, std::vector<uint8_t>{static_cast<uint8_t>(id), 1, 2, 3}, sender);
    // The whole capture is compared, so each id must give this one line and nothing else.
    EXPECT_EQ(std::vector<std::string>{"Unhandled message " + std::to_string(id) + " from 127.0.0.1:4000"}, log.Take())
      << id;
  }
  // A timestamp header needs more than 9 bytes to name another id.
  Deliver(*peer, std::vector<uint8_t>{ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 1}, sender);
  // Nine bytes are a header with nothing after it, so the message is reported under the
  // timestamp's own id, 27. With a tenth byte, as in the next call, that byte is the id, here 200.
  EXPECT_EQ(std::vector<std::string>{"Unhandled message 27 from 127.0.0.1:4000"}, log.Take());
  Deliver(*peer, std::vector<uint8_t>{ID_TIMESTAMP, 0, 0, 0, 0, 0, 0, 0, 1, 200}, sender);
  EXPECT_EQ(std::vector<std::string>{"Unhandled message 200 from 127.0.0.1:4000"}, log.Take());
  EXPECT_TRUE(peer.events.empty());
}

TEST(NetworkPacketDispatcher, RefusalsFromTheKitBecomeFailedToConnect)
{
  struct Case
  {
    uint8_t id;
    const char* line;
  };
  const Case cases[] = {
    {ID_CONNECTION_ATTEMPT_FAILED,
     "The connection request to 127.0.0.1:4000 failed. Are you sure the server can be connected to?"},
    {ID_ALREADY_CONNECTED, "Failed to connect to 127.0.0.1:4000 because this system is already connected."},
    {ID_NO_FREE_INCOMING_CONNECTIONS, "The system we attempted to connect to is not accepting new connections."},
    {ID_RSA_PUBLIC_KEY_MISMATCH, "We preset an RSA public key which does not match"},
    {ID_CONNECTION_BANNED, "We are banned from the system we attempted to connect to."},
    {ID_INVALID_PASSWORD, "The remote system is using a password and has refused our connection"},
  };
  // One client serves all cases. TakeEvents empties its record each time, so a comparison sees
  // only the event of its own case.
  Managed client;
  for (const Case& c : cases)
  {
    LogCapture log;
    Deliver(*client, std::vector<uint8_t>{c.id}, Address(4000));
    EXPECT_TRUE(Contains(log.Take(), c.line)) << int(c.id);
    // The event carries the message id itself, so a script can tell the reasons apart.
    EXPECT_EQ((std::vector<Event>{{"OnFailedToConnect", c.id}}), client.TakeEvents());
  }
  LogCapture log;
  // A damaged packet says nothing about a connect attempt, so it is logged and no event follows.
  Deliver(*client, std::vector<uint8_t>{ID_MODIFIED_PACKET}, Address(4000));
  EXPECT_EQ(std::vector<std::string>{"A packet has been tampered with in transit."}, log.Take());
  EXPECT_TRUE(client.events.empty());
}

// A batch holds 50 ids and the minimum is rounded up to whole batches: 100 needs 2, 101 needs 3
// since two batches stop at 100, and both 1 and 50 need 1.
TEST(NetworkPacketDispatcher, TheServerGivesEachClientTheBatchesItsMinimumNeeds)
{
  struct Case
  {
    int32_t minimum;
    size_t batches;
  };
  for (const Case c : {Case{100, 2}, Case{101, 3}, Case{1, 1}, Case{50, 1}})
  {
    Managed server;
    // Set before the request is delivered, because the batches are handed out while the request is
    // handled.
    server->SetMinimumAllocatableViewIDs(c.minimum);
    ASSERT_EQ(0, server->InitializeServer(4, 0, false));
    Deliver(*server, ClientInitRequest(), Address(4001));
    const std::vector<int32_t>& owners = server->GetViewIDAllocator().GetBatchOwners();
    // The server's own batch 0, then the new player's.
    EXPECT_EQ(c.batches + 1, owners.size()) << c.minimum;
    // The list holds one owner per batch, so counting the entries equal to 1 gives the batches of
    // the first player.
    EXPECT_EQ(std::count(owners.begin(), owners.end(), 1), static_cast<long>(c.batches)) << c.minimum;
  }
}

TEST(NetworkPacketDispatcher, PlayerIDsComeOnlyFromTheServerBeingConnectedTo)
{
  Managed client;
  const SystemAddress server = Address(4100), stranger = Address(4101);
  // Leaves the client waiting on server, the one address from which player ids may now come.
  StartConnecting(client, server);
  struct Case
  {
    const char* what;
    SystemAddress from;
    BitStream message;
  };
  // Ends after the second of its numbers, before the player id, the batch size and the batches.
  BitStream truncated;
  truncated.Write(static_cast<uint8_t>(ID_CLIENT_INIT));
  truncated.Write(uint32_t(1));
  truncated.Write(int32_t(0));
  // Each case differs in one respect from a message the client would take. The arguments that vary
  // are the player id, second, and the batch size, third.
  const Case refused[] = {
    {"from another system", stranger, ClientInit(0, 3, 50, 1, {1})},
    {"batch size 0", server, ClientInit(0, 3, 0, 1, {1})},
    {"negative batch size", server, ClientInit(0, 3, -50, 1, {1})},
    {"the server's own id", server, ClientInit(0, 0, 50, 1, {1})},
    {"too short", server, truncated},
  };
  // The same client goes through all the refusals, so one that left something behind would show up
  // in a later case or in the accepted message at the end.
  for (const Case& c : refused)
  {
    LogCapture log;
    Deliver(*client, c.message, c.from);
    EXPECT_FALSE(log.Take().empty()) << c.what;
    EXPECT_EQ(NetworkManager::kDisconnected, client->GetPeerType()) << c.what;
    // -1 means that no player id has been given.
    EXPECT_EQ(-1, client->GetOwnPlayerID()) << c.what;
    EXPECT_EQ(0, client->GetConnectionCount()) << c.what;
    EXPECT_TRUE(client.events.empty()) << c.what;
  }
  // The batch list stops at the first index that is not there.
  Deliver(*client, ClientInit(0, 3, 50, 0xFFFFFFFFu, {4, 5}), server);
  // The message claims 4294967295 batches but holds two. Reading ends when the bytes run out, and
  // the two that were there are kept.
  EXPECT_TRUE(client->IsClient());
  EXPECT_EQ(3, client->GetOwnPlayerID());
  EXPECT_EQ((std::vector<uint32_t>{4, 5}), client->GetViewIDAllocator().GetOwnBatches());
  EXPECT_EQ((std::vector<Event>{{"OnConnectedToServer", 0}}), client.TakeEvents());

  // Once connected, a second one is refused too.
  LogCapture log;
  // Comes from the right server and is well formed, so the only ground for refusing it is that the
  // client already has its id, 3.
  Deliver(*client, ClientInit(0, 9, 50, 1, {7}), server);
  EXPECT_EQ(3, client->GetOwnPlayerID());
  EXPECT_FALSE(log.Take().empty());

  // A server never takes one.
  Managed host;
  ASSERT_EQ(0, host->InitializeServer(4, 0, false));
  host.TakeEvents();
  Deliver(*host, ClientInit(0, 3, 50, 1, {1}), server);
  EXPECT_TRUE(host->IsServer());
  // The server keeps id 0 and does not become player 3.
  EXPECT_EQ(0, host->GetOwnPlayerID());
  EXPECT_EQ(0, host->GetConnectionCount());
}

TEST(NetworkPacketDispatcher, ClientInitRequestsOnAServerOnceForEachConnectedAddress)
{
  Managed server;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  server.TakeEvents();
  // From outside any connection: no record, no batches, no event.
  {
    LogCapture log;
    // The unassigned guid marks a sender without a connection. The deliveries below leave that
    // argument out and count as connected, so the same request is taken there.
    Deliver(*server, ClientInitRequest(), Address(4199), kUnassignedNetworkGuid);
    EXPECT_TRUE(Contains(log.Take(), "the sender has no connection with this peer"));
    EXPECT_EQ(0, server->GetConnectionCount());
    // One batch, the server's own: a refused request must not use up ids.
    EXPECT_EQ(1u, server->GetViewIDAllocator().GetBatchOwners().size());
    EXPECT_TRUE(server.events.empty());
  }
  Deliver(*server, ClientInitRequest(), Address(4200));
  // Counted after the accepted request, so that the repeated one can be shown to take no further
  // batches.
  const size_t batches = server->GetViewIDAllocator().GetBatchOwners().size();
  LogCapture log;
  Deliver(*server, ClientInitRequest(), Address(4200));
  EXPECT_TRUE(Contains(log.Take(), "Repeated client init request from 127.0.0.1:4200 ignored."));
  EXPECT_EQ((std::vector<Event>{{"OnPlayerConnected", 1}}), server.TakeEvents());
  EXPECT_EQ(1, server->GetConnectionCount());
  EXPECT_EQ(batches, server->GetViewIDAllocator().GetBatchOwners().size());

  // Not started as a server, so even a first request from a connected sender is refused.
  Managed client;
  Deliver(*client, ClientInitRequest(), Address(4200));
  EXPECT_FALSE(log.Take().empty());
  EXPECT_EQ(0, client->GetConnectionCount());
  EXPECT_TRUE(client.events.empty());
}

namespace
{
  // A raw UDP socket on 127.0.0.1, for datagrams from outside any connection.
  struct StrangerSocket
  {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    // Closing the descriptor here gives each loop pass in the test a new socket, and with it a new
    // source port.
    ~StrangerSocket() { close(fd); }
    void SendTo(uint16_t port, const std::vector<uint8_t>& bytes) const
    {
      sockaddr_in a{};
      a.sin_family = AF_INET;
      // The address and the port go into the structure in network byte order, hence the
      // conversions.
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a.sin_port = htons(port);
      sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
  };

  // A kit peer connected to the server as a client would be, sending what
  // the test chooses.
  struct RawClient
  {
    NetworkPeer peer;
    SystemAddress server;
    // The host must already be running, as its port is read here. The checks are EXPECT because
    // fatal assertions cannot be used in a constructor.
    explicit RawClient(Managed& host) : server(Address(host->GetLocalPort()))
    {
      EXPECT_TRUE(peer.Startup(2, 0));
      EXPECT_TRUE(peer.Connect("127.0.0.1", server.port, "", 0));
      // Only the host is pumped; the condition looks at this peer's side of the connection.
      EXPECT_TRUE(PumpUntil({&host}, [&] { return peer.GetConnectionCount() == 1; }));
    }
    // Reliable and ordered on channel 0, so messages arrive in the order of the calls. The test of
    // forged report ids relies on that.
    void Send(const std::vector<uint8_t>& bytes)
    {
      EXPECT_TRUE(peer.Send(bytes.data(), bytes.size(), HIGH_PRIORITY, RELIABLE_ORDERED, 0, server, false));
    }
    void Send(const BitStream& message) { Send(std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetNumberOfBytesUsed())); }
  };
}

// The client-init request in a datagram from outside any connection, once
// per source port, past the password and the connection limit: no player.
TEST(NetworkManagerLoopback, AStrangersDatagramNeverMakesAPlayer)
{
  Managed server;
  server->SetIncomingPassword("secret");
  // One connection is allowed, so a request that slipped through would also have gone round this
  // limit and the password.
  ASSERT_EQ(0, server->InitializeServer(1, 0, false));
  server.TakeEvents();
  const std::vector<uint8_t> datagram = {0x7F, 0xFF, 'B', 'N', 'K', 3, ID_REQUEST_CLIENT_INIT, 0, 0, 0, 1};
  for (int i = 0; i < 8; ++i)
  {
    StrangerSocket stranger;
    stranger.SendTo(server->GetLocalPort(), datagram);
  }
  // There is no arrival to wait for, so the server runs a fixed number of quiet rounds and must
  // have nothing to show afterwards.
  for (int i = 0; i < LoopbackPeers::kQuietRounds; ++i)
  {
    server->NetworkUpdate();
    LoopbackPeers::ShortSleep();
  }
  EXPECT_EQ(0, server->GetConnectionCount());
  EXPECT_TRUE(server.events.empty());
}

// A connected client sending data that starts with the kit's own report ids
// (a failed connect, its own disconnect, a pong, a punchthrough success)
// reaches nothing: no script event, its record stays, no connect back.
TEST(NetworkManagerLoopback, ReportIdsSentAsDataByAConnectedClientReachNothing)
{
  Managed server;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  RawClient client(server);
  // This first request is genuine and makes the client a player, so the forged messages come from
  // a sender with a record.
  client.Send(ClientInitRequest());
  ASSERT_TRUE(PumpUntil({&server}, [&] { return server->GetConnectionCount() == 1; }));
  server.TakeEvents();
  LogCapture log;
  for (const std::vector<uint8_t>& forged :
       {std::vector<uint8_t>{ID_CONNECTION_ATTEMPT_FAILED}, std::vector<uint8_t>{ID_DISCONNECTION_NOTIFICATION},
        std::vector<uint8_t>{ID_PONG, 0, 0, 0, 0, 0, 0, 0, 1}, std::vector<uint8_t>{ID_NAT_PUNCHTHROUGH_SUCCEEDED, 1}})
    client.Send(forged);
  // A repeated init request after them marks when they have all been taken.
  client.Send(ClientInitRequest());
  // Messages arrive in order, so once the repeated request is logged, the forged ones sent before
  // it have been dealt with.
  ASSERT_TRUE(PumpUntil({&server}, [&] {
    for (const std::string& line : log.Take())
      if (line.find("Repeated client init request") != std::string::npos)
        return true;
    return false;
  }));
  EXPECT_TRUE(server.events.empty());
  // The forged disconnection notice did not remove the player.
  EXPECT_EQ(1, server->GetConnectionCount());
  // Still one connection in the peer itself, so the forged punchthrough success did not make the
  // server open another.
  EXPECT_EQ(1u, server->GetPeer().GetConnectionCount());
}

// A handler of OnDisconnectedFromServer that starts a server again: the
// event fires once and the new server stands afterwards.
TEST(NetworkManagerLoopback, AServerStartedFromOnDisconnectedFromServerStays)
{
  Managed server;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  // Observer state, handed over as a plain pointer: the manager to restart and the number of
  // disconnects seen.
  struct Restart
  {
    Managed* managed;
    int disconnects = 0;
    static void Observe(void* self, const MessageIdentifier& message, const MessageData&)
    {
      Restart& r = *static_cast<Restart*>(self);
      // Other events pass by here, such as those raised while the restart inside this handler is
      // under way.
      if (std::string(message.messageName) != "OnDisconnectedFromServer")
        return;
      ++r.disconnects;
      (*r.managed)->InitializeServer(4, 0, false);
    }
  } restart{&server};
  server->SetScriptEventObserver(&Restart::Observe, &restart);
  // The handler runs inside this call, so the old session has to be torn down before the event is
  // raised; anything torn down afterwards would hit the new server.
  server->Disconnect(0, true);
  EXPECT_EQ(1, restart.disconnects);
  EXPECT_TRUE(server->IsServer());
  EXPECT_EQ(0, server->GetOwnPlayerID());
  EXPECT_TRUE(server->GetPeer().IsActive());
  // Only the new server's own batch: ownership from the session before has been cleared, and the
  // restart added its batch once.
  EXPECT_EQ(1u, server->GetViewIDAllocator().GetBatchOwners().size());
}

TEST(NetworkPacketDispatcher, RelayMessagesOnlyWithTheProxyOnAndFromIt)
{
  // A real socket stands in for the relay, so that the port the server is given belongs to an open
  // peer.
  NetworkPeer proxySocket;
  ASSERT_TRUE(proxySocket.Startup(2, 0));
  const SystemAddress proxy = Address(proxySocket.GetListenPort());
  const SystemAddress client = Address(4301);
  // A relayed message is the relay id, the address of the client it speaks for, and then the
  // client's own message unchanged.
  BitStream relayedInit;
  relayedInit.Write(static_cast<uint8_t>(ID_PROXY_MESSAGE));
  relayedInit.Write(client);
  relayedInit.Write(static_cast<uint8_t>(ID_REQUEST_CLIENT_INIT));
  relayedInit.Write(uint32_t(1)); // proxy version
  relayedInit.Write(uint32_t(1)); // protocol version
  BitStream relayAnswer;
  relayAnswer.Write(static_cast<uint8_t>(ID_PROXY_SERVER_INIT));
  relayAnswer.Write(uint32_t(1));
  // The port the relay has opened for this server, which later shows up as GetPort(-2).
  relayAnswer.Write(uint16_t(4444));

  // Proxy off: neither is taken, even from the proxy's address.
  Managed plain;
  ASSERT_EQ(0, plain->InitializeServer(4, 0, false));
  plain.TakeEvents();
  // With the proxy on: only from its address.
  Managed relayed;
  // The proxy settings come before InitializeServer, which then acts on them.
  relayed->SetUseProxy(true);
  relayed->SetProxyAddress("127.0.0.1");
  relayed->SetProxyPort(proxySocket.GetListenPort());
  ASSERT_EQ(0, relayed->InitializeServer(4, 0, false));
  // With the proxy on, the server is not reported as started until the relay has answered; the
  // event arrives with that answer further down.
  EXPECT_TRUE(relayed.events.empty());
  struct Case
  {
    Managed* server;
    SystemAddress from;
  };
  // The two cases fail for opposite reasons: the first has the right sender with the proxy off,
  // the second has the proxy on with the wrong sender.
  for (const Case& c : {Case{&plain, proxy}, Case{&relayed, Address(4302)}})
  {
    LogCapture log;
    Deliver(**c.server, relayedInit, c.from);
    Deliver(**c.server, relayAnswer, c.from);
    // One line for each of the two refused messages.
    EXPECT_EQ(2u, log.Take().size());
    EXPECT_EQ(0, (*c.server)->GetConnectionCount());
    EXPECT_EQ(0, (*c.server)->GetPort(-2));
    EXPECT_TRUE(c.server->events.empty());
  }
  Deliver(*relayed, relayAnswer, proxy);
  // Delivered after the relay's answer, so the events come out in the order start, then player.
  Deliver(*relayed, relayedInit, proxy);
  EXPECT_EQ((std::vector<Event>{{"OnServerInitialized", -2}, {"OnPlayerConnected", 1}}), relayed.TakeEvents());
  EXPECT_EQ(4444, relayed->GetPort(-2));
  // The record is kept under the client's own address from inside the message, not under that of
  // the relay that delivered it.
  ASSERT_NE(nullptr, relayed->FindPlayerRecord(client));
  EXPECT_TRUE(relayed->FindPlayerRecord(client)->proxied);
}

TEST(NetworkPacketDispatcher, StateUpdatesOnAServerOnlyFromTheViewsOwner)
{
  Managed server;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  // The order of the two requests below makes owner player 1 and other player 2.
  const SystemAddress owner = Address(4401), other = Address(4402);
  Deliver(*server, ClientInitRequest(), owner);
  Deliver(*server, ClientInitRequest(), other);
  // Player 1 owns batch 1 (ids 50 to 99); the server owns scene views.
  NetworkView* owned = MakeView(*server, NetworkViewID::Allocated(60));
  NetworkView* scene = MakeView(*server, NetworkViewID::Scene(5, 0));
  // A sender without a record is turned away at the log level.
  server->SetDebugLevel(1);

  struct Case
  {
    const char* what;
    SystemAddress from;
    NetworkViewID view;
  };
  // The cases cover a player who does not own the view, a player naming the server's view, a
  // sender without a record, and an owned id with no view behind it: 61 lies in player 1's batch.
  const Case refused[] = {
    {"another player's view", other, NetworkViewID::Allocated(60)},
    {"the server's scene view", owner, NetworkViewID::Scene(5, 0)},
    {"a stranger", Address(4403), NetworkViewID::Allocated(60)},
    {"no such view", owner, NetworkViewID::Allocated(61)},
  };
  for (const Case& c : refused)
  {
    LogCapture log;
    Deliver(*server, StateMessage(ID_STATE_INITIAL, c.view), c.from);
    EXPECT_FALSE(log.Take().empty()) << c.what;
    // Both views are checked each time, so an update applied to the wrong one would be caught as
    // well.
    EXPECT_FALSE(owned->HasReceivedInitialState()) << c.what;
    EXPECT_FALSE(scene->HasReceivedInitialState()) << c.what;
  }
  LogCapture log;
  // Now the sender is the owner, and reception in group 0 is what stops the update.
  server->SetReceivingEnabled(1, 0, false);
  Deliver(*server, StateMessage(ID_STATE_INITIAL, owned->GetViewID()), owner);
  EXPECT_FALSE(owned->HasReceivedInitialState());
  server->SetReceivingEnabled(1, 32, true); // group 32 is group 0
  // The accepted update carries a timestamp header, so this also shows that the id behind the
  // header reaches the same handling.
  Deliver(*server, StateMessage(ID_STATE_INITIAL, owned->GetViewID(), true), owner);
  EXPECT_TRUE(owned->HasReceivedInitialState());
  // The views are deleted before the server they joined goes out of scope.
  DeleteObject(owned);
  DeleteObject(scene);
}

TEST(NetworkManagerFrame, StateIsSentAtTheSendRateAndWhileTheQueueIsPaused)
{
  Managed server, client;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  server->NetworkUpdate();
  // No player: no state pass.
  EXPECT_EQ(-1.0, server->GetLastStateSend());
  ASSERT_EQ(0, client->ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, ""));
  ASSERT_TRUE(PumpUntil({&server, &client}, [&] { return server->GetConnectionCount() == 1 && client->IsClient(); }));

  server->SetSendRate(15.0f);
  // Real time is injected from here on, so the send rate can be tested without waiting.
  server.realtime = 10.0;
  server->NetworkUpdate();
  EXPECT_EQ(10.0, server->GetLastStateSend());
  // Pairs of frame time and expected last send. At 15 per second the interval is about 0.0667:
  // 10.06 is too early and 10.067 is due, 10.1 is 0.033 after that and too early, 10.2 is due. The
  // time stored is that of the frame, not of the moment the send fell due.
  const double steps[][2] = {{10.02, 10.0}, {10.06, 10.0}, {10.067, 10.067}, {10.1, 10.067}, {10.2, 10.2}};
  for (const auto& step : steps)
  {
    server.realtime = step[0];
    server->NetworkUpdate();
    EXPECT_EQ(step[1], server->GetLastStateSend()) << step[0];
  }

  // Paused: the client's goodbye waits in the peer, state still goes out.
  server->SetMessageQueueRunning(false);
  // The goodbye reaches the server while its queue is paused, so it may not be acted on yet.
  client->Disconnect(200, true);
  for (int frame = 1; frame <= 50; ++frame)
  {
    // Each frame moves a whole second, far more than the interval, so each one is due; the
    // fiftieth stands at 60.2.
    server.realtime = 10.2 + frame;
    server->NetworkUpdate();
    LoopbackPeers::ShortSleep();
  }
  EXPECT_EQ(60.2, server->GetLastStateSend());
  // The player is still counted after 50 frames and goes only when the queue runs again.
  EXPECT_EQ(1, server->GetConnectionCount());
  // The waiting messages are not lost by the pause: the goodbye is handled in the frames that
  // follow.
  server->SetMessageQueueRunning(true);
  ASSERT_TRUE(PumpUntil({&server}, [&] { return server->GetConnectionCount() == 0; }));
}

TEST(NetworkPlayerTable, ScopeSlotsAreReusedAndQueriesForMissingPlayersAreEmpty)
{
  Managed server;
  ASSERT_EQ(0, server->InitializeServer(8, 0, false));
  NetworkView* view = MakeView(*server, NetworkViewID::Scene(1, 0));
  Deliver(*server, ClientInitRequest(), Address(4501));
  Deliver(*server, ClientInitRequest(), Address(4502));
  Deliver(*server, ClientInitRequest(), Address(4503));
  // Slots count from 0 for the connected players, so players 1, 2 and 3 have slots 0, 1 and 2.
  EXPECT_EQ(1, server->FindPlayerRecordByID(2)->scopeSlot);
  // Slot 1 is given the opposite of what a new player should find, so the checks below fail if the
  // slot is passed on without a reset.
  view->SetInitialStateSent(1, true);
  view->SetScope(1, false);
  // Player 2 goes; player 4 takes its slot, in scope and without initial state.
  Deliver(*server, std::vector<uint8_t>{ID_CONNECTION_LOST}, Address(4502));
  EXPECT_EQ(nullptr, server->FindPlayerRecordByID(2));
  Deliver(*server, ClientInitRequest(), Address(4504));
  // The slot is used again but the player id is not: the newcomer is 4, while 2 stays unused.
  EXPECT_EQ(1, server->FindPlayerRecordByID(4)->scopeSlot);
  EXPECT_TRUE(view->IsInScope(1));
  EXPECT_FALSE(view->IsInitialStateSent(1));
  EXPECT_EQ((std::vector<int32_t>{1, 3, 4}), server->GetConnectionPlayers());

  // Queries for a player who has gone return fixed values: an empty address, port 0, guid "0", and
  // -1 for the id.
  EXPECT_EQ("", server->GetIPAddress(2));
  EXPECT_EQ(0, server->GetPort(2));
  EXPECT_EQ("0", server->GetGUID(2));
  EXPECT_EQ(-1, server->GetPlayerID(Address(4502)));
  EXPECT_FALSE(view->SetPlayerScope(2, true));
  // SetPlayerScope takes a player id and IsInScope a slot. Player 3 has slot 2, so that is the
  // slot found out of scope on the next line.
  EXPECT_TRUE(view->SetPlayerScope(3, false));
  EXPECT_FALSE(view->IsInScope(2));

  // -1 sets the limit to the number of players now connected, which is 3, and the peer is given
  // the same limit.
  server->SetMaxConnections(-1);
  EXPECT_EQ(3, server->GetMaxConnections());
  EXPECT_EQ(3u, server->GetPeer().GetMaximumIncomingConnections());

  // A disconnect forgets who had the initial state; the scope stays.
  view->SetInitialStateSent(0, true);
  // The next session will hand the slots to other players, who need the initial state sent to them
  // afresh.
  server->Disconnect(0, true);
  EXPECT_FALSE(view->IsInitialStateSent(0));
  EXPECT_TRUE(view->IsInScope(0));
  EXPECT_EQ(0, server->GetConnectionCount());
  DeleteObject(view);
}

TEST(NetworkViewFields, GroupsAndIdsThatCannotBeSentAreRefused)
{
  Managed server;
  NetworkView* view = MakeView(*server, NetworkViewID::Scene(1, 0));
  LogCapture log;
  // 31 is the highest group accepted. The two calls after it are refused with one log line each
  // and leave 31 in place.
  view->SetGroup(31);
  view->SetGroup(32);
  view->SetGroup(-1);
  EXPECT_EQ(31, view->GetGroup());
  EXPECT_EQ(2u, log.Take().size());
  EXPECT_FALSE(view->SetViewID(NetworkViewID::Scene(16384, 0)));
  // A refused id leaves the earlier one in force.
  EXPECT_EQ(NetworkViewID::Scene(1, 0), view->GetViewID());
  DeleteObject(view);
}

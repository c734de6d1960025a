#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/LightweightDatabase.h"
#include "Platform/NetworkKit/NatPunchthroughClient.h"
#include "Platform/NetworkKit/StringCompressor.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Tests/Support/LoopbackPeers.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LoopbackConnectionTester.h"
#include "Tests/Support/LoopbackFacilitator.h"
#include "Tests/Support/LoopbackMasterServer.h"
#include "Tests/Support/LoopbackProxy.h"
#include "Tests/Support/TemporaryFolder.h"

using namespace LoopbackPeers;

namespace
{
  // What a remote call left behind. Note raises calls last, so code that has seen the count change
  // can read the other two fields.
  struct Seen
  {
    std::atomic<int> calls{0};
    SystemAddress sender = kUnassignedSystemAddress;
    bool hasTimestamp = false;
  };

  // userData must be the Seen that was handed over when the function was registered.
  void Note(RPCParameters* p)
  {
    Seen& s = *static_cast<Seen*>(p->userData);
    s.sender = p->sender;
    s.hasTimestamp = p->hasTimestamp;
    ++s.calls;
  }

  // Connects and waits for the first message with an id below the engine's range; that message
  // decides the result. A caller that wants a refusal passes its id as expected, so being turned
  // away then counts as success. The password must not be null, since its length is taken with
  // strlen.
  testing::AssertionResult ConnectTo(NetworkPeer& peer, uint16_t port, const char* password,
                                     uint8_t expected = ID_CONNECTION_REQUEST_ACCEPTED)
  {
    if (!peer.Connect("127.0.0.1", port, password, std::strlen(password)))
      return testing::AssertionFailure() << "Connect refused the attempt";
    PacketPtr result = WaitFor(peer, [](const Packet& p) { return p.data[0] < ID_FIRST_ENGINE_MESSAGE; });
    if (!result)
      return testing::AssertionFailure() << "no answer";
    if (result->data[0] != expected)
      return testing::AssertionFailure() << "answer " << int(result->data[0]) << " from port "
                                         << result->systemAddress.port;
    return testing::AssertionSuccess();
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
  // Port 0 leaves the choice to the system, so tests can run side by side; the real port is asked
  // for afterwards.
  ASSERT_TRUE(server.Startup(4, 0));
  ASSERT_TRUE(client.Startup(4, 0));
  const SystemAddress serverAddress = Loopback(server.GetListenPort());
  const SystemAddress clientAddress = Loopback(client.GetListenPort());

  // The server is itself a client of the proxy: it has to connect and announce itself with 136
  // before anything can be relayed to it.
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
  // The relay port in the answer is the proxy's own, so clients reach the server through the same
  // port.
  EXPECT_EQ(relayPort, proxy.GetPort());

  // The same client connects again right after being refused, so the failed attempt must not leave
  // a connection behind that blocks the second.
  EXPECT_TRUE(ConnectTo(client, proxy.GetPort(), "wrong", ID_INVALID_PASSWORD));
  ASSERT_TRUE(ConnectTo(client, proxy.GetPort(), "relay-pass"));
  BitStream hello;
  // The 132 request names the server the client wants. It does not arrive as 132: the server gets
  // 135, the client's address and then an inner id, 131.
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
  // id is read twice: first the outer 135, then, after the address, the inner id that the check
  // below looks at.
  ASSERT_TRUE(r.Read(id) && r.Read(relayedFrom) && r.Read(id));
  EXPECT_EQ(relayedFrom, clientAddress);
  EXPECT_EQ(id, 131);

  Seen atServer, atClient;
  ASSERT_TRUE(client.RegisterAsRemoteProcedureCall("Back", Note, &atClient));
  // Handing the time to RPC puts a timestamp header in front of the call, which is why the relayed
  // content starts with ID_TIMESTAMP.
  const uint64_t now = client.GetTime();
  ASSERT_TRUE(client.RPC("Up", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false, &now,
                         NetworkRPC::kRelayToServer, serverAddress));
  PacketPtr relayed = WaitForId(server, 135);
  ASSERT_TRUE(relayed);
  // Seven bytes come before the relayed call: one for the id 135 and six for the address (four
  // host, two port). The length check has to come first, as data[7] is read next.
  ASSERT_GT(relayed->length, 7u);
  EXPECT_EQ(relayed->data[7], ID_TIMESTAMP);
  ASSERT_TRUE(server.RegisterAsRemoteProcedureCall("Up", Note, &atServer));
  // The test unwraps the message by hand: it skips the seven bytes and passes the address read
  // from the registration as sender. The packet's own sender would be the proxy. An empty string
  // means the call was handled.
  EXPECT_EQ(server.HandleRPCPacket(relayed->data + 7, relayed->length - 7, relayedFrom), "");
  EXPECT_EQ(atServer.calls, 1);
  EXPECT_EQ(atServer.sender, clientAddress);
  EXPECT_TRUE(atServer.hasTimestamp);

  ASSERT_TRUE(server.RPC("Back", nullptr, HIGH_PRIORITY, RELIABLE_ORDERED, 0, proxy.GetAddress(), false, nullptr,
                         NetworkRPC::kRelayToClient, clientAddress));
  // The inner wait matches no packet; it only keeps the client receiving for a round, during which
  // the registered function runs. The call itself is seen through the counter.
  EXPECT_TRUE(WaitUntil([&] {
    WaitFor(client, [](const Packet&) { return false; }, 1);
    return atClient.calls == 1;
  }));
  // In this direction the function sees the proxy as sender, not the server behind it.
  EXPECT_EQ(atClient.sender, proxy.GetAddress());
  EXPECT_FALSE(atClient.hasTimestamp);
}

namespace
{
  // Matches on id and sender together, because the same peer talks to a double and to other peers,
  // and a right id from the wrong side must not pass.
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
  // A peer can see its connection accepted before the facilitator has listed it. Asking too early
  // could get the "unknown target" answer for a server that is there.
  ASSERT_TRUE(WaitUntil([&] { return facilitator.GetKnownPeerCount() == 2; }));
  // The client has no connection to this address, so the request fails at once through the return
  // value and no message follows.
  EXPECT_FALSE(clientNat.OpenNAT(client, server.GetGuid(), Loopback(1)));

  ASSERT_TRUE(clientNat.OpenNAT(client, server.GetGuid(), facilitator.GetAddress()));
  // The success message carries the other peer's address, not the facilitator's, so it names the
  // endpoint to connect to.
  PacketPtr atClient = WaitForFrom(client, ID_NAT_PUNCHTHROUGH_SUCCEEDED, Loopback(server.GetListenPort()));
  PacketPtr atServer = WaitForFrom(server, ID_NAT_PUNCHTHROUGH_SUCCEEDED, Loopback(client.GetListenPort()));
  ASSERT_TRUE(atClient && atServer);
  // The message is the id and one flag byte: 1 at the client, which asked, and 0 at the server.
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
  // The refusal repeats the GUID as a 64-bit value after the id, which lets a caller tell which
  // request failed.
  ASSERT_TRUE(in.Read(id) && in.Read(guid));
  EXPECT_EQ(guid, stranger.g);
  // The plugins are declared after the peers and so are destroyed before them; detaching first
  // keeps a peer from holding on to a plugin that is gone.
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
  // 9 is outside the 0 to 4 range and must still come through unchanged, as neither the double nor
  // ReadResult filters it.
  for (const uint8_t type : {0, 1, 2, 3, 4, 9})
  {
    tester.SetNatType(type);
    ASSERT_TRUE(detection.DetectNATType(client, tester.GetAddress()));
    PacketPtr result = WaitForFrom(client, ID_NAT_TYPE_DETECTION_RESULT, tester.GetAddress());
    // 0xFF is none of the types tried, so a result that was never stored can't look like a match.
    uint8_t got = 0xFF;
    ASSERT_TRUE(result && NatTypeDetectionClient::ReadResult(*result, got));
    EXPECT_EQ(got, type);
  }

  NetworkPeer open, closed;
  ASSERT_TRUE(open.Startup(4, 0));
  // This call is the only difference between the two peers: without it a started peer takes no
  // incoming connections, as closed shows.
  open.SetMaximumIncomingConnections(2);
  ASSERT_TRUE(closed.Startup(4, 0));  // accepts nobody
  // Sends the port test request: id 253 and the port widened to 32 bits. It returns whether the
  // message could be sent, not the outcome of the test.
  auto ask = [&](uint16_t port) {
    BitStream request;
    request.Write(static_cast<uint8_t>(253));
    request.Write(uint32_t(port));
    return client.Send(request, HIGH_PRIORITY, RELIABLE, 0, tester.GetAddress(), false);
  };
  ASSERT_TRUE(ask(open.GetListenPort()));
  // An open port is proved at the tested peer, which sees the tester itself connect. For the
  // closed port the asking client gets 254 instead.
  EXPECT_TRUE(WaitForFrom(open, ID_NEW_INCOMING_CONNECTION, tester.GetAddress()));
  ASSERT_TRUE(ask(closed.GetListenPort()));
  EXPECT_TRUE(WaitForFrom(client, 254, tester.GetAddress()));
  client.DetachPlugin(&detection);
}

namespace
{
  // Builds the eight cells a host publishes. Their order matters: the round trip test finds them
  // by position, so "Connected players", third here, becomes cell 4 + 2 = 6 in the reply.
  std::vector<DatabaseUpdateCell> HostRow(double players, const std::string& comment)
  {
    // Two fixed slots of 16 bytes, one address text in each. The copies leave out the terminator;
    // the zero fill ends each text and pads its slot.
    std::vector<uint8_t> addresses(32, 0);
    std::memcpy(addresses.data(), "127.0.0.1", 9);
    std::memcpy(addresses.data() + 16, "10.1.2.3", 8);
    return {{"NAT", DatabaseCell::Numeric(0)},
            {"Game name", DatabaseCell::String("Tank arena")},
            {"Connected players", DatabaseCell::Numeric(players)},
            {"Player limit", DatabaseCell::Numeric(9)},
            {"Password protected", DatabaseCell::Numeric(1)},
            {"IP address", DatabaseCell::Binary(addresses)},
            {"Port", DatabaseCell::Numeric(25000)},
            {"Comment", DatabaseCell::String(comment)}};
  }

  // Sends a query and waits for one of its three possible answers, 78 to 80. True means that an
  // answer came, not that it was a table: for the other two ids the table is left as it was, so
  // callers have to look at answerId. False means the query was not sent, nothing came back or the
  // table could not be read.
  bool Query(NetworkPeer& peer, LightweightDatabaseClient& db, const SystemAddress& master, const std::string& type,
             DatabaseTable& table, uint8_t& answerId)
  {
    if (!db.QueryTable(peer, type, "", master))
      return false;
    PacketPtr answer = WaitFor(peer, [&](const Packet& p) { return p.systemAddress == master && p.data[0] >= 78 && p.data[0] <= 80; });
    if (!answer)
      return false;
    answerId = answer->data[0];
    BitStream in(answer->data, answer->length);
    return answerId != ID_DATABASE_QUERY_REPLY || LightweightDatabase::ReadTable(in, table);
  }
}

// The wire starts of the three requests: the protocol bytes 2, 0, 0 follow
// the id in 75 and 76 only.
TEST(LightweightDatabase, RequestsCarryTheProtocolBytesWhereTheEngineExpectsThem)
{
  BitStream query, update, removal;
  ASSERT_TRUE(LightweightDatabase::WriteQuery(query, "t", ""));
  ASSERT_TRUE(LightweightDatabase::WriteUpdateRow(update, "t", "", 1, nullptr, HostRow(1, "")));
  ASSERT_TRUE(LightweightDatabase::WriteRemoveRow(removal, "t", "", 7));
  EXPECT_EQ(std::vector<uint8_t>(query.GetData(), query.GetData() + 4), (std::vector<uint8_t>{75, 2, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(update.GetData(), update.GetData() + 4), (std::vector<uint8_t>{76, 2, 0, 0}));
  // 77 goes straight on with the table name: count 1 as u16.
  EXPECT_EQ(std::vector<uint8_t>(removal.GetData(), removal.GetData() + 3), (std::vector<uint8_t>{77, 0, 1}));
  BitStream refused;
  EXPECT_FALSE(LightweightDatabase::WriteQuery(refused, "", ""));
  EXPECT_FALSE(LightweightDatabase::WriteQuery(refused, std::string(256, 't'), ""));
  EXPECT_FALSE(LightweightDatabase::WriteUpdateRow(refused, "t", "", 1, nullptr, {{"NAT", DatabaseCell{}}}));
  // All three refusals used the same stream, so a count of zero shows that each one was rejected
  // before a single bit was written.
  EXPECT_EQ(refused.GetNumberOfBitsUsed(), 0u);
}

// A host row's eight cells go to the master server double and come back in a
// query at cells 4 to 11, with the server's own columns before them and the
// server id text after; an update with the row id changes that row; a
// removal empties the table; unknown game types and a wrong password get 79
// and 80.
TEST(LoopbackMasterServer, HostRowsRoundTripThroughUpdateQueryAndRemoval)
{
  LoopbackMasterServer master;
  ASSERT_TRUE(master.Start());
  NetworkPeer host;
  LightweightDatabaseClient db;
  host.AttachPlugin(&db);
  ASSERT_TRUE(host.Startup(4, 0));
  ASSERT_TRUE(ConnectTo(host, master.GetPort(), ""));
  const SystemAddress at = master.GetAddress();

  // Without a row id the master creates a row and reports its number in message 200: one id byte
  // and a 32-bit row id, five bytes in all.
  ASSERT_TRUE(db.UpdateRow(host, "TankGame", "", LightweightDatabase::kUpdateModeAny, nullptr, HostRow(3, "hi"), at));
  PacketPtr idMessage = WaitForFrom(host, 200, at);
  ASSERT_TRUE(idMessage);
  ASSERT_EQ(idMessage->length, 5u);
  BitStream idIn(idMessage->data, idMessage->length);
  uint8_t id;
  uint32_t rowId = 0;
  ASSERT_TRUE(idIn.Read(id) && idIn.Read(rowId));

  // The same call with the row id changes that row: players go from 3 to 4 and the comment from
  // "hi" to "later".
  ASSERT_TRUE(db.UpdateRow(host, "TankGame", "", LightweightDatabase::kUpdateModeAny, &rowId, HostRow(4, "later"), at));
  // The test waits for no answer to the update, so it repeats the query until the new value shows.
  // A row has 13 cells: four of the server's own, the eight sent and the id text. Cell 6 is the
  // player count.
  ASSERT_TRUE(WaitUntil([&] {
    DatabaseTable t;
    uint8_t answer = 0;
    return Query(host, db, at, "TankGame", t, answer) && t.rows.size() == 1 && t.rows[0].cells.size() == 13 &&
           t.rows[0].cells[6] == DatabaseCell::Numeric(4);
  }));
  DatabaseTable table;
  uint8_t answer = 0;
  ASSERT_TRUE(Query(host, db, at, "TankGame", table, answer));
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0].rowId, rowId);
  const std::vector<DatabaseUpdateCell> sent = HostRow(4, "later");
  for (size_t i = 0; i < sent.size(); ++i)
  {
    EXPECT_EQ(table.columns[4 + i].name, sent[i].columnName);
    EXPECT_EQ(table.rows[0].cells[4 + i], sent[i].cell) << sent[i].columnName;
  }
  // Cell 12 holds the host's address as the master sees it, which on loopback is simply the port
  // it listens on.
  EXPECT_EQ(table.rows[0].cells[12].text, SystemAddressToString(Loopback(host.GetListenPort())));
  // One row, not two: the update with a row id didn't add another.
  EXPECT_EQ(master.GetRowCount("TankGame"), 1u);

  ASSERT_TRUE(db.RemoveRow(host, "TankGame", "", rowId, at));
  // Asks the double directly, so the query that follows can't overtake the removal.
  EXPECT_TRUE(WaitUntil([&] { return master.GetRowCount("TankGame") == 0; }));
  ASSERT_TRUE(Query(host, db, at, "TankGame", table, answer));
  EXPECT_EQ(answer, ID_DATABASE_QUERY_REPLY);
  // table still held a row from the earlier query, so this also shows that reading an empty reply
  // clears old rows.
  EXPECT_TRUE(table.rows.empty());
  ASSERT_TRUE(Query(host, db, at, "OtherGame", table, answer));
  EXPECT_EQ(answer, ID_DATABASE_UNKNOWN_TABLE);
  // Set while the host is connected: the password is checked on each query, not once when
  // connecting.
  master.SetDatabasePassword("db-pass");
  ASSERT_TRUE(Query(host, db, at, "TankGame", table, answer));
  EXPECT_EQ(answer, ID_DATABASE_INCORRECT_PASSWORD);

  ASSERT_TRUE(master.SendText(Loopback(host.GetListenPort()), "maintenance at noon"));
  PacketPtr text = WaitForFrom(host, 202, at);
  ASSERT_TRUE(text);
  // The text starts at byte 5 and has no terminator, so its length comes from the packet: 24 bytes
  // in all leave 19 for this sentence.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text->data) + 5, text->length - 5), "maintenance at noon");
  // Ports 1 and 2 differ so that swapping the two addresses, master first and facilitator second,
  // would be noticed.
  ASSERT_TRUE(master.SendRedirect(Loopback(host.GetListenPort()), Loopback(1), Loopback(2)));
  PacketPtr redirect = WaitForFrom(host, 201, at);
  ASSERT_TRUE(redirect);
  BitStream r(redirect->data, redirect->length);
  SystemAddress newMaster, newFacilitator;
  ASSERT_TRUE(r.Read(id) && r.Read(newMaster) && r.Read(newFacilitator));
  EXPECT_EQ(newMaster, Loopback(1));
  EXPECT_EQ(newFacilitator, Loopback(2));
  host.DetachPlugin(&db);
}

// A reply table cut anywhere, or claiming more rows than its bits can hold,
// is refused.
TEST(LightweightDatabase, TableReaderRefusesCutAndOversizedReplies)
{
  DatabaseTable table;
  table.columns = {{"n", DatabaseCell::kNumeric}, {"s", DatabaseCell::kString}, {"b", DatabaseCell::kBinary}};
  table.rows = {{5, {DatabaseCell::Numeric(1.5), DatabaseCell::String("x"), DatabaseCell::Binary({1, 2, 3})}}};
  // The second row has a text and a binary cell of length zero; they have to come back as present
  // but empty cells.
  DatabaseCell emptyText;
  emptyText.type = DatabaseCell::kString;
  table.rows.push_back({6, {DatabaseCell::Numeric(2), emptyText, DatabaseCell::Binary({})}});
  BitStream whole;
  ASSERT_TRUE(LightweightDatabase::WriteTable(whole, table));
  DatabaseTable back;
  BitStream in(whole.GetData(), whole.GetNumberOfBytesUsed());
  ASSERT_TRUE(LightweightDatabase::ReadTable(in, back));
  EXPECT_EQ(back.rows[0].cells, table.rows[0].cells);
  EXPECT_EQ(back.rows[1].cells, table.rows[1].cells);

  // Steps of five bits bring the cut to every position within a byte: 0, 5, 2, 7, 4, 1, 6, 3. Each
  // cut lacks at least eight bits, and the first one is an empty stream.
  for (size_t bits = 0; bits + 8 <= whole.GetNumberOfBitsUsed(); bits += 5)
  {
    BitStream cut;
    // With false the bits are taken from the top of each byte, which is the order in the stream,
    // so cut is an exact prefix of the whole reply.
    cut.WriteBits(whole.GetData(), bits, false);
    EXPECT_FALSE(LightweightDatabase::ReadTable(cut, back)) << bits << " bits";
  }
  // No columns and 4,294,967,295 rows with nothing behind them. The count has to be checked
  // against the bits left before any space is set aside for it.
  const std::vector<uint8_t> manyRows = {78, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  BitStream huge(manyRows.data(), manyRows.size());
  EXPECT_FALSE(LightweightDatabase::ReadTable(huge, back));
  // 256 columns of one-character names, then 1025 rows whose cells are all
  // absent: 36 bytes a row on the wire, but over the cell limit in memory.
  BitStream wide;
  wide.Write(uint8_t(78));
  wide.Write(uint16_t(256));
  for (int c = 0; c < 256; ++c)
  {
    StringCompressor::EncodeString("c", wide);
    wide.Write(uint8_t(DatabaseCell::kNumeric));
  }
  wide.Write(uint32_t(1025));
  // Four bytes of row id and 32 bytes holding one presence bit for each of the 256 columns, all
  // zero. 1025 such rows take 36,900 bytes on the wire but would unpack to 262,400 cells, so a
  // check against the remaining bits alone would let them in.
  const std::vector<uint8_t> absentRow(4 + 32, 0);
  for (int r = 0; r < 1025; ++r)
    wide.Write(absentRow.data(), absentRow.size());
  EXPECT_FALSE(LightweightDatabase::ReadTable(wide, back));
}

// The same doubles run as a small process: it prints its port, serves, and
// ends cleanly on SIGTERM.
TEST(LoopbackDoubleProcess, TesterProcessAnswersWithItsNatTypeAndStopsOnRequest)
{
  TemporaryFolder folder;
  // The child's output goes to a file, the only way this test learns which port the double got.
  const std::string output = folder.Child("double.txt").c_str();
  ChildProcess process({BRIMO_NETWORK_DOUBLE, "tester", "--nat-type", "3", "--lifetime-seconds", "300"}, {}, output);
  ASSERT_TRUE(process.Started());
  unsigned port = 0;
  // Reads the file again until the port line can be parsed; the number isn't known before the
  // child has started listening.
  ASSERT_TRUE(process.WaitUntil([&] { return std::sscanf(ReadWholeFile(output).c_str(), "port %u", &port) == 1; }, 60000));
  // Checked before the casts to 16 bits below, which would quietly wrap a larger number to some
  // other port.
  ASSERT_TRUE(port > 0 && port < 65536);

  NetworkPeer client;
  NatTypeDetectionClient detection;
  client.AttachPlugin(&detection);
  ASSERT_TRUE(client.Startup(2, 0));
  ASSERT_TRUE(ConnectTo(client, static_cast<uint16_t>(port), ""));
  const SystemAddress tester = Loopback(static_cast<uint16_t>(port));
  ASSERT_TRUE(detection.DetectNATType(client, tester));
  PacketPtr result = WaitForFrom(client, ID_NAT_TYPE_DETECTION_RESULT, tester);
  uint8_t type = 0;
  ASSERT_TRUE(result && NatTypeDetectionClient::ReadResult(*result, type));
  EXPECT_EQ(type, 3);
  client.DetachPlugin(&detection);

  // The client is still connected at this point, so the double has to stop in an orderly way with
  // a peer attached and exit with 0.
  process.Signal(SIGTERM);
  EXPECT_EQ(process.Wait(60000), 0);
}

// The master server client against the master-server double on 127.0.0.1:
// registration, updates on the injected clock, unregistering, host-list
// queries and redirects; and its reply readers on hand-made bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>
#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/LightweightDatabase.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/MasterServerReplies.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Tests/Runtime/Network/NetworkTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/LoopbackMasterServer.h"

using namespace NetworkTest;

namespace
{
  // The game type this file registers and queries under. GetRowCount takes it as well, so the
  // counts cover rows of this type alone.
  constexpr const char* kGameType = "BrimoArenaTest";

  // Fixture with one master-server double, one managed network manager and one interface joined
  // through the manager slots. Time is the member now, counted in seconds, and it moves only when
  // a test adds to it, so every interval can be hit exactly.
  class MasterServerTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      // The double starts first because its port, read by GetPort further down, has to be known
      // before the interface can be pointed at it.
      ASSERT_TRUE(master.Start());
      interface = static_cast<MasterServerInterface*>(
        CreateObjectOfClass(MasterServerInterface::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      SetManagerInSlot(kNetworkManagerSlot, server.manager);
      SetManagerInSlot(kMasterServerInterfaceSlot, interface);
      // Passing this lets the static Clock read the fixture's now. The interface keeps asking
      // through that pointer, so it has to be deleted before the fixture goes, which TearDown
      // does.
      interface->SetClock(&Clock, this);
      interface->SetPort(master.GetPort());
      ASSERT_TRUE(interface->SetIPAddress("127.0.0.1"));
    }

    void TearDown() override
    {
      // The slots are emptied before the interface is deleted, so that no slot is left holding a
      // pointer to a dead object. The manager itself belongs to the server member and goes later,
      // with the fixture.
      SetManagerInSlot(kMasterServerInterfaceSlot, nullptr);
      SetManagerInSlot(kNetworkManagerSlot, nullptr);
      DeleteObject(interface);
    }

    // Static, since SetClock takes a plain function and a context pointer; self is the fixture
    // handed over in SetUp.
    static int64_t Clock(void* self) { return static_cast<MasterServerTest*>(self)->now; }

    // Both managers' frames, as the player loop runs them.
    bool Pump(const std::function<bool()>& condition)
    {
      // The condition is tested after both updates, so even one that already holds costs one
      // frame. Real time passes in the sleeps while now stands still, so waiting here cannot set
      // off an interval.
      for (int i = 0; i < LoopbackPeers::kPollRounds; ++i)
      {
        server->NetworkUpdate();
        interface->NetworkUpdate();
        if (condition())
          return true;
        LoopbackPeers::ShortSleep();
      }
      // Giving up after kPollRounds turns a reply that does not come into a failed assertion in
      // the caller instead of a hang.
      return false;
    }

    // Searches the recorded events without removing them and without regard to order, for tests in
    // which other events, such as those of starting the server, are recorded too.
    bool Saw(const Event& event) const
    {
      return std::find(server.events.begin(), server.events.end(), event) != server.events.end();
    }

    // Starts the server and returns once the master's reply has supplied a row id; -1 stands for
    // no row, so 0 is already valid. A failed ASSERT here leaves this helper only, and the calling
    // test goes on.
    void Register(const std::string& gameName)
    {
      ASSERT_EQ(0, server->InitializeServer(4, 0, false));
      interface->RegisterHost(kGameType, gameName, "for tests");
      ASSERT_TRUE(Pump([&] { return interface->GetRowId() >= 0; }));
    }

    // Reads the port at the time of the call, so it is of use only after InitializeServer, which
    // is given port 0 and leaves the choice of port to the system.
    SystemAddress ServerAddress() const { return LoopbackPeers::Loopback(server->GetLocalPort()); }

    // Members are destroyed in reverse order, so the managed server goes before the double it
    // talks to.
    LoopbackMasterServer master;
    Managed server;
    MasterServerInterface* interface = nullptr;
    int64_t now = 1000;
  };

  // Builds a cell that has a column type but no value set, the way an absent value appears in a
  // row.
  DatabaseCell Empty(DatabaseCell::Type type)
  {
    DatabaseCell cell;
    cell.type = type;
    return cell;
  }

  // A reply row as the master server lays it out: four cells of its own,
  // the registered eight, the server id.
  std::vector<DatabaseCell> ReplyRow(double port, std::vector<uint8_t> addresses)
  {
    // Positions matter, as tests replace cells by index: 5 is the game name, 6 and 7 the player
    // count and limit, 9 the address block, 10 the port, 11 the comment and 12 the server id.
    return {DatabaseCell::Numeric(1),       DatabaseCell::String("owner"), DatabaseCell::Numeric(0),
            DatabaseCell::Numeric(0),       DatabaseCell::Numeric(1),      DatabaseCell::String("Arena"),
            DatabaseCell::Numeric(3),       DatabaseCell::Numeric(8),      DatabaseCell::Numeric(0),
            DatabaseCell::Binary(std::move(addresses)), DatabaseCell::Numeric(port), Empty(DatabaseCell::kString),
            DatabaseCell::String("127.0.0.1:9")};
  }

  // Packs addresses into slots of 16 bytes each, so two addresses give 32 bytes. extraBytes
  // lengthens the block to a size that is no whole number of slots: one address and 8 extra bytes
  // give 24.
  std::vector<uint8_t> Slots(std::initializer_list<const char*> addresses, size_t extraBytes = 0)
  {
    std::vector<uint8_t> block;
    for (const char* address : addresses)
    {
      uint8_t slot[16] = {};
      // Copies the characters without their terminator; the zeroed slot supplies it as long as the
      // text is shorter than 16 characters.
      std::memcpy(slot, address, std::strlen(address));
      block.insert(block.end(), slot, slot + 16);
    }
    block.resize(block.size() + extraBytes);
    return block;
  }

  // Serialises rows into the bytes of a reply, which tests hand to the interface with nothing
  // added in front.
  std::vector<uint8_t> TableBytes(const std::vector<std::vector<DatabaseCell>>& rows)
  {
    DatabaseTable table;
    // One type for each of the 13 cells of ReplyRow, in the same order. A cell added there needs
    // its type added here at the same place.
    const DatabaseCell::Type types[] = {DatabaseCell::kNumeric, DatabaseCell::kString, DatabaseCell::kNumeric,
                                        DatabaseCell::kNumeric, DatabaseCell::kNumeric, DatabaseCell::kString,
                                        DatabaseCell::kNumeric, DatabaseCell::kNumeric, DatabaseCell::kNumeric,
                                        DatabaseCell::kBinary,  DatabaseCell::kNumeric, DatabaseCell::kString,
                                        DatabaseCell::kString};
    for (size_t i = 0; i < std::size(types); ++i)
      table.columns.push_back({"c" + std::to_string(i), types[i]});
    uint32_t id = 1;
    for (const std::vector<DatabaseCell>& cells : rows)
      table.rows.push_back({id++, cells});
    BitStream out;
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_TRUE(LightweightDatabase::WriteTable(out, table));
    return std::vector<uint8_t>(out.GetData(), out.GetData() + out.GetNumberOfBytesUsed());
  }

  // Passes bytes to the interface as a packet from the given sender, with no network in between.
  // The packet only points into bytes, which is a by-value parameter and so lives until
  // HandlePacket has returned.
  void Hand(MasterServerInterface& interface, std::vector<uint8_t> bytes, const SystemAddress& sender)
  {
    const Packet packet{sender, NetworkGuid{3}, uint32_t(bytes.size()), uint32_t(bytes.size() * 8), bytes.data()};
    interface.HandlePacket(packet);
  }
}

TEST_F(MasterServerTest, AHostRegistersIsListedUpdatesAfterTheIntervalAndUnregisters)
{
  Register("Arena");
  // Looked for with Saw, since starting the server has recorded an event of its own.
  EXPECT_TRUE(Saw(Event{"OnMasterServerEvent", MasterServerInterface::kRegistrationSucceeded}));
  EXPECT_EQ(1u, master.GetRowCount(kGameType));
  EXPECT_TRUE(interface->IsRegistered());

  interface->QueryHostList(kGameType);
  ASSERT_TRUE(Pump([&] { return !interface->PollHostList().empty(); }));
  EXPECT_TRUE(Saw(Event{"OnMasterServerEvent", MasterServerInterface::kHostListReceived}));
  HostData expected;
  expected.gameType = kGameType;
  expected.gameName = "Arena";
  expected.connectedPlayers = 1;  // the server itself
  // The limit counts the server as well: 4 connections and the server make 5. After
  // SetMaxConnections(6) the listing is therefore expected to show 7.
  expected.playerLimit = 5;
  expected.IP = GetLocalIPList();
  expected.port = server->GetLocalPort();
  expected.comment = "for tests";
  // The guid field comes from the reply's server id cell, which here is the text of the address
  // the host registered from.
  expected.guid = SystemAddressToString(ServerAddress());
  EXPECT_EQ((std::vector<HostData>{expected}), interface->PollHostList());

  // A change waits for the update interval.
  const int64_t registered = interface->GetLastUpdateTime();
  server->SetMaxConnections(6);
  // Exactly one interval after the registration is still too early; the update goes out one second
  // later, so the comparison is strict.
  now += MasterServerInterface::kDefaultUpdateRate;
  interface->NetworkUpdate();
  EXPECT_EQ(registered, interface->GetLastUpdateTime());
  now += 1;
  interface->NetworkUpdate();
  EXPECT_EQ(now, interface->GetLastUpdateTime());
  // The update and the query travel on different connections: ask again
  // until the answer shows the update.
  int rounds = 0;
  ASSERT_TRUE(Pump([&] {
    const std::vector<HostData> hosts = interface->PollHostList();
    if (hosts.size() == 1 && hosts[0].playerLimit == 7)
      return true;
    // Asks again on rounds 0, 50, 100 and so on, which leaves each query time to be answered. The
    // list is cleared first so that an answer from before the update does not linger in it.
    if (rounds++ % 50 == 0)
    {
      interface->ClearHostList();
      interface->QueryHostList(kGameType);
    }
    return false;
  }));
  EXPECT_EQ(1u, master.GetRowCount(kGameType)) << "the update names its row";

  server->Disconnect(200);
  // The row id is dropped inside Disconnect, before another frame runs; the row at the master goes
  // only once the message has arrived there, hence the Pump below.
  EXPECT_EQ(-1, interface->GetRowId());
  EXPECT_FALSE(interface->IsRegistered());
  ASSERT_TRUE(Pump([&] { return master.GetRowCount(kGameType) == 0; }));
}

TEST_F(MasterServerTest, RegistrationsWithinTwoSecondsOfTheLastAreIgnored)
{
  Register("Arena");
  // The registration was at 1000. At 1001 one second has passed and the call is dropped; at 1002
  // two have passed and it is accepted, so the hold ends at exactly two seconds.
  now += 1;
  interface->RegisterHost(kGameType, "Arena", "again");
  now += 1;
  interface->RegisterHost(kGameType, "Arena", "and again");
  // The accepted call adds a second row instead of replacing the first.
  ASSERT_TRUE(Pump([&] { return master.GetRowCount(kGameType) == 2; }));
  // Shows that the call at 1001 left the hold untouched: had it counted, the one at 1002 would
  // have come only a second after it and been dropped.
  EXPECT_EQ(now, interface->GetLastUpdateTime());
}

TEST_F(MasterServerTest, RefusedRegistrationsSayWhy)
{
  LogCapture log;
  interface->RegisterHost("", "Arena", "");
  interface->RegisterHost(kGameType, "", "");
  interface->RegisterHost(kGameType, "Arena", "");
  // The numbers follow the calls: 0 for the empty type, 1 for the empty name, 2 for a server that
  // is not running. No frame is pumped, so a refusal raises its event within RegisterHost.
  EXPECT_EQ((std::vector<Event>{{"OnMasterServerEvent", 0}, {"OnMasterServerEvent", 1}, {"OnMasterServerEvent", 2}}),
            server.TakeEvents());
  const std::vector<std::string> lines = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(lines, "Empty game type given during host registration, aborting"));
  EXPECT_EQ(1u, CountMessagesContaining(lines, "Empty game name given during host registration, aborting"));
  EXPECT_EQ(1u, CountMessagesContaining(lines, "It's not possible to register a host until it is running."));
}

TEST_F(MasterServerTest, AOneCharacterGameNameRegistersButIsNotUpdated)
{
  Register("x");
  EXPECT_EQ(1u, master.GetRowCount(kGameType));
  const int64_t registered = interface->GetLastUpdateTime();
  server->SetMaxConnections(6);
  // There is now both a changed player limit and a minute gone by, and still the last update time
  // must stay where registration left it.
  now += 60;
  for (int i = 0; i < LoopbackPeers::kQuietRounds; ++i)
    interface->NetworkUpdate();
  EXPECT_EQ(registered, interface->GetLastUpdateTime());
}

TEST_F(MasterServerTest, AQueryWhileOneIsPendingOnlyRefreshesTheQueryTime)
{
  // An empty table of the game type, left by a host that came and went.
  Register("Arena");
  interface->UnregisterHost();
  ASSERT_TRUE(Pump([&] { return master.GetRowCount(kGameType) == 0; }));

  // The test waits on a log line because an empty host list looks the same before and after the
  // reply. The debug level is raised first so that the line is written.
  server->SetDebugLevel(1);
  LogCapture log;
  interface->QueryHostList(kGameType);
  EXPECT_TRUE(interface->IsQueryPending());
  now += 15;
  interface->QueryHostList("AnotherGame");
  std::vector<std::string> lines;
  ASSERT_TRUE(Pump([&] {
    // Take empties the capture, so the lines are gathered over the rounds; otherwise a line seen
    // in an early round would be lost to the check after the loop.
    for (std::string& line : log.Take())
      lines.push_back(std::move(line));
    return CountMessagesContaining(lines, "Incoming host list query response") > 0;
  }));
  // No host has registered under AnotherGame, so asking for it would have drawn the unknown-type
  // line.
  EXPECT_EQ(0u, CountMessagesContaining(lines, "Unkown game type")) << "the first query's game type was asked";
  EXPECT_TRUE(interface->PollHostList().empty());
  EXPECT_TRUE(interface->GetQueryPeer().IsActive());

  // Idle for 20 seconds after the later query, the query peer stops.
  now += MasterServerInterface::kQueryIdleSeconds;
  interface->NetworkUpdate();
  // The idle time runs from the second query, made 15 seconds after the first: 20 seconds after
  // it, 35 after the first, the peer is still active, and at 21 it stops.
  EXPECT_TRUE(interface->GetQueryPeer().IsActive());
  now += 1;
  interface->NetworkUpdate();
  EXPECT_FALSE(interface->GetQueryPeer().IsActive());
}

TEST_F(MasterServerTest, ARedirectMovesTheHostToTheNextMasterServer)
{
  LoopbackMasterServer next;
  ASSERT_TRUE(next.Start());
  Register("Arena");
  server->SetDebugLevel(1);
  // Taken before the redirect, as the interface's own address changes with it and the old one is
  // needed for the notices at the end.
  const SystemAddress first = master.GetAddress();
  const SystemAddress facilitator = LoopbackPeers::Loopback(9);

  // Only the master server in use may redirect.
  LogCapture log;
  BitStream redirect;
  redirect.Write(MasterServerReplies::kRedirect);
  redirect.Write(next.GetAddress());
  redirect.Write(facilitator);
  // A well-formed redirect, but sent from the address it points to instead of the master server in
  // use, so the address must stay as it was.
  Hand(*interface, std::vector<uint8_t>(redirect.GetData(), redirect.GetData() + redirect.GetNumberOfBytesUsed()),
       next.GetAddress());
  EXPECT_EQ(first, interface->GetMasterServerAddress());

  // The clock has stood still since Register, so without this step the registration at the next
  // master server would fall within the hold.
  now += MasterServerInterface::kRegisterHoldSeconds;
  ASSERT_TRUE(master.SendRedirect(ServerAddress(), next.GetAddress(), facilitator));
  // Nothing here calls RegisterHost again: the interface registers with the next master server by
  // itself on receiving the redirect.
  ASSERT_TRUE(Pump([&] { return next.GetRowCount(kGameType) == 1; }));
  EXPECT_EQ(next.GetAddress(), interface->GetMasterServerAddress());
  EXPECT_EQ(facilitator, server->GetFacilitatorAddress(false));

  // The old master server's notices end nothing.
  log.Take();
  // Handed to the network manager as if the old master server had closed or dropped its
  // connection. Neither may be taken for a lost player or an unknown message.
  for (uint8_t id : {ID_DISCONNECTION_NOTIFICATION, ID_CONNECTION_LOST})
    Deliver(*server, std::vector<uint8_t>{id}, first);
  const std::vector<std::string> lines = log.Take();
  EXPECT_EQ(0u, CountMessagesContaining(lines, "A connection without a player record closed"));
  EXPECT_EQ(0u, CountMessagesContaining(lines, "Unhandled message"));
  EXPECT_TRUE(server->IsServer());
}

TEST_F(MasterServerTest, MalformedRowsAreSkippedAndBadAddressBlocksGiveNoAddresses)
{
  LogCapture log;
  // Four rows: one sound, one with port 0, one whose block is 24 bytes long, and one with a blank
  // second slot. Only the port costs a row its place; a bad block costs just the addresses.
  const std::vector<uint8_t> reply = TableBytes({
    ReplyRow(25000, Slots({"10.0.0.2", "192.168.0.9"})),
    ReplyRow(0, Slots({"10.0.0.3"})),
    ReplyRow(25001, Slots({"10.0.0.4"}, 8)),
    ReplyRow(25002, Slots({"10.0.0.5", ""})),
  });
  Hand(*interface, reply, interface->GetMasterServerAddress());
  const std::vector<HostData> hosts = interface->PollHostList();
  ASSERT_EQ(3u, hosts.size());
  EXPECT_EQ((std::vector<std::string>{"10.0.0.2", "192.168.0.9"}), hosts[0].IP);
  EXPECT_EQ(1, hosts[0].useNat);
  EXPECT_EQ(3, hosts[0].connectedPlayers);
  EXPECT_EQ(8, hosts[0].playerLimit);
  EXPECT_EQ("", hosts[0].comment);
  EXPECT_EQ("127.0.0.1:9", hosts[0].guid);
  // The row with port 0 is gone, so the third row of the reply is the second host.
  EXPECT_EQ(25001, hosts[1].port);
  EXPECT_TRUE(hosts[1].IP.empty());
  EXPECT_EQ((std::vector<std::string>{"10.0.0.5"}), hosts[2].IP) << "an empty slot ends the list";
  const std::vector<std::string> lines = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(lines, "Received malformed data in the host list from the master server"));
  EXPECT_EQ(1u, CountMessagesContaining(lines, "Malformed data inside IP information packet. Size was 24.000000"));
  // One reply raises the event three times, as many as there are rows used.
  EXPECT_EQ((std::vector<Event>(3, Event{"OnMasterServerEvent", 4})), server.TakeEvents());

  // A table that cannot be read empties the list.
  Hand(*interface, {ID_DATABASE_QUERY_REPLY, 0xFF}, interface->GetMasterServerAddress());
  EXPECT_TRUE(interface->PollHostList().empty());
  // An unreadable reply still raises the event, once, so a script learns that the list has
  // changed.
  EXPECT_EQ((std::vector<Event>{{"OnMasterServerEvent", 4}}), server.TakeEvents());
}

// Each case spoils one cell of an otherwise good row, so that cell alone can be the reason for the
// refusal.
TEST(MasterServerReplies, RowsAreUsedOnlyWithTheCellTypesAndPortExpected)
{
  struct Case
  {
    const char* what;
    size_t cell;
    DatabaseCell value;
  };
  const Case cases[] = {
    {"port out of range", 10, DatabaseCell::Numeric(70000)},
    {"negative port", 10, DatabaseCell::Numeric(-1)},
    {"game name absent", 5, Empty(DatabaseCell::kString)},
    {"address block absent", 9, Empty(DatabaseCell::kBinary)},
    {"server id absent", 12, Empty(DatabaseCell::kString)},
    {"player count as text", 6, DatabaseCell::String("3")},
  };
  for (const Case& c : cases)
  {
    std::vector<DatabaseCell> row = ReplyRow(25000, Slots({"10.0.0.2"}));
    row[c.cell] = c.value;
    DatabaseTable table;
    // Column types are taken from the row itself. The player count sent as text thus makes a
    // consistent table that can be written, and it is left to ReadHostList to object.
    for (size_t i = 0; i < row.size(); ++i)
      table.columns.push_back({"c" + std::to_string(i), row[i].type});
    table.rows.push_back({1, row});
    BitStream out;
    ASSERT_TRUE(LightweightDatabase::WriteTable(out, table)) << c.what;
    MasterServerReplies::HostList list;
    MasterServerReplies::Complaints complaints;
    // Succeeds although the row is refused: the return value is about the table, while bad rows
    // are counted in malformedRows.
    ASSERT_TRUE(MasterServerReplies::ReadHostList(out.GetData(), out.GetNumberOfBytesUsed(), "g", list, complaints))
      << c.what;
    EXPECT_TRUE(list.hosts.empty()) << c.what;
    EXPECT_EQ(1u, list.malformedRows) << c.what;
  }
  // Values beyond the range are clamped to its ends and NaN gives 0. A plain cast of such doubles
  // to int32_t would be undefined behaviour.
  EXPECT_EQ(INT32_MAX, MasterServerReplies::ToInt32(1e300));
  EXPECT_EQ(INT32_MIN, MasterServerReplies::ToInt32(-1e300));
  EXPECT_EQ(0, MasterServerReplies::ToInt32(std::nan("")));
}

TEST(MasterServerReplies, RowIdsRedirectsAndTextsReadFromTheirBytes)
{
  // 200: the u32 row id, big-endian.
  const uint8_t rowId[] = {200, 0x00, 0x01, 0x02, 0x03};
  uint32_t id = 0;
  EXPECT_TRUE(MasterServerReplies::ReadRowId(rowId, sizeof(rowId), id));
  EXPECT_EQ(0x00010203u, id);
  // One byte short of the id and its four bytes.
  EXPECT_FALSE(MasterServerReplies::ReadRowId(rowId, 4, id));

  // 201: two addresses, each the complemented IPv4 bytes and the port.
  const uint8_t redirect[] = {201, 0x80, 0xFF, 0xFF, 0xFE, 0x5B, 0xAA, 0xF5, 0xFF, 0xFF, 0xFD, 0xC3, 0x55};
  // Traced for the first address: 0x80 complemented is 0x7F or 127, 0xFF gives 0 twice and 0xFE
  // gives 1. The port is not complemented: 0x5BAA is 23466.
  SystemAddress masterServer{}, facilitator{};
  ASSERT_TRUE(MasterServerReplies::ReadRedirect(redirect, sizeof(redirect), masterServer, facilitator));
  EXPECT_EQ(MakeSystemAddress(127, 0, 0, 1, 23466), masterServer);
  EXPECT_EQ(MakeSystemAddress(10, 0, 0, 2, 50005), facilitator);
  EXPECT_FALSE(MasterServerReplies::ReadRedirect(redirect, sizeof(redirect) - 1, masterServer, facilitator));

  // 202: a u32 length and that many bytes; a longer claim reads nothing.
  struct Case
  {
    std::vector<uint8_t> bytes;
    bool read;
    std::string text;
  };
  // The length is compared with the bytes present: 3 claimed with 2 there fails, and so does
  // 0xFFFFFFFF. A length of 0 is a valid empty text.
  const Case cases[] = {
    {{202, 0, 0, 0, 2, 'h', 'i'}, true, "hi"},
    {{202, 0, 0, 0, 0}, true, ""},
    {{202, 0, 0, 0, 3, 'h', 'i'}, false, "kept"},
    {{202, 0xFF, 0xFF, 0xFF, 0xFF, 'h'}, false, "kept"},
    {{202, 0, 0}, false, "kept"},
  };
  for (const Case& c : cases)
  {
    // A value no case sends, so that a failed read can be seen to leave the caller's text alone.
    std::string text = "kept";
    EXPECT_EQ(c.read, MasterServerReplies::ReadText(c.bytes.data(), c.bytes.size(), text))
      << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(c.text, text);
  }
}

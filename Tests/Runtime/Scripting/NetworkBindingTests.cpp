// The networking bindings as scripts see them: view ids crossing by value
// with their text and equality, the network manager's settings, and this
// machine's addresses. Loopback only: nothing here needs the internet.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <chrono>
#include <string>
#include <thread>
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/LightweightDatabase.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Network/MasterServerInterface.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkUtility.h"
#include "Runtime/Network/NetworkViewID.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  // Each test calls a static method of the managed NetworkFixtures class, which packs what the
  // script saw into one string, and then checks that string, and often the engine's own getters,
  // from C++. The network manager slot holds nothing from the fixture until a test calls
  // CreateNetworkManager, so a test can check the answers without a manager first and the answers
  // with one afterwards.
  class NetworkBindings : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      // A fatal failure in the base SetUp only returns from that function, so it has to be asked
      // for here before the class lookup goes on.
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "NetworkFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
    }
    void TearDown() override
    {
      // The slot is emptied before the manager is deleted, so it never points at a freed object.
      // The base teardown comes last.
      SetManagerInSlot(kNetworkManagerSlot, nullptr);
      if (m_Network != nullptr)
        DeleteObject(m_Network);
      LoadedScriptsTest::TearDown();
    }

    // Puts a new manager in the slot that the bindings read. The fixture owns it through m_Network
    // and deletes it in TearDown, so a test calls this at most once; a second call would lose the
    // first pointer.
    NetworkManager& CreateNetworkManager()
    {
      m_Network = static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      SetManagerInSlot(kNetworkManagerSlot, m_Network);
      return *m_Network;
    }

    // Each entry of args is the address of a value for a value type, or the MonoObject itself for
    // a reference, and count must match the array.
    std::string Call(const char* method, void** args = nullptr, int32_t count = 0)
    {
      return CallStaticString(m_Fixtures, method, args, count);
    }

    MonoClass* m_Fixtures = nullptr;
    // Null until CreateNetworkManager runs; TearDown deletes only what was created.
    NetworkManager* m_Network = nullptr;
  };

  uint32_t HostOrder(const char* text)
  {
    in_addr address{};
    EXPECT_EQ(1, inet_pton(AF_INET, text, &address)) << text;
    return ntohl(address.s_addr);
  }
}

TEST_F(NetworkBindings, ViewIdsCrossByValueWithTheirTextAndEquality)
{
  // The initialisers run level prefix, number, kind: {3, 12, kSceneID} prints as "SceneID: 12
  // Level Prefix: 3". Of the four flags after the text, the first and third are true when the two
  // ids match, the second is their opposite, and the fourth is true only in the row where both ids
  // are all zero.
  const struct
  {
    NetworkViewID id;
    NetworkViewID other;
    // Begins with the text of the first id alone. An allocated number prints signed, so 0xFFFFFFFF
    // shows as -1, while a scene id prints the same bits unsigned as 4294967295.
    const char* expected;
  } cases[] = {
    {{0, 0, 0}, {0, 0, 0}, "AllocatedID: 0|True/False/True/True"},
    {{3, 12, NetworkViewID::kSceneID}, {3, 12, NetworkViewID::kSceneID}, "SceneID: 12 Level Prefix: 3|True/False/True/False"},
    // The level prefix alone tells two scene ids apart.
    {{3, 12, NetworkViewID::kSceneID}, {4, 12, NetworkViewID::kSceneID}, "SceneID: 12 Level Prefix: 3|False/True/False/False"},
    // So does the kind, with the same number.
    {{0, 12, NetworkViewID::kAllocatedID}, {0, 12, NetworkViewID::kSceneID}, "AllocatedID: 12|False/True/False/False"},
    {{0, 0xFFFFFFFFu, NetworkViewID::kAllocatedID}, {0, 1, 0}, "AllocatedID: -1|False/True/False/False"},
    {{0xFFFFFFFFu, 0xFFFFFFFFu, NetworkViewID::kSceneID}, {0, 0, 0},
     "SceneID: 4294967295 Level Prefix: 4294967295|False/True/False/False"},
  };
  for (const auto& c : cases)
  {
    // The table is const and the argument array takes plain void pointers, so the ids are copied
    // into locals whose addresses can be passed.
    NetworkViewID id = c.id;
    NetworkViewID other = c.other;
    void* args[] = {&id, &other};
    EXPECT_EQ(c.expected, Call("DescribeViewIds", args, 2)) << c.expected;
  }
}

TEST_F(NetworkBindings, SettingsWithoutAManagerAreNeutralAndWritesAreDropped)
{
  // The text ends in a slash because the last field, the proxy password, is empty. The zeros and
  // False values differ from a fresh manager's defaults, which the next test reads.
  const std::string neutral = "peer=Disconnected/False/False,player=-1,log=Off,rate=0,queue=False,ids=0,proxy=False/0/";
  EXPECT_EQ(neutral, Call("ReadSettings"));
  // Everything before ",cleared=0" is the neutral text again, so no write left a trace.
  EXPECT_EQ(neutral + ",cleared=0", Call("WriteSettings"));
}

TEST_F(NetworkBindings, SettingsReachTheNetworkManager)
{
  NetworkManager& network = CreateNetworkManager();
  // A new manager's defaults: 15 sends a second, a running queue, at least 100 ids and proxy port
  // 10746.
  EXPECT_EQ("peer=Disconnected/False/False,player=-1,log=Off,rate=15,queue=True,ids=100,proxy=False/10746/",
            Call("ReadSettings"));
  // The port keeps its low 16 bits (70000 - 65536).
  EXPECT_EQ("peer=Disconnected/False/False,player=-1,log=Full,rate=30.5,queue=False,ids=200,"
            "proxy=True/4464/s\xC3\xA9same,cleared=0",
            Call("WriteSettings"));
  // The script's log=Full arrives as level 3.
  EXPECT_EQ(3, network.GetDebugLevel());
  EXPECT_FLOAT_EQ(30.5f, network.GetSendRate());
  EXPECT_FALSE(network.GetMessageQueueRunning());
  EXPECT_EQ(200, network.GetMinimumAllocatableViewIDs());
  // The minimum is held by the manager and by its allocator, and the one write has to reach both.
  EXPECT_EQ(200, network.GetViewIDAllocator().GetMinimumAvailable());
  EXPECT_EQ(50, network.GetViewIDBatchSize()) << "batches stay 50 ids; the minimum is what grows";
  // The level prefix is not part of the returned text, so this getter is its only check.
  EXPECT_EQ(7, network.GetLevelPrefix());
  EXPECT_TRUE(network.GetUseProxy());
  EXPECT_EQ(4464, network.GetProxyPort());
  // The returned text still carried the UTF-8 password, so the null was written later in the same
  // script call.
  EXPECT_EQ("", network.GetProxyPassword()) << "a null password is stored empty";
}

TEST_F(NetworkBindings, ScriptsStartAServerAndConnect)
{
  EXPECT_EQ("CreateSocketOrThreadFailure/False/-1/0/0|CreateSocketOrThreadFailure/Disconnected/"
            "CreateSocketOrThreadFailure|Disconnected",
            Call("ServerAndConnect"))
    << "without a manager nothing starts";
  // The first call had to run with the slot empty; from here on the same script finds a manager.
  CreateNetworkManager();
  // The same fields now show a started server and a connect that succeeds, then one that is
  // refused as IncorrectParameters. The last field is Disconnected in both runs.
  EXPECT_EQ("NoError/True/0/4/0|NoError/Disconnected/IncorrectParameters|Disconnected", Call("ServerAndConnect"));
}

TEST_F(NetworkBindings, ScriptsAllocateViewIdsFromTheServersBatches)
{
  EXPECT_EQ("AllocatedID: 0|AllocatedID: 0|False/-1|True", Call("AllocateViewIds")) << "no manager";
  NetworkManager& network = CreateNetworkManager();
  // Zero means no error. The server has to be running before the script allocates, because the ids
  // come out of its batch.
  ASSERT_EQ(0, network.InitializeServer(4, 0, false));
  // Id 0 is what an allocation gives without a manager, so the first real ids are 1 and 2.
  EXPECT_EQ("AllocatedID: 1|AllocatedID: 2|True/0|True", Call("AllocateViewIds"));
}

TEST_F(NetworkBindings, IncomingPasswordAndTimeReachThePeer)
{
  EXPECT_EQ("||True|True", Call("PeerSettings")) << "without a manager the password is dropped";
  NetworkManager& network = CreateNetworkManager();
  EXPECT_EQ("open sesame|open sesame|True|True", Call("PeerSettings"));
  // The manager hands the password on to its peer, so both are asked.
  EXPECT_EQ("open sesame", network.GetPeer().GetIncomingPassword());
  EXPECT_TRUE(network.HasIncomingPassword());
}

TEST_F(NetworkBindings, ThisPeersAddressIsTheLocalRouteAndOtherPlayersAreEmpty)
{
  // The address differs from machine to machine, so the expected text is built from the engine's
  // own functions, and the parse only proves that it is an IPv4 address.
  const std::string local = GetLocalIP();
  in_addr parsed{};
  EXPECT_EQ(1, inet_pton(AF_INET, local.c_str(), &parsed)) << local;
  EXPECT_EQ(local + "|" + (CheckForPublicAddress() ? "True" : "False"), Call("LocalAddress"));
  EXPECT_EQ("|0|0", Call("OtherPlayerAddress")) << "no manager";
  CreateNetworkManager();
  // A manager with no connection gives the same empty address and zeros as no manager at all.
  EXPECT_EQ("|0|0", Call("OtherPlayerAddress")) << "not connected";
}

TEST_F(NetworkBindings, ScriptsSetTheMasterServerAndReadItsHostList)
{
  // The first two groups are the same settings read before and after the writes; being equal, they
  // show that the writes were dropped.
  EXPECT_EQ("0.0.0.0:23466/10/False|0.0.0.0:23466/10/False|Error/Error", Call("MasterServerSettings"))
    << "without the managers nothing is kept and no test can run";
  // The fixture does not own this object, so the test empties the slot and deletes it at the end.
  auto* masterServer = static_cast<MasterServerInterface*>(
    CreateObjectOfClass(MasterServerInterface::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  SetManagerInSlot(kMasterServerInterfaceSlot, masterServer);
  // Run only for its writes; the getters below read what arrived.
  Call("MasterServerSettings");
  EXPECT_EQ("127.0.0.2", masterServer->GetIPAddress());
  EXPECT_EQ(4000, masterServer->GetPort());
  EXPECT_EQ(30, masterServer->GetUpdateRate());
  EXPECT_TRUE(masterServer->GetDedicatedServer());

  // A reply of one host in the master server's layout: its four cells, the
  // registered eight, its server id.
  DatabaseTable table;
  const DatabaseCell cells[] = {
    DatabaseCell::Numeric(1), DatabaseCell::String("o"), DatabaseCell::Numeric(0), DatabaseCell::Numeric(0),
    DatabaseCell::Numeric(1), DatabaseCell::String("Arena"), DatabaseCell::Numeric(3), DatabaseCell::Numeric(8),
    DatabaseCell::Numeric(1), DatabaseCell::Binary(std::vector<uint8_t>{'1', '0', '.', '0', '.', '0', '.', '2', 0, 0, 0,
                                                                        0, 0, 0, 0, 0}),
    DatabaseCell::Numeric(25000), DatabaseCell::String("fun"), DatabaseCell::String("id7")};
  DatabaseRow row{1, {}};
  for (const DatabaseCell& cell : cells)
  {
    // The size before the push numbers the column, giving c0 to c12, and the type is taken from
    // the cell so that column and cell agree.
    table.columns.push_back({"c" + std::to_string(table.columns.size()), cell.type});
    row.cells.push_back(cell);
  }
  table.rows.push_back(row);
  BitStream reply;
  ASSERT_TRUE(LightweightDatabase::WriteTable(reply, table));
  std::vector<uint8_t> bytes(reply.GetData(), reply.GetData() + reply.GetNumberOfBytesUsed());
  // The packet names the master server's own address as its sender and gives its length both in
  // bytes and in bits. It points into the bytes vector, which must stay alive and unresized until
  // HandlePacket returns.
  const Packet packet{masterServer->GetMasterServerAddress(), NetworkGuid{1}, uint32_t(bytes.size()),
                      uint32_t(bytes.size() * 8), bytes.data()};
  masterServer->HandlePacket(packet);
  // The padding is gone from the address, and the list is empty once the script has cleared it.
  EXPECT_EQ("/Arena/True/3/8/10.0.0.2/25000/True/fun/id7|after clear 0", Call("DescribeHostList"));

  SetManagerInSlot(kMasterServerInterfaceSlot, nullptr);
  DeleteObject(masterServer);
}

TEST_F(NetworkBindings, ScriptsReadAndWriteAViewsMembers)
{
  // A server hands out view ids from its own batch.
  ASSERT_EQ(0, CreateNetworkManager().InitializeServer(4, 0, false));
  // The class names form a variable argument list that the null pointer ends.
  GameObject& holder = CreateGameObject("Viewed", "Transform", "NetworkView", "Animation", nullptr);
  NetworkView& view = *holder.QueryComponent<NetworkView>();
  Component& animation = *static_cast<Component*>(FindComponentOfClass(holder, kAnimationClassID));
  // Taken while the view is alive, since the later calls need a wrapper whose native object is
  // gone.
  MonoObject* wrapper = ObjectToScriptObject(&view);
  void* args[] = {wrapper, ObjectToScriptObject(&animation)};
  // Each group lists one member's values in turn: the observed component starts as the Transform,
  // the group goes from 0 to 2, and the id goes from 0 to the server's first allocated number, 1.
  EXPECT_EQ("Transform/Animation/null|ReliableDeltaCompressed/Unreliable/Off|0/2/2|AllocatedID: 0/AllocatedID: 1/True|False",
            Call("ViewMembers", args, 2));
  // The view ends the call observing the animation, although the last observed value in the text
  // is null.
  EXPECT_EQ(animation.GetInstanceID(), view.GetObservedInstanceID());
  EXPECT_EQ(NetworkView::kSyncOff, view.GetStateSynchronization());
  EXPECT_EQ(2, view.GetGroup());
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ((NetworkViewID{0, 1, NetworkViewID::kAllocatedID}), view.GetViewID());

  // A destroyed observed component reads back null; a destroyed view raises
  // the empty NullReferenceException from every member.
  DestroyObjectImmediate(&animation);
  void* viewOnly[] = {wrapper};
  EXPECT_EQ("null", Call("Observed", viewOnly, 1));
  // Destroying the holder takes its view along, while the script's wrapper stays and can still be
  // passed.
  DestroyObjectImmediate(&holder);
  const std::string raised = "NRE(),NRE(),NRE(),NRE(),NRE(),NRE(),NRE(),NRE(),NRE()";
  EXPECT_EQ(raised, Call("GoneViewMembers", viewOnly, 1));
  // A null view never reaches the bindings: the runtime raises its own.
  void* none[] = {nullptr};
  // Only the nine raises are counted, because the runtime's own exception carries a message that
  // the empty "NRE()" would not match.
  EXPECT_EQ(9u, CountOccurrences(Call("GoneViewMembers", none, 1), "NRE("));
}

// A client's connections list its server and the server's its client; the
// client's external address is the one the server saw, known only once
// connected.
TEST_F(NetworkBindings, ConnectionsListThePeersAndTheClientLearnsItsExternalAddress)
{
  EXPECT_EQ("[]|:0", Call("Connections")) << "no manager";
  NetworkManager& client = CreateNetworkManager();
  EXPECT_EQ("[]|:0", Call("Connections")) << "not connected";
  // This second manager stays out of the slot for now, so scripts keep seeing the client. The test
  // deletes it itself.
  auto* server = static_cast<NetworkManager*>(
    CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  // The server was started with port 0, so the port it really listens on has to be asked for.
  ASSERT_EQ(0, client.ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, ""));
  // Both ends are pumped by hand on this one thread. Each side learns of the connection
  // separately, so both conditions are awaited, for at most 2000 rounds of 2 ms or about four
  // seconds of sleep.
  for (int round = 0; round < 2000 && !(client.IsClient() && server->GetConnectionCount() == 1); ++round)
  {
    server->NetworkUpdate();
    client.NetworkUpdate();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The loop also ends when its rounds run out, so the connection is checked before anything
  // depends on it.
  ASSERT_TRUE(client.IsClient());
  ASSERT_EQ(1, server->GetConnectionCount());
  const std::string serverPort = std::to_string(server->GetLocalPort());
  const std::string clientPort = std::to_string(client.GetLocalPort());
  EXPECT_EQ("[0@127.0.0.1:" + serverPort + "]|127.0.0.1:" + clientPort, Call("Connections"));
  // Swapping the slot lets the same script look from the server's side, where the client is player
  // 1; from the client's side the server is player 0.
  SetManagerInSlot(kNetworkManagerSlot, server);
  EXPECT_EQ("[1@127.0.0.1:" + clientPort + "]|127.0.0.1:" + serverPort, Call("Connections"));
  // The client goes back into the slot so that the script sees its disconnect, and so that the
  // server is out of it before being deleted.
  SetManagerInSlot(kNetworkManagerSlot, &client);
  client.Disconnect(0, true);
  EXPECT_EQ("[]|:0", Call("Connections")) << "after a disconnect";
  DeleteObject(server);
}

TEST(NetworkAddresses, PrivateRangesExcludeTheirBounds)
{
  const struct
  {
    const char* address;
    bool isPrivate;
  } cases[] = {
    {"10.0.0.0", false},      {"10.0.0.1", true},        {"10.255.255.254", true}, {"10.255.255.255", false},
    {"169.254.0.0", false},   {"169.254.3.4", true},     {"172.16.0.0", false},    {"172.20.1.1", true},
    {"172.31.255.255", false}, {"192.168.0.0", false},   {"192.168.1.10", true},   {"127.0.0.1", true},
    {"127.0.0.2", false},     {"8.8.8.8", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.isPrivate, IsPrivateIPv4Address(HostOrder(c.address))) << c.address;
}

TEST(NetworkAddresses, AnyPublicAddressGivesThePublicVerdict)
{
  // With no addresses there is nothing public, so the answer is false.
  EXPECT_FALSE(HasPublicAddress({}));
  EXPECT_TRUE(HasPublicAddress({"192.168.1.2", "8.8.8.8"}));
  // A public interface listed before a private one still counts.
  EXPECT_TRUE(HasPublicAddress({"8.8.8.8", "192.168.1.2"}));
  // Text that is no address gives no verdict of its own.
  EXPECT_TRUE(HasPublicAddress({"8.8.8.8", "not an address"}));
}

TEST(NetworkAddresses, TheLocalListLeavesOutLoopback)
{
  const std::vector<std::string> list = GetLocalIPList();
  // Ten is the most the list may hold. An empty list also passes, as on a machine with loopback
  // alone.
  EXPECT_LE(list.size(), 10u);
  for (const std::string& address : list)
    EXPECT_NE("127.0.0.1", address);
}

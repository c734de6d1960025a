// Remote procedure calls: the parameter table against a fake script host, and
// calls between a server and two clients over loopback UDP. Every call is
// reliable and ordered on one channel, so what must not arrive is judged by a
// marker call sent after it: once the marker is in, the other would be too.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Platform/NetworkKit/StringCompressor.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Runtime/Network/PackMonoRPC.h"
#include "Tests/Runtime/Network/FakeRPCScriptHost.h"
#include "Tests/Runtime/Network/NetworkTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

using namespace NetworkTest;

namespace
{
  const NetworkViewID kView = NetworkViewID::Scene(5, 0);
  // Arguments point at their values: these outlive every call.
  const int32_t one = 1, two = 2, three = 3, seven = 7, fortyTwo = 42;

  // A view's game object with fake script behaviours.
  struct Scripted
  {
    GameObject* gameObject;
    NetworkView* view;
    std::vector<int32_t> behaviours;
  };

  Scripted MakeScripted(FakeRPCScriptHost& host, NetworkManager* manager,
                        const std::vector<std::vector<FakeMethod>>& classes)
  {
    NetworkView& view = host.AddScriptedView(manager, kView, classes);
    Scripted made{view.GetGameObjectPtr(), &view, {}};
    for (size_t i = 0; i < made.gameObject->GetComponentCount(); ++i)
      if (Component* component = made.gameObject->GetComponentPtrAtIndex(i);
          component->IsDerivedFrom(MonoBehaviour::kClassID))
        made.behaviours.push_back(component->GetInstanceID());
    EXPECT_EQ(classes.size(), made.behaviours.size());
    EXPECT_EQ(kView, view.GetViewID());
    return made;
  }

  // The header a view writes before the parameters.
  BitStream Header(int32_t mode)
  {
    BitStream stream;
    kView.Write(stream);
    const uint8_t bits = uint8_t(mode);
    stream.WriteBits(&bits, 3, true);
    return stream;
  }

  class ScriptRPCParameters : public ::testing::Test
  {
  protected:
    void TearDown() override { DestroyObjectImmediate(object.gameObject); }

    Scripted Make(const std::vector<std::vector<FakeMethod>>& classes)
    {
      object = MakeScripted(host, nullptr, classes);
      return object;
    }

    // Packs the arguments and hands the stream straight back to InvokeRPC.
    bool RoundTrip(const char* name, const std::vector<RPCArgument>& arguments, size_t* bits = nullptr)
    {
      BitStream stream;
      if (!PackRPC(*object.gameObject, name, stream, arguments, object.view))
        return false;
      if (bits != nullptr)
        *bits = stream.GetNumberOfBitsUsed();
      return InvokeRPC(*object.gameObject, name, stream, SystemAddress{}, kView, 0, object.view);
    }

    FakeRPCScriptHost host;
    Scripted object{};
    LogCapture log;
  };
}

TEST_F(ScriptRPCParameters, AMessageInfoLastIsLeftOutWhenSendingAndFilledOnArrival)
{
  Make({{FakeMethod{"Hit", {IntType(), InfoType()}}}});
  size_t bits = 0;
  ASSERT_TRUE(RoundTrip("Hit", {IntArgument(fortyTwo)}, &bits));
  EXPECT_EQ(32u, bits);
  ASSERT_EQ(1u, host.calls.size());
  EXPECT_EQ((std::vector<std::string>{"42", "info"}), host.calls[0].values);
  EXPECT_EQ(kView, host.calls[0].info.viewID);
}

TEST_F(ScriptRPCParameters, RefusedArgumentsSendNothingWithTheErrorNamingWhy)
{
  Make({{FakeMethod{"Hit", {IntType(), InfoType()}}, FakeMethod{"Aim", {FloatType()}},
         FakeMethod{"Load", {IntArrayType()}}, FakeMethod{"Blob", {ByteArrayType()}},
         FakeMethod{"Plain", {IntType()}, false}}});
  const NetworkMessageInfo info;
  const std::vector<int32_t> ints{1, 2};
  struct Case
  {
    const char* method;
    std::vector<RPCArgument> arguments;
    std::string error;
  };
  const Case cases[] = {
    {"Hit", {IntArgument(one), InfoArgument(info)}, "Sending RPC failed because 'Hit' parameter 1 (NetworkMessageInfo) is not supported."},
    {"Aim", {IntArgument(one)}, "Sending RPC failed because 'Aim' parameter 0 didn't match the RPC declaration. Expected 'Single' but got 'Int32'"},
    {"Load", {IntArrayArgument(ints)}, "Sending RPC failed because 'Load' parameter 0 (Int32[]) is not supported."},
    {"Blob", {IntArrayArgument(ints)}, "'Blob' parameter 0 didn't match the RPC declaration. Expected 'Byte[]' but got 'Int32[]'"},
    {"Aim", {}, "Sending RPC 'Aim' failed because the number of supplied parameters doesn't match the RPC declaration. Expected 1 but got 0 parameters."},
    {"Aim", {RPCArgument{FloatType(), true, nullptr, 0}}, "Sending RPC failed because 'Aim' parameter 0 was null"},
    {"Plain", {IntArgument(one)}, "does not have the RPC attribute"},
    {"Missing", {}, "RPC call failed because the function 'Missing' does not exist in the any script attached to'scripted'"},
  };
  for (const Case& c : cases)
  {
    BitStream stream;
    EXPECT_FALSE(PackRPC(*object.gameObject, c.method, stream, c.arguments, object.view)) << c.error;
    const std::vector<std::string> lines = log.Take();
    EXPECT_TRUE(Contains(lines, c.error)) << c.error << "\n got: " << (lines.empty() ? "" : lines[0]);
  }
  EXPECT_TRUE(host.calls.empty());
}

TEST_F(ScriptRPCParameters, BehavioursWithTheSameMethodAreAllCheckedAndAllCalledInComponentOrder)
{
  const Scripted made = Make({{FakeMethod{"Score", {IntType()}}}, {FakeMethod{"Other", {}}},
                              {FakeMethod{"Score", {IntType()}}}});
  size_t bits = 0;
  ASSERT_TRUE(RoundTrip("Score", {IntArgument(seven)}, &bits));
  EXPECT_EQ(32u, bits) << "only the first behaviour writes";
  ASSERT_EQ(2u, host.calls.size());
  EXPECT_EQ(made.behaviours[0], host.calls[0].behaviour);
  EXPECT_EQ(made.behaviours[2], host.calls[1].behaviour);
  EXPECT_EQ(host.calls[0].values, host.calls[1].values);

  // The second behaviour declares another type: nothing goes.
  DestroyObjectImmediate(object.gameObject);
  Make({{FakeMethod{"Score", {IntType()}}}, {FakeMethod{"Score", {FloatType()}}}});
  BitStream stream;
  EXPECT_FALSE(PackRPC(*object.gameObject, "Score", stream, {IntArgument(seven)}, object.view));
}

TEST_F(ScriptRPCParameters, ValuesArriveAsSentAndEmptyByteArraysArriveEmpty)
{
  Make({{FakeMethod{"All", {BoolType(), FloatType(), StringType(), ByteArrayType(), ByteArrayType(), Vector3Type()}}}});
  const bool yes = true;
  const float half = 0.5f;
  const std::string text = "hello";
  const std::vector<uint8_t> none, three{1, 2, 3};
  const float vector[3] = {1, 2, 3};
  ASSERT_TRUE(RoundTrip("All", {RPCArgument{BoolType(), false, &yes, 1}, FloatArgument(half), StringArgument(text),
                                BytesArgument(none), BytesArgument(three),
                                RPCArgument{Vector3Type(), false, vector, sizeof vector}}));
  ASSERT_EQ(1u, host.calls.size());
  EXPECT_EQ((std::vector<std::string>{"true", "0.500000", "'hello'", "bytes:0", "bytes:3", "1.000000,2.000000,3.000000"}),
            host.calls[0].values);
}

TEST_F(ScriptRPCParameters, ArrivingParametersThatCannotBeReadCallNothingButABadStringArrivesAsNull)
{
  Make({{FakeMethod{"Text", {StringType(), IntType()}}, FakeMethod{"Blob", {ByteArrayType()}},
         FakeMethod{"Two", {IntType(), IntType()}}}});
  const std::string mismatch = "Failed to invoke arriving RPC method because the parameters didn't match the function declaration.";
  auto invoke = [&](const char* name, const BitStream& parameters) {
    BitStream stream;
    stream.Write(parameters);
    return InvokeRPC(*object.gameObject, name, stream, SystemAddress{}, kView, 0, object.view);
  };

  // A string whose bit count runs past the end does not decode: null, and the
  // call goes ahead.
  BitStream badString;
  badString.Write(uint32_t(0xFFFFFFFF));
  EXPECT_TRUE(invoke("Text", badString));
  ASSERT_EQ(1u, host.calls.size());
  EXPECT_EQ("null", host.calls[0].values[0]);

  // Array counts that the bits left cannot hold, negative or huge, allocate nothing.
  for (int32_t count : {-1, 4, 0x7FFFFFFF})
  {
    BitStream blob;
    blob.Write(count);
    blob.Write(uint16_t(0xABCD));
    EXPECT_FALSE(invoke("Blob", blob)) << count;
    EXPECT_TRUE(Contains(log.Take(), mismatch)) << count;
  }
  BitStream oneInt;
  oneInt.Write(int32_t(3));
  EXPECT_FALSE(invoke("Two", oneInt));
  EXPECT_TRUE(Contains(log.Take(), mismatch));
  EXPECT_EQ(1u, host.calls.size());
}

// A method that destroys its own game object (and so the view) ends the
// call there: neither is used afterwards, and what is sent names the view
// as it was when the call was made.
TEST(ScriptRPCInvocation, AMethodThatDestroysItsObjectEndsTheCall)
{
  FakeRPCScriptHost host;
  Managed server;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  host.onInvoke = [](MonoBehaviour& behaviour) { DestroyObjectImmediate(behaviour.GetGameObjectPtr()); };
  Scripted made = MakeScripted(host, &*server, {{FakeMethod{"Die", {IntType()}}}, {FakeMethod{"Die", {IntType()}}}});
  const int32_t gameObject = made.gameObject->GetInstanceID();
  made.view->RPC("Die", NetworkManager::kRPCAll | NetworkManager::kRPCBuffered, {IntArgument(one)});
  EXPECT_EQ(1u, host.calls.size());
  EXPECT_EQ(nullptr, FindObjectById(gameObject));
  ASSERT_EQ(1u, server->GetRPCBuffer().size());
  EXPECT_EQ(kView, server->GetRPCBuffer()[0].viewID);
}

namespace
{
  // A server and two clients with the same scripted view; the clients
  // connect when a test says so.
  class RPCNetwork : public ::testing::Test
  {
  protected:
    static void SetUpTestSuite()
    {
      for (const char* name : {"Ping", "Mark"})
        NetworkManager::RegisterScriptRPC(name);
    }

    void SetUp() override
    {
      server->SetScriptEventObserver(&ServerEvent, this);
      ASSERT_EQ(0, server->InitializeServer(4, 0, false));
      for (Managed* peer : {&server, &first, &second})
        views.push_back(MakeScripted(host, &**peer, {{FakeMethod{"Ping", {IntType(), InfoType()}},
                                                       FakeMethod{"Mark", {IntType()}}}}));
    }

    void TearDown() override
    {
      for (const Scripted& made : views)
        DestroyObjectImmediate(made.gameObject);
    }

    static void ServerEvent(void* userData, const MessageIdentifier& message, const MessageData&)
    {
      RPCNetwork& test = *static_cast<RPCNetwork*>(userData);
      if (test.onServerEvent)
        test.onServerEvent(message.messageName);
    }

    void Connect(Managed& client)
    {
      ASSERT_EQ(0, client->ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, ""));
      ASSERT_TRUE(PumpUntil({&server, &first, &second}, [&] { return client->IsClient(); }));
    }

    std::vector<std::string> Values(size_t peer) const { return host.ValuesOf(views[peer].behaviours[0]); }
    bool Await(const std::function<bool()>& condition) { return PumpUntil({&server, &first, &second}, condition); }

    FakeRPCScriptHost host;
    Managed server, first, second;
    std::vector<Scripted> views;
    std::function<void(const char*)> onServerEvent;
  };

  constexpr size_t kServer = 0, kFirst = 1, kSecond = 2;
}

TEST_F(RPCNetwork, BufferedServerCallsReachALateJoinerInOrderBeforeOnPlayerConnected)
{
  Connect(first);
  views[kServer].view->RPC("Ping", NetworkManager::kRPCAll | NetworkManager::kRPCBuffered, {IntArgument(one)});
  views[kServer].view->RPC("Ping", NetworkManager::kRPCOthers | NetworkManager::kRPCBuffered, {IntArgument(two)});
  EXPECT_EQ(2u, server->GetRPCBuffer().size());
  EXPECT_EQ((std::vector<std::string>{"1", "info"}), Values(kServer)) << "target all runs on the sender first";
  ASSERT_TRUE(Await([&] { return Values(kFirst).size() == 4; }));

  // A call made in OnPlayerConnected comes after the replay.
  onServerEvent = [&](const char* message) {
    if (std::string(message) == "OnPlayerConnected")
      views[kServer].view->RPC("Ping", NetworkManager::kRPCOthers, {IntArgument(three)});
  };
  Connect(second);
  ASSERT_TRUE(Await([&] { return Values(kSecond).size() == 6; }));
  EXPECT_EQ((std::vector<std::string>{"1", "info", "2", "info", "3", "info"}), Values(kSecond));
  EXPECT_EQ(0, host.calls.back().info.sender) << "sent by the server";
  EXPECT_EQ(kView, host.calls.back().info.viewID);
}

TEST_F(RPCNetwork, ClientCallsGoThroughTheServerNeverBackToTheSender)
{
  Connect(first);
  Connect(second);
  ASSERT_TRUE(Await([&] { return server->GetConnectionCount() == 2; }));
  const int32_t firstPlayer = first->GetOwnPlayerID(), secondPlayer = second->GetOwnPlayerID();

  views[kFirst].view->RPC("Ping", NetworkManager::kRPCOthers, {IntArgument(one)});
  ASSERT_TRUE(Await([&] { return Values(kSecond).size() == 2 && Values(kServer).size() == 2; }));
  EXPECT_EQ(firstPlayer, host.calls[0].info.sender) << "the server sees the client as sender";
  // Targeted at the other client: relayed by the server, run there only.
  views[kFirst].view->RPCToPlayer("Mark", secondPlayer, {IntArgument(two)});
  ASSERT_TRUE(Await([&] { return Values(kSecond).size() == 3; }));
  EXPECT_EQ("2", Values(kSecond).back());
  EXPECT_EQ(2u, Values(kServer).size());

  // The marker from the server comes after anything the sender could have got.
  views[kServer].view->RPC("Mark", NetworkManager::kRPCOthers, {IntArgument(three)});
  ASSERT_TRUE(Await([&] { return !Values(kFirst).empty(); }));
  EXPECT_EQ((std::vector<std::string>{"3"}), Values(kFirst));
  EXPECT_TRUE(server->GetRPCBuffer().empty());
}

TEST_F(RPCNetwork, APlayerBeingDisconnectedGetsNoCallsFromOnPlayerDisconnected)
{
  Connect(first);
  Connect(second);
  ASSERT_TRUE(Await([&] { return server->GetConnectionCount() == 2; }));
  onServerEvent = [&](const char* message) {
    if (std::string(message) == "OnPlayerDisconnected")
      views[kServer].view->RPC("Mark", NetworkManager::kRPCOthers, {IntArgument(one)});
  };
  // The server hears that the second client left; its connection still stands.
  const SystemAddress secondAddress = server->GetPlayerAddress(second->GetOwnPlayerID());
  BitStream notice;
  notice.Write(static_cast<uint8_t>(ID_DISCONNECTION_NOTIFICATION));
  Deliver(*server, notice, secondAddress);
  ASSERT_TRUE(Await([&] { return Values(kFirst).size() == 1; }));

  // A marker straight from the peer arrives after the broadcast would have.
  BitStream marker = Header(NetworkManager::kRPCOthers);
  marker.Write(two);
  const uint64_t now = server->GetTimestamp();
  ASSERT_TRUE(server->GetPeer().RPC("Mark", &marker, HIGH_PRIORITY, RELIABLE_ORDERED, 0,
                                    secondAddress, false, &now));
  ASSERT_TRUE(Await([&] { return !Values(kSecond).empty(); }));
  EXPECT_EQ((std::vector<std::string>{"2"}), Values(kSecond));
}

TEST_F(RPCNetwork, RemoveRPCsEmptiesTheServersBufferAndAClientRemovesOnlyItsOwn)
{
  Connect(first);
  Connect(second);
  ASSERT_TRUE(Await([&] { return server->GetConnectionCount() == 2; }));
  const int32_t buffered = NetworkManager::kRPCOthers | NetworkManager::kRPCBuffered;
  views[kServer].view->RPC("Mark", buffered, {IntArgument(one)});
  views[kFirst].view->RPC("Mark", buffered, {IntArgument(two)});
  views[kSecond].view->RPC("Mark", buffered, {IntArgument(three)});
  ASSERT_TRUE(Await([&] { return server->GetRPCBuffer().size() == 3; }));

  // The first client asks for everything: only its own call goes, and the
  // second's 130 naming the server keeps the server's.
  first->RemoveRPCs(-1, NetworkViewID::GetUnassignedViewID(), ~0u);
  EXPECT_TRUE(first->GetRPCBuffer().empty());
  ASSERT_TRUE(Await([&] { return server->GetRPCBuffer().size() == 2; }));
  second->RemoveRPCs(0, NetworkViewID::GetUnassignedViewID(), ~0u);
  ASSERT_TRUE(Await([&] { return server->GetRPCBuffer().size() == 1; }));
  EXPECT_EQ(0, server->GetRPCBuffer()[0].playerID);

  // Group and view must match as well.
  server->RemoveRPCs(-1, NetworkViewID::Scene(6, 0), ~0u);
  server->RemoveRPCs(-1, NetworkViewID::GetUnassignedViewID(), ~1u);
  EXPECT_EQ(1u, server->GetRPCBuffer().size());
  server->RemoveRPCs(-1, NetworkViewID::GetUnassignedViewID(), ~0u);
  EXPECT_TRUE(server->GetRPCBuffer().empty());
}

TEST_F(RPCNetwork, CallsFromSystemsThatMayNotSendThemAreIgnored)
{
  Connect(first);
  LogCapture log;
  BitStream call;
  const BitStream header = Header(NetworkManager::kRPCAll);
  ASSERT_TRUE(NetworkRPC::WriteCall(call, "Mark", &header, nullptr, 0, kUnassignedSystemAddress));
  // Not the client's server, and not a registered player of the server.
  Deliver(*first, call, Address(1));
  Deliver(*server, call, Address(1));
  EXPECT_TRUE(host.calls.empty());
  EXPECT_TRUE(Contains(log.Take(), "it was not expected from that system"));
}

// A client's buffered calls fill its share of the server's buffer; past it
// its next buffered call is refused whole (run nowhere, passed on to no one)
// with one line naming it, while its plain calls and the server's own
// buffered calls still go through.
TEST_F(RPCNetwork, AClientsShareOfTheRPCBufferIsBounded)
{
  Connect(first);
  LogCapture log;
  const size_t limit = NetworkManager::kMaxBufferedRPCsPerPlayer;
  for (size_t i = 0; i < limit + 3; ++i)
    views[kFirst].view->RPC("Mark", NetworkManager::kRPCServer | NetworkManager::kRPCBuffered, {IntArgument(one)});
  views[kFirst].view->RPC("Ping", NetworkManager::kRPCServer, {IntArgument(two)});
  ASSERT_TRUE(Await([&] { return Values(kServer).size() == limit + 2; }));
  EXPECT_EQ("info", Values(kServer).back());
  EXPECT_EQ(limit, server->GetRPCBuffer().size());
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Buffered RPCs from player 1 (127.0.0.1:"));
  views[kServer].view->RPC("Mark", NetworkManager::kRPCOthers | NetworkManager::kRPCBuffered, {IntArgument(three)});
  EXPECT_EQ(limit + 1, server->GetRPCBuffer().size());
  // Removing its calls gives the client its share back.
  server->RemoveRPCs(first->GetOwnPlayerID(), NetworkViewID::GetUnassignedViewID(), ~0u);
  views[kFirst].view->RPC("Mark", NetworkManager::kRPCServer | NetworkManager::kRPCBuffered, {IntArgument(seven)});
  ASSERT_TRUE(Await([&] { return server->GetRPCBuffer().size() == 2; }));
}

// A frame takes at most its share of the waiting packets; the rest wait for
// the next frames and none is lost.
TEST_F(RPCNetwork, AFrameTakesABoundedNumberOfPacketsAndLosesNone)
{
  Connect(first);
  server->SetMessageQueueRunning(false);
  const size_t sent = NetworkManager::kMaxPacketsPerFrame + 300;
  for (size_t i = 0; i < sent; ++i)
    views[kFirst].view->RPC("Mark", NetworkManager::kRPCServer, {IntArgument(one)});
  ASSERT_TRUE(Await([&] { return server->GetPeer().GetWaitingPacketCount() >= sent; }));
  server->SetMessageQueueRunning(true);
  server->NetworkUpdate();
  EXPECT_EQ(size_t(NetworkManager::kMaxPacketsPerFrame), Values(kServer).size());
  server->NetworkUpdate();
  EXPECT_EQ(sent, Values(kServer).size());
}

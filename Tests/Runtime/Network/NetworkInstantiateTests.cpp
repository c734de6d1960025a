// Network instantiate and destroy between a server and two clients over
// loopback UDP, and the checks on what a peer's instantiate message names.
// Calls are reliable and ordered on one channel, so what must not arrive is
// judged by a marker instantiate sent after it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkInstantiate.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Runtime/Network/NetworkTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

using namespace NetworkTest;

namespace
{
  // The id under which each peer's table lists the prefab; the messages carry this and not the
  // object.
  constexpr GUID kPrefabGUID{{0x11, 0x22, 0x33, 0x44}};
  const Vector3f kWhere(1.0f, 2.0f, 3.0f);
  const Quaternionf kTurn(0.0f, 0.0f, 0.0f, 1.0f);

  // A prefab of a root and one child, each with an unsynchronised view; it
  // joins no manager (none sits in the slot).
  GameObject& MakePrefab()
  {
    // The components are created in this order, so Transform has index 0 and NetworkView index 1,
    // which the cases on component indices rely on.
    GameObject& root = CreateGameObject("Ship", "Transform", "NetworkView", nullptr);
    GameObject& child = CreateGameObject("Turret", "Transform", "NetworkView", nullptr);
    child.QueryComponent<Transform>()->SetParent(root.QueryComponent<Transform>());
    for (GameObject* gameObject : {&root, &child})
      gameObject->QueryComponent<NetworkView>()->SetStateSynchronization(NetworkView::kSyncOff);
    return root;
  }

  // Lists the root's view id first and then those of its direct children in order, so lists from
  // different peers can be compared as they are. A null clone gives an empty list. Each child must
  // have a NetworkView, as its pointer is used unchecked.
  std::vector<NetworkViewID> ViewIDs(Object* clone)
  {
    std::vector<NetworkViewID> ids;
    GameObject* gameObject = clone != nullptr ? GetGameObjectOfObject(clone) : nullptr;
    if (gameObject == nullptr)
      return ids;
    Transform& root = *gameObject->QueryComponent<Transform>();
    ids.push_back(gameObject->QueryComponent<NetworkView>()->GetViewID());
    for (size_t i = 0; i < root.GetChildrenCount(); ++i)
      ids.push_back(root.GetChild(i)->GetGameObject().QueryComponent<NetworkView>()->GetViewID());
    return ids;
  }

  // Three managers share one prefab object. Only the server is started in SetUp; a test connects
  // the clients it needs, and the order in which it does so decides their player ids.
  class NetworkInstantiate : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      prefab = &MakePrefab();
      // Each peer looks the GUID up in its own table, so all three need the entry before a message
      // naming it arrives.
      for (Managed* peer : {&server, &first, &second})
        (*peer)->SetAssetToPrefab({{kPrefabGUID, PPtr<GameObject>(prefab)}});
      ASSERT_EQ(0, server->InitializeServer(4, 0, false));
    }
    void TearDown() override { DestroyObjectImmediate(prefab); }

    // Waits for the client's side only. A test that needs the server to have counted its players
    // waits for GetConnectionCount as well.
    void Connect(Managed& client)
    {
      ASSERT_EQ(0, client->ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, ""));
      ASSERT_TRUE(Await([&] { return client->IsClient(); }));
    }
    // Pumps all three peers even when some are not connected, so a test need not say who takes
    // part.
    bool Await(const std::function<bool()>& condition) { return PumpUntil({&server, &first, &second}, condition); }
    // The view with that id registered with the peer; quiet when it is missing.
    static bool Has(Managed& peer, const NetworkViewID& id)
    {
      // Looking up an unregistered id writes to the log; capturing it here keeps repeated polling
      // from filling the output.
      LogCapture quiet;
      return peer->FindNetworkView(id) != nullptr;
    }

    Managed server, first, second;
    GameObject* prefab = nullptr;
  };
}

TEST_F(NetworkInstantiate, AClientsInstantiateGivesTheSameViewIDsOnEveryPeerAndReachesALateJoiner)
{
  Connect(first);
  Object* local = first->Instantiate(prefab, kWhere, kTurn, 0);
  ASSERT_NE(nullptr, local);
  const std::vector<NetworkViewID> ids = ViewIDs(local);
  ASSERT_EQ(2u, ids.size());
  EXPECT_NE(ids[0], ids[1]);
  // The server hands out the batches, so its record is asked for the owner.
  for (const NetworkViewID& id : ids)
    EXPECT_EQ(first->GetOwnPlayerID(), server->GetViewIDOwner(id)) << "ids from the client's own batches";
  EXPECT_TRUE(GetGameObjectOfObject(local)->QueryComponent<Transform>()->GetPosition() == kWhere);

  ASSERT_TRUE(Await([&] { return Has(server, ids[0]) && Has(server, ids[1]); }));
  ASSERT_EQ(1u, server->GetRPCBuffer().size());
  // The server keeps the client's call in its buffer, and that entry is what a player who connects
  // later is sent.
  EXPECT_EQ("__RPCNetworkInstantiate", server->GetRPCBuffer()[0].name);
  EXPECT_EQ(first->GetOwnPlayerID(), server->GetRPCBuffer()[0].playerID) << "buffered under the sender";

  Connect(second);
  ASSERT_TRUE(Await([&] { return Has(second, ids[0]) && Has(second, ids[1]); }))
    << "the buffered instantiate reaches a player connecting later";
  // ids[0] belongs to the root, so the object found by it is the whole clone; comparing both lists
  // also shows that root and child received their ids in the same order.
  EXPECT_EQ(ids, ViewIDs(GetGameObjectOfObject(&second->FindNetworkView(ids[0])->GetGameObject())));
}

TEST_F(NetworkInstantiate, AClientsDestroyIsCarriedOutOnTheServerAndForwardedToTheOthers)
{
  Connect(first);
  Connect(second);
  // Connect returns when the client is ready, which can be before the server has counted it.
  ASSERT_TRUE(Await([&] { return server->GetConnectionCount() == 2; }));
  // The server's own object: any client may destroy it through the server.
  const std::vector<NetworkViewID> ids = ViewIDs(server->Instantiate(prefab, kWhere, kTurn, 0));
  ASSERT_EQ(2u, ids.size());
  ASSERT_TRUE(Await([&] { return Has(first, ids[0]) && Has(second, ids[0]); }));

  first->Destroy(ids[0]);
  // Checked without pumping: the client removes its own copy within the call, while the other two
  // peers follow by message.
  EXPECT_FALSE(Has(first, ids[0]));
  ASSERT_TRUE(Await([&] { return !Has(server, ids[0]) && !Has(second, ids[0]); }));
  // So the call for a destroyed object is still in the buffer after its clones are gone.
  EXPECT_EQ(1u, server->GetRPCBuffer().size()) << "destroy leaves the buffered instantiate alone";
}

TEST_F(NetworkInstantiate, RefusalsCreateAndSendNothing)
{
  LogCapture log;
  Managed idle;
  // The idle peer knows the prefab, which leaves the absent connection as the only ground for
  // refusal.
  idle->SetAssetToPrefab({{kPrefabGUID, PPtr<GameObject>(prefab)}});
  EXPECT_EQ(nullptr, idle->Instantiate(prefab, kWhere, kTurn, 0));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Failed Network.Instantiate because we are not connected."));

  // A live object that no peer's prefab table lists, so it has no GUID to send.
  GameObject& stranger = CreateGameObject("Stranger", "Transform", nullptr);
  EXPECT_EQ(nullptr, server->Instantiate(&stranger, kWhere, kTurn, 0));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "The object Stranger must be a prefab in the project view."));
  EXPECT_EQ(nullptr, server->Instantiate(nullptr, kWhere, kTurn, 0));
  // Take empties the capture each time, so each count covers the latest refusal alone.
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "reference must be a component or game object."));
  EXPECT_TRUE(server->GetRPCBuffer().empty());
  DestroyObjectImmediate(&stranger);
}

TEST_F(NetworkInstantiate, AServerWithTheGroupSwitchedOffIgnoresTheInstantiateCompletely)
{
  Connect(first);
  Connect(second);
  ASSERT_TRUE(Await([&] { return server->GetConnectionCount() == 2; }));
  // Switches off group 3 for this sender only; its calls in group 0 still get through.
  server->SetReceivingEnabled(first->GetOwnPlayerID(), 3, false);
  const std::vector<NetworkViewID> ignored = ViewIDs(first->Instantiate(prefab, kWhere, kTurn, 3));
  // Sent after the ignored call on the same ordered channel. Once the second client has the
  // marker, the other call would have arrived as well, so its absence is settled without a
  // timeout.
  const std::vector<NetworkViewID> marker = ViewIDs(first->Instantiate(prefab, kWhere, kTurn, 0));
  ASSERT_TRUE(Await([&] { return Has(second, marker[0]); }));
  EXPECT_FALSE(Has(server, ignored[0]));
  // A call the server ignores is not forwarded either, so it stays on the client that made it.
  EXPECT_FALSE(Has(second, ignored[0]));
  ASSERT_EQ(1u, server->GetRPCBuffer().size()) << "only the marker is buffered";
  EXPECT_EQ(0, server->GetRPCBuffer()[0].group);
}

TEST_F(NetworkInstantiate, TheServerRefusesViewIDsOutsideTheSendersBatches)
{
  Connect(first);
  const SystemAddress client = Address(first->GetLocalPort());
  // The sender needs a player record, so that the refusal comes from the check on the ids and not
  // from an unknown address.
  ASSERT_NE(nullptr, server->FindPlayerRecord(client));
  NetworkInstantiateParameters stolen;
  stolen.prefab = kPrefabGUID;
  // Allocated by the server, so they lie in its own batches and not in the client's.
  stolen.viewIDs = {server->AllocateViewID(), server->AllocateViewID()};
  BitStream parameters, call;
  stolen.Write(parameters);
  ASSERT_TRUE(NetworkRPC::WriteCall(call, "__RPCNetworkInstantiate", &parameters, nullptr, 0,
                                    kUnassignedSystemAddress));
  LogCapture log;
  // Delivered by hand under the client's address, as Instantiate on a client would take ids from
  // that client's batches.
  Deliver(*server, call, client);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "is not one of its own"));
  EXPECT_FALSE(Has(server, stolen.viewIDs[0]));
  EXPECT_TRUE(server->GetRPCBuffer().empty());
}

TEST_F(NetworkInstantiate, WhatAMessageNamesIsCheckedBeforeAnythingIsCloned)
{
  struct Case
  {
    const char* name;
    GUID prefab;
    // 255 stands for the whole game object; other values index its components. The root has two,
    // so 1 is the last valid index and 2 the first invalid one.
    uint8_t componentIndex;
    size_t viewCount;
    // A wrong number of ids is reported but the clone is still made, while an unknown prefab or a
    // bad index stops before cloning.
    bool clones;
    const char* error;
  };
  const Case cases[] = {
    {"whole game object", kPrefabGUID, 255, 2, true, nullptr},
    {"the view component", kPrefabGUID, 1, 2, true, nullptr},
    {"index past the components", kPrefabGUID, 2, 2, false, "component index is out of bounds"},
    {"unknown prefab", GUID{{9, 9, 9, 9}}, 255, 2, false, "the asset couldn't be found in the project"},
    {"too few ids", kPrefabGUID, 255, 1, true, "non-matching number of view id's"},
    {"too many ids", kPrefabGUID, 255, 3, true, "non-matching number of view id's"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    NetworkInstantiateParameters message;
    message.prefab = c.prefab;
    message.componentIndex = c.componentIndex;
    // The prefab has two views, so 1 and 3 ids are the nearest counts on either side. The ids
    // start at 500 in each case.
    for (size_t i = 0; i < c.viewCount; ++i)
      message.viewIDs.push_back(NetworkViewID::Allocated(uint32_t(500 + i)));
    BitStream stream;
    message.Write(stream);
    LogCapture log;
    Object* clone = server->InstantiateFromMessage(stream, Address(1), 0);
    EXPECT_EQ(c.clones, clone != nullptr);
    if (c.error != nullptr)
    {
      EXPECT_EQ(1u, CountMessagesContaining(log.Take(), c.error));
    }
    if (clone != nullptr)
    {
      if (c.componentIndex != 255)
      {
        // When the message names a component, the return value is that component of the clone and
        // not its game object.
        EXPECT_EQ(NetworkView::kClassID, clone->GetClassID());
      }
      // Destroys the whole clone through whichever object was returned, so that the next case can
      // use ids 500 and up again.
      DestroyObjectImmediate(GetGameObjectOfObject(clone));
    }
  }

  // Counts that the bits left cannot hold, and cut messages, are refused whole.
  NetworkInstantiateParameters message;
  message.prefab = kPrefabGUID;
  message.viewIDs = {NetworkViewID::Allocated(1)};
  BitStream whole;
  message.Write(whole);
  // The cuts leave nothing at all, the first 4 bytes, and everything but the last byte.
  for (size_t cut : {size_t(0), size_t(4), whole.GetNumberOfBytesUsed() - 1})
  {
    BitStream shortened;
    shortened.Write(whole.GetData(), cut);
    LogCapture log;
    EXPECT_EQ(nullptr, server->InstantiateFromMessage(shortened, Address(1), 0)) << cut;
  }
}

TEST_F(NetworkInstantiate, DestroyPlayerObjectsRemovesOnlyTheNamedPlayersViews)
{
  Connect(first);
  const std::vector<NetworkViewID> mine = ViewIDs(first->Instantiate(prefab, kWhere, kTurn, 0));
  const std::vector<NetworkViewID> servers = ViewIDs(server->Instantiate(prefab, kWhere, kTurn, 0));
  // Waits for the child's id on each side, as the id lists hold root first and child second.
  ASSERT_TRUE(Await([&] { return Has(server, mine[1]) && Has(first, servers[1]); }));

  LogCapture log;
  // Player 0 is the server. A client may name only itself, so this is refused with a log line and
  // the server's object stays.
  first->DestroyPlayerObjects(0);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "A client can only destroy his own player objects, 0 is a remote"));
  EXPECT_TRUE(Has(first, servers[0]));

  first->DestroyPlayerObjects(first->GetOwnPlayerID());
  // The client's own copies go within the call; the server's copies go when the message reaches
  // it.
  EXPECT_FALSE(Has(first, mine[0]));
  EXPECT_FALSE(Has(first, mine[1]));
  EXPECT_TRUE(Has(first, servers[0]));
  ASSERT_TRUE(Await([&] { return !Has(server, mine[0]) && !Has(server, mine[1]); }));
  // The server's own object survives there too, so removal follows the named player and not the
  // peer that asked.
  EXPECT_TRUE(Has(server, servers[0]));
}

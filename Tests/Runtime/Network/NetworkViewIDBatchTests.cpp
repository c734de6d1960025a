// View ids as the manager hands them out: a server's own batches, a client's
// requests ahead of need, the two batch RPCs as a hostile peer may send
// them, and scene ids fixed at load.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Runtime/Network/NetworkTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

using namespace NetworkTest;

namespace
{
  // Only a sender label on hand-made packets; the tests open no socket on this port.
  const SystemAddress kServer = Address(4501);

  BitStream Call(const char* name, const BitStream& parameters)
  {
    BitStream call;
    EXPECT_TRUE(NetworkRPC::WriteCall(call, name, &parameters, nullptr, 0, kUnassignedSystemAddress));
    return call;
  }

  BitStream BatchIndex(uint32_t batch)
  {
    BitStream parameters;
    parameters.Write(batch);
    return parameters;
  }

  // A client that took player id 1 and batches 1 and 2 (ids 50 to 149) from kServer.
  void JoinAsClient(Managed& client)
  {
    // The connection attempt only starts the client off; no answer from that port is needed,
    // because the acceptance and the init message are delivered by hand, in that order. Batch n
    // covers ids n * 50 to n * 50 + 49, which gives 50 to 99 and 100 to 149 here.
    ASSERT_EQ(0, client->ConnectToSingleIP("127.0.0.1", 9, 0, ""));
    Deliver(*client, std::vector<uint8_t>{ID_CONNECTION_REQUEST_ACCEPTED}, kServer);
    Deliver(*client, ClientInit(0, 1, 50, 2, {1, 2}), kServer);
    ASSERT_TRUE(client->IsClient());
  }

  bool Logged(const std::vector<std::string>& lines, const std::string& text)
  {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
}

TEST(NetworkViewIDBatches, AServerHandsOutIdsFromOneAndReservesAhead)
{
  Managed server;
  // The batch size is the server's own whatever the minimum says.
  server->SetMinimumAllocatableViewIDs(7);
  server->SetMinimumAllocatableViewIDs(100);
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  EXPECT_EQ(50, server->GetViewIDBatchSize());
  // Id 0 is never handed out, so batch 0 gives 49 usable ids. The reserve is topped up until it
  // reaches the minimum: 49, then 99 with batch 1, then 149 with batch 2, where it stops.
  EXPECT_EQ(NetworkViewID::Allocated(1), server->AllocateViewID());
  // 49 ready ids are below the minimum of 100: batches 1 and 2 are taken.
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), server->GetViewIDAllocator().GetBatchOwners());
  // Runs over the border between batches 0 and 1, where 49 must be followed by 50 without a gap.
  for (uint32_t id = 2; id <= 52; ++id)
    EXPECT_EQ(NetworkViewID::Allocated(id), server->AllocateViewID());
  // Ownership goes by batch, not by ids already handed out. Id 5000 lies in batch 100, which
  // nobody holds, while 120 lies in batch 2, which the server has reserved but not yet reached.
  EXPECT_EQ(-1, server->GetViewIDOwner(NetworkViewID::Allocated(5000)));
  EXPECT_TRUE(server->IsViewIDMine(NetworkViewID::Allocated(120)));
}

TEST(NetworkViewIDBatches, AClientAsksAheadOfNeed)
{
  Managed client;
  JoinAsClient(client);
  NetworkViewIDAllocator& allocator = client->GetViewIDAllocator();
  LogCapture log;
  // The reserve is checked before the id is taken: the first call still sees 100 ready ids and
  // asks for nothing.
  EXPECT_EQ(NetworkViewID::Allocated(50), client->AllocateViewID());
  EXPECT_EQ(0, allocator.GetRequestedBatches());
  // 99 ready: one batch is asked for (the send fails, no server listens).
  EXPECT_EQ(NetworkViewID::Allocated(51), client->AllocateViewID());
  // The request counts as outstanding although its send failed.
  EXPECT_EQ(1, allocator.GetRequestedBatches());
  EXPECT_TRUE(Logged(log.Take(), "Failed to request view id batch"));
  // Ids 60 and 149 fall in the client's batches 1 and 2. For batches it does not hold, such as 0,
  // 3 and 100, a client answers 0, the server's player number, where a server answers -1.
  struct
  {
    uint32_t id;
    int32_t owner;
  } owners[] = {{10, 0}, {60, 1}, {149, 1}, {150, 0}, {5000, 0}};
  for (const auto& o : owners)
    EXPECT_EQ(o.owner, client->GetViewIDOwner(NetworkViewID::Allocated(o.id))) << o.id;

  // Only the server's batch, with its index, is taken.
  struct
  {
    const char* what;
    SystemAddress from;
    BitStream parameters;
    bool taken;
  } deliveries[] = {
    {"from another peer", Address(4599), BatchIndex(7), false},
    {"without its index", kServer, BitStream(), false},
    {"past the id range", kServer, BatchIndex(536870911u / 50u + 1), false},
    {"from the server", kServer, BatchIndex(7), true},
  };
  // The index in the third row is 10737419, whose first id would be 536870950, past the largest
  // id, 536870911. The rows share one allocator, so each compares the batch count with the one
  // just before it. The log is taken in every round, or the last row would still see the earlier
  // failures.
  for (auto& d : deliveries)
  {
    const size_t before = allocator.GetOwnBatches().size();
    Deliver(*client, Call("__RPCReceiveViewIDBatch", d.parameters), d.from);
    EXPECT_EQ(before + (d.taken ? 1 : 0), allocator.GetOwnBatches().size()) << d.what;
    EXPECT_EQ(d.taken, !Logged(log.Take(), "Failed receiving RPC batch index")) << d.what;
  }
  // The accepted batch settles the one outstanding request.
  EXPECT_EQ(0, allocator.GetRequestedBatches());
  // Batch 7 covers 350 to 399, so it need not follow on from the batches already held.
  EXPECT_EQ(1, client->GetViewIDOwner(NetworkViewID::Allocated(375)));
}

TEST(NetworkViewIDBatches, BatchRequestsComeFromPlayersAndAreCapped)
{
  Managed server;
  ASSERT_EQ(0, server->InitializeServer(4, 0, false));
  const SystemAddress player = Address(4601);
  Deliver(*server, ClientInitRequest(), player);
  NetworkViewIDAllocator& allocator = server->GetViewIDAllocator();
  // Joining alone brings two batches; the request further down makes it three.
  ASSERT_EQ(2, allocator.CountBatches(1));

  LogCapture log;
  // This sender never sent an init request, so it has no player number to give a batch to.
  Deliver(*server, Call("__RPCRequestViewIDBatch", BitStream()), Address(4699));
  EXPECT_TRUE(Logged(log.Take(), "not in the player list"));
  Deliver(*server, Call("__RPCRequestViewIDBatch", BitStream()), player);
  EXPECT_EQ(3, allocator.CountBatches(1));

  // A player that already holds its share of the id space gets no more.
  server->SetMinimumAllocatableViewIDs(NetworkManager::kMaxViewIDsPerPlayer);
  const SystemAddress greedy = Address(4602);
  Deliver(*server, ClientInitRequest(), greedy);
  // The minimum was raised before this player joined, so the join itself already fills the whole
  // share, counted in batches of 50 ids. The request after it must then leave the count unchanged.
  const int32_t share = NetworkManager::kMaxViewIDsPerPlayer / 50;
  ASSERT_EQ(share, allocator.CountBatches(2));
  Deliver(*server, Call("__RPCRequestViewIDBatch", BitStream()), greedy);
  EXPECT_EQ(share, allocator.CountBatches(2));
  EXPECT_TRUE(Logged(log.Take(), "View id batch request from player 2 refused"));
}

TEST(NetworkViewIDBatches, TheIdSpaceEndsAtTheLargestIdTheWireCarries)
{
  NetworkViewIDAllocator allocator;
  // With batches of 268435456 ids, batch 1 ends at exactly 536870911, so the last valid id can
  // still be used.
  allocator.Initialize(1 << 28, 100, 0, -1);
  EXPECT_EQ(0, allocator.AllocateBatch(0));
  EXPECT_EQ(1, allocator.AllocateBatch(1));
  // Batch 2 would run to 805306367, past 536870911.
  EXPECT_EQ(-1, allocator.AllocateBatch(1));
  // The refused batch leaves no entry in the owner list.
  EXPECT_EQ(2u, allocator.GetBatchOwners().size());
}

TEST(NetworkViewIDBatches, SceneIdsOfZeroOrInUseAreReplaced)
{
  Managed manager;
  SetManagerInSlot(kNetworkManagerSlot, &*manager);
  std::vector<NetworkView*> views;
  for (uint32_t id : {3u, 8u, 0u})
  {
    auto* view = static_cast<NetworkView*>(CreateObjectOfClass(NetworkView::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    view->PostLoad(kPostLoadCreated);
    view->SetViewID(NetworkViewID::Scene(id, 0));
    views.push_back(view);
  }
  // Clearing the slot keeps it from pointing at the manager after this test has deleted it.
  SetManagerInSlot(kNetworkManagerSlot, nullptr);
  // Only the views with ids 3 and 8 join; the third stays outside as the candidate for the cases
  // below.
  views[0]->JoinManagers();
  views[1]->JoinManagers();
  struct
  {
    const char* what;
    NetworkViewID id;
    NetworkViewID result;
  } cases[] = {
    {"free", NetworkViewID::Scene(5, 0), NetworkViewID::Scene(5, 0)},
    {"zero", NetworkViewID::Scene(0, 0), NetworkViewID::Scene(9, 0)},
    {"in use", NetworkViewID::Scene(3, 0), NetworkViewID::Scene(9, 0)},
    {"not a scene id", NetworkViewID::Allocated(4), NetworkViewID::Scene(9, 0)},
  };
  // The replacement is one above the highest id in use, 8 + 1, not the lowest free one. All three
  // replaced cases give 9 because validating returns an id without reserving it.
  for (const auto& c : cases)
    EXPECT_EQ(c.result, manager->ValidateSceneViewID(*views[2], c.id)) << c.what;
  // A view's own id is not a clash.
  EXPECT_EQ(NetworkViewID::Scene(3, 0), manager->ValidateSceneViewID(*views[0], NetworkViewID::Scene(3, 0)));
  // The views go while their manager still exists; it is deleted when the test's scope ends.
  for (NetworkView* view : views)
    DeleteObject(view);
}

// Random bytes for the readers of view state and the view-id batch RPCs:
// the state packer reading a stream (with and without delta, against a
// previous state that is itself random), a received state for a transform
// view in either mode, and the batch request and delivery as any sender may
// send them. Whatever arrives, every batch a client holds stays inside the
// id range the wire carries, no player's share of the id space grows past
// its cap, and every id handed out can be written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkStatePacker.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
  constexpr uint16_t kSilentPort = 9;
  // Bounds the reading loop, because a step need not consume bits: with delta on, a recipe whose
  // bytes all select the raw-bytes kind reads nothing and would spin forever on a stream with
  // unread bits.
  constexpr size_t kMaxOperations = 512;
  // No socket stands behind these addresses. They are only sender fields in packets handed
  // straight to HandlePacket.
  const SystemAddress kServer = MakeSystemAddress(127, 0, 0, 1, 42000);
  const SystemAddress kPlayer = MakeSystemAddress(127, 0, 0, 1, 42001);
  const SystemAddress kStranger = MakeSystemAddress(10, 1, 2, 3, 42002);

  void Check(bool condition)
  {
    if (!condition)
      std::abort();
  }

  // One server and one client serve the whole run, so tables and id batches carry over between
  // inputs and a failure may depend on earlier ones.
  struct Peers
  {
    NetworkManager* server;
    NetworkManager* client;
    NetworkView* views[2];

    Peers()
    {
      ProvideNetworkClassImplementations();
      RegisterScriptingClasses();
      StartClassSystemAsThePlayerDoes();
      server = Make();
      server->InitializeServer(4, 0, false);
      client = Make();
      client->ConnectToSingleIP("127.0.0.1", kSilentPort, 0, "");
      // The acceptance is a bare message id, hence a length of 1 byte and 8 bits. Handing it in as
      // kServer takes the place of a real server's reply.
      uint8_t accepted = ID_CONNECTION_REQUEST_ACCEPTED;
      client->HandlePacket(Packet{kServer, NetworkGuid{1}, 1, 8, &accepted});
      // Field order and widths here are the wire format of the init message; they have to change
      // together with the client's reader.
      BitStream init;
      init.Write(static_cast<uint8_t>(ID_CLIENT_INIT));
      init.Write(uint32_t(1));
      init.Write(int32_t(0));
      init.Write(int32_t(1));
      init.Write(int32_t(50));
      init.Write(uint32_t(2));
      init.Write(uint32_t(1));
      init.Write(uint32_t(2));
      Deliver(*client, init, kServer);
      // Sent as kPlayer so that the batch requests below can come from a sender that has asked to
      // join as well as from a stranger.
      BitStream request;
      request.Write(static_cast<uint8_t>(ID_REQUEST_CLIENT_INIT));
      request.Write(uint32_t(1));
      Deliver(*server, request, kPlayer);
      // Transform views on the client, one per synchronisation mode.
      SetManagerInSlot(kNetworkManagerSlot, client);
      // Modes 1 and 2 land in views[0] and views[1], with scene ids 1 and 2.
      for (int32_t mode = 1; mode <= 2; ++mode)
      {
        GameObject& gameObject = CreateGameObject("view", "Transform", "NetworkView", nullptr);
        NetworkView* view = gameObject.QueryComponent<NetworkView>();
        view->SetStateSynchronization(mode);
        view->JoinManagers();
        view->SetViewID(NetworkViewID::Scene(uint32_t(mode), 0));
        views[mode - 1] = view;
      }
      // The slot held the client only while its views were created and joined; inputs run with
      // neither manager in it.
      SetManagerInSlot(kNetworkManagerSlot, nullptr);
    }

    static NetworkManager* Make()
    {
      return static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }

    static void Deliver(NetworkManager& manager, const BitStream& message, const SystemAddress& sender)
    {
      // The packet only points at this copy, so the vector has to outlive HandlePacket. The bit
      // count is in whole bytes: 3 bytes are announced as 24 bits.
      std::vector<uint8_t> bytes(message.GetData(), message.GetData() + message.GetNumberOfBytesUsed());
      manager.HandlePacket(Packet{sender, NetworkGuid{2}, uint32_t(bytes.size()), uint32_t(bytes.size() * 8), bytes.data()});
    }
  };

  Peers& Get()
  {
    // Built on the first input and deliberately left allocated, so no destructor runs at exit.
    static Peers* peers = new Peers();
    return *peers;
  }

  // Reads values of the kinds the recipe names until the stream runs dry.
  void ReadState(const uint8_t* recipe, size_t recipeLength, BitStream& stream, NetworkStatePacker& packer)
  {
    for (size_t i = 0; i < kMaxOperations && stream.GetNumberOfUnreadBits() > 0; ++i)
    {
      // The recipe repeats when it is shorter than the state, so recipeLength must not be zero. A
      // byte of 255 gives 5, a vector.
      switch (recipe[i % recipeLength] % 10)
      {
        case 0: { bool v = false; packer.Serialize(v); break; }
        case 1: { char v = 0; packer.Serialize(v); break; }
        case 2: { int16_t v = 0; packer.Serialize(v); break; }
        case 3: { int32_t v = 0; packer.Serialize(v); break; }
        case 4: { float v = 0; packer.Serialize(v, 0.01f); break; }
        case 5: { Vector3f v(0, 0, 0); packer.Serialize(v, 0.01f); break; }
        case 6: { Quaternionf v(0, 0, 0, 1); packer.Serialize(v, 0.01f); break; }
        case 7: { NetworkViewID v; packer.Serialize(v); break; }
        case 8: { std::string v; packer.Serialize(v); break; }
        default:
        {
          uint8_t bytes[7];
          // Raw bytes are read only without delta; otherwise the step does nothing but count
          // towards kMaxOperations.
          if (!packer.HasDelta())
            packer.Serialize(bytes, sizeof(bytes));
          break;
        }
      }
    }
  }

  // Wraps the bytes as a named call, so they pass through the packet dispatcher as a peer's call
  // would.
  BitStream Call(const char* name, const uint8_t* parameters, size_t length)
  {
    BitStream bits(parameters, length);
    BitStream call;
    NetworkRPC::WriteCall(call, name, &bits, nullptr, 0, kUnassignedSystemAddress);
    return call;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Peers& peers = Get();
  // Three bytes leave at least two in rest, so rest[0] exists and restSize - 1 is not zero.
  if (size < 3)
    return 0;
  const uint8_t choice = data[0];
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  // Bit 3 picks a variant independently of the case: 3 and 8 both reach case 3, but only 8 has the
  // bit set.
  switch (choice % 5)
  {
    case 0:
    case 1:
    {
      // rest: previous-state length, that many bytes, an 8-byte recipe, the stream.
      const size_t previousSize = std::min<size_t>(rest[0], restSize - 1);
      const uint8_t* previous = rest + 1;
      const size_t used = 1 + previousSize;
      // With restSize 20 and rest[0] 5, used is 6, the recipe takes offsets 6 to 13 and the stream
      // the last 6 bytes. With rest[0] 200, the previous state is cut to 19 bytes and no recipe is
      // left.
      const size_t recipeLength = std::min<size_t>(8, restSize - used);
      if (recipeLength == 0)
        return 0;
      const uint8_t* recipe = rest + used;
      BitStream stream(recipe + recipeLength, restSize - used - recipeLength);
      // Declared before the packer, which is given its address, so it outlives it.
      std::vector<uint8_t> state;
      NetworkStatePacker packer = choice % 5 == 1
                                    ? NetworkStatePacker(stream, &state, previous, int32_t(previousSize), true)
                                    : NetworkStatePacker(stream, true);
      ReadState(recipe, recipeLength, stream, packer);
      // Reading must not mark the state as changed, whatever the stream held.
      Check(!packer.HasChanged());
      break;
    }
    case 2:
    {
      // A choice of 2 takes the first view, 12 the second.
      NetworkView* view = peers.views[(choice >> 3) & 1];
      BitStream stream(rest + 1, restSize - 1);
      view->ReceiveState(stream, 0.0, 0, (rest[0] & 1) != 0 ? ID_STATE_INITIAL : ID_STATE_UPDATE);
      break;
    }
    case 3:
    {
      const SystemAddress sender = (choice & 8) != 0 ? kPlayer : kStranger;
      Peers::Deliver(*peers.server, Call("__RPCRequestViewIDBatch", rest, restSize), sender);
      // Player 1's share is checked after strangers' requests too, and it accumulates over inputs.
      // The product is taken in 64 bits so it cannot wrap below the cap.
      const int32_t share = peers.server->GetViewIDAllocator().CountBatches(1);
      Check(int64_t(share) * peers.server->GetViewIDBatchSize() <= NetworkManager::kMaxViewIDsPerPlayer);
      break;
    }
    default:
    {
      const SystemAddress sender = (choice & 8) != 0 ? kServer : kStranger;
      Peers::Deliver(*peers.client, Call("__RPCReceiveViewIDBatch", rest, restSize), sender);
      NetworkViewIDAllocator& allocator = peers.client->GetViewIDAllocator();
      // Batch b ends at id (b + 1) * size - 1: batch 2 of size 50 ends at 149. Widening first
      // keeps a huge batch number from wrapping to a small id.
      for (uint32_t batch : allocator.GetOwnBatches())
        Check((uint64_t(batch) + 1) * uint64_t(allocator.GetBatchSize()) - 1 <= NetworkViewID::kMaxLongAllocatedID);
      BitStream written;
      // Each pass asks the same allocator for another id, so later inputs meet it in a different
      // state.
      Check(allocator.AllocateViewID().Write(written));
      break;
    }
  }
  return 0;
}

// Random packets for the dispatchers of a server (with the proxy on) and of a
// client that is connecting to a server: every message id, from the server,
// the proxy, a known player or a stranger. Whatever arrives, a client's table
// holds at most the server's record, a server's ids stay unique, and every
// view id a peer hands out can be written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
  // Enough players for every path; beyond it the server starts over so the
  // table does not grow for the whole run.
  constexpr int32_t kMaxPlayers = 64;
  // Nothing listens here: the client's connect request stays unanswered.
  constexpr uint16_t kSilentPort = 9;

  const SystemAddress kServer = MakeSystemAddress(127, 0, 0, 1, 41000);
  const SystemAddress kPlayer = MakeSystemAddress(127, 0, 0, 1, 41001);

  void Check(bool condition)
  {
    if (!condition)
      std::abort();
  }

  struct Peers
  {
    NetworkManager* server;
    NetworkManager* client;
    NetworkPeer proxy;
    std::vector<NetworkView*> views;

    Peers()
    {
      ProvideNetworkClassImplementations();
      StartClassSystemAsThePlayerDoes();
      proxy.Startup(2, 0);
      server = Make();
      server->SetUseProxy(true);
      server->SetProxyAddress("127.0.0.1");
      server->SetProxyPort(proxy.GetListenPort());
      StartServer();
      client = Make();
      StartClient();
      // Views on both sides: a scene view and one in the first client's batch.
      for (NetworkManager* manager : {server, client})
        for (const NetworkViewID& id : {NetworkViewID::Scene(1, 0), NetworkViewID::Allocated(60)})
        {
          auto* view = static_cast<NetworkView*>(
            CreateObjectOfClass(NetworkView::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
          SetManagerInSlot(kNetworkManagerSlot, manager);
          view->PostLoad(kPostLoadCreated);
          view->SetViewID(id);
          view->JoinManagers();
          views.push_back(view);
        }
      SetManagerInSlot(kNetworkManagerSlot, nullptr);
    }

    static NetworkManager* Make()
    {
      return static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }

    void StartServer()
    {
      server->InitializeServer(kMaxPlayers, 0, false);
      server->SetDebugLevel(2);
    }

    void StartClient()
    {
      client->ConnectToSingleIP("127.0.0.1", kSilentPort, 0, "");
      client->SetDebugLevel(2);
      uint8_t accepted = ID_CONNECTION_REQUEST_ACCEPTED;
      client->HandlePacket(Packet{kServer, NetworkGuid{1}, 1, 8, &accepted});
    }

    SystemAddress ProxyAddress() const { return MakeSystemAddress(127, 0, 0, 1, proxy.GetListenPort()); }
  };

  Peers& Get()
  {
    static Peers* peers = new Peers();
    return *peers;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Peers& peers = Get();
  if (size < 2)
    return 0;
  const uint8_t choice = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  const SystemAddress senders[] = {kServer, peers.ProxyAddress(), kPlayer,
                                   MakeSystemAddress(10, 0, 0, choice, uint16_t(choice * 257))};
  const SystemAddress sender = senders[(choice >> 1) & 3];
  NetworkManager& target = (choice & 1) != 0 ? *peers.server : *peers.client;
  const Packet packet{sender, NetworkGuid{choice}, static_cast<uint32_t>(bytes.size()),
                      static_cast<uint32_t>(bytes.size() * 8), bytes.data()};
  target.HandlePacket(packet);

  Check(peers.client->GetConnectionCount() <= 1);
  const std::vector<int32_t> players = peers.server->GetConnectionPlayers();
  Check(std::set<int32_t>(players.begin(), players.end()).size() == players.size());
  for (NetworkManager* manager : {peers.server, peers.client})
  {
    BitStream stream;
    Check(manager->GetViewIDAllocator().AllocateViewID().Write(stream));
  }
  if (!peers.server->IsServer() || peers.server->GetConnectionCount() >= kMaxPlayers)
    peers.StartServer();
  if (!peers.client->IsConnecting())
    peers.StartClient();
  return 0;
}

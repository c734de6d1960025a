// Random datagrams at a server manager over real sockets, with one real
// client connected to it: inside that client's connection (any reliability,
// engine messages, calls, the kit's own ids) and from outside any connection
// (a stranger's socket, with and without the kit's datagram prefix). Whatever
// arrives, the server keeps no record of a system it has no connection with,
// and never more than its one client.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Network/NetworkManager.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
  // Frames each input gets: enough for most datagrams to arrive; the rest
  // are taken by the frames of later inputs.
  constexpr int kFramesPerInput = 3;
  constexpr int kConnectRounds = 5000;

  void Check(bool condition)
  {
    if (!condition)
      std::abort();
  }

  NetworkManager* Make()
  {
    return static_cast<NetworkManager*>(
      CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  }

  struct Network
  {
    NetworkManager* server = Make();
    NetworkManager* client = Make();
    int stranger = socket(AF_INET, SOCK_DGRAM, 0);

    void Frame()
    {
      server->NetworkUpdate();
      client->NetworkUpdate();
    }

    // A server with the client connected to it as player 1, 2, ...
    void Start()
    {
      if (!server->IsServer())
        Check(server->InitializeServer(4, 0, false) == 0);
      client->Disconnect(0, true);
      Check(client->ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, "") == 0);
      for (int i = 0; i < kConnectRounds && !(client->IsClient() && server->GetConnectionCount() == 1); ++i)
      {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }

    SystemAddress ClientAddress() const { return MakeSystemAddress(127, 0, 0, 1, client->GetLocalPort()); }

    void SendUnconnected(const std::vector<uint8_t>& bytes) const
    {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      to.sin_port = htons(server->GetLocalPort());
      sendto(stranger, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
  };

  Network& Get()
  {
    static Network* network = [] {
      ProvideNetworkClassImplementations();
      StartClassSystemAsThePlayerDoes();
      auto* made = new Network();
      made->Start();
      return made;
    }();
    return *network;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Network& network = Get();
  if (size < 2)
    return 0;
  const uint8_t choice = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  const SystemAddress server = MakeSystemAddress(127, 0, 0, 1, network.server->GetLocalPort());
  switch (choice & 3)
  {
    case 0:
    case 1:
    {
      const PacketReliability kinds[] = {RELIABLE_ORDERED, UNRELIABLE_SEQUENCED, RELIABLE};
      network.client->GetPeer().Send(bytes.data(), bytes.size(), HIGH_PRIORITY, kinds[(choice >> 2) % 3],
                                     (choice >> 4) & 3, server, false);
      break;
    }
    case 2:
    {
      // The kit's datagram prefix and a kind, then the rest.
      std::vector<uint8_t> datagram = {0x7F, 0xFF, 'B', 'N', 'K', static_cast<uint8_t>((choice >> 2) % 4)};
      datagram.insert(datagram.end(), bytes.begin(), bytes.end());
      network.SendUnconnected(datagram);
      break;
    }
    default:
      network.SendUnconnected(bytes);
      break;
  }
  for (int i = 0; i < kFramesPerInput; ++i)
  {
    network.Frame();
    std::this_thread::yield();
  }

  // Records belong only to the one connected client.
  const SystemAddress client = network.ClientAddress();
  Check(network.server->GetConnectionCount() <= 1);
  for (int32_t player : network.server->GetConnectionPlayers())
    Check(network.server->GetPlayerAddress(player) == client);
  if (!network.server->IsServer() || !network.client->IsClient() || network.server->GetConnectionCount() != 1)
    network.Start();
  return 0;
}

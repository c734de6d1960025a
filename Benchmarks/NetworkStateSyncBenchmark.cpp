// State synchronisation: one pass of a server at 15 Hz sending N transform
// views (10, 100, 1000) to 8 loopback clients, each view moving a little on
// every pass (mode 1, delta compressed, reliable ordered), beside raw ENet
// sending each view's state uncompressed (header and ten floats, 52 bytes)
// reliably from one host to 8. An iteration ends when every client has every
// view's message of that pass, so the time and the process CPU (the kit's
// service threads included) cover sending and receiving. The counters give
// the state bits each view costs on the wire and the bytes per second at
// 15 passes a second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <enet/enet.h>
#include <memory>
#include <thread>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
  constexpr int kClients = 8;
  constexpr double kSendRate = 15.0;
  // Header of a state message: timestamp header, message id, 16-bit view id.
  constexpr size_t kHeaderBytes = kTimestampHeaderBytes + 1 + 2;
  constexpr size_t kRawStateBytes = kHeaderBytes + 10 * sizeof(float);
  constexpr int kPatience = 200000;

  void Idle() { std::this_thread::sleep_for(std::chrono::microseconds(20)); }

  double s_Realtime = 0.0;
  double Clock(void*) { return s_Realtime; }

  struct Server
  {
    NetworkManager* manager = nullptr;
    std::vector<std::unique_ptr<NetworkPeer>> clients;
    std::vector<Transform*> transforms;
    bool ready = false;

    Server()
    {
      ProvideNetworkClassImplementations();
      RegisterScriptingClasses();
      StartClassSystemAsThePlayerDoes();
      manager = static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      manager->SetRealtimeClock(&Clock, nullptr);
      manager->SetSendRate(float(kSendRate));
      if (manager->InitializeServer(kClients, 0, false) != 0)
        return;
      for (int i = 0; i < kClients; ++i)
      {
        auto client = std::make_unique<NetworkPeer>();
        if (!client->Startup(1, 0) || !client->Connect("127.0.0.1", manager->GetLocalPort(), "", 0))
          return;
        clients.push_back(std::move(client));
      }
      // Each client asks to join once connected, as a player does.
      for (int round = 0; round < kPatience && manager->GetConnectionCount() < kClients; ++round)
      {
        for (auto& client : clients)
          while (Packet* p = client->Receive())
          {
            if (p->data[0] == ID_CONNECTION_REQUEST_ACCEPTED)
            {
              BitStream request;
              request.Write(static_cast<uint8_t>(ID_REQUEST_CLIENT_INIT));
              request.Write(kNetworkProtocolVersion);
              client->Send(request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, p->systemAddress, false);
            }
            client->DeallocatePacket(p);
          }
        manager->NetworkUpdate();
        Idle();
      }
      ready = manager->GetConnectionCount() == kClients;
    }

    // Views up to count, each observing its own transform.
    void Grow(size_t count)
    {
      SetManagerInSlot(kNetworkManagerSlot, manager);
      while (transforms.size() < count)
      {
        GameObject& gameObject = CreateGameObject("view", "Transform", "NetworkView", nullptr);
        gameObject.QueryComponent<NetworkView>()->SetViewID(manager->AllocateViewID());
        transforms.push_back(gameObject.QueryComponent<Transform>());
      }
      SetManagerInSlot(kNetworkManagerSlot, nullptr);
    }

    // One pass; true when every client has a message for every view.
    // The state bytes received are added to bytes.
    bool Pass(size_t views, int64_t& bytes)
    {
      for (Transform* transform : transforms)
      {
        Vector3f position = transform->GetLocalPosition();
        position.x += 0.01f;
        transform->SetLocalPosition(position);
      }
      // A hair over the interval: the manager sends once it has passed.
      s_Realtime += 1.0 / kSendRate + 1e-4;
      manager->NetworkUpdate();
      std::vector<size_t> got(clients.size(), 0);
      size_t done = 0;
      for (int idle = 0; done < clients.size() && idle < kPatience;)
      {
        bool any = false;
        for (size_t c = 0; c < clients.size(); ++c)
          while (Packet* p = clients[c]->Receive())
          {
            any = true;
            if (p->length > kTimestampHeaderBytes && p->data[0] == ID_TIMESTAMP &&
                (p->data[kTimestampHeaderBytes] == ID_STATE_UPDATE || p->data[kTimestampHeaderBytes] == ID_STATE_INITIAL))
            {
              bytes += p->length;
              if (++got[c] == views)
                ++done;
            }
            clients[c]->DeallocatePacket(p);
          }
        // The server's frame; its clock stands still, so no second pass runs.
        manager->NetworkUpdate();
        if (!any)
        {
          ++idle;
          Idle();
        }
      }
      return done == clients.size();
    }
  };

  Server& GetServer()
  {
    static Server* server = new Server();
    return *server;
  }

  void StateSync(benchmark::State& state)
  {
    Server& server = GetServer();
    const size_t views = size_t(state.range(0));
    if (!server.ready)
    {
      state.SkipWithError("the loopback clients did not join");
      return;
    }
    server.Grow(views);
    if (server.transforms.size() != views)
    {
      state.SkipWithError("views are only added, run the sizes in rising order");
      return;
    }
    int64_t bytes = 0;
    // The initial states go out first, outside the measurement.
    if (!server.Pass(views, bytes))
    {
      state.SkipWithError("the initial states did not arrive");
      return;
    }
    bytes = 0;
    int64_t passes = 0;
    for (auto _ : state)
    {
      if (!server.Pass(views, bytes))
      {
        state.SkipWithError("a pass did not arrive in full");
        return;
      }
      ++passes;
    }
    const double perMessage = double(bytes) / double(passes * int64_t(views) * kClients);
    state.counters["bits_per_view"] = perMessage * 8.0;
    state.counters["state_bits_per_view"] = (perMessage - double(kHeaderBytes)) * 8.0;
    state.counters["bytes_per_second_15Hz"] = double(bytes) / double(passes) * kSendRate;
  }

  struct EnetFan
  {
    ENetHost* server = nullptr;
    std::vector<ENetHost*> clients;
    std::vector<ENetPeer*> toClients;
    bool ready = false;

    EnetFan()
    {
      enet_initialize();
      ENetAddress any{ENET_HOST_ANY, 0};
      server = enet_host_create(&any, kClients, 1, 0, 0);
      if (server == nullptr)
        return;
      for (int i = 0; i < kClients; ++i)
      {
        ENetHost* client = enet_host_create(&any, 1, 1, 0, 0);
        if (client == nullptr)
          return;
        clients.push_back(client);
        ENetAddress target{};
        enet_address_set_host_ip(&target, "127.0.0.1");
        target.port = client->address.port;
        toClients.push_back(enet_host_connect(server, &target, 1, 0));
      }
      int up = 0;
      for (int i = 0; i < kPatience && up < 2 * kClients; ++i)
      {
        ENetEvent e;
        while (enet_host_service(server, &e, 0) > 0)
          up += e.type == ENET_EVENT_TYPE_CONNECT;
        for (ENetHost* client : clients)
          while (enet_host_service(client, &e, 0) > 0)
            up += e.type == ENET_EVENT_TYPE_CONNECT;
      }
      ready = up == 2 * kClients;
    }
  };

  void RawEnet(benchmark::State& state)
  {
    static EnetFan fan;
    const size_t views = size_t(state.range(0));
    if (!fan.ready)
    {
      state.SkipWithError("raw ENet loopback hosts did not connect");
      return;
    }
    uint8_t message[kRawStateBytes] = {ID_TIMESTAMP};
    int64_t bytes = 0, passes = 0;
    for (auto _ : state)
    {
      for (size_t v = 0; v < views; ++v)
      {
        float x = float(passes) * 0.01f;
        std::memcpy(message + kHeaderBytes, &x, sizeof x);
        for (ENetPeer* peer : fan.toClients)
          enet_peer_send(peer, 0, enet_packet_create(message, sizeof message, ENET_PACKET_FLAG_RELIABLE));
      }
      enet_host_flush(fan.server);
      size_t got = 0;
      const size_t wanted = views * kClients;
      for (int idle = 0; got < wanted && idle < kPatience;)
      {
        ENetEvent e;
        bool any = false;
        while (enet_host_service(fan.server, &e, 0) > 0)
          any = true;
        for (ENetHost* client : fan.clients)
          while (enet_host_service(client, &e, 0) > 0)
          {
            any = true;
            if (e.type == ENET_EVENT_TYPE_RECEIVE)
            {
              ++got;
              bytes += int64_t(e.packet->dataLength);
              enet_packet_destroy(e.packet);
            }
          }
        if (!any)
        {
          ++idle;
          Idle();
        }
      }
      if (got < wanted)
      {
        state.SkipWithError("a pass did not arrive in full");
        return;
      }
      ++passes;
    }
    state.counters["bits_per_view"] = double(bytes) * 8.0 / double(passes * int64_t(views) * kClients);
    state.counters["bytes_per_second_15Hz"] = double(bytes) / double(passes) * kSendRate;
  }
}

BENCHMARK(StateSync)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(RawEnet)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();

// Small messages between two loopback peers: the network kit (its own
// handshake, channels and service threads over ENet) next to raw ENet doing
// the same sends in one thread. Each iteration sends a batch of 16-byte
// messages one way and waits until the other side has them all; the process
// CPU time covers the kit's service threads. Messages per second are in
// items_per_second, CPU per message is the CPU column divided by the batch.
// The script-call row sends the same 16 bytes as four int arguments of a
// script RPC between two network managers (a client's call to its server):
// the view's header, the parameter check and encoding, the server's dispatch,
// view lookup, decoding and the call of a fake script host's method.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <enet/enet.h>
#include <memory>
#include <thread>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Runtime/Network/FakeRPCScriptHost.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
  constexpr int kBatch = 64;
  constexpr size_t kMessageBytes = 16;
  // Unreliable messages may be lost: an iteration gives up waiting after this
  // many empty polls and counts what arrived.
  constexpr int kPatience = 20000;

  void Idle() { std::this_thread::sleep_for(std::chrono::microseconds(20)); }

  struct KitPair
  {
    NetworkPeer server, client;
    SystemAddress serverAddress{};
    bool ready = false;

    KitPair()
    {
      if (!server.Startup(4, 0) || !client.Startup(2, 0))
        return;
      server.SetMaximumIncomingConnections(2);
      serverAddress = MakeSystemAddress(127, 0, 0, 1, server.GetListenPort());
      if (!client.Connect("127.0.0.1", server.GetListenPort(), "", 0))
        return;
      bool accepted = false, incoming = false;
      for (int i = 0; i < 100000 && !(accepted && incoming); ++i)
      {
        for (NetworkPeer* peer : {&client, &server})
          while (Packet* p = peer->Receive())
          {
            accepted |= p->data[0] == ID_CONNECTION_REQUEST_ACCEPTED;
            incoming |= p->data[0] == ID_NEW_INCOMING_CONNECTION;
            peer->DeallocatePacket(p);
          }
        Idle();
      }
      ready = accepted && incoming;
    }
  };

  struct EnetPair
  {
    ENetHost* server = nullptr;
    ENetHost* client = nullptr;
    ENetPeer* toServer = nullptr;
    bool ready = false;

    EnetPair()
    {
      enet_initialize();
      ENetAddress any{ENET_HOST_ANY, 0};
      server = enet_host_create(&any, 4, 2, 0, 0);
      client = enet_host_create(nullptr, 1, 2, 0, 0);
      if (!server || !client)
        return;
      ENetAddress target{};
      enet_address_set_host_ip(&target, "127.0.0.1");
      target.port = server->address.port;
      toServer = enet_host_connect(client, &target, 2, 0);
      bool clientUp = false, serverUp = false;
      for (int i = 0; i < 10000 && !(clientUp && serverUp); ++i)
      {
        ENetEvent e;
        while (enet_host_service(client, &e, 0) > 0)
          clientUp |= e.type == ENET_EVENT_TYPE_CONNECT;
        while (enet_host_service(server, &e, 1) > 0)
          serverUp |= e.type == ENET_EVENT_TYPE_CONNECT;
      }
      ready = clientUp && serverUp;
    }
    ~EnetPair()
    {
      if (client)
        enet_host_destroy(client);
      if (server)
        enet_host_destroy(server);
    }
  };

  void KitMessages(benchmark::State& state, PacketReliability reliability)
  {
    static KitPair pair;
    if (!pair.ready)
    {
      state.SkipWithError("the kit's loopback peers did not connect");
      return;
    }
    uint8_t message[kMessageBytes] = {ID_FIRST_ENGINE_MESSAGE};
    int64_t received = 0;
    for (auto _ : state)
    {
      for (int i = 0; i < kBatch; ++i)
        pair.client.Send(message, sizeof message, HIGH_PRIORITY, reliability, 0, pair.serverAddress, false);
      int got = 0;
      for (int idle = 0; got < kBatch && idle < kPatience;)
      {
        Packet* p = pair.server.Receive();
        if (p == nullptr)
        {
          ++idle;
          Idle();
          continue;
        }
        got += p->data[0] == ID_FIRST_ENGINE_MESSAGE ? 1 : 0;
        pair.server.DeallocatePacket(p);
      }
      received += got;
    }
    state.SetItemsProcessed(received);
  }

  int64_t s_CallsRun = 0;
  void CountCall(RPCParameters*) { ++s_CallsRun; }

  // Calls by name carrying the same 16 payload bytes as the messages above:
  // the call's framing, the name lookup and the handler on the receiving
  // thread, beside a raw ENet message of that payload.
  void KitCalls(benchmark::State& state)
  {
    static KitPair pair;
    if (!pair.ready)
    {
      state.SkipWithError("the kit's loopback peers did not connect");
      return;
    }
    pair.server.RegisterAsRemoteProcedureCall("BenchCall", CountCall);
    BitStream parameters;
    const uint8_t payload[kMessageBytes] = {};
    parameters.Write(payload, sizeof payload);
    int64_t received = 0;
    for (auto _ : state)
    {
      for (int i = 0; i < kBatch; ++i)
        pair.client.RPC("BenchCall", &parameters, HIGH_PRIORITY, RELIABLE_ORDERED, 0, pair.serverAddress, false, nullptr);
      s_CallsRun = 0;
      for (int idle = 0; s_CallsRun < kBatch && idle < kPatience;)
      {
        if (Packet* p = pair.server.Receive())
          pair.server.DeallocatePacket(p);
        else
        {
          ++idle;
          Idle();
        }
      }
      received += s_CallsRun;
    }
    state.SetItemsProcessed(received);
  }

  // A client and a server manager with the same scripted view.
  struct ManagerPair
  {
    NetworkTest::FakeRPCScriptHost host;
    NetworkManager* server = nullptr;
    NetworkManager* client = nullptr;
    NetworkView* clientView = nullptr;
    bool ready = false;

    static NetworkManager* Make()
    {
      return static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }

    NetworkView* AddView(NetworkManager* manager)
    {
      using namespace NetworkTest;
      return &host.AddScriptedView(manager, NetworkViewID::Scene(1, 0),
                                   {{FakeMethod{"BenchCall", {IntType(), IntType(), IntType(), IntType()}}}});
    }

    ManagerPair()
    {
      ProvideNetworkClassImplementations();
      RegisterScriptingClasses();
      StartClassSystemAsThePlayerDoes();
      NetworkManager::RegisterScriptRPC("BenchCall");
      server = Make();
      client = Make();
      if (server->InitializeServer(2, 0, false) != 0 ||
          client->ConnectToSingleIP("127.0.0.1", server->GetLocalPort(), 0, "") != 0)
        return;
      for (int i = 0; i < 100000 && !client->IsClient(); ++i)
      {
        server->NetworkUpdate();
        client->NetworkUpdate();
        Idle();
      }
      AddView(server);
      clientView = AddView(client);
      ready = client->IsClient();
    }
  };

  void ScriptCalls(benchmark::State& state)
  {
    static ManagerPair pair;
    if (!pair.ready)
    {
      state.SkipWithError("the loopback network managers did not connect");
      return;
    }
    const int32_t values[4] = {1, 2, 3, 4};
    const std::vector<RPCArgument> arguments = {NetworkTest::IntArgument(values[0]), NetworkTest::IntArgument(values[1]),
                                                NetworkTest::IntArgument(values[2]), NetworkTest::IntArgument(values[3])};
    int64_t received = 0;
    for (auto _ : state)
    {
      pair.host.calls.clear();
      for (int i = 0; i < kBatch; ++i)
        pair.clientView->RPC("BenchCall", NetworkManager::kRPCServer, arguments);
      for (int idle = 0; pair.host.calls.size() < size_t(kBatch) && idle < kPatience; ++idle)
      {
        pair.server->NetworkUpdate();
        if (pair.host.calls.size() < size_t(kBatch))
          Idle();
      }
      received += int64_t(pair.host.calls.size());
    }
    state.SetItemsProcessed(received);
  }

  void EnetMessages(benchmark::State& state, enet_uint32 flags)
  {
    static EnetPair pair;
    if (!pair.ready)
    {
      state.SkipWithError("raw ENet loopback hosts did not connect");
      return;
    }
    uint8_t message[kMessageBytes] = {ID_FIRST_ENGINE_MESSAGE};
    int64_t received = 0;
    for (auto _ : state)
    {
      for (int i = 0; i < kBatch; ++i)
        enet_peer_send(pair.toServer, 0, enet_packet_create(message, sizeof message, flags));
      enet_host_flush(pair.client);
      int got = 0;
      for (int idle = 0; got < kBatch && idle < kPatience;)
      {
        ENetEvent e;
        // The client takes its acknowledgements and resends as the kit's thread would.
        while (enet_host_service(pair.client, &e, 0) > 0)
        {
        }
        if (enet_host_service(pair.server, &e, 1) <= 0)
        {
          ++idle;
          continue;
        }
        if (e.type == ENET_EVENT_TYPE_RECEIVE)
        {
          ++got;
          enet_packet_destroy(e.packet);
        }
      }
      received += got;
    }
    state.SetItemsProcessed(received);
  }
}

BENCHMARK_CAPTURE(KitMessages, ReliableOrdered, RELIABLE_ORDERED)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(KitCalls)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(ScriptCalls)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(EnetMessages, Reliable, ENET_PACKET_FLAG_RELIABLE)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(KitMessages, UnreliableSequenced, UNRELIABLE_SEQUENCED)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK_CAPTURE(EnetMessages, Unreliable, 0u)->UseRealTime()->MeasureProcessCPUTime();

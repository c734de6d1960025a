// Random script RPCs for a server's dispatcher: calls by a registered name,
// with random parameter bits, from a registered player directly or from a
// proxied player through the proxy (135), and from a stranger. Views on the
// server carry script behaviours (a fake script host) whose methods take
// every parameter type, so arriving headers, relays and parameters are all
// read. Whatever arrives, the buffer stays bounded by what was kept.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Runtime/Network/FakeRPCScriptHost.h"
#include "Tests/Support/StartClassSystem.h"

using namespace NetworkTest;

namespace
{
  constexpr size_t kMaxBuffered = 512;
  const SystemAddress kPlayer = MakeSystemAddress(127, 0, 0, 1, 41001);
  const SystemAddress kProxied = MakeSystemAddress(10, 1, 2, 3, 41002);
  const SystemAddress kStranger = MakeSystemAddress(10, 9, 9, 9, 41003);
  const char* const kNames[] = {"Ping", "All", "Plain", "Nowhere"};

  void Check(bool condition)
  {
    if (!condition)
      std::abort();
  }

  struct Server
  {
    FakeRPCScriptHost host;
    NetworkPeer proxy;
    NetworkManager* manager = nullptr;

    Server()
    {
      ProvideNetworkClassImplementations();
      StartClassSystemAsThePlayerDoes();
      for (const char* name : kNames)
        NetworkManager::RegisterScriptRPC(name);
      proxy.Startup(2, 0);
      manager = static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      manager->SetUseProxy(true);
      manager->SetProxyAddress("127.0.0.1");
      manager->SetProxyPort(proxy.GetListenPort());
      Start();
      const std::vector<FakeMethod> methods = {
        FakeMethod{"Ping", {IntType(), InfoType()}},
        FakeMethod{"All", {BoolType(), FloatType(), StringType(), ByteArrayType(), Vector3Type(), InfoType()}},
        FakeMethod{"Plain", {IntType()}, false}};
      for (const NetworkViewID& id : {NetworkViewID::Scene(1, 0), NetworkViewID::Allocated(1)})
        host.AddScriptedView(manager, id, {methods, methods});
    }

    // A server with one direct player and one behind the proxy.
    void Start()
    {
      manager->InitializeServer(8, 0, false);
      manager->SetDebugLevel(2);
      BitStream request;
      request.Write(static_cast<uint8_t>(ID_REQUEST_CLIENT_INIT));
      request.Write(kNetworkProtocolVersion);
      Deliver(request, kPlayer);
      BitStream relayed;
      relayed.Write(static_cast<uint8_t>(ID_PROXY_MESSAGE));
      relayed.Write(kProxied);
      relayed.Write(request);
      Deliver(relayed, ProxyAddress());
    }

    void Deliver(const BitStream& message, const SystemAddress& sender)
    {
      std::vector<uint8_t> bytes(message.GetData(), message.GetData() + message.GetNumberOfBytesUsed());
      manager->HandlePacket(Packet{sender, NetworkGuid{5}, static_cast<uint32_t>(bytes.size()),
                                   static_cast<uint32_t>(bytes.size() * 8), bytes.data()});
    }

    SystemAddress ProxyAddress() const { return MakeSystemAddress(127, 0, 0, 1, proxy.GetListenPort()); }
  };

  Server& Get()
  {
    static Server* server = new Server();
    return *server;
  }
}

// Byte 0 picks the name, the sender, the route and the timestamp; the rest
// are the call's parameter bits, or, with bit 7 set, the raw bytes after the
// call id, so that the call framing is fuzzed too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  Server& server = Get();
  if (size < 1)
    return 0;
  const uint8_t choice = data[0];
  BitStream parameters;
  parameters.Write(data + 1, size - 1);
  BitStream call;
  const uint64_t timestamp = 1000;
  if ((choice & 0x80) != 0)
  {
    call.Write(static_cast<uint8_t>(ID_RPC));
    call.Write(parameters);
  }
  else
    NetworkRPC::WriteCall(call, kNames[choice & 3], &parameters, (choice & 0x40) != 0 ? &timestamp : nullptr, 0,
                          kUnassignedSystemAddress);
  const SystemAddress sender = (choice & 0x10) != 0 ? kStranger : kPlayer;
  if ((choice & 0x20) != 0)
  {
    BitStream relayed;
    relayed.Write(static_cast<uint8_t>(ID_PROXY_MESSAGE));
    relayed.Write((choice & 0x10) != 0 ? kStranger : kProxied);
    relayed.Write(call);
    server.Deliver(relayed, server.ProxyAddress());
  }
  else
    server.Deliver(call, sender);

  Check(server.manager->IsServer());
  for (const NetworkManager::BufferedRPC& buffered : server.manager->GetRPCBuffer())
    Check(buffered.playerID >= 0);
  if (server.manager->GetRPCBuffer().size() > kMaxBuffered)
    server.manager->RemoveRPCs(-1, NetworkViewID::GetUnassignedViewID(), ~0u);
  server.host.calls.clear();
  return 0;
}

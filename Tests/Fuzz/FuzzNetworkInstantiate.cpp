// Random network instantiate and destroy payloads and proxy relay messages
// (135, 136) for a server with the proxy on. Instantiate parameters go to
// the reader and the clone path against a prefab of a root and a child with
// views; destroy calls and relay messages arrive as packets from a
// registered player and from the proxy. Whatever arrives, a clone carries no
// more views than the prefab and every view id it was given can be written.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkRPC.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GameCode/CloneObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Network/NetworkClasses.h"
#include "Runtime/Network/NetworkManager.h"
#include "Runtime/Network/NetworkMessages.h"
#include "Runtime/Network/NetworkView.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
  constexpr GUID kPrefab{{1, 2, 3, 4}};
  const SystemAddress kPlayer = MakeSystemAddress(127, 0, 0, 1, 41001);

  void Check(bool condition)
  {
    if (!condition)
      std::abort();
  }

  struct World
  {
    NetworkManager* server;
    NetworkPeer proxy;
    GameObject* prefab;

    World()
    {
      ProvideNetworkClassImplementations();
      StartClassSystemAsThePlayerDoes();
      proxy.Startup(2, 0);
      prefab = &CreateGameObject("Prefab", "Transform", "NetworkView", nullptr);
      GameObject& child = CreateGameObject("Child", "Transform", "NetworkView", nullptr);
      child.QueryComponent<Transform>()->SetParent(prefab->QueryComponent<Transform>());
      server = static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      server->SetAssetToPrefab({{kPrefab, PPtr<GameObject>(prefab)}});
      server->SetUseProxy(true);
      server->SetProxyAddress("127.0.0.1");
      server->SetProxyPort(proxy.GetListenPort());
      Start();
    }

    void Start()
    {
      server->InitializeServer(8, 0, false);
      server->SetDebugLevel(2);
      BitStream request;
      request.Write(static_cast<uint8_t>(ID_REQUEST_CLIENT_INIT));
      request.Write(kNetworkProtocolVersion);
      Deliver(request, kPlayer);
    }

    void Deliver(const BitStream& message, const SystemAddress& sender)
    {
      std::vector<uint8_t> bytes(message.GetData(), message.GetData() + message.GetNumberOfBytesUsed());
      server->HandlePacket(
        Packet{sender, NetworkGuid{5}, uint32_t(bytes.size()), uint32_t(bytes.size() * 8), bytes.data()});
    }

    SystemAddress ProxyAddress() const { return MakeSystemAddress(127, 0, 0, 1, proxy.GetListenPort()); }
  };

  World& Get()
  {
    static World* world = new World();
    return *world;
  }

  void CheckClone(Object* clone)
  {
    GameObject* gameObject = clone != nullptr ? GetGameObjectOfObject(clone) : nullptr;
    if (gameObject == nullptr)
      return;
    Transform& root = *gameObject->QueryComponent<Transform>();
    std::vector<NetworkView*> views{gameObject->QueryComponent<NetworkView>()};
    for (size_t i = 0; i < root.GetChildrenCount(); ++i)
      views.push_back(root.GetChild(i)->GetGameObject().QueryComponent<NetworkView>());
    Check(views.size() == 2);
    for (NetworkView* view : views)
    {
      BitStream stream;
      Check(view != nullptr && view->GetViewID().Write(stream));
    }
    DestroyObjectImmediate(gameObject);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  World& world = Get();
  if (size < 1)
    return 0;
  const uint8_t choice = data[0] % 4;
  BitStream payload;
  payload.Write(data + 1, size - 1);
  switch (choice)
  {
    case 0:
    {
      // The prefab GUID is put in front half the time so the clone path is reached.
      BitStream message;
      if ((data[0] & 4) != 0)
      {
        message.Write(int32_t(0));
        for (uint32_t word : kPrefab.data)
          message.Write(word);
      }
      message.Write(payload);
      CheckClone(world.server->InstantiateFromMessage(message, kPlayer, 0));
      break;
    }
    case 1:
    {
      BitStream call;
      const char* name = (data[0] & 4) != 0 ? "__RPCNetworkDestroy" : "__RPCNetworkInstantiate";
      if (NetworkRPC::WriteCall(call, name, &payload, nullptr, 0, kUnassignedSystemAddress))
        world.Deliver(call, kPlayer);
      break;
    }
    default:
    {
      BitStream relay;
      relay.Write(static_cast<uint8_t>(choice == 2 ? ID_PROXY_MESSAGE : ID_PROXY_SERVER_INIT));
      relay.Write(payload);
      world.Deliver(relay, world.ProxyAddress());
      break;
    }
  }
  if (!world.server->IsServer() || world.server->FindPlayerRecord(kPlayer) == nullptr ||
      world.server->GetRPCBuffer().size() > 64)
    world.Start();
  return 0;
}

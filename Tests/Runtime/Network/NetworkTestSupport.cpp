/*
 * Creates network managers through the class system and drives them from tests. Each Managed
 * registers itself as user data for two callbacks, so script events collect in its own list and
 * the manager's clock reads its realtime field, which moves only when a test changes it. Traffic
 * between peers advances through PumpUntil, which runs the managers' frames in turn. Deliver goes
 * around the sockets and hands a packet, often one built by the ClientInit helpers, straight to
 * the dispatcher.
 */
#include "Tests/Runtime/Network/NetworkTestSupport.h"

#include "Runtime/BaseClasses/ClassRegistry.h"

namespace NetworkTest
{
  namespace
  {
    void Record(void* userData, const MessageIdentifier& message, const MessageData& data)
    {
      auto& events = static_cast<Managed*>(userData)->events;
      // A parameter that is not an int is recorded as 0, so it looks the same as an int of 0.
      events.push_back(Event{message.messageName, data.type == kMessageParameterInt ? data.GetInt() : 0});
    }

    double Clock(void* userData)
    {
      return static_cast<Managed*>(userData)->realtime;
    }
  }

  Managed::Managed()
    : manager(static_cast<NetworkManager*>(
        CreateObjectOfClass(NetworkManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault)))
  {
    manager->SetScriptEventObserver(&Record, this);
    manager->SetRealtimeClock(&Clock, this);
  }

  Managed::~Managed()
  {
    // Runs before the members go, so a callback during deletion still finds its events and clock.
    DeleteObject(manager);
  }

  bool PumpUntil(std::initializer_list<Managed*> managers, const std::function<bool()>& condition)
  {
    // The condition is tested after the frames, so at least one round runs even if it already
    // holds.
    for (int i = 0; i < LoopbackPeers::kPollRounds; ++i)
    {
      for (Managed* m : managers)
        (*m)->NetworkUpdate();
      if (condition())
        return true;
      LoopbackPeers::ShortSleep();
    }
    return false;
  }

  void Deliver(NetworkManager& manager, const std::vector<uint8_t>& bytes, const SystemAddress& sender,
               NetworkGuid guid)
  {
    std::vector<uint8_t> copy = bytes;
    Packet packet{sender, guid, static_cast<uint32_t>(copy.size()), static_cast<uint32_t>(copy.size() * 8),
                  copy.data()};
    manager.HandlePacket(packet);
  }

  void Deliver(NetworkManager& manager, const BitStream& message, const SystemAddress& sender, NetworkGuid guid)
  {
    Deliver(manager,
            std::vector<uint8_t>(message.GetData(), message.GetData() + message.GetNumberOfBytesUsed()), sender,
            guid);
  }

  BitStream ClientInit(int32_t serverPlayer, int32_t player, int32_t batchSize, uint32_t count,
                       const std::vector<uint32_t>& batches)
  {
    BitStream s;
    s.Write(static_cast<uint8_t>(ID_CLIENT_INIT));
    s.Write(uint32_t(1));
    s.Write(serverPlayer);
    s.Write(player);
    s.Write(batchSize);
    s.Write(count);
    for (uint32_t b : batches)
      s.Write(b);
    return s;
  }

  BitStream ClientInitRequest()
  {
    BitStream s;
    s.Write(static_cast<uint8_t>(ID_REQUEST_CLIENT_INIT));
    s.Write(uint32_t(1));
    return s;
  }
}

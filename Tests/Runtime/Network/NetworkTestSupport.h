#pragma once
// Network managers for tests: made and destroyed with the class system,
// their script events recorded, real time injected, and packets made by hand
// for the dispatcher. Several managers live side by side; their peers use
// 127.0.0.1 and ports the system picks.

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Network/NetworkManager.h"
#include "Tests/Support/LoopbackPeers.h"

namespace NetworkTest
{
  // Whether any of the lines holds the text.
  inline bool Contains(const std::vector<std::string>& lines, const std::string& text)
  {
    for (const std::string& line : lines)
      if (line.find(text) != std::string::npos)
        return true;
    return false;
  }

  struct Event
  {
    std::string name;
    int32_t value;
    friend bool operator==(const Event&, const Event&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Event& e) { return out << e.name << "(" << e.value << ")"; }
  };

  // One manager with its recorded events and its own real-time clock.
  struct Managed
  {
    NetworkManager* manager;
    std::vector<Event> events;
    double realtime = 0.0;

    Managed();
    ~Managed();
    Managed(const Managed&) = delete;
    Managed& operator=(const Managed&) = delete;
    NetworkManager* operator->() const { return manager; }
    NetworkManager& operator*() const { return *manager; }
    std::vector<Event> TakeEvents() { return std::exchange(events, {}); }
  };

  // Runs every manager's frame until the condition holds (bounded by rounds).
  bool PumpUntil(std::initializer_list<Managed*> managers, const std::function<bool()>& condition);

  // Hands the bytes to the manager's dispatcher as a packet from the sender.
  void Deliver(NetworkManager& manager, const BitStream& message, const SystemAddress& sender,
               NetworkGuid guid = NetworkGuid{7});
  void Deliver(NetworkManager& manager, const std::vector<uint8_t>& bytes, const SystemAddress& sender,
               NetworkGuid guid = NetworkGuid{7});

  // Message 129 as a server writes it.
  BitStream ClientInit(int32_t serverPlayer, int32_t player, int32_t batchSize, uint32_t count,
                       const std::vector<uint32_t>& batches);
  BitStream ClientInitRequest();
  inline SystemAddress Address(uint16_t port) { return LoopbackPeers::Loopback(port); }
}

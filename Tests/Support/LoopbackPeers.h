#pragma once
// Network kit peers on 127.0.0.1 for tests: bounded waits for packets and
// conditions, and a connected server and client pair. Ports come from the
// system; nothing here reaches another address.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkTypes.h"

namespace LoopbackPeers
{
  // Waits are bounded by a number of short sleeps, never by reading a clock:
  // the bound only keeps a broken build from hanging.
  constexpr int kPollRounds = 10000;
  // Rounds a test lets pass to see that nothing more arrives.
  constexpr int kQuietRounds = 200;
  inline void ShortSleep() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

  struct PacketDeleter
  {
    NetworkPeer* peer;
    void operator()(Packet* p) const { peer->DeallocatePacket(p); }
  };
  using PacketPtr = std::unique_ptr<Packet, PacketDeleter>;

  // The first packet that is wanted (others are skipped), or null.
  inline PacketPtr WaitFor(NetworkPeer& peer, const std::function<bool(const Packet&)>& wanted, int rounds = kPollRounds)
  {
    for (int i = 0; i < rounds; ++i)
    {
      while (Packet* p = peer.Receive())
      {
        PacketPtr owned(p, PacketDeleter{&peer});
        if (wanted(*p))
          return owned;
      }
      ShortSleep();
    }
    return PacketPtr(nullptr, PacketDeleter{&peer});
  }

  inline PacketPtr WaitForId(NetworkPeer& peer, uint8_t id)
  {
    return WaitFor(peer, [id](const Packet& p) { return p.data[0] == id; });
  }

  inline SystemAddress Loopback(uint16_t port) { return MakeSystemAddress(127, 0, 0, 1, port); }

  inline bool WaitUntil(const std::function<bool()>& condition)
  {
    for (int i = 0; i < kPollRounds; ++i)
    {
      if (condition())
        return true;
      ShortSleep();
    }
    return false;
  }

  // A server and a client on 127.0.0.1, ports from the system.
  struct Pair
  {
    NetworkPeer server, client;
    explicit Pair(uint32_t maxIncoming = 4, NetworkClock clientClock = nullptr, void* clockData = nullptr,
                  NetworkClock serverClock = nullptr)
      : server(serverClock, clockData), client(clientClock, clockData)
    {
      EXPECT_TRUE(server.Startup(maxIncoming + 2, 0));
      server.SetMaximumIncomingConnections(maxIncoming);
      EXPECT_TRUE(client.Startup(2, 0));
    }
    SystemAddress ServerAddress() const { return Loopback(server.GetListenPort()); }
    SystemAddress ClientAddress() const { return Loopback(client.GetListenPort()); }
    bool Connect(const char* password = "", uint32_t attempts = 12, uint32_t interval = 500)
    {
      return client.Connect("127.0.0.1", server.GetListenPort(), password, std::strlen(password), attempts, interval);
    }
    void ConnectAndWait()
    {
      ASSERT_TRUE(Connect());
      ASSERT_TRUE(WaitForId(client, ID_CONNECTION_REQUEST_ACCEPTED));
      ASSERT_TRUE(WaitForId(server, ID_NEW_INCOMING_CONNECTION));
    }
  };

}

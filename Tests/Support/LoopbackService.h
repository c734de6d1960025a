#pragma once
// LoopbackService: the common part of the test doubles of the outside
// network services (proxy, facilitator, connection tester, master server).
// Each is a real network kit peer on 127.0.0.1 on a port the system picks,
// served by a thread of its own that hands every packet to the double; it
// answers only what the engine's messages ask and trusts no count or address
// in them beyond the bits present.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include "Platform/NetworkKit/NetworkPeer.h"

class BitStream;

class LoopbackService
{
public:
  LoopbackService() = default;
  virtual ~LoopbackService();
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  // Starts the peer (any port) and the serving thread; false when the peer
  // cannot start or already runs.
  bool Start(uint32_t maxConnections = 32, const std::string& password = std::string());
  // Stops the thread and the peer. Derived doubles call it in their
  // destructor, before their own members go.
  void Stop();
  uint16_t GetPort() const { return m_Peer.GetListenPort(); }
  // One number per peer address, for the doubles' tables of peers.
  static uint64_t AddressKey(const SystemAddress& a) { return (uint64_t(a.binaryAddress) << 16) | a.port; }
  // 127.0.0.1 and the port.
  SystemAddress GetAddress() const;
  NetworkPeer& GetPeer() { return m_Peer; }

protected:
  // On the serving thread, once per packet (calls and connection messages
  // included).
  virtual void OnPacket(const Packet& packet) = 0;
  // Between packets, on the serving thread.
  virtual void OnIdle() {}
  bool SendTo(const BitStream& message, const SystemAddress& target, PacketReliability reliability = RELIABLE_ORDERED);

private:
  void Serve();

  NetworkPeer m_Peer;
  std::thread m_Thread;
  std::atomic<bool> m_Quit{false};
};

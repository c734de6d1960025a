/*
 * Runs a peer behind one polling thread: Start launches Serve, which drains waiting packets into
 * OnPacket, calls OnIdle and sleeps a millisecond, until Stop sets m_Quit and joins.
 */
#include "Tests/Support/LoopbackService.h"

#include <chrono>
#include "Platform/NetworkKit/BitStream.h"

LoopbackService::~LoopbackService()
{
  Stop();
}

bool LoopbackService::Start(uint32_t maxConnections, const std::string& password)
{
  if (m_Thread.joinable() || !m_Peer.Startup(maxConnections, 0))
    return false;
  m_Peer.SetMaximumIncomingConnections(maxConnections);
  m_Peer.SetIncomingPassword(password.data(), password.size());
  m_Quit = false;
  m_Thread = std::thread([this] { Serve(); });
  return true;
}

void LoopbackService::Stop()
{
  // The join comes before Shutdown, so Serve no longer uses the peer when it goes down. A repeated
  // call finds no thread to join.
  if (m_Thread.joinable())
  {
    m_Quit = true;
    m_Thread.join();
  }
  m_Peer.Shutdown(0);
}

SystemAddress LoopbackService::GetAddress() const
{
  return MakeSystemAddress(127, 0, 0, 1, GetPort());
}

bool LoopbackService::SendTo(const BitStream& message, const SystemAddress& target, PacketReliability reliability)
{
  return m_Peer.Send(message, HIGH_PRIORITY, reliability, 0, target, false);
}

void LoopbackService::Serve()
{
  while (!m_Quit)
  {
    while (Packet* p = m_Peer.ReceiveIgnoreRPC())
    {
      OnPacket(*p);
      m_Peer.DeallocatePacket(p);
    }
    OnIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

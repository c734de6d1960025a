/*
 * Relays messages between clients and servers by swapping the leading id and address of each
 * packet. OnPacket runs on the serving thread and fills two tables: a server enters m_Servers with
 * its init message, and a client enters m_ServerOf only when the server it names is already there,
 * so servers have to register first. Both relay directions then depend on m_ServerOf. The mutex
 * covers the tables alone and is released before anything is sent.
 */
#include "Tests/Support/LoopbackProxy.h"

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"

namespace
{
  constexpr uint8_t kProxyInit = 132;
  constexpr uint8_t kProxyClientMessage = 133;
  constexpr uint8_t kProxyServerMessage = 134;
  constexpr uint8_t kProxyMessage = 135;
  constexpr uint8_t kProxyServerInit = 136;
  constexpr uint8_t kRequestClientInit = 131;
  constexpr uint32_t kNetworkProtocolVersion = 1;


  // 132: u32 1, the server's address, a password (present bit, u32 length,
  // bytes), the use-NAT bit, u32 1.
  bool ReadProxyInit(BitStream& in, SystemAddress& server)
  {
    uint32_t one = 0, length = 0, last = 0;
    bool hasPassword = false, useNat = false;
    if (!in.Read(one) || !in.Read(server) || !in.Read(hasPassword))
      return false;
    // The claimed length is held against the whole bytes left before it is skipped: a length of
    // 100 with 20 bytes left fails the read.
    if (hasPassword && !(in.Read(length) && length <= in.GetNumberOfUnreadBits() / 8 && in.IgnoreBytes(length)))
      return false;
    return in.Read(useNat) && in.Read(last);
  }
}

size_t LoopbackProxy::GetClientCount() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_ServerOf.size();
}

void LoopbackProxy::Forget(const SystemAddress& system)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  // The address may be in either table or in none; erasing a missing key does nothing.
  m_Servers.erase(AddressKey(system));
  m_ServerOf.erase(AddressKey(system));
}

void LoopbackProxy::OnPacket(const Packet& packet)
{
  const SystemAddress from = packet.systemAddress;
  BitStream in(packet.data, packet.length);
  uint8_t id = 0;
  in.Read(id);
  switch (id)
  {
    case kProxyServerInit:
    {
      uint32_t request = 0;
      if (!in.Read(request) || request != 1)
        return;
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Servers[AddressKey(from)] = true;
      }
      BitStream answer;
      answer.Write(kProxyServerInit);
      answer.Write(kProxyVersion);
      answer.Write(GetPort());
      SendTo(answer, from);
      return;
    }
    case kProxyInit:
    {
      SystemAddress server;
      bool known = false;
      if (ReadProxyInit(in, server))
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        known = m_Servers.count(AddressKey(server)) > 0;
        if (known)
          m_ServerOf[AddressKey(from)] = server;
      }
      // A request that cannot be read and a server that has not registered both leave known false,
      // and either closes the client's connection.
      if (!known)
      {
        GetPeer().CloseConnection(from, true);
        return;
      }
      BitStream init;
      init.Write(kProxyMessage);
      init.Write(from);
      init.Write(kRequestClientInit);
      init.Write(kProxyVersion);
      init.Write(kNetworkProtocolVersion);
      SendTo(init, server);
      return;
    }
    case kProxyClientMessage:
    {
      SystemAddress server;
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto found = m_ServerOf.find(AddressKey(from));
        // A client without a server and a packet of the id byte alone are dropped, so the payload
        // length below is at least 1.
        if (found == m_ServerOf.end() || packet.length < 2)
          return;
        server = found->second;
      }
      BitStream relayed;
      relayed.Write(kProxyMessage);
      relayed.Write(from);
      relayed.Write(packet.data + 1, packet.length - 1);
      SendTo(relayed, server);
      return;
    }
    case kProxyServerMessage:
    {
      SystemAddress client;
      if (!in.Read(client) || in.GetNumberOfUnreadBits() < 8)
        return;
      {
        // A server reaches only its own clients.
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto found = m_ServerOf.find(AddressKey(client));
        if (found == m_ServerOf.end() || found->second != from)
          return;
      }
      // The offset counts bits. Id and address are already read, so the division gives the
      // payload's first byte, provided the address takes whole bytes.
      const size_t offset = in.GetReadOffset() / 8;
      GetPeer().Send(packet.data + offset, packet.length - offset, HIGH_PRIORITY, RELIABLE_ORDERED, 0, client, false);
      return;
    }
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
    {
      SystemAddress server = kUnassignedSystemAddress;
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto found = m_ServerOf.find(AddressKey(from));
        if (found != m_ServerOf.end())
          server = found->second;
      }
      if (server != kUnassignedSystemAddress)
      {
        BitStream gone;
        gone.Write(kProxyMessage);
        gone.Write(from);
        gone.Write(static_cast<uint8_t>(ID_DISCONNECTION_NOTIFICATION));
        SendTo(gone, server);
      }
      // This has to follow the lookup above, which needs the client's entry to find the server to
      // tell.
      Forget(from);
      return;
    }
    default:
      return;
  }
}

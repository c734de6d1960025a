#include "Tests/Support/LoopbackFacilitator.h"

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"

size_t LoopbackFacilitator::GetKnownPeerCount() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Peers.size();
}

void LoopbackFacilitator::SendConnectToPeer(const SystemAddress& to, NetworkGuid otherGuid, const SystemAddress& other,
                                            bool initiator)
{
  BitStream m;
  m.Write(static_cast<uint8_t>(ID_NAT_CONNECT_TO_PEER));
  m.Write(otherGuid.g);
  m.Write(other);
  m.Write(static_cast<uint8_t>(initiator ? 1 : 0));
  SendTo(m, to);
}

void LoopbackFacilitator::OnPacket(const Packet& packet)
{
  switch (packet.data[0])
  {
    case ID_NEW_INCOMING_CONNECTION:
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_Peers[packet.guid.g] = packet.systemAddress;
      return;
    }
    case ID_DISCONNECTION_NOTIFICATION:
    case ID_CONNECTION_LOST:
    {
      std::lock_guard<std::mutex> lock(m_Lock);
      m_Peers.erase(packet.guid.g);
      return;
    }
    case ID_NAT_PUNCHTHROUGH_REQUEST:
    {
      BitStream in(packet.data, packet.length);
      uint8_t id;
      NetworkGuid target;
      if (packet.length != 9 || !in.Read(id) || !in.Read(target.g))
        return;
      SystemAddress targetAddress = kUnassignedSystemAddress;
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto found = m_Peers.find(target.g);
        if (found != m_Peers.end())
          targetAddress = found->second;
      }
      if (targetAddress == kUnassignedSystemAddress || targetAddress == packet.systemAddress)
      {
        BitStream unknown;
        unknown.Write(static_cast<uint8_t>(ID_NAT_TARGET_NOT_CONNECTED));
        unknown.Write(target.g);
        SendTo(unknown, packet.systemAddress);
        return;
      }
      SendConnectToPeer(packet.systemAddress, target, targetAddress, true);
      SendConnectToPeer(targetAddress, packet.guid, packet.systemAddress, false);
      return;
    }
    default:
      return;
  }
}

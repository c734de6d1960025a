/*
 * Keeps a map from GUID to address in step with peers connecting and leaving, and settles
 * punchthrough requests from it: by introducing the two sides, by refusing, or by holding the
 * request until its target leaves. The map, the held requests and the redirect address share
 * m_Lock, which is released before a packet goes out.
 */
#include "Tests/Support/LoopbackFacilitator.h"

#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"

size_t LoopbackFacilitator::GetKnownPeerCount() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Peers.size();
}

bool LoopbackFacilitator::KnowsPeer(NetworkGuid guid) const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Peers.count(guid.g) != 0;
}

size_t LoopbackFacilitator::GetHeldRequestCount() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Held.size();
}

void LoopbackFacilitator::RedirectPunchesTo(const SystemAddress& address)
{
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Redirect = address;
}

void LoopbackFacilitator::SendConnectToPeer(const SystemAddress& to, NetworkGuid otherGuid, const SystemAddress& other,
                                            bool initiator)
{
  BitStream m;
  m.Write(static_cast<uint8_t>(ID_NAT_CONNECT_TO_PEER));
  m.Write(otherGuid.g);
  m.Write(other);
  // 1 goes to the side that asked for the punchthrough, 0 to its target.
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
      // Collected under the lock and answered after it, so that sending does not keep other
      // threads waiting for m_Lock.
      std::vector<SystemAddress> waiting;
      const uint64_t gone = packet.guid.g;
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Peers.erase(gone);
        // The predicate also gathers the asking addresses. It runs once per element, so a system
        // with two held requests for this target gets two messages.
        std::erase_if(m_Held, [&](const HeldRequest& held) {
          if (held.target != gone)
            return false;
          waiting.push_back(held.asking);
          return true;
        });
      }
      for (const SystemAddress& asking : waiting)
      {
        BitStream lost;
        lost.Write(static_cast<uint8_t>(ID_NAT_CONNECTION_TO_TARGET_LOST));
        lost.Write(gone);
        SendTo(lost, asking);
      }
      return;
    }
    case ID_NAT_PUNCHTHROUGH_REQUEST:
    {
      BitStream in(packet.data, packet.length);
      uint8_t id;
      NetworkGuid target;
      // One id byte and eight GUID bytes; a request of another length gets no answer.
      if (packet.length != 9 || !in.Read(id) || !in.Read(target.g))
        return;
      SystemAddress targetAddress = kUnassignedSystemAddress, redirect = kUnassignedSystemAddress;
      {
        std::lock_guard<std::mutex> lock(m_Lock);
        const auto found = m_Peers.find(target.g);
        if (found != m_Peers.end())
          targetAddress = found->second;
        redirect = m_Redirect;
        // Only requests for a known target are held, because the target's leaving is what releases
        // them; an unknown GUID is refused below even while holding. Turning the hold off affects
        // later requests only: those already in m_Held stay there.
        if (m_Hold && found != m_Peers.end())
        {
          m_Held.push_back(HeldRequest{packet.systemAddress, target.g});
          return;
        }
      }
      // A peer that asks for its own GUID is refused like one that asks for an unknown GUID.
      if (targetAddress == kUnassignedSystemAddress || targetAddress == packet.systemAddress)
      {
        BitStream unknown;
        unknown.Write(static_cast<uint8_t>(ID_NAT_TARGET_NOT_CONNECTED));
        unknown.Write(target.g);
        SendTo(unknown, packet.systemAddress);
        return;
      }
      if (redirect != kUnassignedSystemAddress)
      {
        // The real target gets no message in this case.
        SendConnectToPeer(packet.systemAddress, target, redirect, true);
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

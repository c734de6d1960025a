/*
 * Asks a connected facilitator to introduce another peer, then pings the address it is given until
 * a pong arrives or the attempts run out. OnReceive starts a punch and ends it on success, while
 * Update repeats the pings and gives up, so without calls to Update no failure is reported. Both
 * share the list m_Punches, and either outcome is pushed into the peer as a packet. A second
 * client requests a NAT type and checks the answer.
 */
#include "Platform/NetworkKit/NatPunchthroughClient.h"

#include <algorithm>
#include "Platform/NetworkKit/BitStream.h"
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // 65: id, the other side's GUID, its address, u8 1 when this side asked.
  constexpr size_t kConnectToPeerBytes = 1 + 8 + 6 + 1;
}

// True says only that the request was sent; the outcome comes later, through OnReceive or Update.
bool NatPunchthroughClient::OpenNAT(NetworkPeer& peer, NetworkGuid target, const SystemAddress& facilitator)
{
  if (!peer.IsConnected(facilitator))
    return false;
  BitStream request;
  request.Write(static_cast<uint8_t>(ID_NAT_PUNCHTHROUGH_REQUEST));
  request.Write(target.g);
  return peer.Send(request, HIGH_PRIORITY, RELIABLE_ORDERED, 0, facilitator, false);
}

// The ping sent when the introduction arrives already uses up an attempt. If there were 3
// attempts, pings would go out at 0, 1 and 2 intervals, and Update would report the failure after
// the third interval at the earliest.
void NatPunchthroughClient::PingAgain(NetworkPeer& peer, Punch& punch)
{
  const std::string host = SystemAddressToString(punch.address, false);
  peer.Ping(host.c_str(), punch.address.port, false);
  --punch.attemptsLeft;
  punch.nextPingAt = peer.GetTime() + kPunchIntervalMs;
}

bool NatPunchthroughClient::OnReceive(NetworkPeer& peer, const Packet& packet)
{
  if (packet.length == 0)
    return false;
  if (packet.data[0] == ID_NAT_CONNECT_TO_PEER)
  {
    // Only a connected system (the facilitator) tells us where to punch.
    if (packet.length != kConnectToPeerBytes || !peer.IsConnected(packet.systemAddress))
    {
      WarningString("Dropped a malformed NAT punchthrough message.");
      return true;
    }
    // The exact length check above guarantees the bits for these four reads, so their results are
    // not tested.
    BitStream in(packet.data, packet.length);
    uint8_t id = 0, initiator = 0;
    Punch punch{};
    in.Read(id);
    in.Read(punch.guid.g);
    in.Read(punch.address);
    in.Read(initiator);
    punch.initiator = initiator != 0;
    punch.attemptsLeft = kPunchAttempts;
    // Keeps one punch per address: a repeated introduction starts over with all attempts, and a
    // pong can match only one entry.
    m_Punches.erase(std::remove_if(m_Punches.begin(), m_Punches.end(),
                                   [&](const Punch& p) { return p.address == punch.address; }),
                    m_Punches.end());
    m_Punches.push_back(punch);
    PingAgain(peer, m_Punches.back());
    return true;
  }
  if (packet.data[0] == ID_PONG)
  {
    const auto found = std::find_if(m_Punches.begin(), m_Punches.end(),
                                    [&](const Punch& p) { return p.address == packet.systemAddress; });
    // A pong from an address that is not being punched is not ours, so it is passed on.
    if (found == m_Punches.end())
      return false;
    const uint8_t result[2] = {ID_NAT_PUNCHTHROUGH_SUCCEEDED, static_cast<uint8_t>(found->initiator ? 1 : 0)};
    peer.PushPacket(result, sizeof result, found->address, found->guid);
    m_Punches.erase(found);
    return true;
  }
  return false;
}

void NatPunchthroughClient::Update(NetworkPeer& peer)
{
  const uint64_t now = peer.GetTime();
  for (size_t i = 0; i < m_Punches.size();)
  {
    Punch& punch = m_Punches[i];
    if (now < punch.nextPingAt)
    {
      ++i;
      continue;
    }
    if (punch.attemptsLeft > 0)
    {
      PingAgain(peer, punch);
      ++i;
      continue;
    }
    BitStream failed;
    failed.Write(static_cast<uint8_t>(ID_NAT_PUNCHTHROUGH_FAILED));
    failed.Write(punch.initiator);
    peer.PushPacket(failed.GetData(), failed.GetNumberOfBytesUsed(), punch.address, punch.guid);
    // Erased last because punch refers into the vector. The next entry moves into place i, so i is
    // not advanced.
    m_Punches.erase(m_Punches.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool NatTypeDetectionClient::DetectNATType(NetworkPeer& peer, const SystemAddress& tester)
{
  const uint8_t request = ID_NAT_TYPE_DETECTION_REQUEST;
  return peer.IsConnected(tester) && peer.Send(&request, 1, HIGH_PRIORITY, RELIABLE_ORDERED, 0, tester, false);
}

bool NatTypeDetectionClient::ReadResult(const Packet& packet, uint8_t& natType)
{
  if (packet.length != 2 || packet.data[0] != ID_NAT_TYPE_DETECTION_RESULT)
    return false;
  natType = packet.data[1];
  return true;
}

// Only a malformed result is taken here. A well-formed one returns false so that it reaches the
// caller, who reads it with ReadResult; the type read here is discarded.
bool NatTypeDetectionClient::OnReceive(NetworkPeer&, const Packet& packet)
{
  uint8_t type;
  if (packet.length == 0 || packet.data[0] != ID_NAT_TYPE_DETECTION_RESULT || ReadResult(packet, type))
    return false;
  WarningString("Dropped a malformed NAT type detection result.");
  return true;
}

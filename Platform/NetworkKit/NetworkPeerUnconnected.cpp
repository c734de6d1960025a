// Unconnected datagrams, which share the socket through ENet's intercept
// hook: pings answered with pongs, pongs to our own pings, and engine
// datagrams from systems the peer has a connection with.
#include "Platform/NetworkKit/NetworkPeerInternal.h"

#include <algorithm>
#include <cstring>
#include "Platform/NetworkKit/MessageIdentifiers.h"

void NetworkPeer::State::SendDatagram(const SystemAddress& to, const std::vector<uint8_t>& bytes)
{
  ENetAddress address = ToEnetAddress(to);
  ENetBuffer buffer;
  buffer.data = const_cast<uint8_t*>(bytes.data());
  buffer.dataLength = bytes.size();
  enet_socket_send(host->socket, &address, &buffer, 1);
}

bool NetworkPeer::State::HandleUnconnected()
{
  const Protocol::UnconnectedMessage m = Protocol::ParseUnconnected(host->receivedData, host->receivedDataLength);
  if (m.kind == Protocol::kNotOurs)
    return false;
  const SystemAddress from = ToSystemAddress(host->receivedAddress);
  switch (m.kind)
  {
    case Protocol::kUnconnectedPing:
      if (!m.onlyReplyIfAcceptingIncomingConnections || incomingCount < maxIncoming)
        SendDatagram(from, Protocol::WriteUnconnectedPong(m.time));
      break;
    case Protocol::kUnconnectedPong:
    {
      // Only the answer to a ping of ours, once.
      const auto sent = std::find_if(sentPings.begin(), sentPings.end(),
                                     [&](const SentPing& ping) { return ping.to == from && ping.time == m.time; });
      if (sent == sentPings.end())
        break;
      sentPings.erase(sent);
      Packet* p = AllocatePacket(kTimestampHeaderBytes);
      p->data[0] = ID_PONG;
      StoreBigEndian64(p->data + 1, m.time);
      p->systemAddress = from;
      Push(p);
      break;
    }
    case Protocol::kUnconnectedData:
      // The transport's own ids never come from outside a connection, and
      // engine messages only from a system this peer has a connection with
      // (made or under way): a stranger's datagram reaches nothing.
      if (m.payload[0] >= ID_FIRST_ENGINE_MESSAGE && Find(from, false) != nullptr)
      {
        Packet* p = AllocatePacket(m.payloadLength);
        std::memcpy(p->data, m.payload, m.payloadLength);
        p->systemAddress = from;
        PushFromSender(p);
      }
      break;
    default:
      break;
  }
  return true;
}

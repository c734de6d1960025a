// The peer's timers, run once per service round: handshake deadlines,
// repeated connection attempts, pings and the clock offsets they measure.
#include "Platform/NetworkKit/NetworkPeerInternal.h"

#include <algorithm>
#include "Platform/NetworkKit/MessageIdentifiers.h"

void NetworkPeer::State::ApplyTimeout(Connection* c, uint32_t ms)
{
  // A limit of 1 lets ENet give up as soon as traffic has gone unanswered
  // for the minimum, whatever its own retry count.
  enet_peer_timeout(c->peer, 1, ms, ms);
}

bool NetworkPeer::State::AttemptAgain(Connection* c)
{
  // A fresh request rather than the transport's own resend, whose back-off
  // doubles: the remote side sees one request per interval.
  enet_peer_reset(c->peer);
  c->peer->data = nullptr;
  ENetAddress address = ToEnetAddress(c->address);
  ENetPeer* peer = enet_host_connect(host, &address, kChannelCount, 0);
  if (peer == nullptr)
    return false;
  c->peer = peer;
  peer->data = c;
  --c->attemptsLeft;
  ApplyTimeout(c, RemainingAttemptsWindow(*c));
  c->transportGivesUpAt = GetNetworkTimeMs() + RemainingAttemptsWindow(*c);
  c->nextAttemptAt = owner->GetTime() + c->attemptIntervalMs;
  return true;
}

void NetworkPeer::State::RunTimers()
{
  const uint64_t realNow = GetNetworkTimeMs();
  const uint64_t now = owner->GetTime();
  for (size_t i = 0; i < connections.size();)
  {
    Connection* c = connections[i].get();
    if (c->phase == Connection::kConnecting && now >= c->nextAttemptAt)
    {
      if (c->attemptsLeft == 0 || !AttemptAgain(c))
      {
        Push(ID_CONNECTION_ATTEMPT_FAILED, c->address, kUnassignedNetworkGuid);
        Drop(c);
        continue;
      }
    }
    // Until the transport connects, the attempts above decide; the transport's
    // own timeout stands behind them should the peer's clock stop.
    const bool handshaking = c->phase == Connection::kAwaitingWelcome || c->phase == Connection::kAwaitingHello;
    if (handshaking && realNow >= c->handshakeDeadline)
    {
      if (!c->incoming)
        Push(ID_CONNECTION_ATTEMPT_FAILED, c->address, kUnassignedNetworkGuid);
      Drop(c);
      continue;
    }
    if (c->phase == Connection::kEstablished && now >= c->nextPingAt &&
        (occasionalPing || c->pingsSent < kInitialPings))
    {
      SendControl(c, Protocol::WritePing(now), false);
      ++c->pingsSent;
      c->nextPingAt = now + (c->pingsSent < kInitialPings ? kInitialPingIntervalMs : kOccasionalPingIntervalMs);
    }
    ++i;
  }
}

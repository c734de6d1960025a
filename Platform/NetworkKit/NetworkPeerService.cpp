// The peer's service thread and the queue it fills: one round services the
// host, runs the timers and flushes; received packets wait in the queue,
// each sender's share of it bounded.
#include "Platform/NetworkKit/NetworkPeerInternal.h"

#include <poll.h>
#include "Platform/NetworkKit/MessageIdentifiers.h"
#include "Runtime/Utilities/LogAssert.h"

// The intercept hook gets only the host: the service round says whose it is.
static thread_local NetworkPeer::State* t_ServicingPeer = nullptr;

Packet* NetworkPeerInternal::AllocatePacket(size_t length)
{
  QueuedPacket* p = new (::operator new(sizeof(QueuedPacket) + length)) QueuedPacket{};
  p->data = reinterpret_cast<uint8_t*>(p + 1);
  p->length = static_cast<uint32_t>(length);
  p->bitSize = static_cast<uint32_t>(length * 8);
  p->systemAddress = kUnassignedSystemAddress;
  p->guid = kUnassignedNetworkGuid;
  return p;
}

int NetworkPeerInternal::InterceptDatagram(ENetHost* host, ENetEvent*)
{
  NetworkPeer::State* s = t_ServicingPeer;
  if (s == nullptr || s->host != host)
    return 0;
  return s->HandleUnconnected() ? 1 : 0;
}

void NetworkPeer::State::Service()
{
  t_ServicingPeer = this;
  ENetEvent event;
  int result = enet_host_service(host, &event, 0);
  while (result > 0)
  {
    HandleEvent(event);
    result = enet_host_check_events(host, &event);
  }
  RunTimers();
  enet_host_flush(host);
  t_ServicingPeer = nullptr;
}

void* NetworkPeer::State::ServiceThread(void* self)
{
  State* s = static_cast<State*>(self);
  pollfd fds[2] = {{s->host->socket, POLLIN, 0}, {s->wakeFd, POLLIN, 0}};
  while (!s->thread.IsQuitSignaled())
  {
    poll(fds, 2, static_cast<int>(s->sleepMs));
    if (fds[1].revents & POLLIN)
    {
      uint64_t count;
      [[maybe_unused]] ssize_t got = read(s->wakeFd, &count, sizeof count);
    }
    Mutex::AutoLock lock(s->hostLock);
    s->Service();
    // Set while the lock is held: a send queued after this round wakes the
    // wait, one queued before it went out in this round's flush.
    s->waiting.store(true, std::memory_order_release);
  }
  return nullptr;
}

void NetworkPeer::State::Push(Packet* p)
{
  Mutex::AutoLock lock(queueLock);
  queue.push_back(p);
}

void NetworkPeer::State::Push(uint8_t id, const SystemAddress& from, NetworkGuid guid)
{
  Packet* p = AllocatePacket(1);
  p->data[0] = id;
  p->systemAddress = from;
  p->guid = guid;
  Push(p);
}

void NetworkPeer::State::PushFromSender(Packet* p)
{
  QueuedPacket* q = static_cast<QueuedPacket*>(p);
  const uint64_t key = SenderKey(p->systemAddress);
  const size_t cost = sizeof(QueuedPacket) + p->length;
  bool warn = false;
  {
    Mutex::AutoLock lock(queueLock);
    size_t& queued = queuedBytes[key];
    if (queued + cost <= NetworkPeer::kMaxQueuedBytesPerSender)
    {
      queued += cost;
      q->counted = cost;
      queue.push_back(p);
      return;
    }
    warn = overflowing.insert(key).second;
  }
  if (warn)
    WarningString(FormatString("Dropped messages from %s: more than %zu bytes of its messages wait to be received.",
                               SystemAddressToString(p->systemAddress).c_str(), NetworkPeer::kMaxQueuedBytesPerSender)
                    .c_str());
  ::operator delete(p);
}

void NetworkPeer::State::Uncount(const Packet* p)
{
  const size_t counted = static_cast<const QueuedPacket*>(p)->counted;
  if (counted == 0)
    return;
  const uint64_t key = SenderKey(p->systemAddress);
  const auto found = queuedBytes.find(key);
  if (found == queuedBytes.end())
    return;
  found->second -= std::min(found->second, counted);
  if (found->second == 0)
  {
    queuedBytes.erase(found);
    overflowing.erase(key);
  }
}

void NetworkPeer::State::ClearQueue()
{
  Mutex::AutoLock lock(queueLock);
  for (Packet* p : queue)
    ::operator delete(p);
  queue.clear();
  queuedBytes.clear();
  overflowing.clear();
}

/*
 * Answers address questions through the socket API and runs ICMP pings on a thread of their own. A
 * ping passes from PingThread::Start through the queue to Loop, which calls Run; Run sends the
 * echo and publishes the outcome through Finish, where the getters pick it up under the ping's
 * lock. The queue and the quit flag are shared under the thread's own lock, which is not held
 * while an echo is in flight. Addresses are compared in host byte order but stored in
 * SystemAddress in network order.
 */
#include "Runtime/Network/NetworkUtility.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include "Platform/NetworkKit/NetworkPeer.h"
#include "Platform/NetworkKit/NetworkServiceHosts.h"
#include "Platform/NetworkKit/NetworkTypes.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  constexpr size_t kMaxLocalAddresses = 10;
  // Any routable public address serves: connecting a UDP socket only picks
  // the route, nothing goes out.
  constexpr const char* kRouteProbeAddress = "8.8.8.8";
  constexpr uint16_t kRouteProbePort = 80;

  constexpr uint32_t Address(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
  {
    return (a << 24) | (b << 16) | (c << 8) | d;
  }

  bool StrictlyBetween(uint32_t address, uint32_t low, uint32_t high) { return address > low && address < high; }

  // Closes the descriptor on every way out of the scope, early error returns included; a negative
  // one, from a failed open, is left alone.
  struct SocketCloser
  {
    int fd;
    ~SocketCloser()
    {
      if (fd >= 0)
        close(fd);
    }
  };
}

std::vector<std::string> GetLocalIPList()
{
  std::vector<std::string> list;
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0)
  {
    LogPrintf("getifaddrs failed with error %d\n", errno);
    return list;
  }
  for (ifaddrs* entry = interfaces; entry != nullptr && list.size() < kMaxLocalAddresses; entry = entry->ifa_next)
  {
    // An interface without an address has a null ifa_addr, so that test has to come before the
    // family is read.
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
      continue;
    char text[INET_ADDRSTRLEN] = {};
    const in_addr& address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    if (inet_ntop(AF_INET, &address, text, sizeof(text)) == nullptr)
      continue;
    if (std::string(text) != "127.0.0.1")
      list.emplace_back(text);
  }
  freeifaddrs(interfaces);
  return list;
}

bool IsPrivateIPv4Address(uint32_t address)
{
  return StrictlyBetween(address, Address(10, 0, 0, 0), Address(10, 255, 255, 255)) ||
         StrictlyBetween(address, Address(169, 254, 0, 0), Address(169, 254, 255, 255)) ||
         StrictlyBetween(address, Address(172, 16, 0, 0), Address(172, 31, 255, 255)) ||
         StrictlyBetween(address, Address(192, 168, 0, 0), Address(192, 168, 255, 255)) ||
         address == Address(127, 0, 0, 1);
}

bool HasPublicAddress(const std::vector<std::string>& addresses)
{
  for (const std::string& text : addresses)
  {
    in_addr address{};
    // Text that does not parse as IPv4 is skipped, so it never counts as public. ntohl is needed
    // because inet_pton writes network byte order.
    if (inet_pton(AF_INET, text.c_str(), &address) == 1 && !IsPrivateIPv4Address(ntohl(address.s_addr)))
      return true;
  }
  return false;
}

bool CheckForPublicAddress()
{
  return HasPublicAddress(GetLocalIPList());
}

std::string GetLocalIP()
{
  const std::string failed = "0.0.0.0";
  SocketCloser sock{socket(AF_INET, SOCK_DGRAM, 0)};
  if (sock.fd < 0)
  {
    LogPrintf("GetLocalIP: Error setting socket, %d", errno);
    return failed;
  }
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(kRouteProbePort);
  inet_pton(AF_INET, kRouteProbeAddress, &remote.sin_addr);
  if (connect(sock.fd, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0)
  {
    LogPrintf("GetLocalIP: Error during connect, %d ", errno);
    return failed;
  }
  sockaddr_in local{};
  socklen_t length = sizeof(local);
  // Once connect has fixed the route, the socket's own name holds the interface address the system
  // chose.
  if (getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
  {
    LogPrintf("GetLocalIP: Error using getsockname, %d ", errno);
    return failed;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
  return text;
}

std::string DNSLookup(const std::string& host)
{
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type. Only the
  // first result is used.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // An empty name fails here without a resolver call and shares the error path below.
  const int result = host.empty() ? EAI_NONAME : getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (result != 0 || found == nullptr)
  {
    LogPrintf("DNSLookup: Error looking up %s (%d)\n", host.c_str(), result);
    return std::string();
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr, text, sizeof(text));
  freeaddrinfo(found);
  return text;
}

bool ResolveAddress(SystemAddress& address, const std::string& host, const char* errorText)
{
  if (address.binaryAddress != 0)
    return true;
  // A name that IsReservedHostName accepts is never looked up; the empty text sends it down the
  // same failure path as an unknown host.
  const std::string dotted = IsReservedHostName(host) ? std::string() : DNSLookup(host);
  in_addr resolved{};
  if (dotted.empty() || inet_pton(AF_INET, dotted.c_str(), &resolved) != 1)
  {
    LogMessage(errorText, 0, "Runtime/Network/NetworkUtility", 0, kLogModeError);
    return false;
  }
  // Copied as inet_pton wrote it, in network byte order; a conversion here would reverse the
  // octets on little-endian machines.
  address.binaryAddress = resolved.s_addr;
  return true;
}

bool ResolveAddress(SystemAddress& address, NetworkService service, const char* errorText)
{
  return ResolveAddress(address, GetNetworkServiceHost(service).host, errorText);
}

// --- Pings --------------------------------------------------------------------------

namespace
{
  // The Internet checksum: big-endian 16-bit words are summed, carries are folded back in and the
  // result is inverted. A sum of 0x2F00F folds to 0xF00F + 2 = 0xF011 and gives 0x0FEE. An odd
  // last byte counts as the high half of a word.
  uint16_t Checksum(const uint8_t* bytes, size_t length)
  {
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2)
      sum += uint32_t(bytes[i]) << 8 | bytes[i + 1];
    if (length % 2 != 0)
      sum += uint32_t(bytes[length - 1]) << 8;
    while (sum >> 16)
      sum = (sum & 0xFFFF) + (sum >> 16);
    // The sum was taken over big-endian words, so it goes back to network order before it is
    // copied into the header.
    return htons(static_cast<uint16_t>(~sum));
  }

  // An ICMP datagram socket where the system grants them, else a raw one
  // (privileged processes); -1 when neither opens.
  int OpenEchoSocket(bool& raw)
  {
    raw = false;
    int fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP);
    if (fd >= 0)
      return fd;
    raw = true;
    return socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
  }

  // The echo reply's round trip in ms, or -1 when none came within the time-out.
  int32_t SendEcho(int fd, bool raw, const in_addr& target)
  {
    static std::atomic<uint16_t> s_Sequence{0};
    const uint16_t sequence = ++s_Sequence;
    const uint16_t identifier = static_cast<uint16_t>(getpid());
    uint8_t request[sizeof(icmphdr) + Ping::kPayloadBytes];
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(identifier);
    header.un.echo.sequence = htons(sequence);
    std::memcpy(request, &header, sizeof(header));
    std::memset(request + sizeof(header), 'X', Ping::kPayloadBytes);
    // The checksum covers the header with its own field still zero, so the header is copied once
    // before the sum and again with the result.
    header.checksum = Checksum(request, sizeof(request));
    std::memcpy(request, &header, sizeof(header));

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    const auto start = std::chrono::steady_clock::now();
    if (sendto(fd, request, sizeof(request), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) < 0)
      return -1;
    for (;;)
    {
      // The time left is worked out anew on each round, so unrelated packets cannot stretch the
      // wait: after 300 ms of them, poll gets 700.
      const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
      if (elapsed >= Ping::kTimeoutMs)
        return -1;
      pollfd wait{fd, POLLIN, 0};
      if (poll(&wait, 1, static_cast<int>(Ping::kTimeoutMs - elapsed)) <= 0)
        return -1;
      uint8_t reply[512];
      sockaddr_in from{};
      socklen_t fromLength = sizeof(from);
      const ssize_t got = recvfrom(fd, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
      // Packets from other hosts are passed over, not treated as failure; a raw ICMP socket also
      // sees traffic meant for other processes.
      if (got <= 0 || from.sin_addr.s_addr != target.s_addr)
        continue;
      size_t offset = 0;
      if (raw)
      {
        if (size_t(got) < sizeof(iphdr))
          continue;
        // A raw socket delivers the IP header as well. Its low nibble gives the header length in
        // 32-bit words: 5 means the ICMP part starts at byte 20.
        offset = size_t(reply[0] & 0x0F) * 4;
      }
      icmphdr answer{};
      if (size_t(got) < offset + sizeof(answer))
        continue;
      std::memcpy(&answer, reply + offset, sizeof(answer));
      // A datagram socket's identifier is the kernel's; the sequence tells ours.
      if (answer.type != ICMP_ECHOREPLY || ntohs(answer.un.echo.sequence) != sequence ||
          (raw && ntohs(answer.un.echo.id) != identifier))
        continue;
      return static_cast<int32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
  }
}

int32_t Ping::GetTime() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_Time;
}

bool Ping::GetIsDone() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_IsDone;
}

std::string Ping::GetIP() const
{
  std::lock_guard<std::mutex> lock(m_Lock);
  return m_IP;
}

void Ping::Retain()
{
  std::lock_guard<std::mutex> lock(m_Lock);
  ++m_References;
}

void Ping::Release()
{
  bool last = false;
  {
    // The lock must be gone before the delete below, since the mutex is a member of the object
    // being freed.
    std::lock_guard<std::mutex> lock(m_Lock);
    last = --m_References == 0;
  }
  if (last)
    delete this;
}

void Ping::Finish(bool done, int32_t time)
{
  // Both fields change under one lock, so no reader sees a half-written result; the two getters
  // lock separately, though, and may straddle an update.
  std::lock_guard<std::mutex> lock(m_Lock);
  m_IsDone = done;
  m_Time = time;
}

void Ping::Run()
{
  // Sets the not-done state first. The failure paths below simply return, so a failed ping stays
  // at not done with time -1.
  Finish(false, -1);
  in_addr target{};
  if (inet_pton(AF_INET, GetIP().c_str(), &target) != 1)
  {
    LogPrintf("Ping: Error performing ICMP transmission. Possibly because of a timeout\n");
    return;
  }
  bool raw = false;
  SocketCloser sock{OpenEchoSocket(raw)};
  if (sock.fd < 0)
  {
    LogPrintf("Ping: Error creating icmp handle\n");
    return;
  }
  const int32_t time = SendEcho(sock.fd, raw, target);
  if (time < 0)
  {
    LogPrintf("Ping: Error performing ICMP transmission. Possibly because of a timeout\n");
    return;
  }
  Finish(true, time);
}

std::string SenderOf(const Packet& packet)
{
  return SystemAddressToString(packet.systemAddress);
}

PingThread::PingThread()
{
  m_Thread.SetName("BrimoPingThread");
}

PingThread::~PingThread()
{
  Stop();
}

void PingThread::Start(Ping& ping)
{
  // Taken before the ping is queued: the loop may run and release it at once, and the caller's
  // reference need not outlast that.
  ping.Retain();
  std::lock_guard<std::mutex> lock(m_Lock);
  m_Quit = false;
  m_Queue.push_back(&ping);
  // The loop ends only when stopped, and Stop joins it: a thread that is
  // not running has been joined (or never started).
  if (!m_Thread.IsRunning())
    m_Thread.Run(&PingThread::Entry, this);
  m_Wake.notify_one();
}

void PingThread::Stop()
{
  std::deque<Ping*> dropped;
  {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Quit = true;
    // Emptied under the lock but released later, so no ping is freed while the queue is locked.
    dropped.swap(m_Queue);
  }
  m_Wake.notify_one();
  // Must be called without m_Lock: the loop takes it again after each ping, and joining while
  // holding it would deadlock.
  m_Thread.WaitForExit(false);
  for (Ping* ping : dropped)
    ping->Release();
}

void* PingThread::Entry(void* self)
{
  static_cast<PingThread*>(self)->Loop();
  return nullptr;
}

// Quit is tested before the queue, so a stop takes effect as soon as the current ping ends, even
// with others waiting.
void PingThread::Loop()
{
  std::unique_lock<std::mutex> lock(m_Lock);
  for (;;)
  {
    m_Wake.wait(lock, [this] { return m_Quit || !m_Queue.empty(); });
    if (m_Quit)
      return;
    Ping* ping = m_Queue.front();
    m_Queue.pop_front();
    // Unlocked for the length of the echo; otherwise Start and Stop would block for up to the
    // ping's time-out.
    lock.unlock();
    ping->Run();
    ping->Release();
    lock.lock();
  }
}

void BroadcastNetworkMessage(const MessageIdentifier& message)
{
  MessageData data;
  BroadcastMessageToActiveGameObjects(message, data);
}

void BroadcastNetworkMessage(const MessageIdentifier& message, int32_t argument)
{
  MessageData data = MessageData::FromInt(argument);
  // Set after FromInt so that the message's declared parameter kind replaces the type FromInt
  // gave.
  data.type = message.parameterKind;
  BroadcastMessageToActiveGameObjects(message, data);
}

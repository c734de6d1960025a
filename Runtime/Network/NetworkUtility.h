#pragma once
// Small networking services that ask the operating system directly: this
// machine's IPv4 addresses, whether one of them looks public, the local
// address outgoing traffic leaves from, host name lookups for the built-in
// service endpoints, ICMP echo pings for scripts and the routine that hands
// network events to scripts.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>
#include "Platform/NetworkKit/NetworkConstants.h"
#include "Runtime/Threads/Thread.h"

class MessageIdentifier;
enum class NetworkService : uint8_t;
struct Packet;

// What the engine's peers are started and stopped with, in milliseconds: the
// kit thread's sleep between polls, and how long a disconnect (on quitting)
// waits for its notices to leave.
inline constexpr uint32_t kThreadSleepMs = 1;
inline constexpr uint32_t kDisconnectBlockMs = 200;
inline constexpr uint32_t kQuitBlockMs = 100;

// A packet's sender as "a.b.c.d:port", for logs.
std::string SenderOf(const Packet& packet);

// The dotted IPv4 addresses of the machine's interfaces in the order the
// system lists them, without 127.0.0.1, at most 10.
std::vector<std::string> GetLocalIPList();

// Whether an address (host byte order) lies in a private range. The range
// bounds themselves are not private (10.0.0.0 and 10.255.255.255 are judged
// public), 127.0.0.1 is.
bool IsPrivateIPv4Address(uint32_t hostOrderAddress);

// Whether any address of the list is public (false for an empty list): a
// machine with a public interface can be reached whatever else it has.
bool HasPublicAddress(const std::vector<std::string>& addresses);
bool CheckForPublicAddress();

// The local address a UDP socket "connected" to a public address gets (no
// packet is sent); "0.0.0.0" after logging a "GetLocalIP:" error.
std::string GetLocalIP();

// The dotted IPv4 address of a host name (through getaddrinfo), or empty
// after logging "DNSLookup: Error looking up ...".
std::string DNSLookup(const std::string& host);
// Leaves an address that is not 0 alone. Else looks the host up and takes
// its IPv4 address (the port stays); logs errorText as an error and leaves
// the address 0 when the name does not resolve.
bool ResolveAddress(SystemAddress& address, const std::string& host, const char* errorText);
// The same for a built-in service endpoint's host.
bool ResolveAddress(SystemAddress& address, NetworkService service, const char* errorText);

// The native object behind a script's ping: one ICMP echo of 56 bytes with a
// 1000 ms time-out. Every field is read and written under its lock; the
// script holds one reference and the ping thread one more while it runs, and
// the last release frees it.
class Ping
{
public:
  static constexpr size_t kPayloadBytes = 56;
  static constexpr int32_t kTimeoutMs = 1000;

  explicit Ping(std::string ip) : m_IP(std::move(ip)) {}
  Ping(const Ping&) = delete;
  Ping& operator=(const Ping&) = delete;

  int32_t GetTime() const;
  bool GetIsDone() const;
  std::string GetIP() const;
  void Retain();
  // Frees the ping on the last reference.
  void Release();
  // The echo itself, on the ping thread.
  void Run();

private:
  ~Ping() = default;
  void Finish(bool done, int32_t time);

  mutable std::mutex m_Lock;
  int32_t m_Time = -1;
  bool m_IsDone = false;
  std::string m_IP;
  int32_t m_References = 1;
};

// One thread that runs pings one at a time, in the order they were started;
// it holds a reference to each until its echo has ended. Stopping waits for
// the ping that runs (at most its time-out) and drops the queued ones. It is
// an engine thread, named and with its own signal stack, so a crash report
// taken on it unwinds and names it.
class PingThread
{
public:
  PingThread();
  ~PingThread();
  PingThread(const PingThread&) = delete;
  PingThread& operator=(const PingThread&) = delete;
  void Start(Ping& ping);
  void Stop();

private:
  static void* Entry(void* self);
  void Loop();

  std::mutex m_Lock;
  std::condition_variable m_Wake;
  std::deque<Ping*> m_Queue;
  Thread m_Thread;
  bool m_Quit = false;
};

// A network event to every active game object; with an argument, the int32
// goes as the message's data.
void BroadcastNetworkMessage(const MessageIdentifier& message);
void BroadcastNetworkMessage(const MessageIdentifier& message, int32_t argument);

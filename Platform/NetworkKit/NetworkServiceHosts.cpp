/*
 * Keeps a table of four host names and ports that starts from built-in values and can be changed
 * while running. Reading or changing the current entry copies it whole under one lock, and
 * resolving works on such a copy, so the lock is not held during a name lookup that may block.
 * Names under the reserved domain are refused before the resolver is asked.
 */
#include "Platform/NetworkKit/NetworkServiceHosts.h"

#include <array>
#include "Runtime/Threads/Mutex.h"

namespace
{
  struct BuiltIn
  {
    const char* host;
    uint16_t port;
  };
  // In NetworkService order.
  constexpr std::array<BuiltIn, 4> kBuiltIn = {{
    {"masterserver.brimo.invalid", 23466},
    {"facilitator.brimo.invalid", 50005},
    {"connectiontester.brimo.invalid", 10737},
    {"proxy.brimo.invalid", 10746},
  }};

  Mutex s_Lock;
  std::array<NetworkServiceHost, 4>& Table()
  {
    static std::array<NetworkServiceHost, 4> table = [] {
      std::array<NetworkServiceHost, 4> t;
      for (size_t i = 0; i < t.size(); ++i)
        t[i] = {kBuiltIn[i].host, kBuiltIn[i].port};
      return t;
    }();
    return table;
  }

  // The remainder keeps any value inside the table: 5 would land on entry 1.
  size_t Index(NetworkService service) { return static_cast<size_t>(service) % kBuiltIn.size(); }
}

NetworkServiceHost GetBuiltInNetworkServiceHost(NetworkService service)
{
  const BuiltIn& b = kBuiltIn[Index(service)];
  return {b.host, b.port};
}

NetworkServiceHost GetNetworkServiceHost(NetworkService service)
{
  Mutex::AutoLock lock(s_Lock);
  return Table()[Index(service)];
}

void SetNetworkServiceHost(NetworkService service, const std::string& host, uint16_t port)
{
  Mutex::AutoLock lock(s_Lock);
  // The built-in getter takes no lock, so it can be called while s_Lock is held.
  Table()[Index(service)] = host.empty() ? GetBuiltInNetworkServiceHost(service) : NetworkServiceHost{host, port};
}

bool IsReservedHostName(const std::string& host)
{
  return host.ends_with(".invalid") || host == "invalid";
}

bool ResolveNetworkService(NetworkService service, SystemAddress& address)
{
  const NetworkServiceHost entry = GetNetworkServiceHost(service);
  if (IsReservedHostName(entry.host))
    return false;
  return ResolveSystemAddress(entry.host.c_str(), entry.port, address);
}

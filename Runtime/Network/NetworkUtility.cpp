#include "Runtime/Network/NetworkUtility.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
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
  bool verdict = false;
  for (const std::string& text : addresses)
  {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
      continue;
    verdict = !IsPrivateIPv4Address(ntohl(address.s_addr));
  }
  return verdict;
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
  if (getsockname(sock.fd, reinterpret_cast<sockaddr*>(&local), &length) != 0)
  {
    LogPrintf("GetLocalIP: Error using getsockname, %d ", errno);
    return failed;
  }
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &local.sin_addr, text, sizeof(text));
  return text;
}

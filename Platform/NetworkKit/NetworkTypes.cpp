/*
 * Converts IPv4 addresses, ports and peer GUIDs to and from text, resolves host names, and
 * supplies GUIDs and a millisecond clock. The parsers build their result in local variables and
 * store it only once the whole input has passed, which is what leaves the caller's value alone on
 * failure. Addresses stay in network byte order, so their bytes go to and from the socket
 * functions without swapping, while ports are plain numbers.
 */
#include "Platform/NetworkKit/NetworkTypes.h"

#include <arpa/inet.h>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <netdb.h>
#include <sys/random.h>

std::string SystemAddressToString(const SystemAddress& address, bool writePort)
{
  // The longest address is 15 characters and the longest port part 6, so with the terminator 22 of
  // the 24 bytes are used.
  char text[INET_ADDRSTRLEN + 8];
  in_addr in;
  in.s_addr = address.binaryAddress;
  inet_ntop(AF_INET, &in, text, INET_ADDRSTRLEN);
  if (writePort)
  {
    const size_t used = std::strlen(text);
    std::snprintf(text + used, sizeof text - used, ":%u", static_cast<unsigned>(address.port));
  }
  return text;
}

static bool ParsePort(const char* text, uint16_t& port)
{
  uint32_t value = 0;
  size_t digits = 0;
  for (; text[digits] != '\0'; ++digits)
  {
    // Refusing a sixth digit caps value at 99999, far from overflowing, before the range test
    // below.
    if (digits == 5 || text[digits] < '0' || text[digits] > '9')
      return false;
    value = value * 10 + static_cast<uint32_t>(text[digits] - '0');
  }
  if (digits == 0 || value > 65535)
    return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool SystemAddressFromString(const char* text, uint16_t defaultPort, SystemAddress& address)
{
  if (text == nullptr)
    return false;
  char host[INET_ADDRSTRLEN];
  const char* colon = std::strchr(text, ':');
  const size_t hostLength = colon ? static_cast<size_t>(colon - text) : std::strlen(text);
  // A host of 16 characters or more cannot be a dotted address and would leave no room for the
  // terminator.
  if (hostLength == 0 || hostLength >= sizeof host)
    return false;
  std::memcpy(host, text, hostLength);
  host[hostLength] = '\0';
  uint16_t port = defaultPort;
  if (colon && !ParsePort(colon + 1, port))
    return false;
  in_addr in;
  if (inet_pton(AF_INET, host, &in) != 1)
    return false;
  address.binaryAddress = in.s_addr;
  address.port = port;
  return true;
}

bool ResolveSystemAddress(const char* hostOrAddress, uint16_t port, SystemAddress& address)
{
  if (hostOrAddress == nullptr || hostOrAddress[0] == '\0')
    return false;
  in_addr in;
  if (inet_pton(AF_INET, hostOrAddress, &in) == 1)
  {
    address = SystemAddress{in.s_addr, port};
    return true;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Naming one socket type keeps the resolver from listing each address once per type.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(hostOrAddress, nullptr, &hints, &found) != 0 || found == nullptr)
    return false;
  const sockaddr_in* first = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  address = SystemAddress{first->sin_addr.s_addr, port};
  freeaddrinfo(found);
  return true;
}

SystemAddress MakeSystemAddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d, uint16_t port)
{
  const uint8_t bytes[4] = {a, b, c, d};
  SystemAddress address{0, port};
  // Copying bytes rather than shifting gives network order on any machine.
  std::memcpy(&address.binaryAddress, bytes, sizeof bytes);
  return address;
}

std::string NetworkGuidToString(const NetworkGuid& guid)
{
  char text[24];
  std::snprintf(text, sizeof text, "%" PRIu64, guid.g);
  return text;
}

bool NetworkGuidFromString(const char* text, NetworkGuid& guid)
{
  if (text == nullptr || text[0] == '\0')
    return false;
  uint64_t value = 0;
  for (const char* p = text; *p != '\0'; ++p)
  {
    if (*p < '0' || *p > '9')
      return false;
    const uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tests before multiplying: at 1844674407370955161 a next digit of 5 still fits and gives the
    // largest 64-bit value, while 6 is refused.
    if (value > (UINT64_MAX - digit) / 10)
      return false;
    value = value * 10 + digit;
  }
  guid.g = value;
  return true;
}

NetworkGuid GenerateNetworkGuid()
{
  NetworkGuid guid = kUnassignedNetworkGuid;
  // A draw that happens to equal the unassigned value is thrown away and repeated.
  while (guid == kUnassignedNetworkGuid)
  {
    if (getrandom(&guid.g, sizeof guid.g, 0) != static_cast<ssize_t>(sizeof guid.g))
    {
      // No entropy source answered: the clock still tells peers apart.
      timespec now;
      clock_gettime(CLOCK_REALTIME, &now);
      guid.g = (static_cast<uint64_t>(now.tv_sec) << 32) ^ static_cast<uint64_t>(now.tv_nsec) ^ 0x9E3779B97F4A7C15ull;
    }
  }
  return guid;
}

uint64_t GetNetworkTimeMs()
{
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 12 s and 345678901 ns give 12345.
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

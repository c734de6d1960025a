#pragma once
// The outside services the engine's networking reaches by default: master
// server, NAT facilitator, connection tester and relay proxy, each a built-in
// host name and port, kept in this one table.
//
// No such service is run for this engine, so the built-in names sit under
// the reserved ".invalid" domain: they never resolve, and a game that wants
// the services names its own hosts (the managers' address settings), or a
// deployment points the table elsewhere with SetNetworkServiceHost. Tests
// point it at their loopback doubles.

#include <cstdint>
#include <string>
#include "Platform/NetworkKit/NetworkTypes.h"

enum class NetworkService : uint8_t
{
  kMasterServer = 0,
  kFacilitator = 1,
  kConnectionTester = 2,
  kProxy = 3
};

struct NetworkServiceHost
{
  std::string host;
  uint16_t port = 0;
};

// The built-in entry, whatever has been set since.
NetworkServiceHost GetBuiltInNetworkServiceHost(NetworkService service);
// The entry in force.
NetworkServiceHost GetNetworkServiceHost(NetworkService service);
// Replaces the entry (any thread); an empty host puts the built-in one back.
void SetNetworkServiceHost(NetworkService service, const std::string& host, uint16_t port);
// Names under the reserved ".invalid" domain: answered "no such host" here,
// never asked of a name server.
bool IsReservedHostName(const std::string& host);
// The entry's address through the resolver; false (address unchanged) when
// the name does not resolve.
bool ResolveNetworkService(NetworkService service, SystemAddress& address);

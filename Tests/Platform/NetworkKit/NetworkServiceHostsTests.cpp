#include <gtest/gtest.h>

#include "Platform/NetworkKit/NetworkServiceHosts.h"

// The built-in names never resolve (reserved domain), so nothing reaches an
// outside host by default; a test points an entry at its loopback double and
// puts it back.
TEST(NetworkServiceHosts, BuiltInNamesStayOffTheNetworkAndEntriesPointAtLoopback)
{
  const struct
  {
    NetworkService service;
    uint16_t port;
  } cases[] = {{NetworkService::kMasterServer, 23466},
               {NetworkService::kFacilitator, 50005},
               {NetworkService::kConnectionTester, 10737},
               {NetworkService::kProxy, 10746}};
  for (const auto& c : cases)
  {
    const NetworkServiceHost builtIn = GetBuiltInNetworkServiceHost(c.service);
    EXPECT_EQ(builtIn.port, c.port);
    EXPECT_TRUE(builtIn.host.ends_with(".invalid")) << builtIn.host;
    SystemAddress address = kUnassignedSystemAddress;
    EXPECT_FALSE(ResolveNetworkService(c.service, address));
    EXPECT_EQ(address, kUnassignedSystemAddress);

    SetNetworkServiceHost(c.service, "127.0.0.1", 4321);
    ASSERT_TRUE(ResolveNetworkService(c.service, address));
    EXPECT_EQ(address, MakeSystemAddress(127, 0, 0, 1, 4321));
    SetNetworkServiceHost(c.service, "", 0);
    EXPECT_EQ(GetNetworkServiceHost(c.service).host, builtIn.host);
  }
}

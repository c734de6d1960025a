// The class system, started once for the network test program as the player
// starts it, with the networking classes filed.
#include <gtest/gtest.h>
#include "Runtime/Network/NetworkClasses.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
class NetworkEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideNetworkClassImplementations();
    StartClassSystemAsThePlayerDoes();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gNetworkEnvironment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);
}

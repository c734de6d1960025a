// The class system, started once for the network test program as the player
// starts it, with the networking and scripting classes filed.
#include <gtest/gtest.h>
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/Mono/MonoManager.h"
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
    // Views may observe animations.
    ProvideAnimationClassImplementations();
    // Views may observe script behaviours; no runtime is loaded here.
    RegisterScriptingClasses();
    StartClassSystemAsThePlayerDoes();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gNetworkEnvironment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);
}

// The class system, started once for the network test program as the player
// starts it, with the networking, scripting, animation and physics classes
// filed.
#include <gtest/gtest.h>
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/GameCode/GameCodeClasses.h"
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
    // Views may observe animations and rigidbodies, which fall in a physics
    // world on the game clock.
    ProvideAnimationClassImplementations();
    ProvideDynamicsClassImplementations();
    ProvideGameCodeClassImplementations();
    // Views may observe script behaviours; no runtime is loaded here.
    RegisterScriptingClasses();
    StartClassSystemAsThePlayerDoes();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gNetworkEnvironment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);
}

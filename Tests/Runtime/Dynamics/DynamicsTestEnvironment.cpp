// The class system, started once for the physics test program as the player
// starts it: the physics manager's init function makes the kit's SDK and
// scenes, and its clean-up releases them when the program ends.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"

namespace
{
class DynamicsEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideDynamicsClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
    InitializeManagerSlotClassIds();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gDynamicsEnvironment = ::testing::AddGlobalTestEnvironment(new DynamicsEnvironment);
}

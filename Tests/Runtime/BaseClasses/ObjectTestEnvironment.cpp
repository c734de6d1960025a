// The engine's class system, started once for the whole object-model test
// program, as the player starts it: every class filed, the registry started,
// the manager slots bound to their classes.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
class ObjectModelEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    RegisterAllClasses();
    StartClassSystem();
    InitializeManagerSlotClassIds();
  }
};

::testing::Environment* const gObjectModelEnvironment = ::testing::AddGlobalTestEnvironment(new ObjectModelEnvironment);
}

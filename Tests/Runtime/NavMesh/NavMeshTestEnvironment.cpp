// The class system of the navigation tests, started once per process: the
// navigation classes, the navigation manager (with the settings' class) and
// the message handler, which the agent's transform handler needs.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/NavMesh/NavMeshClasses.h"

namespace
{
class NavMeshEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideGameCodeClassImplementations();
    ProvideNavMeshClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
  }
  void TearDown() override { CleanupAllClasses(); }
};
::testing::Environment* const gNavMeshEnvironment = ::testing::AddGlobalTestEnvironment(new NavMeshEnvironment);
}

// The class system, started once for the physics test program as the player
// starts it: the physics manager's init function makes the kit's SDK and
// scenes, and its clean-up releases them when the program ends. A test
// collider class stands in for the colliders' transform messages.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
class DynamicsEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideDynamicsClassImplementations();
    // Joints take their Reset anchor from a mesh filter's mesh.
    ProvideMeshClassImplementations();
    ProvidePhysicsWorldTestClasses();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
    InitializeManagerSlotClassIds();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gDynamicsEnvironment = ::testing::AddGlobalTestEnvironment(new DynamicsEnvironment);
}

// The class system of the mesh tests, started once per process, with the
// vertex stream layouts the player builds at start-up.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/GameCode/GameCodeClasses.h"

namespace
{
class FiltersEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    InitVertexStreamLayouts();
    ProvideGameCodeClassImplementations();
    ProvideMeshClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
  }
  void TearDown() override { CleanupAllClasses(); }
};
::testing::Environment* const gFiltersEnvironment = ::testing::AddGlobalTestEnvironment(new FiltersEnvironment);
}

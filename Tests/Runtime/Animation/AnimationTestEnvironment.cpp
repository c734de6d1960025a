// The class system, started once for the animation test program as the
// player starts it, so clips and transforms are made through the registry and
// the clips' older field names are known to the safe reader.
#include <gtest/gtest.h>
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
class AnimationEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideAnimationClassImplementations();
    ProvideMeshClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gAnimationEnvironment = ::testing::AddGlobalTestEnvironment(new AnimationEnvironment);
}

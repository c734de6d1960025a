// The class system, started once for the animation test program as the
// player starts it, so clips, transforms, renderers and the materials that
// material curves write are made through the registry and the clips' older
// field names are known to the safe reader; plus the tests' own
// post-load probe.
#include <gtest/gtest.h>
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Tests/Runtime/Animation/PostLoadProbe.h"

namespace
{
class AnimationEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideAnimationClassImplementations();
    ProvideMeshClassImplementations();
    ProvideShaderClassImplementations();
    RegisterAllClasses();
    PostLoadProbe::RegisterForTests();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gAnimationEnvironment = ::testing::AddGlobalTestEnvironment(new AnimationEnvironment);
}

// The class system, started once for the animation test program as the
// player starts it, so clips are made through the registry and their older
// field names are known to the safe reader.
#include <gtest/gtest.h>
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

namespace
{
class AnimationEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideAnimationClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeAllClasses();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gAnimationEnvironment = ::testing::AddGlobalTestEnvironment(new AnimationEnvironment);
}

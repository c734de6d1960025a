// The engine's class system, started once for the texture test program as the
// player starts it: the texture classes filed, every class registered.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/TextureClasses.h"

namespace
{
class TextureEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideTextureClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
  }
};

::testing::Environment* const gTextureEnvironment = ::testing::AddGlobalTestEnvironment(new TextureEnvironment);
}

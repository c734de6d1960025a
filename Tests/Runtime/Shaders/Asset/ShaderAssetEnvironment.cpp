// The engine's class system, started once for the shader asset tests as the
// player starts it: the shader classes filed (which also installs the name
// lookup the shader library uses), every class registered.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"

namespace
{
class ShaderAssetEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideShaderClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
  }
};

::testing::Environment* const gShaderAssetEnvironment = ::testing::AddGlobalTestEnvironment(new ShaderAssetEnvironment);
}

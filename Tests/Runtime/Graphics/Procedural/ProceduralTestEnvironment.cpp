// The engine's class system, started once for the procedural asset tests as
// the player files it: the texture and the shader registrars (the latter files
// the procedural material and texture), every class registered.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Runtime/Shaders/ShaderClasses.h"

namespace
{
class ProceduralEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideTextureClassImplementations();
    ProvideShaderClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    RegisterBuiltinSafeReadConversions();
  }
};

::testing::Environment* const gProceduralEnvironment = ::testing::AddGlobalTestEnvironment(new ProceduralEnvironment);
}

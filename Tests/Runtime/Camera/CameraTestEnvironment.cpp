// The engine's class system, started once for the camera tests' program as
// the player starts it: the camera and shell classes filed, every class
// registered, the manager slots bound to their classes.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Misc/ShellClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"

namespace
{
class CameraEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    // Stand-ins first: the real implementations filed later replace theirs.
    ProvideShellTestClassImplementations();
    ProvideShaderClassImplementations();
    ProvideTextureClassImplementations();
    ProvideCameraClassImplementations();
    ProvideShellClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeManagerSlotClassIds();
  }
};

::testing::Environment* const gCameraEnvironment = ::testing::AddGlobalTestEnvironment(new CameraEnvironment);
}

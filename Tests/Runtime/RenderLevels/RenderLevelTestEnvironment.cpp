// The engine's class system, started once for the level-drawing tests as the
// player starts it: the shell, camera, shader, texture and mesh classes filed,
// every class registered, the manager slots bound to their classes, and the
// vertex stream layouts the mesh renderers draw with, and the rendering
// pipeline's property names and keywords.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Misc/ShellClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"

namespace
{
class RenderLevelEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    InitVertexStreamLayouts();
    InitRenderingPropertyNames();
    InitRenderingShaderKeywords();
    // Stand-ins first: the real implementations filed later replace theirs.
    ProvideShellTestClassImplementations();
    ProvideShaderClassImplementations();
    ProvideTextureClassImplementations();
    ProvideCameraClassImplementations();
    ProvideMeshClassImplementations();
    ProvideShellClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeManagerSlotClassIds();
  }
};

::testing::Environment* const gRenderLevelEnvironment = ::testing::AddGlobalTestEnvironment(new RenderLevelEnvironment);
}

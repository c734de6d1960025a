// The engine's class system, started once for the level-drawing tests as the
// player starts it: the shell, camera, shader, texture, mesh and animation
// classes filed, every class registered, the manager slots bound to their
// classes, and the vertex stream layouts the mesh renderers draw with, and the
// rendering pipeline's and the terrain's property names and keywords. The
// terrain classes are filed so that cameras draw terrains made at run time,
// the particle system's so that levels with particles draw them.
#include <gtest/gtest.h>
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Misc/ShellClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Runtime/Camera/RenderLayers/RenderLayerClasses.h"
#include "Runtime/Terrain/TerrainClasses.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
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
    InitTerrainPropertyNames();
    // Stand-ins first: the real implementations filed later replace theirs.
    ProvideShellTestClassImplementations();
    ProvideShaderClassImplementations();
    ProvideTextureClassImplementations();
    ProvideCameraClassImplementations();
    ProvideRenderLayerClassImplementations();
    ProvideMeshClassImplementations();
    ProvideAnimationClassImplementations();
    ProvideShellClassImplementations();
    ProvideTerrainClassImplementations();
    ProvideParticleSystemClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeManagerSlotClassIds();
  }
};

::testing::Environment* const gRenderLevelEnvironment = ::testing::AddGlobalTestEnvironment(new RenderLevelEnvironment);
}

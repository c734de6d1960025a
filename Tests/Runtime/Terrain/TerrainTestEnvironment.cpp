// The class system of the terrain tests, started once per process as the
// player starts it: the physics classes (whose manager makes the kit's SDK
// and scene), what the terrain draws with (meshes, textures, shaders,
// cameras and their scene, with the vertex layouts and property names), the
// terrain classes and a probe for the terrain's message.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Camera/CameraClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Shaders/ShaderClasses.h"
#include "Runtime/Terrain/TerrainClasses.h"
#include "Runtime/Terrain/TerrainPropertyNames.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"

namespace
{
class TerrainEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    InitVertexStreamLayouts();
    InitTerrainPropertyNames();
    ProvideGameCodeClassImplementations();
    ProvideMeshClassImplementations();
    ProvideTextureClassImplementations();
    ProvideShaderClassImplementations();
    ProvideCameraClassImplementations();
    ProvideDynamicsClassImplementations();
    ProvideTerrainClassImplementations();
    ProvideClassImplementation(TerrainChangeProbe::kClassID,
                               MakeClassImplementation<TerrainChangeProbe>(&ProduceObject<TerrainChangeProbe>,
                                                                           &TerrainChangeProbe::InitializeClass));
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
    InitializeManagerSlotClassIds();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gTerrainEnvironment = ::testing::AddGlobalTestEnvironment(new TerrainEnvironment);
}  // namespace

// The class system of the particle tests, started once per process: game
// objects, transforms, meshes (the shape module's) and the particle system.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/MeshClasses.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemClasses.h"

namespace
{
class ParticleSystemEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideGameCodeClassImplementations();
    ProvideParticleSystemClassImplementations();
    ProvideMeshClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
    InitializeManagerSlotClassIds();
  }
  void TearDown() override { CleanupAllClasses(); }
};
::testing::Environment* const gParticleSystemEnvironment = ::testing::AddGlobalTestEnvironment(new ParticleSystemEnvironment);
}

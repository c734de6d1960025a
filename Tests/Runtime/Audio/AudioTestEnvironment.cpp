// The class system of the audio tests, started once per process, with the
// physics classes: sources and listeners look for rigidbodies, and the
// physics world fixture gives them game objects, bodies and a clock.
#include <gtest/gtest.h>

#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
class AudioEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideGameCodeClassImplementations();
    ProvideAudioClassImplementations();
    ProvideDynamicsClassImplementations();
    ProvidePhysicsWorldTestClasses();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
    InitializeManagerSlotClassIds();
  }
  void TearDown() override { CleanupAllClasses(); }
};
::testing::Environment* const gAudioEnvironment = ::testing::AddGlobalTestEnvironment(new AudioEnvironment);
}

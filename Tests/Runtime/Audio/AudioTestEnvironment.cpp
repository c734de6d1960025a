// The class system of the audio tests, started once per process.
#include <gtest/gtest.h>

#include "Runtime/Audio/AudioClasses.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GameCode/GameCodeClasses.h"

namespace
{
class AudioEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideGameCodeClassImplementations();
    ProvideAudioClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
  }
  void TearDown() override { CleanupAllClasses(); }
};
::testing::Environment* const gAudioEnvironment = ::testing::AddGlobalTestEnvironment(new AudioEnvironment);
}

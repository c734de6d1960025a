// The class system, started once for the network test program as the player
// starts it, with the networking classes filed.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Network/NetworkClasses.h"

namespace
{
class NetworkEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    ProvideNetworkClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
    InitializeManagerSlotClassIds();
  }
  void TearDown() override { CleanupAllClasses(); }
};

::testing::Environment* const gNetworkEnvironment = ::testing::AddGlobalTestEnvironment(new NetworkEnvironment);
}

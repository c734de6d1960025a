// The engine's class system, started once for the shell's test program as the
// player starts it: the shell's classes filed, every class registered, the
// manager slots bound to their classes.
#include <gtest/gtest.h>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Misc/ShellClasses.h"
#include "ShellTestSupport.h"

namespace
{
class ShellEnvironment : public ::testing::Environment
{
public:
  void SetUp() override
  {
    // Stand-ins first: a real implementation filed later replaces its stand-in.
    ProvideShellTestClassImplementations();
    ProvideShellClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    InitializeManagerSlotClassIds();
  }
};

::testing::Environment* const gShellEnvironment = ::testing::AddGlobalTestEnvironment(new ShellEnvironment);
}

#pragma once
// The class system started as the player starts it, for a test program or a
// fuzz target: classes filed beforehand (the Provide... calls) are registered,
// their init functions run, messages are numbered and the manager slots know
// their classes. Header only, so targets without GoogleTest can use it.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"

inline void StartClassSystemAsThePlayerDoes()
{
  RegisterAllClasses();
  StartClassSystem();
  NumberMessageIdentifiers();
  InitializeAllClasses();
  SetupMessageHandler();
  InitializeManagerSlotClassIds();
}

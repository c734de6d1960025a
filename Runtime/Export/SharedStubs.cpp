/*
 * Constant answers for script calls, none of which reads engine state; the string one alone goes
 * through the scripting layer for its result.
 */
#include "Runtime/Export/SharedStubs.h"
#include "Runtime/Scripting/ScriptingStrings.h"

void ScriptingStubNothing() {}

intptr_t ScriptingStubZero()
{
  return 0;
}

uint8_t ScriptingStubFalse()
{
  return 0;
}

int32_t ScriptingStubOne()
{
  return 1;
}

int32_t ScriptingStubThree()
{
  return 3;
}

int32_t ScriptingStubMinusOne()
{
  return -1;
}

float ScriptingStubFloatZero()
{
  return 0.0f;
}

MonoString* ScriptingStubEmptyString()
{
  return CStringToMonoString("");
}

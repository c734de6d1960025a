/*
 * Keeps the single pass record, constant-initialised so that start-up order cannot matter.
 */
#include "Runtime/Shaders/CurrentPassState.h"

namespace
{
constinit CurrentPassState gCurrentPassState;
}

const CurrentPassState& GetCurrentPassState()
{
  return gCurrentPassState;
}

CurrentPassState& GetCurrentPassStateForSetPass()
{
  return gCurrentPassState;
}

/*
 * Keeps the one hook table that callers share, zero-initialised so its entries start null.
 */
#include "Runtime/Mono/BehaviourManagerHooks.h"

namespace
{
  BehaviourManagerHooks gBehaviourManagerHooks = {};
}

BehaviourManagerHooks& GetBehaviourManagerHooks()
{
  return gBehaviourManagerHooks;
}

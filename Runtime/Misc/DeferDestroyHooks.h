#pragma once
// Further owners that hold objects while their handlers run (animation holds
// its components during its walk), beside the single hook of
// SetDeferDestroyHook; each is asked after that one, and an owner that says
// it took the object destroys it itself once it is free again.
#include "Runtime/Misc/GameObjectUtility.h"

void AddDeferDestroyHook(DeferDestroyHook hook);
void RemoveDeferDestroyHook(DeferDestroyHook hook);

/*
 * Holds a single callback, replaced by each install, and calls it on request; while it is null the
 * request does nothing.
 */
#include "Runtime/Mono/InternalCallRegistration.h"

namespace
{
  // Constant-initialised: nothing runs before entry.
  constinit InternalCallRegistration gRegistration = nullptr;
}

void SetInternalCallRegistration(InternalCallRegistration registration)
{
  gRegistration = registration;
}

void RunInternalCallRegistration()
{
  if (gRegistration != nullptr)
    gRegistration();
}

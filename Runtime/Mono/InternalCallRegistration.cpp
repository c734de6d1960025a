#include "Runtime/Mono/InternalCallRegistration.h"

namespace
{
  // Constant-initialised, so an installer running during static
  // initialisation always finds it ready.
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

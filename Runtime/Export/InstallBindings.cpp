// Installs the managed engine API's registration with the scripting host when
// the program starts. Every program that links the bindings pulls this file
// in through its anchor symbol, so no start-up code has to remember it.
#include "Runtime/Mono/InternalCallRegistration.h"

void RegisterAllInternalCalls();

extern "C" const char BrimoBindingsAnchor = 0;

namespace
{
  struct InstallBindings
  {
    InstallBindings() { SetInternalCallRegistration(&RegisterAllInternalCalls); }
  };
  const InstallBindings gInstallBindings;
}

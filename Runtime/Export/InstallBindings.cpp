// Installs the managed engine API's registration with the scripting host when
// the program starts. Every program that links the bindings pulls this file
// in through its anchor symbol, so no start-up code has to remember it. The
// value types' native layouts go to the host with it, to be checked against
// the engine assembly on every load.
#include "Runtime/Mono/InternalCallRegistration.h"
#include "Runtime/Scripting/ScriptingValueTypes.h"

void RegisterAllInternalCalls();

extern "C" const char BrimoBindingsAnchor = 0;

namespace
{
  struct InstallBindings
  {
    InstallBindings()
    {
      SetInternalCallRegistration(&RegisterAllInternalCalls);
      SetScriptingValueTypeLayouts(GetEngineValueTypeLayouts());
    }
  };
  const InstallBindings gInstallBindings;
}

/*
 * Wires the engine into the scripting host: hands over the function that registers the internal
 * calls, then the type layouts, then installs the curve, download and collision hooks.
 */
#include "Runtime/Export/InstallBindings.h"
#include "Runtime/Export/AnimationCurveBindings.h"
#include "Runtime/Export/PhysicsBindings.h"
#include "Runtime/Export/WWWBindings.h"
#include "Runtime/Mono/InternalCallRegistration.h"
#include "Runtime/Scripting/ScriptingValueTypes.h"

void RegisterAllInternalCalls();

void InstallEngineBindings()
{
  SetInternalCallRegistration(&RegisterAllInternalCalls);
  SetScriptingValueTypeLayouts(GetEngineValueTypeLayouts());
  InstallScriptCurveTransfers();
  InstallWWWCoroutineWait();
  InstallScriptCollisionConversion();
}

#include "Runtime/Export/DebugBindings.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // Script entries: 0x4000 marks an entry that came from script code.
  constexpr int32_t kScriptLogMode = 0x4400;
  constexpr int32_t kScriptWarningMode = 0x4200;
  constexpr int32_t kScriptErrorMode = 0x4100;
  // Every script entry names the Debug bindings' generated file and the line
  // of its log call as its origin, wherever this source is built from.
  const char* const kDebugBindingsFile = "Runtime/ExportGenerated/StandalonePlayer/BrimoEngineDebug";
  constexpr int32_t kDebugBindingsLogLine = 43;
}

int32_t DebugLogLevelToMode(int32_t level)
{
  if (level == 0)
    return kScriptLogMode;
  if (level == 1)
    return kScriptWarningMode;
  return kScriptErrorMode;
}

void Debug_Internal_Log(int32_t level, MonoString* message, MonoObject* context)
{
  const LabeledString text = message != nullptr ? MonoStringToStdString(message) : LabeledString();
  const int32_t instanceID = context != nullptr ? GetWrapperInstanceID(context) : 0;
  LogMessageString(text, 0, kDebugBindingsFile, kDebugBindingsLogLine, DebugLogLevelToMode(level), instanceID);
}

uint8_t Debug_get_isDebugBuild()
{
  const BuildSettings* settings = GetBuildSettingsPtr();
  return settings != nullptr && settings->isDebugBuild ? 1 : 0;
}

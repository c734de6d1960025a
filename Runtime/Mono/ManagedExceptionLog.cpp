/*
 * Turns a caught managed exception into one log entry. LogManagedException has a managed helper
 * extract the message and raw trace, passes the trace through PostprocessStackTrace, and lets
 * ExtractFileAndLineFromStackTrace pick the frame to report by calling ParseStackTraceFrame
 * repeatedly. The managed helpers come from the common classes and may be absent; the entry is
 * then written with empty texts and line -1.
 */
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

#include <cstdint>

namespace
{
  // Message and exception entries carry these bits besides the exception bit.
  constexpr int32_t kLogModeManagedException = kLogModeException | 0x100 | kLogModeLog;
  constexpr std::string_view kFrameStart = "(at ";

  const CommonScriptingClasses* GetCommonClassesIfLoaded()
  {
    MonoManager* manager = GetMonoManager();
    return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
  }

  // A UTF-8 copy owned by the runtime's allocator, released with g_free.
  struct RuntimeUtf8
  {
    // A null managed string makes no copy and reads as "" through c_str; g_free accepts the null
    // pointer.
    explicit RuntimeUtf8(MonoString* text) : chars(text != nullptr ? mono_string_to_utf8(text) : nullptr) {}
    ~RuntimeUtf8() { g_free(chars); }
    RuntimeUtf8(const RuntimeUtf8&) = delete;
    RuntimeUtf8& operator=(const RuntimeUtf8&) = delete;
    const char* c_str() const { return chars != nullptr ? chars : ""; }
    char* chars;
  };
}

void LogManagedException(MonoObject* exception, int32_t instanceID, const char* prefix)
{
  if (exception == nullptr)
    return;
  MonoString* messageSlot = nullptr;
  MonoString* traceSlot = nullptr;
  const CommonScriptingClasses* classes = GetCommonClassesIfLoaded();
  if (classes != nullptr && classes->extractStringFromException != nullptr)
  {
    // The two strings are by-reference parameters, so the addresses of the local slots are passed,
    // while the exception object is passed as it is.
    void* args[] = {exception, &messageSlot, &traceSlot};
    MonoObject* thrown = nullptr;
    mono_runtime_invoke(classes->extractStringFromException, nullptr, args, &thrown);
    if (thrown != nullptr)
    {
      const LabeledString error = LabeledString("Couldn't extract exception string from exception (another exception of class '") +
                                  mono_class_get_name(mono_object_get_class(thrown)) +
                                  "' was thrown while processing the stack trace)";
      LogMessageString(error, 0, __FILE__, __LINE__, kLogModeError);
      // Logging the second exception through this same method could fail in the same way again, so
      // it is reported by class name alone.
      return;
    }
  }

  const RuntimeUtf8 messageText(messageSlot);
  const RuntimeUtf8 rawTrace(traceSlot);
  LabeledString message(prefix != nullptr ? prefix : "");
  message += messageText.c_str();

  LabeledString file;
  int32_t line = -1;
  LabeledString processedTrace;
  if (rawTrace.c_str()[0] != '\0')
  {
    PostprocessStackTrace(rawTrace.c_str(), processedTrace);
    ExtractFileAndLineFromStackTrace(processedTrace, line, file);
  }
  WriteLogEntry(message.c_str(), processedTrace.c_str(), rawTrace.chars, 0, file.c_str(), line,
                kLogModeManagedException, instanceID);
}

void PostprocessStackTrace(const char* rawTrace, LabeledString& output)
{
  const CommonScriptingClasses* classes = GetCommonClassesIfLoaded();
  if (classes == nullptr || classes->postprocessStacktrace == nullptr)
    return;
  uint8_t strip = 1;  // a managed bool is one byte
  void* args[] = {NewMonoStringOrEmpty(rawTrace), &strip};
  MonoObject* thrown = nullptr;
  MonoObject* result = mono_runtime_invoke(classes->postprocessStacktrace, nullptr, args, &thrown);
  if (thrown != nullptr)
  {
    LogPrintf("Failed to postprocess stacktrace\n");
    return;
  }
  output = MonoStringToUtf8String(reinterpret_cast<MonoString*>(result));
}

bool ParseStackTraceFrame(std::string_view trace, size_t& position, int32_t& line, LabeledString& path)
{
  if (position > trace.size())
    return false;
  const size_t start = trace.find(kFrameStart, position);
  if (start == std::string_view::npos)
    return false;
  const size_t pathStart = start + kFrameStart.size();
  const size_t colon = trace.find(':', pathStart);
  if (colon == std::string_view::npos)
    return false;

  // Leading digits only; a line past the 32-bit range stops growing.
  int64_t number = 0;
  for (size_t i = colon + 1; i < trace.size() && trace[i] >= '0' && trace[i] <= '9'; ++i)
  {
    if (number <= INT32_MAX)
      number = number * 10 + (trace[i] - '0');
  }
  line = number > INT32_MAX ? INT32_MAX : int32_t(number);
  path.assign(trace.data() + pathStart, colon - pathStart);
  ConvertSeparatorsToForwardSlashes(path);
  position = colon;
  return true;
}

bool ExtractFileAndLineFromStackTrace(std::string_view trace, int32_t& line, LabeledString& path)
{
  size_t position = 0;
  if (!ParseStackTraceFrame(trace, position, line, path))
    return false;
  const LabeledString current = GetCurrentDirectory();
  const bool inProject = !current.empty() && std::string_view(path).substr(0, current.size()) == std::string_view(current);
  if (inProject || !IsAbsoluteFilePath(path))
    return false;

  // Later frames go into their own variables, so line and path keep the first frame when no
  // relative one follows. With "/build/Engine.cs:10" and then "Assets/Player.cs:7", the second is
  // reported.
  int32_t laterLine = -1;
  LabeledString laterPath;
  while (ParseStackTraceFrame(trace, position, laterLine, laterPath))
  {
    if (!IsAbsoluteFilePath(laterPath))
    {
      line = laterLine;
      path = laterPath;
      break;
    }
  }
  return true;
}

/*
 * Carries a native error from a C++ throw to a managed exception object. Each raiser packs class
 * names and message into a ScriptingExceptionRaise and throws it, without touching the runtime
 * during the unwinding. CreateManagedException later picks the image that holds the class: the
 * engine's for the engine namespace, the core library otherwise.
 */
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoShared.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
  constexpr const char* kEngineExceptionClass = "BrimoException";
}

// Leaving a function between va_start and va_end is undefined, so the
// message is formatted and the list ended before the throw.
#define BRIMO_THROW_FORMATTED(nameSpace, className)                   \
  do                                                                  \
  {                                                                   \
    char message[ScriptingExceptionRaise::kMaxMessage];               \
    va_list args;                                                     \
    va_start(args, format);                                           \
    vsnprintf(message, sizeof(message), format, args);                \
    va_end(args);                                                     \
    throw ScriptingExceptionRaise(nameSpace, className, message);     \
  } while (false)

ScriptingExceptionRaise::ScriptingExceptionRaise(const char* nameSpace, const char* className, const char* message)
  : m_Namespace(nameSpace), m_ClassName(className)
{
  // Only the message is copied; the two names stay pointers. Text beyond 5119 characters is cut
  // off, and the "%s" keeps percent signs in a finished message from being read as a format.
  snprintf(m_Message, sizeof(m_Message), "%s", message != nullptr ? message : "");
}

bool ScriptingExceptionRaise::IsEngineException() const
{
  // Compares the text, not the pointers, so an equal literal from another source file matches too.
  return strcmp(m_Namespace, kEngineNamespace) == 0;
}

void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
{
  // The macro refers to the parameter by the name format, so each raiser that uses it must keep
  // that name.
  BRIMO_THROW_FORMATTED(nameSpace, className);
}

void RaiseSystemException(const char* className, const char* format, ...)
{
  BRIMO_THROW_FORMATTED("System", className);
}

void RaiseNullReferenceException()
{
  throw ScriptingExceptionRaise("System", "NullReferenceException", "");
}

void RaiseNullReferenceExceptionFormat(const char* format, ...)
{
  BRIMO_THROW_FORMATTED("System", "NullReferenceException");
}

void RaiseIndexOutOfRangeException(const char* format, ...)
{
  BRIMO_THROW_FORMATTED("System", "IndexOutOfRangeException");
}

void RaiseArgumentException(const char* format, ...)
{
  BRIMO_THROW_FORMATTED("System", "ArgumentException");
}

void RaiseSecurityException(const char* format, ...)
{
  BRIMO_THROW_FORMATTED("System.Security", "SecurityException");
}

void RaiseEngineException(const char* format, ...)
{
  BRIMO_THROW_FORMATTED(kEngineNamespace, kEngineExceptionClass);
}

#undef BRIMO_THROW_FORMATTED

MonoException* CreateManagedException(const ScriptingExceptionRaise& raise)
{
  if (mono_exception_from_name_msg == nullptr)
    return nullptr;
  if (raise.IsEngineException())
  {
    MonoManager* manager = GetMonoManager();
    MonoImage* engine = manager != nullptr ? manager->GetEngineImage() : nullptr;
    // The class is looked up before it is used, so an engine image that lacks it ends in
    // System.Exception with the same message, just as a missing image does.
    if (engine != nullptr && mono_class_from_name(engine, raise.GetNamespace(), raise.GetClassName()) != nullptr)
      return mono_exception_from_name_msg(engine, raise.GetNamespace(), raise.GetClassName(), raise.GetMessage());
    return mono_exception_from_name_msg(mono_get_corlib(), "System", "Exception", raise.GetMessage());
  }
  return mono_exception_from_name_msg(mono_get_corlib(), raise.GetNamespace(), raise.GetClassName(), raise.GetMessage());
}

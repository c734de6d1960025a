#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{
  constexpr const char* kEngineNamespace = "BrimoEngine";
  constexpr const char* kEngineExceptionClass = "BrimoException";

  [[noreturn]] __attribute__((format(printf, 3, 0))) void RaiseFormatted(const char* nameSpace, const char* className, const char* format, va_list args)
  {
    char message[ScriptingExceptionRaise::kMaxMessage];
    vsnprintf(message, sizeof(message), format, args);
    throw ScriptingExceptionRaise(nameSpace, className, message);
  }
}

ScriptingExceptionRaise::ScriptingExceptionRaise(const char* nameSpace, const char* className, const char* message)
  : m_Namespace(nameSpace), m_ClassName(className)
{
  snprintf(m_Message, sizeof(m_Message), "%s", message != nullptr ? message : "");
}

bool ScriptingExceptionRaise::IsEngineException() const
{
  return strcmp(m_Namespace, kEngineNamespace) == 0;
}

void RaiseNullReferenceException()
{
  throw ScriptingExceptionRaise("System", "NullReferenceException", "");
}

void RaiseNullReferenceExceptionFormat(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  RaiseFormatted("System", "NullReferenceException", format, args);
}

void RaiseIndexOutOfRangeException(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  RaiseFormatted("System", "IndexOutOfRangeException", format, args);
}

void RaiseArgumentException(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  RaiseFormatted("System", "ArgumentException", format, args);
}

void RaiseSecurityException(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  RaiseFormatted("System.Security", "SecurityException", format, args);
}

void RaiseEngineException(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  RaiseFormatted(kEngineNamespace, kEngineExceptionClass, format, args);
}

MonoException* CreateManagedException(const ScriptingExceptionRaise& raise)
{
  if (mono_exception_from_name_msg == nullptr)
    return nullptr;
  if (raise.IsEngineException())
  {
    MonoManager* manager = GetMonoManager();
    MonoImage* engine = manager != nullptr ? manager->GetEngineImage() : nullptr;
    if (engine != nullptr && mono_class_from_name(engine, raise.GetNamespace(), raise.GetClassName()) != nullptr)
      return mono_exception_from_name_msg(engine, raise.GetNamespace(), raise.GetClassName(), raise.GetMessage());
    return mono_exception_from_name_msg(mono_get_corlib(), "System", "Exception", raise.GetMessage());
  }
  return mono_exception_from_name_msg(mono_get_corlib(), raise.GetNamespace(), raise.GetClassName(), raise.GetMessage());
}

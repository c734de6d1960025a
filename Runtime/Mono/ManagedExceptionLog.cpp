#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // The exception's Message property; empty when it has none or throws.
  LabeledString ExceptionMessage(MonoObject* exception)
  {
    MonoProperty* property = mono_class_get_property_from_name(mono_object_get_class(exception), "Message");
    MonoMethod* getter = property != nullptr ? mono_property_get_get_method(property) : nullptr;
    if (getter == nullptr)
      return LabeledString();
    MonoObject* thrown = nullptr;
    MonoObject* text = mono_runtime_invoke(getter, exception, nullptr, &thrown);
    if (thrown != nullptr || text == nullptr)
      return LabeledString();
    char* utf8 = mono_string_to_utf8(reinterpret_cast<MonoString*>(text));
    LabeledString message(utf8 != nullptr ? utf8 : "");
    g_free(utf8);
    return message;
  }
}

void LogManagedException(MonoObject* exception, int32_t instanceID, const char* prefix)
{
  if (exception == nullptr)
    return;
  LabeledString text(prefix != nullptr ? prefix : "");
  text += mono_class_get_name(mono_object_get_class(exception));
  const LabeledString message = ExceptionMessage(exception);
  if (!message.empty())
  {
    text += ": ";
    text += message;
  }
  LogMessageString(text, 0, __FILE__, __LINE__, kLogModeException, instanceID);
}

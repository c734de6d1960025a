#include "Runtime/Scripting/BindingFrame.h"
#include "Runtime/Mono/MonoFunctions.h"

#include <cstdlib>
#include <exception>
#include <new>

MonoException* TranslateBindingException()
{
  try
  {
    throw;
  }
  catch (const ScriptingExceptionRaise& raise)
  {
    return CreateManagedException(raise);
  }
  catch (const std::bad_alloc&)
  {
    return CreateManagedException(ScriptingExceptionRaise("System", "OutOfMemoryException", ""));
  }
  catch (const std::exception& error)
  {
    return CreateManagedException(ScriptingExceptionRaise("BrimoEngine", "BrimoException", error.what()));
  }
  catch (...)
  {
    return CreateManagedException(ScriptingExceptionRaise("BrimoEngine", "BrimoException", "Unknown native exception"));
  }
}

void RaiseManagedExceptionFromBinding(MonoException* exception)
{
  // Only a running runtime calls bindings, so an exception object can always
  // be made; without one there is nothing sound left to do.
  if (exception == nullptr || mono_raise_exception == nullptr)
    abort();
  mono_raise_exception(exception);
  abort();
}

void RegisterInternalCallTable(const char* const* names, const InternalCallFunction* functions)
{
  for (size_t i = 0; names[i] != nullptr; ++i)
    mono_add_internal_call(names[i], functions[i]());
}

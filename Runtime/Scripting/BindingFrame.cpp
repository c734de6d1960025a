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

// Bindings read and write managed objects directly and call the runtime's
// embedding functions, so they run in the runtime's normal state, stopped by
// the collector like managed code. The plain registration would run them in a
// collector-safe region instead: the collector then moves or frees what a
// binding holds, and a runtime lock contended inside one aborts the process
// (a safe region cannot be entered twice). Waits that may last take their own
// safe region (BlockingWait.h).
void RegisterInternalCallTable(const char* const* names, const InternalCallFunction* functions)
{
  for (size_t i = 0; names[i] != nullptr; ++i)
  {
    if (mono_dangerous_add_raw_internal_call != nullptr)
      mono_dangerous_add_raw_internal_call(names[i], functions[i]());
    else
      mono_add_internal_call(names[i], functions[i]());
  }
}

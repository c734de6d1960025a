#pragma once
// The frame around every internal call. The runtime calls BindingFrame<F>::Call
// in place of the binding F itself: Call runs F, and when F (or anything it
// calls) throws, the C++ unwinding runs every destructor between the throw and
// here; only then, with no native object left alive, does Call hand the
// matching managed exception to the runtime, whose raise does not return.
//
// Script errors are thrown by the raisers of ScriptingExceptions.h. Any other
// C++ exception that reaches the frame becomes a managed exception too
// (OutOfMemoryException for a failed allocation, BrimoException otherwise),
// so nothing C++ ever unwinds into managed frames.
//
// Bindings are plain functions with the runtime's calling convention:
// self first for instance methods, value types by pointer, bool as uint8_t.

#include <span>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Scripting/ScriptingExceptions.h"

// Inside a catch handler: the managed exception for the exception in flight.
MonoException* TranslateBindingException();
// mono_raise_exception; the frame's last act.
[[noreturn]] void RaiseManagedExceptionFromBinding(MonoException* exception);

template<auto kFunction>
struct BindingFrame;

template<class R, class... A, R (*kFunction)(A...)>
struct BindingFrame<kFunction>
{
  static R Call(A... args) noexcept
  {
    MonoException* raised = nullptr;
    try
    {
      return kFunction(args...);
    }
    catch (...)
    {
      raised = TranslateBindingException();
    }
    RaiseManagedExceptionFromBinding(raised);
  }

  static const void* Function() { return reinterpret_cast<const void*>(&Call); }
};

// A function's address as the runtime takes it. The cast to an object pointer
// cannot happen in a constant expression, so the generated tables hold these
// getters (constant-initialised) and the address is taken at registration.
typedef const void* (*InternalCallFunction)();

// Hands a generated table to the runtime: names until the null entry, each
// with the function at the same index.
void RegisterInternalCallTable(const char* const* names, const InternalCallFunction* functions);

// A registrar's name table, as generated; the master registration's list of
// them in registrar order (defined with the engine's generated tables).
struct InternalCallTable
{
  const char* registrar;
  const char* const* names;   // ends with a null entry
};
std::span<const InternalCallTable> GetInternalCallTables();

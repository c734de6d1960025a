#pragma once
// Script errors raised by native code that a script called. A raiser never
// returns: it throws a ScriptingExceptionRaise, which unwinds the binding's
// C++ frames (running their destructors, releasing locks and buffers) up to
// the binding frame, which turns it into the managed exception and hands
// that to the runtime (BindingFrame.h). The runtime's own raise skips native
// frames without running destructors, so it is only ever called from the
// outermost native frame, where nothing is left to release.
//
// The raisers may only run under a binding frame, that is, inside the body
// of an internal call.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

class ScriptingExceptionRaise
{
public:
  // Longest message kept, terminator included.
  static constexpr int32_t kMaxMessage = 5120;

  ScriptingExceptionRaise(const char* nameSpace, const char* className, const char* message);

  // The managed exception's class: in the core library unless engine-owned.
  const char* GetNamespace() const { return m_Namespace; }
  const char* GetClassName() const { return m_ClassName; }
  const char* GetMessage() const { return m_Message; }
  bool IsEngineException() const;

private:
  const char* m_Namespace;
  const char* m_ClassName;
  char m_Message[kMaxMessage];
};

// Any core-library exception class; the names must outlive the raise
// (string literals).
[[noreturn]] void RaiseManagedException(const char* nameSpace, const char* className, const char* format, ...)
  __attribute__((format(printf, 3, 4)));
// A class of namespace System.
[[noreturn]] void RaiseSystemException(const char* className, const char* format, ...) __attribute__((format(printf, 2, 3)));
// NullReferenceException with an empty message.
[[noreturn]] void RaiseNullReferenceException();
[[noreturn]] void RaiseNullReferenceExceptionFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseIndexOutOfRangeException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseArgumentException(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void RaiseSecurityException(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The engine assembly's BrimoEngine.BrimoException.
[[noreturn]] void RaiseEngineException(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The managed exception object for a raise: from the core library, or from
// the engine image for the engine's own class (System.Exception when no
// engine image is loaded). Null only when no runtime is running.
MonoException* CreateManagedException(const ScriptingExceptionRaise& raise);

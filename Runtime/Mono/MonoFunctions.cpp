#include "Runtime/Mono/MonoFunctions.h"
#include "PlatformDependent/Win/ErrorDetails.h"

#include <cstring>
#include <dlfcn.h>

#define BRIMO_MONO_REQUIRED(ret, name, params) ret (*name) params = nullptr;
#define BRIMO_MONO_OPTIONAL(ret, name, params) ret (*name) params = nullptr;
#define BRIMO_MONO_NOOP(name, params) void (*name) params = nullptr;
#define BRIMO_MONO_ALIAS(ret, name, params, alias) ret (*name) params = nullptr;
#define BRIMO_MONO_REPLACED(ret, name, params, standIn) ret (*name) params = nullptr;
#define BRIMO_MONO_STANDIN(ret, name, params) ret (*name) params = nullptr;
#include "Runtime/Mono/MonoFunctionList.h"

namespace
{
  enum BindingKind
  {
    kBindRequired,
    kBindOptional,
    kBindNoOp,
    kBindAlias,
    kBindReplaced,
    kBindStandIn
  };

  // One table row per entry point. `slot` is the address of the pointer
  // variable; pointers are written with memcpy, since a function pointer is
  // not an object pointer.
  struct MonoBinding
  {
    const char* name;
    void* slot;
    BindingKind kind;
    const char* otherName;   // alias, or the stand-in that replaces this one
    void* otherSlot;         // where the alias or stand-in goes
    void* (*noOp)();         // gives what a missing no-op entry points at
  };

  // A function pointer becomes a data pointer only at run time, so the table
  // holds this getter and stays constant-initialised.
  template<class Function>
  struct NoOp;
  template<class... Args>
  struct NoOp<void (*)(Args...)>
  {
    static void* Address()
    {
      void (*function)(Args...) = [](Args...) {};
      void* address;
      memcpy(&address, &function, sizeof(address));
      return address;
    }
  };

  constinit const MonoBinding kBindings[] = {
#define BRIMO_MONO_REQUIRED(ret, name, params) {#name, &name, kBindRequired, nullptr, nullptr, nullptr},
#define BRIMO_MONO_OPTIONAL(ret, name, params) {#name, &name, kBindOptional, nullptr, nullptr, nullptr},
#define BRIMO_MONO_NOOP(name, params) {#name, &name, kBindNoOp, nullptr, nullptr, &NoOp<decltype(name)>::Address},
#define BRIMO_MONO_ALIAS(ret, name, params, alias) {#name, &name, kBindAlias, #alias, &name, nullptr},
#define BRIMO_MONO_REPLACED(ret, name, params, standIn) {#name, &name, kBindReplaced, #standIn, &standIn, nullptr},
#define BRIMO_MONO_STANDIN(ret, name, params) {#name, &name, kBindStandIn, nullptr, nullptr, nullptr},
#include "Runtime/Mono/MonoFunctionList.h"
  };

  void Store(void* slot, void* address)
  {
    memcpy(slot, &address, sizeof(address));
  }

  bool IsBound(const void* slot)
  {
    void* address;
    memcpy(&address, slot, sizeof(address));
    return address != nullptr;
  }
}

bool BindMonoFunctions(void* library)
{
  // Stand-ins first, so that a replaced entry can tell whether its stand-in exists.
  for (const MonoBinding& binding : kBindings)
  {
    if (binding.kind == kBindStandIn)
      Store(binding.slot, dlsym(library, binding.name));
  }

  bool complete = true;
  for (const MonoBinding& binding : kBindings)
  {
    if (binding.kind == kBindStandIn)
      continue;
    void* address = dlsym(library, binding.name);
    if (address == nullptr && binding.kind == kBindAlias)
      address = dlsym(library, binding.otherName);
    if (address == nullptr && binding.kind == kBindNoOp)
      address = binding.noOp();
    Store(binding.slot, address);

    const bool missing = address == nullptr &&
      (binding.kind == kBindRequired || binding.kind == kBindAlias ||
       (binding.kind == kBindReplaced && !IsBound(binding.otherSlot)));
    if (missing)
    {
      AppendErrorDetails("mono: function %s not found", binding.name);
      complete = false;
    }
  }
  if (!complete)
    ClearMonoFunctions();
  return complete;
}

void ClearMonoFunctions()
{
  for (const MonoBinding& binding : kBindings)
    Store(binding.slot, nullptr);
}

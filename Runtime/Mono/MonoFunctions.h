#pragma once
// The process-wide table of the managed runtime's entry points: one function
// pointer per embedding function, named exactly as the runtime library exports
// it, so calls read like the runtime's own interface. LoadMonoRuntime fills the
// table, UnloadMonoRuntime clears it; between the two it is read-only and may
// be read from any thread. All pointers are null while no runtime is loaded.

#include "Runtime/Mono/MonoTypes.h"

#define BRIMO_MONO_REQUIRED(ret, name, params) extern ret (*name) params;
#define BRIMO_MONO_OPTIONAL(ret, name, params) extern ret (*name) params;
#define BRIMO_MONO_NOOP(name, params) extern void (*name) params;
#define BRIMO_MONO_ALIAS(ret, name, params, alias) extern ret (*name) params;
#define BRIMO_MONO_REPLACED(ret, name, params, standIn) extern ret (*name) params;
#define BRIMO_MONO_STANDIN(ret, name, params) extern ret (*name) params;
#include "Runtime/Mono/MonoFunctionList.h"

// Binds every entry point from an opened runtime library (a dlopen handle), in
// list order. Each missing required function is reported through
// AppendErrorDetails as "mono: function <name> not found"; binding goes on so
// one run reports them all. Returns false when any was missing (the table is
// then cleared again).
bool BindMonoFunctions(void* library);
// Sets every entry point back to null.
void ClearMonoFunctions();

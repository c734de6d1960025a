// A stand-in for the managed runtime library, for binding tests. It exports
// every required entry point as an empty function, except two that are
// withheld, and serves the aliased and replaced entries only under their other
// names, the way a runtime of another lineage does. Optional entries are absent.
// Nothing here is ever called: binding fails before the runtime would start.

// The withheld names are renamed before the list is expanded, so their
// exports carry other names.
#define mono_jit_init_version brimo_fake_withheld_jit_init_version
#define mono_gchandle_new brimo_fake_withheld_gchandle_new

#define BRIMO_FAKE_EXPORT(name) extern "C" __attribute__((visibility("default"))) void name() {}
#define BRIMO_MONO_REQUIRED(ret, name, params) BRIMO_FAKE_EXPORT(name)
#define BRIMO_MONO_OPTIONAL(ret, name, params)
#define BRIMO_MONO_NOOP(name, params)
#define BRIMO_MONO_ALIAS(ret, name, params, alias) BRIMO_FAKE_EXPORT(alias)
#define BRIMO_MONO_REPLACED(ret, name, params, standIn) BRIMO_FAKE_EXPORT(standIn)
#define BRIMO_MONO_STANDIN(ret, name, params)
#include "Runtime/Mono/MonoFunctionList.h"

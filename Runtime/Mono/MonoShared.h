#pragma once
// Small things the scripting host's files share: the engine's managed
// namespace, the runtime's object header, the manager's common classes and a
// method's parameter count. Kept out of the widely included headers.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

struct CommonScriptingClasses;

// The namespace of the engine's own managed classes.
inline constexpr const char* kEngineNamespace = "BrimoEngine";
// Every managed object starts with the runtime's header: vtable and lock word.
inline constexpr uint32_t kManagedObjectHeaderSize = 2 * sizeof(void*);

// The mono manager's common classes; null while no manager exists.
const CommonScriptingClasses* GetCommonClassesPtr();
// The number of parameters the method's signature declares.
uint32_t GetMethodParameterCount(MonoMethod* method);

#pragma once
// Engine value types cross the script boundary as plain copies of the
// managed struct's bytes, so the managed layout must be the native one. The
// bindings install the native layouts (a generated table); every load of the
// engine assembly compares them with the runtime's field offsets and sizes.

#include <cstdint>
#include <span>
#include "Runtime/Mono/MonoTypes.h"

// A layer mask's bits: the native side of the managed LayerMask.
struct ScriptingLayerMask
{
  uint32_t m_Bits;
};

struct ScriptingValueTypeLayout
{
  const char* managedName;   // class of namespace BrimoEngine; a nested one as Outer.Inner
  uint32_t size;             // sizeof the native struct
  const uint32_t* offsets;   // native offset of each managed instance field, in order
  uint32_t fieldCount;
};

// The engine's value types, as the bindings' generated table gives them.
std::span<const ScriptingValueTypeLayout> GetEngineValueTypeLayouts();
// The layouts the bindings use; the span's data must outlive the program.
void SetScriptingValueTypeLayouts(std::span<const ScriptingValueTypeLayout> layouts);
std::span<const ScriptingValueTypeLayout> GetScriptingValueTypeLayouts();

// Compares each layout with the class of that name in the engine image; logs
// an error naming every type that differs (or is missing) and returns false.
bool CheckScriptingValueTypeLayouts(MonoImage* engineImage, std::span<const ScriptingValueTypeLayout> layouts);
// The installed layouts against the loaded engine assembly. A mismatch also
// drops the wrapper layout: no binding then copies a value of the wrong size.
bool CheckEngineValueTypeLayouts(MonoClass* engineObjectClass);

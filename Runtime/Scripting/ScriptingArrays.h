#pragma once
// Managed arrays the engine makes and fills. The runtime's array object is
// the object header, the bounds pointer (null for a plain vector), the
// element count, then the elements; that layout is confirmed once on arrays
// the runtime made, and while it is unconfirmed no array is read or filled.
// Every reference stored into an array goes through the collector's write
// barrier: the collector moves young objects and must hear of each store.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LabeledString.h"

// Whether the array layout matched the runtime's (checked on first use).
bool ScriptArrayLayoutConfirmed();

// Element count; 0 for null or while the layout is unconfirmed.
uintptr_t GetScriptArrayLength(MonoArray* array);
uintptr_t GetScriptArrayLengthOrZero(MonoArray* array);
// Address of element index (all ranks counted as one run of elements), or
// null when index is out of range.
void* GetScriptArrayElementAddress(MonoArray* array, size_t elementSize, uintptr_t index);
// The length of each rank of an array whose class is exactly elementClass
// at that rank, into lengths[rank]; false for another class, for lower
// bounds other than 0 and while the layout is unconfirmed.
bool GetScriptArrayShape(MonoArray* array, MonoClass* elementClass, uint32_t rank, uintptr_t* lengths);
// Stores a reference with the write barrier; false when index is out of range.
bool SetScriptArrayElement(MonoArray* array, uintptr_t index, MonoObject* value);
MonoObject* GetScriptArrayElement(MonoArray* array, uintptr_t index);

// A vector of the class in the current domain; null for a null class.
MonoArray* CreateScriptArray(MonoClass* elementClass, uintptr_t length);
// Rank-2 and rank-3 arrays without lower bounds.
MonoArray* CreateScriptArray2D(uintptr_t length0, uintptr_t length1, MonoClass* elementClass);
MonoArray* CreateScriptArray3D(uintptr_t length0, uintptr_t length1, uintptr_t length2, MonoClass* elementClass);

// A string[] with NewMonoStringOrEmpty of each string.
MonoArray* StringVectorToScriptArray(const std::vector<LabeledString>& strings);

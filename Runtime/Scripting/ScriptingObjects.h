#pragma once
// Engine objects and native records as managed objects.
//
// An engine object's wrapper is made once and cached on the object, which
// keeps it alive and in place with a pinned GC handle; connecting happens
// under the object-table lock, so two threads that wrap one object at once
// end with one wrapper. A record wrapper (animation state, ID list) holds the
// record's address in its first field; the record holds a GC handle back.
//
// No function here logs or raises except MonoStringToTag.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/BaseClasses/ClassIDs.h"

class Object;

// Behaviours are wrapped only by their script instance.

// Null for null, for a behaviour without script instance and for a class
// with no managed counterpart.
MonoObject* ObjectToScriptObject(Object* object);
// A new, unconnected wrapper of the class mapped to the class id (the
// constructor does not run); null when none is mapped.
MonoObject* NewScriptObjectForClassID(int32_t classID);
// The wrapper in use for the object: an already cached one, else this one,
// now tied to the object.
MonoObject* ConnectScriptObject(MonoObject* wrapper, Object* object);
// One wrapper per object (null elements where ObjectToScriptObject gives null).
MonoArray* ObjectVectorToScriptArray(Object* const* objects, size_t count, MonoClass* elementClass);

// A record whose first field is the 32-bit GC handle of its wrapper.
// The handle is weak: a wrapper no script holds any more is collected and
// the next call makes a new one for the same record.
MonoObject* HandleRecordToScriptObject(void* record, MonoClass* klass);
// A pinned handle to a new, constructed wrapper of the record.
uint32_t CreatePinnedScriptWrapper(void* record, MonoClass* klass);

// The GUI runtime's ID list and its managed IDList.
struct ScriptIDListRecord
{
  int32_t value = 0;
  dynamic_array<int32_t> ids;
  uint32_t handle = 0;
};
// Cuts the managed IDList off its record and releases it.
void FreeScriptWrapperHandle(ScriptIDListRecord* record);
// Clears the native pointer of the wrapper a record's handle names (when it
// still lives) and frees the handle; 0 afterwards.
void FreeScriptWrapperHandle(uint32_t& handle);

// Deletes the object under the object-table lock; null does nothing.
void UnloadObjectFromScript(Object* object);
// A built-in resource of that name whose class derives from the type; else null.
MonoObject* GetBuiltinResourceForType(MonoReflectionType* type, MonoString* name);
// The native class that stands for a managed class: the nearest engine class
// (itself or a parent) whose name is a registered class; -1 when none.
int32_t NativeClassIDForMonoClass(MonoClass* klass);

// The tag number of a defined tag; raises "Tag: %s is not defined!" otherwise.
// Bindings only (it raises).
int32_t MonoStringToTag(MonoString* name);

// True only for a boxed Boolean holding true.
bool IsBoxedTrue(MonoObject* object);
// An engine-assembly class that is not a MonoBehaviour.
bool IsEngineNonBehaviourClass(MonoClass* klass);
// The items array field of a core-library List<T>, else null.
MonoClassField* GetGenericListItemsField(int32_t typeCode, MonoType* type);

MonoClass* ScriptTypeToMonoClass(MonoReflectionType* type);
LabeledString GetMonoClassName(MonoClass* klass);
LabeledString GetMonoClassNamespace(MonoClass* klass);
MonoClass* GetMonoClassParent(MonoClass* klass);

// The object model's GC-handle and wrapper hooks, served by the running
// runtime; installed when the runtime starts, the defaults put back when it
// shuts down.
void InstallObjectScriptingHooks();
void RemoveObjectScriptingHooks();

#pragma once
// Where the managed wrappers keep the native side's data. A wrapper of an
// engine object holds the object's instance id (32-bit) and then the cached
// native pointer (pointer-sized); a wrapper of a native record holds the
// record's address in one pointer-sized field. The offsets are read from the
// runtime after every assembly load, never assumed, and checked: an engine
// assembly whose layout differs is reported and its wrappers resolve to
// nothing, so bindings raise instead of reading the wrong bytes.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

class Object;
struct CommonScriptingClasses;

struct ScriptingWrapperLayout
{
  uint32_t instanceIDOffset;   // BrimoEngine.Object.m_InstanceID
  uint32_t cachedPtrOffset;    // BrimoEngine.Object.m_CachedPtr
  uint32_t nativePtrOffset;    // m_Ptr of the native-record wrappers
  bool valid;
};

const ScriptingWrapperLayout& GetScriptingWrapperLayout();

// Whether a record wrapper class holds its native pointer as a pointer-sized
// m_Ptr right after the object header, where the bindings read it.
bool HasWrapperNativePtrLayout(MonoClass* klass);

// Reads and checks the offsets from the loaded engine classes; false (with an
// error logged) when the engine assembly's wrappers do not have the layout.
bool ReadScriptingWrapperLayout(const CommonScriptingClasses& classes);
// Forgets the layout (no engine assembly).
void ClearScriptingWrapperLayout();

// Wrapper fields; 0 and null for a null wrapper or while no layout is known.
int32_t GetWrapperInstanceID(MonoObject* wrapper);
Object* GetWrapperCachedPtr(MonoObject* wrapper);
void SetWrapperCachedPtr(MonoObject* wrapper, Object* object);
void SetWrapperInstanceID(MonoObject* wrapper, int32_t instanceID);
void* GetWrapperNativePtr(MonoObject* wrapper);
void SetWrapperNativePtr(MonoObject* wrapper, void* record);
// For finalizers: takes a record's native pointer (its "m_Ptr") and leaves
// null there. The finalizer thread may run while the main thread reloads the
// assemblies and re-reads the layout, so the field is reached through the
// runtime, not through the layout the main thread owns.
void* TakeWrapperNativePtrInFinalizer(MonoObject* wrapper);

// The engine object behind a wrapper: the cached pointer when set, else the
// instance id resolved (found or loaded); either way checked against the class.
// Null for a null wrapper or a gone object.
Object* ResolveWrapperObject(MonoObject* wrapper, int32_t classID);

// For bindings: the object of class T behind self, or NullReferenceException.
template<class T>
T* ScriptingObjectToObject(MonoObject* self);

#include "Runtime/Scripting/ScriptingExceptions.h"

template<class T>
T* ScriptingObjectToObject(MonoObject* self)
{
  if (self == nullptr)
    RaiseNullReferenceException();
  Object* object = ResolveWrapperObject(self, T::kClassID);
  if (object == nullptr)
    RaiseNullReferenceException();
  return static_cast<T*>(object);
}

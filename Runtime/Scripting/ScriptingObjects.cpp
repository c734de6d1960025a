/*
 * Moves between native objects, plain records and their managed wrappers, and answers questions
 * about managed classes for the bindings. For an engine object, WrapperFor tries the cached
 * wrapper, then allocates one from the class-id table and hands it to ConnectScriptObject, which
 * settles under the lock which wrapper counts. Records take another path: their wrapper is reached
 * through a GC handle, weak or pinned, and holds the record's address. The hooks at the end let
 * the object model reach the runtime's GC, so they have to be installed before it needs real
 * handles.
 */
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectHooks.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"

#include <cstring>

namespace
{

  MonoObject* AsMono(ScriptingObjectPtr object) { return reinterpret_cast<MonoObject*>(object); }
  ScriptingObjectPtr AsScripting(MonoObject* object) { return reinterpret_cast<ScriptingObjectPtr>(object); }

  // The record comes as an untyped address, so its first four bytes are copied out instead of
  // being read through a cast pointer.
  uint32_t ReadHandle(const void* record)
  {
    uint32_t handle;
    memcpy(&handle, record, sizeof(handle));
    return handle;
  }

  void WriteHandle(void* record, uint32_t handle)
  {
    memcpy(record, &handle, sizeof(handle));
  }

  // The object model's hooks, served by the runtime.
  uint32_t HookGCHandleNew(ScriptingObjectPtr object, bool pinned) { return mono_gchandle_new(AsMono(object), pinned); }
  ScriptingObjectPtr HookGCHandleTarget(uint32_t handle) { return AsScripting(mono_gchandle_get_target(handle)); }
  uint32_t HookGCHandleWeakref(ScriptingObjectPtr object, bool track) { return mono_gchandle_new_weakref(AsMono(object), track); }
  void HookGCHandleFree(uint32_t handle) { mono_gchandle_free(handle); }
  void HookClearWrapper(ScriptingObjectPtr wrapper) { SetWrapperCachedPtr(AsMono(wrapper), nullptr); }
  // Naming the highest generation makes this a full collection, not just one of the young objects.
  void HookCollectGarbage() { mono_gc_collect(mono_gc_max_generation()); }

  // The object's wrapper as ObjectToScriptObject makes it.
  MonoObject* WrapperFor(Object* object)
  {
    if (object == nullptr)
      return nullptr;
    // This first look takes no lock here; ConnectScriptObject looks again under the lock, so a
    // wrapper cached in between still wins.
    if (ScriptingObjectPtr cached = object->GetCachedScriptObject())
      return AsMono(cached);
    const int32_t classID = object->GetClassID();
    // A behaviour that reaches this point has no cached wrapper. One made here from the class id
    // would not belong to a script instance, so null is the answer.
    if (classID == kMonoBehaviourClassID)
      return nullptr;
    MonoObject* wrapper = NewScriptObjectForClassID(classID);
    return wrapper != nullptr ? ConnectScriptObject(wrapper, object) : nullptr;
  }
}

MonoObject* ObjectToScriptObject(Object* object)
{
  return WrapperFor(object);
}

MonoObject* NewScriptObjectForClassID(int32_t classID)
{
  MonoVTable* const* table = GetPublishedClassIDToVTableTable();
  // The sign is tested before the cast, because -1 as size_t would be a huge index. With a count
  // of 300, ids 0 to 299 pass and 300 gives null.
  if (table == nullptr || classID < 0 || size_t(classID) >= GetPublishedClassIDToVTableCount())
    return nullptr;
  MonoVTable* vtable = table[classID];
  return vtable != nullptr ? mono_object_new_alloc_specific(vtable) : nullptr;
}

MonoObject* ConnectScriptObject(MonoObject* wrapper, Object* object)
{
  if (wrapper == nullptr || object == nullptr)
    return nullptr;
  ObjectTableAutoLock lock;
  // When another thread connected its wrapper first, that one is returned and the wrapper passed
  // in stays unconnected. Callers must therefore go on with the result, not with their argument.
  if (ScriptingObjectPtr cached = object->GetCachedScriptObject())
    return AsMono(cached);
  // Pointer and instance id are filled in before the object caches the wrapper, so nobody can
  // fetch it from the cache half set up.
  SetWrapperCachedPtr(wrapper, object);
  SetWrapperInstanceID(wrapper, object->GetInstanceID());
  object->SetCachedScriptObject(AsScripting(wrapper));
  return wrapper;
}

MonoArray* ObjectVectorToScriptArray(Object* const* objects, size_t count, MonoClass* elementClass)
{
  if (!ScriptArrayLayoutConfirmed())
    return nullptr;
  MonoArray* array = CreateScriptArray(elementClass, count);
  // A failed array creation skips the loop and null is returned. Objects without a wrapper leave a
  // null element, so indices still match the input.
  for (size_t i = 0; array != nullptr && i < count; ++i)
    SetScriptArrayElement(array, i, WrapperFor(objects[i]));
  return array;
}

MonoObject* HandleRecordToScriptObject(void* record, MonoClass* klass)
{
  if (record == nullptr)
    return nullptr;
  // Handle 0 means the record has no wrapper yet. A nonzero handle whose target is gone is freed
  // and zeroed before the new allocation, so a failure further down cannot leave a freed handle in
  // the record.
  if (const uint32_t handle = ReadHandle(record))
  {
    if (MonoObject* target = mono_gchandle_get_target(handle))
      return target;
    mono_gchandle_free(handle);
    WriteHandle(record, 0);
  }
  MonoObject* wrapper = MonoManager::NewScriptObject(klass);
  if (wrapper == nullptr)
    return nullptr;
  // The false argument means no tracking of resurrection: once the wrapper is found unreachable,
  // the handle gives null even if a finalizer still has to run.
  WriteHandle(record, mono_gchandle_new_weakref(wrapper, false));
  SetWrapperNativePtr(wrapper, record);
  return wrapper;
}

uint32_t CreatePinnedScriptWrapper(void* record, MonoClass* klass)
{
  MonoObject* wrapper = MonoManager::NewScriptObject(klass);
  if (wrapper == nullptr)
    return 0;
  // The constructor runs before the record's address is stored, so nothing it writes to the fields
  // can replace that address. The record is not given the handle here; the caller must keep the
  // result and free it later.
  mono_runtime_object_init(wrapper);
  SetWrapperNativePtr(wrapper, record);
  return mono_gchandle_new(wrapper, true);
}

void FreeScriptWrapperHandle(ScriptIDListRecord* record)
{
  if (record != nullptr)
    FreeScriptWrapperHandle(record->handle);
}

void FreeScriptWrapperHandle(uint32_t& handle)
{
  if (handle == 0)
    return;
  // The wrapper can only be reached through the handle, so its pointer is cleared before the
  // handle is freed. Scripts that still hold the wrapper then find null instead of the old record
  // address. Zeroing the caller's variable makes a second call do nothing.
  if (MonoObject* target = mono_gchandle_get_target(handle))
    SetWrapperNativePtr(target, nullptr);
  mono_gchandle_free(handle);
  handle = 0;
}

void UnloadObjectFromScript(Object* object)
{
  DeleteObjectLocked(object);
}

int32_t NativeClassIDForMonoClass(MonoClass* klass)
{
  MonoManager* manager = GetMonoManager();
  MonoImage* engine = manager != nullptr ? manager->GetEngineImage() : nullptr;
  for (; klass != nullptr && engine != nullptr; klass = mono_class_get_parent(klass))
  {
    // Classes of other assemblies are stepped over even if their name matches a registered one.
    // For a game script Enemy derived from MonoBehaviour, Enemy is skipped and the name
    // MonoBehaviour is looked up next.
    if (mono_class_get_image(klass) != engine)
      continue;
    const int32_t classID = ClassIdFromName(mono_class_get_name(klass));
    if (classID >= 0)
      return classID;
  }
  return -1;
}

MonoObject* GetBuiltinResourceForType(MonoReflectionType* type, MonoString* name)
{
  MonoClass* klass = ScriptTypeToMonoClass(type);
  const int32_t classID = NativeClassIDForMonoClass(klass);
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  // A null type ends here as well, since it yields a null class and thus -1, so the class
  // comparison below always has a class.
  if (classID < 0 || hooks.getBuiltinResource == nullptr)
    return nullptr;
  MonoObject* wrapper = ObjectToScriptObject(hooks.getBuiltinResource(classID, MonoStringToUtf8String(name).c_str()));
  if (wrapper == nullptr)
    return nullptr;
  MonoClass* found = mono_object_get_class(wrapper);
  // The look-up used the nearest engine class, which can be wider than the type asked for. If a
  // script class derives from an engine class, a resource of that engine class is found but does
  // not fit, and the result is null.
  return found == klass || mono_class_is_subclass_of(found, klass, false) ? wrapper : nullptr;
}

int32_t MonoStringToTag(MonoString* name)
{
  const LabeledString text = MonoStringToStdString(name);
  const int32_t tag = TagNameToId(text);
  if (tag < 0)
    RaiseEngineException("Tag: %s is not defined!", text.c_str());
  return tag;
}

bool IsBoxedTrue(MonoObject* object)
{
  if (object == nullptr)
    return false;
  MonoClass* klass = mono_object_get_class(object);
  // The type is checked before unboxing because the unboxed address says nothing about its
  // contents. A boxed integer 1 gives false here, although its bytes could read as true.
  if (mono_type_get_type(mono_class_get_type(klass)) != kMonoTypeBoolean)
    return false;
  return *static_cast<const uint8_t*>(mono_object_unbox(object)) != 0;
}

bool IsEngineNonBehaviourClass(MonoClass* klass)
{
  MonoManager* manager = GetMonoManager();
  if (klass == nullptr || manager == nullptr || manager->GetEngineImage() == nullptr)
    return false;
  if (mono_class_get_image(klass) != manager->GetEngineImage())
    return false;
  MonoClass* behaviour = manager->GetCommonClasses().monoBehaviour;
  // When the MonoBehaviour class is not known, each class of the engine assembly counts as a
  // non-behaviour.
  return behaviour == nullptr || !mono_class_is_subclass_of(klass, behaviour, false);
}

MonoClassField* GetGenericListItemsField(int32_t typeCode, MonoType* type)
{
  if (typeCode != kMonoTypeGenericInstance || type == nullptr)
    return nullptr;
  MonoClass* klass = mono_class_from_mono_type(type);
  // The name alone is not enough: a List`1 defined in another assembly may have other fields, so
  // the class must also come from the core library.
  if (klass == nullptr || strcmp(mono_class_get_name(klass), "List`1") != 0 ||
      mono_class_get_image(klass) != mono_get_corlib())
    return nullptr;
  // The iterator keeps the position between the two calls, so the second returns the second
  // declared field. The items array is picked by that position, not by name, and depends on the
  // core library's field order.
  void* iterator = nullptr;
  MonoClassField* first = mono_class_get_fields(klass, &iterator);
  return first != nullptr ? mono_class_get_fields(klass, &iterator) : nullptr;
}

MonoClass* ScriptTypeToMonoClass(MonoReflectionType* type)
{
  if (type == nullptr)
    return nullptr;
  MonoType* described = mono_reflection_type_get_type(type);
  return described != nullptr ? mono_class_from_mono_type(described) : nullptr;
}

LabeledString GetMonoClassName(MonoClass* klass)
{
  return klass != nullptr ? LabeledString(mono_class_get_name(klass)) : LabeledString();
}

LabeledString GetMonoClassNamespace(MonoClass* klass)
{
  return klass != nullptr ? LabeledString(mono_class_get_namespace(klass)) : LabeledString();
}

MonoClass* GetMonoClassParent(MonoClass* klass)
{
  return klass != nullptr ? mono_class_get_parent(klass) : nullptr;
}

void InstallObjectScriptingHooks()
{
  // The hooks are matched by position. HookGCHandleNew and HookGCHandleWeakref have the same
  // signature, so swapping them would still compile but turn strong handles into weak ones.
  SetObjectScriptingHooks(ObjectScriptingHooks{HookGCHandleNew, HookGCHandleTarget, HookGCHandleWeakref,
                                               HookGCHandleFree, HookClearWrapper, HookCollectGarbage});
}

void RemoveObjectScriptingHooks()
{
  SetObjectScriptingHooks(ObjectScriptingHooks{});
}

/*
 * Finds out where the managed wrappers keep their instance id and native pointers, and reads and
 * writes those fields directly in the object's memory. ReadScriptingWrapperLayout has to succeed
 * first: it checks the fields against the expected positions and only then publishes the shared
 * layout. Until then, and after a clear, the getters answer 0 or null and the setters do nothing.
 * The finalizer path looks its field up by itself and does not depend on the shared layout.
 */
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Threads/ThreadSanitizerBuild.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstring>


namespace
{
  ScriptingWrapperLayout gLayout = {0, 0, 0, false};

  // The alignment must be a power of two. AlignUp(20, 8) computes 27 & ~7, which is 24.
  constexpr uint32_t AlignUp(uint32_t value, uint32_t alignment)
  {
    return (value + alignment - 1) & ~(alignment - 1);
  }

  // The field's offset when the class has it with that type; else 0.
  uint32_t FieldOffset(MonoClass* klass, const char* name, int32_t type)
  {
    // 0 can stand for "not found" because an instance field's offset lies past the object header.
    // The type test rejects a field that has the right name but another width.
    MonoClassField* field = mono_class_get_field_from_name(klass, name);
    if (field == nullptr || mono_type_get_type(mono_field_get_type(field)) != type)
      return 0;
    return mono_field_get_offset(field);
  }

  // AnimationEvent's source flag; the event bindings read it there.
  constexpr uint32_t kEventSourceOffset = kManagedObjectHeaderSize + sizeof(void*);

  // Clears the layout as well, so each failed check leaves the accessors switched off.
  bool LayoutError(const char* className, const char* what)
  {
    ErrorString(FormatString("The engine assembly's %s does not have the wrapper layout the player needs: %s", className, what).c_str());
    ClearScriptingWrapperLayout();
    return false;
  }

  // Copies the bytes with memcpy, which avoids alignment and aliasing assumptions about the
  // managed memory.
  template<class T>
  T ReadField(MonoObject* wrapper, uint32_t offset)
  {
    T value;
    memcpy(&value, reinterpret_cast<const char*>(wrapper) + offset, sizeof(T));
    return value;
  }

  template<class T>
  void WriteField(MonoObject* wrapper, uint32_t offset, T value)
  {
    memcpy(reinterpret_cast<char*>(wrapper) + offset, &value, sizeof(T));
  }

  // A record wrapper's native pointer is the hand-off between the threads
  // that write the record (the main thread, the preload thread reading script
  // fields) and the finalizer thread that frees it: release on every store,
  // acquire on every load.
  std::atomic_ref<void*> NativePtrField(MonoObject* wrapper, uint32_t offset)
  {
    // atomic_ref needs a pointer-aligned address; a field directly after the object header meets
    // that.
    return std::atomic_ref<void*>(*reinterpret_cast<void**>(reinterpret_cast<char*>(wrapper) + offset));
  }
}

const ScriptingWrapperLayout& GetScriptingWrapperLayout()
{
  return gLayout;
}

void ClearScriptingWrapperLayout()
{
  gLayout = ScriptingWrapperLayout{0, 0, 0, false};
}

// Independent of the shared layout, so it can be used while that is still being checked.
bool HasWrapperNativePtrLayout(MonoClass* klass)
{
  return klass != nullptr && FieldOffset(klass, "m_Ptr", kMonoTypeNativeInt) == kManagedObjectHeaderSize;
}

bool ReadScriptingWrapperLayout(const CommonScriptingClasses& classes)
{
  // Cleared first, so offsets from a previously loaded assembly cannot outlive a failed check.
  ClearScriptingWrapperLayout();
  if (classes.engineObject == nullptr)
    return LayoutError("Object", "the class is missing");

  const uint32_t instanceID = FieldOffset(classes.engineObject, "m_InstanceID", kMonoTypeInt32);
  const uint32_t cachedPtr = FieldOffset(classes.engineObject, "m_CachedPtr", kMonoTypeNativeInt);
  if (instanceID != kManagedObjectHeaderSize)
    return LayoutError("Object", "a 32-bit m_InstanceID right after the object header");
  // With a 16-byte header and 8-byte pointers, the id is at 16 and ends at 20, so the cached
  // pointer is expected at 24.
  if (cachedPtr != AlignUp(instanceID + sizeof(int32_t), sizeof(void*)))
    return LayoutError("Object", "a pointer-sized m_CachedPtr right after m_InstanceID");

  const struct
  {
    MonoClass* klass;
    const char* name;
  } records[] = {
    {classes.coroutine, "Coroutine"},           {classes.asyncOperation, "AsyncOperation"},
    {classes.animationState, "AnimationState"}, {classes.animationCurve, "AnimationCurve"},
    {classes.animationEvent, "AnimationEvent"}, {classes.guiStyle, "GUIStyle"},
    {classes.idList, "IDList"},                 {classes.bitStream, "BitStream"},
    {classes.www, "WWW"},
  };
  for (const auto& record : records)
  {
    // A class that is absent is accepted; one that is present must have its pointer in the
    // expected place.
    if (record.klass != nullptr && !HasWrapperNativePtrLayout(record.klass))
      return LayoutError(record.name, "a pointer-sized m_Ptr right after the object header");
  }
  // The event wrapper's source flag follows its pointer.
  if (classes.animationEvent != nullptr &&
      FieldOffset(classes.animationEvent, "m_Source", kMonoTypeInt32) != kEventSourceOffset)
    return LayoutError("AnimationEvent", "a 32-bit m_Source right after m_Ptr");
  // Record wrappers the common table does not list whose pointer native code
  // reads all the same.
  MonoImage* engineImage = mono_class_get_image(classes.engineObject);
  for (const char* name : {"MaterialPropertyBlock", "NavMeshPath"})
  {
    MonoClass* klass = mono_class_from_name(engineImage, "BrimoEngine", name);
    if (klass != nullptr && !HasWrapperNativePtrLayout(klass))
      return LayoutError(name, "a pointer-sized m_Ptr right after the object header");
  }

  // The last step, after all checks, because the valid flag is what enables the accessors.
  gLayout = ScriptingWrapperLayout{instanceID, cachedPtr, kManagedObjectHeaderSize, true};
  return true;
}

int32_t GetWrapperInstanceID(MonoObject* wrapper)
{
  // 0 is also the id that means no object, so callers handle a null wrapper and a missing layout
  // alike.
  return wrapper != nullptr && gLayout.valid ? ReadField<int32_t>(wrapper, gLayout.instanceIDOffset) : 0;
}

Object* GetWrapperCachedPtr(MonoObject* wrapper)
{
  return wrapper != nullptr && gLayout.valid ? ReadField<Object*>(wrapper, gLayout.cachedPtrOffset) : nullptr;
}

void SetWrapperCachedPtr(MonoObject* wrapper, Object* object)
{
  if (wrapper != nullptr && gLayout.valid)
    WriteField<Object*>(wrapper, gLayout.cachedPtrOffset, object);
}

void SetWrapperInstanceID(MonoObject* wrapper, int32_t instanceID)
{
  if (wrapper != nullptr && gLayout.valid)
    WriteField<int32_t>(wrapper, gLayout.instanceIDOffset, instanceID);
}

void* GetWrapperNativePtr(MonoObject* wrapper)
{
  return wrapper != nullptr && gLayout.valid ? NativePtrField(wrapper, gLayout.nativePtrOffset).load(std::memory_order_acquire)
                                             : nullptr;
}

void SetWrapperNativePtr(MonoObject* wrapper, void* record)
{
  if (wrapper != nullptr && gLayout.valid)
  {
    // Comes before the store: once the pointer is published, another thread may take the record.
    ShowHandOffToThreadSanitizer(record);
    NativePtrField(wrapper, gLayout.nativePtrOffset).store(record, std::memory_order_release);
  }
}

// Moves ownership of the record to the caller: the exchange leaves null behind, so a second call
// on the same wrapper gets null and the record cannot be taken twice.
void* TakeWrapperNativePtrInFinalizer(MonoObject* wrapper)
{
  // Looks the field up in the wrapper's own class, so a record can still be taken after the shared
  // layout was cleared.
  MonoClassField* field = wrapper != nullptr ? mono_class_get_field_from_name(mono_object_get_class(wrapper), "m_Ptr") : nullptr;
  if (field == nullptr || mono_type_get_type(mono_field_get_type(field)) != kMonoTypeNativeInt)
    return nullptr;
  // Acquires what the last thread to publish the record (SetWrapperNativePtr)
  // wrote into it before.
  void* record = nullptr;
  {
    [[maybe_unused]] ManagedAccessUnseenByThreadSanitizer unseen;
    record = NativePtrField(wrapper, mono_field_get_offset(field)).exchange(nullptr, std::memory_order_acq_rel);
  }
  ShowTakeOverToThreadSanitizer(record);
  return record;
}

Object* ResolveWrapperObject(MonoObject* wrapper, int32_t classID)
{
  if (wrapper == nullptr || !gLayout.valid)
    return nullptr;
  // The cached pointer skips the lookup, not the class test: a wrapper of
  // another class must not reach a binding as the wrong type.
  Object* object = GetWrapperCachedPtr(wrapper);
  // The fallback may load the object. The pointer found is not stored in the wrapper here, so a
  // later call repeats the lookup.
  if (object == nullptr)
    object = FindOrLoadObject(GetWrapperInstanceID(wrapper));
  // Asking for Object accepts any object, so the derivation test is skipped for it.
  if (object == nullptr || (classID != Object::kClassID && !object->IsDerivedFrom(classID)))
    return nullptr;
  return object;
}

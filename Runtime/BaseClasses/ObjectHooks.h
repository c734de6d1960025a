#pragma once
// Services the object model needs from subsystems that sit above it: the
// scripting runtime (handles that tie an engine object to its managed twin)
// and the persistent manager (reading an object on demand, detaching it from
// its file, converting references). Those subsystems live in libraries that
// link against this one, so they fill these tables when they start; until
// then the defaults do the least that is correct for a process with no
// managed runtime and no open files.

#include <cstdint>

class Object;

// Opaque managed object: the scripting host knows its layout.
struct ScriptingObject;
typedef ScriptingObject* ScriptingObjectPtr;

struct ObjectScriptingHooks
{
  // GC handle on a managed object; pinned keeps it from moving.
  uint32_t (*gchandleNew)(ScriptingObjectPtr object, bool pinned);
  // The handle's target, null once collected.
  ScriptingObjectPtr (*gchandleGetTarget)(uint32_t handle);
  uint32_t (*gchandleNewWeakref)(ScriptingObjectPtr object, bool trackResurrection);
  void (*gchandleFree)(uint32_t handle);
  // Writes 0 into the wrapper's native-object pointer, so a script that still
  // holds the wrapper sees a destroyed object instead of a dangling pointer.
  void (*clearWrapperNativePointer)(ScriptingObjectPtr wrapper);
  // A collection of the managed heap over all generations (the unloader of
  // unused assets runs it between weakening and strengthening the links).
  void (*collectGarbage)();
};

// Serialized form of a reference: file-relative pair.
struct SerializedObjectRef
{
  int32_t fileID;
  int32_t pathID;
};

struct ObjectPersistenceHooks
{
  // Reads the object with a positive id from its file; null when none.
  Object* (*readObject)(int32_t instanceID);
  // The same from a thread other than the main thread.
  Object* (*readObjectThreaded)(int32_t instanceID);
  // Whether the persistent manager can produce the object.
  bool (*isObjectAvailable)(int32_t instanceID);
  // Mode 1: the object is deleted and never read again; mode 0: unloaded and
  // readable later. Clears the live object's persistent flag.
  void (*detachObjectFromFile)(int32_t instanceID, int32_t mode);
  SerializedObjectRef (*instanceIdToSerializedRef)(int32_t instanceID);
  int32_t (*serializedRefToInstanceId)(SerializedObjectRef ref);
};

// Replace the whole table; a null entry restores that entry's default.
void SetObjectScriptingHooks(const ObjectScriptingHooks& hooks);
const ObjectScriptingHooks& GetObjectScriptingHooks();
void SetObjectPersistenceHooks(const ObjectPersistenceHooks& hooks);
const ObjectPersistenceHooks& GetObjectPersistenceHooks();

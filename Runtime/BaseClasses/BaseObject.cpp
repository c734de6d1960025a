/*
 * Keeps the table that maps instance ids to live objects, and takes objects from registration to
 * deletion together with the link to their managed wrapper. The managed runtime and the file layer
 * are reached through two tables of function pointers, which hold defaults until others are
 * installed. An object enters the id table under a fresh negative id or the id it already carries,
 * and its destructor takes that entry out again. Table changes belong under the object-table lock,
 * while main-thread lookups go without it. CreateInstanceIdMap has to run before the first
 * registration, which uses the map without a null check.
 */
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Thread.h"

namespace ObjectInternal
{
InstanceIdMap* gInstanceIdMap = nullptr;
}

namespace
{
// Run-time ids count down from here by 2: the first is -12.
int32_t gRuntimeInstanceIdCounter = -10;
constexpr int32_t kReservedRuntimeInstanceIds = -10000;

// Only stored and reported here: the deletion functions below do not consult it, so a caller has
// to ask before deleting.
bool gImmediateDestroyForbidden = false;

// A function-local static is built on first use, so the lock also works for code that runs during
// static initialisation.
Mutex& ObjectTableLock()
{
  static Mutex lock;
  return lock;
}

// Erases the object's entry under the id it has now, only when the entry is
// the object's own: an object whose id was refused because another object
// holds it must not unregister that other object.
void EraseOwnInstanceIdEntry(const Object* object)
{
  InstanceIdMap* map = ObjectInternal::gInstanceIdMap;
  if (map == nullptr)
    return;
  InstanceIdMap::iterator it = map->Find(object->GetInstanceID());
  if (it != map->end() && it->second == object)
    map->Erase(object->GetInstanceID());
}

// --- Hook defaults: no managed runtime, no open files ----------------------

uint32_t NoGCHandleNew(ScriptingObjectPtr, bool) { return 0; }
ScriptingObjectPtr NoGCHandleTarget(uint32_t) { return nullptr; }
uint32_t NoGCHandleWeakref(ScriptingObjectPtr, bool) { return 0; }
void NoGCHandleFree(uint32_t) {}
void NoClearWrapper(ScriptingObjectPtr) {}
void NoCollectGarbage() {}

Object* NoReadObject(int32_t) { return nullptr; }
bool NoObjectAvailable(int32_t) { return false; }
// With no file to detach from, dropping the persistent flag is all that is left to do. An id
// without a live object is ignored.
void DetachWithoutFiles(int32_t instanceID, int32_t)
{
  if (Object* object = FindObjectById(instanceID))
    object->SetIsPersistent(false);
}
SerializedObjectRef NoSerializedRef(int32_t) { return SerializedObjectRef{0, 0}; }
int32_t NoInstanceIdFromRef(SerializedObjectRef) { return 0; }

const ObjectScriptingHooks kDefaultScriptingHooks = {
  NoGCHandleNew, NoGCHandleTarget, NoGCHandleWeakref, NoGCHandleFree, NoClearWrapper, NoCollectGarbage};
// The entries are positional and must follow the field order of ObjectPersistenceHooks.
// NoReadObject fills both read slots, so by default an id missing from the table loads as null on
// either thread path.
const ObjectPersistenceHooks kDefaultPersistenceHooks = {
  NoReadObject, NoReadObject, NoObjectAvailable, DetachWithoutFiles, NoSerializedRef, NoInstanceIdFromRef};

ObjectScriptingHooks gScriptingHooks = kDefaultScriptingHooks;
ObjectPersistenceHooks gPersistenceHooks = kDefaultPersistenceHooks;

// Keeps each hook non-null, which is why the rest of the code calls hooks without testing them.
template<class F>
void TakeOrDefault(F& target, F given, F fallback)
{
  target = given != nullptr ? given : fallback;
}

// The label is copied out first because the object's fields may not be read once its destructor
// has run. Passing 0 keeps DeletingDestructor from freeing the memory a second time.
void DestroyAndFree(Object* object)
{
  const MemLabelId label = object->GetMemoryLabel();
  object->DeletingDestructor(0);
  FreeWithLabel(object, label);
}
}

// Replaces the whole table: a hook left null goes back to its default, not to the one installed
// before.
void SetObjectScriptingHooks(const ObjectScriptingHooks& hooks)
{
  const ObjectScriptingHooks& d = kDefaultScriptingHooks;
  TakeOrDefault(gScriptingHooks.gchandleNew, hooks.gchandleNew, d.gchandleNew);
  TakeOrDefault(gScriptingHooks.gchandleGetTarget, hooks.gchandleGetTarget, d.gchandleGetTarget);
  TakeOrDefault(gScriptingHooks.gchandleNewWeakref, hooks.gchandleNewWeakref, d.gchandleNewWeakref);
  TakeOrDefault(gScriptingHooks.gchandleFree, hooks.gchandleFree, d.gchandleFree);
  TakeOrDefault(gScriptingHooks.clearWrapperNativePointer, hooks.clearWrapperNativePointer, d.clearWrapperNativePointer);
  TakeOrDefault(gScriptingHooks.collectGarbage, hooks.collectGarbage, d.collectGarbage);
}

const ObjectScriptingHooks& GetObjectScriptingHooks() { return gScriptingHooks; }

void SetObjectPersistenceHooks(const ObjectPersistenceHooks& hooks)
{
  const ObjectPersistenceHooks& d = kDefaultPersistenceHooks;
  TakeOrDefault(gPersistenceHooks.readObject, hooks.readObject, d.readObject);
  TakeOrDefault(gPersistenceHooks.readObjectThreaded, hooks.readObjectThreaded, d.readObjectThreaded);
  TakeOrDefault(gPersistenceHooks.isObjectAvailable, hooks.isObjectAvailable, d.isObjectAvailable);
  TakeOrDefault(gPersistenceHooks.detachObjectFromFile, hooks.detachObjectFromFile, d.detachObjectFromFile);
  TakeOrDefault(gPersistenceHooks.instanceIdToSerializedRef, hooks.instanceIdToSerializedRef, d.instanceIdToSerializedRef);
  TakeOrDefault(gPersistenceHooks.serializedRefToInstanceId, hooks.serializedRefToInstanceId, d.serializedRefToInstanceId);
}

const ObjectPersistenceHooks& GetObjectPersistenceHooks() { return gPersistenceHooks; }

// --- Object -------------------------------------------------------------------

Object::Object(MemLabelId label, ObjectCreationMode)
  : m_InstanceID(0), m_Flags(0), m_MemLabel(label), m_HideFlagsWord(0), m_ScriptHandle(0), m_CachedScriptObject(nullptr)
{
}

// The table entry goes first, while m_InstanceID still holds the id it is filed under; the id is
// zeroed last.
Object::~Object()
{
  EraseOwnInstanceIdEntry(this);
  SetCachedScriptObject(nullptr);
  // A weakened link (an object deleted between weakening and strengthening)
  // has a handle but no cached wrapper: its handle is freed too.
  if (m_ScriptHandle != 0)
  {
    gScriptingHooks.gchandleFree(m_ScriptHandle);
    m_ScriptHandle = 0;
  }
  m_InstanceID = 0;
}

void Object::DeletingDestructor(uint32_t flags)
{
  const MemLabelId label = m_MemLabel;
  this->~Object();
  if (flags & 1)
    FreeWithLabel(this, label);
}

// Clears bits 0..3 and keeps the marks above them: 0x1F4 becomes 0x1F0.
void Object::ResetReferencesAfterCopy()
{
  m_HideFlagsWord &= ~static_cast<uint32_t>(kHideFlagsMask);
}

// Replaces the low four bits only, so marks survive: word 0x1F3 with flags 4 becomes 0x1F4. Higher
// bits in flags are ignored.
void Object::SetHideFlags(uint32_t flags)
{
  m_HideFlagsWord = (m_HideFlagsWord & ~static_cast<uint32_t>(kHideFlagsMask)) | (flags & kHideFlagsMask);
}

void Object::SetIsPersistent(bool persistent)
{
  if (persistent)
    m_Flags |= kPersistentFlag;
  else
    m_Flags &= ~kPersistentFlag;
}

// A wrapper connects the link and null cuts it. Connecting overwrites m_ScriptHandle, so an
// earlier handle must be freed beforehand, as StrengthenScriptObjectHandle does. Cutting does
// nothing without a cached wrapper, so a weakened handle stays.
void Object::SetCachedScriptObject(ScriptingObjectPtr wrapper)
{
  if (wrapper != nullptr)
  {
    // The handle is written before the release store, so a thread that sees the wrapper through
    // the acquire load also sees its handle.
    m_ScriptHandle = gScriptingHooks.gchandleNew(wrapper, true);
    m_CachedScriptObject.store(wrapper, std::memory_order_release);
    return;
  }
  if (m_CachedScriptObject == nullptr)
    return;
  // The wrapper is written to while its handle still exists; freed earlier, the handle would no
  // longer keep the collector from taking it.
  gScriptingHooks.clearWrapperNativePointer(m_CachedScriptObject);
  gScriptingHooks.gchandleFree(m_ScriptHandle);
  m_ScriptHandle = 0;
  m_CachedScriptObject = nullptr;
}

// Lets the collector take the wrapper while this object lives on: the cached pointer is dropped
// and a weak handle remains, from which StrengthenScriptObjectHandle can restore the link.
void Object::WeakenScriptObjectHandle()
{
  if (m_ScriptHandle == 0)
    return;
  ScriptingObjectPtr target = gScriptingHooks.gchandleGetTarget(m_ScriptHandle);
  // Made before the strong handle is freed, while the target is still held.
  const uint32_t weak = gScriptingHooks.gchandleNewWeakref(target, true);
  if (m_CachedScriptObject != nullptr)
  {
    gScriptingHooks.clearWrapperNativePointer(m_CachedScriptObject);
    gScriptingHooks.gchandleFree(m_ScriptHandle);
    m_ScriptHandle = 0;
    m_CachedScriptObject = nullptr;
  }
  m_ScriptHandle = weak;
}

// False means there is no wrapper to return to, because there was no handle or the target was
// collected. The handle is then 0, so another call also gives false.
bool Object::StrengthenScriptObjectHandle()
{
  if (m_ScriptHandle == 0)
    return false;
  ScriptingObjectPtr target = gScriptingHooks.gchandleGetTarget(m_ScriptHandle);
  gScriptingHooks.gchandleFree(m_ScriptHandle);
  m_ScriptHandle = 0;
  if (target == nullptr)
    return false;
  SetCachedScriptObject(target);
  return true;
}

// --- Instance-id table --------------------------------------------------------

void CreateInstanceIdMap()
{
  if (ObjectInternal::gInstanceIdMap == nullptr)
    ObjectInternal::gInstanceIdMap = BRIMO_NEW(InstanceIdMap, kMemSTL)(InstanceIdMap::kDefaultBuckets);
}

void DestroyInstanceIdMap()
{
  BRIMO_DELETE(ObjectInternal::gInstanceIdMap, kMemSTL);
  // Nulled so that later lookups find nothing and objects destroyed after the table skip their
  // erasure.
  ObjectInternal::gInstanceIdMap = nullptr;
}

namespace
{
// A count per thread, not a flag, so an inner unlock does not hide an outer hold.
constinit thread_local int32_t tObjectTableHeld = 0;
}

void LockObjectTable()
{
  ObjectTableLock().Lock();
  ++tObjectTableHeld;
}

void UnlockObjectTable()
{
  --tObjectTableHeld;
  ObjectTableLock().Unlock();
}

bool ObjectTableHeldByThisThread() { return tObjectTableHeld > 0; }

// Takes the lock itself, for the lookup only. The returned pointer is not protected from deletion
// by another thread afterwards.
Object* FindObjectByIdLocked(int32_t instanceID)
{
  ObjectTableAutoLock lock;
  return FindObjectById(instanceID);
}

// Run-time ids such as -12 have no file behind them, so they and 0 never reach the read hook.
Object* LoadObjectById(int32_t instanceID)
{
  if (instanceID <= 0)
    return nullptr;
  return gPersistenceHooks.readObject(instanceID);
}

// The main thread looks up without the lock and then loads; other threads look up under it and use
// the threaded read hook. That hook runs after the lock is released, as the lock order requires.
Object* FindOrLoadObjectAnyThread(int32_t instanceID)
{
  if (CurrentThreadIsMainThread())
  {
    if (instanceID == 0)
      return nullptr;
    if (Object* object = FindObjectById(instanceID))
      return object;
    return LoadObjectById(instanceID);
  }
  if (Object* object = FindObjectByIdLocked(instanceID))
    return object;
  return gPersistenceHooks.readObjectThreaded(instanceID);
}

bool InstanceIdExists(int32_t instanceID)
{
  return FindObjectById(instanceID) != nullptr || gPersistenceHooks.isObjectAvailable(instanceID);
}

// Positions are kept: {-12, 40, 6} with only 40 live becomes {-12, 0, 6}, leaving the ids that
// have no object yet.
void ClearLiveInstanceIds(int32_t* ids, size_t count)
{
  for (size_t i = 0; i < count; ++i)
  {
    if (FindObjectById(ids[i]) != nullptr)
      ids[i] = 0;
  }
}

Object* AssignInstanceIdUnlocked(Object* object)
{
  // An object that has an id already is filed under the new one only: its
  // destructor erases the id it has then, so an entry left under the old id
  // would outlive the object.
  EraseOwnInstanceIdEntry(object);
  // Steps of 2 keep ids even: -12, then -14. The counter has no lock of its own, so the caller
  // must hold the table lock or run alone, or two objects could get one id.
  gRuntimeInstanceIdCounter -= 2;
  object->SetInstanceID(gRuntimeInstanceIdCounter);
  ObjectInternal::gInstanceIdMap->Insert(gRuntimeInstanceIdCounter, object);
  return object;
}

Object* AssignInstanceId(Object* object)
{
  ObjectTableAutoLock lock;
  return AssignInstanceIdUnlocked(object);
}

bool RegisterInstanceIdUnlocked(Object* object)
{
  return ObjectInternal::gInstanceIdMap->Insert(object->GetInstanceID(), object).second;
}

bool RegisterInstanceId(Object* object)
{
  ObjectTableAutoLock lock;
  return RegisterInstanceIdUnlocked(object);
}

void ReserveLowRuntimeInstanceIds()
{
  // Moves downwards only: from -500 the counter jumps to -10000 and the next id is -10002, while a
  // counter at -12000 stays, since raising it would hand out used ids again.
  if (gRuntimeInstanceIdCounter > kReservedRuntimeInstanceIds)
    gRuntimeInstanceIdCounter = kReservedRuntimeInstanceIds;
}

// --- Deletion -----------------------------------------------------------------

void DeleteObject(Object* object)
{
  if (object == nullptr)
    return;
  // Detached before the table lock is taken, because file-layer locks may not be acquired under
  // it.
  if (object->IsPersistent())
    gPersistenceHooks.detachObjectFromFile(object->GetInstanceID(), 1);
  DeleteObjectLocked(object);
}

// Takes the lock itself and holds it through the destructor, which erases the table entry. It does
// not detach a persistent object; DeleteObject and DestroyObjectById do that first.
void DeleteObjectLocked(Object* object)
{
  if (object == nullptr)
    return;
  ObjectTableAutoLock lock;
  DestroyAndFree(object);
}

// Takes no lock, so the caller must hold it or run alone while the destructor changes the table.
void DeleteObjectUnlocked(Object* object)
{
  if (object == nullptr)
    return;
  DestroyAndFree(object);
}

void DestroyObjectById(int32_t instanceID)
{
  // Detaches by id even when no live object has it, and before the lookup, so the table lock is
  // not yet held.
  gPersistenceHooks.detachObjectFromFile(instanceID, 0);
  if (Object* object = FindObjectById(instanceID))
    DeleteObjectLocked(object);
}

void SetImmediateDestroyForbidden(bool forbidden) { gImmediateDestroyForbidden = forbidden; }
bool IsImmediateDestroyForbidden() { return gImmediateDestroyForbidden; }

SerializedObjectRef InstanceIdToSerializedRef(int32_t instanceID)
{
  return gPersistenceHooks.instanceIdToSerializedRef(instanceID);
}

int32_t SerializedRefToInstanceId(SerializedObjectRef ref)
{
  return gPersistenceHooks.serializedRefToInstanceId(ref);
}

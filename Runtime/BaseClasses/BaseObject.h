#pragma once
// Object: the base of every engine class. An object carries its signed
// instance id (negative for objects made at run time, positive for objects
// read from files, always even), the persistent flag, the memory label it was
// allocated with, the hide flags and the link to its managed twin.
//
// Every live object is entered in the one InstanceIdMap and found by id;
// references between objects are ids (PPtr) or lazily resolved words
// (LazyObjectRef), never raw pointers kept across frames.
//
// Classes are made through the class registry (ClassRegistry.h) by class id;
// each class declares its id and base with BRIMO_OBJECT_CLASS.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/InstanceIdMap.h"
#include "Runtime/BaseClasses/ObjectHooks.h"

// The six visitors that walk an object's serialized fields.
class SafeBinaryRead;
class SwappedStreamReadTransfer;
class TypeTreeTransfer;
class RemapReferencesTransfer;
class StreamReadTransfer;
class StreamWriteTransfer;

// Second argument of every factory and constructor.
enum ObjectCreationMode : int32_t
{
  kCreateObjectDefault = 0,           // id entered under the object-table lock
  kCreateObjectFromLoadingThread = 1, // a given id is entered at integration
  kCreateObjectDefaultNoLock = 2      // as 0; the caller holds the lock or runs alone
};

// What Object::PostLoad is told about how the object came to be.
enum PostLoadMode : int32_t
{
  kPostLoadDefault = 0,        // made with defaults, or under an inactive game object
  kPostLoadFromFile = 1,       // read from a file on the main thread
  kPostLoadThreaded = 3,       // integrated after a read on the loading thread
  kPostLoadCreated = 4,        // made by code, cloned or added
  kPostLoadActivated = 8       // the owning game object became active
};

// Low 4 bits of the hide-flags word. kDontSave doubles as the mark level
// loading sets on the objects it keeps; bits 4..11 are the marks of an unload
// of unused assets.
enum HideFlags : uint32_t
{
  kHideInHierarchy = 1,
  kHideInInspector = 2,
  kDontSave = 4,
  kNotEditable = 8,
  kHideFlagsMask = 0xF,
  kHideFlagsWordClearMask = 0xFFF
};

class Object;
typedef Object* (*ObjectFactory)(MemLabelId label, ObjectCreationMode mode);

// Declares a class's id and base inside its body. Every registered class
// overrides GetClassID with its constant.
#define BRIMO_OBJECT_CLASS(CLASS, BASE, ID)                                    \
public:                                                                        \
  typedef BASE Super;                                                          \
  static constexpr int32_t kClassID = ID;                                      \
  static const char* GetClassStringStatic() { return #CLASS; }                 \
  int32_t GetClassID() const override { return kClassID; }                     \
private:

class Object
{
public:
  typedef void Super;
  static constexpr int32_t kClassID = 0;
  static const char* GetClassStringStatic() { return "Object"; }

  Object(MemLabelId label, ObjectCreationMode mode);
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // Virtual operations, in slot order. The destructor stands for the
  // deleting destructor of slot 0 (see DeletingDestructor).
  virtual ~Object();
  virtual void PostLoad(PostLoadMode) {}
  virtual void ThreadAwake() {}
  virtual void CheckConsistency() {}
  virtual void Reset() {}
  virtual void ResetFromContext() {}
  virtual const char* GetName() const { return ""; }
  virtual void SetName(const char*) {}
  virtual void ResetReferencesAfterCopy();
  virtual bool ExcludeFromDependencyWalk() const { return false; }
  virtual int32_t GetClassID() const { return 0; }
  virtual void SetHideFlags(uint32_t flags);
  virtual size_t GetRuntimeMemorySize() const { return 0; }
  virtual bool HasVariableTypeTree() const { return false; }
  virtual void SpareHook(void*) {}
  virtual void TransferSafeRead(SafeBinaryRead&) {}
  virtual void TransferSwappedRead(SwappedStreamReadTransfer&) {}
  virtual void TransferTypeTree(TypeTreeTransfer&) {}
  virtual void TransferRemap(RemapReferencesTransfer&) {}
  virtual void TransferRead(StreamReadTransfer&) {}
  virtual void TransferWrite(StreamWriteTransfer&) {}

  // Object itself stores no fields; every class's transfer function starts
  // with Super::Transfer, which ends here.
  template<class TransferFunction>
  void Transfer(TransferFunction&) {}

  // Runs the destructor chain; with bit 0 of flags also frees the memory
  // with the object's label. The deletion functions pass 0 and free it
  // themselves.
  void DeletingDestructor(uint32_t flags);

  int32_t GetInstanceID() const { return m_InstanceID; }
  // Sets the id field only; entering it in the table is the caller's job.
  void SetInstanceID(int32_t id) { m_InstanceID = id; }

  bool IsPersistent() const { return (m_Flags & kPersistentFlag) != 0; }
  void SetIsPersistent(bool persistent);
  MemLabelId GetMemoryLabel() const { return m_MemLabel; }

  uint32_t GetHideFlags() const { return m_HideFlagsWord & kHideFlagsMask; }
  // The whole word: the hide flags in bits 0..3, the marks of level loads
  // and of the unloader of unused assets above them. Sets no flags of
  // components (SetHideFlags does that for game objects).
  uint32_t GetHideFlagsWord() const { return m_HideFlagsWord; }
  void SetHideFlagsWord(uint32_t word) { m_HideFlagsWord = word; }

  // The registry's view of this object (ClassRegistry.cpp).
  const char* GetClassName() const;
  static bool IsClassDerivedFrom(int32_t derivedClassID, int32_t baseClassID);
  bool IsDerivedFrom(int32_t baseClassID) const { return IsClassDerivedFrom(GetClassID(), baseClassID); }

  // Registers Object itself: id 0, no base, abstract.
  static void RegisterClass();

  // Link to the managed twin.
  uint32_t GetScriptHandle() const { return m_ScriptHandle; }
  // Readable without the object-table lock: wrappers are connected under it, and a
  // reader on another thread must see a connected wrapper whole or not at all.
  ScriptingObjectPtr GetCachedScriptObject() const { return m_CachedScriptObject.load(std::memory_order_acquire); }
  void SetCachedScriptObject(ScriptingObjectPtr wrapper);
  void WeakenScriptObjectHandle();
  bool StrengthenScriptObjectHandle();

private:
  static constexpr uint32_t kPersistentFlag = 1;

  int32_t m_InstanceID;
  uint32_t m_Flags;
  MemLabelId m_MemLabel;
  uint32_t m_HideFlagsWord;
  uint32_t m_ScriptHandle;
  std::atomic<ScriptingObjectPtr> m_CachedScriptObject;
};

// The factory of a concrete class: allocates with the label and constructs;
// null when the memory cannot be had.
template<class T>
Object* ProduceObject(MemLabelId label, ObjectCreationMode mode)
{
  constexpr size_t align = alignof(T) > kDefaultMemoryAlignment ? alignof(T) : kDefaultMemoryAlignment;
  void* memory = AllocateAlignedWithLabel(sizeof(T), align, label, kAllocateOptionReturnNullIfOutOfMemory, __FILE__, __LINE__);
  if (memory == nullptr)
    return nullptr;
  return new (memory) T(label, mode);
}

// --- Instance-id table ----------------------------------------------------

namespace ObjectInternal
{
extern InstanceIdMap* gInstanceIdMap;
}

// The table made by StartClassSystem; null before and after its life.
inline InstanceIdMap* GetInstanceIdMap() { return ObjectInternal::gInstanceIdMap; }
void CreateInstanceIdMap();
void DestroyInstanceIdMap();

// Main-thread lookup; takes no lock. Always inline: the compiler would
// otherwise keep one out-of-line copy and add a call to every lookup.
__attribute__((always_inline)) inline Object* FindObjectById(int32_t instanceID)
{
  InstanceIdMap* map = ObjectInternal::gInstanceIdMap;
  return map != nullptr ? map->FindObject(instanceID) : nullptr;
}
Object* FindObjectByIdLocked(int32_t instanceID);
// Positive ids only: asks the persistent manager to read the object.
Object* LoadObjectById(int32_t instanceID);
Object* FindOrLoadObjectAnyThread(int32_t instanceID);
bool InstanceIdExists(int32_t instanceID);
// Sets to 0 every id in the array that names a live object. Caller holds the
// object-table lock.
void ClearLiveInstanceIds(int32_t* ids, size_t count);

Object* AssignInstanceId(Object* object);
Object* AssignInstanceIdUnlocked(Object* object);
// Enters the object under its own id; false, leaving it out of the table,
// when another object holds that id already.
bool RegisterInstanceId(Object* object);
bool RegisterInstanceIdUnlocked(Object* object);
// Moves the run-time counter to -10000 once the global managers are loaded.
void ReserveLowRuntimeInstanceIds();

// The object-table lock comes last in the engine's lock order: a thread that
// holds it takes no persistent-manager lock it does not already hold.
void LockObjectTable();
void UnlockObjectTable();
bool ObjectTableHeldByThisThread();
struct ObjectTableAutoLock
{
  ObjectTableAutoLock() { LockObjectTable(); }
  ~ObjectTableAutoLock() { UnlockObjectTable(); }
  ObjectTableAutoLock(const ObjectTableAutoLock&) = delete;
  ObjectTableAutoLock& operator=(const ObjectTableAutoLock&) = delete;
};

// --- Deletion ---------------------------------------------------------------

void DeleteObject(Object* object);
void DeleteObjectLocked(Object* object);
void DeleteObjectUnlocked(Object* object);
void DestroyObjectById(int32_t instanceID);

void SetImmediateDestroyForbidden(bool forbidden);
bool IsImmediateDestroyForbidden();

// --- Serialized references (forwarded to the persistent manager) -----------

SerializedObjectRef InstanceIdToSerializedRef(int32_t instanceID);
int32_t SerializedRefToInstanceId(SerializedObjectRef ref);

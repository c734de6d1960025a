#pragma once
// The class registry: for every class id the name, base class, instance size,
// factory and abstract flag, plus the derivation matrix that answers "does
// class d derive from class b" with one bit test. Serialized files name the
// class of each stored object by id, so everything that makes objects from
// data goes through CreateObjectOfClass.
//
// Classes file their callbacks (register, init, clean-up) with
// AddClassCallbacks; StartClassSystem runs every register function in class-id
// order, each pulling in its base first, then builds the matrix. After that
// the registry is read-only and read without locks.

#include <cstddef>
#include <cstdint>
#include <map>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Utilities/BitSet.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

typedef void (*ClassCallback)();

struct ClassInfo
{
  const ClassInfo* base;   // null when the base is not registered
  ObjectFactory factory;   // null for a class that cannot be instantiated
  int32_t classID;
  LabeledString name;
  int32_t size;
  bool isAbstract;
};

struct ClassCallbacks
{
  ClassCallback registerClass;
  ClassCallback initClass;
  ClassCallback cleanupClass;
};

// One registry's state. The engine has one, current for the whole run; tests
// may make a scratch registry current to exercise registration from scratch.
class ClassRegistry
{
public:
  ClassRegistry();
  ~ClassRegistry();
  ClassRegistry(const ClassRegistry&) = delete;
  ClassRegistry& operator=(const ClassRegistry&) = delete;

  struct CStringLess
  {
    bool operator()(const char* a, const char* b) const;
  };
  typedef std::map<int32_t, ClassInfo, std::less<int32_t>, STLAllocator<std::pair<const int32_t, ClassInfo>>> ClassMap;
  typedef std::map<const char*, int32_t, CStringLess, STLAllocator<std::pair<const char* const, int32_t>>> NameMap;

  ClassMap m_Classes;
  NameMap m_Names;
  dynamic_array<ClassCallbacks>* m_Callbacks;   // made on first use, freed by clean-up
  int32_t m_PresetClassCount;                   // 0 when none was preset
  int32_t m_ClassCount;                         // matrix dimension
  BitSet m_Derivation;
  bool m_Started;
};

ClassRegistry& GetClassRegistry();
// Makes another registry current; returns the previous one.
ClassRegistry* SetCurrentClassRegistry(ClassRegistry* registry);

void RegisterObjectClass(int32_t classID, int32_t baseClassID, const char* name, int32_t size, ObjectFactory factory, bool isAbstract);
void AddClassCallbacks(int32_t classID, ClassCallback registerClass, ClassCallback initClass, ClassCallback cleanupClass);
void RegisterMaximumClassID(int32_t classCount);

// Makes the instance-id table when needed, registers every filed class and
// builds the derivation matrix.
void StartClassSystem();
void InitializeAllClasses();
// Runs the clean-up functions, frees the callback table and destroys the
// instance-id table. Class infos and the matrix stay for the process's life.
void CleanupAllClasses();

// The filed register function of a class id, or null.
ClassCallback GetRegisterClassCallback(int32_t classID);

Object* CreateObjectOfClass(int32_t classID, int32_t instanceID, MemLabelId label, ObjectCreationMode mode);

const ClassInfo* FindClassInfo(int32_t classID);
int32_t ClassIdFromName(const char* name);
int32_t ClassIdFromString(const LabeledString& name);
// Empty name for an unregistered id.
const LabeledString& ClassNameFromId(int32_t classID);
// 0 when the class has no registered base.
int32_t GetSuperClassId(int32_t classID);

// Ascending class ids of every registered class deriving from base (base
// included); abstract ones left out when onlyNonAbstract.
void CollectDerivedClassIds(int32_t baseClassID, dynamic_array<int32_t>& out, bool onlyNonAbstract);
// Live objects whose class derives from base, in table order or, with sort,
// by ascending id. Without an output array only the count. Main thread.
size_t CollectObjectIdsOfClass(int32_t baseClassID, dynamic_array<int32_t>* out, bool sortById);
size_t CollectObjectsOfClass(int32_t baseClassID, dynamic_array<Object*>* out, bool sortById);

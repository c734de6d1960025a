/*
 * Holds the table of classes, fills it at start-up and answers from it which class an id or name
 * means, what it derives from and how to build one. The free functions work on whichever registry
 * is current, so the class itself carries only state. Callbacks and any preset class count must be
 * filed before StartClassSystem, which runs the register functions and then sizes the derivation
 * matrix from the result. The collectors at the end walk the live-object table and test objects by
 * class.
 */
#include "Runtime/BaseClasses/ClassRegistry.h"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Reports of the registry name the object model's base file, where class
// registration has always been reported from.
const char* const kRegistryReportFile = "Runtime/BaseClasses/BaseObject";

// Built on the first call, so classes can file callbacks even while other files' globals are still
// being initialised.
ClassRegistry& DefaultRegistry()
{
  static ClassRegistry registry;
  return registry;
}

ClassRegistry* gCurrentRegistry = nullptr;

// Static lifetime lets ClassNameFromId return a reference even when it finds no class.
const LabeledString& EmptyClassName()
{
  static const LabeledString empty;
  return empty;
}
}

// Compares characters, not addresses, so a caller's own buffer finds the key stored in a class's
// name.
bool ClassRegistry::CStringLess::operator()(const char* a, const char* b) const
{
  return std::strcmp(a, b) < 0;
}

ClassRegistry::ClassRegistry()
  : m_Classes(STLAllocator<std::pair<const int32_t, ClassInfo>>(kMemSTL)),
    m_Names(CStringLess(), STLAllocator<std::pair<const char* const, int32_t>>(kMemSTL)), m_Callbacks(nullptr),
    m_PresetClassCount(0), m_ClassCount(0), m_Started(false)
{
}

// Frees a callback table that CleanupAllClasses did not get to; that function nulls the pointer,
// so the table is not freed twice.
ClassRegistry::~ClassRegistry()
{
  BRIMO_DELETE(m_Callbacks, kMemPermanent);
}

ClassRegistry& GetClassRegistry()
{
  return gCurrentRegistry != nullptr ? *gCurrentRegistry : DefaultRegistry();
}

// Null selects the default registry again. The result is not null: with none set it is the
// default's address, so passing it back restores the earlier choice. The registry is not owned and
// must outlive its time as the current one.
ClassRegistry* SetCurrentClassRegistry(ClassRegistry* registry)
{
  ClassRegistry* previous = &GetClassRegistry();
  gCurrentRegistry = registry;
  return previous;
}

void RegisterObjectClass(int32_t classID, int32_t baseClassID, const char* name, int32_t size, ObjectFactory factory, bool isAbstract)
{
  ClassRegistry& r = GetClassRegistry();
  // The first registration of an id wins, so several derived classes can each pull in the same
  // base.
  if (r.m_Classes.count(classID) != 0)
    return;
  // The base link is looked up once, here. A base registered later would leave it null, and the
  // matrix would then miss that class's ancestors.
  const ClassInfo* base = FindClassInfo(baseClassID);
  ClassInfo& info = r.m_Classes.emplace(classID, ClassInfo{base, factory, classID, LabeledString(name), size, isAbstract}).first->second;
  // The map node never moves, so its name characters can key the name map.
  r.m_Names.emplace(info.name.c_str(), classID);
}

void Object::RegisterClass()
{
  // Base id -1 finds no class, which makes Object the root of the chain. With a null factory,
  // CreateObjectOfClass returns null for it.
  RegisterObjectClass(kClassID, -1, GetClassStringStatic(), static_cast<int32_t>(sizeof(Object)), nullptr, true);
}

void AddClassCallbacks(int32_t classID, ClassCallback registerClass, ClassCallback initClass, ClassCallback cleanupClass)
{
  if (classID < 0)
    return;
  ClassRegistry& r = GetClassRegistry();
  if (r.m_Callbacks == nullptr)
    r.m_Callbacks = BRIMO_NEW(dynamic_array<ClassCallbacks>, kMemPermanent)(kMemPermanent);
  dynamic_array<ClassCallbacks>& table = *r.m_Callbacks;
  // The table is indexed directly by class id, so filing id 114 first makes 115 entries. The gaps
  // hold nulls, which the loops over the table skip.
  if (table.size() < static_cast<size_t>(classID) + 1)
    table.resize_initialized(static_cast<size_t>(classID) + 1, ClassCallbacks{nullptr, nullptr, nullptr});
  ClassCallbacks& entry = table[classID];
  // An entry counts as free only while all three callbacks are null.
  if (entry.registerClass != nullptr || entry.initClass != nullptr || entry.cleanupClass != nullptr)
  {
    char message[128];
    std::snprintf(message, sizeof(message), "ClassID: %d is already registered. ClassID's have to be unique", classID);
    LogMessage(message, 0, kRegistryReportFile, 1098, kLogModeFatal);
  }
  entry = ClassCallbacks{registerClass, initClass, cleanupClass};
}

void RegisterMaximumClassID(int32_t classCount)
{
  GetClassRegistry().m_PresetClassCount = classCount;
}

ClassCallback GetRegisterClassCallback(int32_t classID)
{
  // The table is null before the first AddClassCallbacks and again after CleanupAllClasses.
  const dynamic_array<ClassCallbacks>* table = GetClassRegistry().m_Callbacks;
  if (table == nullptr || classID < 0 || static_cast<size_t>(classID) >= table->size())
    return nullptr;
  return (*table)[classID].registerClass;
}

void StartClassSystem()
{
  CreateInstanceIdMap();

  ClassRegistry& r = GetClassRegistry();
  if (r.m_Callbacks != nullptr)
  {
    // By index, not by reference: a register function may grow the table.
    for (size_t id = 0; id < r.m_Callbacks->size(); ++id)
    {
      if (ClassCallback reg = (*r.m_Callbacks)[id].registerClass)
        reg();
    }
  }

  // The map is ordered by id, so its last key is the highest: if that is 181, 182 rows are needed.
  const int32_t needed = r.m_Classes.empty() ? 0 : r.m_Classes.rbegin()->first + 1;
  int32_t count = needed;
  if (r.m_PresetClassCount != 0)
  {
    // A preset above the need is kept and only makes the matrix larger. A preset of 100 with
    // highest id 181 is reported and raised to 182.
    count = r.m_PresetClassCount;
    if (count < needed)
    {
      LogMessage("Predefined maximum classID is too low. Please change RegisterMaximumClassID in RegisterAllClasses.cpp "
                 "to the highest possible classID used in a player + 1.",
                 0, kRegistryReportFile, 810, kLogModeFatal);
      count = needed;
    }
  }
  r.m_ClassCount = count;
  // Emptying the set first makes every bit a new one, so no bit from an earlier start survives.
  r.m_Derivation.Resize(0);
  r.m_Derivation.Resize(static_cast<size_t>(count) * static_cast<size_t>(count), false);
  for (const auto& d : r.m_Classes)
  {
    if (d.first < 0 || d.first >= count)
      continue;
    // The walk starts at the class itself, so each class derives from itself. Rows are derived
    // classes and columns are bases: with count 182, Component (2) sets bit 2*182+2 = 366, and its
    // base EditorExtension (18) sets bit 382.
    for (const ClassInfo* b = &d.second; b != nullptr; b = b->base)
    {
      if (b->classID >= 0 && b->classID < count)
        r.m_Derivation.Set(static_cast<size_t>(d.first) * count + b->classID);
    }
  }
  r.m_Started = true;
}

void InitializeAllClasses()
{
  ClassRegistry& r = GetClassRegistry();
  if (r.m_Callbacks == nullptr)
    return;
  // Size and entry are read afresh on each pass, so an init function may file further callbacks.
  for (size_t id = 0; id < r.m_Callbacks->size(); ++id)
  {
    if (ClassCallback init = (*r.m_Callbacks)[id].initClass)
      init();
  }
}

void CleanupAllClasses()
{
  ClassRegistry& r = GetClassRegistry();
  if (r.m_Callbacks != nullptr)
  {
    // Clean-up runs in ascending id order, the same as initialisation, not in reverse. The
    // instance-id table goes last, so these functions can still look objects up.
    for (size_t id = 0; id < r.m_Callbacks->size(); ++id)
    {
      if (ClassCallback cleanup = (*r.m_Callbacks)[id].cleanupClass)
        cleanup();
    }
    BRIMO_DELETE(r.m_Callbacks, kMemPermanent);
    r.m_Callbacks = nullptr;
  }
  DestroyInstanceIdMap();
}

Object* CreateObjectOfClass(int32_t classID, int32_t instanceID, MemLabelId label, ObjectCreationMode mode)
{
  const ClassInfo* info = FindClassInfo(classID);
  // Unregistered classes and those without a factory both end here, so callers must expect null.
  if (info == nullptr || info->factory == nullptr)
    return nullptr;
  Object* object = info->factory(label, mode);
  if (object == nullptr)
    return nullptr;
  // Id 0 asks for a fresh id. A given id is entered in the table only in the two default modes; in
  // other modes the object carries its id but stays unregistered.
  if (instanceID != 0)
  {
    object->SetInstanceID(instanceID);
    if (mode == kCreateObjectDefault)
      RegisterInstanceId(object);
    else if (mode == kCreateObjectDefaultNoLock)
      RegisterInstanceIdUnlocked(object);
  }
  else if (mode == kCreateObjectDefaultNoLock)
    AssignInstanceIdUnlocked(object);
  else
    AssignInstanceId(object);
  return object;
}

const ClassInfo* FindClassInfo(int32_t classID)
{
  // The pointer leads into a map node, so it stays valid while more classes are added.
  // ClassInfo::base relies on this.
  const ClassRegistry::ClassMap& classes = GetClassRegistry().m_Classes;
  ClassRegistry::ClassMap::const_iterator it = classes.find(classID);
  return it != classes.end() ? &it->second : nullptr;
}

// Gives -1 for a null or unknown name. If two ids were registered under one name, the first keeps
// it.
int32_t ClassIdFromName(const char* name)
{
  if (name == nullptr)
    return -1;
  const ClassRegistry::NameMap& names = GetClassRegistry().m_Names;
  ClassRegistry::NameMap::const_iterator it = names.find(name);
  return it != names.end() ? it->second : -1;
}

int32_t ClassIdFromString(const LabeledString& name)
{
  return ClassIdFromName(name.c_str());
}

const LabeledString& ClassNameFromId(int32_t classID)
{
  const ClassInfo* info = FindClassInfo(classID);
  return info != nullptr ? info->name : EmptyClassName();
}

const char* Object::GetClassName() const
{
  return ClassNameFromId(GetClassID()).c_str();
}

int32_t GetSuperClassId(int32_t classID)
{
  const ClassInfo* info = FindClassInfo(classID);
  return info != nullptr && info->base != nullptr ? info->base->classID : 0;
}

bool Object::IsClassDerivedFrom(int32_t derivedClassID, int32_t baseClassID)
{
  // Ids can come from files: anything outside the matrix derives from nothing.
  const ClassRegistry& r = GetClassRegistry();
  // As unsigned, -1 becomes 4294967295, so one comparison rejects both negative and too-large ids.
  // Before StartClassSystem the count is 0 and every answer is false.
  const uint32_t count = static_cast<uint32_t>(r.m_ClassCount);
  if (static_cast<uint32_t>(derivedClassID) >= count || static_cast<uint32_t>(baseClassID) >= count)
    return false;
  return r.m_Derivation.Test(static_cast<size_t>(derivedClassID) * count + static_cast<uint32_t>(baseClassID));
}

void CollectDerivedClassIds(int32_t baseClassID, dynamic_array<int32_t>& out, bool onlyNonAbstract)
{
  // Appends to the array without clearing it, and finds nothing until the matrix is built.
  for (const auto& entry : GetClassRegistry().m_Classes)
  {
    if (onlyNonAbstract && entry.second.isAbstract)
      continue;
    if (Object::IsClassDerivedFrom(entry.first, baseClassID))
      out.push_back(entry.first);
  }
}

namespace
{
// The take function picks what is stored from each entry, the id or the pointer, so both
// collectors share one filter.
template<class Out, class Take>
size_t CollectLiveObjects(int32_t baseClassID, Out* out, Take take)
{
  InstanceIdMap* map = GetInstanceIdMap();
  if (map == nullptr)
    return 0;
  size_t count = 0;
  for (InstanceIdMap::iterator it = map->begin(); it != map->end(); ++it)
  {
    if (it->second == nullptr || !it->second->IsDerivedFrom(baseClassID))
      continue;
    ++count;
    if (out != nullptr)
      out->push_back(take(*it));
  }
  return count;
}
}

size_t CollectObjectIdsOfClass(int32_t baseClassID, dynamic_array<int32_t>* out, bool sortById)
{
  // Only the newly added part is sorted. With 5 ids already in the array and 3 found, positions 5
  // to 7 are sorted and 3 is returned.
  const size_t first = out != nullptr ? out->size() : 0;
  const size_t count = CollectLiveObjects(baseClassID, out, [](const InstanceIdEntry& e) { return e.first; });
  if (out != nullptr && sortById)
    std::sort(out->begin() + first, out->end());
  return count;
}

size_t CollectObjectsOfClass(int32_t baseClassID, dynamic_array<Object*>* out, bool sortById)
{
  const size_t first = out != nullptr ? out->size() : 0;
  const size_t count = CollectLiveObjects(baseClassID, out, [](const InstanceIdEntry& e) { return e.second; });
  // Sorts by instance id because pointer order would depend on where objects were allocated.
  if (out != nullptr && sortById)
    std::sort(out->begin() + first, out->end(),
              [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
  return count;
}

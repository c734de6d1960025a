/*
 * Turns the row table into constant descriptors and uses them to clear, read and fill a record of
 * managed pointers by byte offset. A fill picks a lookup from each row's kind: the manager for
 * engine entries, the runtime itself for core library ones. The rows have to be walked in order,
 * because the last one is built from an earlier result. A separate search by name goes over the
 * loaded assemblies and does not touch the record.
 */
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"

#include <cstring>

namespace
{
  const CommonScriptingEntry kEntries[kCommonScriptingClassCount] = {
#define BRIMO_COMMON_ROW(index, type, member, kind, nameSpace, className, methodName) \
    {index, kind, nameSpace, className, methodName, offsetof(CommonScriptingClasses, member)},
    BRIMO_COMMON_SCRIPTING_CLASSES(BRIMO_COMMON_ROW)
#undef BRIMO_COMMON_ROW
  };

  // Compares each row's number with a running count: if row 36 were dropped, 37 would meet 36 and
  // the build would stop.
  constexpr bool RowsAreInEntryOrder()
  {
    int32_t index = 0;
#define BRIMO_COMMON_INDEX(rowIndex, type, member, kind, nameSpace, className, methodName) \
    if (rowIndex != index++) return false;
    BRIMO_COMMON_SCRIPTING_CLASSES(BRIMO_COMMON_INDEX)
#undef BRIMO_COMMON_INDEX
    return index == kCommonScriptingClassCount;
  }
  static_assert(RowsAreInEntryOrder(), "the rows are numbered 0..90 in order");

  // Writing through void** serves class and method entries alike, since each member is a single
  // pointer.
  void** EntrySlot(CommonScriptingClasses& classes, const CommonScriptingEntry& entry)
  {
    return reinterpret_cast<void**>(reinterpret_cast<char*>(&classes) + entry.offset);
  }

  struct ClassSearch
  {
    const char* nameSpace;
    const char* className;
    MonoClass* found;
  };

  void SearchAssembly(void* assembly, void* userData)
  {
    ClassSearch* search = static_cast<ClassSearch*>(userData);
    MonoImage* image = mono_assembly_get_image(static_cast<MonoAssembly*>(assembly));
    if (image == nullptr)
      return;
    // The callback cannot end the walk, so a miss must leave an earlier match untouched.
    if (MonoClass* klass = mono_class_from_name(image, search->nameSpace, search->className))
      search->found = klass;
  }
}

const CommonScriptingEntry* GetCommonScriptingEntries()
{
  return kEntries;
}

void* GetCommonScriptingEntry(const CommonScriptingClasses& classes, int32_t index)
{
  // An index out of range gives the same null as an entry that was not found.
  if (index < 0 || index >= kCommonScriptingClassCount)
    return nullptr;
  return *EntrySlot(const_cast<CommonScriptingClasses&>(classes), kEntries[index]);
}

void ClearCommonScriptingClasses(CommonScriptingClasses& classes)
{
  for (const CommonScriptingEntry& entry : kEntries)
    *EntrySlot(classes, entry) = nullptr;
}

void FillCommonScriptingClasses(CommonScriptingClasses& classes, MonoManager& manager)
{
  for (const CommonScriptingEntry& entry : kEntries)
  {
    // Starting from null makes a row without a lookup, or an array without its element class,
    // still overwrite what an earlier fill left in the slot.
    void* value = nullptr;
    switch (entry.kind)
    {
    case kCommonEngineClass:
      value = manager.FindEngineClass(entry.className, false);
      break;
    case kCommonEngineClassOptional:
      value = manager.FindEngineClass(entry.className, true);
      break;
    case kCommonCoreClass:
      value = GetCorlibClass(entry.nameSpace, entry.className);
      break;
    case kCommonEnumClass:
      value = mono_get_enum_class();
      break;
    case kCommonEngineMethod:
      value = manager.FindEngineMethod(entry.className, entry.methodName);
      break;
    case kCommonEngineMethodOptional:
      value = manager.FindEngineMethodOptional(entry.className, entry.methodName);
      break;
    case kCommonSingleArrayClass:
      // Built from the System.Single entry, which comes earlier in the record.
      if (classes.floatSingle != nullptr)
        value = mono_array_class_get(classes.floatSingle, 1);
      break;
    case kCommonUnused:
      break;
    }
    *EntrySlot(classes, entry) = value;
  }
}

MonoClass* GetCorlibClass(const char* nameSpace, const char* className)
{
  MonoImage* corlib = mono_get_corlib();
  return corlib != nullptr ? mono_class_from_name(corlib, nameSpace, className) : nullptr;
}

MonoClass* FindClassInLoadedAssemblies(const char* nameSpace, const char* className)
{
  ClassSearch search{nameSpace, className, nullptr};
  mono_assembly_foreach(&SearchAssembly, &search);
  return search.found;
}

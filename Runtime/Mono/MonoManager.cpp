/*
 * Loads the script assemblies into the managed runtime and maps native class IDs, names and images
 * to managed classes and scripts. PostLoad works out which assemblies exist and hands that mask to
 * ReloadAssembly, which cuts the ties to old classes, loads the images, rebuilds the class tables
 * and then runs the managed setup calls. m_LoadedImages runs parallel to m_AssemblyNames, with the
 * engine at index 0, so an index means the same assembly in both. Free functions reach the manager
 * through its global slot, or read the vtable table published in two file-level variables.
 */
#include "Runtime/Mono/MonoManager.h"

#include <atomic>
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/ManagedExceptionLog.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingValueTypes.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/Utilities/TimeSource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
// Goes up at the start of a reload and in ClearClassTables, so it marks changes and does not count
// reloads. From 1, constructing a manager gives 2, its first reload 3, and a missing engine
// assembly 4.
std::atomic<uint32_t> s_ScriptingGeneration{1};
}

// The number rises before the tables are rebuilt: a new value says that earlier lookups are out of
// date, not that the new tables are ready.
uint32_t GetScriptingGeneration()
{
  return s_ScriptingGeneration.load(std::memory_order_acquire);
}

namespace
{
  constexpr const char* kEditorNamespace = "BrimoEditor";
  // LogMessage mode of a failed script assembly: an error entry.
  constexpr int32_t kLogModeAssemblyFailed = 0x44;

  // Borrowed view of the manager's m_ClassIDToVTable storage. Whatever resizes or clears that
  // array must set this pointer and the count again, or readers follow a stale address.
  MonoVTable* const* gClassIDToVTable = nullptr;
  size_t gClassIDToVTableCount = 0;

  mono_bool PlatformAssemblyQuery(const char* imageName)
  {
    return PlatformAssemblyCallback(imageName) ? 1 : 0;
  }

  // The index check is needed because m_LoadedImages grows only as far as the highest requested
  // assembly and can be shorter than the mask.
  bool HasImage(const dynamic_array<MonoImage*>& images, size_t index)
  {
    return index < images.size() && images[index] != nullptr;
  }

  // Passing the exception slot makes the runtime hand a managed exception back instead of letting
  // it propagate, so a failing setup method is logged and the caller carries on.
  void InvokeStaticLogged(MonoMethod* method, void** args)
  {
    MonoObject* exception = nullptr;
    mono_runtime_invoke(method, nullptr, args, &exception);
    if (exception != nullptr)
      LogManagedException(exception, 0, "");
  }
}

// --- ScriptManagerBase -------------------------------------------------------

ScriptManagerBase::ScriptManagerBase(MemLabelId label, ObjectCreationMode mode)
  : GlobalGameManager(label, mode),
    m_Scripts(std::less<PPtr<MonoScript>>(), STLAllocator<PPtr<MonoScript>>(kMemScriptManager)),
    m_ClassIDToScriptClass(kMemScriptManager)
{
  ClearCommonScriptingClasses(m_CommonScriptingClasses);
  SetManagerInSlot(kMonoManagerSlot, this);
}

ScriptManagerBase::~ScriptManagerBase() = default;

// Gives null for an ID outside the table, for a gap in it, and for every ID while the table is
// empty.
MonoClass* ScriptManagerBase::ClassIDToMonoClass(int32_t classID) const
{
  if (classID < 0 || size_t(classID) >= m_ClassIDToScriptClass.size())
    return nullptr;
  return m_ClassIDToScriptClass[classID];
}

// Indexes the table directly by class ID, so it is sized by the largest ID and not by the number
// of classes: IDs 1, 4 and 114 give 115 slots, with the unused ones null.
void ScriptManagerBase::RebuildClassIDToScriptClass()
{
  dynamic_array<int32_t> classIDs(kMemScriptManagerTemp);
  CollectDerivedClassIds(Object::kClassID, classIDs, false);
  int32_t largest = 0;
  for (int32_t id : classIDs)
    largest = std::max(largest, id);

  m_ClassIDToScriptClass.clear();
  m_ClassIDToScriptClass.resize_initialized(size_t(largest) + 1, nullptr);
  // Looked up once for the whole loop. If it is null, FindEngineClassForNativeClass rejects every
  // candidate and the table holds only nulls.
  MonoClass* objectClass = FindClassInLoadedAssemblies(kEngineNamespace, "Object");
  for (int32_t id : classIDs)
    m_ClassIDToScriptClass[id] = FindEngineClassForNativeClass(id, objectClass);
}

// Climbs the native inheritance chain until a class name has a managed counterpart, so a native
// class without one gets that of its nearest base. classID must derive from Object, because
// reaching Object's ID is what ends the search.
MonoClass* FindEngineClassForNativeClass(int32_t classID, MonoClass* objectClass)
{
  for (int32_t id = classID;; id = GetSuperClassId(id))
  {
    const LabeledString& name = ClassNameFromId(id);
    MonoClass* klass = FindClassInLoadedAssemblies(kEngineNamespace, name.c_str());
    if (klass == nullptr)
      klass = FindClassInLoadedAssemblies(kEditorNamespace, name.c_str());
    // A matching name is not enough: the class must also be objectClass or derive from it,
    // otherwise the climb goes on to the base class.
    if (klass != nullptr && objectClass != nullptr && mono_class_is_subclass_of(klass, objectClass, 1))
      return klass;
    if (id == Object::kClassID)
      return nullptr;
  }
}

// --- MonoManager ---------------------------------------------------------------

MonoManager::MonoManager(MemLabelId label, ObjectCreationMode mode)
  : ScriptManagerBase(label, mode),
    m_LoadedImages(kMemScriptManager),
    m_ClassIDToVTable(kMemScriptManager)
{
  MonoSetFindPluginCallback(&FindAndLoadPluginForRuntime);
  // Publishes the empty table at once, so lookups made before the first reload find a count of 0.
  ClearClassTables();
}

MonoManager::~MonoManager()
{
  // Withdraws the published table only if it is this manager's own; one published since by another
  // manager stays.
  if (gClassIDToVTable == m_ClassIDToVTable.data())
  {
    gClassIDToVTable = nullptr;
    gClassIDToVTableCount = 0;
  }
  SetLogPreprocessCallback(nullptr);
}

void MonoManager::PostLoad(PostLoadMode)
{
  ReloadAssembly(GetAvailableAssemblyMask());
}

// Entry 0 is requested without a file check, so a missing engine assembly surfaces as a load
// failure. Entry 1 stays false, and later entries depend on their file. Four names with the last
// file absent give true, false, true, false.
MonoManager::AssemblyMask MonoManager::GetAvailableAssemblyMask() const
{
  AssemblyMask mask(m_AssemblyNames.size(), false);
  if (mask.empty())
    return mask;
  mask[0] = true;
  for (size_t i = 2; i < mask.size(); ++i)
    mask[i] = IsFileCreated(PathToAbsolutePath(GetAssemblyPath(int32_t(i))));
  return mask;
}

LabeledString MonoManager::GetAssemblyPath(int32_t index) const
{
  if (index < 0 || size_t(index) >= m_AssemblyNames.size())
    return AppendPathName("Managed", "");
  return AppendPathName("Managed", m_AssemblyNames[index]);
}

// The order matters: instances and wrappers are dropped before new images load, and the tables are
// rebuilt before the setup that depends on them. A failed game assembly is logged and the reload
// still completes; only a missing engine image ends it early.
int32_t MonoManager::ReloadAssembly(AssemblyMask mask)
{
  LogPrintf("Begin MonoManager ReloadAssembly\n");
  const uint64_t start = GetPerformanceCounter();

  // Only logs; the reload goes on.
  if (!m_LoadedImages.empty())
    ErrorString("Reload Assembly may not be called multiple times in the player");
  s_ScriptingGeneration.fetch_add(1, std::memory_order_acq_rel);

  // Behaviours drop their instances first, so nothing calls into the old classes.
  UnbindAllBehaviours();
  // Wrappers made against the old classes must not be handed out again.
  dynamic_array<Object*> objects(kMemScriptManagerTemp);
  CollectObjectsOfClass(Object::kClassID, &objects, false);
  for (Object* object : objects)
  {
    if (object->GetCachedScriptObject() != nullptr)
      object->SetCachedScriptObject(nullptr);
  }
  ClearCommonScriptingClasses(m_CommonScriptingClasses);

  // These runtime-wide settings are in place before LoadAssemblies opens images and runs the
  // managed initializer.
  mono_security_set_core_clr_platform_callback(&PlatformAssemblyQuery);
  mono_security_set_mode(0);
  mono_verifier_set_mode(0);
  mono_brimo_socket_security_enabled_set(0);

  LoadAssemblies(mask);

  bool failed = false;
  for (size_t i = 0; i < mask.size(); ++i)
  {
    // Assemblies that were not requested are no failure. The engine is checked here too, so its
    // absence is logged before the early return below.
    if (!mask[i] || HasImage(m_LoadedImages, i))
      continue;
    LabeledString message("Loading script assembly \"");
    message += GetAssemblyPath(int32_t(i));
    message += "\" failed!";
    LogMessageString(message, 0, __FILE__, __LINE__, kLogModeAssemblyFailed, GetInstanceID());
    failed = true;
  }

  // Runs after the instances and cached wrappers were let go, so what only they kept alive can be
  // collected.
  mono_gc_collect(mono_gc_max_generation());

  if (!HasImage(m_LoadedImages, 0))
  {
    // Drops the game images that did load as well, so name lookups find nothing instead of classes
    // without an engine behind them. The slots stay, only their contents go.
    std::fill(m_LoadedImages.begin(), m_LoadedImages.end(), nullptr);
    ClearClassTables();
    return kReloadEngineMissing;
  }

  // Virtual: MonoManager's override fills the class table and the vtable table together.
  RebuildClassIDToScriptClass();
  SetupAfterReload();

  // Behaviours and scripts are expected to be created after the assemblies are loaded. Finding
  // some here is logged but does not change the result.
  if (CollectObjectIdsOfClass(kMonoBehaviourClassID, nullptr, false) != 0)
    ErrorString("Object::FindAllDerivedObjects (ClassID(MonoBehaviour), NULL) != 0");
  if (CollectObjectIdsOfClass(kMonoScriptClassID, nullptr, false) != 0)
    ErrorString("Object::FindAllDerivedObjects (ClassID(MonoScript), NULL) != 0");

  // Nanoseconds to seconds: 1500000000 becomes 1.500 in the log.
  const float seconds = float(double(PerformanceCounterToNanoseconds(GetPerformanceCounterElapsed(start))) * 1e-9);
  LogPrintf("- Completed reload, in %6.3f seconds\n", double(seconds));
  return failed ? kReloadGameAssemblyFailed : kReloadOK;
}

// A mask shorter than the name list counts as false for the rest. With true, false, true, false
// the image array grows to 1 and then to 3 slots, slot 1 stays null and no slot 3 is made.
void MonoManager::LoadAssemblies(AssemblyMask mask)
{
  for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
  {
    const bool requested = i < mask.size() && mask[i];
    if (requested)
    {
      if (m_LoadedImages.size() < i + 1)
        m_LoadedImages.resize_initialized(i + 1, nullptr);
      // Cleared before the attempt, so a failed load leaves null here and not the image of an
      // earlier load.
      m_LoadedImages[i] = nullptr;
      MonoAssembly* assembly = LoadAssembly(nullptr, 0, GetAssemblyPath(int32_t(i)).c_str());
      if (assembly != nullptr)
        m_LoadedImages[i] = mono_assembly_get_image(assembly);
    }
    else if (i < m_LoadedImages.size())
    {
      m_LoadedImages[i] = nullptr;
    }
  }

  MonoImage* engine = GetEngineImage();
  if (engine == nullptr)
    return;
  // Runs once all requested images are in their slots but before the class tables are rebuilt. The
  // class and its method are optional; -1 accepts any number of parameters.
  MonoClass* initializer = mono_class_from_name(engine, kEngineNamespace, "ClassLibraryInitializer");
  MonoMethod* init = initializer != nullptr ? mono_class_get_method_from_name(initializer, "Init", -1) : nullptr;
  if (init != nullptr)
    InvokeStaticLogged(init, nullptr);
}

// With null bytes the file at path is read; otherwise the caller's buffer is used and path only
// names the image. Returns null after any failure.
MonoAssembly* LoadAssembly(const char* bytes, size_t size, const char* path)
{
  // Paths keep the platform's own separator: the runtime opens them as given.
  const LabeledString absolute = PathToAbsolutePath(path);
  // Declared outside the branch because bytes points into it until the image has been opened.
  LabeledString data;
  if (bytes == nullptr)
  {
    if (!ReadStringFromFile(&data, absolute))
      return nullptr;
    bytes = data.data();
    size = data.size();
  }
  // The open call takes a 32-bit size; without this check 4294967296 bytes would be passed as 0.
  if (size > std::numeric_limits<uint32_t>::max())
  {
    LogPrintf("Failed loading assembly %s\n", path);
    return nullptr;
  }

  MonoImageOpenStatus status = 0;
  // An image of that name already in the runtime is the one an open would
  // answer with; taking it directly skips the runtime's duplicate open, which
  // loses its copy of the bytes.
  MonoImage* image = mono_image_loaded(absolute.c_str());
  // The extra reference puts both branches on equal terms: each leaves this function owning one,
  // which the mono_image_close calls below give back.
  if (image != nullptr)
    mono_image_addref(image);
  else
    image = mono_image_open_from_data_with_name(const_cast<char*>(bytes), uint32_t(size), 1, &status, 0, absolute.c_str());
  if (status != 0 || image == nullptr)
  {
    LogPrintf("Failed loading assembly %s\n", path);
    return nullptr;
  }

  LogPrintf("Loading %s into Brimo Child Domain\n", absolute.c_str());
  status = 0;
  MonoAssembly* assembly = mono_assembly_load_from_full(image, absolute.c_str(), &status, 0);
  if (status != 0 || assembly == nullptr)
  {
    LogPrintf("Failed loading assembly '%s'\n", path);
    // The image was opened for this load alone.
    mono_image_close(image);
    return nullptr;
  }
  // The assembly holds the image now; the opener's reference goes, or the
  // image and its copy of the bytes outlive the domain.
  mono_image_close(image);
  return assembly;
}

// Leaves m_LoadedImages alone; a caller that wants name lookups to fail as well must null the
// images itself.
void MonoManager::ClearClassTables()
{
  s_ScriptingGeneration.fetch_add(1, std::memory_order_acq_rel);
  ClearScriptingWrapperLayout();
  m_ClassIDToScriptClass.clear();
  m_ClassIDToVTable.clear();
  gClassIDToVTable = m_ClassIDToVTable.data();
  gClassIDToVTableCount = 0;
  ClearCommonScriptingClasses(m_CommonScriptingClasses);
}

void MonoManager::RebuildClassIDToScriptClass()
{
  // The base version goes first, since its table sets the size of this one.
  ScriptManagerBase::RebuildClassIDToScriptClass();
  m_ClassIDToVTable.resize_initialized(m_ClassIDToScriptClass.size(), nullptr);
  // Taken again after the resize, which may have moved the storage.
  gClassIDToVTable = m_ClassIDToVTable.data();
  gClassIDToVTableCount = m_ClassIDToVTable.size();
  MonoDomain* domain = mono_domain_get();
  for (size_t i = 0; i < m_ClassIDToScriptClass.size(); ++i)
  {
    MonoClass* klass = m_ClassIDToScriptClass[i];
    // A vtable belongs to a class within one domain, hence the current domain; IDs without a
    // managed class keep null.
    m_ClassIDToVTable[i] = klass != nullptr ? mono_class_vtable(domain, klass) : nullptr;
  }
}

// FillCommonScriptingClasses must run first, because the two layout steps after it read the
// classes it stores.
void MonoManager::SetupAfterReload()
{
  FillCommonScriptingClasses(m_CommonScriptingClasses, *this);
  ReadScriptingWrapperLayout(m_CommonScriptingClasses);
  CheckEngineValueTypeLayouts(m_CommonScriptingClasses.engineObject);

  // What scripts write to the console goes to the player's log, not to a
  // standard output that a player with a log file never shows.
  if (MonoMethod* installLogWriter = FindEngineMethodOptional("BrimoLogWriter", "Init"))
    InvokeStaticLogged(installLogWriter, nullptr);

  MonoMethod* setProjectFolder = FindEngineMethod("StackTraceUtility", "SetProjectFolder");
  if (setProjectFolder == nullptr)
    return;
  LabeledString folder = GetCurrentDirectory();
  // Ends the folder with a separator, so /home/game becomes /home/game/. An empty result is passed
  // on as it is.
  if (!folder.empty())
    folder += '/';
  // For a reference type the argument entry is the object itself, not the address of a variable
  // holding it.
  void* args[] = {mono_string_new_wrapper(folder.c_str())};
  InvokeStaticLogged(setProjectFolder, args);
}

int32_t MonoManager::GetAssemblyIndex(std::string_view assemblyName) const
{
  for (size_t i = 0; i < m_AssemblyNames.size(); ++i)
  {
    if (m_AssemblyNames[i] == assemblyName)
      return int32_t(i);
  }
  return -1;
}

// Needs a non-null image, since the slots of assemblies that are not loaded hold null and would
// compare equal.
int32_t MonoManager::GetImageIndex(MonoImage* image) const
{
  for (size_t i = 0; i < m_LoadedImages.size(); ++i)
  {
    if (m_LoadedImages[i] == image)
      return int32_t(i);
  }
  return -1;
}

MonoClass* MonoManager::GetMonoClassInAssembly(const char* className, const char* nameSpace, const char* assemblyName) const
{
  MonoImage* image = nullptr;
  const int32_t index = GetAssemblyIndex(assemblyName);
  if (index != -1)
  {
    // A listed assembly without an image gives null here; the runtime is not asked for another one
    // of that name.
    if (size_t(index) < m_LoadedImages.size())
      image = m_LoadedImages[index];
  }
  else if (mono_assembly_name_new != nullptr)
  {
    // A runtime assembly by its display name ("System.Core, Version=...").
    MonoAssemblyName* name = mono_assembly_name_new(assemblyName);
    if (name != nullptr)
    {
      // Finds only assemblies the runtime has already loaded and does not load one itself. Both
      // name functions are checked because the runtime may lack them.
      if (MonoAssembly* assembly = mono_assembly_loaded(name))
        image = mono_assembly_get_image(assembly);
      if (mono_assembly_name_free != nullptr)
        mono_assembly_name_free(name);
    }
  }
  return image != nullptr ? mono_class_from_name(image, nameSpace, className) : nullptr;
}

MonoImage* MonoManager::GetEngineImage() const
{
  return m_LoadedImages.empty() ? nullptr : m_LoadedImages[0];
}

// The error covers only a class absent from a loaded engine image. Without an engine image the
// result is null and nothing is logged, even if optional is false.
MonoClass* MonoManager::FindEngineClass(const char* className, bool optional) const
{
  MonoImage* engine = GetEngineImage();
  if (engine == nullptr)
    return nullptr;
  MonoClass* klass = mono_class_from_name(engine, kEngineNamespace, className);
  if (klass == nullptr && !optional)
    ErrorString(FormatString("Mono Class %s couldn't be found! This might lead to random crashes later on!", className).c_str());
  return klass;
}

// Images are searched in index order, so the engine's class wins over one of the same full name in
// a game assembly.
MonoClass* MonoManager::FindClassInImages(const char* nameSpace, const char* className) const
{
  for (MonoImage* image : m_LoadedImages)
  {
    if (image == nullptr)
      continue;
    if (MonoClass* klass = mono_class_from_name(image, nameSpace, className))
      return klass;
  }
  return nullptr;
}

// Searches every loaded image for the engine namespace, not just the engine's own, and matches the
// method by name with any parameter count.
MonoMethod* MonoManager::FindEngineMethodOptional(const char* className, const char* methodName) const
{
  MonoClass* klass = FindClassInImages(kEngineNamespace, className);
  return klass != nullptr ? mono_class_get_method_from_name(klass, methodName, -1) : nullptr;
}

MonoMethod* MonoManager::FindEngineMethod(const char* className, const char* methodName) const
{
  MonoMethod* method = FindEngineMethodOptional(className, methodName);
  if (method == nullptr)
    ErrorString(FormatString("Mono Class %s and method %s couldn't be found! This might lead to random crashes later on!", className, methodName).c_str());
  return method;
}

void MonoManager::RegisterScript(MonoScript* script)
{
  m_Scripts.insert(PPtr<MonoScript>(script));
}

// A linear search that also removes stale entries on its way, which is why the lookups built on it
// are not const. It stops at the first match, so stale entries behind that one remain until a
// later search reaches them.
template<class Match>
MonoScript* MonoManager::FindScriptWhere(Match match)
{
  for (ScriptContainer::iterator it = m_Scripts.begin(); it != m_Scripts.end();)
  {
    MonoScript* script = it->IsNull() ? nullptr : it->Dereference();
    if (script == nullptr)
    {
      // Stale: its script is gone for good.
      it = m_Scripts.erase(it);
      // erase already returned the following entry; advancing again would skip it.
      continue;
    }
    if (match(*script))
      return script;
    ++it;
  }
  return nullptr;
}

MonoScript* MonoManager::FindScriptForClass(MonoClass* klass)
{
  return FindScriptWhere([klass](const MonoScript& script) { return script.GetClass() == klass; });
}

// Ignores namespace and assembly, so among namesakes the first in container order is returned.
// FindScript tells them apart.
MonoScript* MonoManager::FindScriptByClassName(std::string_view className)
{
  return FindScriptWhere([className](const MonoScript& script) { return script.GetScriptClassName() == className; });
}

MonoScript* MonoManager::FindScript(std::string_view className, std::string_view nameSpace, std::string_view assemblyName)
{
  return FindScriptWhere([&](const MonoScript& script) {
    return script.GetScriptClassName() == className && script.GetNameSpace() == nameSpace &&
           script.GetAssemblyName() == assemblyName;
  });
}

// --- Free functions ------------------------------------------------------------

MonoManager* GetMonoManager()
{
  Object* manager = GetManagerFromSlot(kMonoManagerSlot);
  // The base constructor puts any ScriptManagerBase into this slot, so the exact class is checked
  // before the cast.
  if (manager == nullptr || manager->GetClassID() != MonoManager::kClassID)
    return nullptr;
  return static_cast<MonoManager*>(manager);
}

const CommonScriptingClasses* GetCommonClassesPtr()
{
  MonoManager* manager = GetMonoManager();
  return manager != nullptr ? &manager->GetCommonClasses() : nullptr;
}

// Read it together with the count, and fetch both again after a reload; the pointer lasts no
// longer than the manager's array.
MonoVTable* const* GetPublishedClassIDToVTableTable()
{
  return gClassIDToVTable;
}

size_t GetPublishedClassIDToVTableCount()
{
  return gClassIDToVTableCount;
}

// Only allocates the object; its managed constructor has not run when this returns.
MonoObject* MonoManager::NewScriptObject(MonoClass* klass)
{
  return klass != nullptr ? mono_object_new(mono_domain_get(), klass) : nullptr;
}

MonoClass* ClassIDToMonoClass(int32_t classID)
{
  MonoManager* manager = GetMonoManager();
  return manager != nullptr ? manager->ClassIDToMonoClass(classID) : nullptr;
}

// Resets the first two entries and appends unknown DLLs at the end, so the indices of later
// entries hold. Names a, b, c with custom DLLs c and d become the engine name, an empty name, c,
// d.
void UpgradeAssemblyNames(MonoManager::AssemblyNames& names, const std::set<LabeledString>& customDlls)
{
  if (names.size() >= 2)
  {
    names[0] = kEngineAssemblyName;
    names[1].clear();
  }
  for (const LabeledString& name : customDlls)
  {
    if (std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(name);
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MonoManager)

void RegisterScriptingClasses()
{
  ProvideClassImplementation(MonoManager::kClassID, MakeClassImplementation<MonoManager>(&ProduceObject<MonoManager>));
  ProvideClassImplementation(MonoScript::kClassID, MakeClassImplementation<MonoScript>(&ProduceObject<MonoScript>));
  // Unlike the other two, this class also registers a class initializer.
  ProvideClassImplementation(MonoBehaviour::kClassID,
                             MakeClassImplementation<MonoBehaviour>(&ProduceObject<MonoBehaviour>, &MonoBehaviour::InitializeClass));
}

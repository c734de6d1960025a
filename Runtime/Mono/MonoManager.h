#pragma once
// The script manager: the global manager (slot 5) that owns the game's script
// assemblies. It lists them by file name under the data folder's Managed
// folder (entry 0 the engine assembly, entry 1 never loaded by the player,
// the game's own after), loads them once into the runtime after it is read,
// and keeps the loaded images, the tables that map native classes to managed
// classes and the common scripting classes (CommonScriptingClasses.h), and
// the set of all script assets with the lookups over it.
//
// Main thread only.

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"
#include "Runtime/Utilities/dynamic_array.h"

// The engine assembly's file name in the Managed folder.
inline constexpr const char* kEngineAssemblyName = "BrimoEngine.dll";

// The base of script managers: the script set, the common classes and the
// class table. Not registered in the class registry.
class ScriptManagerBase : public GlobalGameManager
{
public:
  typedef std::set<PPtr<MonoScript>, std::less<PPtr<MonoScript>>, STLAllocator<PPtr<MonoScript>>> ScriptContainer;

  ScriptManagerBase(MemLabelId label, ObjectCreationMode mode);
  ~ScriptManagerBase() override;

  // Rebuilds ClassIDToScriptClassTable: for every registered class the managed
  // class of its own name, else of its nearest base class that has one.
  virtual void RebuildClassIDToScriptClass();

  const CommonScriptingClasses& GetCommonClasses() const { return m_CommonScriptingClasses; }
  // Null for a class id outside the table.
  MonoClass* ClassIDToMonoClass(int32_t classID) const;
  const dynamic_array<MonoClass*>& GetClassIDToScriptClassTable() const { return m_ClassIDToScriptClass; }
  const ScriptContainer& GetScripts() const { return m_Scripts; }

protected:
  ScriptContainer m_Scripts;
  CommonScriptingClasses m_CommonScriptingClasses;
  dynamic_array<MonoClass*> m_ClassIDToScriptClass;
};

class MonoManager : public ScriptManagerBase
{
  BRIMO_OBJECT_CLASS(MonoManager, ScriptManagerBase, 116)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // One bit per entry of the assembly list.
  typedef std::vector<bool> AssemblyMask;
  typedef std::vector<LabeledString> AssemblyNames;

  enum ReloadResult : int32_t
  {
    kReloadOK = 0,                // every requested assembly loaded
    kReloadGameAssemblyFailed = 1, // some failed, the engine assembly loaded
    kReloadEngineMissing = 2       // no engine assembly: scripting unusable
  };

  MonoManager(MemLabelId label, ObjectCreationMode mode);
  ~MonoManager() override;

  // Loads the assemblies the data folder has (the one load of the player's life).
  void PostLoad(PostLoadMode mode) override;

  AssemblyMask GetAvailableAssemblyMask() const;
  int32_t ReloadAssembly(AssemblyMask mask);
  void LoadAssemblies(AssemblyMask mask);
  // "Managed/<name>", resolved against the engine's current directory by its users.
  LabeledString GetAssemblyPath(int32_t index) const;
  void ClearClassTables();
  void RebuildClassIDToScriptClass() override;
  virtual void SetupAfterReload();

  int32_t GetAssemblyIndex(std::string_view assemblyName) const;
  int32_t GetImageIndex(MonoImage* image) const;
  MonoClass* GetMonoClassInAssembly(const char* className, const char* nameSpace, const char* assemblyName) const;

  // Name look-ups in the engine assembly (namespace BrimoEngine).
  MonoClass* FindEngineClass(const char* className, bool optional) const;
  MonoClass* FindClassInImages(const char* nameSpace, const char* className) const;
  MonoMethod* FindEngineMethod(const char* className, const char* methodName) const;
  MonoMethod* FindEngineMethodOptional(const char* className, const char* methodName) const;

  void RegisterScript(MonoScript* script);
  MonoScript* FindScriptForClass(MonoClass* klass);
  MonoScript* GetScriptForClass(MonoClass* klass) { return FindScriptForClass(klass); }
  MonoScript* FindScriptByClassName(std::string_view className);
  MonoScript* FindScript(std::string_view className, std::string_view nameSpace, std::string_view assemblyName);

  const AssemblyNames& GetAssemblyNames() const { return m_AssemblyNames; }
  // The list as a data file would give it (tools and benchmarks that make a
  // manager without one).
  void SetAssemblyNames(const AssemblyNames& names) { m_AssemblyNames = names; }
  const dynamic_array<MonoImage*>& GetLoadedImages() const { return m_LoadedImages; }
  // LoadedImages entry 0, or null.
  MonoImage* GetEngineImage() const;
  const dynamic_array<MonoVTable*>& GetClassIDToScriptVTableTable() const { return m_ClassIDToVTable; }
  // A new object of the class in the current domain, constructor not run;
  // null for a null class.
  static MonoObject* NewScriptObject(MonoClass* klass);

private:
  template<class Match>
  MonoScript* FindScriptWhere(Match match);

  dynamic_array<MonoImage*> m_LoadedImages;
  AssemblyNames m_AssemblyNames;
  dynamic_array<MonoVTable*> m_ClassIDToVTable;
};

// The manager in slot 5; null before it exists.
MonoManager* GetMonoManager();
// Moves on whenever the loaded scripts' classes and methods are dropped (a
// reload, the class tables cleared): caches keyed by them compare it.
uint32_t GetScriptingGeneration();

// The vtable table's storage, published for wrapper creation that must not
// go through the manager; null while no manager exists.
MonoVTable* const* GetPublishedClassIDToVTableTable();
// Its number of entries (0 while none is published).
size_t GetPublishedClassIDToVTableCount();

// The managed class of a registered native class id.
MonoClass* ClassIDToMonoClass(int32_t classID);
// The managed class that represents a native class: its own name in
// BrimoEngine (else BrimoEditor) when that derives from objectClass, else its
// nearest base's.
MonoClass* FindEngineClassForNativeClass(int32_t classID, MonoClass* objectClass);

// Reads and loads an assembly: bytes when given, else the file at path.
MonoAssembly* LoadAssembly(const char* bytes, size_t size, const char* path);

// The upgrade of a version-1 list: entry 0 becomes the engine assembly and
// entry 1 empty (when there are two), then every old custom assembly not yet
// listed is appended in ascending text order.
void UpgradeAssemblyNames(MonoManager::AssemblyNames& names, const std::set<LabeledString>& customDlls);

// Provides the scripting host's classes to the class registry (before the
// class system starts).
void RegisterScriptingClasses();

template<class TransferFunction>
void MonoManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  transfer.Transfer(m_Scripts, "m_Scripts");
  if (transfer.IsRemapReferences())
    return;
  transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
  if (transfer.IsSafeRead() && transfer.StoredVersionIs(1))
  {
    std::set<LabeledString> customDlls;
    transfer.Transfer(customDlls, "m_CustomDlls");
    UpgradeAssemblyNames(m_AssemblyNames, customDlls);
  }
}

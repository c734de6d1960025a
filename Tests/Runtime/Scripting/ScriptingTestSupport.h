#pragma once
// Fixtures of the scripting tests: the engine's class system (started once
// for the program, with the scripting host's classes), a data folder whose
// Managed folder holds chosen assemblies and which is the engine's current
// folder for the test, a capture of everything written to the log, and a
// script manager made through the class registry.

#include <gtest/gtest.h>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>
#include "Runtime/Mono/MonoManager.h"
#include "Tests/Support/TemporaryFolder.h"

// Built assemblies: the engine assembly and the test game assembly.
std::string BuiltEngineAssembly();
std::string BuiltTestGameAssembly();
// The test game's symbol file.
std::string BuiltTestGameSymbols();

class ManagedDataFolder
{
public:
  ManagedDataFolder();
  ~ManagedDataFolder();
  // Copies a file into Managed under the given name.
  void AddAssembly(const std::string& source, const std::string& name);
  void AddFile(const std::string& name, const std::string& bytes);
  // The test game as "Game.dll", always with its symbol file: the runtime
  // keeps an assembly's debug information with the image it shares between
  // loads, so one load without symbols would take file and line from every
  // later stack trace of the program.
  void AddTestGame();
  std::string Path() const { return m_Folder.Path().c_str(); }

private:
  TemporaryFolder m_Folder;
  LabeledString m_PreviousDirectory;
};

// Everything the log stream receives (LogPrintf and entries) while alive.
class LogFileCapture
{
public:
  LogFileCapture();
  ~LogFileCapture();
  // Stops capturing and returns the text.
  std::string Finish();

private:
  std::string m_Path;
  bool m_Finished;
};

// A MonoManager made by the registry's factory; deleted at the end.
class ScopedMonoManager
{
public:
  ScopedMonoManager();
  ~ScopedMonoManager();
  MonoManager& operator*() const { return *m_Manager; }
  MonoManager* operator->() const { return m_Manager; }

private:
  MonoManager* m_Manager;
};

// The runtime, started once, with the test scripts' internal calls registered.
bool StartScriptingRuntime();

// Calls a static method of a loaded class and returns its string result
// ("<exception>" when it threw).
std::string CallStaticString(MonoClass* klass, const char* method, void** args, int32_t argCount);
// The same for an object result; a missing method or an exception fails the
// test and gives null.
MonoObject* CallStaticObject(MonoClass* klass, const char* method, void** args, int32_t argCount);

// Puts the engine assembly (and, with the game, the test game as "Game.dll",
// entry 2) into the folder, lists them in the manager and reloads. Returns
// the reload's result; the log goes to *log when given.
int32_t ReloadEngineAndGame(ManagedDataFolder& folder, MonoManager& manager, bool withGame, std::string* log = nullptr);

// How often part occurs in text (non-overlapping).
size_t CountOccurrences(const std::string& text, const std::string& part);

// The engine and the test game loaded by a fresh manager.
class LoadedScriptsTest : public testing::Test
{
protected:
  void SetUp() override;
  // A class of the test game.
  MonoClass* GameClass(const char* nameSpace, const char* className) const;

  ManagedDataFolder m_Folder;
  ScopedMonoManager m_Manager;
};

// A script manager as a data file stores it: version 2, or version 1 with
// the old custom assembly set.
struct StoredMonoManager
{
  static const char* GetClassStringStatic() { return "MonoManager"; }

  int32_t version = 2;
  std::set<PPtr<MonoScript>> m_Scripts;
  std::vector<LabeledString> m_AssemblyNames;
  std::set<LabeledString> m_CustomDlls;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(version);
    transfer.Transfer(m_Scripts, "m_Scripts");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
    if (version == 1)
      transfer.Transfer(m_CustomDlls, "m_CustomDlls");
  }
};

// Reads the manager's fields from the stored form's stream through its type
// tree, as the player reads its data files.
void ReadStoredMonoManager(StoredMonoManager& stored, MonoManager& manager);
// The same with only an assembly list.
void ReadAssemblyNames(MonoManager& manager, std::initializer_list<const char*> names);

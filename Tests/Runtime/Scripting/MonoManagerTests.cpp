/*
 * Exercises MonoManager from its stored assembly names through reloading to the class, method and
 * script lookups built on the result. The loading tests share one path: start the scripting
 * runtime, fill a managed folder, create a scoped manager, give it names, reload, then check
 * return codes, tables and captured log text. Names and files must both be in place before the
 * reload, because the mask passed to it depends on both. Positions in the name list carry meaning:
 * entry 0 is the engine, entry 1 is skipped, and the game sits at entry 2. The script-set, upgrade
 * and transfer tests work on manager data without loading an assembly.
 */
#include <gtest/gtest.h>
#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

namespace
{
  // Builds the list by push_back so that expected and stored names can be written inline and
  // compared with EXPECT_EQ.
  MonoManager::AssemblyNames Names(std::initializer_list<const char*> names)
  {
    MonoManager::AssemblyNames list;
    for (const char* name : names)
      list.push_back(name);
    return list;
  }
}

// Each case lays out its own Managed folder and reloads a fresh manager: the
// result and the log lines the reload writes.
TEST(MonoManagerReload, ResultsAndLogLinesFollowTheAssembliesPresent)
{
  ASSERT_TRUE(StartScriptingRuntime());
  enum Game { kNoGame, kGoodGame, kCorruptGame };
  struct Case
  {
    const char* name;
    bool engine;
    Game game;
    // Return code of ReloadAssembly: 0 when everything the mask asked for loaded, 1 when the game
    // failed but the engine loaded, 2 when the engine itself is missing.
    int32_t expected;
  } cases[] = {
    {"engine and game", true, kGoodGame, 0},
    {"engine only", true, kNoGame, 0},
    {"no engine", false, kGoodGame, 2},
    {"corrupt game", true, kCorruptGame, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ManagedDataFolder folder;
    if (c.engine)
      folder.AddAssembly(BuiltEngineAssembly(), "BrimoEngine.dll");
    if (c.game == kGoodGame)
      folder.AddTestGame();
    // The file exists, so the mask asks for it and the failure comes from loading it. In the
    // "engine only" case there is no such file, the mask leaves it out, and the result stays 0.
    if (c.game == kCorruptGame)
      folder.AddFile("Game.dll", "MZ this is not an assembly");
    // Entry 1 names an existing file: the player never loads it.
    folder.AddAssembly(BuiltTestGameAssembly(), "Editor.dll");

    // Declared after the folder, so it is destroyed first in each pass; the next case starts with
    // a fresh manager.
    ScopedMonoManager manager;
    ASSERT_NE(nullptr, &*manager);
    EXPECT_EQ(&*manager, GetMonoManager());
    ReadAssemblyNames(*manager, {"BrimoEngine.dll", "Editor.dll", "Game.dll"});
    LogFileCapture capture;
    // The mask asks for the engine even when its file is absent. That is why "no engine" ends in a
    // logged failure and 2, while an absent game is passed over silently.
    const int32_t result = manager->ReloadAssembly(manager->GetAvailableAssemblyMask());
    const std::string log = capture.Finish();

    EXPECT_EQ(c.expected, result) << log;
    // Position 0 means the reload's first log line opens the captured text, so the capture has to
    // start after the names are read and directly before the reload.
    EXPECT_EQ(0u, log.find("Begin MonoManager ReloadAssembly\n")) << log;
    const std::string managed = folder.Path() + "/Managed/";
    EXPECT_EQ(c.engine ? 1u : 0u, CountOccurrences(log, "Loading " + managed + "BrimoEngine.dll into Brimo Child Domain\n")) << log;
    // Depends on the game alone: without an engine the reload still goes on to load Game.dll and
    // logs it, although the game does not end up among the loaded images checked below.
    EXPECT_EQ(c.game == kGoodGame ? 1u : 0u, CountOccurrences(log, "Loading " + managed + "Game.dll into Brimo Child Domain\n")) << log;
    EXPECT_EQ(0u, CountOccurrences(log, "Editor.dll")) << log;
    EXPECT_EQ(c.engine ? 0u : 1u, CountOccurrences(log, "Loading script assembly \"Managed/BrimoEngine.dll\" failed!")) << log;
    EXPECT_EQ(c.game == kCorruptGame ? 1u : 0u, CountOccurrences(log, "Failed loading assembly Managed/Game.dll\n")) << log;
    EXPECT_EQ(c.game == kCorruptGame ? 1u : 0u, CountOccurrences(log, "Loading script assembly \"Managed/Game.dll\" failed!")) << log;
    // A corrupt game does not stop the reload from completing; a missing engine does.
    EXPECT_EQ(c.engine ? 1u : 0u, CountOccurrences(log, "- Completed reload, in ")) << log;
    EXPECT_EQ(0u, CountOccurrences(log, "couldn't be found")) << log;

    EXPECT_EQ(c.engine, manager->GetEngineImage() != nullptr);
    EXPECT_EQ(c.engine, manager->GetCommonClasses().engineObject != nullptr);
    EXPECT_EQ(c.engine, !manager->GetClassIDToScriptClassTable().empty());
    // The layout is reached through a free function, not the manager. The "no engine" case runs
    // after two that leave it valid, so this also checks that an earlier result does not linger.
    EXPECT_EQ(c.engine, GetScriptingWrapperLayout().valid);
    // Images keep the index of their name, so the game is at 2. The size test must come first,
    // since the list may be shorter when the engine did not load.
    const bool gameLoaded = manager->GetLoadedImages().size() > 2 && manager->GetLoadedImages()[2] != nullptr;
    EXPECT_EQ(c.engine && c.game == kGoodGame, gameLoaded);
  }
}

TEST(MonoManagerReload, PostLoadReloadsOnceAndASecondReloadIsReported)
{
  ASSERT_TRUE(StartScriptingRuntime());
  ManagedDataFolder folder;
  folder.AddAssembly(BuiltEngineAssembly(), "BrimoEngine.dll");
  ScopedMonoManager manager;
  ReadAssemblyNames(*manager, {"BrimoEngine.dll", ""});
  LogFileCapture capture;
  // PostLoad performs the first reload itself; the engine image checked next proves it ran before
  // the explicit call.
  manager->PostLoad(kPostLoadFromFile);
  ASSERT_NE(nullptr, manager->GetEngineImage());
  // The repeated call still returns 0. It writes its own "Begin" line, giving two in total, but
  // the complaint about multiple calls appears once, for this second call.
  EXPECT_EQ(0, manager->ReloadAssembly(manager->GetAvailableAssemblyMask()));
  const std::string log = capture.Finish();
  EXPECT_EQ(2u, CountOccurrences(log, "Begin MonoManager ReloadAssembly\n"));
  EXPECT_EQ(1u, CountOccurrences(log, "Reload Assembly may not be called multiple times in the player")) << log;
}

TEST(MonoManagerReload, AvailableMaskAlwaysAsksForTheEngineAndNeverForEntryOne)
{
  ManagedDataFolder folder;
  folder.AddFile("Present.dll", "x");
  folder.AddFile("Tools.dll", "x");
  ScopedMonoManager manager;
  EXPECT_TRUE(manager->GetAvailableAssemblyMask().empty());
  ReadAssemblyNames(*manager, {"BrimoEngine.dll", "Tools.dll", "Present.dll", "Missing.dll"});
  // Worked through by entry: 0 is true though the folder has no BrimoEngine.dll, 1 is false though
  // Tools.dll exists, 2 is true because Present.dll exists, 3 is false because Missing.dll does
  // not. Content plays no part, as "x" is no assembly.
  EXPECT_EQ((MonoManager::AssemblyMask{true, false, true, false}), manager->GetAvailableAssemblyMask());
  EXPECT_EQ("Managed/Present.dll", std::string(manager->GetAssemblyPath(2).c_str()));
}

// Every entry of the common classes table is found in the engine assembly and
// the core library, and names the class or method its row asks for.
TEST(CommonScriptingClasses, EveryEntryIsFoundWithTheManagedNameOfItsRow)
{
  ASSERT_TRUE(StartScriptingRuntime());
  ManagedDataFolder folder;
  ScopedMonoManager manager;
  std::string log;
  ASSERT_EQ(0, ReloadEngineAndGame(folder, *manager, false, &log)) << log;
  EXPECT_EQ(0u, CountOccurrences(log, "couldn't be found")) << log;

  const CommonScriptingEntry* entries = GetCommonScriptingEntries();
  const CommonScriptingClasses& classes = manager->GetCommonClasses();
  for (int32_t i = 0; i < kCommonScriptingClassCount; ++i)
  {
    const CommonScriptingEntry& entry = entries[i];
    SCOPED_TRACE(testing::Message() << "entry " << i);
    // Rows must stand at their own index, because the same number selects both the table row and
    // the slot read from the classes struct.
    EXPECT_EQ(i, entry.index);
    void* value = GetCommonScriptingEntry(classes, i);
    // An unused row keeps its number but must leave its slot null, so it is settled before the
    // non-null assertion.
    if (entry.kind == kCommonUnused)
    {
      EXPECT_EQ(nullptr, value);
      continue;
    }
    ASSERT_NE(nullptr, value);
    // The slot comes back as void*, so the row's kind is the sole guide to whether it holds a
    // method or a class; a new method kind must be added here or it would be cast to MonoClass.
    // Optional methods have to be present too, as they passed the assertion above.
    if (entry.kind == kCommonEngineMethod || entry.kind == kCommonEngineMethodOptional)
    {
      MonoMethod* method = static_cast<MonoMethod*>(value);
      EXPECT_STREQ(entry.methodName, mono_method_get_name(method));
      EXPECT_STREQ(entry.className, mono_class_get_name(mono_method_get_class(method)));
      EXPECT_STREQ("BrimoEngine", mono_class_get_namespace(mono_method_get_class(method)));
      continue;
    }
    MonoClass* klass = static_cast<MonoClass*>(value);
    EXPECT_STREQ(entry.nameSpace, mono_class_get_namespace(klass));
    EXPECT_STREQ(entry.className, mono_class_get_name(klass));
  }
  // Two fields deliberately hold the same class, so a change to one row must keep the other in
  // step.
  EXPECT_EQ(classes.event, classes.guiEvent);
  EXPECT_EQ(mono_get_corlib(), mono_class_get_image(classes.systemString));
  EXPECT_EQ(manager->GetEngineImage(), mono_class_get_image(classes.monoBehaviour));
}

TEST(ClassIDToScriptClass, NativeClassesMapToTheirOwnOrTheirNearestBasesManagedClass)
{
  ASSERT_TRUE(StartScriptingRuntime());
  ManagedDataFolder folder;
  ScopedMonoManager manager;
  ASSERT_EQ(0, ReloadEngineAndGame(folder, *manager, true));

  struct Case
  {
    int32_t classID;
    const char* managed;
  } cases[] = {
    {0, "Object"},
    {20, "Camera"},
    {65, "BoxCollider"},
    {114, "MonoBehaviour"},
    // No managed class of their own: the nearest base's.
    {116, "Object"},               // MonoManager
    {15, "ParticleEmitter"},       // EllipsoidParticleEmitter -> ParticleEmitter
    {89, "Cubemap"},
    {117, "Texture2D"},            // Texture3D -> Texture2D
    // The game declares BrimoEngine.Halo, but not as an engine object.
    {122, "Behaviour"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.classID);
    MonoClass* klass = ClassIDToMonoClass(c.classID);
    ASSERT_NE(nullptr, klass);
    EXPECT_STREQ(c.managed, mono_class_get_name(klass));
    EXPECT_STREQ("BrimoEngine", mono_class_get_namespace(klass));
  }
  // An unregistered ID yields null; the fallback to a base applies to registered classes.
  EXPECT_EQ(nullptr, ClassIDToMonoClass(9999));

  // Every registered class has a class (all derive from Object) and its vtable.
  dynamic_array<int32_t> ids;
  CollectDerivedClassIds(0, ids, false);
  const dynamic_array<MonoVTable*>& vtables = manager->GetClassIDToScriptVTableTable();
  // Both tables are indexed by class ID, so they must have equal length.
  ASSERT_EQ(manager->GetClassIDToScriptClassTable().size(), vtables.size());
  // The published pointer is the manager's own array, not a copy. Code that reallocates the table
  // has to publish it again, or readers keep a dangling pointer.
  EXPECT_EQ(vtables.data(), GetPublishedClassIDToVTableTable());
  for (int32_t id : ids)
  {
    EXPECT_NE(nullptr, manager->ClassIDToMonoClass(id)) << id;
    EXPECT_NE(nullptr, vtables[id]) << id;
  }
}

TEST(MonoManagerLookups, EngineClassAndMethodLookupsLogOnlyRequiredMisses)
{
  ASSERT_TRUE(StartScriptingRuntime());
  ManagedDataFolder folder;
  ScopedMonoManager manager;
  {
    // The inner block ends this capture before the reload starts writing its own lines.
    LogFileCapture capture;
    EXPECT_EQ(nullptr, manager->FindEngineClass("Camera", false));   // no engine image yet: silent
    EXPECT_EQ("", capture.Finish());
  }
  ASSERT_EQ(0, ReloadEngineAndGame(folder, *manager, true));

  LogFileCapture lookups;
  EXPECT_NE(nullptr, manager->FindEngineClass("Camera", false));
  EXPECT_EQ(nullptr, manager->FindEngineClass("NoSuchClass", false));
  EXPECT_EQ(nullptr, manager->FindEngineClass("NoSuchOptionalClass", true));
  EXPECT_NE(nullptr, manager->FindEngineMethod("StackTraceUtility", "SetProjectFolder"));
  EXPECT_EQ(nullptr, manager->FindEngineMethod("StackTraceUtility", "NoSuchMethod"));
  EXPECT_EQ(nullptr, manager->FindEngineMethodOptional("NoSuchClass", "Init"));
  // Engine classes come from the engine image only; FindClassInImages looks at the game's too.
  EXPECT_EQ(nullptr, manager->FindEngineClass("Halo", true));
  EXPECT_NE(nullptr, manager->FindClassInImages("BrimoEngine", "Halo"));
  const std::string log = lookups.Finish();
  EXPECT_EQ(1u, CountOccurrences(log, "Mono Class NoSuchClass couldn't be found! This might lead to random crashes later on!")) << log;
  EXPECT_EQ(0u, CountOccurrences(log, "NoSuchOptionalClass")) << log;
  EXPECT_EQ(1u, CountOccurrences(log, "Mono Class StackTraceUtility and method NoSuchMethod couldn't be found! This might lead to random crashes later on!")) << log;
  // Five lookups above miss, but just two report it: the required class and the required method.
  // The optional class, the optional method and the optional Halo lookup stay silent.
  EXPECT_EQ(2u, CountOccurrences(log, "couldn't be found")) << log;

  EXPECT_EQ(0, manager->GetAssemblyIndex("BrimoEngine.dll"));
  // Names are compared case-sensitively, and -1 means not found.
  EXPECT_EQ(-1, manager->GetAssemblyIndex("brimoengine.dll"));
  EXPECT_EQ(2, manager->GetImageIndex(manager->GetLoadedImages()[2]));
  // The core library is in use but is not one of the manager's loaded images, so it has no index.
  EXPECT_EQ(-1, manager->GetImageIndex(mono_get_corlib()));
  EXPECT_NE(nullptr, manager->GetMonoClassInAssembly("Mover", "BrimoTests", "Game.dll"));
  EXPECT_EQ(nullptr, manager->GetMonoClassInAssembly("Mover", "BrimoTests", "BrimoEngine.dll"));
  // The core library can still be named here, without an extension, although it has no entry in
  // the manager's list; an unknown assembly gives null.
  EXPECT_NE(nullptr, manager->GetMonoClassInAssembly("String", "System", "mscorlib"));
  EXPECT_EQ(nullptr, manager->GetMonoClassInAssembly("String", "System", "NotLoadedAnywhere"));
}

TEST(MonoManagerScripts, LookupsFindTheFirstMatchAndDropStaleEntries)
{
  ScopedMonoManager manager;
  // Each script gets its instance ID before it is registered, because the manager's set holds
  // references by ID and is ordered by it.
  auto makeScript = [](const char* className, const char* nameSpace, const char* assembly) {
    MonoScript* script = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemDefault, kCreateObjectDefault));
    AssignInstanceId(script);
    script->SetScriptClassName(className);
    script->SetNameSpace(nameSpace);
    script->SetAssemblyName(assembly);
    return script;
  };
  MonoScript* player = makeScript("Player", "Game", "Game.dll");
  MonoScript* enemy = makeScript("Enemy", "", "Other.dll");
  MonoScript* deleted = makeScript("Player", "", "Game.dll");
  // A made-up class pointer: the address of a local serves purely as a unique key, so the lookups
  // under test must compare it and not dereference it.
  MonoClass* const enemyClass = reinterpret_cast<MonoClass*>(&enemy);
  enemy->SetClass(enemyClass);
  manager->RegisterScript(nullptr);
  manager->RegisterScript(deleted);
  manager->RegisterScript(player);
  manager->RegisterScript(enemy);
  // Read before the deletion, since the pointer is not usable afterwards.
  const int32_t deletedID = deleted->GetInstanceID();
  DeleteObject(deleted);
  // Null, deleted, player and enemy: deleting an object does not remove its entry from the set.
  ASSERT_EQ(4u, manager->GetScripts().size());

  // Run-time ids fall, so the set visits the deleted script first (and the null
  // reference last): it is erased, and the walk goes on to the later match.
  EXPECT_EQ(player, manager->FindScriptByClassName("Player"));
  EXPECT_EQ(0u, manager->GetScripts().count(PPtr<MonoScript>::FromInstanceID(deletedID)));
  EXPECT_EQ(3u, manager->GetScripts().size());
  // Case differs, so nothing matches and the walk runs to the end, where it meets and erases the
  // null reference. The set goes from 3 entries to 2.
  EXPECT_EQ(nullptr, manager->FindScriptByClassName("player"));
  EXPECT_EQ(0u, manager->GetScripts().count(PPtr<MonoScript>()));
  EXPECT_EQ(player, manager->FindScript("Player", "Game", "Game.dll"));
  // The namespace has to match as well. The deleted script had exactly these three values, so a
  // null result also shows that it is gone.
  EXPECT_EQ(nullptr, manager->FindScript("Player", "", "Game.dll"));
  EXPECT_EQ(enemy, manager->FindScriptForClass(enemyClass));
  EXPECT_EQ(enemy, manager->GetScriptForClass(enemyClass));
  EXPECT_EQ(nullptr, manager->FindScriptForClass(reinterpret_cast<MonoClass*>(&player)));
  EXPECT_EQ(2u, manager->GetScripts().size());

  DeleteObject(player);
  DeleteObject(enemy);
}

TEST(MonoManagerUpgrade, AShortVersionOneListKeepsItsNamesAndTakesTheCustomAssembliesInOrder)
{
  MonoManager::AssemblyNames single = Names({"A"});
  // The custom names are given as Z, B and come back as B, Z: they are appended in sorted order,
  // after the single existing name, which is kept.
  UpgradeAssemblyNames(single, {"Z", "B"});
  EXPECT_EQ(Names({"A", "B", "Z"}), single);
}

TEST(MonoManagerTransfer, StoredFieldsReadBackAndVersionOneIsUpgraded)
{
  StoredMonoManager current;
  current.m_Scripts = {PPtr<MonoScript>::FromInstanceID(8), PPtr<MonoScript>::FromInstanceID(4)};
  current.m_AssemblyNames = Names({"BrimoEngine.dll", "", "Game.dll"});
  ScopedMonoManager manager;
  ReadStoredMonoManager(current, *manager);
  EXPECT_EQ(current.m_AssemblyNames, manager->GetAssemblyNames());
  EXPECT_EQ(2u, manager->GetScripts().size());
  // The scripts were stored as 8, 4, but the manager keeps them in a set, so iteration starts at
  // the lower ID.
  EXPECT_EQ(4, manager->GetScripts().begin()->GetInstanceID());

  StoredMonoManager old;
  // Version 1 sends the read through the upgrade, which also takes in m_CustomDlls.
  old.version = 1;
  old.m_AssemblyNames = Names({"A", "B", "C"});
  old.m_CustomDlls = {"C", "D"};
  ScopedMonoManager upgraded;
  ReadStoredMonoManager(old, *upgraded);
  // A and B give way to the engine name and the empty entry 1. C stands in both old lists but
  // appears once, and D follows it.
  EXPECT_EQ(Names({"BrimoEngine.dll", "", "C", "D"}), upgraded->GetAssemblyNames());

  TypeTree tree = GenerateTree(*upgraded);
  EXPECT_NE(nullptr, FindTypeTreeNodeByPath(tree, "m_Scripts"));
  EXPECT_NE(nullptr, FindTypeTreeNodeByPath(tree, "m_AssemblyNames"));
  // The old field is accepted when reading version 1 data but is not part of the current layout,
  // so the generated tree must not contain it.
  EXPECT_EQ(nullptr, FindTypeTreeNodeByPath(tree, "m_CustomDlls"));
}

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include "Platform/Win32/ModuleLoader.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
// The test folder is also the player's: Data/mainData marks its data folder,
// whose Plugins folder holds the test plug-in as "ScriptPlugin". The manager
// is made once the runtime runs, as in the player, so it installs the
// runtime's plug-in hook.
class NativePluginScript : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(StartScriptingRuntime());
    m_Manager = std::make_unique<ScopedMonoManager>();
    std::string log;
    ASSERT_EQ(0, ReloadEngineAndGame(m_Folder, **m_Manager, true, &log)) << log;
    const std::string data = m_Folder.Path() + "/Data";
    std::filesystem::create_directories(data + "/Plugins");
    std::ofstream(data + "/mainData").close();
    m_Plugin = data + "/Plugins/ScriptPlugin.so";
    std::filesystem::copy_file(BRIMO_TEST_NATIVE_PLUGIN, m_Plugin);
    SetApplicationPathOverride(m_Folder.Path() + "/Game.x86_64");
    ForgetDataFolder();
    ForgetRegisteredPluginsForTests();
  }
  void TearDown() override
  {
    SetApplicationPathOverride("");
    ForgetDataFolder();
    ForgetRegisteredPluginsForTests();
  }
  MonoClass* GameClass(const char* nameSpace, const char* className) const
  {
    return (*m_Manager)->GetMonoClassInAssembly(className, nameSpace, "Game.dll");
  }

  ManagedDataFolder m_Folder;
  std::unique_ptr<ScopedMonoManager> m_Manager;
  std::string m_Plugin;
};
}

TEST_F(NativePluginScript, AScriptCallReachesThePluginInThePluginsFolder)
{
  EXPECT_EQ("5", CallStaticString(GameClass("BrimoTests", "NativePluginCaller"), "AddThroughPlugin", nullptr, 0));
  EXPECT_EQ(1, GetRegisteredPluginCount());
  ModuleLoader& loader = GetModuleLoader();
  auto journal = reinterpret_cast<const char* (*)()>(
    loader.FindModuleSymbol(loader.LoadModule(m_Plugin.c_str()), "TestPluginJournal"));
  ASSERT_NE(nullptr, journal);
  EXPECT_EQ("add 2 3;", std::string(journal()));
}

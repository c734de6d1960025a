#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Support/TemporaryFolder.h"

TEST(MonoPaths, JoinWithSearchPathSeparator)
{
  EXPECT_EQ("", JoinMonoPaths({}));
  EXPECT_EQ("/d/Managed", JoinMonoPaths({"/d/Managed"}));
  EXPECT_EQ("/d/Managed:/d/Mono", JoinMonoPaths({"/d/Managed", "/d/Mono"}));
}

TEST(MonoPaths, PlatformAssembliesLiveInTheMonoFolders)
{
  char cwd[4096];
  ASSERT_NE(nullptr, getcwd(cwd, sizeof(cwd)));
  StoreFullMonoPaths({"/data/Managed", "relative/Mono/"});

  struct { const char* assembly; bool platform; } cases[] = {
    {"/data/Managed/BrimoEngine.dll", true},
    {"\\data\\Managed\\Game.dll", true},
    {"/data/Managed/../Managed/./Game.dll", true},
    {"/data//Managed/Game.dll", true},
    {"/data/Managed/Sub/Game.dll", false},
    {"/data/managed/Game.dll", false},
    {"/data/Game.dll", false},
    {"Game.dll", false},
    {"relative/Mono/mscorlib.dll", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.platform, PlatformAssemblyCallback(c.assembly)) << c.assembly;
  EXPECT_TRUE(IsPlatformAssemblyDirectory((std::string(cwd) + "/relative/Mono").c_str()));
  StoreFullMonoPaths({});
}

namespace
{
  // A player "Game.x86_64" whose data folder holds Plugins/present.so; the log
  // goes to a file so refusals can be read back.
  class PluginPathTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      m_Data = std::string(m_Folder.Child("Game_Data"));
      std::filesystem::create_directories(m_Data + "/Plugins");
      std::ofstream(m_Data + "/mainData").close();
      std::ofstream(m_Data + "/Plugins/present.so") << "x";
      SetApplicationPathOverride(m_Folder.Child("Game.x86_64"));
      ForgetDataFolder();
      m_Log = std::string(m_Folder.Child("log.txt"));
      InitLogFilePath(m_Log.c_str());
      RedirectStdOutToLogFile();
    }
    void TearDown() override
    {
      CloseLogFile();
      InitLogFilePath("");
      SetApplicationPathOverride("");
      ForgetDataFolder();
    }
    std::string Log() const
    {
      std::ifstream in(m_Log);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    TemporaryFolder m_Folder;
    std::string m_Data;
    std::string m_Log;
  };
}

// Each answer is the caller's own: one kept while another lookup runs (on
// this thread or another) still names its own plug-in.
TEST_F(PluginPathTest, PresentPluginResolvesIntoThePluginsFolder)
{
  std::ofstream(m_Data + "/Plugins/other.so") << "x";
  const LabeledString present = FindNativePluginPath("present");
  LabeledString other;
  std::thread([&] { other = FindNativePluginPath("other"); }).join();
  const LabeledString missing = FindNativePluginPath("missing");
  EXPECT_EQ(m_Data + "/Plugins/present.so", present.c_str());
  EXPECT_EQ(m_Data + "/Plugins/other.so", other.c_str());
  EXPECT_EQ("missing", missing);
  EXPECT_EQ("", FindNativePluginPath(nullptr));
}

TEST_F(PluginPathTest, NamesWithPathsNeverReachTheFileSystem)
{
  // Each of these would name present.so (or something outside Plugins) if joined.
  const char* names[] = {"../Plugins/present", "Plugins/present", "sub\\present", "..", "", "x/../present"};
  for (const char* name : names)
    EXPECT_EQ(name, FindNativePluginPath(name)) << name;
  EXPECT_NE(std::string::npos, Log().find("Refusing to look up the native plugin '../Plugins/present'"));
}

// The runtime's hook loads what it finds: the test plug-in, copied into
// Plugins, is entered once however often it is resolved; a missing or refused
// name comes back as given and loads nothing.
TEST_F(PluginPathTest, TheRuntimeHookLoadsAPluginsLibraryOnce)
{
  ForgetRegisteredPluginsForTests();
  std::filesystem::copy_file(BRIMO_TEST_NATIVE_PLUGIN, m_Data + "/Plugins/Drawing.so");
  for (const char* name : {"missing", "../Plugins/Drawing", "present"})
  {
    if (std::string(name) != "present")
      EXPECT_EQ(name, FindAndLoadPlugin(name)) << name;
    else
      EXPECT_EQ(m_Data + "/Plugins/present.so", FindAndLoadPlugin(name).c_str()) << "a file that is no library";
  }
  EXPECT_EQ(0, GetRegisteredPluginCount());
  EXPECT_EQ(m_Data + "/Plugins/Drawing.so", FindAndLoadPlugin("Drawing").c_str());
  EXPECT_EQ(m_Data + "/Plugins/Drawing.so", FindAndLoadPluginForRuntime("Drawing"));
  EXPECT_EQ(1, GetRegisteredPluginCount());
  EXPECT_NE(std::string::npos, Log().find("Unable to load the native plugin '" + m_Data + "/Plugins/present.so'"));
  ForgetRegisteredPluginsForTests();
}

#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/LogAssert.h"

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
  class PluginPathTest : public testing::Test
  {
  protected:
    void SetUp() override
    {
      m_Data = testing::TempDir() + "brimo_plugins_" + std::to_string(getpid());
      mkdir(m_Data.c_str(), 0755);
      mkdir((m_Data + "/Plugins").c_str(), 0755);
      std::ofstream((m_Data + "/Plugins/present.so").c_str()) << "x";
      m_Log = m_Data + "/log.txt";
      InitLogFilePath(m_Log.c_str());
      RedirectStdOutToLogFile();
    }
    void TearDown() override
    {
      CloseLogFile();
      InitLogFilePath("");
      unlink(m_Log.c_str());
      unlink((m_Data + "/Plugins/present.so").c_str());
      rmdir((m_Data + "/Plugins").c_str());
      rmdir(m_Data.c_str());
    }
    std::string Log() const
    {
      std::ifstream in(m_Log);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string m_Data;
    std::string m_Log;
  };
}

TEST_F(PluginPathTest, PresentPluginResolvesIntoThePluginsFolder)
{
  EXPECT_EQ(m_Data + "/Plugins/present.so", FindNativePluginPathInFolder(m_Data.c_str(), "present"));
  const char* missing = "missing";
  EXPECT_EQ(missing, FindNativePluginPathInFolder(m_Data.c_str(), missing));
}

TEST_F(PluginPathTest, NamesWithPathsNeverReachTheFileSystem)
{
  // Each of these would name present.so (or something outside Plugins) if joined.
  const char* names[] = {"../Plugins/present", "Plugins/present", "sub\\present", "..", "", "x/../present"};
  for (const char* name : names)
    EXPECT_EQ(name, FindNativePluginPathInFolder(m_Data.c_str(), name)) << name;
  EXPECT_NE(std::string::npos, Log().find("Refusing to look up the native plugin '../Plugins/present'"));
}

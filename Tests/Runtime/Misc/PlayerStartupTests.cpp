/*
 * Checks how the player finds its data folder: the executable's name without its extension plus
 * _Data first, then Data, where a folder counts only if it holds mainData. The fixture points the
 * application path at Game.x86_64 in a temporary folder and clears the remembered answer before
 * and after each test, since that answer would otherwise outlive it.
 */
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace
{
class DataFolder : public testing::Test
{
protected:
  void SetUp() override
  {
    SetApplicationPathOverride(m_Folder.Child("Game.x86_64"));
    ForgetDataFolder();
  }
  void TearDown() override
  {
    SetApplicationPathOverride("");
    ForgetDataFolder();
  }
  void MakeFolder(const char* name, bool withMainData)
  {
    fs::create_directory(std::string(m_Folder.Child(name)));
    if (withMainData)
      std::ofstream(std::string(m_Folder.Child(name)) + "/mainData").close();
  }
  TemporaryFolder m_Folder;
};
}

TEST_F(DataFolder, NamedAfterTheExecutableWithoutItsExtension)
{
  MakeFolder("Game_Data", true);
  MakeFolder("Data", true);
  EXPECT_EQ(m_Folder.Child("Game_Data"), GetDataFolder());
}

TEST_F(DataFolder, FallsBackToDataWhenTheNamedFolderHasNoMainData)
{
  MakeFolder("Game_Data", false);
  MakeFolder("Data", true);
  EXPECT_EQ(m_Folder.Child("Data"), GetDataFolder());
}

TEST_F(DataFolder, EmptyWithoutMainDataAndComputedOnce)
{
  MakeFolder("Game_Data", false);
  // The empty answer is kept too, so the mainData created next goes unseen until ForgetDataFolder.
  EXPECT_EQ("", GetDataFolder());
  std::ofstream(std::string(m_Folder.Child("Game_Data")) + "/mainData").close();
  EXPECT_EQ("", GetDataFolder()) << "the answer is kept for the process's life";
  ForgetDataFolder();
  EXPECT_EQ(m_Folder.Child("Game_Data"), GetDataFolder());
}

TEST_F(DataFolder, StartWithoutMainDataFails)
{
  EXPECT_FALSE(PlayerInitEngineNoGraphics(m_Folder.Child("Game_Data"), m_Folder.Child("Game_Data")));
}

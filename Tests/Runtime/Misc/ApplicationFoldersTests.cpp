/*
 * Checks how company and product names become folder names, and how the per-user data and cache
 * folders are chosen from them. Two naming rules are in play: the current one, and an earlier one
 * whose folders are still used when they already exist. The plain tests pass names and a base
 * folder directly; the fixture tests go through the environment variables and player settings that
 * the path functions read. Base folders are remembered between calls, so they must be forgotten
 * whenever the environment changes.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <string>
#include "Runtime/Misc/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "ShellTestSupport.h"
#include "Tests/Support/TemporaryFolder.h"

TEST(ApplicationFolders, SafeNamesUnderBothRules)
{
  // The current rule replaces an unsafe character itself, the earlier one the character after it.
  // In "Space-Game" the dash stays and the G becomes "_". Both judge the original text: in "../x"
  // the second dot still counts although it has been overwritten, which gives ".___".
  struct { const char* name; const char* current; const char* earlier; } cases[] = {
    {"My Company!", "My Company_", "My Company!"},  // an unsafe last character leaves no trace
    {"Space-Game", "Space_Game", "Space-_ame"},
    {"", "", ""},
    {"a\tb\r\n", "a\tb\r\n", "a\tb\r\n"},
    {"../x", "___x", ".___"},
    {"/etc", "_etc", "/_tc"},
    {"Caf\xc3\xa9 9", "Caf\xc3\xa9 9", "Caf\xc3\xa9 9"},  // UTF-8 letters stay
  };
  for (const auto& c : cases)
  {
    EXPECT_EQ(c.current, MakeFileNameSafe(c.name)) << c.name;
    EXPECT_EQ(c.earlier, MakeFileNameSafeShifted(c.name)) << c.name;
  }
}

TEST(ApplicationFolders, CompanyProductFolderRefusesNamesThatLeaveTheBase)
{
  // An empty result means there is no usable folder. A missing company is left out, but a missing
  // product leaves nothing. Under the earlier rule a lone "." or "/" passes unchanged, so the
  // joined path has to be refused; the current rule turns ".." into the harmless "__".
  struct { const char* company; const char* product; bool earlier; const char* folder; } cases[] = {
    {"My Company!", "Space-Game", false, "My Company_/Space_Game"},
    {"My Company!", "Space-Game", true, "My Company!/Space-_ame"},
    {"", "Game", false, "Game"},
    {"", "Game", true, "Game"},
    {"Maker", "", false, ""},
    {"", "", true, ""},
    {".", "Game", true, ""},
    {"Maker", "..", true, "Maker/._"},  // the earlier rule keeps a leading dot
    {"..", ".", true, ""},
    {"/", "Game", true, ""},
    {"Maker", "/etc", true, ""},
    {"..", "Game", false, "__/Game"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.folder, GetCompanyProductFolder(c.company, c.product, c.earlier))
      << c.company << "|" << c.product << "|" << c.earlier;
}

TEST(ApplicationFolders, PerUserFolderKeepsTheEarlierRulesFolderAndMakesTheCurrentOne)
{
  TemporaryFolder base;
  // A null folder stands for a pair that must yield an empty path.
  struct { const char* company; const char* product; bool earlierExists; const char* folder; } cases[] = {
    {"My Company!", "Space-Game", false, "My Company_/Space_Game"},
    {"Old Co!", "Old-Game", true, "Old Co!/Old-_ame"},
    {"", "Solo", false, "Solo"},
    {"/", "..", false, "_/__"},  // the earlier rule's names would leave the base
    {"Maker", "", false, nullptr},
  };
  for (const auto& c : cases)
  {
    // The earlier folder has to be on disk before the call, because its existence is what makes
    // GetPerUserFolder choose it.
    if (c.earlierExists)
      ASSERT_TRUE(CreateDirectoryRecursive(base.Child(GetCompanyProductFolder(c.company, c.product, true))));
    const LabeledString folder = GetPerUserFolder(base.Path(), c.company, c.product);
    if (c.folder == nullptr)
    {
      EXPECT_EQ("", folder) << c.company << "|" << c.product;
      continue;
    }
    EXPECT_EQ(base.Child(c.folder), folder);
    EXPECT_TRUE(IsDirectoryCreated(folder)) << folder;
  }
  EXPECT_EQ("", GetPerUserFolder("", "Maker", "Game"));
  EXPECT_FALSE(IsDirectoryCreated(base.Child("My Company!"))) << "the earlier folder is never made";
}

namespace
{
// XDG_DATA_HOME and XDG_CACHE_HOME below a temporary folder, the player
// settings naming "My Company!" and "Space-Game".
class UserFoldersTest : public testing::Test
{
protected:
  // The old values are saved before any is overwritten. Forgetting the bases comes last, so that
  // the next lookup reads the new variables.
  UserFoldersTest() : m_Settings(kPlayerSettingsSlot)
  {
    m_Settings->companyName = "My Company!";
    m_Settings->productName = "Space-Game";
    Remember("XDG_DATA_HOME", m_Saved[0]);
    Remember("XDG_CACHE_HOME", m_Saved[1]);
    Remember("HOME", m_Saved[2]);
    setenv("XDG_DATA_HOME", m_Base.Child("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", m_Base.Child("cache").c_str(), 1);
    ForgetUserBaseFoldersForTests();
  }
  // Runs before the members are destroyed, so the environment no longer points below m_Base when
  // that goes. Forgetting the bases keeps them out of later tests.
  ~UserFoldersTest() override
  {
    Restore("XDG_DATA_HOME", m_Saved[0]);
    Restore("XDG_CACHE_HOME", m_Saved[1]);
    Restore("HOME", m_Saved[2]);
    ForgetUserBaseFoldersForTests();
  }
  // The flag tells an unset variable from an empty one, so Restore can unset it again. The text is
  // copied because a later setenv may invalidate the pointer from getenv.
  static void Remember(const char* name, std::pair<bool, std::string>& saved)
  {
    const char* value = getenv(name);
    saved = {value != nullptr, value != nullptr ? value : ""};
  }
  static void Restore(const char* name, const std::pair<bool, std::string>& saved)
  {
    if (saved.first)
      setenv(name, saved.second.c_str(), 1);
    else
      unsetenv(name);
  }

  TemporaryFolder m_Base;
  ScopedManager<PlayerSettings> m_Settings;
  std::pair<bool, std::string> m_Saved[3];
};
}

TEST_F(UserFoldersTest, BothPathsLieBelowTheirBasesAndStayTheSame)
{
  EXPECT_EQ(m_Base.Child("data/My Company_/Space_Game"), GetPersistentDataPath());
  const LabeledString cache = GetTemporaryCachePath();
  EXPECT_EQ(m_Base.Child("cache/My Company_/Space_Game"), cache);
  // A second call must give the same path now that the first has made the folder.
  EXPECT_EQ(cache, GetTemporaryCachePath());
  EXPECT_TRUE(IsDirectoryCreated(cache));
}

TEST_F(UserFoldersTest, AnExistingEarlierFolderServesBothPaths)
{
  ASSERT_TRUE(CreateDirectoryRecursive(m_Base.Child("data/My Company!/Space-_ame")));
  ASSERT_TRUE(CreateDirectoryRecursive(m_Base.Child("cache/My Company!/Space-_ame")));
  EXPECT_EQ(m_Base.Child("data/My Company!/Space-_ame"), GetPersistentDataPath());
  EXPECT_EQ(m_Base.Child("cache/My Company!/Space-_ame"), GetTemporaryCachePath());
}

TEST_F(UserFoldersTest, RelativeBasesAreIgnoredForTheHomeFolders)
{
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // An empty value counts as not set, just like a relative one, and both bases fall back to
  // folders below HOME.
  setenv("XDG_CACHE_HOME", "", 1);
  setenv("HOME", m_Base.Child("home").c_str(), 1);
  EXPECT_EQ(m_Base.Child("home/.local/share"), GetUserLocalLowFolder());
  EXPECT_EQ(m_Base.Child("home/.cache"), GetUserTemporaryFolder());
  // Without this the bases found above would still be returned and the new HOME would not be seen.
  ForgetUserBaseFoldersForTests();
  setenv("HOME", "relative", 1);
  EXPECT_EQ("", GetUserTemporaryFolder());
  EXPECT_EQ("", GetTemporaryCachePath()) << "no base, no folder";
}

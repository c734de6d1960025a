/*
 * Checks that player preferences are stored in the registry under the company and product names,
 * each under a hashed value name, and that reads, deletes and interrupted writes behave. The
 * fixture sets up a test registry and player settings named Maker and Game, and tests change those
 * names to move between keys. Values written through the setters are checked through the getters
 * and, for the layout, as raw type and bytes through ReadRaw; WriteRaw plants values under plain
 * names.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include "Runtime/Misc/PlayerPrefs.h"
#include "ShellTestSupport.h"

namespace
{
class PlayerPrefsTest : public ::testing::Test
{
protected:
  PlayerPrefsTest() : m_Settings(kPlayerSettingsSlot)
  {
    m_Settings->companyName = "Maker";
    m_Settings->productName = "Game";
  }

  // The raw value under the product key: type and bytes, false when absent.
  static bool ReadRaw(const char* valueName, DWORD& type, std::string& bytes)
  {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Maker\\Game", 0, KEY_READ, &key) != ERROR_SUCCESS)
      return false;
    DWORD size = 0;
    // The first query passes no buffer and just learns the size; the second fills a string of that
    // size. A stored terminating zero therefore counts, so an empty string reads back as one byte.
    bool found = RegQueryValueExA(key, valueName, nullptr, &type, nullptr, &size) == ERROR_SUCCESS;
    bytes.assign(size, '\0');
    found = found && RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return found;
  }
  static void WriteRaw(const char* valueName, DWORD type, const void* data, DWORD size)
  {
    HKEY key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Maker\\Game", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, valueName, 0, type, static_cast<const BYTE*>(data), size));
    RegCloseKey(key);
  }

  ScopedTestRegistry m_Registry;
  ScopedManager<PlayerSettings> m_Settings;
};

// The hash starts at 5381 and, for each byte, multiplies by 33 and then XORs the byte in, modulo
// 2^32. For "abc" it runs 5381, 177604, 5860902, 193409669; with no bytes the start value itself
// is the suffix.
TEST(PlayerPrefsKeyHash, MatchesTheStoredNames)
{
  struct Case
  {
    const char* key;
    const char* valueName;
  };
  const Case cases[] = {
    {"", "_h5381"},
    {"abc", "abc_h193409669"},
    // 0xE9 takes part as -23: ((5381 * 33) ^ 0xFFFFFFE9).
    {"\xe9", "\xe9_h4294789708"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.valueName, PlayerPrefsValueName(c.key)) << c.key;
  EXPECT_EQ(193409669u, PlayerPrefsKeyHash("abc"));
}

TEST_F(PlayerPrefsTest, ValuesRoundTripInTheirStoredLayout)
{
  EXPECT_TRUE(PlayerPrefs::SetInt("count", -7));
  EXPECT_TRUE(PlayerPrefs::SetFloat("speed", 1.5f));
  EXPECT_TRUE(PlayerPrefs::SetString("name", "h\xc3\xa9llo"));
  EXPECT_TRUE(PlayerPrefs::SetString("empty", ""));

  EXPECT_EQ(-7, PlayerPrefs::GetInt("count", 3));
  EXPECT_EQ(1.5f, PlayerPrefs::GetFloat("speed", 3.0f));
  EXPECT_EQ("h\xc3\xa9llo", PlayerPrefs::GetString("name", "default"));
  EXPECT_EQ("", PlayerPrefs::GetString("empty", "default"));

  DWORD type;
  std::string bytes;
  ASSERT_TRUE(ReadRaw(PlayerPrefsValueName("speed").c_str(), type, bytes));
  // A float is stored as an 8-byte double yet tagged REG_DWORD, so the size and not the type tells
  // it from an integer.
  EXPECT_EQ(REG_DWORD, type);
  ASSERT_EQ(8u, bytes.size());
  double stored;
  std::memcpy(&stored, bytes.data(), 8);
  EXPECT_EQ(1.5, stored);
  ASSERT_TRUE(ReadRaw(PlayerPrefsValueName("count").c_str(), type, bytes));
  EXPECT_EQ(REG_DWORD, type);
  // -7 is 0xFFFFFFF9, stored low byte first.
  EXPECT_EQ(std::string("\xf9\xff\xff\xff", 4), bytes);
  ASSERT_TRUE(ReadRaw(PlayerPrefsValueName("empty").c_str(), type, bytes));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(std::string(1, '\0'), bytes);
  EXPECT_FALSE(ReadRaw("count", type, bytes));

  // A value of the other kind does not fit and answers the default.
  EXPECT_EQ(9, PlayerPrefs::GetInt("speed", 9));
  // The 4 bytes of "count" fit the float query's 8-byte buffer and carry the same type, so their
  // size is what has to reject them.
  EXPECT_EQ(9.0f, PlayerPrefs::GetFloat("count", 9.0f));
  EXPECT_EQ("d", PlayerPrefs::GetString("count", "d"));
  EXPECT_EQ(4, PlayerPrefs::GetInt("missing", 4));
}

TEST_F(PlayerPrefsTest, PlainNamesAreReadAndDeletedButNeverWritten)
{
  const int32_t old = 640;
  WriteRaw("Screenmanager Resolution Width", REG_DWORD, &old, 4);
  const LabeledString key = "Screenmanager Resolution Width";
  EXPECT_TRUE(PlayerPrefs::HasKey(key));
  EXPECT_EQ(640, PlayerPrefs::GetInt(key, 1));

  EXPECT_TRUE(PlayerPrefs::SetInt(key, 800));
  EXPECT_EQ(800, PlayerPrefs::GetInt(key, 1));
  DWORD type;
  std::string bytes;
  EXPECT_TRUE(ReadRaw("Screenmanager Resolution Width", type, bytes));

  // Deletion has to take both names: with the hashed one alone gone, the reads would fall back to
  // the old 640.
  PlayerPrefs::DeleteKey(key);
  EXPECT_FALSE(PlayerPrefs::HasKey(key));
  EXPECT_FALSE(ReadRaw("Screenmanager Resolution Width", type, bytes));
  EXPECT_EQ(1, PlayerPrefs::GetInt(key, 1));
}

TEST_F(PlayerPrefsTest, ThePlainNameIsReadOnlyWhenTheHashedQueryFails)
{
  // Plain names hold values of the asked-for kind; the hashed names hold
  // another kind that their query still returns.
  const int32_t plainInt = 77;
  const double plainDouble = 2.5;
  WriteRaw("label", REG_DWORD, &plainInt, 4);
  WriteRaw("ratio", REG_DWORD, &plainDouble, 8);
  WriteRaw("big", REG_DWORD, &plainInt, 4);
  ASSERT_TRUE(PlayerPrefs::SetString("label", "x"));
  ASSERT_TRUE(PlayerPrefs::SetInt("ratio", 5));
  ASSERT_TRUE(PlayerPrefs::SetFloat("big", 1.0f));

  // "x" is stored as 2 bytes, which fit the integer query's 4-byte buffer. The query succeeds, the
  // type is wrong, and the default comes back rather than the plain 77.
  EXPECT_EQ(-1, PlayerPrefs::GetInt("label", -1));
  EXPECT_EQ(-1.0f, PlayerPrefs::GetFloat("ratio", -1.0f));
  // An 8-byte value does not fit the integer query's buffer: that query
  // fails, and the plain name answers.
  EXPECT_EQ(77, PlayerPrefs::GetInt("big", -1));
}

TEST_F(PlayerPrefsTest, WithoutTheKeyEveryCallTakesItsFailurePath)
{
  EXPECT_EQ(5, PlayerPrefs::GetInt("a", 5));
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  PlayerPrefs::DeleteKey("a");
  HKEY key;
  // Neither the reads nor the delete may create the product key as a side effect.
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Maker\\Game", 0, KEY_READ, &key));

  // An empty settings slot leaves no names to build the key from; the pointer goes back at the
  // end, before the fixture is torn down.
  SetManagerInSlot(kPlayerSettingsSlot, nullptr);
  EXPECT_FALSE(PlayerPrefs::SetInt("a", 1));
  EXPECT_EQ("d", PlayerPrefs::GetString("a", "d"));
  EXPECT_FALSE(PlayerPrefs::DeleteAll());
  SetManagerInSlot(kPlayerSettingsSlot, m_Settings.Get());
}

TEST_F(PlayerPrefsTest, EmptyNamesKeepBothSeparatorsAndDeleteAllOnlyTakesTheProduct)
{
  EXPECT_TRUE(PlayerPrefs::SetInt("a", 1));
  m_Settings->productName = "Other";
  EXPECT_TRUE(PlayerPrefs::SetInt("a", 2));

  m_Settings->companyName = "";
  m_Settings->productName = "";
  EXPECT_TRUE(PlayerPrefs::SetInt("a", 3));
  HKEY key;
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\\\", 0, KEY_READ, &key));
  RegCloseKey(key);
  // Deleting everything without names would take the whole software key.
  EXPECT_FALSE(PlayerPrefs::DeleteAll());
  EXPECT_EQ(3, PlayerPrefs::GetInt("a", 0));

  m_Settings->companyName = "Maker";
  m_Settings->productName = "Game";
  EXPECT_TRUE(PlayerPrefs::DeleteAll());
  EXPECT_EQ(0, PlayerPrefs::GetInt("a", 0));
  m_Settings->productName = "Other";
  EXPECT_EQ(2, PlayerPrefs::GetInt("a", 0));
}

TEST_F(PlayerPrefsTest, ACrashInTheMiddleOfASetLeavesTheOldOrTheNewValue)
{
  const RegistryWriteStage stages[] = {kRegistryWriteTempPartlyWritten, kRegistryWriteTempFlushed, kRegistryWriteRenamed};
  for (RegistryWriteStage stage : stages)
  {
    ASSERT_TRUE(PlayerPrefs::SetString("save", "old"));
    ASSERT_TRUE(PlayerPrefs::SetFloat("f", 1.0f));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      // The hook lambda captures nothing, so the stage reaches it through a static.
      static RegistryWriteStage stopAt;
      stopAt = stage;
      SetRegistryWriteStageHook([](RegistryWriteStage reached) {
        // _exit ends the child on the spot, as a crash would, without destructors or exit
        // handlers. Status 0 proves the stage was reached; a set that runs to its end exits with 1
        // and fails the parent's check.
        if (reached == stopAt)
          _exit(0);
      });
      PlayerPrefs::SetString("save", "new");
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Until the rename a reader still has to find the old value, however much of the temporary
    // file was written; "f" checks that the other values survive too.
    EXPECT_EQ(stage == kRegistryWriteRenamed ? "new" : "old", PlayerPrefs::GetString("save", "broken"));
    EXPECT_EQ(1.0f, PlayerPrefs::GetFloat("f", -1.0f));
  }
}
}

/*
 * Tests the registry calls, which keep each root key in a hive file, for value fidelity, crash and
 * disk-full behaviour, foreign writers and file location. A write builds a temporary file and
 * renames it over the hive; reads are served from memory until the file on disk changes. The
 * fixture points the registry at a fresh folder for each test, and helper calls set or read one
 * 4-byte value through ordinary key handles. Test hooks stop a write at a chosen stage, cap its
 * bytes or count file reads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <vector>
#include <unistd.h>
#include "Platform/Win32/Registry.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
class RegistryTest : public ::testing::Test
{
protected:
  void SetUp() override { SetRegistryRootFolder(m_Folder.Path()); }
  // Hook, byte limit and root folder outlive a single test, and TearDown runs even when an ASSERT
  // has left the test body early, so they are reset here.
  void TearDown() override
  {
    SetRegistryWriteStageHook(nullptr);
    SetRegistryWriteByteLimitForTests(-1);
    SetRegistryRootFolder("");
  }

  // Opens the key if it already exists. The caller must close the handle, which is null if the
  // creation failed.
  HKEY Create(const char* path)
  {
    HKEY key = nullptr;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
  }
  static LONG SetDword(HKEY key, const char* name, uint32_t v)
  {
    return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v), 4);
  }
  // The stored value, or ~0u when it cannot be read as 4 bytes.
  static uint32_t ReadDword(const char* path, const char* name)
  {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
      return ~0u;
    uint32_t v = 0;
    // size goes in as the buffer's capacity and comes back as the stored length. A longer value
    // fails with ERROR_MORE_DATA, and a shorter one succeeds but is caught by the size check
    // below. Since ~0u marks failure, tests must not store that number.
    DWORD size = 4, type = 0;
    LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size);
    RegCloseKey(key);
    return r == ERROR_SUCCESS && size == 4 ? v : ~0u;
  }
  // Reads the raw file past the registry, so tests can compare it byte for byte. A missing file
  // gives an empty string.
  std::string HiveBytes() const
  {
    std::ifstream in(GetRegistryHivePath(HKEY_CURRENT_USER), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  TemporaryFolder m_Folder;
};

TEST_F(RegistryTest, ValuesKeepTheirTypeAndExactSize)
{
  HKEY key = Create("Software\\Maker\\Game");
  const double d = 1.5;
  const char text[] = "h\xc3\xa9";
  // Type and length are independent: eight bytes of a double under REG_DWORD must come back as
  // eight bytes, neither rejected nor cut to four.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "f", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&d), 8));
  // sizeof counts the terminator: one byte for h, two for the accented letter and one zero make 4.
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "s", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof(text)));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "empty", 0, REG_BINARY, nullptr, 0));
  RegCloseKey(key);

  // A new handle reads what the file holds.
  ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\maker\\GAME", 0, KEY_READ, &key));
  DWORD type = 0, size = 0;
  // A null buffer asks for type and size only. The name was stored as "f", so this also shows that
  // lookup ignores case.
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "F", nullptr, &type, nullptr, &size));
  EXPECT_EQ(REG_DWORD, type);
  EXPECT_EQ(8u, size);
  uint32_t small = 0;
  size = 4;
  // The call fails because 4 bytes cannot hold 8, but it still reports the size needed.
  EXPECT_EQ(ERROR_MORE_DATA, RegQueryValueExA(key, "f", nullptr, &type, reinterpret_cast<BYTE*>(&small), &size));
  EXPECT_EQ(8u, size);
  double back = 0;
  size = 8;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "f", nullptr, &type, reinterpret_cast<BYTE*>(&back), &size));
  EXPECT_EQ(1.5, back);

  char buffer[16] = {};
  size = sizeof(buffer);
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "s", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size));
  EXPECT_EQ(REG_SZ, type);
  EXPECT_EQ(sizeof(text), size);
  EXPECT_STREQ(text, buffer);

  // Starting from 99 proves that the call itself writes the 0.
  size = 99;
  ASSERT_EQ(ERROR_SUCCESS, RegQueryValueExA(key, "empty", nullptr, &type, nullptr, &size));
  EXPECT_EQ(REG_BINARY, type);
  EXPECT_EQ(0u, size);
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegQueryValueExA(key, "missing", nullptr, &type, nullptr, &size));

  // A key opened for reading takes no writes.
  EXPECT_EQ(ERROR_ACCESS_DENIED, SetDword(key, "x", 1));
  RegCloseKey(key);
  EXPECT_EQ(ERROR_INVALID_HANDLE, RegCloseKey(key));
}

TEST_F(RegistryTest, KeysAreCreatedOpenedAndDeleted)
{
  HKEY key;
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nobody", 0, KEY_READ, &key));
  // key was never initialised, so the null must come from the failed open.
  EXPECT_EQ(nullptr, key);

  DWORD disposition = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\A\\B", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(REG_CREATED_NEW_KEY, disposition);
  RegCloseKey(key);
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "software\\a\\b", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition));
  EXPECT_EQ(REG_OPENED_EXISTING_KEY, disposition);
  // This handle stays open through the deletion below, where it is used again.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 7));

  // Empty key names are kept apart from their neighbours.
  HKEY empty = Create("Software\\\\");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(empty, "v", 8));
  RegCloseKey(empty);
  EXPECT_EQ(8u, ReadDword("Software\\\\", "v"));
  EXPECT_EQ(7u, ReadDword("Software\\A\\B", "v"));

  // The plain delete refuses a key that has subkeys, here B; SHDeleteKeyA removes the whole tree.
  EXPECT_EQ(ERROR_ACCESS_DENIED, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\A"));
  EXPECT_EQ(ERROR_SUCCESS, SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\A"));
  // The open handle outlives its key, and writing through it must fail rather than bring the key
  // back.
  EXPECT_EQ(ERROR_KEY_DELETED, SetDword(key, "v", 1));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, SHDeleteKeyA(HKEY_CURRENT_USER, "Software\\A"));
  RegCloseKey(key);
  EXPECT_EQ(8u, ReadDword("Software\\\\", "v"));

  key = Create("Software\\C");
  EXPECT_EQ(ERROR_SUCCESS, SetDword(key, "v", 1));
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteValueA(key, "V"));
  EXPECT_EQ(ERROR_FILE_NOT_FOUND, RegDeleteValueA(key, "v"));
  RegCloseKey(key);
  EXPECT_EQ(ERROR_SUCCESS, RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\C"));
}

// The child process dies at the given stage of its rewrite; the parent then
// reads what a restarted player would see.
void StopHere(RegistryWriteStage stage);
// Set only in the forked child, whose memory is a copy, so the parent's own writes are never
// stopped.
RegistryWriteStage gStopAt;
void StopHere(RegistryWriteStage stage)
{
  // _exit skips destructors, exit handlers and stream flushing, so nothing tidies up after the
  // interrupted write. Status 0 tells the parent that the stage was reached.
  if (stage == gStopAt)
    _exit(0);
}

TEST_F(RegistryTest, ACrashDuringARewriteLeavesTheOldOrTheNewHive)
{
  HKEY key = Create("Software\\Maker\\Game");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 1));
  RegCloseKey(key);

  // The rename is the turning point: before it a reader sees the old value 1, after it the new
  // value 2, even though the child died in each case.
  struct Case
  {
    RegistryWriteStage stage;
    uint32_t expected;
  };
  const Case cases[] = {
    {kRegistryWriteTempPartlyWritten, 1},
    {kRegistryWriteTempFlushed, 1},
    {kRegistryWriteRenamed, 2},
  };
  for (const Case& c : cases)
  {
    // Each round ends with v at 3, so it is put back to 1 before the next child starts.
    key = Create("Software\\Maker\\Game");
    ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 1));
    RegCloseKey(key);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      gStopAt = c.stage;
      SetRegistryWriteStageHook(&StopHere);
      HKEY k;
      RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Maker\\Game", 0, KEY_ALL_ACCESS, &k);
      SetDword(k, "v", 2);
      // Reached only if the hook never fired; the nonzero status then fails the parent's check.
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(0, WEXITSTATUS(status)) << "the write did not reach stage " << c.stage;
    EXPECT_EQ(c.expected, ReadDword("Software\\Maker\\Game", "v")) << "stage " << c.stage;

    // The next write goes through over the leftovers of the crash.
    key = Create("Software\\Maker\\Game");
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key, "v", 3));
    RegCloseKey(key);
    EXPECT_EQ(3u, ReadDword("Software\\Maker\\Game", "v"));
  }
}

TEST_F(RegistryTest, AFullDiskKeepsTheOldHive)
{
  HKEY key = Create("Software\\Maker\\Game");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 1));
  std::string before = HiveBytes();

  // Ten bytes are too few for the hive, so the rewrite breaks off partway. Changing a value and
  // adding one must both fail.
  SetRegistryWriteByteLimitForTests(10);
  EXPECT_EQ(ERROR_DISK_FULL, SetDword(key, "v", 2));
  EXPECT_EQ(ERROR_DISK_FULL, SetDword(key, "w", 5));
  SetRegistryWriteByteLimitForTests(-1);

  EXPECT_EQ(before, HiveBytes());
  EXPECT_FALSE(IsFileCreated(GetRegistryHivePath(HKEY_CURRENT_USER) + ".tmp"));
  // The copy in memory must go back to 1 as well, not keep the 2 that never reached the disk.
  EXPECT_EQ(1u, ReadDword("Software\\Maker\\Game", "v"));
  EXPECT_EQ(ERROR_SUCCESS, SetDword(key, "v", 2));
  EXPECT_EQ(2u, ReadDword("Software\\Maker\\Game", "v"));
  RegCloseKey(key);
}

TEST_F(RegistryTest, ADamagedHiveReadsEmptyAndIsNotOverwritten)
{
  HKEY key = Create("Software\\Maker\\Game");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 1));
  RegCloseKey(key);
  std::string bytes = HiveBytes();
  // The first variant lacks just its last byte. The second keeps the length and the first 20
  // bytes, so the damage shows only in the contents; it needs a hive longer than 20 bytes, or the
  // unsigned subtraction would wrap. The third never was a hive.
  const std::string variants[] = {
    bytes.substr(0, bytes.size() - 1),                             // cut short
    bytes.substr(0, 20) + std::string(bytes.size() - 20, '\xff'),  // payload garbled
    std::string("not a hive at all"),
  };
  for (const std::string& damaged : variants)
  {
    ASSERT_TRUE(WriteBytesToFile(damaged.data(), static_cast<int64_t>(damaged.size()), GetRegistryHivePath(HKEY_CURRENT_USER)));
    EXPECT_EQ(~0u, ReadDword("Software\\Maker\\Game", "v"));
    HKEY created = nullptr;
    // Creating a key would mean rewriting the file, so it is refused instead of replacing the
    // damaged data with a new, nearly empty hive.
    EXPECT_EQ(ERROR_BADDB, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &created, nullptr));
    EXPECT_EQ(damaged, HiveBytes());
  }
}
// Another writer that rewrites the hive in place, keeping its inode, and then
// moves its modification time a second on so that the change shows even where
// the clock is coarse.
void OverwriteInPlace(const std::string& path, const std::string& bytes)
{
  // Taken before the write, because writing changes the modification time that is used as the base
  // below. The ASSERT macros here return from this helper only, not from the calling test.
  struct stat before;
  ASSERT_EQ(0, stat(path.c_str(), &before));
  // Without O_CREAT or O_TRUNC the same file is reused, and its length is set by ftruncate
  // afterwards.
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(static_cast<ssize_t>(bytes.size()), pwrite(fd, bytes.data(), bytes.size(), 0));
  ASSERT_EQ(0, ftruncate(fd, static_cast<off_t>(bytes.size())));
  struct timespec times[2] = {before.st_atim, before.st_mtim};
  times[1].tv_sec += 1;
  // Must come after pwrite and ftruncate, which would set the time again. The access time is kept;
  // a modification time of 100.5 s becomes 101.5 s.
  ASSERT_EQ(0, futimens(fd, times));
  close(fd);
}

TEST_F(RegistryTest, ARewriteByAnotherWriterIsSeenAtTheNextRead)
{
  HKEY key = Create("Software\\Maker\\Game");
  // Both hive images are captured up front. They differ only in v, and their equal size is checked
  // so that the file length cannot give the change away.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 2));
  const std::string two = HiveBytes();
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 1));
  const std::string one = HiveBytes();
  ASSERT_EQ(one.size(), two.size());
  const std::string path = GetRegistryHivePath(HKEY_CURRENT_USER);

  EXPECT_EQ(1u, ReadDword("Software\\Maker\\Game", "v"));
  // Same size and inode, other contents.
  OverwriteInPlace(path, two);
  EXPECT_EQ(2u, ReadDword("Software\\Maker\\Game", "v"));
  // A new file renamed over the hive.
  const std::string temp = m_Folder.Child("other.hive").c_str();
  ASSERT_TRUE(WriteBytesToFile(one.data(), static_cast<int64_t>(one.size()), temp));
  // rename works only within one filesystem, which is why the new file is made in the test's own
  // folder. It brings a different inode with it.
  ASSERT_EQ(0, rename(temp.c_str(), path.c_str()));
  EXPECT_EQ(1u, ReadDword("Software\\Maker\\Game", "v"));
  // Another process writing through the registry.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child writes through the key handle it inherited from the fork and reports the result in
  // its exit status.
  if (child == 0)
    _exit(SetDword(key, "v", 3) == ERROR_SUCCESS ? 0 : 1);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(3u, ReadDword("Software\\Maker\\Game", "v"));
  // The next own write builds on what the other process wrote.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "w", 4));
  // Had the parent built its write on its own older contents, v would have fallen back to 1 and
  // the child's 3 would be lost.
  EXPECT_EQ(3u, ReadDword("Software\\Maker\\Game", "v"));
  // A hive that is gone is empty.
  ASSERT_EQ(0, unlink(path.c_str()));
  EXPECT_EQ(~0u, ReadDword("Software\\Maker\\Game", "v"));
  RegCloseKey(key);
}

TEST_F(RegistryTest, AnUnchangedHiveIsNotReadAgain)
{
  HKEY key = Create("Software\\Maker\\Game");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 1));
  // Counted after the first write, so only reads of the file from here on show up. Each ReadDword
  // opens a new handle, so the contents must be shared between handles.
  const uint64_t reads = GetRegistryHiveReadCountForTests();
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(1u, ReadDword("Software\\Maker\\Game", "v"));
  // An own write leaves the new contents in memory.
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 2));
  EXPECT_EQ(2u, ReadDword("Software\\Maker\\Game", "v"));
  EXPECT_EQ(reads, GetRegistryHiveReadCountForTests());

  // A failed write reads the file again, which still holds the old value.
  SetRegistryWriteByteLimitForTests(10);
  EXPECT_EQ(ERROR_DISK_FULL, SetDword(key, "v", 3));
  SetRegistryWriteByteLimitForTests(-1);
  EXPECT_EQ(2u, ReadDword("Software\\Maker\\Game", "v"));
  // Exactly one more read: the failed write dropped the contents in memory, and the following
  // lookup loaded them once.
  EXPECT_EQ(reads + 1, GetRegistryHiveReadCountForTests());
  RegCloseKey(key);
}

TEST_F(RegistryTest, ReadersOnOtherThreadsSeeWholeWrites)
{
  HKEY key = Create("Software\\Maker\\Game");
  ASSERT_EQ(ERROR_SUCCESS, SetDword(key, "v", 0));
  constexpr uint32_t kWrites = 40;
  std::vector<std::thread> readers;
  // One char per reader lets each thread write its own element without a data race; vector<bool>
  // could pack several flags into one byte.
  std::vector<char> ordered(4, 1);
  // Lets readers stop even if they never see the last value, for example because a write failed;
  // otherwise the joins would hang.
  std::atomic<bool> done{false};
  for (size_t t = 0; t < ordered.size(); ++t)
  {
    readers.emplace_back([&ordered, &done, t] {
      uint32_t last = 0;
      while (last < kWrites && !done.load())
      {
        uint32_t v = ReadDword("Software\\Maker\\Game", "v");
        // The writer only counts up from 0 to 40. An unreadable value means a reader met a
        // half-made hive, and a smaller one than last time means it went back to old contents.
        if (v == ~0u || v < last || v > kWrites)
        {
          ordered[t] = 0;
          return;
        }
        last = v;
      }
    });
  }
  for (uint32_t i = 1; i <= kWrites; ++i)
    EXPECT_EQ(ERROR_SUCCESS, SetDword(key, "v", i));
  done = true;
  for (std::thread& reader : readers)
    reader.join();
  // The flags are read only after the joins, when no reader can still write them.
  for (size_t t = 0; t < ordered.size(); ++t)
    EXPECT_EQ(1, ordered[t]) << "reader " << t;
  RegCloseKey(key);
}
} // namespace

// Relative folders in the configuration variables would place the hives in
// the working folder; they are skipped.
TEST(RegistryLocation, RelativeConfigurationFoldersAreIgnored)
{
  // Remembers whether a variable was set at all, since unset and empty must be restored
  // differently. The value is copied because later setenv calls may invalidate the pointer from
  // getenv.
  struct SavedVariable
  {
    const char* name;
    std::string value;
    bool set;
  };
  SavedVariable saved[] = {{"BRIMO_REGISTRY_ROOT", "", false}, {"XDG_CONFIG_HOME", "", false}, {"XDG_CONFIG_DIRS", "", false},
                           {"HOME", "", false}};
  for (SavedVariable& v : saved)
  {
    const char* value = std::getenv(v.name);
    v.set = value != nullptr;
    v.value = v.set ? value : "";
  }
  SetRegistryRootFolder("");
  // This variable names the hive folder directly, so it has to be gone for the XDG variables to
  // count.
  unsetenv("BRIMO_REGISTRY_ROOT");
  setenv("HOME", "/home/player", 1);

  struct Case
  {
    const char* configHome;
    const char* configDirs;
    const char* user;
    const char* machine;
  };
  // The first row uses both absolute settings, taking the first machine folder. In the second,
  // "cfg" falls back to HOME and "a" is passed over for /etc/b. In the third nothing usable is
  // left, so the user path comes from HOME and the machine path from /etc/xdg.
  const Case cases[] = {
    {"/cfg", "/etc/a:/etc/b", "/cfg/brimo/registry/", "/etc/a/brimo/registry/"},
    {"cfg", "a:/etc/b", "/home/player/.config/brimo/registry/", "/etc/b/brimo/registry/"},
    {"", ":relative", "/home/player/.config/brimo/registry/", "/etc/xdg/brimo/registry/"},
  };
  for (const Case& c : cases)
  {
    setenv("XDG_CONFIG_HOME", c.configHome, 1);
    setenv("XDG_CONFIG_DIRS", c.configDirs, 1);
    EXPECT_EQ(std::string(c.user) + "HKEY_CURRENT_USER.hive", GetRegistryHivePath(HKEY_CURRENT_USER)) << c.configHome;
    EXPECT_EQ(std::string(c.machine) + "HKEY_LOCAL_MACHINE.hive", GetRegistryHivePath(HKEY_LOCAL_MACHINE)) << c.configDirs;
  }

  // The checks above are EXPECTs, so a mismatch still reaches this restore and later tests get
  // their environment back.
  for (const SavedVariable& v : saved)
  {
    if (v.set)
      setenv(v.name, v.value.c_str(), 1);
    else
      unsetenv(v.name);
  }
}

// A test that forgets its own root still writes to a scratch folder of the
// test program, never to the user's configuration folder.
TEST(RegistryLocation, TestProgramsKeepTheHivesInAScratchFolder)
{
  SetRegistryRootFolder("");
  const char* root = std::getenv("BRIMO_REGISTRY_ROOT");
  // Stops the test here when the variable is missing, because building a std::string from null
  // below is undefined.
  ASSERT_NE(nullptr, root);
  EXPECT_TRUE(IsDirectoryCreated(root)) << root;
  // The hive lies directly in this root, without the brimo/registry subfolder used under the XDG
  // folders.
  EXPECT_EQ(std::string(root) + "/HKEY_CURRENT_USER.hive", GetRegistryHivePath(HKEY_CURRENT_USER));
}

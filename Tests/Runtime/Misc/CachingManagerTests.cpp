/*
 * Checks the download cache on disk, from the text of its info files up to the manager that opens
 * the default cache at start-up. Tests build entry folders by hand, open a cache, wait for its
 * scan, and then compare what it reports with what is left on disk. The fixture's fixed clock lets
 * expiry be tested to the second and file contents be compared as exact text. A cache opened with
 * a scan must be ready before its sizes and entries are read. Files held open stand for entries in
 * use, which eviction and cleaning must leave alone.
 */
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/Misc/ApplicationFolders.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/GenerateHash.h"
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
std::string Text(const LabeledString& path)
{
  return ReadWholeFile(std::string(path));
}

// A failed ASSERT leaves only this helper, not the calling test, but the test is still marked as
// failed.
void WriteText(const LabeledString& path, std::string_view text)
{
  ASSERT_TRUE(WriteBytesToFile(text.data(), int64_t(text.size()), path)) << path;
}

// Every test runs on a LocalLow folder of its own, on a fixed clock.
class DownloadCache : public LocalLowTest
{
protected:
  // An entry folder of a cache with files of the given sizes and, when
  // lastUsed is not negative, an __info naming them.
  LabeledString MakeEntry(std::string_view cache, std::string_view name, std::vector<size_t> sizes, int64_t lastUsed)
  {
    // The flag makes the folder, which has to exist before files are written into it.
    const LabeledString folder = GetCachePath(std::string(cache) + "/" + std::string(name), true);
    std::vector<LabeledString> names;
    for (size_t i = 0; i < sizes.size(); ++i)
    {
      names.push_back(MakeLabeledString("file" + std::to_string(i), kMemFile));
      const std::string bytes(sizes[i], 'x');
      WriteBytesToFile(bytes.data(), int64_t(bytes.size()), folder + "/" + names.back());
    }
    // Without an __info the scan finds an entry it cannot read, which some tests want.
    if (lastUsed >= 0)
      WriteEntryInfo(folder, names, lastUsed);
    return folder;
  }
};
}

TEST(DownloadCacheNames, EntryNamesAreTheHashOfTheFileNameAndVersion)
{
  // The known SHA-1 of "abc" fixes the hash itself, as the checks below only compare hashes with
  // one another.
  EXPECT_EQ("a9993e364706816aba3e25717850c26c9cd0d89d", GenerateHash("abc"));
  const LabeledString plain = GenerateHash("level.bundle");
  EXPECT_EQ(plain, Cache::GetEntryName("http://host/path/level.bundle", 0));
  // The query is cut; another folder with the same file name shares the entry.
  EXPECT_EQ(plain, Cache::GetEntryName("http://host/path/level.bundle?session=42&x=y", 0));
  EXPECT_EQ(plain, Cache::GetEntryName("http://other/level.bundle", 0));
  // A version other than 0 is added to the file name as "@3" before hashing. Version 0 adds
  // nothing, so it shares its name with the plain file.
  EXPECT_EQ(GenerateHash("level.bundle@3"), Cache::GetEntryName("http://host/path/level.bundle?q=1", 3));
  EXPECT_NE(plain, Cache::GetEntryName("http://host/path/level.bundle", 3));
}

TEST_F(DownloadCache, TheRootLiesBelowLocalLowAndKeepsAnEarlierFolder)
{
  EXPECT_EQ(m_Root, GetCacheRoot());
  EXPECT_EQ(m_Root + "/Game", GetCachePath("Game", false));
  EXPECT_FALSE(IsDirectoryCreated(m_Root));
  ASSERT_TRUE(CreateDirectoryRecursive(m_Base.Child("Brimo/Web Player/Cache")));
  // The earlier folder is used only while the current root is missing. Once m_Root exists it wins,
  // even with both on disk.
  EXPECT_EQ(m_Base.Child("Brimo/Web Player/Cache"), GetCacheRoot());
  ASSERT_TRUE(CreateDirectoryRecursive(m_Root));
  EXPECT_EQ(m_Root, GetCacheRoot());
}

// Both info files, byte for byte, and read back with times past 2038.
TEST_F(DownloadCache, InfoFilesHaveTheirLayout)
{
  const LabeledString entry = GetCachePath("Game/entry", true);
  // The size returned is that of the text: 3 + 11 + 2 + 2 + 3 = 21 bytes, newlines included.
  EXPECT_EQ(21u, WriteEntryInfo(entry, {MakeLabeledString("a", kMemFile), MakeLabeledString("bc", kMemFile)}, 1700000000));
  EXPECT_EQ("-1\n1700000000\n2\na\nbc\n", Text(entry + "/__info"));

  Cache cache;
  ASSERT_TRUE(cache.Open("Game", false));
  // The first line is the expiry time, the fixed clock's 1800000000 plus 12960000 seconds, and the
  // last is the oldest entry's time, 0 before any scan.
  EXPECT_EQ("1812960000\n1\n0\n", Text(m_Root + "/Game/__info"));
  EXPECT_EQ(kNow + kMaxCacheExpirationDelay, cache.GetExpirationTime());

  // Beyond 2147483647, the largest signed 32-bit value, so a time cut to 32 bits would come back
  // negative.
  WriteEntryInfo(entry, {}, 4102444800);  // 2100
  int64_t time = 0;
  ASSERT_TRUE(ReadEntryInfo(entry, &time, nullptr));
  EXPECT_EQ(4102444800, time);
  WriteText(m_Root + "/Game/__info", "4102444800\n1\n4102444800\n");
  int64_t expiration = 0;
  int64_t oldest = 0;
  ASSERT_TRUE(ReadCacheInfo(m_Root + "/Game", &expiration, &oldest));
  EXPECT_EQ(4102444800, expiration);
  EXPECT_EQ(4102444800, oldest);
}

TEST_F(DownloadCache, EntryInfoIsReadOnlyWhenWhole)
{
  // Each text is read twice, once for the time alone and once with the names. The time needs a
  // negative first line, a number and a third line, so "-1\n5\n" fails both ways. The names also
  // need a positive count and at least that many lines after it.
  struct Case
  {
    const char* text;
    bool timeOnly;
    bool withNames;
    size_t names;
  };
  const Case cases[] = {
    {"", false, false, 0},
    {"0\n5\n1\na\n", false, false, 0},       // line 1 must be negative
    {"-1\n", false, false, 0},
    {"-1\n5\n", false, false, 0},
    {"-1\nfive\n1\na\n", false, false, 0},
    {"-1\n5\n1\n", true, false, 0},           // a count with no name after it
    {"-1\n5\n3\na\nb\n", true, false, 0},     // lines end early
    {"-1\n5\n-2\na\n", true, false, 0},
    // A count from the file sizes nothing: no reservation for it.
    {"-1\n5\n4000000000000\na\n", true, false, 0},
    {"-1\n5\n1\na\nb\n", true, true, 1},      // the first count names are taken
    {"-1\n5\n2\na\nb", true, true, 2},
  };
  const LabeledString entry = GetCachePath("Game/entry", true);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text);
    WriteText(entry + "/__info", c.text);
    int64_t time = 0;
    EXPECT_EQ(c.timeOnly, ReadEntryInfo(entry, &time, nullptr));
    std::vector<LabeledString> names;
    EXPECT_EQ(c.withNames, ReadEntryInfo(entry, &time, &names));
    if (c.withNames)
    {
      EXPECT_EQ(5, time);
      EXPECT_EQ(c.names, names.size());
    }
  }
}

// The scan measures every entry, deletes those unused for longer than the
// delay (150 days and one second is too long) and keeps unreadable ones.
TEST_F(DownloadCache, TheScanMeasuresEntriesAndDeletesExpiredOnes)
{
  // One second past the delay goes, and the next entry, exactly at the delay, stays, so the
  // comparison must be strict.
  const LabeledString expired = MakeEntry("Game", "expired", {100}, kNow - kMaxCacheExpirationDelay - 1);
  const LabeledString justInTime = MakeEntry("Game", "kept", {1000, 234}, kNow - kMaxCacheExpirationDelay);
  const LabeledString unreadable = MakeEntry("Game", "noinfo@7", {50}, -1);
  const LabeledString recent = MakeEntry("Game", "recent", {10}, kNow - 5);
  // Every file of an entry counts, whatever its name: 10 bytes more.
  ASSERT_TRUE(CreateDirectoryRecursive(recent + "/.sub"));
  // Hidden, temporary and backup names and a file in a subfolder, with sizes 1 + 2 + 3 + 4 = 10.
  const std::pair<const char*, size_t> extra[] = {{".x", 1}, {"y.tmp", 2}, {"z~", 3}, {".sub/w", 4}};
  for (const auto& [name, size] : extra)
    WriteText(recent + "/" + name, std::string(size, 'b'));

  Cache cache;
  ASSERT_TRUE(cache.Open("Game", true));
  ASSERT_TRUE(WaitUntilCacheReady(cache));
  EXPECT_FALSE(IsDirectoryCreated(expired));
  // The __info files count towards the space used as well. Their sizes are read back from disk and
  // not written here as numbers.
  const int64_t infoSize = int64_t(Text(justInTime + "/__info").size() + Text(recent + "/__info").size());
  EXPECT_EQ(1234 + 50 + 10 + 10 + infoSize, cache.GetSpaceOccupied());
  EXPECT_EQ(kUnlimitedCacheSpace - cache.GetSpaceOccupied(), cache.GetSpaceFree());

  const std::vector<Cache::Entry> entries = cache.GetEntries();
  // The entries come oldest first. The unreadable one has time 0 and so leads, and its version 7
  // is taken from the "@7" in the folder name.
  ASSERT_EQ(3u, entries.size());
  EXPECT_EQ(unreadable, entries[0].folder);
  EXPECT_EQ(0, entries[0].lastUsed);
  EXPECT_EQ(7, entries[0].version);
  EXPECT_EQ(justInTime, entries[1].folder);
  EXPECT_EQ(recent, entries[2].folder);
  // The scan rewrites the cache info with the oldest entry's time.
  EXPECT_EQ("1812960000\n1\n0\n", Text(m_Root + "/Game/__info"));
}

TEST_F(DownloadCache, TheExpirationDelayIsCappedAt150Days)
{
  GetCachePath("Game", true);
  Cache cache;
  ASSERT_TRUE(cache.Open("Game", false));
  LogCapture log;
  // Above the limit of 12960000, so the delay is capped and one message is logged.
  cache.SetExpirationDelay(20000000);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Cache expiration may not be higher then 12960000"));
  EXPECT_EQ(kMaxCacheExpirationDelay, cache.GetExpirationDelay());
  cache.SetExpirationDelay(60);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ(60, cache.GetExpirationDelay());
  EXPECT_EQ(kNow + 60, cache.GetExpirationTime());
  // A new delay is written to disk at once: 1800000000 + 60.
  EXPECT_EQ("1800000060\n1\n0\n", Text(m_Root + "/Game/__info"));
}

// Eviction takes the oldest entry first, skips one with a file in use, and
// forgets one whose folder is already gone.
TEST_F(DownloadCache, MakeSpaceEvictsTheOldestEntryNotInUse)
{
  const LabeledString oldest = MakeEntry("Game", "a", {400}, kNow - 300);
  const LabeledString gone = MakeEntry("Game", "b", {400}, kNow - 200);
  const LabeledString next = MakeEntry("Game", "c", {400}, kNow - 100);
  const LabeledString newest = MakeEntry("Game", "d", {400}, kNow - 10);
  Cache cache;
  ASSERT_TRUE(cache.Open("Game", true));
  ASSERT_TRUE(WaitUntilCacheReady(cache));
  const int64_t used = cache.GetSpaceOccupied();
  // With the maximum set to the space in use nothing is free, so MakeSpace has to evict to get
  // anywhere.
  cache.SetMaximumAvailableDiskSpace(used);
  // Removed without telling the cache, which still lists the entry and counts its size.
  ASSERT_TRUE(DeleteDirectoryRecursive(gone));

  File open;
  ASSERT_TRUE(open.Open(oldest + "/file0", kReadWritePermission));
  // The four entries hold files of equal size and info texts of equal length, so a quarter of the
  // total is exact.
  const int64_t perEntry = used / 4;
  // "a" is in use and skipped, dropping "b" from the list frees one share and deleting "c" the
  // second. That is enough, so "d" stays.
  EXPECT_TRUE(cache.MakeSpace(2 * perEntry));
  EXPECT_TRUE(IsDirectoryCreated(oldest));
  EXPECT_FALSE(IsDirectoryCreated(next));
  EXPECT_TRUE(IsDirectoryCreated(newest));
  EXPECT_EQ(2 * perEntry, cache.GetSpaceFree());
  // Asking for more than can be freed evicts what it can and says no.
  EXPECT_FALSE(cache.MakeSpace(4 * perEntry));
  EXPECT_TRUE(IsDirectoryCreated(oldest));
  EXPECT_FALSE(IsDirectoryCreated(newest));
  open.Close();
}

TEST_F(DownloadCache, CleanIsRefusedWhileAFileIsOpen)
{
  const LabeledString entry = MakeEntry("Game", "a", {300}, kNow);
  Cache cache;
  ASSERT_TRUE(cache.Open("Game", true));
  ASSERT_TRUE(WaitUntilCacheReady(cache));
  {
    // The inner block ends the life of this File, so the second Clean finds nothing in use.
    File open;
    ASSERT_TRUE(open.Open(entry + "/file0", kReadWritePermission));
    EXPECT_FALSE(cache.Clean());
    EXPECT_TRUE(IsDirectoryCreated(entry));
    EXPECT_LT(0, cache.GetSpaceOccupied());
  }
  EXPECT_TRUE(cache.Clean());
  // The cache's own folder goes too, not only its entries.
  EXPECT_FALSE(IsDirectoryCreated(m_Root + "/Game"));
  EXPECT_EQ(0, cache.GetSpaceOccupied());
  EXPECT_TRUE(cache.GetEntries().empty());
}

TEST_F(DownloadCache, NamesThatLeaveTheRootAreRefused)
{
  ASSERT_TRUE(CreateDirectoryRecursive(m_Root));
  // Gives a name with ".." something real to delete if it were let through.
  const LabeledString outside = m_Base.Child("Brimo/WebPlayer/keep");
  ASSERT_TRUE(CreateDirectoryRecursive(outside));
  LogCapture log;
  // Empty and dot names, both kinds of slash, and "x..y", where the two dots sit inside an
  // otherwise ordinary name.
  const char* const names[] = {"", ".", "..", "../keep", "a/b", "a\\b", "x..y"};
  for (const char* name : names)
  {
    SCOPED_TRACE(name);
    EXPECT_FALSE(DeleteCacheFolder(name));
    Cache cache;
    EXPECT_FALSE(cache.Open(name, false));
  }
  EXPECT_TRUE(IsDirectoryCreated(outside));
  EXPECT_TRUE(IsDirectoryCreated(m_Root));
  // One message for each refusal, from DeleteCacheFolder and from Open.
  EXPECT_EQ(2 * std::size(names), log.Take().size());
}

// Cleaning a named cache removes that cache alone: a name that stands for the
// root ("", ".") or leaves it is refused, and every other game's cache stays.
TEST_F(DownloadCache, CleaningANamedCacheRemovesOnlyThatCache)
{
  CachingManager manager;
  manager.Initialize();
  ASSERT_TRUE(WaitUntilCacheReady(manager.GetCurrentCache()));
  // Made after Initialize, so cleaning by name has to work for a cache that was not there at
  // start-up.
  const LabeledString mine = MakeEntry("Mine", "entry", {10}, kNow);
  const LabeledString theirs = MakeEntry("Theirs", "entry", {10}, kNow);
  LogCapture log;
  for (const char* name : {"", ".", "..", "Mine/.."})
  {
    SCOPED_TRACE(name);
    EXPECT_FALSE(manager.CleanNamedCache(name));
    EXPECT_TRUE(IsDirectoryCreated(mine));
    EXPECT_TRUE(IsDirectoryCreated(theirs));
  }
  EXPECT_EQ(4u, log.Take().size());
  EXPECT_TRUE(manager.CleanNamedCache("Mine"));
  EXPECT_FALSE(IsDirectoryCreated(m_Root + "/Mine"));
  EXPECT_TRUE(IsDirectoryCreated(theirs));
}

// The maximum may not go below 0; the free space never wraps.
TEST_F(DownloadCache, ANegativeMaximumIsRefusedAndFreeSpaceDoesNotWrap)
{
  MakeEntry("Game", "entry", {100}, kNow);
  Cache cache;
  ASSERT_TRUE(cache.Open("Game", true));
  ASSERT_TRUE(WaitUntilCacheReady(cache));
  const int64_t used = cache.GetSpaceOccupied();
  ASSERT_LT(0, used);
  LogCapture log;
  // Free space is the maximum less the space used, and INT64_MIN less anything positive would
  // overflow. A refused value leaves the old maximum in place.
  for (const int64_t refused : {int64_t(-1), INT64_MIN})
  {
    EXPECT_FALSE(cache.SetMaximumAvailableDiskSpace(refused));
    EXPECT_EQ(kUnlimitedCacheSpace, cache.GetMaximumAvailableDiskSpace());
  }
  EXPECT_EQ(2u, CountMessagesContaining(log.Take(), "maximum available disk space may not be negative"));
  EXPECT_EQ(kUnlimitedCacheSpace - used, cache.GetSpaceFree());
  EXPECT_TRUE(cache.SetMaximumAvailableDiskSpace(0));
  // A negative result means the cache is over its limit by that much. The INT64_MAX request below
  // then checks that adding the overrun to it does not wrap.
  EXPECT_EQ(-used, cache.GetSpaceFree());
  EXPECT_FALSE(cache.MakeSpace(INT64_MAX));
}

// Start-up: the default cache opens and scans, expired caches go, and "Temp"
// keeps only downloads that still write.
TEST_F(DownloadCache, TheManagerOpensTheDefaultCacheAndCleansUp)
{
  MakeEntry("_", "entry", {10}, kNow - 10);
  GetCachePath("Expired", true);
  // One second before the fixed clock, so this cache has expired. "Live" below expires one second
  // after it, and "NoInfo" has no time to judge by and is kept.
  WriteText(m_Root + "/Expired/__info", "1799999999\n1\n0\n");
  GetCachePath("Live", true);
  WriteText(m_Root + "/Live/__info", "1800000001\n1\n0\n");
  GetCachePath("NoInfo", true);
  // Three states of a download folder: no lock file, a lock file that nobody holds, and one held
  // open below. Only the last counts as still being written.
  const LabeledString abandoned = GetCachePath("Temp/abandoned", true);
  WriteText(abandoned + "/part", "x");
  const LabeledString unlocked = GetCachePath("Temp/unlocked", true);
  WriteText(unlocked + "/__lock", "");
  const LabeledString writing = GetCachePath("Temp/writing", true);
  WriteText(writing + "/__lock", "");
  File lock;
  // Must stay open across Initialize, since it is the open file and not the mere presence of
  // "__lock" that keeps the folder.
  ASSERT_TRUE(lock.Open(writing + "/__lock", kWritePermission));

  CachingManager manager;
  EXPECT_FALSE(manager.GetEnabled());
  manager.Initialize();
  EXPECT_TRUE(manager.GetEnabled());
  Cache& cache = manager.GetCurrentCache();
  EXPECT_EQ("_", cache.GetName());
  ASSERT_TRUE(WaitUntilCacheReady(cache));
  EXPECT_EQ(1u, cache.GetEntries().size());
  EXPECT_FALSE(IsDirectoryCreated(m_Root + "/Expired"));
  EXPECT_TRUE(IsDirectoryCreated(m_Root + "/Live"));
  EXPECT_TRUE(IsDirectoryCreated(m_Root + "/NoInfo"));
  EXPECT_FALSE(IsDirectoryCreated(abandoned));
  EXPECT_FALSE(IsDirectoryCreated(unlocked));
  EXPECT_TRUE(IsDirectoryCreated(writing));
  lock.Close();

  const LabeledString temp = manager.GetTempFolder();
  EXPECT_EQ(m_Root + "/Temp/", temp.substr(0, m_Root.size() + 6));
  // The 6 is the length of "/Temp/", and the folder name after it has 32 characters.
  EXPECT_EQ(m_Root.size() + 6 + 32, temp.size());
  EXPECT_TRUE(IsDirectoryCreated(temp));

  const std::vector<std::unique_ptr<Cache>>& index = manager.GetIndex();
  std::vector<LabeledString> names;
  for (const auto& listed : index)
    names.push_back(listed->GetName());
  // In byte order "_" follows the capital letters. "Expired" is gone and "Temp" is not listed as a
  // cache.
  EXPECT_EQ((std::vector<LabeledString>{"Live", "NoInfo", "_"}), names);
}

TEST_F(DownloadCache, VersionsAreFoundAndMarkedUsedByUrl)
{
  CachingManager manager;
  manager.Initialize();
  ASSERT_TRUE(WaitUntilCacheReady(manager.GetCurrentCache()));
  const char* url = "http://host/bundles/level.bundle?token=1";
  EXPECT_FALSE(manager.IsVersionCached(url, 3));
  EXPECT_FALSE(manager.MarkAsUsed(url, 3));

  const LabeledString entry = MakeEntry("_", Cache::GetEntryName(url, 3), {20, 30}, kNow - 1000);
  // The folder was written after the scan, so the cache learns of it only here. The size is 20 +
  // 30.
  manager.GetCurrentCache().AddEntry(entry, 50);
  // Another host finds the same entry, because only the file name and version make up its name.
  EXPECT_TRUE(manager.IsVersionCached("http://elsewhere/level.bundle", 3));
  EXPECT_FALSE(manager.IsVersionCached(url, 0));
  EXPECT_TRUE(manager.MarkAsUsed(url, 3));
  // Marking rewrites the time to the fixed clock and keeps the list of files.
  EXPECT_EQ("-1\n1800000000\n2\nfile0\nfile1\n", Text(entry + "/__info"));
  const std::vector<Cache::Entry> entries = manager.GetCurrentCache().GetEntries();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(kNow, entries[0].lastUsed);

  EXPECT_TRUE(manager.CleanCache());
  EXPECT_FALSE(manager.IsVersionCached(url, 3));
}

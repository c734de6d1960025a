#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "PlatformDependent/CommonWebPlugin/CacheWriters.h"
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/WebStreamWriter.h"

namespace
{
const char* const kUrl = "http://127.0.0.1/bundles/level.bundle?session=1";

std::vector<uint8_t> Noise(size_t count, uint32_t seed)
{
  std::vector<uint8_t> bytes(count);
  for (uint8_t& b : bytes)
  {
    seed = seed * 1103515245u + 12345u;
    b = uint8_t(seed >> 16);
  }
  return bytes;
}

typedef std::vector<std::pair<std::string, std::vector<uint8_t>>> Files;

std::vector<uint8_t> MakeContainer(bool compressed, const Files& files)
{
  WebStreamWriter writer;
  writer.SetCompressed(compressed);
  writer.SetPreset(0);
  for (const auto& [name, bytes] : files)
    writer.AddFile(name, bytes, 0);
  return writer.Write();
}

// A directory of count one-byte files with long names.
Files ManyFiles(size_t count)
{
  Files files;
  for (size_t i = 0; i < count; ++i)
    files.emplace_back(std::string(60, 'n') + std::to_string(i), std::vector<uint8_t>{uint8_t(i)});
  return files;
}

class CacheWriters : public CacheRootTest
{
protected:
  Cache& CurrentCache() { return GetCachingManager().GetCurrentCache(); }
  LabeledString Entry(int32_t version) { return CurrentCache().GetFolder(Cache::GetEntryName(kUrl, version), false); }

  // Runs a cached stream on this thread; its error, "" when none.
  std::string Run(const std::vector<uint8_t>& container, int32_t version)
  {
    BrimoWebStream* stream = RunStreamOnThisThread(container, kWebStreamChunkSize, false, kUrl, version);
    const std::string error = stream->HasError() ? std::string(std::string_view(stream->GetError())) : "";
    stream->Release();
    return error;
  }

  void ExpectEntry(int32_t version, const Files& files)
  {
    const LabeledString entry = Entry(version);
    std::vector<LabeledString> names;
    int64_t time = 0;
    ASSERT_TRUE(ReadEntryInfo(entry, &time, &names)) << entry;
    EXPECT_EQ(kNow, time);
    ASSERT_EQ(files.size(), names.size());
    for (size_t i = 0; i < files.size(); ++i)
    {
      EXPECT_EQ(files[i].first, std::string(std::string_view(names[i])));
      const std::string bytes = ReadWholeFile(std::string(AppendPathName(entry, names[i])));
      EXPECT_TRUE(std::string(files[i].second.begin(), files[i].second.end()) == bytes) << names[i];
    }
    EXPECT_FALSE(IsFileCreated(AppendPathName(entry, kCacheLockFileName)));
    EXPECT_EQ(0u, GetFileFlags(entry) & kFileFlagTemporary);
  }

  std::map<std::string, int64_t> TempTree() { return ListTree(AppendPathName(m_Root, kCacheTempFolderName)); }
};

TEST(CacheNames, FileNamesThatWouldLeaveTheEntryAreRefused)
{
  for (const char* name : {"", ".", "..", "__info", "__lock", "../x", "a/b", "a\\b", "/abs"})
    EXPECT_FALSE(IsValidCacheFileName(name)) << name;
  EXPECT_FALSE(IsValidCacheFileName(std::string_view("a\0b", 3)));
  for (const char* name : {"CAB-1", "sharedassets0.assets", "...", "__infox", "a..b"})
    EXPECT_TRUE(IsValidCacheFileName(name)) << name;

  EXPECT_TRUE(IsPathBelowFolder("/c/root", "/c/root/x/y"));
  EXPECT_TRUE(IsPathBelowFolder("/c/root/", "/c/root/x"));
  for (const char* path : {"/c/root", "/c/root/", "/c/rootx/y", "/c/root/../y", "/c/root/x/./y", "/c/root//y", "/c/y"})
    EXPECT_FALSE(IsPathBelowFolder("/c/root", path)) << path;
}

// Both kinds: each file of the directory lands whole in root/cache/<40 hex
// digits>, a file spanning several pieces included, and the entry is counted.
TEST_F(CacheWriters, EachFileOfTheDirectoryBecomesAFileOfTheEntry)
{
  const Files files = {{"CAB-main", Noise(500, 1)}, {"big.assets", Noise(700000, 2)}, {"tail", Noise(20, 3)}};
  for (const bool compressed : {true, false})
  {
    SCOPED_TRACE(compressed);
    ASSERT_EQ("", Run(MakeContainer(compressed, files), 0));
    const LabeledString entry = Entry(0);
    EXPECT_EQ(40u, GetLastPathNameComponent(entry).size());
    EXPECT_EQ(AppendPathName(m_Root, CurrentCache().GetName()), DeleteLastPathNameComponent(entry));
    ExpectEntry(0, files);
    EXPECT_TRUE(TempTree().empty());
    // Files and __info, counted once even when written twice.
    const int64_t expected = 500 + 700000 + 20 + GetFileLength(AppendPathName(entry, kCacheInfoFileName));
    EXPECT_EQ(expected, CurrentCache().GetSpaceOccupied());
  }
}

// A stored body fed chunk by chunk: a file is written at increasing
// positions and held open (in use) until its last byte, then closed.
TEST_F(CacheWriters, AFileIsClosedOnlyAfterItsLastByte)
{
  const Files files = {{"first", Noise(1000, 4)}, {"spanning", Noise(600000, 5)}};
  const std::vector<uint8_t> container = MakeContainer(false, files);
  BrimoWebStream* stream = BrimoWebStream::Create(kUrl, 3, false);
  stream->Retain();
  const size_t part = 3 * kWebStreamChunkSize;
  stream->FeedDownloadedData(container.data(), part, false);
  stream->RunWorkerPass();
  ASSERT_FALSE(stream->HasError()) << stream->GetError();

  const auto tree = TempTree();
  ASSERT_EQ(4u, tree.size());  // the folder, __lock and the two files
  const LabeledString folder = AppendPathName(AppendPathName(m_Root, kCacheTempFolderName), tree.begin()->first);
  EXPECT_EQ(1000, GetFileLength(AppendPathName(folder, "first")));
  EXPECT_FALSE(IsFileOrDirectoryInUse(AppendPathName(folder, "first")));
  EXPECT_TRUE(IsFileOrDirectoryInUse(AppendPathName(folder, "spanning")));
  EXPECT_TRUE(IsFileOrDirectoryInUse(AppendPathName(folder, kCacheLockFileName)));
  EXPECT_FALSE(IsDirectoryCreated(Entry(3)));

  stream->FeedDownloadedData(container.data() + part, container.size() - part, true);
  stream->RunWorkerPass();
  stream->RunWorkerPass();
  EXPECT_FALSE(stream->HasError()) << stream->GetError();
  stream->Release();
  ExpectEntry(3, files);
  EXPECT_FALSE(IsDirectoryCreated(folder));
}

// Failures leave no entry and, once the stream is gone, no temporary folder.
TEST_F(CacheWriters, AFailedWriterLeavesNothingBehind)
{
  struct Case
  {
    const char* what;
    bool compressed;
    Files files;
    int64_t maximum;
    const char* error;
  };
  const Case cases[] = {
    {"directory beyond the first stored piece", false, ManyFiles(2500), kUnlimitedCacheSpace, kWebStreamDirectoryError},
    {"directory beyond the first decoded piece", true, ManyFiles(5000), kUnlimitedCacheSpace, kWebStreamDirectoryError},
    {"no room (stored)", false, {{"a", Noise(5000, 6)}}, 1000, kCacheNoSpaceError},
    {"no room (compressed)", true, {{"a", Noise(5000, 6)}}, 1000, kCacheNoSpaceError},
    {"a name listed twice", false, {{"a", Noise(10, 1)}, {"b", Noise(10, 2)}, {"a", Noise(10, 3)}},
     kUnlimitedCacheSpace, kCacheWriteFileError},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    CurrentCache().SetMaximumAvailableDiskSpace(c.maximum);
    EXPECT_EQ(c.error, Run(MakeContainer(c.compressed, c.files), 1));
    EXPECT_FALSE(IsDirectoryCreated(Entry(1)));
    EXPECT_TRUE(TempTree().empty());
  }
}

// A body cut where one file ends and the next begins leaves every file it
// opened whole: the writer itself must see the missing file and keep no
// entry, whatever its owner does with the short body.
TEST_F(CacheWriters, ABodyCutAtAFileBoundaryIsNotKept)
{
  WebStreamWriter writer;
  writer.SetCompressed(false);
  writer.AddFile("first", Noise(3000, 14), 0);
  writer.AddFile("second", Noise(2000, 15), 0);
  writer.Write();
  const WebStreamWriter::Layout& layout = writer.GetLayout();
  {
    UncompressedFileStreamCache files(layout.data.size(), kUrl, 1);
    files.Process(layout.data.data(), layout.fileOffsets[1]);
    ASSERT_FALSE(files.HasError()) << files.GetError();
    files.Finish();
    EXPECT_EQ(kCacheWriteFileError, std::string(std::string_view(files.GetError())));
  }
  EXPECT_FALSE(IsDirectoryCreated(Entry(1)));
  EXPECT_TRUE(TempTree().empty());

  // Through a stream: the download ends short.
  std::vector<uint8_t> container = MakeContainer(false, {{"first", Noise(3000, 14)}, {"second", Noise(2000, 15)}});
  container.resize(layout.headerSize + layout.fileOffsets[1]);
  EXPECT_EQ("Bad file length.", Run(container, 1));
  EXPECT_FALSE(IsDirectoryCreated(Entry(1)));
  EXPECT_TRUE(TempTree().empty());
}

// Names from the directory never reach a path outside the temporary folder.
TEST_F(CacheWriters, HostileNamesCreateNothingAndFailTheWriter)
{
  GetCachePath(kCacheTempFolderName, true);
  for (const char* name : {"../x", "../../escape", "a/b", "__info", "__lock", ".", "..", "a\\b"})
  {
    SCOPED_TRACE(name);
    const auto before = ListTree(m_Base.Path());
    const Files files = {{"good", Noise(100, 7)}, {name, Noise(100, 8)}};
    EXPECT_EQ(kCacheWriteFileError, Run(MakeContainer(false, files), 1));
    EXPECT_EQ(before, ListTree(m_Base.Path()));
  }
}

// A second writer of the same URL and version replaces the entry, with the
// atomic swap and without it; a new version is an entry of its own; an entry
// whose files are in use is left alone.
TEST_F(CacheWriters, ASecondWriterReplacesTheEntry)
{
  const Files first = {{"a", Noise(3000, 9)}, {"b", Noise(10, 10)}};
  for (const bool refused : {false, true})
  {
    SCOPED_TRACE(refused);
    SetCacheFolderExchangeRefusedForTests(refused);
    const Files second = {{"a", Noise(2000, refused ? 11 : 12)}};
    ASSERT_EQ("", Run(MakeContainer(true, first), 1));
    ASSERT_EQ("", Run(MakeContainer(true, second), 1));
    ExpectEntry(1, second);
    EXPECT_FALSE(IsFileCreated(AppendPathName(Entry(1), "b")));
    EXPECT_TRUE(TempTree().empty());
    EXPECT_EQ(2000 + GetFileLength(AppendPathName(Entry(1), kCacheInfoFileName)), CurrentCache().GetSpaceOccupied());
    DeleteDirectoryRecursive(Entry(1));
    CurrentCache().MakeSpace(kUnlimitedCacheSpace);
  }
  SetCacheFolderExchangeRefusedForTests(false);

  ASSERT_EQ("", Run(MakeContainer(false, first), 1));
  ASSERT_EQ("", Run(MakeContainer(false, first), 2));
  EXPECT_NE(Entry(1), Entry(2));
  ExpectEntry(2, first);

  ::File reader;
  ASSERT_TRUE(reader.Open(AppendPathName(Entry(1), "a"), kReadPermission));
  EXPECT_EQ(kCacheRemoveEntryError, Run(MakeContainer(false, {{"a", Noise(10, 13)}}), 1));
  reader.Close();
  ExpectEntry(1, first);
  EXPECT_TRUE(TempTree().empty());
}

// Start-up: a Temp folder whose __lock nobody holds goes; a live writer's stays.
TEST_F(CacheWriters, StartUpCleansOnlyFoldersNoWriterHolds)
{
  const LabeledString stray = GetCachePath("Temp/stray", true);
  ASSERT_TRUE(WriteBytesToFile("", 0, AppendPathName(stray, kCacheLockFileName)));
  LabeledString error;
  {
    CacheWriter writer(kUrl, 1, &error);
    ASSERT_EQ("", error);
    GetCachingManager().Initialize();
    EXPECT_FALSE(IsDirectoryCreated(stray));
    EXPECT_TRUE(IsDirectoryCreated(writer.GetTempFolder()));
  }
  EXPECT_TRUE(TempTree().empty());
}
}

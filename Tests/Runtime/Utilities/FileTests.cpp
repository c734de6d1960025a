/*
 * Runs the file layer against the real file system: opening, reading, locking, retrying, listing
 * and deleting. Each test gets its own temporary folder from the fixture, prepares files with Put
 * and reads them back with Contents, so the outcome is judged by what is on disk as well as by
 * return values. The retry wait function and the engine's current folder are shared by the whole
 * process, so tests that change them put them back before they end. Targets of symbolic links live
 * in a second folder, where harm done through a link would show.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
  // The result of the read is ignored: a file that can't be read comes back as an empty text,
  // which then fails the caller's comparison.
  LabeledString Contents(std::string_view path)
  {
    LabeledString text;
    ReadStringFromFile(&text, path);
    return text;
  }

  // A failed ASSERT leaves only this helper. The calling test is marked as failed but runs on.
  void Put(std::string_view path, std::string_view text)
  {
    ASSERT_TRUE(WriteBytesToFile(text.data(), int64_t(text.size()), path));
  }

  class FileTest : public testing::Test
  {
  protected:
    // The test framework builds a new fixture for each test, so fixed names such as "f.bin" can't
    // meet leftovers of another test.
    TemporaryFolder folder;
  };

  TEST_F(FileTest, OpenModesTruncateKeepOrAppend)
  {
    const LabeledString path = folder.Child("f.bin");
    File file;
    EXPECT_FALSE(file.Open(path, kReadPermission));  // read needs an existing file

    ASSERT_TRUE(file.Open(path, kWritePermission));   // creates
    EXPECT_TRUE(file.Write("hello", 5));
    EXPECT_EQ(file.GetPosition(), 5);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetPath(), "");

    ASSERT_TRUE(file.Open(path, kAppendPermission));
    // Appending starts at the end of the existing 5 bytes, not at 0.
    EXPECT_EQ(file.GetPosition(), 5);
    EXPECT_TRUE(file.Write(" world", 6));
    file.Close();
    EXPECT_EQ(Contents(path), "hello world");

    ASSERT_TRUE(file.Open(path, kReadWritePermission));  // keeps the contents
    EXPECT_EQ(file.GetPosition(), 0);
    // Overwrites the one byte at offset 6 and leaves the rest, so "hello world" becomes "hello
    // World". This is what sets this mode apart from kWritePermission, which empties the file.
    EXPECT_TRUE(file.WriteAt(6, "W", 1));
    char buffer[5] = {};
    EXPECT_EQ(file.Read(6, buffer, 5), 5);
    EXPECT_EQ(std::string_view(buffer, 5), "World");
    file.Close();

    ASSERT_TRUE(file.Open(path, kWritePermission));  // truncates
    // Nothing was written, so the length of 0 below shows that Open itself truncates.
    file.Close();
    EXPECT_EQ(GetFileLength(path), 0);
  }

  TEST_F(FileTest, ReadOfMoreThanTheFileHoldsFailsAndInvalidatesThePosition)
  {
    const LabeledString path = folder.Child("short");
    Put(path, "abc");
    File file;
    ASSERT_TRUE(file.Open(path, kReadPermission));
    char buffer[4];
    // Three bytes exist and four are asked for. The result is 0 and not 3: a short read counts as
    // a failure, and the position becomes -1 because it is no longer known.
    EXPECT_EQ(file.Read(0, buffer, 4), 0);
    EXPECT_EQ(file.GetPosition(), -1);
    // A read with its own offset doesn't need a valid position and sets it anew: 1 + 2 = 3.
    EXPECT_EQ(file.Read(1, buffer, 2), 2);
    EXPECT_EQ(file.GetPosition(), 3);
    EXPECT_FALSE(file.WriteAt(0, "x", 1));  // opened for reading only
    EXPECT_EQ(file.GetPosition(), -1);
  }

  TEST_F(FileTest, UsingAClosedFileIsLogged)
  {
    File file;
    char buffer[1];
    LogCapture log;
    EXPECT_EQ(file.Read(0, buffer, 1), 0);
    EXPECT_FALSE(file.Write("x", 1));
    EXPECT_FALSE(file.WriteAt(0, "x", 1));
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(CountMessagesContaining(messages, "Reading failed because the file was not opened"), 1u);
    // Write and WriteAt each report once, which makes two.
    EXPECT_EQ(CountMessagesContaining(messages, "Writing failed because the file was not opened"), 2u);
  }

  TEST_F(FileTest, ReadersShareButWritersAreExclusive)
  {
    const LabeledString path = folder.Child("shared");
    Put(path, "data");
    File reader1, reader2, writer;
    ASSERT_TRUE(reader1.Open(path, kReadPermission));
    EXPECT_TRUE(reader2.Open(path, kReadPermission));
    // kWritePermission truncates, so the refusal has to come before the file is emptied. The
    // contents check below depends on that order.
    EXPECT_FALSE(writer.Open(path, kWritePermission));
    EXPECT_EQ(Contents(path), "data");  // the refused writer truncated nothing
    EXPECT_TRUE(IsFileOrDirectoryInUse(path));
    // A folder counts as in use while a file inside it is open.
    EXPECT_TRUE(IsFileOrDirectoryInUse(folder.Path()));
    reader1.Close();
    reader2.Close();
    EXPECT_FALSE(IsFileOrDirectoryInUse(path));

    ASSERT_TRUE(writer.Open(path, kReadWritePermission));
    // Exclusion works both ways: an open writer keeps readers out until it closes.
    EXPECT_FALSE(reader1.Open(path, kReadPermission));
    writer.Close();
    EXPECT_TRUE(reader1.Open(path, kReadPermission));
  }

  // Asking whether a file is in use takes no lock: readers opening it at the
  // same time are never refused because of the question.
  TEST_F(FileTest, TheInUseProbeNeverRefusesAReader)
  {
    const LabeledString path = folder.Child("probed");
    Put(path, "data");
    std::atomic<bool> stop{false};
    // The thread refers to path and stop on this stack, so it must be joined before the test
    // returns. That is why the loop below counts refusals instead of asserting: an early return
    // would destroy a running thread and end the process.
    std::thread prober([&] {
      while (!stop.load())
        IsFileOrDirectoryInUse(path);
    });
    int32_t refused = 0;
    for (int32_t i = 0; i < 20000; ++i)
    {
      File reader;
      if (!reader.Open(path, kReadPermission))
        ++refused;
    }
    stop.store(true);
    prober.join();
    EXPECT_EQ(0, refused);
  }

  // The wait hook receives only the milliseconds, so what it records and what it should create
  // pass through these globals.
  std::vector<int32_t> gWaits;
  LabeledString gCreateOnSecondWait;

  // Stands in for the real wait, so the retries cost no time. On the second call it can create the
  // missing file, as if another program had finished writing it during the wait.
  void RecordWait(int32_t milliseconds)
  {
    gWaits.push_back(milliseconds);
    if (gWaits.size() == 2 && !gCreateOnSecondWait.empty())
      WriteBytesToFile("x", 1, gCreateOnSecondWait);
  }

  TEST_F(FileTest, RetryOptionWaitsBetweenFiveAttempts)
  {
    SetFileRetryWaitFunction(RecordWait);
    const LabeledString path = folder.Child("late");
    File file;

    gWaits.clear();
    // An empty path keeps RecordWait from creating the file, so the first two opens must fail.
    gCreateOnSecondWait.clear();
    EXPECT_FALSE(file.Open(path, kReadPermission));
    EXPECT_TRUE(gWaits.empty());  // no retry without the option

    EXPECT_FALSE(file.Open(path, kReadPermission, kFileOpenRetry));
    // Five attempts have four gaps between them, each 200 milliseconds long.
    EXPECT_EQ(gWaits, std::vector<int32_t>(4, 200));

    gWaits.clear();
    gCreateOnSecondWait = path;
    EXPECT_TRUE(file.Open(path, kReadPermission, kFileOpenRetry));
    // Attempts one and two fail, the second wait creates the file, and attempt three succeeds
    // without further waiting.
    EXPECT_EQ(gWaits.size(), 2u);
    // The hook is shared by the process, so it is taken out before other tests open files.
    SetFileRetryWaitFunction(nullptr);
  }

  TEST_F(FileTest, WholeFileAndRangeHelpers)
  {
    const LabeledString path = folder.Child("range");
    Put(path, "0123456789");
    EXPECT_TRUE(IsFileCreated(path));
    EXPECT_FALSE(IsDirectoryCreated(path));
    EXPECT_EQ(GetFileLength(path), 10);
    // Folders and missing paths also give 0, so a length of 0 doesn't prove that an empty file
    // exists.
    EXPECT_EQ(GetFileLength(folder.Path()), 0);
    EXPECT_EQ(GetFileLength(folder.Child("missing")), 0);

    char buffer[4] = {};
    // Offset 6 plus 4 bytes ends exactly at the length of 10. Offset 7 would need 11 bytes and is
    // refused as a whole.
    EXPECT_TRUE(ReadFromFile(path, buffer, 6, 4));
    EXPECT_EQ(std::string_view(buffer, 4), "6789");
    EXPECT_FALSE(ReadFromFile(path, buffer, 7, 4));
    EXPECT_FALSE(ReadFromFile(path, buffer, -1, 1));

    // The old text shows that a failed read clears the string instead of leaving it as it was.
    LabeledString text("stale");
    EXPECT_FALSE(ReadStringFromFile(&text, folder.Child("missing")));
    EXPECT_EQ(text, "");
  }

  // A file far larger than memory (sparse, so it takes no disk) is refused
  // before anything is sized from it.
  TEST_F(FileTest, WholeFileReadRefusesAHugeFileInsteadOfEndingTheProcess)
  {
    const LabeledString path = folder.Child("huge");
    Put(path, "x");
    // Extends the file to 1 TiB without writing the data.
    ASSERT_EQ(truncate(path.c_str(), int64_t(1) << 40), 0);
    LabeledString text("stale");
    EXPECT_FALSE(ReadStringFromFile(&text, path));
    EXPECT_EQ(text, "");

    // At exactly the limit a read must still work. The last byte lies in the unwritten part and
    // reads as 0, and since byte starts as 1, that 0 must come from the file.
    ASSERT_EQ(truncate(path.c_str(), kMaxWholeFileReadSize), 0);
    char byte = 1;
    EXPECT_TRUE(ReadFromFile(path, &byte, kMaxWholeFileReadSize - 1, 1));
    EXPECT_EQ(byte, 0);
    // One byte above the limit is already too much.
    ASSERT_EQ(truncate(path.c_str(), kMaxWholeFileReadSize + 1), 0);
    EXPECT_FALSE(ReadStringFromFile(&text, path));
    EXPECT_EQ(text, "");
  }

  TEST_F(FileTest, RelativePathsLandInTheEngineCurrentFolder)
  {
    // Between setting and restoring the folder there is no ASSERT that would leave the test, so
    // the restore is reached even when a check fails. The results are then looked up by full path,
    // independent of the current folder.
    const LabeledString saved = GetCurrentDirectory();
    SetCurrentDirectory(folder.Path());
    Put("relative.txt", "r");
    EXPECT_TRUE(CreateDirectoryRecursive("sub/deeper"));
    SetCurrentDirectory(saved);
    EXPECT_EQ(Contents(folder.Child("relative.txt")), "r");
    EXPECT_TRUE(IsDirectoryCreated(folder.Child("sub/deeper")));
  }

  TEST_F(FileTest, CreateDirectories)
  {
    EXPECT_TRUE(CreateDirectoryRecursive(folder.Child("a/b/c")));
    EXPECT_TRUE(IsDirectoryCreated(folder.Child("a")));
    EXPECT_TRUE(IsDirectoryCreated(folder.Child("a/b")));
    EXPECT_TRUE(IsDirectoryCreated(folder.Child("a/b/c")));
    // A folder that already exists counts as success, for both ways of creating one.
    EXPECT_TRUE(CreateDirectoryRecursive(folder.Child("a/b/c")));
    EXPECT_TRUE(CreateDirectorySafe(folder.Child("a")));

    Put(folder.Child("plain"), "f");
    // Something does exist at this path, but it is a file, so neither call may report success, nor
    // can a folder be made below it.
    EXPECT_FALSE(CreateDirectorySafe(folder.Child("plain")));
    EXPECT_FALSE(CreateDirectoryRecursive(folder.Child("plain")));
    EXPECT_FALSE(CreateDirectoryRecursive(folder.Child("plain/under")));
    EXPECT_FALSE(CreateDirectoryRecursive("nofolder"));

    // Printed as plain log text, not as an entry.
    testing::internal::CaptureStdout();
    // Creates only the last level, so a missing parent is an error here, whereas
    // CreateDirectoryRecursive would create it.
    EXPECT_FALSE(CreateDirectorySafe(folder.Child("missing/x")));
    const std::string printed = testing::internal::GetCapturedStdout();
    const LabeledString expected = "CreateDirectory '" + folder.Child("missing/x") + "' failed: No such file or directory\n";
    EXPECT_EQ(printed, expected.c_str());
  }

  TEST_F(FileTest, RecursiveDeleteRemovesLinksButNeverWhatTheyPointTo)
  {
    // Holds what the links point to. It lies outside the deleted tree, so "keep.txt" can vanish
    // only if the deletion follows a link.
    TemporaryFolder outside;
    Put(outside.Child("keep.txt"), "precious");
    ASSERT_TRUE(CreateDirectoryRecursive(folder.Child("tree/sub/readonly")));
    Put(folder.Child("tree/sub/readonly/f"), "x");
    Put(folder.Child("tree/top"), "y");
    // Without write permission on the folder an ordinary user can't remove the file in it, so the
    // deletion has to deal with the permission first.
    ASSERT_EQ(chmod(folder.Child("tree/sub/readonly").c_str(), 0555), 0);
    ASSERT_EQ(symlink(outside.Path().c_str(), folder.Child("tree/sub/link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink(outside.Child("keep.txt").c_str(), folder.Child("tree/link-to-file").c_str()), 0);

    EXPECT_TRUE(DeleteFileOrDirectory(folder.Child("tree")));
    EXPECT_FALSE(IsDirectoryCreated(folder.Child("tree")));
    EXPECT_EQ(Contents(outside.Child("keep.txt")), "precious");

    // A link given directly is removed as a link.
    ASSERT_EQ(symlink(outside.Path().c_str(), folder.Child("direct").c_str()), 0);
    EXPECT_TRUE(DeleteFileOrDirectory(folder.Child("direct")));
    // Looks through the folder the link pointed to: its contents must have survived.
    EXPECT_TRUE(IsFileCreated(outside.Child("keep.txt")));
    EXPECT_FALSE(DeleteDirectoryRecursive(folder.Child("missing")));
    EXPECT_FALSE(DeleteFileOrDirectory(folder.Child("missing")));
  }

  TEST_F(FileTest, ListDirectorySkipsHiddenBackupAndTemporaryNames)
  {
    // Seven files of one byte each, which gives the total of 7 at the end. The upper-case
    // "notes.TMP" checks that the suffix is matched regardless of case, and "sub/.git" that names
    // are also filtered below the top level.
    for (const char* name : { "a.txt", "notes.TMP", ".hidden", "backup~", "cvs", "sub/inner", "sub/.git" })
    {
      // Both nested names share "sub". Creating it the second time is harmless, because an
      // existing folder counts as success.
      if (strchr(name, '/') != nullptr)
        CreateDirectoryRecursive(folder.Child(DeleteLastPathNameComponent(name)));
      Put(folder.Child(name), "x");
    }
    // The link itself is listed like any other entry, but "elsewhere" must not appear: the
    // recursive listing doesn't enter linked folders.
    TemporaryFolder outside;
    Put(outside.Child("elsewhere"), "x");
    ASSERT_EQ(symlink(outside.Path().c_str(), folder.Child("link").c_str()), 0);

    PathNameSet oneLevel, everything;
    EXPECT_TRUE(GetFolderContentsAtPath(folder.Path(), &oneLevel));
    EXPECT_EQ(oneLevel, PathNameSet({ folder.Child("a.txt"), folder.Child("link"), folder.Child("sub") }));
    EXPECT_TRUE(ListDirectory(folder.Path(), &everything, true));
    EXPECT_EQ(everything, PathNameSet({ folder.Child("a.txt"), folder.Child("link"), folder.Child("sub"), folder.Child("sub/inner") }));
    PathNameSet none;
    EXPECT_FALSE(ListDirectory(folder.Child("missing"), &none, true));
    // The size counts every file, the skipped names too, and no link target.
    EXPECT_EQ(7, GetDirectorySize(folder.Path()));
  }

  TEST_F(FileTest, FileFlagsFollowMaskAndValues)
  {
    const LabeledString path = folder.Child("flags");
    Put(path, "x");
    EXPECT_FALSE(SetFileFlags(folder.Child("missing"), 3, 3));
    // The flags are kept as extended attributes, which not every file system supports, so a
    // refusal here skips the test instead of failing it.
    if (!SetFileFlags(path, 3, 3))
      GTEST_SKIP() << "this file system keeps no user extended attributes";
    EXPECT_EQ(GetFileFlags(path), 3u);
    // The second argument selects the flags to change and the third gives their new values. Only
    // the temporary flag is selected and cleared, so the other one set above stays.
    EXPECT_TRUE(SetFileFlags(path, kFileFlagTemporary, 0));
    EXPECT_EQ(GetFileFlags(path), uint32_t(kFileFlagDontIndex));
    EXPECT_TRUE(SetFileFlags(folder.Path(), 3, 3));  // folders take no temporary flag
    EXPECT_EQ(GetFileFlags(folder.Path()), uint32_t(kFileFlagDontIndex));
  }
}

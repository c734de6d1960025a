/*
 * Feeds packed containers to BrimoWebStream and checks its levels, progress, errors and mounted
 * files. Bytes go in through FeedDownloadedData, a worker pass parses the header and decodes the
 * body, and an update on the main thread then completes the levels. Some tests leave the passes to
 * the background worker; others create the stream with false as the last argument and call
 * RunWorkerPass and UpdateProgress themselves, so that each step can be checked. Streams made with
 * Create are retained first and released last.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/BrimoWebStream.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/PlatformDependent/CommonWebPlugin/WebStreamTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/WebStreamWriter.h"

namespace
{
// The worker and a throttled download thread poll without sleeping.
class WebStreams : public ::testing::Test
{
protected:
  WebStreams() { SetWebStreamWaitFunction(&YieldWait); }
  // The wait function is set outside the fixture and would stay in force for later tests if it
  // weren't cleared.
  ~WebStreams() override { SetWebStreamWaitFunction(nullptr); }

  WebStreamTestClasses classes;
  StandalonePersistentManager manager{0, 2};

  // Three levels: "level0" (small), "level1" (spans blocks), "shared.assets".
  WebStreamWriter ThreeLevels(bool compressed, bool endMarker = true)
  {
    WebStreamWriter writer;
    writer.SetCompressed(compressed);
    writer.SetEndMarker(endMarker);
    writer.SetPreset(1);  // quick to encode; the decoder does not care
    writer.AddFile("level0", MakeNodeFile(10, 100), 0);
    // The node in level 1 points into shared.assets, which arrives a level later, so the pointer
    // can be followed only when all three levels are in.
    writer.AddFile("level1", MakeNodeFile(11, 250000, "shared.assets"), 1);
    writer.AddFile("shared.assets", MakeNodeFile(12, 40000), 2);
    return writer;
  }

  // Loads the object at local id 1 of a mounted file and gives -1 if it is absent or of another
  // class.
  int32_t LoadValue(const char* path)
  {
    WebStreamTestNode* node = dynamic_instanceID_cast<WebStreamTestNode*>(manager.LocalIdToInstanceId(path, 1));
    return node != nullptr ? node->m_Value : -1;
  }
};

// Fed from a second thread in seeded random pieces while the player loop's
// hook updates: levels complete in order, each only once its data is out,
// and its files are mounted by then.
TEST_F(WebStreams, LevelsCompleteInOrderWhileFedFromAnotherThread)
{
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  hooks.updateWebStreams = &UpdateAllWebStreams;
  const char* const names[] = {"level0", "level1", "shared.assets"};
  for (const bool compressed : {true, false})
  {
    WebStreamWriter writer = ThreeLevels(compressed);
    const std::vector<uint8_t> container = writer.Write();
    BrimoWebStream* stream = BrimoWebStream::Create("", 0);
    stream->Retain();
    // Set before any data arrives, so that completing a level also mounts its files with the
    // manager.
    stream->SetRegisterFiles(true);

    std::thread download([&] {
      // Fixed seeds give the same pieces on each run; the two rounds use different ones.
      std::mt19937 random(compressed ? 24 : 42);
      std::uniform_int_distribution<size_t> pieces(1, 70000);
      for (size_t at = 0; at < container.size();)
      {
        // The last piece is cut to what is left, so the end flag is true for exactly one call, the
        // one that reaches the container's size.
        const size_t piece = std::min(pieces(random), container.size() - at);
        stream->FeedDownloadedData(container.data() + at, piece, at + piece == container.size());
        at += piece;
      }
    });
    int32_t seen = 0;
    // An error also ends the loop; the level count alone might then never reach 3.
    while (stream->GetLevelsComplete() < 3 && !stream->HasError())
    {
      hooks.updateWebStreams();
      // Read once after the update, so the checks below all speak about the same number of levels
      // even if the worker goes on decoding.
      const int32_t complete = stream->GetLevelsComplete();
      ASSERT_GE(complete, seen);
      for (int32_t level = 0; level < complete; ++level)
      {
        // A level counts as complete only when the decoded bytes reach its uncompressed end, since
        // its files couldn't be read in full before that.
        EXPECT_GE(stream->GetFileStream()->GetProcessedSize(), writer.GetLayout().uncompressedEnds[level]);
        EXPECT_TRUE(manager.IsStreamLoaded(names[level])) << names[level];
        EXPECT_EQ(1.0f, stream->GetProgressForLevel(level));
      }
      seen = complete;
      std::this_thread::yield();
    }
    // The thread uses the container and the stream by reference, so it has to end before either
    // goes away.
    download.join();
    stream->WaitUntilDone();
    ASSERT_FALSE(stream->HasError()) << stream->GetError();
    EXPECT_TRUE(stream->IsFinished());
    EXPECT_TRUE(stream->AreRequiredLevelsComplete());
    EXPECT_EQ(1.0f, stream->GetProgress());
    EXPECT_LE(GetWebStreamPooledChunkCount(), kWebStreamMaxPooledChunks);

    EXPECT_EQ(10, LoadValue("level0"));
    EXPECT_EQ(11, LoadValue("level1"));
    EXPECT_EQ(12, LoadValue("shared.assets"));
    WebStreamTestNode* big = dynamic_instanceID_cast<WebStreamTestNode*>(manager.LocalIdToInstanceId("level1", 1));
    ASSERT_NE(nullptr, big);
    EXPECT_EQ(250000u, big->m_Name.size());
    // Files of one stream reference each other by the names they are mounted under.
    WebStreamTestNode* shared = dynamic_instanceID_cast<WebStreamTestNode*>(big->m_Other.GetInstanceID());
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(12, shared->m_Value);
    // The second round mounts the same three names again. Objects are deleted and files unmounted
    // here, ahead of Release, so that the next round neither clashes with these names nor finds
    // old objects.
    for (const char* name : names)
    {
      DeleteObject(dynamic_instanceID_cast<Object*>(manager.LocalIdToInstanceId(name, 1)));
      manager.UnloadStream(name);
    }
    stream->Release();
  }
  // The hooks are shared by the whole process, so the entry set at the top must not outlive this
  // test.
  ResetPlayerLoopHooks();
}

// Progress is the body bytes over the level's compressed end, until the level is complete.
TEST_F(WebStreams, ProgressFollowsTheBodyBytes)
{
  WebStreamWriter writer = ThreeLevels(true);
  const std::vector<uint8_t> container = writer.Write();
  const WebStreamWriter::Layout& layout = writer.GetLayout();
  // With false as the last argument, the passes are run by hand below.
  BrimoWebStream* stream = BrimoWebStream::Create("", 0, false);
  stream->Retain();
  EXPECT_EQ(0.0f, stream->GetProgress());
  const size_t step = 3000;
  for (size_t at = 0; at < container.size(); at += step)
  {
    const size_t piece = std::min(step, container.size() - at);
    stream->FeedDownloadedData(container.data() + at, piece, at + piece == container.size());
    // Only full chunks are processed before the end, so body bytes move in chunk steps.
    stream->RunWorkerPass();
    stream->UpdateProgress();
    // Before the header is parsed there is no level table to compare with.
    if (!stream->IsHeaderParsed())
      continue;
    const int64_t body = stream->GetBodyBytesReceived();
    for (int32_t level = 0; level < 3; ++level)
    {
      // With a compressed end of 24000, for example, 6000 body bytes give 0.25. Bytes beyond the
      // end are capped at 1, and a completed level reports 1 whatever the quotient says.
      const float expected = level < stream->GetLevelsComplete()
                               ? 1.0f
                               : std::min(1.0f, float(double(body) / double(layout.compressedEnds[level])));
      EXPECT_FLOAT_EQ(expected, stream->GetProgressForLevel(level)) << level << " at " << at;
    }
  }
  EXPECT_EQ(3, stream->GetLevelsComplete());
  // The header's bytes were fed too but don't count as body.
  EXPECT_EQ(int64_t(container.size() - layout.headerSize), stream->GetBodyBytesReceived());
  for (int32_t level = 0; level < 3; ++level)
    EXPECT_EQ(1.0f, stream->GetProgressForLevel(level));
  stream->Release();
}

TEST_F(WebStreams, BodiesWithAndWithoutEndMarkerAndTrailingBytesDecode)
{
  for (const bool endMarker : {true, false})
    for (const size_t trailing : {size_t(0), size_t(7000)})
    {
      WebStreamWriter writer = ThreeLevels(true, endMarker);
      std::vector<uint8_t> container = writer.Write();
      // The added bytes lie outside the compressed data, and the header knows nothing of them.
      container.insert(container.end(), trailing, 0x5A);
      // The complete file size still ends at the LZMA data: only the bytes behind it differ.
      BrimoWebStream* stream = RunStreamOnThisThread(container, 9000);
      EXPECT_FALSE(stream->HasError()) << stream->GetError() << " marker " << endMarker << " trailing " << trailing;
      EXPECT_EQ(3, stream->GetLevelsComplete());
      // Exactly the packed data came out: trailing bytes were neither decoded nor counted, and a
      // missing end marker lost nothing.
      EXPECT_EQ(writer.GetLayout().data.size(), stream->GetFileStream()->GetProcessedSize());
      ASSERT_EQ(3u, stream->GetFileStream()->GetFiles().size());
      stream->Release();
    }
}

struct Malformed
{
  const char* what;
  std::vector<uint8_t> container;
  std::string error;
  std::string logged;  // a log entry that must have been made before, or empty
};

// A container whose body is replaced by body (header fields kept as written).
std::vector<uint8_t> WithBody(WebStreamWriter& writer, const std::vector<uint8_t>& body)
{
  // Write has to come first, as the header size is taken from the layout it leaves behind. The
  // level ends in the header still describe the old body.
  std::vector<uint8_t> container = writer.Write();
  container.resize(writer.GetLayout().headerSize);
  container.insert(container.end(), body.begin(), body.end());
  return container;
}

TEST_F(WebStreams, MalformedContainersEndWithTheirErrors)
{
  std::vector<Malformed> cases;
  {
    // Header size pushes the body past the first chunk.
    ByteBuilder b(ByteBuilder::kBigEndian);
    // The header size of 140000 is more than the 131072 bytes of the first chunk. The last number,
    // 140010, is that header plus a body of 10 bytes, so the sizes agree with each other and just
    // the header's length is at fault.
    b.CString("BrimoRaw").U32(2).CString("").CString("").U32(0).U32(140000).U32(1).U32(1).U32(10).U32(10).U32(140010);
    b.Zeros(140010 - b.Size());
    cases.push_back({"header beyond 131072 bytes", b.Data(), "Invalid Brimo Web File (Can't parse header).", ""});
  }
  cases.push_back({"nothing but a signature", {'B', 'r', 'i'}, "Invalid Brimo Web File (Can't parse header).", ""});
  {
    WebStreamWriter writer = ThreeLevels(true);
    // An LZMA header is 13 bytes: one byte of properties, four of dictionary size and eight of
    // data size. The body here has five.
    cases.push_back({"short LZMA header", WithBody(writer, {0x5D, 0, 0, 1, 0}),
                     "Invalid Brimo Web File (LZMA header to short, got 5, needed 13).", ""});
  }
  {
    WebStreamWriter writer = ThreeLevels(true);
    std::vector<uint8_t> body = WebStreamWriter::CompressLzma(std::vector<uint8_t>(100, 1), true);
    // The byte packs the three settings as lc + 9 * (lp + 5 * pb). The largest valid value is 8 +
    // 9 * (4 + 5 * 4) = 224, and 0xFF is 255.
    body[0] = 0xFF;  // lc/lp/pb beyond their ranges
    cases.push_back({"bad LZMA properties", WithBody(writer, body),
                     "Invalid Brimo Web File (Couldn't Decode LZMA Header, Error 8, props: ff00008000)", ""});
  }
  {
    // 1 GB dictionary for 1 GB of claimed data: beyond the decoder's memory cap.
    WebStreamWriter writer = ThreeLevels(true);
    // Byte 0 holds ordinary properties, since 0x5D is 93 = 3 + 9 * (0 + 5 * 2). The four bytes
    // behind it are the dictionary size, lowest first: 0x40000000, or 1 GB. The eight after those
    // claim as much data, and the last four are body.
    std::vector<uint8_t> body = {0x5D, 0, 0, 0, 0x40, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0, 0};
    cases.push_back({"dictionary beyond the memory cap", WithBody(writer, body),
                     "Invalid Brimo Web File (Couldn't Decode LZMA Header, Error 6, props: 5d00000040)", ""});
  }
  {
    WebStreamWriter writer = ThreeLevels(true);
    std::vector<uint8_t> container = writer.Write();
    container[writer.GetLayout().headerSize + 13] = 0xFF;  // a range-coder stream starts with 0
    cases.push_back({"damaged LZMA body", container, "Invalid Brimo Web File (Decompression Failure).", ""});
  }
  {
    // The header claims 4 GB of data: nothing is allocated for it, the stream just ends short.
    WebStreamWriter writer = ThreeLevels(true, false);
    std::vector<uint8_t> container = writer.Write();
    // Bytes 5 to 8 are the low half of the data size, so the claim becomes 0xFFFFFFFF or more. The
    // container is written without an end marker, which leaves the size as the one sign of where
    // the data ends.
    for (size_t i = 5; i < 9; ++i)
      container[writer.GetLayout().headerSize + i] = 0xFF;
    cases.push_back({"LZMA size of 4 GB", container, "Bad file length.", ""});
  }
  {
    WebStreamWriter writer = ThreeLevels(false);
    std::vector<uint8_t> container = writer.Write();
    // The level ends and sizes in the header stay as written, so the body now runs ten bytes past
    // them.
    container.insert(container.end(), 10, 0);
    const uint32_t total = uint32_t(writer.GetLayout().data.size());
    cases.push_back({"stored body longer than its size", container, "Bad file length.",
                     "Processing more than expected, " + std::to_string(total + 10) + " < " + std::to_string(total)});
  }
  {
    WebStreamWriter writer = ThreeLevels(false);
    std::vector<uint8_t> container = writer.Write();
    container.resize(container.size() - 100);
    cases.push_back({"stored body cut short", container, "Bad file length.", ""});
  }
  {
    // The directory alone outgrows the first block.
    WebStreamWriter writer;
    writer.SetCompressed(false);
    // The name by itself is longer than the 102400 bytes of the first block, so the directory
    // can't end inside it.
    writer.AddFile(std::string(110000, 'n'), MakeNodeFile(1, 10), 0);
    cases.push_back({"directory past the first 102400 bytes", writer.Write(),
                     "Invalid Brimo Web File (Can't read Directory).", ""});
  }
  for (const bool compressed : {true, false})
  {
    // Levels that the data never reaches: the stream must still end.
    ByteBuilder b(ByteBuilder::kBigEndian);
    // Four zero bytes are a file count of 0, a complete directory without entries.
    const std::vector<uint8_t> directory = {0, 0, 0, 0};
    const std::vector<uint8_t> body = compressed ? WebStreamWriter::CompressLzma(directory, true) : directory;
    // The signature takes 9 bytes, the version 4, the two empty texts 1 each and the five numbers
    // 20, together 35. With a level count of 0 there is no level table to add.
    const uint32_t headerSize = 9 + 4 + 2 + 4 + 4 + 4 + 4 + 4;
    b.CString(compressed ? "BrimoWeb" : "BrimoRaw").U32(2).CString("").CString("").U32(0).U32(headerSize);
    b.U32(0).U32(0).U32(uint32_t(headerSize + body.size()));
    b.Bytes(body);
    cases.push_back({compressed ? "no levels (compressed)" : "no levels (stored)", b.Data(),
                     "Invalid Brimo Web File (no levels).", ""});

    WebStreamWriter writer = ThreeLevels(compressed);
    std::vector<uint8_t> container = writer.Write();
    // Level 1's uncompressed end, past the data (the level table starts at byte 39).
    const size_t end = 39 + 8 + 4;
    // A level entry is two 4-byte numbers, compressed end and uncompressed end. Skipping level 0
    // and the first number of level 1 leads from byte 39 to byte 51. The new value, 0x7F7F7F7F, is
    // above two billion and far past the data.
    for (size_t i = 0; i < 4; ++i)
      container[end + i] = 0x7F;
    cases.push_back({compressed ? "a level ending past the data (compressed)" : "a level ending past the data (stored)",
                     container, "Invalid Brimo Web File (level 1 ends past the data).", ""});
  }
  for (const Malformed& c : cases)
  {
    // A capture for each case keeps the messages of one container from counting for the next.
    LogCapture log;
    BrimoWebStream* stream = RunStreamOnThisThread(c.container);
    ASSERT_TRUE(stream->HasError()) << c.what;
    // The error is compared as a whole, while the logged text may be part of a longer message.
    EXPECT_EQ(c.error, std::string(stream->GetError())) << c.what;
    const std::vector<std::string> messages = log.Take();
    if (!c.logged.empty())
    {
      EXPECT_EQ(1u, CountMessagesContaining(messages, c.logged)) << c.what;
    }
    EXPECT_EQ(0u, manager.UnloadUnusedStreams());
    stream->Release();
  }
}

TEST_F(WebStreams, ProgressForALevelOutOfRangeIsLoggedAndZero)
{
  WebStreamWriter writer;
  writer.SetCompressed(false);
  // With no required level, GetProgress has no level to report on, which the last of the four
  // calls below depends on.
  writer.SetRequiredLevelCount(0);
  writer.AddFile("level0", MakeNodeFile(1, 10), 0);
  const std::vector<uint8_t> container = writer.Write();
  BrimoWebStream* stream = BrimoWebStream::Create("", 0, false);
  stream->Retain();
  LogCapture log;
  EXPECT_EQ(0.0f, stream->GetProgressForLevel(0));  // no header yet: no levels
  stream->FeedDownloadedData(container.data(), container.size(), true);
  stream->RunWorkerPass();
  EXPECT_EQ(0.0f, stream->GetProgressForLevel(-1));
  EXPECT_EQ(0.0f, stream->GetProgressForLevel(1));
  EXPECT_EQ(0.0f, stream->GetProgress());  // required level count 0
  // Level 0 before the header, -1, 1 and the call to GetProgress make four messages. Once the
  // header is read, 0 is the one valid index.
  EXPECT_EQ(4u, CountMessagesContaining(log.Take(), "GetProgressForLevel level index is out of range"));
  stream->Release();
}

TEST_F(WebStreams, ALevelThatNeedsNoBodyBytesReportsOne)
{
  // The header is 9 + 4 + 2 + 7 * 4 = 43 bytes and the container 47. The one level has a
  // compressed end of 0 and an uncompressed end of 4, which is just the empty directory written
  // next.
  ByteBuilder b(ByteBuilder::kBigEndian);
  b.CString("BrimoRaw").U32(2).CString("").CString("").U32(0).U32(43).U32(1).U32(1).U32(0).U32(4).U32(47);
  b.U32(0);
  BrimoWebStream* stream = BrimoWebStream::Create("", 0, false);
  stream->Retain();
  stream->FeedDownloadedData(b.Data().data(), b.Size(), true);
  stream->RunWorkerPass();
  // A worker pass decodes but does not complete levels; that is left to UpdateProgress below.
  EXPECT_EQ(0, stream->GetLevelsComplete());
  // Dividing the received bytes by a compressed end of 0 would give no usable number, so the level
  // reports 1 even before it is complete.
  EXPECT_EQ(1.0f, stream->GetProgressForLevel(0));
  stream->UpdateProgress();
  EXPECT_EQ(1, stream->GetLevelsComplete());
  EXPECT_FALSE(stream->HasError());
  EXPECT_TRUE(stream->GetFileStream()->GetFiles().empty());
  stream->Release();
}

// A stored body longer than its size: entries reaching past the data are never mounted.
TEST_F(WebStreams, EntriesEndingPastTheDataAreNeverMounted)
{
  WebStreamWriter writer;
  writer.SetCompressed(false);
  writer.AddFile("inside", MakeNodeFile(1, 10), 0);
  std::vector<uint8_t> container = writer.Write();
  // Grow the listed size of the file beyond the data.
  const size_t sizeAt = writer.GetLayout().headerSize + 4 + 7 + 4;
  // Past the file count, "inside" with its terminator and the offset lies the highest byte of the
  // size. With 0x7F there, the entry claims more than two billion bytes.
  container[sizeAt] = 0x7F;
  BrimoWebStream* stream = RunStreamOnThisThread(container, kWebStreamChunkSize, true);
  // The level still completes, because its end lies within the data. Just the entry is dropped.
  EXPECT_EQ(1, stream->GetLevelsComplete());
  EXPECT_TRUE(stream->GetFileStream()->GetFiles().empty());
  EXPECT_FALSE(manager.IsStreamLoaded("inside"));
  stream->Release();
}

// A stream that fails does not hold up its download thread, and one
// released half way through returns its chunks.
TEST_F(WebStreams, FailedAndAbandonedStreamsLetTheDownloadGo)
{
  // There is no zero byte in it, so the signature never ends and no header can be parsed.
  std::vector<uint8_t> junk(2 * 1024 * 1024, 'x');
  BrimoWebStream* failed = BrimoWebStream::Create("", 0);
  failed->Retain();
  // One call hands over all 2 MB. It has to return even though the failed stream will not work
  // through the rest.
  failed->FeedDownloadedData(junk.data(), junk.size(), true);
  failed->WaitUntilDone();
  EXPECT_EQ("Invalid Brimo Web File (Can't parse header).", std::string(failed->GetError()));
  failed->Release();

  WebStreamWriter writer = ThreeLevels(true);
  const std::vector<uint8_t> container = writer.Write();
  BrimoWebStream* abandoned = BrimoWebStream::Create("", 0);
  abandoned->Retain();
  // Half the container without the end flag leaves the stream waiting for more when it is
  // released.
  abandoned->FeedDownloadedData(container.data(), container.size() / 2, false);
  abandoned->Release();
  EXPECT_LE(GetWebStreamPooledChunkCount(), kWebStreamMaxPooledChunks);
}

// The last Release may come from the download thread while the main thread updates.
TEST_F(WebStreams, AStreamReleasedOnAnotherThreadLeavesTheFrameUpdateFirst)
{
  WebStreamWriter writer = ThreeLevels(false);
  const std::vector<uint8_t> container = writer.Write();
  // Repeated so that the release meets the updates at different moments.
  for (int round = 0; round < 20; ++round)
  {
    BrimoWebStream* stream = BrimoWebStream::Create("", 0);
    stream->Retain();
    stream->FeedDownloadedData(container.data(), container.size() / 2, false);
    // Set after Release has returned, so the updates below run before, during and right after it.
    // Atomic because both threads use it.
    std::atomic<bool> released{false};
    std::thread owner([&] {
      stream->Release();
      released = true;
    });
    // This thread no longer touches the stream pointer; it reaches the stream, if at all, through
    // the update over all streams.
    while (!released)
      UpdateAllWebStreams();
    owner.join();
  }
}

TEST_F(WebStreams, LoadMemoryStreamRefusesABadFile)
{
  // The manager is given pointers into this vector, so the vector has to outlive the mounted file.
  std::vector<uint8_t> file = MakeNodeFile(5, 10);
  const uint8_t* blocks[1] = {file.data()};
  // The file's header claims more bytes than the range holds.
  EXPECT_FALSE(manager.LoadMemoryStream("cut", blocks, 0, file.size() - 1));
  EXPECT_FALSE(manager.IsStreamLoaded("cut"));
  // The same block with its full length is accepted, so it was the range that caused the refusal
  // and not the content.
  ASSERT_TRUE(manager.LoadMemoryStream("whole", blocks, 0, file.size()));
  EXPECT_EQ(5, LoadValue("whole"));
  // The object and the mounted file go before the vector that holds their bytes is destroyed.
  DeleteObject(dynamic_instanceID_cast<Object*>(manager.LocalIdToInstanceId("whole", 1)));
  manager.UnloadStream("whole");
}
}

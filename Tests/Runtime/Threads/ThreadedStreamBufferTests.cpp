#include "Runtime/Threads/ThreadedStreamBuffer.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
// Every call is one second later: a side that slept at all records a stall.
std::atomic<int64_t> gFakeSeconds{0};
double FakeClock()
{
  return double(++gFakeSeconds);
}

// Waits (bounded) until the condition holds; the caller checks the result.
template<class Condition>
bool EventuallyTrue(Condition condition)
{
  for (int i = 0; i < 20000 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  return condition();
}

uint8_t PatternByte(size_t i)
{
  return uint8_t((i * 2654435761u) >> 13);
}
}

// The ring's main use: a stream of values and large blocks from one thread to
// another, much larger than the ring, arriving intact in order.
TEST(ThreadedStreamBuffer, SixtyFourMegabytesCrossAOneMegabyteRingIntact)
{
  constexpr size_t kRing = 1 << 20;
  constexpr size_t kTotal = size_t(64) << 20;
  ThreadedStreamBuffer ring;
  ASSERT_TRUE(ring.Create(ThreadedStreamBuffer::kModeThreaded, kRing));

  // Block sizes from empty to three times the ring.
  const uint32_t blockSizes[] = {0, 1, 4093, 70000, 3 * kRing + 5, 250000};
  std::vector<uint8_t> source(3 * kRing + 5);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = PatternByte(i);

  std::thread writer([&] {
    size_t sent = 0;
    for (uint32_t round = 0; sent < kTotal; ++round)
    {
      for (uint32_t i = 0; i < 1000; ++i)
      {
        ring.WriteValueType<uint32_t>(round * 1000 + i);
        ring.WriteValueType<uint64_t>(uint64_t(round) << 40 | i);
        ring.WriteValueType<double>(round + i * 0.5);
        ring.WriteValueType<uint8_t>(uint8_t(i));
      }
      sent += 1000 * 24;
      ring.WriteSubmitData();
      const uint32_t blockSize = blockSizes[round % std::size(blockSizes)];
      ring.WriteStreamingData(source.data(), blockSize, 16, 64 * 1024);
      sent += blockSize;
    }
    ring.WriteValueType<uint32_t>(0xE0Fu);
    ring.WriteSubmitData();
  });

  size_t received = 0;
  bool intact = true;
  std::vector<uint8_t> block(source.size());
  for (uint32_t round = 0; received < kTotal; ++round)
  {
    for (uint32_t i = 0; i < 1000; ++i)
    {
      intact &= ring.ReadValueType<uint32_t>() == round * 1000 + i;
      intact &= ring.ReadValueType<uint64_t>() == (uint64_t(round) << 40 | i);
      intact &= ring.ReadValueType<double>() == round + i * 0.5;
      intact &= ring.ReadValueType<uint8_t>() == uint8_t(i);
    }
    received += 1000 * 24;
    ring.ReadReleaseData();
    const uint32_t blockSize = blockSizes[round % std::size(blockSizes)];
    ring.ReadStreamingData(block.data(), blockSize, 16, 64 * 1024);
    intact &= memcmp(block.data(), source.data(), blockSize) == 0;
    received += blockSize;
  }
  EXPECT_TRUE(intact);
  if (intact)
  {
    EXPECT_EQ(ring.ReadValueType<uint32_t>(), 0xE0Fu);
  }
  ring.ReadReleaseData();
  writer.join();
  EXPECT_GE(ring.GetWriteStallTime(), 0.0);
  EXPECT_GE(ring.GetReadStallTime(), 0.0);
}

// Ranges of every size and alignment through a ring only a few of them fill,
// with the writer's publication batched rarely: a writer that waits hands over
// its unpublished work first, so neither side waits forever on the other. The
// reader frees each range once done with it, as the worker does after each
// command.
TEST(ThreadedStreamBuffer, RarelyPublishedRangesOfEverySizeThroughATinyRing)
{
  ThreadedStreamBuffer ring;
  ASSERT_TRUE(ring.Create(ThreadedStreamBuffer::kModeThreaded, 100));
  constexpr uint32_t kItems = 100000;
  auto itemSize = [](uint32_t i) { return size_t(1 + (i * 7919u) % 60); };
  auto itemAlignment = [](uint32_t i) { return size_t(4) << (i % 3); };
  std::thread writer([&] {
    for (uint32_t i = 0; i < kItems; ++i)
    {
      auto* dest = static_cast<uint8_t*>(ring.GetWriteDataPointer(itemSize(i), itemAlignment(i)));
      for (size_t b = 0; b < itemSize(i); ++b)
        dest[b] = uint8_t(i + b);
      if (i % 37 == 0)
        ring.WriteSubmitData();
    }
    ring.WriteSubmitData();
  });
  bool intact = true;
  for (uint32_t i = 0; i < kItems; ++i)
  {
    const auto* source = static_cast<const uint8_t*>(ring.GetReadDataPointer(itemSize(i), itemAlignment(i)));
    intact &= reinterpret_cast<uintptr_t>(source) % itemAlignment(i) == 0;
    for (size_t b = 0; b < itemSize(i); ++b)
      intact &= source[b] == uint8_t(i + b);
    ring.ReadReleaseData();
  }
  ring.ReadReleaseData();
  writer.join();
  EXPECT_TRUE(intact);
}

// A message of two arrays whose second wraps while the reader waits for it:
// the reader still holds the first, so the space it waits in is not freed,
// and the writer's next bytes wait instead of landing on the first array.
TEST(ThreadedStreamBuffer, AnArrayReadBeforeAWaitingWrapStaysIntactUntilReleased)
{
  TestWatchdog watchdog;
  constexpr size_t kRing = 4096, kPrelude = 3000, kFirst = 800, kSecond = 1000, kAfter = 2500;
  ThreadedStreamBuffer ring;
  ASSERT_TRUE(ring.Create(ThreadedStreamBuffer::kModeThreaded, kRing));
  const auto fill = [](void* dest, size_t size, uint8_t seed) {
    for (size_t i = 0; i < size; ++i)
      static_cast<uint8_t*>(dest)[i] = uint8_t(seed + PatternByte(i));
  };
  const auto matches = [](const void* source, size_t size, uint8_t seed) {
    for (size_t i = 0; i < size; ++i)
      if (static_cast<const uint8_t*>(source)[i] != uint8_t(seed + PatternByte(i)))
        return false;
    return true;
  };
  std::atomic<bool> preludeRead{false};
  std::thread writer([&] {
    fill(ring.GetWriteDataPointer(kPrelude, 4), kPrelude, 1);
    ring.WriteSubmitData();
    EventuallyTrue([&] { return preludeRead.load(); });
    // The message: its first array ends at 3804; the second would pass the
    // ring's end, so both sides take it from offset 0 of the next lap.
    fill(ring.GetWriteDataPointer(kFirst, 4), kFirst, 2);
    ring.WriteSubmitData();
    EventuallyTrue([&] { return ring.IsReaderWaiting(); });
    fill(ring.GetWriteDataPointer(kSecond, 4), kSecond, 3);
    // Up to 3500 in the new lap: past where the reader's message began.
    fill(ring.GetWriteDataPointer(kAfter, 4), kAfter, 4);
    ring.WriteSubmitData();
  });
  EXPECT_TRUE(matches(ring.GetReadDataPointer(kPrelude, 4), kPrelude, 1));
  ring.ReadReleaseData();
  preludeRead = true;
  const void* first = ring.GetReadDataPointer(kFirst, 4);
  const void* second = ring.GetReadDataPointer(kSecond, 4);
  EXPECT_EQ(ring.GetBuffer(), second);
  EXPECT_TRUE(matches(second, kSecond, 3));
  EXPECT_TRUE(matches(first, kFirst, 2));
  ring.ReadReleaseData();
  EXPECT_TRUE(matches(ring.GetReadDataPointer(kAfter, 4), kAfter, 4));
  ring.ReadReleaseData();
  writer.join();
}

// A command ring and an answer ring between two threads, one word at a time,
// each published at once: the pattern of a render thread answering the main
// thread. Both sides keep running into an empty ring, so a publication that
// lands while the other side decides to sleep must still wake it; when one is
// lost, both threads sleep for good and the watchdog fails the test.
TEST(ThreadedStreamBuffer, WordByWordRequestsAndAnswersNeverLoseAWakeUp)
{
  TestWatchdog watchdog;
  ThreadedStreamBuffer commands;
  ThreadedStreamBuffer answers;
  ASSERT_TRUE(commands.Create(ThreadedStreamBuffer::kModeThreaded, 256));
  ASSERT_TRUE(answers.Create(ThreadedStreamBuffer::kModeThreaded, 256));
  constexpr uint32_t kRounds = 50000;
  std::thread worker([&] {
    for (uint32_t i = 0; i < kRounds; ++i)
    {
      const uint32_t command = commands.ReadValueType<uint32_t>();
      commands.ReadReleaseData();
      answers.WriteValueType<uint32_t>(command * 3u + 1u);
      answers.WriteSubmitData();
    }
  });
  bool allAnswered = true;
  for (uint32_t i = 0; i < kRounds; ++i)
  {
    commands.WriteValueType<uint32_t>(i);
    commands.WriteSubmitData();
    allAnswered &= answers.ReadValueType<uint32_t>() == i * 3u + 1u;
    answers.ReadReleaseData();
  }
  worker.join();
  EXPECT_TRUE(allAnswered);
}

// A range that would pass the ring's end starts at offset 0 of the next lap,
// and the reader, computing the same ranges, follows it there.
TEST(ThreadedStreamBuffer, WriteThatPassesTheRingEndRestartsAtOffsetZero)
{
  ThreadedStreamBuffer ring;
  ASSERT_TRUE(ring.Create(ThreadedStreamBuffer::kModeThreaded, 64));
  for (uint32_t i = 0; i < 14; ++i)
    ring.WriteValueType<uint32_t>(i);
  ring.WriteSubmitData();
  for (uint32_t i = 0; i < 14; ++i)
    ASSERT_EQ(ring.ReadValueType<uint32_t>(), i);
  ring.ReadReleaseData();

  // 56 bytes used; an 8-byte value at 56 still fits up to the end exactly,
  // the next one would end at 72 and wraps.
  ring.WriteValueType<uint64_t>(0x1111111122222222u);
  ring.WriteValueType<uint64_t>(0x3333333344444444u);
  uint64_t atStart = 0;
  memcpy(&atStart, ring.GetBuffer(), 8);
  EXPECT_EQ(atStart, 0x3333333344444444u);
  ring.WriteSubmitData();
  EXPECT_EQ(ring.ReadValueType<uint64_t>(), 0x1111111122222222u);
  EXPECT_EQ(ring.ReadValueType<uint64_t>(), 0x3333333344444444u);
  ring.ReadReleaseData();
}

// A full ring blocks the writer until the reader releases space; an empty one
// blocks the reader until the writer submits. Each records its stall time.
TEST(ThreadedStreamBuffer, BlockedSidesWaitForEachOtherAndRecordStallTime)
{
  ThreadedStreamBuffer ring;
  ASSERT_TRUE(ring.Create(ThreadedStreamBuffer::kModeThreaded, 64));
  ring.SetStallClock(&FakeClock);

  std::thread writer([&] {
    for (uint32_t i = 0; i < 40; ++i)
      ring.WriteValueType<uint32_t>(i);
    ring.WriteSubmitData();
  });
  ASSERT_TRUE(EventuallyTrue([&] { return ring.IsWriterWaiting(); }));
  EXPECT_EQ(ring.GetReadStallTime(), 0.0);
  // Each value is a message of its own: released once read.
  for (uint32_t i = 0; i < 40; ++i)
  {
    EXPECT_EQ(ring.ReadValueType<uint32_t>(), i);
    ring.ReadReleaseData();
  }
  writer.join();
  EXPECT_GT(ring.GetWriteStallTime(), 0.0);

  std::atomic<uint32_t> got{0};
  std::thread reader([&] {
    got = ring.ReadValueType<uint32_t>();
    ring.ReadReleaseData();
  });
  ASSERT_TRUE(EventuallyTrue([&] { return ring.IsReaderWaiting(); }));
  ring.WriteValueType<uint32_t>(77);
  ring.WriteSubmitData();
  reader.join();
  EXPECT_EQ(got.load(), 77u);
  EXPECT_GT(ring.GetReadStallTime(), 0.0);
}

TEST(ThreadedStreamBuffer, StreamingZeroBytesWritesOnlyTheSizeWord)
{
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeGrowable, 0));
  stream.WriteStreamingData(nullptr, 0, 16, 1024);
  EXPECT_EQ(stream.GetAllocatedSize(), 4u);
  uint32_t word = 1;
  memcpy(&word, stream.GetBuffer(), 4);
  EXPECT_EQ(word, 0u);

  // A block streamed into a growable buffer reads back at the same
  // alignment, chunk by chunk with their markers.
  const char text[] = "seventeen bytes!";
  stream.WriteStreamingData(text, sizeof text, 16, 16);
  // Size word at 4, chunks at 16 and 48 (17 bytes: 16 + 1), markers after each.
  EXPECT_EQ(stream.GetAllocatedSize(), 68u);
  stream.ReadStreamingData(nullptr, 0, 16, 1024);
  char back[sizeof text] = {};
  stream.ReadStreamingData(back, sizeof text, 16, 16);
  EXPECT_STREQ(back, text);
}

TEST(ThreadedStreamBuffer, AReaderFollowsTheSizeTheWriterSentAndCopiesOnlyWhatFits)
{
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeGrowable, 0));
  const char text[] = "twenty-three bytes long";
  stream.WriteStreamingData(text, sizeof text, 4, 8);
  stream.WriteValueType<uint32_t>(77);
  // Room for 5 bytes only: the rest is skipped, and the value after the
  // block is still where the writer put it.
  char back[8] = {};
  stream.ReadStreamingData(back, 5, 4, 8);
  EXPECT_EQ(0, memcmp(back, text, 5));
  EXPECT_EQ(0, back[5]);
  EXPECT_EQ(77u, stream.ReadValueType<uint32_t>());
}

// 4 MB in 4 KB writes: a buffer that grew by a fixed step would be copied
// once per step, about 500 times.
TEST(ThreadedStreamBuffer, GrowableGrowsGeometricallyUnderManySmallWrites)
{
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeGrowable, 0));
  int32_t growths = 0;
  size_t size = stream.GetBufferSize();
  for (int32_t i = 0; i < 1024; ++i)
  {
    ASSERT_NE(nullptr, stream.GetWriteDataPointer(4096, 4));
    if (stream.GetBufferSize() != size)
    {
      ++growths;
      size = stream.GetBufferSize();
    }
  }
  EXPECT_EQ(4096u * 1024u, stream.GetAllocatedSize());
  EXPECT_LE(growths, 12);
}

TEST(ThreadedStreamBuffer, GrowableGrowsByAtLeastTheStepAndRefusesReadsPastTheEnd)
{
  ThreadedStreamBuffer stream;
  ASSERT_TRUE(stream.Create(ThreadedStreamBuffer::kModeGrowable, 16));
  for (uint32_t i = 0; i < 5; ++i)
    stream.WriteValueType<uint32_t>(i);
  EXPECT_GE(stream.GetBufferSize(), 16u + 8192u);
  const size_t before = stream.GetBufferSize();
  ASSERT_NE(stream.GetWriteDataPointer(20000, 4), nullptr);
  EXPECT_GE(stream.GetBufferSize(), before + 20000);
  EXPECT_EQ(stream.GetAllocatedSize(), 20 + 20000u);

  for (uint32_t i = 0; i < 5; ++i)
    EXPECT_EQ(stream.ReadValueType<uint32_t>(), i);
  EXPECT_NE(stream.GetReadDataPointer(20000, 4), nullptr);
  LogCapture log;
  EXPECT_EQ(stream.ReadValueType<uint32_t>(), 0u);
  EXPECT_EQ(log.Take().size(), 1u);

  stream.ResetGrowable();
  EXPECT_EQ(stream.GetAllocatedSize(), 0u);
  stream.WriteValueType<uint16_t>(9);
  EXPECT_EQ(stream.ReadValueType<uint16_t>(), 9);
}

TEST(ThreadedStreamBuffer, ReadOnlyReadsUnalignedWideValuesAndRefusesWrites)
{
  alignas(8) uint8_t bytes[20] = {};
  const uint64_t wide = 0x0102030405060708u;
  memcpy(bytes + 4, &wide, 8);
  ThreadedStreamBuffer stream;
  stream.CreateReadOnly(bytes + 0, sizeof bytes);
  EXPECT_EQ(stream.ReadValueType<uint32_t>(), 0u);
  EXPECT_EQ(stream.ReadValueType<uint64_t>(), wide);
  LogCapture log;
  EXPECT_EQ(stream.GetWriteDataPointer(4, 4), nullptr);
  EXPECT_EQ(stream.GetReadDataPointer(16, 4), nullptr);
  EXPECT_EQ(log.Take().size(), 2u);
  // A ring cannot hold a range larger than itself: refused, not waited on forever.
  ThreadedStreamBuffer ring;
  ASSERT_TRUE(ring.Create(ThreadedStreamBuffer::kModeThreaded, 64));
  EXPECT_EQ(ring.GetWriteDataPointer(65, 4), nullptr);
  EXPECT_EQ(log.Take().size(), 1u);
}

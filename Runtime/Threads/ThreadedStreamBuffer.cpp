#include "Runtime/Threads/ThreadedStreamBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TimeSource.h"

namespace
{
constexpr int32_t kSemaphoreMaximum = 255;
}

bool ThreadedStreamBuffer::Create(Mode mode, size_t size)
{
  Destroy();
  if (size != 0)
  {
    m_Buffer = static_cast<char*>(malloc(size));
    if (m_Buffer == nullptr)
    {
      ErrorString("ThreadedStreamBuffer: out of memory for the stream buffer");
      return false;
    }
    m_OwnsBuffer = true;
  }
  m_Mode = mode;
  m_BufferSize = size;
  ResetState();
  m_Writer.limit = size;
  if (mode == kModeThreaded)
  {
    m_WriterSemaphore = new Semaphore(0, kSemaphoreMaximum);
    m_ReaderSemaphore = new Semaphore(0, kSemaphoreMaximum);
  }
  return true;
}

void ThreadedStreamBuffer::CreateReadOnly(const void* memory, size_t size)
{
  Destroy();
  m_Mode = kModeReadOnly;
  m_Buffer = static_cast<char*>(const_cast<void*>(memory));
  m_BufferSize = memory != nullptr ? size : 0;
  ResetState();
  m_Reader.limit = m_BufferSize;
}

void ThreadedStreamBuffer::ResetGrowable()
{
  ResetState();
  m_Writer.limit = m_BufferSize;
}

void ThreadedStreamBuffer::Destroy()
{
  if (m_OwnsBuffer)
    free(m_Buffer);
  delete m_WriterSemaphore;
  delete m_ReaderSemaphore;
  m_WriterSemaphore = nullptr;
  m_ReaderSemaphore = nullptr;
  m_Buffer = nullptr;
  m_OwnsBuffer = false;
  m_BufferSize = 0;
  m_Mode = kModeReadOnly;
  m_GrowStep = kDefaultGrowStep;
  ResetState();
  m_ReaderStallTime = 0.0;
  m_WriterStallTime = 0.0;
}

void ThreadedStreamBuffer::ResetState()
{
  m_Writer = SideState();
  m_Reader = SideState();
  m_WriterLastPublishedLap = 0;
  m_ReaderLastPublishedLap = 0;
  // A reset happens while no other thread uses the stream (before its threads
  // start, or on a read-only replay stream, reset for every display-list
  // call), so plain stores do: fenced ones cost a replay more than its reads.
  m_WriterPublished.pos.store(0, std::memory_order_relaxed);
  m_WriterPublished.lap.store(0, std::memory_order_relaxed);
  m_ReaderPublished.pos.store(0, std::memory_order_relaxed);
  m_ReaderPublished.lap.store(0, std::memory_order_relaxed);
  m_WritersWaiting.store(0, std::memory_order_relaxed);
  m_ReadersWaiting.store(0, std::memory_order_relaxed);
}

void ThreadedStreamBuffer::SetStallClock(ClockFunction clock)
{
  m_Clock = clock;
}

// A writer that must wait publishes first, even when it has just wrapped and
// written nothing in its new lap. So the published laps can differ by two
// (writer) or the reader's can lead by one. Whichever side is behind has then
// been handed its whole current lap: the writer wraps where the reader did,
// as both compute the same ranges.
size_t ThreadedStreamBuffer::WriterSpaceEnd(size_t readerPos, uint32_t readerLap) const
{
  const int32_t writerLead = int32_t(m_Writer.lap - readerLap);
  if (writerLead <= 0)
    return m_BufferSize;
  if (writerLead == 1)
    return readerPos;
  return 0;
}

size_t ThreadedStreamBuffer::ReaderDataEnd(size_t writerPos, uint32_t writerLap) const
{
  const int32_t writerLead = int32_t(writerLap - m_Reader.lap);
  if (writerLead == 0)
    return writerPos;
  return writerLead > 0 ? m_BufferSize : 0;
}

bool ThreadedStreamBuffer::HandleWriteOverflow(size_t& start, size_t& end)
{
  if (end < start)
  {
    ErrorString("ThreadedStreamBuffer: write range too large");
    return false;
  }
  if (m_Mode == kModeReadOnly)
  {
    ErrorString("ThreadedStreamBuffer: write to a read-only stream");
    return false;
  }
  if (m_Mode == kModeGrowable)
  {
    // Doubling keeps a long stream of small writes (a texture streamed in
    // chunks, say) to a few copies; growing by the step copied the whole
    // buffer once per step, quadratic in the stream's length.
    const size_t grown = m_BufferSize + std::max({m_GrowStep, m_BufferSize, end - start});
    const size_t newSize = std::max(grown, end);
    char* buffer = static_cast<char*>(realloc(m_Buffer, newSize));
    if (buffer == nullptr)
    {
      ErrorString("ThreadedStreamBuffer: out of memory growing the stream buffer");
      return false;
    }
    m_Buffer = buffer;
    m_OwnsBuffer = true;
    m_BufferSize = newSize;
    m_Writer.limit = newSize;
    return true;
  }
  return HandleRingOverflow(true, start, end);
}

bool ThreadedStreamBuffer::HandleReadOverflow(size_t& start, size_t& end)
{
  if (end < start)
  {
    ErrorString("ThreadedStreamBuffer: read range too large");
    return false;
  }
  if (m_Mode == kModeGrowable)
  {
    // One thread writes and reads: what was written is what there is.
    m_Reader.limit = m_Writer.pos;
    if (end <= m_Reader.limit)
      return true;
    ErrorString("ThreadedStreamBuffer: read past the end of the stream");
    return false;
  }
  if (m_Mode == kModeReadOnly)
  {
    ErrorString("ThreadedStreamBuffer: read past the end of the stream");
    return false;
  }
  return HandleRingOverflow(false, start, end);
}

bool ThreadedStreamBuffer::HandleRingOverflow(bool writer, size_t& start, size_t& end)
{
  if (end - start > m_BufferSize)
  {
    ErrorString("ThreadedStreamBuffer: a range larger than the ring can never fit");
    return false;
  }
  SideState& side = writer ? m_Writer : m_Reader;
  std::atomic<int32_t>& ownWaiting = writer ? m_WritersWaiting : m_ReadersWaiting;
  Semaphore* ownSemaphore = writer ? m_WriterSemaphore : m_ReaderSemaphore;
  const Published& other = writer ? m_ReaderPublished : m_WriterPublished;
  // A reader that has released all it read holds no range: it may hand over
  // even the tail it skips by wrapping (a ring-sized range needs it).
  const bool holdsNothing =
    !writer && m_Reader.pos == m_ReaderPublished.pos.load() && m_Reader.lap == m_ReaderLastPublishedLap;
  m_Lock.Lock();
  if (end > m_BufferSize)
  {
    end -= start;
    start = 0;
    side.pos = 0;
    ++side.lap;
  }
  for (;;)
  {
    // One reading of the other side serves both the limit and the check
    // after announcing the wait: reading it twice let a publication fall
    // between the two, seen by neither, and both sides slept. The lap only
    // changes under the lock, so lap and position read here belong together.
    const uint32_t seenLap = other.lap.load();
    const size_t seenPos = other.pos.load();
    side.limit = writer ? WriterSpaceEnd(seenPos, seenLap) : ReaderDataEnd(seenPos, seenLap);
    if (side.limit >= end)
      break;
    ownWaiting.store(1);
    m_Lock.Unlock();
    // A writer tells the reader how far it got before sleeping on it. A
    // reader does so only when it holds nothing: ranges it handed out in the
    // current message still point into the ring, and only their owner frees
    // them (ReadReleaseData).
    if (writer)
      WriteSubmitData();
    else if (holdsNothing)
      ReadReleaseData();
    // The other side may have moved on since its values were read under the
    // lock and found this side not yet waiting: then do not sleep on them.
    if (other.pos.load() != seenPos || other.lap.load() != seenLap)
      WakeIfWaiting(ownWaiting, ownSemaphore);
    const ClockFunction clock = m_Clock != nullptr ? m_Clock : &GetTimeSinceStartup;
    const double waitStart = clock();
    ownSemaphore->WaitForSignal();
    (writer ? m_WriterStallTime : m_ReaderStallTime) += clock() - waitStart;
    m_Lock.Lock();
  }
  m_Lock.Unlock();
  return true;
}

void ThreadedStreamBuffer::WakeIfWaiting(std::atomic<int32_t>& waiting, Semaphore* semaphore)
{
  // Exactly one waker (this side or the sleeper's own check) takes the count
  // from 1 to 0, so every wait gets exactly one signal.
  int32_t expected = 1;
  if (waiting.compare_exchange_strong(expected, 0))
    semaphore->Signal();
}

// The published values are sequentially consistent atomics: storing one
// releases the bytes written before it, and orders it against the waiting
// counts that WakeIfWaiting reads next.
void ThreadedStreamBuffer::Publish(const SideState& side, Published& published, uint32_t& lastLap)
{
  if (side.lap == lastLap)
  {
    published.pos.store(side.pos);
  }
  else
  {
    // Position and lap change together: the other side reads both under the lock.
    Mutex::AutoLock lock(m_Lock);
    published.pos.store(side.pos);
    published.lap.store(side.lap);
    lastLap = side.lap;
  }
}

void ThreadedStreamBuffer::WriteSubmitData()
{
  if (m_Mode != kModeThreaded)
    return;
  Publish(m_Writer, m_WriterPublished, m_WriterLastPublishedLap);
  WakeIfWaiting(m_ReadersWaiting, m_ReaderSemaphore);
}

void ThreadedStreamBuffer::ReadReleaseData()
{
  if (m_Mode != kModeThreaded)
    return;
  Publish(m_Reader, m_ReaderPublished, m_ReaderLastPublishedLap);
  WakeIfWaiting(m_WritersWaiting, m_WriterSemaphore);
}

size_t ThreadedStreamBuffer::StreamingChunkSize(size_t alignment, size_t chunkSize) const
{
  size_t chunk = std::max<size_t>(chunkSize, 1);
  if (m_Mode == kModeThreaded)
    chunk = std::min(chunk, m_BufferSize & ~(alignment - 1));
  return chunk;
}

void ThreadedStreamBuffer::WriteStreamingData(const void* data, uint32_t size, size_t alignment, size_t chunkSize)
{
  alignment = std::max(alignment, kGranularity);
  WriteValueType<uint32_t>(size);
  if (size == 0)
    return;
  const size_t chunk = StreamingChunkSize(alignment, chunkSize);
  if (chunk == 0 || data == nullptr)
  {
    ErrorString("ThreadedStreamBuffer: cannot stream this block through the buffer");
    return;
  }
  const char* source = static_cast<const char*>(data);
  for (size_t done = 0; done < size;)
  {
    const size_t length = std::min(chunk, size_t(size) - done);
    void* dest = GetWriteDataPointer(AlignUp(length, alignment), alignment);
    if (dest == nullptr)
      return;
    memcpy(dest, source + done, length);
    done += length;
    WriteValueType<uint32_t>(kStreamingChunkMarker);
    WriteSubmitData();
  }
}

void ThreadedStreamBuffer::ReadStreamingData(void* destination, uint32_t size, size_t alignment, size_t chunkSize)
{
  alignment = std::max(alignment, kGranularity);
  // The chunks follow the size the writer sent, so the reader stays in step
  // even when the caller expected another size; only bytes that fit the
  // caller's size are copied.
  const uint32_t sent = ReadValueType<uint32_t>();
  const uint32_t capacity = size;
  size = sent;
  if (size == 0)
    return;
  const size_t chunk = StreamingChunkSize(alignment, chunkSize);
  if (chunk == 0)
  {
    ErrorString("ThreadedStreamBuffer: cannot stream this block through the buffer");
    return;
  }
  // Nothing read before a streamed block is still pointed at, and a chunk
  // may need the whole ring: free it all before waiting for the first.
  ReadReleaseData();
  char* dest = static_cast<char*>(destination);
  for (size_t done = 0; done < size;)
  {
    const size_t length = std::min(chunk, size_t(size) - done);
    const void* source = GetReadDataPointer(AlignUp(length, alignment), alignment);
    if (source == nullptr)
      return;
    if (dest != nullptr && done < capacity)
      memcpy(dest + done, source, std::min(length, size_t(capacity) - done));
    done += length;
    // The chunk is copied: its space may take the marker of a ring-sized chunk.
    ReadReleaseData();
    ReadValueType<uint32_t>();
    ReadReleaseData();
  }
}

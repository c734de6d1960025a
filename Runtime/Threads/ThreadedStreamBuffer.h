#pragma once
// ThreadedStreamBuffer: a byte stream in one of three modes. Read-only reads
// memory someone else owns; growable is written and read by one thread and
// grows as it is written; the shared ring has exactly one writer thread and
// one reader thread, which block each other only when the ring is full or
// empty. The threaded graphics device sends its commands through the ring.
//
// Values sit at 4-byte alignment (a reserved range may ask for more) and are
// copied in and out with memcpy, so 8-byte values never need 8-byte
// addresses. The writer publishes what it wrote in batches (WriteSubmitData)
// and the reader releases what it consumed in batches (ReadReleaseData); the
// common path takes no lock and makes no system call. A range that would run
// past the ring's end starts over at offset 0 of the next lap, and both sides
// compute the same ranges, so the reader wraps where the writer did.
//
// A writer that must wait first publishes what it has written: two sides that
// each held back work the other needs would otherwise wait on each other
// forever. A reader frees space only when told to (ReadReleaseData, and before
// each streamed block): ranges it handed out stay intact until then, so one
// message (everything read between two releases) must fit in the ring.
// What it refuses: a range larger than the ring (it could never fit), a write
// to a read-only stream, a read past the end of a read-only or growable
// stream; those log an error and give a null range (value reads give zero).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include "Runtime/Threads/Mutex.h"

class Semaphore;

class ThreadedStreamBuffer
{
public:
  enum Mode : int32_t
  {
    kModeReadOnly = 0,
    kModeGrowable = 1,
    kModeThreaded = 2
  };

  static constexpr size_t kGranularity = 4;
  static constexpr size_t kDefaultGrowStep = 8192;
  // Follows every streamed chunk; the reader skips it unchecked.
  static constexpr uint32_t kStreamingChunkMarker = 1234;

  ThreadedStreamBuffer() = default;
  ~ThreadedStreamBuffer() { Destroy(); }
  ThreadedStreamBuffer(const ThreadedStreamBuffer&) = delete;
  ThreadedStreamBuffer& operator=(const ThreadedStreamBuffer&) = delete;

  // Allocates size bytes (none for 0); the ring also gets its lock and two
  // semaphores. False, and the constructed state, when memory runs out.
  bool Create(Mode mode, size_t size);
  void CreateReadOnly(const void* memory, size_t size);
  // Rewinds a growable stream, keeping its buffer.
  void ResetGrowable();
  void Destroy();

  Mode GetMode() const { return m_Mode; }
  size_t GetBufferSize() const { return m_BufferSize; }
  // Bytes written in growable mode, the buffer size otherwise.
  size_t GetAllocatedSize() const { return m_Mode == kModeGrowable ? m_Writer.pos : m_BufferSize; }
  const char* GetBuffer() const { return m_Buffer; }
  void SetGrowStep(size_t step) { m_GrowStep = step < kGranularity ? kGranularity : step; }

  template<class T>
  void WriteValueType(const T& value)
  {
    static_assert(std::is_trivially_copyable_v<T>);
    if (void* dest = GetWriteDataPointer(sizeof(T), kGranularity))
      memcpy(dest, &value, sizeof(T));
  }

  template<class T>
  T ReadValueType()
  {
    static_assert(std::is_trivially_copyable_v<T>);
    T value{};
    if (const void* src = GetReadDataPointer(sizeof(T), kGranularity))
      memcpy(&value, src, sizeof(T));
    return value;
  }

  // Reserves size bytes at the write position rounded up to alignment (a
  // power of two, at least 4) and moves past them; null when refused.
  void* GetWriteDataPointer(size_t size, size_t alignment)
  {
    size_t start = AlignUp(m_Writer.pos, alignment);
    size_t end = start + size;
    if (end > m_Writer.limit && !HandleWriteOverflow(start, end))
      return nullptr;
    m_Writer.pos = end;
    return m_Buffer + start;
  }

  const void* GetReadDataPointer(size_t size, size_t alignment)
  {
    size_t start = AlignUp(m_Reader.pos, alignment);
    size_t end = start + size;
    if (end > m_Reader.limit && !HandleReadOverflow(start, end))
      return nullptr;
    m_Reader.pos = end;
    return m_Buffer + start;
  }

  // Makes the range [start, end) writable: grows a growable buffer, or in the
  // ring wraps and waits for space. May move the range to the ring's start.
  bool HandleWriteOverflow(size_t& start, size_t& end);
  bool HandleReadOverflow(size_t& start, size_t& end);

  // Publishes the write position and lap and wakes a waiting reader.
  void WriteSubmitData();
  // Publishes the read position and lap and wakes a waiting writer.
  void ReadReleaseData();

  // A block of any size in chunks: the 32-bit size, then per chunk the bytes
  // at the given alignment, the marker, and a publication. The reader passes
  // the same alignment and chunk size and the size its destination holds;
  // it follows the size word the writer sent and copies only what fits (a
  // null destination skips the bytes). Chunks never exceed what the ring can hold.
  void WriteStreamingData(const void* data, uint32_t size, size_t alignment, size_t chunkSize);
  void ReadStreamingData(void* destination, uint32_t size, size_t alignment, size_t chunkSize);

  double GetReadStallTime() const { return m_ReaderStallTime; }
  double GetWriteStallTime() const { return m_WriterStallTime; }
  // Whether a side is asleep waiting for the other (diagnostics and tests).
  bool IsWriterWaiting() const { return m_WritersWaiting.load() > 0; }
  bool IsReaderWaiting() const { return m_ReadersWaiting.load() > 0; }

  // The clock the stall times are measured with (seconds); tests inject one.
  typedef double (*ClockFunction)();
  void SetStallClock(ClockFunction clock);

private:
  struct SideState
  {
    size_t pos = 0;
    size_t limit = 0;
    uint32_t lap = 0;
  };
  // What one side has told the other: written only by its side.
  struct Published
  {
    std::atomic<size_t> pos{0};
    std::atomic<uint32_t> lap{0};
  };

  static size_t AlignUp(size_t value, size_t alignment)
  {
    return (value + alignment - 1) & ~(alignment - 1);
  }

  // Where each side may go, given what the other side last published.
  size_t WriterSpaceEnd(size_t readerPos, uint32_t readerLap) const;
  size_t ReaderDataEnd(size_t writerPos, uint32_t writerLap) const;
  size_t StreamingChunkSize(size_t alignment, size_t chunkSize) const;
  void Publish(const SideState& side, Published& published, uint32_t& lastLap);
  // Wakes the side whose waiting count is given when it waits.
  static void WakeIfWaiting(std::atomic<int32_t>& waiting, Semaphore* semaphore);
  // The ring's side of both overflows: wrap, then wait until the range is free.
  bool HandleRingOverflow(bool writer, size_t& start, size_t& end);
  void ResetState();

  Mode m_Mode = kModeReadOnly;
  char* m_Buffer = nullptr;
  size_t m_BufferSize = 0;
  bool m_OwnsBuffer = false;
  size_t m_GrowStep = kDefaultGrowStep;

  // Each on its own cache line: one is the writer's, one the reader's.
  alignas(64) SideState m_Writer;
  uint32_t m_WriterLastPublishedLap = 0;
  double m_WriterStallTime = 0.0;
  alignas(64) SideState m_Reader;
  uint32_t m_ReaderLastPublishedLap = 0;
  double m_ReaderStallTime = 0.0;

  alignas(64) Published m_WriterPublished;
  alignas(64) Published m_ReaderPublished;
  alignas(64) std::atomic<int32_t> m_WritersWaiting{0};
  std::atomic<int32_t> m_ReadersWaiting{0};
  Mutex m_Lock;
  Semaphore* m_WriterSemaphore = nullptr;
  Semaphore* m_ReaderSemaphore = nullptr;
  ClockFunction m_Clock = nullptr;
};

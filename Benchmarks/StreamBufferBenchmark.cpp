// The threaded stream ring between two threads: 32-bit values against
// boost::lockfree::spsc_queue, and large blocks streamed in chunks against a
// plain memcpy of the same bytes (the bandwidth ceiling of one copy).
#include <benchmark/benchmark.h>

#include <boost/lockfree/spsc_queue.hpp>
#include <cstring>
#include <thread>
#include <vector>
#include "Runtime/Threads/ThreadedStreamBuffer.h"

namespace
{
// About four million values of 4 bytes make 16 MiB, sixteen times the ring, so its space is reused
// many times and the two threads have to keep pace with each other.
constexpr uint32_t kValues = 1 << 22;
constexpr size_t kRingBytes = 1 << 20;

// Values published and released in batches of 256, as the device submits commands.
void BM_RingValues(benchmark::State& state)
{
  ThreadedStreamBuffer ring;
  ring.Create(ThreadedStreamBuffer::kModeThreaded, kRingBytes);
  for (auto _ : state)
  {
    // Starting and joining the writer is part of each iteration, here and in the queue benchmark
    // alike.
    std::thread writer([&] {
      for (uint32_t i = 0; i < kValues; ++i)
      {
        ring.WriteValueType<uint32_t>(i);
        // True at i = 255, 511 and so on, which publishes 1,024 bytes at a time.
        if ((i & 255) == 255)
          ring.WriteSubmitData();
      }
      // Publishes a last partial batch. 2^22 is a multiple of 256, so there is none now, but with
      // another count the reader would wait for values never submitted.
      ring.WriteSubmitData();
    });
    // Wraps modulo 2^32, which is well defined for unsigned values; the sum only keeps the reads
    // from being optimised away.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kValues; ++i)
    {
      sum += ring.ReadValueType<uint32_t>();
      if ((i & 255) == 255)
        ring.ReadReleaseData();
    }
    ring.ReadReleaseData();
    writer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kValues));
}
// Wall time, since the work is spread over two threads and the main thread's CPU time would leave
// out the writer's.
BENCHMARK(BM_RingValues)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpscQueueValues(benchmark::State& state)
{
  // The capacity counts elements: 2^20 / 4 = 262,144 values, the same bytes as the ring.
  boost::lockfree::spsc_queue<uint32_t> queue(kRingBytes / sizeof(uint32_t));
  for (auto _ : state)
  {
    std::thread writer([&] {
      for (uint32_t i = 0; i < kValues; ++i)
        while (!queue.push(i))
          ;
    });
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kValues; ++i)
    {
      uint32_t value;
      // pop returns false on an empty queue and leaves value unset, so value is read only after a
      // success.
      while (!queue.pop(value))
        ;
      sum += value;
    }
    writer.join();
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * int64_t(kValues));
}
BENCHMARK(BM_SpscQueueValues)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr size_t kBlockBytes = size_t(64) << 20;

void BM_RingStreaming64MiB(benchmark::State& state)
{
  // Both vectors are written here, so their pages are already touched when the timing starts.
  std::vector<char> source(kBlockBytes, 'a'), dest(kBlockBytes);
  ThreadedStreamBuffer ring;
  ring.Create(ThreadedStreamBuffer::kModeThreaded, kRingBytes);
  for (auto _ : state)
  {
    // The block is 64 times the size of the ring, so it cannot be written first and read
    // afterwards: the writer needs its own thread while this one drains. Both sides pass the same
    // size, alignment and step.
    std::thread writer([&] { ring.WriteStreamingData(source.data(), uint32_t(kBlockBytes), 16, 64 * 1024); });
    ring.ReadStreamingData(dest.data(), uint32_t(kBlockBytes), 16, 64 * 1024);
    writer.join();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBlockBytes));
}
BENCHMARK(BM_RingStreaming64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Memcpy64MiB(benchmark::State& state)
{
  std::vector<char> source(kBlockBytes, 'a'), dest(kBlockBytes);
  for (auto _ : state)
  {
    memcpy(dest.data(), source.data(), kBlockBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kBlockBytes));
}
BENCHMARK(BM_Memcpy64MiB)->Unit(benchmark::kMillisecond)->UseRealTime();
}

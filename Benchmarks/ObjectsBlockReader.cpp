// The block reader under every object read: field-sized reads and bulk reads
// through CacheWrapReader over memory and over a file (the persistent
// manager's two 7168-byte blocks), next to memcpy of the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <unistd.h>
#include <vector>
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Utilities/File.h"

namespace
{
  // Measures how fast the same 4194304 bytes come through a CacheWrapReader, as single fields or
  // as one large read, with a plain memcpy as the yardstick. Data holds the bytes; Blocks cuts
  // them into pointers for the memory cache, and DataFile puts them on disk for the file cache.
  // ReadFields and ReadBulk know only the cache's base class, so the same loop serves both
  // sources. Each iteration uses a fresh reader, which has to be started with InitRead and closed
  // with EndRead around its reads.
  const size_t kDataSize = 4 << 20;
  const size_t kFileBlockSize = 7168;

  const std::vector<uint8_t>& Data()
  {
    static std::vector<uint8_t> data = [] {
      std::vector<uint8_t> bytes(kDataSize);
      // Keeps the low byte of the product: index 9 gives 279, stored as 23.
      for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31);
      return bytes;
    }();
    return data;
  }

  // The data as a file, written once per process and removed at exit.
  struct DataFileOnDisk
  {
    DataFileOnDisk()
    {
      char name[] = "/tmp/brimo-bench-XXXXXX";
      const int fd = mkstemp(name);
      if (fd != -1)
        close(fd);
      // Taken only after mkstemp has replaced the X characters in the array with the real name.
      path = name;
      WriteBytesToFile(Data().data(), int64_t(kDataSize), path);
    }
    ~DataFileOnDisk() { DeleteFileOrDirectory(path); }
    LabeledString path;
  };

  const LabeledString& DataFile()
  {
    static DataFileOnDisk file;
    return file.path;
  }

  // The pointers lead into Data, which is static, so they stay valid without a copy.
  std::vector<const uint8_t*> Blocks(size_t blockSize)
  {
    std::vector<const uint8_t*> blocks;
    // The last block may be short: blocks of 102400 give 41 pointers, with 98304 bytes left for
    // the last.
    for (size_t i = 0; i < kDataSize; i += blockSize)
      blocks.push_back(Data().data() + i);
    return blocks;
  }

  template<class Word>
  void ReadFields(CacheReaderBase& cache, benchmark::State& state)
  {
    for (auto _ : state)
    {
      CacheWrapReader reader;
      reader.InitRead(cache, 0, kDataSize);
      Word sum = 0;
      // For 4-byte words this makes 1048576 separate reads, so the cost per call dominates.
      for (size_t i = 0; i < kDataSize / sizeof(Word); ++i)
      {
        Word value;
        reader.ReadValue(value);
        sum += value;
      }
      // Uses the sum, so the compiler cannot drop the reads that feed it.
      benchmark::DoNotOptimize(sum);
      reader.EndRead();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDataSize));
  }

  void ReadBulk(CacheReaderBase& cache, benchmark::State& state)
  {
    // Allocated once, so the iterations time the copying alone.
    std::vector<uint8_t> out(kDataSize);
    for (auto _ : state)
    {
      CacheWrapReader reader;
      reader.InitRead(cache, 0, kDataSize);
      reader.ReadLarge(out.data(), kDataSize);
      reader.EndRead();
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDataSize));
  }

  void BM_Memcpy(benchmark::State& state)
  {
    std::vector<uint8_t> out(kDataSize);
    for (auto _ : state)
    {
      memcpy(out.data(), Data().data(), kDataSize);
      benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kDataSize));
  }
  BENCHMARK(BM_Memcpy);

  void BM_MemoryReaderInt32Fields(benchmark::State& state)
  {
    const std::vector<const uint8_t*> blocks = Blocks(102400);
    // The block size must equal the one the pointers were cut with, and the vector has to outlive
    // the cache.
    MemoryCacheReader cache(blocks.data(), kDataSize, 102400);
    ReadFields<uint32_t>(cache, state);
  }
  BENCHMARK(BM_MemoryReaderInt32Fields);

  void BM_MemoryReaderBulk(benchmark::State& state)
  {
    const std::vector<const uint8_t*> blocks = Blocks(102400);
    MemoryCacheReader cache(blocks.data(), kDataSize, 102400);
    ReadBulk(cache, state);
  }
  BENCHMARK(BM_MemoryReaderBulk);

  void BM_FileReaderInt32Fields(benchmark::State& state)
  {
    // Made before the loop, so constructing the cache is not timed.
    FileCache cache(DataFile(), kFileBlockSize, 2);
    ReadFields<uint32_t>(cache, state);
  }
  BENCHMARK(BM_FileReaderInt32Fields);

  void BM_FileReaderBulk(benchmark::State& state)
  {
    FileCache cache(DataFile(), kFileBlockSize, 2);
    ReadBulk(cache, state);
  }
  BENCHMARK(BM_FileReaderBulk);
}

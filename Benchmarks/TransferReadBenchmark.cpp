// Reading a large, array-heavy object with the streamed read and with the
// safe read (against the object's own stored tree), next to memcpy of the same
// bytes. Blocks are 7168 bytes, the persistent manager's file block size.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
  // Times three ways of getting through the same serialized bytes: a plain memcpy, a streamed read
  // and a safe read. One shared fixture fills an object, records its type tree, writes it out, and
  // keeps the result both as one flat buffer and as fixed-size blocks with a pointer table. The
  // two reads go through a cache reader over that table while memcpy uses the flat buffer, and all
  // three report throughput against the same byte count.
  const size_t kBlockSize = 7168;

  // The one Transfer template drives the tree builder, the writer and both readers, so the field
  // order and the Align call decide the layout for all of them at once.
  struct ArrayHeavy
  {
    static const char* GetClassStringStatic() { return "ArrayHeavy"; }
    int32_t m_Version = 0;
    std::vector<float> m_Weights;
    std::vector<Vector3f> m_Vertices;
    std::vector<int32_t> m_Indices;
    dynamic_array<uint8_t> m_Pixels;
    std::vector<Vector2f> m_UVs;
    std::vector<LabeledString> m_Names;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
      transfer.Transfer(m_Version, "m_Version");
      transfer.Transfer(m_Weights, "m_Weights");
      transfer.Transfer(m_Vertices, "m_Vertices");
      transfer.Transfer(m_Indices, "m_Indices");
      transfer.Transfer(m_Pixels, "m_Pixels");
      // Byte elements can end at any offset, so the position is aligned before the float pairs
      // that follow.
      transfer.Align();
      transfer.Transfer(m_UVs, "m_UVs");
      transfer.Transfer(m_Names, "m_Names");
    }
  };

  struct Fixture
  {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> blocks;
    std::vector<const uint8_t*> pointers;
    TypeTree tree;

    Fixture()
    {
      ArrayHeavy object;
      object.m_Version = 3;
      // With 4-byte floats this array alone is 262144 * 4 bytes = 1 MiB, so bulk array data far
      // outweighs the single version field.
      for (int32_t i = 0; i < 262144; ++i)
        object.m_Weights.push_back(float(i) * 0.5f);
      for (int32_t i = 0; i < 131072; ++i)
        object.m_Vertices.push_back(Vector3f(float(i), float(i + 1), float(i + 2)));
      // 393216 is 3 * 131072, so the indices run over the vertices three times and stay below the
      // vertex count.
      for (int32_t i = 0; i < 393216; ++i)
        object.m_Indices.push_back(i % 131072);
      object.m_Pixels.resize_initialized(1 << 20, 7);
      for (int32_t i = 0; i < 65536; ++i)
        object.m_UVs.push_back(Vector2f(float(i), 0.25f));
      for (int32_t i = 0; i < 4096; ++i)
        object.m_Names.push_back(LabeledString("bone_") + LabeledString(std::to_string(i).c_str()));

      TypeTreeTransfer treeTransfer(tree, 0, &object, sizeof(object));
      treeTransfer.TransferRoot(object);

      MemoryCacheWriter cache(kMemSerialization, kMemSerialization);
      StreamWriteTransfer writer;
      writer.InitWrite(cache);
      writer.TransferRoot(object);
      writer.CompleteWriting();
      bytes.resize(cache.GetCacheFileLength());
      // Joins the writer's blocks into one buffer. The min keeps the last copy to the bytes that
      // remain when the length is not a multiple of the writer's block size.
      for (size_t i = 0; i < bytes.size(); i += MemoryCacheWriter::kBlockSize)
        memcpy(bytes.data() + i, cache.GetBlocks()[i / MemoryCacheWriter::kBlockSize],
               std::min<size_t>(MemoryCacheWriter::kBlockSize, bytes.size() - i));
      for (size_t start = 0; start < bytes.size(); start += kBlockSize)
      {
        blocks.emplace_back(bytes.begin() + ptrdiff_t(start), bytes.begin() + ptrdiff_t(std::min(bytes.size(), start + kBlockSize)));
        // Pads the last block with zeros to full size. The readers are still given bytes.size() as
        // the length, so the padding is not counted as data.
        blocks.back().resize(kBlockSize);
      }
      // Runs after the padding, since resize may move a block's storage and leave an earlier
      // pointer dangling.
      for (const std::vector<uint8_t>& block : blocks)
        pointers.push_back(block.data());
    }
  };

  Fixture& GetFixture()
  {
    // Built on the first call, which each benchmark makes before its timed loop, and then shared.
    static Fixture fixture;
    return fixture;
  }

  void BM_MemcpySameBytes(benchmark::State& state)
  {
    Fixture& f = GetFixture();
    std::vector<uint8_t> destination(f.bytes.size());
    for (auto _ : state)
    {
      memcpy(destination.data(), f.bytes.data(), f.bytes.size());
      benchmark::DoNotOptimize(destination.data());
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
  }

  void BM_StreamedRead(benchmark::State& state)
  {
    Fixture& f = GetFixture();
    MemoryCacheReader cache(f.pointers.data(), f.bytes.size(), kBlockSize);
    for (auto _ : state)
    {
      // A fresh object each pass means the arrays start empty, so their allocation and release are
      // timed too; the memcpy benchmark reuses one destination.
      ArrayHeavy object;
      StreamReadTransfer reader;
      reader.InitRead(cache, 0, f.bytes.size());
      reader.TransferRoot(object);
      benchmark::DoNotOptimize(reader.EndRead());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
  }

  void BM_SafeRead(benchmark::State& state)
  {
    Fixture& f = GetFixture();
    MemoryCacheReader cache(f.pointers.data(), f.bytes.size(), kBlockSize);
    for (auto _ : state)
    {
      ArrayHeavy object;
      SafeBinaryRead reader;
      // The tree comes from the same struct, so the stored and current layouts match in this
      // measurement.
      reader.InitRead(cache, 0, f.bytes.size(), f.tree);
      reader.TransferRoot(object);
      benchmark::DoNotOptimize(reader.EndRead());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
  }
}

BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreamedRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SafeRead)->Unit(benchmark::kMicrosecond);

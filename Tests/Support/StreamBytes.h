#pragma once
// An object root's stored form and type tree, made with the engine's own
// streamed write and type-tree visitors, for fuzz targets and benchmarks
// (no test framework is used).

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"

// Writer picks the byte order (SwappedStreamWriteTransfer for the swapped form).
template<class Writer = StreamWriteTransfer, class T>
std::vector<uint8_t> WriteStreamBytes(T& root)
{
  MemoryCacheWriter cache(kMemSerialization, kMemSerialization);
  Writer writer(kNoTransferInstructionFlags);
  writer.InitWrite(cache);
  writer.TransferRoot(root);
  writer.CompleteWriting();
  std::vector<uint8_t> bytes(cache.GetCacheFileLength());
  for (size_t i = 0; i < bytes.size(); i += MemoryCacheWriter::kBlockSize)
    memcpy(bytes.data() + i, cache.GetBlocks()[i / MemoryCacheWriter::kBlockSize],
           std::min<size_t>(MemoryCacheWriter::kBlockSize, bytes.size() - i));
  return bytes;
}

template<class T>
TypeTree TypeTreeOf(T& root)
{
  TypeTree tree;
  TypeTreeTransfer transfer(tree, 0, nullptr, 0);
  transfer.TransferRoot(root);
  return tree;
}

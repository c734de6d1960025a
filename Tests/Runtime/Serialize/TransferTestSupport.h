#pragma once
// Helpers of the transfer tests: write a value's stream into bytes, read
// bytes back through a block cache of a chosen block size, and build the
// type tree of a plain test struct.

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <vector>
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"

// Bytes laid out as the blocks of a MemoryCacheReader.
class BlockedBytes
{
public:
  explicit BlockedBytes(const std::vector<uint8_t>& bytes, size_t blockSize = 4096)
    : m_Blocks(bytes.size() / blockSize + 1), m_Reader(nullptr, 0, blockSize)
  {
    for (size_t i = 0; i < m_Blocks.size(); ++i)
    {
      m_Blocks[i].assign(blockSize, 0xCD);
      const size_t start = i * blockSize;
      if (start < bytes.size())
        memcpy(m_Blocks[i].data(), bytes.data() + start, std::min(blockSize, bytes.size() - start));
      m_Pointers.push_back(m_Blocks[i].data());
    }
    m_Reader = MemoryCacheReader(m_Pointers.data(), bytes.size(), blockSize);
  }
  MemoryCacheReader& Reader() { return m_Reader; }

private:
  std::vector<std::vector<uint8_t>> m_Blocks;
  std::vector<const uint8_t*> m_Pointers;
  MemoryCacheReader m_Reader;
};

// Passes everything to a cache and counts the calls that reach it.
class CountingCache : public CacheReaderBase
{
public:
  explicit CountingCache(CacheReaderBase& inner) : m_Inner(inner) {}
  bool DirectRead(uint8_t* dest, size_t position, size_t size) override
  {
    directBytes += size;
    return m_Inner.DirectRead(dest, position, size);
  }
  void LockCacheBlock(size_t i, const uint8_t** b, const uint8_t** e) override
  {
    ++locks;
    ++pinned;
    m_Inner.LockCacheBlock(i, b, e);
  }
  void UnlockCacheBlock(size_t i) override
  {
    --pinned;
    m_Inner.UnlockCacheBlock(i);
  }
  size_t GetCacheSize() const override { return m_Inner.GetCacheSize(); }
  const char* GetPathName() const override { return m_Inner.GetPathName(); }
  size_t GetCacheFileLength() const override { return m_Inner.GetCacheFileLength(); }

  size_t directBytes = 0;
  int32_t locks = 0;
  int32_t pinned = 0;

private:
  CacheReaderBase& m_Inner;
};

// The stream a writer visitor makes of root.
template<class Writer, class T>
std::vector<uint8_t> WriteStream(T& root, TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
  MemoryCacheWriter cache(kMemSerialization, kMemSerialization);
  Writer writer(flags);
  writer.InitWrite(cache);
  writer.TransferRoot(root);
  EXPECT_TRUE(writer.CompleteWriting());
  std::vector<uint8_t> bytes(cache.GetCacheFileLength());
  for (size_t i = 0; i < bytes.size(); i += MemoryCacheWriter::kBlockSize)
    memcpy(bytes.data() + i, cache.GetBlocks()[i / MemoryCacheWriter::kBlockSize],
           std::min<size_t>(MemoryCacheWriter::kBlockSize, bytes.size() - i));
  return bytes;
}

// Reads root from bytes with a streamed reader; returns the final position.
template<class Reader, class T>
size_t ReadStream(const std::vector<uint8_t>& bytes, T& root, TransferInstructionFlags flags = kNoTransferInstructionFlags, size_t blockSize = 4096)
{
  BlockedBytes blocks(bytes, blockSize);
  Reader reader(flags);
  reader.InitRead(blocks.Reader(), 0, bytes.size());
  reader.TransferRoot(root);
  return reader.EndRead();
}

template<class T>
TypeTree GenerateTree(T& root, TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
  TypeTree tree;
  TypeTreeTransfer transfer(tree, flags, &root, sizeof(T));
  transfer.TransferRoot(root);
  return tree;
}

// The ways a stored object is read: streamed in the file's order, streamed
// with bytes reversed, and against a stored type tree (either order).
enum ReadForm
{
  kStreamed,
  kStreamedSwapped,
  kSafe,
  kSafeSwapped
};

// The read form's name, for test output.
inline const char* FormName(ReadForm form)
{
  static const char* const kNames[] = {"streamed", "streamed swapped", "safe", "safe swapped"};
  return kNames[form];
}

inline bool IsSwappedForm(ReadForm form)
{
  return form == kStreamedSwapped || form == kSafeSwapped;
}

// Reads root from stored bytes in a form; the safe forms read against tree.
template<class T>
size_t ReadStoredBytes(const std::vector<uint8_t>& bytes, T& root, ReadForm form, const TypeTree& tree,
                       size_t blockSize = 4096)
{
  if (form == kStreamed)
    return ReadStream<StreamReadTransfer>(bytes, root, kNoTransferInstructionFlags, blockSize);
  if (form == kStreamedSwapped)
    return ReadStream<SwappedStreamReadTransfer>(bytes, root, kNoTransferInstructionFlags, blockSize);
  RegisterBuiltinSafeReadConversions();
  BlockedBytes blocks(bytes, blockSize);
  SafeBinaryRead reader(form == kSafeSwapped ? kTransferSwapBytes : kNoTransferInstructionFlags);
  reader.InitRead(blocks.Reader(), 0, bytes.size(), tree);
  reader.TransferRoot(root);
  return reader.EndRead();
}

// Reads current from the stream and tree of stored, as a file whose layout
// changed since it was written would be read.
template<class Stored, class Current>
size_t SafeReadAs(Stored& stored, Current& current, bool swapped = false, size_t blockSize = 4096,
                  TransferInstructionFlags flags = kNoTransferInstructionFlags)
{
  RegisterBuiltinSafeReadConversions();
  const TypeTree tree = GenerateTree(stored);
  const std::vector<uint8_t> bytes = swapped ? WriteStream<SwappedStreamWriteTransfer>(stored) : WriteStream<StreamWriteTransfer>(stored);
  BlockedBytes blocks(bytes, blockSize);
  SafeBinaryRead reader(flags | (swapped ? kTransferSwapBytes : 0));
  reader.InitRead(blocks.Reader(), 0, bytes.size(), tree);
  reader.TransferRoot(current);
  EXPECT_EQ(reader.GetOpenFieldCount(), 0u);
  const size_t end = reader.EndRead();
  EXPECT_EQ(end, bytes.size());
  return end;
}

#pragma once
// The readers a fuzz target runs over its input: the safe reader against a
// stored tree, or the streamed reader in native or byte-swapped order. No
// test framework is used.

#include <cstddef>
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/HeapBlockCache.h"

// The first two bytes of a reader target's input: its mode, and the block
// size of the cache (4 to 32 bytes, so reads straddle blocks). The rest is
// the stored data. False when the input is shorter.
inline bool TakeReaderHeader(const uint8_t*& data, size_t& size, uint8_t& mode, size_t& blockSize)
{
  if (size < 2)
    return false;
  mode = data[0];
  blockSize = 4 * (1 + data[1] % 8);
  data += 2;
  size -= 2;
  return true;
}

// tree null: a streamed reader (byte-swapped when swapped); otherwise the safe
// reader against tree, reversing the bytes of every value when swapped.
template<class Root>
void ReadForFuzzing(Root& root, CacheReaderBase& cache, size_t size, bool swapped, const TypeTree* tree)
{
  if (tree != nullptr)
  {
    SafeBinaryRead reader(swapped ? kTransferSwapBytes : 0);
    reader.InitRead(cache, 0, size, *tree);
    reader.TransferRoot(root);
    reader.EndRead();
  }
  else if (swapped)
  {
    SwappedStreamReadTransfer reader;
    reader.InitRead(cache, 0, size);
    reader.TransferRoot(root);
    reader.EndRead();
  }
  else
  {
    StreamReadTransfer reader;
    reader.InitRead(cache, 0, size);
    reader.TransferRoot(root);
    reader.EndRead();
  }
}

// A stored object read through its own virtual readers, in the form the low
// two bits of mode pick: 0 streamed, 1 streamed byte-swapped, 2 and 3 the safe
// reader against the object's own tree (3 byte-swapped). The next bits pick
// the cache's block size, from 4 to 32 bytes, so reads straddle blocks.
template<class T>
void ReadObjectForFuzzing(T& object, uint8_t mode, const uint8_t* data, size_t size)
{
  HeapBlockCache blocks(data, size, 4 * (1 + (mode >> 2) % 8));
  switch (mode & 3)
  {
  case 0:
  {
    StreamReadTransfer reader(kNoTransferInstructionFlags);
    reader.InitRead(blocks.Reader(), 0, size);
    object.TransferRead(reader);
    break;
  }
  case 1:
  {
    SwappedStreamReadTransfer reader(kNoTransferInstructionFlags);
    reader.InitRead(blocks.Reader(), 0, size);
    object.TransferSwappedRead(reader);
    break;
  }
  default:
  {
    TypeTree tree;
    TypeTreeTransfer transfer(tree, kNoTransferInstructionFlags, &object, sizeof(T));
    object.TransferTypeTree(transfer);
    SafeBinaryRead reader(mode & 1 ? kTransferSwapBytes : kNoTransferInstructionFlags);
    reader.InitRead(blocks.Reader(), 0, size, tree);
    object.TransferSafeRead(reader);
    break;
  }
  }
}

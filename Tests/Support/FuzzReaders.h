#pragma once
// The readers a fuzz target runs over its input: the safe reader against a
// stored tree, or the streamed reader in native or byte-swapped order. No
// test framework is used.

#include <cstddef>
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"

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

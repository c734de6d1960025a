// Reads a script asset from raw bytes through the safe read, against its own
// stored tree (version 4) or the version-1 tree whose assembly identifier is
// upgraded, in either byte order. Strings and their lengths come from the
// input; every read must stay inside the data and a hostile length must be
// refused before it allocates. The names read are then used as a script does.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/StoredMonoScript.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/HeapBlockCache.h"

namespace
{
  volatile size_t g_Sink;

  TypeTree StoredTree(bool version1)
  {
    TypeTree tree;
    if (version1)
    {
      StoredMonoScriptVersion1 stored;
      TypeTreeTransfer transfer(tree, 0, &stored, sizeof(stored));
      transfer.TransferRoot(stored);
    }
    else
    {
      MonoScript script(kMemDefault, kCreateObjectDefault);
      TypeTreeTransfer transfer(tree, 0, &script, sizeof(script));
      transfer.TransferRoot(script);
    }
    return tree;
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  static const TypeTree kCurrentTree = StoredTree(false);
  static const TypeTree kVersion1Tree = StoredTree(true);
  uint8_t mode = 0;
  size_t blockSize = 0;
  if (!TakeReaderHeader(data, size, mode, blockSize))
    return 0;

  HeapBlockCache cache(data, size, blockSize);
  MonoScript script(kMemDefault, kCreateObjectDefault);
  SafeBinaryRead reader((mode & 2) != 0 ? kTransferSwapBytes : 0);
  reader.InitRead(cache.Reader(), 0, size, (mode & 1) != 0 ? kVersion1Tree : kCurrentTree);
  reader.TransferRoot(script);
  reader.EndRead();
  g_Sink = script.GetScriptFullClassName().size() + script.GetAssemblyName().size() + script.GetScriptName().size();
  return 0;
}

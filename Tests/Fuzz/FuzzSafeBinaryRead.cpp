// Drives the safe read and the streamed reads with data taken from the input:
// either the true stored tree of a class with every kind of field and hostile
// data, or a stored tree built from the input (any names, types, sizes, even
// negative ones, array marks and padding marks) over that data. Blocks are heap allocations of
// exactly their length, so a read outside them is caught by the address
// sanitizer; counts that size containers are refused before they allocate.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Tests/Support/EveryKindOfField.h"
#include "Tests/Support/HeapBlockCache.h"

namespace
{
  struct Input
  {
    const uint8_t* data;
    size_t size;
    uint8_t Take8()
    {
      if (size == 0)
        return 0;
      --size;
      return *data++;
    }
  };

  const char* const kNames[] = {
    "Base", "m_Bool", "m_Short", "m_Wide", "m_Name", "m_Floats", "m_Strings", "m_Points", "m_Bytes", "m_Ref", "m_Refs",
    "m_Color", "m_Rect", "m_Offset", "m_Map", "m_Nested", "m_Blob", "Array", "size", "data", "x", "y", "z", "w",
    "m_FileID", "m_PathID", "first", "second", "rgba", "width", "height", "m_Old", "",
  };
  const char* const kTypes[] = {
    "EveryKindOfField", "bool", "SInt16", "UInt64", "string", "vector", "Array", "SInt32", "float", "double", "char", "UInt8",
    "int", "unsigned int", "UInt32", "SInt8", "UInt16", "Vector3f", "Vector2f", "Vector4f", "PPtr<Object>",
    "ColorRGBA", "Rectf", "map", "pair", "TypelessData", "set", "PPtr<$Script>",
  };

  // A node and its subtree from the input, at most maxDepth deep and
  // *budget nodes in all.
  void BuildNode(Input& in, TypeTree& node, int32_t depth, int32_t& budget)
  {
    node.fieldName = kNames[in.Take8() % (sizeof(kNames) / sizeof(kNames[0]))];
    node.typeName = kTypes[in.Take8() % (sizeof(kTypes) / sizeof(kTypes[0]))];
    const uint8_t shape = in.Take8();
    static const int32_t kSizes[] = { -1, 0, 1, 2, 4, 8, 12, 16 };
    // The top bit makes a size negative: sizes below -1 never come from a
    // file (it is refused), but the reader must stay inside the object anyway.
    node.byteSize = (shape & 0x80) != 0 ? -kSizes[shape & 7] - 1 : kSizes[shape & 7];
    node.isArray = (shape >> 3) & 1;
    node.metaFlags = ((shape & 0x10) ? kMetaAlignAfter : 0) | ((shape & 0x20) ? kMetaChildAligned : 0);
    node.version = 1 + ((shape >> 6) & 1);
    const int32_t childCount = depth >= 6 ? 0 : in.Take8() % 4;
    for (int32_t i = 0; i < childCount && budget > 0; ++i)
    {
      --budget;
      BuildNode(in, node.AddChild(), depth + 1, budget);
    }
  }

  template<class Reader>
  void StreamRead(CacheReaderBase& cache, size_t size, TransferInstructionFlags flags)
  {
    Reader reader(flags);
    reader.InitRead(cache, 0, size);
    EveryKindOfField target;
    reader.TransferRoot(target);
    reader.EndRead();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  static const bool oldNames = [] {
    RegisterOldFieldName("EveryKindOfField", "m_Old", "m_Name");
    return true;
  }();
  (void)oldNames;

  Input in{ data, size };
  const uint8_t mode = in.Take8();
  const size_t blockSize = 4 * (1 + in.Take8() % 8);

  TypeTree tree;
  if ((mode & 1) == 0)
  {
    EveryKindOfField target;
    TypeTreeTransfer transfer(tree, 0, &target, sizeof(target));
    transfer.TransferRoot(target);
  }
  else
  {
    int32_t budget = 48;
    BuildNode(in, tree, 0, budget);
  }

  // The rest is the object's data.
  const size_t length = in.size;
  HeapBlockCache blocks(in.data, length, blockSize);
  MemoryCacheReader& cache = blocks.Reader();

  const TransferInstructionFlags swap = (mode & 2) != 0 ? kTransferSwapBytes : 0;
  SafeBinaryRead reader(swap);
  reader.InitRead(cache, 0, length, tree);
  EveryKindOfField target;
  target.m_Name = "kept";
  reader.TransferRoot(target);
  reader.EndRead();

  if ((mode & 4) != 0)
  {
    if (swap != 0)
      StreamRead<SwappedStreamReadTransfer>(cache, length, 0);
    else
      StreamRead<StreamReadTransfer>(cache, length, 0);
  }
  return 0;
}

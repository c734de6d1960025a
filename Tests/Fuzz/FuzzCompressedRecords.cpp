// Reads a compressed mesh record or a compressed rotation curve from raw
// bytes (streamed, native or byte-swapped, or safe against the record's own
// tree) and rebuilds what it describes: the mesh's vertices, indices, skin
// and bind poses, or the curve's keys. Item counts, bit sizes, ranges and
// data lengths all come from the input; every read must stay inside the
// packed bytes and every write inside what the mesh or curve owns. What was
// rebuilt is compressed again, so packing meets NaN, infinities and extreme
// ranges too.

#include <cstddef>
#include <cstdint>
#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/HeapBlockCache.h"
#include "Tests/Support/StreamBytes.h"

namespace
{
volatile float g_Sink;

// The records as object roots.
struct CompressedMeshRoot
{
  static const char* GetClassStringStatic() { return "CompressedMesh"; }
  CompressedMesh record;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(record, "m_CompressedMesh"); }
};

struct CompressedCurveRoot
{
  static const char* GetClassStringStatic() { return "CompressedAnimationCurve"; }
  CompressedAnimationCurve record;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(record, "m_Curve"); }
};

template<class Root>
const TypeTree& TreeOf()
{
  static Root* const kSource = new Root;
  static const TypeTree kTree = TypeTreeOf(*kSource);
  return kTree;
}

template<class Root>
void Read(Root& root, MemoryCacheReader& cache, size_t size, uint8_t mode)
{
  ReadForFuzzing(root, cache, size, (mode & 2) != 0, (mode & 4) != 0 ? &TreeOf<Root>() : nullptr);
}

void RebuildMesh(MemoryCacheReader& cache, size_t size, uint8_t mode)
{
  CompressedMeshRoot root;
  Read(root, cache, size, mode);
  Mesh mesh(kMemDefault, kCreateObjectDefault);
  if (root.record.Decompress(mesh) != nullptr)
    return;
  if (const uint8_t* p = mesh.GetVertexData().GetChannelPointer(kShaderChannelVertex))
    g_Sink = float(p[0]);
  CompressedMesh again;
  again.Compress(mesh, 1 + (mode >> 4) % 3);
  g_Sink = float(again.m_Vertices.m_NumItems);
}

void RebuildCurve(MemoryCacheReader& cache, size_t size, uint8_t mode)
{
  CompressedCurveRoot root;
  Read(root, cache, size, mode);
  QuaternionCurve curve;
  if (!root.record.DecompressQuatCurve(curve))
    return;
  if (curve.curve.GetKeyCount() > 0)
    g_Sink = curve.curve.EvaluateClamp(curve.curve.GetKey(0).time).w;
  CompressedAnimationCurve again;
  again.CompressQuatCurve(curve);
  g_Sink = float(again.m_Times.m_NumItems);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  uint8_t mode = 0;
  size_t blockSize = 0;
  if (!TakeReaderHeader(data, size, mode, blockSize))
    return 0;
  HeapBlockCache blocks(data, size, blockSize);
  if ((mode & 1) != 0)
    RebuildCurve(blocks.Reader(), size, mode);
  else
    RebuildMesh(blocks.Reader(), size, mode);
  return 0;
}

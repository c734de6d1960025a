// Reads vertex data or a whole mesh from raw bytes through the streamed
// reader (native or byte-swapped) or the safe reader (against the mesh's own
// stored tree or an older version's, in either byte order), then uses what
// was read: the mesh is made live on the null device (its vertex buffer
// filled for its own channels, then for another set, and a skinned-output
// buffer, which copies every vertex, filled too), the bounds are
// recalculated and the vertex data is byte-swapped and resized to another
// channel set. Stream tables, counts, index buffers and submesh ranges come
// from the input; every read and write must stay inside the buffers the mesh
// owns.
//
// Seeds (SeededFuzzInput, after the two header bytes): a stored two-triangle
// mesh as it is, with its submesh starting at an odd byte (in range, and
// made of indices no check has seen), and with a list count of 2.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/HeapBlockCache.h"
#include "Tests/Support/StoredLegacyMesh.h"
#include "Tests/Support/StreamBytes.h"

namespace
{
volatile float g_Sink;

TypeTree LegacyTree(int32_t version)
{
  StoredLegacyMesh stored;
  stored.version = version;
  return TypeTreeOf(stored);
}

// Standalone vertex data as an object root.
struct VertexDataRoot
{
  static const char* GetClassStringStatic() { return "VertexData"; }
  VertexData data;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(data, "m_VertexData"); }
};

template<class Root>
void Read(Root& root, MemoryCacheReader& cache, size_t size, uint8_t mode, const TypeTree& tree)
{
  ReadForFuzzing(root, cache, size, (mode & 4) != 0, (mode & 3) >= 2 ? &tree : nullptr);
}

// The null device, current for the whole run, and a buffer that keeps an
// interleaved copy of whatever it is given.
VBO& SkinnedOutputBuffer()
{
  static VBO* const kBuffer = [] {
    SetGfxDevice(CreateNullGfxDevice());
    VBO* buffer = GetGfxDevice().CreateVBO();
    buffer->MarkAsSkinnedOutput();
    return buffer;
  }();
  return *kBuffer;
}

const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    Mesh mesh(kMemDefault, kCreateObjectDefault);
    mesh.SetName("m");
    const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh.SetVertices(positions, 3);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 1};
    mesh.SetIndices(indices, 6, 0, kMeshIndices16Bit);
    const std::vector<uint8_t> plain = WriteStreamBytes(mesh);
    // The name "m" takes 8 bytes; the one submesh's first byte and index
    // count follow the array's count.
    constexpr size_t kFirstByte = 12, kIndexCount = 16;
    std::vector<uint8_t> oddStart = plain;
    oddStart[kFirstByte] = 1;
    oddStart[kIndexCount] = 3;
    std::vector<uint8_t> shortList = plain;
    shortList[kIndexCount] = 2;
    return std::vector<std::vector<uint8_t>>{plain, oddStart, shortList};
  }();
  return seeds;
}

void UseVertexBuffers(Mesh& mesh, uint8_t mode)
{
  mesh.PostLoad(kPostLoadFromFile);
  const uint32_t channels = (mode ^ 0x2A) & kAllShaderChannelsMask;
  uint32_t missing = 0;
  mesh.GetSharedVBO(channels, missing);
  mesh.CopyToVBO(channels | mesh.GetAvailableChannels(), missing, SkinnedOutputBuffer());
}

void UseVertexData(VertexData& data, uint8_t mode)
{
  data.SwapEndianness();
  data.Resize(data.GetVertexCount(), (data.GetChannelMask() ^ (mode >> 2)) & kAllShaderChannelsMask);
  if (const uint8_t* p = data.GetChannelPointer(kShaderChannelVertex))
    g_Sink = float(p[0]);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  SkinnedOutputBuffer();
  static Mesh* const kTreeSource = new Mesh(kMemDefault, kCreateObjectDefault);
  static const TypeTree kMeshTree = TypeTreeOf(*kTreeSource);
  static const TypeTree kLegacyTrees[3] = {LegacyTree(1), LegacyTree(2), LegacyTree(5)};
  static VertexDataRoot kVertexSource;
  static const TypeTree kVertexTree = TypeTreeOf(kVertexSource);
  uint8_t mode = 0;
  size_t blockSize = 0;
  if (!TakeReaderHeader(data, size, mode, blockSize) || size == 0)
    return 0;
  static const std::vector<std::vector<uint8_t>>& kSeeds = Seeds();
  const std::vector<uint8_t> bytes = SeededFuzzInput(kSeeds, data, size);
  data = bytes.data();
  size = bytes.size();
  HeapBlockCache blocks(data, size, blockSize);

  if ((mode & 0x80) != 0)
  {
    VertexDataRoot root;
    Read(root, blocks.Reader(), size, mode, kVertexTree);
    UseVertexData(root.data, mode);
    return 0;
  }
  Mesh mesh(kMemDefault, kCreateObjectDefault);
  const uint8_t treeChoice = (mode >> 3) & 3;
  Read(mesh, blocks.Reader(), size, mode, treeChoice == 0 ? kMeshTree : kLegacyTrees[treeChoice - 1]);
  UseVertexBuffers(mesh, mode);
  mesh.RecalculateBounds();
  g_Sink = mesh.GetBounds().m_Extent.x;
  UseVertexData(mesh.GetVertexData(), mode);
  return 0;
}

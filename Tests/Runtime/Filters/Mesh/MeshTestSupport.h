#pragma once
// Helpers of the mesh tests: meshes made through the class registry, reads
// over blocks that are each exactly their own heap allocation (a read past
// the data reaches the address sanitizer), and the stored layouts of older
// mesh versions.

#include <memory>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/HeapBlockCache.h"
#include "Tests/Support/StoredLegacyMesh.h"

// Vertex channel masks.
inline constexpr uint32_t kPosition = 1u << kShaderChannelVertex;
inline constexpr uint32_t kNormal = 1u << kShaderChannelNormal;
inline constexpr uint32_t kColor = 1u << kShaderChannelColor;
inline constexpr uint32_t kUv0 = 1u << kShaderChannelTexCoord0;
inline constexpr uint32_t kUv1 = 1u << kShaderChannelTexCoord1;
inline constexpr uint32_t kTangent = 1u << kShaderChannelTangent;

// A translation matrix.
inline Matrix4x4f Translation(float x, float y, float z)
{
  Matrix4x4f m;
  m.SetTranslate(Vector3f(x, y, z));
  return m;
}

struct MeshDeleter
{
  void operator()(Mesh* mesh) const { DeleteObject(mesh); }
};
typedef std::unique_ptr<Mesh, MeshDeleter> MeshPtr;

// The mesh messages a MeshListener heard, in order.
std::vector<std::string>& HeardMeshMessages();

// A component registered as a user of a mesh; it records what it hears.
class MeshListener
{
public:
  explicit MeshListener(Mesh& mesh)
    : m_Component(CreateObjectOfClass(4, 0, kMemBaseObject, kCreateObjectDefault)), m_Node(m_Component)
  {
    mesh.AddObjectUser(m_Node);
    HeardMeshMessages().clear();
  }
  ~MeshListener()
  {
    m_Node.RemoveFromList();
    DeleteObject(m_Component);
  }
  std::vector<std::string> Take()
  {
    std::vector<std::string> heard;
    heard.swap(HeardMeshMessages());
    return heard;
  }

private:
  Object* m_Component;
  ListNode<Object> m_Node;
};

inline MeshPtr NewMesh(const char* name = "m")
{
  MeshPtr mesh(static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
  mesh->SetName(name);
  return mesh;
}

// Reads bytes into object with a streamed reader; returns the end reached.
template<class Reader, class T>
size_t ReadExactBlocks(const std::vector<uint8_t>& bytes, T& object, size_t blockSize = 16)
{
  HeapBlockCache blocks(bytes.data(), bytes.size(), blockSize);
  Reader reader;
  reader.InitRead(blocks.Reader(), 0, bytes.size());
  reader.TransferRoot(object);
  return reader.EndRead();
}

// Reads bytes laid out as tree says into object with the safe reader.
template<class T>
size_t SafeReadExactBlocks(const std::vector<uint8_t>& bytes, const TypeTree& tree, T& object, bool swapped,
                           size_t blockSize = 16)
{
  RegisterBuiltinSafeReadConversions();
  HeapBlockCache blocks(bytes.data(), bytes.size(), blockSize);
  SafeBinaryRead reader(swapped ? kTransferSwapBytes : 0);
  reader.InitRead(blocks.Reader(), 0, bytes.size(), tree);
  reader.TransferRoot(object);
  return reader.EndRead();
}

// Stores the legacy mesh (in either byte order: a big-endian writer stores
// the index buffer's 16-bit values big-endian too) and reads it into a new
// mesh with the safe reader.
inline MeshPtr ReadLegacyMesh(StoredLegacyMesh stored, bool swapped = false)
{
  const TypeTree tree = GenerateTree(stored);
  if (swapped)
  {
    for (size_t i = 0; i + 1 < stored.indexBuffer.size(); i += 2)
      std::swap(stored.indexBuffer[i], stored.indexBuffer[i + 1]);
  }
  const std::vector<uint8_t> bytes =
    swapped ? WriteStream<SwappedStreamWriteTransfer>(stored) : WriteStream<StreamWriteTransfer>(stored);
  MeshPtr mesh = NewMesh();
  SafeReadExactBlocks(bytes, tree, *mesh, swapped);
  return mesh;
}

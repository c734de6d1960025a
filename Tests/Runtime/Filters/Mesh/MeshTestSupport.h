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

struct MeshDeleter
{
  void operator()(Mesh* mesh) const { DeleteObject(mesh); }
};
typedef std::unique_ptr<Mesh, MeshDeleter> MeshPtr;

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

// A mesh as versions 1 to 5 stored it: separate channel arrays; below 4 no
// compression field; version 1 its LOD list; versions 1 and 2 the tangent
// space records.
struct StoredLegacyMesh
{
  static const char* GetClassStringStatic() { return "Mesh"; }

  int32_t version = 5;
  std::string name = "legacy";
  std::vector<SubMesh> subMeshes;
  std::vector<uint8_t> indexBuffer;
  std::vector<Vector3f> vertices;
  std::vector<Vector2f> uv;
  std::vector<Vector2f> uv1;
  std::vector<Vector4f> tangents;
  std::vector<Vector3f> normals;
  std::vector<ColorRGBA32> colors;
  AABB localAABB;
  std::vector<LOD> lods;
  std::vector<Tangent> tangentSpace;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(name, "m_Name");
    transfer.Align();
    transfer.DeclareVersion(version);
    transfer.Transfer(subMeshes, "m_SubMeshes");
    if (version > 3)
    {
      uint8_t compression = 0;
      transfer.Transfer(compression, "m_MeshCompression");
      transfer.Align();
    }
    transfer.Transfer(indexBuffer, "m_IndexBuffer");
    transfer.Align();
    std::vector<BoneInfluence> skin;
    std::vector<Matrix4x4f> bindPose;
    transfer.Transfer(skin, "m_Skin");
    transfer.Transfer(bindPose, "m_BindPose");
    transfer.Transfer(vertices, "m_Vertices");
    transfer.Transfer(uv, "m_UV");
    transfer.Transfer(uv1, "m_UV1");
    transfer.Transfer(tangents, "m_Tangents");
    transfer.Transfer(normals, "m_Normals");
    transfer.Transfer(colors, "m_Colors");
    transfer.Transfer(localAABB, "m_LocalAABB");
    if (version == 1)
      transfer.Transfer(lods, "m_LODData");
    if (version <= 2)
      transfer.Transfer(tangentSpace, "m_TangentSpace");
  }
};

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

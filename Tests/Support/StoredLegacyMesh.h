#pragma once
// The stored layout of a mesh of versions 1 to 5, for tests and fuzz targets
// that read older data. No test framework is used.

#include <string>
#include <vector>
#include "Runtime/Filters/Mesh/Mesh.h"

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


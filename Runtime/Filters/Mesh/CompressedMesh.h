#pragma once
// The lossy compressed form of a mesh: eleven packed arrays that a mesh
// stored with a compression level other than 0 keeps in place of its vertex
// data, index buffer and skin (its bind poses stay uncompressed).
//
// Positions take 20 bits a component, texture coordinates 16 plus the bits of
// their range, normal and tangent x and y 8 bits each with the sign of z (and
// of the tangent's w) kept apart; indices, colours, signs and skin weights (in
// 31sts) are exact integers.
//
// The record comes from data, so Decompress checks it as a whole before it
// touches the mesh: every packed array whole (bit size at most 32, enough
// bytes for its items), positions a multiple of 3 for at most 65535 vertices,
// texture coordinates 2 or 4 a vertex, normals 2 and their signs 1 a vertex,
// tangents 2 and their signs 2 a vertex, colours 1 a vertex, every index
// below the vertex count, bind poses whole matrices, and no more indices or
// bind poses than the limits below. A refused record
// leaves the mesh as it was and names the reason. The skin walk never leaves
// the vertex count or the stored bone indices.

#include <cstdint>
#include "Runtime/Filters/Mesh/PackedBitVector.h"

class Mesh;

struct CompressedMesh
{
  // At most this many indices: 128 MB of index buffer. A 0-bit array holds
  // any count in no bytes, so the count alone must not size the buffer.
  static constexpr uint32_t kMaxIndexCount = 1u << 26;
  // At most this many bind poses (4 MB), for the same reason.
  static constexpr uint32_t kMaxBindPoses = 1u << 16;

  PackedBitVectorFloat m_Vertices;
  PackedBitVectorFloat m_UV;
  PackedBitVectorFloat m_BindPoses;
  PackedBitVectorFloat m_Normals;
  PackedBitVectorInt m_NormalSigns;
  PackedBitVectorFloat m_Tangents;
  PackedBitVectorInt m_TangentSigns;
  PackedBitVectorInt m_Weights;
  PackedBitVectorInt m_BoneIndices;
  PackedBitVectorInt m_Triangles;
  PackedBitVectorInt m_Colors;

  // Fills this (fresh) record from the mesh. Levels 1 to 3 share one set of
  // widths, and other levels use it too.
  void Compress(const Mesh& mesh, int32_t compressionLevel);
  // Rebuilds the mesh's vertex data, index buffer, skin and (when stored)
  // bind poses; null on success, else why the record was refused, with the
  // mesh unchanged.
  const char* Decompress(Mesh& mesh) const;

  BRIMO_DECLARE_SERIALIZE(CompressedMesh)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Vertices, "m_Vertices");
    transfer.Transfer(m_UV, "m_UV");
    transfer.Transfer(m_BindPoses, "m_BindPoses");
    transfer.Transfer(m_Normals, "m_Normals");
    transfer.Transfer(m_Tangents, "m_Tangents");
    transfer.Transfer(m_Weights, "m_Weights");
    transfer.Transfer(m_NormalSigns, "m_NormalSigns");
    transfer.Transfer(m_TangentSigns, "m_TangentSigns");
    transfer.Transfer(m_BoneIndices, "m_BoneIndices");
    transfer.Transfer(m_Triangles, "m_Triangles");
    transfer.Transfer(m_Colors, "m_Colors");
  }

private:
  // Why the record cannot be a mesh, judged from its counts alone; null when it can.
  const char* CheckRecord() const;
};

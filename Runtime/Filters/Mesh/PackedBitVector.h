#pragma once
// The three bit-packed array records of compressed meshes and rotation
// curves. Each holds one continuous bit stream in m_Data (bit i is bit i mod 8
// of byte i / 8, items least significant bit first, no padding between
// items). The item count and bit size are data: whoever unpacks checks them
// against m_Data before reading.
//
// Stored forms: the float form m_NumItems, m_Range, m_Start, m_Data,
// m_BitSize; the integer form m_NumItems, m_Data, m_BitSize; the quaternion
// form m_NumItems, m_Data. Each ends padded to 4.

#include <cstdint>
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

struct PackedBitVectorFloat
{
  uint32_t m_NumItems = 0;
  float m_Range = 0;
  float m_Start = 0;
  uint8_t m_BitSize = 0;
  dynamic_array<uint8_t> m_Data = dynamic_array<uint8_t>(kMemGeometry);

  BRIMO_DECLARE_SERIALIZE(PackedBitVector)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(m_NumItems, "m_NumItems", "UInt32");
    transfer.Transfer(m_Range, "m_Range");
    transfer.Transfer(m_Start, "m_Start");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
  }
};

struct PackedBitVectorInt
{
  uint32_t m_NumItems = 0;
  uint8_t m_BitSize = 0;
  dynamic_array<uint8_t> m_Data = dynamic_array<uint8_t>(kMemGeometry);

  BRIMO_DECLARE_SERIALIZE(PackedBitVector)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(m_NumItems, "m_NumItems", "UInt32");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Transfer(m_BitSize, "m_BitSize");
    transfer.Align();
  }
};

struct PackedBitVectorQuat
{
  uint32_t m_NumItems = 0;
  dynamic_array<uint8_t> m_Data = dynamic_array<uint8_t>(kMemGeometry);

  BRIMO_DECLARE_SERIALIZE(PackedBitVector)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(m_NumItems, "m_NumItems", "UInt32");
    transfer.Transfer(m_Data, "m_Data");
    transfer.Align();
  }
};

// The compressed form of a mesh: eleven packed arrays, stored in this order
// (the packing and unpacking come with mesh compression).
struct CompressedMesh
{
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
};

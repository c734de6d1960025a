#pragma once
// LightProbes (class 197): the baked light-probe asset of a level. Probes
// carry second-order spherical harmonics; space is cut into tetrahedral
// cells whose corners are probes. Inside the probes' hull a point's cell is
// found by walking from cell to cell on barycentric weights; outside it, open
// cells stretch each hull triangle outwards along per-probe hull rays, and
// the point is placed on one by solving a cubic (or quadratic) in how far the
// triangle moved. The lighting is the corners' coefficients blended by the
// point's weights.
//
// Outside input: the four arrays come from level data. On read, array
// lengths must agree and every corner and neighbour index must name a probe
// or a cell; otherwise the cells are dropped (one error logged) and every
// lookup gives no light. The walk also range-checks each neighbour before it
// reads it and gives up (no light) after as many steps as there are cells,
// so cyclic links cannot hang it.
//
// Lookups run on the main thread; the only state they write is the
// renderer's cached cell.

#include <cstdint>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

class BaseRenderer;

// 27 floats: element 3k + c is coefficient k of channel c (0 red, 1 green, 2 blue).
struct LightProbeCoefficients
{
  static constexpr int32_t kCount = 27;
  // Its stored element type carries this name.
  static const char* GetTypeString() { return "LightmapData"; }
  float sh[kCount] = {};

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

// Held column by column (element [column * 3 + row]); stored row by row.
struct Matrix3x4f
{
  BRIMO_DECLARE_SERIALIZE(Matrix3x4f)
  float m_Data[12] = {};

  float Get(int row, int column) const { return m_Data[column * 3 + row]; }
  float& Get(int row, int column) { return m_Data[column * 3 + row]; }

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

// One cell. A closed cell's matrix columns 0 ... 2 hold the inverse of the
// matrix whose columns are corners 0, 1, 2 minus corner 3; an open cell
// (indices[3] negative: -1 cubic, other values quadratic) has one row of the
// equation's coefficients per row, applied to (P, 1).
struct Tetrahedron
{
  BRIMO_DECLARE_SERIALIZE(Tetrahedron)
  int32_t indices[4] = {0, 0, 0, 0};
  int32_t neighbors[4] = {0, 0, 0, 0};
  Matrix3x4f matrix;

  bool IsOpen() const { return indices[3] < 0; }

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer);
};

// Where a lookup ended: the cell (-1 none), the corners' weights and the
// open cell's t (or the side test's value).
struct LightProbeLookup
{
  int32_t cell = -1;
  Vector4f weights{0, 0, 0, 0};
  float t = 0.0f;
};

class LightProbes : public NamedObject
{
  BRIMO_OBJECT_CLASS(LightProbes, NamedObject, 197)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LightProbes(MemLabelId label, ObjectCreationMode mode);

  // The lighting at position into out (27 floats, zero when no cell holds
  // it). cellIndex is the hint in and the cell found out; with a hint out of
  // range the renderer's last cell is the start. The renderer, when given,
  // keeps the cell found.
  void GetInterpolatedLightProbe(const Vector3f& position, BaseRenderer* renderer, float* out, int32_t& cellIndex,
                                 Vector4f& weights, float& t) const;
  // The walk alone from start (0 when out of range).
  LightProbeLookup FindCell(const Vector3f& position, int32_t start) const;

  // Replaces every coefficient set; count must be the probe count × 27,
  // otherwise an error is logged and nothing changes.
  void SetCoefficients(const float* data, int32_t count);

  // Replaces the whole asset (run-time building and tests), then checks it
  // as a load does.
  void SetBakedData(const dynamic_array<Vector3f>& positions, const dynamic_array<LightProbeCoefficients>& coefficients,
                    const dynamic_array<Tetrahedron>& cells, const dynamic_array<Vector3f>& hullRays);

  int32_t GetProbeCount() const { return int32_t(m_BakedPositions.size()); }
  int32_t GetCellCount() const { return int32_t(m_Tetrahedra.size()); }
  const dynamic_array<Vector3f>& GetPositions() const { return m_BakedPositions; }
  const dynamic_array<LightProbeCoefficients>& GetCoefficients() const { return m_BakedCoefficients; }
  const dynamic_array<Tetrahedron>& GetTetrahedra() const { return m_Tetrahedra; }
  const dynamic_array<Vector3f>& GetHullRays() const { return m_HullRays; }

  // The cell's corner weights of position (closed or open cell; the index
  // must be in range). t receives the open cell's side value or root.
  Vector4f CalculateWeights(int32_t cell, const Vector3f& position, float& t) const;

  // The largest real root of t³ + a t² + b t + c = 0, in double precision.
  static float SolveCubic(float a, float b, float c);
  // The larger root of a t² + b t + c = 0; 0 without a real one.
  static float SolveQuadratic(float a, float b, float c);

private:
  // Drops the cells (one error) unless every length and index holds.
  void CheckCells();

  dynamic_array<Vector3f> m_BakedPositions;
  dynamic_array<LightProbeCoefficients> m_BakedCoefficients;
  dynamic_array<Tetrahedron> m_Tetrahedra;
  dynamic_array<Vector3f> m_HullRays;
};

template<class TransferFunction>
void LightProbeCoefficients::Transfer(TransferFunction& transfer)
{
  static const char* const kNames[kCount] = {"sh[0]",  "sh[1]",  "sh[2]",  "sh[3]",  "sh[4]",  "sh[5]",  "sh[6]",
                                             "sh[7]",  "sh[8]",  "sh[9]",  "sh[10]", "sh[11]", "sh[12]", "sh[13]",
                                             "sh[14]", "sh[15]", "sh[16]", "sh[17]", "sh[18]", "sh[19]", "sh[20]",
                                             "sh[21]", "sh[22]", "sh[23]", "sh[24]", "sh[25]", "sh[26]"};
  for (int32_t i = 0; i < kCount; ++i)
    transfer.Transfer(sh[i], kNames[i]);
}

template<class TransferFunction>
void Matrix3x4f::Transfer(TransferFunction& transfer)
{
  static const char* const kNames[3][4] = {
    {"e00", "e01", "e02", "e03"}, {"e10", "e11", "e12", "e13"}, {"e20", "e21", "e22", "e23"}};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 4; ++column)
      transfer.Transfer(Get(row, column), kNames[row][column]);
}

template<class TransferFunction>
void Tetrahedron::Transfer(TransferFunction& transfer)
{
  static const char* const kIndexNames[4] = {"indices[0]", "indices[1]", "indices[2]", "indices[3]"};
  static const char* const kNeighborNames[4] = {"neighbors[0]", "neighbors[1]", "neighbors[2]", "neighbors[3]"};
  for (int i = 0; i < 4; ++i)
    transfer.Transfer(indices[i], kIndexNames[i]);
  for (int i = 0; i < 4; ++i)
    transfer.Transfer(neighbors[i], kNeighborNames[i]);
  transfer.Transfer(matrix, "matrix");
}

template<class TransferFunction>
void LightProbes::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_BakedPositions, "bakedPositions", 1);
  transfer.Transfer(m_BakedCoefficients, "bakedCoefficients");
  transfer.Transfer(m_Tetrahedra, "tetrahedra", 1);
  transfer.Transfer(m_HullRays, "hullRays", 1);
  if constexpr (TransferFunction::IsReading())
    CheckCells();
}

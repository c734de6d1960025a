/*
 * Blends baked probe lighting for a point by walking a mesh of cells. GetInterpolatedLightProbe
 * picks the start cell, FindCell steps from cell to cell, and CalculateWeights gives both the test
 * for having arrived and the direction of the next step; the final weights then mix the corners'
 * coefficients. Corner indices are not checked during a lookup, so lookups rely on CheckCells
 * having run after the arrays were replaced. Between calls only the renderer's remembered cell
 * carries over, as a shortcut for the next walk.
 */
#include "Runtime/Camera/LightProbes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
bool InRange(int32_t index, int32_t count)
{
  return index >= 0 && index < count;
}

// The corner across whose face the walk leaves: the smallest weight, ties
// to the later corner.
int SmallestWeightCorner(const Vector4f& w)
{
  if (w.x < w.y && w.x < w.z && w.x < w.w)
    return 0;
  if (w.y < w.z && w.y < w.w)
    return 1;
  if (w.z < w.w)
    return 2;
  return 3;
}

// P = w0 V0 + w1 V1 + w2 V2 with the weights summing to 1, solved in the
// coordinate plane where the triangle's normal is largest.
Vector3f TriangleBarycentric(const Vector3f& v0, const Vector3f& v1, const Vector3f& v2, const Vector3f& p)
{
  // Each absolute component is twice the triangle's area projected along that axis. Dropping the
  // axis with the largest one keeps det, the divisor below, as far from 0 as it can be.
  const Vector3f normal = AbsVector3f(Cross(v1 - v0, v2 - v0));
  int u = 1, v = 2;
  if (normal.y > normal.x && normal.y >= normal.z)
    u = 0, v = 2;
  else if (normal.z > normal.x && normal.z > normal.y)
    u = 0, v = 1;
  const float e1u = v1[u] - v0[u], e1v = v1[v] - v0[v];
  const float e2u = v2[u] - v0[u], e2v = v2[v] - v0[v];
  const float du = p[u] - v0[u], dv = p[v] - v0[v];
  // Cramer's rule on p - v0 = w1 e1 + w2 e2. With e1 = (2, 0), e2 = (0, 2) and d = (1, 0.5), det
  // is 4, w1 is 0.5, w2 is 0.25 and the first weight is the remaining 0.25.
  const float det = e1u * e2v - e1v * e2u;
  const float w1 = (du * e2v - dv * e2u) / det;
  const float w2 = (e1u * dv - e1v * du) / det;
  return Vector3f(1.0f - w1 - w2, w1, w2);
}
}

LightProbes::LightProbes(MemLabelId label, ObjectCreationMode mode)
  : NamedObject(label, mode), m_BakedPositions(label), m_BakedCoefficients(label), m_Tetrahedra(label), m_HullRays(label)
{
}

float LightProbes::SolveCubic(float a, float b, float c)
{
  // Substituting t = x - a/3 removes the square term and leaves x³ + 3px + 2q = 0; the sign of d
  // then tells one real root (positive) from three (negative).
  const double a3 = double(a) / 3.0;
  const double p = double(b) / 3.0 - a3 * a3;
  const double q = a3 * a3 * a3 - a3 * double(b) / 2.0 + double(c) / 2.0;
  const double d = q * q + p * p * p;
  if (d >= 0)
  {
    const double root = std::sqrt(d);
    const double u = std::cbrt(root - q);
    // With p = 0 and q >= 0 the first cube root is 0 and -p/u is 0/0; the
    // other one of the pair gives the root then.
    if (u == 0.0)
      return float(std::cbrt(-root - q) - a3);
    return float(u - p / u - a3);
  }
  // Three real roots: theta / 3 is at most 60 degrees, which selects the largest. For a = -6, b =
  // 11, c = -6 (roots 1, 2, 3), p is -1/3, q is 0 and theta is 90 degrees, so the result is 0.866
  // * 1.155 + 2 = 3.
  const double r = std::sqrt(-p * p * p);
  const double theta = std::acos(-q / r);
  const double rho = std::cbrt(r);
  return float(std::cos(theta / 3.0) * (rho - p / rho) - a3);
}

float LightProbes::SolveQuadratic(float a, float b, float c)
{
  // Without a usable square term the equation is linear; if b vanishes too, 0 leaves the hull
  // triangle where it is.
  if (std::fabs(a) < 0.00001f)
    return std::fabs(b) > 0.00001f ? -c / b : 0.0f;
  const float discriminant = b * b - 4.0f * a * c;
  if (discriminant < 0)
    return 0.0f;
  return (std::sqrt(discriminant) - b) * 0.5f / a;
}

Vector4f LightProbes::CalculateWeights(int32_t cell, const Vector3f& p, float& t) const
{
  const Tetrahedron& tet = m_Tetrahedra[cell];
  const Matrix3x4f& m = tet.matrix;
  if (!tet.IsOpen())
  {
    // The matrix gives the first three weights relative to corner 3; the fourth is the remainder,
    // so they sum to 1. A closed cell leaves t untouched.
    const Vector3f d = p - m_BakedPositions[tet.indices[3]];
    Vector4f w;
    w.x = m.Get(0, 0) * d.x + m.Get(0, 1) * d.y + m.Get(0, 2) * d.z;
    w.y = m.Get(1, 0) * d.x + m.Get(1, 1) * d.y + m.Get(1, 2) * d.z;
    w.z = m.Get(2, 0) * d.x + m.Get(2, 1) * d.y + m.Get(2, 2) * d.z;
    w.w = 1.0f - w.x - w.y - w.z;
    return w;
  }

  const Vector3f& v0 = m_BakedPositions[tet.indices[0]];
  const Vector3f& v1 = m_BakedPositions[tet.indices[1]];
  const Vector3f& v2 = m_BakedPositions[tet.indices[2]];
  // The normal is not normalised, so side is a distance scaled by twice the triangle's area; only
  // its sign is tested. The -1 returned for the inner side makes the walk take neighbors[3].
  const Vector3f normal = Cross(v2 - v0, v1 - v0);
  const float side = Dot(p - v0, normal);
  t = side;
  // On the inner side of the hull triangle: back into the hull.
  if (side < 0)
    return Vector4f(0, 0, 0, -1);

  float q[3];
  for (int row = 0; row < 3; ++row)
    q[row] = m.Get(row, 0) * p.x + m.Get(row, 1) * p.y + m.Get(row, 2) * p.z + m.Get(row, 3);
  t = tet.indices[3] == -1 ? SolveCubic(q[0], q[1], q[2]) : SolveQuadratic(q[0], q[1], q[2]);

  // At the solved t the moved triangle's plane passes through p, so plain triangle weights apply.
  const Vector3f moved0 = v0 + m_HullRays[tet.indices[0]] * t;
  const Vector3f moved1 = v1 + m_HullRays[tet.indices[1]] * t;
  const Vector3f moved2 = v2 + m_HullRays[tet.indices[2]] * t;
  const Vector3f w = TriangleBarycentric(moved0, moved1, moved2, p);
  // With the fourth weight at 0, a point outside the moved triangle has a negative weight among
  // the first three, so the walk goes sideways to another cell and not through neighbors[3].
  return Vector4f(w.x, w.y, w.z, 0.0f);
}

LightProbeLookup LightProbes::FindCell(const Vector3f& position, int32_t start) const
{
  LightProbeLookup lookup;
  const int32_t count = GetCellCount();
  int32_t cell = InRange(start, count) ? start : 0;
  // Consistent cells reach the point in fewer steps than there are cells;
  // cyclic links in bad data end here with no cell.
  for (int32_t step = 0; step < count; ++step)
  {
    lookup.weights = CalculateWeights(cell, position, lookup.t);
    const Vector4f& w = lookup.weights;
    if (w.x >= 0 && w.y >= 0 && w.z >= 0 && w.w >= 0)
    {
      lookup.cell = cell;
      return lookup;
    }
    // neighbors[k] is the cell across the face opposite corner k; the most negative weight marks
    // the face the point lies furthest beyond in weight terms.
    const int32_t next = m_Tetrahedra[cell].neighbors[SmallestWeightCorner(w)];
    if (!InRange(next, count))
      break;
    cell = next;
  }
  // The weights and t stay those of the last cell tested, so callers must check cell before using
  // them.
  lookup.cell = -1;
  return lookup;
}

void LightProbes::GetInterpolatedLightProbe(const Vector3f& position, BaseRenderer* renderer, float* out, int32_t& cellIndex,
                                            Vector4f& weights, float& t) const
{
  // Cleared first, so every early return below gives no light.
  std::memset(out, 0, sizeof(float) * LightProbeCoefficients::kCount);
  const int32_t count = GetCellCount();
  if (count == 0)
  {
    cellIndex = -1;
    weights = Vector4f(0, 0, 0, 0);
    return;
  }
  if (!InRange(cellIndex, count) && renderer != nullptr)
    cellIndex = renderer->GetLastLightProbeCell();

  const LightProbeLookup lookup = FindCell(position, cellIndex);
  cellIndex = lookup.cell;
  weights = lookup.weights;
  t = lookup.t;
  if (lookup.cell < 0)
    return;
  // Stored only on success: a failed walk leaves the renderer's earlier cell as a later starting
  // hint.
  if (renderer != nullptr)
    renderer->SetLastLightProbeCell(lookup.cell);

  const Tetrahedron& tet = m_Tetrahedra[lookup.cell];
  // An open cell's indices[3] is a negative marker and must not index the coefficients.
  const int corners = tet.IsOpen() ? 3 : 4;
  for (int k = 0; k < corners; ++k)
  {
    const float weight = weights[k];
    const float* sh = m_BakedCoefficients[tet.indices[k]].sh;
    for (int32_t i = 0; i < LightProbeCoefficients::kCount; ++i)
      out[i] += weight * sh[i];
  }
}

void LightProbes::SetCoefficients(const float* data, int32_t count)
{
  // Widened to 64 bits so that the product cannot overflow.
  const int64_t wanted = int64_t(GetProbeCount()) * LightProbeCoefficients::kCount;
  if (data == nullptr || int64_t(count) != wanted)
  {
    ErrorStringObject(FormatString("Number of coefficient sets (%i) has to be equal to current light probe count (%i).",
                                   count / LightProbeCoefficients::kCount, GetProbeCount())
                        .c_str(),
                      GetInstanceID());
    return;
  }
  // The sets can differ in number from the positions while there are no cells, since CheckCells
  // skips that case. The new elements need no initial values because the loop fills each one.
  m_BakedCoefficients.resize_uninitialized(m_BakedPositions.size());
  for (LightProbeCoefficients& set : m_BakedCoefficients)
  {
    std::copy(data, data + LightProbeCoefficients::kCount, set.sh);
    data += LightProbeCoefficients::kCount;
  }
}

void LightProbes::SetBakedData(const dynamic_array<Vector3f>& positions,
                               const dynamic_array<LightProbeCoefficients>& coefficients,
                               const dynamic_array<Tetrahedron>& cells, const dynamic_array<Vector3f>& hullRays)
{
  m_BakedPositions.assign(positions.begin(), positions.end());
  m_BakedCoefficients.assign(coefficients.begin(), coefficients.end());
  m_Tetrahedra.assign(cells.begin(), cells.end());
  m_HullRays.assign(hullRays.begin(), hullRays.end());
  // Must come after all four copies, as it compares the arrays with each other.
  CheckCells();
}

void LightProbes::CheckCells()
{
  if (m_Tetrahedra.empty())
    return;
  const int32_t probes = GetProbeCount();
  const int32_t cells = GetCellCount();
  const char* fault = nullptr;
  if (m_BakedCoefficients.size() != m_BakedPositions.size() || m_HullRays.size() != m_BakedPositions.size())
    fault = "the probe arrays differ in length";
  for (size_t i = 0; i < m_Tetrahedra.size() && fault == nullptr; ++i)
  {
    const Tetrahedron& tet = m_Tetrahedra[i];
    for (int k = 0; k < 3; ++k)
      if (!InRange(tet.indices[k], probes))
        fault = "a cell names a probe that does not exist";
    // Only the upper bound is tested here, because a negative value marks an open cell.
    if (tet.indices[3] >= probes)
      fault = "a cell names a probe that does not exist";
    for (int k = 0; k < 4; ++k)
      if (!InRange(tet.neighbors[k], cells))
        fault = "a cell names a neighbour that does not exist";
  }
  if (fault == nullptr)
    return;
  ErrorStringObject(
    FormatString("Light probes '%s' are inconsistent (%s); their cells are dropped and they give no light.", GetName(), fault)
      .c_str(),
    GetInstanceID());
  // Dropping just the cells is enough: a cell count of 0 makes lookups return before they index
  // any array, while positions and coefficients stay readable.
  m_Tetrahedra.clear();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LightProbes)

#include "External/Recast/Detour/DetourCommon.h"

namespace BrimoDetour
{

void dtClosestPtPointTriangle(float* closest, const float* p, const float* a, const float* b, const float* c)
{
  // Voronoi regions of the vertices, then of the edges, then the face.
  float ab[3], ac[3], ap[3];
  dtVsub(ab, b, a);
  dtVsub(ac, c, a);
  dtVsub(ap, p, a);
  const float d1 = dtVdot(ab, ap);
  const float d2 = dtVdot(ac, ap);
  if (d1 <= 0.0f && d2 <= 0.0f)
  {
    dtVcopy(closest, a);
    return;
  }

  float bp[3];
  dtVsub(bp, p, b);
  const float d3 = dtVdot(ab, bp);
  const float d4 = dtVdot(ac, bp);
  if (d3 >= 0.0f && d4 <= d3)
  {
    dtVcopy(closest, b);
    return;
  }

  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
  {
    const float v = d1 / (d1 - d3);
    closest[0] = a[0] + v * ab[0];
    closest[1] = a[1] + v * ab[1];
    closest[2] = a[2] + v * ab[2];
    return;
  }

  float cp[3];
  dtVsub(cp, p, c);
  const float d5 = dtVdot(ab, cp);
  const float d6 = dtVdot(ac, cp);
  if (d6 >= 0.0f && d5 <= d6)
  {
    dtVcopy(closest, c);
    return;
  }

  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
  {
    const float w = d2 / (d2 - d6);
    closest[0] = a[0] + w * ac[0];
    closest[1] = a[1] + w * ac[1];
    closest[2] = a[2] + w * ac[2];
    return;
  }

  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
  {
    const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    closest[0] = b[0] + w * (c[0] - b[0]);
    closest[1] = b[1] + w * (c[1] - b[1]);
    closest[2] = b[2] + w * (c[2] - b[2]);
    return;
  }

  const float denom = 1.0f / (va + vb + vc);
  const float v = vb * denom;
  const float w = vc * denom;
  closest[0] = a[0] + ab[0] * v + ac[0] * w;
  closest[1] = a[1] + ab[1] * v + ac[1] * w;
  closest[2] = a[2] + ab[2] * v + ac[2] * w;
}

float dtDistancePtSegSqr2D(const float* pt, const float* p, const float* q, float& t)
{
  const float pqx = q[0] - p[0];
  const float pqz = q[2] - p[2];
  float dx = pt[0] - p[0];
  float dz = pt[2] - p[2];
  const float d = pqx * pqx + pqz * pqz;
  t = pqx * dx + pqz * dz;
  if (d > 0)
    t /= d;
  if (t < 0)
    t = 0;
  else if (t > 1)
    t = 1;
  dx = p[0] + t * pqx - pt[0];
  dz = p[2] + t * pqz - pt[2];
  return dx * dx + dz * dz;
}

bool dtDistancePtPolyEdgesSqr(const float* pt, const float* verts, int nverts, float* ed, float* et)
{
  bool inside = false;
  for (int i = 0, j = nverts - 1; i < nverts; j = i++)
  {
    const float* vi = &verts[i * 3];
    const float* vj = &verts[j * 3];
    if (((vi[2] > pt[2]) != (vj[2] > pt[2])) && (pt[0] < (vj[0] - vi[0]) * (pt[2] - vi[2]) / (vj[2] - vi[2]) + vi[0]))
      inside = !inside;
    ed[j] = dtDistancePtSegSqr2D(pt, vj, vi, et[j]);
  }
  return inside;
}

bool dtClosestHeightPointTriangle(const float* p, const float* a, const float* b, const float* c, float& h)
{
  float v0[3], v1[3], v2[3];
  dtVsub(v0, c, a);
  dtVsub(v1, b, a);
  dtVsub(v2, p, a);
  const float dot00 = v0[0] * v0[0] + v0[2] * v0[2];
  const float dot01 = v0[0] * v1[0] + v0[2] * v1[2];
  const float dot02 = v0[0] * v2[0] + v0[2] * v2[2];
  const float dot11 = v1[0] * v1[0] + v1[2] * v1[2];
  const float dot12 = v1[0] * v2[0] + v1[2] * v2[2];
  // A degenerate triangle gives non-finite weights, which the range test refuses.
  const float invDenom = 1.0f / (dot00 * dot11 - dot01 * dot01);
  const float u = (dot11 * dot02 - dot01 * dot12) * invDenom;
  const float v = (dot00 * dot12 - dot01 * dot02) * invDenom;
  constexpr float EPS = 1e-4f;
  if (u >= -EPS && v >= -EPS && (u + v) <= 1 + EPS)
  {
    h = a[1] + v0[1] * u + v1[1] * v;
    return true;
  }
  return false;
}

} // namespace BrimoDetour

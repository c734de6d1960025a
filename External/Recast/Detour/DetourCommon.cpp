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

} // namespace BrimoDetour

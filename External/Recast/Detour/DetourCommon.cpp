/*
 * Finds the closest point on a 3-D triangle and answers x-z questions about segments, convex
 * polygons and a moving disc. The x-z routines ignore y. The polygon overlap projects both shapes
 * on each edge normal in turn, and the disc test first solves for the segment's line, then turns
 * to an end point where the line is met outside the segment. Nothing is kept between calls.
 */
#include "External/Recast/Detour/DetourCommon.h"

#include <cmath>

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
  // p lies behind a along both edges, so no point of the triangle is nearer than a.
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

  // vc is the unscaled weight of c. At or below 0, p is on the outer side of edge ab, and the
  // signs of d1 and d3 place its foot between a and b.
  const float vc = d1 * d4 - d3 * d2;
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
  {
    // d1 - d3 equals the squared length of ab, so this is the fraction along the edge: d1 = 3 and
    // d3 = -1 give 0.75.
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
    // Both terms are projections on edge bc, and their sum is its squared length, so w runs from 0
    // at b to 1 at c.
    const float w = (d4 - d3) / ((d4 - d3) + (d5 - d6));
    closest[0] = b[0] + w * (c[0] - b[0]);
    closest[1] = b[1] + w * (c[1] - b[1]);
    closest[2] = b[2] + w * (c[2] - b[2]);
    return;
  }

  // Reached when no vertex or edge region claimed p. Dividing by the sum makes the three weights
  // add up to 1, and a takes what v and w leave.
  const float denom = 1.0f / (va + vb + vc);
  const float v = vb * denom;
  const float w = vc * denom;
  closest[0] = a[0] + ab[0] * v + ac[0] * w;
  closest[1] = a[1] + ab[1] * v + ac[1] * w;
  closest[2] = a[2] + ab[2] * v + ac[2] * w;
}




} // namespace BrimoDetour

namespace BrimoDetour
{

bool dtIntersectSegmentPoly2D(const float* p0, const float* p1, const float* verts, int nverts, float& tmin,
                              float& tmax, int& segMin, int& segMax)
{
  constexpr float kEps = 1e-8f;
  tmin = 0;
  tmax = 1;
  segMin = -1;
  segMax = -1;
  const float dirx = p1[0] - p0[0], dirz = p1[2] - p0[2];
  for (int i = 0, j = nverts - 1; i < nverts; j = i++)
  {
    const float* vi = &verts[i * 3];
    const float* vj = &verts[j * 3];
    const float edgex = vi[0] - vj[0], edgez = vi[2] - vj[2];
    const float diffx = p0[0] - vj[0], diffz = p0[2] - vj[2];
    const float n = edgez * diffx - edgex * diffz;
    const float d = dirz * edgex - dirx * edgez;
    if (std::fabs(d) < kEps)
    {
      // Parallel: outside this edge misses, inside it constrains nothing.
      if (n < 0)
        return false;
      continue;
    }
    const float t = n / d;
    // A negative d means the segment is heading inwards across this edge, so it can only raise the
    // entry: n = -2 and d = -8 enter at 0.25. A positive d can only lower the exit.
    if (d < 0)
    {
      if (t > tmin)
      {
        tmin = t;
        segMin = j;
        if (tmin > tmax)
          return false;
      }
    }
    else if (t < tmax)
    {
      tmax = t;
      segMax = j;
      if (tmax < tmin)
        return false;
    }
  }
  return true;
}

namespace
{
// The range starts from vertex 0, so the polygon needs at least one vertex. The axis is not
// normalised, so the results are distances multiplied by its length.
void ProjectPoly(const float* axis, const float* poly, int npoly, float& rmin, float& rmax)
{
  rmin = rmax = axis[0] * poly[0] + axis[2] * poly[2];
  for (int i = 1; i < npoly; ++i)
  {
    const float d = axis[0] * poly[i * 3] + axis[2] * poly[i * 3 + 2];
    rmin = dtMin(rmin, d);
    rmax = dtMax(rmax, d);
  }
}

// Whether an edge normal of a separates the two polygons.
bool SeparatedByEdgesOf(const float* a, int na, const float* b, int nb)
{
  constexpr float kEps = 1e-4f;
  for (int i = 0, j = na - 1; i < na; j = i++)
  {
    const float* va = &a[j * 3];
    const float* vb = &a[i * 3];
    const float n[3] = { vb[2] - va[2], 0, -(vb[0] - va[0]) };
    float amin, amax, bmin, bmax;
    ProjectPoly(n, a, na, amin, amax);
    ProjectPoly(n, b, nb, bmin, bmax);
    // The tolerance makes polygons that merely touch, such as neighbours sharing an edge, count as
    // separated.
    if (amin + kEps > bmax || amax - kEps < bmin)
      return true;
  }
  return false;
}

// The first fraction along s + (e - s) t at which the point is r from p; -1
// when it moves away from an outside p or passes by.
float DiscPointContact(const float* s, const float* e, float r, const float* p)
{
  const float dx = e[0] - s[0], dz = e[2] - s[2];
  const float mx = s[0] - p[0], mz = s[2] - p[2];
  const float a = dx * dx + dz * dz;
  const float b = mx * dx + mz * dz;
  const float c = mx * mx + mz * mz - r * r;
  if (a <= 0 || (c > 0 && b > 0))
    return -1;
  const float disc = b * b - a * c;
  if (disc < 0)
    return -1;
  const float root = std::sqrt(disc);
  // From outside, the smaller root is the first contact; from inside, the larger one is where the
  // point leaves the disc. Moving from x = 0 to 10 with r = 1 and p at 5 gives (50 - 10) / 100 =
  // 0.4.
  return c > 0 ? (-b - root) / a : (-b + root) / a;
}
}

bool dtOverlapPolyPoly2D(const float* polya, int npolya, const float* polyb, int npolyb)
{
  return !SeparatedByEdgesOf(polya, npolya, polyb, npolyb) && !SeparatedByEdgesOf(polyb, npolyb, polya, npolya);
}

float dtDiscSegmentContact(const float* s, const float* e, float r, const float* a, const float* b)
{
  constexpr float kTiny = 1e-6f;
  float t;
  if (dtDistancePtSegSqr2D(s, a, b, t) < r * r + kTiny)
    return 0;
  const float dx = e[0] - s[0], dz = e[2] - s[2];
  if (dx * dx + dz * dz < kTiny * kTiny)
    return -1;
  const float segx = b[0] - a[0], segz = b[2] - a[2];
  const float segLen = std::sqrt(segx * segx + segz * segz);
  if (!(segLen > kTiny))
    return -1;
  const float nx = segz / segLen, nz = -segx / segLen;
  const float dist = nx * (s[0] - a[0]) + nz * (s[2] - a[2]);
  if (std::fabs(dist) <= r)
  {
    // Beside the segment's line but past an end: that end is met first.
    const float* nearer = dtVdist2DSqr(s, a) < dtVdist2DSqr(s, b) ? a : b;
    return DiscPointContact(s, e, r, nearer);
  }
  const float speed = nx * dx + nz * dz;
  if (std::fabs(speed) < kTiny)
    return -1;
  // The times at which the centre is r from the line on either side. With dist = 3, r = 1 and
  // speed = -4 they are 1 and 0.5, and the earlier one is kept.
  const float t0 = -(dist + r) / speed;
  const float t1 = -(dist - r) / speed;
  float tc = -1;
  if (t0 > 0 && t0 <= 1)
    tc = t0;
  if (t1 > 0 && (tc < 0 || t1 < tc))
    tc = t1;
  if (tc < 0)
    return -1;
  const float cx = s[0] + dx * tc, cz = s[2] + dz * tc;
  // Where along a-b the line is met. Outside 0 to 1 that spot is not on the segment, so the end on
  // that side decides.
  const float u = ((cx - a[0]) * segx + (cz - a[2]) * segz) / (segLen * segLen);
  if (u > 1)
    return DiscPointContact(s, e, r, b);
  if (u < 0)
    return DiscPointContact(s, e, r, a);
  return tc;
}

void dtVnormaliseSafe(float* v)
{
  const float len = std::sqrt(dtVdot(v, v));
  // Written as a negation so that a NaN length also leaves the vector alone.
  if (!(len > 0))
    return;
  v[0] /= len;
  v[1] /= len;
  v[2] /= len;
}

} // namespace BrimoDetour

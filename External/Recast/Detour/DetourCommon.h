#pragma once
// Small geometry and bit helpers shared by the navigation runtime. Vectors
// are float[3], y up; every operation rounds as written (no fused forms).

#include <cstdint>

namespace BrimoDetour
{

template<class T> inline T dtMin(T a, T b) { return a < b ? a : b; }
template<class T> inline T dtMax(T a, T b) { return a > b ? a : b; }
template<class T> inline T dtSqr(T a) { return a * a; }
template<class T> inline T dtClamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline void dtVcopy(float* dest, const float* a) { dest[0] = a[0]; dest[1] = a[1]; dest[2] = a[2]; }
inline void dtVsub(float* dest, const float* a, const float* b)
{
  dest[0] = a[0] - b[0]; dest[1] = a[1] - b[1]; dest[2] = a[2] - b[2];
}
inline void dtVadd(float* dest, const float* a, const float* b)
{
  dest[0] = a[0] + b[0]; dest[1] = a[1] + b[1]; dest[2] = a[2] + b[2];
}
inline void dtVmin(float* mn, const float* v)
{
  mn[0] = dtMin(mn[0], v[0]); mn[1] = dtMin(mn[1], v[1]); mn[2] = dtMin(mn[2], v[2]);
}
inline void dtVmax(float* mx, const float* v)
{
  mx[0] = dtMax(mx[0], v[0]); mx[1] = dtMax(mx[1], v[1]); mx[2] = dtMax(mx[2], v[2]);
}
inline float dtVdot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline float dtVdistSqr(const float* a, const float* b)
{
  const float dx = b[0] - a[0], dy = b[1] - a[1], dz = b[2] - a[2];
  return dx * dx + dy * dy + dz * dz;
}
inline float dtVdist2DSqr(const float* a, const float* b)
{
  const float dx = b[0] - a[0], dz = b[2] - a[2];
  return dx * dx + dz * dz;
}
inline float dtVlenSqr(const float* v) { return dtVdot(v, v); }
inline void dtVscale(float* dest, const float* v, float s)
{
  dest[0] = v[0] * s;
  dest[1] = v[1] * s;
  dest[2] = v[2] * s;
}
// dest = a + b * s
inline void dtVmad(float* dest, const float* a, const float* b, float s)
{
  dest[0] = a[0] + b[0] * s;
  dest[1] = a[1] + b[1] * s;
  dest[2] = a[2] + b[2] * s;
}

inline void dtVlerp(float* dest, const float* a, const float* b, float t)
{
  dest[0] = a[0] + (b[0] - a[0]) * t;
  dest[1] = a[1] + (b[1] - a[1]) * t;
  dest[2] = a[2] + (b[2] - a[2]) * t;
}
// Equal within 1/16384 in 3-D.
inline bool dtVequal(const float* a, const float* b)
{
  constexpr float thr = (1.0f / 16384.0f) * (1.0f / 16384.0f);
  return dtVdistSqr(a, b) < thr;
}
// Twice the signed x-z area of triangle (a, b, c).
inline float dtTriArea2D(const float* a, const float* b, const float* c)
{
  const float abx = b[0] - a[0], abz = b[2] - a[2];
  const float acx = c[0] - a[0], acz = c[2] - a[2];
  return acx * abz - abx * acz;
}

// Inclusive box overlap, float and quantised.
inline bool dtOverlapBounds(const float* amin, const float* amax, const float* bmin, const float* bmax)
{
  return !(amin[0] > bmax[0] || amax[0] < bmin[0] || amin[1] > bmax[1] || amax[1] < bmin[1] ||
           amin[2] > bmax[2] || amax[2] < bmin[2]);
}
inline bool dtOverlapQuantBounds(const uint16_t* amin, const uint16_t* amax, const uint16_t* bmin, const uint16_t* bmax)
{
  return !(amin[0] > bmax[0] || amax[0] < bmin[0] || amin[1] > bmax[1] || amax[1] < bmin[1] ||
           amin[2] > bmax[2] || amax[2] < bmin[2]);
}

// The closest point to p on triangle (a, b, c). A degenerate triangle may
// give a non-finite point; callers compare distances, which then never win.
void dtClosestPtPointTriangle(float* closest, const float* p, const float* a, const float* b, const float* c);

// Squared x-z distance from pt to segment (p, q); t gets the segment parameter.
inline float dtDistancePtSegSqr2D(const float* pt, const float* p, const float* q, float& t)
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
// Whether pt lies inside the polygon in x-z (crossing test), with each edge's
// squared distance and segment parameter: edge j runs from vertex j to j + 1.
inline bool dtDistancePtPolyEdgesSqr(const float* pt, const float* verts, int nverts, float* ed, float* et)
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
// The height of p on triangle (a, b, c) when p projects inside it in x-z,
// edges included within 0.0001 of the barycentric range.
inline bool dtClosestHeightPointTriangle(const float* p, const float* a, const float* b, const float* c, float& h)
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

// Clips segment p0-p1 against a convex polygon in x-z: tmin and tmax are the
// entry and exit fractions, segMin and segMax the edges crossed there (edge j
// runs from vertex j to j + 1; -1 when the segment starts or ends inside).
// False when the segment misses the polygon.
bool dtIntersectSegmentPoly2D(const float* p0, const float* p1, const float* verts, int nverts, float& tmin,
                              float& tmax, int& segMin, int& segMax);
// Whether two convex polygons overlap in x-z (separating axes over both
// polygons' edge normals; ranges within 0.0001 count as apart).
bool dtOverlapPolyPoly2D(const float* polya, int npolya, const float* polyb, int npolyb);
// p on the inner side of, or on, every edge of the polygon in vertex order.
inline bool dtPointInsidePolyEdges(const float* p, const float* verts, int nverts)
{
  for (int i = 0, j = nverts - 1; i < nverts; j = i++)
  {
    const float* a = &verts[j * 3];
    const float* b = &verts[i * 3];
    if ((p[2] - a[2]) * (b[0] - a[0]) > (b[2] - a[2]) * (p[0] - a[0]))
      return false;
  }
  return true;
}
// The first time (fraction of s -> e) at which a disc of radius r moving from
// s to e touches segment a-b in x-z; 0 when it touches at the start, -1 when
// it never does.
float dtDiscSegmentContact(const float* s, const float* e, float r, const float* a, const float* b);
// Normalises v in place when its length is above 0 (a zero vector stays zero).
void dtVnormaliseSafe(float* v);

// Smallest power of two at or above v (1 for 0); v at most 2^31.
inline uint32_t dtNextPow2(uint32_t v)
{
  uint32_t p = 1;
  while (p < v)
    p <<= 1;
  return p;
}
// Floor of log2 (0 for 0 and 1).
inline uint32_t dtIlog2(uint32_t v)
{
  uint32_t r = 0;
  while (v >>= 1)
    ++r;
  return r;
}

// The neighbouring grid cell across side s is across side (s + 4) mod 8 from it.
inline int dtOppositeTile(int side) { return (side + 4) & 0x7; }

// A float converted to a 16-bit quantity, saturating instead of overflowing
// (non-finite and out-of-range inputs come from data).
inline uint16_t dtSaturateU16(float v)
{
  if (!(v > 0.0f))
    return 0;
  if (v >= 65535.0f)
    return 65535;
  return uint16_t(v);
}

// A float converted to a 32-bit int the same way (NaN gives the lowest value).
inline int32_t dtSaturateI32(float v)
{
  if (!(v > -2147483648.0f))
    return INT32_MIN;
  if (v >= 2147483648.0f)
    return INT32_MAX;
  return int32_t(v);
}

} // namespace BrimoDetour

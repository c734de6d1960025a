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

/*
 * Scores candidate velocities by a weighted sum of penalties and returns the cheapest. Obstacles
 * are added first; each sampling call then runs prepare, which stores the geometry that does not
 * depend on the candidate, and beginSampling, which copies the weights, before it passes its
 * candidates to processSample one by one. The best penalty so far is handed back in, so hopeless
 * candidates can be dropped before the sweeps. Contact tests work in the x-z plane, with time
 * measured in units of the candidate velocity. The debug object, when given, records every scored
 * sample and turns that early exit off.
 */
#include "External/Recast/DetourCrowd/DetourObstacleAvoidance.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include "External/Recast/Detour/DetourAlloc.h"
#include "External/Recast/Detour/DetourCommon.h"

namespace BrimoDetour
{
namespace
{
constexpr float kPi = 3.14159265f;

// A zeroed array of n records from the permanent heap, or null.
template<class T> T* AllocZeroed(int n)
{
  // A count of zero or less also gives null, so init has to look at the requested count to tell an
  // empty array from a failed allocation.
  if (n <= 0)
    return nullptr;
  void* mem = dtAlloc(sizeof(T) * size_t(n), DT_ALLOC_PERM);
  if (mem)
    std::memset(mem, 0, sizeof(T) * size_t(n));
  return static_cast<T*>(mem);
}

inline float Dot2D(const float* a, const float* b) { return a[0] * b[0] + a[2] * b[2]; }
// The sign gives the turn from u to v: x axis against z axis yields -1, swapped yields 1, and
// parallel vectors yield 0.
inline float Perp2D(const float* u, const float* v) { return u[2] * v[0] - u[0] * v[2]; }
inline float Len2D(float x, float z) { return std::sqrt(x * x + z * z); }

// The x-z sweep of circle (c0, r0) moving by v against the still circle (c1, r1).
bool SweepCircleCircle(const float* c0, float r0, const float* v, const float* c1, float r1, float& tmin, float& tmax)
{
  float s[3];
  dtVsub(s, c1, c0);
  const float r = r0 + r1;
  // Contact is where |t v - s| = r, that is a t² - 2 b t + c = 0. With s = (5,0,0), radii summing
  // to 1 and v = (2,0,0): a = 4, b = 10, c = 24, d = 4, so tmin = 2 and tmax = 3. A negative c
  // means the circles overlap already, and then tmin is negative and tmax positive.
  const float c = Dot2D(s, s) - r * r;
  float a = Dot2D(v, v);
  if (a < 0.0001f)
    return false;
  const float b = Dot2D(v, s);
  const float d = b * b - a * c;
  if (d < 0.0f)
    return false;
  a = 1.0f / a;
  const float rd = std::sqrt(d);
  tmin = (b - rd) * a;
  tmax = (b + rd) * a;
  return true;
}

// The ray ap + t u against the segment bp..bq; both parameters in 0..1.
bool IsectRaySeg(const float* ap, const float* u, const float* bp, const float* bq, float& t)
{
  float v[3], w[3];
  dtVsub(v, bq, bp);
  dtVsub(w, ap, bp);
  float d = Perp2D(u, v);
  // Nearly parallel lines count as a miss, which also keeps the division below from blowing up.
  if (std::fabs(d) < 1e-6f)
    return false;
  d = 1.0f / d;
  // t is written before the segment parameter is checked, so its value means something only when
  // the result is true.
  t = Perp2D(v, w) * d;
  if (t < 0 || t > 1)
    return false;
  const float s = Perp2D(u, w) * d;
  return s >= 0 && s <= 1;
}

// The ray pos + t vel (t in 0..1) against a circle of radius r around c.
bool IsectRayCircle(const float* pos, const float* vel, float vv, const float* c, float r, float& t)
{
  float m[3];
  dtVsub(m, pos, c);
  const float b = Dot2D(vel, m);
  const float cc = Dot2D(m, m) - r * r;
  if (cc > 0 && b > 0)
    return false;   // outside and moving away
  const float disc = b * b - vv * cc;
  if (disc < 0)
    return false;
  // This is the earlier root, the moment of entry. From inside the circle it is negative, so that
  // case reports no hit. The caller must rule out a vv near zero before the division.
  t = -(b + std::sqrt(disc)) / vv;
  return t >= 0 && t <= 1;
}

// The disc of radius r at pos against seg: what the sweep needs that does
// not depend on the velocity.
void PrepareDiscSweep(dtObstacleSegment& seg, const float* pos, float r)
{
  float t;
  const float distSqr = dtDistancePtSegSqr2D(pos, seg.p, seg.q, t);
  // This overlap test and the touch flag in prepare are separate: touch uses a slightly larger
  // reach, so an overlapping segment is handled there and not by the sweep.
  seg.inside = distSqr < r * r ? 1 : 0;
  // The distance left before the disc's edge meets the segment. A centre 3 away with radius 1
  // gives reach 2 and reachSqr 4, so a candidate shorter than 2 can be skipped.
  const float reach = dtMax(0.0f, std::sqrt(distSqr) - dtMax(r, 0.0f));
  seg.reachSqr = reach * reach;
  seg.pFirst = dtVdist2DSqr(pos, seg.p) <= dtVdist2DSqr(pos, seg.q) ? 1 : 0;
  seg.shifted = 0;
  const float n[3] = { -(seg.q[2] - seg.p[2]), 0, seg.q[0] - seg.p[0] };
  const float len = Len2D(n[0], n[2]);
  // A segment of no length has no face; shifted stays 0 and just the end circles are tested.
  if (len <= 0)
    return;
  float w[3];
  dtVsub(w, pos, seg.p);
  // Signed distance from the segment's line. Within r of the line the disc cannot meet the face
  // first, so only the end points matter.
  const float side = Dot2D(n, w) / len;
  if (std::fabs(side) <= r)
    return;
  // The disc meets the segment's face first: move the face out by r.
  const float k = (side > 0 ? r : -r) / len;
  // For p = (0,0,0), q = (4,0,0), a centre at (2,0,3) and r = 1, n is (0,0,4), side is 3 and k is
  // 1/4, which moves the face to z = 1. The disc's centre can then be traced as a plain ray
  // against it.
  seg.shifted = 1;
  seg.sp[0] = seg.p[0] + n[0] * k;
  seg.sp[1] = seg.p[1];
  seg.sp[2] = seg.p[2] + n[2] * k;
  seg.sq[0] = seg.q[0] + n[0] * k;
  seg.sq[1] = seg.q[1];
  seg.sq[2] = seg.q[2] + n[2] * k;
}

// A disc of radius r moving from pos by vel against a prepared segment.
bool SweepCircleSegment(const float* pos, const float* vel, float vv, float r, const dtObstacleSegment& seg, float& t)
{
  if (seg.inside)
    return false;
  if (seg.shifted && IsectRaySeg(pos, vel, seg.sp, seg.sq, t))
    return true;
  if (vv < 0.001f)
    return false;
  // The first end circle that is hit decides t, so the nearer end must be tried before the farther
  // one.
  const float* first = seg.pFirst ? seg.p : seg.q;
  const float* second = seg.pFirst ? seg.q : seg.p;
  return IsectRayCircle(pos, vel, vv, first, r, t) || IsectRayCircle(pos, vel, vv, second, r, t);
}

// Maps v from [lo, hi] onto [0, 1].
void NormalizeArray(float* arr, int n)
{
  if (n <= 0)
    return;
  float lo = arr[0], hi = arr[0];
  for (int i = 1; i < n; ++i)
  {
    lo = dtMin(lo, arr[i]);
    hi = dtMax(hi, arr[i]);
  }
  const float range = hi - lo;
  // A nearly flat array would be stretched into noise, so it keeps a scale of 1 and ends up close
  // to 0. Otherwise 2, 4, 6 become 0, 0.5, 1.
  const float scale = range > 0.001f ? 1.0f / range : 1.0f;
  for (int i = 0; i < n; ++i)
    arr[i] = dtClamp((arr[i] - lo) * scale, 0.0f, 1.0f);
}
} // namespace

// --- Debug data

dtObstacleAvoidanceDebugData::~dtObstacleAvoidanceDebugData() { release(); }

void dtObstacleAvoidanceDebugData::release()
{
  // Pointers are nulled after freeing, so init, its failure path and the destructor can all come
  // through here.
  for (float** arr : { &m_vel, &m_ssize, &m_pen, &m_vpen, &m_vcpen, &m_spen, &m_tpen })
  {
    dtFree(*arr, DT_ALLOC_PERM);
    *arr = nullptr;
  }
  m_nsamples = m_maxSamples = 0;
}

// Discards earlier samples, then allocates all seven arrays or none: one failure releases the rest
// and leaves a capacity of 0, at which addSample ignores everything.
bool dtObstacleAvoidanceDebugData::init(int maxSamples)
{
  release();
  if (maxSamples <= 0)
    return false;
  m_vel = AllocZeroed<float>(maxSamples * 3);
  for (float** arr : { &m_ssize, &m_pen, &m_vpen, &m_vcpen, &m_spen, &m_tpen })
    *arr = AllocZeroed<float>(maxSamples);
  for (float* arr : { m_vel, m_ssize, m_pen, m_vpen, m_vcpen, m_spen, m_tpen })
    if (!arr)
    {
      release();
      return false;
    }
  m_maxSamples = maxSamples;
  return true;
}

void dtObstacleAvoidanceDebugData::addSample(const float* vel, float ssize, float pen, float vpen, float vcpen,
                                             float spen, float tpen)
{
  // Samples past the capacity are dropped silently; the sampling itself is not affected.
  if (m_nsamples >= m_maxSamples)
    return;
  dtVcopy(&m_vel[m_nsamples * 3], vel);
  m_ssize[m_nsamples] = ssize;
  m_pen[m_nsamples] = pen;
  m_vpen[m_nsamples] = vpen;
  m_vcpen[m_nsamples] = vcpen;
  m_spen[m_nsamples] = spen;
  m_tpen[m_nsamples] = tpen;
  ++m_nsamples;
}

void dtObstacleAvoidanceDebugData::normalizeSamples()
{
  // Each array is scaled by its own minimum and maximum, so afterwards the partial penalties no
  // longer add up to the total.
  for (float* arr : { m_pen, m_vpen, m_vcpen, m_spen, m_tpen })
    NormalizeArray(arr, m_nsamples);
}

dtObstacleAvoidanceDebugData* dtAllocObstacleAvoidanceDebugData()
{
  // The object is built in place in memory from dtAlloc, so it has to be destroyed by the matching
  // free function and not by delete.
  void* mem = dtAlloc(sizeof(dtObstacleAvoidanceDebugData), DT_ALLOC_PERM);
  return mem ? new (mem) dtObstacleAvoidanceDebugData : nullptr;
}

void dtFreeObstacleAvoidanceDebugData(dtObstacleAvoidanceDebugData* ptr)
{
  if (!ptr)
    return;
  ptr->~dtObstacleAvoidanceDebugData();
  dtFree(ptr, DT_ALLOC_PERM);
}

// --- Query

dtObstacleAvoidanceQuery::~dtObstacleAvoidanceQuery() { release(); }

void dtObstacleAvoidanceQuery::release()
{
  dtFree(m_circles, DT_ALLOC_PERM);
  dtFree(m_segments, DT_ALLOC_PERM);
  m_circles = nullptr;
  m_segments = nullptr;
  m_maxCircles = m_maxSegments = m_ncircles = m_nsegments = 0;
}

// Starts over from empty. A capacity of zero is allowed and leaves a null array, which is a
// failure only if records were asked for.
bool dtObstacleAvoidanceQuery::init(int maxCircles, int maxSegments)
{
  release();
  m_circles = AllocZeroed<dtObstacleCircle>(maxCircles);
  m_segments = AllocZeroed<dtObstacleSegment>(maxSegments);
  if ((maxCircles > 0 && !m_circles) || (maxSegments > 0 && !m_segments))
  {
    release();
    return false;
  }
  m_maxCircles = dtMax(maxCircles, 0);
  m_maxSegments = dtMax(maxSegments, 0);
  return true;
}

void dtObstacleAvoidanceQuery::addCircle(const float* pos, float rad, const float* vel, const float* dvel)
{
  if (m_ncircles >= m_maxCircles)
    return;
  // Only the caller's data is stored here; dp, np and gap may still hold values from an earlier
  // use of the slot until prepare runs.
  dtObstacleCircle& cir = m_circles[m_ncircles++];
  dtVcopy(cir.p, pos);
  cir.rad = rad;
  dtVcopy(cir.vel, vel);
  dtVcopy(cir.dvel, dvel);
}

void dtObstacleAvoidanceQuery::addSegment(const float* p, const float* q, uint8_t isWall)
{
  if (m_nsegments >= m_maxSegments)
    return;
  // The order of p and q matters: processSample derives from it which side of a touched segment
  // the agent may move to.
  dtObstacleSegment& seg = m_segments[m_nsegments++];
  dtVcopy(seg.p, p);
  dtVcopy(seg.q, q);
  seg.isWall = isWall;
  seg.touch = 0;
}

// Must run after the obstacles are added and before any candidate is scored, as it depends on the
// agent's position, radius and desired velocity. Both sampling methods call it first.
void dtObstacleAvoidanceQuery::prepare(const float* pos, float rad, const float* dvel, float touchRadius)
{
  for (int i = 0; i < m_ncircles; ++i)
  {
    dtObstacleCircle& cir = m_circles[i];
    dtVsub(cir.dp, cir.p, pos);
    // Taken before dp is normalised, while it still holds the true offset. A negative gap means
    // the discs overlap.
    cir.gap = Len2D(cir.dp[0], cir.dp[2]) - (rad + cir.rad);
    // Centres on the same spot give no direction, so the x axis is used to keep the normal from
    // becoming zero.
    if (dtVdot(cir.dp, cir.dp) < 0.00001f)
    {
      cir.dp[0] = 1;
      cir.dp[1] = cir.dp[2] = 0;
    }
    dtVnormaliseSafe(cir.dp);
    float dv[3];
    dtVsub(dv, cir.dvel, dvel);
    // Picks the side normal that points the way the neighbour wants to go relative to the agent.
    // With dp = (1,0,0) and dv = (0,0,1), a is -1 and np points to +z, so candidates heading there
    // pay more and the agent tends to pass behind. Values under 0.01 all take the first sign, so
    // two agents meeting head-on get opposite normals and choose matching sides.
    const float a = cir.dp[2] * dv[0] - cir.dp[0] * dv[2];
    const float sign = a < 0.01f ? 1.0f : -1.0f;
    cir.np[0] = -cir.dp[2] * sign;
    cir.np[1] = 0;
    cir.np[2] = cir.dp[0] * sign;
  }
  // The small margin makes a disc resting exactly against a wall count as touching despite
  // rounding.
  const float reach = touchRadius + 0.01f;
  for (int i = 0; i < m_nsegments; ++i)
  {
    dtObstacleSegment& seg = m_segments[i];
    float t;
    seg.touch = dtDistancePtSegSqr2D(pos, seg.p, seg.q, t) < reach * reach ? 1 : 0;
    PrepareDiscSweep(seg, pos, touchRadius);
  }
}

void dtObstacleAvoidanceQuery::beginSampling(float vmax, const dtObstacleAvoidanceParams* params)
{
  m_params = *params;
  m_invHorizTime = 1.0f / m_params.horizTime;
  m_vmax = vmax;
  // A huge finite value instead of infinity: with vmax 0, a velocity difference of 0 then still
  // gives a penalty of 0 and not NaN.
  m_invVmax = vmax > 0 ? 1.0f / vmax : 3.4028235e38f;
  // The lower bound used for skipping holds only if no later term can go negative, which needs
  // these weights at zero or above and a positive horizon.
  m_canPrune = m_params.weightSide >= 0 && m_params.weightTargetTime >= 0 && m_params.weightToi >= 0
               && m_params.horizTime > 0;
}

// Returns the penalty of one candidate, lower being better. A skipped candidate returns minPenalty
// itself, and since the callers accept only a strictly smaller value, it can never win.
float dtObstacleAvoidanceQuery::processSample(const float* vcand, float cs, const float* pos, float rad,
                                              float touchRadius, const float* vel, const float* dvel,
                                              const float* target, float minPenalty,
                                              dtObstacleAvoidanceDebugData* debug)
{
  const float vpen = m_params.weightDesVel * Len2D(dvel[0] - vcand[0], dvel[2] - vcand[2]) * m_invVmax;
  const float vcpen = m_params.weightCurVel * Len2D(vel[0] - vcand[0], vel[2] - vcand[2]) * m_invVmax;
  // Without debug data a candidate that cannot beat the best so far is not
  // swept: the side and target terms are never negative and the time term is
  // at least its weight / 1.1 (taken a little lower, for the rounding of
  // tmin / horizon). The winner is the same.
  if (!debug && m_canPrune && vpen + vcpen + m_params.weightToi * (0.9999f / 1.1f) >= minPenalty)
    return minPenalty;
  // With no contact tmin stays at the horizon, so later hits count no further away than that.
  float tmin = m_params.horizTime;
  float side = 0;
  for (int i = 0; i < m_ncircles; ++i)
  {
    const dtObstacleCircle& cir = m_circles[i];
    // The agent's change of velocity is counted twice, on the assumption that the neighbour does
    // the other half of the avoiding. When vcand equals vel this is just the velocity relative to
    // the neighbour.
    const float vab[3] = { 2 * vcand[0] - vel[0] - cir.vel[0], 2 * vcand[1] - vel[1] - cir.vel[1],
                           2 * vcand[2] - vel[2] - cir.vel[2] };
    // Moving toward the neighbour and toward its np side must both be true to score high, because
    // the smaller of the two counts. The sum is averaged below, so a crowd does not outweigh the
    // other terms by number alone.
    side += dtClamp(dtMin(Dot2D(cir.dp, vab) * 0.5f + 0.5f, Dot2D(cir.np, vab) * 2.0f), 0.0f, 1.0f);
    // Contact needs the gap closed first: a circle that cannot be reached
    // before the earliest contact so far cannot lower it.
    if (cir.gap > 0 && cir.gap * cir.gap >= Dot2D(vab, vab) * tmin * tmin)
      continue;
    float htmin = 0, htmax = 0;
    if (!SweepCircleCircle(pos, rad, vab, cir.p, cir.rad, htmin, htmax))
      continue;
    // Already overlapping: steer out, counting half the time spent inside.
    if (htmin < 0.0f && htmax > 0.0f)
      htmin = -htmin * 0.5f;
    // A circle left behind has both times negative and is ignored here.
    if (htmin >= 0.0f && htmin < tmin)
      tmin = htmin;
  }
  if (m_ncircles > 0)
    side /= float(m_ncircles);

  const float vv = Dot2D(vcand, vcand);
  for (int i = 0; i < m_nsegments; ++i)
  {
    const dtObstacleSegment& seg = m_segments[i];
    float htmin = 0;
    // The segment tests accept times from 0 to 1 only, so a candidate shorter than the remaining
    // reach cannot hit.
    if (!seg.touch && seg.reachSqr > vv)
      continue;
    if (seg.touch)
    {
      // For p = (0,0,0) and q = (4,0,0) the normal points to +z: a candidate toward -z ignores
      // this segment, while any other, including one along the wall or standing still, gets
      // contact time 0.
      const float sn[3] = { -(seg.q[2] - seg.p[2]), 0, seg.q[0] - seg.p[0] };
      if (Dot2D(sn, vcand) < 0.0f)
        continue;
      htmin = 0.0f;
    }
    else if (touchRadius <= 0.0f || seg.isWall == 0)
    {
      // Edges into refused polygons stop the agent's centre, not its disc, so a plain ray is
      // enough.
      if (!IsectRaySeg(pos, vcand, seg.p, seg.q, htmin))
        continue;
    }
    else if (!SweepCircleSegment(pos, vcand, vv, touchRadius, seg, htmin))
      continue;
    // Doubling makes walls less urgent than agents: a wall reached at 0.6 ranks like a neighbour
    // met at 1.2.
    htmin *= 2.0f;
    if (htmin < tmin)
      tmin = htmin;
  }

  const float spen = m_params.weightSide * side;
  // Runs from weightToi × 10 for contact now down to weightToi / 1.1 for none within the horizon;
  // the 0.1 keeps it finite at tmin 0.
  const float tpen = m_params.weightToi * (1.0f / (0.1f + tmin * m_invHorizTime));
  float ttpen = 0;
  const float dspeed = std::sqrt(dtVdot(dvel, dvel));
  const float toTarget = Len2D(target[0] - pos[0], target[2] - pos[2]);
  // Applies only when the target is farther than the desired speed covers within the horizon. This
  // also keeps both divisors below above zero.
  if (m_params.weightTargetTime > 0.0f && dspeed > 0.001f && dspeed * m_params.horizTime < toTarget)
  {
    const float px = pos[0] + vcand[0] * m_params.horizTime;
    const float pz = pos[2] + vcand[2] * m_params.horizTime;
    const float vc2 = Dot2D(vcand, vcand);
    const float left = Len2D(target[0] - px, target[2] - pz);
    // Compares travel by this candidate with going straight at the desired speed. At speed 2,
    // horizon 2.5 and target 10 away, the desired velocity itself gives (5 + 5) / 10 = 1, and
    // standing still gives (2.5 + 10) / 10 = 1.25, each times the weight.
    ttpen = m_params.weightTargetTime * (m_params.horizTime * (1.0f + vc2 / (dspeed * dspeed)) + 2.0f * left / dspeed)
            / (2.0f * toTarget / dspeed);
  }
  // The target time term reaches the debug data only as part of this total.
  const float penalty = vpen + vcpen + spen + tpen + ttpen;
  if (debug)
    debug->addSample(vcand, cs, penalty, vpen, vcpen, spen, tpen);
  return penalty;
}

int dtObstacleAvoidanceQuery::sampleVelocityGrid(const float* pos, float rad, float touchRadius, float vmax,
                                                 const float* vel, const float* dvel, const float* target,
                                                 float* nvel, const dtObstacleAvoidanceParams* params,
                                                 dtObstacleAvoidanceDebugData* debug)
{
  prepare(pos, rad, dvel, touchRadius);
  beginSampling(vmax, params);
  // Cleared before dvel and vel are read, so nvel must not share storage with either. It stays
  // zero if no candidate is scored.
  nvel[0] = nvel[1] = nvel[2] = 0;
  if (debug)
    debug->reset();
  const int size = params->gridSize;
  if (size == 0)
    return 0;
  const float cvx = dvel[0] * m_params.velBias;
  const float cvz = dvel[2] * m_params.velBias;
  // One cell has no spacing: its only candidate is the centre.
  const float cs = size > 1 ? vmax * 2 * (1 - m_params.velBias) / float(size - 1) : 0.0f;
  // Centres the lattice on the biased desired velocity. With vmax 2, velBias 0.5 and size 5, cs is
  // 0.5 and half is 1, so offsets run from -1 to 1.
  const float half = float(size - 1) * cs * 0.5f;
  // Half a cell of tolerance keeps lattice points that lie just outside the speed circle.
  const float limit = vmax + cs / 2;
  float minPenalty = 3.4028235e38f;
  int ns = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
    {
      const float vcand[3] = { cvx + float(x) * cs - half, 0, cvz + float(y) * cs - half };
      if (vcand[0] * vcand[0] + vcand[2] * vcand[2] > limit * limit)
        continue;
      const float penalty = processSample(vcand, cs, pos, rad, touchRadius, vel, dvel, target, minPenalty, debug);
      // Skipped candidates are counted too; only those over the speed limit are not.
      ++ns;
      if (penalty < minPenalty)
      {
        minPenalty = penalty;
        dtVcopy(nvel, vcand);
      }
    }
  return ns;
}

int dtObstacleAvoidanceQuery::sampleVelocityAdaptive(const float* pos, float rad, float touchRadius, float vmax,
                                                     const float* vel, const float* dvel, const float* target,
                                                     float* nvel, const dtObstacleAvoidanceParams* params,
                                                     dtObstacleAvoidanceDebugData* debug)
{
  prepare(pos, rad, dvel, touchRadius);
  beginSampling(vmax, params);
  nvel[0] = nvel[1] = nvel[2] = 0;
  if (debug)
    debug->reset();

  // These caps size the pattern array: 32 × 4 points plus the centre.
  constexpr int kMaxDivs = 32, kMaxRings = 4;
  const int ndivs = dtClamp<int>(m_params.adaptiveDivs, 1, kMaxDivs);
  const int nrings = dtClamp<int>(m_params.adaptiveRings, 1, kMaxRings);
  const int depth = m_params.adaptiveDepth;

  float pat[(kMaxDivs * kMaxRings + 1) * 2];
  int npat = 0;
  // The centre comes first, so on equal penalties the current best velocity is kept.
  pat[npat * 2 + 0] = 0;
  pat[npat * 2 + 1] = 0;
  ++npat;
  const float da = (1.0f / float(ndivs)) * kPi * 2;
  // The pattern is turned so that its first spoke points along the desired velocity.
  const float dang = std::atan2(dvel[2], dvel[0]);
  for (int j = 0; j < nrings; ++j)
  {
    // Rings run from the outside in: two rings have radii 1 and 0.5. Every second ring is turned
    // by half a step so its points fall between those of its neighbour.
    const float r = float(nrings - j) / float(nrings);
    float a = dang + ((j & 1) ? 0.5f : 0.0f) * da;
    for (int i = 0; i < ndivs; ++i)
    {
      pat[npat * 2 + 0] = std::cos(a) * r;
      pat[npat * 2 + 1] = std::sin(a) * r;
      ++npat;
      a += da;
    }
  }

  float cr = vmax * (1.0f - m_params.velBias);
  float res[3] = { dvel[0] * m_params.velBias, 0, dvel[2] * m_params.velBias };
  const float limit = vmax + 0.001f;
  int ns = 0;
  for (int k = 0; k < depth; ++k)
  {
    // Each pass starts a fresh comparison. The previous winner is the new centre and is scored
    // again, so it still competes.
    float minPenalty = 3.4028235e38f;
    float bvel[3] = { 0, 0, 0 };
    for (int i = 0; i < npat; ++i)
    {
      const float vcand[3] = { res[0] + pat[i * 2 + 0] * cr, 0, res[2] + pat[i * 2 + 1] * cr };
      if (vcand[0] * vcand[0] + vcand[2] * vcand[2] > limit * limit)
        continue;
      const float penalty = processSample(vcand, cr / 10, pos, rad, touchRadius, vel, dvel, target, minPenalty, debug);
      ++ns;
      if (penalty < minPenalty)
      {
        minPenalty = penalty;
        dtVcopy(bvel, vcand);
      }
    }
    // Moves the pattern to the winner and halves its radius, for example 1, 0.5, 0.25. If every
    // point was over the speed limit, the centre becomes zero.
    dtVcopy(res, bvel);
    cr *= 0.5f;
  }
  // With a depth of 0 this is simply the desired velocity times velBias, and the count is 0.
  dtVcopy(nvel, res);
  return ns;
}

dtObstacleAvoidanceQuery* dtAllocObstacleAvoidanceQuery()
{
  void* mem = dtAlloc(sizeof(dtObstacleAvoidanceQuery), DT_ALLOC_PERM);
  return mem ? new (mem) dtObstacleAvoidanceQuery : nullptr;
}

void dtFreeObstacleAvoidanceQuery(dtObstacleAvoidanceQuery* ptr)
{
  // Accepts null, so a failed allocation can be passed back without a check.
  if (!ptr)
    return;
  ptr->~dtObstacleAvoidanceQuery();
  dtFree(ptr, DT_ALLOC_PERM);
}

} // namespace BrimoDetour

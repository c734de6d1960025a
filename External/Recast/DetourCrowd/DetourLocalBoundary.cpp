/*
 * Rebuilds the whole list on each update. The polygons around the agent are gathered first, each
 * one's wall segments are filtered by what lies behind them and by squared distance, and the
 * survivors go one at a time to addSegment, which inserts them in order. Because the list stays
 * sorted at every step, the last entry is always the farthest and is the one that gives way when
 * the array is full.
 */
#include "External/Recast/DetourCrowd/DetourLocalBoundary.h"

#include <cstring>
#include "External/Recast/Detour/DetourCommon.h"

namespace BrimoDetour
{

void dtLocalBoundary::reset()
{
  m_center[0] = m_center[1] = m_center[2] = 3.4028235e38f;
  m_nsegs = 0;
}

void dtLocalBoundary::addSegment(float dist, const float* s, uint8_t wall)
{
  int at;
  if (m_nsegs == 0)
    at = 0;
  else if (dist >= m_segs[m_nsegs - 1].d)
  {
    if (m_nsegs >= MAX_LOCAL_SEGS)
      return;
    at = m_nsegs;
  }
  else
  {
    at = 0;
    while (at < m_nsegs && dist > m_segs[at].d)
      ++at;
    const int tgt = at + 1;
    // The shift is capped so the last entry falls off a full list: with 8 entries and at = 3, tgt
    // is 4 and only 4 of the 5 later entries move.
    const int n = dtMin(MAX_LOCAL_SEGS - tgt, m_nsegs - at);
    if (n > 0)
      std::memmove(&m_segs[tgt], &m_segs[at], sizeof(Segment) * size_t(n));
  }
  Segment& seg = m_segs[at];
  seg.d = dist;
  std::memcpy(seg.s, s, sizeof(float) * 6);
  seg.wall = wall;
  m_nsegs = dtMin(m_nsegs + 1, MAX_LOCAL_SEGS);
}

void dtLocalBoundary::update(dtPolyRef ref, const float* pos, float collisionQueryRange, dtNavMeshQuery* navquery,
                             const dtQueryFilter* filter)
{
  if (!ref)
  {
    reset();
    return;
  }
  dtVcopy(m_center, pos);
  m_nsegs = 0;

  dtPolyRef polys[MAX_LOCAL_POLYS];
  int npolys = 0;
  navquery->findLocalNeighbourhood(ref, pos, collisionQueryRange, filter, polys, nullptr, &npolys, MAX_LOCAL_POLYS);
  npolys = dtClamp(npolys, 0, MAX_LOCAL_POLYS);

  constexpr int kMaxSegsPerPoly = 18;
  float segs[kMaxSegsPerPoly * 6];
  dtPolyRef segRefs[kMaxSegsPerPoly];
  // Distances stay squared throughout, so the range is squared to match.
  const float rangeSqr = collisionQueryRange * collisionQueryRange;
  for (int j = 0; j < npolys; ++j)
  {
    int nsegs = 0;
    if (dtStatusFailed(navquery->getPolyWallSegments(polys[j], filter, segs, segRefs, &nsegs, kMaxSegsPerPoly)))
      continue;
    nsegs = dtClamp(nsegs, 0, kMaxSegsPerPoly);
    for (int k = 0; k < nsegs; ++k)
    {
      const float* s = &segs[k * 6];
      uint8_t wall;
      if (segRefs[k] == 0)
        wall = 1;
      else if (!navquery->isPolyPassable(segRefs[k], filter))
        wall = 0;
      else
        continue;
      float tseg;
      const float distSqr = dtDistancePtSegSqr2D(pos, s, s + 3, tseg);
      if (distSqr > rangeSqr)
        continue;
      addSegment(distSqr, s, wall);
    }
  }
}

} // namespace BrimoDetour

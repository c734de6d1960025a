#pragma once
// dtLocalBoundary keeps the wall segments nearest a crowd agent: edges of
// the mesh (wall flag 1) and edges into polygons its filter refuses (wall
// flag 0) within a range, the 8 nearest sorted by distance. Obstacle
// avoidance steers clear of them.

#include <cstdint>
#include "External/Recast/Detour/DetourNavMeshQuery.h"

namespace BrimoDetour
{

class dtLocalBoundary
{
public:
  static constexpr int MAX_LOCAL_SEGS = 8;
  static constexpr int MAX_LOCAL_POLYS = 16;

  struct Segment
  {
    float s[6];    // start and end
    float d;       // squared x-z distance from the centre
    uint8_t wall;  // 1: edge of the mesh, 0: edge into a refused polygon
  };

  dtLocalBoundary() { reset(); }

  void reset();
  void update(dtPolyRef ref, const float* pos, float collisionQueryRange, dtNavMeshQuery* navquery,
              const dtQueryFilter* filter);
  // Keeps the list sorted by distance, dropping what falls past 8.
  void addSegment(float dist, const float* s, uint8_t wall);

  const float* getCenter() const { return m_center; }
  int getSegmentCount() const { return m_nsegs; }
  const float* getSegment(int i) const { return m_segs[i].s; }
  uint8_t getSegmentWall(int i) const { return m_segs[i].wall; }
  float getSegmentDistance(int i) const { return m_segs[i].d; }

private:
  float m_center[3];
  Segment m_segs[MAX_LOCAL_SEGS];
  int m_nsegs = 0;
};

} // namespace BrimoDetour

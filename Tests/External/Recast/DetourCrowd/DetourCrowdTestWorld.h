#pragma once
// A crowd on a loaded hand-made mesh, and the agent parameters the agent
// component gives by default (radius 0.5, speed 3.5, acceleration 8,
// avoidance, separation, both path optimisations and automatic off-mesh
// traversal), for the crowd's tests.

#include <cmath>
#include <vector>
#include "External/Recast/Detour/DetourCommon.h"
#include "External/Recast/DetourCrowd/DetourCrowd.h"
#include "Tests/External/Recast/Detour/DetourTestMesh.h"

namespace DetourTest
{
inline constexpr uint8_t kDefaultFlags = 0x3E;

inline dtCrowdAgentParams AgentParams(uint8_t flags = kDefaultFlags, float radius = 0.5f)
{
  dtCrowdAgentParams p {};
  p.radius = radius;
  p.height = 2;
  p.maxAcceleration = 8;
  p.maxSpeed = 3.5f;
  p.updateFlags = flags;
  p.obstacleAvoidanceType = 0;
  p.walkableMask = 0xFFFFFFFF;
  return p;
}

struct CrowdWorld
{
  MeshAndQuery m;
  dtCrowd crowd;

  // The navigation manager's set-up: ten times the baked agent radius.
  explicit CrowdWorld(const std::vector<uint8_t>& set, int capacity = 4, int pathIterations = 100)
    : m(LoadWithQuery(set, 2048))
  {
    ok = m.query && crowd.init(capacity, 5.0f, m.mesh.get(), pathIterations);
  }

  int Add(float x, float z, const dtCrowdAgentParams& params = AgentParams())
  {
    const float pos[3] = { x, 0, z };
    return crowd.addAgent(pos, &params);
  }

  bool Request(int idx, float x, float z)
  {
    const float pos[3] = { x, 0, z };
    dtPolyRef ref = 0;
    float nearest[3];
    m.query->findNearestPoly(pos, crowd.getQueryExtents(), crowd.getFilter(idx), &ref, nearest);
    return crowd.requestMoveTarget(idx, ref, nearest);
  }

  void Run(int updates, float dt = 0.1f)
  {
    for (int i = 0; i < updates; ++i)
      crowd.update(dt, nullptr, nullptr);
  }

  const dtCrowdAgent& Agent(int idx) const { return *crowd.getAgent(idx); }

  float DistanceTo(int idx, float x, float z) const
  {
    const float* p = Agent(idx).npos;
    return std::hypot(p[0] - x, p[2] - z);
  }

  bool ok = false;
};
} // namespace DetourTest

#pragma once
// The records the scene queries and the agents share with scripts.
//
// NavMeshHitInfo: what a raycast, a nearest-point or a nearest-edge query
// found. Scripts hold a structure of the same layout.
//
// NavMeshPath: a computed corridor of polygons from a start point to an end
// point, and the mesh's change counter at the time, so that a path made on
// an older mesh can be told apart. A new path is invalid and empty.

#include <cstdint>
#include <limits>
#include "External/Recast/Detour/DetourNavMesh.h"
#include "Runtime/Math/Vector3.h"

struct NavMeshHitInfo
{
  Vector3f position {0, 0, 0};
  Vector3f normal {0, 0, 0};
  float distance = 0;
  int32_t mask = 0;   // flags of the polygon that blocked or was found
  int32_t hit = 0;    // a 32-bit boolean, as scripts see it

  // Nothing found: position and distance +infinity.
  void SetNothingFound()
  {
    const float inf = std::numeric_limits<float>::infinity();
    position = Vector3f(inf, inf, inf);
    normal = Vector3f(0, 0, 0);
    distance = inf;
    mask = 0;
    hit = 0;
  }
};

enum NavMeshPathStatus : int32_t
{
  kPathComplete = 0,
  kPathPartial = 1,
  kPathInvalid = 2
};

struct NavMeshPath
{
  static constexpr int32_t kMaxPolygons = 256;

  uint32_t changeCounter = 0;
  int32_t status = kPathInvalid;
  BrimoDetour::dtPolyRef polygons[kMaxPolygons] = {};
  int32_t polygonCount = 0;   // 0 .. kMaxPolygons
  Vector3f sourcePosition {0, 0, 0};
  Vector3f targetPosition {0, 0, 0};
};

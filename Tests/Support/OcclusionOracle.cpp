/*
 * Computes visible objects by walking rays through the scene in double precision. The eye is first
 * placed in a room, then each pixel centre is unprojected to near and far points that define a
 * ray. Along it every distance is a fraction t, with 0 at the eye and 1 at the far plane, so spans
 * of rooms, objects and doorways compare directly. Only walls stop a ray; objects never hide one
 * another.
 */
#include "Tests/Support/OcclusionOracle.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Clip point to world point, or false.
bool Unproject(const Matrix4x4f& inverse, double x, double y, double z, double out[3])
{
  const double c[4] = {x, y, z, 1.0};
  double r[4];
  for (int row = 0; row < 4; ++row)
  {
    r[row] = 0;
    for (int k = 0; k < 4; ++k)
      r[row] += double(inverse.Get(row, k)) * c[k];
  }
  // With w at zero the point lies at infinity and the divide below has no finite result.
  if (r[3] == 0)
    return false;
  for (int k = 0; k < 3; ++k)
    out[k] = r[k] / r[3];
  return true;
}

// The parameter range in which origin + t·d lies in box, or false.
bool Slabs(const OcclusionSceneBox& box, const double origin[3], const double d[3], double& enter, double& exit)
{
  enter = -std::numeric_limits<double>::infinity();
  exit = std::numeric_limits<double>::infinity();
  for (int k = 0; k < 3; ++k)
  {
    // A ray parallel to this pair of faces is either between them for its whole length or misses
    // the box; dividing here could give 0/0.
    if (d[k] == 0)
    {
      if (origin[k] < box.min[k] || origin[k] > box.max[k])
        return false;
      continue;
    }
    const double a = (box.min[k] - origin[k]) / d[k], b = (box.max[k] - origin[k]) / d[k];
    enter = std::max(enter, std::min(a, b));
    exit = std::min(exit, std::max(a, b));
  }
  return enter <= exit;
}
} // namespace

// Bounds are strict, so a point exactly on a wall is in no room, and an eye there sees nothing.
int32_t OracleRoomAt(const OcclusionScene& scene, const Vector3f& point)
{
  for (uint32_t r = 0; r < scene.rooms.size(); ++r)
  {
    const OcclusionSceneBox& box = scene.rooms[r].box;
    if (point.x > box.min.x && point.x < box.max.x && point.y > box.min.y && point.y < box.max.y && point.z > box.min.z &&
        point.z < box.max.z)
      return int32_t(r);
  }
  return -1;
}

std::vector<uint32_t> OracleVisibleObjects(const OcclusionScene& scene, const Matrix4x4f& worldToClip, const Vector3f& eye,
                                           const std::vector<bool>& openGates, uint32_t grid)
{
  std::vector<uint32_t> seen;
  Matrix4x4f inverse;
  const int32_t start = OracleRoomAt(scene, eye);
  if (start < 0 || !InvertMatrix4x4Full(worldToClip, inverse))
    return seen;
  std::vector<std::vector<uint32_t>> roomObjects(scene.rooms.size());
  for (uint32_t o = 0; o < scene.objects.size(); ++o)
    if (scene.objects[o].room >= 0)
      roomObjects[size_t(scene.objects[o].room)].push_back(o);
  std::vector<std::vector<uint32_t>> roomDoors(scene.rooms.size());
  for (uint32_t d = 0; d < scene.doors.size(); ++d)
  {
    roomDoors[scene.doors[d].roomLow].push_back(d);
    roomDoors[scene.doors[d].roomHigh].push_back(d);
  }
  std::vector<bool> doorOpen(scene.doors.size(), true);
  // Counts gates only, since openGates skips plain doorways. With gates at doors 1 and 3 and
  // openGates {false}, door 1 is shut and door 3 stays open.
  uint32_t gate = 0;
  for (uint32_t d = 0; d < scene.doors.size(); ++d)
    if (scene.doors[d].gate)
      doorOpen[d] = gate < openGates.size() ? openGates[gate++] : (++gate, true);
  std::vector<bool> visible(scene.objects.size(), false);
  const double origin[3] = {eye.x, eye.y, eye.z};
  for (uint32_t i = 0; i < grid; ++i)
  {
    for (uint32_t j = 0; j < grid; ++j)
    {
      // Pixel centres in clip space: with grid 64, i = 0 gives -0.984375 and i = 63 gives
      // 0.984375.
      const double x = (i + 0.5) / grid * 2 - 1, y = (j + 0.5) / grid * 2 - 1;
      double nearPoint[3], farPoint[3];
      if (!Unproject(inverse, x, y, 0, nearPoint) || !Unproject(inverse, x, y, 1, farPoint))
        continue;
      double d[3], length = 0, nearLength = 0;
      for (int k = 0; k < 3; ++k)
      {
        d[k] = farPoint[k] - origin[k];
        length += d[k] * d[k];
        nearLength += (nearPoint[k] - origin[k]) * (nearPoint[k] - origin[k]);
      }
      const double tNear = std::sqrt(nearLength / length);
      uint32_t room = uint32_t(start);
      double tIn = 0;
      // The bound ends the walk even if rooms overlap and lead back into each other.
      for (size_t steps = 0; steps <= scene.rooms.size(); ++steps)
      {
        double enter, tOut;
        Slabs(scene.rooms[room].box, origin, d, enter, tOut);
        for (uint32_t o : roomObjects[room])
        {
          double a, b;
          // The spans of object, room and near-to-far must share a point. Object 0.3 to 0.6 in a
          // room spanning 0.2 to 0.5 overlaps from 0.3 to 0.5, so it is seen.
          if (Slabs(scene.objects[o].box, origin, d, a, b) && std::max({a, tIn, tNear}) <= std::min({b, tOut, 1.0}))
            visible[o] = true;
        }
        if (tOut >= 1.0)
          break;
        // Leave through the face the ray meets first, if a doorway there lets it.
        int axis = 0;
        double best = std::numeric_limits<double>::infinity();
        for (int k = 0; k < 3; ++k)
        {
          if (d[k] == 0)
            continue;
          const double face = d[k] > 0 ? scene.rooms[room].box.max[k] : scene.rooms[room].box.min[k];
          const double t = (face - origin[k]) / d[k];
          // On a tie, at a room's edge, the lower axis wins and only its doorways are tried.
          if (t < best)
          {
            best = t;
            axis = k;
          }
        }
        const double face = d[axis] > 0 ? scene.rooms[room].box.max[axis] : scene.rooms[room].box.min[axis];
        int32_t next = -1;
        for (uint32_t door : roomDoors[room])
        {
          const OcclusionSceneDoor& dr = scene.doors[door];
          const uint32_t other = dr.roomLow == room ? dr.roomHigh : dr.roomLow;
          // The plane is compared exactly, so a door must store the same float as the room's face.
          // Moving up the axis must start from roomLow, moving down from roomHigh.
          if (dr.axis != axis || double(dr.plane) != face || !doorOpen[door] || (d[axis] > 0) != (dr.roomLow == room))
            continue;
          bool inside = true;
          for (int w = 0; w < 2; ++w)
          {
            const int a = (axis + 1 + w) % 3;
            const double p = origin[a] + d[a] * best;
            inside = inside && p >= dr.rectMin[w] && p <= dr.rectMax[w];
          }
          if (inside)
            next = int32_t(other);
        }
        if (next < 0)
          break;
        room = uint32_t(next);
        tIn = best;
      }
    }
  }
  for (uint32_t o = 0; o < visible.size(); ++o)
    if (visible[o])
      seen.push_back(o);
  return seen;
}

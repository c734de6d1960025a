/*
 * Makes small scenes and cameras whose geometry can be worked out by hand. The scene makers take a
 * generated row of rooms along x and tile it anew, keeping each room's tile index in step with the
 * tile boxes. The camera makers build on one another: a matrix, a camera from it, and the internal
 * form built from that camera.
 */
#include "Tests/External/Occlusion/OcclusionTestScenes.h"

#include <cmath>

OcclusionScene MakeThreeTileScene()
{
  OcclusionScene scene = MakeRoomsInARow(32, 4, true);
  // Tiles 2 and 3 of the row become one compressed tile of [16,24] and one of
  // [24,32] with explicit splits: move the rooms 24..31 into tile 2.
  scene.tiles.resize(3);
  scene.tiles[0].box = {Vector3f(0, 0, 0), Vector3f(16, 1, 1)};
  scene.tiles[1].box = {Vector3f(16, 0, 0), Vector3f(24, 1, 1)};
  scene.tiles[2].box = {Vector3f(24, 0, 0), Vector3f(32, 1, 1)};
  // Room r spans x from r to r + 1, so its index must follow the boxes above: room 15 goes to tile
  // 0, room 16 to tile 1, room 24 to tile 2.
  for (uint32_t r = 0; r < scene.rooms.size(); ++r)
    scene.rooms[r].tile = r < 16 ? 0 : (r < 24 ? 1 : 2);
  OcclusionSceneTile& packed = scene.tiles[1];
  packed.compressed = true;
  packed.candidates = true;
  packed.viewCellRows = true;
  packed.groupLog2 = 2;
  packed.runUnit = 3;
  packed.gridCounts[0] = 4;
  packed.gridCounts[1] = 2;
  packed.gridCounts[2] = 3;
  packed.maxDepth = 2; // leaves two rooms wide: split leaves
  scene.tiles[2].explicitSplits = true;
  OcclusionSceneObject loose;
  // Starts at y = 1, where the tiles end, so the object lies in no room.
  loose.box = {Vector3f(1, 1, 1), Vector3f(2, 2, 2)};
  loose.sceneIndex = 999;
  scene.objects.push_back(loose);
  return scene;
}

OcclusionScene MakeLeafToTileScene()
{
  OcclusionScene scene = MakeRoomsInARow(4, 1, true);
  // Ends at x = 3, which leaves room 3 to the second tile.
  scene.tiles[0].box = {Vector3f(0, 0, 0), Vector3f(3, 1, 1)};
  scene.tiles[0].compressed = true;
  scene.tiles[0].maxDepth = 2;
  OcclusionSceneTile second;
  second.box = {Vector3f(3, 0, 0), Vector3f(4, 1, 1)};
  second.tag = 7;
  scene.tiles.push_back(second);
  scene.rooms[3].tile = 1;
  return scene;
}

Matrix4x4f MakeOcclusionViewProjection(const Vector3f& eye, float yaw, float pitch, float cotangent, float zNear, float zFar)
{
  // A positive pitch turns the view down, since forward y is -sin(pitch).
  const float cy = std::cos(yaw), sy = std::sin(yaw), cp = std::cos(pitch), sp = std::sin(pitch);
  // View axes in world space: right, up, forward.
  const float right[3] = {cy, 0, -sy};
  const float up[3] = {sy * sp, cp, cy * sp};
  const float forward[3] = {sy * cp, -sp, cy * cp};
  const float* axes[3] = {right, up, forward};
  const float position[3] = {eye.x, eye.y, eye.z};
  Matrix4x4f view;
  view.SetIdentity();
  for (int r = 0; r < 3; ++r)
  {
    float t = 0;
    for (int c = 0; c < 3; ++c)
    {
      view.Get(r, c) = axes[r][c];
      // Minus the eye's position along the axis, so the eye itself lands on the view origin.
      t -= axes[r][c] * position[c];
    }
    view.Get(r, 3) = t;
  }
  Matrix4x4f projection;
  projection.SetZero();
  projection.Get(0, 0) = cotangent;
  projection.Get(1, 1) = cotangent;
  // Clip z is (z - zNear) * depthScale and w is z, so depth runs from 0 at zNear to 1 at zFar;
  // with scale 1 it stays below 1 at any distance.
  const float depthScale = zFar > 0 ? zFar / (zFar - zNear) : 1.0f;
  projection.Get(2, 2) = depthScale;
  projection.Get(2, 3) = -zNear * depthScale;
  projection.Get(3, 2) = 1.0f;
  Matrix4x4f result;
  MultiplyMatrices4x4(projection, view, result);
  return result;
}

OcclusionCamera MakeOcclusionCamera(const Matrix4x4f& worldToClip, const Vector3f& eye,
                                    const std::vector<std::array<float, 4>>& extraPlanes)
{
  OcclusionCamera camera;
  camera.Init();
  // SetPlanes takes rows of four floats, so the planes are laid end to end.
  std::vector<float> planes;
  for (const auto& plane : extraPlanes)
    planes.insert(planes.end(), plane.begin(), plane.end());
  camera.SetPlanes(reinterpret_cast<const float(*)[4]>(planes.data()), int32_t(extraPlanes.size()));
  camera.SetMatrix(worldToClip, eye);
  return camera;
}

OcclusionInternalCamera MakeInternalCamera(const Matrix4x4f& worldToClip, const Vector3f& eye,
                                           const std::vector<std::array<float, 4>>& extraPlanes)
{
  OcclusionInternalCamera internal;
  internal.Build(MakeOcclusionCamera(worldToClip, eye, extraPlanes));
  return internal;
}

#pragma once
// The geometry of the built-in primitive meshes, made by the resources tool:
// positions, outward normals, UVs and tangents (w the bitangent's sign), and
// triangles wound clockwise seen from outside, the front faces' winding.
//
//   cube      edge 1, centred; each face its own four vertices, UVs 0..1
//   sphere    radius 0.5, 24 segments round, 16 rings from pole to pole
//   cylinder  radius 0.5, from y -1 to 1, 24 segments, capped
//   capsule   radius 0.5, from y -1 to 1: a tube of height 1 between
//             two hemispheres
//   plane     10 x 10 in the xz plane facing +y, 10 x 10 quads

#include <cstdint>
#include <vector>
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

struct PrimitiveGeometry
{
  std::vector<Vector3f> positions;
  std::vector<Vector3f> normals;
  std::vector<Vector2f> uv;
  std::vector<Vector4f> tangents;
  std::vector<uint32_t> indices;
};

enum BuiltinPrimitiveShape : int32_t
{
  kShapeCube,
  kShapeSphere,
  kShapeCylinder,
  kShapeCapsule,
  kShapePlane
};

PrimitiveGeometry MakePrimitiveGeometry(BuiltinPrimitiveShape shape);

#include "Tools/BuiltinResources/BuiltinPrimitives.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float kPi = 3.14159265358979f;
constexpr int32_t kSegments = 24;
constexpr int32_t kRings = 16;
constexpr float kRadius = 0.5f;

uint32_t AddVertex(PrimitiveGeometry& geometry, const Vector3f& position, const Vector3f& normal, const Vector2f& uv)
{
  geometry.positions.push_back(position);
  geometry.normals.push_back(normal);
  geometry.uv.push_back(uv);
  return uint32_t(geometry.positions.size() - 1);
}

// A triangle turned, where needed, so that it is clockwise seen from the
// side its normals face (its face normal then points along them).
void AddTriangle(PrimitiveGeometry& geometry, uint32_t a, uint32_t b, uint32_t c)
{
  const std::vector<Vector3f>& p = geometry.positions;
  const std::vector<Vector3f>& n = geometry.normals;
  const Vector3f face = Cross(p[b] - p[a], p[c] - p[a]);
  if (Dot(face, n[a] + n[b] + n[c]) < 0.0f)
    std::swap(b, c);
  geometry.indices.insert(geometry.indices.end(), {a, b, c});
}

// Quad a b c d in order round its edge.
void AddQuad(PrimitiveGeometry& geometry, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
  AddTriangle(geometry, a, b, c);
  AddTriangle(geometry, a, c, d);
}

// A grid of (columns + 1) x (rows + 1) vertices from place(u, v), u and v
// running 0..1; its quads join neighbours. Rows of zero length (the poles)
// give no triangles.
template<class Place>
void AddGrid(PrimitiveGeometry& geometry, int32_t columns, int32_t rows, Place place)
{
  const uint32_t base = uint32_t(geometry.positions.size());
  for (int32_t row = 0; row <= rows; ++row)
  {
    for (int32_t column = 0; column <= columns; ++column)
    {
      const float u = float(column) / float(columns);
      const float v = float(row) / float(rows);
      Vector3f position, normal;
      place(u, v, position, normal);
      AddVertex(geometry, position, normal, Vector2f(u, v));
    }
  }
  const uint32_t stride = uint32_t(columns + 1);
  for (int32_t row = 0; row < rows; ++row)
  {
    for (int32_t column = 0; column < columns; ++column)
    {
      const uint32_t a = base + uint32_t(row) * stride + uint32_t(column);
      const uint32_t b = a + 1, c = a + stride + 1, d = a + stride;
      const std::vector<Vector3f>& p = geometry.positions;
      if (SqrMagnitude(p[b] - p[a]) > 1e-12f)
        AddTriangle(geometry, a, b, c);
      if (SqrMagnitude(p[c] - p[d]) > 1e-12f)
        AddTriangle(geometry, a, c, d);
    }
  }
}

// A disc of the radius at height y facing along the normal's y, UVs mapped
// from x and z.
void AddCap(PrimitiveGeometry& geometry, float y, float facing)
{
  const Vector3f normal(0, facing, 0);
  const uint32_t centre = AddVertex(geometry, Vector3f(0, y, 0), normal, Vector2f(0.5f, 0.5f));
  const uint32_t first = uint32_t(geometry.positions.size());
  for (int32_t i = 0; i <= kSegments; ++i)
  {
    const float angle = 2.0f * kPi * float(i) / float(kSegments);
    const float x = std::cos(angle), z = std::sin(angle);
    AddVertex(geometry, Vector3f(x * kRadius, y, z * kRadius), normal, Vector2f(0.5f + 0.5f * x, 0.5f + 0.5f * z));
  }
  for (int32_t i = 0; i < kSegments; ++i)
    AddTriangle(geometry, centre, first + uint32_t(i), first + uint32_t(i) + 1);
}

// A point on a sphere of the radius at longitude u and latitude v (0 the
// south pole), around centre.
void SpherePoint(float u, float v, const Vector3f& centre, Vector3f& position, Vector3f& normal)
{
  const float longitude = 2.0f * kPi * u;
  const float latitude = kPi * (v - 0.5f);
  normal = Vector3f(std::cos(latitude) * std::cos(longitude), std::sin(latitude), std::cos(latitude) * std::sin(longitude));
  position = centre + normal * kRadius;
}

void MakeCube(PrimitiveGeometry& geometry)
{
  const Vector3f axes[3] = {Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
  for (int32_t axis = 0; axis < 3; ++axis)
  {
    for (float sign : {1.0f, -1.0f})
    {
      const Vector3f n = axes[axis] * sign;
      const Vector3f u = axes[(axis + 1) % 3] * 0.5f;
      const Vector3f v = Cross(n, u);
      const Vector3f centre = n * 0.5f;
      const uint32_t a = AddVertex(geometry, centre - u - v, n, Vector2f(0, 0));
      const uint32_t b = AddVertex(geometry, centre + u - v, n, Vector2f(1, 0));
      const uint32_t c = AddVertex(geometry, centre + u + v, n, Vector2f(1, 1));
      const uint32_t d = AddVertex(geometry, centre - u + v, n, Vector2f(0, 1));
      AddQuad(geometry, a, b, c, d);
    }
  }
}

void MakeCylinder(PrimitiveGeometry& geometry)
{
  AddGrid(geometry, kSegments, 1, [](float u, float v, Vector3f& position, Vector3f& normal) {
    const float angle = 2.0f * kPi * u;
    normal = Vector3f(std::cos(angle), 0, std::sin(angle));
    position = Vector3f(normal.x * kRadius, -1.0f + 2.0f * v, normal.z * kRadius);
  });
  AddCap(geometry, 1.0f, 1.0f);
  AddCap(geometry, -1.0f, -1.0f);
}

void MakeCapsule(PrimitiveGeometry& geometry)
{
  // Rings of a sphere split at its equator, each half moved half a unit
  // out along y; the texture's v then follows the height.
  AddGrid(geometry, kSegments, kRings + 1, [](float u, float v, Vector3f& position, Vector3f& normal) {
    const int32_t row = int32_t(std::lround(v * float(kRings + 1)));
    const bool upper = row > kRings / 2;
    const float sphereV = float(upper ? row - 1 : row) / float(kRings);
    SpherePoint(u, sphereV, Vector3f(0, upper ? 0.5f : -0.5f, 0), position, normal);
  });
  for (size_t i = 0; i < geometry.positions.size(); ++i)
    geometry.uv[i].y = (geometry.positions[i].y + 1.0f) * 0.5f;
}

void MakeSphere(PrimitiveGeometry& geometry)
{
  AddGrid(geometry, kSegments, kRings, [](float u, float v, Vector3f& position, Vector3f& normal) {
    SpherePoint(u, v, Vector3f(0, 0, 0), position, normal);
  });
}

void MakePlane(PrimitiveGeometry& geometry)
{
  AddGrid(geometry, 10, 10, [](float u, float v, Vector3f& position, Vector3f& normal) {
    normal = Vector3f(0, 1, 0);
    position = Vector3f(-5.0f + 10.0f * u, 0, -5.0f + 10.0f * v);
  });
}

// Per-vertex tangents along the direction of increasing u, from each
// triangle's UV gradient, made orthogonal to the normal; w is the sign
// that makes Cross(normal, tangent) * w run along increasing v.
void ComputeTangents(PrimitiveGeometry& geometry)
{
  const size_t count = geometry.positions.size();
  std::vector<Vector3f> alongU(count, Vector3f(0, 0, 0)), alongV(count, Vector3f(0, 0, 0));
  for (size_t i = 0; i + 2 < geometry.indices.size(); i += 3)
  {
    const uint32_t a = geometry.indices[i], b = geometry.indices[i + 1], c = geometry.indices[i + 2];
    const Vector3f e1 = geometry.positions[b] - geometry.positions[a];
    const Vector3f e2 = geometry.positions[c] - geometry.positions[a];
    const Vector2f t1 = geometry.uv[b] - geometry.uv[a];
    const Vector2f t2 = geometry.uv[c] - geometry.uv[a];
    const float det = t1.x * t2.y - t2.x * t1.y;
    if (std::fabs(det) < 1e-12f)
      continue;
    const float r = 1.0f / det;
    const Vector3f u = (e1 * t2.y - e2 * t1.y) * r;
    const Vector3f v = (e2 * t1.x - e1 * t2.x) * r;
    for (uint32_t vertex : {a, b, c})
    {
      alongU[vertex] += u;
      alongV[vertex] += v;
    }
  }
  geometry.tangents.resize(count);
  for (size_t i = 0; i < count; ++i)
  {
    const Vector3f& n = geometry.normals[i];
    Vector3f t = alongU[i] - n * Dot(n, alongU[i]);
    if (SqrMagnitude(t) < 1e-12f)
    {
      // No gradient (a pole): any direction across the normal.
      t = std::fabs(n.y) < 0.9f ? Cross(n, Vector3f(0, 1, 0)) : Cross(n, Vector3f(1, 0, 0));
    }
    t = Normalize(t);
    const float w = Dot(Cross(n, t), alongV[i]) < 0.0f ? -1.0f : 1.0f;
    geometry.tangents[i] = Vector4f(t, w);
  }
}
}

PrimitiveGeometry MakePrimitiveGeometry(BuiltinPrimitiveShape shape)
{
  PrimitiveGeometry geometry;
  switch (shape)
  {
  case kShapeCube: MakeCube(geometry); break;
  case kShapeSphere: MakeSphere(geometry); break;
  case kShapeCylinder: MakeCylinder(geometry); break;
  case kShapeCapsule: MakeCapsule(geometry); break;
  case kShapePlane: MakePlane(geometry); break;
  }
  ComputeTangents(geometry);
  return geometry;
}

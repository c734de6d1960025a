/*
 * Places new particles on a primitive shape or a mesh and turns their velocity to match. Start
 * picks StartMesh or StartPrimitive; both work out a local position and direction per particle and
 * hand them to ApplyShape, which adds them to what InitialModule's Start has already written, so
 * that must run first. Mesh placement depends on SetMesh having cached the mesh pointer and built
 * the triangle table, whose areas and total PickTriangle uses for weighted draws. Every random
 * choice comes from the module's one generator, so the number and order of draws decide the
 * result.
 */
#include "Runtime/Graphics/ParticleSystem/Modules/ShapeModule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "Runtime/Graphics/ParticleSystem/Modules/InitialModule.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemParticles.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"
#include "Runtime/Math/FloatConversion.h"

namespace
{
// Below this squared length a mesh particle's rotation axis is taken from
// the next candidate.
constexpr float kMinAxisSqrLength = 0.01f;

// Barycentric coordinates on one edge of the triangle, the edge chosen with
// equal chance: the coordinate of the vertex opposite it goes half to each
// of the other two.
Vector3f RandomBarycentricCoordOnEdge(Xorshift128& random)
{
  // Halving the dropped weight keeps the sum at 1: weights (0.2, 0.3, 0.5) with the first corner
  // dropped become (0, 0.4, 0.6).
  const Vector3f b = RandomBarycentricCoord(random);
  switch (RandomRange(random, 0, 3))
  {
    case 0:
      return Vector3f(0.0f, b.y + b.x * 0.5f, b.z + b.x * 0.5f);
    case 1:
      return Vector3f(b.x + b.y * 0.5f, 0.0f, b.z + b.y * 0.5f);
    default:
      return Vector3f(b.x + b.z * 0.5f, b.y + b.z * 0.5f, 0.0f);
  }
}

// The three values of a mesh channel blended by barycentric weights.
template<class T>
T BlendCorners(const T& a, const T& b, const T& c, const Vector3f& weights)
{
  return a * weights.x + b * weights.y + c * weights.z;
}
}

ShapeModule::ShapeModule()
  : ParticleSystemModule(true), type(kShapeCone), radius(1.0f), angle(25.0f), boxX(1.0f), boxY(1.0f), boxZ(1.0f),
    placementMode(kPlacementVertex), randomDirection(false), m_MeshRef(nullptr), m_Triangles(kMemParticles),
    m_TotalArea(0.0f)
{
}

ShapeModule::~ShapeModule()
{
  // Leaves the mesh's user list so that the mesh holds no link to a node that is being destroyed.
  m_MeshUserNode.RemoveFromList();
}

void ShapeModule::CheckConsistency()
{
  // The type is clamped first because the branches below rely on it: the comparison with
  // kShapeHemisphereShell covers the four round shapes by their numeric order, and the last else
  // can then mean nothing but a mesh.
  ClampWithNaNLow<int32_t>(type, kShapeSphere, kShapeMesh);
  if (type <= kShapeHemisphereShell)
    RaiseToAtLeast(radius, 0.01f);
  else if (type == kShapeCone)
  {
    ClampWithNaNLow(angle, 0.0f, 90.0f);
    RaiseToAtLeast(radius, 0.0f);
  }
  else if (type == kShapeBox)
  {
    RaiseToAtLeast(boxX, 0.0f);
    RaiseToAtLeast(boxY, 0.0f);
    RaiseToAtLeast(boxZ, 0.0f);
  }
  else
    ClampWithNaNLow<int32_t>(placementMode, kPlacementVertex, kPlacementTriangle);
}

void ShapeModule::AwakeFromLoad(Object& system, const ParticleSystemReadOnlyState& roState)
{
  // The mesh is bound here, on load, so that the update job can use the cached pointer and the
  // finished table.
  SetMesh(system);
  random.SetSeed(roState.randomSeed != 0 ? roState.randomSeed : NextShapeModuleSeed());
}

void ShapeModule::SetMesh(Object& system)
{
  // The node must leave the old mesh's list before it joins another, and it leaves even when the
  // new mesh is null.
  m_MeshUserNode.RemoveFromList();
  m_MeshUserNode.SetData(&system);
  Mesh* mesh = m_Mesh;
  // Placement reads this plain pointer instead of resolving m_Mesh again; OnMeshDeleted clears it
  // when the mesh goes away.
  m_MeshRef = mesh;
  if (mesh != nullptr)
    mesh->AddObjectUser(m_MeshUserNode);
  BuildTriangleTable();
}

void ShapeModule::BuildTriangleTable()
{
  if (m_MeshRef == nullptr)
    return;
  // Cleared before the mesh is examined, so a mesh without submeshes, vertices or positions ends
  // with an empty table and a total of 0.
  m_Triangles.clear();
  m_TotalArea = 0.0f;
  const Mesh& mesh = *m_MeshRef;
  const uint32_t vertexCount = mesh.GetVertexCount();
  StrideIterator<const Vector3f> positions = mesh.GetVertexBegin();
  if (mesh.GetSubMeshCount() == 0 || vertexCount == 0 || positions.GetPointer() == nullptr)
    return;
  dynamic_array<uint32_t> indices(kMemTempAlloc);
  mesh.GetTriangles(indices, 0);
  // Whole triangles only: 10 indices give 3 triangles, and the last index is ignored.
  const size_t triangleCount = indices.size() / 3;
  m_Triangles.reserve(triangleCount);
  for (size_t t = 0; t < triangleCount; ++t)
  {
    const uint32_t* corner = &indices[t * 3];
    // A skipped triangle adds nothing to the total either, so the total stays the sum of the areas
    // in the table.
    if (corner[0] >= vertexCount || corner[1] >= vertexCount || corner[2] >= vertexCount)
      continue;
    const Vector3f& a = positions[corner[0]];
    const Vector3f& b = positions[corner[1]];
    const Vector3f& c = positions[corner[2]];
    MeshTriangle triangle;
    // The cross product's length is the parallelogram's area, hence the half: a right triangle
    // with legs 3 and 4 gives 0.5 · 12 = 6. A degenerate triangle stays in the table with area 0.
    triangle.area = 0.5f * Magnitude(Cross(b - a, c - a));
    for (int k = 0; k < 3; ++k)
      triangle.indices[k] = static_cast<uint16_t>(corner[k]);
    m_Triangles.push_back(triangle);
    m_TotalArea += triangle.area;
  }
  // Largest first, so that most area walks end early.
  std::sort(m_Triangles.begin(), m_Triangles.end(),
            [](const MeshTriangle& l, const MeshTriangle& r) { return l.area > r.area; });
}

void ShapeModule::Start(const ParticleSystemReadOnlyState&, const ParticleSystemState& state,
                        ParticleSystemParticles& particles, const Matrix4x4f& emitMatrix, size_t first, float)
{
  if (type == kShapeMesh)
    StartMesh(state, particles, emitMatrix, first);
  else
    StartPrimitive(state, particles, emitMatrix, first);
}

void ShapeModule::StartPrimitive(const ParticleSystemState& state, ParticleSystemParticles& particles,
                                 const Matrix4x4f& emitMatrix, size_t first)
{
  const size_t count = particles.array_size();
  // Degrees to radians: 90 becomes 90 / 360 · 2π, about 1.571.
  const float coneAngle = angle / 360.0f * 2.0f * kPI;
  const float sinAngle = std::sin(coneAngle), cosAngle = std::cos(coneAngle);
  const Vector3f halfBox = Vector3f(boxX, boxY, boxZ) * 0.5f;
  for (size_t i = first; i < count; ++i)
  {
    Vector3f p, d;
    switch (type)
    {
      case kShapeSphere:
        // Position doubles as direction, so particles head away from the centre. Its length does
        // not affect the speed, since ApplyShape normalises it.
        p = d = RandomPointInsideUnitSphere(random) * radius;
        break;
      case kShapeSphereShell:
        p = d = RandomUnitVector(random) * radius;
        break;
      case kShapeHemisphere:
        p = RandomPointInsideUnitSphere(random) * radius;
        // Mirrors the lower half up instead of drawing again, which keeps the draws per particle
        // the same as for the full sphere.
        p.z = std::fabs(p.z);
        d = p;
        break;
      case kShapeHemisphereShell:
        p = RandomUnitVector(random) * radius;
        p.z = std::fabs(p.z);
        d = p;
        break;
      case kShapeCone:
      {
        const Vector2f base = RandomPointInsideUnitCircle(random);
        // A second, independent draw: where a particle starts on the base disc does not decide
        // which way it leans.
        const Vector2f spread = RandomPointInsideUnitCircle(random);
        p = Vector3f(base.x * radius, base.y * radius, 0.0f);
        // With angle 30 a spread of (1, 0) gives (0.5, 0, 0.866), exactly 30 degrees off the z
        // axis; a spread nearer the centre leans less, and angle 0 sends everything straight along
        // z.
        d = Vector3f(spread.x * sinAngle, spread.y * sinAngle, cosAngle);
        break;
      }
      // Handles the box, as Start sends the mesh type to StartMesh.
      default:
        p = RandomPointInsideBox(random, halfBox);
        d = Vector3f::zAxis;
        break;
    }
    ApplyShape(emitMatrix, state.emitterScale, particles, i, p, d);
  }
}

// With areas 5, 3 and 2, a draw of 6 passes the first triangle (sum 5) and stops at the second
// (sum 8), so larger triangles are hit in proportion to their area. The fallback covers a running
// sum that rounding leaves just short of x. The table must not be empty; StartMesh checks that
// before calling.
const ShapeModule::MeshTriangle& ShapeModule::PickTriangle(float x) const
{
  float sum = 0.0f;
  for (const MeshTriangle& triangle : m_Triangles)
  {
    sum += triangle.area;
    if (sum >= x)
      return triangle;
  }
  return m_Triangles[0];
}

void ShapeModule::StartMesh(const ParticleSystemState& state, ParticleSystemParticles& particles,
                            const Matrix4x4f& emitMatrix, size_t first)
{
  // This and the next two early returns leave the particles with the position, velocity and colour
  // they already have.
  if (m_MeshRef == nullptr)
    return;
  const Mesh& mesh = *m_MeshRef;
  const uint32_t vertexCount = mesh.GetVertexCount();
  const StrideIterator<const Vector3f> positions = mesh.GetVertexBegin();
  if (vertexCount == 0 || positions.GetPointer() == nullptr)
    return;
  // Vertex placement draws straight from the vertices and needs no table.
  if (placementMode != kPlacementVertex && m_Triangles.empty())
    return;
  const StrideIterator<const Vector3f> normals = mesh.GetNormalBegin();
  const StrideIterator<const ColorRGBA32> colors = mesh.GetColorBegin();
  const bool hasNormals = normals.GetPointer() != nullptr;
  const bool hasColors = colors.GetPointer() != nullptr;
  const ColorRGBA32 white(255, 255, 255, 255);
  // Vertex draws are ints; a mesh past that many vertices draws from the first ones.
  const int32_t drawableVertices =
    static_cast<int32_t>(std::min<uint32_t>(vertexCount, uint32_t(std::numeric_limits<int32_t>::max())));
  const size_t count = particles.array_size();
  for (size_t i = first; i < count; ++i)
  {
    // Without normals n stays zero, and ApplyShape then gives the particle zero velocity unless
    // randomDirection replaces the direction.
    Vector3f p, n = Vector3f::zero;
    ColorRGBA32 color = white;
    if (placementMode == kPlacementVertex)
    {
      const int32_t k = RandomRange(random, 0, drawableVertices);
      p = positions[k];
      if (hasNormals)
        n = normals[k];
      if (hasColors)
        color = colors[k];
    }
    else
    {
      const MeshTriangle& triangle = PickTriangle(random.RangedFloat(0.0f, m_TotalArea));
      const Vector3f weights =
        placementMode == kPlacementEdge ? RandomBarycentricCoordOnEdge(random) : RandomBarycentricCoord(random);
      const uint16_t* v = triangle.indices;
      p = BlendCorners(positions[v[0]], positions[v[1]], positions[v[2]], weights);
      if (hasNormals)
        n = BlendCorners(normals[v[0]], normals[v[1]], normals[v[2]], weights);
      // Blended as floats and converted once at the end, so that the corners are not rounded to
      // bytes one by one.
      if (hasColors)
        color = ColorRGBA32(BlendCorners(colors[v[0]].ToColorRGBAf(), colors[v[1]].ToColorRGBAf(),
                                         colors[v[2]].ToColorRGBAf(), weights));
    }
    p = Scale(p, state.emitterScale);
    ApplyShape(emitMatrix, state.emitterScale, particles, i, p, n);
    // Tints the start colour rather than replacing it; white, used for a mesh without colours,
    // leaves it as it was.
    particles.color[i] = MultiplyColorRGBA32(particles.color[i], color);
  }
}

void ShapeModule::ApplyShape(const Matrix4x4f& emitMatrix, const Vector3f& emitterScale,
                             ParticleSystemParticles& particles, size_t i, const Vector3f& p, Vector3f d)
{
  // Takes extra draws from the generator, so switching randomDirection also changes where the
  // following particles are placed.
  if (randomDirection)
    d = RandomUnitVector(random);
  d = NormalizeSafe(d);
  // The speed has to be read before the next line overwrites the velocity it comes from.
  const float speed = Magnitude(particles.velocity[i]);
  particles.velocity[i] = emitMatrix.MultiplyVector3(d * speed);
  const Vector3f rotated = emitMatrix.MultiplyVector3(p);
  particles.position[i] = Scale(particles.position[i] + rotated, emitterScale);
  if (!particles.UsesAxisOfRotation())
    return;
  // For a unit d the length of this cross product is the sine of its angle to z, so the 0.01 limit
  // on the square rejects directions within about 5.7 degrees of the z axis.
  Vector3f axis = Cross(-d, Vector3f::zAxis);
  if (SqrMagnitude(axis) <= kMinAxisSqrLength)
    axis = Cross(-rotated, Vector3f::zAxis);
  // The offset may also be short or lie along z, for instance at a cone's tip; the fixed y axis
  // then guarantees a usable length for Normalize.
  if (SqrMagnitude(axis) <= kMinAxisSqrLength)
    axis = Vector3f::yAxis;
  particles.axisOfRotation[i] = Normalize(axis);
}

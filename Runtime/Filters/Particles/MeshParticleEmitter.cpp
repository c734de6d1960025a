/*
 * Starts particles on the surface of a mesh's first submesh. SetupParticles gathers the matrices
 * and mesh pointers into one Placement, then picks vertices in turn, random vertices, or random
 * points on a triangle list or strip. The chosen point and normal end in InitFromSurfacePoint,
 * which sets position, velocity and look. New particles that could not be placed are cut from the
 * array at the end.
 */
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"

#include <algorithm>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
constexpr int32_t kMeshEmitterRandomState = 4;

Xorshift128& MeshEmitterRandom() { return GetSharedRandomState(kMeshEmitterRandomState); }

// last is the index of the triangle's third corner and must be at least 2. A repeated corner, such
// as 4, 4, 7, leaves a triangle without area.
bool IsDegenerateEmitterStripTriangle(const uint16_t* indices, uint32_t last)
{
  const uint16_t a = indices[last - 2], b = indices[last - 1], c = indices[last];
  return a == b || b == c || a == c;
}

bool EmitterStripHasTriangle(const uint16_t* indices, uint32_t indexCount)
{
  for (uint32_t m = 2; m < indexCount; ++m)
    if (!IsDegenerateEmitterStripTriangle(indices, m))
      return true;
  return false;
}

// Callers pass the same corners and weights for positions and normals, so the normal belongs to
// the chosen point.
Vector3f MeshEmitterBarycentric(const StrideIterator<const Vector3f>& channel, const uint16_t* corners, const Vector3f& w)
{
  return w.x * channel[corners[0]] + w.y * channel[corners[1]] + w.z * channel[corners[2]];
}
}

void MeshParticleEmitter::Reset()
{
  Super::Reset();
  interpolateTriangles = false;
  systematic = false;
  minNormalVelocity = 0.0f;
  maxNormalVelocity = 0.0f;
}

void MeshParticleEmitter::SetupParticles(ParticleArray& particles, const Vector3f& baseVelocity,
                                         const Matrix3x3f& emitterRotation, uint32_t firstIndex)
{
  // Counts the particles that are really set up, starting after those already alive.
  size_t kept = firstIndex;
  Mesh* mesh = m_Mesh;
  const uint16_t* indices = mesh != nullptr && mesh->GetSubMeshCount() != 0 ? mesh->GetSubMeshIndexPointer(0) : nullptr;
  if (indices != nullptr && mesh->GetSubMesh(0).indexCount != 0)
  {
    const SubMesh& subMesh = mesh->GetSubMesh(0);
    Placement placement;
    placement.baseVelocity = baseVelocity;
    placement.rotation = emitterRotation;
    placement.deltaTime = FrameDeltaTime();
    GameObject* gameObject = GetGameObjectPtr();
    Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
    if (transform != nullptr)
      transform->CalculateWorldScaleMatrix(placement.scale);
    else
      placement.scale.SetIdentity();
    placement.normalMatrix = emitterRotation;
    placement.normalMatrix *= Matrix3x3f(placement.scale);
    // The inverse transpose keeps normals at right angles to the surface under uneven scale: with
    // scale (2, 1, 1) and no rotation, normal (1, 1, 0) becomes (0.5, 1, 0) before normalising.
    placement.normalMatrix.InvertTranspose();
    placement.vertices = mesh->GetVertexBegin();
    placement.normals = mesh->GetNormalBegin();
    placement.indices = indices;
    // A mesh without positions counts as having no vertices, which keeps the branches below from
    // reading a null channel.
    const uint32_t vertexCount = placement.vertices.GetPointer() != nullptr ? mesh->GetVertexCount() : 0;

    if (systematic || !interpolateTriangles)
    {
      for (size_t i = firstIndex; vertexCount != 0 && i < particles.size(); ++i)
      {
        uint32_t vertex;
        if (systematic)
        {
          // The index outlives this call, and the mesh may have changed to a smaller one: a stored
          // 10 with 8 vertices starts again at 0. The unsigned cast sends a negative index the
          // same way.
          if (uint32_t(m_SystematicIndex) >= vertexCount)
            m_SystematicIndex = 0;
          vertex = uint32_t(m_SystematicIndex);
          m_SystematicIndex = vertex + 1 == vertexCount ? 0 : int32_t(vertex + 1);
        }
        else
          vertex = uint32_t(RandomRange(MeshEmitterRandom(), 0, int32_t(vertexCount)));
        InitFromVertex(vertex, particles[kept], placement);
        m_PrivateInfo.bounds.Encapsulate(particles[kept++].position);
      }
    }
    else if (subMesh.isTriStrip != 0)
    {
      // For a strip, count holds indices; in the triangle list branch below it holds triangles.
      placement.count = subMesh.indexCount;
      // A strip of degenerate triangles only has nowhere to place a particle.
      if (vertexCount != 0 && EmitterStripHasTriangle(indices, placement.count))
      {
        for (size_t i = firstIndex; i < particles.size(); ++i)
        {
          InitFromStrip(particles[kept], placement);
          m_PrivateInfo.bounds.Encapsulate(particles[kept++].position);
        }
      }
    }
    else
    {
      // Takes the smaller count so that each picked triangle has its three corners inside the
      // index list: 10 indices hold 3 triangles even if triangleCount says 4.
      placement.count = std::min(subMesh.triangleCount, subMesh.indexCount / 3);
      for (size_t i = firstIndex; vertexCount != 0 && placement.count != 0 && i < particles.size(); ++i)
      {
        InitFromTriangle(particles[kept], placement);
        m_PrivateInfo.bounds.Encapsulate(particles[kept++].position);
      }
    }
  }
  // Drops the uninitialised tail. If nothing could be placed, kept is still firstIndex and only
  // the older particles remain.
  particles.resize_uninitialized(kept);
}

void MeshParticleEmitter::InitFromVertex(uint32_t index, Particle& particle, const Placement& placement)
{
  InitParticleEnergy(MeshEmitterRandom(), particle, placement.deltaTime);
  const Vector3f normal = placement.normals.GetPointer() != nullptr ? placement.normals[index] : Vector3f::zero;
  InitFromSurfacePoint(particle, placement, placement.vertices[index], normal);
}

void MeshParticleEmitter::InitFromTriangle(Particle& particle, const Placement& placement)
{
  Xorshift128& random = MeshEmitterRandom();
  InitParticleEnergy(random, particle, placement.deltaTime);
  // The pick is by number and ignores area, so a small triangle is as likely as a large one.
  const uint32_t triangle = uint32_t(RandomRange(random, 0, int32_t(placement.count)));
  const uint16_t* corners = placement.indices + 3 * size_t(triangle);
  const Vector3f weights = RandomBarycentricCoord(random);
  const Vector3f point = MeshEmitterBarycentric(placement.vertices, corners, weights);
  const Vector3f normal =
    placement.normals.GetPointer() != nullptr ? MeshEmitterBarycentric(placement.normals, corners, weights) : Vector3f::zero;
  InitFromSurfacePoint(particle, placement, point, normal);
}

void MeshParticleEmitter::InitFromStrip(Particle& particle, const Placement& placement)
{
  Xorshift128& random = MeshEmitterRandom();
  InitParticleEnergy(random, particle, placement.deltaTime);
  const int32_t indexCount = int32_t(placement.count);
  // m names the last corner of a triangle, so it starts at 2 and m - 2 stays a valid index.
  uint32_t m = uint32_t(RandomRange(random, 2, indexCount));
  // The strip holds a triangle that is not degenerate (checked by the caller).
  while (IsDegenerateEmitterStripTriangle(placement.indices, m))
  {
    // Draws again, then walks forward to the next usable triangle. In the strip 0 1 2 2 3 3 4 5, a
    // draw of 4 moves on to 7, the triangle 3 4 5. If the walk ends on a degenerate last triangle,
    // the outer loop draws once more; without one usable triangle it would not end.
    m = uint32_t(RandomRange(random, 2, indexCount));
    while (IsDegenerateEmitterStripTriangle(placement.indices, m) && m + 1 < placement.count)
      ++m;
  }
  const Vector3f weights = RandomBarycentricCoord(random);
  const uint16_t* corners = placement.indices + (m - 2);
  const Vector3f point = MeshEmitterBarycentric(placement.vertices, corners, weights);
  const Vector3f normal =
    placement.normals.GetPointer() != nullptr ? MeshEmitterBarycentric(placement.normals, corners, weights) : Vector3f::zero;
  InitFromSurfacePoint(particle, placement, point, normal);
}

void MeshParticleEmitter::InitFromSurfacePoint(Particle& particle, const Placement& placement, const Vector3f& point,
                                               const Vector3f& normal)
{
  Xorshift128& random = MeshEmitterRandom();
  // Scale is applied here and rotation further down, so the point is still unrotated in between.
  // The normal matrix already contains both.
  const Vector3f local = placement.scale.MultiplyPoint3(point);
  const Vector3f n = NormalizeSafe(placement.normalMatrix.MultiplyVector3(normal));

  particle.position = SpreadStartPosition(random, placement.baseVelocity, placement.deltaTime);
  particle.position += placement.rotation.MultiplyVector3(local);

  // n is already rotated, so it is added directly, while the random velocity is in emitter space
  // and still needs the rotation. Keeping these as separate statements fixes the order of the
  // random draws.
  particle.velocity = placement.baseVelocity + n * random.RangedFloat(minNormalVelocity, maxNormalVelocity);
  particle.velocity += placement.rotation.MultiplyVector3(Scale(RandomPointInsideUnitSphere(random), rndVelocity));
  InitParticleLook(random, particle);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MeshParticleEmitter)

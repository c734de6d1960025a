/*
 * Turns a mesh's submeshes into one welded list of 16-bit triangles, cooks that into a memory
 * stream and has the physics SDK build a convex or triangle mesh from the stream. The unscaled
 * forms are cached in each CollisionMeshData, while scaled ones are made afresh for the caller.
 * Each SetCollisionMeshSDK raises a global generation; an object whose own generation differs
 * drops its cached pointers unreleased, as they belong to an earlier SDK. PrecookThreaded only
 * fills pending streams, which PostLoad later turns into kit meshes and deletes.
 */
#include "Runtime/Filters/Mesh/CollisionMeshData.h"

#include <atomic>
#include <cmath>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Filters/Mesh/MemoryStream.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Geometry/TriangleStrips.h"
#include "Runtime/Math/Matrix4x4.h"

// From Runtime/Geometry/VertexWelding.h, whose skin record clashes with the
// mesh's own BoneInfluence; only the positions-only weld is needed here.
bool WeldVertexPositions(dynamic_array<Vector3f>& vertices, dynamic_array<uint16_t>& indices, dynamic_array<uint16_t>& remap);

namespace
{
// While this is null no kit mesh can be made: the getters and CookScaled then give null without
// cooking.
PhysicsSDK* gSDK = nullptr;
// Starts at 1 so that data never tied to an SDK (generation 0) is told apart.
std::atomic<uint32_t> gGeneration{1};
// With 65535 vertices the highest valid index is 65534, so it still fits 16 bits.
constexpr uint32_t kMaxCollisionVertices = 65535;

// Nulls the caller's pointer too, so a second call does nothing and CookUnscaled can return the
// pointer as its failure value.
void DeleteStream(MemoryStream*& stream)
{
  if (stream != nullptr)
    BRIMO_DELETE(stream, kMemPhysics);
  stream = nullptr;
}

// Cooks the unscaled form into a new stream; null on failure.
MemoryStream* CookUnscaled(const Mesh& mesh, bool convex)
{
  // The stream belongs to the caller, who must pass it to DeleteStream.
  MemoryStream* stream = BRIMO_NEW(MemoryStream, kMemPhysics)(0);
  if (!CollisionMeshData::Cook(mesh, convex, Matrix4x4f::identity, kNoScaleTransform, *stream))
    DeleteStream(stream);
  return stream;
}

// Sets at most one of the two pointers and leaves the stream with the caller.
CollisionKitMesh CreateFromStream(MemoryStream& stream, bool convex)
{
  CollisionKitMesh result;
  if (gSDK == nullptr)
    return result;
  // The SDK has to read from the front, wherever earlier use left the position.
  stream.SetReadPosition(0);
  if (convex)
    result.convex = gSDK->CreateConvexMesh(stream);
  else
    result.triangles = gSDK->CreateTriangleMesh(stream);
  return result;
}
}

void SetCollisionMeshSDK(PhysicsSDK* sdk)
{
  // Clearing the SDK raises the generation as well. Setting one takes 1 to 2 and clearing it takes
  // 2 to 3, so meshes made at 2 stay stale even if the same pointer is set again.
  gSDK = sdk;
  gGeneration.fetch_add(1);
}

PhysicsSDK* GetCollisionMeshSDK() { return gSDK; }

// --- Extraction and cooking -------------------------------------------------------

bool CollisionMeshData::ExtractTriangles(const Mesh& mesh, dynamic_array<Vector3f>& vertices, dynamic_array<uint16_t>& indices,
                                         dynamic_array<uint16_t>& remap)
{
  const uint32_t vertexCount = mesh.GetVertexCount();
  if (vertexCount == 0 || vertexCount > kMaxCollisionVertices || mesh.GetVertexBegin().GetPointer() == nullptr)
    return false;
  vertices.resize_uninitialized(vertexCount);
  mesh.GetVertices(vertices.data());
  // The kit takes no such point, and equal NaNs never weld: each would
  // lengthen one hash chain of the weld.
  for (const Vector3f& v : vertices)
  {
    if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
      return false;
  }
  indices.clear();
  for (uint32_t i = 0; i < mesh.GetSubMeshCount(); ++i)
  {
    const SubMesh& submesh = mesh.GetSubMesh(i);
    if (submesh.indexCount == 0)
      continue;
    const uint16_t* source = mesh.GetSubMeshIndexPointer(i);
    if (source == nullptr || submesh.indexCount > uint32_t(INT32_MAX))
      return false;
    // Everything before start comes from earlier submeshes and has been checked already.
    const size_t start = indices.size();
    if (submesh.isTriStrip != 0)
    {
      // Room from the strip itself: the stored triangle count is not trusted.
      const int32_t count = int32_t(submesh.indexCount);
      // Destripify gets a bare pointer, so the room must exist first. With 6 indices present and a
      // strip of 2 triangles the array grows to 12.
      indices.resize_uninitialized(start + size_t(CountTrianglesInStrip(source, count)) * 3);
      Destripify(source, count, indices.data() + start);
    }
    else
    {
      if (submesh.indexCount % 3 != 0)
        return false;
      indices.insert(indices.end(), source, source + submesh.indexCount);
    }
    // The range check has to come before the weld, which works on the vertices these indices name.
    for (size_t k = start; k < indices.size(); ++k)
    {
      if (indices[k] >= vertexCount)
        return false;
    }
  }
  WeldVertexPositions(vertices, indices, remap);
  return true;
}

bool CollisionMeshData::Cook(const Mesh& mesh, bool convex, const Matrix4x4f& scale, int32_t flags, MemoryStream& stream)
{
  dynamic_array<Vector3f> vertices(kMemPhysics);
  dynamic_array<uint16_t> indices(kMemPhysics);
  dynamic_array<uint16_t> remap(kMemPhysics);
  if (!ExtractTriangles(mesh, vertices, indices, remap))
    return false;
  // Scaling follows the weld, so which points merge does not depend on the scale. Without a scale
  // bit the matrix is ignored.
  if ((flags & (kUniformScaleTransform | kNonUniformScaleTransform)) != 0)
  {
    for (Vector3f& v : vertices)
      v = scale.MultiplyPoint3(v);
  }
  // The kit wants two triangles at least: a lone one is given twice.
  if (indices.size() == 3)
  {
    // Copied out first because the insert may move the array's storage while reading from it.
    const uint16_t first[3] = {indices[0], indices[1], indices[2]};
    indices.insert(indices.end(), first, first + 3);
  }
  if (convex)
  {
    // The kit computes the hull from the points alone; the triangles are not passed on.
    PhysicsCookConvexMeshDesc desc;
    desc.numVertices = uint32_t(vertices.size());
    desc.pointStrideBytes = sizeof(Vector3f);
    desc.points = vertices.data();
    desc.flags = kPhysicsConvexComputeHull;
    return CookPhysicsConvexMesh(desc, stream);
  }
  PhysicsCookTriangleMeshDesc desc;
  desc.numVertices = uint32_t(vertices.size());
  desc.numTriangles = uint32_t(indices.size() / 3);
  desc.pointStrideBytes = sizeof(Vector3f);
  desc.triangleStrideBytes = 3 * sizeof(uint16_t);
  desc.points = vertices.data();
  desc.triangles = indices.data();
  // A mirroring scale turns the winding of each triangle around, and the flip flag makes up for
  // it.
  desc.flags = kPhysicsMesh16BitIndices | ((flags & kNegativeScaleTransform) != 0 ? kPhysicsMeshFlipNormals : 0u);
  return CookPhysicsTriangleMesh(desc, stream);
}

// --- Shared forms and copies ----------------------------------------------------------

void CollisionMeshData::ForgetStaleMeshes()
{
  if (m_Generation == gGeneration.load())
    return;
  // Dropped without a release, since the SDK that owned them has been replaced. A new object, at
  // generation 0, passes here on first use.
  m_Convex = nullptr;
  m_Triangles = nullptr;
  m_Generation = gGeneration.load();
}

PhysicsTriangleMesh* CollisionMeshData::GetTriangleMesh(const Mesh& mesh)
{
  // Must come first, or a pointer from an earlier SDK would count as the cached mesh.
  ForgetStaleMeshes();
  if (m_Triangles == nullptr && gSDK != nullptr)
  {
    if (MemoryStream* stream = CookUnscaled(mesh, false))
    {
      m_Triangles = CreateFromStream(*stream, false).triangles;
      DeleteStream(stream);
    }
  }
  return m_Triangles;
}

PhysicsConvexMesh* CollisionMeshData::GetConvexMesh(const Mesh& mesh)
{
  ForgetStaleMeshes();
  if (m_Convex == nullptr && gSDK != nullptr)
  {
    if (MemoryStream* stream = CookUnscaled(mesh, true))
    {
      m_Convex = CreateFromStream(*stream, true).convex;
      DeleteStream(stream);
    }
  }
  return m_Convex;
}

CollisionKitMesh CollisionMeshData::CookScaled(const Mesh& mesh, bool convex, const Matrix4x4f& scale, int32_t flags) const
{
  // Tested before cooking, because the result could not be turned into a kit mesh anyway.
  if (gSDK == nullptr)
    return CollisionKitMesh();
  MemoryStream stream(0);
  if (!Cook(mesh, convex, scale, flags, stream))
    return CollisionKitMesh();
  return CreateFromStream(stream, convex);
}

// Compares generations without clearing anything, which lets it stay const, unlike
// ForgetStaleMeshes.
PhysicsConvexMesh* CollisionMeshData::GetExistingConvexMesh() const { return m_Generation == gGeneration.load() ? m_Convex : nullptr; }

PhysicsTriangleMesh* CollisionMeshData::GetExistingTriangleMesh() const
{
  return m_Generation == gGeneration.load() ? m_Triangles : nullptr;
}

// --- Changes and loading ---------------------------------------------------------------

void CollisionMeshData::Invalidate()
{
  // With nothing cooked yet there is nothing to be out of date: the next request cooks the mesh as
  // it then is.
  if (GetExistingConvexMesh() != nullptr || GetExistingTriangleMesh() != nullptr || HasPendingStreams())
    m_OutOfDate = true;
}

void CollisionMeshData::PrecookThreaded(const Mesh& mesh)
{
  // The two bits are independent, so a usage of 6 cooks both forms. A stream already pending is
  // kept.
  const int32_t usage = mesh.GetMeshUsageFlags();
  if ((usage & kMeshUsageCookTriangles) != 0 && m_PendingTriangles == nullptr)
    m_PendingTriangles = CookUnscaled(mesh, false);
  if ((usage & kMeshUsageCookConvex) != 0 && m_PendingConvex == nullptr)
    m_PendingConvex = CookUnscaled(mesh, true);
}

void CollisionMeshData::PostLoad(PostLoadMode mode)
{
  if ((mode & kPostLoadFromFile) == 0)
    Invalidate();
  if ((mode & 2) == 0)
    return;
  ForgetStaleMeshes();
  if (m_PendingTriangles != nullptr && m_Triangles == nullptr)
    m_Triangles = CreateFromStream(*m_PendingTriangles, false).triangles;
  if (m_PendingConvex != nullptr && m_Convex == nullptr)
    m_Convex = CreateFromStream(*m_PendingConvex, true).convex;
  // The streams go even when no kit mesh came of them; a later request then cooks from the mesh
  // again.
  DeleteStream(m_PendingTriangles);
  DeleteStream(m_PendingConvex);
}

void CollisionMeshData::Release()
{
  // Stale pointers must be gone before the releases below, so that the current SDK is only handed
  // meshes made under its own generation.
  ForgetStaleMeshes();
  if (gSDK != nullptr && m_Triangles != nullptr)
    gSDK->ReleaseTriangleMesh(*m_Triangles);
  if (gSDK != nullptr && m_Convex != nullptr)
    gSDK->ReleaseConvexMesh(*m_Convex);
  m_Triangles = nullptr;
  m_Convex = nullptr;
  DeleteStream(m_PendingTriangles);
  DeleteStream(m_PendingConvex);
}

/*
 * Turns point and triangle data into a checked binary stream, and turns that stream back into
 * meshes that Bullet shapes can stand on. Cooking gathers and validates the points, narrows the
 * triangles to 16-bit indices (or builds a convex hull) and writes them; creation reads them back
 * through the same limits and puts the mesh in the KitMeshSet. MakeMeshShape then takes a
 * reference for each shape it builds, and DropMeshReference returns it. A mesh is deleted once it
 * is both released and unreferenced, whichever comes last. The remaining functions answer queries
 * on finished shapes: hull volume, triangles in a box, and the face and barycentric coordinates of
 * a ray hit.
 */
#include "Platform/PhysicsKit/BulletPhysicsKitMeshes.h"

#include <LinearMath/btConvexHullComputer.h>
#include <cmath>
#include <cstring>
#include "Platform/PhysicsKit/BulletKitValues.h"

namespace BulletKit
{
namespace
{
// The cooked layout, little-endian: magic "BRCM", version, kind, flags,
// vertex count, triangle count, then the points (three floats each) and the
// triangles (three 16-bit indices each).
constexpr uint32_t kCookedMagic = 0x4D435242u;
constexpr uint32_t kCookedVersion = 1;
// With at most 65535 points the highest index is 65534, so every accepted index fits in 16 bits.
// It also bounds the point array before it is sized from a stream's count.
constexpr uint32_t kMaxCookedVertices = 65535;
// Far beyond any mesh of 16-bit indices that is not padded with repeats;
// the bound keeps a lying count from walking a stream for long.
constexpr uint32_t kMaxCookedTriangles = 1u << 24;
// Triangles are read a block at a time, so a count the stream cannot back
// never sizes a large allocation.
constexpr uint32_t kTriangleReadBlock = 1u << 14;
// Bullet's quantised trees need finite extents with room to spare.
constexpr float kLargestCoordinate = 1.0e15f;

bool IsUsablePoint(const PhysicsVec3& p)
{
  return IsFinite(p) && std::fabs(p.x) <= kLargestCoordinate && std::fabs(p.y) <= kLargestCoordinate &&
         std::fabs(p.z) <= kLargestCoordinate;
}

// Points of a description, checked; false for a refused one.
bool GatherPoints(const void* points, uint32_t count, uint32_t stride, btAlignedObjectArray<PhysicsVec3>& out)
{
  // A stride of 12 bytes is the least that holds three floats; a larger one skips whatever else
  // the caller keeps beside each point.
  if (points == nullptr || count < 3 || count > kMaxCookedVertices || stride < 12)
    return false;
  out.resize(int(count));
  for (uint32_t i = 0; i < count; ++i)
  {
    // Copied as bytes, so the source needs no float alignment. With a stride of 16, point 2 is
    // read from byte 32.
    std::memcpy(&out[int(i)], static_cast<const char*>(points) + size_t(i) * stride, sizeof(PhysicsVec3));
    if (!IsUsablePoint(out[int(i)]))
      return false;
  }
  return true;
}

// Checks nothing itself: callers pass validated points and whole triangles, since a remainder
// after dividing by three would throw the count off. The header is six dwords, so a tetrahedron
// takes 24 + 4 * 12 + 4 * 6 = 96 bytes.
void WriteCooked(PhysicsStream& stream, uint32_t kind, uint32_t flags, const btAlignedObjectArray<PhysicsVec3>& points,
                 const btAlignedObjectArray<uint16_t>& indices)
{
  stream.StoreDword(kCookedMagic);
  stream.StoreDword(kCookedVersion);
  stream.StoreDword(kind);
  stream.StoreDword(flags);
  stream.StoreDword(uint32_t(points.size()));
  stream.StoreDword(uint32_t(indices.size() / 3));
  for (int i = 0; i < points.size(); ++i)
  {
    stream.StoreFloat(points[i].x);
    stream.StoreFloat(points[i].y);
    stream.StoreFloat(points[i].z);
  }
  for (int i = 0; i < indices.size(); ++i)
    stream.StoreWord(indices[i]);
}

// A cooked mesh read back: false for anything but a whole mesh of the kind.
bool ReadCooked(PhysicsStream& stream, uint32_t kind, uint32_t& flags, btAlignedObjectArray<PhysicsVec3>& points,
                btAlignedObjectArray<uint16_t>& indices)
{
  // The comparisons run left to right and stop at the first mismatch, so the reads follow the
  // order in which WriteCooked stored the values.
  if (stream.ReadDword() != kCookedMagic || stream.ReadDword() != kCookedVersion || stream.ReadDword() != kind)
    return false;
  flags = stream.ReadDword();
  const uint32_t vertexCount = stream.ReadDword();
  const uint32_t triangleCount = stream.ReadDword();
  if (vertexCount < 3 || vertexCount > kMaxCookedVertices || triangleCount == 0 || triangleCount > kMaxCookedTriangles)
    return false;
  points.resize(int(vertexCount));
  // Reads straight into the array, which relies on PhysicsVec3 being three packed floats in the
  // stored order.
  if (!stream.ReadBuffer(&points[0], vertexCount * uint32_t(sizeof(PhysicsVec3))))
    return false;
  for (int i = 0; i < points.size(); ++i)
  {
    if (!IsUsablePoint(points[i]))
      return false;
  }
  for (uint32_t done = 0; done < triangleCount;)
  {
    const uint32_t block = std::min(kTriangleReadBlock, triangleCount - done);
    // Triangles are appended, not written over, so the caller must pass an empty index array. A
    // count of 20000 is read as blocks of 16384 and 3616, and the array grows only after the block
    // before it arrived and passed.
    const int start = indices.size();
    indices.resize(start + int(block * 3));
    if (!stream.ReadBuffer(&indices[start], block * 3 * uint32_t(sizeof(uint16_t))))
      return false;
    for (int i = start; i < indices.size(); ++i)
    {
      // Later code uses these indices on the points without checking them again.
      if (indices[i] >= vertexCount)
        return false;
    }
    done += block;
  }
  return true;
}

}  // namespace

// --- Meshes ------------------------------------------------------------------------

class KitMeshBase
{
public:
  // Collect deletes through this base type, so the destructor must be virtual for the derived
  // mesh's arrays and tree to go too.
  virtual ~KitMeshBase() = default;
  void AddReference() { ++m_References; }
  // True when the mesh went with this reference.
  bool DropReference()
  {
    // Must pair with an earlier AddReference: the count is unsigned, so a drop from 0 would wrap
    // to 4294967295 and the mesh would never be collected.
    --m_References;
    return Collect();
  }
  // Deletes a released mesh that nothing uses any more.
  bool Collect()
  {
    // Both conditions are needed: an unreferenced mesh that is not released can still get new
    // shapes, and a released one may still carry some.
    if (!m_Released || m_References != 0)
      return false;
    // The object is gone after this, so neither this method nor its callers may touch a member
    // once it has returned true.
    KitDelete(this);
    return true;
  }
  // Deletes nothing by itself; the set calls Collect next, for the case that no shape is left to
  // drop a last reference.
  void MarkReleased() { m_Released = true; }
  bool IsTriangleMesh() const { return m_Kind == kCookedTriangleMesh; }

protected:
  explicit KitMeshBase(uint32_t kind) : m_Kind(kind) {}
  // Both arrays stay unchanged after construction, because a triangle mesh's Bullet view holds raw
  // pointers into them.
  btAlignedObjectArray<PhysicsVec3> m_Points;
  btAlignedObjectArray<uint16_t> m_Indices;
  // Counts shapes only. The set's own hold on a live mesh is expressed by m_Released being false,
  // so a new mesh starts at 0.
  uint32_t m_References = 0;
  uint32_t m_Kind;
  bool m_Released = false;
};

class KitTriangleMesh final : public KitMeshBase, public PhysicsTriangleMesh
{
public:
  // Needs at least one point and one triangle, since it takes the address of element 0 of each
  // array; ReadCooked refuses anything less.
  KitTriangleMesh(const btAlignedObjectArray<PhysicsVec3>& points, const btAlignedObjectArray<uint16_t>& indices, uint32_t flags)
      : KitMeshBase(kCookedTriangleMesh), m_Flags(flags)
  {
    m_Points.copyFromArray(points);
    m_Indices.copyFromArray(indices);
    btIndexedMesh part;
    part.m_numTriangles = m_Indices.size() / 3;
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(&m_Indices[0]);
    part.m_triangleIndexStride = 3 * sizeof(uint16_t);
    part.m_numVertices = m_Points.size();
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(&m_Points[0]);
    part.m_vertexStride = sizeof(PhysicsVec3);
    // Bullet reads indices of this type as unsigned, so those above 32767 work as well.
    part.m_indexType = PHY_SHORT;
    part.m_vertexType = PHY_FLOAT;
    m_Array.addIndexedMesh(part, PHY_SHORT);
    // The two flags ask for quantised bounds and for the tree to be built now. This is the costly
    // step, done once per mesh and not per shape.
    m_Tree = KitNew<btBvhTriangleMeshShape>(&m_Array, true, true);
  }
  // The shapes from MakeShape borrow this tree, so they must be finished with before the last
  // reference is dropped.
  ~KitTriangleMesh() override { KitDelete(m_Tree); }

  uint32_t GetVertexCount() const override { return uint32_t(m_Points.size()); }
  const PhysicsVec3* GetVertices() const override { return &m_Points[0]; }
  uint32_t GetTriangleCount() const override { return uint32_t(m_Indices.size() / 3); }
  const uint16_t* GetTriangles() const override { return &m_Indices[0]; }
  uint32_t GetFlags() const override { return m_Flags; }
  uint32_t GetReferenceCount() const override { return m_References; }

  void ProcessTriangles(btTriangleCallback& callback, const btVector3& lo, const btVector3& hi) const
  {
    // The tree selects by bounding box, so the callback can get triangles that miss the box itself
    // and has to make its own exact test.
    m_Tree->processAllTriangles(&callback, lo, hi);
  }

  // A shape of its own over the shared points and tree.
  btCollisionShape* MakeShape(float margin)
  {
    // The last argument stops Bullet from building another tree, and passing the known bounds
    // saves a walk over all the points.
    btBvhTriangleMeshShape* shape = KitNew<btBvhTriangleMeshShape>(&m_Array, true, m_Tree->getLocalAabbMin(), m_Tree->getLocalAabbMax(), false);
    // A tree set this way is not owned by the shape, so deleting the shape leaves it to the mesh.
    // The margin belongs to the shape, which is why each one gets its own object.
    shape->setOptimizedBvh(m_Tree->getOptimizedBvh());
    shape->setMargin(margin);
    return shape;
  }

private:
  uint32_t m_Flags;
  btTriangleIndexVertexArray m_Array;
  btBvhTriangleMeshShape* m_Tree = nullptr;
};

class KitConvexMesh final : public KitMeshBase, public PhysicsConvexMesh
{
public:
  KitConvexMesh(const btAlignedObjectArray<PhysicsVec3>& points, const btAlignedObjectArray<uint16_t>& indices) : KitMeshBase(kCookedConvexMesh)
  {
    m_Points.copyFromArray(points);
    m_Indices.copyFromArray(indices);
    // Tetrahedra from the first point keep the sum exact for closed hulls.
    const btVector3 origin = ToBullet(m_Points[0]);
    // Summed in double, because the signed terms of a large hull can nearly cancel.
    double volume = 0.0;
    for (int i = 0; i + 2 < m_Indices.size(); i += 3)
    {
      const btVector3 a = ToBullet(m_Points[m_Indices[i]]) - origin;
      const btVector3 b = ToBullet(m_Points[m_Indices[i + 1]]) - origin;
      const btVector3 c = ToBullet(m_Points[m_Indices[i + 2]]) - origin;
      // Each term is six times the signed volume of one tetrahedron. For the corners (0,0,0),
      // (1,0,0), (0,1,0), (0,0,1), the three faces through the first point add 0 and the fourth
      // adds 1 or -1, giving a volume of 1/6.
      volume += double(a.dot(b.cross(c)));
    }
    // The absolute value makes the result independent of whether the hull winds inwards or
    // outwards, but all its triangles must wind the same way.
    m_Volume = float(std::fabs(volume) / 6.0);
  }

  uint32_t GetVertexCount() const override { return uint32_t(m_Points.size()); }
  const PhysicsVec3* GetVertices() const override { return &m_Points[0]; }
  uint32_t GetTriangleCount() const override { return uint32_t(m_Indices.size() / 3); }
  const uint16_t* GetTriangles() const override { return &m_Indices[0]; }
  float GetVolume() const override { return m_Volume; }
  uint32_t GetReferenceCount() const override { return m_References; }

  btCollisionShape* MakeShape(float margin) const
  {
    // Bullet copies the hull points into the shape, unlike the triangle mesh, whose shapes keep
    // reading the mesh's arrays.
    btConvexHullShape* shape = KitNew<btConvexHullShape>(&m_Points[0].x, m_Points.size(), int(sizeof(PhysicsVec3)));
    shape->setMargin(margin);
    return shape;
  }

private:
  float m_Volume = 0.0f;
};

KitMeshSet::~KitMeshSet()
{
  // Scenes go first, so no shape holds a mesh any more.
  for (int i = 0; i < m_Meshes.size(); ++i)
  {
    // A mesh that still has references survives Collect and goes with its last DropReference.
    m_Meshes[i]->MarkReleased();
    m_Meshes[i]->Collect();
  }
}

PhysicsTriangleMesh* KitMeshSet::CreateTriangleMesh(PhysicsStream& stream, PhysicsOutputStreamInterface& output)
{
  btAlignedObjectArray<PhysicsVec3> points;
  btAlignedObjectArray<uint16_t> indices;
  uint32_t flags = 0;
  if (!ReadCooked(stream, kCookedTriangleMesh, flags, points, indices))
  {
    KIT_REPORT(output, kPhysicsErrorInvalidParameter, "CreateTriangleMesh: the stream holds no cooked triangle mesh");
    return nullptr;
  }
  // The new mesh has no references yet; being unreleased is what keeps it alive until
  // ReleaseTriangleMesh.
  KitTriangleMesh* mesh = KitNew<KitTriangleMesh>(points, indices, flags);
  m_Meshes.push_back(mesh);
  // Kept in step with the list by hand, because ConvexMeshCount is the list's size less this
  // number.
  ++m_TriangleCount;
  return mesh;
}

PhysicsConvexMesh* KitMeshSet::CreateConvexMesh(PhysicsStream& stream, PhysicsOutputStreamInterface& output)
{
  btAlignedObjectArray<PhysicsVec3> points;
  btAlignedObjectArray<uint16_t> indices;
  uint32_t flags = 0;
  if (!ReadCooked(stream, kCookedConvexMesh, flags, points, indices))
  {
    KIT_REPORT(output, kPhysicsErrorInvalidParameter, "CreateConvexMesh: the stream holds no cooked convex mesh");
    return nullptr;
  }
  // The stream's flags are read but not kept for a convex mesh.
  KitConvexMesh* mesh = KitNew<KitConvexMesh>(points, indices);
  m_Meshes.push_back(mesh);
  return mesh;
}

bool KitMeshSet::Release(KitMeshBase* mesh)
{
  // Only the address is compared before the mesh is known to be in the list. A second release also
  // ends here, even while shapes keep the mesh alive.
  if (m_Meshes.findLinearSearch(mesh) == m_Meshes.size())
    return false;
  m_Meshes.remove(mesh);
  // The kind has to be read before Collect, which may delete the mesh.
  if (mesh->IsTriangleMesh())
    --m_TriangleCount;
  mesh->MarkReleased();
  mesh->Collect();
  return true;
}

void KitMeshSet::ReleaseTriangleMesh(PhysicsTriangleMesh& mesh, PhysicsOutputStreamInterface& output)
{
  // The interface is the second base of KitTriangleMesh, so the casts shift the address to the
  // KitMeshBase part that the list stores.
  if (!Release(static_cast<KitTriangleMesh*>(&mesh)))
    KIT_REPORT(output, kPhysicsErrorInvalidOperation, "ReleaseTriangleMesh: the mesh is not this SDK's");
}

void KitMeshSet::ReleaseConvexMesh(PhysicsConvexMesh& mesh, PhysicsOutputStreamInterface& output)
{
  if (!Release(static_cast<KitConvexMesh*>(&mesh)))
    KIT_REPORT(output, kPhysicsErrorInvalidOperation, "ReleaseConvexMesh: the mesh is not this SDK's");
}

// --- Shapes -------------------------------------------------------------------------

bool CheckMeshShapeDesc(const PhysicsShapeDesc& desc)
{
  // A mesh type must name its own mesh and not the other kind; every other type must name neither.
  // MakeMeshShape and the shape's later DropMeshReference both rely on this.
  switch (desc.type)
  {
  case kPhysicsShapeConvex: return desc.convexMesh != nullptr && desc.triangleMesh == nullptr;
  case kPhysicsShapeMesh: return desc.triangleMesh != nullptr && desc.convexMesh == nullptr;
  default: return desc.convexMesh == nullptr && desc.triangleMesh == nullptr;
  }
}

// Every type but convex is taken for a triangle mesh, so the description must have passed
// CheckMeshShapeDesc and be of one of those two types.
btCollisionShape* MakeMeshShape(const PhysicsShapeDesc& desc, float margin)
{
  if (desc.type == kPhysicsShapeConvex)
  {
    KitConvexMesh* mesh = static_cast<KitConvexMesh*>(desc.convexMesh);
    mesh->AddReference();
    return mesh->MakeShape(margin);
  }
  KitTriangleMesh* mesh = static_cast<KitTriangleMesh*>(desc.triangleMesh);
  mesh->AddReference();
  return mesh->MakeShape(margin);
}

// May delete the mesh if it was already released, so a Bullet shape over its points and tree must
// not be used afterwards.
void DropMeshReference(PhysicsConvexMesh* convex, PhysicsTriangleMesh* triangles)
{
  if (convex != nullptr)
    static_cast<KitConvexMesh*>(convex)->DropReference();
  if (triangles != nullptr)
    static_cast<KitTriangleMesh*>(triangles)->DropReference();
}

void ProcessMeshTriangles(const PhysicsTriangleMesh& mesh, btTriangleCallback& callback, const btVector3& lo,
                          const btVector3& hi)
{
  static_cast<const KitTriangleMesh&>(mesh).ProcessTriangles(callback, lo, hi);
}

float MeshShapeVolume(const PhysicsShape& shape)
{
  const PhysicsConvexMesh* convex = shape.GetConvexMesh();
  return convex != nullptr ? convex->GetVolume() : 0.0f;
}

int HitFace(const btCollisionWorld::LocalShapeInfo* info)
{
  // A compound hit carries part -1 and puts the child's index in the same field; without the part
  // check, child 2 would pass for triangle 2.
  return info != nullptr && info->m_shapePart >= 0 ? info->m_triangleIndex : -1;
}

void FillMeshHit(const PhysicsShape& shape, int face, PhysicsRaycastHit& hit)
{
  const PhysicsTriangleMesh* mesh = shape.GetTriangleMesh();
  if (mesh == nullptr || face < 0 || uint32_t(face) >= mesh->GetTriangleCount())
    return;
  const uint16_t* t = mesh->GetTriangles() + size_t(face) * 3;
  const PhysicsVec3* v = mesh->GetVertices();
  // Brings the impact into the mesh's own space, where its vertices are, so hit.worldImpact must
  // be filled in before this call.
  const btVector3 p = ToBullet(shape.GetGlobalPose()).invXform(ToBullet(hit.worldImpact));
  const btVector3 a = ToBullet(v[t[0]]);
  const btVector3 e1 = ToBullet(v[t[1]]) - a, e2 = ToBullet(v[t[2]]) - a, d = p - a;
  const float d11 = e1.dot(e1), d12 = e1.dot(e2), d22 = e2.dot(e2);
  const float d1 = d.dot(e1), d2 = d.dot(e2);
  // Solves d = u * e1 + v * e2 through dot products. The denominator is the square of twice the
  // triangle's area, so it is zero for one that collapsed to a line or a point.
  const float denominator = d11 * d22 - d12 * d12;
  // Set before the area test, so a hit on a collapsed triangle still names its face and leaves u
  // and v as they were.
  hit.faceID = uint32_t(face);
  if (denominator == 0.0f || !std::isfinite(denominator))
    return;
  // With a at the origin, e1 = (2,0,0), e2 = (0,2,0) and p = (0.5,1,0): d11 = d22 = 4, d12 = 0, d1
  // = 1, d2 = 2, so u = 4/16 = 0.25 and v = 8/16 = 0.5.
  hit.u = (d22 * d1 - d12 * d2) / denominator;
  hit.v = (d11 * d2 - d12 * d1) / denominator;
}

bool CookIndexedMesh(const CookedMeshSource& source, uint32_t kind, uint32_t flags, PhysicsStream& stream)
{
  const uint32_t indexSize = source.shortIndices ? 2 : 4;
  btAlignedObjectArray<PhysicsVec3> points;
  // The points come last, so they are copied only once the cheaper checks have passed. The
  // triangle limit also keeps the index count, at most 50331648, within an int.
  if (source.triangles == nullptr || source.numTriangles == 0 || source.numTriangles > kMaxCookedTriangles ||
      source.triangleStride < 3 * indexSize || !GatherPoints(source.points, source.numVertices, source.pointStride, points))
    return false;
  btAlignedObjectArray<uint16_t> indices;
  indices.resize(int(source.numTriangles * 3));
  for (uint32_t t = 0; t < source.numTriangles; ++t)
  {
    const char* triangle = static_cast<const char*>(source.triangles) + size_t(t) * source.triangleStride;
    for (uint32_t corner = 0; corner < 3; ++corner)
    {
      uint32_t index = 0;
      if (source.shortIndices)
      {
        uint16_t value;
        std::memcpy(&value, triangle + corner * 2, 2);
        index = value;
      }
      else
        std::memcpy(&index, triangle + corner * 4, 4);
      // Tested before narrowing: an index of 65536 would otherwise turn into 0 and name a wrong
      // but existing point.
      if (index >= source.numVertices)
        return false;
      // Flipping swaps the last two corners: the first stays where it was.
      const uint32_t slot = source.flip && corner != 0 ? 3 - corner : corner;
      // With flip set, a triangle (4, 5, 6) is stored as (4, 6, 5).
      indices[int(t * 3 + slot)] = uint16_t(index);
    }
  }
  // Writing waits until every triangle has passed, so a bad index near the end leaves no partial
  // mesh in the stream.
  WriteCooked(stream, kind, flags, points, indices);
  return true;
}

bool ReadCookedMesh(PhysicsStream& stream, uint32_t kind, uint32_t& flags, btAlignedObjectArray<PhysicsVec3>& points,
                    btAlignedObjectArray<uint16_t>& indices)
{
  return ReadCooked(stream, kind, flags, points, indices);
}

}  // namespace BulletKit

using namespace BulletKit;

bool CookPhysicsTriangleMesh(const PhysicsCookTriangleMeshDesc& desc, PhysicsStream& stream)
{
  // The cooked layout has no place for these, so they are refused and not silently dropped.
  if (desc.materialIndices != nullptr || desc.pmap != nullptr || desc.heightFieldVerticalAxis != kPhysicsNoHeightFieldAxis)
    return false;
  const CookedMeshSource source{desc.points, desc.numVertices, desc.pointStrideBytes, desc.triangles, desc.numTriangles,
                                desc.triangleStrideBytes, (desc.flags & kPhysicsMesh16BitIndices) != 0,
                                (desc.flags & kPhysicsMeshFlipNormals) != 0};
  // The stored triangles are 16-bit whatever the source used, so the flag is forced on to describe
  // the stored form.
  return CookIndexedMesh(source, kCookedTriangleMesh, desc.flags | kPhysicsMesh16BitIndices, stream);
}

bool CookPhysicsConvexMesh(const PhysicsCookConvexMeshDesc& desc, PhysicsStream& stream)
{
  btAlignedObjectArray<PhysicsVec3> points;
  // The result is built from the points alone, so a description that does not ask for a computed
  // hull is refused.
  if ((desc.flags & kPhysicsConvexComputeHull) == 0 || !GatherPoints(desc.points, desc.numVertices, desc.pointStrideBytes, points))
    return false;
  btConvexHullComputer hull;
  // The two zeros are the shrink distance and its clamp: the hull is not pulled inwards.
  hull.compute(&points[0].x, int(sizeof(PhysicsVec3)), points.size(), 0.0f, 0.0f);
  // Points that all coincide or lie on one line enclose no face to store.
  if (hull.vertices.size() < 3 || hull.faces.size() == 0)
    return false;
  btAlignedObjectArray<PhysicsVec3> hullPoints;
  hullPoints.resize(hull.vertices.size());
  for (int i = 0; i < hull.vertices.size(); ++i)
    hullPoints[i] = FromBullet(hull.vertices[i]);
  // Each face is a planar polygon: a fan from its first corner.
  btAlignedObjectArray<uint16_t> indices;
  for (int f = 0; f < hull.faces.size(); ++f)
  {
    // A face is given as the index of one of its edges; the others are reached by following the
    // ring from there.
    const btConvexHullComputer::Edge* first = &hull.edges[hull.faces[f]];
    const int apex = first->getSourceVertex();
    const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
    // A face has no more edges than the hull; the bound ends a broken ring.
    for (int steps = 0; edge != first && edge->getNextEdgeOfFace() != first && steps < hull.edges.size(); ++steps)
    {
      // A face with corners 0, 1, 2, 3 gives (0, 1, 2) and (0, 2, 3). The loop stops when the next
      // edge is the first one again, since that last edge ends at the apex and would add a
      // triangle without area.
      indices.push_back(uint16_t(apex));
      indices.push_back(uint16_t(edge->getSourceVertex()));
      indices.push_back(uint16_t(edge->getTargetVertex()));
      edge = edge->getNextEdgeOfFace();
    }
  }
  // ReadCooked refuses a mesh without triangles, so none is written.
  if (indices.size() == 0)
    return false;
  WriteCooked(stream, kCookedConvexMesh, desc.flags, hullPoints, indices);
  return true;
}

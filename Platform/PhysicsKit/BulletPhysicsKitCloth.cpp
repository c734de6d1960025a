/*
 * Simulates cloth as particles held together by distance constraints and writes the result into
 * buffers the caller owns. Cooked meshes are shared and counted by the cloths that use them, while
 * a scene's set creates, steps and deletes the cloths. A step is cut into substeps: velocities
 * predict new positions, the constraints correct them, collisions come after, and the distance
 * really moved becomes the new velocity. Attachments keep raw pointers to shapes between steps, so
 * a shape must be forgotten here before it is deleted.
 */
#include "Platform/PhysicsKit/BulletPhysicsKitCloth.h"

#include <algorithm>
#include <cmath>
#include <cfloat>
#include <cstring>
#include <string>
#include "Platform/PhysicsKit/BulletKitValues.h"
#include "Platform/PhysicsKit/BulletPhysicsKitMeshes.h"

namespace BulletKit
{
namespace
{
// Vertices are addressed by 16-bit indices in the receive buffers.
constexpr uint32_t kMaxClothVertices = 65536;
// The longest stretch of time one solver pass covers; longer steps are cut.
constexpr float kClothSubstep = 1.0f / 60.0f;
// A step of more than this many substeps is cut short (a stall must not
// turn into minutes of cloth solving).
constexpr int kMaxSubsteps = 16;
// Used when the description gives a negative sleep velocity.
constexpr float kDefaultSleepVelocity = 0.15f;
// Tears per substep: a cloth rips progressively, not all at once.
constexpr int kMaxTearsPerSubstep = 8;

// These range checks refuse NaN and infinity as well. The property setters take them by name as
// their check.
bool InUnitRange(float v) { return IsFinite(v) && v >= 0.0f && v <= 1.0f; }
bool NotNegative(float v) { return IsFinite(v) && v >= 0.0f; }
bool AtLeastOne(float v) { return IsFinite(v) && v >= 1.0f; }

// Where a point within the thickness of a shape's surface (or inside it)
// must go: on the surface pushed out by the thickness. False when the point
// is clear of the shape or the shape is not one the cloth meets.
bool PushOut(const PhysicsShape& shape, const btTransform& pose, const btVector3& point, float thickness, btVector3& out,
             btVector3& normal)
{
  // The work is done in the shape's own space. The pose is rigid, so lengths and the thickness
  // mean the same there.
  const btVector3 q = pose.invXform(point);
  const PhysicsVec3 size = shape.GetSize();
  btVector3 localOut, localNormal;
  switch (shape.GetType())
  {
    case kPhysicsShapeSphere:
    case kPhysicsShapeCapsule:
    {
      btVector3 centre(0.0f, 0.0f, 0.0f);
      // The nearest point on the capsule's inner segment takes the place of the sphere's centre;
      // size.y is the length of that segment.
      if (shape.GetType() == kPhysicsShapeCapsule)
        centre.setY(std::clamp(q.y(), -0.5f * size.y, 0.5f * size.y));
      const btVector3 d = q - centre;
      const float length = d.length();
      // With radius 1 and thickness 0.1, a point 1.05 from the centre is moved out to 1.1, and one
      // at 1.1 or beyond is left alone.
      if (length >= size.x + thickness)
        return false;
      // A point at the very centre has no direction of its own, so it goes out along the shape's Y
      // axis.
      localNormal = length > 1e-6f ? d / length : btVector3(0.0f, 1.0f, 0.0f);
      localOut = centre + localNormal * (size.x + thickness);
      break;
    }
    case kPhysicsShapeBox:
    {
      const btVector3 e(size.x, size.y, size.z);
      // The nearest point of the box. It equals q when the point is inside, so a distance of 0
      // below means inside.
      const btVector3 clamped(std::clamp(q.x(), -e.x(), e.x()), std::clamp(q.y(), -e.y(), e.y()), std::clamp(q.z(), -e.z(), e.z()));
      const btVector3 d = q - clamped;
      const float length = d.length();
      if (length > 0.0f)
      {
        if (length >= thickness)
          return false;
        localNormal = d / length;
        localOut = clamped + localNormal * thickness;
        break;
      }
      // Inside: out through the nearest face.
      int axis = 0;
      // The face with the least room is the shortest way out. With half extents (1, 2, 3), the
      // point (0.5, 1.8, 0) has 0.5, 0.2 and 3 left, so it leaves through +Y.
      float least = e.x() - std::fabs(q.x());
      for (int i = 1; i < 3; ++i)
      {
        const float room = e[i] - std::fabs(q[i]);
        if (room < least)
        {
          least = room;
          axis = i;
        }
      }
      localNormal = btVector3(0.0f, 0.0f, 0.0f);
      localNormal[axis] = q[axis] < 0.0f ? -1.0f : 1.0f;
      localOut = q;
      localOut[axis] = localNormal[axis] * (e[axis] + thickness);
      break;
    }
    case kPhysicsShapeConvex:
    {
      // The hull's face planes: the largest signed distance is the way out
      // (exact on faces, conservative near edges and corners).
      const PhysicsConvexMesh* hull = shape.GetConvexMesh();
      if (hull == nullptr || hull->GetTriangleCount() == 0)
        return false;
      const PhysicsVec3* v = hull->GetVertices();
      const uint16_t* t = hull->GetTriangles();
      btVector3 centroid(0.0f, 0.0f, 0.0f);
      for (uint32_t i = 0; i < hull->GetVertexCount(); ++i)
        centroid += ToBullet(v[i]);
      // The mean of the vertices lies inside a convex hull, so it tells which way a face normal
      // must point, whatever the winding of the triangle.
      centroid /= float(hull->GetVertexCount());
      float best = -SIMD_INFINITY;
      for (uint32_t f = 0; f < hull->GetTriangleCount(); ++f)
      {
        const btVector3 a = ToBullet(v[t[f * 3]]);
        btVector3 n = (ToBullet(v[t[f * 3 + 1]]) - a).cross(ToBullet(v[t[f * 3 + 2]]) - a);
        // A sliver without area has no usable normal.
        if (n.length2() < 1e-12f)
          continue;
        n.normalize();
        if (n.dot(centroid - a) > 0.0f)
          n = -n;
        // Distances to the planes are negative inside: of -0.3 and -0.1 the larger, -0.1, belongs
        // to the nearest face, and the point moves out by the thickness plus 0.1.
        const float distance = n.dot(q - a);
        if (distance > best)
        {
          best = distance;
          localNormal = n;
        }
      }
      if (!(best < thickness))
        return false;
      localOut = q + localNormal * (thickness - best);
      break;
    }
    default:
      // Triangle meshes are met along each particle's path (MeshPush).
      return false;
  }
  out = pose(localOut);
  // A direction takes the rotation only, not the translation.
  normal = pose.getBasis() * localNormal;
  return true;
}

// The point of triangle abc closest to p, by the region of the triangle p
// projects into (vertex, edge or face).
btVector3 ClosestPointOnTriangle(const btVector3& p, const btVector3& a, const btVector3& b, const btVector3& c)
{
  // The dot products place p against the corners and edges in turn, and the face is what remains.
  // The order matters, since each edge test relies on the corner tests before it having failed.
  const btVector3 ab = b - a, ac = c - a, ap = p - a;
  const float d1 = ab.dot(ap), d2 = ac.dot(ap);
  if (d1 <= 0.0f && d2 <= 0.0f)
    return a;
  const btVector3 bp = p - b;
  const float d3 = ab.dot(bp), d4 = ac.dot(bp);
  if (d3 >= 0.0f && d4 <= d3)
    return b;
  // vc, vb and va are the unscaled weights of corners c, b and a; a weight of 0 or less puts the
  // point beyond the opposite edge.
  const float vc = d1 * d4 - d3 * d2;
  // The share along the edge: on an edge of length 4 with p above 1, d1 = 4 and d3 = -12, so the
  // point lies at 4 / 16 = 0.25.
  if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f)
    return a + ab * (d1 / (d1 - d3));
  const btVector3 cp = p - c;
  const float d5 = ab.dot(cp), d6 = ac.dot(cp);
  if (d6 >= 0.0f && d5 <= d6)
    return c;
  const float vb = d5 * d2 - d1 * d6;
  if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f)
    return a + ac * (d2 / (d2 - d6));
  const float va = d3 * d6 - d5 * d4;
  if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
    return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
  // The sum is above 0 only for a triangle with area, so the caller has to drop degenerate ones
  // first.
  const float denominator = 1.0f / (va + vb + vc);
  return a + ab * (vb * denominator) + ac * (vc * denominator);
}

// Keeps one particle off a triangle mesh, met as a two-sided surface with
// the cloth's thickness (a mesh collider may be open, so it has no inside).
// A path that crossed a triangle in this substep ends on the side it came
// from; a point within the thickness goes out from its nearest surface
// point. Points are in the mesh's space.
class MeshPush final : public btTriangleCallback
{
public:
  // Takes the particle's place before and after the substep, both in the mesh's space.
  MeshPush(const btVector3& from, const btVector3& to, float thickness) : m_From(from), m_Point(to), m_Thickness(thickness) {}

  // Called for each triangle near the path. m_Point moves as triangles push it, so later triangles
  // test the corrected point, while m_From stays as the record of the side the particle came from.
  void processTriangle(btVector3* triangle, int, int) override
  {
    const btVector3& a = triangle[0];
    btVector3 n = (triangle[1] - a).cross(triangle[2] - a);
    // Drops triangles without area, and NaN with them, because the comparison is negated.
    if (!(n.length2() > 1e-12f))
      return;
    n.normalize();
    // Signed distances to the triangle's plane; different signs mean that the path went through
    // it.
    const float from = n.dot(m_From - a), to = n.dot(m_Point - a);
    const btVector3 side = from >= 0.0f ? n : -n;
    if ((from >= 0.0f) != (to >= 0.0f))
    {
      // The distances give the share of the path: from 0.2 to -0.1 crosses at 0.2 / 0.3, two
      // thirds of the way. The divisor cannot be 0, since the signs differ.
      const btVector3 crossing = m_From + (m_Point - m_From) * (from / (from - to));
      // A little slack, so a path through a shared edge meets one of its triangles.
      if ((ClosestPointOnTriangle(crossing, a, triangle[1], triangle[2]) - crossing).length2() < kEdgeSlack * kEdgeSlack)
      {
        Move(crossing + side * m_Thickness, side);
        return;
      }
    }
    // Reached when the plane was not crossed, or was crossed outside the triangle: now only the
    // distance to the triangle counts.
    const btVector3 closest = ClosestPointOnTriangle(m_Point, a, triangle[1], triangle[2]);
    const btVector3 d = m_Point - closest;
    const float length = d.length();
    if (!(length < m_Thickness))
      return;
    // A point lying on the surface gives no direction, so it goes to the side it came from.
    const btVector3 normal = length > 1e-6f ? d / length : side;
    Move(closest + normal * m_Thickness, normal);
  }

  bool Moved() const { return m_Moved; }
  const btVector3& Point() const { return m_Point; }
  const btVector3& Normal() const { return m_Normal; }

private:
  static constexpr float kEdgeSlack = 1e-4f;

  void Move(const btVector3& point, const btVector3& normal)
  {
    m_Point = point;
    m_Normal = normal;
    m_Moved = true;
  }

  // m_Point is both the input and the result: it starts as the predicted point and ends as the
  // corrected one.
  btVector3 m_From, m_Point;
  btVector3 m_Normal{0.0f, 0.0f, 0.0f};
  float m_Thickness;
  bool m_Moved = false;
};

// Collects the solid shapes an overlap query hands over.
class ShapeCollector final : public PhysicsUserEntityReport
{
public:
  explicit ShapeCollector(btAlignedObjectArray<PhysicsShape*>& shapes) : m_Shapes(shapes) {}
  bool OnEvent(size_t count, PhysicsShape* const* shapes) override
  {
    for (size_t i = 0; i < count; ++i)
    {
      // Triggers and shapes with collision disabled, on themselves or on their actor, must not
      // push the cloth.
      if ((shapes[i]->GetFlags() & (kPhysicsShapeTrigger | kPhysicsShapeDisableCollision)) == 0 &&
          (shapes[i]->GetActor().GetActorFlags() & kPhysicsActorDisableCollision) == 0)
        m_Shapes.push_back(shapes[i]);
    }
    return true;
  }

private:
  btAlignedObjectArray<PhysicsShape*>& m_Shapes;
};

template<class T>
void WriteStrided(void* buffer, uint32_t stride, uint32_t index, const T& value)
{
  // Receive buffers may interleave their fields at any stride, so values are copied bytewise
  // rather than through a typed pointer that might be misaligned.
  std::memcpy(static_cast<char*>(buffer) + size_t(index) * stride, &value, sizeof(T));
}
}  // namespace

// --- Cloth meshes ------------------------------------------------------------------

class KitClothMesh final : public PhysicsClothMesh
{
public:
  uint32_t GetVertexCount() const override { return uint32_t(points.size()); }
  uint32_t GetTriangleCount() const override { return uint32_t(indices.size() / 3); }
  uint32_t GetFlags() const override { return flags; }
  uint32_t GetReferenceCount() const override { return references; }

  // Points and triangles as cooked. Cloths copy them, so a tear in one cloth does not reach
  // another that uses the same mesh.
  btAlignedObjectArray<PhysicsVec3> points;
  btAlignedObjectArray<uint16_t> indices;
  uint32_t flags = 0;
  // The number of cloths that use the mesh, raised in the cloth's constructor and lowered in its
  // destructor.
  uint32_t references = 0;
  // Set once the mesh has left its set. From then on the last cloth to drop its reference deletes
  // it.
  bool released = false;
};

namespace
{
void DropClothMeshReference(KitClothMesh& mesh)
{
  --mesh.references;
  // A mesh that is not released still belongs to its set and stays, even with no cloth on it.
  if (mesh.released && mesh.references == 0)
    KitDelete(&mesh);
}
}  // namespace

// A mesh that was released while in use is no longer listed here; DropClothMeshReference deletes
// that one.
KitClothMeshSet::~KitClothMeshSet()
{
  // The cloths went with their scenes first; what is left nothing uses.
  for (int i = 0; i < m_Meshes.size(); ++i)
    KitDelete(m_Meshes[i]);
}

PhysicsClothMesh* KitClothMeshSet::Create(PhysicsStream& stream, PhysicsOutputStreamInterface& output)
{
  KitClothMesh* mesh = KitNew<KitClothMesh>();
  // The mesh is listed only after a full read, so a failed one can simply be deleted.
  if (!ReadCookedMesh(stream, kCookedClothMesh, mesh->flags, mesh->points, mesh->indices))
  {
    KitDelete(mesh);
    KIT_REPORT(output, kPhysicsErrorInvalidParameter, "CreateClothMesh: the stream holds no whole cooked cloth mesh");
    return nullptr;
  }
  m_Meshes.push_back(mesh);
  return mesh;
}

void KitClothMeshSet::Release(PhysicsClothMesh& mesh, PhysicsOutputStreamInterface& output)
{
  KitClothMesh* kit = static_cast<KitClothMesh*>(&mesh);
  if (m_Meshes.findLinearSearch(kit) == m_Meshes.size())
  {
    KIT_REPORT(output, kPhysicsErrorInvalidOperation, "ReleaseClothMesh: the mesh is not this SDK's");
    return;
  }
  // Taken off the list first, so that the set's destructor cannot delete it a second time. Cloths
  // that still use it keep it alive.
  m_Meshes.remove(kit);
  kit->released = true;
  if (kit->references == 0)
    KitDelete(kit);
}

// --- Cloth -------------------------------------------------------------------------

class KitCloth final : public PhysicsCloth
{
  // Nested rather than file-local: the class, which the scene names, holds them.
  struct Edge
  {
    // Two vertices and the distance they try to keep. The same record serves triangle edges and
    // the bending pairs across them.
    uint16_t a, b;
    float rest;
  };

  struct Attachment
  {
    PhysicsShape* shape;
    uint32_t vertex;
    // Where the vertex was in the shape's space when it was attached, so the hold point follows
    // the shape as it moves and turns.
    btVector3 local;
    uint32_t flags;
  };

  // A particle that met a shape in this substep, for friction and two-way response.
  struct Contact
  {
    uint32_t vertex;
    PhysicsShape* shape;
    btVector3 normal;
    // How far the particle was pushed out; the two-way impulse is worked out from it.
    float depth;
  };

public:
  KitCloth(PhysicsScene& scene, PhysicsOutputStreamInterface& output, const PhysicsClothDesc& desc, KitClothMesh& mesh);
  // Dropping the reference may delete the mesh, if it was released and this was its last cloth.
  ~KitCloth() { DropClothMeshReference(m_Mesh); }

  PhysicsClothMesh* GetClothMesh() const override { return &m_Mesh; }
// Writes one getter and one setter. A refused value is reported and the old one stays. Adjacent
// strings join, so Thickness reports "SetThickness: the value must be finite and not negative".
#define KIT_CLOTH_PROPERTY(Name, member, check, message)                      \
  float Get##Name() const override { return member; }                         \
  void Set##Name(float value) override                                        \
  {                                                                           \
    if (check(value))                                                         \
      member = value;                                                         \
    else                                                                      \
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "Set" #Name message); \
  }
  KIT_CLOTH_PROPERTY(BendingStiffness, m_Bending, InUnitRange, ": the value must be within 0..1")
  KIT_CLOTH_PROPERTY(StretchingStiffness, m_Stretching, InUnitRange, ": the value must be within 0..1")
  KIT_CLOTH_PROPERTY(DampingCoefficient, m_Damping, InUnitRange, ": the value must be within 0..1")
  KIT_CLOTH_PROPERTY(Thickness, m_Thickness, NotNegative, ": the value must be finite and not negative")
  KIT_CLOTH_PROPERTY(SelfCollisionThickness, m_SelfThickness, NotNegative, ": the value must be finite and not negative")
  KIT_CLOTH_PROPERTY(Friction, m_Friction, InUnitRange, ": the value must be within 0..1")
  KIT_CLOTH_PROPERTY(Pressure, m_Pressure, NotNegative, ": the value must be finite and not negative")
  KIT_CLOTH_PROPERTY(CollisionResponseCoefficient, m_CollisionResponse, NotNegative, ": the value must be finite and not negative")
  KIT_CLOTH_PROPERTY(TearFactor, m_TearFactor, AtLeastOne, ": the value must be at least 1")
  KIT_CLOTH_PROPERTY(AttachmentTearFactor, m_AttachmentTearFactor, AtLeastOne, ": the value must be at least 1")
  KIT_CLOTH_PROPERTY(AttachmentResponseCoefficient, m_AttachmentResponse, InUnitRange, ": the value must be within 0..1")
#undef KIT_CLOTH_PROPERTY
  float GetDensity() const override { return m_Density; }
  uint32_t GetFlags() const override { return m_Flags; }
  void SetFlags(uint32_t flags) override { m_Flags = flags; }
  PhysicsVec3 GetExternalAcceleration() const override { return FromBullet(m_ExternalAcceleration); }
  void SetExternalAcceleration(const PhysicsVec3& acceleration) override
  {
    if (IsFinite(acceleration))
      m_ExternalAcceleration = ToBullet(acceleration);
    else
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "SetExternalAcceleration: the value must be finite");
  }
  bool IsSleeping() const override { return m_Sleeping; }
  void PutToSleep() override
  {
    // The speeds are cleared too, so the cloth does not resume its old motion when it wakes.
    m_Sleeping = true;
    for (int i = 0; i < m_Velocities.size(); ++i)
      m_Velocities[i].setZero();
  }
  void WakeUp(float wakeCounter) override
  {
    m_Sleeping = false;
    // The counter is the time the cloth may be slow before it sleeps. A value that is not finite
    // selects the description's, and a negative one counts as 0.
    m_WakeCounter = IsFinite(wakeCounter) ? std::max(wakeCounter, 0.0f) : m_WakeUpCounter;
  }
  void AttachToShape(PhysicsShape& shape, uint32_t flags) override;
  void DetachFromShape(PhysicsShape& shape) override;
  void AddDirectedForceAtPos(const PhysicsVec3& position, const PhysicsVec3& force, float radius, int32_t mode) override;
  uint32_t GetNumVertices() const override { return uint32_t(m_Positions.size()); }
  void* GetUserData() const override { return m_UserData; }
  void SetPositions(const void* buffer, uint32_t strideBytes, uint32_t count) override;
  void SetConstrainPositions(const void* buffer, uint32_t strideBytes, uint32_t count) override
  {
    ReadVectors(m_ConstrainPositions, buffer, strideBytes, count, "SetConstrainPositions");
  }
  void SetConstrainNormals(const void* buffer, uint32_t strideBytes, uint32_t count) override
  {
    if (!ReadVectors(m_ConstrainNormals, buffer, strideBytes, count, "SetConstrainNormals"))
      return;
    // Skinned normals are only nearly unit long; the collision sphere sits
    // a radius away along them, so any slack would push the vertex off.
    for (int i = 0; i < m_ConstrainNormals.size(); ++i)
    {
      const float length = m_ConstrainNormals[i].length();
      // A normal too short to have a direction becomes zero instead of being divided by almost
      // nothing.
      m_ConstrainNormals[i] = length > 1e-6f ? m_ConstrainNormals[i] / length : btVector3(0.0f, 0.0f, 0.0f);
    }
  }
  void SetConstrainCoefficients(const void* buffer, uint32_t strideBytes, uint32_t count) override;

  void Step(float elapsedTime);
  void ForgetShape(const PhysicsShape& shape);
  // Writes the results into the receive buffers.
  void Publish() const;

private:
  void Substep(float h, const btVector3& gravity);
  void CollectShapes(float margin);
  void SolveStretch(const btAlignedObjectArray<Edge>& edges, float stiffness);
  void SolvePressure();
  void SolveAttachments(float h, bool final);
  void SolveCollisions();
  void SolveMeshCollisions(PhysicsShape& shape, const btTransform& pose);
  void SolveSelfCollisions();
  // Keeps each vertex within its maximum distance of its constrain position
  // and out of its collision sphere.
  void SolveConstraints();
  // Reads count strided vectors into out, grown to the vertices; false
  // (reported, out unchanged) for a bad buffer or a non-finite value.
  bool ReadVectors(btAlignedObjectArray<btVector3>& out, const void* buffer, uint32_t strideBytes, uint32_t count,
                   const char* operation);
  void Tear();
  bool SplitVertex(uint32_t vertex, const btVector3& direction);
  // Edges, bending pairs and masses from the triangles.
  void RebuildTopology();
  float Volume() const;

  PhysicsScene& m_Scene;
  PhysicsOutputStreamInterface& m_Output;
  KitClothMesh& m_Mesh;
  // Pointers into the caller's memory, written at creation and by later steps, so that memory has
  // to outlive the cloth.
  PhysicsMeshData m_Receive;
  // The vertex count that tearing may not exceed.
  uint32_t m_Capacity;
  float m_Thickness, m_SelfThickness, m_Density, m_Bending, m_Stretching, m_Damping, m_Friction, m_Pressure;
  float m_TearFactor, m_CollisionResponse, m_AttachmentResponse, m_AttachmentTearFactor;
  int32_t m_Iterations;
  btVector3 m_ExternalAcceleration;
  float m_WakeUpCounter, m_WakeCounter, m_SleepVelocity;
  uint16_t m_Group;
  uint32_t m_Flags;
  void* m_UserData;
  bool m_Sleeping = false;
  // Signed volume at creation. Pressure aims at a multiple of it.
  float m_RestVolume = 0.0f;

  // Parallel arrays with one entry per vertex; m_Rest is in mesh space, the positions are in world
  // space. m_Pending holds velocity changes and m_PendingAcceleration holds accelerations, and
  // both stay empty until the first force. A split has to extend these arrays together.
  btAlignedObjectArray<btVector3> m_Positions, m_Velocities, m_Predicted, m_Rest, m_Pending, m_PendingAcceleration;
  btAlignedObjectArray<float> m_InverseMass;
  // Vertices an attachment holds this substep: shapes do not push them.
  btAlignedObjectArray<uint8_t> m_Held;
  // A vertex's parent is the vertex it was split from, or itself if it came with the mesh.
  btAlignedObjectArray<uint16_t> m_Parents, m_Triangles;
  btAlignedObjectArray<Edge> m_Edges, m_Bends;
  btAlignedObjectArray<Attachment> m_Attachments;
  // Refilled in each substep, as are the contacts, so pointers left over between steps are not
  // read.
  btAlignedObjectArray<PhysicsShape*> m_Shapes;
  btAlignedObjectArray<Contact> m_Contacts;
  // The skinned-cloth inputs (empty until given).
  btAlignedObjectArray<btVector3> m_ConstrainPositions, m_ConstrainNormals;
  btAlignedObjectArray<PhysicsClothConstrainCoefficients> m_Coefficients;
  // Scratch of the self-collision grid: (cell key, vertex), sorted.
  btAlignedObjectArray<std::pair<uint64_t, uint32_t>> m_Cells;
};

KitCloth::KitCloth(PhysicsScene& scene, PhysicsOutputStreamInterface& output, const PhysicsClothDesc& desc, KitClothMesh& mesh)
    : m_Scene(scene),
      m_Output(output),
      m_Mesh(mesh),
      m_Receive(desc.meshData),
      m_Thickness(desc.thickness),
      m_SelfThickness(desc.selfCollisionThickness),
      m_Density(desc.density),
      m_Bending(desc.bendingStiffness),
      m_Stretching(desc.stretchingStiffness),
      m_Damping(desc.dampingCoefficient),
      m_Friction(desc.friction),
      m_Pressure(desc.pressure),
      m_TearFactor(desc.tearFactor),
      m_CollisionResponse(desc.collisionResponseCoefficient),
      m_AttachmentResponse(desc.attachmentResponseCoefficient),
      m_AttachmentTearFactor(desc.attachmentTearFactor),
      m_Iterations(desc.solverIterations),
      m_ExternalAcceleration(ToBullet(desc.externalAcceleration)),
      m_WakeUpCounter(desc.wakeUpCounter),
      m_WakeCounter(desc.wakeUpCounter),
      m_SleepVelocity(desc.sleepLinearVelocity < 0.0f ? kDefaultSleepVelocity : desc.sleepLinearVelocity),
      m_Group(desc.collisionGroup),
      m_Flags(desc.flags),
      m_UserData(desc.userData)
{
  ++mesh.references;
  // Room to tear into: the receive buffers, within what 16-bit indices reach,
  // and only for a mesh cooked tearable.
  m_Capacity = std::min(desc.meshData.maxVertices, kMaxClothVertices);
  // A split adds a parent entry as well, so the smaller of the two buffers sets the limit.
  if (desc.meshData.parentIndices != nullptr)
    m_Capacity = std::min(m_Capacity, desc.meshData.maxParentIndices);
  // With no room beyond the first vertices, SplitVertex refuses any split.
  if ((mesh.flags & kPhysicsClothMeshTearable) == 0)
    m_Capacity = mesh.GetVertexCount();
  const btTransform pose = ToBullet(desc.globalPose);
  const int count = mesh.points.size();
  m_Positions.resize(count);
  m_Rest.resize(count);
  m_Parents.resize(count);
  for (int i = 0; i < count; ++i)
  {
    // The pose is rigid, so rest lengths and areas measured in mesh space hold for the placed
    // cloth as well.
    m_Rest[i] = ToBullet(mesh.points[i]);
    m_Positions[i] = pose(m_Rest[i]);
    m_Parents[i] = uint16_t(i);
  }
  m_Velocities.resize(count, btVector3(0.0f, 0.0f, 0.0f));
  m_Triangles = mesh.indices;
  // Needs the rest points and triangles, and the volume needs the placed positions, so both come
  // after the copies.
  RebuildTopology();
  m_RestVolume = Volume();
  // The caller can read a complete cloth from its buffers before the first step.
  Publish();
}

// Adds the signed tetrahedra between the origin and each triangle, six times too large until the
// division. For a closed mesh the result does not depend on where the origin is, and its sign
// follows the winding.
float KitCloth::Volume() const
{
  float volume = 0.0f;
  for (int t = 0; t + 2 < m_Triangles.size(); t += 3)
    volume += m_Positions[m_Triangles[t]].dot(m_Positions[m_Triangles[t + 1]].cross(m_Positions[m_Triangles[t + 2]]));
  return volume / 6.0f;
}

// Derives all that depends on the triangles: masses, stretch edges and bending pairs. It runs at
// creation and again after a tear. Lengths and areas come from the rest points, so the strain at
// that moment does not become the new rest state.
void KitCloth::RebuildTopology()
{
  const int count = m_Positions.size();
  m_InverseMass.resize(count);
  btAlignedObjectArray<float> mass;
  mass.resize(count, 0.0f);
  // Every triangle edge with the triangle it borders and the corner facing it.
  struct Side
  {
    uint32_t key;
    uint16_t opposite;
  };
  btAlignedObjectArray<Side> sides;
  sides.reserve(m_Triangles.size());
  for (int t = 0; t + 2 < m_Triangles.size(); t += 3)
  {
    const uint16_t c[3] = {m_Triangles[t], m_Triangles[t + 1], m_Triangles[t + 2]};
    const float area = 0.5f * (m_Rest[c[1]] - m_Rest[c[0]]).cross(m_Rest[c[2]] - m_Rest[c[0]]).length();
    for (int k = 0; k < 3; ++k)
    {
      // Density is per area, and a triangle shares its mass equally: area 0.5 at density 0.3
      // weighs 0.15 and gives each corner 0.05.
      mass[c[k]] += m_Density * area / 3.0f;
      const uint16_t a = c[k], b = c[(k + 1) % 3];
      // The smaller index goes into the high half, so both triangles of an edge make the same key,
      // whichever way they run: 3 to 7 and 7 to 3 both give 3 * 65536 + 7 = 196615.
      sides.push_back(Side{uint32_t(std::min(a, b)) << 16 | std::max(a, b), c[(k + 2) % 3]});
    }
  }
  // Sorting puts the sides of one edge next to each other. The opposite corner breaks ties, which
  // keeps the order of the constraints, and so the result, repeatable.
  sides.quickSort([](const Side& l, const Side& r) { return l.key < r.key || (l.key == r.key && l.opposite < r.opposite); });
  m_Edges.resize(0);
  m_Bends.resize(0);
  for (int i = 0; i < sides.size(); ++i)
  {
    const uint16_t a = uint16_t(sides[i].key >> 16), b = uint16_t(sides[i].key & 0xFFFF);
    // The first side of a run stands for the edge itself, so a shared edge is solved once.
    if (i == 0 || sides[i - 1].key != sides[i].key)
    {
      if (a != b)
        m_Edges.push_back(Edge{a, b, (m_Rest[a] - m_Rest[b]).length()});
    }
    else if (sides[i - 1].opposite != sides[i].opposite)
    {
      // A further side means another triangle on the same edge. For triangles (0, 1, 2) and (2, 1,
      // 3), edge 1-2 joins the corners 0 and 3, and keeping their distance resists folding.
      const uint16_t c = sides[i - 1].opposite, d = sides[i].opposite;
      m_Bends.push_back(Edge{c, d, (m_Rest[c] - m_Rest[d]).length()});
    }
  }
  for (int i = 0; i < count; ++i)
  {
    // A vertex on no triangle of any area still moves, as a light particle.
    m_InverseMass[i] = mass[i] > 1e-12f ? 1.0f / mass[i] : 1e6f;
  }
}

// Copies the present state into whichever buffers the caller gave; a null pointer skips its part.
// Counts are cut to the buffers' limits before anything is written.
void KitCloth::Publish() const
{
  const uint32_t vertexCount = std::min(uint32_t(m_Positions.size()), m_Receive.maxVertices);
  if (m_Receive.positions != nullptr)
  {
    for (uint32_t i = 0; i < vertexCount; ++i)
      WriteStrided(m_Receive.positions, m_Receive.positionStrideBytes, i, FromBullet(m_Positions[int(i)]));
  }
  if (m_Receive.normals != nullptr)
  {
    btAlignedObjectArray<btVector3> normals;
    normals.resize(m_Positions.size(), btVector3(0.0f, 0.0f, 0.0f));
    for (int t = 0; t + 2 < m_Triangles.size(); t += 3)
    {
      const btVector3& a = m_Positions[m_Triangles[t]];
      // Left at the length of the cross product, so larger triangles weigh more in the vertex
      // normal.
      const btVector3 n = (m_Positions[m_Triangles[t + 1]] - a).cross(m_Positions[m_Triangles[t + 2]] - a);
      for (int k = 0; k < 3; ++k)
        normals[m_Triangles[t + k]] += n;
    }
    for (uint32_t i = 0; i < vertexCount; ++i)
    {
      btVector3 n = normals[int(i)];
      const float length = n.length();
      n = length > 1e-12f ? n / length : btVector3(0.0f, 0.0f, 0.0f);
      WriteStrided(m_Receive.normals, m_Receive.normalStrideBytes, i, FromBullet(n));
    }
  }
  if (m_Receive.numVertices != nullptr)
    *m_Receive.numVertices = vertexCount;
  // Rounded down to whole triangles: room for 100 indices takes 99.
  const uint32_t indexCount = std::min(uint32_t(m_Triangles.size()), m_Receive.maxIndices / 3 * 3);
  if (m_Receive.indices != nullptr)
  {
    for (uint32_t i = 0; i < indexCount; ++i)
      WriteStrided(m_Receive.indices, m_Receive.indexStrideBytes, i, m_Triangles[int(i)]);
  }
  if (m_Receive.numIndices != nullptr)
    *m_Receive.numIndices = indexCount;
  const uint32_t parentCount = std::min(uint32_t(m_Parents.size()), m_Receive.maxParentIndices);
  if (m_Receive.parentIndices != nullptr)
  {
    for (uint32_t i = 0; i < parentCount; ++i)
      WriteStrided(m_Receive.parentIndices, m_Receive.parentIndexStrideBytes, i, m_Parents[int(i)]);
  }
  if (m_Receive.numParentIndices != nullptr)
    *m_Receive.numParentIndices = m_Receive.parentIndices != nullptr ? parentCount : 0;
}

bool KitCloth::ReadVectors(btAlignedObjectArray<btVector3>& out, const void* buffer, uint32_t strideBytes, uint32_t count,
                           const char* operation)
{
  // Entries beyond the cloth's vertices are ignored. The count is capped before it becomes an int,
  // which a very large one would overflow.
  const int n = std::min(int(std::min<uint32_t>(count, kMaxClothVertices)), m_Positions.size());
  if (buffer == nullptr || strideBytes < sizeof(PhysicsVec3))
  {
    KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, (std::string(operation) + ": invalid buffer").c_str());
    return false;
  }
  // Read into a separate array first, so a bad value halfway leaves the old data whole.
  btAlignedObjectArray<btVector3> read;
  read.resize(n);
  for (int i = 0; i < n; ++i)
  {
    PhysicsVec3 v;
    std::memcpy(&v, static_cast<const uint8_t*>(buffer) + size_t(i) * strideBytes, sizeof(v));
    if (!IsFinite(v))
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, (std::string(operation) + ": the values must be finite").c_str());
      return false;
    }
    read[i] = ToBullet(v);
  }
  // The size before growing tells which entries already hold data from an earlier call. If 10 of
  // 50 positions are given first and 5 later, entries 5 to 9 keep their earlier values.
  const int keep = out.size();
  out.resize(m_Positions.size(), btVector3(0.0f, 0.0f, 0.0f));
  for (int i = 0; i < n; ++i)
    out[i] = read[i];
  // Vertices never given take their current place, not the origin.
  for (int i = std::max(keep, n); i < out.size() && &out != &m_Positions; ++i)
    out[i] = m_Positions[i];
  return true;
}

// The vertices jump, so their speeds are cleared: the distance jumped is not motion. The receive
// buffers show the new places with the next publish.
void KitCloth::SetPositions(const void* buffer, uint32_t strideBytes, uint32_t count)
{
  if (!ReadVectors(m_Positions, buffer, strideBytes, count, "SetPositions"))
    return;
  for (int i = 0; i < m_Velocities.size(); ++i)
    m_Velocities[i].setZero();
}

void KitCloth::SetConstrainCoefficients(const void* buffer, uint32_t strideBytes, uint32_t count)
{
  const int n = std::min(int(std::min<uint32_t>(count, kMaxClothVertices)), m_Positions.size());
  if (buffer == nullptr || strideBytes < sizeof(PhysicsClothConstrainCoefficients))
  {
    KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "SetConstrainCoefficients: invalid buffer");
    return;
  }
  // As in ReadVectors, the records are checked in a separate array before any of them is taken
  // over.
  btAlignedObjectArray<PhysicsClothConstrainCoefficients> read;
  read.resize(n);
  for (int i = 0; i < n; ++i)
  {
    PhysicsClothConstrainCoefficients c;
    std::memcpy(&c, static_cast<const uint8_t*>(buffer) + size_t(i) * strideBytes, sizeof(c));
    if (!IsFinite(c.maxDistance) || !IsFinite(c.maxDistanceBias) || !IsFinite(c.collisionSphereRadius) ||
        !IsFinite(c.collisionSphereDistance))
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "SetConstrainCoefficients: the values must be finite");
      return;
    }
    // Negative distances and radii mean none; the bias is a fraction.
    c.maxDistance = std::max(c.maxDistance, 0.0f);
    c.maxDistanceBias = std::clamp(c.maxDistanceBias, -1.0f, 1.0f);
    c.collisionSphereRadius = std::max(c.collisionSphereRadius, 0.0f);
    read[i] = c;
  }
  // A vertex without a record is free.
  PhysicsClothConstrainCoefficients unlimited;
  // SolveConstraints takes this exact value to mean no distance limit.
  unlimited.maxDistance = FLT_MAX;
  // Only entries that are new to the array get the free record; those from an earlier call stay.
  m_Coefficients.resize(m_Positions.size(), unlimited);
  for (int i = 0; i < n; ++i)
    m_Coefficients[i] = read[i];
}

void KitCloth::SolveConstraints()
{
  const int count = m_Predicted.size();
  // Coefficients and constrain positions must both match the present vertex count, which a tear
  // raises. Normals are optional and add the collision sphere and the bias.
  if (m_Coefficients.size() != count || m_ConstrainPositions.size() != count)
    return;
  const bool normals = m_ConstrainNormals.size() == count;
  for (int i = 0; i < count; ++i)
  {
    const PhysicsClothConstrainCoefficients& c = m_Coefficients[i];
    btVector3& p = m_Predicted[i];
    const btVector3& anchor = m_ConstrainPositions[i];
    const btVector3 n = normals ? m_ConstrainNormals[i] : btVector3(0.0f, 0.0f, 0.0f);
    if (normals && c.collisionSphereRadius > 0.0f)
    {
      // The sphere lies behind the constrain position: radius 0.5 and distance 0.1 put its centre
      // 0.6 back along the normal, and its surface 0.1 behind the position.
      const btVector3 centre = anchor - n * (c.collisionSphereRadius + c.collisionSphereDistance);
      const btVector3 away = p - centre;
      const float d = away.length();
      // A vertex inside goes straight out to the surface; one at the centre goes out along the
      // normal.
      if (d < c.collisionSphereRadius)
        p = d > 1e-9f ? centre + away * (c.collisionSphereRadius / d) : centre + n * c.collisionSphereRadius;
    }
    if (c.maxDistance == FLT_MAX)
      continue;
    // The bias slides the allowed ball along the normal. With a maximum distance of 0.2 and bias 1
    // the centre is 0.2 in front, so the vertex may move outwards but not behind the position.
    const btVector3 centre = anchor + n * (c.maxDistanceBias * c.maxDistance);
    const float radius = c.maxDistance;
    const btVector3 off = p - centre;
    const float d2 = off.length2();
    // Comes after the sphere, so the distance limit wins where the two disagree. A maximum
    // distance of 0 pins the vertex to its place.
    if (d2 > radius * radius)
      p = radius > 0.0f ? centre + off * (radius / std::sqrt(d2)) : centre;
  }
}

void KitCloth::AttachToShape(PhysicsShape& shape, uint32_t flags)
{
  if (&shape.GetActor().GetScene() != &m_Scene)
  {
    KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "AttachToShape: the shape is not of the cloth's scene");
    return;
  }
  const btTransform pose = ToBullet(shape.GetGlobalPose());
  for (int i = 0; i < m_Positions.size(); ++i)
  {
    btVector3 out, normal;
    // PushOut serves only as a test of touch, and the point it finds is not used: the vertex is
    // held where it is now. Triangle meshes give false there, so nothing attaches to them.
    if (PushOut(shape, pose, m_Positions[i], m_Thickness, out, normal))
      m_Attachments.push_back(Attachment{&shape, uint32_t(i), pose.invXform(m_Positions[i]), flags});
  }
}

void KitCloth::DetachFromShape(PhysicsShape& shape) { ForgetShape(shape); }

// Closes the gaps in place and keeps the order of the remaining attachments. It must run before
// the shape is deleted, since SolveAttachments calls through the pointer.
void KitCloth::ForgetShape(const PhysicsShape& shape)
{
  int kept = 0;
  for (int i = 0; i < m_Attachments.size(); ++i)
  {
    if (m_Attachments[i].shape != &shape)
      m_Attachments[kept++] = m_Attachments[i];
  }
  m_Attachments.resize(kept);
}

void KitCloth::AddDirectedForceAtPos(const PhysicsVec3& position, const PhysicsVec3& force, float radius, int32_t mode)
{
  if (!IsFinite(position) || !IsFinite(force) || !IsFinite(radius) || radius < 0.0f ||
      (mode != kPhysicsForce && mode != kPhysicsImpulse && mode != kPhysicsVelocityChange && mode != kPhysicsAcceleration))
  {
    KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "AddDirectedForceAtPos: invalid position, force, radius or mode");
    return;
  }
  // Made at the first force, so a cloth that is never pushed does without these arrays.
  // SplitVertex keeps their size right afterwards.
  if (m_Pending.size() != m_Positions.size())
  {
    m_Pending.resize(m_Positions.size(), btVector3(0.0f, 0.0f, 0.0f));
    m_PendingAcceleration.resize(m_Positions.size(), btVector3(0.0f, 0.0f, 0.0f));
  }
  const btVector3 centre = ToBullet(position), push = ToBullet(force);
  const float radius2 = radius * radius;
  for (int i = 0; i < m_Positions.size(); ++i)
  {
    const float d2 = (m_Positions[i] - centre).length2();
    if (d2 > radius2)
      continue;
    // The push fades with the square of the distance: full at the centre, 0.75 at half the radius,
    // 0 at the edge. A radius of 0 reaches only vertices exactly at the position.
    const float falloff = radius2 > 0.0f ? 1.0f - d2 / radius2 : 1.0f;
    const btVector3 scaled = push * falloff;
    switch (mode)
    {
      // Forces and accelerations act over the whole next step, impulses and velocity changes once
      // in its first substep. Force and impulse are divided by the vertex's mass, the other two
      // are not.
      case kPhysicsForce: m_PendingAcceleration[i] += scaled * m_InverseMass[i]; break;
      case kPhysicsAcceleration: m_PendingAcceleration[i] += scaled; break;
      case kPhysicsImpulse: m_Pending[i] += scaled * m_InverseMass[i]; break;
      default: m_Pending[i] += scaled; break;
    }
  }
}

void KitCloth::CollectShapes(float margin)
{
  m_Shapes.resize(0);
  if ((m_Flags & kPhysicsClothDisableCollision) != 0 || m_Positions.size() == 0)
    return;
  // Starts from the positions before the move; the margin has to cover how far the vertices can
  // get in this substep.
  btVector3 lo = m_Positions[0], hi = m_Positions[0];
  for (int i = 1; i < m_Positions.size(); ++i)
  {
    lo.setMin(m_Positions[i]);
    hi.setMax(m_Positions[i]);
  }
  uint32_t groups = 0;
  // One bit per shape group that collides with the cloth's group, which is why group numbers stay
  // below 32.
  for (uint16_t g = 0; g < kPhysicsShapeGroupCount; ++g)
    groups |= m_Scene.GetGroupCollisionFlag(m_Group, g) ? 1u << g : 0u;
  if (groups == 0)
    return;
  // A sphere round the bounding box: a cloth of 6 by 8 lying flat has a diagonal of 10, so the
  // radius is 5 plus the margin.
  const PhysicsSphere sphere{FromBullet((lo + hi) * 0.5f), 0.5f * (hi - lo).length() + margin};
  ShapeCollector collector(m_Shapes);
  m_Scene.OverlapSphereShapes(sphere, kPhysicsAllShapes, collector, groups);
}

// Moves the two ends of an edge towards its rest length, the lighter one further. Each edge sees
// the corrections of those before it, so the order of the edges matters, and more iterations make
// the cloth stiffer.
void KitCloth::SolveStretch(const btAlignedObjectArray<Edge>& edges, float stiffness)
{
  for (int i = 0; i < edges.size(); ++i)
  {
    const Edge& e = edges[i];
    const float wa = m_InverseMass[e.a], wb = m_InverseMass[e.b];
    if (wa + wb == 0.0f)
      continue;
    const btVector3 d = m_Predicted[e.b] - m_Predicted[e.a];
    const float length = d.length();
    // Ends that coincide give no direction to part them in.
    if (length < 1e-9f)
      continue;
    // With rest length 1, length 1.2, equal masses and stiffness 1, each end moves 0.1. Half the
    // stiffness moves each 0.05.
    const btVector3 correction = d * (stiffness * (length - e.rest) / (length * (wa + wb)));
    m_Predicted[e.a] += correction * wa;
    m_Predicted[e.b] -= correction * wb;
  }
}

void KitCloth::SolvePressure()
{
  // A flat cloth encloses no volume, so there is nothing to hold.
  if ((m_Flags & kPhysicsClothPressure) == 0 || std::fabs(m_RestVolume) < 1e-9f)
    return;
  btAlignedObjectArray<btVector3> gradients;
  gradients.resize(m_Predicted.size(), btVector3(0.0f, 0.0f, 0.0f));
  float volume = 0.0f;
  for (int t = 0; t + 2 < m_Triangles.size(); t += 3)
  {
    const uint16_t a = m_Triangles[t], b = m_Triangles[t + 1], c = m_Triangles[t + 2];
    // The same sum as in Volume, on the predicted positions. The cross products collected beside
    // it say how the volume grows when each corner moves.
    volume += m_Predicted[a].dot(m_Predicted[b].cross(m_Predicted[c]));
    gradients[a] += m_Predicted[b].cross(m_Predicted[c]);
    gradients[b] += m_Predicted[c].cross(m_Predicted[a]);
    gradients[c] += m_Predicted[a].cross(m_Predicted[b]);
  }
  // How far the volume is off its target: pressure 1 keeps the volume at creation, 2 aims at twice
  // as much.
  const float constraint = volume / 6.0f - m_Pressure * m_RestVolume;
  float denominator = 0.0f;
  for (int i = 0; i < gradients.size(); ++i)
    denominator += m_InverseMass[i] * (gradients[i] / 6.0f).length2();
  if (denominator < 1e-12f)
    return;
  // Weighted by inverse mass, one step of this size brings the volume to its target, as far as the
  // volume changes linearly.
  const float lambda = -constraint / denominator;
  for (int i = 0; i < gradients.size(); ++i)
    m_Predicted[i] += gradients[i] * (lambda * m_InverseMass[i] / 6.0f);
}

// Puts attached vertices back on their shapes in each iteration. Tearing off and pushing back on
// the body happen only in the last one, so they count once per substep.
void KitCloth::SolveAttachments(float h, bool final)
{
  for (int i = 0; i < m_Attachments.size();)
  {
    const Attachment& attachment = m_Attachments[i];
    const btVector3 target = ToBullet(attachment.shape->GetGlobalPose())(attachment.local);
    btVector3& p = m_Predicted[int(attachment.vertex)];
    // How far the other constraints have dragged the vertex from its hold point in this iteration.
    const btVector3 pull = p - target;
    // The limit is a multiple of the thickness: factor 2 at thickness 0.01 lets go beyond 0.02. A
    // very thin cloth counts as 0.001 thick, so its attachments do not give way at once.
    if (final && (attachment.flags & kPhysicsClothAttachmentTearable) != 0 &&
        pull.length() > m_AttachmentTearFactor * std::max(m_Thickness, 1e-3f))
    {
      // Let go: the last attachment takes the place of this one.
      m_Attachments.swap(i, m_Attachments.size() - 1);
      m_Attachments.pop_back();
      // The index stays, because another attachment has just moved into this slot and is still to
      // be solved.
      continue;
    }
    if (final && (attachment.flags & kPhysicsClothAttachmentTwoWay) != 0 && h > 0.0f)
    {
      PhysicsActor& actor = attachment.shape->GetActor();
      // The impulse is mass times distance over time, the momentum the vertex needed to be dragged
      // that far in h.
      const float mass = 1.0f / std::max(m_InverseMass[int(attachment.vertex)], 1e-6f);
      if (actor.IsDynamic())
        actor.AddForceAtPos(FromBullet(pull * (mass * m_AttachmentResponse / h)), FromBullet(target), kPhysicsImpulse, true);
    }
    p = target;
    // SolveCollisions leaves held vertices alone; otherwise the shape that holds them would push
    // them off.
    m_Held[int(attachment.vertex)] = 1;
    ++i;
  }
}

// Runs once, after the iterations, so staying out of shapes wins over edge lengths. The shapes are
// met in turn, each seeing the corrections of the ones before, and the contacts collected here
// drive friction and the push on bodies in Substep.
void KitCloth::SolveCollisions()
{
  if (m_Shapes.size() == 0)
    return;
  for (int s = 0; s < m_Shapes.size(); ++s)
  {
    PhysicsShape* shape = m_Shapes[s];
    const btTransform pose = ToBullet(shape->GetGlobalPose());
    if (shape->GetType() == kPhysicsShapeMesh)
    {
      SolveMeshCollisions(*shape, pose);
      continue;
    }
    for (int i = 0; i < m_Predicted.size(); ++i)
    {
      btVector3 out, normal;
      if (m_Held[i] != 0 || !PushOut(*shape, pose, m_Predicted[i], m_Thickness, out, normal))
        continue;
      // The depth needs the position before the push, so the contact is stored before the vertex
      // moves.
      m_Contacts.push_back(Contact{uint32_t(i), shape, normal, (out - m_Predicted[i]).length()});
      m_Predicted[i] = out;
    }
  }
}

void KitCloth::SolveMeshCollisions(PhysicsShape& shape, const btTransform& pose)
{
  const PhysicsTriangleMesh* mesh = shape.GetTriangleMesh();
  if (mesh == nullptr)
    return;
  const btVector3 margin(m_Thickness, m_Thickness, m_Thickness);
  for (int i = 0; i < m_Predicted.size(); ++i)
  {
    if (m_Held[i] != 0)
      continue;
    // The whole path of this substep, so a fast particle cannot pass through.
    const btVector3 from = pose.invXform(m_Positions[i]), to = pose.invXform(m_Predicted[i]);
    // Collects the corrections of the triangles near the path, one after another, for this one
    // particle.
    MeshPush push(from, to, m_Thickness);
    btVector3 lo = from, hi = from;
    lo.setMin(to);
    hi.setMax(to);
    // The box round the path is widened by the thickness, so triangles beside the path that are
    // close enough to push are found too.
    ProcessMeshTriangles(*mesh, push, lo - margin, hi + margin);
    if (!push.Moved())
      continue;
    const btVector3 out = pose(push.Point());
    m_Contacts.push_back(Contact{uint32_t(i), &shape, pose.getBasis() * push.Normal(), (out - m_Predicted[i]).length()});
    m_Predicted[i] = out;
  }
}

// Sorts the vertices into a grid whose cells are as wide as the thickness. Two vertices closer
// than that lie in the same or neighbouring cells, so looking at 27 cells replaces testing every
// pair.
void KitCloth::SolveSelfCollisions()
{
  const float cell = m_SelfThickness;
  if ((m_Flags & kPhysicsClothSelfCollision) == 0 || !(cell > 0.0f))
    return;
  // Cell coordinates are clamped before the conversion, so far-flung or
  // non-finite points share an edge cell instead of overflowing; the hash
  // wraps in unsigned arithmetic.
  auto cellOf = [cell](float v, int d) {
    const float c = std::floor(v / cell);
    return uint64_t(int64_t(std::isfinite(c) ? std::clamp(c, -1.0e12f, 1.0e12f) : 0.0f) + d);
  };
  auto keyOf = [&cellOf](const btVector3& p, int dx, int dy, int dz) {
    // Different cells may share a key. That only adds candidates, which the distance test below
    // turns away.
    return cellOf(p.x(), dx) * 73856093u ^ cellOf(p.y(), dy) * 19349663u ^ cellOf(p.z(), dz) * 83492791u;
  };
  m_Cells.resize(0);
  for (int i = 0; i < m_Predicted.size(); ++i)
    m_Cells.push_back(std::make_pair(keyOf(m_Predicted[i], 0, 0, 0), uint32_t(i)));
  // Sorted by key and then by vertex: a cell's vertices lie together, and the order of the
  // corrections is the same from run to run.
  m_Cells.quickSort([](const std::pair<uint64_t, uint32_t>& a, const std::pair<uint64_t, uint32_t>& b) { return a < b; });
  const float cell2 = cell * cell;
  for (int i = 0; i < m_Predicted.size(); ++i)
  {
    // n counts through the offsets -1, 0 and 1 on three axes: 0 is (-1, -1, -1), 13 is the
    // vertex's own cell and 26 is (1, 1, 1).
    for (int n = 0; n < 27; ++n)
    {
      const uint64_t key = keyOf(m_Predicted[i], n % 3 - 1, n / 3 % 3 - 1, n / 9 - 1);
      // The first entry of the cell.
      int lo = 0, hi = m_Cells.size();
      // A binary search for the first entry with this key. For an empty cell it stops at another
      // key or at the end, and the loop below does nothing.
      while (lo < hi)
      {
        const int mid = (lo + hi) / 2;
        if (m_Cells[mid].first < key)
          lo = mid + 1;
        else
          hi = mid;
      }
      for (int k = lo; k < m_Cells.size() && m_Cells[k].first == key; ++k)
      {
        const int j = int(m_Cells[k].second);
        // Each pair once; neighbours that rest closer than the thickness
        // are the cloth's own structure, not a collision.
        if (j <= i || (m_Rest[i] - m_Rest[j]).length2() < cell2)
          continue;
        const btVector3 d = m_Predicted[j] - m_Predicted[i];
        const float length2 = d.length2();
        const float wi = m_InverseMass[i], wj = m_InverseMass[j];
        // Vertices in the same place have no direction to be pushed apart in.
        if (length2 >= cell2 || length2 < 1e-18f || wi + wj == 0.0f)
          continue;
        const float length = std::sqrt(length2);
        // Parts the pair to exactly the thickness, the lighter vertex moving more: 0.06 apart at
        // thickness 0.1 with equal masses, each moves 0.02.
        const btVector3 correction = d * ((cell - length) / (length * (wi + wj)));
        m_Predicted[i] -= correction * wi;
        m_Predicted[j] += correction * wj;
      }
    }
  }
}

// Cuts the cloth at a vertex: triangles on the side the direction points to get a copy of it, the
// others keep the original. It returns false without a change when the buffers are full or all
// triangles lie on one side.
bool KitCloth::SplitVertex(uint32_t vertex, const btVector3& direction)
{
  const uint32_t count = uint32_t(m_Positions.size());
  // The capacity is at most 65536, so the new vertex's index, which is the old count, fits in 16
  // bits.
  if (count >= m_Capacity)
    return false;
  // The triangles round the vertex on the far side of the tear move to a copy.
  btAlignedObjectArray<int> far;
  int near = 0;
  for (int t = 0; t + 2 < m_Triangles.size(); t += 3)
  {
    int corner = -1;
    for (int k = 0; k < 3; ++k)
      corner = m_Triangles[t + k] == vertex ? t + k : corner;
    if (corner < 0)
      continue;
    const btVector3 centroid = (m_Positions[m_Triangles[t]] + m_Positions[m_Triangles[t + 1]] + m_Positions[m_Triangles[t + 2]]) / 3.0f;
    // A triangle's side is judged by its middle, seen from the vertex along the overstretched
    // edge.
    if ((centroid - m_Positions[int(vertex)]).dot(direction) > 0.0f)
      far.push_back(corner);
    else
      ++near;
  }
  // With nothing on one side, the copy would take over all the triangles, or none, and no gap
  // would open.
  if (far.size() == 0 || near == 0)
    return false;
  for (int i = 0; i < far.size(); ++i)
    m_Triangles[far[i]] = uint16_t(count);
  // Copies first: push_back may move the array its argument lives in.
  const btVector3 position = m_Positions[int(vertex)], predicted = m_Predicted[int(vertex)];
  const btVector3 velocity = m_Velocities[int(vertex)], rest = m_Rest[int(vertex)];
  // The copy starts at the same place and speed, so the gap opens only as later substeps pull the
  // sides apart. Inverse masses are not extended here; Tear rebuilds them after its splits.
  m_Positions.push_back(position);
  m_Predicted.push_back(predicted);
  m_Velocities.push_back(velocity);
  m_Rest.push_back(rest);
  m_Parents.push_back(uint16_t(vertex));
  if (m_Pending.size() != 0)
  {
    m_Pending.push_back(btVector3(0.0f, 0.0f, 0.0f));
    m_PendingAcceleration.push_back(btVector3(0.0f, 0.0f, 0.0f));
  }
  return true;
}

void KitCloth::Tear()
{
  // Both the cloth and its mesh must allow tearing; the mesh's flag also gave the cloth its spare
  // vertices.
  if ((m_Flags & kPhysicsClothTearable) == 0 || (m_Mesh.flags & kPhysicsClothMeshTearable) == 0)
    return;
  int tears = 0;
  for (int i = 0; i < m_Edges.size() && tears < kMaxTearsPerSubstep; ++i)
  {
    // Copied by value. The edge list itself stays as it was during the loop, and the rebuild at
    // the end brings it up to date.
    const Edge e = m_Edges[i];
    const btVector3 d = m_Positions[e.b] - m_Positions[e.a];
    // With rest length 0.1 and factor 1.5, an edge tears once it is longer than 0.15.
    if (d.length() <= e.rest * m_TearFactor)
      continue;
    // Tries the first end on the side towards the second, then the second end on the side towards
    // the first. An edge where neither can part stays whole.
    if (SplitVertex(e.a, d) || SplitVertex(e.b, -d))
      ++tears;
  }
  // One rebuild covers all the splits of this substep: the copies get masses, and the edges follow
  // the changed triangles.
  if (tears > 0)
    RebuildTopology();
}

// Moves the cloth by h, which must be above 0. The order carries the method: predict from the
// velocities, let the constraints correct the prediction, collide, and only then derive the
// velocities, so that each correction also acts on the speed.
void KitCloth::Substep(float h, const btVector3& gravity)
{
  const int count = m_Positions.size();
  const bool pending = m_Pending.size() == count;
  // The damping is stated per sixtieth of a second and scaled to h, so the substep's length does
  // not change its strength: 0.4 keeps 0.8 of the speed over 1/60 and about 0.894 over 1/120.
  const float keep = (m_Flags & kPhysicsClothDamping) != 0 ? std::pow(1.0f - 0.5f * m_Damping, h * 60.0f) : 1.0f;
  m_Predicted.resize(count);
  m_Held.resize(count);
  for (int i = 0; i < count; ++i)
    m_Held[i] = 0;
  btVector3 acceleration = m_ExternalAcceleration;
  if ((m_Flags & kPhysicsClothGravity) != 0)
    acceleration += gravity;
  float fastest2 = 0.0f;
  for (int i = 0; i < count; ++i)
  {
    btVector3 v = m_Velocities[i] + acceleration * h;
    if (pending)
      v += m_Pending[i] + m_PendingAcceleration[i] * h;
    v *= keep;
    m_Velocities[i] = v;
    m_Predicted[i] = m_Positions[i] + v * h;
    fastest2 = std::max(fastest2, v.length2());
  }
  if (pending)
  {
    // Velocity changes act once, so they go after the first substep. The accelerations stay until
    // Step has run them all.
    for (int i = 0; i < count; ++i)
      m_Pending[i].setZero();
  }
  // The margin is the thickness plus the way of the fastest vertex, so a shape that the cloth
  // reaches within this substep is found as well.
  CollectShapes(m_Thickness + std::sqrt(fastest2) * h);
  const bool bending = (m_Flags & kPhysicsClothBending) != 0;
  const int iterations = std::max(m_Iterations, 1);
  for (int it = 0; it < iterations; ++it)
  {
    SolveStretch(m_Edges, m_Stretching);
    if (bending)
      SolveStretch(m_Bends, m_Bending);
    SolvePressure();
    // The flag marks the last iteration, the one in which attachments may tear and push back.
    SolveAttachments(h, it + 1 == iterations);
    SolveConstraints();
  }
  m_Contacts.resize(0);
  SolveSelfCollisions();
  SolveCollisions();
  for (int i = 0; i < count; ++i)
  {
    // The speed is the distance really covered, so whatever the constraints held back is gone from
    // it.
    m_Velocities[i] = (m_Predicted[i] - m_Positions[i]) / h;
    m_Positions[i] = m_Predicted[i];
  }
  const bool twoWay = (m_Flags & kPhysicsClothCollisionTwoWay) != 0;
  for (int c = 0; c < m_Contacts.size(); ++c)
  {
    const Contact& contact = m_Contacts[c];
    btVector3& v = m_Velocities[int(contact.vertex)];
    // Friction takes away part of the sliding speed; the push out is not
    // kept as speed away from the surface.
    const float along = v.dot(contact.normal);
    const btVector3 tangent = v - contact.normal * along;
    // The sliding part loses the friction's share, and only speed into the surface remains along
    // the normal. Friction 0.2 turns a slide of 3 with 0.5 outwards into 2.4 and 0.
    v = tangent * (1.0f - m_Friction) + contact.normal * std::min(along, 0.0f);
    PhysicsActor& actor = contact.shape->GetActor();
    if (twoWay && actor.IsDynamic() && contact.depth > 0.0f)
    {
      const float mass = 1.0f / m_InverseMass[int(contact.vertex)];
      // The body gets the momentum of the push the other way: depth 0.01 in 0.02 seconds with mass
      // 0.1 is 0.05 before the coefficient.
      const btVector3 impulse = contact.normal * (-contact.depth / h * mass * m_CollisionResponse);
      actor.AddForceAtPos(FromBullet(impulse), FromBullet(m_Positions[int(contact.vertex)]), kPhysicsImpulse, true);
    }
  }
  // Comes last, because it adds vertices, while the code above works with the count from the start
  // of the substep.
  Tear();
}

void KitCloth::Step(float elapsedTime)
{
  // The negated comparison also stops NaN, and a time of 0 would lead to a division by zero in
  // Substep.
  if (m_Sleeping || (m_Flags & kPhysicsClothStatic) != 0 || !(elapsedTime > 0.0f))
    return;
  // The step is split evenly: 0.04 seconds needs 2.4 stretches of 1/60, so it runs as 3 of about
  // 0.0133. At the cap the substeps grow longer instead: 0.8 seconds is 16 of 0.05.
  const int substeps = int(std::clamp(std::ceil(elapsedTime / kClothSubstep), 1.0f, float(kMaxSubsteps)));
  const float h = elapsedTime / float(substeps);
  const btVector3 gravity = ToBullet(m_Scene.GetGravity());
  for (int s = 0; s < substeps; ++s)
    Substep(h, gravity);
  // Forces last for one step, over all its substeps, and have to be given again for the next.
  for (int i = 0; i < m_PendingAcceleration.size(); ++i)
    m_PendingAcceleration[i].setZero();
  float fastest2 = 0.0f;
  for (int i = 0; i < m_Velocities.size(); ++i)
    fastest2 = std::max(fastest2, m_Velocities[i].length2());
  // The counter runs down only while the fastest vertex is slow, and one fast vertex sets it back
  // to the full time. A sleep velocity of 0 keeps the cloth awake, since no speed is below it.
  if (fastest2 < m_SleepVelocity * m_SleepVelocity)
  {
    m_WakeCounter -= elapsedTime;
    if (m_WakeCounter <= 0.0f)
      PutToSleep();
  }
  else
    m_WakeCounter = m_WakeUpCounter;
  // Also runs in the step that puts the cloth to sleep, so the buffers hold its final state. A
  // sleeping or static cloth returns earlier and leaves them as they are.
  Publish();
}

// --- The scene's cloths ------------------------------------------------------------

KitClothSet::~KitClothSet()
{
  for (int i = 0; i < m_Cloths.size(); ++i)
    KitDelete(m_Cloths[i]);
}

PhysicsCloth* KitClothSet::Create(const PhysicsClothDesc& desc)
{
  KitClothMesh* mesh = static_cast<KitClothMesh*>(desc.clothMesh);
  const PhysicsMeshData& data = desc.meshData;
  // Checks everything the solver and Publish rely on later without checking again: room for the
  // mesh's vertices, strides that hold a whole value, 16-bit indices and parameters in the same
  // ranges as the setters demand. A released mesh takes no new cloths.
  const bool valid =
      mesh != nullptr && !mesh->released && data.positions != nullptr && data.positionStrideBytes >= 12 &&
      data.maxVertices >= mesh->GetVertexCount() && (data.flags & kPhysicsMeshData16BitIndices) != 0 &&
      (data.normals == nullptr || data.normalStrideBytes >= 12) && (data.indices == nullptr || data.indexStrideBytes >= 2) &&
      (data.parentIndices == nullptr || (data.parentIndexStrideBytes >= 2 && data.maxParentIndices >= mesh->GetVertexCount())) &&
      IsFinite(desc.globalPose) && NotNegative(desc.thickness) && NotNegative(desc.selfCollisionThickness) &&
      IsFinite(desc.density) && desc.density > 0.0f && InUnitRange(desc.bendingStiffness) && InUnitRange(desc.stretchingStiffness) &&
      InUnitRange(desc.dampingCoefficient) && InUnitRange(desc.friction) && NotNegative(desc.pressure) && AtLeastOne(desc.tearFactor) &&
      NotNegative(desc.collisionResponseCoefficient) && InUnitRange(desc.attachmentResponseCoefficient) &&
      AtLeastOne(desc.attachmentTearFactor) && desc.solverIterations >= 1 && desc.solverIterations <= 255 &&
      IsFinite(desc.externalAcceleration) && NotNegative(desc.wakeUpCounter) && IsFinite(desc.sleepLinearVelocity) &&
      desc.collisionGroup < kPhysicsShapeGroupCount;
  if (!valid)
  {
    KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "CreateCloth: invalid cloth description");
    return nullptr;
  }
  KitCloth* cloth = KitNew<KitCloth>(m_Scene, m_Output, desc, *mesh);
  m_Cloths.push_back(cloth);
  return cloth;
}

void KitClothSet::Release(PhysicsCloth& cloth)
{
  KitCloth* kit = static_cast<KitCloth*>(&cloth);
  // The search compares pointers only, so a cloth of another scene is refused without being
  // touched.
  if (m_Cloths.findLinearSearch(kit) == m_Cloths.size())
  {
    KIT_REPORT(m_Output, kPhysicsErrorInvalidOperation, "ReleaseCloth: the cloth is not this scene's");
    return;
  }
  // Order is kept: cloths step in creation order, so runs repeat.
  const int index = m_Cloths.findLinearSearch(kit);
  for (int i = index; i + 1 < m_Cloths.size(); ++i)
    m_Cloths[i] = m_Cloths[i + 1];
  m_Cloths.pop_back();
  // The cloth's destructor drops its mesh reference, which deletes a mesh already released if this
  // was its last user.
  KitDelete(kit);
}

PhysicsCloth* KitClothSet::Get(size_t index) const
{
  return index < size_t(m_Cloths.size()) ? m_Cloths[int(index)] : nullptr;
}

void KitClothSet::Step(float elapsedTime)
{
  // The cloths take their turns one by one, so an impulse from one cloth reaches a body before the
  // next cloth is solved.
  for (int i = 0; i < m_Cloths.size(); ++i)
    m_Cloths[i]->Step(elapsedTime);
}

// Any number of cloths may be attached to the same shape, so all of them are asked to let go.
void KitClothSet::ForgetShape(const PhysicsShape& shape)
{
  for (int i = 0; i < m_Cloths.size(); ++i)
    m_Cloths[i]->ForgetShape(shape);
}
}  // namespace BulletKit

using namespace BulletKit;

bool CookPhysicsClothMesh(const PhysicsClothMeshDesc& desc, PhysicsStream& stream)
{
  // The flag here describes the caller's indices, which may be wider than 16 bits.
  const CookedMeshSource source{desc.points, desc.numVertices, desc.pointStrideBytes, desc.triangles, desc.numTriangles,
                                desc.triangleStrideBytes, (desc.flags & kPhysicsClothMesh16BitIndices) != 0, false};
  // The cooked flags name 16-bit indices whatever the source had, because that is the width in
  // which a cloth mesh keeps them.
  return CookIndexedMesh(source, kCookedClothMesh, desc.flags | kPhysicsClothMesh16BitIndices, stream);
}

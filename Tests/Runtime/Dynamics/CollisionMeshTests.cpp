// Collision meshes over the real kit: the cooking stream, the cooked layout
// pinned byte for byte, triangle extraction and welding, kit meshes from bad
// streams, shared and owned kit meshes of mesh colliders, the raycast
// collider's capsule, texture coordinates of ray hits, and a ball rolling
// down a cooked ramp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/MemoryStream.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// A mesh made by code; submeshes are (indices, strip) in order.
struct SubMeshIndices
{
  std::vector<uint32_t> indices;
  bool strip = false;
};

Mesh& MakeMesh(const std::vector<Vector3f>& vertices, const std::vector<SubMeshIndices>& submeshes)
{
  Mesh& mesh = *static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  mesh.SetVertices(vertices.data(), int32_t(vertices.size()));
  mesh.SetSubMeshCount(uint32_t(submeshes.size()));
  for (size_t i = 0; i < submeshes.size(); ++i)
    EXPECT_TRUE(mesh.SetTriangles(submeshes[i].indices.data(), int32_t(submeshes[i].indices.size()), uint32_t(i), submeshes[i].strip));
  return mesh;
}

// A flat n x n grid of quads on y = 0 from (0, 0, 0) to (n, 0, n), two
// triangles a quad, with uv = (x / n, z / n).
Mesh& MakeGrid(int n)
{
  std::vector<Vector3f> vertices;
  std::vector<Vector2f> uv;
  for (int z = 0; z <= n; ++z)
    for (int x = 0; x <= n; ++x)
    {
      vertices.push_back(Vector3f(float(x), 0, float(z)));
      uv.push_back(Vector2f(float(x) / float(n), float(z) / float(n)));
    }
  SubMeshIndices list;
  for (int z = 0; z < n; ++z)
    for (int x = 0; x < n; ++x)
    {
      const uint32_t a = uint32_t(z * (n + 1) + x), b = a + 1, c = a + uint32_t(n + 1), d = c + 1;
      list.indices.insert(list.indices.end(), {a, c, b, b, c, d});
    }
  Mesh& mesh = MakeMesh(vertices, {list});
  mesh.SetUv(0, uv.data(), int32_t(uv.size()));
  return mesh;
}

// A cube of 24 vertices (four per face, split normals) on 8 corner positions.
Mesh& MakeSplitCube()
{
  std::vector<Vector3f> vertices;
  SubMeshIndices list;
  const Vector3f corners[8] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0),
                               Vector3f(0, 0, 1), Vector3f(1, 0, 1), Vector3f(1, 1, 1), Vector3f(0, 1, 1)};
  const int faces[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7}, {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
  for (const auto& face : faces)
  {
    const uint32_t base = uint32_t(vertices.size());
    for (int k = 0; k < 4; ++k)
      vertices.push_back(corners[face[k]]);
    list.indices.insert(list.indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
  }
  return MakeMesh(vertices, {list});
}

std::vector<uint8_t> Bytes(const MemoryStream& stream) { return std::vector<uint8_t>(stream.GetBuffer(), stream.GetBuffer() + stream.GetLength()); }

// --- The stream ---------------------------------------------------------------------

TEST(MemoryStream, GrowsInStepsAndReadsOnlyWhatWasWritten)
{
  struct Case
  {
    const char* what;
    std::vector<uint32_t> stores;
    uint32_t capacity;
  };
  const Case cases[] = {
    {"nothing stored", {}, 0},
    {"one byte takes a step of 4096", {1}, 4096},
    {"5000 bytes grow an empty stream by 10000", {5000}, 10000},
    {"exactly the remaining capacity still grows", {1, 4095}, 8192},
    {"one byte short of full does not", {1, 4094}, 4096},
    {"4096 bytes take a step of 4096 past them", {4096}, 4096},
  };
  for (const Case& c : cases)
  {
    MemoryStream stream(0);
    uint32_t total = 0;
    for (uint32_t n : c.stores)
    {
      std::vector<uint8_t> bytes(n, uint8_t(n));
      stream.StoreBuffer(bytes.data(), n);
      total += n;
    }
    EXPECT_EQ(c.capacity, stream.GetCapacity()) << c.what;
    EXPECT_EQ(total, stream.GetLength()) << c.what;
  }

  // Reads stop at the bytes written, not at the capacity: the rest of the
  // buffer was never written.
  MemoryStream stream(0);
  stream.StoreDword(0x01020304u);
  stream.StoreByte(7);
  EXPECT_EQ(0x01020304u, stream.ReadDword());
  EXPECT_EQ(0u, stream.ReadDword());
  EXPECT_EQ(4u, stream.GetReadPosition());
  uint8_t block[2] = {9, 9};
  EXPECT_FALSE(stream.ReadBuffer(block, 2));
  EXPECT_EQ(9, block[0]);
  EXPECT_EQ(7, stream.ReadByte());
  EXPECT_EQ(0, stream.ReadByte());
}

// --- Cooking ------------------------------------------------------------------------------

// The cooked layout, hand-computed: magic "BRCM", version 1, kind 1
// (triangle mesh), flags 2 (16-bit indices), 3 vertices, 2 triangles (a lone
// triangle is given twice), the points and the indices, little-endian.
TEST(CollisionMeshCooking, SingleTriangleCooksAsTwoInTheStoredLayout)
{
  Mesh& mesh = MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1)}, {{{0, 2, 1}}});
  MemoryStream stream(0);
  ASSERT_TRUE(CollisionMeshData::Cook(mesh, false, Matrix4x4f::identity, kNoScaleTransform, stream));
  const std::vector<uint8_t> expected = {
      'B', 'R', 'C', 'M', 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,           // (0, 0, 0)
      0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0,     // (1, 0, 0)
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F,     // (0, 0, 1)
      0, 0, 2, 0, 1, 0, 0, 0, 2, 0, 1, 0};
  EXPECT_EQ(expected, Bytes(stream));

  // A mirroring scale cooks the same triangle with its last two corners swapped.
  MemoryStream flipped(0);
  Matrix4x4f mirror = Matrix4x4f::identity;
  mirror.m_Data[0] = -1.0f;
  ASSERT_TRUE(CollisionMeshData::Cook(mesh, false, mirror, kNonUniformScaleTransform | kNegativeScaleTransform, flipped));
  const std::vector<uint8_t> bytes = Bytes(flipped);
  EXPECT_EQ(3, bytes[12]);  // flags: 16-bit indices and flipped
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 1, 0, 2, 0, 0, 0, 1, 0, 2, 0}), std::vector<uint8_t>(bytes.end() - 12, bytes.end()));
  EXPECT_EQ(0xBF, bytes[24 + 12 + 3]);  // x of (1, 0, 0) mirrored to -1
  DestroyObjectImmediate(&mesh);
}

TEST(CollisionMeshCooking, ExtractionWeldsAndOrdersSubmeshes)
{
  dynamic_array<Vector3f> vertices;
  dynamic_array<uint16_t> indices, remap;

  Mesh& cube = MakeSplitCube();
  ASSERT_TRUE(CollisionMeshData::ExtractTriangles(cube, vertices, indices, remap));
  EXPECT_EQ(8u, vertices.size());
  EXPECT_EQ(36u, indices.size());
  EXPECT_EQ(24u, remap.size());

  // Positions differing in one bit stay apart; a strip submesh comes as a
  // list (its degenerate window dropped), a list submesh as it is, in order.
  const float nudged = std::nextafter(1.0f, 2.0f);
  Mesh& mixed = MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0), Vector3f(nudged, 0, 0)},
                         {{{0, 1, 2, 3}, true}, {{3, 2, 4}, false}});
  ASSERT_TRUE(CollisionMeshData::ExtractTriangles(mixed, vertices, indices, remap));
  EXPECT_EQ(5u, vertices.size());
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 2, 2, 1, 3, 3, 2, 4}), std::vector<uint16_t>(indices.begin(), indices.end()));

  DestroyObjectImmediate(&cube);
  DestroyObjectImmediate(&mixed);
}

TEST(CollisionMeshCooking, RefusedMeshesGiveNoData)
{
  dynamic_array<Vector3f> vertices;
  dynamic_array<uint16_t> indices, remap;
  struct Case
  {
    const char* what;
    std::function<void(Mesh&)> spoil;
  };
  const Case cases[] = {
    {"no vertices", [](Mesh& mesh) { mesh.Clear(false); }},
    // Index 2 stays while the vertices drop to two, as data read from a file may have it.
    {"an index at the vertex count", [](Mesh& mesh) { mesh.ResizeVertices(2, kMeshChannelPosition); }},
    {"a NaN position",
     [](Mesh& mesh) {
       const Vector3f nan(0, std::nanf(""), 0);
       const Vector3f points[3] = {nan, nan, Vector3f(0, 1, 0)};
       mesh.SetVertices(points, 3);
     }},
    {"more than 65535 vertices",
     [](Mesh& mesh) { mesh.ResizeVertices(65536, kMeshChannelPosition); }},
  };
  for (const Case& c : cases)
  {
    Mesh& mesh = MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, {{{0, 1, 2}}});
    c.spoil(mesh);
    EXPECT_FALSE(CollisionMeshData::ExtractTriangles(mesh, vertices, indices, remap)) << c.what;
    MemoryStream stream(0);
    EXPECT_FALSE(CollisionMeshData::Cook(mesh, false, Matrix4x4f::identity, kNoScaleTransform, stream)) << c.what;
    EXPECT_EQ(0u, stream.GetLength()) << c.what;
    DestroyObjectImmediate(&mesh);
  }
}

// Kit meshes from streams that are not whole cooked meshes: nothing is made.
TEST(CollisionMeshCooking, KitRefusesBadStreams)
{
  PhysicsWorld world;
  PhysicsSDK& sdk = *GetPhysicsSDK();
  Mesh& mesh = MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(1, 0, 1)}, {{{0, 2, 1, 1, 2, 3}}});
  MemoryStream good(0);
  ASSERT_TRUE(CollisionMeshData::Cook(mesh, false, Matrix4x4f::identity, kNoScaleTransform, good));
  const std::vector<uint8_t> cooked = Bytes(good);
  auto patch = [&cooked](size_t offset, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> out = cooked;
    std::memcpy(out.data() + offset, bytes.data(), bytes.size());
    return out;
  };
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
    {"empty", {}},
    {"truncated in the indices", std::vector<uint8_t>(cooked.begin(), cooked.end() - 1)},
    {"another magic", patch(0, {'X'})},
    {"a later version", patch(4, {2})},
    {"a convex mesh's kind", patch(8, {2})},
    {"two vertices", patch(16, {2})},
    {"a vertex count past 65535", patch(16, {0, 0, 1, 0})},
    {"a huge triangle count", patch(20, {0xFF, 0xFF, 0xFF, 0x7F})},
    {"an index past the vertices", patch(24 + 48, {4, 0})},
    {"a NaN point", patch(24, {0, 0, 0xC0, 0x7F})},
  };
  const size_t before = sdk.GetTriangleMeshCount();
  for (const Case& c : cases)
  {
    MemoryStream stream(c.bytes.data(), uint32_t(c.bytes.size()));
    EXPECT_EQ(nullptr, sdk.CreateTriangleMesh(stream)) << c.what;
  }
  EXPECT_EQ(before, sdk.GetTriangleMeshCount());
  MemoryStream stream(cooked.data(), uint32_t(cooked.size()));
  PhysicsTriangleMesh* created = sdk.CreateTriangleMesh(stream);
  ASSERT_NE(nullptr, created);
  EXPECT_EQ(2u, created->GetTriangleCount());
  sdk.ReleaseTriangleMesh(*created);
  DestroyObjectImmediate(&mesh);
}

TEST(CollisionMeshCooking, SharedFormsAreKeptAndFailedOnesRetried)
{
  PhysicsWorld world;
  Mesh& mesh = MakeMesh({Vector3f(0, 0, 0), Vector3f(1, 0, 0)}, {{{0, 1, 1}}});
  CollisionMeshData& data = mesh.GetCollisionMesh();
  // Two points make no hull and no triangle mesh the kit takes.
  EXPECT_EQ(nullptr, data.GetTriangleMesh(mesh));
  EXPECT_EQ(nullptr, data.GetConvexMesh(mesh));
  const std::vector<Vector3f> tetra = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(0, 0, 1)};
  mesh.SetVertices(tetra.data(), 4);
  const std::vector<uint32_t> faces = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  ASSERT_TRUE(mesh.SetTriangles(faces.data(), 12, 0, false));
  EXPECT_FALSE(data.IsOutOfDate());
  PhysicsTriangleMesh* triangles = data.GetTriangleMesh(mesh);
  PhysicsConvexMesh* convex = data.GetConvexMesh(mesh);
  ASSERT_NE(nullptr, triangles);
  ASSERT_NE(nullptr, convex);
  EXPECT_NEAR(1.0f / 6.0f, convex->GetVolume(), 1e-6f);

  // A change marks the data out of date; the shared form stays as cooked.
  const Vector3f moved[4] = {Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 2, 0), Vector3f(0, 0, 2)};
  mesh.SetVertices(moved, 4);
  EXPECT_TRUE(data.IsOutOfDate());
  EXPECT_EQ(triangles, data.GetTriangleMesh(mesh));
  EXPECT_EQ(1.0f, triangles->GetVertices()[1].x);

  const size_t before = GetPhysicsSDK()->GetTriangleMeshCount();
  DestroyObjectImmediate(&mesh);
  EXPECT_EQ(before - 1, GetPhysicsSDK()->GetTriangleMeshCount());
}

TEST(CollisionMeshCooking, ThreadedPrecookIsCreatedAtIntegration)
{
  PhysicsWorld world;
  Mesh& mesh = MakeSplitCube();
  mesh.SetMeshUsageFlags(kMeshUsageCookConvex | kMeshUsageCookTriangles);
  mesh.ThreadAwake();
  CollisionMeshData& data = mesh.GetCollisionMesh();
  EXPECT_TRUE(data.HasPendingStreams());
  EXPECT_EQ(nullptr, data.GetExistingTriangleMesh());
  data.PostLoad(kPostLoadThreaded);
  EXPECT_FALSE(data.HasPendingStreams());
  ASSERT_NE(nullptr, data.GetExistingTriangleMesh());
  ASSERT_NE(nullptr, data.GetExistingConvexMesh());
  EXPECT_EQ(8u, data.GetExistingConvexMesh()->GetVertexCount());
  EXPECT_FALSE(data.IsOutOfDate());
  // Any later PostLoad that is not a load from disk marks it out of date.
  data.PostLoad(kPostLoadCreated);
  EXPECT_TRUE(data.IsOutOfDate());
  DestroyObjectImmediate(&mesh);
}

// --- Mesh colliders --------------------------------------------------------------------

TEST(MeshCollider, UnscaledCollidersShareAndScaledOnesOwnTheirCopy)
{
  PhysicsWorld world;
  PhysicsSDK& sdk = *GetPhysicsSDK();
  Mesh& mesh = MakeSplitCube();
  const size_t before = sdk.GetTriangleMeshCount();

  MeshCollider& first = Add<MeshCollider>(world.AddGameObject("First", Vector3f(0, 0, 0)));
  first.SetSharedMesh(&mesh);
  MeshCollider& second = Add<MeshCollider>(world.AddGameObject("Second", Vector3f(5, 0, 0)));
  second.SetSharedMesh(&mesh);
  ASSERT_NE(nullptr, first.GetShapeIfExists());
  ASSERT_NE(nullptr, second.GetShapeIfExists());
  EXPECT_TRUE(first.IsSharedKitMesh());
  PhysicsTriangleMesh* shared = first.GetShapeIfExists()->GetTriangleMesh();
  EXPECT_EQ(shared, second.GetShapeIfExists()->GetTriangleMesh());
  EXPECT_EQ(before + 1, sdk.GetTriangleMeshCount());
  DestroyObjectImmediate(&second.GetGameObject());
  EXPECT_EQ(before + 1, sdk.GetTriangleMeshCount());
  EXPECT_EQ(1u, shared->GetReferenceCount());

  // Scale 2 cooks an own copy with the scale in its vertices, a scale change
  // cooks again, and destroying the collider releases it.
  GameObject& scaled = world.AddGameObject("Scaled", Vector3f(10, 0, 0));
  TransformOf(scaled).SetLocalScale(Vector3f(2, 2, 2));
  MeshCollider& own = Add<MeshCollider>(scaled);
  own.SetSharedMesh(&mesh);
  ASSERT_NE(nullptr, own.GetShapeIfExists());
  EXPECT_FALSE(own.IsSharedKitMesh());
  EXPECT_EQ(before + 2, sdk.GetTriangleMeshCount());
  PhysicsTriangleMesh* copy = own.GetShapeIfExists()->GetTriangleMesh();
  EXPECT_NE(shared, copy);
  float largest = 0;
  for (uint32_t i = 0; i < copy->GetVertexCount(); ++i)
    largest = std::max(largest, copy->GetVertices()[i].x);
  EXPECT_EQ(2.0f, largest);
  TransformOf(scaled).SetLocalScale(Vector3f(3, 3, 3));
  EXPECT_EQ(before + 2, sdk.GetTriangleMeshCount());
  EXPECT_EQ(3.0f, own.GetShapeIfExists()->GetTriangleMesh()->GetVertices()[1].x);
  DestroyObjectImmediate(&scaled);
  EXPECT_EQ(before + 1, sdk.GetTriangleMeshCount());

  // An edited mesh keeps the shared form; the next rebuild cooks a copy.
  mesh.SetVertices(std::vector<Vector3f>(24, Vector3f(1, 1, 1)).data(), 24);
  EXPECT_EQ(shared, first.GetShapeIfExists()->GetTriangleMesh());
  first.SetConvex(true);
  first.SetConvex(false);
  EXPECT_EQ(nullptr, first.GetShapeIfExists());  // every point equal: nothing to cook
  EXPECT_EQ(0u, shared->GetReferenceCount());

  // Destroying the mesh destroys its colliders' shapes.
  MeshCollider& third = Add<MeshCollider>(world.AddGameObject("Third", Vector3f(0, 5, 0)));
  Mesh& other = MakeSplitCube();
  third.SetSharedMesh(&other);
  ASSERT_NE(nullptr, third.GetShapeIfExists());
  DestroyObjectImmediate(&other);
  EXPECT_EQ(nullptr, third.GetShapeIfExists());
  DestroyObjectImmediate(&mesh);
}

TEST(MeshCollider, SettersResetAndRefusedBodies)
{
  PhysicsWorld world;
  Mesh& mesh = MakeSplitCube();
  GameObject& holder = world.AddGameObject("Filtered", Vector3f(0, 0, 0));
  Add<MeshFilter>(holder).SetSharedMesh(&mesh);
  MeshCollider& collider = Add<MeshCollider>(holder);
  // Reset took the filter's mesh and built at once.
  EXPECT_EQ(mesh.GetInstanceID(), collider.GetSharedMesh().GetInstanceID());
  ASSERT_NE(nullptr, collider.GetShapeIfExists());
  EXPECT_FALSE(collider.GetConvex());

  collider.SetConvex(true);
  ASSERT_NE(nullptr, collider.GetShapeIfExists());
  EXPECT_EQ(kPhysicsShapeConvex, collider.GetShapeIfExists()->GetType());
  collider.SetSmoothSphereCollisions(true);
  EXPECT_EQ(kPhysicsMeshSmoothSphereCollisions, collider.GetShapeIfExists()->GetMeshFlags());

  // Disabled: the toggles only store; a new mesh still builds at once.
  collider.SetEnabled(false);
  collider.SetConvex(false);
  EXPECT_EQ(nullptr, collider.GetShapeIfExists());
  Mesh& other = MakeSplitCube();
  collider.SetSharedMesh(&other);
  ASSERT_NE(nullptr, collider.GetShapeIfExists());
  EXPECT_EQ(kPhysicsShapeMesh, collider.GetShapeIfExists()->GetType());

  // A convex hull rides a dynamic body; the kit refuses a triangle mesh there.
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 10, 0));
  MeshCollider& onBody = Add<MeshCollider>(body.GetGameObject());
  onBody.SetConvex(true);
  onBody.SetSharedMesh(&mesh);
  ASSERT_NE(nullptr, onBody.GetShapeIfExists());
  EXPECT_EQ(&body, onBody.GetRigidbody());
  onBody.SetConvex(false);
  EXPECT_EQ(nullptr, onBody.GetShapeIfExists());

  DestroyObjectImmediate(&holder);
  DestroyObjectImmediate(&mesh);
  DestroyObjectImmediate(&other);
}

TEST(MeshCollider, RayHitsReportFaceAndInterpolatedUV)
{
  PhysicsWorld world;
  Mesh& grid = MakeGrid(4);
  GameObject& ground = world.AddGameObject("Ground", Vector3f(0, 0, 0));
  MeshCollider& collider = Add<MeshCollider>(ground);
  collider.SetSharedMesh(&grid);
  ASSERT_NE(nullptr, collider.GetShapeIfExists());
  struct Case
  {
    float x, z;
  };
  for (const Case c : {Case{0.25f, 0.5f}, Case{2.7f, 1.2f}, Case{3.9f, 3.05f}})
  {
    RaycastHit hit;
    ASSERT_TRUE(world.Manager().Raycast(Ray(Vector3f(c.x, 5, c.z), Vector3f(0, -1, 0)), 100.0f, hit, 0xFFFFFFFFu));
    EXPECT_EQ(&collider, hit.collider);
    const Vector2f uv = CalculateRaycastTexCoord(hit.collider, hit.barycentric, hit.point, hit.faceID, 0);
    EXPECT_NEAR(c.x / 4.0f, uv.x, 1e-5f);
    EXPECT_NEAR(c.z / 4.0f, uv.y, 1e-5f);
    // Set 1 falls back to set 0 on a mesh without it.
    EXPECT_EQ(uv, CalculateRaycastTexCoord(hit.collider, hit.barycentric, hit.point, hit.faceID, 1));
    // The face is the mesh's own triangle under the point.
    EXPECT_EQ(uint32_t(int(c.z) * 4 + int(c.x)) * 2, hit.faceID & ~1u);
  }
  DestroyObjectImmediate(&ground);
  DestroyObjectImmediate(&grid);
}

// --- Raycast collider ----------------------------------------------------------------------

TEST(RaycastCollider, ThinCapsuleAlongTheSegment)
{
  PhysicsWorld world;
  struct Case
  {
    const char* what;
    bool trigger;
    float scaleY;
    float radius, height;
    float centreY;  // world y of the capsule's middle
  };
  const Case cases[] = {
    {"solid, unit scale", false, 1, 0.00001f, 1, 9.5f},
    {"trigger", true, 1, 0.05f, 1, 9.5f},
    {"y scale 2: doubled height, offset by the unscaled half length", false, 2, 0.00001f, 2, 9.0f},
  };
  for (const Case& c : cases)
  {
    GameObject& holder = world.AddGameObject(c.what, Vector3f(3, 10, 0));
    TransformOf(holder).SetLocalScale(Vector3f(1, c.scaleY, 1));
    RaycastCollider& collider = Add<RaycastCollider>(holder);
    collider.SetIsTrigger(c.trigger);
    collider.RecreateShape();
    PhysicsShape* shape = collider.GetShapeIfExists();
    ASSERT_NE(nullptr, shape) << c.what;
    EXPECT_EQ(kPhysicsShapeCapsule, shape->GetType());
    EXPECT_FLOAT_EQ(c.radius, shape->GetSize().x) << c.what;
    EXPECT_FLOAT_EQ(c.height, shape->GetSize().y) << c.what;
    const PhysicsPose pose = shape->GetGlobalPose();
    EXPECT_NEAR(c.centreY, pose.position.y, 1e-5f) << c.what;
    EXPECT_NEAR(1.0f, std::fabs(pose.rotation.x), 1e-6f) << c.what;
    DestroyObjectImmediate(&holder);
  }

  // Never in the mass: a body with only a raycast collider keeps its mass
  // and a zero centre of mass; re-parenting does not move the shape.
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  body.SetMass(3.0f);
  RaycastCollider& onBody = Add<RaycastCollider>(body.GetGameObject());
  ASSERT_NE(nullptr, onBody.GetShapeIfExists());
  EXPECT_FLOAT_EQ(3.0f, body.GetActor()->GetMass());
  const PhysicsVec3 centre = body.GetActor()->GetCMassLocalPose().position;
  EXPECT_EQ(0.0f, centre.x);
  EXPECT_EQ(0.0f, centre.y);
  GameObject& loose = world.AddGameObject("Loose", Vector3f(0, 0, 0));
  RaycastCollider& free = Add<RaycastCollider>(loose);
  PhysicsActor* before = &free.GetShapeIfExists()->GetActor();
  TransformOf(loose).SetParent(&TransformOf(body.GetGameObject()));
  EXPECT_EQ(before, &free.GetShapeIfExists()->GetActor());
}

// --- In the world ---------------------------------------------------------------------------

// A ramp from (0, 2) down to (4, 0) over a floor at y = -1: a ball let go
// at the top rolls down, leaves the ramp and rests on the floor.
TEST(MeshCollider, BallRollsDownACookedRampOntoTheFloor)
{
  PhysicsWorld world;
  Mesh& ramp = MakeMesh({Vector3f(0, 2, -2), Vector3f(0, 2, 2), Vector3f(4, 0, -2), Vector3f(4, 0, 2)}, {{{0, 1, 2, 2, 1, 3}}});
  Add<MeshCollider>(world.AddGameObject("Ramp", Vector3f(0, 0, 0))).SetSharedMesh(&ramp);
  Mesh& floor = MakeGrid(1);
  GameObject& floorObject = world.AddGameObject("Floor", Vector3f(-20, -1, -20));
  TransformOf(floorObject).SetLocalScale(Vector3f(60, 1, 60));
  Add<MeshCollider>(floorObject).SetSharedMesh(&floor);
  Rigidbody& ball = world.AddBody("Ball", Vector3f(0.5f, 2.6f, 0));
  Add<SphereCollider>(ball.GetGameObject());
  world.FixedSteps(400);
  const Vector3f resting = TransformOf(ball.GetGameObject()).GetPosition();
  EXPECT_GT(resting.x, 4.0f);
  EXPECT_NEAR(-0.5f, resting.y, 0.05f);
  world.FixedSteps(10);
  EXPECT_NEAR(resting.y, TransformOf(ball.GetGameObject()).GetPosition().y, 0.01f);
  DestroyObjectImmediate(&ramp);
  DestroyObjectImmediate(&floor);
}
}  // namespace

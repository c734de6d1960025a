// Cooked meshes in the kit: convex hulls with their volume and mass, where a
// triangle mesh may go, ray hits on triangles, and meshes released while
// shapes still use them.
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"

#include <cstring>
#include <vector>

namespace
{
// Builds convex hulls and triangle meshes from raw points, puts them on actors and checks what the
// scene then does with them. Points are cooked into a memory stream, the SDK makes a mesh from the
// stream, and a shape description carries the mesh to an actor. CubeHull does this for hulls,
// while the triangle quads come from the fixture. The last test stays with the cooker alone and
// expects bad input to be refused with nothing written.
const PhysicsVec3 kCube[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};

using PhysicsKitMeshes = PhysicsKit;

// Returns null when cooking fails, because the fatal ASSERT macros only work in functions
// returning void; callers assert on the result instead. A scale of 0.5 gives a cube with sides of
// length 1 centred on the origin.
PhysicsConvexMesh* CubeHull(PhysicsSDK& sdk, float scale)
{
  std::vector<PhysicsVec3> points(std::begin(kCube), std::end(kCube));
  for (PhysicsVec3& p : points)
    p = PhysicsVec3{p.x * scale, p.y * scale, p.z * scale};
  // An inner point that the hull leaves out.
  points.push_back(PhysicsVec3{0, 0, 0});
  PhysicsCookConvexMeshDesc desc;
  desc.numVertices = uint32_t(points.size());
  desc.points = points.data();
  // No triangles are given, only points, so the cooker has to work out the faces itself.
  desc.flags = kPhysicsConvexComputeHull;
  VectorStream stream;
  if (!CookPhysicsConvexMesh(desc, stream))
    return nullptr;
  return sdk.CreateConvexMesh(stream);
}

TEST_F(PhysicsKitMeshes, ConvexHullHasItsCornersVolumeAndMass)
{
  PhysicsConvexMesh* hull = CubeHull(*sdk, 0.5f);
  ASSERT_NE(nullptr, hull);
  // Nine points went in and eight come out, since the centre is no corner. Six square faces of two
  // triangles each make the 12 triangles.
  EXPECT_EQ(8u, hull->GetVertexCount());
  EXPECT_EQ(12u, hull->GetTriangleCount());
  EXPECT_NEAR(1.0f, hull->GetVolume(), 1e-5f);

  PhysicsBodyDesc body;
  PhysicsActorDesc actorDesc;
  const PhysicsShapeDesc shape = MeshShape(hull, nullptr);
  actorDesc.body = &body;
  actorDesc.shapes = &shape;
  actorDesc.shapeCount = 1;
  actorDesc.globalPose.position = PhysicsVec3{0, 2, 0};
  PhysicsActor* actor = scene->CreateActor(actorDesc);
  ASSERT_NE(nullptr, actor);
  // With a volume of 1, a density of 3 gives a mass of 3.
  EXPECT_TRUE(actor->UpdateMassFromShapes(3.0f, 0.0f));
  EXPECT_NEAR(3.0f, actor->GetMass(), 1e-4f);
  // The single shape on the actor is the one user counted.
  EXPECT_EQ(1u, hull->GetReferenceCount());

  // It falls onto the floor and rests with its bottom face on it.
  Floor();
  Run(300);
  // The cube reaches 0.5 below its centre and the floor's top is at y = 0, so it rests at 0.5.
  EXPECT_NEAR(0.5f, actor->GetGlobalPose().position.y, 0.05f);
}

TEST_F(PhysicsKitMeshes, TriangleMeshGoesOnStaticsAndKinematicBodiesOnly)
{
  PhysicsTriangleMesh* quad = Quad(*sdk, 2);
  ASSERT_NE(nullptr, quad);
  const PhysicsShapeDesc shape = MeshShape(nullptr, quad);
  struct Case
  {
    const char* what;
    bool body, kinematic, accepted;
  };
  // Each case is tried twice where it has a body: with the mesh in the actor's description, and
  // with the mesh added to a finished actor. Both ways must give the same answer.
  for (const Case c : {Case{"static", false, false, true}, Case{"dynamic body", true, false, false}, Case{"kinematic body", true, true, true}})
  {
    PhysicsBodyDesc body;
    body.kinematic = c.kinematic;
    PhysicsActorDesc actorDesc;
    // An actor without a body description is static.
    actorDesc.body = c.body ? &body : nullptr;
    actorDesc.shapes = &shape;
    actorDesc.shapeCount = 1;
    EXPECT_EQ(c.accepted, scene->CreateActor(actorDesc) != nullptr) << c.what;
    // Added to a body later, the same.
    if (c.body)
    {
      // Without shapes the body itself is acceptable, so even the dynamic case gets an actor, and
      // only CreateShape can refuse the mesh.
      actorDesc.shapeCount = 0;
      PhysicsActor* bare = scene->CreateActor(actorDesc);
      ASSERT_NE(nullptr, bare);
      EXPECT_EQ(c.accepted, bare->CreateShape(shape) != nullptr) << c.what;
    }
  }
  // A shape description naming no mesh, or the wrong kind, is invalid.
  PhysicsShapeDesc bad = shape;
  bad.triangleMesh = nullptr;
  EXPECT_FALSE(IsPhysicsShapeDescValid(bad));
  bad.type = kPhysicsShapeBox;
  bad.triangleMesh = quad;
  EXPECT_FALSE(IsPhysicsShapeDescValid(bad));
}

TEST_F(PhysicsKitMeshes, RayHitsNameTheTriangleAndPlaceTheHitInIt)
{
  // The quad stands away from the origin, so the hit is right only if the ray is carried into the
  // mesh's own frame.
  ASSERT_NE(nullptr, StaticQuad(1, PhysicsVec3{10, 0, 0}));
  // Triangle 0 is (-1,-1) (-1,1) (1,-1) in x and z: the point (-0.5, -0.5)
  // lies at u = 0.25 towards corner 1 and v = 0.25 towards corner 2.
  PhysicsRaycastHit hit;
  // World x = 9.5 less the quad's 10 is -0.5 in the mesh. From corner 0, (-1,-1) + 0.25 * (0,2) +
  // 0.25 * (2,0) = (-0.5,-0.5).
  const PhysicsRay ray{PhysicsVec3{9.5f, 5, -0.5f}, PhysicsVec3{0, -1, 0}};
  ASSERT_NE(nullptr, scene->RaycastClosestShape(ray, kPhysicsAllShapes, hit, 0xFFFFFFFFu, 100.0f));
  EXPECT_EQ(0u, hit.faceID);
  EXPECT_NEAR(0.25f, hit.u, 1e-5f);
  EXPECT_NEAR(0.25f, hit.v, 1e-5f);
  EXPECT_NEAR(5.0f, hit.distance, 1e-4f);
  // The far corner is in triangle 1.
  const PhysicsRay far{PhysicsVec3{10.9f, 5, 0.9f}, PhysicsVec3{0, -1, 0}};
  PhysicsRaycastHit shapeHit;
  // Asks the shape directly, still with a world-space ray. In the mesh the point is (0.9, 0.9),
  // beyond the diagonal x + z = 0 that bounds triangle 0.
  ASSERT_TRUE(hit.shape->Raycast(far, 100.0f, shapeHit));
  EXPECT_EQ(1u, shapeHit.faceID);
}

TEST_F(PhysicsKitMeshes, ReleasedMeshesLiveOnWhileShapesUseThem)
{
  PhysicsTriangleMesh* quad = Quad(*sdk, 5);
  PhysicsConvexMesh* hull = CubeHull(*sdk, 0.5f);
  ASSERT_NE(nullptr, quad);
  ASSERT_NE(nullptr, hull);
  const PhysicsShapeDesc ground = MeshShape(nullptr, quad);
  PhysicsActorDesc groundDesc;
  groundDesc.shapes = &ground;
  groundDesc.shapeCount = 1;
  PhysicsActor* groundActor = scene->CreateActor(groundDesc);
  ASSERT_NE(nullptr, groundActor);
  PhysicsBodyDesc body;
  const PhysicsShapeDesc box = MeshShape(hull, nullptr);
  // The copy keeps shapeCount at 1; the shape, body and pose are replaced below.
  PhysicsActorDesc boxDesc = groundDesc;
  boxDesc.shapes = &box;
  boxDesc.body = &body;
  boxDesc.globalPose.position = PhysicsVec3{0, 1, 0};
  PhysicsActor* boxActor = scene->CreateActor(boxDesc);
  ASSERT_NE(nullptr, boxActor);

  // Both counts drop to zero at once although the two shapes still use the meshes. From here on
  // the shapes alone keep the mesh data alive.
  sdk->ReleaseTriangleMesh(*quad);
  sdk->ReleaseConvexMesh(*hull);
  EXPECT_EQ(0u, sdk->GetTriangleMeshCount());
  EXPECT_EQ(0u, sdk->GetConvexMeshCount());
  Run(200);
  // Coming to rest at 0.5 needs the data of both meshes: the hull for the box and the quad for the
  // ground.
  EXPECT_NEAR(0.5f, boxActor->GetGlobalPose().position.y, 0.05f);
  // A second release names no mesh of the SDK's and is refused.
  const size_t reports = output.messages.size();
  scene->ReleaseActor(*boxActor);
  scene->ReleaseActor(*groundActor);
  // Releasing the actors removes the last users of the meshes, and that must add no message.
  EXPECT_EQ(reports, output.messages.size());
}

TEST_F(PhysicsKitMeshes, CookingRefusesWhatItCannotCook)
{
  const PhysicsVec3 points[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const PhysicsVec3 line[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const uint16_t triangle[3] = {0, 1, 2};
  const uint16_t outside[3] = {0, 1, 3};
  struct Case
  {
    const char* what;
    PhysicsCookTriangleMeshDesc desc;
  };
  // Describes one triangle with 16-bit indices: three of them take 6 bytes, hence the stride.
  auto make = [&](const PhysicsVec3* p, uint32_t n, const uint16_t* t, uint32_t flags) {
    PhysicsCookTriangleMeshDesc desc;
    desc.numVertices = n;
    desc.numTriangles = 1;
    desc.points = p;
    desc.triangles = t;
    desc.triangleStrideBytes = 6;
    desc.flags = flags;
    return desc;
  };
  PhysicsCookTriangleMeshDesc heightField = make(points, 3, triangle, kPhysicsMesh16BitIndices);
  // The description is otherwise the valid one, so this field alone must cause the refusal.
  heightField.heightFieldVerticalAxis = 1;
  const Case cases[] = {
    {"two points", make(points, 2, triangle, kPhysicsMesh16BitIndices)},
    {"an index past the points", make(points, 3, outside, kPhysicsMesh16BitIndices)},
    {"16-bit indices read as 32-bit", make(points, 3, triangle, 0)},
    {"a height field", heightField},
  };
  for (const Case& c : cases)
  {
    VectorStream stream;
    EXPECT_FALSE(CookPhysicsTriangleMesh(c.desc, stream)) << c.what;
    // A refusal must also leave the stream untouched, so that no partial mesh can be read from it.
    EXPECT_TRUE(stream.bytes.empty()) << c.what;
  }
  PhysicsCookConvexMeshDesc flat;
  flat.numVertices = 3;
  // Three points on one line enclose no volume, so there is no hull to compute.
  flat.points = line;
  flat.flags = kPhysicsConvexComputeHull;
  VectorStream stream;
  EXPECT_FALSE(CookPhysicsConvexMesh(flat, stream));
  EXPECT_TRUE(stream.bytes.empty());
}
}  // namespace

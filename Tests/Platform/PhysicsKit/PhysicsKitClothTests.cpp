// The kit's cloth: its cooked layout, checked creation, a pinned cloth
// hanging and draping over a sphere, resting on a triangle mesh, two-way response, tearing with parent
// indices, runs that repeat bit for bit, and steps and self-collision
// thicknesses too large or small for integer cells and substep counts.
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>
#include "Tests/Support/PhysicsKitClothGrid.h"

namespace
{
class PhysicsKitCloth : public PhysicsKit
{
protected:
  PhysicsClothMesh* Cook(const ClothGrid& grid, bool tearable)
  {
    VectorStream stream;
    if (!CookPhysicsClothMesh(ClothMeshDescOf(grid, tearable), stream))
      return nullptr;
    return sdk->CreateClothMesh(stream);
  }
  // A cloth over the grid with receive buffers of the given capacity factor.
  PhysicsCloth* Make(const ClothGrid& grid, ClothReceive& receive, bool tearable, uint32_t flags)
  {
    PhysicsClothDesc desc;
    desc.clothMesh = Cook(grid, tearable);
    desc.meshData = receive.Data();
    desc.thickness = 0.05f;
    desc.flags = flags;
    desc.sleepLinearVelocity = 0.0f;
    return desc.clothMesh != nullptr ? scene->CreateCloth(desc) : nullptr;
  }
  PhysicsActor* Pin(PhysicsVec3 at) { return Box(at, PhysicsVec3{0.06f, 0.06f, 0.06f}, false); }
};

// Two triangles over four points: the layout of a cooked cloth mesh byte by byte.
TEST_F(PhysicsKitCloth, CookedLayoutIsPinned)
{
  const ClothGrid grid = MakeClothGrid(2, 1.0f);
  VectorStream stream;
  ASSERT_TRUE(CookPhysicsClothMesh(ClothMeshDescOf(grid, true), stream));
  std::vector<uint8_t> expected;
  auto dword = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      expected.push_back(uint8_t(v >> (8 * i)));
  };
  dword(0x4D435242u);  // "BRCM"
  dword(1);            // version
  dword(3);            // cloth mesh
  dword(0x102);        // tearable | 16-bit indices
  dword(4);
  dword(2);
  for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 0.f, 1.f, 1.f, 0.f, 1.f})
  {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    dword(bits);
  }
  for (uint16_t i : {0, 2, 1, 1, 2, 3})
  {
    expected.push_back(uint8_t(i));
    expected.push_back(0);
  }
  EXPECT_EQ(expected, stream.bytes);
}

TEST_F(PhysicsKitCloth, CreationChecksStreamsAndDescriptions)
{
  const ClothGrid grid = MakeClothGrid(3, 0.5f);
  VectorStream good;
  ASSERT_TRUE(CookPhysicsClothMesh(ClothMeshDescOf(grid, false), good));
  struct Case
  {
    const char* name;
    size_t offset;  // byte to change, or the length to cut to
    int32_t value;  // -1: cut
  };
  const Case cases[] = {{"kind", 8, 1}, {"vertex count", 16, 0xFF}, {"index past the points", 24 + 9 * 12, 9}, {"cut short", 40, -1}};
  for (const Case& c : cases)
  {
    VectorStream bad;
    bad.bytes = good.bytes;
    if (c.value < 0)
      bad.bytes.resize(c.offset);
    else
      bad.bytes[c.offset] = uint8_t(c.value);
    EXPECT_EQ(nullptr, sdk->CreateClothMesh(bad)) << c.name;
  }
  // A triangle-mesh stream is not a cloth mesh.
  PhysicsCookTriangleMeshDesc triangles;
  triangles.numVertices = uint32_t(grid.points.size());
  triangles.numTriangles = uint32_t(grid.triangles.size() / 3);
  triangles.points = grid.points.data();
  triangles.triangles = grid.triangles.data();
  triangles.triangleStrideBytes = 6;
  triangles.flags = kPhysicsMesh16BitIndices;
  VectorStream other;
  ASSERT_TRUE(CookPhysicsTriangleMesh(triangles, other));
  EXPECT_EQ(nullptr, sdk->CreateClothMesh(other));
  EXPECT_EQ(0u, sdk->GetClothMeshCount());

  PhysicsClothMesh* mesh = sdk->CreateClothMesh(good);
  ASSERT_NE(nullptr, mesh);
  ClothReceive small(8, 64);
  PhysicsClothDesc desc;
  desc.clothMesh = mesh;
  desc.meshData = small.Data();
  EXPECT_EQ(nullptr, scene->CreateCloth(desc)) << "receive buffers smaller than the mesh";
  ClothReceive room(9, 64);
  desc.meshData = room.Data();
  desc.tearFactor = 0.5f;
  EXPECT_EQ(nullptr, scene->CreateCloth(desc)) << "a tear factor below 1";
  desc.tearFactor = 1.5f;
  PhysicsCloth* cloth = scene->CreateCloth(desc);
  ASSERT_NE(nullptr, cloth);
  EXPECT_EQ(9u, room.vertexCount);
  EXPECT_EQ(24u, room.indexCount);
  EXPECT_EQ(1u, mesh->GetReferenceCount());
  // Released while the cloth uses it, the mesh lives on with it.
  sdk->ReleaseClothMesh(*mesh);
  EXPECT_EQ(0u, sdk->GetClothMeshCount());
  Run(2);
  scene->ReleaseCloth(*cloth);
  EXPECT_EQ(0u, scene->GetClothCount());
}

// A 1 m cloth pinned at two corners hangs, settles, and with a sphere below
// drapes over it without passing into it.
TEST_F(PhysicsKitCloth, PinnedClothHangsSettlesAndDrapesOverSphere)
{
  const uint32_t n = 11;
  const ClothGrid grid = MakeClothGrid(n, 0.1f, 2.0f);
  ClothReceive receive(n * n, uint32_t(grid.triangles.size()));
  PhysicsCloth* cloth = Make(grid, receive, false, kPhysicsClothGravity | kPhysicsClothBending | kPhysicsClothDamping);
  ASSERT_NE(nullptr, cloth);
  cloth->AttachToShape(*Pin(PhysicsVec3{0, 2, 0})->GetShape(0), 0);
  cloth->AttachToShape(*Pin(PhysicsVec3{1, 2, 0})->GetShape(0), 0);
  const float sphereRadius = 0.3f;
  Actor(PhysicsVec3{0.5f, 1.4f, 0.5f}, kPhysicsShapeSphere, PhysicsVec3{sphereRadius, 0, 0}, false, 0, 0);
  Run(400);
  ASSERT_EQ(n * n, receive.vertexCount);
  // The pinned corners stayed where they were, inside their pins (which do
  // not push out what they hold); the free corners fell.
  for (uint32_t corner : {0u, n - 1})
  {
    EXPECT_NEAR(corner == 0 ? 0.0f : 1.0f, receive.positions[corner].x, 1e-4f);
    EXPECT_NEAR(2.0f, receive.positions[corner].y, 1e-4f);
    EXPECT_NEAR(0.0f, receive.positions[corner].z, 1e-4f);
  }
  EXPECT_LT(receive.positions[n * (n - 1)].y, 1.5f);
  // No vertex is inside the sphere, and the middle column lies on it: its
  // closest vertex rests within the thickness and a centimetre of the surface.
  float closest = 1e9f;
  for (uint32_t i = 0; i < n * n; ++i)
  {
    const PhysicsVec3& p = receive.positions[i];
    const float d = std::sqrt((p.x - 0.5f) * (p.x - 0.5f) + (p.y - 1.4f) * (p.y - 1.4f) + (p.z - 0.5f) * (p.z - 0.5f));
    EXPECT_GE(d, sphereRadius) << "vertex " << i << " inside the sphere";
    if (i % n == n / 2)
      closest = std::min(closest, d - sphereRadius);
  }
  EXPECT_LE(closest, 0.05f + 0.01f) << "the cloth does not rest on the sphere";
  // Settled: another second moves nothing by more than a few millimetres.
  const std::vector<PhysicsVec3> before = receive.positions;
  Run(100);
  for (uint32_t i = 0; i < n * n; ++i)
    EXPECT_NEAR(before[i].y, receive.positions[i].y, 0.005f) << i;
}

// Dropped on a triangle-mesh floor, a cloth comes to rest its thickness
// above it: from a small height, and from one high enough that each substep
// carries it further than the thickness, straight across the surface.
TEST_F(PhysicsKitCloth, RestsOnATriangleMeshWithoutPassingThrough)
{
  for (float height : {0.5f, 20.0f})
  {
    TearDown();
    SetUp();
    ASSERT_NE(nullptr, StaticQuad(5.0f));
    const uint32_t n = 6;
    const ClothGrid grid = MakeClothGrid(n, 0.2f, height);
    ClothReceive receive(n * n, uint32_t(grid.triangles.size()));
    ASSERT_NE(nullptr, Make(grid, receive, false, kPhysicsClothGravity));
    // The fall (2.1 s from the top) and a second to settle.
    Run(int32_t(std::sqrt(2.0f * height / 10.0f) / kStep) + 100);
    ASSERT_EQ(n * n, receive.vertexCount);
    for (uint32_t i = 0; i < n * n; ++i)
      EXPECT_NEAR(0.05f, receive.positions[i].y, 0.01f) << "dropped from " << height << ", vertex " << i;
  }
}

// A light ball dropped on a cloth stretched between four pins is pushed back
// with two-way response, and falls through the pins' gap without it.
TEST_F(PhysicsKitCloth, TwoWayResponsePushesBodies)
{
  float restingHeight[2] = {};
  for (int twoWay = 0; twoWay < 2; ++twoWay)
  {
    TearDown();
    SetUp();
    const uint32_t n = 11;
    const ClothGrid grid = MakeClothGrid(n, 0.1f, 1.0f);
    ClothReceive receive(n * n, uint32_t(grid.triangles.size()));
    PhysicsCloth* cloth = Make(grid, receive, false, kPhysicsClothGravity | (twoWay ? kPhysicsClothCollisionTwoWay : 0u));
    ASSERT_NE(nullptr, cloth);
    cloth->SetCollisionResponseCoefficient(1.0f);
    for (PhysicsVec3 corner : {PhysicsVec3{0, 1, 0}, PhysicsVec3{1, 1, 0}, PhysicsVec3{0, 1, 1}, PhysicsVec3{1, 1, 1}})
      cloth->AttachToShape(*Pin(corner)->GetShape(0), 0);
    PhysicsBodyDesc body;
    body.mass = 0.05f;
    PhysicsPose pose;
    pose.position = PhysicsVec3{0.5f, 1.3f, 0.5f};
    PhysicsActor* ball = AddShapeActor(*scene, pose, kPhysicsShapeSphere, PhysicsVec3{0.1f, 0, 0}, &body);
    ASSERT_NE(nullptr, ball);
    Run(200);
    restingHeight[twoWay] = ball->GetGlobalPose().position.y;
  }
  EXPECT_LT(restingHeight[0], 0.0f) << "without two-way response nothing holds the ball";
  EXPECT_GT(restingHeight[1], 0.5f) << "the cloth carries the ball";
}

// Pulled apart, a tearable cloth splits vertices: the count rises, each new
// vertex names an existing one as its parent, and the cooked ones name themselves.
TEST_F(PhysicsKitCloth, TearingSplitsVerticesAndRecordsParents)
{
  const uint32_t n = 6;
  const ClothGrid grid = MakeClothGrid(n, 0.2f, 1.0f);
  ClothReceive receive(2 * n * n, 2 * uint32_t(grid.triangles.size()));
  PhysicsCloth* cloth = Make(grid, receive, true, kPhysicsClothTearable);
  ASSERT_NE(nullptr, cloth);
  cloth->SetTearFactor(1.2f);
  cloth->AttachToShape(*Box(PhysicsVec3{0.5f, 1, -0.05f}, PhysicsVec3{0.6f, 0.06f, 0.06f}, false)->GetShape(0), 0);
  for (int i = 0; i < 30 && receive.vertexCount == n * n; ++i)
  {
    cloth->AddDirectedForceAtPos(PhysicsVec3{0.5f, 1, 1}, PhysicsVec3{0, 0, 40}, 0.5f, kPhysicsVelocityChange);
    Run(1);
  }
  ASSERT_GT(receive.vertexCount, n * n);
  ASSERT_EQ(receive.vertexCount, receive.parentCount);
  for (uint32_t i = 0; i < receive.parentCount; ++i)
  {
    if (i < n * n)
      EXPECT_EQ(i, receive.parents[i]);
    else
      EXPECT_LT(receive.parents[i], i);
  }
  for (uint32_t i = 0; i < receive.indexCount; ++i)
    EXPECT_LT(receive.indices[i], receive.vertexCount);
  // Tearing stops at the buffers' room.
  for (int i = 0; i < 200; ++i)
  {
    cloth->AddDirectedForceAtPos(PhysicsVec3{0.5f, 1, 1}, PhysicsVec3{0, 0, 10}, 2.0f, kPhysicsVelocityChange);
    Run(1);
  }
  EXPECT_LE(receive.vertexCount, 2 * n * n);
  EXPECT_EQ(n * n * 1, cloth->GetClothMesh()->GetVertexCount());
}

TEST_F(PhysicsKitCloth, SleepsWhenStillAndWakes)
{
  const ClothGrid grid = MakeClothGrid(4, 0.2f);
  ClothReceive receive(16, uint32_t(grid.triangles.size()));
  PhysicsClothDesc desc;
  desc.clothMesh = Cook(grid, false);
  desc.meshData = receive.Data();
  desc.flags = 0;  // no gravity: nothing moves it
  PhysicsCloth* cloth = scene->CreateCloth(desc);
  ASSERT_NE(nullptr, cloth);
  Run(50);
  EXPECT_TRUE(cloth->IsSleeping());
  cloth->WakeUp(0.4f);
  cloth->SetFlags(kPhysicsClothGravity);
  Run(10);
  EXPECT_FALSE(cloth->IsSleeping());
  EXPECT_LT(receive.positions[0].y, 0.0f);
  cloth->SetThickness(-1.0f);
  EXPECT_EQ(0.01f, cloth->GetThickness());
  EXPECT_FALSE(output.messages.empty());
}

// The same scene run twice gives the same vertices bit for bit.
TEST_F(PhysicsKitCloth, ReplayIsBitIdentical)
{
  std::vector<PhysicsVec3> runs[2];
  for (auto& run : runs)
  {
    TearDown();
    SetUp();
    const ClothGrid grid = MakeClothGrid(9, 0.1f, 2.0f);
    ClothReceive receive(81, uint32_t(grid.triangles.size()));
    PhysicsCloth* cloth = Make(grid, receive, false, kPhysicsClothGravity | kPhysicsClothBending | kPhysicsClothSelfCollision);
    ASSERT_NE(nullptr, cloth);
    cloth->AttachToShape(*Pin(PhysicsVec3{0, 2, 0})->GetShape(0), 0);
    cloth->AttachToShape(*Pin(PhysicsVec3{0.8f, 2, 0})->GetShape(0), 0);
    Actor(PhysicsVec3{0.4f, 1.5f, 0.4f}, kPhysicsShapeSphere, PhysicsVec3{0.2f, 0, 0}, false, 0, 0);
    Run(150);
    run = receive.positions;
  }
  ASSERT_EQ(runs[0].size(), runs[1].size());
  EXPECT_EQ(0, std::memcmp(runs[0].data(), runs[1].data(), runs[0].size() * sizeof(PhysicsVec3)));
}

// A free-falling cloth with self-collision, stepped with values whose cell
// coordinates or substep count do not fit an integer. A step longer than the
// substep budget is cut into the most substeps like any long step: free fall
// over 16 substeps drops 10 * (1 + ... + 16) / 16^2 = 5.3125 m per s^2 of
// step. The cell grid keeps every vertex finite and pushes nothing apart:
// the vertices are never closer than the thickness, or all rest within it.
TEST_F(PhysicsKitCloth, OutsizedStepsAndCellSizesStayFinite)
{
  const float kFallPerSquareSecond = 5.3125f;
  struct Case
  {
    const char* what;
    float selfThickness;
    float step;
  };
  const Case cases[] = {
      // 6e10 substeps asked for; the vertices end some 5e18 m down, 5e20 cells.
      {"a step of 1e9 s", 0.01f, 1e9f},
      // 0.2 m is 1.7e37 cells; below 4 m down the cell coordinate is infinite.
      {"the smallest normal thickness", std::numeric_limits<float>::min(), 1.0f},
      // Its square is infinite.
      {"the largest thickness", std::numeric_limits<float>::max(), 1.0f},
  };
  for (const Case& c : cases)
  {
    const ClothGrid grid = MakeClothGrid(4, 0.2f);
    ClothReceive receive(16, uint32_t(grid.triangles.size()));
    PhysicsCloth* cloth = Make(grid, receive, false, kPhysicsClothGravity | kPhysicsClothSelfCollision);
    ASSERT_NE(nullptr, cloth) << c.what;
    cloth->SetSelfCollisionThickness(c.selfThickness);
    // Thicknesses that are not finite are refused and the last one kept.
    output.messages.clear();
    cloth->SetSelfCollisionThickness(std::numeric_limits<float>::infinity());
    cloth->SetSelfCollisionThickness(std::nanf(""));
    EXPECT_EQ(2u, output.messages.size()) << c.what;
    EXPECT_EQ(c.selfThickness, cloth->GetSelfCollisionThickness()) << c.what;
    Run(1, c.step);
    ASSERT_EQ(16u, receive.vertexCount) << c.what;
    for (uint32_t v = 0; v < 16; ++v)
    {
      const PhysicsVec3 p = receive.positions[v];
      EXPECT_NEAR(grid.points[v].x, p.x, 1e-5f) << c.what << ", vertex " << v;
      EXPECT_NEAR(grid.points[v].z, p.z, 1e-5f) << c.what << ", vertex " << v;
      EXPECT_NEAR(kFallPerSquareSecond, -p.y / (c.step * c.step), 1e-4f) << c.what << ", vertex " << v;
    }
    scene->ReleaseCloth(*cloth);
  }
}
}  // namespace

// Skinned-cloth limits: each vertex within its maximum distance of its
// constrain position (moved along the normal by the bias), out of its
// collision sphere, free without a record; bad input changes nothing.
TEST_F(PhysicsKitCloth, ConstrainedVerticesKeepTheirLimits)
{
  struct Case
  {
    const char* what;
    PhysicsClothConstrainCoefficients coefficients;
    PhysicsVec3 normal;
    float lowest;  // where the vertices hang after falling
  };
  const Case cases[] = {
    {"within the maximum distance", {0.1f, 0.0f, 0.0f, 0.0f}, {0, 1, 0}, -0.1f},
    {"biased fully along the normal", {0.1f, 1.0f, 0.0f, 0.0f}, {0, 1, 0}, 0.0f},
    {"on the collision sphere under it", {1.0f, 0.0f, 0.5f, 0.0f}, {0, 1, 0}, 0.0f},
    {"a normal not unit long", {1.0f, 0.0f, 0.5f, 0.0f}, {0, 2, 0}, 0.0f},
    {"on a sphere 0.2 below", {1.0f, 0.0f, 0.5f, 0.2f}, {0, 1, 0}, -0.2f},
  };
  for (const Case& c : cases)
  {
    const ClothGrid grid = MakeClothGrid(2, 0.2f);
    ClothReceive receive(4, uint32_t(grid.triangles.size()));
    PhysicsCloth* cloth = Make(grid, receive, false, kPhysicsClothGravity);
    ASSERT_NE(nullptr, cloth) << c.what;
    const std::vector<PhysicsClothConstrainCoefficients> limits(4, c.coefficients);
    const std::vector<PhysicsVec3> normals(4, c.normal);
    cloth->SetConstrainPositions(grid.points.data(), sizeof(PhysicsVec3), 4);
    cloth->SetConstrainNormals(normals.data(), sizeof(PhysicsVec3), 4);
    cloth->SetConstrainCoefficients(limits.data(), sizeof(PhysicsClothConstrainCoefficients), 4);
    Run(60);
    for (int v = 0; v < 4; ++v)
      EXPECT_NEAR(c.lowest, receive.positions[size_t(v)].y, 1e-3f) << c.what << ", vertex " << v;
    scene->ReleaseCloth(*cloth);
  }

  // Records for the first two vertices only: the others hang below them,
  // held by the cloth alone. A record that is not finite is refused whole
  // and the old ones stay.
  const ClothGrid grid = MakeClothGrid(2, 0.2f);
  ClothReceive receive(4, uint32_t(grid.triangles.size()));
  PhysicsCloth* cloth = Make(grid, receive, false, kPhysicsClothGravity);
  ASSERT_NE(nullptr, cloth);
  std::vector<PhysicsClothConstrainCoefficients> limits(2, {0.1f, 0.0f, 0.0f, 0.0f});
  cloth->SetConstrainPositions(grid.points.data(), sizeof(PhysicsVec3), 4);
  cloth->SetConstrainCoefficients(limits.data(), sizeof(PhysicsClothConstrainCoefficients), 2);
  output.messages.clear();
  limits[1].maxDistance = std::nanf("");
  cloth->SetConstrainCoefficients(limits.data(), sizeof(PhysicsClothConstrainCoefficients), 2);
  EXPECT_EQ(1u, output.messages.size());
  cloth->SetPositions(nullptr, sizeof(PhysicsVec3), 4);
  EXPECT_EQ(2u, output.messages.size()) << "no buffer";
  Run(60);
  for (int v = 0; v < 2; ++v)
  {
    const PhysicsVec3 p = receive.positions[size_t(v)], anchor = grid.points[size_t(v)];
    EXPECT_LE(std::sqrt((p.x - anchor.x) * (p.x - anchor.x) + p.y * p.y + (p.z - anchor.z) * (p.z - anchor.z)), 0.1f + 1e-4f);
  }
  EXPECT_LT(receive.positions[3].y, -0.15f);

  // SetPositions puts the hanging vertices back.
  cloth->SetPositions(grid.points.data(), sizeof(PhysicsVec3), 4);
  Run(1, 0.01f);
  EXPECT_NEAR(0.0f, receive.positions[3].y, 2e-3f);
}

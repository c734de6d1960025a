// The terrain collider in a physics world: rays meet the renderer's
// triangles, the pose ignores rotation and scale, height changes reach the
// shape, the asset's destruction drops it, trees get capsules, ray hits get
// the terrain's texture coordinate and the navigation sampler reads heights.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/NavMesh/TerrainDataHeights.h"
#include "Runtime/Terrain/TerrainCollider.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// Builds a physics world and a 65 x 65 terrain asset for each test, attaches the asset to terrain
// colliders, and checks what the physics scene then answers. Most checks cast rays straight down
// and compare the hit height with the heightmap's own interpolation, so the asset serves as the
// reference for the shape made from it. The asset is shared state: changing, reassigning or
// deleting it must show up in the colliders that use it. The fixture owns the asset, and a test
// that deletes it must null the pointer.
const Vector3f kTerrainSize(64.0f, 10.0f, 48.0f);
const Vector3f kTerrainPosition(10.0f, 2.0f, -5.0f);

// Stays between 0.1 and 0.9, and gives x and y different frequencies, so a shape built with its
// axes swapped would miss the expected heights.
float Sine(int32_t x, int32_t y) { return 0.5f + 0.4f * std::sin(0.3f * float(x)) * std::cos(0.2f * float(y)); }

class TerrainColliderTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // 65 samples a side make 64 cells, so a cell is 64 / 64 = 1 unit wide in x and 48 / 64 = 0.75
    // in z. The probe helper relies on those 64 cells.
    terrainData = NewTerrainData(65, kTerrainSize);
    FillHeights(*terrainData, Sine);
  }
  void TearDown() override
  {
    // Null when a test has already deleted the asset. The world is a member, so it is still alive
    // here and the colliders lose their asset before the scene goes.
    if (terrainData != nullptr)
      DeleteObject(terrainData);
  }

  // Can be called repeatedly within a test; every terrain it makes shares the one asset. The game
  // object is also registered as a user of the asset, separately from the collider's own link to
  // it.
  TerrainCollider& AddTerrain(const char* name, const Vector3f& position)
  {
    GameObject& gameObject = world.AddGameObject(name, position);
    TerrainCollider& collider = Add<TerrainCollider>(gameObject);
    collider.SetTerrainData(terrainData);
    terrainData->AddUser(&gameObject);
    return collider;
  }
  // The hit straight down through (x, z) from high above.
  bool CastDown(float x, float z, RaycastHit& hit)
  {
    // The terrain tops out at 2 + 10 = 12 at its usual position, so a start at y 100 is clear of
    // it. A reach of 1000 takes the ray down to -900, and the full mask leaves no layer out.
    return world.Manager().Raycast(Ray(Vector3f(x, 100.0f, z), Vector3f(0, -1, 0)), 1000.0f, hit, 0xFFFFFFFFu);
  }
  // Every probe inside the grid lies within 1e-3 of the interpolated height,
  // on both sides of each cell's diagonal.
  void ExpectRaysMeetTheHeights(const Vector3f& origin)
  {
    const Heightmap& heightmap = terrainData->GetHeightmap();
    // The first two offsets lie on opposite sides of the line fx = fz, the third on it and the
    // fourth close to a cell edge. A shape that split its cells along the other diagonal would
    // disagree with the interpolation.
    const std::pair<float, float> inCell[] = {{0.7f, 0.2f}, {0.2f, 0.7f}, {0.5f, 0.5f}, {0.05f, 0.9f}};
    // Steps of 7 and 9 visit cx 3, 10 ... 59 and cz 1, 10 ... 55, which mixes odd and even cells:
    // 9 x 7 cells with 4 probes each, 252 rays.
    for (int32_t cx = 3; cx < 64; cx += 7)
    {
      for (int32_t cz = 1; cz < 64; cz += 9)
      {
        for (const auto& [fx, fz] : inCell)
        {
          // Cell 3 with offset 0.7 gives u = 3.7 / 64, which is 3.7 units from the origin in x.
          // The divisor is fixed, so the helper fits only a heightmap of 65 samples a side.
          const float u = (float(cx) + fx) / 64.0f, v = (float(cz) + fz) / 64.0f;
          RaycastHit hit;
          ASSERT_TRUE(CastDown(origin.x + u * kTerrainSize.x, origin.z + v * kTerrainSize.z, hit)) << cx << ", " << cz;
          EXPECT_NEAR(origin.y + heightmap.GetInterpolatedHeight(u, v), hit.point.y, 1e-3f) << cx << "+" << fx << ", " << cz << "+" << fz;
        }
      }
    }
  }

  PhysicsWorld world;
  // Owned by the fixture from SetUp to TearDown; colliders only refer to it.
  TerrainData* terrainData = nullptr;
};

TEST_F(TerrainColliderTest, RaysMeetTheInterpolatedHeightOnBothSidesOfEachDiagonal)
{
  TerrainCollider& collider = AddTerrain("Terrain", kTerrainPosition);
  ASSERT_NE(nullptr, collider.GetShapeIfExists());
  EXPECT_EQ(kPhysicsShapeHeightField, collider.GetShapeIfExists()->GetType());
  // Assigning the asset must also enter the collider in the heightmap's count, which the later
  // tests watch for double or missing entries.
  EXPECT_EQ(1u, terrainData->GetHeightmap().GetColliderCount());
  ExpectRaysMeetTheHeights(kTerrainPosition);
  RaycastHit hit;
  ASSERT_TRUE(CastDown(kTerrainPosition.x + 1.0f, kTerrainPosition.z + 1.0f, hit));
  EXPECT_EQ(&collider, hit.collider);
}

TEST_F(TerrainColliderTest, ARotatedAndScaledTerrainCollidesAsIfUnrotated)
{
  TerrainCollider& collider = AddTerrain("Terrain", kTerrainPosition);
  Transform& transform = TransformOf(collider);
  transform.SetRotation(AxisAngleToQuaternion(Vector3f(0, 1, 0), 1.2f));
  transform.SetLocalScale(Vector3f(2, 3, 2));
  // The pose is read after a fixed step, so it is the one the simulation has settled on.
  world.FixedSteps(1);
  const PhysicsPose pose = collider.GetShapeIfExists()->GetGlobalPose();
  EXPECT_EQ(0.0f, pose.rotation.x);
  EXPECT_EQ(0.0f, pose.rotation.y);
  EXPECT_EQ(1.0f, pose.rotation.w);
  // The same probes as for an untouched terrain. Had the scale been applied, heights would triple
  // and the probes would land on other cells.
  ExpectRaysMeetTheHeights(kTerrainPosition);
  // Moving it moves the shape.
  transform.SetPosition(Vector3f(-20.0f, 0.0f, 3.0f));
  world.FixedSteps(1);
  ExpectRaysMeetTheHeights(Vector3f(-20.0f, 0.0f, 3.0f));
}

TEST_F(TerrainColliderTest, NewHeightsAndSizesReachTheShape)
{
  AddTerrain("Terrain", kTerrainPosition);
  // Swapped axes and halved heights change the surface nearly everywhere, so a shape still holding
  // the old samples fails the probes.
  FillHeights(*terrainData, [](int32_t x, int32_t y) { return Sine(y, x) * 0.5f; });
  ExpectRaysMeetTheHeights(kTerrainPosition);
  terrainData->GetHeightmap().SetResolution(33);
  FillHeights(*terrainData, [](int32_t x, int32_t y) { return Sine(x + y, y); });
  // Given again after the resolution change so that the 32 cells span the full 64 x 48 units,
  // which the probe below assumes.
  terrainData->GetHeightmap().SetSize(kTerrainSize);
  // Re-creating the shape must not count the same collider twice.
  EXPECT_EQ(1u, terrainData->GetHeightmap().GetColliderCount());
  RaycastHit hit;
  // A probe of its own, because the shared helper divides by 64 cells. It falls in cell (10, 20)
  // at offsets 0.3 and 0.6, which is 20.6 units along x and 30.9 along z.
  const float u = 10.3f / 32.0f, v = 20.6f / 32.0f;
  ASSERT_TRUE(CastDown(kTerrainPosition.x + u * kTerrainSize.x, kTerrainPosition.z + v * kTerrainSize.z, hit));
  EXPECT_NEAR(kTerrainPosition.y + terrainData->GetHeightmap().GetInterpolatedHeight(u, v), hit.point.y, 1e-3f);
}

TEST_F(TerrainColliderTest, DestroyingTheAssetTellsBothUsersFirstAndTheCollidersDropTheirShapes)
{
  TerrainCollider& first = AddTerrain("First", kTerrainPosition);
  TerrainCollider& second = AddTerrain("Second", Vector3f(200, 0, 0));
  TerrainChangeProbe* probes[2];
  int i = 0;
  for (TerrainCollider* collider : {&first, &second})
    probes[i++] = &AddTerrainChangeProbe(collider->GetGameObject());
  ASSERT_EQ(2u, terrainData->GetHeightmap().GetColliderCount());
  // Taken while both terrains exist, so the drop of two below means one actor for each terrain.
  const size_t actors = GetPhysicsScene()->GetActorCount();

  DeleteObject(terrainData);
  // Keeps TearDown from deleting the asset a second time.
  terrainData = nullptr;
  // Comparing the whole vector also proves that each probe was told exactly once.
  for (TerrainChangeProbe* probe : probes)
    EXPECT_EQ(std::vector<int32_t>{256}, probe->flags);
  EXPECT_EQ(nullptr, first.GetShapeIfExists());
  EXPECT_EQ(nullptr, second.GetShapeIfExists());
  EXPECT_EQ(actors - 2, GetPhysicsScene()->GetActorCount());
  EXPECT_EQ(0u, GetPhysicsSDK()->GetHeightFieldCount());
  RaycastHit hit;
  EXPECT_FALSE(CastDown(kTerrainPosition.x + 5.0f, kTerrainPosition.z + 5.0f, hit));
}

TEST_F(TerrainColliderTest, TreesWithCapsulePrefabsGetUprightStaticCapsules)
{
  GameObject& prefab = world.AddGameObject("Tree", Vector3f(0, -500, 0));
  prefab.SetLayer(9);
  CapsuleCollider& capsule = Add<CapsuleCollider>(prefab);
  capsule.SetRadius(0.5f);
  capsule.SetHeight(3.0f);
  capsule.SetCenter(Vector3f(0.0f, 1.0f, 0.25f));
  // Lies the prefab's capsule along another axis. The unrotated pose expected below shows that
  // tree capsules stand upright regardless.
  capsule.SetDirection(0);
  GameObject& bush = world.AddGameObject("Bush", Vector3f(0, -600, 0));

  TreeDatabase& trees = terrainData->GetTreeDatabase();
  // Makes 0 and 1 the valid indices, so the instance with index 5 has no prototype.
  trees.GetTreePrototypes().resize(2);
  trees.GetTreePrototypes()[0].prefab = &prefab;
  trees.GetTreePrototypes()[1].prefab = &bush;
  struct Case
  {
    // A fraction of the terrain's size, not a world position: (0.5, 0.25, 0.5) means 32, 2.5 and
    // 24 units from the terrain's origin.
    Vector3f position;
    float widthScale, heightScale;
    int32_t index;
  };
  const Case instances[] = {
    {Vector3f(0.5f, 0.25f, 0.5f), -2.0f, 1.0f, 0},  // radius 2 * 0.5 from |-2|, height 3 - 2
    {Vector3f(0.25f, 0.0f, 0.75f), 1.0f, 0.1f, 0},  // 0.3 tall: less than the caps, so 0.00001
    {Vector3f(0.1f, 0.0f, 0.1f), 1.0f, 1.0f, 1},    // no capsule on the prefab: skipped quietly
    {Vector3f(0.2f, 0.0f, 0.2f), 1.0f, 1.0f, 5},    // no such prototype: reported
  };
  for (const Case& c : instances)
  {
    TreeInstance instance;
    instance.position = c.position;
    instance.widthScale = c.widthScale;
    instance.heightScale = c.heightScale;
    instance.index = c.index;
    trees.GetInstances().push_back(instance);
  }
  // Must start before the terrain is added, since the tree shapes are made, and the missing
  // prototype reported, while the asset is being assigned.
  LogCapture log;
  TerrainCollider& collider = AddTerrain("Terrain", kTerrainPosition);
  EXPECT_EQ(std::vector<std::string>{"Prototype for tree missing."}, log.Take());
  const std::vector<PhysicsShape*>& shapes = collider.GetTreeShapes();
  // The two skipped instances leave no gaps, and the shapes keep the order of the instances, so
  // the indices below match the first two cases.
  ASSERT_EQ(2u, shapes.size());

  const PhysicsVec3 first = shapes[0]->GetSize();
  EXPECT_FLOAT_EQ(1.0f, first.x);
  EXPECT_FLOAT_EQ(1.0f, first.y);
  const PhysicsPose pose = shapes[0]->GetGlobalPose();
  EXPECT_FLOAT_EQ(kTerrainPosition.x + 32.0f, pose.position.x);
  EXPECT_FLOAT_EQ(kTerrainPosition.y + 2.5f + 1.0f, pose.position.y);
  // The capsule's centre offset is scaled with the sign of the width kept, 0.25 * -2 = -0.5, while
  // the radius uses its absolute value. The result is -5 + 24 - 0.5 = 18.5.
  EXPECT_FLOAT_EQ(kTerrainPosition.z + 24.0f + 0.25f * -2.0f, pose.position.z);
  EXPECT_EQ(1.0f, pose.rotation.w);
  EXPECT_EQ(9, shapes[0]->GetGroup());
  // A hit on a tree is reported as a hit on the terrain's collider, not on the prefab's, though
  // the layer comes from the prefab.
  EXPECT_EQ(&collider, shapes[0]->GetUserData());
  EXPECT_FALSE(shapes[0]->GetActor().IsDynamic());
  EXPECT_FLOAT_EQ(0.5f, shapes[1]->GetSize().x);
  EXPECT_FLOAT_EQ(0.00001f, shapes[1]->GetSize().y);

  // Without tree colliders the next re-creation makes none; the shapes go with the collider.
  const size_t actors = GetPhysicsScene()->GetActorCount();
  // Changes nothing by itself; the refill on the next line causes the re-creation that obeys it.
  collider.SetCreateTreeColliders(false);
  FillHeights(*terrainData, Sine);
  log.Take();
  EXPECT_TRUE(collider.GetTreeShapes().empty());
  // Each tree capsule had its own static actor, and the terrain's actor is still there.
  EXPECT_EQ(actors - 2, GetPhysicsScene()->GetActorCount());
}

TEST_F(TerrainColliderTest, SettingTheSameAssetKeepsTheShape)
{
  TerrainCollider& collider = AddTerrain("Terrain", kTerrainPosition);
  // The address is kept because an unchanged pointer shows that assigning the same asset did not
  // rebuild the shape.
  const PhysicsShape* shape = collider.GetShapeIfExists();
  collider.SetTerrainData(terrainData);
  EXPECT_EQ(shape, collider.GetShapeIfExists());
  collider.SetTerrainData(PPtr<TerrainData>());
  EXPECT_EQ(nullptr, collider.GetShapeIfExists());
  EXPECT_EQ(0u, terrainData->GetHeightmap().GetColliderCount());
}

TEST_F(TerrainColliderTest, ARayHitGetsTheTextureCoordinateOfItsPoint)
{
  AddTerrain("Terrain", kTerrainPosition);
  RaycastHit hit;
  // 16 of 64 units in x is 0.25 and 36 of 48 in z is 0.75. The sides differ in length, so a
  // coordinate divided by the wrong one shows.
  ASSERT_TRUE(CastDown(kTerrainPosition.x + 16.0f, kTerrainPosition.z + 36.0f, hit));
  const Vector2f uv = CalculateRaycastTexCoord(hit.collider, hit.barycentric, hit.point, hit.faceID, 0);
  EXPECT_FLOAT_EQ(0.25f, uv.x);
  EXPECT_FLOAT_EQ(0.75f, uv.y);
}

TEST_F(TerrainColliderTest, TheNavigationSamplerReadsTheTerrainsHeights)
{
  // Installs a global hook for the sampler, which the last line of the test takes out again so
  // that later tests do not inherit it.
  InstallTerrainDataHeights();
  HeightmapDataVector heightmaps(1);
  heightmaps[0].position = kTerrainPosition;
  heightmaps[0].terrainData.SetInstanceID(terrainData->GetInstanceID());
  HeightMeshQuery sampler;
  sampler.Init(nullptr, &heightmaps, 0.5f);
  const float u = 0.4f, v = 0.35f;
  // The height of 50 lies far above the terrain, so the answer can't be an echo of the input. In x
  // the point is 10 + 25.6 = 35.6, in z -5 + 16.8 = 11.8.
  const float pos[3] = {kTerrainPosition.x + u * kTerrainSize.x, 50.0f, kTerrainPosition.z + v * kTerrainSize.z};
  float height = 0.0f;
  EXPECT_EQ(BrimoDetour::DT_SUCCESS, sampler.GetHeight(0, pos, &height));
  EXPECT_FLOAT_EQ(kTerrainPosition.y + terrainData->GetHeightmap().GetInterpolatedHeight(u, v), height);
  // A destroyed asset is a missing terrain.
  heightmaps[0].terrainData.SetInstanceID(terrainData->GetInstanceID() + 1000000);
  // The shifted ID names no object, which stands for a destroyed asset while the real one stays
  // alive for TearDown. The sampler holds a pointer to the vector, so it sees the change without a
  // new Init.
  EXPECT_EQ(BrimoDetour::DT_FAILURE, sampler.GetHeight(0, pos, &height));
  SetNavMeshTerrainHeights(nullptr);
}
}  // namespace

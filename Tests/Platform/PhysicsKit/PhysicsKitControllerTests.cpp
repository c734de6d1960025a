// The kit's character controllers on their own: what a move reports (each
// shape once, other controllers apart), the groups it meets, and the values
// it refuses at its boundary.
#include <limits>
#include <vector>
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"
#include "Platform/PhysicsKit/PhysicsKitControllers.h"

namespace
{
// Keeps every reported hit in order without removing duplicates, so a shape reported twice in one
// move shows up as two entries.
class RecordingHits final : public PhysicsUserControllerHitReport
{
public:
  int32_t OnShapeHit(const PhysicsControllerShapeHit& hit) override
  {
    shapes.push_back(hit.shape);
    return 0;
  }
  int32_t OnControllerHit(const PhysicsControllersHit& hit) override
  {
    controllers.push_back(hit.other);
    return 0;
  }
  std::vector<PhysicsShape*> shapes;
  std::vector<PhysicsController*> controllers;
};

class PhysicsKitControllers : public PhysicsKit
{
protected:
  // The base set-up runs first because the manager is built from an allocator and output that this
  // class does not create itself.
  void SetUp() override
  {
    PhysicsKit::SetUp();
    manager = CreatePhysicsControllerManager(allocator, output);
    ASSERT_NE(nullptr, manager);
  }
  // Undoes SetUp in reverse, so the manager is gone before the base fixture tears down.
  void TearDown() override
  {
    ReleasePhysicsControllerManager(*manager);
    PhysicsKit::TearDown();
  }
  // The height is only the straight part of the capsule: its centre sits 1.4 / 2 + 0.3 = 1.0 above
  // its lowest point. Every controller made from this reports into the same hits member, so a test
  // clears it between moves.
  PhysicsCapsuleControllerDesc Desc(double x, double y, double z)
  {
    PhysicsCapsuleControllerDesc desc;
    desc.position = PhysicsExtendedVec3{x, y, z};
    desc.radius = 0.3f;
    desc.height = 1.4f;
    desc.skinWidth = 0.08f;
    desc.stepOffset = 0.3f;
    desc.callback = &hits;
    return desc;
  }

  PhysicsControllerManager* manager = nullptr;
  RecordingHits hits;
};
}

// The walker first drops onto the floor, then walks into a second controller standing 2 units away
// along z. The second is created at 1.08, the height at which the walker comes to rest.
TEST_F(PhysicsKitControllers, ReportsEachShapeOnceAndOtherControllersApart)
{
  PhysicsActor* floor = Floor();
  PhysicsController* walker = manager->CreateController(*scene, Desc(0, 1.5, 0));
  PhysicsController* other = manager->CreateController(*scene, Desc(0, 1.08, 2));
  ASSERT_NE(nullptr, walker);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(2u, manager->GetControllerCount());

  uint32_t flags = 0;
  ASSERT_TRUE(walker->Move(PhysicsVec3{0, -1, 0}, 0xFFFFFFFFu, 0.0f, flags, 1.0f));
  EXPECT_EQ(kPhysicsControllerCollisionDown, flags);
  // Resting a skin width above the floor: 0.7 + 0.3 + 0.08.
  EXPECT_NEAR(1.08, walker->GetPosition().y, 2e-3);
  ASSERT_EQ(1u, hits.shapes.size());
  EXPECT_EQ(floor->GetShape(0), hits.shapes[0]);
  EXPECT_TRUE(hits.controllers.empty());

  hits.shapes.clear();
  // The slight downward part keeps the walker in touch with the floor, which is why both flags are
  // expected. The 3 units along z would carry it past the other controller, but it has to stop two
  // radii short, below z = 1.4.
  ASSERT_TRUE(walker->Move(PhysicsVec3{0, -0.01f, 3}, 0xFFFFFFFFu, 0.0f, flags, 1.0f));
  EXPECT_EQ(kPhysicsControllerCollisionSides | kPhysicsControllerCollisionDown, flags);
  EXPECT_LT(walker->GetPosition().z, 2.0 - 0.6);
  EXPECT_EQ(std::vector<PhysicsController*>{other}, hits.controllers);
  // The floor appears once although the walker slid along it, and the other controller adds no
  // shape of its own to this list.
  EXPECT_EQ(std::vector<PhysicsShape*>{floor->GetShape(0)}, hits.shapes);

  manager->ReleaseController(*other);
  EXPECT_EQ(1u, manager->GetControllerCount());
}

// Groups the move is not given are passed through: the floor is in group 3.
TEST_F(PhysicsKitControllers, MeetsOnlyTheGroupsOfTheMove)
{
  Box(PhysicsVec3{0, -0.5f, 0}, PhysicsVec3{20, 0.5f, 20}, false, 3);
  PhysicsController* walker = manager->CreateController(*scene, Desc(0, 1.5, 0));
  uint32_t flags = 0;
  // The mask has every bit but the floor's, so the full unit is travelled: 1.5 - 1 = 0.5, which
  // leaves the capsule's lower end inside the box. The next move starts from there with only group
  // 3 and must still report the floor.
  walker->Move(PhysicsVec3{0, -1, 0}, ~(1u << 3), 0.0f, flags, 1.0f);
  EXPECT_EQ(0u, flags);
  EXPECT_NEAR(0.5, walker->GetPosition().y, 1e-6);
  walker->Move(PhysicsVec3{0, -1, 0}, 1u << 3, 0.0f, flags, 1.0f);
  EXPECT_EQ(kPhysicsControllerCollisionDown, flags);
}

TEST_F(PhysicsKitControllers, RefusesNonFiniteValuesAndKeepsItsState)
{
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const size_t actors = scene->GetActorCount();
  // Each description is valid except for the one field spoiled below, so each refusal can be put
  // down to that field.
  PhysicsCapsuleControllerDesc bad[6] = {Desc(0, 1, 0), Desc(0, 1, 0), Desc(0, 1, 0), Desc(0, 1, 0), Desc(0, 1, 0), Desc(0, 1, 0)};
  bad[0].position.x = double(nan);
  bad[1].radius = -1.0f;
  bad[2].height = inf;
  bad[3].skinWidth = -0.1f;
  bad[4].stepOffset = nan;
  bad[5].upDirection = 0;
  for (const PhysicsCapsuleControllerDesc& desc : bad)
    EXPECT_EQ(nullptr, manager->CreateController(*scene, desc));
  // A refused creation must leave no actor behind in the scene, and each one is reported exactly
  // once.
  EXPECT_EQ(actors, scene->GetActorCount());
  EXPECT_EQ(6u, output.codes.size());

  PhysicsController* walker = manager->CreateController(*scene, Desc(1, 2, 3));
  ASSERT_NE(nullptr, walker);
  output.codes.clear();
  // Starts nonzero so that the check below proves a refused move clears the flags instead of
  // leaving them alone.
  uint32_t flags = 7;
  EXPECT_FALSE(walker->Move(PhysicsVec3{0, nan, 0}, 0xFFFFFFFFu, 0.0f, flags, 1.0f));
  EXPECT_EQ(0u, flags);
  EXPECT_FALSE(walker->SetPosition(PhysicsExtendedVec3{inf, 0, 0}));
  EXPECT_FALSE(walker->SetRadius(-1.0f));
  EXPECT_FALSE(walker->SetHeight(nan));
  walker->SetStepOffset(inf);
  // One report for each of the five refused calls. SetStepOffset has no result checked here, so
  // its refusal shows only in this count and in the value read back.
  EXPECT_EQ(5u, output.codes.size());
  EXPECT_EQ(1.0, walker->GetPosition().x);
  EXPECT_EQ(2.0, walker->GetPosition().y);
  EXPECT_EQ(0.3f, walker->GetRadius());
  EXPECT_EQ(1.4f, walker->GetHeight());
  EXPECT_EQ(0.3f, walker->GetStepOffset());
}

// The physics kit on its own, with no engine class: resting contact, the
// material combine modes, group and pair filtering, queries, parameters and
// the kit's memory, and that a drop of many boxes replays bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"
#include "Tests/Support/PhysicsKitScenes.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// Drives the physics kit through its public interface and compares the results with values worked
// out by hand. Most tests build actors in the fixture's scene, step it with Run and read poses and
// velocities back; a step is 0.01 s, so Run(100) is one second. Refused input has to show twice:
// the old value stays, and the recorded output gains one error code per refusal, which is why
// tests end by counting codes. The determinism tests at the end use no fixture: DropBoxes makes
// its own SDK, and its pose bytes are compared within one process and with a child process.
TEST_F(PhysicsKit, ABoxComesToRestOnAStaticBox)
{
  Floor();
  PhysicsActor* box = Box(PhysicsVec3{0, 3, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  ASSERT_NE(nullptr, box);
  Run(400);
  const PhysicsPose pose = box->GetGlobalPose();
  EXPECT_NEAR(0.5f, pose.position.y, 0.05f);
  EXPECT_NEAR(0.0f, pose.position.x, 0.01f);
  EXPECT_NEAR(0.0f, box->GetLinearVelocity().y, 0.05f);
  EXPECT_EQ(2u, scene->GetActorCount());
  EXPECT_EQ(1u, scene->GetStaticShapeCount());
  EXPECT_TRUE(output.codes.empty());
}

TEST_F(PhysicsKit, SimulateAdvancesExactlyTheTimeGivenAndAZeroStepStillFindsContacts)
{
  // Without gravity only the given velocity moves anything, so positions can be compared exactly
  // after the zero step.
  scene->SetGravity(PhysicsVec3{0, 0, 0});
  Floor();
  // The centre is at 0.5 and the half height is 0.5, so the box just touches the floor without
  // falling first.
  PhysicsActor* resting = Box(PhysicsVec3{0, 0.5f, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  PhysicsActor* moving = Box(PhysicsVec3{10, 5, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  moving->SetLinearVelocity(PhysicsVec3{2, 0, 0});

  // Contacts are found by a step, so before the first one the count is zero even though the box
  // already touches.
  EXPECT_EQ(0u, scene->GetTouchingPairCount());
  scene->Simulate(0.0f);
  EXPECT_EQ(1u, scene->GetTouchingPairCount());
  EXPECT_EQ(10.0f, moving->GetGlobalPose().position.x);
  EXPECT_EQ(0.5f, resting->GetGlobalPose().position.y);

  // One long step is one step of that length, not many short ones.
  scene->Simulate(0.75f);
  // 10 + 2 m/s * 0.75 s = 11.5.
  EXPECT_NEAR(11.5f, moving->GetGlobalPose().position.x, 1e-5f);
}

// Two materials and the combine modes each pair of modes selects (the higher
// mode of the two wins): a box sliding at 3 m/s slows by friction x g, and a
// sphere hitting the floor at 4 m/s comes back at restitution x 4.
struct CombineCase
{
  int32_t modeA;
  int32_t modeB;
  // Flags for material B only; A keeps the default ones.
  uint32_t flagsB;
  // The friction and restitution expected of the pair, not of either material.
  float friction;
  float restitution;
};

class PhysicsKitCombine : public PhysicsKit, public ::testing::WithParamInterface<CombineCase>
{
protected:
  // A: friction 0.2, restitution 0.8; B: friction 0.6, restitution 0.4.
  void MakeMaterials(const CombineCase& c, uint16_t& a, uint16_t& b)
  {
    PhysicsMaterialDesc desc;
    // Equal static and dynamic friction leave one coefficient to combine, whether the box grips or
    // slides.
    desc.dynamicFriction = desc.staticFriction = 0.2f;
    desc.restitution = 0.8f;
    desc.frictionCombineMode = desc.restitutionCombineMode = c.modeA;
    a = scene->CreateMaterial(desc)->GetMaterialIndex();
    desc.dynamicFriction = desc.staticFriction = 0.6f;
    desc.restitution = 0.4f;
    desc.frictionCombineMode = desc.restitutionCombineMode = c.modeB;
    // Set only after A has been made from the same description, so A never gets these flags.
    desc.flags = c.flagsB;
    b = scene->CreateMaterial(desc)->GetMaterialIndex();
  }
};

TEST_P(PhysicsKitCombine, FrictionSlowsASlidingBoxByTheCombinedCoefficient)
{
  const CombineCase c = GetParam();
  uint16_t a, b;
  MakeMaterials(c, a, b);
  Floor(b);
  PhysicsActor* box = Box(PhysicsVec3{0, 0.5f, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true, 0, a);
  box->SetLinearVelocity(PhysicsVec3{3, 0, 0});
  Run(20);
  // 20 steps of 0.01 s are 0.2 s under a gravity of 10. With friction 0.4 the box loses 0.4 * 10 *
  // 0.2 = 0.8 and keeps 2.2 m/s. Even the highest friction, 0.6, leaves 1.8, so the box is still
  // sliding when it is measured.
  EXPECT_NEAR(3.0f - c.friction * 10.0f * 0.2f, box->GetLinearVelocity().x, 0.06f);
}

TEST_P(PhysicsKitCombine, ABounceReturnsTheCombinedRestitution)
{
  const CombineCase c = GetParam();
  uint16_t a, b;
  MakeMaterials(c, a, b);
  // Gravity would speed the ball up before the impact and slow it afterwards; without it the ball
  // arrives at the 4 m/s it was given.
  scene->SetGravity(PhysicsVec3{0, 0, 0});
  Floor(b);
  PhysicsActor* ball = Actor(PhysicsVec3{0, 2, 0}, kPhysicsShapeSphere, PhysicsVec3{0.5f, 0, 0}, true, 0, a);
  ball->SetLinearVelocity(PhysicsVec3{0, -4, 0});
  // The ball's underside has 1.5 to travel, which takes 0.375 s at 4 m/s, so the one second run
  // covers the bounce and the way back.
  Run(100);
  EXPECT_NEAR(c.restitution * 4.0f, ball->GetLinearVelocity().y, 0.08f);
}

// From A's 0.2 and 0.8 and B's 0.6 and 0.4: average gives 0.4 and 0.6, min 0.2 and 0.4, multiply
// 0.12 and 0.32, max 0.6 and 0.8. The winning mode sits on A in some cases and on B in another, so
// the order of the materials must not matter. In the last case the flag on B alone removes the
// friction of the pair and leaves its restitution at the average.
INSTANTIATE_TEST_SUITE_P(Modes, PhysicsKitCombine,
                         ::testing::Values(CombineCase{kPhysicsCombineAverage, kPhysicsCombineAverage, 0, 0.4f, 0.6f},
                                           CombineCase{kPhysicsCombineMin, kPhysicsCombineAverage, 0, 0.2f, 0.4f},
                                           CombineCase{kPhysicsCombineAverage, kPhysicsCombineMultiply, 0, 0.12f, 0.32f},
                                           CombineCase{kPhysicsCombineMax, kPhysicsCombineMin, 0, 0.6f, 0.8f},
                                           CombineCase{kPhysicsCombineAverage, kPhysicsCombineAverage,
                                                       kPhysicsMaterialDisableFriction, 0.0f, 0.6f}));

TEST_F(PhysicsKit, GroupFlagsAndIgnoredPairsLetBoxesPassAndApplyToPairsAlreadyTouching)
{
  PhysicsActor* floor = Floor();
  const PhysicsVec3 half{0.5f, 0.5f, 0.5f};
  PhysicsActor* layer8 = Box(PhysicsVec3{-5, 1, 0}, half, true, 8);
  PhysicsActor* layer9 = Box(PhysicsVec3{0, 1, 0}, half, true, 9);
  PhysicsActor* ignored = Box(PhysicsVec3{5, 1, 0}, half, true, 0);
  // Set as (8, 0) and read back as (0, 8): the flag belongs to the pair, whichever group is named
  // first.
  scene->SetGroupCollisionFlag(8, 0, false);
  EXPECT_FALSE(scene->GetGroupCollisionFlag(0, 8));
  scene->SetShapePairFlags(*ignored->GetShape(0), *floor->GetShape(0), kPhysicsIgnorePair);
  // Pair flags ignore the order of the two shapes as well.
  EXPECT_EQ(kPhysicsIgnorePair, scene->GetShapePairFlags(*floor->GetShape(0), *ignored->GetShape(0)));
  Run(100);
  // In one second of free fall a box drops about 5, from y = 1 to about -4, well past the limit of
  // -1. Only the box on group 9 is stopped by the floor.
  EXPECT_LT(layer8->GetGlobalPose().position.y, -1.0f);
  EXPECT_LT(ignored->GetGlobalPose().position.y, -1.0f);
  EXPECT_NEAR(0.5f, layer9->GetGlobalPose().position.y, 0.05f);

  // The resting box drops once its layer stops colliding with the floor's.
  scene->SetGroupCollisionFlag(9, 0, false);
  // A box at rest may have gone to sleep, and a sleeping body does not move; waking it makes sure
  // the changed flag gets its chance to act.
  layer9->WakeUp();
  Run(100);
  EXPECT_LT(layer9->GetGlobalPose().position.y, -1.0f);

  // A released shape's ignored pairs go with it.
  scene->ReleaseActor(*ignored);
  PhysicsActor* next = Box(PhysicsVec3{5, 1, 0}, half, true, 0);
  // The new box has the same place and group as the released one, so ignore flags left behind
  // could turn up here.
  EXPECT_EQ(0u, scene->GetShapePairFlags(*next->GetShape(0), *floor->GetShape(0)));
  EXPECT_TRUE(output.codes.empty());
}

TEST_F(PhysicsKit, RaysSeeShapesByGroupKindAndRaycastFlag)
{
  Floor();
  // No step is run in this test, so the queries must see shapes as soon as they are created.
  PhysicsActor* box = Box(PhysicsVec3{0, 5, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true, 4);
  scene->SetGravity(PhysicsVec3{0, 0, 0});
  const PhysicsRay down{PhysicsVec3{0, 10, 0}, PhysicsVec3{0, -1, 0}};
  PhysicsRaycastHit hit;
  // The box's top face is at 5 + 0.5 = 5.5, which is 4.5 below the ray's start at 10.
  EXPECT_EQ(box->GetShape(0), scene->RaycastClosestShape(down, kPhysicsAllShapes, hit, 0xFFFFFFFFu, FLT_MAX));
  EXPECT_NEAR(4.5f, hit.distance, 1e-3f);
  EXPECT_NEAR(5.5f, hit.worldImpact.y, 1e-3f);
  EXPECT_NEAR(1.0f, hit.worldNormal.y, 1e-4f);
  // Group 4 left out of the mask: the floor is next.
  PhysicsShape* floor = scene->RaycastClosestShape(down, kPhysicsAllShapes, hit, ~(1u << 4), FLT_MAX);
  ASSERT_NE(nullptr, floor);
  EXPECT_NEAR(10.0f, hit.distance, 1e-3f);
  // The floor is 10 away: a ray of length 9 ends short of it and one of 10.5 reaches it.
  EXPECT_FALSE(scene->RaycastAnyShape(down, kPhysicsStaticShapes, 0xFFFFFFFFu, 9.0f));
  EXPECT_TRUE(scene->RaycastAnyShape(down, kPhysicsStaticShapes, 0xFFFFFFFFu, 10.5f));
  EXPECT_TRUE(scene->RaycastAnyShape(down, kPhysicsDynamicShapes, 0xFFFFFFFFu, std::numeric_limits<float>::max()));
  // The box is the only dynamic shape, so once rays skip it the same query finds nothing.
  box->GetShape(0)->SetFlags(kPhysicsShapeDisableRaycasting);
  EXPECT_FALSE(scene->RaycastAnyShape(down, kPhysicsDynamicShapes, 0xFFFFFFFFu, FLT_MAX));
}

TEST_F(PhysicsKit, ParametersReadBackAsStoredAndNonFiniteValuesAreRefused)
{
  EXPECT_TRUE(sdk->SetParameter(kPhysicsDefaultSleepLinVelSquared, 0.25f));
  EXPECT_EQ(0.25f, sdk->GetParameter(kPhysicsDefaultSleepLinVelSquared));
  // A negative threshold is finite and so is stored as it is; only non-finite values and unknown
  // parameters are refused.
  EXPECT_TRUE(sdk->SetParameter(kPhysicsBounceThreshold, -2.0f));
  EXPECT_EQ(-2.0f, sdk->GetParameter(kPhysicsBounceThreshold));

  EXPECT_FALSE(sdk->SetParameter(kPhysicsDefaultSleepLinVelSquared, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FALSE(sdk->SetParameter(kPhysicsMaxAngularVelocity, std::numeric_limits<float>::infinity()));
  EXPECT_FALSE(sdk->SetParameter(kPhysicsParameterCount, 1.0f));
  EXPECT_EQ(0.25f, sdk->GetParameter(kPhysicsDefaultSleepLinVelSquared));
  // The refused infinity has left the starting value of 7 in place.
  EXPECT_EQ(7.0f, sdk->GetParameter(kPhysicsMaxAngularVelocity));

  scene->SetGravity(PhysicsVec3{0, -3, 0});
  scene->SetGravity(PhysicsVec3{0, std::numeric_limits<float>::infinity(), 0});
  // The second gravity was refused as a whole, so the first one still holds.
  EXPECT_EQ(-3.0f, scene->GetGravity().y);
  scene->Simulate(-1.0f);
  scene->SetGroupCollisionFlag(32, 0, false);
  scene->SetActorGroupPairFlags(3, 0, 2);
  // Three refused parameters, the infinite gravity, the negative step, collision group 32 (the
  // last is 31) and actor group 3 (the last is 2) make seven.
  EXPECT_EQ(7u, output.codes.size());
  for (int32_t code : output.codes)
    EXPECT_EQ(kPhysicsErrorInvalidParameter, code);
}

TEST_F(PhysicsKit, ActorDescriptionsWithBadValuesAreRefused)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(nullptr, Box(PhysicsVec3{nan, 0, 0}, PhysicsVec3{1, 1, 1}, true));
  EXPECT_EQ(nullptr, Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{-1, 1, 1}, false));
  // Collision groups run from 0 to 31, so 32 is the first one refused.
  EXPECT_EQ(nullptr, Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{1, 1, 1}, false, 32));
  // A refused description must leave no half-made actor in the scene.
  EXPECT_EQ(0u, scene->GetActorCount());
  EXPECT_EQ(3u, output.codes.size());
}

// Shapes added to an actor later: checked like descriptions, sized and posed
// in place; a flat box is legal, a negative size and a broken skeleton are not.
TEST_F(PhysicsKit, ShapesAddedLaterAreCheckedSizedAndPosedInPlace)
{
  PhysicsActor* body = Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  ASSERT_NE(nullptr, body);
  PhysicsShapeDesc flat;
  // A half height of zero is allowed, while anything below zero is not.
  flat.size = PhysicsVec3{1, 0, 1};
  flat.localPose.position = PhysicsVec3{0, 2, 0};
  PhysicsShape* shape = body->CreateShape(flat);
  ASSERT_NE(nullptr, shape);
  EXPECT_EQ(2u, body->GetShapeCount());
  PhysicsVec3 lo, hi;
  shape->GetWorldBounds(lo, hi);
  // The body is at the origin and the shape is offset by 2, so a box with no thickness has both
  // bounds at exactly 2.
  EXPECT_NEAR(2.0f, lo.y, 1e-5f) << "no margin makes the flat box thicker";
  EXPECT_NEAR(2.0f, hi.y, 1e-5f);

  shape->SetSize(PhysicsVec3{-1, 1, 1});
  // The refused size leaves all of the old one, including x = 1.
  EXPECT_EQ(1.0f, shape->GetSize().x);
  shape->SetGlobalPose(PhysicsPose{PhysicsVec3{0, 5, 0}, PhysicsQuat{}});
  // Placing a shape in the world changes its pose relative to the body. With the body unrotated at
  // the origin the two are equal.
  EXPECT_EQ(5.0f, shape->GetLocalPose().position.y);
  PhysicsShapeDesc negative;
  negative.size = PhysicsVec3{1, -1, 1};
  EXPECT_EQ(nullptr, body->CreateShape(negative));
  body->ReleaseShape(*shape);
  EXPECT_EQ(1u, body->GetShapeCount());

  const float points[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  // Three points have the indices 0 to 2, so 3 points past the end.
  const uint32_t past[] = {0, 1, 3};
  PhysicsTriangleMeshDesc mesh;
  mesh.points = points;
  mesh.pointCount = 3;
  mesh.triangles = past;
  mesh.triangleCount = 1;
  EXPECT_EQ(nullptr, sdk->CreateCCDSkeleton(mesh));
  EXPECT_EQ(0u, sdk->GetCCDSkeletonCount());
  // One code each for the negative size set, the negative shape description and the skeleton.
  EXPECT_EQ(3u, output.codes.size());
}

// A body's pose is its actor frame; the centre of mass is a frame inside it
// that the body turns about.
TEST_F(PhysicsKit, ABodyTurnsAboutItsCentreOfMassWhileItsPoseStaysTheActorFrame)
{
  scene->SetGravity(PhysicsVec3{0, 0, 0});
  PhysicsActor* box = Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  ASSERT_NE(nullptr, box);
  box->SetCMassOffsetLocalPose(PhysicsPose{PhysicsVec3{1, 0, 0}, PhysicsQuat{}});
  EXPECT_EQ(0.0f, box->GetGlobalPose().position.x) << "moving the centre of mass moves no pose";
  EXPECT_EQ(1.0f, box->GetCMassGlobalPosition().x);
  // Half a turn about z through the centre of mass puts the origin at x = 2.
  box->SetMaxAngularVelocity(100);
  // Any damping would slow the spin and leave the box short of half a turn.
  box->SetAngularDamping(0);
  // Pi radians per second for 100 steps of 0.01 s is half a turn. The origin starts 1 to the left
  // of the centre of mass at x = 1 and ends 1 to its right, at x = 2.
  box->SetAngularVelocity(PhysicsVec3{0, 0, 3.14159265f});
  Run(100);
  EXPECT_NEAR(2.0f, box->GetGlobalPose().position.x, 1e-3f);
  EXPECT_NEAR(0.0f, box->GetGlobalPose().position.y, 1e-3f);
  EXPECT_NEAR(1.0f, box->GetCMassGlobalPosition().x, 1e-5f);
}

// Everything that a body carries into another scene comes back from the
// description it is saved to.
TEST_F(PhysicsKit, ABodySavedToADescriptionGoesOnAsItWasInAnotherScene)
{
  PhysicsActorDesc desc;
  PhysicsBodyDesc made;
  made.mass = 3;
  // Gravity is switched off for this body, while both scenes have gravity, so losing the flag in
  // the move would show in its velocity.
  made.flags = kPhysicsBodyDisableGravity | kPhysicsBodyFrozenRotationY;
  made.solverIterationCount = 17;
  made.angularDamping = 0.25f;
  desc.body = &made;
  PhysicsActor* body = scene->CreateActor(desc);
  ASSERT_NE(nullptr, body) << "a body may start without shapes";
  // With no shapes to derive it from, the inertia tensor starts at 1.
  EXPECT_EQ(1.0f, body->GetMassSpaceInertiaTensor().x);
  // These values are set after creation, so the saved description has to come from the body's
  // present state and not from the one it was made from.
  body->SetLinearVelocity(PhysicsVec3{1, 2, 3});
  body->SetCMassOffsetLocalPose(PhysicsPose{PhysicsVec3{0, 0.5f, 0}, PhysicsQuat{}});
  body->SetMaxAngularVelocity(2);

  PhysicsBodyDesc saved;
  ASSERT_TRUE(body->SaveBodyToDesc(saved));
  PhysicsScene* other = CreateSteppedScene(*sdk, PhysicsVec3{0, -10, 0});
  // Only the body part is exchanged; the rest of the actor description is used again.
  desc.body = &saved;
  PhysicsActor* moved = other->CreateActor(desc);
  // The first body goes before the second is checked, so the moved one must not depend on it.
  scene->ReleaseActor(*body);
  ASSERT_NE(nullptr, moved);
  EXPECT_EQ(3.0f, moved->GetMass());
  EXPECT_EQ(17, moved->GetSolverIterationCount());
  EXPECT_EQ(0.25f, moved->GetAngularDamping());
  EXPECT_EQ(2.0f, moved->GetMaxAngularVelocity());
  EXPECT_EQ(0.5f, moved->GetCMassLocalPose().position.y);
  // The kit adds default flags to those asked for; they are masked out before comparing.
  EXPECT_EQ(made.flags, moved->GetBodyFlags() & ~kPhysicsBodyDefaultFlags);
  EXPECT_EQ(2.0f, moved->GetLinearVelocity().y);
  // No gravity after the move either.
  other->Simulate(kStep);
  EXPECT_EQ(2.0f, moved->GetLinearVelocity().y);
}

TEST_F(PhysicsKit, TheAngularVelocityIsCappedBeforeEachStep)
{
  scene->SetGravity(PhysicsVec3{0, 0, 0});
  PhysicsActor* box = Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  box->SetMaxAngularVelocity(2);
  // With damping off, only the cap can bring the speed from 10 down to 2.
  box->SetAngularDamping(0);
  box->SetAngularVelocity(PhysicsVec3{0, 10, 0});
  Run(1);
  EXPECT_NEAR(2.0f, box->GetAngularVelocity().y, 1e-4f);
}

TEST_F(PhysicsKit, BodyValuesThatAreNotFiniteOrNotAboveZeroAreRefused)
{
  PhysicsActor* box = Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  PhysicsActor* floor = Floor();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each of the next eight calls must be refused: zero and NaN mass, an inertia tensor with a zero
  // axis, a NaN centre of mass, a NaN force, an unknown force mode, a kinematic move of a body
  // that is not kinematic, and a mass for a static actor.
  box->SetMass(0);
  box->SetMass(nan);
  box->SetMassSpaceInertiaTensor(PhysicsVec3{1, 0, 1});
  box->SetCMassOffsetLocalPose(PhysicsPose{PhysicsVec3{nan, 0, 0}, PhysicsQuat{}});
  box->AddForce(PhysicsVec3{0, nan, 0}, kPhysicsForce, true);
  box->AddForce(PhysicsVec3{0, 1, 0}, 3, true);
  box->MoveGlobalPose(PhysicsPose{});
  floor->SetMass(2);
  EXPECT_EQ(8u, output.codes.size());
  EXPECT_EQ(1.0f, box->GetMass());
  EXPECT_EQ(0.0f, box->GetCMassLocalPose().position.x);
  // A static actor has no body and reports a mass of zero.
  EXPECT_EQ(0.0f, floor->GetMass());
}

TEST_F(PhysicsKit, EveryBlockComesFromTheAllocatorAlignedTo16AndGoesBackOnRelease)
{
  Floor();
  Box(PhysicsVec3{0, 2, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  Run(10);
  EXPECT_GT(allocator.live, 0);
  for (size_t alignment : allocator.alignments)
    EXPECT_GE(alignment, 16u);
  // The scene and its actors are still there, so releasing the SDK has to take them all with it.
  ReleasePhysicsSDK(*sdk);
  // The object is gone, and the fixture's member must not keep pointing at it.
  sdk = nullptr;
  // Two separate counts must agree on zero: the allocator's own and the one the kit keeps.
  EXPECT_EQ(0, allocator.live);
  EXPECT_EQ(0u, GetPhysicsKitLiveBlockCount());
}

// --- Determinism --------------------------------------------------------------

// 200 boxes dropped in a slightly skewed stack on a plane for 300 steps; the
// bytes of every final pose.
std::vector<uint8_t> DropBoxes()
{
  // The SDK is given pointers to these two, so they are declared first and outlive it; it is
  // released before they go out of scope.
  CountingAllocator allocator;
  RecordingOutput output;
  PhysicsSDK* sdk = CreatePhysicsSDK(kPhysicsKitVersion, &allocator, &output, PhysicsSDKDesc{});
  PhysicsScene* scene = CreateSteppedScene(*sdk, PhysicsVec3{0, -9.81f, 0});
  PhysicsPose planePose;
  // The centre lies half a thickness below zero, which puts the top face at y = 0.
  planePose.position = PhysicsVec3{0, -0.5f, 0};
  AddShapeActor(*scene, planePose, kPhysicsShapeBox, PhysicsVec3{50, 0.5f, 50}, nullptr);

  std::vector<PhysicsActor*> boxes;
  const PhysicsBodyDesc body;
  for (int32_t i = 0; i < 200; ++i)
  {
    PhysicsPose pose;
    // Layers of 5 by 5 boxes, eight of them, 1.2 apart in height; i % 3 shifts boxes sideways to
    // skew the stack. Box 7 is at x = 2 * 1.1 + 0.05 = 2.25, y = 0.6 and z = 1.1.
    pose.position = PhysicsVec3{float(i % 5) * 1.1f + 0.05f * float(i % 3), 0.6f + float(i / 25) * 1.2f, float((i / 5) % 5) * 1.1f};
    // A quaternion holds half the angle, so box i is turned by 0.1 * i radians about y: box 10 by
    // one radian.
    pose.rotation = PhysicsQuat{0.0f, std::sin(0.05f * float(i)), 0.0f, std::cos(0.05f * float(i))};
    boxes.push_back(AddShapeActor(*scene, pose, kPhysicsShapeBox, PhysicsVec3{0.5f, 0.5f, 0.5f}, &body));
  }
  for (int32_t step = 0; step < 300; ++step)
  {
    scene->Simulate(0.02f);
    scene->FetchResults(true);
  }
  std::vector<uint8_t> bytes;
  for (PhysicsActor* box : boxes)
  {
    const PhysicsPose pose = box->GetGlobalPose();
    // Comparing bytes is stricter than comparing floats, which would take 0 and -0 for equal.
    const uint8_t* raw = reinterpret_cast<const uint8_t*>(&pose);
    bytes.insert(bytes.end(), raw, raw + sizeof(pose));
  }
  // The poses have been copied by now; the actor pointers in boxes are invalid after this.
  ReleasePhysicsSDK(*sdk);
  return bytes;
}

const char kPoseFileVariable[] = "BRIMO_PHYSICS_POSE_FILE";

// Run by the parent in a child process: writes the poses to the file named.
TEST(PhysicsKitDeterminism, WritesPosesForTheParentProcess)
{
  // In an ordinary run the variable is not set and the test skips itself. Only the parent test
  // sets it, for its child.
  const char* path = std::getenv(kPoseFileVariable);
  if (path == nullptr)
    GTEST_SKIP() << "run by RepeatsBitForBitInOneProcessAndInAnother";
  const std::vector<uint8_t> poses = DropBoxes();
  // The temporary stream closes the file at the end of this statement, before the process exits.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(poses.data()), std::streamsize(poses.size()));
}

TEST(PhysicsKitDeterminism, RepeatsBitForBitInOneProcessAndInAnother)
{
  const std::vector<uint8_t> first = DropBoxes();
  // The second drop runs in a process where the first has already allocated and freed memory, so
  // results that hang on addresses or leftover state could differ.
  const std::vector<uint8_t> second = DropBoxes();
  ASSERT_EQ(first.size(), 200 * sizeof(PhysicsPose));
  EXPECT_TRUE(first == second);

  // The stack has settled somewhere above the plane, not fallen through it.
  PhysicsPose lowest;
  // The first pose is that of box 0, which started in the bottom layer. It is copied out because
  // the vector holds plain bytes.
  std::memcpy(&lowest, first.data(), sizeof(lowest));
  EXPECT_GT(lowest.position.y, 0.0f);

  TemporaryFolder folder;
  const std::string poses = std::string(folder.Path()) + "/poses.bin";
  // The link names whichever process reads it, so it is resolved here to the path of this test
  // program. The child then runs the same program with only the writing test selected and the
  // file's path in its environment.
  ChildProcess child({std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=PhysicsKitDeterminism.WritesPosesForTheParentProcess"},
                     {std::string(kPoseFileVariable) + "=" + poses}, std::string(folder.Path()) + "/child.txt");
  // If the child fails, the text it wrote becomes part of the failure message.
  ASSERT_EQ(0, child.Wait(120000)) << ReadWholeFile(std::string(folder.Path()) + "/child.txt");
  const std::string written = ReadWholeFile(poses);
  // The sizes must match first, because memcmp reads first.size() bytes from both.
  ASSERT_EQ(first.size(), written.size());
  EXPECT_EQ(0, std::memcmp(first.data(), written.data(), first.size()));
}
}

// The kit's contact and trigger reports (Bullet has none: the kit compares
// steps) and its queries beyond the closest ray: all-hits rays, capsule and
// actor sweeps, sphere and capsule overlaps.
#include <gtest/gtest.h>

#include <cfloat>
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"

namespace
{
// Each report as "<events> <first actor's tag> <second actor's tag> <points>",
// tags being the actors' user data as text.
class ContactLog : public PhysicsUserContactReport
{
public:
  void OnContactNotify(const PhysicsContactPair& pair, uint32_t events) override
  {
    lines.push_back(std::to_string(events) + " " + Tag(pair.actors[0]) + " " + Tag(pair.actors[1]) + " " +
                    std::to_string(pair.pointCount));
    last = pair;
    lastPoints.assign(pair.points, pair.points + pair.pointCount);
  }
  static std::string Tag(const PhysicsActor* actor) { return static_cast<const char*>(actor->GetUserData()); }
  std::vector<std::string> lines;
  PhysicsContactPair last;
  std::vector<PhysicsContactPoint> lastPoints;
};

class TriggerLog : public PhysicsUserTriggerReport
{
public:
  void OnTrigger(PhysicsShape& trigger, PhysicsShape& other, uint32_t status) override
  {
    lines.push_back(std::to_string(status) + " " + ContactLog::Tag(&trigger.GetActor()) + " " + ContactLog::Tag(&other.GetActor()));
  }
  std::vector<std::string> lines;
};

using Lines = std::vector<std::string>;

class PhysicsKitReports : public PhysicsKit
{
protected:
  void SetUp() override
  {
    PhysicsKit::SetUp();
    scene->SetUserContactReport(&contacts);
    scene->SetUserTriggerReport(&triggers);
    for (uint16_t i = 0; i < kPhysicsActorGroupCount; ++i)
      for (uint16_t j = 0; j < kPhysicsActorGroupCount; ++j)
        scene->SetActorGroupPairFlags(i, j, kFlags[i] | kFlags[j]);
  }
  PhysicsActor* Tagged(PhysicsActor* actor, const char* tag, uint16_t group = 1)
  {
    actor->SetUserData(const_cast<char*>(tag));
    actor->SetGroup(group);
    return actor;
  }
  void MakeTrigger(PhysicsActor& actor, uint32_t flags = kPhysicsShapeTrigger)
  {
    actor.GetShape(0)->SetFlags(flags);
  }
  static constexpr uint32_t kFlags[kPhysicsActorGroupCount] = {0, 6, 14};
  ContactLog contacts;
  TriggerLog triggers;
};

// A box dropped on the floor: one start, touches while it rests (the pair's
// first actor is the one made first), the normal from the box towards the
// floor, a normal force that carries the box's weight, and an end once lifted.
TEST_F(PhysicsKitReports, APairStartsTouchesAndEndsWithForcesAndNormalsFromTheSecondActor)
{
  Tagged(Floor(), "floor", 2);
  PhysicsActor* box = Tagged(Box(PhysicsVec3{0, 0.6f, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true), "box");
  Run(100);
  ASSERT_GE(contacts.lines.size(), 2u);
  EXPECT_EQ("2 floor box 4", contacts.lines.front());
  EXPECT_EQ("8 floor box 4", contacts.lines.back());
  EXPECT_EQ(contacts.lines.size() - 1, size_t(std::count(contacts.lines.begin(), contacts.lines.end(), "8 floor box 4")));
  for (const PhysicsContactPoint& point : contacts.lastPoints)
  {
    EXPECT_NEAR(-1.0f, point.normal.y, 1e-4f);
    EXPECT_EQ(&box->GetShape(0)->GetActor(), &point.shapes[1]->GetActor());
  }
  // The floor pushes the box up with its weight: on the floor, that is down.
  EXPECT_NEAR(-10.0f, contacts.last.sumNormalForce.y, 0.5f);

  contacts.lines.clear();
  PhysicsPose away;
  away.position = PhysicsVec3{0, 10, 0};
  box->SetGlobalPose(away);
  Run(2);
  EXPECT_EQ((Lines{"4 floor box 0"}), contacts.lines);
}

// What a pair reports follows its actor groups (0 nothing, 1 start and end,
// 2 touch as well); a pair made while the reports wait is reported by the
// group pair's current flags; a released actor's pair goes without a report.
TEST_F(PhysicsKitReports, ActorGroupsChooseTheEventsAndReleasedActorsEndSilently)
{
  Tagged(Floor(), "floor", 0);
  PhysicsActor* quiet = Tagged(Box(PhysicsVec3{-3, 0.5f, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true), "quiet", 0);
  PhysicsActor* edges = Tagged(Box(PhysicsVec3{0, 0.5f, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true), "edges", 1);
  PhysicsActor* all = Tagged(Box(PhysicsVec3{3, 0.5f, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true), "all", 2);
  Run(3);
  EXPECT_EQ((Lines{"2 floor edges 4", "2 floor all 4", "8 floor all 4", "8 floor all 4"}), contacts.lines);
  (void)quiet;
  contacts.lines.clear();
  scene->ReleaseActor(*all);
  edges->SetGroup(0);
  Run(1);
  EXPECT_TRUE(contacts.lines.empty());
  edges->SetGroup(1);
  PhysicsPose away;
  away.position = PhysicsVec3{0, 10, 0};
  edges->SetGlobalPose(away);
  Run(1);
  EXPECT_EQ((Lines{"4 floor edges 0"}), contacts.lines);
}

// Reports come in the actors' creation order, whatever order Bullet keeps
// its pairs in after releases and re-creations; and the same scene reports
// the same lines every time.
TEST_F(PhysicsKitReports, ReportsFollowCreationOrder)
{
  Tagged(Floor(), "floor", 2);
  PhysicsActor* doomed = Tagged(Box(PhysicsVec3{-4, 0.5f, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true), "doomed");
  Run(1);
  scene->ReleaseActor(*doomed);
  const char* tags[] = {"a", "b", "c", "d"};
  for (int i = 3; i >= 0; --i)
    Tagged(Box(PhysicsVec3{float(i) * 3.0f, 0.5f, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true), tags[3 - i]);
  contacts.lines.clear();
  Run(1);
  EXPECT_EQ((Lines{"2 floor a 4", "2 floor b 4", "2 floor c 4", "2 floor d 4"}), contacts.lines);
}

// Trigger shapes report per shape pair, by their own trigger flags; two
// triggers never report each other; a static shape meets only triggers that
// ride bodies.
TEST_F(PhysicsKitReports, TriggersEnterStayAndLeaveByTheirFlagsButNotWithEachOther)
{
  PhysicsActor* volume = Tagged(Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{2, 2, 2}, false), "volume");
  MakeTrigger(*volume);
  PhysicsActor* enterOnly = Tagged(Box(PhysicsVec3{10, 0, 0}, PhysicsVec3{2, 2, 2}, false), "enterOnly");
  MakeTrigger(*enterOnly, kPhysicsShapeTriggerOnEnter);
  PhysicsActor* ball = Tagged(Actor(PhysicsVec3{0, 0, 0}, kPhysicsShapeSphere, PhysicsVec3{0.5f, 0, 0}, true, 0, 0), "ball");
  ball->RaiseBodyFlag(kPhysicsBodyDisableGravity);
  PhysicsActor* sensor = Tagged(Actor(PhysicsVec3{0, 1.5f, 0}, kPhysicsShapeSphere, PhysicsVec3{0.4f, 0, 0}, true, 0, 0), "sensor");
  sensor->RaiseBodyFlag(kPhysicsBodyDisableGravity);
  MakeTrigger(*sensor);

  Run(2);
  EXPECT_EQ((Lines{"1 volume ball", "4 volume ball"}), triggers.lines);
  triggers.lines.clear();
  PhysicsPose there;
  there.position = PhysicsVec3{10, 0, 0};
  ball->SetGlobalPose(there);
  Run(2);
  EXPECT_EQ((Lines{"2 volume ball", "1 enterOnly ball"}), triggers.lines);
  EXPECT_TRUE(contacts.lines.empty());
}

// Collects every hit of an all-shapes ray.
class HitList : public PhysicsUserRaycastReport
{
public:
  bool OnHit(const PhysicsRaycastHit& hit) override
  {
    hits.push_back(hit);
    return hits.size() < stopAfter;
  }
  std::vector<PhysicsRaycastHit> hits;
  size_t stopAfter = SIZE_MAX;
};

class ShapeList : public PhysicsUserEntityReport
{
public:
  bool OnEvent(size_t count, PhysicsShape* const* shapes) override
  {
    list.insert(list.end(), shapes, shapes + count);
    return true;
  }
  std::vector<PhysicsShape*> list;
};

class PhysicsKitQueries : public PhysicsKit
{
protected:
  // A row of static boxes along x, each 0.5 wide at x = 2, 4, 6, ..., odd
  // ones on group 1, even ones on group 0.
  std::vector<PhysicsActor*> Row(int32_t count)
  {
    std::vector<PhysicsActor*> row;
    for (int32_t i = 1; i <= count; ++i)
      row.push_back(Box(PhysicsVec3{float(i) * 2.0f, 0, 0}, PhysicsVec3{0.25f, 0.25f, 0.25f}, false, uint16_t(i % 2)));
    return row;
  }
};

TEST_F(PhysicsKitQueries, AllShapesRaysReportEveryHitByGroupAndStopWhenTold)
{
  Row(5);
  const PhysicsRay ray{PhysicsVec3{0, 0, 0}, PhysicsVec3{1, 0, 0}};
  HitList all;
  EXPECT_EQ(5u, scene->RaycastAllShapes(ray, all, kPhysicsAllShapes, 0xFFFFFFFFu, FLT_MAX));
  std::vector<float> distances;
  for (const PhysicsRaycastHit& hit : all.hits)
    distances.push_back(std::round(hit.distance * 100.0f) / 100.0f);
  std::sort(distances.begin(), distances.end());
  EXPECT_EQ((std::vector<float>{1.75f, 3.75f, 5.75f, 7.75f, 9.75f}), distances);

  HitList odd;
  EXPECT_EQ(3u, scene->RaycastAllShapes(ray, odd, kPhysicsAllShapes, 1u << 1, FLT_MAX));
  HitList none;
  EXPECT_EQ(0u, scene->RaycastAllShapes(ray, none, kPhysicsDynamicShapes, 0xFFFFFFFFu, FLT_MAX));
  EXPECT_EQ(0u, scene->RaycastAllShapes(ray, none, kPhysicsAllShapes, 0, FLT_MAX));
  HitList first;
  first.stopAfter = 1;
  EXPECT_EQ(1u, scene->RaycastAllShapes(ray, first, kPhysicsAllShapes, 0xFFFFFFFFu, FLT_MAX));
}

// Capsule sweeps: the closest hit alone, or every hit up to the buffer; the
// fraction of the motion; shapes rays skip are skipped; an actor's sweep
// never meets its own shapes.
TEST_F(PhysicsKitQueries, SweepsFindTheClosestOrEveryHitUpToTheBuffer)
{
  std::vector<PhysicsActor*> row = Row(6);
  row[0]->GetShape(0)->SetFlags(kPhysicsShapeDisableRaycasting);
  const PhysicsCapsule capsule{PhysicsVec3{0, -0.5f, 0}, PhysicsVec3{0, 0.5f, 0}, 0.5f};
  PhysicsSweepQueryHit hits[4];
  ASSERT_EQ(1u, scene->LinearCapsuleSweep(capsule, PhysicsVec3{100, 0, 0}, kPhysicsSweepStatics | kPhysicsSweepDynamics, 1, hits, 0xFFFFFFFFu));
  EXPECT_EQ(&row[1]->GetShape(0)->GetActor(), &hits[0].hitShape->GetActor());
  EXPECT_NEAR(3.25f / 100.0f, hits[0].t, 1e-3f);
  EXPECT_NEAR(-1.0f, hits[0].normal.x, 1e-3f);
  EXPECT_EQ(4u, scene->LinearCapsuleSweep(capsule, PhysicsVec3{100, 0, 0}, kPhysicsSweepStatics | kPhysicsSweepAllHits, 4, hits, 0xFFFFFFFFu));
  EXPECT_EQ(0u, scene->LinearCapsuleSweep(capsule, PhysicsVec3{100, 0, 0}, kPhysicsSweepDynamics | kPhysicsSweepAllHits, 4, hits, 0xFFFFFFFFu));

  PhysicsActor* mover = Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{0.5f, 0.5f, 0.5f}, true);
  ASSERT_EQ(1u, mover->LinearSweep(PhysicsVec3{100, 0, 0}, kPhysicsSweepStatics | kPhysicsSweepDynamics, 4, hits));
  EXPECT_NEAR(3.25f / 100.0f, hits[0].t, 1e-3f);
  EXPECT_EQ(4u, mover->LinearSweep(PhysicsVec3{100, 0, 0}, kPhysicsSweepStatics | kPhysicsSweepAllHits, 4, hits));
}

// Overlap candidates come from the bounds; the exact test of each shape
// then decides: a sphere reaching into a box's corner region misses.
TEST_F(PhysicsKitQueries, OverlapsHandOverBoundsCandidatesAndTestExactly)
{
  PhysicsActor* box = Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{1, 1, 1}, false);
  Actor(PhysicsVec3{5, 0, 0}, kPhysicsShapeCapsule, PhysicsVec3{0.5f, 2, 0}, false, 3, 0);
  const PhysicsSphere corner{PhysicsVec3{1.6f, 1.6f, 0}, 0.8f};
  ShapeList candidates;
  EXPECT_EQ(1u, scene->OverlapSphereShapes(corner, kPhysicsAllShapes, candidates, 0xFFFFFFFFu));
  ASSERT_EQ(1u, candidates.list.size());
  EXPECT_EQ(box->GetShape(0), candidates.list[0]);
  EXPECT_FALSE(box->GetShape(0)->CheckOverlapSphere(corner));
  EXPECT_FALSE(scene->CheckOverlapSphere(corner, kPhysicsAllShapes, 0xFFFFFFFFu));
  EXPECT_TRUE(scene->CheckOverlapSphere(PhysicsSphere{PhysicsVec3{1.5f, 0, 0}, 0.6f}, kPhysicsAllShapes, 0xFFFFFFFFu));
  // The capsule stands along y on group 3: its top cap reaches y = 1.5.
  EXPECT_TRUE(scene->CheckOverlapSphere(PhysicsSphere{PhysicsVec3{5, 1.9f, 0}, 0.5f}, kPhysicsAllShapes, 1u << 3));
  EXPECT_FALSE(scene->CheckOverlapSphere(PhysicsSphere{PhysicsVec3{5, 1.9f, 0}, 0.5f}, kPhysicsAllShapes, 1u));
  EXPECT_TRUE(scene->CheckOverlapCapsule(PhysicsCapsule{PhysicsVec3{2.5f, 0, 0}, PhysicsVec3{4.2f, 0, 0}, 0.4f}, kPhysicsAllShapes, 0xFFFFFFFFu));
  EXPECT_FALSE(scene->CheckOverlapCapsule(PhysicsCapsule{PhysicsVec3{2.5f, 0, 0}, PhysicsVec3{3.5f, 0, 0}, 0.4f}, kPhysicsAllShapes, 0xFFFFFFFFu));
}

TEST_F(PhysicsKitQueries, QueriesRefuseNonFiniteInput)
{
  Box(PhysicsVec3{0, 0, 0}, PhysicsVec3{1, 1, 1}, false);
  const float nan = std::nanf("");
  HitList hits;
  ShapeList shapes;
  PhysicsSweepQueryHit sweep;
  EXPECT_EQ(0u, scene->RaycastAllShapes(PhysicsRay{PhysicsVec3{nan, 0, 0}, PhysicsVec3{1, 0, 0}}, hits, kPhysicsAllShapes, 0xFFFFFFFFu, 10));
  EXPECT_EQ(0u, scene->LinearCapsuleSweep(PhysicsCapsule{PhysicsVec3{}, PhysicsVec3{}, nan}, PhysicsVec3{1, 0, 0}, 3, 1, &sweep, 0xFFFFFFFFu));
  EXPECT_EQ(0u, scene->OverlapSphereShapes(PhysicsSphere{PhysicsVec3{}, -1.0f}, kPhysicsAllShapes, shapes, 0xFFFFFFFFu));
  EXPECT_FALSE(scene->CheckOverlapCapsule(PhysicsCapsule{PhysicsVec3{INFINITY, 0, 0}, PhysicsVec3{}, 1}, kPhysicsAllShapes, 0xFFFFFFFFu));
  EXPECT_EQ(4u, output.codes.size());
}
}

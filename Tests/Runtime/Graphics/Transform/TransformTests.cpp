/*
 * Drives transform hierarchies through world matrices and their caches, re-parenting, change
 * messages, path lookup, serialization and the repair of damaged links. Most tests build their
 * objects with the fixture's Make, act on one transform and then compare floats within a
 * tolerance, or compare an exact list of strings. Listening components write their messages into
 * one event list outside the fixture, so tests clear it after their preparation and before the
 * step they measure. Objects from Make are destroyed by the fixture; chains and copies made in
 * other ways are destroyed by the test itself. A test that ties parent links into a loop has to
 * open them again before it ends.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/BaseClasses/GameObjectTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Game objects with transforms, torn down with the test.
class TransformTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EnsureTestMessageHandler();
    // The list outlives a single test, and entries left from an earlier one would break the exact
    // comparisons.
    TestEvents().clear();
  }
  void TearDown() override
  {
    // Make needs the parent to exist already, so going backwards reaches a child before the parent
    // it was made under.
    for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
      DestroyTestGameObject(*it);
  }

  // Returns a transform with a reset pose, under parent if one is given. The game object is
  // recorded before the parenting step, so teardown finds it even when that step fails.
  Transform* Make(const char* name, Transform* parent = nullptr)
  {
    GameObject* gameObject = MakeTestGameObjectWithTransform(name);
    m_Made.push_back(gameObject);
    Transform* transform = gameObject->QueryComponent<Transform>();
    // Several tests count on an identity rotation without setting one, so the pose is put into a
    // known state first.
    transform->Reset();
    if (parent != nullptr)
    {
      // Option 0 keeps the local pose from the reset. The check is EXPECT because ASSERT needs a
      // function that returns void.
      EXPECT_TRUE(transform->SetParent(parent, 0));
    }
    return transform;
  }

  // Attaches a component whose messages show up in TestEvents() as the tag, the message name and
  // its number, as in "p OnTransformChanged 1". Different tags let one test tell its listeners
  // apart.
  TestLight* Listen(Transform& transform, const std::string& tag)
  {
    TestLight* light = MakeTestComponent<TestLight>(tag);
    transform.GetGameObject().AttachComponent(*light);
    return light;
  }

  // In creation order, which the teardown relies on. A test must not destroy one of these itself,
  // since the pointer stays here.
  std::vector<GameObject*> m_Made;
};

// The tolerance is absolute and applies to each component by itself, so larger coordinates or
// longer chains need a wider one. A NaN on either side fails.
void ExpectNear(const Vector3f& expected, const Vector3f& actual, float tolerance)
{
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// For unit quaternions the absolute dot product is the cosine of half the angle between them, so
// the tolerance is not an angle. With 1e-5 the half angle may reach about 0.0045, which lets
// rotations differ by roughly 0.009 radians, or half a degree.
void ExpectSameRotation(const Quaternionf& expected, const Quaternionf& actual, float tolerance)
{
  // q and -q are the same rotation.
  EXPECT_GT(std::fabs(Dot(expected, actual)), 1.0f - tolerance);
}

void ExpectNear(const Matrix4x4f& expected, const Matrix4x4f& actual, float tolerance)
{
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}
}

// The expected kinds are 1 for a scale of one, 2 for a uniform scale and 4 for a non-uniform one.
// A negative or zero component gives 12, which is 8 and 4 together.
TEST(TransformScaleKind, ClassifiesScales)
{
  struct Case
  {
    Vector3f scale;
    uint8_t kind;
  };
  // A difference of 0.00005 from one still counts as no scale. The uniform scales (-1, -1, -1) and
  // (0, 0, 0) give 12 and not 2, so the sign and zero test wins over uniformity.
  const Case cases[] = {
    {Vector3f(1.0f, 1.0f, 1.0f), 1},    {Vector3f(1.0f, 1.00005f, 1.0f), 1}, {Vector3f(2.0f, 2.0f, 2.0f), 2},
    {Vector3f(-1.0f, -1.0f, -1.0f), 12}, {Vector3f(0.0f, 0.0f, 0.0f), 12},    {Vector3f(1.0f, 2.0f, 1.0f), 4},
    {Vector3f(1.0f, -1.0f, 1.0f), 12},   {Vector3f(1.0f, 0.0f, 1.0f), 12},    {Vector3f(0.5f, 0.5f, 0.5f), 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.kind, Transform::ComputeScaleKind(c.scale)) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
}

// The returned kind belongs to the whole chain up to the root, not to the transform's own scale.
// The matrix itself is not compared here.
TEST_F(TransformTest, WorldTypeCombinesTheChainAndDropsEvenMirrors)
{
  Transform* parent = Make("parent");
  Transform* child = Make("child", parent);
  parent->SetLocalScale(Vector3f(1.0f, -1.0f, 1.0f));
  child->SetLocalScale(Vector3f(1.0f, -1.0f, 1.0f));
  Matrix4x4f m;
  EXPECT_EQ(12, parent->CalculateLocalToWorldMatrix(m));
  // Parent and child both mirror y, so the two mirrors cancel and 8 drops out of 12. The 4 stays
  // although the combined scale is (1, 1, 1), because the kind comes from the kinds along the
  // chain.
  EXPECT_EQ(4, child->CalculateLocalToWorldMatrix(m));

  child->SetLocalScale(Vector3f(3.0f, 3.0f, 3.0f));
  // One mirror is left in the chain, and the child's uniform scale of 3 does not hide it.
  EXPECT_EQ(12, child->CalculateLocalToWorldMatrix(m));
  parent->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
  // Uniform 2 over uniform 3 stays uniform.
  EXPECT_EQ(2, child->CalculateLocalToWorldMatrix(m));
  parent->SetLocalScale(Vector3f::one);
  child->SetLocalScale(Vector3f::one);
  EXPECT_EQ(1, child->CalculateLocalToWorldMatrix(m));
}

TEST_F(TransformTest, DeepHierarchyWithStaleCachesMatchesADirectComputation)
{
  // Must be well above the 30 ancestors gathered in one pass, or the second pass would go
  // untested.
  constexpr int kDepth = 40;
  std::vector<Transform*> chain;
  for (int i = 0; i < kDepth; ++i)
  {
    Transform* t = Make("node", chain.empty() ? nullptr : chain.back());
    const float f = float(i);
    // Each level gets a slightly different pose, so a skipped, repeated or swapped level changes
    // the product. The scales stay close to one, at most 1.078 in x on the last level, which keeps
    // the numbers small enough for an absolute tolerance.
    t->SetLocalTRS(Vector3f(0.5f + 0.01f * f, -0.25f, 0.1f * f),
                   EulerToQuaternion(Vector3f(0.05f * f, 0.1f, -0.02f * f)),
                   Vector3f(1.0f + 0.002f * f, 1.0f, 1.0f - 0.001f * f));
    chain.push_back(t);
  }

  // The reference result: local matrices multiplied from the root down, each new one on the right.
  // It reads local values only and asks no transform for a world matrix, so stale caches can't
  // leak into it.
  auto direct = [&chain]() {
    Matrix4x4f world;
    world.SetIdentity();
    for (Transform* t : chain)
    {
      Matrix4x4f local;
      local.SetTRS(t->GetLocalPosition(), t->GetLocalRotation(), t->GetLocalScale());
      Matrix4x4f product;
      MultiplyMatrices4x4(world, local, product);
      world = product;
    }
    return world;
  };

  // Every cache invalid: more than one pass of gathered ancestors.
  Matrix4x4f cached;
  // Starts at index 39, with 39 ancestors above it.
  chain.back()->CalculateLocalToWorldMatrix(cached);
  ExpectNear(direct(), cached, 1e-4f);
  // One pass gathers 30 ancestors; the one above them is cached on its own.
  EXPECT_TRUE(chain[9]->HasValidCachedMatrix());
  EXPECT_TRUE(chain[8]->HasValidCachedMatrix());
  // The 30 ancestors of index 39 are 38 down to 9, and 8 is the one above them. Index 7 belongs to
  // the next pass, which leaves no valid cache behind on it.
  EXPECT_FALSE(chain[7]->HasValidCachedMatrix());

  // Caches valid, then made stale from the root and half way down.
  chain[0]->SetLocalPosition(Vector3f(3.0f, 2.0f, 1.0f));
  EXPECT_FALSE(chain.back()->HasValidCachedMatrix());
  // Makes the upper part valid again while 21 to 39 are still stale from the root's move. The
  // change at 25 then comes on top, so the last calculation meets valid and stale caches in one
  // chain.
  chain[20]->CalculateLocalToWorldMatrix(cached);
  chain[25]->SetLocalRotation(EulerToQuaternion(Vector3f(0.3f, 0.0f, 0.2f)));
  chain.back()->CalculateLocalToWorldMatrix(cached);
  ExpectNear(direct(), cached, 1e-4f);
  ExpectNear(cached.GetPosition(), chain.back()->GetPosition(), 1e-3f);

  // The world-to-local matrix is its inverse.
  Matrix4x4f identity;
  // The world-to-local matrix stands on the left, so a point goes out to world space first and
  // then back.
  MultiplyMatrices4x4(chain.back()->GetWorldToLocalMatrix(), cached, identity);
  Matrix4x4f expectedIdentity;
  expectedIdentity.SetIdentity();
  ExpectNear(expectedIdentity, identity, 1e-3f);
}

// Moves one transform between two rotated and scaled parents, then out to the root. The scales are
// uniform on purpose: a non-uniform scale above a rotation can skew, and a position, rotation and
// scale can't express skew.
TEST_F(TransformTest, SetParentKeepingTheWorldPose)
{
  Transform* oldParent = Make("old");
  oldParent->SetLocalTRS(Vector3f(1.0f, 2.0f, 3.0f), EulerToQuaternion(Vector3f(0.3f, 0.2f, 0.1f)), Vector3f(2.0f, 2.0f, 2.0f));
  Transform* newParent = Make("new");
  newParent->SetLocalTRS(Vector3f(-4.0f, 0.5f, 2.0f), EulerToQuaternion(Vector3f(-0.7f, 1.1f, 0.4f)), Vector3f(0.5f, 0.5f, 0.5f));
  Transform* t = Make("moved", oldParent);
  t->SetLocalTRS(Vector3f(0.2f, -1.0f, 0.7f), EulerToQuaternion(Vector3f(0.5f, -0.3f, 0.9f)), Vector3f(1.5f, 1.5f, 1.5f));

  // Read before the move, since these getters answer for the current parent.
  const Vector3f position = t->GetPosition();
  const Quaternionf rotation = t->GetRotation();
  const Vector3f lossy = t->GetLossyScale();
  ASSERT_TRUE(t->SetParent(newParent, Transform::kWorldPositionStays));
  EXPECT_EQ(newParent, t->GetParent());
  EXPECT_EQ(0u, oldParent->GetChildrenCount());
  ExpectNear(position, t->GetPosition(), 1e-4f);
  ExpectSameRotation(rotation, t->GetRotation(), 1e-5f);
  // The world scale is 2 * 1.5 = 3. Under the new parent's 0.5 the local scale has to become 6 to
  // keep it.
  ExpectNear(lossy, t->GetLossyScale(), 1e-4f);

  // Without the option the local pose stays and the world pose follows the parent.
  const Vector3f local = t->GetLocalPosition();
  ASSERT_TRUE(t->SetParent(oldParent, 0));
  // Compared exactly, because keeping the local pose involves no arithmetic.
  EXPECT_EQ(local, t->GetLocalPosition());

  ASSERT_TRUE(t->SetParent(nullptr, Transform::kWorldPositionStays));
  EXPECT_EQ(nullptr, t->GetParent());
  EXPECT_EQ(0, t->CountAncestors());
  // The transform hung below oldParent until this move, so its kept world position is the local
  // one carried through oldParent.
  ExpectNear(oldParent->TransformPoint(local), t->GetPosition(), 1e-4f);
}

TEST_F(TransformTest, SetParentRefusesCyclesAndDyingGameObjects)
{
  Transform* root = Make("root");
  Transform* child = Make("child", root);
  Transform* grandChild = Make("grandChild", child);
  Transform* other = Make("other");

  // A transform can't be its own parent, nor hang below one of its descendants. A refused call
  // returns false and leaves the parent and the child list as they were.
  EXPECT_FALSE(root->SetParent(root));
  EXPECT_FALSE(root->SetParent(grandChild));
  EXPECT_EQ(nullptr, root->GetParent());
  EXPECT_EQ(1u, root->GetChildrenCount());
  // The possible descendant comes first and the possible ancestor second. A null descendant gives
  // false.
  EXPECT_TRUE(IsChildOrSameTransform(grandChild, root));
  EXPECT_FALSE(IsChildOrSameTransform(root, grandChild));
  EXPECT_FALSE(IsChildOrSameTransform(nullptr, root));
  EXPECT_EQ(root, grandChild->GetRoot());
  EXPECT_EQ(2, grandChild->CountAncestors());

  // From this call on the object is refused in both roles, as a new parent and as a child to be
  // moved.
  other->GetGameObject().WillDestroyGameObject();
  EXPECT_FALSE(child->SetParent(other));
  EXPECT_FALSE(other->SetParent(root));
  EXPECT_EQ(root, child->GetParent());

  // Re-parenting to the same parent moves to the end of the children.
  Transform* second = Make("second", root);
  ASSERT_TRUE(child->SetParent(root));
  // The list was child, second; child is taken out and added again behind second.
  EXPECT_EQ(second, root->GetChild(0));
  EXPECT_EQ(child, root->GetChild(1));
}

// A zero scale on one axis leaves the parent's matrix without an inverse. Re-parenting and inverse
// transforms must still give finite results.
TEST_F(TransformTest, SingularParentAndZeroScales)
{
  Transform* parent = Make("flat");
  parent->SetLocalScale(Vector3f(1.0f, 0.0f, 1.0f));
  Transform* t = Make("t");
  t->SetLocalScale(Vector3f(2.0f, 3.0f, 4.0f));
  ASSERT_TRUE(t->SetParent(parent, Transform::kWorldPositionStays));
  // The move succeeds, but no local scale can restore the world scale below a flat parent. The
  // whole local scale becomes zero, not just y.
  EXPECT_EQ(Vector3f(0.0f, 0.0f, 0.0f), t->GetLocalScale());

  const Vector3f local = parent->InverseTransformPoint(Vector3f(1.0f, 5.0f, 2.0f));
  EXPECT_TRUE(std::isfinite(local.y));
  // Dividing 5 by a scale of 0 would give infinity, so that axis yields 0. The other axes are
  // computed as usual, and x stays 1.
  EXPECT_EQ(0.0f, local.y);
  EXPECT_FLOAT_EQ(1.0f, local.x);
}

TEST_F(TransformTest, WorldSettersAndDirections)
{
  Transform* parent = Make("parent");
  // Offset, turned by a quarter circle and doubled, so a setter that left out any part of the
  // parent's pose would miss its target.
  parent->SetLocalTRS(Vector3f(1.0f, 0.0f, 0.0f), EulerToQuaternion(Vector3f(0.0f, kHalfPI, 0.0f)), Vector3f(2.0f, 2.0f, 2.0f));
  Transform* t = Make("t", parent);

  t->SetPosition(Vector3f(5.0f, 6.0f, 7.0f));
  ExpectNear(Vector3f(5.0f, 6.0f, 7.0f), t->GetPosition(), 1e-4f);
  ExpectNear(t->GetPosition(), parent->TransformPoint(t->GetLocalPosition()), 1e-4f);
  ExpectNear(t->GetLocalPosition(), parent->InverseTransformPoint(t->GetPosition()), 1e-4f);

  const Quaternionf world = EulerToQuaternion(Vector3f(0.4f, -0.2f, 1.0f));
  t->SetRotation(world);
  ExpectSameRotation(world, t->GetRotation(), 1e-5f);
  ExpectNear(Vector3f(0.3f, 0.4f, 0.5f), t->InverseTransformDirection(t->TransformDirection(Vector3f(0.3f, 0.4f, 0.5f))), 1e-5f);

  // The position moves by the offset point's world displacement from the origin.
  const Vector3f offsetPosition = t->ComputePositionWithLocalOffset(Vector3f::zero, Vector3f(0.0f, 1.0f, 0.0f));
  ExpectNear(t->TransformPoint(Vector3f(0.0f, 1.0f, 0.0f)) - t->GetPosition(), offsetPosition, 1e-4f);
  // The offset position was computed before this call because it depends on the current pose,
  // which this call changes.
  t->SetPositionWithLocalOffset(Vector3f::zero, Vector3f(0.0f, 1.0f, 0.0f));
  ExpectNear(offsetPosition, t->GetPosition(), 1e-4f);

  // Turning about the world up axis through the own origin keeps the position.
  const Vector3f before = t->GetPosition();
  t->RotateAround(Vector3f(0.0f, 1.0f, 0.0f), 0.5f);
  ExpectNear(before, t->GetPosition(), 1e-4f);
  // The axis is given in world space, so the turn multiplies the old rotation from the left.
  const Quaternionf expected = MultiplyQuaternions(AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 0.5f), world);
  ExpectSameRotation(expected, t->GetRotation(), 1e-4f);

  // These angles are in degrees, while EulerToQuaternion above takes radians.
  t->SetLocalEulerAngles(Vector3f(10.0f, 20.0f, 30.0f));
  ExpectNear(Vector3f(10.0f, 20.0f, 30.0f), t->GetLocalEulerAngles(), 1e-3f);
}

// Follows which transforms hear of a change and with which number. A move sends 1, a turn 3 = 1 +
// 2, a scale 11 = 1 + 2 + 8, and a new parent adds 32.
TEST_F(TransformTest, ChangeMessagesReachTheWholeSubtree)
{
  Transform* parent = Make("parent");
  Transform* child = Make("child", parent);
  Transform* grandChild = Make("grandChild", child);
  // The child in the middle gets no listener, so the walk has to pass through it to reach "g".
  Listen(*parent, "p");
  Listen(*grandChild, "g");
  parent->GetGameObject().Activate();
  child->GetGameObject().Activate();
  grandChild->GetGameObject().Activate();
  Matrix4x4f m;
  // Gives the grandchild a valid cache; without it the later check for an invalid one would prove
  // nothing.
  grandChild->CalculateLocalToWorldMatrix(m);
  TestEvents().clear();

  parent->SetLocalPosition(Vector3f(1.0f, 0.0f, 0.0f));
  EXPECT_EQ((std::vector<std::string>{"p OnTransformChanged 1", "g OnTransformChanged 1"}), TestEvents());
  EXPECT_FALSE(grandChild->HasValidCachedMatrix());
  TestEvents().clear();

  parent->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));
  EXPECT_EQ((std::vector<std::string>{"p OnTransformChanged 11", "g OnTransformChanged 11"}), TestEvents());
  TestEvents().clear();

  child->SetLocalRotation(EulerToQuaternion(Vector3f(0.1f, 0.0f, 0.0f)));
  // The change starts at the child, so its parent hears nothing.
  EXPECT_EQ((std::vector<std::string>{"g OnTransformChanged 3"}), TestEvents());
  TestEvents().clear();

  // An axis this short, or one of zero length, gives no direction to turn about, and neither call
  // sends a message. The third call changes the pose silently.
  parent->RotateAroundLocal(Vector3f(0.001f, 0.0f, 0.0f), 1.0f);
  parent->RotateAround(Vector3f(0.0f, 0.0f, 0.0f), 1.0f);
  grandChild->SetPositionAndRotationWithoutNotification(Vector3f(1.0f, 1.0f, 1.0f), Quaternionf::identity());
  EXPECT_TRUE(TestEvents().empty());

  grandChild->SetParent(parent, 0);
  // With the local pose kept, the world pose follows the new parent: 32 + 8 + 2 + 1 = 43.
  EXPECT_EQ((std::vector<std::string>{"g OnTransformChanged 43"}), TestEvents());
  TestEvents().clear();
  grandChild->SetParent(child, Transform::kWorldPositionStays);
  ASSERT_FALSE(TestEvents().empty());
  // Only the last message is compared, which leaves room for others sent before it while the pose
  // is kept.
  EXPECT_EQ("g OnTransformChanged 32", TestEvents().back());
}

// The depth is one that a walk using one call per level would not survive, so messages and cache
// invalidation have to go down without recursion.
TEST_F(TransformTest, WalksDownAHierarchyDeeperThanTheCallStack)
{
  std::vector<GameObject*> chain = MakeTestChain(kStackBreakingDepth);
  Transform* root = chain.front()->QueryComponent<Transform>();
  Transform* leaf = chain.back()->QueryComponent<Transform>();
  Listen(*leaf, "leaf");
  Matrix4x4f m;
  leaf->CalculateLocalToWorldMatrix(m);
  TestEvents().clear();

  root->SetLocalPosition(Vector3f(1.0f, 0.0f, 0.0f));
  // Only the leaf listens, so a single entry shows that the walk reached the bottom and visited
  // the leaf once.
  EXPECT_EQ((std::vector<std::string>{"leaf OnTransformChanged 1"}), TestEvents());
  EXPECT_FALSE(leaf->HasValidCachedMatrix());
  TestEvents().clear();

  // A post-load after a read invalidates the caches below and sends nothing.
  leaf->CalculateLocalToWorldMatrix(m);
  root->PostLoad(kPostLoadFromFile);
  EXPECT_FALSE(leaf->HasValidCachedMatrix());
  EXPECT_TRUE(TestEvents().empty());

  MessageData data = MessageData::FromInt(5);
  // Sends a number no pose change produced here, to show that the payload arrives at the leaf
  // unaltered.
  root->SendMessageToHierarchy(kOnTransformChanged, data);
  EXPECT_EQ((std::vector<std::string>{"leaf OnTransformChanged 5"}), TestEvents());
  // The chain is not in m_Made, so the teardown would not destroy it. The checks above are EXPECT,
  // so a failure still gets here.
  DestroyTestChain(chain);
}

TEST_F(TransformTest, WorldPoseUpAParentChainDeeperThanTheCallStack)
{
  std::vector<GameObject*> chain = MakeTestChain(kStackBreakingDepth);
  Transform* root = chain.front()->QueryComponent<Transform>();
  Transform* leaf = chain.back()->QueryComponent<Transform>();
  root->SetLocalPosition(Vector3f(1.0f, 2.0f, 3.0f));
  root->SetLocalScale(Vector3f(2.0f, 2.0f, 2.0f));

  // The root alone moves and scales the point: (3 - 1) / 2, (4 - 2) / 2 and (5 - 3) / 2 are all 1.
  // Small whole numbers and a scale of 2 stay exact in floats, so no tolerance is needed.
  EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), leaf->InverseTransformPoint(Vector3f(3.0f, 4.0f, 5.0f)));
  EXPECT_EQ(Vector3f(1.0f, 1.0f, 1.0f), leaf->GetWorldToLocalMatrix().MultiplyPoint3(Vector3f(3.0f, 4.0f, 5.0f)));
  EXPECT_EQ(Vector3f(2.0f, 2.0f, 2.0f), leaf->GetLossyScale());
  leaf->SetPosition(Vector3f(5.0f, 2.0f, 3.0f));
  // (5 - 1) / 2 = 2 in x; y and z match the root's position and give 0.
  EXPECT_EQ(Vector3f(2.0f, 0.0f, 0.0f), leaf->GetLocalPosition());
  EXPECT_EQ(Vector3f(5.0f, 2.0f, 3.0f), leaf->GetPosition());
  DestroyTestChain(chain);
}

TEST_F(TransformTest, FindFollowsPathsOfNames)
{
  Transform* root = Make("root");
  Transform* a = Make("a", root);
  Transform* b = Make("b", a);
  // An empty name is a valid child name, and the doubled slash in "a//c" selects it.
  Transform* unnamed = Make("", a);
  Transform* c = Make("c", unnamed);

  EXPECT_EQ(b, root->Find("a/b"));
  EXPECT_EQ(a, b->Find(".."));
  EXPECT_EQ(b, b->Find("../b"));
  // There is nothing above the root, so ".." fails there instead of staying in place.
  EXPECT_EQ(nullptr, root->Find(".."));
  EXPECT_EQ(nullptr, root->Find("../a"));
  EXPECT_EQ(c, root->Find("a//c"));
  EXPECT_EQ(nullptr, root->Find("a/x"));
  // Below the start a segment must match a whole name; "ab" is neither "a" nor "a" followed by
  // "b".
  EXPECT_EQ(nullptr, root->Find("ab"));

  // Each segment is one nested lookup; beyond 2000 the lookup gives up.
  std::string shortPath;
  // Each "a/../" is two segments that lead back to the root, so the path stays valid at any
  // length. 900 repeats and "a/b" make 1802 segments, below the limit.
  for (int i = 0; i < 900; ++i)
    shortPath += "a/../";
  EXPECT_EQ(b, root->Find((shortPath + "a/b").c_str()));
  std::string longPath;
  // 1001 repeats already make 2002 segments, so only the limit can turn this valid path into null.
  for (int i = 0; i < 1001; ++i)
    longPath += "a/../";
  EXPECT_EQ(nullptr, root->Find((longPath + "a/b").c_str()));
}

TEST_F(TransformTest, ActiveRootsMatchByNamePrefix)
{
  Transform* root = Make("TransformTestRootab");
  Transform* c = Make("c", root);
  // Shares the whole name of the first root as a prefix, so a lookup of the shorter name has two
  // roots to choose between.
  Transform* other = Make("TransformTestRootabx");
  root->GetGameObject().Activate();
  c->GetGameObject().Activate();
  other->GetGameObject().Activate();

  EXPECT_EQ(root, FindActiveTransformWithPath("/TransformTestRootab"));
  EXPECT_EQ(c, FindActiveTransformWithPath("/TransformTestRootab/c"));
  // The root name is a prefix test: "...abc" is "...ab" followed by its child "c".
  EXPECT_EQ(c, FindActiveTransformWithPath("/TransformTestRootabc"));
  // A leading slash makes Find start from the active roots instead of its own children.
  EXPECT_EQ(c, root->Find("/TransformTestRootab/c"));
  // A rooted path skips game objects with a parent; an unrooted one does not.
  EXPECT_EQ(nullptr, FindActiveTransformWithPath("/c"));
  EXPECT_EQ(nullptr, FindActiveTransformWithPath("/"));
  EXPECT_EQ(nullptr, FindActiveTransformWithPath(""));

  // The root stays active. An inactive transform at the end of the path is enough to give null.
  c->GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_EQ(nullptr, FindActiveTransformWithPath("/TransformTestRootab/c"));
}

TEST_F(TransformTest, FieldsRoundTripThroughTheStream)
{
  Transform* parent = Make("parent");
  Transform* t = Make("t", parent);
  Transform* child = Make("child", t);
  t->SetLocalTRS(Vector3f(1.0f, 2.0f, 3.0f), Quaternionf(0.0f, 0.6f, 0.0f, 0.8f), Vector3f(2.0f, 2.0f, 2.0f));

  // Each object reference takes 8 bytes and the pose 4 + 3 + 3 floats, or 40 bytes, for 68 in
  // total.
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*t);
  // m_GameObject, 10 floats, the child count and one child, the father.
  EXPECT_EQ(8u + 40u + 4u + 8u + 8u, bytes.size());

  // Starts without a game object, so its owner, parent and children can come only from the stream.
  Transform* copy = static_cast<Transform*>(CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  EXPECT_EQ(bytes.size(), ReadStream<StreamReadTransfer>(bytes, *copy));
  EXPECT_EQ(t->GetLocalPosition(), copy->GetLocalPosition());
  EXPECT_EQ(t->GetLocalRotation(), copy->GetLocalRotation());
  EXPECT_EQ(t->GetLocalScale(), copy->GetLocalScale());
  // The scale kind is not one of the stored fields, so reading has to derive it from the scale (2,
  // 2, 2).
  EXPECT_EQ(kUniformScaleTransform, copy->GetScaleKind());
  EXPECT_EQ(parent, copy->GetParent());
  ASSERT_EQ(1u, copy->GetChildrenCount());
  EXPECT_EQ(child, copy->GetChild(0));
  EXPECT_EQ(&t->GetGameObject(), copy->GetGameObjectPtr());

  // Instantiation leaves the owner links out.
  EXPECT_EQ(40u, WriteStream<StreamWriteTransfer>(*t, kTransferSkipOwnerLink).size());

  const TypeTree tree = GenerateTree(*t);
  EXPECT_EQ("Base", std::string(tree.fieldName.c_str()));
  EXPECT_EQ("Transform", std::string(tree.typeName.c_str()));
  std::vector<std::string> fields;
  for (const TypeTree& field : tree.children)
    fields.push_back(std::string(field.fieldName.c_str()) + ":" + field.typeName.c_str());
  // The order is part of the check, as it is the order of the fields in the stream: rotation comes
  // before position and scale.
  EXPECT_EQ((std::vector<std::string>{"m_GameObject:PPtr<GameObject>", "m_LocalRotation:Quaternionf",
                                      "m_LocalPosition:Vector3f", "m_LocalScale:Vector3f", "m_Children:vector",
                                      "m_Father:PPtr<Transform>"}),
            fields);
  // Made through the registry and unknown to m_Made, so it is deleted here.
  DeleteObject(copy);
}

// The child's parent link decides. A listed child that names another parent is dropped, and a
// child missing from its parent's list is added.
TEST_F(TransformTest, CheckConsistencyRepairsPoseAndChildLinks)
{
  Transform* t = Make("t");
  Transform* mine = Make("mine", t);
  Transform* stranger = Make("stranger");
  Transform* strangerChild = Make("strangerChild", stranger);
  // Adds one entry of each bad kind behind the good one: a child of another parent, an ID without
  // an object and a repeat.
  t->GetChildrenInternal().push_back(LazyObjectRef(strangerChild));
  t->GetChildrenInternal().push_back(LazyObjectRef::FromInstanceID(-999998));
  t->GetChildrenInternal().push_back(LazyObjectRef(mine));
  t->SetLocalTRS(Vector3f(NAN, 1.0f, INFINITY), Quaternionf(0.0f, 0.0f, 0.0f, 2.0f), Vector3f(1.0f, -INFINITY, 1.0f));

  LogCapture log;
  t->CheckConsistency();
  // Non-finite components become 0 one by one and the finite ones keep their values. The
  // quaternion of length 2 ends up with length 1.
  EXPECT_EQ(Vector3f(0.0f, 1.0f, 0.0f), t->GetLocalPosition());
  EXPECT_EQ(Vector3f(1.0f, 0.0f, 1.0f), t->GetLocalScale());
  EXPECT_EQ(Quaternionf(0.0f, 0.0f, 0.0f, 1.0f), t->GetLocalRotation());
  ASSERT_EQ(1u, t->GetChildrenCount());
  EXPECT_EQ(mine, t->GetChild(0));
  // The messages follow the order of the child list.
  EXPECT_EQ((std::vector<std::string>{"CheckConsistency: Transform child has another parent",
                                      "CheckConsistency: Transform child can't be loaded",
                                      "CheckConsistency: Transform child is listed twice"}),
            log.Take());

  // A child whose parent lacks it is added back.
  stranger->GetChildrenInternal().clear();
  strangerChild->CheckConsistency();
  ASSERT_EQ(1u, stranger->GetChildrenCount());
  EXPECT_EQ(strangerChild, stranger->GetChild(0));
}

TEST_F(TransformTest, CheckConsistencyCutsParentLoopsFromData)
{
  // Parent links as a damaged file could give them: a loop of three with a
  // transform hanging below it, and one transform that is its own parent.
  Transform* a = Make("a");
  Transform* b = Make("b", a);
  Transform* c = Make("c", b);
  Transform* below = Make("below", c);
  // Sets the parent link alone; c's child list does not learn of it.
  a->GetParentRefInternal().SetObject(c);
  Transform* self = Make("self");
  self->GetParentRefInternal().SetObject(self);

  LogCapture log;
  // Below the loop but not in it: left for the loop's own members.
  below->CheckConsistency();
  EXPECT_EQ(c, below->GetParent());
  // The member that is checked first loses its parent link. The loop opens at b, which leaves b, c
  // and below as a chain from the root down.
  b->CheckConsistency();
  EXPECT_EQ(nullptr, b->GetParent());
  EXPECT_EQ(b, below->GetRoot());
  self->CheckConsistency();
  EXPECT_EQ(nullptr, self->GetParent());
  EXPECT_EQ((std::vector<std::string>{"CheckConsistency: Transform is its own ancestor. Making it a root!",
                                      "CheckConsistency: Transform is its own ancestor. Making it a root!"}),
            log.Take());
  // The rest of the loop is a chain now; a drops its stale child entry.
  a->CheckConsistency();
  EXPECT_EQ(c, a->GetParent());
  EXPECT_EQ(0u, a->GetChildrenCount());
  // Holds only a's message, since the earlier Take removed the ones before it.
  EXPECT_EQ((std::vector<std::string>{"CheckConsistency: Transform child has another parent"}), log.Take());
}

TEST_F(TransformTest, WalksUpTheParentChainEndAtLoopsWithoutTheCheck)
{
  // Parent links as a damaged file gives them, never checked: one transform
  // that is its own father, two that name each other, and a chain that runs
  // into a loop of three above it.
  Transform* self = Make("self");
  self->SetLocalPosition(Vector3f(1, 2, 3));
  self->GetParentRefInternal().SetObject(self);

  Transform* a = Make("a");
  Transform* b = Make("b");
  a->SetLocalPosition(Vector3f(1, 0, 0));
  b->SetLocalPosition(Vector3f(0, 10, 0));
  a->GetParentRefInternal().SetObject(b);
  b->GetParentRefInternal().SetObject(a);
  // These two also list each other as children, so walks down meet a loop as well. The x, y, z
  // loop exists in the parent links only.
  a->GetChildrenInternal().push_back(LazyObjectRef(b));
  b->GetChildrenInternal().push_back(LazyObjectRef(a));

  Transform* x = Make("x");
  Transform* y = Make("y");
  Transform* z = Make("z");
  Transform* tail = Make("tail");
  x->GetParentRefInternal().SetObject(y);
  y->GetParentRefInternal().SetObject(z);
  z->GetParentRefInternal().SetObject(x);
  tail->GetParentRefInternal().SetObject(x);

  // Walks down the child lists end too, and take each member once.
  Listen(*a, "a");
  Listen(*b, "b");
  TestEvents().clear();
  a->SetLocalPosition(Vector3f(1, 0, 0));
  // Setting the value it already has still sends the message, once to each member of the loop.
  EXPECT_EQ((std::vector<std::string>{"a OnTransformChanged 1", "b OnTransformChanged 1"}), TestEvents());

  // A loop through the transform itself takes every other member once.
  ExpectNear(Vector3f(1, 2, 3), self->GetPosition(), 1e-5f);
  ExpectSameRotation(Quaternionf::identity(), self->GetRotation(), 1e-5f);
  // a adds (1, 0, 0) and b adds (0, 10, 0). A second trip round the loop would show as larger
  // numbers.
  ExpectNear(Vector3f(1, 10, 0), a->GetPosition(), 1e-5f);
  ExpectNear(Vector3f(1, 10, 0), a->TransformPoint(Vector3f::zero), 1e-5f);
  EXPECT_EQ(1, a->CountAncestors());
  EXPECT_TRUE(a->IsOwnAncestor());
  EXPECT_TRUE(IsChildOrSameTransform(a, b));
  EXPECT_FALSE(IsChildOrSameTransform(a, x));
  ExpectNear(Vector3f(-1, -10, 0), a->InverseTransformPoint(Vector3f::zero), 1e-5f);

  // A loop above it ends too, having visited each member at least once.
  EXPECT_FALSE(tail->IsOwnAncestor());
  // Tail is outside the loop, so a walk need not notice at once when it comes round. Three is the
  // least, for x, y and z.
  EXPECT_GE(tail->CountAncestors(), 3);
  EXPECT_NE(nullptr, tail->GetRoot());
  Vector3f position;
  Quaternionf rotation;
  // The results are not compared; what counts is that each of these calls returns.
  tail->GetPositionAndRotation(position, rotation);
  tail->GetLocalToWorldMatrix();
  tail->GetWorldToLocalMatrix();
  tail->GetLossyScale();

  // SetParent still refuses to close a loop through these chains.
  Transform* fresh = Make("fresh");
  EXPECT_FALSE(a->SetParent(a, 0));
  // Allowed because fresh is not among tail's ancestors, and the search for it ends in spite of
  // the loop.
  EXPECT_TRUE(fresh->SetParent(tail, 0));

  // Cut the loops again so the teardown can destroy the hierarchies.
  for (Transform* t : {self, a, b, x, y, z})
    t->GetParentRefInternal().SetObject(nullptr);
  // The child lists of a and b still name each other and form a loop of their own.
  a->GetChildrenInternal().clear();
  b->GetChildrenInternal().clear();
}

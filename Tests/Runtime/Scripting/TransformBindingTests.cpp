// The transform API through the managed runtime: poses, matrices and
// conversions, the hierarchy calls, LookAt and the rotations, the overloads
// the engine assembly builds from them, and what a gone transform raises.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Export/TransformBindings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
class TransformScripts : public ScriptBehaviourTest
{
protected:
  // A nullptr among the arguments arrives in the managed method as a null reference, which the
  // tests use for "no transform".
  std::string Probe(const char* method, std::vector<void*> arguments)
  {
    return CallStaticString(GameClass("BrimoTests", "TransformProbe"), method, arguments.data(), int32_t(arguments.size()));
  }

  // The returned reference belongs to the new game object and is dead once that object is
  // destroyed.
  Transform& NewTransform(const char* name, Transform* parent = nullptr, const Vector3f& localPosition = Vector3f::zero)
  {
    Transform& transform = *NewTransformGameObject(name).QueryComponent<Transform>();
    if (parent != nullptr)
    {
      // Under the parent as placed: the local values are the ones given.
      EXPECT_TRUE(transform.SetParent(parent, 0));
    }
    // Set after the parent, so the position is relative to it.
    transform.SetLocalPosition(localPosition);
    return transform;
  }

  static MonoObject* Wrap(Transform& transform) { return ObjectToScriptObject(&transform); }
};

// The tolerance takes up the rounding left by the 90 degree turns.
void ExpectNear(const Vector3f& expected, const Vector3f& actual)
{
  EXPECT_NEAR(expected.x, actual.x, 1e-4f);
  EXPECT_NEAR(expected.y, actual.y, 1e-4f);
  EXPECT_NEAR(expected.z, actual.z, 1e-4f);
}

// A parent at (10, 0, 0), turned 90 degrees about y and scaled by 2.
Transform& TurnedParent(Transform& parent)
{
  // Under this parent a local point is doubled, turned so that z points along x and x along -z,
  // then moved by 10: (0, 0, 1) lands at (12, 0, 0) and (1, 0, 0) at (10, 0, -2).
  parent.SetLocalPosition(Vector3f(10, 0, 0));
  parent.SetLocalEulerAngles(Vector3f(0, 90, 0));
  parent.SetLocalScale(Vector3f(2, 2, 2));
  return parent;
}

TEST_F(TransformScripts, PosesCrossByReferenceAndWritesReachTheTransform)
{
  Transform& parent = TurnedParent(NewTransform("Root"));
  // The child has no turn or scale of its own, so what differs between its local and world values
  // comes from the parent. Local (1, 2, 3), for one, lies at (16, 4, -2) in the world.
  Transform& child = NewTransform("Child", &parent, Vector3f(0, 0, 1));
  EXPECT_EQ("(12 0 0) (0 0 1) (0 0.707 0 0.707) (0 0 0 1) (0 0 0) (1 1 1) (2 2 2); "
            "(16 4 -2) (0 0 0) (90 0 0) (0.707 0 0 0.707) (0 0 0.707 0.707) (0 0 0 1)",
            Probe("Pose", {Wrap(child)}));
  // Read from the native side, to show that the managed writes did not stop at a copy. Local zero
  // is the parent's own position.
  ExpectNear(Vector3f(0, 0, 0), child.GetLocalPosition());
  ExpectNear(Vector3f(10, 0, 0), child.GetPosition());
  ExpectNear(Vector3f(3, 3, 3), child.GetLocalScale());
  const Quaternionf local = child.GetLocalRotation();
  EXPECT_NEAR(-0.7071f, local.y, 1e-4f) << "the world identity is stored as the parent's inverse";
  EXPECT_NEAR(0.7071f, local.w, 1e-4f);
}

TEST_F(TransformScripts, MatricesAndConversionsAgreeWithEachOther)
{
  Transform& parent = TurnedParent(NewTransform("Root"));
  Transform& child = NewTransform("Child", &parent, Vector3f(0, 0, 1));
  // (1 2 3) scaled by 2 and turned: (6 4 -2), then moved to the child's (12 0 0).
  EXPECT_EQ("(18 4 -2) (12 0 0) (1 2 3) 0 (1 0 0) (0 0 1) (12 0 0) (0 0 0)", Probe("Conversions", {Wrap(child)}));
}

TEST_F(TransformScripts, HierarchyCallsFindCountAndEnumerateChildren)
{
  // Root has two direct children, Child and Second. Leaf sits one level deeper and is not counted
  // among them.
  Transform& root = NewTransform("Root");
  Transform& child = NewTransform("Child", &root);
  NewTransform("Leaf", &child);
  NewTransform("Second", &root);
  EXPECT_EQ("null Root Root 2 2 Child Leaf null Child True False True [Child] [Second]",
            Probe("Hierarchy", {Wrap(root), Wrap(child)}));
  // The valid indices are 0 and 1, so 2 is the first one past the end.
  for (int32_t index : {-1, 2, 1 << 30})
    EXPECT_EQ("BrimoException: Transform child out of bounds", Probe("OutOfBounds", {Wrap(root), &index})) << index;
  EXPECT_EQ("raised", Probe("IsChildOfNothing", {Wrap(root)}));
}

TEST_F(TransformScripts, SetParentKeepsTheWorldPoseAndTreatsNullOrGoneAsNoParent)
{
  Transform& parent = TurnedParent(NewTransform("Root"));
  Transform& child = NewTransform("Child", &parent, Vector3f(0, 0, 1));
  Transform& leaf = NewTransform("Leaf", &child);
  EXPECT_EQ("null (12 0 0)", Probe("Reparent", {Wrap(child), nullptr}));
  // Both ends of the link are checked: the child's parent and the parent's list of children.
  EXPECT_EQ(nullptr, child.GetParent());
  EXPECT_EQ(0u, parent.GetChildrenCount());

  EXPECT_EQ("Root (12 0 0)", Probe("Reparent", {Wrap(child), Wrap(parent)}));
  // The world position stayed at (12, 0, 0) while the child was out, so coming back under the same
  // parent gives the first local position again.
  ExpectNear(Vector3f(0, 0, 1), child.GetLocalPosition());
  // Below itself is refused: the hierarchy stays as it was.
  EXPECT_EQ("Root (12 0 0)", Probe("Reparent", {Wrap(child), Wrap(leaf)}));
  EXPECT_EQ(&parent, child.GetParent());

  Transform& gone = NewTransform("Gone");
  // The wrapper is made before the object is destroyed, so a managed reference to a dead transform
  // can be passed as the parent.
  MonoObject* goneWrapper = Wrap(gone);
  DestroyObjectImmediate(&gone.GetGameObject());
  EXPECT_EQ("null (12 0 0)", Probe("Reparent", {Wrap(child), goneWrapper}));
  EXPECT_EQ(nullptr, child.GetParent());
}

TEST_F(TransformScripts, DetachChildrenMakesEveryChildARootWhereItStands)
{
  Transform& root = TurnedParent(NewTransform("Root"));
  Transform& first = NewTransform("First", &root, Vector3f(0, 0, 1));
  Transform& second = NewTransform("Second", &root, Vector3f(1, 0, 0));
  Probe("DetachChildren", {Wrap(root)});
  EXPECT_EQ(0u, root.GetChildrenCount());
  for (Transform* child : {&first, &second})
    EXPECT_EQ(nullptr, child->GetParent());
  // The world places from before: local (0, 0, 1) and (1, 0, 0) under the turned and doubled root.
  ExpectNear(Vector3f(12, 0, 0), first.GetPosition());
  ExpectNear(Vector3f(10, 0, -2), second.GetPosition());
}

TEST_F(TransformScripts, DetachChildrenEndsOverAnEntryThatCannotBeDetached)
{
  Transform& root = NewTransform("Root");
  Transform& child = NewTransform("Child", &root);
  // A child reference that names no object: it can be neither had nor moved.
  root.GetChildrenInternal().insert(root.GetChildrenInternal().begin(), LazyObjectRef::FromInstanceID(-999998));
  // The bad entry stands in front of Child, so the loop has to get past it and must still end,
  // although the list never becomes empty.
  DetachTransformChildren(root);
  EXPECT_EQ(nullptr, child.GetParent());
  EXPECT_EQ(1u, root.GetChildrenCount());
  // The made-up reference is taken out, so that nothing run later on this root meets it.
  root.GetChildrenInternal().clear();
}

TEST_F(TransformScripts, LookAtTurnsTheZAxisOntoTheTargetAndIgnoresItsOwnPosition)
{
  Transform& eye = NewTransform("Eye");
  float x = 1, y = 0, z = 0;
  EXPECT_EQ("(0 0.707 0 0.707) (1 0 0)", Probe("LookAt", {Wrap(eye), &x, &y, &z}));
  // The eye stands at the origin, so this makes the target its own position, which gives no
  // direction to turn to.
  x = 0;
  EXPECT_EQ("(0 0.707 0 0.707) (1 0 0)", Probe("LookAt", {Wrap(eye), &x, &y, &z})) << "at its own position: unchanged";
  y = 5;
  const std::string up = Probe("LookAt", {Wrap(eye), &x, &y, &z});
  // Only the second bracket, the forward direction, is compared: looking along the up vector
  // leaves the roll about that axis open.
  EXPECT_EQ("(0 1 0)", up.substr(up.find(") (") + 2)) << "straight up along the up vector still looks there";
  ExpectNear(Vector3f(0, 1, 0), eye.TransformDirection(Vector3f::zAxis));

  Transform& target = NewTransform("Target", nullptr, Vector3f(0, 0, -3));
  EXPECT_EQ("(0 0 -1)", Probe("LookAtTransform", {Wrap(eye), Wrap(target)}));
}

TEST_F(TransformScripts, TranslateRotateAndRotateAroundMoveAsTheirSpaceSays)
{
  // Starting off the origin lets a turn around the origin show as a move: 90 degrees about y takes
  // (1, 0, 0) to (0, 0, -1).
  Transform& mover = NewTransform("Mover", nullptr, Vector3f(1, 0, 0));
  EXPECT_EQ("(0 90 0) (2 0 0) (2 1 0) (0 -1 0); (0 0 -1) (1 0 0) (0 1 0) (1 0 0)", Probe("MoveAndTurn", {Wrap(mover)}));
}

TEST_F(TransformScripts, EveryCallOnAGoneOrNullTransformRaisesNullReference)
{
  Transform& doomed = NewTransform("Doomed");
  MonoObject* wrapper = Wrap(doomed);
  DestroyObjectImmediate(&doomed.GetGameObject());
  const std::string allRaised = "raised raised raised raised raised raised raised raised raised raised";
  // A wrapper whose transform was destroyed and a plain null must give the same ten answers.
  EXPECT_EQ(allRaised, Probe("Gone", {wrapper}));
  EXPECT_EQ(allRaised, Probe("Gone", {nullptr}));
}
}

// The stored layouts of the joints, pinned by type trees laid out by hand
// from their field tables and by byte fixtures: the fixed joint stores no
// anchor or axis, the hinge's switches align to 4 and its limits keep their
// own field order, the spring joint stores no axis, the character joint
// stores no drive or target, the configurable joint's drives are of version
// 2 and a version-1 position drive reads as unlimited.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Dynamics/SpringJoint.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// Holds each joint's transfer code to a stored form written twice by hand: a tree of nodes and a
// byte fixture. Head, the joint's own fields and AddTail build the tree in stored order, and
// ExpectTree walks it beside the tree that GenerateTree makes. The fixture is then read into a
// joint, checked through getters and written out again, and must come back byte for byte. A
// PhysicsWorld is opened before each joint is made, and the joint is deleted before that world
// leaves scope.
struct Node
{
  const char* type;
  const char* name;
  // Only the bits in kPinnedFlags are compared, so a node may leave out other bits that the
  // generated field carries.
  TransferMetaFlags flags;
  std::vector<Node> children;
  // Must stay last: the short braces such as {"float", "x", 0, {}} stop before it and so get
  // version 1. Only DriveNode gives another.
  int32_t version = 1;
};

// A reference takes 8 bytes, two integers of 4, so the two references that head each joint are the
// four I32(0) at the start of a fixture.
Node PPtrNode(const char* type, const char* name, TransferMetaFlags flags)
{
  return Node{type, name, flags, {{"SInt32", "m_FileID", 0, {}}, {"SInt32", "m_PathID", 0, {}}}};
}
// The default suits the anchor and the main axis. The other vectors pass 0, because they are
// expected without the 0x800 bit.
Node Vector3Node(const char* name, TransferMetaFlags flags = 0x800)
{
  return Node{"Vector3f", name, flags, {{"float", "x", 0, {}}, {"float", "y", 0, {}}, {"float", "z", 0, {}}}};
}
Node FloatNode(const char* name, TransferMetaFlags flags = 0) { return Node{"float", name, flags, {}}; }
// The alignment bit means the one-byte value is followed by padding up to the next multiple of 4.
// A bool with another bool packed right behind it cannot use this helper.
Node BoolNode(const char* name) { return Node{"bool", name, kMetaAlignAfter, {}}; }

// The flags a stored layout fixes: hidden-in-inspector style bits and the
// alignment after a field.
constexpr TransferMetaFlags kPinnedFlags = 0x800 | 0x100 | kMetaAlignAfter;

// A field's 0x800 carries over to the fields inside it.
void ExpectTree(const Node& hand, const TypeTree& generated, const std::string& path, TransferMetaFlags inherited = 0)
{
  const std::string here = path + "/" + hand.name;
  // Inherited bits are added before the compare: x inside m_Anchor is written with flags 0, yet
  // 0x800 is expected of it.
  const TransferMetaFlags flags = hand.flags | inherited;
  EXPECT_STREQ(hand.name, generated.fieldName.c_str()) << here;
  EXPECT_STREQ(hand.type, generated.typeName.c_str()) << here;
  EXPECT_EQ(flags & kPinnedFlags, generated.metaFlags & kPinnedFlags) << here;
  EXPECT_EQ(hand.version, generated.version) << here;
  // The loop below steps through both child lists together, so unequal counts must stop here or it
  // could run past the generated list. The assertion returns from this call only; the caller goes
  // on with its other checks.
  ASSERT_EQ(hand.children.size(), generated.children.size()) << here;
  auto child = generated.children.begin();
  // Of the flags only 0x800 is handed down. The 0x100 and alignment bits count for the field that
  // carries them and not for its children.
  for (const Node& h : hand.children)
    ExpectTree(h, *child++, here, flags & 0x800);
}

// The two switches leave out what a joint type does not store: the fixed joint passes false for
// both, the spring joint keeps only the anchor.
std::vector<Node> Head(bool anchor, bool axis)
{
  std::vector<Node> fields{PPtrNode("PPtr<GameObject>", "m_GameObject", 0), PPtrNode("PPtr<Rigidbody>", "m_ConnectedBody", 0x800)};
  if (anchor)
    fields.push_back(Vector3Node("m_Anchor"));
  if (axis)
    fields.push_back(Vector3Node("m_Axis"));
  return fields;
}

// Call it after the joint's own fields are in, since the order of the vector is the stored order
// and the break limits close each layout.
void AddTail(std::vector<Node>& fields)
{
  fields.push_back(FloatNode("m_BreakForce"));
  fields.push_back(FloatNode("m_BreakTorque"));
}

// The cast holds because the class made is the one T::kClassID names. The joint is put on no game
// object, so the test has to delete it itself.
template<class T>
T& Make()
{
  return *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}
}  // namespace

TEST(JointLayout, FixedJointStoresReferencesAndBreakLimitsOnly)
{
  PhysicsWorld world;
  FixedJoint& joint = Make<FixedJoint>();
  std::vector<Node> fields = Head(false, false);
  AddTail(fields);
  ExpectTree(Node{"FixedJoint", "Base", 0, fields}, GenerateTree(joint), "");
  ByteBuilder b;
  b.I32(0).I32(0).I32(0).I32(0).F32(12.5f).F32(7.0f);
  // Four integers and two floats: 16 + 8 = 24 bytes.
  ASSERT_EQ(24u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), joint));
  EXPECT_EQ(12.5f, joint.GetBreakForce());
  EXPECT_EQ(7.0f, joint.GetBreakTorque());
  // The bytes hold no anchor or axis, so these two are the values the joint was made with and the
  // read must leave them alone.
  EXPECT_EQ(Vector3f(0, 0, 0), joint.GetAnchor());
  EXPECT_EQ(Vector3f(1, 0, 0), joint.GetAxis());
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(joint));
  DeleteObject(&joint);
}

TEST(JointLayout, HingeJointAlignsItsSwitchesAndStoresFourLimitValues)
{
  PhysicsWorld world;
  HingeJoint& joint = Make<HingeJoint>();
  std::vector<Node> fields = Head(true, true);
  fields.push_back(BoolNode("m_UseSpring"));
  // The struct node has flags 0 and hands nothing down, so each member states its own 0x800.
  fields.push_back(Node{"JointSpring", "m_Spring", 0,
                        {FloatNode("spring", 0x800), FloatNode("damper", 0x800), FloatNode("targetPosition", 0x800)}});
  fields.push_back(BoolNode("m_UseMotor"));
  // The three members differ in their flags: the velocity has 0x800, the force none of the pinned
  // bits and freeSpin 0x100.
  fields.push_back(Node{"JointMotor", "m_Motor", 0,
                        {FloatNode("targetVelocity", 0x800), FloatNode("force"), Node{"int", "freeSpin", 0x100, {}}}});
  fields.push_back(BoolNode("m_UseLimits"));
  fields.push_back(Node{"JointLimits", "m_Limits", 0,
                        {FloatNode("min", 0x800), FloatNode("max", 0x800), FloatNode("minBounce", 0x800), FloatNode("maxBounce", 0x800)}});
  AddTail(fields);
  ExpectTree(Node{"HingeJoint", "Base", 0, fields}, GenerateTree(joint), "");

  ByteBuilder b;
  b.I32(0).I32(0).I32(0).I32(0);                       // references
  b.F32(0).F32(1).F32(0).F32(0).F32(0).F32(1);          // anchor, axis
  // The switch is byte 40, bytes 41 to 43 are padding and the spring starts at 44. Without AlignTo
  // every later field would be read three bytes off.
  b.U8(1).AlignTo(4).F32(10).F32(2).F32(30);            // spring
  b.U8(1).AlignTo(4).F32(90).F32(5).I32(1);             // motor
  b.U8(1).AlignTo(4).F32(-20).F32(40).F32(0.25f).F32(0.5f);  // limits: min, max, bounces
  b.F32(100).F32(200);
  // References 16, anchor and axis 24, spring 16, motor 16, limits 20 and break limits 8 make 100,
  // with each switch counted as 4 bytes.
  ASSERT_EQ(100u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), joint));
  EXPECT_TRUE(joint.GetUseSpring() && joint.GetUseMotor() && joint.GetUseLimits());
  EXPECT_EQ(30.0f, joint.GetSpring().targetPosition);
  EXPECT_EQ(1, joint.GetMotor().freeSpin);
  // The four limit values all differ, so a changed field order, such as each bounce stored next to
  // its limit, would show here.
  EXPECT_EQ(-20.0f, joint.GetLimits().min);
  EXPECT_EQ(40.0f, joint.GetLimits().max);
  EXPECT_EQ(0.25f, joint.GetLimits().minBounce);
  EXPECT_EQ(0.5f, joint.GetLimits().maxBounce);
  // The hardness is no stored field, so it has to stay zero after the read.
  EXPECT_EQ(0.0f, joint.GetLimits().minHardness);
  EXPECT_EQ(Vector3f(0, 0, 1), joint.GetAxis());
  EXPECT_EQ(200.0f, joint.GetBreakTorque());
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(joint));
  DeleteObject(&joint);
}

TEST(JointLayout, SpringJointStoresNoAxis)
{
  PhysicsWorld world;
  SpringJoint& joint = Make<SpringJoint>();
  std::vector<Node> fields = Head(true, false);
  // All four are plain floats of the same size, so a swap would not change the length; the names
  // in the tree and the distinct values 5, 0.5, 1 and 3 catch it.
  for (const char* name : {"m_Spring", "m_Damper", "m_MinDistance", "m_MaxDistance"})
    fields.push_back(FloatNode(name, 0x800));
  AddTail(fields);
  ExpectTree(Node{"SpringJoint", "Base", 0, fields}, GenerateTree(joint), "");
  ByteBuilder b;
  b.I32(0).I32(0).I32(0).I32(0).F32(0).F32(2).F32(0).F32(5).F32(0.5f).F32(1).F32(3).F32(8).F32(9);
  // References 16, anchor 12, four spring values 16 and break limits 8 make 52. An axis would add
  // 12.
  ASSERT_EQ(52u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), joint));
  EXPECT_EQ(Vector3f(0, 2, 0), joint.GetAnchor());
  EXPECT_EQ(5.0f, joint.GetSpring());
  EXPECT_EQ(0.5f, joint.GetDamper());
  EXPECT_EQ(1.0f, joint.GetMinDistance());
  EXPECT_EQ(3.0f, joint.GetMaxDistance());
  // Still the x axis of a new joint, as no stored byte feeds it.
  EXPECT_EQ(Vector3f(1, 0, 0), joint.GetAxis());
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(joint));
  DeleteObject(&joint);
}

namespace
{
Node SoftLimitNode(const char* name)
{
  return Node{"SoftJointLimit", name, 0,
              {FloatNode("limit", 0x800), FloatNode("bounciness", 0x800), FloatNode("spring", 0x800), FloatNode("damper", 0x800)}};
}
// The trailing 2 is the version. A drive takes 16 bytes: an integer mode and three floats.
Node DriveNode(const char* name)
{
  return Node{"JointDrive",
              name,
              0,
              {Node{"int", "mode", 0x800, {}}, FloatNode("positionSpring", 0x800), FloatNode("positionDamper", 0x800),
               FloatNode("maximumForce", 0x800)},
              2};
}
Node IntNode(const char* name) { return Node{"int", name, 0, {}}; }
}  // namespace

TEST(JointLayout, CharacterJointStoresSwingAxisAndFourLimits)
{
  PhysicsWorld world;
  CharacterJoint& joint = Make<CharacterJoint>();
  std::vector<Node> fields = Head(true, true);
  // Passes 0 on purpose: unlike m_Axis, the swing axis is expected without 0x800.
  fields.push_back(Vector3Node("m_SwingAxis", 0));
  for (const char* name : {"m_LowTwistLimit", "m_HighTwistLimit", "m_Swing1Limit", "m_Swing2Limit"})
    fields.push_back(SoftLimitNode(name));
  AddTail(fields);
  ExpectTree(Node{"CharacterJoint", "Base", 0, fields}, GenerateTree(joint), "");

  ByteBuilder b;
  b.I32(0).I32(0).I32(0).I32(0);
  b.F32(0).F32(0.5f).F32(0).F32(0).F32(0).F32(1);          // anchor, axis
  b.F32(1).F32(0).F32(0);                                   // swing axis
  b.F32(-10).F32(0.1f).F32(2).F32(3);                       // low twist
  b.F32(60).F32(0.2f).F32(4).F32(5);                        // high twist
  b.F32(200).F32(0).F32(0).F32(0);                          // swing 1
  b.F32(25).F32(0.3f).F32(0).F32(0);                        // swing 2
  b.F32(100).F32(200);
  // References 16, three vectors 36, four limits of 16 bytes 64 and break limits 8 make 124.
  ASSERT_EQ(124u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), joint));
  EXPECT_EQ(Vector3f(1, 0, 0), joint.GetSwingAxis());
  EXPECT_EQ(Vector3f(0, 0, 1), joint.GetAxis());
  EXPECT_EQ(0.2f, joint.GetHighTwistLimit().bounciness);
  EXPECT_EQ(5.0f, joint.GetHighTwistLimit().damper);
  EXPECT_EQ(0.3f, joint.GetSwing2Limit().bounciness);
  // The read alone keeps the 200 from the fixture, although it lies outside the range that
  // CheckConsistency allows.
  EXPECT_EQ(200.0f, joint.GetSwing1Limit().limit);
  // This has to come before CheckConsistency, which turns the 200 into 180 and would make the
  // written bytes differ from the fixture.
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(joint));
  // Loaded data is clamped.
  joint.CheckConsistency();
  EXPECT_EQ(180.0f, joint.GetSwing1Limit().limit);
  DeleteObject(&joint);
}

TEST(JointLayout, ConfigurableJointFieldTableAndVersionOneDrives)
{
  PhysicsWorld world;
  ConfigurableJoint& joint = Make<ConfigurableJoint>();
  std::vector<Node> fields = Head(true, true);
  fields.push_back(Vector3Node("m_SecondaryAxis", 0));
  for (const char* name : {"m_XMotion", "m_YMotion", "m_ZMotion", "m_AngularXMotion", "m_AngularYMotion", "m_AngularZMotion"})
    fields.push_back(IntNode(name));
  for (const char* name : {"m_LinearLimit", "m_LowAngularXLimit", "m_HighAngularXLimit", "m_AngularYLimit", "m_AngularZLimit"})
    fields.push_back(SoftLimitNode(name));
  fields.push_back(Vector3Node("m_TargetPosition", 0));
  fields.push_back(Vector3Node("m_TargetVelocity", 0));
  for (const char* name : {"m_XDrive", "m_YDrive", "m_ZDrive"})
    fields.push_back(DriveNode(name));
  fields.push_back(Node{"Quaternionf", "m_TargetRotation", 0,
                        {FloatNode("x"), FloatNode("y"), FloatNode("z"), FloatNode("w")}});
  fields.push_back(Vector3Node("m_TargetAngularVelocity", 0));
  fields.push_back(IntNode("m_RotationDriveMode"));
  for (const char* name : {"m_AngularXDrive", "m_AngularYZDrive", "m_SlerpDrive"})
    fields.push_back(DriveNode(name));
  fields.push_back(IntNode("m_ProjectionMode"));
  fields.push_back(FloatNode("m_ProjectionDistance"));
  fields.push_back(FloatNode("m_ProjectionAngle"));
  // Written out without the alignment bit, because m_SwapBodies follows in the very next byte. The
  // padding comes after the pair.
  fields.push_back(Node{"bool", "m_ConfiguredInWorldSpace", 0, {}});
  fields.push_back(BoolNode("m_SwapBodies"));
  AddTail(fields);
  ExpectTree(Node{"ConfigurableJoint", "Base", 0, fields}, GenerateTree(joint), "");

  ByteBuilder b;
  b.I32(0).I32(0).I32(0).I32(0);
  b.F32(0).F32(0).F32(0).F32(1).F32(0).F32(0);             // anchor, axis
  b.F32(0).F32(0).F32(1);                                   // secondary axis
  // In the order of the motion fields, so the 2 in fourth place is the angular x motion checked
  // below.
  b.I32(1).I32(0).I32(0).I32(2).I32(1).I32(1);              // motions
  for (int i = 0; i < 5; ++i)
    b.F32(float(10 * (i + 1))).F32(0).F32(0).F32(0);        // limits 10..50
  b.F32(1).F32(2).F32(3);                                   // target position
  b.F32(4).F32(5).F32(6);                                   // target velocity
  for (int i = 0; i < 3; ++i)
    b.I32(1).F32(100).F32(10).F32(5);                       // x, y, z drives
  b.F32(0).F32(0).F32(2).F32(0);                            // target rotation, unnormalised
  b.F32(0).F32(0).F32(0);
  b.I32(1);                                                 // rotation drive mode
  for (int i = 0; i < 3; ++i)
    b.I32(2).F32(0).F32(10).F32(7);                         // angular and slerp drives
  b.I32(1).F32(0.5f).F32(10);                               // projection
  b.U8(1).U8(1).AlignTo(4);
  b.F32(100).F32(200);
  // Up to the secondary axis 52, motions 24, limits 80, targets 24, linear drives 48, rotation 16,
  // angular velocity 12, mode 4, angular drives 48, projection 12, the two bools with padding 4
  // and break limits 8 make 332.
  ASSERT_EQ(332u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), joint));
  EXPECT_EQ(Vector3f(0, 0, 1), joint.GetSecondaryAxis());
  EXPECT_EQ(2, joint.GetMotion(ConfigurableJoint::kAngularX));
  // Limit i holds 10 * (i + 1), so the third one, the high angular x limit, is 30 and the fifth is
  // 50.
  EXPECT_EQ(30.0f, joint.GetHighAngularXLimit().limit);
  EXPECT_EQ(50.0f, joint.GetAngularZLimit().limit);
  EXPECT_EQ(Vector3f(4, 5, 6), joint.GetTargetVelocity());
  EXPECT_EQ(5.0f, joint.GetZDrive().maximumForce);
  // The stored z of 2 comes back as it is; normalising on read would give 1 and break the byte
  // comparison below.
  EXPECT_EQ(2.0f, joint.GetTargetRotation().z);
  EXPECT_EQ(7.0f, joint.GetSlerpDrive().maximumForce);
  EXPECT_EQ(10.0f, joint.GetProjectionAngle());
  EXPECT_TRUE(joint.GetConfiguredInWorldSpace());
  EXPECT_TRUE(joint.GetSwapBodies());
  EXPECT_EQ(200.0f, joint.GetBreakTorque());
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(joint));

  // The same bytes under a tree whose drives are of version 1: position
  // drives (mode 1) read as unlimited, the others keep their force limit.
  TypeTree tree = GenerateTree(joint);
  // The drives are direct children of the root, so one level is enough. Only the version changes;
  // sizes and order stay, which is why the same bytes still fit.
  for (TypeTree& node : tree.children)
  {
    if (std::string_view(node.typeName.c_str()) == "JointDrive")
      node.version = 1;
  }
  // A second joint, so that no value left by the first read can pass for a result of this one.
  ConfigurableJoint& old = Make<ConfigurableJoint>();
  EXPECT_EQ(b.Size(), ReadStoredBytes(b.Data(), old, kSafe, tree));
  // The bytes say 5 here. For a version-1 drive of mode 1 the largest finite float takes its
  // place.
  EXPECT_EQ(3.4028235e38f, old.GetXDrive().maximumForce);
  EXPECT_EQ(3.4028235e38f, old.GetZDrive().maximumForce);
  // These drives are stored with mode 2, so their force limit of 7 survives the old version.
  EXPECT_EQ(7.0f, old.GetSlerpDrive().maximumForce);
  // Only the force limit is replaced; the damper of the same drive is still the stored 10.
  EXPECT_EQ(10.0f, old.GetXDrive().positionDamper);
  DeleteObject(&old);
  DeleteObject(&joint);
}

// The stored layouts of the colliders, the physic material and the constant
// force, pinned by bytes and type trees laid out by hand from the field
// tables, with the older forms: the box's half extents and the material's
// old field name.
#include <gtest/gtest.h>

#include <initializer_list>
#include <iterator>
#include <string_view>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/ConstantForce.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Serialize/SafeBinaryRead.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// One node of a hand-built type tree.
struct Node
{
  const char* type;
  const char* name;
  // ExpectTreeOfVersion compares these bits only under its mask, so a wrong bit outside the mask
  // goes unnoticed.
  TransferMetaFlags flags;
  // Children are held by value, so a whole tree can be written as one nested initializer list.
  std::vector<Node> children;
};

// A reference is stored as two 32-bit integers, 8 bytes in all. The byte builders write it as
// I32(0).I32(0), a null reference.
Node PPtrNode(const char* type, const char* name, TransferMetaFlags flags = 0)
{
  return Node{type, name, flags, {{"SInt32", "m_FileID", 0, {}}, {"SInt32", "m_PathID", 0, {}}}};
}
// The flags go on the vector node itself; its three components carry none.
Node Vector3Node(const char* name, TransferMetaFlags flags = 0)
{
  return Node{"Vector3f", name, flags, {{"float", "x", 0, {}}, {"float", "y", 0, {}}, {"float", "z", 0, {}}}};
}

// Copies a Node and its descendants into a TypeTree, filling each child in the place AddChild
// returns. The version applies to the root alone, since every nested node gets version 1.
void Fill(TypeTree& tree, const Node& node, int32_t version)
{
  tree.typeName = node.type;
  tree.fieldName = node.name;
  tree.metaFlags = node.flags;
  tree.version = version;
  // The view makes the comparisons below compare text; comparing the const char pointers would
  // compare addresses.
  const std::string_view type(node.type);
  // The order of these tests matters: Vector3f and PPtr nodes have children too, so they must be
  // recognised before the test for leaves. Every other leaf counts as 4 bytes, and every other
  // node with children, such as the root, gets -1.
  tree.byteSize = type == "bool" ? 1 : type == "Vector3f" ? 12 : type.starts_with("PPtr<") ? 8 : node.children.empty() ? 4 : -1;
  for (const Node& child : node.children)
    Fill(tree.AddChild(), child, 1);
}

// The collider base's fields, as its table gives them.
std::vector<Node> ColliderFields()
{
  return {PPtrNode("PPtr<GameObject>", "m_GameObject", 1), PPtrNode("PPtr<PhysicMaterial>", "m_Material", 0x800),
          {"bool", "m_IsTrigger", 0x800, {}}, {"bool", "m_Enabled", 0x101 | kMetaAlignAfter, {}}};
}

// Writes the 20 bytes that match ColliderFields: 8 for the game object, 8 for the material, one
// for each of the two flags, and 2 of padding, as kMetaAlignAfter on m_Enabled asks. The enabled
// flag is always 1. Returning the builder lets the caller chain the collider's own fields.
ByteBuilder& ColliderBytes(ByteBuilder& b, bool trigger)
{
  return b.I32(0).I32(0).I32(0).I32(0).U8(trigger ? 1 : 0).U8(1).AlignTo(4);
}

// Creates a T on its own, attached to no game object. The unchecked cast relies on the object
// being created from T's own class ID. The caller owns the result and ends it with DeleteObject.
template<class T>
T& Make()
{
  return *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}

// Reads object from bytes laid out by the hand-built tree, as a stored file
// of another layout is read.
template<class T>
void ReadWithTree(const Node& root, int32_t version, const ByteBuilder& bytes, T& object)
{
  RegisterBuiltinSafeReadConversions();
  TypeTree tree;
  // The version lands on the root node, which is how a test presents its bytes as data of an older
  // layout.
  Fill(tree, root, version);
  // The blocks are declared before the reader, so they outlive it.
  BlockedBytes blocks(bytes.Data(), 4096);
  SafeBinaryRead reader(kNoTransferInstructionFlags);
  reader.InitRead(blocks.Reader(), 0, bytes.Size(), tree);
  reader.TransferRoot(object);
  // Ending exactly at the last byte shows that the hand-built tree and the bytes agree in length,
  // padding included.
  EXPECT_EQ(bytes.Size(), reader.EndRead());
}

// The generated tree has the hand-built tree's version and its fields, in
// order, with the same types and the meta flags of the mask.
void ExpectTreeOfVersion(const Node& root, int32_t version, const TypeTree& generated, TransferMetaFlags mask)
{
  // Only the version and the direct children are compared, not the root's type name, the byte
  // sizes or anything deeper. Nested records need a call of their own.
  TypeTree hand;
  Fill(hand, root, version);
  EXPECT_EQ(version, generated.version);
  // This has to be an ASSERT: the loop steps through both lists together, and a shorter generated
  // list would be run past its end. It leaves only this helper, and the calling test goes on.
  ASSERT_EQ(hand.children.size(), generated.children.size());
  auto g = generated.children.begin();
  for (const TypeTree& h : hand.children)
  {
    // Wrapping one side in std::string makes this a comparison of text instead of pointers.
    EXPECT_EQ(std::string(h.fieldName.c_str()), g->fieldName.c_str());
    EXPECT_EQ(std::string(h.typeName.c_str()), g->typeName.c_str());
    EXPECT_EQ(h.metaFlags & mask, g->metaFlags & mask) << h.fieldName.c_str();
    ++g;
  }
}

TEST(ColliderLayout, BoxVersion2AndTheVersion1HalfExtents)
{
  // The world is declared first in these tests, so it still exists when DeleteObject ends the
  // object.
  PhysicsWorld world;
  BoxCollider& box = Make<BoxCollider>();
  ByteBuilder b;
  ColliderBytes(b, true).F32(1).F32(2).F32(3).F32(0.5f).F32(0).F32(-1);  // m_Size, m_Center
  // 20 bytes of collider base plus two vectors of 12.
  ASSERT_EQ(44u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), box));
  EXPECT_TRUE(box.GetIsTrigger());
  EXPECT_EQ(Vector3f(1, 2, 3), box.GetSize());
  EXPECT_EQ(Vector3f(0.5f, 0, -1), box.GetCenter());
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(box));

  std::vector<Node> fields = ColliderFields();
  fields.push_back(Vector3Node("m_Size", 0x800));
  fields.push_back(Vector3Node("m_Center"));
  const Node version2{"BoxCollider", "Base", 0, fields};
  // The mask takes in 0x800 and the 0x101 of m_Enabled, so m_Center must also lack these bits.
  ExpectTreeOfVersion(version2, 2, GenerateTree(box), 0x800 | 0x101);

  // Version 1 stored half edge lengths.
  fields[4] = Vector3Node("m_Extents");
  ByteBuilder old;
  // Half extents (0.5, 1, 2) must come back as the size (1, 2, 4). The trigger flag is now false,
  // where the read above left it true, so a stale value would show.
  ColliderBytes(old, false).F32(0.5f).F32(1).F32(2).F32(0).F32(0).F32(0);
  ReadWithTree(Node{"BoxCollider", "Base", 0, fields}, 1, old, box);
  EXPECT_EQ(Vector3f(1, 2, 4), box.GetSize());
  EXPECT_FALSE(box.GetIsTrigger());
  DeleteObject(&box);
}

TEST(ColliderLayout, SphereAndCapsuleFollowTheirTables)
{
  PhysicsWorld world;
  SphereCollider& sphere = Make<SphereCollider>();
  ByteBuilder s;
  ColliderBytes(s, false).F32(0.75f).F32(1).F32(2).F32(3);
  EXPECT_EQ(s.Size(), ReadStream<StreamReadTransfer>(s.Data(), sphere));
  EXPECT_EQ(0.75f, sphere.GetRadius());
  EXPECT_EQ(Vector3f(1, 2, 3), sphere.GetCenter());
  // The sphere's version is 2 although only its current form is read here; the capsule's below is
  // 1.
  EXPECT_EQ(2, GenerateTree(sphere).version);
  DeleteObject(&sphere);

  CapsuleCollider& capsule = Make<CapsuleCollider>();
  std::vector<Node> fields = ColliderFields();
  fields.push_back({"float", "m_Radius", 0x800, {}});
  fields.push_back({"float", "m_Height", 0x800, {}});
  fields.push_back({"int", "m_Direction", 0, {}});
  fields.push_back(Vector3Node("m_Center"));
  ByteBuilder c;
  ColliderBytes(c, false).F32(0.25f).F32(3).I32(2).F32(0).F32(1).F32(0);
  // The capsule is read through the tree-driven reader and not the plain stream, here with a tree
  // of its current version, so nothing needs converting.
  ReadWithTree(Node{"CapsuleCollider", "Base", 0, fields}, 1, c, capsule);
  EXPECT_EQ(0.25f, capsule.GetRadius());
  EXPECT_EQ(3.0f, capsule.GetHeight());
  EXPECT_EQ(2, capsule.GetDirection());
  EXPECT_EQ(Vector3f(0, 1, 0), capsule.GetCenter());
  EXPECT_EQ(c.Data(), WriteStream<StreamWriteTransfer>(capsule));
  EXPECT_EQ(1, GenerateTree(capsule).version);
  DeleteObject(&capsule);
}

TEST(ColliderLayout, PhysicMaterialFollowsItsTableAndReadsTheOldBounceName)
{
  PhysicsWorld world;
  PhysicMaterial& material = Make<PhysicMaterial>();
  material.SetName("Ice");
  ByteBuilder b;
  // A string is its length, its characters and padding to 4 bytes: "Ice" takes 4 + 3 + 1 = 8.
  b.I32(3).Bytes("Ice", 3).AlignTo(4);
  // A bounciness of 1.5 and a direction of length 3 must survive reading and writing unchanged, so
  // loading may neither clamp the one nor normalise the other.
  b.F32(0.1f).F32(0.2f).F32(1.5f).I32(1).I32(3).F32(0).F32(3).F32(0).F32(0.3f).F32(0.4f);
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), material));
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(material));

  TypeTree tree = GenerateTree(material);
  // The rows stand in stored order, which the loop below relies on. A material is no component, so
  // the list starts with its name and has no game object.
  const char* const table[][2] = {{"m_Name", "string"},           {"dynamicFriction", "float"},  {"staticFriction", "float"},
                                  {"bounciness", "float"},        {"frictionCombine", "int"},    {"bounceCombine", "int"},
                                  {"frictionDirection2", "Vector3f"}, {"dynamicFriction2", "float"}, {"staticFriction2", "float"}};
  ASSERT_EQ(std::size(table), tree.children.size());
  auto node = tree.children.begin();
  for (const auto& row : table)
  {
    EXPECT_STREQ(row[0], node->fieldName.c_str());
    EXPECT_STREQ(row[1], node->typeName.c_str());
    ++node;
  }

  // The same data under the old name, read as a stored file of that layout.
  for (TypeTree& child : tree.children)
  {
    // Only the field name changes. Type, size and position stay the same, so the bytes in b serve
    // again as they are.
    if (std::string_view(child.fieldName.c_str()) == "bounciness")
      child.fieldName = "bouncyness";
  }
  // The first read already left 1.5 here. Without this reset, a reader that ignored the old name
  // would still pass.
  material.SetBounciness(0.0f);
  RegisterBuiltinSafeReadConversions();
  // These are the steps of ReadWithTree, written out because the tree is already a TypeTree and
  // not a Node.
  BlockedBytes blocks(b.Data(), 4096);
  SafeBinaryRead reader(kNoTransferInstructionFlags);
  reader.InitRead(blocks.Reader(), 0, b.Size(), tree);
  reader.TransferRoot(material);
  EXPECT_EQ(b.Size(), reader.EndRead());
  EXPECT_EQ(1.5f, material.GetBounciness());
  EXPECT_EQ(3, material.GetBounceCombine());
  EXPECT_EQ(0.4f, material.GetStaticFriction2());
  DeleteObject(&material);
}

TEST(ColliderLayout, ConstantForceStoresItsFourVectorsAfterTheSwitch)
{
  PhysicsWorld world;
  ConstantForce& force = Make<ConstantForce>();
  ByteBuilder b;
  b.I32(0).I32(0).U8(1).AlignTo(4);
  // Twelve different values, so swapped vectors or components would show: m_Torque, the third
  // vector, must be (6, 7, 8).
  for (int i = 0; i < 12; ++i)
    b.F32(float(i));
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), force));
  EXPECT_EQ(Vector3f(0, 1, 2), force.m_Force);
  EXPECT_EQ(Vector3f(3, 4, 5), force.m_RelativeForce);
  EXPECT_EQ(Vector3f(6, 7, 8), force.m_Torque);
  EXPECT_EQ(Vector3f(9, 10, 11), force.m_RelativeTorque);
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(force));
  const TypeTree tree = GenerateTree(force);
  EXPECT_STREQ("ConstantForce", tree.typeName.c_str());
  // The path goes down into the last component of the last vector.
  EXPECT_NE(nullptr, FindTypeTreeNodeByPath(tree, "m_RelativeTorque.z"));
  DeleteObject(&force);
}
}

// The controller stores the component's fields only, then its own; data of
// version 1 had no slope limit above 45.
TEST(ColliderLayout, CharacterControllerVersion2AndTheVersion1SlopeLimit)
{
  PhysicsWorld world;
  CharacterController& controller = Make<CharacterController>();
  const std::vector<Node> fields = {PPtrNode("PPtr<GameObject>", "m_GameObject", 1), {"float", "m_Height", 0x800, {}},
                                    {"float", "m_Radius", 0x800, {}},   {"float", "m_SlopeLimit", 0x800, {}},
                                    {"float", "m_StepOffset", 0x800, {}}, {"float", "m_SkinWidth", 0x800, {}},
                                    {"float", "m_MinMoveDistance", 0, {}}, Vector3Node("m_Center")};
  ByteBuilder b;
  // Eleven values of 4 bytes make the 44 below. No flag is stored, so there is no padding.
  b.I32(0).I32(0).F32(1.8f).F32(0.4f).F32(60).F32(0.35f).F32(0.05f).F32(0.01f).F32(0).F32(0.9f).F32(0);
  ASSERT_EQ(44u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), controller));
  EXPECT_EQ(1.8f, controller.GetHeight());
  EXPECT_EQ(0.4f, controller.GetRadius());
  EXPECT_EQ(60.0f, controller.GetSlopeLimit());
  EXPECT_EQ(0.35f, controller.GetStepOffset());
  EXPECT_EQ(0.05f, controller.GetSkinWidth());
  EXPECT_EQ(0.01f, controller.GetMinMoveDistance());
  EXPECT_EQ(Vector3f(0, 0.9f, 0), controller.GetCenter());
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(controller));

  // With this mask the flag on m_GameObject is not compared.
  ExpectTreeOfVersion(Node{"CharacterController", "Base", 0, fields}, 2, GenerateTree(controller), 0x800);

  // The limit depends on the version as well as the value: 60 becomes 45 in version 1 but stays 60
  // in version 2, and 30 is below the limit and stays. Each expected value differs from what the
  // controller held before, 60, 45, 30, 60 in turn, so a slope that was not read cannot pass.
  const struct
  {
    int32_t version;
    float stored, read;
  } kSlopes[] = {{1, 60, 45}, {1, 30, 30}, {2, 60, 60}};
  for (const auto& row : kSlopes)
  {
    ByteBuilder old;
    old.I32(0).I32(0).F32(2).F32(0.3f).F32(row.stored).F32(0.3f).F32(0.08f).F32(0).F32(0).F32(0).F32(0);
    ReadWithTree(Node{"CharacterController", "Base", 0, fields}, row.version, old, controller);
    EXPECT_EQ(row.read, controller.GetSlopeLimit()) << row.version << " " << row.stored;
  }
  DeleteObject(&controller);
}

// The wheel stores the component's fields, then its own, and its enabled
// flag last: no material and no trigger flag.
TEST(ColliderLayout, WheelColliderWithoutMaterialOrTrigger)
{
  PhysicsWorld world;
  WheelCollider& wheel = Make<WheelCollider>();
  // Builds the node for one friction curve, five floats, for both the forward and the sideways
  // field.
  const auto curve = [](const char* name) {
    return Node{"WheelFrictionCurve", name, 0,
                {{"float", "extremumSlip", 0x800, {}}, {"float", "extremumValue", 0x800, {}}, {"float", "asymptoteSlip", 0x800, {}},
                 {"float", "asymptoteValue", 0x800, {}}, {"float", "stiffnessFactor", 0x800, {}}}};
  };
  const Node spring{"JointSpring", "m_SuspensionSpring", 0x800,
                    {{"float", "spring", 0x800, {}}, {"float", "damper", 0x800, {}}, {"float", "targetPosition", 0x800, {}}}};
  // The loop at the end picks the spring and the two curves by their positions here, 4, 6 and 7. A
  // field added before them shifts those numbers.
  const std::vector<Node> fields = {PPtrNode("PPtr<GameObject>", "m_GameObject", 1),
                                    Vector3Node("m_Center"),
                                    {"float", "m_Radius", 0x800, {}},
                                    {"float", "m_SuspensionDistance", 0x800, {}},
                                    spring,
                                    {"float", "m_Mass", 0x800, {}},
                                    curve("m_ForwardFriction"),
                                    curve("m_SidewaysFriction"),
                                    {"bool", "m_Enabled", 0x101 | kMetaAlignAfter, {}}};
  ByteBuilder b;
  b.I32(0).I32(0).F32(0).F32(0.1f).F32(0.2f);                  // m_GameObject, m_Center
  b.F32(0.45f).F32(0.25f).F32(30000).F32(4000).F32(0.5f);      // radius, travel, spring, damper, target
  b.F32(25);                                                   // m_Mass
  b.F32(1).F32(20000).F32(2).F32(10000).F32(1);                // m_ForwardFriction
  // The enabled flag is stored as 0 here, and its 3 bytes of padding end the data.
  b.F32(0.5f).F32(9000).F32(1.5f).F32(7000).F32(2).U8(0).AlignTo(4);  // m_SidewaysFriction, m_Enabled
  // 20 bytes up to the centre, 20 to the spring's target, 4 for the mass, 20 for each curve and 4
  // for the padded flag.
  ASSERT_EQ(88u, b.Size());
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), wheel));
  EXPECT_EQ(Vector3f(0, 0.1f, 0.2f), wheel.GetCenter());
  EXPECT_EQ(0.45f, wheel.GetRadius());
  EXPECT_EQ(0.25f, wheel.GetSuspensionDistance());
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ((JointSpring{30000, 4000, 0.5f}), wheel.GetSuspensionSpring());
  EXPECT_EQ(25.0f, wheel.GetMass());
  EXPECT_EQ((WheelFrictionCurve{1, 20000, 2, 10000, 1}), wheel.GetForwardFriction());
  EXPECT_EQ((WheelFrictionCurve{0.5f, 9000, 1.5f, 7000, 2}), wheel.GetSidewaysFriction());
  EXPECT_FALSE(wheel.GetEnabled());
  // The trigger flag has no stored field, yet the getter must still answer false after a read.
  EXPECT_FALSE(wheel.GetIsTrigger());
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(wheel));

  const TypeTree generated = GenerateTree(wheel);
  const Node root{"WheelCollider", "Base", 0, fields};
  // This mask also covers kMetaAlignAfter, so the padding after the final m_Enabled is checked in
  // the tree as well as in the bytes.
  ExpectTreeOfVersion(root, 1, generated, 0x901 | kMetaAlignAfter);
  // The records' own fields, one level down.
  for (size_t i : {size_t(4), size_t(6), size_t(7)})
    ExpectTreeOfVersion(fields[i], 1, *std::next(generated.children.begin(), std::ptrdiff_t(i)), 0x800);
  DeleteObject(&wheel);
}

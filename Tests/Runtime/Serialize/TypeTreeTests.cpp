// Type-tree generation, equality, copies and path lookup.
#include <gtest/gtest.h>

#include "Tests/Runtime/Serialize/TransferTestSupport.h"

namespace
{
// Smallest aligned layout: one byte followed by Align, which puts a mark on the byte's node and
// another on its parent.
struct Behaviourish
{
  static const char* GetClassStringStatic() { return "Behaviourish"; }
  uint8_t m_Enabled = 1;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
  }
};

// Mixes a string, a flagged value type, a reference and a nested struct, so one tree shows how
// flags, sizes and offsets come out for each kind.
struct Named
{
  static const char* GetClassStringStatic() { return "Named"; }
  LabeledString m_Name;
  Vector3f m_Position = Vector3f(0, 0, 0);
  PPtr<Object> m_Ref;
  AABB m_Bounds;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
    transfer.Align();
    transfer.Transfer(m_Position, "m_Position", kMetaNotIndexed);
    transfer.Transfer(m_Ref, "m_Ref");
    transfer.Transfer(m_Bounds, "m_Bounds");
  }
};

struct NodeShape
{
  const char* fieldName;
  const char* typeName;
  int32_t byteSize;
  int32_t isArray;
  TransferMetaFlags metaFlags;
};

// Compares five attributes of one node and labels failures with the expected field name. Index,
// byte offset and version are not compared here, so tests that care about them check them
// separately.
void ExpectShape(const TypeTree& node, const NodeShape& shape)
{
  SCOPED_TRACE(shape.fieldName);
  EXPECT_EQ(node.fieldName, shape.fieldName);
  EXPECT_EQ(node.typeName, shape.typeName);
  EXPECT_EQ(node.byteSize, shape.byteSize);
  EXPECT_EQ(node.isArray, shape.isArray);
  EXPECT_EQ(node.metaFlags, shape.metaFlags);
}

// The children are reached by stepping from the first one, without a range check, so i must be
// below children.size().
const TypeTree& Child(const TypeTree& node, size_t i)
{
  return *std::next(node.children.begin(), ptrdiff_t(i));
}
TypeTree& Child(TypeTree& node, size_t i)
{
  return *std::next(node.children.begin(), ptrdiff_t(i));
}

// Distance in bytes from the object's start to a member, padding included, for comparison with
// byteOffset. The member must lie inside the object.
template<class T, class Member>
int32_t OffsetIn(const T& object, const Member& member)
{
  return int32_t(reinterpret_cast<const uint8_t*>(&member) - reinterpret_cast<const uint8_t*>(&object));
}

struct Holder
{
  static const char* GetClassStringStatic() { return "Holder"; }
  std::vector<Vector3f> m_Points;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(m_Points, "m_Points"); }
};

struct WithBlob
{
  static const char* GetClassStringStatic() { return "WithBlob"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // A size of zero and a null pointer are enough here, because the test looks at the shape of
    // the nodes and not at any bytes.
    uint32_t size = 0;
    transfer.TransferTypeless(&size, "m_Data", kMetaPlainData);
    transfer.TransferTypelessData(size, nullptr);
  }
};

TEST(TypeTree, AnAlignedByteFieldMarksItselfAndItsParent)
{
  Behaviourish b;
  const TypeTree tree = GenerateTree(b);
  // The size stays 1: alignment is recorded in the flags and its padding is not counted in
  // byteSize.
  ExpectShape(tree, { "Base", "Behaviourish", 1, 0, kMetaChildAligned });
  ASSERT_EQ(tree.children.size(), 1u);
  ExpectShape(Child(tree, 0), { "m_Enabled", "UInt8", 1, 0, kMetaAlignAfter });
  EXPECT_EQ(tree.index, 0);
  EXPECT_EQ(Child(tree, 0).index, 1);
  EXPECT_EQ(Child(tree, 0).byteOffset, 0);
}

TEST(TypeTree, StringsReferencesAndValueTypesHaveTheirFixedShapes)
{
  Named named;
  // With this option a node flagged kMetaNotIndexed gets index -1, which the m_Position check
  // below relies on.
  const TypeTree tree = GenerateTree(named, kTransferNoIndexForFlagged);
  // The string has no fixed length, and its size of -1 carries up to the root even though the
  // other three fields have fixed sizes.
  ExpectShape(tree, { "Base", "Named", -1, 0, kMetaChildAligned });
  ASSERT_EQ(tree.children.size(), 4u);

  const TypeTree& name = Child(tree, 0);
  // Align adds kMetaAlignAfter to the field before it. The plain-data flag given for the name
  // passes down to the array, its size and its characters, but the align mark does not.
  ExpectShape(name, { "m_Name", "string", -1, 0, kMetaPlainData | kMetaAlignAfter });
  ASSERT_EQ(name.children.size(), 1u);
  const TypeTree& array = Child(name, 0);
  ExpectShape(array, { "Array", "Array", -1, 1, kMetaPlainData });
  ASSERT_EQ(array.children.size(), 2u);
  ExpectShape(Child(array, 0), { "size", "SInt32", 4, 0, kMetaPlainData });
  ExpectShape(Child(array, 1), { "data", "char", 1, 0, kMetaPlainData });

  const TypeTree& position = Child(tree, 1);
  // Three floats of 4 bytes make 12. Both flags are repeated on x, y and z.
  ExpectShape(position, { "m_Position", "Vector3f", 12, 0, kMetaNotIndexed | kMetaValueTypeNode });
  EXPECT_EQ(position.index, -1);
  ASSERT_EQ(position.children.size(), 3u);
  const char* const axes[] = { "x", "y", "z" };
  for (size_t i = 0; i < 3; ++i)
    ExpectShape(Child(position, i), { axes[i], "float", 4, 0, kMetaNotIndexed | kMetaValueTypeNode });
  EXPECT_EQ(position.byteOffset, OffsetIn(named, named.m_Position));
  // Offsets of nested members count from the root object, not from the direct parent, so y is
  // measured from the start of Named.
  EXPECT_EQ(Child(position, 1).byteOffset, OffsetIn(named, named.m_Position.y));

  const TypeTree& ref = Child(tree, 2);
  // Two 4-byte integers make 8 bytes. The plain-data flag sits on those two and not on the
  // reference node.
  ExpectShape(ref, { "m_Ref", "PPtr<Object>", 8, 0, 0 });
  ASSERT_EQ(ref.children.size(), 2u);
  ExpectShape(Child(ref, 0), { "m_FileID", "SInt32", 4, 0, kMetaPlainData });
  ExpectShape(Child(ref, 1), { "m_PathID", "SInt32", 4, 0, kMetaPlainData });

  const TypeTree& bounds = Child(tree, 3);
  ExpectShape(bounds, { "m_Bounds", "AABB", 24, 0, 0 });
  EXPECT_EQ(FindTypeTreeNodeByPath(tree, "m_Bounds.m_Extent.z")->byteOffset, OffsetIn(named, named.m_Bounds.m_Extent.z));
}

TEST(TypeTree, ArrayElementsAreTemporariesWithoutAnOffset)
{
  Holder holder;
  TypeTree tree;
  // The transfer is given the object's address and size. Elements of m_Points lie outside that
  // range and have offset -1, while the vector member itself sits at 0.
  TypeTreeTransfer transfer(tree, 0, &holder, sizeof(holder));
  transfer.TransferRoot(holder);
  const TypeTree* element = FindTypeTreeNodeByPath(tree, "m_Points.Array.data");
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(element->typeName, "Vector3f");
  EXPECT_EQ(element->byteOffset, -1);
  EXPECT_EQ(tree.children.front().byteOffset, 0);
}

TEST(TypeTree, EqualityIgnoresIndicesAndMetaFlagsButTheAlignMark)
{
  Named named;
  const TypeTree a = GenerateTree(named);
  // Generated with the option that leaves flagged nodes unindexed, so m_Position has index -1 here
  // but not in a, and the two still compare equal.
  TypeTree b = GenerateTree(named, kTransferNoIndexForFlagged);
  EXPECT_TRUE(TypeTree::Equals(a, b));

  Child(b, 2).metaFlags |= kMetaStrongReference;
  EXPECT_TRUE(TypeTree::Equals(a, b));

  // Each variant below starts from a new copy of b and differs in one attribute. This one changes
  // m_Position.x, two levels down, so the comparison has to recurse.
  TypeTree versioned = b;
  Child(Child(versioned, 1), 0).version = 2;
  EXPECT_FALSE(TypeTree::Equals(a, versioned));

  TypeTree unaligned = b;
  // Unlike the other flags, this mark changes where the following data starts, so it counts in the
  // comparison.
  Child(unaligned, 0).metaFlags &= ~kMetaAlignAfter;
  EXPECT_FALSE(TypeTree::Equals(a, unaligned));

  TypeTree renamed = b;
  Child(renamed, 3).typeName = "AABB2";
  EXPECT_FALSE(TypeTree::Equals(a, renamed));
}

TEST(TypeTree, CopiesOwnTheirSubtreeWithParentsInTheCopy)
{
  Named named;
  TypeTree copy;
  {
    const TypeTree original = GenerateTree(named);
    // The original dies at the end of this block. Parent pointers copied as they were would
    // dangle, so they have to be set to nodes of the copy.
    copy = original;
  }
  const TypeTree* x = FindTypeTreeNodeByPath(copy, "m_Position.x");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->parent->parent, &copy);
  EXPECT_EQ(x->parent->fieldName, "m_Position");
}

TEST(TypeTree, PathLookupFollowsExactNames)
{
  Named named;
  const TypeTree tree = GenerateTree(named);
  struct Case
  {
    const char* path;
    const char* found;  // null: none
  };
  // Paths start at the root's children, so a leading "Base" finds nothing. A name that is merely a
  // prefix, a trailing dot and an empty path also give null.
  for (const Case& c : { Case{ "m_Bounds.m_Center.x", "x" }, Case{ "m_Name.Array.size", "size" }, Case{ "m_Bounds", "m_Bounds" },
                         Case{ "m_Bounds.", nullptr }, Case{ "m_Bound", nullptr }, Case{ "Base.m_Name", nullptr }, Case{ "", nullptr } })
  {
    SCOPED_TRACE(c.path);
    const TypeTree* node = FindTypeTreeNodeByPath(tree, c.path);
    if (c.found == nullptr)
      EXPECT_EQ(node, nullptr);
    else
    {
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(node->fieldName, c.found);
    }
  }
}

TEST(TypeTree, TypelessBlobsAreAlignedArraysOfBytes)
{
  WithBlob blob;
  const TypeTree tree = GenerateTree(blob);
  const TypeTree& data = tree.children.front();
  // Unlike a string, the blob node is itself the array and has no Array child. Its align mark
  // appears although Transfer never calls Align, and the plain-data flag reaches the bytes but not
  // the size.
  ExpectShape(data, { "m_Data", "TypelessData", -1, 1, kMetaAlignAfter });
  ExpectShape(Child(data, 0), { "size", "SInt32", 4, 0, 0 });
  ExpectShape(Child(data, 1), { "data", "UInt8", 1, 0, kMetaPlainData });
}
}

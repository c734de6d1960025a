#pragma once
// TypeTree: the serialized fields of one class as a tree of named, typed
// nodes in transfer order. Serialized files store one per class; when the
// stored tree differs from the one the running code generates, objects are
// read field by field against the stored tree (SafeBinaryRead).
//
// Generated trees also record where each field lies inside the object it was
// generated from (byteOffset, dataPointer), so a field path such as
// "m_Color.r" can be bound to an address.
//
// Children are owned by their parent (memory label TypeTree); copying a node
// copies its subtree with every parent link pointing into the copy.

#include <cstddef>
#include <cstdint>
#include <list>
#include <string_view>
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"

class Object;

class TypeTree
{
public:
  typedef std::list<TypeTree, STLAllocator<TypeTree>> TypeTreeList;

  TypeTree();
  TypeTree(const TypeTree& other);
  TypeTree& operator=(const TypeTree& other);
  ~TypeTree() = default;

  // Back to a new node: no children, default fields.
  void Reset();
  // Appends a new child whose parent is this node.
  TypeTree& AddChild();

  // Whether data stored after a tree a can be read as a plain stream by
  // code whose tree is b: equal sizes, names, types, versions, padding marks
  // and children, recursively. Array marks, indices and positions are not
  // compared.
  static bool Equals(const TypeTree& a, const TypeTree& b);

  // Fixed layout: a known size and no padding inside or after it.
  bool IsFixedSize() const
  {
    return byteSize != -1 && (metaFlags & (kMetaAlignAfter | kMetaChildAligned)) == 0;
  }

  LabeledString typeName;
  LabeledString fieldName;
  int32_t byteSize;
  int32_t index;
  int32_t isArray;
  int32_t version;
  TransferMetaFlags metaFlags;
  int32_t byteOffset;
  void* dataPointer;
  TypeTree* parent;
  TypeTreeList children;

private:
  void CopyFrom(const TypeTree& other);
};

// The node that a path of field names separated by "." reaches from node
// (the node's own name is not part of the path), or null.
const TypeTree* FindTypeTreeNodeByPath(const TypeTree& node, std::string_view path);

// Fills tree from the object's TransferTypeTree, with the object's address
// and its class's registered size, so that nodes know their offsets.
void GenerateTypeTree(Object& object, TypeTree& tree, TransferInstructionFlags flags);

/*
 * Builds, copies, compares and searches trees of nodes that describe serialized fields. A node
 * owns its children and points back to its parent, so code that adds or copies nodes must set
 * those pointers again. GenerateTypeTree fills a tree by running a live object through the
 * type-tree visitor.
 */
#include "Runtime/Serialize/TypeTree.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"

TypeTree::TypeTree()
  : typeName(STLAllocator<char>(kMemTypeTree)), fieldName(STLAllocator<char>(kMemTypeTree)),
    byteSize(-1), index(-1), isArray(0), version(1), metaFlags(0), byteOffset(-1), dataPointer(nullptr),
    parent(nullptr), children(STLAllocator<TypeTree>(kMemTypeTree))
{
}

TypeTree::TypeTree(const TypeTree& other) : TypeTree()
{
  // The default constructor has already run, giving the empty child list that CopyFrom needs.
  CopyFrom(other);
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
  if (this != &other)
  {
    // The copy replaces this node's fields and subtree; its own parent stays.
    TypeTree* keepParent = parent;
    children.clear();
    CopyFrom(other);
    parent = keepParent;
  }
  return *this;
}

// Appends to the children already present, so callers must empty the list first. The copied root
// has no parent until its caller sets one.
void TypeTree::CopyFrom(const TypeTree& other)
{
  typeName = other.typeName;
  fieldName = other.fieldName;
  byteSize = other.byteSize;
  index = other.index;
  isArray = other.isArray;
  version = other.version;
  metaFlags = other.metaFlags;
  byteOffset = other.byteOffset;
  dataPointer = other.dataPointer;
  parent = nullptr;
  for (const TypeTree& child : other.children)
  {
    TypeTree& copy = AddChild();
    // The recursive call clears the child's parent, hence the assignment after it.
    copy.CopyFrom(child);
    copy.parent = this;
  }
}

void TypeTree::Reset()
{
  TypeTree* keepParent = parent;
  children.clear();
  typeName.clear();
  fieldName.clear();
  byteSize = -1;
  index = -1;
  isArray = 0;
  version = 1;
  metaFlags = 0;
  byteOffset = -1;
  dataPointer = nullptr;
  parent = keepParent;
}

TypeTree& TypeTree::AddChild()
{
  TypeTree& child = children.emplace_back();
  child.parent = this;
  return child;
}

bool TypeTree::Equals(const TypeTree& a, const TypeTree& b)
{
  // Index, array mark, offset and data pointer are left out, and of the meta flags just the
  // padding bit counts, so equal trees may still differ in those.
  if (a.byteSize != b.byteSize || a.version != b.version)
    return false;
  if ((a.metaFlags & kMetaAlignAfter) != (b.metaFlags & kMetaAlignAfter))
    return false;
  if (a.fieldName != b.fieldName || a.typeName != b.typeName)
    return false;
  if (a.children.size() != b.children.size())
    return false;
  TypeTreeList::const_iterator ia = a.children.begin();
  for (const TypeTree& childB : b.children)
  {
    if (!Equals(*ia, childB))
      return false;
    ++ia;
  }
  return true;
}

const TypeTree* FindTypeTreeNodeByPath(const TypeTree& node, std::string_view path)
{
  const TypeTree* current = &node;
  for (;;)
  {
    // For "a.b" the first round matches child a and leaves "b"; the second returns a's child b.
    // Without a dot the part is the whole remaining path.
    const size_t dot = path.find('.');
    const std::string_view part = path.substr(0, dot);
    const TypeTree* found = nullptr;
    for (const TypeTree& child : current->children)
    {
      if (std::string_view(child.fieldName) == part)
      {
        found = &child;
        break;
      }
    }
    if (found == nullptr)
      return nullptr;
    current = found;
    if (dot == std::string_view::npos)
      return current;
    path.remove_prefix(dot + 1);
  }
}

void GenerateTypeTree(Object& object, TypeTree& tree, TransferInstructionFlags flags)
{
  tree.Reset();
  const ClassInfo* info = FindClassInfo(object.GetClassID());
  // A class without registry info, or without a positive size there, passes 0 to the visitor.
  const size_t size = info != nullptr && info->size > 0 ? size_t(info->size) : 0;
  TypeTreeTransfer transfer(tree, flags, &object, size);
  object.TransferTypeTree(transfer);
}

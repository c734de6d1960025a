/*
 * Turns one walk over an object's fields into a tree of nodes. BeginTransfer opens a node under
 * the current one and EndTransfer closes it, adding its size to the parent, so m_Current follows
 * the nesting and is null outside the root. Calls must therefore pair up, and Align must come
 * after the child it marks has closed. Arrays are described by their size and a single element.
 */
#include "Runtime/Serialize/TypeTreeTransfer.h"

TypeTreeTransfer::TypeTreeTransfer(TypeTree& root, TransferInstructionFlags flags, const void* object, size_t objectSize)
  : TransferBase(flags), m_Root(root), m_Current(nullptr), m_Object(static_cast<const uint8_t*>(object)),
    m_ObjectSize(objectSize), m_NextIndex(0)
{
}

void TypeTreeTransfer::BeginTransfer(const char* name, const char* typeName, const void* data, TransferMetaFlags metaFlags)
{
  TypeTree* node;
  if (m_Current == nullptr)
  {
    node = &m_Root;
    node->metaFlags = metaFlags;
  }
  else
  {
    node = &m_Current->AddChild();
    // Children inherit the parent's flags, except the padded-descendant mark, which has to come
    // from their own children.
    node->metaFlags = (metaFlags | m_Current->metaFlags) & ~kMetaChildAligned;
  }
  node->fieldName.assign(name);
  node->typeName.assign(typeName);
  node->byteSize = 0;
  // A flagged node gets -1 and uses up no number, so its neighbours stay consecutive.
  if ((node->metaFlags & kMetaNotIndexed) != 0 && HasFlag(kTransferNoIndexForFlagged))
    node->index = -1;
  else
    node->index = m_NextIndex++;

  const uint8_t* address = static_cast<const uint8_t*>(data);
  // Array sizes and elements are locals of the walk, outside the object, so they get no offset.
  if (m_Object != nullptr && address != nullptr && address >= m_Object && size_t(address - m_Object) < m_ObjectSize)
    node->byteOffset = int32_t(address - m_Object);
  node->dataPointer = const_cast<void*>(data);
  m_Current = node;
}

void TypeTreeTransfer::EndTransfer()
{
  TypeTree* closed = m_Current;
  TypeTree* parent = closed->parent;
  // The root's parent link is whatever the caller's tree had: stop at the root.
  if (closed == &m_Root)
    parent = nullptr;
  if (parent != nullptr)
  {
    // An unknown size is sticky: two 4-byte floats give their parent 8, but one array child makes
    // it -1.
    if (parent->byteSize == -1 || closed->byteSize == -1)
      parent->byteSize = -1;
    else
      parent->byteSize += closed->byteSize;
    if ((closed->metaFlags & kMetaChildAligned) != 0)
      parent->metaFlags |= kMetaChildAligned;
  }
  m_Current = parent;
}

void TypeTreeTransfer::BeginArrayTransfer(const char* name, const char* typeName, int32_t& size, TransferMetaFlags metaFlags)
{
  BeginTransfer(name, typeName, nullptr, metaFlags);
  m_Current->isArray = 1;
  TransferWithTypeString(size, "size", "SInt32");
}

void TypeTreeTransfer::EndArrayTransfer()
{
  // Replaces the sum of size and one element, since the real count varies.
  m_Current->byteSize = -1;
  EndTransfer();
}

void TypeTreeTransfer::Align()
{
  if (m_Current == nullptr || m_Current->children.empty())
    return;
  m_Current->children.back().metaFlags |= kMetaAlignAfter;
  m_Current->metaFlags |= kMetaChildAligned;
}

void TypeTreeTransfer::DeclareVersion(int32_t version)
{
  if (m_Current != nullptr)
    m_Current->version = version;
}

void TypeTreeTransfer::TransferTypeless(uint32_t*, const char* name, TransferMetaFlags metaFlags)
{
  int32_t size = 0;
  uint8_t data = 0;
  BeginArrayTransfer(name, "TypelessData", size, kNoTransferFlags);
  m_Current->isArray = 1;
  Transfer(data, "data", metaFlags);
  EndArrayTransfer();
  Align();
}

void TypeTreeTransfer::TransferReference(int32_t& instanceID)
{
  int32_t fileID = 0;
  int32_t pathID = 0;
  (void)instanceID;
  TransferWithTypeString(fileID, "m_FileID", "SInt32", kMetaPlainData);
  TransferWithTypeString(pathID, "m_PathID", "SInt32", kMetaPlainData);
}

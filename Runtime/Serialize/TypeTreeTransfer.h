#pragma once
// TypeTreeTransfer: builds the TypeTree of an object by walking its fields.
// Each field becomes a node (name, type, meta flags, stream size, index in
// generation order, offset inside the object); arrays become an array node
// with the children "size" and one element "data"; Align marks the last
// closed child as padded and its parent as holding a padded descendant.

#include <cstddef>
#include <cstdint>
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"

class TypeTreeTransfer : public TransferBase
{
public:
  // object and objectSize bound the addresses that get a byteOffset; both
  // may be null/0 when the tree describes no object in memory.
  TypeTreeTransfer(TypeTree& root, TransferInstructionFlags flags, const void* object, size_t objectSize);

  static constexpr bool IsTypeTreeTransfer() { return true; }

  void BeginTransfer(const char* name, const char* typeName, const void* data, TransferMetaFlags metaFlags);
  void EndTransfer();
  void BeginArrayTransfer(const char* name, const char* typeName, int32_t& size, TransferMetaFlags metaFlags);
  void EndArrayTransfer();
  void Align();
  void DeclareVersion(int32_t version);
  void TransferTypeless(uint32_t* byteSize, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags);
  void TransferTypelessData(uint32_t, const void*) {}

  template<class T>
  void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(), metaFlags);
  }
  template<class T>
  void TransferWithTypeString(T& data, const char* name, const char* typeName, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    BeginTransfer(name, typeName, &data, metaFlags | SerializeTraits<T>::kNodeMetaFlags);
    SerializeTraits<T>::Transfer(data, *this);
    EndTransfer();
  }
  template<class T>
  void TransferBasicData(T&) { m_Current->byteSize = int32_t(sizeof(T)); }

  void TransferReference(int32_t& instanceID);

  template<class Container>
  void TransferSTLStyleArray(Container&, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    TransferArrayElement<typename NonConstContainerValueType<typename Container::value_type>::type>(metaFlags);
  }
  template<class Container>
  void TransferSTLStyleMap(Container&, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    TransferArrayElement<typename NonConstContainerValueType<typename Container::value_type>::type>(metaFlags);
  }

  template<class T>
  void TransferRoot(T& object)
  {
    BeginTransfer("Base", T::GetClassStringStatic(), &object, kNoTransferFlags);
    object.Transfer(*this);
    EndTransfer();
  }

  TypeTree* GetCurrentNode() const { return m_Current; }

private:
  // One element stands for all of them.
  template<class Element>
  void TransferArrayElement(TransferMetaFlags metaFlags)
  {
    int32_t size = 0;
    BeginArrayTransfer("Array", "Array", size, metaFlags);
    Element element{};
    Transfer(element, "data");
    if constexpr (SerializeTraits<Element>::kAlignAfter)
      Align();
    EndArrayTransfer();
  }

  TypeTree& m_Root;
  TypeTree* m_Current;
  const uint8_t* m_Object;
  size_t m_ObjectSize;
  int32_t m_NextIndex;
};

#pragma once
// RemapReferencesTransfer: passes every object reference of an object
// through a remap operation (id in, id out), with the meta flags of every
// enclosing field OR-ed together, and optionally stores the result back.
// Fields that cannot hold a reference are not walked at all.

#include <cstdint>
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/dynamic_array.h"

// The remap operation.
class ReferenceRemapper
{
public:
  virtual ~ReferenceRemapper() = default;
  virtual int32_t Remap(int32_t instanceID, TransferMetaFlags metaFlags) = 0;
};

class RemapReferencesTransfer : public TransferBase
{
public:
  RemapReferencesTransfer(ReferenceRemapper& remapper, TransferInstructionFlags flags, bool writeBack)
    : TransferBase(flags), m_Remapper(remapper), m_MetaStack(kMemSerialization), m_WriteBack(writeBack)
  {
    m_MetaStack.push_back(0);
  }

  static constexpr bool IsRemapReferences() { return true; }

  // The meta flags that references met now are passed with.
  TransferMetaFlags GetMetaFlags() const { return m_MetaStack.back(); }
  bool IsWriteBack() const { return m_WriteBack; }

  void BeginTransfer(TransferMetaFlags metaFlags) { m_MetaStack.push_back(m_MetaStack.back() | metaFlags); }
  void EndTransfer()
  {
    // The bottom entry stays.
    if (m_MetaStack.size() > 1)
      m_MetaStack.pop_back();
  }

  template<class T>
  void Transfer(T& data, const char*, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    if constexpr (SerializeTraits<T>::kMightContainPPtr)
    {
      BeginTransfer(metaFlags | SerializeTraits<T>::kNodeMetaFlags);
      SerializeTraits<T>::Transfer(data, *this);
      EndTransfer();
    }
    else
    {
      (void)data;
      (void)metaFlags;
    }
  }
  template<class T>
  void TransferWithTypeString(T& data, const char* name, const char*, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    Transfer(data, name, metaFlags);
  }
  template<class T>
  void TransferBasicData(T&) {}

  void TransferReference(int32_t& instanceID)
  {
    const int32_t remapped = m_Remapper.Remap(instanceID, GetMetaFlags());
    if (m_WriteBack)
      instanceID = remapped;
  }

  template<class Container>
  void TransferSTLStyleArray(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    typedef typename Container::value_type Element;
    if constexpr (SerializeTraits<Element>::kMightContainPPtr)
    {
      BeginTransfer(metaFlags);
      for (Element& element : data)
        Transfer(element, "data");
      EndTransfer();
    }
    else
    {
      (void)data;
      (void)metaFlags;
    }
  }

  // Keys of maps and sets cannot change in place: the container is rebuilt
  // when an element's reference changes.
  template<class Container>
  void TransferSTLStyleMap(Container& data, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    typedef typename NonConstContainerValueType<typename Container::value_type>::type Element;
    if constexpr (SerializeTraits<Element>::kMightContainPPtr)
    {
      BeginTransfer(metaFlags);
      Container remapped(data.get_allocator());
      for (const auto& stored : data)
      {
        Element element(stored);
        Transfer(element, "data");
        remapped.insert(element);
      }
      if (m_WriteBack)
        data.swap(remapped);
      EndTransfer();
    }
    else
    {
      (void)data;
      (void)metaFlags;
    }
  }

  void TransferTypeless(uint32_t*, const char*, TransferMetaFlags = kNoTransferFlags) {}
  void TransferTypelessData(uint32_t, const void*) {}

  template<class T>
  void TransferRoot(T& object) { object.Transfer(*this); }

private:
  ReferenceRemapper& m_Remapper;
  dynamic_array<TransferMetaFlags> m_MetaStack;
  bool m_WriteBack;
};

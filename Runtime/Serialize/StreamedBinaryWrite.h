/*
 * Turns an object's fields into bytes that carry no names or types, so field order and padding
 * alone give them meaning, and each step must match its counterpart in the reader. TransferRoot
 * runs the object's Transfer member, each field is handed to its SerializeTraits together with
 * this visitor, and the basic, array, map and reference methods all end in m_Cache. InitWrite has
 * to come first and CompleteWriting last.
 */
#pragma once
// StreamedBinaryWrite: writes the plain stream that StreamedBinaryRead reads,
// through a CacheWrapWriter from block 0. StreamWriteTransfer writes native
// (little-endian) order; SwappedStreamWriteTransfer reverses every basic
// value, for data meant for a big-endian reader.
//
// Writing never fails inside the visitor: CompleteWriting reports whether the
// cache writer kept everything.

#include <cstddef>
#include <cstdint>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"

template<bool kSwap>
class StreamedBinaryWrite : public TransferBase
{
public:
  explicit StreamedBinaryWrite(TransferInstructionFlags flags = kNoTransferInstructionFlags) : TransferBase(flags) {}

  static constexpr bool IsWriting() { return true; }
  bool ConvertEndianess() const { return kSwap; }

  void InitWrite(CacheWriterBase& cache) { m_Cache.InitWrite(cache); }
  // Unlocks the last block and hands the final size to the cache writer.
  bool CompleteWriting() { return m_Cache.CompleteWriting(); }
  CacheWrapWriter& GetCachedWriter() { return m_Cache; }

  // The name and the meta flags are dropped: passing kMetaAlignAfter adds no padding here, so a
  // class has to call Align itself.
  template<class T>
  void Transfer(T& data, const char*, TransferMetaFlags = kNoTransferFlags)
  {
    SerializeTraits<T>::Transfer(data, *this);
  }
  template<class T>
  void TransferWithTypeString(T& data, const char*, const char*, TransferMetaFlags = kNoTransferFlags)
  {
    SerializeTraits<T>::Transfer(data, *this);
  }

  template<class T>
  void TransferBasicData(const T& data)
  {
    // Swapping works on a copy, so the object being saved keeps its values. An int32_t 1 goes out
    // as 01 00 00 00 natively and as 00 00 00 01 when swapped.
    T value = data;
    if constexpr (kSwap)
      SwapEndianBytes(value);
    m_Cache.Write(&value, sizeof(T));
  }

  void Align() { m_Cache.Align(); }

  void TransferReference(int32_t& instanceID)
  {
    SerializedObjectRef ref;
    if (NeedsFileRefs())
      ref = InstanceIdToSerializedRef(instanceID);
    else
      ref = SerializedObjectRef{ instanceID, 0 };
    TransferBasicData(ref.fileID);
    TransferBasicData(ref.pathID);
  }

  template<class Container>
  void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
  {
    typedef typename Container::value_type Element;
    WriteInt32(int32_t(data.size()));
    // A block write is right only while memory and stream bytes agree, so the swapped variant goes
    // element by element. In the block form three 4-byte elements take 4 + 12 = 16 bytes.
    if constexpr (IsContiguousBulkArray<Container>::value && !kSwap)
    {
      // An empty container has no element 0 to take the address of; its count of 0 is the whole
      // record.
      if (!data.empty())
        m_Cache.Write(&data[0], data.size() * sizeof(Element));
    }
    else
    {
      for (Element& element : data)
      {
        SerializeTraits<Element>::Transfer(element, *this);
        if constexpr (SerializeTraits<Element>::kAlignAfter)
          Align();
      }
    }
  }

  template<class Container>
  void TransferSTLStyleMap(Container& data, TransferMetaFlags = kNoTransferFlags)
  {
    typedef typename NonConstContainerValueType<typename Container::value_type>::type Element;
    WriteInt32(int32_t(data.size()));
    for (const auto& stored : data)
    {
      // A map's stored pair has a const key, while the traits take a value they may modify, hence
      // the copy.
      Element element(stored);
      SerializeTraits<Element>::Transfer(element, *this);
      if constexpr (SerializeTraits<Element>::kAlignAfter)
        Align();
    }
  }

  void TransferTypeless(uint32_t* byteSize, const char*, TransferMetaFlags = kNoTransferFlags)
  {
    WriteInt32(int32_t(*byteSize));
  }
  void TransferTypelessData(uint32_t byteSize, const void* source)
  {
    // No bytes means no padding either, as in the reader. Otherwise a 5-byte blob that starts on a
    // multiple of 4 takes 5 + 3 bytes.
    if (byteSize == 0)
      return;
    m_Cache.Write(source, byteSize);
    Align();
  }

  void WriteInt32(int32_t value) { TransferBasicData(value); }

  template<class T>
  void TransferRoot(T& object) { object.Transfer(*this); }

private:
  CacheWrapWriter m_Cache;
};

class StreamWriteTransfer : public StreamedBinaryWrite<false>
{
public:
  using StreamedBinaryWrite<false>::StreamedBinaryWrite;
};
class SwappedStreamWriteTransfer : public StreamedBinaryWrite<true>
{
public:
  using StreamedBinaryWrite<true>::StreamedBinaryWrite;
};

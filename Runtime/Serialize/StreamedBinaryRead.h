#pragma once
// StreamedBinaryRead: reads a plain stream whose layout equals the one the
// running code writes, field after field, through a CacheWrapReader. Two
// variants share it: StreamReadTransfer (native, little-endian) and
// SwappedStreamReadTransfer (every basic value stored with its bytes
// reversed).
//
// Counts and lengths come from data: each is checked against the bytes left
// in the object before it sizes anything. A count that cannot fit (negative,
// or more elements than the remaining bytes could hold) is refused: the
// container keeps its contents and the reader is marked out of bounds, so the
// caller sees the mismatch in the final position, as with a truncated object.
//
// Arrays whose data lives in a resource image (the class code sets the
// pending image just before the field) hold two words instead: the element
// count and the byte offset in the image.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"

// The three resource images of a serialized file, in the order of their
// suffixes "resG", "res", "resS".
enum ResourceImageSlot : int32_t
{
  kResourceImageGPU = 0,
  kResourceImageNonStreamed = 1,
  kResourceImageStreamed = 2,
  kResourceImageSlotCount = 3,
  kNoResourceImage = -1
};

// Where a streamed resource's bytes lie: offset and size in the image file.
struct StreamedResourceInfo
{
  size_t offset;
  size_t size;
  const char* path;
};

template<bool kSwap>
class StreamedBinaryRead : public TransferBase
{
public:
  explicit StreamedBinaryRead(TransferInstructionFlags flags = kNoTransferInstructionFlags)
    : TransferBase(flags), m_PendingImage(kNoResourceImage)
  {
    for (ResourceImage*& image : m_ResourceImages)
      image = nullptr;
  }

  static constexpr bool IsReading() { return true; }
  bool ConvertEndianess() const { return kSwap; }

  // Attaches to [position, position + size) of the cache, padded from
  // alignOrigin (the stream's first byte); EndRead detaches and returns the
  // position reached (compare it with the stored size).
  void InitRead(CacheReaderBase& cache, size_t position, size_t size, size_t alignOrigin = 0)
  {
    m_Cache.InitRead(cache, position, size, alignOrigin);
  }
  size_t EndRead() { return m_Cache.EndRead(); }
  CacheWrapReader& GetCachedReader() { return m_Cache; }

  void SetResourceImage(ResourceImageSlot slot, ResourceImage* image) { m_ResourceImages[slot] = image; }
  ResourceImage* GetResourceImage(ResourceImageSlot slot) const { return m_ResourceImages[slot]; }
  // Class code: the next array field's data lives in this image.
  void SetPendingResourceImage(ResourceImageSlot slot) { m_PendingImage = slot; }
  bool HasPendingResourceImage() const { return m_PendingImage != kNoResourceImage; }

  // The pending image's bytes [offset, offset + size); null (logged) without
  // an image or when the bytes are not all in it.
  uint8_t* GetResourceImageData(size_t offset, size_t size)
  {
    ResourceImage* image = m_PendingImage != kNoResourceImage ? m_ResourceImages[m_PendingImage] : nullptr;
    return ::GetResourceImageData(image, offset, size, m_Cache.GetCache()->GetPathName());
  }

  // For class code that streams an image's data itself: reads the two words
  // (count, offset) and names the pending image's path; the pending slot
  // stays set. False without a pending image with a path.
  bool GetStreamedResourceInfo(StreamedResourceInfo& info)
  {
    int32_t count = 0;
    int32_t offset = 0;
    ReadInt32(count);
    ReadInt32(offset);
    info.offset = uint32_t(offset);
    info.size = uint32_t(count);
    info.path = nullptr;
    if (m_PendingImage == kNoResourceImage || m_ResourceImages[m_PendingImage] == nullptr)
      return false;
    info.path = m_ResourceImages[m_PendingImage]->GetPath().c_str();
    return true;
  }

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
  void TransferBasicData(T& data)
  {
    if constexpr (std::is_same_v<T, bool>)
      m_Cache.ReadBool(data);
    else
    {
      m_Cache.Read(&data, sizeof(T));
      if constexpr (kSwap)
        SwapEndianBytes(data);
    }
  }

  void Align() { m_Cache.Align(); }

  // A reference: the pair m_FileID, m_PathID, or the instance id and a
  // word that is skipped.
  void TransferReference(int32_t& instanceID)
  {
    SerializedObjectRef ref;
    ReadInt32(ref.fileID);
    ReadInt32(ref.pathID);
    instanceID = NeedsFileRefs() ? SerializedRefToInstanceId(ref) : ref.fileID;
  }

  template<class Container>
  void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
  {
    typedef typename Container::value_type Element;
    int32_t count = 0;
    ReadInt32(count);
    if (m_PendingImage != kNoResourceImage)
    {
      ReadFromResourceImage(data, count);
      return;
    }
    if (!AcceptCount(count, SerializeTraits<Element>::kMinStreamedSize))
      return;
    if constexpr (IsContiguousBulkArray<Container>::value)
    {
      if constexpr (std::is_same_v<Container, dynamic_array<Element>>)
        data.resize_uninitialized(size_t(count));
      else
        data.resize(size_t(count));
      if (count == 0)
        return;
      m_Cache.ReadLarge(&data[0], size_t(count) * sizeof(Element));
      if constexpr (kSwap)
        SwapBulkElements(&data[0], size_t(count));
    }
    else
    {
      data.resize(size_t(count));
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
    int32_t count = 0;
    ReadInt32(count);
    if (!AcceptCount(count, SerializeTraits<Element>::kMinStreamedSize))
      return;
    data.clear();
    for (int32_t i = 0; i < count; ++i)
    {
      Element element{};
      SerializeTraits<Element>::Transfer(element, *this);
      if constexpr (SerializeTraits<Element>::kAlignAfter)
        Align();
      data.insert(element);
    }
  }

  // A raw blob's length; a length that cannot fit is refused as 0.
  void TransferTypeless(uint32_t* byteSize, const char*, TransferMetaFlags = kNoTransferFlags)
  {
    int32_t length = 0;
    ReadInt32(length);
    *byteSize = AcceptCount(length, 1) ? uint32_t(length) : 0;
  }
  // The blob's bytes (skipped without a destination), then the padding.
  void TransferTypelessData(uint32_t byteSize, void* destination)
  {
    if (byteSize == 0)
      return;
    if (destination != nullptr)
      m_Cache.ReadLarge(destination, byteSize);
    else
      m_Cache.Skip(byteSize);
    Align();
  }

  // Reads a basic value of the stream's byte order.
  void ReadInt32(int32_t& value) { TransferBasicData(value); }

  // The root of an object: its fields, base classes first.
  template<class T>
  void TransferRoot(T& object) { object.Transfer(*this); }

private:
  // Whether count elements of at least minElementSize bytes each can lie in
  // the rest of the object. A count that cannot is refused.
  bool AcceptCount(int32_t count, size_t minElementSize)
  {
    const size_t position = m_Cache.GetPosition();
    const size_t end = m_Cache.GetRangeEnd();
    const size_t left = position < end ? end - position : 0;
    if (count >= 0 && (minElementSize == 0 || size_t(count) <= left / minElementSize))
      return true;
    // Reported as the corrupted object it is; reading goes on with zeros.
    m_Cache.CheckRange(position, ~size_t(0));
    return false;
  }

  // The second word (offset) follows the count. A byte array is pointed at
  // the image without a copy; other containers keep their contents.
  template<class Container>
  void ReadFromResourceImage(Container& data, int32_t count)
  {
    int32_t offset = 0;
    ReadInt32(offset);
    ResourceImage* image = m_ResourceImages[m_PendingImage];
    m_PendingImage = kNoResourceImage;
    if constexpr (std::is_same_v<Container, dynamic_array<uint8_t>>)
    {
      uint8_t* bytes = ::GetResourceImageData(image, uint32_t(offset), uint32_t(count), m_Cache.GetCache()->GetPathName());
      // Without the image's bytes the array is left empty rather than
      // claiming elements at a null address.
      if (bytes != nullptr)
        data.assign_external(bytes, bytes + uint32_t(count));
      else
        data.clear_dealloc();
    }
    else
    {
      (void)data;
      (void)image;
      (void)count;
    }
  }

  CacheWrapReader m_Cache;
  ResourceImage* m_ResourceImages[kResourceImageSlotCount];
  int32_t m_PendingImage;
};

class StreamReadTransfer : public StreamedBinaryRead<false>
{
public:
  using StreamedBinaryRead<false>::StreamedBinaryRead;
};
class SwappedStreamReadTransfer : public StreamedBinaryRead<true>
{
public:
  using StreamedBinaryRead<true>::StreamedBinaryRead;
};

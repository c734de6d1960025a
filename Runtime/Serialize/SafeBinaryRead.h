#pragma once
// SafeBinaryRead: reads an object whose stored layout differs from the one
// the running code writes. The stored type tree says where every stored
// field lies; each field the code asks for is looked up by name (under its
// old names too), read where it lies, and converted when its stored type
// differs. Fields the data lacks keep their values; stored fields the code no
// longer asks for are skipped.
//
// Lookups start where the previous one ended (the cached child), so fields
// read in stored order cost one comparison each; only out-of-order or missing
// fields scan from the first child. Arrays of fixed-size elements are indexed
// by multiplication, variable ones walk forward from the last element found.
//
// Array counts come from data: a count that is negative or larger than the
// bytes left in the object could hold is refused before anything is sized
// from it. Stored sizes come from data too: a node size below -1, or a walk
// that would pass the object's end, is never followed, so no position ever
// lies before the object or behind its end. Either fault reports the object
// as corrupted once; from then on the rest of the object keeps its values,
// since nothing after the fault can be placed.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Serialize/CacheWrap.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Serialize/TypeTreeTransfer.h"
#include "Runtime/Utilities/STLAllocator.h"

class SafeBinaryRead;

// Reads the stored value of the field the reader has just found and stores
// it into data in the requested type. True when it did.
typedef bool (*ConversionFunction)(void* data, SafeBinaryRead& transfer);

// Registries consulted by the lookups, filled at start-up (before any file is
// read) and read-only afterwards.
void RegisterTypeConverter(const char* storedType, const char* requestedType, ConversionFunction converter);
ConversionFunction FindTypeConverter(std::string_view storedType, std::string_view requestedType);
// Data stored as storedType is read as requestedType without conversion.
void RegisterAllowTypeNameConversion(const char* storedType, const char* requestedType);
bool IsAllowedTypeNameConversion(std::string_view storedType, std::string_view requestedType);
// The converters between the basic types and the engine's table of allowed
// type-name changes. Runs once, at the latest when the first reader is made;
// later calls do nothing.
void RegisterBuiltinSafeReadConversions();

class SafeBinaryRead : public TransferBase
{
public:
  // Results of BeginTransfer.
  enum
  {
    kNeedsConversion = -1,  // found with another type
    kNotFound = 0,          // not stored; nothing was opened
    kMatchesType = 1,       // acceptable type, variable or padded layout
    kFastPathMatchesType = 2  // acceptable type, fixed layout
  };

  explicit SafeBinaryRead(TransferInstructionFlags flags = kNoTransferInstructionFlags);

  static constexpr bool IsReading() { return true; }
  static constexpr bool IsSafeRead() { return true; }
  bool ConvertEndianess() const { return HasFlag(kTransferSwapBytes); }

  // Reads the object stored at [position, position + size) of cache, laid out
  // as storedRoot says, padded from alignOrigin (the stream's first byte).
  // EndRead returns the position the reader reached.
  void InitRead(CacheReaderBase& cache, size_t position, size_t size, const TypeTree& storedRoot,
                size_t alignOrigin = 0);
  size_t EndRead();
  CacheWrapReader& GetCachedReader() { return m_Cache; }

  int32_t BeginTransfer(const char* name, const char* typeName, ConversionFunction* converter);
  void EndTransfer();
  // False (size untouched) when the array is not stored or its count is
  // refused; else size is the stored count and EndArrayTransfer must follow.
  bool BeginArrayTransfer(const char* name, const char* typeName, int32_t& size);
  void EndArrayTransfer();

  void DeclareVersion(int32_t version) { m_Fields.back().declaredVersion = version; }
  bool StoredVersionIsCurrent() const { return m_Fields.back().node->version == m_Fields.back().declaredVersion; }
  bool StoredVersionIs(int32_t version) const { return m_Fields.back().node->version == version; }
  bool StoredVersionAtMost(int32_t version) const { return m_Fields.back().node->version <= version; }
  void OverrideCurrentTypeName(const char* typeName) { m_Fields.back().requestedType = typeName; }

  // The stored node and position of the field opened last.
  const TypeTree& GetActiveStoredNode() const { return *m_Fields.back().node; }
  size_t GetActivePosition() const { return m_Fields.back().position; }

  template<class T>
  void Transfer(T& data, const char* name, TransferMetaFlags metaFlags = kNoTransferFlags)
  {
    TransferWithTypeString(data, name, SerializeTraits<T>::GetTypeString(), metaFlags);
  }
  template<class T>
  void TransferWithTypeString(T& data, const char* name, const char* typeName, TransferMetaFlags = kNoTransferFlags)
  {
    ConversionFunction converter = nullptr;
    const int32_t found = BeginTransfer(name, typeName, &converter);
    if (found == kNotFound)
      return;
    if (found > 0)
      SerializeTraits<T>::Transfer(data, *this);
    else if (converter != nullptr && ConverterFits<T>(typeName))
      converter(&data, *this);
    EndTransfer();
  }

  // A basic value at the open field's position.
  template<class T>
  void TransferBasicData(T& data) { ReadStoredValue(data, m_Fields.back().position); }

  // The stored value of the open field, read as T (bool as its byte).
  template<class T>
  void ReadStoredValue(T& data, size_t position)
  {
    if (IsCorrupted())
      return;
    // A value the stored layout places outside the object is not read: the
    // field keeps its value and the reader reports the object as corrupted.
    if (position < m_BasePosition || position > m_End || m_End - position < sizeof(T))
    {
      m_Cache.CheckRange(position, sizeof(T));
      return;
    }
    m_Cache.SetPosition(position);
    if constexpr (std::is_same_v<T, bool>)
      m_Cache.ReadBool(data);
    else
    {
      m_Cache.Read(&data, sizeof(T));
      if (ConvertEndianess())
        SwapEndianBytes(data);
    }
  }

  // The fields m_FileID and m_PathID by name; absent ones read as 0.
  void TransferReference(int32_t& instanceID);

  template<class Container>
  void TransferSTLStyleArray(Container& data, TransferMetaFlags = kNoTransferFlags)
  {
    typedef typename Container::value_type Element;
    int32_t size = int32_t(data.size());
    if (!BeginArrayTransfer("Array", "Array", size))
      return;
    data.resize(size_t(size));
    if (size != 0)
      TransferArrayElements(data.size(), [&](size_t i) -> Element& { return data[i]; }, &data[0]);
    EndArrayTransfer();
  }

  template<class Container>
  void TransferSTLStyleMap(Container& data, TransferMetaFlags = kNoTransferFlags)
  {
    typedef typename NonConstContainerValueType<typename Container::value_type>::type Element;
    int32_t size = int32_t(data.size());
    if (!BeginArrayTransfer("Array", "Array", size))
      return;
    const STLAllocator<Element> label(kMemSerialization);
    std::vector<Element, STLAllocator<Element>> elements(label);
    elements.resize(size_t(size));
    if (size != 0)
      TransferArrayElements(elements.size(), [&](size_t i) -> Element& { return elements[i]; }, static_cast<Element*>(nullptr));
    data.clear();
    for (const Element& element : elements)
      data.insert(element);
    EndArrayTransfer();
  }

  // A raw blob: its stored length (0 when absent), then its bytes.
  void TransferTypeless(uint32_t* byteSize, const char* name, TransferMetaFlags = kNoTransferFlags);
  void TransferTypelessData(uint32_t byteSize, void* destination);

  template<class T>
  void TransferRoot(T& object)
  {
    BeginTransfer("Base", T::GetClassStringStatic(), nullptr);
    object.Transfer(*this);
    EndTransfer();
  }

  // For tests and diagnostics: how many field cursors are open.
  size_t GetOpenFieldCount() const { return m_Fields.size(); }

private:
  struct FieldCursor
  {
    const TypeTree* node;
    const char* requestedType;
    size_t position;
    int32_t declaredVersion;
    size_t cachedPosition;
    TypeTree::TypeTreeList::const_iterator cachedChild;
    // The array cursor that indexes this node's elements, -1 for none.
    int32_t arrayCursor;
  };
  struct ArrayCursor
  {
    int32_t nextIndex;
    int32_t cachedIndex;
    size_t cachedPosition;
  };

  template<class T>
  static bool ConverterFits(const char* typeName)
  {
    if constexpr (SerializeTraits<T>::kIsBasic)
      return BasicTypeWidth(typeName) == sizeof(T);
    else
      return true;
  }
  // The width of a basic type named by the type tree, 0 for other names.
  static size_t BasicTypeWidth(std::string_view typeName);

  // Reads count elements, each as "data".
  template<class Element, class At>
  void TransferArrayElements(size_t count, At at, Element* contiguous)
  {
    const int32_t found = BeginTransfer("data", SerializeTraits<Element>::GetTypeString(), nullptr);
    ArrayCursor& arrayCursor = m_Arrays.back();
    arrayCursor.nextIndex = 0;
    if (found == kFastPathMatchesType)
    {
      FieldCursor& element = m_Fields.back();
      const size_t dataStart = element.position;
      const int32_t stride = element.node->byteSize;
      if constexpr (BulkTransferable<Element>::value)
      {
        // Stored exactly as the running code lays the element out: one copy.
        if (contiguous != nullptr && size_t(stride) == sizeof(Element) && StoredElementMatches<Element>(*element.node))
        {
          ReadBulk(contiguous, count, dataStart);
          EndTransfer();
          return;
        }
      }
      for (size_t i = 0; i < count; ++i)
      {
        FieldCursor& cursor = m_Fields.back();
        cursor.position = cursor.cachedPosition = Advance(dataStart, int64_t(i) * stride);
        cursor.cachedChild = cursor.node->children.begin();
        m_Arrays.back().nextIndex = int32_t(i + 1);
        SerializeTraits<Element>::Transfer(at(i), *this);
      }
      EndTransfer();
      return;
    }
    if (found != kNotFound)
      EndTransfer();
    for (size_t i = 0; i < count; ++i)
      Transfer(at(i), "data");
  }

  template<class Element>
  static bool StoredElementMatches(const TypeTree& stored)
  {
    if constexpr (SerializeTraits<Element>::kIsBasic)
      return stored.typeName == SerializeTraits<Element>::GetTypeString();
    else
    {
      // The element's own tree, made once per type.
      static const TypeTree current = [] {
        TypeTree tree;
        TypeTreeTransfer transfer(tree, kNoTransferInstructionFlags, nullptr, 0);
        Element element{};
        transfer.Transfer(element, "data");
        return tree;
      }();
      return TypeTree::Equals(stored, current);
    }
  }

  template<class Element>
  void ReadBulk(Element* elements, size_t count, size_t position)
  {
    m_Cache.SetPosition(position);
    m_Cache.ReadLarge(elements, count * sizeof(Element));
    if constexpr (BulkTransferable<Element>::kSwapWordSize > 1)
    {
      if (ConvertEndianess())
        SwapBulkElements(elements, count);
    }
  }

  // How far a stored node reaches from position.
  size_t SkipNode(const TypeTree& node, size_t position);
  // position + bytes, when that stays inside the object. A move past its end
  // or backwards marks the object corrupted and gives its end.
  size_t Advance(size_t position, int64_t bytes);
  bool IsCorrupted() const { return m_Corrupted || m_Cache.IsOutOfBounds(); }
  void MarkCorrupted();
  bool IsOldNameOf(const char* requestedType, const char* name, const LabeledString& storedName) const;
  size_t BytesLeftFrom(size_t position) const { return position < m_End ? m_End - position : 0; }
  void PushField(const TypeTree& node, const char* requestedType, size_t position);

  CacheWrapReader m_Cache;
  const TypeTree* m_StoredRoot;
  size_t m_BasePosition;
  size_t m_End;
  // Set once the object is reported corrupted; no field is read after that.
  bool m_Corrupted;
  std::vector<FieldCursor, STLAllocator<FieldCursor>> m_Fields;
  std::vector<ArrayCursor, STLAllocator<ArrayCursor>> m_Arrays;
};

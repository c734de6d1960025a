#pragma once
// SerializeTraits<T>: how a value of type T crosses every visitor. The
// visitors ask the traits for the type name of T's node, whether T is a basic
// value (read and written whole, with its bytes reversed in a swapped
// stream), extra meta flags of its node, whether it is padded when it is an
// array element, the least number of bytes it takes in a stream (to refuse
// hostile counts) and how to walk its members.
//
// Composites describe themselves: a struct with members
//   static const char* GetTypeString ();          // its node's type name
//   template<class TransferFunction> void Transfer (TransferFunction&);
// needs no specialisation here (BRIMO_DECLARE_SERIALIZE writes the first).

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferBase.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/dynamic_array.h"

// Inside a serialized struct: names its node's type.
#define BRIMO_DECLARE_SERIALIZE(TYPENAME) \
  static const char* GetTypeString() { return #TYPENAME; }

// Composites with a Transfer member.
template<class T>
struct SerializeTraits
{
  typedef T value_type;
  static const char* GetTypeString() { return T::GetTypeString(); }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = true;
  // A composite of unknown shape takes at least one byte.
  static constexpr size_t kMinStreamedSize = 1;
  template<class TransferFunction>
  static void Transfer(T& data, TransferFunction& transfer) { data.Transfer(transfer); }
};

// Basic values: read and written whole.
template<class T, const char* (*kName)()>
struct SerializeTraitsBasic
{
  typedef T value_type;
  static const char* GetTypeString() { return kName(); }
  static constexpr bool kIsBasic = true;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = false;
  static constexpr size_t kMinStreamedSize = sizeof(T);
  template<class TransferFunction>
  static void Transfer(T& data, TransferFunction& transfer) { transfer.TransferBasicData(data); }
};

namespace SerializeTypeNames
{
  inline const char* Bool() { return "bool"; }
  inline const char* Char() { return "char"; }
  inline const char* UInt8() { return "UInt8"; }
  inline const char* SInt8() { return "SInt8"; }
  inline const char* UInt16() { return "UInt16"; }
  inline const char* SInt16() { return "SInt16"; }
  inline const char* Int() { return "int"; }
  inline const char* UnsignedInt() { return "unsigned int"; }
  inline const char* UInt64() { return "UInt64"; }
  inline const char* SInt64() { return "SInt64"; }
  inline const char* Float() { return "float"; }
  inline const char* Double() { return "double"; }
}

// int32_t is "int" and uint32_t "unsigned int"; fields stored as "SInt32" or
// "UInt32" name their type with TransferWithTypeString.
template<> struct SerializeTraits<bool> : SerializeTraitsBasic<bool, SerializeTypeNames::Bool> {};
template<> struct SerializeTraits<char> : SerializeTraitsBasic<char, SerializeTypeNames::Char> {};
template<> struct SerializeTraits<uint8_t> : SerializeTraitsBasic<uint8_t, SerializeTypeNames::UInt8> {};
template<> struct SerializeTraits<int8_t> : SerializeTraitsBasic<int8_t, SerializeTypeNames::SInt8> {};
template<> struct SerializeTraits<uint16_t> : SerializeTraitsBasic<uint16_t, SerializeTypeNames::UInt16> {};
template<> struct SerializeTraits<int16_t> : SerializeTraitsBasic<int16_t, SerializeTypeNames::SInt16> {};
template<> struct SerializeTraits<int32_t> : SerializeTraitsBasic<int32_t, SerializeTypeNames::Int> {};
template<> struct SerializeTraits<uint32_t> : SerializeTraitsBasic<uint32_t, SerializeTypeNames::UnsignedInt> {};
template<> struct SerializeTraits<uint64_t> : SerializeTraitsBasic<uint64_t, SerializeTypeNames::UInt64> {};
template<> struct SerializeTraits<int64_t> : SerializeTraitsBasic<int64_t, SerializeTypeNames::SInt64> {};
template<> struct SerializeTraits<float> : SerializeTraitsBasic<float, SerializeTypeNames::Float> {};
template<> struct SerializeTraits<double> : SerializeTraitsBasic<double, SerializeTypeNames::Double> {};

// A value stored as "UInt32" where code cannot name the type itself: array
// elements and map values (a plain uint32_t would be "unsigned int").
struct StoredUInt32
{
  uint32_t value = 0;
  StoredUInt32() = default;
  StoredUInt32(uint32_t v) : value(v) {}
  operator uint32_t() const { return value; }
};

namespace SerializeTypeNames
{
inline const char* UInt32() { return "UInt32"; }
}

template<>
struct SerializeTraits<StoredUInt32> : SerializeTraitsBasic<StoredUInt32, SerializeTypeNames::UInt32>
{
  template<class TransferFunction>
  static void Transfer(StoredUInt32& data, TransferFunction& transfer) { transfer.TransferBasicData(data.value); }
};

// Arrays: a node of the container's type holding "Array" ("size", "data").
template<class Container, const char* (*kName)(), TransferMetaFlags kArrayMeta = 0, bool kPadded = false>
struct SerializeTraitsArray
{
  typedef Container value_type;
  typedef typename Container::value_type element_type;
  static const char* GetTypeString() { return kName(); }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  // Strings and byte arrays are padded to 4 where generic code transfers
  // them (array elements, pair members); class code aligns its own fields.
  static constexpr bool kAlignAfter = kPadded;
  static constexpr bool kMightContainPPtr = SerializeTraits<element_type>::kMightContainPPtr;
  static constexpr size_t kMinStreamedSize = 4;
  template<class TransferFunction>
  static void Transfer(Container& data, TransferFunction& transfer) { transfer.TransferSTLStyleArray(data, kArrayMeta); }
};

namespace SerializeTypeNames
{
  inline const char* String() { return "string"; }
  inline const char* Vector() { return "vector"; }
  inline const char* Map() { return "map"; }
  inline const char* Set() { return "set"; }
  inline const char* Pair() { return "pair"; }
}

template<class Traits, class Alloc>
struct SerializeTraits<std::basic_string<char, Traits, Alloc>>
  : SerializeTraitsArray<std::basic_string<char, Traits, Alloc>, SerializeTypeNames::String, kMetaPlainData, true> {};

template<class T, class Alloc>
struct SerializeTraits<std::vector<T, Alloc>>
  : SerializeTraitsArray<std::vector<T, Alloc>, SerializeTypeNames::Vector, 0, sizeof(T) == 1 && SerializeTraits<T>::kIsBasic> {};

template<class T>
struct SerializeTraits<dynamic_array<T>>
  : SerializeTraitsArray<dynamic_array<T>, SerializeTypeNames::Vector, 0, sizeof(T) == 1 && SerializeTraits<T>::kIsBasic> {};

// Maps and sets are arrays whose elements ("pair" for maps) are inserted.
template<class Container, const char* (*kName)()>
struct SerializeTraitsMap
{
  typedef Container value_type;
  static const char* GetTypeString() { return kName(); }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = true;
  static constexpr size_t kMinStreamedSize = 4;
  template<class TransferFunction>
  static void Transfer(Container& data, TransferFunction& transfer) { transfer.TransferSTLStyleMap(data, 0); }
};

template<class K, class V, class C, class A>
struct SerializeTraits<std::map<K, V, C, A>> : SerializeTraitsMap<std::map<K, V, C, A>, SerializeTypeNames::Map> {};
template<class K, class V, class C, class A>
struct SerializeTraits<std::multimap<K, V, C, A>> : SerializeTraitsMap<std::multimap<K, V, C, A>, SerializeTypeNames::Map> {};
template<class K, class C, class A>
struct SerializeTraits<std::set<K, C, A>> : SerializeTraitsMap<std::set<K, C, A>, SerializeTypeNames::Set> {};

// Inserting into a map or set wants a mutable element to read into.
template<class T> struct NonConstContainerValueType { typedef T type; };
template<class K, class V> struct NonConstContainerValueType<std::pair<const K, V>> { typedef std::pair<K, V> type; };

template<class First, class Second>
struct SerializeTraits<std::pair<First, Second>>
{
  typedef std::pair<First, Second> value_type;
  static const char* GetTypeString() { return SerializeTypeNames::Pair(); }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = SerializeTraits<First>::kMightContainPPtr || SerializeTraits<Second>::kMightContainPPtr;
  static constexpr size_t kMinStreamedSize = SerializeTraits<First>::kMinStreamedSize + SerializeTraits<Second>::kMinStreamedSize;
  template<class TransferFunction>
  static void Transfer(value_type& data, TransferFunction& transfer)
  {
    transfer.Transfer(data.first, "first");
    if constexpr (SerializeTraits<First>::kAlignAfter)
      transfer.Align();
    transfer.Transfer(data.second, "second");
    if constexpr (SerializeTraits<Second>::kAlignAfter)
      transfer.Align();
  }
};

// --- Object references -------------------------------------------------------

// "PPtr<ClassName>", built once per class and kept for the process's life.
template<class T>
const char* GetPPtrTypeString()
{
  static const std::string name = std::string("PPtr<") + T::GetClassStringStatic() + ">";
  return name.c_str();
}

template<class T>
struct SerializeTraits<PPtr<T>>
{
  typedef PPtr<T> value_type;
  static const char* GetTypeString() { return GetPPtrTypeString<T>(); }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = 0;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = true;
  static constexpr size_t kMinStreamedSize = 8;
  template<class TransferFunction>
  static void Transfer(PPtr<T>& data, TransferFunction& transfer)
  {
    int32_t instanceID = data.GetInstanceID();
    transfer.TransferReference(instanceID);
    data.SetInstanceID(instanceID);
  }
};

// --- Math value types --------------------------------------------------------

template<class T, const char* (*kName)(), size_t kStreamedSize, TransferMetaFlags kMeta>
struct SerializeTraitsValueType
{
  typedef T value_type;
  static const char* GetTypeString() { return kName(); }
  static constexpr bool kIsBasic = false;
  static constexpr TransferMetaFlags kNodeMetaFlags = kMeta;
  static constexpr bool kAlignAfter = false;
  static constexpr bool kMightContainPPtr = false;
  static constexpr size_t kMinStreamedSize = kStreamedSize;
  template<class TransferFunction>
  static void Transfer(T& data, TransferFunction& transfer) { data.Transfer(transfer); }
};

namespace SerializeTypeNames
{
  inline const char* Vector2f() { return "Vector2f"; }
  inline const char* Vector3f() { return "Vector3f"; }
  inline const char* Vector4f() { return "Vector4f"; }
  inline const char* Quaternionf() { return "Quaternionf"; }
  inline const char* ColorRGBA() { return "ColorRGBA"; }
  inline const char* Rectf() { return "Rectf"; }
  inline const char* AABB() { return "AABB"; }
  inline const char* Matrix4x4f() { return "Matrix4x4f"; }
}

template<> struct SerializeTraits<Vector2f> : SerializeTraitsValueType<Vector2f, SerializeTypeNames::Vector2f, 8, kMetaValueTypeNode> {};
template<> struct SerializeTraits<Vector3f> : SerializeTraitsValueType<Vector3f, SerializeTypeNames::Vector3f, 12, kMetaValueTypeNode> {};
template<> struct SerializeTraits<Vector4f> : SerializeTraitsValueType<Vector4f, SerializeTypeNames::Vector4f, 16, 0> {};
template<> struct SerializeTraits<Quaternionf> : SerializeTraitsValueType<Quaternionf, SerializeTypeNames::Quaternionf, 16, kMetaValueTypeNode> {};
template<> struct SerializeTraits<ColorRGBAf> : SerializeTraitsValueType<ColorRGBAf, SerializeTypeNames::ColorRGBA, 16, kMetaValueTypeNode> {};
template<> struct SerializeTraits<ColorRGBA32> : SerializeTraitsValueType<ColorRGBA32, SerializeTypeNames::ColorRGBA, 4, 0> {};
template<> struct SerializeTraits<Rectf> : SerializeTraitsValueType<Rectf, SerializeTypeNames::Rectf, 16, 0> {};
template<> struct SerializeTraits<AABB> : SerializeTraitsValueType<AABB, SerializeTypeNames::AABB, 24, 0> {};
template<> struct SerializeTraits<Matrix4x4f> : SerializeTraitsValueType<Matrix4x4f, SerializeTypeNames::Matrix4x4f, 64, 0> {};

// Whether an array of T may be copied in one block: its elements are basic
// values, or records of 32-bit words without padding (Vector3f and its
// kin). In a swapped stream each word of kSwapWordSize bytes is then reversed
// in place.
template<class T>
struct BulkTransferable
{
  static constexpr bool value = SerializeTraits<T>::kIsBasic && !std::is_same_v<T, bool>;
  static constexpr size_t kSwapWordSize = sizeof(T);
};
// Records of floats whose stream order is their memory order. (A matrix is
// not one: it is streamed row by row but held column by column.)
template<class T, size_t kFloats>
struct BulkTransferableFloats
{
  static_assert(sizeof(T) == kFloats * sizeof(float), "floats without padding");
  static constexpr bool value = true;
  static constexpr size_t kSwapWordSize = 4;
};
template<> struct BulkTransferable<Vector2f> : BulkTransferableFloats<Vector2f, 2> {};
template<> struct BulkTransferable<Vector3f> : BulkTransferableFloats<Vector3f, 3> {};
template<> struct BulkTransferable<Vector4f> : BulkTransferableFloats<Vector4f, 4> {};
template<> struct BulkTransferable<Quaternionf> : BulkTransferableFloats<Quaternionf, 4> {};
template<> struct BulkTransferable<ColorRGBAf> : BulkTransferableFloats<ColorRGBAf, 4> {};

// Reverses each word of count bulk-copied elements (a swapped stream).
template<class Element>
void SwapBulkElements(Element* elements, size_t count)
{
  constexpr size_t kWord = BulkTransferable<Element>::kSwapWordSize;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(elements);
  const size_t words = count * sizeof(Element) / kWord;
  for (size_t i = 0; i < words; ++i)
  {
    if constexpr (kWord == 2)
      SwapEndianBytes(*reinterpret_cast<uint16_t*>(bytes + i * 2));
    else if constexpr (kWord == 4)
      SwapEndianBytes(*reinterpret_cast<uint32_t*>(bytes + i * 4));
    else if constexpr (kWord == 8)
      SwapEndianBytes(*reinterpret_cast<uint64_t*>(bytes + i * 8));
  }
}

// Containers whose elements lie in one run of memory.
template<class Container>
struct IsContiguousBulkArray
{
  static constexpr bool value = false;
};
template<class T, class A>
struct IsContiguousBulkArray<std::vector<T, A>>
{
  static constexpr bool value = BulkTransferable<T>::value;
};
template<class T>
struct IsContiguousBulkArray<dynamic_array<T>>
{
  static constexpr bool value = BulkTransferable<T>::value;
};
template<class Traits, class A>
struct IsContiguousBulkArray<std::basic_string<char, Traits, A>>
{
  static constexpr bool value = true;
};

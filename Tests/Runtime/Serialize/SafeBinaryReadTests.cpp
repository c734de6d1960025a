// Reading data whose stored layout differs from the running code's.
#include <gtest/gtest.h>

#include <limits>
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/EveryKindOfField.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// One field of a chosen type name, for the conversion table.
template<class T>
struct OneField
{
  static const char* GetClassStringStatic() { return "OneField"; }
  T value{};
  const char* typeName;
  explicit OneField(const char* type, T v = T()) : value(v), typeName(type) {}
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.TransferWithTypeString(value, "value", typeName); }
};

// Writes stored under storedType, then reads it into a field that holds initial and asks for
// requestedType. Without a conversion between the two the field is left alone and initial comes
// back, so callers pick an initial value that differs from the converted one.
template<class Stored, class Requested>
Requested ReadAs(const char* storedType, Stored stored, const char* requestedType, Requested initial, bool swapped)
{
  OneField<Stored> from(storedType, stored);
  OneField<Requested> to(requestedType, initial);
  SafeReadAs(from, to, swapped);
  return to.value;
}

TEST(SafeBinaryRead, ConvertsBetweenBasicTypes)
{
  for (bool swapped : { false, true })
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    // The stored type decides how the value is extended: SInt16 -2 becomes 0xFFFFFFFFFFFFFFFE,
    // while the same 16 bits stored as UInt16 stay 65534.
    EXPECT_EQ((ReadAs<int16_t, uint64_t>("SInt16", -2, "UInt64", 0, swapped)), std::numeric_limits<uint64_t>::max() - 1);
    EXPECT_EQ((ReadAs<uint16_t, uint64_t>("UInt16", 0xFFFE, "UInt64", 0, swapped)), 65534u);
    // A stored bool is taken as its raw byte, so 2 stays 2; only a bool target turns a non-zero
    // value into true.
    EXPECT_EQ((ReadAs<uint8_t, uint8_t>("bool", 2, "UInt8", 0, swapped)), 2);
    EXPECT_EQ((ReadAs<uint8_t, uint32_t>("bool", 2, "UInt32", 0, swapped)), 2u);
    EXPECT_EQ((ReadAs<uint8_t, bool>("UInt8", 2, "bool", false, swapped)), true);
    // Narrowing keeps the low bits: -1 becomes 0xFFFF, and 0x1234 below becomes 0x34.
    EXPECT_EQ((ReadAs<int32_t, uint16_t>("int", -1, "UInt16", 0, swapped)), 0xFFFF);
    EXPECT_EQ((ReadAs<uint64_t, uint8_t>("UInt64", 0x1234, "UInt8", 0, swapped)), 0x34);
    EXPECT_EQ((ReadAs<int8_t, int32_t>("SInt8", -5, "SInt32", 0, swapped)), -5);
    EXPECT_EQ((ReadAs<uint32_t, int32_t>("UInt32", 0xFFFFFFFF, "unsigned int", 0, swapped)), -1);
    // A char counts as signed here, so -1 fills all 64 bits.
    EXPECT_EQ((ReadAs<char, uint64_t>("char", char(-1), "UInt64", 0, swapped)), std::numeric_limits<uint64_t>::max());
    EXPECT_EQ((ReadAs<float, double>("float", 0.1f, "double", 0, swapped)), double(0.1f));
    EXPECT_EQ((ReadAs<double, float>("double", 0.1, "float", 0, swapped)), 0.1f);
    // No converter: the field keeps its value.
    EXPECT_EQ((ReadAs<int32_t, float>("int", 7, "float", 2.5f, swapped)), 2.5f);
    EXPECT_EQ((ReadAs<float, int32_t>("float", 7.0f, "int", 3, swapped)), 3);
  }
}

// The identity layout through the safe read: every kind of field.
EveryKindOfField MakeEveryKind()
{
  EveryKindOfField v;
  v.m_Bool = true;
  v.m_Short = -300;
  // Eight different bytes, so a missing or partial swap cannot give the same number.
  v.m_Wide = 0x0102030405060708ull;
  v.m_Name = "name";
  v.m_Floats = { 1.0f, -2.5f, 3.25f };
  v.m_Strings = { LabeledString("one"), LabeledString(""), LabeledString("three!") };
  v.m_Points = { Vector3f(1, 2, 3), Vector3f(4, 5, 6) };
  v.m_Bytes = { 9, 8, 7, 6, 5 };
  v.m_Ref = PPtr<Object>::FromInstanceID(-20);
  v.m_Refs = { PPtr<Object>::FromInstanceID(2), PPtr<Object>::FromInstanceID(-4) };
  v.m_Color = ColorRGBA32(1, 2, 3, 4);
  v.m_Rect = Rectf(1, 2, 3, 4);
  v.m_Offset = Vector2f(-1, 0.5f);
  v.m_Map = { { LabeledString("b"), 2 }, { LabeledString("a"), 1 } };
  // The empty inner list checks that the reader goes on to the third list from the right place.
  v.m_Nested = { { 1, -2 }, {}, { 3 } };
  v.m_Blob = { 0xAB, 0xCD, 0xEF };
  return v;
}

TEST(SafeBinaryRead, ReadsEveryKindOfFieldInBothByteOrdersAcrossBlocks)
{
  // Blocks of 8 bytes make longer values, such as a Vector3f of 12 bytes, straddle a block
  // boundary; both byte orders are read with both block sizes.
  for (bool swapped : { false, true })
    for (size_t blockSize : { size_t(4096), size_t(8) })
    {
      SCOPED_TRACE(testing::Message() << (swapped ? "swapped " : "native ") << blockSize);
      EveryKindOfField stored = MakeEveryKind();
      EveryKindOfField read;
      SafeReadAs(stored, read, swapped, blockSize);
      EXPECT_EQ(read.m_Bool, stored.m_Bool);
      EXPECT_EQ(read.m_Short, stored.m_Short);
      EXPECT_EQ(read.m_Wide, stored.m_Wide);
      EXPECT_EQ(read.m_Name, stored.m_Name);
      EXPECT_EQ(read.m_Floats, stored.m_Floats);
      EXPECT_EQ(read.m_Strings, stored.m_Strings);
      EXPECT_EQ(read.m_Points, stored.m_Points);
      EXPECT_EQ(read.m_Bytes, stored.m_Bytes);
      EXPECT_EQ(read.m_Ref, stored.m_Ref);
      EXPECT_EQ(read.m_Refs, stored.m_Refs);
      EXPECT_EQ(read.m_Color, stored.m_Color);
      EXPECT_EQ(read.m_Rect, stored.m_Rect);
      EXPECT_EQ(read.m_Offset, stored.m_Offset);
      EXPECT_EQ(read.m_Map, stored.m_Map);
      EXPECT_EQ(read.m_Nested, stored.m_Nested);
      EXPECT_EQ(read.m_Blob, stored.m_Blob);
    }
}

// Version 1 of a class and the current version 2: a field renamed, fields
// reordered, one field gone, one added, one widened, a point grown to 3D.
struct RenderSettingsV1
{
  static const char* GetClassStringStatic() { return "RenderSettings"; }
  LabeledString m_Label = "label";
  int16_t m_Count = -2;
  Vector3f m_Ambient = Vector3f(0.5f, 0.25f, 0.125f);
  // Its length depends on its contents, so the fields behind it can be found only by stepping over
  // the stored strings.
  std::vector<LabeledString> m_Dropped = { "x", "yy" };
  Vector3f m_Offset = Vector3f(1, 2, 3);
  float m_Fog = 0.75f;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Label, "m_Label");
    transfer.Align();
    transfer.Transfer(m_Count, "m_Count");
    transfer.Align();
    transfer.Transfer(m_Ambient, "m_Ambient");
    transfer.Transfer(m_Dropped, "m_Dropped");
    transfer.Transfer(m_Offset, "m_Offset");
    transfer.Transfer(m_Fog, "m_Fog");
  }
};

struct RenderSettingsV2
{
  static const char* GetClassStringStatic() { return "RenderSettings"; }
  float m_Fog = 0;
  // The stored vector has three components, so the 9 in w must survive the read.
  Vector4f m_AmbientLight = Vector4f(0, 0, 0, 9);
  uint64_t m_Count = 0;
  int32_t m_Added = 42;
  Vector2f m_Offset = Vector2f(0, 0);
  LabeledString m_Label;
  bool storedVersionWasOne = false;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // Version 1 declares no version and is expected to count as 1. The declaration comes first
    // because the queries below compare the stored version with the current one.
    transfer.DeclareVersion(2);
    // Not serialized: it records whether three queries agree that the data is of version 1.
    storedVersionWasOne = transfer.StoredVersionIs(1) && !transfer.StoredVersionIsCurrent() && transfer.StoredVersionAtMost(1);
    transfer.Transfer(m_Fog, "m_Fog");
    transfer.Transfer(m_AmbientLight, "m_AmbientLight");
    transfer.Transfer(m_Count, "m_Count");
    transfer.Transfer(m_Added, "m_Added");
    transfer.Transfer(m_Offset, "m_Offset");
    transfer.Transfer(m_Label, "m_Label");
    transfer.Align();
  }
};

TEST(SafeBinaryRead, FindsRenamedAndReorderedFieldsAndSkipsUnknownOnes)
{
  RegisterOldFieldName("RenderSettings", "m_Ambient", "m_AmbientLight");
  for (bool swapped : { false, true })
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    RenderSettingsV1 stored;
    RenderSettingsV2 read;
    // Blocks of 12 bytes are smaller than the object, and version 2 asks for the last stored field
    // first, so the reader must move forwards and back between blocks.
    SafeReadAs(stored, read, swapped, 12);
    EXPECT_EQ(read.m_Fog, 0.75f);
    EXPECT_EQ(read.m_AmbientLight, Vector4f(0.5f, 0.25f, 0.125f, 9));
    EXPECT_EQ(read.m_Count, std::numeric_limits<uint64_t>::max() - 1);
    EXPECT_EQ(read.m_Added, 42);
    EXPECT_EQ(read.m_Offset, Vector2f(1, 2));
    EXPECT_EQ(read.m_Label, "label");
    EXPECT_TRUE(read.storedVersionWasOne);
  }
}

TEST(SafeBinaryRead, ConvertsArrayElementsOneByOne)
{
  OneField<std::vector<int16_t>> stored("vector", { -1, 2, -3 });
  OneField<std::vector<int32_t>> read("vector");
  for (bool swapped : { false, true })
  {
    // Elements grow from two bytes to four, so the array cannot be copied as a whole. The second
    // round reads into the list filled by the first and still expects three elements: a read
    // replaces the contents and does not append.
    SafeReadAs(stored, read, swapped);
    EXPECT_EQ(read.value, std::vector<int32_t>({ -1, 2, -3 }));
  }
  // Fixed-size elements of a compatible type: each read member by member.
  OneField<std::vector<Vector3f>> points("vector", { Vector3f(1, 2, 3), Vector3f(4, 5, 6) });
  OneField<std::vector<Vector2f>> flat("vector");
  for (bool swapped : { false, true })
  {
    // A stored point takes 12 bytes but its target only 8: after x and y the reader must step over
    // z, or the second point would start at the 3. Blocks of 8 bytes also split the points.
    SafeReadAs(points, flat, swapped, 8);
    EXPECT_EQ(flat.value, std::vector<Vector2f>({ Vector2f(1, 2), Vector2f(4, 5) }));
  }
}

TEST(SafeBinaryRead, AMismatchedRootIsReportedOnceAndStillRead)
{
  LogCapture log;
  OneField<int32_t> stored("int", 5);
  TypeTree tree = GenerateTree(stored);
  // Only the root's name in the tree is changed; the bytes still fit the tree, so the value can be
  // read.
  tree.fieldName = "NotBase";
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(stored);
  BlockedBytes blocks(bytes);
  SafeBinaryRead reader;
  // The reader is driven by hand to pass in the altered tree: InitRead gives it the bytes and the
  // tree, TransferRoot fills the object, and EndRead closes the read and returns the position
  // reached.
  reader.InitRead(blocks.Reader(), 0, bytes.size(), tree);
  OneField<int32_t> read("int");
  reader.TransferRoot(read);
  EXPECT_EQ(reader.EndRead(), bytes.size());
  EXPECT_EQ(read.value, 5);
  EXPECT_EQ(CountMessagesContaining(log.Take(), "name != m_OldBaseType->m_Name"), 1u);
}

// Counts the largest single allocation a container asks for.
template<class T>
struct RecordingAllocator
{
  typedef T value_type;
  // One maximum per element type, shared by all containers using it, so it must be reset before a
  // read that is to be measured.
  static inline size_t largest = 0;
  RecordingAllocator() = default;
  template<class U>
  RecordingAllocator(const RecordingAllocator<U>&) {}
  T* allocate(size_t n)
  {
    // Recorded before the allocation, so a request counts even if it then fails.
    largest = std::max(largest, n * sizeof(T));
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) { std::allocator<T>().deallocate(p, n); }
  friend bool operator==(const RecordingAllocator&, const RecordingAllocator&) { return true; }
};

// A list, a text and a plain number behind them. Both containers report how much memory they ask
// for, which shows whether a stored count was used as a size before it was checked.
struct Hostile
{
  static const char* GetClassStringStatic() { return "Hostile"; }
  std::vector<uint64_t, RecordingAllocator<uint64_t>> m_Values;
  std::basic_string<char, std::char_traits<char>, RecordingAllocator<char>> m_Text;
  int32_t m_After = 0;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Values, "m_Values");
    transfer.Transfer(m_Text, "m_Text");
    transfer.Align();
    transfer.Transfer(m_After, "m_After");
  }
};

TEST(SafeBinaryRead, RefusesHostileCountsWithoutSizingAnythingFromThem)
{
  Hostile stored;
  stored.m_Values = { 1, 2 };
  stored.m_Text = "abc";
  stored.m_After = 7;
  const TypeTree tree = GenerateTree(stored);
  const std::vector<uint8_t> good = WriteStream<StreamWriteTransfer>(stored);
  // Layout: count at 0, 16 bytes of values, length at 20, text, padding, m_After at 28.
  struct Case
  {
    size_t patchAt;
    int32_t value;
  };
  // A count can be wrong without being huge: 4 values of 8 bytes need bytes 4 to 36, but the
  // object ends at 32.
  for (const Case& c : { Case{ 0, -1 }, Case{ 0, 0x7FFFFFFF }, Case{ 0, 4 }, Case{ 20, -7 }, Case{ 20, 0x40000000 } })
  {
    SCOPED_TRACE(testing::Message() << c.patchAt << " " << c.value);
    std::vector<uint8_t> bytes = good;
    memcpy(bytes.data() + c.patchAt, &c.value, 4);
    LogCapture log;
    BlockedBytes blocks(bytes);
    SafeBinaryRead reader;
    reader.InitRead(blocks.Reader(), 0, bytes.size(), tree);
    Hostile read;
    read.m_Values.push_back(5);
    read.m_Text = "old";
    // Reset after the two lines above, whose own allocations must not count.
    RecordingAllocator<char>::largest = 0;
    RecordingAllocator<uint64_t>::largest = 0;
    reader.TransferRoot(read);
    reader.EndRead();
    // 64 bytes leave room for the sound sizes but not for what the huge counts would ask for.
    EXPECT_LE(RecordingAllocator<uint64_t>::largest, 64u);
    EXPECT_LE(RecordingAllocator<char>::largest, 64u);
    // The refused field keeps what it held before: one value, or the old text.
    if (c.patchAt == 0)
      EXPECT_EQ(read.m_Values.size(), 1u);
    else
      EXPECT_EQ(read.m_Text, "old");
    EXPECT_GE(log.Take().size(), 1u);
  }
}

TEST(SafeBinaryRead, ReferencesAreReadByFieldNameAndConverted)
{
  OneField<PPtr<Object>> stored("PPtr<Object>", PPtr<Object>::FromInstanceID(8));
  OneField<PPtr<Object>> read("PPtr<Object>");
  SafeReadAs(stored, read);
  EXPECT_EQ(read.value.GetInstanceID(), 8);

  // A reference to a script class reads any stored reference.
  OneField<PPtr<Object>> script("PPtr<$MyScript>");
  SafeReadAs(stored, script);
  EXPECT_EQ(script.value.GetInstanceID(), 8);
}
}

// --- Hostile trees and counts ----------------------------------------------------
//
// Each object lies at kObjectStart of its cache, after the bytes of an object
// before it, and is read with 4-byte blocks (every step to another word locks
// a block, so the lock count bounds the work done) and with one big block
// (where the bytes before the object are pinned with it).

namespace
{
constexpr size_t kObjectStart = 32;

// Two numbers before a list and two after it, so the fields that were filled show where a read
// stopped.
struct Fields
{
  static const char* GetClassStringStatic() { return "Fields"; }
  int32_t m_First = 1;
  int32_t m_Scalar = 2;
  std::vector<int32_t> m_List = { 10, 20, 30 };
  int32_t m_Int = 7;
  float m_Float = 2.5f;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_First, "m_First");
    transfer.Transfer(m_Scalar, "m_Scalar");
    transfer.Transfer(m_List, "m_List");
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_Float, "m_Float");
  }
};

// Values no stored byte holds, to tell kept fields from read ones.
Fields Unread()
{
  Fields f;
  f.m_First = -1;
  f.m_Scalar = -2;
  f.m_List = { 99 };
  f.m_Int = -7;
  f.m_Float = -2.5f;
  return f;
}

// Finds a node by its dotted path, such as "m_List.Array.data", for a test to damage. The lookup
// returns a const node; casting that away is allowed because the root passed in is not const.
TypeTree& NodeAt(TypeTree& root, std::string_view path)
{
  const TypeTree* node = FindTypeTreeNodeByPath(root, path);
  EXPECT_NE(node, nullptr) << path;
  return const_cast<TypeTree&>(*node);
}

struct HostileRead
{
  size_t end;
  int32_t locks;
  std::vector<std::string> messages;
};

// Reads target from object, laid out as tree says, behind 32 bytes of another object.
template<class T>
HostileRead ReadHostile(const std::vector<uint8_t>& object, const TypeTree& tree, T& target, size_t blockSize)
{
  RegisterBuiltinSafeReadConversions();
  // Filler that shows up in results: four such bytes read as 0x7F7F7F7F, which no test expects.
  std::vector<uint8_t> bytes(kObjectStart, 0x7F);
  bytes.insert(bytes.end(), object.begin(), object.end());
  bytes.resize(bytes.size() + 32, 0x7F);  // and an object after it
  BlockedBytes blocks(bytes, blockSize);
  CountingCache cache(blocks.Reader());
  LogCapture log;
  SafeBinaryRead reader;
  // The size given is the object's own, so the filler behind it is present in the cache but lies
  // outside the object.
  reader.InitRead(cache, kObjectStart, object.size(), tree);
  reader.TransferRoot(target);
  EXPECT_EQ(reader.GetOpenFieldCount(), 0u);
  HostileRead result;
  result.end = reader.EndRead();
  result.locks = cache.locks;
  result.messages = log.Take();
  // Checked after EndRead, by which time the reader must have given back its blocks.
  EXPECT_EQ(cache.pinned, 0);
  return result;
}

void PatchInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) { memcpy(bytes.data() + at, &value, 4); }
}

TEST(SafeBinaryRead, HostileTreesAndCountsStopTheObjectWithOneReportAndBoundedWork)
{
  // Layout: m_First 0, m_Scalar 4, m_List count 8 and elements 12..24, m_Int 24, m_Float 28.
  struct Case
  {
    const char* name;
    const char* node;    // the node whose stored size is changed, or null
    int32_t byteSize;
    size_t patchAt;      // a stored count changed instead, when node is null
    int32_t count;
    int32_t fieldsRead;  // how many fields, in stored order, are read before the report
  };
  // fieldsRead is 1 when m_Scalar itself is at fault and 2 when the list is. After the report
  // m_Int and m_Float stay unread too, though their bytes are intact. The huge count times 4 bytes
  // is 2^32, which is 0 in 32 bits, so a check on a 32-bit product would let it through.
  const Case cases[] = {
    { "scalar size -32", "m_Scalar", -32, 0, 0, 1 },
    { "scalar size -2", "m_Scalar", -2, 0, 0, 1 },
    { "array element size -4", "m_List.Array.data", -4, 0, 0, 2 },
    { "array size -8", "m_List", -8, 0, 0, 2 },
    { "refused negative count, then int and float", nullptr, 0, 8, -1, 2 },
    { "refused huge count, then int and float", nullptr, 0, 8, 0x40000000, 2 },
  };
  for (const Case& c : cases)
    for (size_t blockSize : { size_t(4), size_t(4096) })
    {
      SCOPED_TRACE(testing::Message() << c.name << ", blocks of " << blockSize);
      Fields stored;
      // Made anew for each round, as the damage below is done in place.
      TypeTree tree = GenerateTree(stored);
      std::vector<uint8_t> object = WriteStream<StreamWriteTransfer>(stored);
      // 4 + 4 + 4 + 12 + 4 + 4; the patch offsets in the table rest on this layout.
      ASSERT_EQ(object.size(), 32u);
      if (c.node != nullptr)
        NodeAt(tree, c.node).byteSize = c.byteSize;
      else
        PatchInt(object, c.patchAt, c.count);

      Fields read = Unread();
      const HostileRead result = ReadHostile(object, tree, read, blockSize);
      const Fields kept = Unread();
      EXPECT_EQ(read.m_First, stored.m_First);
      EXPECT_EQ(read.m_Scalar, c.fieldsRead >= 2 ? stored.m_Scalar : kept.m_Scalar);
      EXPECT_EQ(read.m_List, kept.m_List);
      EXPECT_EQ(read.m_Int, kept.m_Int);
      EXPECT_EQ(read.m_Float, kept.m_Float);
      EXPECT_EQ(result.messages.size(), 1u);
      EXPECT_EQ(CountMessagesContaining(result.messages, "is corrupted!"), 1u);
      EXPECT_GE(result.end, kObjectStart);
      EXPECT_LE(result.end, kObjectStart + object.size());
      // The object is 8 words long, so with 4-byte blocks 16 locks allow two visits to each word.
      // The bound stays the same however large the stored count is.
      EXPECT_LE(result.locks, 16);
    }
}

namespace
{
// Lists of lists, and a field after them that the code asks for alone, so a
// lookup must walk the lists with the skip walk.
struct NestedLists
{
  static const char* GetClassStringStatic() { return "NestedLists"; }
  std::vector<std::vector<int32_t>> m_Lists;
  int32_t m_After = 7;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Lists, "m_Lists");
    transfer.Transfer(m_After, "m_After");
  }
};

struct OnlyAfter
{
  // The class name of NestedLists, so the tree made from that struct fits this one's root.
  static const char* GetClassStringStatic() { return "NestedLists"; }
  int32_t m_After = -1;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(m_After, "m_After"); }
};
}

// An inner element size of -4 once made the walk step back and forth between
// two words for every one of 2^31 stored elements.
TEST(SafeBinaryRead, TheSkipWalkNeverStepsBackwards)
{
  NestedLists stored;
  stored.m_Lists = { {}, {}, { 1 } };
  TypeTree tree = GenerateTree(stored);
  NodeAt(tree, "m_Lists.Array.data.Array.data").byteSize = -4;
  // Outer count, then inner counts 0, 0, 2: with a step of 4 + 2 x -4 the
  // third list leads back to the second.
  ByteBuilder object;
  // The outer count promises 2^31 - 1 lists, but only four words follow it.
  object.I32(0x7FFFFFFF).I32(0).I32(0).I32(2).I32(7);
  for (size_t blockSize : { size_t(4), size_t(4096) })
  {
    SCOPED_TRACE(blockSize);
    OnlyAfter read;
    const HostileRead result = ReadHostile(object.Data(), tree, read, blockSize);
    EXPECT_EQ(read.m_After, -1);
    EXPECT_EQ(CountMessagesContaining(result.messages, "is corrupted!"), 1u);
    EXPECT_LE(result.locks, 16);
    EXPECT_LE(result.end, kObjectStart + object.Size());
  }

  // The same walk over a sound tree finds the field.
  ByteBuilder sound;
  // Three lists of 0, 0 and 1 elements, the one element 1, then m_After: behind the outer count
  // the walk skips 4 + 4 + 8 bytes and lands on the 7.
  sound.I32(3).I32(0).I32(0).I32(1).I32(1).I32(7);
  OnlyAfter read;
  const TypeTree soundTree = GenerateTree(stored);
  const HostileRead result = ReadHostile(sound.Data(), soundTree, read, 4);
  EXPECT_EQ(read.m_After, 7);
  EXPECT_TRUE(result.messages.empty());
}

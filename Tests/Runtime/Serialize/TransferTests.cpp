// Streamed write and read of every kind of field, in native and swapped byte
// order, against hand-computed layouts.
#include <gtest/gtest.h>

#include <map>
#include "Runtime/BaseClasses/NamedObject.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// Covers each kind of field a visitor handles: plain numbers, strings, arrays, references, math
// types and a map. One Transfer serves writing and reading, so its order of calls is the stream's
// layout. A field added here also needs a value in MakeEveryType, a line in ExpectSame and its
// bytes in ExpectedEveryTypeBytes.
struct EveryType
{
  static const char* GetClassStringStatic() { return "EveryType"; }

  bool m_Bool = false;
  uint8_t m_UInt8 = 0;
  int8_t m_SInt8 = 0;
  char m_Char = 0;
  uint16_t m_UInt16 = 0;
  int16_t m_SInt16 = 0;
  int32_t m_Int = 0;
  uint32_t m_UnsignedInt = 0;
  int32_t m_SInt32 = 0;
  float m_Float = 0;
  uint64_t m_UInt64 = 0;
  double m_Double = 0;
  LabeledString m_String;
  std::vector<int32_t> m_Ints;
  dynamic_array<uint8_t> m_Bytes;
  std::vector<LabeledString> m_Strings;
  PPtr<Object> m_Ref;
  std::vector<PPtr<Object>> m_Refs;
  Vector3f m_Position = Vector3f(0, 0, 0);
  ColorRGBA32 m_Color = ColorRGBA32(0, 0, 0, 0);
  std::map<int32_t, LabeledString> m_Map;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // The first eight fields need no padding: four single bytes, then two 16-bit values, so m_Int
    // starts at byte 8. The 64-bit value then falls at 24 and the double at 32.
    transfer.Transfer(m_Bool, "m_Bool");
    transfer.Transfer(m_UInt8, "m_UInt8");
    transfer.Transfer(m_SInt8, "m_SInt8");
    transfer.Transfer(m_Char, "m_Char");
    transfer.Transfer(m_UInt16, "m_UInt16");
    transfer.Transfer(m_SInt16, "m_SInt16");
    transfer.Transfer(m_Int, "m_Int");
    transfer.Transfer(m_UnsignedInt, "m_UnsignedInt");
    // Names the type explicitly as SInt32. In the stream the field is four bytes like m_Int; the
    // name adds nothing there.
    transfer.TransferWithTypeString(m_SInt32, "m_SInt32", "SInt32");
    transfer.Transfer(m_Float, "m_Float");
    transfer.Transfer(m_UInt64, "m_UInt64");
    transfer.Transfer(m_Double, "m_Double");
    transfer.Transfer(m_String, "m_String");
    // The five characters of "hello" end at byte 49, so this adds three zeros and m_Ints starts at
    // 52.
    transfer.Align();
    transfer.Transfer(m_Ints, "m_Ints");
    transfer.Transfer(m_Bytes, "m_Bytes");
    // Two bytes after their count leave the position two short of a multiple of four. Without this
    // step m_Strings would start at byte 74 instead of 76.
    transfer.Align();
    transfer.Transfer(m_Strings, "m_Strings");
    transfer.Transfer(m_Ref, "m_Ref");
    transfer.Transfer(m_Refs, "m_Refs");
    transfer.Transfer(m_Position, "m_Position");
    transfer.Transfer(m_Color, "m_Color");
    transfer.Transfer(m_Map, "m_Map");
  }
};

// Values are picked so that mistakes show: negative numbers reveal a lost sign, and multi-byte
// patterns such as 0xBEEF read differently when reversed. None of the scalar fields keeps its
// default, so a field that was skipped cannot pass by accident.
EveryType MakeEveryType()
{
  EveryType v;
  v.m_Bool = true;
  v.m_UInt8 = 0xFE;
  v.m_SInt8 = -3;
  v.m_Char = 'q';
  v.m_UInt16 = 0xBEEF;
  v.m_SInt16 = -2;
  v.m_Int = -123456;
  v.m_UnsignedInt = 0xDEADBEEF;
  v.m_SInt32 = 77;
  v.m_Float = 1.5f;
  v.m_UInt64 = 0x0102030405060708ull;
  v.m_Double = -0.25;
  v.m_String = "hello";
  v.m_Ints = { 1, -2, 3 };
  v.m_Bytes = { 7, 8 };
  v.m_Strings = { LabeledString("a"), LabeledString("") };
  v.m_Ref = PPtr<Object>::FromInstanceID(-12);
  v.m_Refs = { PPtr<Object>::FromInstanceID(4), PPtr<Object>::FromInstanceID(0) };
  v.m_Position = Vector3f(1, 2, 3);
  v.m_Color = ColorRGBA32(10, 20, 30, 40);
  v.m_Map = { { 5, LabeledString("five") } };
  return v;
}

// Compares field by field with EXPECT rather than ASSERT, so one run reports every field that
// differs and not just the first.
void ExpectSame(const EveryType& a, const EveryType& b)
{
  EXPECT_EQ(a.m_Bool, b.m_Bool);
  EXPECT_EQ(a.m_UInt8, b.m_UInt8);
  EXPECT_EQ(a.m_SInt8, b.m_SInt8);
  EXPECT_EQ(a.m_Char, b.m_Char);
  EXPECT_EQ(a.m_UInt16, b.m_UInt16);
  EXPECT_EQ(a.m_SInt16, b.m_SInt16);
  EXPECT_EQ(a.m_Int, b.m_Int);
  EXPECT_EQ(a.m_UnsignedInt, b.m_UnsignedInt);
  EXPECT_EQ(a.m_SInt32, b.m_SInt32);
  EXPECT_EQ(a.m_Float, b.m_Float);
  EXPECT_EQ(a.m_UInt64, b.m_UInt64);
  EXPECT_EQ(a.m_Double, b.m_Double);
  EXPECT_EQ(a.m_String, b.m_String);
  EXPECT_EQ(a.m_Ints, b.m_Ints);
  EXPECT_EQ(a.m_Bytes, b.m_Bytes);
  EXPECT_EQ(a.m_Strings, b.m_Strings);
  EXPECT_EQ(a.m_Ref, b.m_Ref);
  EXPECT_EQ(a.m_Refs, b.m_Refs);
  EXPECT_EQ(a.m_Position, b.m_Position);
  EXPECT_EQ(a.m_Color, b.m_Color);
  EXPECT_EQ(a.m_Map, b.m_Map);
}

// The stream of MakeEveryType in one byte order, laid out by hand.
std::vector<uint8_t> ExpectedEveryTypeBytes(ByteBuilder::Order order)
{
  ByteBuilder b(order);
  // Single bytes are the same in both orders; only the wider values that follow depend on the
  // builder's order.
  b.U8(1).U8(0xFE).U8(uint8_t(-3)).U8('q');
  b.U16(0xBEEF).I16(-2);
  b.I32(-123456).U32(0xDEADBEEF).I32(77).F32(1.5f);
  b.U64(0x0102030405060708ull).F64(-0.25);
  // A string is a 32-bit length, its characters without a terminator, then zeros up to a multiple
  // of four: 4 + 5 + 3 = 12 bytes.
  b.I32(5).Bytes("hello", 5).Zeros(3);
  b.I32(3).I32(1).I32(-2).I32(3);
  b.I32(2).U8(7).U8(8).Zeros(2);
  // Strings inside an array are padded one by one, although Transfer makes no Align call for them:
  // "a" takes 4 + 1 + 3 bytes, and the second element is just a zero length.
  b.I32(2).I32(1).Bytes("a", 1).Zeros(3).I32(0);
  // Without file references a reference is its instance id followed by a zero word, eight bytes in
  // all.
  b.I32(-12).I32(0);
  b.I32(2).I32(4).I32(0).I32(0).I32(0);
  b.F32(1).F32(2).F32(3);
  // The colour is written as four separate bytes, so swapping must leave it alone; treating it as
  // one 32-bit value would reverse the channels.
  b.U8(10).U8(20).U8(30).U8(40);
  // One entry: the count, the key 5, then the value as a length and four characters that need no
  // padding. The whole stream comes to 152 bytes.
  b.I32(1).I32(5).I32(4).Bytes("five", 4);
  return b.Data();
}

// Checks the written bytes against the hand layout before reading them back, since a writer and
// reader that share the same mistake would still agree with each other.
TEST(StreamedTransfer, WritesTheHandComputedLayoutAndReadsItBackInBothByteOrders)
{
  struct Case
  {
    bool swapped;
    // With 12-byte blocks, for instance, the double at bytes 32 to 39 crosses the boundary at 36,
    // so the reader must join it from two blocks. With 8-byte blocks the characters of "hello",
    // bytes 44 to 48, cross the one at 48.
    size_t blockSize;
  };
  // Small blocks put values across block boundaries.
  for (const Case& c : { Case{ false, 4096 }, Case{ false, 8 }, Case{ true, 4096 }, Case{ true, 12 } })
  {
    SCOPED_TRACE(c.swapped ? "swapped" : "native");
    EveryType written = MakeEveryType();
    const std::vector<uint8_t> bytes = c.swapped ? WriteStream<SwappedStreamWriteTransfer>(written) : WriteStream<StreamWriteTransfer>(written);
    // The native case is compared with little-endian bytes, so the test presumes a little-endian
    // machine.
    EXPECT_EQ(bytes, ExpectedEveryTypeBytes(c.swapped ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian));

    EveryType read;
    const size_t end = c.swapped ? ReadStream<SwappedStreamReadTransfer>(bytes, read, 0, c.blockSize)
                                 : ReadStream<StreamReadTransfer>(bytes, read, 0, c.blockSize);
    // The end position must match too: equal fields alone would not reveal trailing bytes left
    // unread.
    EXPECT_EQ(end, bytes.size());
    ExpectSame(read, written);
  }
}

struct OneString
{
  static const char* GetClassStringStatic() { return "OneString"; }
  LabeledString text;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(text, "text");
    // Pads only when the position is off a multiple of four: after a bare length of four bytes it
    // adds nothing, after "abcde" at byte 9 it adds three.
    transfer.Align();
  }
};

TEST(StreamedTransfer, StringsPadToFourAndEmptyStringsWriteOnlyTheirLength)
{
  OneString empty;
  EXPECT_EQ(WriteStream<StreamWriteTransfer>(empty), std::vector<uint8_t>({ 0, 0, 0, 0 }));
  OneString five;
  five.text = "abcde";
  EXPECT_EQ(WriteStream<StreamWriteTransfer>(five).size(), 4u + 5u + 3u);
}

// A reference written with file references goes through the persistent
// manager's conversion both ways.
struct FileRefHooks
{
  // Replaces just the two reference conversions in a copy of the current hooks, so the others keep
  // working. The hooks are global state: this object must live across every write and read that
  // relies on the conversions.
  FileRefHooks()
  {
    m_Saved = GetObjectPersistenceHooks();
    ObjectPersistenceHooks hooks = m_Saved;
    // Maps an id to file 1 and ten times the id, so 6 becomes the pair 1 and 60. The factor makes
    // a pair distinguishable from a bare id.
    hooks.instanceIdToSerializedRef = [](int32_t id) { return SerializedObjectRef{ 1, id * 10 }; };
    // The inverse of the conversion above: 60 in file 1 gives 6 again, while a pair from another
    // file gives 0.
    hooks.serializedRefToInstanceId = [](SerializedObjectRef ref) { return ref.fileID == 1 ? ref.pathID / 10 : 0; };
    SetObjectPersistenceHooks(hooks);
  }
  // Puts the earlier hooks back even when an assertion leaves the test early, so later tests don't
  // see the fake conversions.
  ~FileRefHooks() { SetObjectPersistenceHooks(m_Saved); }
  ObjectPersistenceHooks m_Saved;
};

struct Refs
{
  static const char* GetClassStringStatic() { return "Refs"; }
  PPtr<Object> ref;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(ref, "ref"); }
};

TEST(StreamedTransfer, ReferencesUseTheFilePairOnlyWithFileRefs)
{
  FileRefHooks hooks;
  Refs refs;
  refs.ref = PPtr<Object>::FromInstanceID(6);

  // Both forms take eight bytes and carry no mark of which one was used, so writer and reader must
  // be given the same flag.
  std::vector<uint8_t> withFileRefs = WriteStream<StreamWriteTransfer>(refs, kTransferFileRefs);
  EXPECT_EQ(withFileRefs, ByteBuilder().I32(1).I32(60).Data());
  Refs read;
  ReadStream<StreamReadTransfer>(withFileRefs, read, kTransferFileRefs);
  EXPECT_EQ(read.ref.GetInstanceID(), 6);

  std::vector<uint8_t> plain = WriteStream<StreamWriteTransfer>(refs);
  // The fake conversion is still installed here, yet the id 6 is written as it is: the flag
  // decides, not the presence of the hooks.
  EXPECT_EQ(plain, ByteBuilder().I32(6).I32(0).Data());
  Refs readPlain;
  ReadStream<StreamReadTransfer>(plain, readPlain);
  EXPECT_EQ(readPlain.ref.GetInstanceID(), 6);
}

struct Wide
{
  static const char* GetClassStringStatic() { return "Wide"; }
  uint64_t value = 0;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(value, "value"); }
};

TEST(StreamedTransfer, SwappedEightByteValuesReverseAllEightBytes)
{
  Wide wide;
  // Reversing each four-byte half on its own would give 0x0506070801020304 on a little-endian
  // machine, which the expected value rules out.
  ReadStream<SwappedStreamReadTransfer>({ 1, 2, 3, 4, 5, 6, 7, 8 }, wide);
  EXPECT_EQ(wide.value, 0x0102030405060708ull);
}

struct Flags
{
  static const char* GetClassStringStatic() { return "Flags"; }
  bool single = false;
  // The three containers of bools are separate cases because an array may be read in bulk, where
  // raw bytes could land in the bools unchecked.
  dynamic_array<bool> list = dynamic_array<bool>(kMemSerialization);
  std::map<int32_t, bool> byKey;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(single, "single");
    transfer.Align();
    transfer.Transfer(list, "list");
    transfer.Align();
    transfer.Transfer(byKey, "byKey");
  }
};

// The object representation of a bool: only 0 and 1 are valid.
uint8_t StoredByte(const bool& value)
{
  // Copies the byte out with memcpy, because testing the bool itself can't tell 1 from 2. The
  // reference parameter matters as well: the caller's own byte is examined.
  uint8_t byte;
  memcpy(&byte, &value, 1);
  return byte;
}

// A stored byte other than 0 or 1 reads as true, never as a bool holding
// that byte, alone, in arrays and in map values, in both byte orders.
TEST(StreamedTransfer, BoolsReadAnyNonZeroByteAsTrue)
{
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    ByteBuilder bytes(swapped ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian);
    // Built by hand, as a writer given valid bools would never produce these bytes. The fields
    // take 4, 8 and 9 bytes, and the last map value is not padded, so the read must end at 21.
    bytes.U8(2).Zeros(3);
    bytes.U32(3).U8(0).U8(0x80).U8(1).Zeros(1);
    bytes.U32(1).I32(9).U8(0xFF);
    Flags flags;
    if (swapped)
      EXPECT_EQ(bytes.Size(), (ReadStream<SwappedStreamReadTransfer>(bytes.Data(), flags)));
    else
      EXPECT_EQ(bytes.Size(), (ReadStream<StreamReadTransfer>(bytes.Data(), flags)));
    EXPECT_EQ(1, StoredByte(flags.single));
    ASSERT_EQ(3u, flags.list.size());
    EXPECT_EQ(0, StoredByte(flags.list[0]));
    EXPECT_EQ(1, StoredByte(flags.list[1]));
    EXPECT_EQ(1, StoredByte(flags.list[2]));
    // Checked before the lookup below, since operator[] would insert a false entry for a missing
    // key.
    ASSERT_EQ(1u, flags.byKey.count(9));
    EXPECT_EQ(1, StoredByte(flags.byKey[9]));
  }
}

struct Blob
{
  static const char* GetClassStringStatic() { return "Blob"; }
  std::vector<uint8_t> data;
  uint32_t after = 0;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // The length travels through a local: writing sends the vector's size, reading overwrites it.
    // The vector is then resized without a further check, so a refused length must not be left in
    // this variable.
    uint32_t size = uint32_t(data.size());
    transfer.TransferTypeless(&size, "m_Blob");
    if (transfer.IsReading())
      data.resize(size);
    // data() is fetched after the resize, which may move the storage. This call also pads the
    // blob, so Transfer needs no Align before the next field.
    transfer.TransferTypelessData(size, data.data());
    transfer.Transfer(after, "after");
  }
};

TEST(StreamedTransfer, TypelessBlobsPadAndAnEmptyBlobTakesOnlyItsLength)
{
  Blob blob;
  blob.data = { 1, 2, 3, 4, 5 };
  blob.after = 9;
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(blob);
  EXPECT_EQ(bytes, ByteBuilder().I32(5).U8(1).U8(2).U8(3).U8(4).U8(5).Zeros(3).U32(9).Data());
  Blob read;
  EXPECT_EQ(ReadStream<StreamReadTransfer>(bytes, read), bytes.size());
  EXPECT_EQ(read.data, blob.data);
  EXPECT_EQ(read.after, 9u);

  // With no bytes there is nothing to pad: the next field directly follows the zero length.
  Blob empty;
  empty.after = 3;
  EXPECT_EQ(WriteStream<StreamWriteTransfer>(empty), ByteBuilder().I32(0).U32(3).Data());
}

// Hostile counts: refused before anything is sized from them, the field keeps
// its contents and the read is reported as corrupted.
struct Arrays
{
  static const char* GetClassStringStatic() { return "Arrays"; }
  std::vector<int32_t> ints;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(ints, "ints"); }
};

TEST(SafeBinaryRead, ReadsTypelessBlobsByName)
{
  Blob stored;
  stored.data = { 1, 2, 3, 4, 5 };
  stored.after = 9;
  for (bool swapped : { false, true })
  {
    Blob read;
    // The 16-byte stream is read in 8-byte blocks, so the blob's bytes 4 to 8 span two of them.
    // SafeReadAs also checks that no field is left open and that the read ends at the end of the
    // stream.
    SafeReadAs(stored, read, swapped, 8);
    EXPECT_EQ(read.data, stored.data);
    EXPECT_EQ(read.after, 9u);
  }
}

TEST(StreamedTransfer, RefusesCountsAndLengthsThatCannotFitTheObject)
{
  // Eight bytes follow the count, room for two integers, so 3 is the smallest count that must
  // fail. As an unsigned number -1 is huge, and 0x7FFFFFFF times four no longer fits in 32 bits,
  // so a size computed there would wrap.
  for (int32_t count : { -1, 3, 0x7FFFFFFF })
  {
    SCOPED_TRACE(count);
    LogCapture log;
    Arrays arrays;
    // A value placed beforehand shows that a refused read neither clears nor resizes the field.
    arrays.ints = { 42 };
    const std::vector<uint8_t> bytes = ByteBuilder().I32(count).I32(1).I32(2).Data();
    ReadStream<StreamReadTransfer>(bytes, arrays);
    EXPECT_EQ(arrays.ints, std::vector<int32_t>({ 42 }));
    EXPECT_EQ(CountMessagesContaining(log.Take(), "Position out of bounds"), 1u);
  }

  LogCapture log;
  Blob blob;
  // The blob's length takes a different path from an array's count, so it gets its own check: only
  // four bytes follow a length of nearly two gigabytes.
  ReadStream<StreamReadTransfer>(ByteBuilder().I32(0x7FFFFFF0).I32(0).Data(), blob);
  EXPECT_TRUE(blob.data.empty());
  EXPECT_EQ(CountMessagesContaining(log.Take(), "Position out of bounds"), 1u);
}

struct ImageArrays
{
  static const char* GetClassStringStatic() { return "ImageArrays"; }
  dynamic_array<uint8_t> pixels;
  LabeledString text;
  uint32_t after = 0;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    // Decided at compile time, so visitors other than the streamed readers need not have
    // SetPendingResourceImage. The mark is set anew before each of the two arrays, and the integer
    // after them is read from the stream as usual.
    if constexpr (TransferFunction::IsReading() && !TransferFunction::IsSafeRead())
      transfer.SetPendingResourceImage(kResourceImageNonStreamed);
    transfer.Transfer(pixels, "pixels");
    if constexpr (TransferFunction::IsReading() && !TransferFunction::IsSafeRead())
      transfer.SetPendingResourceImage(kResourceImageNonStreamed);
    transfer.Transfer(text, "text");
    transfer.Transfer(after, "after");
  }
};

TEST(StreamedTransfer, ArraysInAResourceImageTakeTwoWordsAndPointIntoTheImage)
{
  TemporaryFolder folder;
  const LabeledString imagePath = folder.Child("image.res");
  ASSERT_TRUE(ByteBuilder().U8(0).U8(1).U8(2).U8(3).U8(4).U8(5).U8(6).U8(7).WriteToFile(imagePath));
  ResourceImage image(imagePath, false);
  // Each array is a size and an offset: 3 bytes at offset 4 for the pixels, 99 at 0 for the text.
  // The final 5 is an ordinary field and shows that exactly two words were taken per array.
  const std::vector<uint8_t> bytes = ByteBuilder().I32(3).I32(4).I32(99).I32(0).U32(5).Data();
  for (bool withImage : { true, false })
  {
    LogCapture log;
    BlockedBytes blocks(bytes);
    StreamReadTransfer reader;
    // The image is attached before InitRead. In the second round it is left out, and the reader
    // must still step over both pairs to stay in place.
    if (withImage)
      reader.SetResourceImage(kResourceImageNonStreamed, &image);
    reader.InitRead(blocks.Reader(), 0, bytes.size());
    ImageArrays arrays;
    arrays.text = "kept";
    reader.TransferRoot(arrays);
    EXPECT_EQ(reader.EndRead(), bytes.size());
    // The text's pair is consumed in both rounds but must not change the string.
    EXPECT_EQ(arrays.text, "kept");
    EXPECT_EQ(arrays.after, 5u);
    if (withImage)
    {
      ASSERT_EQ(arrays.pixels.size(), 3u);
      // The array borrows the image's memory at offset 4 instead of copying it, so the image has
      // to outlive the array; here it is declared outside the loop.
      EXPECT_FALSE(arrays.pixels.owns_data());
      EXPECT_EQ(arrays.pixels.data(), image.GetData() + 4);
    }
    else
    {
      EXPECT_TRUE(arrays.pixels.empty());
      // At least one message, not exactly one, as the fields marked for an image may each report
      // it.
      EXPECT_GE(CountMessagesContaining(log.Take(), "couldn't be loaded!"), 1u);
    }
  }
}

// A named object's transfer through the Object operations.
class TestNamedAsset : public NamedObject
{
  BRIMO_OBJECT_CLASS(TestNamedAsset, NamedObject, 1001)
public:
  TestNamedAsset(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
};

TEST(StreamedTransfer, StreamedResourcesReportWhereTheirBytesLieAndKeepTheImagePending)
{
  TemporaryFolder folder;
  const LabeledString imagePath = folder.Child("image.resS");
  ASSERT_TRUE(ByteBuilder().Zeros(32).WriteToFile(imagePath));
  ResourceImage image(imagePath, true);
  // Size comes first, then offset: 12 bytes at 16, which lies inside the 32-byte image.
  const std::vector<uint8_t> bytes = ByteBuilder().I32(12).I32(16).Data();
  BlockedBytes blocks(bytes);
  StreamReadTransfer reader;
  reader.SetResourceImage(kResourceImageStreamed, &image);
  reader.InitRead(blocks.Reader(), 0, bytes.size());
  reader.SetPendingResourceImage(kResourceImageStreamed);
  StreamedResourceInfo info;
  ASSERT_TRUE(reader.GetStreamedResourceInfo(info));
  EXPECT_EQ(info.offset, 16u);
  EXPECT_EQ(info.size, 12u);
  // Both sides become string views so that the characters are compared, not pointers.
  EXPECT_EQ(std::string_view(info.path), std::string_view(imagePath));
  // Asking for the location consumes the two words, hence the end at 8, but must leave the pending
  // mark set.
  EXPECT_TRUE(reader.HasPendingResourceImage());
  EXPECT_EQ(reader.EndRead(), 8u);
}

TEST(StreamedTransfer, NamedObjectsStreamTheirPaddedName)
{
  TestNamedAsset* asset = static_cast<TestNamedAsset*>(ProduceObject<TestNamedAsset>(kMemBaseObject, kCreateObjectDefault));
  asset->SetName("abc");
  MemoryCacheWriter cache(kMemSerialization, kMemSerialization);
  StreamWriteTransfer writer;
  writer.InitWrite(cache);
  asset->TransferWrite(writer);
  ASSERT_TRUE(writer.CompleteWriting());
  // Four bytes of length, three of "abc" and one of padding.
  EXPECT_EQ(cache.GetCacheFileLength(), 8u);

  TypeTree tree;
  TypeTreeTransfer treeTransfer(tree, 0, asset, sizeof(TestNamedAsset));
  asset->TransferTypeTree(treeTransfer);
  // The root carries the base class's name, as TestNamedAsset adds no transfer of its own.
  EXPECT_EQ(tree.typeName, "NamedObject");
  ASSERT_EQ(tree.children.size(), 1u);
  EXPECT_EQ(tree.children.front().fieldName, "m_Name");
  // The offset is measured from the asset pointer given to the visitor, and the name lies behind
  // the start of the object.
  EXPECT_GT(tree.children.front().byteOffset, 0);
  // The padding byte seen in the stream appears in the tree as this flag, which tells a reader of
  // the tree to align after the name.
  EXPECT_NE(tree.children.front().metaFlags & kMetaAlignAfter, 0u);
  DeleteObject(asset);
}
}

namespace
{
struct InnerRef
{
  BRIMO_DECLARE_SERIALIZE(InnerRef)
  PPtr<Object> ref;
  // Adds its own flag to whatever the field holding this struct was given; the test expects both
  // on the reference.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer) { transfer.Transfer(ref, "ref", kMetaStrongReference); }
};

struct Owner
{
  static const char* GetClassStringStatic() { return "Owner"; }
  // The references hold the ids 1 to 5 in transfer order, with 2 filled in by the test, so the
  // recorded list shows both order and completeness. m_Plain continues with 6 but is a plain
  // integer and must be neither reported nor shifted.
  PPtr<Object> m_Strong = PPtr<Object>::FromInstanceID(1);
  InnerRef m_Inner;
  std::vector<PPtr<Object>> m_List = { PPtr<Object>::FromInstanceID(3), PPtr<Object>::FromInstanceID(4) };
  std::map<int32_t, PPtr<Object>> m_Map = { { 9, PPtr<Object>::FromInstanceID(5) } };
  int32_t m_Plain = 6;
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Strong, "m_Strong", kMetaStrongReference);
    transfer.Transfer(m_Inner, "m_Inner", 0x10);
    transfer.Transfer(m_List, "m_List", 0x800);
    transfer.Transfer(m_Map, "m_Map");
    transfer.Transfer(m_Plain, "m_Plain");
  }
};

struct RecordingRemapper : ReferenceRemapper
{
  std::vector<std::pair<int32_t, TransferMetaFlags>> seen;
  int32_t Remap(int32_t instanceID, TransferMetaFlags metaFlags) override
  {
    seen.emplace_back(instanceID, metaFlags);
    // The shift by 100 makes a replaced id easy to recognise: 4 becomes 104. Without write-back
    // the result must be ignored.
    return instanceID + 100;
  }
};

TEST(RemapReferencesTransfer, PassesEveryReferenceWithTheFlagsOfItsEnclosingFields)
{
  for (bool writeBack : { false, true })
  {
    Owner owner;
    owner.m_Inner.ref = PPtr<Object>::FromInstanceID(2);
    RecordingRemapper remapper;
    RemapReferencesTransfer transfer(remapper, 0, writeBack);
    transfer.TransferRoot(owner);
    // Flags of enclosing fields are combined with the reference's own, as for id 2, and pass
    // through containers to their elements, as for 3 and 4. The map's key 9 is no reference and
    // must not appear.
    const std::vector<std::pair<int32_t, TransferMetaFlags>> expected = {
      { 1, kMetaStrongReference }, { 2, kMetaStrongReference | 0x10 }, { 3, 0x800 }, { 4, 0x800 }, { 5, 0 },
    };
    EXPECT_EQ(remapper.seen, expected);
    // Each field's flags must be taken off again when it ends, or they would leak into the fields
    // after it.
    EXPECT_EQ(transfer.GetMetaFlags(), 0u);
    const int32_t shift = writeBack ? 100 : 0;
    EXPECT_EQ(owner.m_Strong.GetInstanceID(), 1 + shift);
    EXPECT_EQ(owner.m_Inner.ref.GetInstanceID(), 2 + shift);
    EXPECT_EQ(owner.m_List[1].GetInstanceID(), 4 + shift);
    // The lookup by 9 also shows that the key was left as it was while the value was remapped.
    EXPECT_EQ(owner.m_Map.at(9).GetInstanceID(), 5 + shift);
    EXPECT_EQ(owner.m_Plain, 6);
  }
}
}

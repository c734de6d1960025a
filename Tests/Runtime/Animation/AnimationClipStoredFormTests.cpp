// The stored form of animation clips: a hand-computed stream and type tree of
// a small clip, round trips through every reader with and without
// compressed rotation curves, which stored list each form ignores, the older
// field name, and the negative-time message of compression.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/LogMessages.h"

namespace
{
// The part of the message by which it is counted; the full text is checked separately.
const char kNegativeTimeText[] = "contains negative time keys";

// Two rotation keys on "a/b", a float curve of script 7's "speed" on the
// root, one event; every other field set off its default.
void FillSmallClip(AnimationClip& clip)
{
  // Curves and the event are pushed straight into the clip's lists, without SetCurve or AddEvent.
  // The values here, the bytes in SmallClipBytes and the checks in ExpectSmallClip describe the
  // same clip, so a change to one needs the others changed too.
  clip.SetName("c");
  QuaternionCurve rotation;
  rotation.path = "a/b";
  KeyframeTpl<Quaternionf> first(0.0f, Quaternionf(0, 0, 0, 1));
  KeyframeTpl<Quaternionf> second(1.0f, Quaternionf(0, 0.6f, 0, 0.8f));
  // Only the in-slope is set. The out-slope stays zero, so exchanging the two in the stream would
  // be noticed.
  second.inSlope = Quaternionf(0, 0.5f, 0, -0.25f);
  rotation.curve.GetKeys().push_back(first);
  rotation.curve.GetKeys().push_back(second);
  clip.GetRotationCurves().push_back(rotation);

  FloatCurve speed;
  speed.attribute = "speed";
  speed.classID = 114;
  speed.script = PPtr<MonoScript>::FromInstanceID(7);
  speed.curve.GetKeys().push_back(Keyframe(0.5f, 2.0f));
  // Only the post rule changes, which leaves the stored pair as 2 and 1 and makes their order
  // visible.
  speed.curve.SetPostInfinityInternal(1);
  clip.GetFloatCurves().push_back(speed);

  clip.SetSampleRate(30.0f);
  clip.SetWrapMode(2);
  clip.SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
  AnimationEvent event;
  event.time = 0.25f;
  event.functionName = "Step";
  event.data = "hi";
  event.floatParameter = 1.5f;
  event.intParameter = 3;
  event.messageOptions = 1;
  clip.GetEvents().push_back(event);
}

// Returns the builder it was given, so that further calls can be chained to it.
ByteBuilder& Floats(ByteBuilder& b, std::initializer_list<float> values)
{
  for (float v : values)
    b.F32(v);
  return b;
}

// The small clip's stream, laid out from the field tables.
std::vector<uint8_t> SmallClipBytes(ByteBuilder::Order order)
{
  // The byte order lives in the builder, so one layout serves both the native and the swapped
  // stream.
  ByteBuilder b(order);
  // A string is a 32-bit length, its characters without a terminator, and zeros up to a multiple
  // of four bytes: "c" takes 4 + 1 + 3 bytes. An empty string is just its zero length.
  b.I32(1).Bytes("c", 1).Zeros(3);                  // m_Name, padded
  b.U8(0).Zeros(3);                                // m_Compressed, padded
  b.I32(1);                                        // m_RotationCurves
  // A key is its time followed by value, in-slope and out-slope with four components each: 1 + 3 *
  // 4 = 13 floats, or 52 bytes. There is no padding between keys.
  b.I32(2);                                        //   curve.m_Curve: two keys of 13 floats
  Floats(b, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
  Floats(b, {1, 0, 0.6f, 0, 0.8f, 0, 0.5f, 0, -0.25f, 0, 0, 0, 0});
  b.I32(2).I32(2);                                 //   m_PreInfinity, m_PostInfinity
  b.I32(3).Bytes("a/b", 3).Zeros(1);                //   path, padded
  // The list is present even when the clip is uncompressed; its count of zero takes the four
  // bytes.
  b.I32(0);                                        // m_CompressedRotationCurves
  b.I32(0);                                        // m_PositionCurves
  b.I32(0);                                        // m_ScaleCurves
  b.I32(1);                                        // m_FloatCurves
  // A float key needs only four floats: time, value, in-slope, out-slope.
  b.I32(1).F32(0.5f).F32(2).F32(0).F32(0);         //   curve: one key
  b.I32(2).I32(1);                                 //   pre clamp, post loop
  b.I32(5).Bytes("speed", 5).Zeros(3);              //   attribute, padded
  b.I32(0);                                        //   path: empty
  b.I32(114);                                      //   classID
  // A reference is two 32-bit numbers, m_FileID and then m_PathID. The instance ID 7 appears in
  // the first.
  b.I32(7).I32(0);                                 //   script
  b.F32(30);                                       // m_SampleRate
  b.I32(2);                                        // m_WrapMode
  Floats(b, {1, 2, 3, 4, 5, 6});                   // m_Bounds: centre, extent
  b.I32(1);                                        // m_Events
  b.F32(0.25f);                                    //   time
  b.I32(4).Bytes("Step", 4);                        //   functionName
  b.I32(2).Bytes("hi", 2).Zeros(2);                 //   data, padded
  b.I32(0).I32(0);                                 //   objectReferenceParameter
  b.F32(1.5f).I32(3).I32(1);                       //   floatParameter, intParameter, messageOptions
  return b.Data();
}

// An ASSERT here returns from this helper only, so the calling test goes on after a failure. The
// size checks come before the indexing they protect.
void ExpectSmallClip(AnimationClip& clip)
{
  EXPECT_STREQ("c", clip.GetName());
  EXPECT_FALSE(clip.GetCompressed());
  ASSERT_EQ(1u, clip.GetRotationCurves().size());
  const QuaternionCurve& rotation = clip.GetRotationCurves()[0];
  EXPECT_EQ("a/b", std::string(rotation.path.c_str()));
  ASSERT_EQ(2, rotation.curve.GetKeyCount());
  // One component is sampled from the value and another from the in-slope, both in the second key,
  // so a misplaced key or slope shows.
  EXPECT_EQ(0.6f, rotation.curve.GetKey(1).value.y);
  EXPECT_EQ(-0.25f, rotation.curve.GetKey(1).inSlope.w);
  ASSERT_EQ(1u, clip.GetFloatCurves().size());
  const FloatCurve& speed = clip.GetFloatCurves()[0];
  EXPECT_EQ("speed", std::string(speed.attribute.c_str()));
  EXPECT_TRUE(speed.path.empty());
  EXPECT_EQ(114, speed.classID);
  EXPECT_EQ(7, speed.script.GetInstanceID());
  EXPECT_EQ(1, speed.curve.GetPostInfinityInternal());
  EXPECT_EQ(30.0f, clip.GetSampleRate());
  EXPECT_EQ(2, clip.GetWrapMode());
  EXPECT_EQ(Vector3f(4, 5, 6), clip.GetBounds().GetExtent());
  ASSERT_EQ(1u, clip.GetEvents().size());
  const AnimationEvent& event = clip.GetEvents()[0];
  EXPECT_EQ("Step", std::string(event.functionName.c_str()));
  EXPECT_EQ("hi", std::string(event.data.c_str()));
  EXPECT_EQ(3, event.intParameter);
  EXPECT_EQ(1, event.messageOptions);
}

// Name, type, version and meta flags of every node, indented by depth.
std::string FlattenWithFlags(const TypeTree& node, int depth = 0)
{
  // 0x8000 is the tree builder's own note that a child is aligned.
  char flags[16];
  // The mask removes the builder's own flag, so the expected text lists only flags belonging to
  // the fields. Eight hex digits are the most a 32-bit value needs, which fits the buffer.
  snprintf(flags, sizeof(flags), "%x", node.metaFlags & ~kMetaChildAligned);
  // A node comes before its children, each level indented by two spaces. The name of a clip, one
  // level down, gives "  m_Name string v1 4001".
  std::string line = std::string(size_t(depth) * 2, ' ') + node.fieldName.c_str() + " " + node.typeName.c_str() + " v" +
                     std::to_string(node.version) + " " + flags + "\n";
  for (const TypeTree& child : node.children)
    line += FlattenWithFlags(child, depth + 1);
  return line;
}

// Looks at direct children only and returns the first match, or null if there is none. The pointer
// leads into the tree's own child list, so adding or removing children can invalidate it.
TypeTree* FindChild(TypeTree& tree, const char* name)
{
  for (TypeTree& child : tree.children)
    if (strcmp(child.fieldName.c_str(), name) == 0)
      return &child;
  return nullptr;
}

// A rotation curve with keys at the given times, values turning about y.
QuaternionCurve TurningCurve(const char* path, std::initializer_list<float> times)
{
  QuaternionCurve record;
  record.path = path;
  // The angle grows by 0.3 per key whatever the times are, so the third key has y = sin(0.6). Sine
  // and cosine of one angle keep each quaternion at unit length.
  float angle = 0.0f;
  for (float t : times)
  {
    record.curve.GetKeys().push_back(KeyframeTpl<Quaternionf>(t, Quaternionf(0, std::sin(angle), 0, std::cos(angle))));
    angle += 0.3f;
  }
  return record;
}
}

TEST(AnimationClipStoredForm, TheSmallClipStreamsAsLaidOutAndReadsBackInBothOrders)
{
  ScopedClip written;
  FillSmallClip(*written);
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    // The native writer is expected to produce little-endian bytes, so this comparison holds on a
    // little-endian host.
    const ByteBuilder::Order order = swapped ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian;
    const std::vector<uint8_t> bytes = swapped ? WriteStream<SwappedStreamWriteTransfer>(*written) : WriteStream<StreamWriteTransfer>(*written);
    // The writer is checked against the hand-made bytes first; only then are its bytes used as
    // input for the readers.
    EXPECT_EQ(SmallClipBytes(order), bytes);
    // Small blocks split keys and strings across cache blocks.
    for (size_t blockSize : {size_t(4096), size_t(12)})
    {
      // A new clip for each block size, so nothing read in an earlier pass can satisfy the checks.
      ScopedClip read;
      // The reader returns where it stopped. Ending exactly at the size shows that no field was
      // skipped or read twice. With blocks of 12 bytes a 52-byte rotation key cannot fit in one
      // block.
      const size_t end = swapped ? ReadStream<SwappedStreamReadTransfer>(bytes, *read, kNoTransferInstructionFlags, blockSize)
                                 : ReadStream<StreamReadTransfer>(bytes, *read, kNoTransferInstructionFlags, blockSize);
      EXPECT_EQ(bytes.size(), end);
      ExpectSmallClip(*read);
    }
    ScopedClip safe;
    SafeReadAs(*written, *safe, swapped);
    ExpectSmallClip(*safe);
  }
}

TEST(AnimationClipStoredForm, TheTypeTreeNamesVersionsAndFlags)
{
  // Each node as "name type version flags" (hex), one line per node at its
  // depth. Children take their parent's flags when they are made; the
  // alignment flag 0x4000 is added to a field after it.
  std::string expected;
  // Writes the same line format as FlattenWithFlags, so the two must be changed together. The
  // lambdas below append to expected in call order, which makes the order of the calls the order
  // of the tree.
  auto node = [&expected](int depth, const std::string& name, const char* type, int version, const char* flags) {
    expected += std::string(size_t(depth) * 2, ' ') + name + " " + type + " v" + std::to_string(version) + " " + flags + "\n";
  };
  // An array field takes four nodes: the field, "Array", "size" and "data". The fields of an
  // element therefore sit three levels below the list: a list at depth 1 has its element fields at
  // depth 4.
  auto array = [&](int depth, const char* name, const char* type, const char* flags, const char* elementType,
                   const char* elementFlags) {
    // The flags of the field itself are separate from those inside, since the alignment flag of a
    // string or byte vector is on the outer node and not on its children.
    node(depth, name, type, 1, flags);
    node(depth + 1, "Array", "Array", 1, elementFlags);
    node(depth + 2, "size", "SInt32", 1, "1");
    node(depth + 2, "data", elementType, 1, elementFlags);
  };
  auto string = [&](int depth, const char* name) { array(depth, name, "string", "4001", "char", "1"); };
  auto bytes = [&](int depth, const char* name) { array(depth, name, "vector", "4001", "UInt8", "1"); };
  auto list = [&](const char* name, const char* element) { array(1, name, "vector", "1", element, "1"); };
  // Without axes the value is a plain float. With axes it is a compound node and one float child
  // for each letter, "xyzw" giving four, and the children repeat the parent's flags.
  auto value = [&](int depth, const char* name, const char* type, const char* axes) {
    node(depth, name, type, 1, axes == nullptr ? "1" : "200001");
    for (const char* a = axes; a != nullptr && *a != '\0'; ++a)
      node(depth + 1, std::string(1, *a), "float", 1, "200001");
  };
  // "AnimationCurve" version 2 inside a list record.
  auto curve = [&](const char* valueType, const char* axes) {
    // Depths follow from the list layout: the curve is an element field at 4, its key list is at
    // 5, and the fields of a key are three levels further down at 8.
    node(4, "curve", "AnimationCurve", 2, "1");
    array(5, "m_Curve", "vector", "1", "Keyframe", "1");
    node(8, "time", "float", 1, "1");
    for (const char* field : {"value", "inSlope", "outSlope"})
      value(8, field, valueType, axes);
    node(5, "m_PreInfinity", "int", 1, "1");
    node(5, "m_PostInfinity", "int", 1, "1");
  };
  // Depth 4 is fixed because both references in a clip, the script and the event's object, are
  // fields of list elements.
  auto pptr = [&](const char* name, const char* type) {
    node(4, name, type, 1, "1");
    node(5, "m_FileID", "SInt32", 1, "1");
    node(5, "m_PathID", "SInt32", 1, "1");
  };

  node(0, "Base", "AnimationClip", 3, "0");
  string(1, "m_Name");
  node(1, "m_Compressed", "bool", 1, "4010");
  list("m_RotationCurves", "QuaternionCurve");
  curve("Quaternionf", "xyzw");
  string(4, "path");
  list("m_CompressedRotationCurves", "CompressedAnimationCurve");
  string(4, "m_Path");
  node(4, "m_Times", "PackedBitVector", 1, "1");
  node(5, "m_NumItems", "UInt32", 1, "1");
  bytes(5, "m_Data");
  node(5, "m_BitSize", "UInt8", 1, "4001");
  // The three packed vectors do not have the same fields: m_Values has no m_BitSize, m_Times has
  // one, and m_Slopes adds m_Range and m_Start as well.
  node(4, "m_Values", "PackedBitVector", 1, "1");
  node(5, "m_NumItems", "UInt32", 1, "1");
  bytes(5, "m_Data");
  node(4, "m_Slopes", "PackedBitVector", 1, "1");
  node(5, "m_NumItems", "UInt32", 1, "1");
  node(5, "m_Range", "float", 1, "1");
  node(5, "m_Start", "float", 1, "1");
  bytes(5, "m_Data");
  node(5, "m_BitSize", "UInt8", 1, "4001");
  node(4, "m_PreInfinity", "int", 1, "1");
  node(4, "m_PostInfinity", "int", 1, "1");
  // Position and scale curves share one element type, so their subtrees differ in the list name
  // alone.
  for (const char* name : {"m_PositionCurves", "m_ScaleCurves"})
  {
    list(name, "Vector3Curve");
    curve("Vector3f", "xyz");
    string(4, "path");
  }
  list("m_FloatCurves", "FloatCurve");
  curve("float", nullptr);
  string(4, "attribute");
  string(4, "path");
  node(4, "classID", "int", 1, "1");
  pptr("script", "PPtr<MonoScript>");
  node(1, "m_SampleRate", "float", 1, "0");
  node(1, "m_WrapMode", "int", 1, "0");
  node(1, "m_Bounds", "AABB", 1, "0");
  for (const char* half : {"m_Center", "m_Extent"})
  {
    // The same kind of vector as in the curves, but outside a list, so it lacks the low flag 1
    // that list contents carry: 200000 instead of 200001.
    node(2, half, "Vector3f", 1, "200000");
    for (const char* axis : {"x", "y", "z"})
      node(3, axis, "float", 1, "200000");
  }
  list("m_Events", "AnimationEvent");
  node(4, "time", "float", 1, "1");
  string(4, "functionName");
  string(4, "data");
  pptr("objectReferenceParameter", "PPtr<Object>");
  node(4, "floatParameter", "float", 1, "1");
  node(4, "intParameter", "int", 1, "1");
  node(4, "messageOptions", "int", 1, "1");

  ScopedClip clip;
  EXPECT_EQ(expected, FlattenWithFlags(GenerateTree(*clip)));
  // The tree does not depend on the compression switch.
  clip->SetCompressed(true);
  // Both rotation lists are described whichever one is filled, so the tree stays the same for
  // either setting.
  EXPECT_EQ(expected, FlattenWithFlags(GenerateTree(*clip)));
}

TEST(AnimationClipStoredForm, CompressedClipsRoundTripThroughEveryReaderAndTheirCopies)
{
  ScopedClip written;
  FillSmallClip(*written);
  // 0.123 is no whole number of hundredths, so the loss of precision in the compressed times can
  // be seen.
  written->GetRotationCurves().push_back(TurningCurve("arm", {0.0f, 0.123f, 0.5f, 1.0f}));
  // Differs from the 2 that the small clip's curve stores, which shows that the rule survives
  // compression.
  written->GetRotationCurves().back().curve.SetPreInfinityInternal(0);
  written->SetCompressed(true);

  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*written);
  // The plain list is written empty right after the flag.
  ByteBuilder head;
  // Twenty bytes: the name (8), the flag 1 with its padding (4), the plain count 0 (4) and the
  // compressed count 2 (4).
  head.I32(1).Bytes("c", 1).Zeros(3).U8(1).Zeros(3).I32(0).I32(2);
  // The comparison below reads as many bytes as head has, so the stream must be at least that
  // long.
  ASSERT_GT(bytes.size(), head.Size());
  EXPECT_TRUE(std::equal(head.Data().begin(), head.Data().end(), bytes.begin()));

  auto expectCompressedForm = [&](AnimationClip& read) {
    EXPECT_TRUE(read.GetCompressed());
    ASSERT_EQ(2u, read.GetRotationCurves().size());
    // The small clip's own curve is at index 0; "arm" was added after it.
    const QuaternionCurve& arm = read.GetRotationCurves()[1];
    EXPECT_EQ("arm", std::string(arm.path.c_str()));
    EXPECT_EQ(0, arm.curve.GetPreInfinityInternal());
    ASSERT_EQ(4, arm.curve.GetKeyCount());
    // 0.123 seconds are 12.3 hundredths; the fraction is cut off and 0.12 comes back.
    EXPECT_FLOAT_EQ(0.12f, arm.curve.GetKey(1).time);  // truncated to hundredths
    // The third key was made with the angle 0.6. Compressed values are only approximate, hence the
    // tolerance.
    EXPECT_NEAR(std::sin(0.6f), arm.curve.GetKey(2).value.y, 0.002f);
    EXPECT_EQ(0, arm.hash);
    EXPECT_EQ(1u, read.GetFloatCurves().size());
    EXPECT_EQ(1u, read.GetEvents().size());
  };
  for (ReadForm form : {kStreamed, kStreamedSwapped, kSafe, kSafeSwapped})
  {
    SCOPED_TRACE(form);
    // The bytes must be in the order the form expects, so swapped forms get their own stream and
    // the other two share the one written above.
    const std::vector<uint8_t> stored =
      IsSwappedForm(form) ? WriteStream<SwappedStreamWriteTransfer>(*written) : bytes;
    ScopedClip read;
    EXPECT_EQ(stored.size(), ReadStoredBytes(stored, *read, form, GenerateTree(*written)));
    expectCompressedForm(*read);
  }

  // A copy is written and read back, so it goes through compression too.
  ScopedClip copy;
  CopyObjectSerialized(*written, *copy);
  expectCompressedForm(*copy);
  // Compression works on what is written and leaves the source's curves alone, so the original
  // keeps 0.123 while the copy has 0.12.
  EXPECT_FLOAT_EQ(0.123f, written->GetRotationCurves()[1].curve.GetKey(1).time);
}

TEST(AnimationClipStoredForm, EachFormIgnoresTheOtherStoredList)
{
  // A clip stream with both rotation lists filled: the plain list from an
  // uncompressed write and the compressed list from a compressed write.
  ScopedClip plainSource, compressedSource, empty;
  plainSource->GetRotationCurves().push_back(TurningCurve("plain", {0.0f, 1.0f}));
  compressedSource->GetRotationCurves().push_back(TurningCurve("packed", {0.0f, 2.0f, 3.0f}));
  compressedSource->SetCompressed(true);
  const std::vector<uint8_t> plainBytes = WriteStream<StreamWriteTransfer>(*plainSource);
  const std::vector<uint8_t> packedBytes = WriteStream<StreamWriteTransfer>(*compressedSource);
  const std::vector<uint8_t> emptyBytes = WriteStream<StreamWriteTransfer>(*empty);
  const size_t kHead = 4 + 4;  // empty name, flag
  // What follows the two rotation lists: the empty clip's stream without its 8-byte head and the
  // two 4-byte counts. The sources differ from it only in flag and rotation lists, so this tail
  // has the same length in all three streams.
  const size_t rest = emptyBytes.size() - kHead - 8;
  // Begins right after the head and stops before the tail and the 4-byte empty compressed list in
  // front of it.
  const std::vector<uint8_t> plainList(plainBytes.begin() + kHead, plainBytes.end() - std::ptrdiff_t(rest) - 4);
  // Skips the head and the 4-byte empty plain list, then runs up to the tail.
  const std::vector<uint8_t> packedList(packedBytes.begin() + kHead + 4, packedBytes.end() - std::ptrdiff_t(rest));

  const struct
  {
    bool compressed;
    const char* path;
    int keys;
  } cases[] = {{true, "packed", 3}, {false, "plain", 2}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.path);
    std::vector<uint8_t> stored(emptyBytes.begin(), emptyBytes.begin() + kHead);
    // Bytes 0 to 3 hold the empty name's length, so byte 4 is the flag. It is the only difference
    // between the two stored streams.
    stored[4] = c.compressed ? 1 : 0;
    // The plain list has to come first, then the compressed one, then the tail, as in a written
    // clip.
    stored.insert(stored.end(), plainList.begin(), plainList.end());
    stored.insert(stored.end(), packedList.begin(), packedList.end());
    stored.insert(stored.end(), emptyBytes.end() - std::ptrdiff_t(rest), emptyBytes.end());
    ScopedClip read;
    // Reaching the end shows that the list that is not used is still read past; otherwise the
    // fields after it would start at the wrong place.
    EXPECT_EQ(stored.size(), ReadStream<StreamReadTransfer>(stored, *read));
    ASSERT_EQ(1u, read->GetRotationCurves().size());
    EXPECT_EQ(c.path, std::string(read->GetRotationCurves()[0].path.c_str()));
    // The lists differ in path and in number of keys, so mixing them up cannot pass.
    EXPECT_EQ(c.keys, read->GetRotationCurves()[0].curve.GetKeyCount());
  }
}

TEST(AnimationClipStoredForm, SafeReadsOfOlderNamesAndMissingLists)
{
  RegisterBuiltinSafeReadConversions();
  // "m_UseCompression" is read as the flag.
  {
    ScopedClip source;
    source->GetRotationCurves().push_back(TurningCurve("old", {0.0f, 1.0f}));
    source->SetCompressed(true);
    TypeTree tree = GenerateTree(*source);
    // Only the tree is renamed. The stream holds no field names, so the bytes written below fit
    // the old name just as well.
    FindChild(tree, "m_Compressed")->fieldName = "m_UseCompression";
    const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*source);
    ScopedClip read;
    EXPECT_EQ(bytes.size(), ReadStoredBytes(bytes, *read, kSafe, tree));
    EXPECT_TRUE(read->GetCompressed());
    ASSERT_EQ(1u, read->GetRotationCurves().size());
    EXPECT_EQ("old", std::string(read->GetRotationCurves()[0].path.c_str()));
  }
  // Stored data without the compressed list leaves a compressed clip's
  // curves as they were, after one compression round trip.
  {
    ScopedClip stored;
    stored->SetCompressed(true);
    TypeTree tree = GenerateTree(*stored);
    auto& children = tree.children;
    // The node and its bytes have to be removed together. With only one of them gone, the tree
    // would no longer describe the stream and the later fields would be read from wrong offsets.
    children.erase(std::find_if(children.begin(), children.end(), [](const TypeTree& node) {
      return strcmp(node.fieldName.c_str(), "m_CompressedRotationCurves") == 0;
    }));
    std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*stored);
    // An unnamed clip with empty lists starts with the name length at 0, the flag at 4, the plain
    // count at 8 and the compressed count at 12, each taking four bytes.
    bytes.erase(bytes.begin() + 12, bytes.begin() + 16);  // the empty compressed list
    ScopedClip read;
    read->SetCompressed(true);
    // 0.257 is stored as 25 hundredths and comes back as 0.25. The changed time is how the check
    // below tells a compression round trip from curves that were never touched.
    read->GetRotationCurves().push_back(TurningCurve("kept", {0.0f, 0.257f}));
    EXPECT_EQ(bytes.size(), ReadStoredBytes(bytes, *read, kSafe, tree));
    ASSERT_EQ(1u, read->GetRotationCurves().size());
    EXPECT_EQ("kept", std::string(read->GetRotationCurves()[0].path.c_str()));
    EXPECT_FLOAT_EQ(0.25f, read->GetRotationCurves()[0].curve.GetKey(1).time);
  }
}

TEST(AnimationClipStoredForm, NegativeKeyTimesLogOncePerCompression)
{
  const struct
  {
    float firstTime;
    int curves;
    // Three curves with a negative first key still give one message, because it is logged per
    // compression and not per curve. A time as close to zero as -0.000001 is tolerated.
    size_t messages;
  } cases[] = {{-0.5f, 1, 1}, {-0.5f, 3, 1}, {-0.000001f, 2, 0}, {0.0f, 1, 0}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.firstTime);
    ScopedClip clip;
    clip->SetName("walk");
    for (int i = 0; i < c.curves; ++i)
      clip->GetRotationCurves().push_back(TurningCurve("bone", {c.firstTime, 1.0f}));
    clip->GetRotationCurves().push_back(QuaternionCurve());  // no keys: no message, no keys back
    LogCapture log;
    AnimationClip::CompressedQuaternionCurves compressed;
    // Only the compression runs between the start of the capture and the check of its messages;
    // the decompression comes later.
    clip->CompressRotationCurves(compressed);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(c.messages, CountMessagesContaining(messages, kNegativeTimeText));
    if (c.messages > 0)
      EXPECT_EQ(1u, CountMessagesContaining(messages, "Animation Clip walk contains negative time keys. This may cause your "
                                                      "animation to look wrong, as negative time keys are not supported "
                                                      "in compressed animation clips!"));
    clip->DecompressRotationCurves(compressed);
    // Negative times come back as 0, whether they were reported, like -0.5, or too small to be.
    EXPECT_EQ(0.0f, clip->GetRotationCurves()[0].curve.GetKey(0).time);
    // The curve without keys was added last, so it is the one at the back. It keeps its place in
    // the list and stays empty.
    EXPECT_EQ(0, clip->GetRotationCurves().back().curve.GetKeyCount());
    // Equal in- and out-slopes are stored once: four floats per key.
    EXPECT_EQ(8u, compressed[0].m_Slopes.m_NumItems);
    // The slopes stored once are given back to both sides. The 8 numbers above are two keys with
    // four components; storing both sides would take 16.
    EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKey(1).inSlope.y, clip->GetRotationCurves()[0].curve.GetKey(1).outSlope.y);
  }
}

TEST(AnimationClipStoredForm, ANewClipReadsBackWithItsDefaults)
{
  ScopedClip fresh;
  // Empty lists add nothing to the size, so only the object itself is counted.
  EXPECT_EQ(sizeof(AnimationClip), fresh->GetRuntimeMemorySize());
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*fresh);
  ScopedClip read;
  // The target is filled with values other than the defaults, so a field the reader leaves out
  // would keep them and fail. FillSmallClip then sets rate, wrap mode and bounds again, to 30, 2
  // and its own box; the compressed flag stays true until the read.
  read->SetSampleRate(12.0f);
  read->SetWrapMode(4);
  read->SetCompressed(true);
  read->SetBounds(AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1)));
  FillSmallClip(*read);
  EXPECT_EQ(bytes.size(), ReadStream<StreamReadTransfer>(bytes, *read));
  EXPECT_EQ(60.0f, read->GetSampleRate());
  EXPECT_EQ(0, read->GetWrapMode());
  EXPECT_FALSE(read->GetCompressed());
  EXPECT_EQ(Vector3f::zero, read->GetBounds().GetCenter());
  EXPECT_EQ(Vector3f::zero, read->GetBounds().GetExtent());
  // Reading an empty list must replace what the clip held, not add to it: the target had a
  // rotation curve, a float curve and an event.
  EXPECT_TRUE(read->GetRotationCurves().empty());
  EXPECT_TRUE(read->GetFloatCurves().empty());
  EXPECT_TRUE(read->GetEvents().empty());
}

TEST(AnimationClipStoredForm, HostileCountsAreRefusedBeforeTheySizeAnything)
{
  ScopedClip source;
  FillSmallClip(*source);
  const std::vector<uint8_t> good = WriteStream<StreamWriteTransfer>(*source);
  // The rotation list count, the key count and the path length in turn.
  for (size_t offset : {size_t(12), size_t(16), size_t(16 + 4 + 2 * 52 + 8)})
    for (int32_t count : {-1, 0x7FFFFFFF, 0x10000000})
    {
      // Offset 12 follows the 8-byte name and the 4-byte flag; 16 follows the list count. The path
      // length comes after the key count (4), two keys of 52 bytes (104) and the two infinity
      // rules (8), so at 16 + 116 = 132.
      SCOPED_TRACE(testing::Message() << offset << " " << count);
      // Each pass damages one number in a new copy, so the rest of the stream is intact.
      std::vector<uint8_t> bytes = good;
      // The count is copied in host byte order, which is what the native writer and reader use.
      memcpy(bytes.data() + offset, &count, 4);
      ScopedClip read;
      // The end position is not checked, since a damaged stream has no agreed end.
      ReadStream<StreamReadTransfer>(bytes, *read);
      // The source had one record with two keys. A damaged count may lose some of them but must
      // not produce more.
      EXPECT_LE(read->GetRotationCurves().size(), 1u);
      for (const QuaternionCurve& record : read->GetRotationCurves())
        EXPECT_LE(record.curve.GetKeyCount(), 2);
    }
}

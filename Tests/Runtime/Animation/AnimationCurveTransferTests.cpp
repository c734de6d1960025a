// The stored form of curves: hand-computed bytes and type trees for the three
// key forms, round trips through every reader, and hostile key counts.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Animation/AnimationCurve.h"
#include "Tests/Runtime/Animation/CurveTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/CurveHolder.h"

namespace
{
// Keys whose every float differs: k·16 + f for float f of key k.
template<class T>
CurveHolder<T> NumberedCurve(int keyCount)
{
  CurveHolder<T> holder;
  for (int k = 0; k < keyCount; ++k)
  {
    // The step of 16 per key is wider than the 13 floats of the largest key (time plus three
    // quaternions), so no number occurs twice in a curve. In a float curve, key 2 holds 32, 33, 34
    // and 35.
    KeyframeTpl<T> key;
    // Treating the key as an array works only while KeyframeTpl holds nothing but packed floats. A
    // member of another type or padding would break this fill, ExpectedBytes and the memcmp in
    // ExpectSameKeys.
    float* floats = reinterpret_cast<float*>(&key);
    for (size_t f = 0; f < sizeof(key) / sizeof(float); ++f)
      floats[f] = float(k * 16) + float(f);
    holder.curve.GetKeys().push_back(key);
  }
  // Two different rules, so a stream that swaps the pre and post fields fails the byte comparison.
  holder.curve.SetPreInfinity(WrapMode::Loop);
  holder.curve.SetPostInfinity(WrapMode::PingPong);
  return holder;
}

// count, each key's floats in field order (time, value, inSlope, outSlope,
// each value x, y, z[, w]), then the pre rule 1 and the post rule 0.
template<class T>
std::vector<uint8_t> ExpectedBytes(int keyCount, ByteBuilder::Order order)
{
  // Built without any transfer code, so an error shared by the writer and the reader can't cancel
  // out. Three float keys give 4 + 3·16 + 8 = 60 bytes.
  ByteBuilder bytes(order);
  bytes.I32(keyCount);
  for (int k = 0; k < keyCount; ++k)
    for (size_t f = 0; f < sizeof(KeyframeTpl<T>) / sizeof(float); ++f)
      bytes.F32(float(k * 16) + float(f));
  bytes.I32(1).I32(0);
  return bytes.Data();
}

template<class T>
void ExpectSameKeys(const AnimationCurveTpl<T>& read, const AnimationCurveTpl<T>& written)
{
  // The assertion leaves this helper before memcmp could run past the shorter array; the calling
  // test goes on.
  ASSERT_EQ(read.GetKeyCount(), written.GetKeyCount());
  EXPECT_EQ(memcmp(read.GetKeys().data(), written.GetKeys().data(), sizeof(KeyframeTpl<T>) * size_t(read.GetKeyCount())), 0);
  EXPECT_EQ(read.GetPreInfinityInternal(), written.GetPreInfinityInternal());
  EXPECT_EQ(read.GetPostInfinityInternal(), written.GetPostInfinityInternal());
}

// A curve whose caches hold segments, so a read that forgets them shows.
template<class T>
CurveHolder<T> WarmTarget()
{
  CurveHolder<T> holder;
  // Two keys, fewer than the three or four the tests write, so keys left over from the target show
  // up in the count.
  holder.curve = MakeCurve<T>({{0.0f, 1.0f}, {1.0f, 2.0f}});
  holder.curve.EvaluateClamp(0.5f);
  if constexpr (std::is_same_v<T, float>)
    holder.curve.Evaluate(0.5f);
  return holder;
}

template<class T>
void ExpectCachesInvalid(const AnimationCurveTpl<T>& curve)
{
  // An infinite time marks a cache that holds no segment. A finite time left from WarmTarget would
  // let the next evaluation use a segment of the replaced keys.
  EXPECT_EQ(curve.GetWrapCache().time, kInf);
  EXPECT_EQ(curve.GetClampCache().time, kInf);
  EXPECT_EQ(curve.GetWrapCache().index, 0);
}

template<class T>
class CurveTransfer : public ::testing::Test {};
TYPED_TEST_SUITE(CurveTransfer, CurveValueTypes);

std::string Flatten(const TypeTree& node, int depth = 0)
{
  // One line per node, parents before children, indented two spaces per level, so a whole tree
  // compares as one string. Each line holds the field name, type, byte size, version, array flag
  // and meta flags.
  std::string line = std::string(size_t(depth) * 2, ' ') + node.fieldName.c_str() + " " + node.typeName.c_str() + " " +
                     std::to_string(node.byteSize) + " v" + std::to_string(node.version) + " a" + std::to_string(node.isArray) +
                     " f" + std::to_string(node.metaFlags) + "\n";
  for (const TypeTree& child : node.children)
    line += Flatten(child, depth + 1);
  return line;
}
}

TYPED_TEST(CurveTransfer, StreamsTheHandComputedBytesAndReadsThemBackInBothOrders)
{
  typedef TypeParam T;
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    CurveHolder<T> written = NumberedCurve<T>(3);
    const std::vector<uint8_t> bytes = swapped ? WriteStream<SwappedStreamWriteTransfer>(written) : WriteStream<StreamWriteTransfer>(written);
    EXPECT_EQ(bytes, ExpectedBytes<T>(3, swapped ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian));
    // Small blocks split the key block across cache blocks.
    for (size_t blockSize : {size_t(4096), size_t(12)})
    {
      CurveHolder<T> read = WarmTarget<T>();
      const size_t end = swapped ? ReadStream<SwappedStreamReadTransfer>(bytes, read, 0, blockSize)
                                 : ReadStream<StreamReadTransfer>(bytes, read, 0, blockSize);
      // Ending exactly at the size shows that both wrap rules were consumed and nothing after
      // them. The 12-byte blocks are smaller than even the 16-byte float key, so no key lies
      // within one block.
      EXPECT_EQ(end, bytes.size());
      ExpectSameKeys(read.curve, written.curve);
      ExpectCachesInvalid(read.curve);
    }
  }
}

TYPED_TEST(CurveTransfer, SafeReadsMatchingTreesInBothOrders)
{
  typedef TypeParam T;
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    CurveHolder<T> written = NumberedCurve<T>(4);
    CurveHolder<T> read = WarmTarget<T>();
    SafeReadAs(written, read, swapped, 20);
    ExpectSameKeys(read.curve, written.curve);
    ExpectCachesInvalid(read.curve);
  }
}

TEST(CurveTransfer, TheTypeTreesOfTheThreeForms)
{
  // The holder has no keys, yet the tree describes a key in full: the layout comes from the types,
  // not from the data.
  CurveHolder<float> floats;
  EXPECT_EQ(Flatten(GenerateTree(floats)),
            "Base CurveHolder -1 v1 a0 f0\n"
            "  curve AnimationCurve -1 v2 a0 f0\n"
            "    m_Curve vector -1 v1 a0 f1\n"
            "      Array Array -1 v1 a1 f1\n"
            "        size SInt32 4 v1 a0 f1\n"
            "        data Keyframe 16 v1 a0 f1\n"
            "          time float 4 v1 a0 f1\n"
            "          value float 4 v1 a0 f1\n"
            "          inSlope float 4 v1 a0 f1\n"
            "          outSlope float 4 v1 a0 f1\n"
            "    m_PreInfinity int 4 v1 a0 f1\n"
            "    m_PostInfinity int 4 v1 a0 f1\n");

  // The value nodes carry the math value types' mark (0x200000) on top of
  // the array's plain-data flag.
  auto value = [](const char* name, const char* type, int size, const std::vector<const char*>& axes) {
    // 2097153 is 0x200000 + 1. Ten spaces put the value nodes at depth 5, beside time, and the
    // axes one level deeper.
    std::string text = std::string("          ") + name + " " + type + " " + std::to_string(size) + " v1 a0 f2097153\n";
    for (const char* axis : axes)
      text += std::string("            ") + axis + " float 4 v1 a0 f2097153\n";
    return text;
  };
  auto form = [&](const char* type, int keySize, int valueSize, const std::vector<const char*>& axes) {
    return std::string("Base CurveHolder -1 v1 a0 f0\n"
                       "  curve AnimationCurve -1 v2 a0 f0\n"
                       "    m_Curve vector -1 v1 a0 f1\n"
                       "      Array Array -1 v1 a1 f1\n"
                       "        size SInt32 4 v1 a0 f1\n"
                       "        data Keyframe ") + std::to_string(keySize) + " v1 a0 f1\n"
           "          time float 4 v1 a0 f1\n" + value("value", type, valueSize, axes) + value("inSlope", type, valueSize, axes) +
           value("outSlope", type, valueSize, axes) +
           "    m_PreInfinity int 4 v1 a0 f1\n"
           "    m_PostInfinity int 4 v1 a0 f1\n";
  };
  CurveHolder<Vector3f> vectors;
  // A Vector3f key takes 4 + 3·12 = 40 bytes, a Quaternionf key 4 + 3·16 = 52.
  EXPECT_EQ(Flatten(GenerateTree(vectors)), form("Vector3f", 40, 12, {"x", "y", "z"}));
  CurveHolder<Quaternionf> quaternions;
  EXPECT_EQ(Flatten(GenerateTree(quaternions)), form("Quaternionf", 52, 16, {"x", "y", "z", "w"}));
}

TEST(CurveTransfer, HostileKeyCountsAreRefusedAndTheCurveKeepsItsKeys)
{
  // One count is negative, one overflows 32 bits when multiplied by the 16-byte key size, and one
  // is only slightly too big: three keys need 48 bytes, but 40 follow the count.
  for (int32_t count : {-1, 0x7FFFFFFF, 3})
  {
    SCOPED_TRACE(count);
    // Room for two keys at most after the count.
    ByteBuilder bytes;
    bytes.I32(count);
    for (int f = 0; f < 8; ++f)
      bytes.F32(float(f));
    bytes.I32(2).I32(2);
    CurveHolder<float> read = WarmTarget<float>();
    ReadStream<StreamReadTransfer>(bytes.Data(), read);
    EXPECT_EQ(read.curve.GetKeyCount(), 2);
    // 2 is the value WarmTarget gave key 1. Had the stream's keys been taken, key 1 would hold its
    // sixth float, 5.
    EXPECT_EQ(read.curve.GetKey(1).value, 2.0f);
    ExpectCachesInvalid(read.curve);

    CurveHolder<float> safe = WarmTarget<float>();
    RegisterBuiltinSafeReadConversions();
    CurveHolder<float> shape;
    // The tree is made from a holder of the same type, so the layout matches and the count is the
    // only thing wrong with the data.
    const TypeTree tree = GenerateTree(shape);
    BlockedBytes blocks(bytes.Data());
    SafeBinaryRead reader;
    reader.InitRead(blocks.Reader(), 0, bytes.Size(), tree);
    reader.TransferRoot(safe);
    reader.EndRead();
    EXPECT_EQ(safe.curve.GetKeyCount(), 2);
    EXPECT_EQ(safe.curve.GetKey(1).value, 2.0f);
  }
}

TEST(CurveTransfer, TheReferenceRemapPassSkipsCurvesAndKeepsTheirCaches)
{
  struct CountingRemapper : ReferenceRemapper
  {
    int calls = 0;
    int32_t Remap(int32_t instanceID, TransferMetaFlags) override
    {
      ++calls;
      return instanceID;
    }
  } remapper;
  CurveHolder<Quaternionf> holder = WarmTarget<Quaternionf>();
  // WarmTarget has evaluated the curve, so this is a finite time. A pass that treated the curve as
  // freshly read would reset it to infinity.
  const float cached = holder.curve.GetClampCache().time;
  RemapReferencesTransfer transfer(remapper, 0, true);
  transfer.TransferRoot(holder);
  EXPECT_EQ(remapper.calls, 0);
  EXPECT_EQ(holder.curve.GetClampCache().time, cached);
  EXPECT_EQ(holder.curve.GetKeyCount(), 2);
}

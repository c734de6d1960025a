/*
 * Checks that rotation curves survive packing into a CompressedAnimationCurve and unpacking again,
 * and that altered records yield only the keys they can back or are refused. The first test
 * compares the packed item counts and times, then decompresses into a curve that already has keys
 * and compares the result within the packing's precision. The second compresses one good record,
 * copies it and edits item counts or bit widths before decompressing. Small helpers build keys and
 * curves, unpack integers and compare quaternions.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>
#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
typedef KeyframeTpl<Quaternionf> QuatKey;

QuatKey Key(float time, const Quaternionf& value, const Quaternionf& in, const Quaternionf& out)
{
  QuatKey key(time, value);
  key.inSlope = in;
  key.outSlope = out;
  return key;
}

// The two infinity modes differ, so a round trip that swapped them would fail.
QuaternionCurve CurveOf(const std::vector<QuatKey>& keys)
{
  QuaternionCurve curve;
  curve.curve.Assign(keys.data(), keys.data() + keys.size());
  curve.curve.SetPreInfinityInternal(kCurveWrapLoop);
  curve.curve.SetPostInfinityInternal(kCurveWrapPingPong);
  curve.path = "Root/Arm";
  return curve;
}

// UnpackInts writes through a bare pointer, so the vector is sized to m_NumItems first.
std::vector<uint32_t> Items(const PackedBitVectorInt& packed)
{
  std::vector<uint32_t> out(packed.m_NumItems);
  EXPECT_TRUE(packed.UnpackInts(out.data()));
  return out;
}

// Compares component by component, so a quaternion that came back negated would fail even though
// it is the same rotation.
void ExpectNear(const Quaternionf& expected, const Quaternionf& actual, float tolerance, const char* what)
{
  for (int c = 0; c < 4; ++c)
    EXPECT_NEAR(expected[c], actual[c], tolerance) << what << " component " << c;
}

// Both values have unit length; the slopes are plain per-component rates and do not.
const Quaternionf kTurn(0.0f, 0.70710677f, 0.0f, 0.70710677f);
const Quaternionf kTilt(0.5f, 0.5f, -0.5f, 0.5f);
const Quaternionf kSlopeA(0.25f, -1.0f, 0.5f, 2.0f);
const Quaternionf kSlopeB(-0.75f, 1.5f, 0.0f, -2.0f);
}

TEST(CompressedAnimationCurve, CompressesAndRestoresRotationCurves)
{
  struct Case
  {
    const char* name;
    std::vector<QuatKey> keys;
    // Times are stored as steps in hundredths of a second between rounded key times: 0.015 becomes
    // 1 and 1.0 becomes 100, so the last step is 100 - 1 = 99. Summing gives back 0.01 and 1.0, so
    // the rounding error does not build up along the curve.
    std::vector<uint32_t> storedTimes;
    std::vector<float> timesBack;
    // Four floats a key when in- and out-slopes match, eight when they differ: three matching keys
    // give 12, one differing key gives 8.
    uint32_t slopeFloats;
  };
  const Case cases[] = {
    {"keys at 0, 0.015 and 1.0 s store 0, 1, 99",
     {Key(0.0f, kTurn, kSlopeA, kSlopeA), Key(0.015f, kTilt, kSlopeB, kSlopeB), Key(1.0f, kTurn, kSlopeA, kSlopeA)},
     {0, 1, 99}, {0.0f, 0.01f, 1.0f}, 12},
    {"a curve starting at -0.5 s comes back starting at 0",
     {Key(-0.5f, kTurn, kSlopeA, kSlopeA), Key(0.0f, kTilt, kSlopeA, kSlopeA), Key(0.5f, kTurn, kSlopeA, kSlopeA)},
     {0, 50, 50}, {0.0f, 0.5f, 1.0f}, 12},
    {"equal in- and out-slopes store 4 floats a key",
     {Key(0.0f, kTilt, kSlopeB, kSlopeB), Key(2.0f, kTurn, kSlopeA, kSlopeA)}, {0, 200}, {0.0f, 2.0f}, 8},
    {"one key whose slopes differ stores 8 floats a key", {Key(0.25f, kTilt, kSlopeA, kSlopeB)}, {25}, {0.25f}, 8},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    const QuaternionCurve source = CurveOf(c.keys);
    CompressedAnimationCurve record;
    record.CompressQuatCurve(source);
    EXPECT_EQ(c.storedTimes, Items(record.m_Times));
    EXPECT_EQ(uint32_t(c.keys.size()), record.m_Values.m_NumItems);
    EXPECT_EQ(c.slopeFloats, record.m_Slopes.m_NumItems);
    EXPECT_EQ(6, record.m_Slopes.m_BitSize);
    EXPECT_EQ(kCurveWrapLoop, record.m_PreInfinity);
    EXPECT_EQ(kCurveWrapPingPong, record.m_PostInfinity);
    EXPECT_EQ("Root/Arm", std::string(record.m_Path.c_str()));

    // A curve whose clamp cache holds a segment of its own keys.
    QuaternionCurve back = CurveOf({Key(0.0f, kTilt, kSlopeA, kSlopeA), Key(5.0f, kTurn, kSlopeA, kSlopeA)});
    // Evaluating at 1.0 caches the segment that starts at key 0, which gives the later check for
    // an INFINITY cache time something to detect.
    back.curve.EvaluateClamp(1.0f);
    ASSERT_EQ(0.0f, back.curve.GetClampCache().time);
    ASSERT_TRUE(record.DecompressQuatCurve(back));
    ASSERT_EQ(int(c.keys.size()), back.curve.GetKeyCount());
    // Six bits give 63 steps over the range, so a range of 4 allows about 0.064; the extra 1%
    // absorbs float rounding.
    const float slopeStep = record.m_Slopes.m_Range / 63.0f * 1.01f;
    for (size_t k = 0; k < c.keys.size(); ++k)
    {
      const QuatKey& key = back.curve.GetKey(int(k));
      EXPECT_EQ(c.timesBack[k], key.time) << k;
      ExpectNear(c.keys[k].value, key.value, 2.0f / 511.0f, "value");
      ExpectNear(c.keys[k].inSlope, key.inSlope, slopeStep, "in-slope");
      ExpectNear(c.keys[k].outSlope, key.outSlope, slopeStep, "out-slope");
      // With only in-slopes stored, both slopes come from the same numbers and must match exactly,
      // not just within the tolerance. The single key with eight floats skips this.
      if (c.slopeFloats == 4 * c.keys.size())
      {
        for (int i = 0; i < 4; ++i)
          EXPECT_EQ(key.inSlope[i], key.outSlope[i]);
      }
    }
    EXPECT_EQ(kCurveWrapLoop, back.curve.GetPreInfinityInternal());
    EXPECT_EQ(kCurveWrapPingPong, back.curve.GetPostInfinityInternal());
    EXPECT_EQ(INFINITY, back.curve.GetClampCache().time) << "the caches are invalidated";
    EXPECT_EQ("Root/Arm", std::string(back.path.c_str()));
  }
}

TEST(CompressedAnimationCurve, RecordsFromDataMakeOnlyTheKeysTheyHold)
{
  const QuaternionCurve source =
    CurveOf({Key(0.0f, kTurn, kSlopeA, kSlopeB), Key(1.0f, kTilt, kSlopeB, kSlopeA), Key(2.0f, kTurn, kSlopeA, kSlopeA)});
  CompressedAnimationCurve good;
  good.CompressQuatCurve(source);

  // Fewer values than times: as many keys as values.
  CompressedAnimationCurve fewerValues = good;
  fewerValues.m_Values.m_NumItems = 2;
  QuaternionCurve back;
  ASSERT_TRUE(fewerValues.DecompressQuatCurve(back));
  EXPECT_EQ(2, back.curve.GetKeyCount());

  // Slopes cut short: the missing ones read as 0, and out-slopes follow the in-slopes.
  CompressedAnimationCurve fewSlopes = good;
  // Five floats cover key 0's four components and key 1's x, so key 1 keeps a nonzero x and key 2
  // gets nothing.
  fewSlopes.m_Slopes.m_NumItems = 5;
  ASSERT_TRUE(fewSlopes.DecompressQuatCurve(back));
  ASSERT_EQ(3, back.curve.GetKeyCount());
  EXPECT_NE(0.0f, back.curve.GetKey(1).inSlope.x);
  EXPECT_EQ(Quaternionf(0, 0, 0, 0), back.curve.GetKey(2).inSlope);
  EXPECT_EQ(Quaternionf(0, 0, 0, 0), back.curve.GetKey(2).outSlope);

  // A billion 0-bit times with three values: still three keys.
  CompressedAnimationCurve manyTimes = good;
  manyTimes.m_Times = PackedBitVectorInt();
  // Zero-bit items take up no data, so the data size cannot limit this count; the number of values
  // has to.
  manyTimes.m_Times.m_NumItems = 1000000000u;
  ASSERT_TRUE(manyTimes.DecompressQuatCurve(back));
  EXPECT_EQ(3, back.curve.GetKeyCount());

  struct Case
  {
    const char* name;
    void (*damage)(CompressedAnimationCurve&);
  };
  // Each edit breaks one vector and leaves the others intact. The good record holds three values
  // and 24 slope floats, so counts of 4 and 100 run past the data.
  const Case refused[] = {
    {"times wider than 32 bits", [](CompressedAnimationCurve& r) { r.m_Times.m_BitSize = 40; }},
    {"values past their data", [](CompressedAnimationCurve& r) { r.m_Values.m_NumItems = 4; }},
    {"slopes past their data", [](CompressedAnimationCurve& r) { r.m_Slopes.m_NumItems = 100; }},
  };
  for (const Case& c : refused)
  {
    SCOPED_TRACE(c.name);
    CompressedAnimationCurve record = good;
    c.damage(record);
    // Starts with three keys, so the final count of 0 shows that a refusal empties the target
    // rather than leaving its old keys.
    QuaternionCurve target = source;
    LogCapture log;
    EXPECT_FALSE(record.DecompressQuatCurve(target));
    const std::vector<std::string> messages = log.Take();
    ASSERT_EQ(1u, messages.size());
    EXPECT_NE(std::string::npos, messages[0].find("Compressed rotation curve 'Root/Arm' is refused")) << messages[0];
    EXPECT_EQ(0, target.curve.GetKeyCount());
  }
}

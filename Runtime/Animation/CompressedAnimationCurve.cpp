/*
 * Packs a rotation curve into compact arrays of times, values and slopes, and rebuilds its keys
 * from them. Times are stored as differences between counts of hundredths of a second, and
 * unpacking adds them up again, so they come back rounded down to that step. The two methods must
 * agree on the slope layout: the in slopes of all keys come first, then the out slopes, which are
 * left out when they equal the in slopes.
 */
#include "Runtime/Animation/CompressedAnimationCurve.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Filters/Mesh/PackedBitReader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr float kTimeStepsPerSecond = 100.0f;
constexpr float kSecondsPerTimeStep = 0.01f;
constexpr int32_t kSlopeBits = 6;

// floor(seconds x 100) as a count of steps; times that are not finite or
// past 2^32 steps are held at the ends.
uint32_t TimeSteps(float seconds)
{
  const float steps = std::floor(seconds * kTimeStepsPerSecond);
  // Written as a negated test so that NaN also ends up at 0.
  if (!(steps > 0.0f))
    return 0;
  // Converting a float too large for the integer type is undefined, hence the bound before the
  // cast.
  return steps < 4294967296.0f ? uint32_t(steps) : 0xFFFFFFFFu;
}
}

void CompressedAnimationCurve::CompressQuatCurve(const QuaternionCurve& source)
{
  const AnimationCurveQuat::KeyframeContainer& keys = source.curve.GetKeys();
  const uint32_t count = uint32_t(keys.size());

  // Starts at 0, so only negative times shift the curve. The shift is not stored: keys at -0.5 and
  // 1 come back at 0 and 1.5.
  float minTime = 0.0f;
  for (const KeyframeTpl<Quaternionf>& key : keys)
    minTime = std::min(minTime, key.time);
  // Steps wrap modulo 2^32 for unsorted keys; the running sum on the way
  // back wraps the same way.
  dynamic_array<uint32_t> times(kMemTempAlloc);
  times.resize_uninitialized(count);
  uint32_t previous = 0;
  for (uint32_t i = 0; i < count; ++i)
  {
    const uint32_t steps = TimeSteps(keys[i].time - minTime);
    // Differences stay small and pack into few bits: times 0, 0.5 and 0.75 give 0, 50 and 25.
    times[i] = steps - previous;
    previous = steps;
  }
  m_Times.PackInts(times.data(), count);

  dynamic_array<Quaternionf> values(kMemTempAlloc);
  values.resize_uninitialized(count);
  dynamic_array<float> slopes(kMemTempAlloc);
  slopes.resize_uninitialized(size_t(count) * 8);
  bool sameSlopes = true;
  for (uint32_t i = 0; i < count; ++i)
  {
    values[i] = keys[i].value;
    for (int c = 0; c < 4; ++c)
    {
      slopes[size_t(i) * 4 + c] = keys[i].inSlope[c];
      slopes[(size_t(count) + i) * 4 + c] = keys[i].outSlope[c];
      sameSlopes = sameSlopes && keys[i].inSlope[c] == keys[i].outSlope[c];
    }
  }
  m_Values.PackQuats(values.data(), count);
  // Three keys store 12 slopes when in and out match exactly, otherwise 24.
  m_Slopes.PackFloats(slopes.data(), 1, sizeof(float), sameSlopes ? count * 4 : count * 8, kSlopeBits, false);

  m_PreInfinity = source.curve.GetPreInfinityInternal();
  m_PostInfinity = source.curve.GetPostInfinityInternal();
  m_Path = source.path;
}

bool CompressedAnimationCurve::DecompressQuatCurve(QuaternionCurve& target) const
{
  AnimationCurveQuat::KeyframeContainer& keys = target.curve.GetKeys();
  // Emptied before the check, so a refused curve is left without keys.
  keys.clear();
  target.curve.InvalidateCache();
  if (!m_Times.IsValid() || !m_Values.IsValid() || !m_Slopes.IsValid())
  {
    ErrorString(FormatString("Compressed rotation curve '%s' is refused: a packed array is wider than 32 bits or holds "
                             "fewer bytes than its items need.", m_Path.c_str()).c_str());
    return false;
  }

  // The values are 4 bytes each in the data, so they bound every size here.
  const uint32_t valueCount = m_Values.m_NumItems;
  // With unequal counts, only keys that have both a time and a value are built.
  const uint32_t count = std::min(m_Times.m_NumItems, valueCount);
  dynamic_array<Quaternionf> values(kMemTempAlloc);
  values.resize_uninitialized(valueCount);
  m_Values.UnpackQuats(values.data());
  // Computed in 64 bits, because eight times a 32-bit count can overflow.
  const uint64_t slopeCount = std::min<uint64_t>(m_Slopes.m_NumItems, uint64_t(valueCount) * 8);
  dynamic_array<float> slopes(kMemTempAlloc);
  slopes.resize_uninitialized(size_t(slopeCount));
  m_Slopes.UnpackFloats(slopes.data(), 1, sizeof(float), 0, int64_t(slopeCount));
  // The item count alone tells whether out slopes were stored.
  const bool outSlopesStored = uint64_t(m_Slopes.m_NumItems) == uint64_t(valueCount) * 8;
  // Slopes missing from the data read as 0.
  const auto slopeAt = [&](uint64_t index) { return index < slopeCount ? slopes[size_t(index)] : 0.0f; };

  keys.resize_uninitialized(count);
  PackedBitReader timeReader(m_Times.m_Data.data(), m_Times.m_Data.size(), m_Times.m_BitSize);
  uint32_t steps = 0;
  for (uint32_t k = 0; k < count; ++k)
  {
    KeyframeTpl<Quaternionf>& key = keys[k];
    steps += timeReader.Next();
    key.time = float(steps) * kSecondsPerTimeStep;
    key.value = values[k];
    for (int c = 0; c < 4; ++c)
    {
      key.inSlope[c] = slopeAt(uint64_t(k) * 4 + uint64_t(c));
      // The out slopes start after four in slopes per stored value, so the offset uses valueCount
      // even if fewer keys are built. With 3 values, component 2 of key 1 is at index 18.
      key.outSlope[c] = outSlopesStored ? slopeAt((uint64_t(valueCount) + k) * 4 + uint64_t(c)) : key.inSlope[c];
    }
  }
  target.curve.SetPreInfinityInternal(m_PreInfinity);
  target.curve.SetPostInfinityInternal(m_PostInfinity);
  target.path = m_Path;
  return true;
}

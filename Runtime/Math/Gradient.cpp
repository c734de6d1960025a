/*
 * Evaluates a gradient whose colour and alpha keys share one array but have separate times and
 * counts, so the two are looked up independently. Each search walks the keys in order to the first
 * one later than the sampled time and blends it with the key before, so key times must not
 * decrease. The search compares 16-bit times, while the blend fraction uses the float time.
 */
#include "Runtime/Math/Gradient.h"

const char* const GradientNEW::kKeyNames[kMaxNumKeys] = {"key0", "key1", "key2", "key3", "key4", "key5", "key6", "key7"};
const char* const GradientNEW::kColorTimeNames[kMaxNumKeys] = {"ctime0", "ctime1", "ctime2", "ctime3",
                                                               "ctime4", "ctime5", "ctime6", "ctime7"};
const char* const GradientNEW::kAlphaTimeNames[kMaxNumKeys] = {"atime0", "atime1", "atime2", "atime3",
                                                               "atime4", "atime5", "atime6", "atime7"};

GradientNEW::GradientNEW()
{
  for (int i = 0; i < kMaxNumKeys; ++i)
  {
    m_Keys[i] = i < 2 ? ColorRGBA32(255, 255, 255, 255) : ColorRGBA32(0, 0, 0, 0);
    m_ColorTimes[i] = 0;
    m_AlphaTimes[i] = 0;
  }
  m_ColorTimes[1] = 65535;
  m_AlphaTimes[1] = 65535;
  // The counts keep Evaluate away from the remaining zeroed keys.
  m_NumColorKeys = 2;
  m_NumAlphaKeys = 2;
}

namespace
{
// Fraction of the way from key time t0 to t1; keys closer than 0.0001 divide by
// 0.0001 so that coinciding keys cannot divide by zero.
float SegmentFraction(float t, float t0, float t1)
{
  float span = t1 - t0;
  if (span < 0.0001f)
    span = 0.0001f;
  // Rounding to 16 bits can pick a segment that starts just after t; the clamp turns that negative
  // distance into 0. Keys at 0.25 and 0.75 with t 0.5 give 0.25 / 0.5 = 0.5.
  return Clamp01(t - t0) / span;
}

}

ColorRGBA32 GradientNEW::Evaluate(float t) const
{
  // A NaN time from a script reads the gradient's start, not NaN colours.
  if (std::isnan(t))
    t = 0.0f;
  const uint16_t t16 = NormalizedToWord(t);
  // Counts come from data: never read past the key arrays.
  const int numColorKeys = m_NumColorKeys < kMaxNumKeys ? m_NumColorKeys : kMaxNumKeys;
  const int numAlphaKeys = m_NumAlphaKeys < kMaxNumKeys ? m_NumAlphaKeys : kMaxNumKeys;

  ColorRGBAf color(1.0f, 1.0f, 1.0f, 1.0f);
  for (int i = 0; i < numColorKeys; ++i)
  {
    const ColorRGBA32& key = m_Keys[i];
    if (t16 < m_ColorTimes[i])
    {
      // Before the first key both ends are key 0, so its colour holds whatever the fraction.
      const int p = i > 0 ? i - 1 : 0;
      const ColorRGBA32& prev = m_Keys[p];
      const ColorRGBAf c0(prev.r / 255.0f, prev.g / 255.0f, prev.b / 255.0f, 1.0f);
      const ColorRGBAf c1(key.r / 255.0f, key.g / 255.0f, key.b / 255.0f, 1.0f);
      const float f = SegmentFraction(t, m_ColorTimes[p] / 65535.0f, m_ColorTimes[i] / 65535.0f);
      color = LerpColorRGBAf(c0, c1, f);
      break;
    }
    // Stands as the result when no later key follows, as at t 1 with the last key at 65535.
    color = ColorRGBAf(key.r / 255.0f, key.g / 255.0f, key.b / 255.0f, 1.0f);
  }

  float alpha = 1.0f;
  for (int i = 0; i < numAlphaKeys; ++i)
  {
    if (t16 < m_AlphaTimes[i])
    {
      const int p = i > 0 ? i - 1 : 0;
      const float a0 = m_Keys[p].a / 255.0f;
      const float a1 = m_Keys[i].a / 255.0f;
      const float o = SegmentFraction(t, m_AlphaTimes[p] / 65535.0f, m_AlphaTimes[i] / 65535.0f);
      alpha = (1.0f - o) * a0 + o * a1;
      break;
    }
    alpha = m_Keys[i].a / 255.0f;
  }

  return ColorRGBA32(NormalizedToByte(color.r), NormalizedToByte(color.g), NormalizedToByte(color.b),
                     NormalizedToByte(alpha));
}

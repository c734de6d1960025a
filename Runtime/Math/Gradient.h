#pragma once
// GradientNEW: eight colour keys and eight alpha keys with 16-bit times, the
// compact gradient that particle systems evaluate per particle.

#include <cstdint>
#include "Runtime/Math/Color.h"

class GradientNEW
{
public:
  static constexpr int kMaxNumKeys = 8;

  // Colour keys in the r, g, b bytes, alpha keys in the a bytes.
  ColorRGBA32 m_Keys[kMaxNumKeys];
  // Key times, 0..65535 for 0..1.
  uint16_t m_ColorTimes[kMaxNumKeys];
  uint16_t m_AlphaTimes[kMaxNumKeys];
  uint8_t m_NumColorKeys;
  uint8_t m_NumAlphaKeys;

  // Two white, opaque keys at 0 and 1 in both lists.
  GradientNEW();

  ColorRGBA32 Evaluate(float t) const;

  static const char* GetTypeString() { return "GradientNEW"; }
  // Stored field by field in the order key0…key7, ctime0…ctime7,
  // atime0…atime7, m_NumColorKeys, m_NumAlphaKeys, padded to 4.
  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    for (int i = 0; i < kMaxNumKeys; ++i)
      transfer.Transfer(m_Keys[i], kKeyNames[i]);
    for (int i = 0; i < kMaxNumKeys; ++i)
      transfer.Transfer(m_ColorTimes[i], kColorTimeNames[i]);
    for (int i = 0; i < kMaxNumKeys; ++i)
      transfer.Transfer(m_AlphaTimes[i], kAlphaTimeNames[i]);
    transfer.Transfer(m_NumColorKeys, "m_NumColorKeys");
    transfer.Transfer(m_NumAlphaKeys, "m_NumAlphaKeys");
    transfer.Align();
  }
  static const char* const kKeyNames[kMaxNumKeys];
  static const char* const kColorTimeNames[kMaxNumKeys];
  static const char* const kAlphaTimeNames[kMaxNumKeys];
};

#pragma once
// Float and 8-bit colours. ColorRGBAf is nominally 0..1 but never clamped by
// the type; ColorRGBA32 holds the bytes r, g, b, a in this order in memory.

#include <cstdint>
#include "Runtime/Math/FloatConversion.h"

struct ColorRGBAf
{
  float r, g, b, a;

  ColorRGBAf() = default;
  constexpr ColorRGBAf(float inR, float inG, float inB, float inA = 1.0f) : r(inR), g(inG), b(inB), a(inA) {}

  void Set(float inR, float inG, float inB, float inA) { r = inR; g = inG; b = inB; a = inA; }
  float* GetPtr() { return &r; }
  const float* GetPtr() const { return &r; }
  float& operator[](int i) { return (&r)[i]; }
  const float& operator[](int i) const { return (&r)[i]; }

  bool operator==(const ColorRGBAf& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const ColorRGBAf& c) const { return r != c.r || g != c.g || b != c.b || a != c.a; }

  ColorRGBAf& operator+=(const ColorRGBAf& c) { r += c.r; g += c.g; b += c.b; a += c.a; return *this; }
  ColorRGBAf& operator*=(float s) { r *= s; g *= s; b *= s; a *= s; return *this; }

  // Stored as the node "ColorRGBA" with the float fields "r", "g", "b", "a".
  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(r, "r", 1);
    transfer.Transfer(g, "g", 1);
    transfer.Transfer(b, "b", 1);
    transfer.Transfer(a, "a", 1);
  }
};

inline ColorRGBAf operator+(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a); }
inline ColorRGBAf operator-(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a); }
inline ColorRGBAf operator*(const ColorRGBAf& x, const ColorRGBAf& y) { return ColorRGBAf(x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a); }
inline ColorRGBAf operator*(const ColorRGBAf& c, float s) { return ColorRGBAf(c.r * s, c.g * s, c.b * s, c.a * s); }
inline ColorRGBAf operator*(float s, const ColorRGBAf& c) { return c * s; }

// Per channel (1 − t)·a + t·b with each product rounded first; t not clamped.
inline ColorRGBAf LerpColorRGBAf(const ColorRGBAf& a, const ColorRGBAf& b, float t)
{
  const float s = 1.0f - t;
  return ColorRGBAf(s * a.r + t * b.r, s * a.g + t * b.g, s * a.b + t * b.b, s * a.a + t * b.a);
}

struct ColorRGBA32
{
  uint8_t r, g, b, a;

  ColorRGBA32() = default;
  constexpr ColorRGBA32(uint8_t inR, uint8_t inG, uint8_t inB, uint8_t inA) : r(inR), g(inG), b(inB), a(inA) {}
  explicit ColorRGBA32(const ColorRGBAf& c) { SetFromColorRGBAf(c); }

  bool operator==(const ColorRGBA32& c) const { return r == c.r && g == c.g && b == c.b && a == c.a; }
  bool operator!=(const ColorRGBA32& c) const { return !(*this == c); }

  void SetFromColorRGBAf(const ColorRGBAf& c)
  {
    r = NormalizedToByte(c.r);
    g = NormalizedToByte(c.g);
    b = NormalizedToByte(c.b);
    a = NormalizedToByte(c.a);
  }
  ColorRGBAf ToColorRGBAf() const
  {
    return ColorRGBAf(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
  }

  // The four bytes as one word in memory order (r in the lowest address).
  uint32_t GetPacked() const;
  void SetPacked(uint32_t packed);

  // Stored as the node "ColorRGBA" (version 2) holding one "UInt32" "rgba"
  // whose bytes are r, g, b, a in file order. A byte-swapped stream must swap
  // the word back after the read so the bytes keep the file's order.
  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(2);
    uint32_t packed = GetPacked();
    if (transfer.ConvertEndianess())
      packed = SwapPackedBytes(packed);
    transfer.TransferWithTypeString(packed, "rgba", "UInt32", 1);
    if (transfer.ConvertEndianess())
      packed = SwapPackedBytes(packed);
    SetPacked(packed);
  }
  static uint32_t SwapPackedBytes(uint32_t v)
  {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
  }
};

// Per channel a·b/255 with integer division.
inline ColorRGBA32 MultiplyColorRGBA32(const ColorRGBA32& x, const ColorRGBA32& y)
{
  return ColorRGBA32(static_cast<uint8_t>(x.r * y.r / 255), static_cast<uint8_t>(x.g * y.g / 255),
                     static_cast<uint8_t>(x.b * y.b / 255), static_cast<uint8_t>(x.a * y.a / 255));
}
inline ColorRGBA32 operator*(const ColorRGBA32& x, const ColorRGBA32& y) { return MultiplyColorRGBA32(x, y); }

// sRGB curves for one channel, used when the project renders in linear space.
float GammaToLinearSpace(float value);
float LinearToGammaSpace(float value);
ColorRGBAf GammaToLinearSpace(const ColorRGBAf& c);  // alpha unchanged
ColorRGBAf LinearToGammaSpace(const ColorRGBAf& c);  // alpha unchanged

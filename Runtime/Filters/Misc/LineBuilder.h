#pragma once
// Strip geometry for the line and trail renderers: a polyline becomes a
// camera-facing triangle strip of two vertices per point, widened in the
// camera's x-y plane perpendicular to the projected segment, with width and
// colour interpolated along the line. Beside it, small vector and colour
// helpers the particle renderers share.
//
// BuildLineStrip writes exactly 2 x count vertices and nothing for a count
// below 2; the caller sizes the destination.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class MinMaxAABB;

// One strip vertex as the dynamic vertex buffer takes it: position (camera
// space), colour, first texture coordinate.
struct StripVertex
{
  Vector3f position;
  ColorRGBA32 color;
  float u, v;
};
static_assert(sizeof(StripVertex) == 24);

// The channels of a strip chunk: position, colour, first texture coordinate.
inline constexpr uint32_t kStripChannelMask = (1u << 0) | (1u << 2) | (1u << 3);

struct LineParameters
{
  StripVertex* outVertices = nullptr;
  // Grown by every input point; the caller initialises it.
  MinMaxAABB* outAABB = nullptr;
  // Five colours at 0, 1/4, 1/2, 3/4 and 1 of the line; null selects the
  // two plain colours.
  const ColorRGBA32* gradient = nullptr;
  ColorRGBA32 color1{0, 0, 0, 0};
  ColorRGBA32 color2{0, 0, 0, 0};
  Matrix4x4f cameraTransform = Matrix4x4f::identity;
  float startWidth = 1.0f;
  float endWidth = 1.0f;

  static const char* GetTypeString() { return "LineParameters"; }
  // Stored: the widths and the two plain colours.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(startWidth, "startWidth", 0x800);
    transfer.Transfer(endWidth, "endWidth", 0x800);
    transfer.Transfer(color1, "m_StartColor", 0x800);
    transfer.Transfer(color2, "m_EndColor", 0x800);
  }
};

// Points in the space the camera matrix expects; count at least 2.
void BuildLineStrip(const LineParameters& parameters, const Vector3f* points, int32_t count);

// Packed interpolation, two channels at a time on 32-bit words; t in 0..255
// (255 reaches a + (b - a) * 255 / 256, never b itself).
ColorRGBA32 LerpColorRGBA32(ColorRGBA32 a, ColorRGBA32 b, uint32_t t);

// v / |v| in x and y, or (0, 0) when x^2 + y^2 is exactly 0.
Vector2f NormalizeXY(const Vector3f& v);
// NormalizeXY of the x and y of cross(a, b), times scale.
Vector2f CalcScaledPerpendicularXY(const Vector3f& a, const Vector3f& b, float scale);
// 0 for |x| = 0, else 1 / sqrt(|x|).
float InvSqrtSafe(float x);

/*
 * Widens a polyline into pairs of camera-space vertices. BuildLineStrip moves the points through
 * the camera matrix, takes the segment to the next point as the direction and offsets the point to
 * both sides along the normalised perpendicular, blending width and colour by the point's index.
 * Gradient colours go through the packed integer blend, plain colours through the float one. The
 * functions keep no state between calls.
 */
#include "Runtime/Filters/Misc/LineBuilder.h"

#include <cmath>
#include <utility>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"

namespace
{
// Per-channel float interpolation of the two plain colours.
ColorRGBA32 LerpPlainColors(ColorRGBA32 a, ColorRGBA32 b, float t)
{
  return ColorRGBA32(LerpColorRGBAf(a.ToColorRGBAf(), b.ToColorRGBAf(), t));
}

// For t in 0..1 the key is at most 3, so key + 1 stays within the five colours. At t = 0.5, k is
// 131071: key 1 with fraction 255, almost colour 2.
ColorRGBA32 GradientColor(const ColorRGBA32* gradient, float t)
{
  // 18 bits of position: two select the key pair, eight the fraction.
  const uint32_t k = uint32_t(double(t) * 262143.0);
  const uint32_t key = k >> 16;
  return LerpColorRGBA32(gradient[key], gradient[key + 1], (k >> 8) & 255u);
}
}

Vector2f NormalizeXY(const Vector3f& v)
{
  const float lengthSquared = v.x * v.x + v.y * v.y;
  if (lengthSquared == 0.0f)
    return Vector2f(0.0f, 0.0f);
  const float inverse = 1.0f / std::sqrt(lengthSquared);
  return Vector2f(v.x * inverse, v.y * inverse);
}

Vector2f CalcScaledPerpendicularXY(const Vector3f& a, const Vector3f& b, float scale)
{
  const Vector3f cross(a.y * b.z - b.y * a.z, a.z * b.x - a.x * b.z, 0.0f);
  const Vector2f n = NormalizeXY(cross);
  return Vector2f(n.x * scale, n.y * scale);
}

float InvSqrtSafe(float x)
{
  const float magnitude = std::fabs(x);
  return magnitude == 0.0f ? 0.0f : 1.0f / std::sqrt(magnitude);
}

ColorRGBA32 LerpColorRGBA32(ColorRGBA32 a, ColorRGBA32 b, uint32_t t)
{
  const uint32_t pa = a.GetPacked();
  const uint32_t pb = b.GetPacked();
  // Differences may wrap below zero; the masks drop what spills out of a channel, so 200 to 100 at
  // t = 128 gives 150. The upper pair is differenced 8 bits down, and the product with t puts it
  // back in place.
  const uint32_t low = ((pa & 0x00FF00FFu) + ((t * ((pb & 0x00FF00FFu) - (pa & 0x00FF00FFu))) >> 8)) & 0x00FF00FFu;
  const uint32_t high = ((pa & 0xFF00FF00u) + t * (((pb >> 8) & 0x00FF00FFu) - ((pa >> 8) & 0x00FF00FFu))) & 0xFF00FF00u;
  ColorRGBA32 result;
  result.SetPacked(low | high);
  return result;
}

void BuildLineStrip(const LineParameters& parameters, const Vector3f* points, int32_t count)
{
  if (count < 2)
    return;
  const Matrix4x4f& toCamera = parameters.cameraTransform;
  const bool swapRedBlue = GetGraphicsCaps().needsToSwizzleVertexColors;
  StripVertex* out = parameters.outVertices;
  Vector3f current = toCamera.MultiplyPoint3(points[0]);
  Vector3f next = current;
  // Set by the first segment; the last point keeps the one before it.
  Vector3f direction = Vector3f::zero;
  for (int32_t i = 0; i < count; ++i)
  {
    // Position goes by index, not by distance along the line; the early return keeps count - 1
    // above 0.
    const float t = float(i) / float(count - 1);
    if (i < count - 1)
    {
      next = toCamera.MultiplyPoint3(points[i + 1]);
      direction = current - next;
    }
    const float halfWidth = (parameters.endWidth * t + (1.0f - t) * parameters.startWidth) * 0.5f;
    // Cross product of the point's view vector and the segment. When its x and y are 0, as for a
    // segment pointing straight at the camera, both vertices coincide.
    const Vector3f perpendicular(current.y * direction.z - current.z * direction.y,
                                 current.z * direction.x - current.x * direction.z, 0.0f);
    Vector2f offset = NormalizeXY(perpendicular);
    offset.x *= halfWidth;
    offset.y *= halfWidth;

    ColorRGBA32 color = parameters.gradient != nullptr ? GradientColor(parameters.gradient, t)
                                                       : LerpPlainColors(parameters.color1, parameters.color2, t);
    if (swapRedBlue)
      std::swap(color.r, color.b);

    out[2 * i] = StripVertex{Vector3f(current.x - offset.x, current.y - offset.y, current.z), color, t, 1.0f};
    out[2 * i + 1] = StripVertex{Vector3f(current.x + offset.x, current.y + offset.y, current.z), color, t, 0.0f};
    if (parameters.outAABB != nullptr)
      parameters.outAABB->Encapsulate(points[i]);
    current = next;
  }
}

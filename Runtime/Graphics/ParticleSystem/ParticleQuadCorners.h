#pragma once
// The per-particle arithmetic that both particle renderers (the particle
// system's and the legacy one) share when they build camera-space quads:
// the size limit against the view width, the corners of a turned billboard
// and of a stretched quad, and the vertex colour in the device's order.
// Header-only, so the legacy renderer in the filters library reaches it
// without linking the particle system.

#include <utility>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

// maxSize(z) = z * k + c: a share of the view width at view depth z (negative
// in front of a perspective camera), or of the whole width when orthographic.
struct ParticleSizeLimit
{
  float k;
  float c;
};

inline ParticleSizeLimit MakeParticleSizeLimit(float farWidth, float maxParticleSize, float farDistance, bool orthographic)
{
  if (orthographic)
    return ParticleSizeLimit{0.0f, farWidth * maxParticleSize};
  return ParticleSizeLimit{-farWidth * maxParticleSize / farDistance, 0.0f};
}

// The drawn size: the particle's own unless the limit at z is smaller.
inline float LimitedParticleSize(const ParticleSizeLimit& limit, float size, float z)
{
  const float maxSize = z * limit.k + limit.c;
  return size > maxSize ? maxSize : size;
}

// A camera-facing square around v, turned: a = h cos(angle), b = h sin(angle)
// for half size h. Top-left, top-right, bottom-right, bottom-left at angle 0.
inline void TurnedBillboardCorners(const Vector3f& v, float a, float b, Vector3f corners[4])
{
  corners[0] = Vector3f(v.x - a + b, v.y + a + b, v.z);
  corners[1] = Vector3f(v.x + a + b, v.y + a - b, v.z);
  corners[2] = Vector3f(v.x + a - b, v.y - a - b, v.z);
  corners[3] = Vector3f(v.x - a - b, v.y - a + b, v.z);
}

// A square in a world plane around w, with half axes r and u, turned by the
// angle of sine s and cosine c: corners on the axes at angle 0.
inline void TurnedPlaneCorners(const Vector3f& w, const Vector3f& r, const Vector3f& u, float s, float c, Vector3f corners[4])
{
  corners[0] = w + r * c + u * s;
  corners[1] = w + u * c - r * s;
  corners[2] = w - r * c - u * s;
  corners[3] = w - u * c + r * s;
}

// A quad from head to tail (view space), side the half-width offset in x and y.
inline void StretchedQuadCorners(const Vector3f& head, const Vector3f& tail, const Vector2f& side, Vector3f corners[4])
{
  corners[0] = Vector3f(head.x + side.x, head.y + side.y, head.z);
  corners[1] = Vector3f(tail.x + side.x, tail.y + side.y, tail.z);
  corners[2] = Vector3f(tail.x - side.x, tail.y - side.y, tail.z);
  corners[3] = Vector3f(head.x - side.x, head.y - side.y, head.z);
}

inline ColorRGBA32 ParticleVertexColor(ColorRGBA32 color, bool swapRedBlue)
{
  if (swapRedBlue)
    std::swap(color.r, color.b);
  return color;
}

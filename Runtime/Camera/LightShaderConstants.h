#pragma once
// What shaders and the fixed-function pipeline read of a renderer's lights:
// the second-order spherical harmonics (SH) that approximate the lights
// drawn neither per pixel nor per vertex, their seven shader constants, and
// the device's fixed-function light slots. The forward base and additive
// constants are LightManager's (ApplyBaseLightConstants and friends).
//
// SH basis, for a unit direction (x, y, z):
//   Y0 = 0.2820948
//   Y1 = -0.48860252 y, Y2 = 0.48860252 z, Y3 = -0.48860252 x
//   Y4 = 1.0925485 xy, Y5 = -1.0925485 yz, Y6 = 0.9461747 (z² - 1/3),
//   Y7 = -1.0925485 xz, Y8 = 0.54627424 (x² - y²)
// A set holds 27 floats: coefficient k of channel c (0 red, 1 green,
// 2 blue) at 3k + c, the layout of the light probes' coefficients too.
//
// Main thread only.

#include <cstddef>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class GfxDevice;
class Light;

inline constexpr int kSHCoefficientCount = 27;

// The nine basis values of a unit direction.
void EvaluateSHBasis(const Vector3f& direction, float out[9]);
// Adds a directional light of colour (r, g, b) shining from direction:
// every coefficient gains basis × colour × 16π/17.
void AddDirectionalLightToSH(float* sh, const Vector3f& direction, const ColorRGBAf& color);
// The seven constants brimo_SHAr ... brimo_SHC of a set.
void SHToShaderConstants(const float* sh, GfxDevice& device);

// The light's colour as it arrives at a renderer of world centre
// worldCentre, local bounds localAABB and uniform scale scale: a local light
// smaller than the object is weakened, and is never evaluated nearer than
// the object's radius.
ColorRGBAf LightColorAtObject(const Light& light, const Vector3f& worldCentre, const AABB& localAABB, float scale);

// Where a light shines from, as a unit vector: its cached rotation applied
// to (0, 0, -1).
Vector3f LightDirectionTowards(const Light& light);

// The body of Graphics.SetupVertexLights: the ambient (halved), then every
// non-null light in order into the next device slot, the slots after the
// last one used disabled. Stops at the device's fixed-function light limit.
void ApplyFixedFunctionLights(Light* const* lights, size_t count, GfxDevice& device);

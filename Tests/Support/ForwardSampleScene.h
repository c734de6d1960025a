#pragma once
// The forward-lit sample scene, written into a level by the scene tests and
// by the tool that makes the sample data folder: a camera at (0, 2, -6)
// looking along +z that clears to kClear, an unlit cube right ahead at
// (0, 2, 4), a lit plane (our "Diffuse") of side 20 at y = 0, a sun shining
// down at 60 degrees from the horizon and two point lights over the plane.
// Its shaders are parsed again when the level loads, against the device in
// use then; the materials' stored colours are set directly for that reason.
//
// Needs the class system started with the camera, light, mesh and shader
// classes registered. No test framework is used.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class DataScene;
class GlobalManagerSet;

namespace ForwardSampleScene
{
inline const Vector3f kCameraPosition(0, 2, -6);
inline const ColorRGBAf kClear(0.2f, 0.3f, 0.4f, 1.0f);
inline const Vector3f kCubePosition(0, 2, 4);
inline const ColorRGBAf kUnlit(0.9f, 0.1f, 0.6f, 1.0f);
inline const ColorRGBAf kPlaneColour(0.8f, 0.8f, 0.8f, 1.0f);
inline constexpr float kSunElevationDegrees = 60.0f;
inline const ColorRGBAf kSunColour(1.0f, 0.9f, 0.7f, 1.0f);
inline constexpr float kSunIntensity = 0.3f;
// The near light reaches the bottom rows of the frame, the far one the
// plane's right side behind the cube.
inline const Vector3f kNearLight(0, 1, -2);
inline const Vector3f kFarLight(4, 1, 8);
inline constexpr float kPointRange = 4.0f;
inline const ColorRGBAf kPointColour(0.6f, 0.8f, 1.0f, 1.0f);
inline constexpr float kPointIntensity = 0.4f;
// Enough per-pixel lights for both point lights to get additive passes.
inline constexpr int32_t kPixelLightCount = 4;

// What the plane's material samples: nothing (white), or an 8 x 8 pattern
// stored as RGBA32 or compressed to DXT1, point-filtered, over the plane.
enum PlaneTexture
{
  kPlainPlane,
  kRGBA32Plane,
  kDXT1Plane
};
// The pattern's texel (x, y) as RGBA, row 0 first.
void PatternTexel(int32_t x, int32_t y, uint8_t rgba[4]);

// Adds the scene's objects and assets.
void AddTo(DataScene& scene, PlaneTexture texture = kPlainPlane);
// Sets the current quality level's per-pixel light count.
void AdjustManagers(GlobalManagerSet& managers);
}

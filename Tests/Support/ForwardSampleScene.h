#pragma once
// The forward-lit sample scene, written into a level by the scene tests and
// by the tool that makes the sample data folder. A camera at (0, 4, -3)
// looks down at 30 degrees over a lit plane (our "Diffuse") of side 20 at
// y = 0, and clears to kClear above the plane's far edge. On the plane
// stands a lit orange cube, turned so that its top and two sides face the
// camera; behind it and to the right an open-topped blue crate, half hidden
// by the cube, whose inside walls face away from the eye. A sun shines
// from the front left, 50 degrees above the horizon, so the cube's three
// visible faces each take it at another angle; one point light stands at
// the cube's right front corner, one on the plane at the left. What the
// frame can show only when the device is right: the cube covering the
// crate (the depth test), the crate's far inside wall hidden (back faces
// culled), and the sunlit side of the cube brighter than the other (the
// light's direction).
// Its shaders are parsed again when the level loads, against the device in
// use then; the materials' stored colours are set directly for that reason.
//
// Needs the class system started with the camera, light, mesh and shader
// classes registered. No test framework is used.

#include <cstdint>
#include <vector>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class DataScene;
class GlobalManagerSet;
class Light;
class Material;
class Mesh;

namespace ForwardSampleScene
{
inline const Vector3f kCameraPosition(0, 4, -3);
inline constexpr float kCameraPitchDegrees = 30.0f;
inline const ColorRGBAf kClear(0.2f, 0.3f, 0.4f, 1.0f);
inline const ColorRGBAf kPlaneColour(0.8f, 0.8f, 0.8f, 1.0f);
// The cube: edge kCubeSize, standing on the plane, turned kCubeYawDegrees
// about the vertical.
inline constexpr float kCubeSize = 1.5f;
inline const Vector3f kCubePosition(-0.5f, 0.75f, 4.0f);
inline constexpr float kCubeYawDegrees = 35.0f;
inline const ColorRGBAf kCubeColour(0.9f, 0.55f, 0.2f, 1.0f);
// The crate: the same edge, no lid, not turned.
inline const Vector3f kCratePosition(0.9f, 0.75f, 5.6f);
inline const ColorRGBAf kCrateColour(0.3f, 0.5f, 0.9f, 1.0f);
inline constexpr float kSunElevationDegrees = 50.0f;
inline constexpr float kSunYawDegrees = 40.0f;
inline const ColorRGBAf kSunColour(1.0f, 0.9f, 0.7f, 1.0f);
inline constexpr float kSunIntensity = 0.3f;
inline const Vector3f kNearLight(1.0f, 1.0f, 2.6f);
inline const Vector3f kFarLight(-3.0f, 0.5f, 6.0f);
inline constexpr float kPointRange = 3.0f;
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

// A mesh asset of one sub-mesh of triangles, with texture coordinates 0 when uv is given.
Mesh& NewMesh(DataScene& scene, const std::vector<Vector3f>& positions, const std::vector<Vector3f>& normals,
              const std::vector<uint32_t>& indices, const std::vector<Vector2f>& uv = {});
// A material of a new shader of the text, its "_Color" stored as colour.
Material& NewMaterial(DataScene& scene, const char* shaderText, const ColorRGBAf& colour);
// A box of edge size centred on its origin, each face with its own vertices
// and outward normal; an open box has no top face.
Mesh& NewBox(DataScene& scene, float size, bool open);

// A square of side 20 in the xz plane at the origin, facing up.
Mesh& NewPlane(DataScene& scene);
// A game object at position, turned by yawDegrees about the vertical,
// drawing the mesh with the material.
void AddMeshObject(DataScene& scene, const char* name, const Vector3f& position, Mesh& mesh, Material& material,
                   float yawDegrees = 0.0f);
// A light of the type turned by the euler angles (degrees), range kPointRange.
Light& AddLight(DataScene& scene, int32_t type, const Vector3f& position, const Vector3f& euler,
                const ColorRGBAf& colour, float intensity);

// Adds the scene's objects and assets.
void AddTo(DataScene& scene, PlaneTexture texture = kPlainPlane);
// Sets the current quality level's per-pixel light count.
void AdjustManagers(GlobalManagerSet& managers);
}

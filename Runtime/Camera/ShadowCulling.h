#pragma once
// ShadowCullContext: what the light culling, the shadow-caster culling, the
// cascades and the shadow maps read of the camera being rendered: its
// matrices and position, its culling planes once with its own far plane and
// once with the far plane moved to the shadow range, its per-layer cull
// distances, and, with stable-fit shadows, the fade sphere that bounds the
// shadowed region. One is filled per camera render on the main thread; the
// light culling job reads a finished copy.
//
// Also here, the small geometry those steps share: the spot light's bounding
// pyramid, the screen rectangle a light covers, the test whether a box lies
// within shadow range, and the fade terms receivers fade their shadows with.
//
// A script-set projection whose frustum edges do not meet at the camera is
// replaced by the camera's own projection. A light's screen rectangle is
// clamped to the screen before any size is made from it, so a light far
// larger than the view never asks for an overflowing texture; a light wholly
// behind the near plane covers an empty rectangle.

#include <cstdint>
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Camera;
class Light;
class Material;
struct QualitySetting;
struct CascadeShadowData;

struct ShadowCullContext
{
  static constexpr int kLayerCount = 32;
  // Planes in order left, right, bottom, top, near, far; normals point inwards.
  static constexpr int kNearPlane = 4;
  static constexpr int kFarPlane = 5;
  // The fade radius without a fade sphere: nothing is that far.
  static constexpr float kNoFadeSphereRadius = 1e15f;

  Camera* camera = nullptr;
  Matrix4x4f clipToWorld = Matrix4x4f::identity;
  Matrix4x4f worldToClip = Matrix4x4f::identity;
  Vector3f cameraPosition = Vector3f::zero;
  Vector3f viewDirection = Vector3f(0.0f, 0.0f, 1.0f);
  float viewportWidth = 0.0f;
  float viewportHeight = 0.0f;
  float layerCullDistances[kLayerCount] = {};
  bool layerCullSpherical = false;
  float farPlaneBase = 0.0f;
  Plane cameraCullPlanes[6] = {};
  Plane shadowCullPlanes[6] = {};
  Vector3f fadeSphereCentre = Vector3f::zero;
  float fadeSphereRadius = kNoFadeSphereRadius;
  float fadeSphereRadiusSq = kNoFadeSphereRadius * kNoFadeSphereRadius;
  bool useFadeSphere = false;
  float shadowRange = 0.0f;
  float projectionNear = 0.0f;
  float projectionFar = 0.0f;
  float shadowRangeRatio = 0.0f;

  // Fills out for the camera seen from position (its transform's), with the
  // current quality level's shadow distance and projection.
  static void Setup(Camera& camera, const Vector3f& position, ShadowCullContext& out);
};

// The current quality level; without quality settings (a bare scene) the
// defaults of a level.
const QualitySetting& ShadowQualityLevel();
// 0.4 × (1 − field of view / 180), the fraction kept to 0 … 0.4.
float ShadowFadeFraction(const Camera& camera);
// The stable-fit fade sphere: centre that fraction of the shadow range ahead
// of the camera, radius the rest of the range. False with close fit, the
// outputs untouched.
bool ComputeFadeSphere(Camera& camera, Vector3f& centre, float& radius);
// Whether any of the box can receive shadows: inside the fade sphere, or not
// wholly beyond the shadow-range plane.
bool IsInShadowRange(const ShadowCullContext& context, const AABB& box);
// fade = (1 − strength, far / range, 1 / fade length, −fade start / fade
// length); fadeCentreAndType = (fade centre, 1 for a fade sphere else 0).
void ComputeShadowFadeParams(Camera& camera, float strength, Vector4f& fade, Vector4f& fadeCentreAndType);

// The apex, then the four corners of the far cap's bounding square, of a
// cone of that range and cotangent of its half angle, placed by M (the
// light's local-to-world matrix without scale).
void SpotPyramidPoints(float range, float spotCotangent, const Matrix4x4f& M, Vector3f points[5]);
void SpotPyramidPoints(const Light& light, const Matrix4x4f& M, Vector3f points[5]);
// The part of the screen a light's volume covers, in viewport units
// (x, y, width, height); the whole screen for a directional light.
void ComputeLightScreenRect(const Matrix4x4f& worldToClip, const Light& light, const Matrix4x4f& M, Rectf& out);
// Whether the four frustum edges of clipToWorld run through position, their
// far ends at ratio (far / near) times their near ends' distance, to 10%.
bool IsPlainPerspective(const Matrix4x4f& clipToWorld, const Vector3f& position, float ratio);

// One light's copy of the camera's context, with the cascades that light's
// shadow is cut into (see ShadowCascades.h): the split view distances, the
// same as fractions of near … shadow range, each cascade's stable-fit
// sphere (centre, squared radius) and the shift down from the largest
// shadow-map size.
struct LightShadowContext : ShadowCullContext
{
  static constexpr int kMaxCascades = 4;

  LightShadowContext() = default;
  explicit LightShadowContext(const ShadowCullContext& camera) : ShadowCullContext(camera) {}

  int cascadeCount = 1;
  float splitDistances[kMaxCascades + 1] = {};
  float splitFractions[kMaxCascades + 1] = {};
  Vector4f splitSpheres[kMaxCascades] = {};
  int resolutionShift = 0;
};

// --- Shadow caster culling ---------------------------------------------------------------------
//
// The renderers that can throw a shadow into the shadowed part of the view:
// the scene's traversal over at most ten planes bounding the space between
// the light and the view cut at the shadow range, then the light's own
// volume, the camera's per-layer distances and, per renderer, the material
// slots whose shader has a shadow-caster pass. Main thread only.

struct ShadowCasterEntry
{
  // The node's renderer, not the node: an intermediate renderer's node lives
  // only for its callback, and a callback may grow the scene's arrays while
  // the list is alive.
  BaseRenderer* renderer = nullptr;
  AABB worldBounds;
  int32_t firstSubMesh = 0;
  int32_t subMeshEnd = 0;
  // Bit i: draw into cascade i (or the cube face being drawn).
  int32_t cascadeMask = 1;
};

struct ShadowCasterSubMesh
{
  int32_t subsetIndex = 0;
  Material* material = nullptr;
};

typedef dynamic_array<ShadowCasterEntry> ShadowCasters;
typedef dynamic_array<ShadowCasterSubMesh> ShadowCasterSubMeshes;

inline constexpr int kMaxShadowCasterCullPlanes = 10;
// Room the per-light lists start with.
inline constexpr size_t kShadowCasterListReserve = 64;

// What one collection hands the scene's callbacks.
struct ShadowCasterCullData
{
  const LightShadowContext* context = nullptr;
  ShadowCasters* casters = nullptr;
  ShadowCasterSubMeshes* subMeshes = nullptr;
  bool skipLightmapped = false;
  uint32_t layerMask = 0;
  // Point light: its sphere.
  Vector3f lightPosition = Vector3f::zero;
  float lightRange = 0.0f;
  // Spot light: world to light (no scale), the cone's projection C and the
  // six world-space planes of C × worldToLight.
  Matrix4x4f worldToLight = Matrix4x4f::identity;
  Matrix4x4f coneProjection = Matrix4x4f::identity;
  Plane conePlanes[6] = {};
  MinMaxAABB* castersInView = nullptr;
};

// Planes in the order left, right, bottom, top, near, far, normals inward.
// type is the light's; light is its travel direction (directional) or its
// position. Near corners of the frustum edges are pulled to nearFactor ×
// their distance from position, far ones to farFactor ×. A plane whose skip
// flag is set is not stored. Returns the count stored (at most ten).
int ShadowCasterCullingPlanes(const Plane frustum[6], const Matrix4x4f& clipToWorld, const Vector3f& position,
                              float nearFactor, float farFactor, int32_t lightType, const Vector3f& light,
                              Plane out[kMaxShadowCasterCullPlanes], const bool skip[6]);
// The caster planes of the light for the camera (the terrain culls its own
// patches with them); the camera must have a transform.
int CalculateShadowCasterCullPlanes(const Light& light, Camera& camera, Plane out[kMaxShadowCasterCullPlanes]);

bool IsShadowCasterCandidate(const ShadowCasterCullData& data, const SceneNode& node, const AABB& worldBounds);
// Adds the node when any of its materials has a shadow-caster pass; grows
// the in-view bounds by a finite box when extendInViewBounds.
void AddShadowCaster(const SceneNode& node, const AABB& worldBounds, ShadowCasterCullData& data, bool extendInViewBounds);
// Fills both lists (the caller makes them empty) with the casters of the
// light for context's camera; castersInView grows around those in view.
void CollectShadowCasters(const Light& light, ShadowCasters& casters, ShadowCasterSubMeshes& subMeshes,
                          const LightShadowContext& context, bool skipLightmapped, MinMaxAABB& castersInView);
// Per caster, which of the fitted cascades it can shade.
void AssignCascadeMasks(ShadowCasters& casters, const CascadeShadowData* cascades, int cascadeCount,
                        const Quaternionf& lightRotation, const Vector3f& lightDirection, const LightShadowContext& context);

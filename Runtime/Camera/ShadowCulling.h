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

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Camera;
class Light;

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

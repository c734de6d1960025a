/*
 * Turns a camera and the current quality level into the volume that receives shadows, and finds
 * the part of the screen a light can touch. ShadowCullContext::Setup has to run before
 * IsInShadowRange, which reads the planes and fade sphere it stores. Setup and
 * ComputeShadowFadeParams both take the sphere from ComputeFadeSphere, so culling and fading agree
 * on where shadows end. The screen rectangle is a separate path: the light's volume is built as
 * polygons, clipped to the near plane, projected and clamped to the viewport.
 */
#include "Runtime/Camera/ShadowCulling.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Geometry/BoundingUtils.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Misc/QualitySettings.h"

namespace
{
// Shadows fade out over the last fifth of their range.
constexpr float kShadowFadeLength = 0.2f;
// How far the near plane is pulled in before a light volume is clipped to
// it, so no vertex is left with w = 0.
constexpr float kNearPlaneNudge = 0.0001f;
// Edges of a plain perspective frustum may stray this far (squared, per
// squared edge length) from the lines through the camera.
constexpr float kPerspectiveEdgeTolerance = 0.01f;

float ShadowRangeOf(const Camera& camera)
{
  return std::min(camera.GetFar(), ShadowQualityLevel().shadowDistance);
}

// View space looks down -z, so forward is the negated z axis of the camera.
Vector3f ForwardOf(const Matrix4x4f& cameraToWorld)
{
  return -Vector3f(cameraToWorld.GetColumn(2).GetPtr());
}

float ClampToScreen(float v)
{
  return std::clamp(v, -1.0f, 1.0f);
}

// hi − lo, or 0 when that is negative or not a number.
float Span(float lo, float hi)
{
  const float span = hi - lo;
  return span > 0.0f ? span : 0.0f;
}
}

const QualitySetting& ShadowQualityLevel()
{
  // Static, so the returned reference stays valid when there are no quality settings to read from.
  static const QualitySetting kDefaults;
  const QualitySettings* quality = GetQualitySettingsPtr();
  return quality != nullptr ? quality->GetCurrent() : kDefaults;
}

// Ranges from 0.4 for a very narrow view down to 0 at 180 degrees; a field of view of 90 gives
// 0.2.
float ShadowFadeFraction(const Camera& camera)
{
  return std::clamp(1.0f - camera.GetFov() / 180.0f, 0.0f, 1.0f) * 0.4f;
}

// The sphere's foremost point lies exactly at the shadow range: with range 100 and fraction 0.2,
// the centre is 20 ahead and the radius 80. On false, centre and radius keep what the caller put
// there, and the callers rely on that.
bool ComputeFadeSphere(Camera& camera, Vector3f& centre, float& radius)
{
  if (ShadowQualityLevel().shadowProjection == 0)
    return false;
  const float range = ShadowRangeOf(camera);
  const float fraction = ShadowFadeFraction(camera);
  centre = camera.GetCameraToWorldMatrix().MultiplyPoint3(Vector3f(0.0f, 0.0f, -fraction * range));
  radius = (1.0f - fraction) * range;
  return true;
}

bool IsPlainPerspective(const Matrix4x4f& clipToWorld, const Vector3f& position, float ratio)
{
  Vector3f corners[8];
  GetFrustumPoints(clipToWorld, corners);
  for (int k = 0; k < 4; ++k)
  {
    const Vector3f& nearCorner = corners[k];
    const Vector3f& farCorner = corners[k + 4];
    // In a plain perspective, scaling a near corner's offset from the camera by far over near
    // lands on the matching far corner. The squared tolerance of 0.01 allows a miss of a tenth of
    // the edge's length.
    const Vector3f expected = position + (nearCorner - position) * ratio;
    // Written so that a NaN corner fails too.
    if (!(SqrMagnitude(expected - farCorner) <= SqrMagnitude(farCorner - nearCorner) * kPerspectiveEdgeTolerance))
      return false;
  }
  return true;
}

void ShadowCullContext::Setup(Camera& camera, const Vector3f& position, ShadowCullContext& out)
{
  const Matrix4x4f cameraToWorld = camera.GetCameraToWorldMatrix();
  out.camera = &camera;
  out.cameraPosition = position;
  out.viewDirection = ForwardOf(cameraToWorld);
  const Rectf viewport = camera.GetScreenViewportRect();
  out.viewportWidth = viewport.width;
  out.viewportHeight = viewport.height;

  out.shadowRange = ShadowRangeOf(camera);
  out.projectionNear = camera.GetNear();
  out.projectionFar = camera.GetFar();
  out.shadowRangeRatio = out.shadowRange / out.projectionFar;

  out.worldToClip = camera.GetWorldToClipMatrix();
  InvertMatrix4x4Full(out.worldToClip, out.clipToWorld);
  if (!IsPlainPerspective(out.clipToWorld, position, out.projectionFar / out.projectionNear))
  {
    // A script-set projection (oblique, off-centre): cull with the camera's own.
    Matrix4x4f projection;
    camera.CalculateProjectionMatrix(out.projectionNear, out.projectionFar, projection);
    MultiplyMatrices4x4(projection, camera.GetWorldToCameraMatrix(), out.worldToClip);
    InvertMatrix4x4Full(out.worldToClip, out.clipToWorld);
  }

  ExtractProjectionPlanes(out.worldToClip, out.shadowCullPlanes);
  const Vector3f& forward = out.viewDirection;
  out.farPlaneBase = Dot(forward, position);
  // The extracted near and far planes are replaced by ones measured along the view direction. A
  // point at depth z then has distance z - near to the first and range - z to the second.
  out.shadowCullPlanes[kNearPlane] = Plane(forward, -out.farPlaneBase - out.projectionNear);
  out.shadowCullPlanes[kFarPlane] = Plane(-forward, out.farPlaneBase + out.shadowRange);
  // Copied once the near plane is final; the two sets then differ just in the far plane, at the
  // shadow range here and at the camera's far distance there.
  std::copy(out.shadowCullPlanes, out.shadowCullPlanes + 6, out.cameraCullPlanes);
  out.cameraCullPlanes[kFarPlane].d = out.farPlaneBase + out.projectionFar;

  out.fadeSphereCentre = Vector3f::zero;
  // Stays in place when ComputeFadeSphere returns false.
  float radius = kNoFadeSphereRadius;
  out.useFadeSphere = ComputeFadeSphere(camera, out.fadeSphereCentre, radius);
  out.fadeSphereRadius = radius;
  out.fadeSphereRadiusSq = radius * radius;

  std::copy(camera.m_LayerCullDistances, camera.m_LayerCullDistances + kLayerCount, out.layerCullDistances);
  out.layerCullSpherical = camera.m_LayerCullSpherical;
}

bool IsInShadowRange(const ShadowCullContext& context, const AABB& box)
{
  if (context.useFadeSphere)
  {
    if (SqrMagnitude(box.GetCenter() - context.fadeSphereCentre) < context.fadeSphereRadiusSq)
      return true;
    return IntersectAABBSphere(box, context.fadeSphereCentre, context.fadeSphereRadius);
  }
  return IntersectAABBPlaneBounds(box, &context.shadowCullPlanes[ShadowCullContext::kFarPlane], 1);
}

void ComputeShadowFadeParams(Camera& camera, float strength, Vector4f& fade, Vector4f& fadeCentreAndType)
{
  const float range = ShadowRangeOf(camera);
  Vector3f centre = camera.GetCameraToWorldMatrix().GetPosition();
  float radius = range;
  const bool useSphere = ComputeFadeSphere(camera, centre, radius);
  fade.x = 1.0f - strength;
  if (radius > 0.0f)
  {
    fade.y = camera.GetFar() / range;
    // z and w form a ramp, distance * z + w, that is 0 at start and 1 at radius. With range and
    // radius 100, start is 80, z is 0.05 and w is -4. The divisor is a fifth of the range, above
    // zero in this branch.
    const float start = radius - kShadowFadeLength * range;
    fade.z = 1.0f / (radius - start);
    fade.w = -start * fade.z;
  }
  else
  {
    fade.y = INFINITY;
    fade.z = 0.0f;
    fade.w = 1.0f;
  }
  fadeCentreAndType = Vector4f(centre, useSphere ? 1.0f : 0.0f);
}

void SpotPyramidPoints(float range, float spotCotangent, const Matrix4x4f& M, Vector3f points[5])
{
  const float r = range;
  // Half the width of the base: range 10 with cotangent 2 gives 5.
  const float s = r / spotCotangent;
  points[0] = M.GetPosition();
  points[1] = M.MultiplyPoint3(Vector3f(-s, -s, r));
  points[2] = M.MultiplyPoint3(Vector3f(s, -s, r));
  points[3] = M.MultiplyPoint3(Vector3f(s, s, r));
  points[4] = M.MultiplyPoint3(Vector3f(-s, s, r));
}

void SpotPyramidPoints(const Light& light, const Matrix4x4f& M, Vector3f points[5])
{
  SpotPyramidPoints(light.GetRange(), light.GetSpotCotangent(), M, points);
}

void ComputeLightScreenRect(const Matrix4x4f& worldToClip, const Light& light, const Matrix4x4f& M, Rectf& out)
{
  if (light.GetType() == kLightDirectional)
  {
    out = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    return;
  }
  ClipPolygon polygons[6];
  int polygonCount = 0;
  if (light.GetType() == kLightSpot)
  {
    Vector3f p[5];
    SpotPyramidPoints(light, M, p);
    polygons[0] = {p[0], p[1], p[2]};
    polygons[1] = {p[0], p[2], p[3]};
    polygons[2] = {p[0], p[3], p[4]};
    polygons[3] = {p[0], p[4], p[1]};
    polygons[4] = {p[1], p[2], p[3], p[4]};
    polygonCount = 5;
  }
  else
  {
    const Vector3f c = M.GetPosition();
    const float r = light.GetRange();
    Vector3f v[8];
    for (int i = 0; i < 8; ++i)
      v[i] = c + Vector3f((i & 1) ? r : -r, (i & 2) ? r : -r, (i & 4) ? r : -r);
    // Bits 0, 1 and 2 of a corner's index choose its x, y and z side. Each face lists its corners
    // around the outline, as crossing the diagonal would give a twisted polygon.
    static const int kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    for (int f = 0; f < 6; ++f)
      polygons[f] = {v[kFaces[f][0]], v[kFaces[f][1]], v[kFaces[f][2]], v[kFaces[f][3]]};
    polygonCount = 6;
  }
  const Vector4f row2 = worldToClip.GetRow(2);
  const Vector4f row3 = worldToClip.GetRow(3);
  // Points in view have clip z of at least -w, so the sum of rows 2 and 3 is the near plane in
  // world space. Normalizing makes d a distance before it is nudged.
  Plane nearPlane = NormalizePlane(Plane(row2.x + row3.x, row2.y + row3.y, row2.z + row3.z, row2.w + row3.w));
  nearPlane.d -= std::fabs(nearPlane.d) * kNearPlaneNudge;
  MinMaxAABB bounds;
  ClipPolygonsToBounds(polygons, polygonCount, nearPlane, worldToClip, bounds);
  if (!bounds.IsValid())
  {
    out = Rectf();
    return;
  }
  // Every corner on the screen first: a volume off to one side gives an
  // empty rectangle, never a negative or overflowing size.
  const float minX = ClampToScreen(bounds.m_Min.x), maxX = ClampToScreen(bounds.m_Max.x);
  const float minY = ClampToScreen(bounds.m_Min.y), maxY = ClampToScreen(bounds.m_Max.y);
  // Maps -1 … 1 to 0 … 1: bounds from -3 to 0 are clamped to -1 and 0, giving position 0 and width
  // 0.5.
  out = Rectf((minX + 1.0f) * 0.5f, (minY + 1.0f) * 0.5f, Span(minX, maxX) * 0.5f, Span(minY, maxY) * 0.5f);
}

#include "Runtime/Camera/ShadowCascades.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Geometry/BoundingUtils.h"
#include "Runtime/Misc/QualitySettings.h"

namespace
{
// Cascade boundaries as fractions of near … range: each cascade a little
// over twice as deep as the one before.
constexpr float kTwoCascadeSplit = 1.0f / 3.0f;
constexpr float kFourCascadeSplits[3] = {1.0f / 15.0f, 0.2f, 7.0f / 15.0f};
// Entries past the last cascade lie beyond the range, each 10% further.
constexpr float kBeyondRangeStep = 1.1f;
// Below this share of near … far a cascade slice has no depth.
constexpr float kMinimumSliceShare = 0.00001f;
// The light frame's origin sits this many focus radii back along the light.
constexpr float kFrameBackoff = 1.2f;
// The eye sits this many half depths back from the window centre; the
// projection spans 0.1 to 2.2 half depths from it.
constexpr float kEyeBackoff = 1.1f;
constexpr float kOrthoNearShare = 0.1f;
constexpr float kOrthoFarShare = 2.2f;
// A depth extent below this share of the boxes' size is rounding, not depth.
constexpr float kFlatDepthShare = 0.00001f;

int SanitizedCascadeCount(int count)
{
  return count >= 4 ? 4 : count >= 2 ? 2 : 1;
}

bool IsFiniteVector(const Vector3f& v)
{
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A box that is empty, inverted or holds NaN or infinities has no bounds.
bool IsUsableBox(const MinMaxAABB& box)
{
  if (!IsFiniteVector(box.GetMin()) || !IsFiniteVector(box.GetMax()))
    return false;
  const Vector3f& lo = box.GetMin();
  const Vector3f& hi = box.GetMax();
  return lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z;
}

void BoxCorners(const MinMaxAABB& box, Vector3f corners[8])
{
  const Vector3f& lo = box.GetMin();
  const Vector3f& hi = box.GetMax();
  for (int k = 0; k < 8; ++k)
    corners[k] = Vector3f(k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z);
}

// The failed fit's harmless frame: no valid tile is drawn with it.
bool FailCascade(CascadeShadowData& out)
{
  out.lightToWorld = Matrix4x4f::identity;
  out.projection.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
  out.valid = false;
  return false;
}

// The depth at which the frustum's corner rays leave the fade sphere, as a
// share of the shadow range: fraction c of the range ahead sits its centre,
// (1 − c) of the range is its radius, and a corner ray runs k units per
// unit of depth.
float FadeSphereDepthShare(float c, float k)
{
  const float k2 = k * k;
  return (c + std::sqrt((1.0f - c) * (1.0f - c) * k2 - c * c * k2 + c * c)) / k2;
}
}

void CascadeSplitDistances(float nearDistance, float farDistance, int count, float distances[5], float fractions[5])
{
  count = SanitizedCascadeCount(count);
  distances[0] = nearDistance;
  distances[count] = farDistance;
  fractions[0] = 0.0f;
  fractions[count] = 1.0f;
  if (count == 2)
    fractions[1] = kTwoCascadeSplit;
  else if (count == 4)
    std::copy(kFourCascadeSplits, kFourCascadeSplits + 3, fractions + 1);
  for (int i = 1; i < count; ++i)
    distances[i] = nearDistance + (farDistance - nearDistance) * fractions[i];
}

void SetupCascades(const Light& light, LightShadowContext& context, Matrix4x4f worldToShadow[4])
{
  const QualitySetting& quality = ShadowQualityLevel();
  int resolution = light.GetShadowSettings().m_Resolution;
  if (resolution == -1)
    resolution = quality.shadowResolution;
  context.resolutionShift = 3 - std::clamp(resolution, 0, 3);

  const Camera* camera = context.camera;
  const bool orthographic = camera == nullptr || camera->GetOrthographic();
  const float nearDistance = camera != nullptr ? camera->GetNear() : context.projectionNear;
  if (light.GetType() == kLightDirectional && !orthographic)
  {
    context.cascadeCount = SanitizedCascadeCount(quality.shadowCascades);
    CascadeSplitDistances(nearDistance, context.shadowRange, context.cascadeCount, context.splitDistances,
                          context.splitFractions);
    for (int i = context.cascadeCount + 1; i <= LightShadowContext::kMaxCascades; ++i)
    {
      context.splitDistances[i] = context.splitDistances[i - 1] * kBeyondRangeStep;
      context.splitFractions[i] = context.splitFractions[i - 1] * kBeyondRangeStep;
    }
  }
  else
  {
    context.cascadeCount = 1;
    context.splitDistances[0] = nearDistance;
    context.splitDistances[1] = context.shadowRange;
    context.splitFractions[0] = 0.0f;
    context.splitFractions[1] = 1.0f;
  }
  for (Vector4f& sphere : context.splitSpheres)
    sphere = Vector4f(0.0f, 0.0f, 0.0f, -std::numeric_limits<float>::infinity());
  for (int i = context.cascadeCount; i < LightShadowContext::kMaxCascades; ++i)
    worldToShadow[i].SetZero();
}

bool CalculateCascadeMatrices(const MinMaxAABB& focus, int cascadeIndex, const LightShadowContext& context, int tileWidth,
                              int tileHeight, const MinMaxAABB& receivers, const Quaternionf& lightRotation,
                              CascadeShadowData& out)
{
  out.valid = false;
  Camera* camera = context.camera;
  if (camera == nullptr || cascadeIndex < 0 || cascadeIndex >= SanitizedCascadeCount(context.cascadeCount) ||
      tileWidth <= 0 || tileHeight <= 0 || !IsUsableBox(focus) || !IsUsableBox(receivers))
    return FailCascade(out);

  const float n = context.projectionNear, F = context.projectionFar, R = context.shadowRange;
  const bool stable = ShadowQualityLevel().shadowProjection == 1;

  // 1-2. The share of near … far the cascades cover.
  float depthShare = 1.0f;
  Matrix4x4f cameraClipToView;
  if (stable)
  {
    Matrix4x4f projection;
    camera->CalculateProjectionMatrix(n, F, projection);
    InvertMatrix4x4Full(projection, cameraClipToView);
    Vector3f corner;
    cameraClipToView.PerspectiveMultiplyPoint3(Vector3f(1.0f, 1.0f, 1.0f), corner);
    const float k = Magnitude(corner) / F;
    depthShare = FadeSphereDepthShare(ShadowFadeFraction(*camera), k);
  }
  const float g = (depthShare * R - n) / (F - n);
  if (!(g > kMinimumSliceShare) || !std::isfinite(g))
    return FailCascade(out);

  // 3-4. The cascade's slice of the frustum.
  Vector3f frustum[8];
  GetFrustumPoints(stable ? cameraClipToView : context.clipToWorld, frustum);
  const float a = context.splitFractions[cascadeIndex] * g;
  const float b = context.splitFractions[cascadeIndex + 1] * g;
  out.splitNear = n + a * (F - n);
  out.splitFar = n + b * (F - n);
  Vector3f slice[8];
  GetFrustumSliceCorners(frustum, a, b, slice);

  const Vector3f axisX = RotateVectorByQuat(lightRotation, Vector3f(1.0f, 0.0f, 0.0f));
  const Vector3f axisY = RotateVectorByQuat(lightRotation, Vector3f(0.0f, 1.0f, 0.0f));
  const Vector3f axisZ = RotateVectorByQuat(lightRotation, Vector3f(0.0f, 0.0f, 1.0f));

  // 5. Close fit: the slice's part among the receivers and its shadow back
  // towards the light.
  std::vector<Vector3f> points;
  if (!stable)
  {
    ClipFrustumAgainstAABB(slice, axisZ, receivers, points);
    if (points.empty())
      return FailCascade(out);
  }

  // 6. The light frame around the focus.
  const Vector3f focusCentre = focus.GetCenter();
  const float focusRadius = Magnitude(focus.GetExtent());
  Vector3f origin = focusCentre - axisZ * (kFrameBackoff * focusRadius);

  // 7. Depth extent of focus and receivers along the light.
  MinMaxAABB both = focus;
  both.Encapsulate(receivers.GetMin());
  both.Encapsulate(receivers.GetMax());
  Vector3f corners[8];
  BoxCorners(both, corners);
  float zMin = std::numeric_limits<float>::infinity(), zMax = -zMin;
  for (const Vector3f& corner : corners)
  {
    const float z = Dot(axisZ, corner - origin);
    zMin = std::min(zMin, z);
    zMax = std::max(zMax, z);
  }
  const float mid = (zMin + zMax) * 0.5f;
  const float halfDepth = (zMax - zMin) * 0.5f;
  // No depth (up to rounding of the light's axes) gives an ortho of near =
  // far: nothing to draw into.
  if (!(halfDepth > kFlatDepthShare * std::max(1.0f, Magnitude(both.GetExtent()))) || !std::isfinite(halfDepth))
    return FailCascade(out);

  // 8. The window in light space.
  Vector3f window;
  float sizeX, sizeY;
  if (stable)
  {
    Vector3f centre;
    float radius;
    BoundingSphereOfFrustumSlice(slice, centre, radius);
    out.splitFar = std::min(std::fabs(centre.z) + radius, R);
    out.sphereCentre = camera->GetCameraToWorldMatrix().MultiplyPoint3(centre);
    out.sphereRadius = radius;
    window = Vector3f(Dot(axisX, out.sphereCentre - origin), Dot(axisY, out.sphereCentre - origin), mid);
    sizeX = sizeY = 2.0f * radius;
  }
  else
  {
    float xMin = std::numeric_limits<float>::infinity(), xMax = -xMin, yMin = xMin, yMax = -xMin;
    for (const Vector3f& p : points)
    {
      const float x = Dot(axisX, p - origin), y = Dot(axisY, p - origin);
      xMin = std::min(xMin, x);
      xMax = std::max(xMax, x);
      yMin = std::min(yMin, y);
      yMax = std::max(yMax, y);
    }
    window = Vector3f((xMin + xMax) * 0.5f, (yMin + yMax) * 0.5f, mid);
    sizeX = xMax - xMin;
    sizeY = yMax - yMin;
  }
  if (!(sizeX > 0.0f) || !(sizeY > 0.0f) || !std::isfinite(sizeX) || !std::isfinite(sizeY))
    return FailCascade(out);

  // 9. Snap the window centre to a world-fixed grid of texels, so a moving
  // camera moves the shadow by whole texels and it does not shimmer.
  Vector3f windowCentre = origin + axisX * window.x + axisY * window.y + axisZ * window.z;
  const float texelX = sizeX / float(tileWidth), texelY = sizeY / float(tileHeight);
  windowCentre -= axisX * std::fmod(Dot(windowCentre, axisX), texelX) + axisY * std::fmod(Dot(windowCentre, axisY), texelY);

  // 10-11. Eye, projection, view and the matrices made from them.
  const Vector3f eye = windowCentre - axisZ * (kEyeBackoff * halfDepth);
  out.lightToWorld.SetAxesAndPosition(eye, axisX, axisY, axisZ);
  out.orthoNear = kOrthoNearShare * halfDepth;
  out.orthoFar = kOrthoFarShare * halfDepth;
  out.projection.SetOrtho(-sizeX * 0.5f, sizeX * 0.5f, -sizeY * 0.5f, sizeY * 0.5f, out.orthoNear, out.orthoFar);
  // World to light, then z flipped so the light looks down −z.
  Matrix4x4f worldToLight;
  worldToLight.SetTRInverse(eye, lightRotation);
  Matrix4x4f flip;
  flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
  MultiplyMatrices4x4(flip, worldToLight, out.view);
  MultiplyMatrices4x4(out.projection, out.view, out.worldToClip);
  Matrix4x4f clipToTexture;
  clipToTexture.SetScale(Vector3f(0.5f, 0.5f, 0.5f));
  clipToTexture.SetColumn(3, Vector4f(0.5f, 0.5f, 0.5f, 1.0f));
  MultiplyMatrices4x4(clipToTexture, out.worldToClip, out.shadowMatrix);
  out.valid = true;
  return true;
}

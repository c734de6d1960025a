// A camera's shadow-cull context (planes, fade sphere, fade terms, the
// rebuild of a script-set projection), the screen rectangle of a light, and
// the per-camera light culling: its records, the lights it refuses, the
// same records inline and on a worker, the visible set of a scene of 200
// lights against an independent frustum test, and lights that leave while a
// culling job runs.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Tests/Runtime/Misc/ShellTestSupport.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/RenderingTestKit.h"
#include "Tests/Runtime/Camera/LightSceneTest.h"

namespace
{
class LightCullingTest : public LightSceneTest
{
protected:
  // A camera at the position, looking along +z turned by the euler angles (degrees).
  Camera& NewCamera(const Vector3f& position = Vector3f::zero, const Vector3f& euler = Vector3f::zero)
  {
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    Place(camera, position, euler);
    return camera;
  }
  static void Place(Component& component, const Vector3f& position, const Vector3f& euler)
  {
    Transform& transform = *component.GetGameObject().QueryComponent<Transform>();
    transform.SetPosition(position);
    transform.SetRotation(EulerToQuaternion(euler * kDegToRad));
  }
  static ShadowCullContext ContextOf(Camera& camera)
  {
    ShadowCullContext context;
    ShadowCullContext::Setup(camera, camera.GetGameObject().QueryComponent<Transform>()->GetPosition(), context);
    return context;
  }
  // The records of the level's lights for the camera, culled inline.
  std::vector<ActiveLight> Cull(Camera& camera)
  {
    LightManager& manager = m_Settings->GetLightManager();
    manager.CullLightsForCamera(ContextOf(camera), false);
    std::vector<ActiveLight> records(manager.GetActiveLights().begin(), manager.GetActiveLights().end());
    manager.ClearLightCulling();
    return records;
  }
  static const ActiveLight* RecordOf(const std::vector<ActiveLight>& records, const Light& light)
  {
    for (const ActiveLight& record : records)
      if (record.light == &light)
        return &record;
    return nullptr;
  }
};

bool SameRecord(const ActiveLight& a, const ActiveLight& b)
{
  return a.light == b.light && a.hasShadows == b.hasShadows && a.isVisible == b.isVisible && a.viewDepth == b.viewDepth &&
         a.bounds == b.bounds;
}

bool SamePlanes(const Plane* a, const Plane* b)
{
  return std::memcmp(a, b, sizeof(Plane) * 6) == 0;
}
}

// Field of view, fit and shadow distance give the shadow range, the fade
// sphere and the receivers' fade terms.
TEST_F(LightCullingTest, TheContextTakesShadowRangeFadeSphereAndFadeTermsFromCameraAndQuality)
{
  struct Case
  {
    const char* name;
    float fov;
    int32_t projection;  // 0 close fit, 1 stable fit
    float shadowDistance;
    float strength;
    float fraction;
    float sphereAhead;  // along the view, from the camera
    float sphereRadius;
    Vector4f fade;
    float fadeType;
  };
  // Stable fit: fading runs over the last 20 units of the 100 from the
  // sphere's rim inwards; close fit: from 40 to 50 units from the camera.
  const Case cases[] = {
    {"fov 60, stable, range 100", 60, 1, 100, 1, 0.26667f, 26.6667f, 73.3333f, {0, 10, 0.05f, -2.66667f}, 1},
    {"fov 200, stable", 200, 1, 100, 0.5f, 0, 0, 100, {0.5f, 10, 0.05f, -4}, 1},
    {"close fit, range 50", 60, 0, 50, 0.25f, 0.26667f, 0, ShadowCullContext::kNoFadeSphereRadius, {0.75f, 20, 0.1f, -4}, 0},
  };
  const Vector3f position(3, -2, 5);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Camera& camera = NewCamera(position, Vector3f(0, 90, 0));
    camera.SetFov(c.fov);
    m_Quality->SetShadowProjection(c.projection);
    m_Quality->SetShadowDistance(c.shadowDistance);
    EXPECT_NEAR(c.fraction, ShadowFadeFraction(camera), 1e-4f);

    const ShadowCullContext context = ContextOf(camera);
    EXPECT_EQ(c.shadowDistance, context.shadowRange);
    EXPECT_FLOAT_EQ(c.shadowDistance / 1000.0f, context.shadowRangeRatio);
    EXPECT_EQ(c.projection == 1, context.useFadeSphere);
    // Turned 90 degrees about y: the camera looks along +x.
    EXPECT_NEAR(1, context.viewDirection.x, 1e-5f);
    const Vector3f centre = c.projection == 1 ? position + Vector3f(c.sphereAhead, 0, 0) : Vector3f::zero;
    EXPECT_NEAR(centre.x, context.fadeSphereCentre.x, 1e-3f);
    EXPECT_NEAR(centre.y, context.fadeSphereCentre.y, 1e-3f);
    EXPECT_NEAR(centre.z, context.fadeSphereCentre.z, 1e-3f);
    EXPECT_NEAR(c.sphereRadius, context.fadeSphereRadius, c.sphereRadius * 1e-5f);

    Vector4f fade, fadeCentre;
    ComputeShadowFadeParams(camera, c.strength, fade, fadeCentre);
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(c.fade[i], fade[i], 1e-4f) << "component " << i;
    const Vector3f expectedCentre = c.projection == 1 ? centre : position;
    EXPECT_NEAR(expectedCentre.x, fadeCentre.x, 1e-3f);
    EXPECT_NEAR(expectedCentre.z, fadeCentre.z, 1e-3f);
    EXPECT_EQ(c.fadeType, fadeCentre.w);
  }
}

// The shadow planes are the camera's with the far plane at the shadow range;
// beyond the far plane the range is the far plane and the sets are equal.
TEST_F(LightCullingTest, ShadowPlanesCutTheViewAtTheShadowRange)
{
  Camera& camera = NewCamera(Vector3f(0, 0, 10));
  camera.SetFar(200);
  m_Quality->SetShadowDistance(500);
  ShadowCullContext context = ContextOf(camera);
  EXPECT_EQ(200, context.shadowRange);
  EXPECT_TRUE(SamePlanes(context.cameraCullPlanes, context.shadowCullPlanes));
  EXPECT_EQ(640, context.viewportWidth);
  EXPECT_EQ(480, context.viewportHeight);
  EXPECT_EQ(10, context.farPlaneBase);

  m_Quality->SetShadowDistance(50);
  m_Quality->SetShadowProjection(0);
  context = ContextOf(camera);
  EXPECT_TRUE(SamePlanes(context.cameraCullPlanes, context.shadowCullPlanes) == false);
  for (int i = 0; i < ShadowCullContext::kFarPlane; ++i)
    EXPECT_EQ(0, std::memcmp(&context.cameraCullPlanes[i], &context.shadowCullPlanes[i], sizeof(Plane))) << i;
  const Plane& shadowFar = context.shadowCullPlanes[ShadowCullContext::kFarPlane];
  EXPECT_GT(shadowFar.GetDistanceToPoint(Vector3f(0, 0, 59)), 0);
  EXPECT_LT(shadowFar.GetDistanceToPoint(Vector3f(0, 0, 61)), 0);

  // Without a fade sphere only the shadow-range plane counts.
  EXPECT_TRUE(IsInShadowRange(context, AABB(Vector3f(0, 0, 61), Vector3f(1.5f, 1.5f, 1.5f))));
  EXPECT_FALSE(IsInShadowRange(context, AABB(Vector3f(0, 0, 61), Vector3f(0.5f, 0.5f, 0.5f))));
  EXPECT_TRUE(IsInShadowRange(context, AABB(Vector3f(0, 0, -500), Vector3f(0.5f, 0.5f, 0.5f))));
  // With one, the sphere of radius 36.67 centred 13.33 ahead.
  m_Quality->SetShadowProjection(1);
  context = ContextOf(camera);
  EXPECT_TRUE(IsInShadowRange(context, AABB(Vector3f(0, 0, 23.33f), Vector3f(1, 1, 1))));
  EXPECT_TRUE(IsInShadowRange(context, AABB(Vector3f(0, 0, 60.5f), Vector3f(1, 1, 1)))) << "overlaps the rim";
  EXPECT_FALSE(IsInShadowRange(context, AABB(Vector3f(0, 0, 62), Vector3f(1, 1, 1))));
  EXPECT_FALSE(IsInShadowRange(context, AABB(Vector3f(0, 0, -25), Vector3f(1, 1, 1)))) << "behind the camera";
}

// A script-set projection whose edges do not meet at the camera is replaced
// by the camera's own; one that does is kept.
TEST_F(LightCullingTest, AnObliqueScriptProjectionIsReplacedByTheCamerasOwn)
{
  Camera& camera = NewCamera(Vector3f(1, 2, 3), Vector3f(0, 30, 0));
  Matrix4x4f own;
  camera.CalculateProjectionMatrix(camera.GetNear(), camera.GetFar(), own);
  Matrix4x4f expected;
  MultiplyMatrices4x4(own, camera.GetWorldToCameraMatrix(), expected);

  Matrix4x4f oblique = own;
  oblique.Get(2, 0) = 0.3f;  // tilts the near and far planes: the edges' lengths no longer scale together
  camera.SetProjectionMatrix(oblique);
  EXPECT_TRUE(CompareApproximatelyMatrix4x4(expected, ContextOf(camera).worldToClip));

  Matrix4x4f zoomed;
  zoomed.SetPerspective(40, camera.GetAspect(), camera.GetNear(), camera.GetFar());
  camera.SetProjectionMatrix(zoomed);
  Matrix4x4f zoomedWorldToClip;
  MultiplyMatrices4x4(zoomed, camera.GetWorldToCameraMatrix(), zoomedWorldToClip);
  EXPECT_TRUE(CompareApproximatelyMatrix4x4(zoomedWorldToClip, ContextOf(camera).worldToClip));
}

// Hand-computed with a 90-degree square view from the origin along +z.
TEST_F(LightCullingTest, ALightsScreenRectangleCoversOnlyItsPartInFrontOfTheNearPlane)
{
  Camera& camera = NewCamera();
  camera.SetFov(90);
  camera.SetAspect(1);
  camera.SetNear(0.3f);
  const Matrix4x4f worldToClip = camera.GetWorldToClipMatrix();
  struct Case
  {
    const char* name;
    int32_t type;
    Vector3f position;
    float range;
    float spotAngle;
    Rectf expected;
  };
  const float third = 1.0f / 3.0f;
  const Case cases[] = {
    {"directional", kLightDirectional, Vector3f(0, 0, -50), 1, 30, Rectf(0, 0, 1, 1)},
    // The cube's front face at z 9 spans x and y of ±1/9 on the screen.
    {"point ahead", kLightPoint, Vector3f(0, 0, 10), 1, 30, Rectf(4.0f / 9, 4.0f / 9, 1.0f / 9, 1.0f / 9)},
    // Apex at z 5, cap of half width 10 at z 15: ±2/3 across.
    {"spot ahead", kLightSpot, Vector3f(0, 0, 5), 10, 90, Rectf(third / 2, third / 2, 2 * third, 2 * third)},
    // Off to the right and straddling the near plane: what is in front
    // lies right of the screen (no width); its part behind would have
    // spanned it.
    {"point straddling near, off screen", kLightPoint, Vector3f(3, 0, 0.5f), 1, 30, Rectf(1, 0, 0, 1)},
    // Straddling and in the middle: the front part fills the screen.
    {"point straddling near, centred", kLightPoint, Vector3f(0, 0, 0.2f), 1, 30, Rectf(0, 0, 1, 1)},
    {"point behind", kLightPoint, Vector3f(0, 0, -5), 1, 30, Rectf()},
    {"huge point", kLightPoint, Vector3f(0, 0, 10), 1e30f, 30, Rectf(0, 0, 1, 1)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Light& light = NewLight(c.type, c.position);
    light.SetRange(c.range);
    light.SetSpotAngle(c.spotAngle);
    Matrix4x4f M;
    M.SetTranslate(c.position);
    Rectf rect;
    ComputeLightScreenRect(worldToClip, light, M, rect);
    EXPECT_NEAR(c.expected.x, rect.x, 1e-4f);
    EXPECT_NEAR(c.expected.y, rect.y, 1e-4f);
    EXPECT_NEAR(c.expected.width, rect.width, 1e-4f);
    EXPECT_NEAR(c.expected.height, rect.height, 1e-4f);
  }
}

TEST_F(LightCullingTest, WithoutLightsOrWithAMaskOfZeroThereAreNoRecords)
{
  Camera& camera = NewCamera();
  EXPECT_TRUE(Cull(camera).empty());
  Light& sun = NewLight(kLightDirectional);
  sun.SetCullingMask(0);
  EXPECT_TRUE(Cull(camera).empty());
  sun.SetCullingMask(1);
  const std::vector<ActiveLight> records = Cull(camera);
  ASSERT_EQ(1u, records.size());
  EXPECT_TRUE(records[0].hasShadows);
  EXPECT_TRUE(records[0].isVisible);
  EXPECT_EQ(-INFINITY, records[0].viewDepth);
  EXPECT_EQ(INFINITY, records[0].bounds.GetExtent().x);
}

// Each light against a camera at the origin looking along +z, far 100,
// shadows to 40 by the plane (close fit).
TEST_F(LightCullingTest, EachLightIsRecordedWithItsVisibilityShadowsDepthAndBounds)
{
  Camera& camera = NewCamera();
  camera.SetFar(100);
  m_Quality->SetShadowProjection(0);
  m_Quality->SetShadowDistance(40);
  struct Case
  {
    const char* name;
    int32_t type;
    Vector3f position;
    Vector3f euler;
    float range;
    bool baked;  // Auto lightmapped
    bool visible;
    bool shadows;
    float viewDepth;
  };
  const Case cases[] = {
    {"point ahead", kLightPoint, Vector3f(0, 0, 20), Vector3f::zero, 5, false, true, true, 20},
    {"point behind the camera", kLightPoint, Vector3f(0, 0, -20), Vector3f::zero, 5, false, false, true, -20},
    {"point beyond the shadow range", kLightPoint, Vector3f(0, 0, 60), Vector3f::zero, 5, false, true, false, 60},
    {"baked point beyond the shadow range", kLightPoint, Vector3f(0, 0, 60), Vector3f::zero, 5, true, false, false, 60},
    {"baked point within the shadow range", kLightPoint, Vector3f(0, 0, 20), Vector3f::zero, 5, true, true, true, 20},
    // Its sphere (radius 62.1) reaches back to z 88, inside the far plane;
    // its cone points away, wholly beyond it.
    {"spot cone beyond far", kLightSpot, Vector3f(0, 0, 150), Vector3f::zero, 60, false, false, false, 150},
    {"spot pointing back at the camera", kLightSpot, Vector3f(0, 0, 150), Vector3f(0, 180, 0), 60, false, true, false, 150},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Light& light = NewLight(c.type, c.position, c.euler);
    light.SetRange(c.range);
    light.SetActuallyLightmapped(c.baked);
    const std::vector<ActiveLight> records = Cull(camera);
    const ActiveLight* record = RecordOf(records, light);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.visible, record->isVisible);
    EXPECT_EQ(c.shadows, record->hasShadows);
    EXPECT_NEAR(c.viewDepth, record->viewDepth, 1e-3f);
    if (c.type == kLightPoint)
    {
      EXPECT_EQ(AABB(c.position, Vector3f(c.range, c.range, c.range)), record->bounds);
    }
    light.SetEnabled(false);
  }
  // The spot's bounds hold its pyramid: apex at 10, a cap of half width 20 at 30.
  Light& spot = NewLight(kLightSpot, Vector3f(0, 0, 10));
  spot.SetRange(20);
  spot.SetSpotAngle(90);
  const std::vector<ActiveLight> records = Cull(camera);
  const ActiveLight* record = RecordOf(records, spot);
  ASSERT_NE(nullptr, record);
  EXPECT_NEAR(10, record->bounds.GetMin().z, 1e-4f);
  EXPECT_NEAR(30, record->bounds.GetMax().z, 1e-4f);
  EXPECT_NEAR(20, record->bounds.GetExtent().x, 1e-4f);
}

// With a shadow distance of 0 only directional lights keep shadows; with a
// fade sphere a light whose reach misses the sphere has none.
TEST_F(LightCullingTest, ShadowsNeedTheShadowRange)
{
  Camera& camera = NewCamera();
  Light& sun = NewLight(kLightDirectional);
  Light& lamp = NewLight(kLightPoint, Vector3f(0, 0, 5));
  Light& spot = NewLight(kLightSpot, Vector3f(0, 0, 5));
  m_Quality->SetShadowDistance(0);
  std::vector<ActiveLight> records = Cull(camera);
  EXPECT_TRUE(RecordOf(records, sun)->hasShadows);
  EXPECT_FALSE(RecordOf(records, lamp)->hasShadows);
  EXPECT_FALSE(RecordOf(records, spot)->hasShadows);
  EXPECT_TRUE(RecordOf(records, lamp)->isVisible);

  // Stable fit, range 30, fov 60: sphere radius 22 centred 8 ahead.
  m_Quality->SetShadowDistance(30);
  m_Quality->SetShadowProjection(1);
  lamp.SetRange(2);
  Light& side = NewLight(kLightPoint, Vector3f(17, 0, 25));
  side.SetRange(1);
  records = Cull(camera);
  EXPECT_TRUE(RecordOf(records, lamp)->hasShadows);
  EXPECT_TRUE(RecordOf(records, side)->isVisible);
  EXPECT_FALSE(RecordOf(records, side)->hasShadows) << "within the range plane but outside the sphere";
}

// Values a script or a file can give that no culling may divide by.
TEST_F(LightCullingTest, LightsWithoutAVolumeOrOfNoKnownTypeGetNoRecord)
{
  Camera& camera = NewCamera();
  const ShadowCullContext context = ContextOf(camera);
  LightCullInput good{};
  good.localToWorld.SetTranslate(Vector3f(0, 0, 10));
  good.range = 5;
  good.spotCotangent = 1;
  good.spotInverseCosine = std::sqrt(2.0f);
  good.cookieSize = 10;
  good.type = kLightSpot;
  good.lightmapping = kLightmappingRealtimeOnly;
  good.cullingMask = ~0u;
  struct Case
  {
    const char* name;
    void (*edit)(LightCullInput&);
    bool recorded;
  };
  const Case cases[] = {
    {"a good spot", [](LightCullInput&) {}, true},
    {"type 7", [](LightCullInput& in) { in.type = 7; }, false},
    {"type -1", [](LightCullInput& in) { in.type = -1; }, false},
    {"area", [](LightCullInput& in) { in.type = kLightArea; }, false},
    {"range 0", [](LightCullInput& in) { in.range = 0; }, false},
    {"point of range 0", [](LightCullInput& in) { in.type = kLightPoint, in.range = 0; }, false},
    {"point of range NaN", [](LightCullInput& in) { in.type = kLightPoint, in.range = NAN; }, false},
    {"point of infinite range", [](LightCullInput& in) { in.type = kLightPoint, in.range = INFINITY; }, false},
    {"spot cotangent 0", [](LightCullInput& in) { in.spotCotangent = 0; }, false},
    {"spot inverse cosine infinite", [](LightCullInput& in) { in.spotInverseCosine = INFINITY; }, false},
    {"baked only", [](LightCullInput& in) { in.lightmapping = kLightmappingBakedOnly; }, false},
    {"directional cookie of size 0", [](LightCullInput& in) { in.type = kLightDirectional, in.hasCookie = true, in.cookieSize = 0; }, false},
    {"directional without cookie, size 0", [](LightCullInput& in) { in.type = kLightDirectional, in.cookieSize = 0; }, true},
  };
  for (const Case& c : cases)
  {
    LightCullInput in = good;
    c.edit(in);
    dynamic_array<ActiveLight> out;
    BuildActiveLights(context, &in, 1, out);
    EXPECT_EQ(c.recorded ? 1u : 0u, out.size()) << c.name;
    for (const ActiveLight& record : out)
      EXPECT_TRUE(std::isfinite(record.viewDepth) || in.type == kLightDirectional) << c.name;
  }
}

namespace
{
// An independent frustum: planes through the camera from its field of view
// and aspect, and near and far planes along its forward axis.
struct BruteFrustum
{
  Vector3f position, forward;
  Plane planes[6];
  float farClip;

  BruteFrustum(const Vector3f& p, const Quaternionf& rotation, float fov, float aspect, float nearClip, float farPlane)
    : position(p), forward(rotation * Vector3f(0, 0, 1)), farClip(farPlane)
  {
    const Vector3f right = rotation * Vector3f(1, 0, 0), up = rotation * Vector3f(0, 1, 0);
    const float tanV = std::tan(fov * 0.5f * kDegToRad), tanH = tanV * aspect;
    const Vector3f normals[4] = {right + forward * tanH, -right + forward * tanH, up + forward * tanV, -up + forward * tanV};
    for (int i = 0; i < 4; ++i)
      planes[i].SetNormalAndPosition(Normalize(normals[i]), p);
    planes[4].SetNormalAndPosition(forward, p + forward * nearClip);
    planes[5].SetNormalAndPosition(-forward, p + forward * farPlane);
  }
  // How far the light's volume is inside (positive) or outside (negative):
  // its sphere against every plane, and a spot's pyramid against the far plane.
  float Margin(const Vector3f& L, const Quaternionf& rotation, int32_t type, float range, float spotAngle) const
  {
    const float half = spotAngle * 0.5f * kDegToRad;
    const float r = type == kLightSpot ? range / std::cos(half) : range;
    float margin = INFINITY;
    for (const Plane& plane : planes)
      margin = std::min(margin, plane.GetDistanceToPoint(L) + r);
    if (type == kLightSpot)
    {
      const float s = range * std::tan(half);
      float nearest = Dot(L - position, forward);
      for (int corner = 0; corner < 4; ++corner)
      {
        const Vector3f p = L + rotation * Vector3f(corner & 1 ? s : -s, corner & 2 ? s : -s, range);
        nearest = std::min(nearest, Dot(p - position, forward));
      }
      nearest = std::max(nearest, Dot(L - position, forward) - r);
      margin = std::min(margin, farClip - nearest);
    }
    return margin;
  }
};
}

// 200 point and spot lights scattered around, seen by a table of cameras.
TEST_F(LightCullingTest, TheVisibleLightsAreThoseABruteForceSphereAndConeTestSees)
{
  struct Placed
  {
    Light* light;
    Vector3f position;
    Quaternionf rotation;
    float range, angle;
  };
  std::vector<Placed> placed;
  uint32_t seed = 12345;
  const auto next = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
  };
  for (int i = 0; i < 200; ++i)
  {
    const int32_t type = i % 2 == 0 ? kLightPoint : kLightSpot;
    const Vector3f position(next(-80, 80), next(-80, 80), next(-80, 80));
    const Vector3f euler(next(-180, 180), next(-180, 180), 0);
    Light& light = NewLight(type, position, euler);
    light.SetRange(next(1, 25));
    light.SetSpotAngle(next(10, 150));
    placed.push_back({&light, position, EulerToQuaternion(euler * kDegToRad), light.GetRange(), light.GetSpotAngle()});
  }
  struct CameraCase
  {
    const char* name;
    Vector3f position;
    Vector3f euler;
    float fov, nearClip, farClip;
  };
  const CameraCase cameras[] = {
    {"from the origin", Vector3f::zero, Vector3f::zero, 60, 0.3f, 1000},
    {"turned, short range", Vector3f(10, 5, -20), Vector3f(20, 45, 0), 90, 1, 40},
    {"narrow", Vector3f(-30, 0, 30), Vector3f(0, 135, 0), 30, 0.5f, 60},
    {"looking down", Vector3f(0, 50, 0), Vector3f(90, 0, 0), 75, 2, 80},
  };
  int32_t visible = 0, hidden = 0;
  for (const CameraCase& c : cameras)
  {
    SCOPED_TRACE(c.name);
    Camera& camera = NewCamera(c.position, c.euler);
    camera.SetFov(c.fov);
    camera.SetNear(c.nearClip);
    camera.SetFar(c.farClip);
    const BruteFrustum frustum(c.position, EulerToQuaternion(c.euler * kDegToRad), c.fov, camera.GetAspect(), c.nearClip,
                               c.farClip);
    const std::vector<ActiveLight> records = Cull(camera);
    ASSERT_EQ(placed.size(), records.size());
    for (const Placed& p : placed)
    {
      const float margin = frustum.Margin(p.position, p.rotation, p.light->GetType(), p.range, p.angle);
      if (std::fabs(margin) < 1e-3f)
        continue;  // on the boundary to float precision: either answer holds
      const ActiveLight* record = RecordOf(records, *p.light);
      ASSERT_NE(nullptr, record);
      EXPECT_EQ(margin > 0, record->isVisible) << "light at " << p.position.x << " " << p.position.y << " " << p.position.z;
      (record->isVisible ? visible : hidden) += 1;
    }
    camera.SetEnabled(false);
  }
  EXPECT_GT(visible, 20);
  EXPECT_GT(hidden, 20);
}

// The records of a job on a worker equal those of an inline culling, and a
// light that leaves while a job runs takes its record with it.
TEST_F(LightCullingTest, AJobOnAWorkerGivesTheInlineRecordsAndALeavingLightWaitsForIt)
{
  const bool ownScheduler = !HasJobScheduler();
  if (ownScheduler)
    CreateJobScheduler();
  if (GetJobScheduler().GetWorkerCount() == 0)
  {
    if (ownScheduler)
      DestroyJobScheduler();
    GTEST_SKIP() << "one processor: no worker to run the job";
  }
  Camera& camera = NewCamera(Vector3f(0, 0, -30));
  std::vector<Light*> lights;
  for (int i = 0; i < 200; ++i)
  {
    lights.push_back(&NewLight(i % 3 == 0 ? kLightSpot : kLightPoint, Vector3f(float(i % 20) * 4 - 40, float(i / 20) * 4 - 20, float(i % 7) * 9)));
    lights.back()->SetRange(float(i % 5) + 1);
  }
  NewLight(kLightDirectional);
  const ShadowCullContext context = ContextOf(camera);
  LightManager& manager = m_Settings->GetLightManager();
  const std::vector<ActiveLight> inlineRecords = Cull(camera);
  ASSERT_EQ(201u, inlineRecords.size());
  for (int round = 0; round < 20; ++round)
  {
    manager.CullLightsForCamera(context, true);
    // The main thread's own work meanwhile: scripts move and change lights.
    lights[0]->SetRange(9);
    lights[1]->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(500, 0, 0));
    lights[0]->SetRange(1);
    lights[1]->GetGameObject().QueryComponent<Transform>()->SetPosition(Vector3f(4 - 40, -20, 9));
    // Gives a worker the time to take the job; the records agree either way.
    for (int i = 0; i < 2000; ++i)
      std::this_thread::yield();
    const LightManager::ActiveLights& records = manager.GetActiveLights();
    ASSERT_EQ(inlineRecords.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
      ASSERT_TRUE(SameRecord(inlineRecords[i], records[i])) << "round " << round << ", record " << i;
    manager.ClearLightCulling();
  }

  // Destroyed while its job may run: the job finishes first, the record goes.
  manager.CullLightsForCamera(context, true);
  Light* leaving = lights[5];
  DestroyObjectImmediate(&leaving->GetGameObject());
  EXPECT_EQ(nullptr, RecordOf(std::vector<ActiveLight>(manager.GetActiveLights().begin(), manager.GetActiveLights().end()), *leaving));
  EXPECT_EQ(200u, manager.GetActiveLights().size());
  manager.ClearLightCulling();
  if (ownScheduler)
    DestroyJobScheduler();
}

// A camera's render culls its lights while it culls its renderers: a
// renderer's script sees the records and may destroy a light meanwhile.
TEST_F(LightCullingTest, ARenderedCameraCullsItsLightsWhileItCullsRenderers)
{
  Camera& camera = NewCamera();
  Light& near = NewLight(kLightPoint, Vector3f(0, 0, 10));
  Light& doomed = NewLight(kLightPoint, Vector3f(0, 0, 20));
  const int32_t doomedObject = doomed.GetGameObject().GetInstanceID();
  FakeRenderer& renderer = m_Objects->AddRenderer("renderer", Vector3f(0, 0, 5), AABB(Vector3f::zero, Vector3f(1, 1, 1)), 0, {});
  ASSERT_NE(-1, m_Scene->AddRenderer(renderer));
  m_Scene->GetNode(renderer.GetSceneHandle()).needsWillRenderObject = 1;
  LightManager& manager = m_Settings->GetLightManager();
  int32_t calls = 0;
  renderer.onWillRenderObject = [&] {
    ++calls;
    EXPECT_TRUE(manager.IsCullStartedFor(camera));
    if (Object* object = FindObjectById(doomedObject))
      DestroyObjectImmediate(object);
    const LightManager::ActiveLights& records = manager.GetActiveLights();
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ(&near, records[0].light);
  };
  m_RenderManager->RenderCameras();
  EXPECT_EQ(1, calls);
  EXPECT_FALSE(manager.IsCullStartedFor(camera)) << "cleared at the end of the camera";
}

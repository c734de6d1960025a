// Directional shadow cascades (split distances, one cascade for lights and
// cameras that cannot have more, fits that must fail, the stable fit's
// fixed window and texel steps, a one-point focus) and the shadow keywords,
// cascade constants and blur choices, on the recording device.
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Tests/Runtime/Camera/LightSceneTest.h"

namespace
{
// Fixture for cascade fits. A test sets the quality options, makes a camera and a light, builds a
// context with ContextOf and lets SetupCascades fill in its splits, before it asks
// CalculateCascadeMatrices for the fit of one cascade.
class ShadowCascadeTest : public LightSceneTest
{
protected:
  void TearDown() override
  {
    // Keywords and device capabilities are global, so they are reset here before the base class
    // takes its scene down.
    SetEnabledShaderKeywords(0);
    ApplyGraphicsCapsProfile("default");
    LightSceneTest::TearDown();
  }
  // Adds a further camera on every call and leaves the earlier ones in the scene; the angles are
  // in degrees.
  Camera& NewCamera(const Vector3f& position = Vector3f::zero, const Vector3f& euler = Vector3f::zero)
  {
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
    transform.SetPosition(position);
    transform.SetRotation(EulerToQuaternion(euler * kDegToRad));
    return camera;
  }
  // Built from the camera as it stands at the call, so near plane, position and projection have to
  // be set beforehand.
  static LightShadowContext ContextOf(Camera& camera)
  {
    ShadowCullContext context;
    ShadowCullContext::Setup(camera, camera.GetGameObject().QueryComponent<Transform>()->GetPosition(), context);
    return LightShadowContext(context);
  }
  // Names make a failed comparison readable, and a whole set also catches keywords that should
  // have been off.
  static std::set<std::string> ShadowKeywordsOn()
  {
    std::set<std::string> on;
    for (const char* name : {"SHADOWS_OFF", "SHADOWS_DEPTH", "SHADOWS_SCREEN", "SHADOWS_CUBE", "SHADOWS_SOFT",
                             "SHADOWS_SPLIT_SPHERES", "SHADOWS_NATIVE"})
      if ((GetEnabledShaderKeywords() & ShaderKeywordBit(ShaderKeywordFromName(name))) != 0)
        on.insert(name);
    return on;
  }
  // Reads back what the device holds under a shader's built-in name, so the test sees the values
  // as a shader would.
  Vector4f BuiltinVector(const char* name)
  {
    int32_t index = -1;
    EXPECT_TRUE(FindBuiltinVectorParam(name, &index)) << name;
    return *m_Device.GetBuiltinParamValues().GetVectorParam(index);
  }
};

// The light shines down, slightly tilted, over a ground box.
const MinMaxAABB kGround(Vector3f(-200, -1, -200), Vector3f(200, 0, 200));
// In degrees. 90 about x would shine straight down, so 80 leaves a tilt of 10.
const Vector3f kDownwards(80, 10, 0);
}

TEST_F(ShadowCascadeTest, SplitsRunFromTheNearPlaneToTheRangeAndOnBeyondIt)
{
  float d[5], t[5];
  CascadeSplitDistances(0.3f, 100.0f, 4, d, t);
  // Each cascade is twice as deep as the one before, so four share the 99.7 between near and far
  // as 1, 2, 4 and 8 fifteenths: 0.3 + 99.7 / 15 = 6.947, then 0.3 + 99.7 * 3 / 15 = 20.24.
  const float four[5] = {0.3f, 6.947f, 20.24f, 46.83f, 100.0f};
  for (int i = 0; i < 5; ++i)
    EXPECT_NEAR(four[i], d[i], 0.005f) << i;

  m_Quality->SetShadowCascades(2);
  // With the near plane at 0.5 the cascades cover 60 units, split 1 to 2 into 20 and 40.
  m_Quality->SetShadowDistance(60.5f);
  Camera& camera = NewCamera();
  camera.SetNear(0.5f);
  Light& light = NewLight(kLightDirectional, Vector3f::zero, kDownwards);
  LightShadowContext context = ContextOf(camera);
  Matrix4x4f m[4];
  // Filled beforehand to show what SetupCascades writes: the matrix of the second cascade in use
  // must stay as it is, and the two past the count must be zeroed.
  for (Matrix4x4f& matrix : m)
    matrix = Matrix4x4f::identity;
  SetupCascades(light, context, m);
  EXPECT_EQ(2, context.cascadeCount);
  // The entries after the last cascade grow by a tenth each time: 60.5 * 1.1 = 66.55 and 66.55 *
  // 1.1 = 73.205, with the fractions 1.1 and 1.21 to match.
  const float two[5] = {0.5f, 20.5f, 60.5f, 66.55f, 73.205f};
  const float fractions[5] = {0, 1.0f / 3.0f, 1, 1.1f, 1.21f};
  for (int i = 0; i < 5; ++i)
  {
    EXPECT_NEAR(two[i], context.splitDistances[i], 1e-4f) << i;
    EXPECT_NEAR(fractions[i], context.splitFractions[i], 1e-6f) << i;
  }
  EXPECT_TRUE(m[1].IsIdentity());
  for (int i = 2; i < 4; ++i)
    for (int k = 0; k < 16; ++k)
      EXPECT_EQ(0.0f, m[i][k]) << "matrix " << i;
  // No fit has run yet, so no cascade has a sphere and all of them hold minus infinity.
  for (const Vector4f& sphere : context.splitSpheres)
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), sphere.w);

  // Their shader constants, with what lies past the last cascade.
  SetCascadeShaderConstants(m, context.splitDistances, context.splitSpheres);
  // The near vector takes distances 0 to 3 and the far vector 1 to 4, so one cascade's far is the
  // next one's near, here 20.5.
  const Vector4f splitsNear = BuiltinVector("_LightSplitsNear"), splitsFar = BuiltinVector("_LightSplitsFar");
  for (int i = 0; i < 4; ++i)
  {
    EXPECT_NEAR(two[i], splitsNear[i], 1e-4f);
    EXPECT_NEAR(two[i + 1], splitsFar[i], 1e-4f);
    // The squared radii must stay minus infinity as well, whereas squaring that value would give
    // plus infinity. No squared distance is below minus infinity, so a point can't count as inside
    // a sphere that isn't there.
    EXPECT_EQ(-std::numeric_limits<float>::infinity(), BuiltinVector("brimo_ShadowSplitSqRadii")[i]);
    EXPECT_EQ(-std::numeric_limits<float>::infinity(),
              BuiltinVector(("brimo_ShadowSplitSpheres" + std::to_string(i)).c_str()).w);
  }
  int32_t index = -1;
  // The last of the four matrices, zeroed above because only two cascades are in use.
  ASSERT_TRUE(FindBuiltinMatrixPropertyParam("_World2Shadow3", &index));
  EXPECT_EQ(0.0f, (*m_Device.GetBuiltinParamValues().GetMatrixParam(index))[0]);
}

TEST_F(ShadowCascadeTest, SpotAndPointLightsAndOrthographicCamerasGetOneCascade)
{
  // Asks for four, so the single cascade below comes from the light or the camera and not from the
  // setting.
  m_Quality->SetShadowCascades(4);
  m_Quality->SetShadowDistance(50);
  struct Case
  {
    const char* name;
    int32_t type;
    bool orthographic;
  };
  for (const Case& c : {Case{"spot", kLightSpot, false}, Case{"point", kLightPoint, false},
                        Case{"directional, orthographic camera", kLightDirectional, true}})
  {
    SCOPED_TRACE(c.name);
    Camera& camera = NewCamera();
    camera.SetOrthographic(c.orthographic);
    Light& light = NewLight(c.type, Vector3f::zero, kDownwards);
    LightShadowContext context = ContextOf(camera);
    Matrix4x4f m[4];
    SetupCascades(light, context, m);
    EXPECT_EQ(1, context.cascadeCount);
    // One cascade spans the whole range: fractions 0 to 1, ending at the shadow distance of 50.
    EXPECT_EQ(0.0f, context.splitFractions[0]);
    EXPECT_EQ(1.0f, context.splitFractions[1]);
    EXPECT_EQ(50.0f, context.splitDistances[1]);
    // Element 15 is 1 in an identity or a plain affine matrix, so a 0 there shows that the matrix
    // was cleared.
    for (int i = 1; i < 4; ++i)
      EXPECT_EQ(0.0f, m[i][15]) << "matrix " << i << " not zeroed";
  }
}

// Close fit: a near plane at the range; stable fit: one beyond s × R (about
// 0.65 × 10 for a 60-degree view), where the corner rays leave the fade
// sphere. A focus and receivers of no depth along the light, and a box of
// NaN, fail too. None leaves a matrix with NaN in it.
TEST_F(ShadowCascadeTest, CascadesThatCannotBeFittedAreInvalidAndFinite)
{
  struct Case
  {
    const char* name;
    int32_t projection;
    float nearClip;
    MinMaxAABB focus;
    MinMaxAABB receivers;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Both corners have y = 0 and the light shines straight down, so the box has no extent along the
  // light.
  const MinMaxAABB flat(Vector3f(-5, 0, 0), Vector3f(5, 0, 20));
  // The projection is 0 for the close fit and 1 for the stable fit. Every case but the first two
  // uses a near plane of 0.3, so there the boxes alone cause the failure.
  const Case cases[] = {
    {"close fit, near at the range", 0, 10.0f, kGround, kGround},
    {"stable fit, near beyond s x R", 1, 6.6f, kGround, kGround},
    {"no depth along the light", 0, 0.3f, flat, flat},
    {"a focus of NaN", 0, 0.3f, MinMaxAABB(Vector3f(nan, 0, 0), Vector3f(1, 1, 1)), kGround},
    {"infinite receivers", 1, 0.3f, kGround, MinMaxAABB(-Vector3f::infinityVec, Vector3f::infinityVec)},
  };
  m_Quality->SetShadowDistance(10);
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Set before the context is made, like the shadow distance above, so that both the splits and
    // the fit go by it.
    m_Quality->SetShadowProjection(c.projection);
    Camera& camera = NewCamera(Vector3f(0, 1, 0));
    camera.SetNear(c.nearClip);
    Light& light = NewLight(kLightDirectional, Vector3f::zero, Vector3f(90, 0, 0));
    LightShadowContext context = ContextOf(camera);
    Matrix4x4f m[4];
    SetupCascades(light, context, m);
    CascadeShadowData data;
    // SetupCascades has already filled in the context, so the failure comes from the fit itself.
    // The return value and data.valid have to agree.
    EXPECT_FALSE(CalculateCascadeMatrices(c.focus, 0, context, 256, 256, c.receivers,
                                          EulerToQuaternion(Vector3f(90, 0, 0) * kDegToRad), data));
    EXPECT_FALSE(data.valid);
    // A caller that copies the matrices to the device despite the failure must not pass on a NaN
    // or an infinity.
    for (int k = 0; k < 16; ++k)
    {
      EXPECT_TRUE(std::isfinite(data.projection[k]));
      EXPECT_TRUE(std::isfinite(data.lightToWorld[k]));
    }
  }
  // Just inside s x R the stable fit still succeeds.
  m_Quality->SetShadowProjection(1);
  Camera& camera = NewCamera(Vector3f(0, 1, 0));
  // The limit is about 6.5 at this distance: 6.6 failed above and 6.3 has to pass, so the two hold
  // it from both sides.
  camera.SetNear(6.3f);
  Light& light = NewLight(kLightDirectional, Vector3f::zero, Vector3f(90, 0, 0));
  LightShadowContext context = ContextOf(camera);
  Matrix4x4f m[4];
  SetupCascades(light, context, m);
  CascadeShadowData data;
  EXPECT_TRUE(CalculateCascadeMatrices(kGround, 0, context, 256, 256, kGround,
                                       EulerToQuaternion(Vector3f(90, 0, 0) * kDegToRad), data));
}

// Stable fit: turning the camera in place keeps every cascade's window
// (2 × the sphere's radius); moving it moves the window by whole texels.
TEST_F(ShadowCascadeTest, TheStableFitKeepsItsWindowAndMovesByWholeTexels)
{
  m_Quality->SetShadowProjection(1);
  m_Quality->SetShadowCascades(4);
  m_Quality->SetShadowDistance(80);
  const Quaternionf rotation = EulerToQuaternion(kDownwards * kDegToRad);
  Light& light = NewLight(kLightDirectional, Vector3f::zero, kDownwards);
  constexpr int kTile = 512;
  // Each call makes a fresh camera and context under the same light, so two results differ by the
  // camera's position and angles alone.
  auto fit = [&](const Vector3f& position, const Vector3f& euler, int cascade) {
    Camera& camera = NewCamera(position, euler);
    LightShadowContext context = ContextOf(camera);
    Matrix4x4f m[4];
    SetupCascades(light, context, m);
    CascadeShadowData data;
    EXPECT_TRUE(CalculateCascadeMatrices(kGround, cascade, context, kTile, kTile, kGround, rotation, data));
    return data;
  };
  // The light's own x and y axes in world space, the two directions in which the shadow texture's
  // texels run. Movement along the light's z isn't tied to texels and isn't checked.
  const Vector3f X = RotateVectorByQuat(rotation, Vector3f(1, 0, 0)), Y = RotateVectorByQuat(rotation, Vector3f(0, 1, 0));
  for (int cascade = 0; cascade < 4; ++cascade)
  {
    SCOPED_TRACE("cascade " + std::to_string(cascade));
    const CascadeShadowData base = fit(Vector3f(3, 2, 1), Vector3f(0, 0, 0), cascade);
    const CascadeShadowData turned = fit(Vector3f(3, 2, 1), Vector3f(20, 130, 0), cascade);
    // Relative tolerances, as the radius grows from cascade to cascade.
    EXPECT_NEAR(base.sphereRadius, turned.sphereRadius, base.sphereRadius * 1e-5f);
    // Element (0, 0) scales x across the window, so an equal value means an equal window and texel
    // size. If it changed as the camera turned, shadow edges would shimmer.
    EXPECT_NEAR(base.projection.Get(0, 0), turned.projection.Get(0, 0), std::fabs(base.projection.Get(0, 0)) * 1e-5f);
    // Steps of 0.37, 0.11 and -1.83, chosen off any round number so that a fit without snapping
    // would land between texels.
    const CascadeShadowData moved = fit(Vector3f(3.37f, 2.11f, -0.83f), Vector3f(0, 0, 0), cascade);
    // The window is two radii wide and has 512 texels: a radius of 10 would give about 0.039 units
    // per texel.
    const float texel = 2.0f * base.sphereRadius / kTile;
    const Vector3f shift = moved.lightToWorld.GetPosition() - base.lightToWorld.GetPosition();
    for (const Vector3f& axis : {X, Y})
    {
      // The shift along one axis in texels, which must be close to a whole number; the tolerance
      // covers float rounding.
      const float steps = Dot(shift, axis) / texel;
      EXPECT_NEAR(std::round(steps), steps, 0.02f) << "moved by " << steps << " texels";
    }
  }
}

// A focus of one point inside the receivers: the light frame still comes
// out, its depth from the receivers (here 10 deep along a light shining
// straight down), and the point lands inside the shadow texture.
TEST_F(ShadowCascadeTest, AOnePointFocusGivesALightFrameDeepAsTheReceivers)
{
  m_Quality->SetShadowProjection(0);
  // The point 8 units ahead lies well within this range.
  m_Quality->SetShadowDistance(40);
  Camera& camera = NewCamera(Vector3f(0, 3, 0), Vector3f(30, 0, 0));
  Light& light = NewLight(kLightDirectional, Vector3f::zero, Vector3f(90, 0, 0));
  LightShadowContext context = ContextOf(camera);
  Matrix4x4f m[4];
  SetupCascades(light, context, m);
  const Vector3f point(0, 0, 8);
  // From y = -5 to 5, which are the 10 units of depth along the light.
  const MinMaxAABB receivers(Vector3f(-30, -5, -30), Vector3f(30, 5, 30));
  CascadeShadowData data;
  // Fatal on failure, because the checks below read the result's matrices.
  ASSERT_TRUE(CalculateCascadeMatrices(MinMaxAABB(point, point), 0, context, 256, 256, receivers,
                                       EulerToQuaternion(Vector3f(90, 0, 0) * kDegToRad), data));
  // Near and far lie 10.5 apart and so hold the 10 units of the receivers. Taken from the focus
  // alone, the depth would be 0.
  EXPECT_NEAR(0.5f, data.orthoNear, 1e-4f);
  EXPECT_NEAR(11.0f, data.orthoFar, 1e-4f);
  // The light frame's z axis is the direction of the light, here straight down.
  const Vector3f down = data.lightToWorld.GetAxisZ();
  EXPECT_NEAR(-1, down.y, 1e-5f);
  // The shadow matrix leads from the world into texture space, where x, y and depth run from 0 to
  // 1. Strictly between means that the point is off the edges and off both depth limits.
  Vector3f texture = data.shadowMatrix.MultiplyPoint3(point);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_GT(texture[i], 0.0f) << i;
    EXPECT_LT(texture[i], 1.0f) << i;
  }
  // Nearer the light is nearer 0 in depth.
  EXPECT_LT(data.shadowMatrix.MultiplyPoint3(point + Vector3f(0, 1, 0)).z, texture.z);
}

TEST_F(ShadowCascadeTest, ShadowSupportAndKeywordsFollowTheDeviceLightAndFit)
{
  // Starts with everything that shadows need and then takes one capability away at a time.
  GetGraphicsCaps().hasRenderToTexture = true;
  GetGraphicsCaps().shaderCaps = 30;
  GetGraphicsCaps().supportsRenderTextureFormat[1] = true;
  GetGraphicsCaps().hasRenderToCubemap = true;
  GetGraphicsCaps().npot = 1;
  EXPECT_TRUE(AreShadowsSupported());
  GetGraphicsCaps().hasRenderToCubemap = false;
  EXPECT_FALSE(AreShadowsSupported()) << "no cube-map targets";
  // Put back, so that the next check fails for the texture sizes alone.
  GetGraphicsCaps().hasRenderToCubemap = true;
  GetGraphicsCaps().npot = 0;
  EXPECT_FALSE(AreShadowsSupported()) << "no non-power-of-two targets";

  struct Case
  {
    const char* name;
    int32_t type, shadows;
    bool screen, soft, native;
    int32_t projection;
    std::set<std::string> on;
  };
  // Native maps add a keyword for the spot light but not for the point light or the screen pass.
  // The hard spot light stays without SHADOWS_SOFT although soft shadows are allowed, and split
  // spheres go with the stable fit alone.
  const Case cases[] = {
    {"soft point light", kLightPoint, kShadowsSoft, false, true, true, 1, {"SHADOWS_CUBE", "SHADOWS_SOFT"}},
    {"soft not allowed", kLightPoint, kShadowsSoft, false, false, false, 1, {"SHADOWS_CUBE"}},
    {"hard spot, native maps", kLightSpot, kShadowsHard, false, true, true, 1, {"SHADOWS_DEPTH", "SHADOWS_NATIVE"}},
    {"hard spot, no native maps", kLightSpot, kShadowsHard, false, true, false, 1, {"SHADOWS_DEPTH"}},
    {"directional to screen, stable", kLightDirectional, kShadowsHard, true, true, true, 1,
     {"SHADOWS_SCREEN", "SHADOWS_SPLIT_SPHERES"}},
    {"directional to screen, close", kLightDirectional, kShadowsHard, true, true, true, 0, {"SHADOWS_SCREEN"}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The keywords depend on this and on the projection too, not just on the arguments, so both
    // are set first.
    GetGraphicsCaps().hasNativeShadowMap = c.native;
    m_Quality->SetShadowProjection(c.projection);
    ResetShadowKeywords();
    EXPECT_EQ(std::set<std::string>{"SHADOWS_OFF"}, ShadowKeywordsOn());
    // Leftovers of another light must go.
    EnableShaderKeyword("SHADOWS_SCREEN");
    // Together with the line above this covers both kinds of leftover: the hard spot light must
    // lose the two of them.
    EnableShaderKeyword("SHADOWS_SOFT");
    SetShadowKeywords(c.type, c.shadows, c.screen, c.soft);
    // None of the sets holds SHADOWS_OFF, so choosing a shadow also has to switch that one off.
    EXPECT_EQ(c.on, ShadowKeywordsOn());
  }
}

TEST_F(ShadowCascadeTest, TheBlurScalesWithTheScreenAndPicksTheRotatedTapsOnFastDevices)
{
  struct Case
  {
    int width, height, fillRate;
    bool rotatedUsable;
    float areaScale;
    bool rotated;
    float softness;
  };
  // 1280 is twice 640 and gives a scale of 2, while a window of 320 stays at 1. The fill rate
  // limit is 4000 itself, with 3999 just below it, and -1 counts as fast. The rotated taps cut the
  // softness to 0.8 of its value, 3 to 2.4.
  const Case cases[] = {
    {640, 480, 5000, true, 1, true, 0.8f * 3},   {1280, 720, 5000, true, 2, true, 0.8f * 3},
    {320, 240, 5000, true, 1, true, 0.8f * 3},   {640, 480, 3999, true, 1, false, 3},
    {640, 480, 4000, true, 1, true, 0.8f * 3},   {640, 480, -1, true, 1, true, 0.8f * 3},
    {640, 480, 9000, false, 1, false, 3},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", fill rate " + std::to_string(c.fillRate));
    // The last argument can rule the rotated taps out however high the fill rate is, as in the
    // last case.
    const ScreenShadowBlurChoice choice = ChooseScreenShadowBlur(c.width, c.height, 3.0f, c.fillRate, c.rotatedUsable);
    EXPECT_EQ(c.areaScale, choice.areaScale);
    EXPECT_EQ(c.rotated, choice.rotated);
    EXPECT_FLOAT_EQ(c.softness, choice.softness);
  }
}

// Without "Hidden/Shadow-ScreenBlur" there is nothing to blur with: the hard
// shadow comes back, still held by the caller, and nothing is taken from the pool.
TEST_F(ShadowCascadeTest, WithoutTheBlurShaderTheSourceComesBackUnblurred)
{
  ResetShadowBlurMaterialsForTests();
  // Created directly and not through the buffer manager, so it has no part in the count taken
  // next.
  RenderTexture* source =
    static_cast<RenderTexture*>(CreateObjectOfClass(RenderTexture::kClassID, 0, kMemDefault, kCreateObjectDefault));
  const size_t taken = GetRenderBufferManager().GetTakenCount();
  // The same pointer, not a copy: the caller goes on holding what it passed in.
  EXPECT_EQ(source, BlurScreenShadowMap(source, 100.0f, 4.0f, 1.0f));
  EXPECT_EQ(taken, GetRenderBufferManager().GetTakenCount());
  // The fixture doesn't keep track of this object, so the test has to destroy it.
  DestroyObjectById(source->GetInstanceID());
}

// A camera's render starts without a shadow: what an earlier light or a
// script left among the shadow keywords is reset to "SHADOWS_OFF" alone.
TEST_F(ShadowCascadeTest, ACameraRenderStartsWithShadowsOff)
{
  Camera& camera = NewCamera();
  // Set by hand, as a light drawn before this camera would leave them.
  EnableShaderKeyword("SHADOWS_SCREEN");
  EnableShaderKeyword("SHADOWS_SPLIT_SPHERES");
  // Render draws what the camera collected, so the cull comes first.
  camera.Cull(camera, false, false);
  camera.Render(Camera::kRenderFlagSetTarget);
  EXPECT_EQ(std::set<std::string>{"SHADOWS_OFF"}, ShadowKeywordsOn());
}

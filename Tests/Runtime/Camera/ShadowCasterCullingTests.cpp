// Shadow caster culling on the test scene builder and the recording device:
// what is never collected, the planes kept for point and directional lights
// and the ten-plane limit, the cascade masks of two close-fit cascades, and
// random cameras and lights against a brute-force search for casters whose
// shadow reaches the visible, shadowed range.
#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Geometry/Intersection.h"
#include "Tests/Runtime/Camera/LightSceneTest.h"

namespace
{
const char* const kCasterShaderText = "Shader \"Test/Caster\" { SubShader { Pass { Color (1,1,1,1) } "
                                      "Pass { Tags { \"LightMode\" = \"ShadowCaster\" } Color (1,1,1,1) } } }";
const char* const kNoCasterShaderText = "Shader \"Test/NoCaster\" { SubShader { Pass { Color (1,1,1,1) } } }";

class ShadowCasterCullingTest : public LightSceneTest
{
protected:
  void TearDown() override
  {
    m_Objects.reset();
    DestroyTestShadersAndMaterials(m_Made);
    LightSceneTest::TearDown();
  }

  Material& NewMaterial(const char* shaderText)
  {
    Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemDefault, kCreateObjectDefault));
    shader->SetScript(shaderText);
    Material* material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemDefault, kCreateObjectDefault));
    material->SetShader(shader);
    m_Made.push_back(shader->GetInstanceID());
    m_Made.push_back(material->GetInstanceID());
    return *material;
  }
  int32_t CasterMaterial()
  {
    if (m_Caster == nullptr)
      m_Caster = &NewMaterial(kCasterShaderText);
    return m_Caster->GetInstanceID();
  }

  // A camera at the position, looking along +z turned by the euler angles (degrees).
  Camera& NewCamera(const Vector3f& position = Vector3f::zero, const Vector3f& euler = Vector3f::zero)
  {
    Camera& camera = m_Objects->AddCamera("Camera", 0);
    Transform& transform = *camera.GetGameObject().QueryComponent<Transform>();
    transform.SetPosition(position);
    transform.SetRotation(EulerToQuaternion(euler * kDegToRad));
    return camera;
  }
  FakeRenderer& NewCaster(const Vector3f& position, const AABB& bounds = kUnitBox, int32_t layer = 0)
  {
    FakeRenderer& renderer = m_Objects->AddRenderer("caster", position, bounds, layer, {CasterMaterial()});
    m_Scene->AddRenderer(renderer);
    return renderer;
  }
  static LightShadowContext ContextOf(Camera& camera)
  {
    ShadowCullContext context;
    ShadowCullContext::Setup(camera, camera.GetGameObject().QueryComponent<Transform>()->GetPosition(), context);
    return LightShadowContext(context);
  }
  struct Collected
  {
    std::vector<const BaseRenderer*> renderers;
    std::vector<int32_t> masks;
    MinMaxAABB inView;
  };
  static Collected Collect(const Light& light, const LightShadowContext& context, bool skipLightmapped = false)
  {
    ShadowCasters casters(kMemShadow);
    ShadowCasterSubMeshes subMeshes(kMemShadow);
    Collected out;
    CollectShadowCasters(light, casters, subMeshes, context, skipLightmapped, out.inView);
    for (const ShadowCasterEntry& caster : casters)
      out.renderers.push_back(caster.renderer);
    return out;
  }
  static Vector3f ForwardOf(const Light& light)
  {
    const Vector4f row = light.GetWorldToLocalMatrix().GetRow(2);
    return Vector3f(row.x, row.y, row.z);
  }

  std::vector<int32_t> m_Made;
  Material* m_Caster = nullptr;
};

bool CollectedHas(const std::vector<const BaseRenderer*>& list, const BaseRenderer& renderer)
{
  return std::find(list.begin(), list.end(), &renderer) != list.end();
}
}

// A plain caster in view is collected and bounds the casters in view; each
// other row changes one thing that must leave the light without casters
// (and the in-view bounds empty).
TEST_F(ShadowCasterCullingTest, CastersAreCollectedOnlyWhenTheyCanCastIntoTheShadowedView)
{
  struct Case
  {
    const char* name;
    bool collected;
    std::function<void(Camera&, Light&, FakeRenderer&)> change;
    bool skipLightmapped = false;
  };
  const std::vector<Case> cases = {
    {"a plain caster", true, [](Camera&, Light&, FakeRenderer&) {}},
    {"near plane beyond the shadow distance", false, [this](Camera& camera, Light&, FakeRenderer&) {
       m_Quality->SetShadowDistance(5);
       camera.SetNear(6);
     }},
    {"light and camera masks disjoint", false, [](Camera& camera, Light& light, FakeRenderer&) {
       camera.SetCullingMask(1u << 3);
       light.SetCullingMask(1u << 4);
     }},
    {"casting switched off", false, [](Camera&, Light&, FakeRenderer& r) { r.SetCastShadows(false); }},
    {"lightmapped, lightmapped skipped", false, [](Camera&, Light&, FakeRenderer& r) { r.SetLightmapIndex(2); }, true},
    {"lightmapped, not skipped", true, [](Camera&, Light&, FakeRenderer& r) { r.SetLightmapIndex(2); }},
    {"no material with a caster pass", false, [](Camera&, Light&, FakeRenderer&) {}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    m_Objects = std::make_unique<RenderTestScene>();
    m_Quality->SetShadowDistance(50);
    Camera& camera = NewCamera();
    Light& light = NewLight(kLightDirectional, Vector3f::zero, Vector3f(60, 0, 0));
    FakeRenderer& renderer = NewCaster(Vector3f(0, 0, 10));
    if (c.name == std::string("no material with a caster pass"))
    {
      // A renderer whose only materials draw no shadow, in the same place.
      m_Scene->RemoveRenderer(renderer.GetSceneHandle());
      FakeRenderer& plain = m_Objects->AddRenderer("plain", Vector3f(0, 0, 10), kUnitBox, 0,
                                                   {NewMaterial(kNoCasterShaderText).GetInstanceID(), 0});
      m_Scene->AddRenderer(plain);
      const Collected got = Collect(light, ContextOf(camera));
      EXPECT_TRUE(got.renderers.empty());
      EXPECT_FALSE(got.inView.IsValid()) << "a renderer not added extended the bounds";
      m_Scene->RemoveRenderer(plain.GetSceneHandle());
      continue;
    }
    c.change(camera, light, renderer);
    const Collected got = Collect(light, ContextOf(camera), c.skipLightmapped);
    EXPECT_EQ(c.collected, CollectedHas(got.renderers, renderer));
    EXPECT_EQ(c.collected, got.inView.IsValid());
    if (c.collected)
    {
      EXPECT_EQ(Vector3f(-0.5f, -0.5f, 9.5f), got.inView.GetMin());
      EXPECT_EQ(Vector3f(0.5f, 0.5f, 10.5f), got.inView.GetMax());
    }
    m_Scene->RemoveRenderer(renderer.GetSceneHandle());
  }
}

// A point light inside the frustum faces every plane from inside: all six
// stay, unchanged. A directional light shining along the view faces only
// the far plane: it and the four planes through its edges along the light.
TEST_F(ShadowCasterCullingTest, PointLightsInsideKeepTheFrustumAndLightsAlongTheViewKeepTheFarCap)
{
  m_Quality->SetShadowDistance(40);
  Camera& camera = NewCamera(Vector3f(1, 2, 3), Vector3f(0, 30, 0));
  const LightShadowContext context = ContextOf(camera);
  const bool none[6] = {};
  Plane planes[kMaxShadowCasterCullPlanes];

  const Vector3f inside = context.cameraPosition + context.viewDirection * 10.0f;
  ASSERT_EQ(6, ShadowCasterCullingPlanes(context.shadowCullPlanes, context.clipToWorld, context.cameraPosition, 1,
                                         context.shadowRangeRatio, kLightPoint, inside, planes, none));
  for (int i = 0; i < 6; ++i)
  {
    EXPECT_EQ(context.shadowCullPlanes[i].GetNormal(), planes[i].GetNormal()) << "plane " << i;
    EXPECT_EQ(context.shadowCullPlanes[i].d, planes[i].d) << "plane " << i;
  }

  const Vector3f along = context.viewDirection;
  ASSERT_EQ(5, ShadowCasterCullingPlanes(context.shadowCullPlanes, context.clipToWorld, context.cameraPosition, 1,
                                         context.shadowRangeRatio, kLightDirectional, along, planes, none));
  EXPECT_EQ(context.shadowCullPlanes[ShadowCullContext::kFarPlane].d, planes[0].d);
  const Vector3f farCentre = context.cameraPosition + along * 40.0f;
  for (int i = 1; i < 5; ++i)
  {
    SCOPED_TRACE(i);
    EXPECT_NEAR(0, Dot(planes[i].GetNormal(), along), 1e-5f) << "an edge plane runs along the light";
    // The far cap's centre is inside; a point behind the camera passes too.
    EXPECT_GT(planes[i].GetDistanceToPoint(farCentre), 0);
    EXPECT_GT(planes[i].GetDistanceToPoint(context.cameraPosition - along * 100.0f), 0);
    EXPECT_LT(planes[i].GetDistanceToPoint(farCentre + Cross(along, Vector3f(0, 1, 0)) * 1000.0f) *
                planes[i].GetDistanceToPoint(farCentre - Cross(along, Vector3f(0, 1, 0)) * 1000.0f) *
                planes[i].GetDistanceToPoint(farCentre + Vector3f(0, 1000, 0)) *
                planes[i].GetDistanceToPoint(farCentre - Vector3f(0, 1000, 0)),
              0)
      << "not through one of the far cap's edges";
  }
}

// Left, right and near face away, the others towards the light: three
// planes, four side edges, two near-cap and two far-cap edges make eleven;
// the eleventh is not stored.
TEST_F(ShadowCasterCullingTest, TheEleventhPlaneIsNotStored)
{
  const Plane awayPlane(0, 0, -1, 0), facingPlane(0, 0, 1, 0);
  const Plane frustum[6] = {awayPlane, awayPlane, facingPlane, facingPlane, awayPlane, facingPlane};
  const bool none[6] = {};
  Plane planes[kMaxShadowCasterCullPlanes + 1];
  planes[kMaxShadowCasterCullPlanes] = Plane(7, 7, 7, 7);
  EXPECT_EQ(10, ShadowCasterCullingPlanes(frustum, Matrix4x4f::identity, Vector3f::zero, 1, 1, kLightDirectional,
                                          Vector3f(0, 0, 1), planes, none));
  EXPECT_EQ(7, planes[kMaxShadowCasterCullPlanes].a);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(-1, planes[i].c);
}

// Two close-fit cascades over near 0.5 and range 60.5 split at 20.5; a
// light shining down. A caster wholly beyond the split goes to the second
// cascade only, one wholly before it to the first.
TEST_F(ShadowCasterCullingTest, TwoCloseFitCascadesSendACasterBeyondTheSplitToTheSecondOnly)
{
  m_Quality->SetShadowProjection(0);
  m_Quality->SetShadowCascades(2);
  m_Quality->SetShadowDistance(60.5f);
  Camera& camera = NewCamera(Vector3f(0, 2, 0));
  camera.SetNear(0.5f);
  Light& light = NewLight(kLightDirectional, Vector3f::zero, Vector3f(90, 0, 0));
  FakeRenderer& far = NewCaster(Vector3f(0, 1, 40));
  FakeRenderer& near = NewCaster(Vector3f(0, 1, 10));
  LightShadowContext context = ContextOf(camera);
  Matrix4x4f worldToShadow[4];
  SetupCascades(light, context, worldToShadow);
  ASSERT_EQ(2, context.cascadeCount);

  ShadowCasters casters(kMemShadow);
  ShadowCasterSubMeshes subMeshes(kMemShadow);
  MinMaxAABB inView;
  CollectShadowCasters(light, casters, subMeshes, context, false, inView);
  ASSERT_EQ(2u, casters.size());
  const MinMaxAABB receivers(Vector3f(-100, -1, -100), Vector3f(100, 0, 100));
  const Quaternionf rotation = EulerToQuaternion(Vector3f(90, 0, 0) * kDegToRad);
  CascadeShadowData cascades[2];
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(CalculateCascadeMatrices(inView, i, context, 512, 512, receivers, rotation, cascades[i]));
  EXPECT_NEAR(20.5f, cascades[0].splitFar, 1e-3f);
  AssignCascadeMasks(casters, cascades, 2, rotation, ForwardOf(light), context);
  for (const ShadowCasterEntry& caster : casters)
    EXPECT_EQ(caster.renderer == &far ? 2 : 1, caster.cascadeMask) << (caster.renderer == &near ? "near" : "far");
}

// Random cameras and directional or point lights over a field of boxes:
// every box from which some ray along the light reaches a point inside the
// view cut at the shadow range is collected.
TEST_F(ShadowCasterCullingTest, EveryCasterABruteForceSearchFindsShadingTheViewIsCollected)
{
  std::mt19937 random(181);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<FakeRenderer*> boxes;
  for (int i = 0; i < 80; ++i)
  {
    const Vector3f extent(0.3f + 1.5f * std::fabs(unit(random)), 0.3f + 1.5f * std::fabs(unit(random)),
                          0.3f + 1.5f * std::fabs(unit(random)));
    boxes.push_back(&NewCaster(Vector3f(unit(random), unit(random), unit(random)) * 40.0f, AABB(Vector3f::zero, extent)));
  }
  m_Quality->SetShadowDistance(30);
  int checked = 0;
  for (int trial = 0; trial < 24; ++trial)
  {
    SCOPED_TRACE("trial " + std::to_string(trial));
    m_Objects->AddGameObject("spacer");  // keeps the ids of the trials apart in a failure
    Camera& camera = NewCamera(Vector3f(unit(random), unit(random), unit(random)) * 20.0f,
                               Vector3f(unit(random) * 60.0f, unit(random) * 180.0f, 0));
    camera.SetFov(40.0f + 40.0f * std::fabs(unit(random)));
    const bool directional = trial % 2 == 0;
    Light& light = NewLight(directional ? kLightDirectional : kLightPoint,
                            Vector3f(unit(random), unit(random), unit(random)) * 25.0f,
                            Vector3f(unit(random) * 90.0f, unit(random) * 180.0f, 0));
    light.SetRange(30.0f);
    const LightShadowContext context = ContextOf(camera);
    const Collected got = Collect(light, context);
    const Vector3f L = ForwardOf(light), P = light.GetWorldPosition();

    auto inShadowedView = [&](const Vector3f& p) {
      for (const Plane& plane : context.shadowCullPlanes)
        if (plane.GetDistanceToPoint(p) < 0.01f)
          return false;
      return true;
    };
    for (FakeRenderer* box : boxes)
    {
      const AABB& bounds = box->GetWorldAABB();
      bool shades = false;
      for (int k = 0; k < 9 && !shades; ++k)
      {
        const Vector3f e = bounds.GetExtent();
        const Vector3f p = k == 8 ? bounds.GetCenter()
                                  : bounds.GetCenter() + Vector3f(k & 1 ? e.x : -e.x, k & 2 ? e.y : -e.y, k & 4 ? e.z : -e.z);
        if (!directional && SqrMagnitude(p - P) >= 30.0f * 30.0f)
          continue;
        const Vector3f step = directional ? L : NormalizeSafe(p - P);
        for (float t = 0.0f; t < 150.0f && !shades; t += 0.5f)
        {
          const Vector3f q = p + step * t;
          if (!directional && SqrMagnitude(q - P) >= 30.0f * 30.0f)
            break;
          shades = inShadowedView(q);
        }
      }
      if (shades)
      {
        ++checked;
        EXPECT_TRUE(CollectedHas(got.renderers, *box)) << "a box at " << bounds.GetCenter().x << ", " << bounds.GetCenter().y
                                                   << ", " << bounds.GetCenter().z << " was missed";
      }
    }
  }
  EXPECT_GT(checked, 50) << "the field hardly reached the views: the search proves little";
}

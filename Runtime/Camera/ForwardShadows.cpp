// The forward loop's shadows: which lights get a map, the maps rendered
// before the first draw, the main light's collection into a screen-space
// texture, and the constants receivers read them with.
#include "Runtime/Camera/ForwardShadows.h"

#include <algorithm>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Receiver bounds grow this much on every side before a map is fitted.
constexpr float kReceiverBoundsMargin = 0.01f;
// Pixels that no receiver draws keep this colour in the screen texture, so they read as white,
// with zero alpha.
const float kScreenShadowClearColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};

// The look-ups by name run once, when the first caller constructs the static instance, and the
// indices are reused for every light after that.
struct ReceiverParamIndices
{
  // An index still at -1 after its look-up marks a parameter that was not found; the writers below
  // test for it and skip the value.
  int32_t world2Shadow = -1, lightmapFade = -1, lightShadowData = -1, fadeCenterAndType = -1;
  int32_t offsets[4] = {-1, -1, -1, -1};
  ReceiverParamIndices()
  {
    FindBuiltinMatrixPropertyParam("_World2Shadow", &world2Shadow);
    FindBuiltinVectorParam("brimo_LightmapFade", &lightmapFade);
    FindBuiltinVectorParam("_LightShadowData", &lightShadowData);
    FindBuiltinVectorParam("brimo_ShadowFadeCenterAndType", &fadeCenterAndType);
    const char* const names[4] = {"_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3"};
    for (int i = 0; i < 4; ++i)
      FindBuiltinVectorParam(names[i], &offsets[i]);
  }
};

void SetReceiverVector(BuiltinShaderParamValues& values, int32_t index, const Vector4f& value)
{
  if (index >= 0)
    values.SetVectorParam(index, value);
}

// Grows a box on all six sides: one from 0 to 1 along an axis becomes -0.01 to 1.01. An invalid
// box, meaning no receiver was added, is returned unchanged so that the margin cannot turn it into
// something else.
MinMaxAABB WidenedBounds(const MinMaxAABB& bounds)
{
  if (!bounds.IsValid())
    return bounds;
  const Vector3f margin(kReceiverBoundsMargin, kReceiverBoundsMargin, kReceiverBoundsMargin);
  return MinMaxAABB(bounds.GetMin() - margin, bounds.GetMax() + margin);
}
}

// The camera looks down negative z, so -p.z is the depth in front of it and subtracting the range
// gives the nearest depth the light reaches. With a shadow distance of 40, a light 60 ahead with
// range 10 starts at 50 and is beyond; with range 25 it starts at 35 and stays. A directional
// light has no reach to measure and is never beyond.
bool IsLightBeyondShadowDistance(const Light& light, const Matrix4x4f& worldToCamera, float shadowDistance)
{
  if (light.GetType() == kLightDirectional)
    return false;
  const Vector3f p = worldToCamera.MultiplyPoint3(light.GetWorldPosition());
  return -p.z - light.GetRange() > shadowDistance;
}

// Called with one object's light block at a time, it merges into entries so that a light shared by
// several objects gets one entry, and later one map. Entries start without a map; RenderShadowMaps
// fills it in.
void AddShadowedAdditionalLights(const ObjectLightBlock& block, const Matrix4x4f& worldToCamera, float shadowDistance,
                                 dynamic_array<ShadowedLightEntry>& entries, const AABB& objectBounds)
{
  Light* const* lights = block.GetAddLights();
  for (int32_t i = 0; i < block.addLightCount; ++i)
  {
    Light* light = lights[i];
    if (light == nullptr || light->GetShadows() == kShadowsNone)
      continue;
    auto found = std::find_if(entries.begin(), entries.end(),
                              [light](const ShadowedLightEntry& entry) { return entry.light == light; });
    if (found != entries.end())
    {
      // The box must enclose each object the light shadows, because the map is later fitted to it.
      found->bounds.EncapsulateAABB(objectBounds);
      continue;
    }
    // Tested only for lights not yet listed; a listed light has already passed.
    if (IsLightBeyondShadowDistance(*light, worldToCamera, shadowDistance))
      continue;
    ShadowedLightEntry entry;
    entry.bounds = MinMaxAABB(objectBounds);
    entry.light = light;
    entries.push_back(entry);
  }
}

// Publishes one map or screen texture as the global shadow texture, with the values needed to read
// it. These are global device state, so a call for another light replaces them. A null texture is
// allowed and unbinds the previous one.
void SetShadowReceiverConstants(Camera& camera, const Matrix4x4f& worldToShadow, float shadowStrength, bool noFade,
                                RenderTexture* shadowTexture)
{
  if (!IsGfxDevice())
    return;
  static const ReceiverParamIndices kIndices;
  BuiltinShaderParamValues& values = GetGfxDevice().GetBuiltinParamValues();
  if (kIndices.world2Shadow >= 0)
    values.SetMatrixParam(kIndices.world2Shadow, worldToShadow);
  GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName("_ShadowMapTexture"), shadowTexture);

  Vector4f fade, fadeCentre;
  ComputeShadowFadeParams(camera, shadowStrength, fade, fadeCentre);
  SetReceiverVector(values, kIndices.lightmapFade, fade);
  // With noFade the last two components become zero here, while the lightmap fade above keeps its
  // full value.
  SetReceiverVector(values, kIndices.lightShadowData, noFade ? Vector4f(fade.x, fade.y, 0.0f, 0.0f) : fade);
  SetReceiverVector(values, kIndices.fadeCenterAndType, fadeCentre);

  // Half a texel in texture coordinates: a width of 1024 gives dx = 0.5 / 1024, about 0.00049. The
  // lower limit of 1 keeps the division defined, and a null texture counts as one texel.
  const float w = shadowTexture != nullptr ? float(std::max(shadowTexture->GetWidth(), 1)) : 1.0f;
  const float h = shadowTexture != nullptr ? float(std::max(shadowTexture->GetHeight(), 1)) : 1.0f;
  const float dx = 0.5f / w, dy = 0.5f / h;
  // The four offsets are the corners of a square one texel wide, centred on the sampled point.
  SetReceiverVector(values, kIndices.offsets[0], Vector4f(-dx, -dy, 0.0f, 0.0f));
  SetReceiverVector(values, kIndices.offsets[1], Vector4f(dx, -dy, 0.0f, 0.0f));
  SetReceiverVector(values, kIndices.offsets[2], Vector4f(-dx, dy, 0.0f, 0.0f));
  SetReceiverVector(values, kIndices.offsets[3], Vector4f(dx, dy, 0.0f, 0.0f));
}

// The result is a pool texture that the caller must give back: the map itself for a local light,
// the collected screen texture for a directional one. Null means the light draws unshadowed.
RenderTexture* ForwardRenderLoop::RenderShadowsForLight(LightShadowContext& context, Light& light,
                                                        Matrix4x4f& worldToShadow, const MinMaxAABB& receiverBounds,
                                                        bool softShadows, bool dualLightmapsInForward)
{
  GfxDevice& device = GetGfxDevice();
  const int32_t shadowType = light.GetShadows();
  SetShadowKeywords(light.GetType(), shadowType, false, softShadows);
  device.SetViewMatrix(m_Context->worldToCamera.GetPtr());
  // Starting from identity keeps worldToShadow defined even when no map comes back.
  Matrix4x4f matrices[LightShadowContext::kMaxCascades];
  for (Matrix4x4f& matrix : matrices)
    matrix = Matrix4x4f::identity;
  RenderTexture* map = RenderLightShadowMap(context, receiverBounds, !dualLightmapsInForward, light, matrices);
  worldToShadow = matrices[0];
  if (map != nullptr && light.GetType() == kLightDirectional)
  {
    // The collector passes need this light's keywords, whatever drawing the map left set. This
    // path returns with them on; RenderShadowMaps resets them once all lights are done.
    SetShadowKeywords(kLightDirectional, shadowType, false, softShadows);
    return CollectMainLightShadows(map, light, matrices, context.splitDistances, context.splitSpheres, softShadows,
                                   dualLightmapsInForward);
  }
  ResetShadowKeywords();
  return map;
}

// Takes over shadowMap and releases it on each path, including failure, so the caller must not
// touch it afterwards.
RenderTexture* ForwardRenderLoop::CollectMainLightShadows(RenderTexture* shadowMap, Light& light,
                                                          const Matrix4x4f matrices[4], const float splits[5],
                                                          const Vector4f spheres[4], bool softShadows, bool noFade)
{
  RenderLoop& loop = *m_Context;
  Camera& camera = *loop.camera;
  const dynamic_array<RenderObjectData>& list = *m_List;
  // Orders the receivers by falling sortDistance. Only the indices in m_Receivers move; the object
  // list stays as it is, and equal distances keep their order.
  std::stable_sort(m_Receivers.begin(), m_Receivers.end(), [&list](int32_t a, int32_t b) {
    return list[size_t(a)].sortDistance > list[size_t(b)].sortDistance;
  });

  GfxDevice& device = GetGfxDevice();
  RenderBufferManager& pool = GetRenderBufferManager();
  RenderTexture* target = dynamic_instanceID_cast<RenderTexture*>(camera.GetCurrentTargetTextureID());
  // When the camera's target has a depth buffer, the screen texture borrows it and needs none of
  // its own.
  const bool shareDepth = target != nullptr && target->GetDepthFormat() != kDepthFormatNone;
  // The target must exist before its depth surface handle is taken below.
  if (target != nullptr && !target->IsCreated())
    target->Create();
  RenderTexture* screen = pool.GetTempBuffer(-1, -1, shareDepth ? kDepthFormatNone : kDepthFormat24,
                                             device.GetDefaultRenderTextureFormat(), false, false, kRTReadWriteLinear);
  if (screen == nullptr)
  {
    pool.ReleaseTempBuffer(shadowMap);
    return nullptr;
  }
  if (shareDepth)
  {
    if (!screen->IsCreated())
      screen->Create();
    RenderSurfaceHandle color = screen->GetColorSurfaceHandle();
    RenderTexture::SetActiveBuffers(1, &color, target->GetDepthSurfaceHandle(), screen, screen->GetWidth(),
                                    screen->GetHeight(), -1, 0);
    // Only colour is cleared, because the depth belongs to the camera's target and its contents
    // must survive.
    device.Clear(kGfxClearColor, kScreenShadowClearColor, 1.0f, 0);
  }
  else
  {
    RenderTexture::SetActive(screen, -1, 0);
    device.Clear(kGfxClearAll, kScreenShadowClearColor, 1.0f, 0);
  }

  // No set-target flag here, so the screen texture bound above stays the render target.
  camera.SetupRender(0);
  SetShadowReceiverConstants(camera, matrices[0], light.GetShadowSettings().m_Strength, noFade, shadowMap);
  SetCascadeShaderConstants(matrices, splits, spheres);
  light.SetShaderProperties(1.0f);
  device.SetViewMatrix(loop.worldToCamera.GetPtr());
  // Receivers without a collector pass are skipped and leave the clear colour. Each index serves
  // both the object list and m_PerObject, so the two must stay parallel.
  for (int32_t k : m_Receivers)
  {
    const RenderObjectData& record = list[size_t(k)];
    const VisibleNode& node = *record.visibleNode;
    BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr || record.shader == nullptr || record.material == nullptr ||
        record.shader->GetShadowCollectorPass() == nullptr)
      continue;
    const PerObjectRenderData& row = m_PerObject[size_t(k)];
    SetObjectScaleAndFade(device, row.lodFade, row.invScale);
    const ChannelAssigns* channels = record.shader->ApplyShadowCollectorPass(&record.material->GetProperties());
    if (channels == nullptr)
      continue;
    SetDeviceWorldMatrixAndType(device, node.transformInfo.worldMatrix, node.transformInfo.transformType);
    renderer->Render(record.subsetIndex, *channels);
  }
  // The receivers read the screen texture from here on, not the map.
  GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName("_ShadowMapTexture"), nullptr);
  pool.ReleaseTempBuffer(shadowMap);
  // Blurring needs both a soft light and soft shadows in the quality level. The blur's result then
  // replaces the screen texture as what the caller owns.
  if (light.GetShadows() == kShadowsSoft && softShadows)
  {
    const ShadowSettings& settings = light.GetShadowSettings();
    return BlurScreenShadowMap(screen, camera.GetFar(), settings.m_Softness, settings.m_SoftnessFade);
  }
  return screen;
}

// Runs before the first draw, once the receivers and shadowed lights are gathered. It leaves the
// camera's own target bound and the shadow keywords reset.
void ForwardRenderLoop::RenderShadowMaps()
{
  RenderLoop& context = *m_Context;
  m_MainShadowTexture = nullptr;
  const QualitySetting& quality = ShadowQualityLevel();
  // Set before the early return, so it is current even when no light casts shadows. A shadows
  // level of 1 gives hard shadows at any distance.
  m_SoftShadows = quality.shadows >= 2 && quality.shadowDistance > 0.0f;
  if (m_MainShadowLight == nullptr && m_ShadowedLights.empty())
    return;
  LightShadowContext lightContext(*context.shadowCull);
  // The pre-pass collected the main light's shadows over the whole screen already.
  if (m_MainShadowLight != nullptr && m_PrePassShadowTexture != nullptr)
    m_MainShadowTexture = m_PrePassShadowTexture;
  else if (m_MainShadowLight != nullptr)
  {
    const LightmapSettings* lightmaps = GetLightmapSettings();
    const bool dual = lightmaps != nullptr && lightmaps->UseDualLightmapsInForward();
    m_MainShadowTexture = RenderShadowsForLight(lightContext, *m_MainShadowLight, m_MainWorldToShadow,
                                                WidenedBounds(m_MainLightReceiverBounds), m_SoftShadows, dual);
    // Dropping the light makes later code treat it as unshadowed.
    if (m_MainShadowTexture == nullptr)
      m_MainShadowLight = nullptr;
  }
  // A failed light keeps its entry with a null map, which ShadowOf reports as no shadow.
  for (ShadowedLightEntry& entry : m_ShadowedLights)
    entry.shadowMap = RenderShadowsForLight(lightContext, *entry.light, entry.worldToShadow,
                                            WidenedBounds(entry.bounds), m_SoftShadows, false);
  // Drawing the maps changed the render target, so the camera's is bound again before the objects
  // are drawn.
  context.camera->SetupRender(Camera::kRenderFlagSetTarget);
  ResetShadowKeywords();
}

// Each pointer is cleared after its release, so a second call releases nothing twice.
void ForwardRenderLoop::ReleaseShadowMaps()
{
  RenderBufferManager& pool = GetRenderBufferManager();
  bool held = false;
  if (m_MainShadowTexture != nullptr)
  {
    // The pre-pass texture belongs to the caller of Run, who gives it back; it still counts as
    // held, so the global binding is cleared.
    if (m_MainShadowTexture != m_PrePassShadowTexture)
      pool.ReleaseTempBuffer(m_MainShadowTexture);
    m_MainShadowTexture = nullptr;
    held = true;
  }
  for (ShadowedLightEntry& entry : m_ShadowedLights)
  {
    if (entry.shadowMap != nullptr)
    {
      pool.ReleaseTempBuffer(entry.shadowMap);
      held = true;
    }
    entry.shadowMap = nullptr;
  }
  // No material may go on reading a texture the pool hands out again.
  if (held)
    GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName("_ShadowMapTexture"), nullptr);
}

// Null covers both an unlisted light and one whose map failed. The first match is enough, since a
// light is listed only once.
const ShadowedLightEntry* ForwardRenderLoop::ShadowOf(const Light* light) const
{
  for (const ShadowedLightEntry& entry : m_ShadowedLights)
    if (entry.light == light)
      return entry.shadowMap != nullptr ? &entry : nullptr;
  return nullptr;
}

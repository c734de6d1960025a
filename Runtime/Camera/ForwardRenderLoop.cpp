/*
 * Draws a camera's visible objects with forward lighting. Run resets the per-run state,
 * BuildPasses picks a sub-shader, a light block and the usable passes for each object, the passes
 * are sorted, and DrawPasses walks them, joining neighbours with equal state into batches. Pass
 * entries refer to objects by list index, and m_PerObject, m_ReceivesShadows and the list all
 * share that index. Light blocks lie in m_LightData and are reached by offset. Shadow receivers
 * are gathered while the passes are built, because the shadow maps are rendered before the first
 * object is drawn.
 */
#include "Runtime/Camera/ForwardRenderLoop.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightShaderConstants.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderPassList.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// The pass index sits unshifted in the key, so masking is enough; the light mode below also needs
// the shift.
int32_t PassIndexOf(const RenderPassEntry& entry)
{
  return int32_t(entry.passKey & kForwardPassIndexMask);
}

int32_t LightModeOf(const RenderPassEntry& entry)
{
  return int32_t((entry.passKey & kForwardLightModeMask) >> kForwardLightModeShift);
}

// The sub-shader a forward camera draws the shader with (vertexLitOnly when
// it falls back to a vertex-lit one), -1 when none.
int32_t ForwardSubShader(const GlazeKit::IntShader& parsed, bool lightmapped, bool& vertexLitOnly)
{
  // A forward sub-shader wins whenever there is one. vertexLitOnly also ends up true when -1 is
  // returned, so callers have to check the index first.
  vertexLitOnly = false;
  const int32_t forward = parsed.GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward);
  if (forward >= 0)
    return forward;
  vertexLitOnly = true;
  return parsed.GetActiveSubShaderIndex(lightmapped ? GlazeKit::kRenderPathIndexVertexLitLightmapped
                                                    : GlazeKit::kRenderPathIndexVertexLit);
}

// An object's lights without a light manager: none, full blends.
void AppendUnlitBlock(MemoryBlock& block)
{
  ObjectLightBlock* unlit = reinterpret_cast<ObjectLightBlock*>(block.Allocate(sizeof(ObjectLightBlock)));
  std::memset(static_cast<void*>(unlit), 0, sizeof(ObjectLightBlock));
  unlit->lastAddLightBlend = 1.0f;
  unlit->lastVertexLightBlend = 1.0f;
}

void SetupObjectLightmaps(GfxDevice& device, const RenderObjectData& record, const Vector4f& lightmapST, bool vertexLit)
{
  SetupLightmaps(device, GetLightmapSettings(), record.lightmapIndex, lightmapST, vertexLit);
}
}

// Two blocks match when they hold the same lights in the same order with the same SH and nearly
// the same blends. Null matches nothing, not even another null.
bool ObjectLightBlockEquals(const ObjectLightBlock* a, const ObjectLightBlock* b)
{
  if (a == nullptr || b == nullptr)
    return false;
  if (a->mainLight != b->mainLight || a->addLightCount != b->addLightCount ||
      a->vertexLightCount != b->vertexLightCount)
    return false;
  // The counts are known to be equal here, so reading this many lights from b stays within its
  // list.
  const size_t lights = size_t(a->addLightCount) + size_t(a->vertexLightCount);
  if (!std::equal(a->GetLights(), a->GetLights() + lights, b->GetLights()))
    return false;
  // SH is compared bit for bit, so 0.0 and -0.0 count as different; that costs a batch but never
  // draws with wrong lighting. The blends may differ by rounding.
  return std::memcmp(a->sh, b->sh, sizeof(a->sh)) == 0 &&
         std::fabs(a->lastAddLightBlend - b->lastAddLightBlend) < 1e-6f &&
         std::fabs(a->lastVertexLightBlend - b->lastVertexLightBlend) < 1e-6f;
}

// Whatever a pass setup reads from the object has to be compared here, or a batched object would
// be drawn with the values of the one before it.
bool ForwardBatchState::Equals(const ForwardBatchState& other) const
{
  return base.Equals(other.base, kBatchLODFadeTolerance) && lightMode == other.lightMode &&
         receivesShadows == other.receivesShadows && ObjectLightBlockEquals(lightBlock, other.lightBlock);
}

bool IsForwardPassUsable(int32_t lightMode, int32_t requiredOptions, int32_t options, bool lightmapped,
                         bool rgbmLightmaps, bool vertexLitOnly, bool hasAddLights)
{
  // Each required option has to be on: a pass that requires nothing gets through with options 0,
  // one that requires a bit does not.
  if ((requiredOptions & options) != requiredOptions)
    return false;
  switch (lightMode)
  {
    case GlazeKit::kLightModeAlways: return true;
    // The three vertex-lit modes exclude one another, so a given object matches one of them at
    // most.
    case GlazeKit::kLightModeVertex: return vertexLitOnly && !lightmapped;
    case GlazeKit::kLightModeVertexLM: return vertexLitOnly && lightmapped && !rgbmLightmaps;
    case GlazeKit::kLightModeVertexLMRGBM: return vertexLitOnly && lightmapped && rgbmLightmaps;
    // Not tied to having lights: the base pass also carries ambient and SH, so an unlit object
    // still needs it.
    case GlazeKit::kLightModeForwardBase: return !vertexLitOnly;
    case GlazeKit::kLightModeForwardAdd: return !vertexLitOnly && hasAddLights;
    default: return false;
  }
}

ForwardRenderLoop::ForwardRenderLoop()
{
  // Room for a typical frame up front; both blocks are reused every run.
  m_LightData.Allocate(8192);
  m_LightData.size = 0;
  m_Scratch.Allocate(8192);
  m_Scratch.size = 0;
}

void ForwardRenderLoop::Run(RenderLoop& context, const dynamic_array<RenderObjectData>& list, bool opaque,
                            bool afterPrePass, bool linear, RenderTexture* prePassShadowTexture)
{
  m_Context = &context;
  m_List = &list;
  m_PrePassShadowTexture = prePassShadowTexture;
  // The loop object is reused, so anything left from the last run would mix old indices and
  // offsets into this one.
  m_PerObject.resize_uninitialized(0);
  m_Passes.resize_uninitialized(0);
  m_LightData.size = 0;
  m_Scratch.size = 0;
  m_ReceivesShadows.resize_uninitialized(0);
  m_Receivers.resize_uninitialized(0);
  m_ShadowedLights.resize_uninitialized(0);
  m_MainLightReceiverBounds.Init();
  m_MainShadowLight = nullptr;
  m_MainShadowTexture = nullptr;
  // Only the opaque list receives shadows.
  const QualitySetting& quality = ShadowQualityLevel();
  m_ShadowDistance = quality.shadowDistance;
  // With this false, NoteShadowReceiver returns at once and the receiver lists stay empty.
  m_ShadowsOn = opaque && context.shadowCull != nullptr && quality.shadows != 0 && m_ShadowDistance > 0.0f &&
                AreShadowsSupported();
  // The order is fixed: sorting needs the finished pass list, and drawing needs the light blocks
  // and shadow receivers collected on the way.
  BuildPasses();
  SortRenderPasses(kForwardPassOrder, list, opaque, m_Passes, m_SortScratch);
  DrawPasses(afterPrePass, WantsSRGBWrite(*context.camera, linear));
  m_List = nullptr;
  m_PrePassShadowTexture = nullptr;
}

void ForwardRenderLoop::BuildPasses()
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  const bool rgbmLightmaps = caps.maxTexUnits >= 3 && caps.hasRGBMLightmapsInFixedFunction;
  const QualitySettings* quality = GetQualitySettingsPtr();
  const int32_t options = quality != nullptr && quality->GetCurrent().softVegetation ? GlazeKit::kPassOptionSoftVegetation : 0;
  // This limits Auto lights; SelectObjectLights gives an Important light its additive pass
  // whatever the limit is.
  const int32_t maxAddLights = quality != nullptr ? quality->GetCurrent().pixelLightCount : 0;
  const LightmapSettings* lightmaps = GetLightmapSettings();
  const bool dualLightmaps = lightmaps != nullptr && lightmaps->GetLightmapsMode() == 1;
  const RenderSettings* settings = GetRenderSettingsPtr();
  const ColorRGBAf ambient = GammaToLinearColor(settings != nullptr ? settings->GetAmbientLight() : ColorRGBAf(0, 0, 0, 0));
  LightManager* lights = GetLightManagerPtr();

  const dynamic_array<RenderObjectData>& list = *m_List;
  m_ReceivesShadows.resize_initialized(list.size(), 0);
  for (size_t k = 0; k < list.size(); ++k)
  {
    const RenderObjectData& record = list[k];
    const VisibleNode& node = *record.visibleNode;
    // A row is added before any of the skips below, so row k belongs to list entry k even for an
    // object that gets no passes.
    m_PerObject.push_back(PerObjectRenderData{node.transformInfo.invScale, node.lodFade, 0, -1});
    PerObjectRenderData& row = m_PerObject.back();
    const GlazeKit::IntShader* parsed = record.shader != nullptr ? record.shader->GetParsedForm() : nullptr;
    if (node.renderer == nullptr || parsed == nullptr)
      continue;
    const bool lightmapped = node.renderer->IsLightmappedForRendering();
    bool vertexLitOnly = false;
    const int32_t subShaderIndex = ForwardSubShader(*parsed, lightmapped, vertexLitOnly);
    if (subShaderIndex < 0)
      continue;
    row.subShaderIndex = subShaderIndex;
    const GlazeKit::SubShader& subShader = parsed->GetSubShader(subShaderIndex);
    // Without an additive pass to draw them, per-pixel lights are handed to the vertex lights or
    // SH by SelectObjectLights.
    const bool noAddPass = !vertexLitOnly && !subShader.HasForwardAdd();

    // Taken before the block is appended, and kept as an offset because m_LightData may move as it
    // grows.
    row.lightDataOffset = int32_t(m_LightData.size);
    if (lights != nullptr)
      lights->SelectObjectLights(node, lightmapped, dualLightmaps, vertexLitOnly, maxAddLights, noAddPass, ambient,
                                 m_LightData, m_Scratch);
    else
      AppendUnlitBlock(m_LightData);
    const bool hasAddLights = m_LightData.At<ObjectLightBlock>(size_t(row.lightDataOffset))->addLightCount != 0;
    // Has to follow the light selection, since it reads the block just written.
    NoteShadowReceiver(int32_t(k), subShader);

    AppendUsablePasses(
      subShader, int32_t(k),
      [&](int32_t lightMode, int32_t required) {
        return IsForwardPassUsable(lightMode, required, options, lightmapped, rgbmLightmaps, vertexLitOnly, hasAddLights);
      },
      kForwardFirstPassBit, kForwardSeveralPassesBit, kForwardLightModeShift, m_Passes);
  }
}

void ForwardRenderLoop::NoteShadowReceiver(int32_t objectIndex, const GlazeKit::SubShader& subShader)
{
  if (!m_ShadowsOn)
    return;
  const VisibleNode& node = *(*m_List)[size_t(objectIndex)].visibleNode;
  if (!IsInShadowRange(*m_Context->shadowCull, node.transformInfo.worldAABB))
    return;
  // Objects in range are listed even if they do not receive shadows themselves; the flag and the
  // light bounds below are for real receivers.
  m_Receivers.push_back(objectIndex);
  if (!node.renderer->GetReceiveShadows())
    return;
  m_ReceivesShadows[size_t(objectIndex)] = 1;
  const ObjectLightBlock& block = LightBlockOf(objectIndex);
  if (block.mainLight != nullptr && block.mainLight->GetShadows() != kShadowsNone)
  {
    // One main light gets shadows per run, the first found. If object A is lit by light 1 and
    // object B by light 2, light 1 is taken and B adds nothing to the receiver bounds.
    if (m_MainShadowLight == nullptr)
      m_MainShadowLight = block.mainLight;
    if (block.mainLight == m_MainShadowLight)
      m_MainLightReceiverBounds.EncapsulateAABB(node.transformInfo.worldAABB);
  }
  if (subShader.HasForwardAdd() && subShader.ForwardAddUsesShadows())
    AddShadowedAdditionalLights(block, m_Context->worldToCamera, m_ShadowDistance, m_ShadowedLights,
                                node.transformInfo.worldAABB);
}

// The reference points into m_LightData, so it must not be held while more blocks are appended.
const ObjectLightBlock& ForwardRenderLoop::LightBlockOf(int32_t objectIndex) const
{
  return *m_LightData.At<ObjectLightBlock>(size_t(m_PerObject[size_t(objectIndex)].lightDataOffset));
}

void ForwardRenderLoop::DrawPasses(bool afterPrePass, bool sRGBWrite)
{
  m_QueueCallbacks.Begin(*m_Context);
  // Queue callbacks still get their closing run when there is no device to draw with.
  if (!IsGfxDevice())
  {
    m_QueueCallbacks.RunClosing(*m_Context);
    return;
  }
  GfxDevice& device = GetGfxDevice();
  RenderLoop& context = *m_Context;
  const RenderSettings* settings = GetRenderSettingsPtr();
  ResetShadowKeywords();
  RenderShadowMaps();
  // Set after the shadow maps, so the object passes do not depend on the view matrix their
  // rendering leaves.
  device.SetViewMatrix(context.worldToCamera.GetPtr());
  device.SetSRGBWrite(sRGBWrite);

  ForwardBatchState previous{};
  bool havePrevious = false;
  int32_t batchCount = 0;
  int32_t currentQueue = context.queueMin;
  const ChannelAssigns* channels = nullptr;
  for (const RenderPassEntry& entry : m_Passes)
  {
    const RenderObjectData& record = (*m_List)[size_t(entry.objectIndex)];
    if (record.queue > currentQueue)
    {
      // Pending objects belong to the earlier queue and must be drawn before the callbacks that
      // come between the queues.
      m_BatchRenderer.Flush();
      batchCount = 0;
      m_QueueCallbacks.RunUpTo(record.queue);
      currentQueue = record.queue;
    }
    const VisibleNode& node = *record.visibleNode;
    BaseRenderer* renderer = node.renderer;
    // A queue callback may have destroyed it.
    if (renderer == nullptr)
      continue;
    const PerObjectRenderData& row = m_PerObject[size_t(entry.objectIndex)];
    const ObjectLightBlock& lights = LightBlockOf(entry.objectIndex);
    const bool staticBatched = renderer->GetStaticBatchIndex() != 0;
    const int32_t lightMode = LightModeOf(entry);
    const int32_t passIndex = PassIndexOf(entry);
    // Static-batched renderers all use the tiling (1, 1, 0, 0), so differing lightmap offsets of
    // their own do not split a batch.
    const ForwardBatchState state{
      RenderBatchState{renderer->GetRendererType(), node.transformInfo.transformType, row.invScale, row.lodFade,
                       record.material, record.shader, row.subShaderIndex, passIndex, record.lightmapIndex,
                       staticBatched ? Vector4f(1.0f, 1.0f, 0.0f, 0.0f) : renderer->GetLightmapTilingOffset()},
      lightMode, &lights, m_ReceivesShadows[size_t(entry.objectIndex)] != 0};

    // Such an object does not join the batch before it, even with equal state. Static-batched ones
    // are exempt and go by their state alone.
    const bool separate = !staticBatched && ((entry.passKey & kForwardSeveralPassesBit) != 0 || afterPrePass ||
                                             (m_MainShadowLight != nullptr && renderer->GetCastShadows()));
    // batchCount 0 means the pass must be set up. Three equal objects in a row get 0, 1 and 2,
    // hence one setup and one shared batch.
    if (separate || lightMode == GlazeKit::kLightModeForwardAdd || !havePrevious || !state.Equals(previous))
    {
      m_BatchRenderer.Flush();
      previous = state;
      havePrevious = true;
      batchCount = 0;
    }
    else
      ++batchCount;

    if (settings != nullptr)
      settings->SetupAmbient();
    SetObjectScaleAndFade(device, row.lodFade, row.invScale);
    if (m_PropertySheet.Apply(*renderer, *record.material, m_BatchRenderer, device))
    {
      // The pass was set up with the block's values: nothing may share it.
      previous.base.material = nullptr;
      batchCount = 0;
    }

    // Additive passes draw directly, after the flush above. The next pass of another light mode
    // differs from previous and so sets itself up again.
    if (lightMode == GlazeKit::kLightModeForwardAdd)
    {
      DrawAdditivePass(entry, state);
      continue;
    }
    if (batchCount < 1)
    {
      switch (lightMode)
      {
        case GlazeKit::kLightModeAlways:
        {
          // Clears the lights and SH, so an unlit pass does not pick up what the object before it
          // left in the constants.
          device.DisableLights(0);
          const float noSH[ObjectLightBlock::kSHCount] = {};
          SHToShaderConstants(noSH, device);
          SetupObjectLightmaps(device, record, state.base.lightmapST, false);
          break;
        }
        case GlazeKit::kLightModeVertex:
        case GlazeKit::kLightModeVertexLM:
        case GlazeKit::kLightModeVertexLMRGBM:
          device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
          SetupObjectLightmaps(device, record, state.base.lightmapST, true);
          LightManager::ApplyVertexLitLights(lights.vertexLightCount, lights.GetVertexLights(), device);
          break;
        // In practice this is the base pass: additive entries have left the loop body already, and
        // IsForwardPassUsable admits no other mode.
        default:
          device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
          LightManager::ApplyBaseLightConstants(lights, device);
          SetupObjectLightmaps(device, record, state.base.lightmapST, false);
          // An object with a different main light is drawn without main-light shadows, since the
          // map was made for m_MainShadowLight.
          if (m_MainShadowLight != nullptr && lights.mainLight == m_MainShadowLight && state.receivesShadows)
          {
            SetShadowReceiverConstants(*context.camera, m_MainWorldToShadow,
                                       m_MainShadowLight->GetShadowSettings().m_Strength, false, m_MainShadowTexture);
            SetShadowKeywords(m_MainShadowLight->GetType(), m_MainShadowLight->GetShadows(), true, m_SoftShadows);
          }
          break;
      }
      // Light constants and shadow keywords have to be in place by now, as the pass is set up with
      // them. The keywords are reset right after, so the next pass does not inherit them.
      channels = SetPass(record, passIndex, row.subShaderIndex);
      if (lightMode == GlazeKit::kLightModeForwardBase)
        ResetShadowKeywords();
    }
    // channels outlives the iteration: batched objects reuse what the first one's pass returned,
    // and if that was null the whole batch is left out.
    if (channels != nullptr)
      m_BatchRenderer.Add(renderer, record.subsetIndex, *channels, node.transformInfo.worldMatrix,
                          node.transformInfo.transformType);
  }
  // The last batch may still sample the shadow maps, so it has to be drawn before they are
  // released.
  m_BatchRenderer.Flush();
  ResetShadowKeywords();
  ReleaseShadowMaps();
  m_PropertySheet.Release();
  m_QueueCallbacks.RunClosing(*m_Context);
  // Comes after the closing callbacks, so the device ends with sRGB writing off and the camera's
  // view whatever they set.
  device.SetSRGBWrite(false);
  device.SetViewMatrix(context.worldToCamera.GetPtr());
}

const ChannelAssigns* ForwardRenderLoop::SetPass(const RenderObjectData& record, int32_t pass, int32_t subShader)
{
  return m_PropertySheet.SetPass(*record.material, record.shader, pass, subShader);
}

ForwardRenderLoop::~ForwardRenderLoop() = default;

// Draws the object once per additive light, setting the pass again each time because the light's
// constants change.
void ForwardRenderLoop::DrawAdditivePass(const RenderPassEntry& entry, const ForwardBatchState& state)
{
  GfxDevice& device = GetGfxDevice();
  const RenderObjectData& record = (*m_List)[size_t(entry.objectIndex)];
  const VisibleNode& node = *record.visibleNode;
  const ObjectLightBlock& lights = *state.lightBlock;
  for (int32_t i = 0; i < lights.addLightCount; ++i)
  {
    // Only the last light is faded: three lights with a blend of 0.25 are drawn at 1, 1 and 0.25.
    // For a directional light on an object without lightmaps, SelectObjectLights put the other
    // 0.75 into SH.
    const float blend = i == lights.addLightCount - 1 ? lights.lastAddLightBlend : 1.0f;
    const Light& light = *lights.GetAddLights()[i];
    LightManager::ApplyAddLightConstants(light, blend, device);
    // Null when the object receives no shadows or no entry is found for the light; the light is
    // then drawn unshadowed.
    const ShadowedLightEntry* shadow = state.receivesShadows ? ShadowOf(&light) : nullptr;
    if (shadow != nullptr)
    {
      SetShadowReceiverConstants(*m_Context->camera, shadow->worldToShadow, light.GetShadowSettings().m_Strength, false,
                                 shadow->shadowMap);
      SetShadowKeywords(light.GetType(), light.GetShadows(), light.GetType() == kLightDirectional, m_SoftShadows);
    }
    const ChannelAssigns* channels = SetPass(record, state.base.passIndex, state.base.subShaderIndex);
    // Done before the null check, so a pass that fails to set up does not leave its keywords on
    // for the next light.
    if (shadow != nullptr)
      ResetShadowKeywords();
    if (channels == nullptr)
      continue;
    // These draws bypass m_BatchRenderer, so the object's matrix has to be set here.
    SetDeviceWorldMatrixAndType(device, node.transformInfo.worldMatrix, node.transformInfo.transformType);
    node.renderer->Render(record.subsetIndex, *channels);
  }
}

/*
 * Draws a list of visible objects with vertex lighting, joining neighbouring passes of equal state
 * into batches. Run empties the working arrays, then builds, sorts and draws the passes, in that
 * order. Building gives each list record one row in m_PerObject and, where a sub-shader is found,
 * a light list in m_LightData plus entries in m_Passes. Sorting may reorder the entries freely,
 * because each finds its record and row again through its object index. Drawing sets up lightmaps,
 * lights and pass only where a batch begins.
 */
#include "Runtime/Camera/VertexLitRenderLoop.h"
#include <algorithm>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderPassList.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// The key also carries the first-pass and several-passes bits, so they must be masked off before
// the value can serve as a pass number.
int32_t VertexLitPassIndex(const RenderPassEntry& entry)
{
  return int32_t(entry.passKey & kPassKeyIndexMask);
}

// An entry of the settings whose lightmap texture exists; the index comes
// from the renderer's stored byte and is checked against the table.
bool HasLightmapTexture(const LightmapSetup& setup, int32_t index)
{
  return setup.lightmaps != nullptr && index >= 0 && index < setup.count && setup.lightmaps[index].lightmap.IsValid();
}

// An object's lights without a light manager: none.
void AppendEmptyLightList(MemoryBlock& block)
{
  // An object with passes needs a list even when it is empty, because DrawPasses reads the count
  // without a null check.
  VertexLitLightList* list = reinterpret_cast<VertexLitLightList*>(block.Allocate(sizeof(VertexLitLightList)));
  list->count = 0;
  list->padding = 0;
}
}

bool VertexLitLightListEquals(const VertexLitLightList* a, const VertexLitLightList* b)
{
  // Null equals nothing, not even another null; the starting state in DrawPasses relies on this.
  // Lights are compared in order, so the same two lights in swapped places count as different and
  // split a batch.
  if (a == nullptr || b == nullptr || a->count != b->count)
    return false;
  return std::equal(a->GetLights(), a->GetLights() + a->count, b->GetLights());
}

bool VertexLitBatchState::Equals(const VertexLitBatchState& other) const
{
  return base.Equals(other.base, kBatchLODFadeTolerance) && VertexLitLightListEquals(vertexLights, other.vertexLights);
}

bool IsVertexLitPassUsable(int32_t lightMode, int32_t requiredOptions, int32_t options, bool lightmapped,
                           bool rgbmLightmaps)
{
  // Every required bit must be set in options: a pass that requires none gets through, while one
  // that requires soft vegetation is dropped when the quality setting is off.
  if ((requiredOptions & options) != requiredOptions)
    return false;
  // The three vertex modes exclude each other, so an object takes passes of just one of them, plus
  // those marked Always. A lightmapped object with RGBM lightmaps, for example, uses VertexLMRGBM
  // and skips both Vertex and VertexLM.
  switch (lightMode)
  {
    case GlazeKit::kLightModeAlways: return true;
    case GlazeKit::kLightModeVertex: return !lightmapped;
    case GlazeKit::kLightModeVertexLM: return lightmapped && !rgbmLightmaps;
    case GlazeKit::kLightModeVertexLMRGBM: return lightmapped && rgbmLightmaps;
    default: return false;
  }
}

VertexLitRenderLoop::VertexLitRenderLoop()
{
  // Room for a typical frame up front; all of it is reused every run.
  m_PerObject.reserve(256);
  m_LightData.Allocate(8192);
  m_LightData.size = 0;
  m_Scratch.Allocate(8192);
  m_Scratch.size = 0;
}

VertexLitRenderLoop::~VertexLitRenderLoop() = default;

void VertexLitRenderLoop::Run(RenderLoop& context, const dynamic_array<RenderObjectData>& list, bool opaque,
                              bool linear)
{
  if (IsGfxDevice())
    GetGfxDevice().InvalidateCombinerCache();
  m_Context = &context;
  m_List = &list;
  m_PerObject.resize_uninitialized(0);
  m_Passes.resize_uninitialized(0);
  m_LightData.size = 0;
  m_Scratch.size = 0;
  BuildPasses();
  // Sorting has to wait until all passes are built and come before drawing, which batches only
  // entries that follow one another.
  SortRenderPasses(kVertexLitPassOrder, list, opaque, m_Passes, m_SortScratch);
  DrawPasses(WantsSRGBWrite(*context.camera, linear));
  m_List = nullptr;
}

void VertexLitRenderLoop::BuildPasses()
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  const bool rgbmLightmaps = caps.maxTexUnits >= 3 && caps.hasRGBMLightmapsInFixedFunction;
  const QualitySettings* quality = GetQualitySettingsPtr();
  const int32_t options = quality != nullptr && quality->GetCurrent().softVegetation ? GlazeKit::kPassOptionSoftVegetation : 0;
  const LightmapSettings* lightmaps = GetLightmapSettings();
  const LightmapSetup lightmapSetup = lightmaps != nullptr ? lightmaps->GetLightmapSetup() : LightmapSetup();
  LightManager* lights = GetLightManagerPtr();

  const dynamic_array<RenderObjectData>& list = *m_List;
  for (size_t k = 0; k < list.size(); ++k)
  {
    const RenderObjectData& record = list[k];
    const VisibleNode& node = *record.visibleNode;
    // The row is added before any of the skips below, so that row k always belongs to list record
    // k. A skipped object keeps these starting values, and as it adds no passes, nothing reads
    // them.
    m_PerObject.push_back(PerObjectRenderData{node.transformInfo.invScale, node.lodFade, 0, -1});
    PerObjectRenderData& row = m_PerObject.back();
    const GlazeKit::IntShader* parsed = record.shader != nullptr ? record.shader->GetParsedForm() : nullptr;
    if (node.renderer == nullptr || parsed == nullptr)
      continue;
    bool lightmapped = HasLightmapTexture(lightmapSetup, node.renderer->GetLightmapIndex());
    int32_t subShaderIndex = -1;
    if (lightmapped)
      subShaderIndex = parsed->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexVertexLitLightmapped);
    // A shader that cannot show the lightmap still draws the object, as if
    // it had none, rather than losing it.
    if (subShaderIndex < 0)
    {
      // Clearing the flag also steers the light selection and the pass filter below. An object
      // with a lightmap whose shader has only the plain vertex-lit sub-shader is thus lit as
      // unlightmapped and gets its Vertex passes.
      lightmapped = false;
      subShaderIndex = parsed->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexVertexLit);
    }
    if (subShaderIndex < 0)
      continue;
    row.subShaderIndex = subShaderIndex;
    // The current size is where the list appended next will begin, so the offset has to be taken
    // before the lights are selected.
    row.lightDataOffset = int32_t(m_LightData.size);
    if (lights != nullptr)
      lights->SelectVertexLitLights(node, lightmapped, m_LightData, m_Scratch);
    else
      AppendEmptyLightList(m_LightData);

    const GlazeKit::SubShader& subShader = parsed->GetSubShader(subShaderIndex);
    AppendUsablePasses(
      subShader, int32_t(k),
      [&](int32_t lightMode, int32_t required) {
        return IsVertexLitPassUsable(lightMode, required, options, lightmapped, rgbmLightmaps);
      },
      kVertexLitFirstPassBit, kVertexLitSeveralPassesBit, 0, m_Passes);
  }
}

// Meant only for objects with pass entries, as other rows hold no offset of a list. The pointer
// stays good until m_LightData grows again; DrawPasses adds nothing to the block, so it can keep
// the pointer in its previous state from one entry to the next.
const VertexLitLightList* VertexLitRenderLoop::LightListOf(int32_t objectIndex)
{
  // From the offset: the block may have moved while it grew.
  return m_LightData.At<VertexLitLightList>(size_t(m_PerObject[size_t(objectIndex)].lightDataOffset));
}

void VertexLitRenderLoop::DrawPasses(bool sRGBWrite)
{
  m_QueueCallbacks.Begin(*m_Context);
  if (!IsGfxDevice())
  {
    // The closing callbacks run without a device too, so that Begin is matched on both ways out.
    m_QueueCallbacks.RunClosing(*m_Context);
    return;
  }
  GfxDevice& device = GetGfxDevice();
  RenderLoop& context = *m_Context;
  const RenderSettings* settings = GetRenderSettingsPtr();
  const LightmapSettings* lightmaps = GetLightmapSettings();
  device.SetViewMatrix(context.worldToCamera.GetPtr());
  device.SetSRGBWrite(sRGBWrite);

  // Equals nothing: no material, no lights, lightmap -1.
  VertexLitBatchState previous{RenderBatchState{-1, -1, 0.0f, 0.0f, nullptr, nullptr, -1, -1, -1, Vector4f(0.0f, 0.0f, 0.0f, 0.0f)},
                               nullptr};
  // Counts the entries that joined the current batch after its first. Three alike entries in a row
  // give 0, 1 and 2, and only the one at 0 does the setup.
  int32_t batchCount = 0;
  int32_t currentQueue = context.queueMin;
  const ChannelAssigns* channels = nullptr;
  EnableCombinerCache();
  for (const RenderPassEntry& entry : m_Passes)
  {
    const RenderObjectData& record = (*m_List)[size_t(entry.objectIndex)];
    // Callbacks run only when the queue rises. From a start of 0, entries in queues 2000, 2000 and
    // 3000 run them twice, up to 2000 and then up to 3000.
    if (record.queue > currentQueue)
    {
      // Renderers collected so far must be drawn before the callbacks, or they would land on top
      // of what a callback draws. The combiner cache stays off while callbacks run.
      m_BatchRenderer.Flush();
      batchCount = 0;
      DisableCombinerCache();
      m_QueueCallbacks.RunUpTo(record.queue);
      currentQueue = record.queue;
      EnableCombinerCache();
    }
    const VisibleNode& node = *record.visibleNode;
    BaseRenderer* renderer = node.renderer;
    // A queue callback may have destroyed it.
    if (renderer == nullptr)
      continue;
    const PerObjectRenderData& row = m_PerObject[size_t(entry.objectIndex)];
    const VertexLitLightList* lights = LightListOf(entry.objectIndex);
    const bool staticBatched = renderer->GetStaticBatchIndex() != 0;
    // Static-batched renderers all get the neutral tiling, so differences in their own tiling do
    // not split a batch. Other renderers keep theirs, and it becomes part of the comparison.
    const VertexLitBatchState state{
      RenderBatchState{renderer->GetRendererType(), node.transformInfo.transformType, row.invScale, row.lodFade,
                       record.material, record.shader, row.subShaderIndex, VertexLitPassIndex(entry),
                       record.lightmapIndex,
                       staticBatched ? Vector4f(1.0f, 1.0f, 0.0f, 0.0f) : renderer->GetLightmapTilingOffset()},
      lights};
    // This must come before previous is overwritten below, or a change of lightmap would go
    // unnoticed.
    if (state.base.lightmapIndex != previous.base.lightmapIndex)
      device.InvalidateCombinerCache();

    // An object with several passes that is not static batched starts a new batch for each entry,
    // even when its state equals the one before.
    const bool separate = !staticBatched && (entry.passKey & kVertexLitSeveralPassesBit) != 0;
    if (separate || !state.Equals(previous))
    {
      m_BatchRenderer.Flush();
      previous = state;
      batchCount = 0;
    }
    else
      ++batchCount;

    // The object's own matrix is handed over with Add, so the device's world matrix is left at
    // identity.
    device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());
    if (settings != nullptr)
      settings->SetupAmbient();
    SetObjectScaleAndFade(device, row.lodFade, row.invScale);
    if (m_PropertySheet.Apply(*renderer, *record.material, m_BatchRenderer, device))
    {
      // The pass is set up with the block's values: nothing may share it.
      previous.base.material = nullptr;
      // Zero sends this entry through the setup below even if it matched the batch before. The
      // null material makes the next entry differ, so it is set up afresh without these values.
      batchCount = 0;
    }
    if (batchCount < 1)
    {
      SetupLightmaps(device, lightmaps, record.lightmapIndex, state.base.lightmapST, true);
      LightManager::ApplyVertexLitLights(lights->count, lights->GetLights(), device);
      channels = m_PropertySheet.SetPass(*record.material, record.shader, state.base.passIndex, row.subShaderIndex);
    }
    // The channels are kept from the batch's setup for the entries that join later. If SetPass
    // returned null, the whole batch is left out.
    if (channels != nullptr)
      m_BatchRenderer.Add(renderer, record.subsetIndex, *channels, node.transformInfo.worldMatrix,
                          node.transformInfo.transformType);
  }
  // A batch is otherwise flushed only when the next one begins or the queue rises, so the last is
  // still pending here. It has to be drawn before the property sheet is released and sRGB writing
  // is turned off.
  m_BatchRenderer.Flush();
  m_PropertySheet.Release();
  DisableCombinerCache();
  device.SetSRGBWrite(false);
  device.SetViewMatrix(context.worldToCamera.GetPtr());
  m_QueueCallbacks.RunClosing(*m_Context);
}

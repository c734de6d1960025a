// Which lights light one renderer, and how: one main directional light in
// the base pass, up to maxAddLights further per-pixel lights in additive
// passes, up to four per-vertex point or spot lights in the base pass, and
// the rest folded with the ambient and the light probes into SH. The light
// that crosses the per-pixel limit cross-fades between its additive pass
// and the vertex lights instead of popping.

#include <algorithm>
#include <cstring>
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/VisibleNode.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Math/FloatConversion.h"

namespace
{
// Render-mode biases: Important lights sort above every Auto light, and
// NotImportant ones below.
constexpr float kImportantBias = 1000.0f;
// Coefficient 0 of a constant (ambient) colour: 2·sqrt(π).
constexpr float kAmbientSHScale = 3.5449078f;
// The fixed-function pipeline has at most this many light slots.
constexpr int32_t kMaxVertexLitLights = 8;
// A cone's near plane, relative to its range, and its least distance.
constexpr float kSpotNearFraction = 0.00001f;
constexpr float kSpotMinNear = 0.0001f;

float RenderModeBias(int32_t mode)
{
  switch (mode)
  {
    case kLightRenderModeImportant: return kImportantBias;
    case kLightRenderModeNotImportant: return -kImportantBias;
    default: return 0.0f;
  }
}

bool HasCookie(const Light& light)
{
  return light.GetCookieRef().GetInstanceID() != 0;
}

uint32_t LayerMaskOf(const BaseRenderer* renderer)
{
  const int32_t layer = renderer != nullptr ? renderer->GetLayer() : 0;
  return layer >= 0 && layer < 32 ? 1u << layer : 0u;
}

// Room for n light pointers after the records so far; the block may move.
Light** AppendLights(MemoryBlock& out, size_t n)
{
  return reinterpret_cast<Light**>(out.Allocate(n * sizeof(Light*)));
}

int32_t DeviceVertexLitLimit(size_t count)
{
  return int32_t(std::min<size_t>(size_t(std::clamp(GetGraphicsCaps().maxLights, 0, kMaxVertexLitLights)), count));
}

// A point light's sphere, brought into the renderer's local space, meets
// the local bounds.
bool PointLightReaches(const Light& light, const AABB& localAABB, const Matrix4x4f& worldMatrix, float invScale)
{
  const Vector3f offset = light.GetWorldPosition() - worldMatrix.GetPosition();
  // The transpose of the 3×3 part undoes the rotation; the squared inverse
  // scale undoes the scale it leaves in.
  const Vector3f q(worldMatrix.Get(0, 0) * offset.x + worldMatrix.Get(1, 0) * offset.y + worldMatrix.Get(2, 0) * offset.z,
                   worldMatrix.Get(0, 1) * offset.x + worldMatrix.Get(1, 1) * offset.y + worldMatrix.Get(2, 1) * offset.z,
                   worldMatrix.Get(0, 2) * offset.x + worldMatrix.Get(1, 2) * offset.y + worldMatrix.Get(2, 2) * offset.z);
  return IntersectAABBSphere(localAABB, q * (invScale * invScale), light.GetRange() * invScale);
}

// The spot cone's frustum, in the renderer's local space, meets the local bounds.
bool SpotLightReaches(const Light& light, const AABB& localAABB, const Matrix4x4f& worldMatrix)
{
  const float range = light.GetRange();
  const float nearPlane = std::max(range * kSpotNearFraction, kSpotMinNear);
  Matrix4x4f projection, flip, lightFromLocal, flipped, localToClip;
  projection.SetPerspectiveCotan(light.GetSpotCotangent(), nearPlane, range);
  flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
  MultiplyMatrices4x4(light.GetWorldToLocalMatrix(), worldMatrix, lightFromLocal);
  MultiplyMatrices4x4(flip, lightFromLocal, flipped);
  MultiplyMatrices4x4(projection, flipped, localToClip);
  Plane planes[6];
  ExtractProjectionPlanes(localToClip, planes);
  return IntersectAABBPlaneBounds(localAABB, planes, 6);
}

// The cross-fade factor of the candidate at index between its neighbours;
// false when it has no neighbour on one side or they are a render-mode
// band apart.
bool LightFade(int32_t index, int32_t count, const LightCandidate* candidates, float& f)
{
  if (!(index > 0 && index < count - 1))
    return false;
  const float spread = candidates[index - 1].importance - candidates[index + 1].importance;
  if (!(spread < kImportantBias))
    return false;
  f = ClampOrLower((candidates[index].importance - candidates[index + 1].importance) / (spread + 0.001f), 0.0f, 1.0f);
  return true;
}

// The level's light probes when they hold at least one cell.
const LightProbes* UsableLightProbes()
{
  const LightmapSettings* settings = GetLightmapSettings();
  const LightProbes* probes = settings != nullptr ? settings->GetLightProbes() : nullptr;
  return probes != nullptr && probes->GetCellCount() > 0 ? probes : nullptr;
}
}

size_t LightManager::CollectLightCandidates(const AABB& worldAABB, const AABB& localAABB, const Matrix4x4f& worldMatrix,
                                            float invScale, uint32_t layerMask, MemoryBlock& scratch,
                                            bool excludeAutoLights)
{
  const ActiveLights& active = GetActiveLights();
  // Records start aligned; room for every light is taken up front and the
  // unused part given back after.
  scratch.Allocate((alignof(LightCandidate) - scratch.size % alignof(LightCandidate)) % alignof(LightCandidate));
  const size_t base = scratch.size;
  scratch.Allocate(active.size() * sizeof(LightCandidate));
  LightCandidate* const first = scratch.At<LightCandidate>(base);
  LightCandidate* out = first;
  const Vector3f centre = worldAABB.GetCenter();
  for (const ActiveLight& record : active)
  {
    const Light& light = *record.light;
    if (excludeAutoLights && light.GetEffectiveLightmapping() == kLightmappingAuto)
      continue;
    if ((layerMask & light.GetCullingMask()) == 0 || !light.IsRenderable())
      continue;
    switch (light.GetType())
    {
      case kLightDirectional:
        break;
      case kLightPoint:
        if (!IntersectAABBAABB(worldAABB, record.bounds) || !PointLightReaches(light, localAABB, worldMatrix, invScale))
          continue;
        break;
      case kLightSpot:
        if (!IntersectAABBAABB(worldAABB, record.bounds) || !SpotLightReaches(light, localAABB, worldMatrix))
          continue;
        break;
      default:
        continue;
    }
    *out++ = LightCandidate{record.light, ObjectLightImportance(centre, light) + RenderModeBias(light.GetRenderMode()),
                            record.isVisible};
  }
  const size_t count = size_t(out - first);
  scratch.size = base + count * sizeof(LightCandidate);
  std::sort(first, out, [](const LightCandidate& a, const LightCandidate& b) { return a.importance > b.importance; });
  return count;
}

void LightManager::SelectObjectLights(const VisibleNode& node, bool lightmapped, bool dualLightmaps, bool vertexLitOnly,
                                      int32_t maxAddLights, bool noAddPass, const ColorRGBAf& ambient, MemoryBlock& out,
                                      MemoryBlock& scratch)
{
  const size_t savedScratch = scratch.size;
  BaseRenderer* renderer = node.renderer;
  const uint32_t layerMask = LayerMaskOf(renderer);
  const LightProbes* probes = renderer != nullptr && renderer->GetRendererType() != BaseRenderer::kIntermediateRendererType &&
                                  renderer->UsesLightProbes()
                                ? UsableLightProbes()
                                : nullptr;
  const bool probesReplaceAuto = probes != nullptr && !dualLightmaps;
  const TransformInfo& info = node.transformInfo;
  const int32_t count = int32_t(CollectLightCandidates(info.worldAABB, info.localAABB, info.worldMatrix, info.invScale,
                                                       layerMask, scratch, lightmapped || probesReplaceAuto));
  const LightCandidate* candidates = scratch.At<LightCandidate>(scratch.size - size_t(count) * sizeof(LightCandidate));

  const size_t blockOffset = out.size;
  ObjectLightBlock& block = *reinterpret_cast<ObjectLightBlock*>(out.Allocate(sizeof(ObjectLightBlock)));
  // Padding included: the render loops compare blocks byte for byte.
  std::memset(&block, 0, sizeof(ObjectLightBlock));
  block.mainLight = nullptr;
  block.addLightCount = 0;
  block.vertexLightCount = 0;
  block.lastAddLightBlend = 1.0f;
  block.lastVertexLightBlend = 1.0f;

  if (vertexLitOnly)
  {
    std::fill(std::begin(block.sh), std::end(block.sh), 0.0f);
    const int32_t n = DeviceVertexLitLimit(size_t(count));
    block.vertexLightCount = n;
    Light** lights = AppendLights(out, size_t(n));
    for (int32_t i = 0; i < n; ++i)
      lights[i] = candidates[i].light;
    scratch.size = savedScratch;
    return;
  }

  Light* mainLight = nullptr;
  if (Light* main = m_MainLight; main != nullptr && (layerMask & main->GetCullingMask()) != 0 && !HasCookie(*main) &&
                                 (!probesReplaceAuto || main->GetEffectiveLightmapping() != kLightmappingAuto))
    mainLight = main;

  float sh[ObjectLightBlock::kSHCount] = {};
  sh[0] = ambient.r * kAmbientSHScale;
  sh[1] = ambient.g * kAmbientSHScale;
  sh[2] = ambient.b * kAmbientSHScale;

  // Additive lights go straight after the header; vertex lights are held
  // aside and follow them, so the order holds whatever the candidates mix.
  int32_t addCount = 0;
  Light* vertexLights[ObjectLightBlock::kMaxVertexLights];
  int32_t vertexCount = 0;
  int32_t fadeIndex = -1;
  for (int32_t i = 0; i < count; ++i)
  {
    Light* light = candidates[i].light;
    const int32_t mode = light->GetRenderMode();
    const bool realtimeOnLightmap = lightmapped && light->GetEffectiveLightmapping() == kLightmappingRealtimeOnly;
    if (light == mainLight && !realtimeOnLightmap)
      continue;
    if (mainLight == nullptr && light->GetType() == kLightDirectional && mode != kLightRenderModeNotImportant &&
        !HasCookie(*light) && !realtimeOnLightmap)
    {
      mainLight = light;
      continue;
    }
    bool perPixel = mode == kLightRenderModeImportant || (mode == kLightRenderModeAuto && addCount < maxAddLights);
    if (perPixel && noAddPass)
      perPixel = false;
    if (perPixel)
    {
      if (!candidates[i].isVisible)
        continue;
      *AppendLights(out, 1) = light;
      ++addCount;
      if (addCount == maxAddLights && mode != kLightRenderModeImportant)
        fadeIndex = i;
      continue;
    }
    if (lightmapped)
      continue;
    if (light->GetType() != kLightDirectional && vertexCount < ObjectLightBlock::kMaxVertexLights)
      vertexLights[vertexCount++] = light;
    else
      AccumulateLightIntoSH(*light, node, sh, 1.0f);
  }

  // The cross-fade at the per-pixel limit.
  int32_t lastIndex = addCount + vertexCount - 1;
  float lastAddLightBlend = 1.0f;
  float lastVertexLightBlend = 1.0f;
  // A lightmapped renderer still fades the additive pass out; it has no
  // vertex lights to fade in.
  if (LightFade(fadeIndex, count, candidates, lastAddLightBlend) && !lightmapped)
  {
    Light* faded = candidates[fadeIndex].light;
    if (faded->GetType() == kLightDirectional)
      AccumulateLightIntoSH(*faded, node, sh, 1.0f - lastAddLightBlend);
    else
    {
      // It also becomes the first vertex light; the former last one falls off.
      const int32_t kept = std::min(vertexCount, ObjectLightBlock::kMaxVertexLights - 1);
      if (kept < vertexCount)
        --lastIndex;
      std::move_backward(vertexLights, vertexLights + kept, vertexLights + kept + 1);
      vertexLights[0] = faded;
      vertexCount = kept + 1;
    }
  }
  float f = 1.0f;
  if (vertexCount > 0 && LightFade(lastIndex, count, candidates, f))
    lastVertexLightBlend = f;

  Light** vertexOut = AppendLights(out, size_t(vertexCount));
  std::copy(vertexLights, vertexLights + vertexCount, vertexOut);

  if (probes != nullptr)
  {
    float probeSH[ObjectLightBlock::kSHCount];
    int32_t cell = -1;
    Vector4f weights;
    float t = 0.0f;
    probes->GetInterpolatedLightProbe(renderer->GetLightProbePosition(info), renderer, probeSH, cell, weights, t);
    for (int32_t k = 0; k < ObjectLightBlock::kSHCount; ++k)
      sh[k] += probeSH[k];
  }

  ObjectLightBlock& written = *out.At<ObjectLightBlock>(blockOffset);
  std::copy(std::begin(sh), std::end(sh), written.sh);
  written.mainLight = mainLight;
  written.addLightCount = addCount;
  written.vertexLightCount = vertexCount;
  written.lastAddLightBlend = lastAddLightBlend;
  written.lastVertexLightBlend = lastVertexLightBlend;
  scratch.size = savedScratch;
}

void LightManager::SelectVertexLitLights(const VisibleNode& node, bool excludeAutoLights, MemoryBlock& out,
                                         MemoryBlock& scratch)
{
  const size_t savedScratch = scratch.size;
  const TransformInfo& info = node.transformInfo;
  const size_t count = CollectLightCandidates(info.worldAABB, info.localAABB, info.worldMatrix, info.invScale,
                                              LayerMaskOf(node.renderer), scratch, excludeAutoLights);
  const LightCandidate* candidates = scratch.At<LightCandidate>(scratch.size - count * sizeof(LightCandidate));
  const int32_t n = DeviceVertexLitLimit(count);
  const size_t listOffset = out.size;
  out.Allocate(sizeof(VertexLitLightList));
  Light** lights = AppendLights(out, size_t(n));
  for (int32_t i = 0; i < n; ++i)
    lights[i] = candidates[i].light;
  VertexLitLightList& list = *out.At<VertexLitLightList>(listOffset);
  list.count = n;
  list.padding = 0;
  scratch.size = savedScratch;
}

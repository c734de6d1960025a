#include "Runtime/Camera/RenderLoop.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "External/glazekit/Library/GrabTextures.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
bool gCombinerCacheEnabled = false;

// A float as an unsigned integer of the same order (-0 and +0 alike).
uint32_t OrderedFloatBits(float value)
{
  value += 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

uint32_t OrderedIntBits(int32_t value)
{
  return uint32_t(value) ^ 0x80000000u;
}

int32_t InstanceIDOf(const Object* object)
{
  return object != nullptr ? object->GetInstanceID() : 0;
}

// Appends fields from the most significant bit down.
class KeyPacker
{
public:
  explicit KeyPacker(RenderObjectSortKey& key) : m_Key(key) { m_Key.words[0] = m_Key.words[1] = m_Key.words[2] = 0; }

  void Put(uint64_t value, int32_t bits)
  {
    while (bits > 0)
    {
      const int32_t room = 64 - m_Used;
      const int32_t take = std::min(room, bits);
      const uint64_t part = (value >> (bits - take)) & ((take == 64 ? 0 : (uint64_t(1) << take)) - 1);
      m_Key.words[m_Word] |= part << (room - take);
      bits -= take;
      m_Used += take;
      if (m_Used == 64)
      {
        ++m_Word;
        m_Used = 0;
      }
    }
  }

private:
  RenderObjectSortKey& m_Key;
  int32_t m_Word = 0;
  int32_t m_Used = 0;
};

// The fields both orders share after their leading ones.
void PutSharedFields(KeyPacker& packer, const RenderObjectData& record)
{
  packer.Put(record.lightmapIndex, 16);
  // Static batches descend, so the renderers of one combined mesh follow each other.
  packer.Put(~OrderedIntBits(record.staticBatchIndex), 32);
  packer.Put(record.staticBatchIndex == 0 ? record.materialIndex : 0, 16);
  packer.Put(OrderedIntBits(InstanceIDOf(record.shader)), 32);
  packer.Put(OrderedIntBits(InstanceIDOf(record.material)), 32);
}

constexpr int32_t kKeyDigits = 24;

uint32_t KeyDigit(const RenderObjectSortKey& key, int32_t digit)
{
  return uint32_t(key.words[2 - digit / 8] >> ((digit % 8) * 8)) & 0xFFu;
}
}

RenderLoopHooks& GetRenderLoopHooks()
{
  static constinit RenderLoopHooks hooks;
  return hooks;
}

bool RenderBatchState::Equals(const RenderBatchState& other, float lodFadeTolerance) const
{
  return rendererType == other.rendererType && transformType == other.transformType && material == other.material &&
         shader == other.shader && subShaderIndex == other.subShaderIndex && passIndex == other.passIndex &&
         std::fabs(invScale - other.invScale) < kBatchInvScaleTolerance &&
         std::fabs(lodFade - other.lodFade) < lodFadeTolerance && lightmapIndex == other.lightmapIndex &&
         lightmapST == other.lightmapST;
}

RenderLoop* CreateRenderLoop(Camera& camera)
{
  RenderLoop* loop = new RenderLoop();
  loop->camera = &camera;
  loop->self = loop;
  loop->shadowCull = &loop->shadowCullContext;
  return loop;
}

void DeleteRenderLoop(RenderLoop* loop)
{
  if (loop == nullptr)
    return;
  // A camera destroyed inside its own render still owes the pool its temporaries.
  loop->ReleaseTemporaries();
  delete loop;
}

void RenderLoop::Prepare(bool skipCallbacks)
{
  worldToCamera = camera->GetWorldToCameraMatrix();
  cameraPosition = camera->GetPosition();
  switch (camera->m_TransparencySortMode)
  {
    case 1:
      sortOrthographic = false;
      break;
    case 2:
      sortOrthographic = true;
      break;
    default:
      sortOrthographic = camera->GetOrthographic();
      break;
  }
  skipQueueCallbacks = skipCallbacks;
  ShadowCullContext::Setup(*camera, cameraPosition, shadowCullContext);
  shadowCull = &shadowCullContext;
  opaque.resize_uninitialized(0);
  transparent.resize_uninitialized(0);
}

const ImageFilters& RenderLoop::GetImageFilters() const
{
  return camera->GetImageFilters();
}

void RenderLoop::AddReleaseAfterRender(RenderTexture* texture)
{
  if (texture != nullptr)
    releaseAfterRender.push_back(texture);
}

void RenderLoop::ReleaseTemporaries()
{
  if (!releaseAfterRender.empty())
  {
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
    {
      for (RenderTexture* texture : releaseAfterRender)
        pool->ReleaseTempBuffer(texture);
    }
    releaseAfterRender.resize_uninitialized(0);
  }
  GlazeKit::ReleaseGrabTextures();
}

void ComputeSortDistances(const VisibleNode& node, const RenderLoop& loop, float& viewZ, float& key)
{
  viewZ = ViewSpaceZ(loop.worldToCamera, node);
  key = loop.sortOrthographic ? viewZ : -SqrMagnitude(node.transformInfo.worldAABB.GetCenter() - loop.cameraPosition);
}

float ViewSpaceZ(const Matrix4x4f& worldToCamera, const VisibleNode& node)
{
  const Vector3f c = node.transformInfo.worldAABB.GetCenter();
  const Matrix4x4f& m = worldToCamera;
  return m.Get(2, 0) * c.x + m.Get(2, 1) * c.y + m.Get(2, 2) * c.z + m.Get(2, 3);
}

void BuildRenderObjectLists(RenderLoop& loop, VisibleNodes& nodes)
{
  for (VisibleNode& node : nodes)
  {
    BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr)
      continue;
    float viewZ = 0.0f;
    float key = 0.0f;
    ComputeSortDistances(node, loop, viewZ, key);
    const float sortDistance = key - renderer->GetSortingFudge();
    const int32_t lightmap = renderer->GetLightmapIndex();
    const uint16_t lightmapIndex = uint16_t(lightmap < 0 ? BaseRenderer::kNoLightmap : lightmap);
    const int32_t staticBatch = renderer->GetStaticBatchIndex();
    // Slots past the record's 16-bit fields cannot be told apart from each other.
    const int32_t materialCount = std::clamp(renderer->GetMaterialCount(), 0, 0xFFFF);
    for (int32_t i = 0; i < materialCount; ++i)
    {
      Material* material = dynamic_instanceID_cast<Material*>(renderer->GetMaterial(i));
      if (material == nullptr)
        material = Material::GetDefault();
      if (material == nullptr)
        continue;
      const int32_t queue = material->GetRenderQueue();
      const int32_t subset = std::clamp(renderer->GetSubsetIndex(i), 0, 0xFFFF);
      const RenderObjectData record{material,
                                    int16_t(std::clamp(queue, -32768, 32767)),
                                    uint16_t(subset),
                                    uint16_t(i),
                                    lightmapIndex,
                                    staticBatch,
                                    sortDistance,
                                    -viewZ,
                                    &node,
                                    material->GetShader()};
      (queue <= kQueueOpaqueLast ? loop.opaque : loop.transparent).push_back(record);
    }
  }
}

void MakeRenderObjectSortKeys(const dynamic_array<RenderObjectData>& list, bool opaque,
                              dynamic_array<RenderObjectSortKey>& out)
{
  out.resize_uninitialized(list.size());
  for (size_t i = 0; i < list.size(); ++i)
  {
    const RenderObjectData& record = list[i];
    RenderObjectSortKey& key = out[i];
    KeyPacker packer(key);
    packer.Put(uint16_t(int32_t(record.queue) + 32768), 16);
    if (opaque)
    {
      PutSharedFields(packer, record);
      // Nearest first within one material.
      packer.Put(~OrderedFloatBits(record.sortDistance), 32);
    }
    else
    {
      // Farthest first.
      packer.Put(OrderedFloatBits(record.sortDistance), 32);
      PutSharedFields(packer, record);
    }
    key.objectIndex = uint32_t(i);
  }
}

void SortRenderObjectKeys(dynamic_array<RenderObjectSortKey>& keys, dynamic_array<RenderObjectSortKey>& scratch)
{
  const size_t count = keys.size();
  if (count < 2)
    return;
  // Least significant digit first; a digit every key shares moves nothing
  // and is skipped, which leaves most of a frame's digits out.
  static thread_local uint32_t histograms[kKeyDigits][256];
  std::memset(histograms, 0, sizeof(histograms));
  for (const RenderObjectSortKey& key : keys)
  {
    for (int32_t digit = 0; digit < kKeyDigits; ++digit)
      ++histograms[digit][KeyDigit(key, digit)];
  }
  scratch.resize_uninitialized(count);
  RenderObjectSortKey* from = keys.data();
  RenderObjectSortKey* to = scratch.data();
  for (int32_t digit = 0; digit < kKeyDigits; ++digit)
  {
    uint32_t* counts = histograms[digit];
    if (counts[KeyDigit(from[0], digit)] == count)
      continue;
    uint32_t offset = 0;
    for (int32_t bucket = 0; bucket < 256; ++bucket)
    {
      const uint32_t n = counts[bucket];
      counts[bucket] = offset;
      offset += n;
    }
    for (size_t i = 0; i < count; ++i)
      to[counts[KeyDigit(from[i], digit)]++] = from[i];
    std::swap(from, to);
  }
  if (from != keys.data())
    std::memcpy(static_cast<void*>(keys.data()), from, count * sizeof(RenderObjectSortKey));
}

void SetObjectScaleAndFade(GfxDevice& device, float lodFade, float invScale)
{
  device.SetInverseScale(invScale);
  device.GetBuiltinParamValues().SetVectorParam(kShaderVecScale, Vector4f(0.0f, 0.0f, lodFade, invScale));
  const ShaderKeywordSet bit = ShaderKeywordBit(RenderingKeywords::enableLodFade);
  const ShaderKeywordSet enabled = GetEnabledShaderKeywords();
  SetEnabledShaderKeywords(lodFade != kLODFadeNotFading ? enabled | bit : enabled & ~bit);
}

void EnableCombinerCache()
{
  gCombinerCacheEnabled = true;
}

void DisableCombinerCache()
{
  gCombinerCacheEnabled = false;
}

bool IsCombinerCacheEnabled()
{
  return gCombinerCacheEnabled;
}

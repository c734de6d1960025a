/*
 * Owns a camera's render context and turns its visible nodes into sorted draw work. Prepare takes
 * the camera's matrices and sort mode and empties the lists; only then can BuildRenderObjectLists
 * fill them, since it appends and measures distances with those matrices. SortRenderPasses orders
 * the pass entries made from a list: each is packed into a 192-bit integer key, the keys are radix
 * sorted, and the entries are gathered in key order. Temporaries registered during the render stay
 * in the context until ReleaseTemporaries.
 */
#include "Runtime/Camera/RenderLoop.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "External/glazekit/Library/GrabTextures.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/PrePassRenderLoop.h"
#include "Runtime/Camera/RenderPassList.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/Camera/VertexLitRenderLoop.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderLoopState.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
// Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFF, 0 becomes
// 0x80000000 and 1 becomes 0x80000001.
uint32_t OrderedIntBits(int32_t value)
{
  return uint32_t(value) ^ 0x80000000u;
}

int32_t RenderOrderInstanceID(const Object* object)
{
  return object != nullptr ? object->GetInstanceID() : 0;
}

// Fields written from the most significant bit of the first word on.
struct SortKeyPacker
{
  uint64_t words[3] = {0, 0, 0};
  int32_t used = 0;

  // Keeps the low bits of value and splits a field that meets the end of a word, high part first,
  // so the order survives the boundary. An opaque key's static batch starts at bit 33: 31 bits end
  // the first word and the last one tops the second. All fields together must fit 192 bits.
  void Put(uint64_t value, int32_t bits)
  {
    while (bits > 0)
    {
      const int32_t room = 64 - used % 64;
      const int32_t take = bits < room ? bits : room;
      // A shift by 64 is undefined, hence the separate mask for a whole word.
      const uint64_t chunk = (value >> (bits - take)) & (take == 64 ? ~0ull : (1ull << take) - 1);
      words[used / 64] |= chunk << (room - take);
      used += take;
      bits -= take;
    }
  }
};

constexpr int32_t kKeyDigits = 24;
}

uint32_t OrderedFloatBits(float value)
{
  // Adding +0 turns -0 into +0, so the two share one key.
  value += 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof(bits));
  // The bits of negative floats grow as the value falls, so they are all inverted; the others only
  // gain the top bit. -2 gives 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000.
  return (bits & 0x80000000u) != 0 ? ~bits : bits | 0x80000000u;
}

RenderLoopHooks& GetRenderLoopHooks()
{
  static constinit RenderLoopHooks hooks;
  return hooks;
}

// Both tolerances are strict: with 0.0625, fades 0.5 and 0.55 match but 0.5 and 0.5625 do not. A
// scale or fade that is not a number never matches, not even itself.
bool RenderBatchState::Equals(const RenderBatchState& other, float lodFadeTolerance) const
{
  return rendererType == other.rendererType && transformType == other.transformType && material == other.material &&
         shader == other.shader && subShaderIndex == other.subShaderIndex && passIndex == other.passIndex &&
         std::fabs(invScale - other.invScale) < kBatchInvScaleTolerance &&
         std::fabs(lodFade - other.lodFade) < lodFadeTolerance && lightmapIndex == other.lightmapIndex &&
         lightmapST == other.lightmapST;
}

RenderLoop::RenderLoop()
  : prePassLoop(CreatePrePassRenderLoop()), forwardLoop(new ForwardRenderLoop()), vertexLitLoop(new VertexLitRenderLoop())
{
}

RenderLoop::~RenderLoop()
{
  delete vertexLitLoop;
  delete forwardLoop;
  DeletePrePassRenderLoop(prePassLoop);
}

// The caller owns the result and frees it with DeleteRenderLoop. The camera is only borrowed, and
// self and shadowCull point into the object, so it must stay at one address.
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
  // Mode 1 forces sorting by distance and 2 forces sorting along the view axis; other values
  // follow the camera's projection.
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
  // What this camera draws starts without a shadow, whatever the last
  // camera, light or script left enabled.
  ResetShadowKeywords();
  opaque.resize_uninitialized(0);
  transparent.resize_uninitialized(0);
}

bool WantsSRGBWrite(const Camera& camera, bool linear)
{
  if (!linear)
    return false;
  const RenderTexture* target = dynamic_instanceID_cast<RenderTexture*>(camera.GetCurrentTargetTextureID());
  return target == nullptr || target->GetSRGBReadWrite();
}

const ImageFilters& RenderLoop::GetImageFilters() const
{
  return camera->GetImageFilters();
}

// Null is ignored. Duplicates are not filtered: a texture added twice goes back to the pool twice.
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
    // Emptied even when the pool is gone, so a second call hands nothing back twice.
    releaseAfterRender.resize_uninitialized(0);
  }
  GlazeKit::ReleaseGrabTextures();
}

void ComputeSortDistances(const VisibleNode& node, const RenderLoop& loop, float& viewZ, float& key)
{
  viewZ = ViewSpaceZ(loop.worldToCamera, node);
  // Both forms grow towards the camera. Centres 3 and 5 units straight ahead give -3 and -5 along
  // the axis, or -9 and -25 as negated squares, which need no square root.
  key = loop.sortOrthographic ? viewZ : -SqrMagnitude(node.transformInfo.worldAABB.GetCenter() - loop.cameraPosition);
}

float ViewSpaceZ(const Matrix4x4f& worldToCamera, const VisibleNode& node)
{
  const Vector3f c = node.transformInfo.worldAABB.GetCenter();
  const Matrix4x4f& m = worldToCamera;
  return m.Get(2, 0) * c.x + m.Get(2, 1) * c.y + m.Get(2, 2) * c.z + m.Get(2, 3);
}

// Records keep pointers to these nodes, so the array must not be resized or freed while the lists
// are in use.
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
    // A positive fudge pushes the object away: key -9 with fudge 2 sorts as -11, so within one
    // queue a transparent object is drawn earlier.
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

void MakeRenderPassSortKeys(const RenderPassOrder& order, const dynamic_array<RenderObjectData>& list,
                            const dynamic_array<RenderPassEntry>& entries, bool opaque,
                            dynamic_array<RenderObjectSortKey>& out)
{
  out.resize_uninitialized(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
  {
    const RenderPassEntry& entry = entries[i];
    const RenderObjectData& record = list[size_t(entry.objectIndex)];
    // 185 bits: queue 16, distance 32 (where the order puts it), later pass
    // 1, lightmap 16, static batch 32, unbatched slot 16, shader 32,
    // material 32, pass index 8.
    SortKeyPacker key;
    key.Put(uint16_t(int32_t(record.queue) + 32768), 16);
    const uint32_t distance = OrderedFloatBits(record.sortDistance);
    // Ascending order puts the smallest value, the farthest object, first, so transparent objects
    // of a queue draw back to front ahead of any grouping by state.
    if (!opaque)
      key.Put(distance, 32);
    key.Put((entry.passKey & order.firstPassBit) != 0 ? 0 : 1, 1);
    key.Put(record.lightmapIndex, 16);
    const uint32_t batch = OrderedIntBits(record.staticBatchIndex);
    key.Put(order.staticBatchesDescend ? ~batch : batch, 32);
    // Index 0 marks an unbatched object; for batched ones the slot is zeroed so that it cannot
    // split a batch.
    key.Put(record.staticBatchIndex == 0 ? record.materialIndex : 0, 16);
    // A constant field leaves the order to the material below and costs no sorting pass.
    key.Put(order.byShader ? OrderedIntBits(RenderOrderInstanceID(record.shader)) : 0, 32);
    key.Put(OrderedIntBits(RenderOrderInstanceID(record.material)), 32);
    key.Put(entry.passKey & kPassKeyIndexMask, 8);
    // Opaque: nearest first, after everything else.
    if (opaque)
      key.Put(~distance, 32);
    RenderObjectSortKey& packed = out[i];
    std::copy(key.words, key.words + 3, packed.words);
    // The position in entries, not in list: SortRenderPasses fetches the entry by it, and one
    // record may have several entries.
    packed.objectIndex = uint32_t(i);
  }
}

void SortRenderPasses(const RenderPassOrder& order, const dynamic_array<RenderObjectData>& list, bool opaque,
                      dynamic_array<RenderPassEntry>& entries, RenderPassSortScratch& scratch)
{
  MakeRenderPassSortKeys(order, list, entries, opaque, scratch.keys);
  SortRenderObjectKeys(scratch.keys, scratch.spare);
  scratch.sorted.resize_uninitialized(entries.size());
  for (size_t i = 0; i < entries.size(); ++i)
    scratch.sorted[i] = entries[size_t(scratch.keys[i].objectIndex)];
  entries.swap(scratch.sorted);
}

void SortRenderObjectKeys(dynamic_array<RenderObjectSortKey>& keys, dynamic_array<RenderObjectSortKey>& scratch)
{
  const size_t count = keys.size();
  if (count < 2)
    return;
  // Least significant byte first. A frame's keys share most of their bytes
  // (one queue, no lightmaps, few shaders): those digits move nothing and
  // are found with one pass over the keys rather than a histogram each.
  uint64_t varying[3] = {0, 0, 0};
  const RenderObjectSortKey first = keys[0];
  for (const RenderObjectSortKey& key : keys)
  {
    for (int32_t word = 0; word < 3; ++word)
      varying[word] |= key.words[word] ^ first.words[word];
  }
  scratch.resize_uninitialized(count);
  RenderObjectSortKey* from = keys.data();
  RenderObjectSortKey* to = scratch.data();
  // Digit 0 is the lowest byte of words[2] and digit 23 the highest of words[0]. Each pass must be
  // stable, since it builds on the order the earlier digits left.
  for (int32_t digit = 0; digit < kKeyDigits; ++digit)
  {
    const int32_t word = 2 - digit / 8;
    const int32_t shift = (digit % 8) * 8;
    if (((varying[word] >> shift) & 0xFFu) == 0)
      continue;
    // Four counts per bucket, so that runs of one byte value do not wait on
    // each other's increments.
    uint32_t counts[4][256] = {};
    size_t i = 0;
    for (; i + 4 <= count; i += 4)
    {
      for (int32_t lane = 0; lane < 4; ++lane)
        ++counts[lane][(from[i + size_t(lane)].words[word] >> shift) & 0xFFu];
    }
    for (; i < count; ++i)
      ++counts[0][(from[i].words[word] >> shift) & 0xFFu];
    uint32_t offsets[256];
    uint32_t offset = 0;
    for (int32_t bucket = 0; bucket < 256; ++bucket)
    {
      // First free slot of each bucket: counts 2, 0 and 3 give offsets 0, 2 and 2.
      offsets[bucket] = offset;
      offset += counts[0][bucket] + counts[1][bucket] + counts[2][bucket] + counts[3][bucket];
    }
    // Walking forward keeps equal bytes in their order, so keys that tie in all words stay in
    // input order without objectIndex being compared.
    for (i = 0; i < count; ++i)
      to[offsets[(from[i].words[word] >> shift) & 0xFFu]++] = from[i];
    std::swap(from, to);
  }
  // After an odd number of passes the result lies in scratch and has to be copied back.
  if (from != keys.data())
    std::memcpy(static_cast<void*>(keys.data()), from, count * sizeof(RenderObjectSortKey));
}

void SetObjectScaleAndFade(GfxDevice& device, float lodFade, float invScale)
{
  device.SetInverseScale(invScale);
  device.GetBuiltinParamValues().SetVectorParam(kShaderVecScale, Vector4f(0.0f, 0.0f, lodFade, invScale));
  const ShaderKeywordSet bit = ShaderKeywordBit(RenderingKeywords::enableLodFade);
  const ShaderKeywordSet enabled = GetEnabledShaderKeywords();
  // The compare is exact, so an object that is not fading must pass the constant itself; even 1.0
  // turns the keyword on. Other keywords stay as they are.
  SetEnabledShaderKeywords(lodFade != kLODFadeNotFading ? enabled | bit : enabled & ~bit);
}

// No state is kept here: the three functions share the inside-render-loop flag, so whatever sets
// that flag also switches the cache.
void EnableCombinerCache()
{
  SetInsideRenderLoop(true);
}

void DisableCombinerCache()
{
  SetInsideRenderLoop(false);
}

bool IsCombinerCacheEnabled()
{
  return IsInsideRenderLoop();
}

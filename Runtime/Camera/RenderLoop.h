#pragma once
// RenderLoop: the render-loop context every camera owns (made with it by
// CreateRenderLoop, deleted with it by DeleteRenderLoop). Each frame it is
// prepared for its camera, and the camera's visible nodes are expanded into
// one RenderObjectData record per renderer and material slot, split by
// render queue: 2500 and below is opaque, above is transparent.
//
// What comes from outside here: material slots (instance ids, resolved on
// demand; a slot that names no live material draws with the default
// material), render queues (from shader text or scripts; a queue outside
// the record's 16 bits is clamped after the list is chosen on the full
// value) and the renderers' bounds. Sort keys are packed integers, so a
// distance that is not a number still sorts the same way every time.
//
// Main thread only.

#include <cstdint>
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/VisibleNode.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/dynamic_array.h"

class Camera;
class ForwardRenderLoop;
class GfxDevice;
class ImageFilters;
class Material;
class PrePassRenderLoop;
class RenderTexture;
class Shader;
class VertexLitRenderLoop;

// Queues up to this one form the opaque list.
inline constexpr int32_t kQueueOpaqueLast = 2500;
inline constexpr int32_t kQueueTransparentLast = 5000;
// The LOD fade of a node that is not fading.
inline constexpr float kLODFadeNotFading = 0.999f;
// Batch-state tolerances: the inverse scale everywhere, the LOD fade in the
// forward, vertex-lit and pre-pass base loops and in the pre-pass final pass.
inline constexpr float kBatchInvScaleTolerance = 1e-6f;
inline constexpr float kBatchLODFadeTolerance = 0.0625f;
inline constexpr float kBatchLODFadeFinalPassTolerance = 1e-6f;

// One renderer and material slot of this frame.
struct RenderObjectData
{
  Material* material;
  int16_t queue;
  uint16_t subsetIndex;
  uint16_t materialIndex;
  uint16_t lightmapIndex;  // 255: none
  int32_t staticBatchIndex;
  float sortDistance;  // larger is nearer
  float viewDepth;
  VisibleNode* visibleNode;
  Shader* shader;
};

// What a loop keeps per record of the list it draws, in the same order.
struct PerObjectRenderData
{
  float invScale;
  float lodFade;
  int32_t lightDataOffset;  // of the object's lights in the loop's light block
  int32_t subShaderIndex;  // -1: the object draws nothing
};

// One pass of one record to draw; each loop defines the key's bits.
struct RenderPassEntry
{
  int32_t objectIndex;
  uint32_t passKey;
};

// The order of one pass entry packed into three words compared as unsigned
// integers first to last, then the record's index: the same order a field by
// field comparison would give, with no pointer to follow while sorting.
struct RenderObjectSortKey
{
  uint64_t words[3];
  uint32_t objectIndex;

  friend bool operator<(const RenderObjectSortKey& a, const RenderObjectSortKey& b)
  {
    if (a.words[0] != b.words[0])
      return a.words[0] < b.words[0];
    if (a.words[1] != b.words[1])
      return a.words[1] < b.words[1];
    if (a.words[2] != b.words[2])
      return a.words[2] < b.words[2];
    return a.objectIndex < b.objectIndex;
  }
};

// A loop's criteria between the queue (and, transparent, the distance) and
// the pass index: its first passes ahead of later ones (firstPassBit of the
// entry's key), then the lightmap, the static batch (ascending or
// descending; either way the renderers of one combined mesh follow each
// other), the slot of an unbatched object, the shader when byShader, the
// material.
struct RenderPassOrder
{
  uint32_t firstPassBit;
  bool staticBatchesDescend;
  bool byShader;
};

// Working room of SortRenderPasses (RenderPassList.h), kept by a loop from
// frame to frame.
struct RenderPassSortScratch
{
  dynamic_array<RenderObjectSortKey> keys{kMemRenderer};
  dynamic_array<RenderObjectSortKey> spare{kMemRenderer};
  dynamic_array<RenderPassEntry> sorted{kMemRenderer};
};

// What a draw compares with the previous one before the pass is applied again.
struct RenderBatchState
{
  int32_t rendererType;
  int32_t transformType;
  float invScale;
  float lodFade;
  const Material* material;
  const Shader* shader;
  int32_t subShaderIndex;
  int32_t passIndex;
  int32_t lightmapIndex;
  Vector4f lightmapST;

  // Exact but for the inverse scale (1e-6) and the LOD fade (lodFadeTolerance).
  bool Equals(const RenderBatchState& other, float lodFadeTolerance) const;
};

// Process-wide hooks a camera's render loop calls in place of its own steps.
struct RenderLoopHooks
{
  // Draws the camera's skybox in place of Camera::RenderSkybox when set.
  void (*renderSkybox)(Camera& camera) = nullptr;
};
RenderLoopHooks& GetRenderLoopHooks();

struct RenderLoop
{
  RenderLoop();
  ~RenderLoop();
  RenderLoop(const RenderLoop&) = delete;
  RenderLoop& operator=(const RenderLoop&) = delete;

  Camera* camera = nullptr;
  ShadowCullContext* shadowCull = nullptr;
  Matrix4x4f worldToCamera = Matrix4x4f::identity;
  Vector3f cameraPosition = Vector3f::zero;
  bool sortOrthographic = false;
  bool skipQueueCallbacks = false;
  int32_t queueMin = 0;
  int32_t queueMax = kQueueOpaqueLast;
  RenderLoop* self = nullptr;
  ShadowCullContext shadowCullContext;
  dynamic_array<RenderObjectData> opaque{kMemRenderer};
  dynamic_array<RenderObjectData> transparent{kMemRenderer};
  // The loops of this camera; their arrays keep their room between frames.
  PrePassRenderLoop* prePassLoop = nullptr;
  ForwardRenderLoop* forwardLoop = nullptr;
  VertexLitRenderLoop* vertexLitLoop = nullptr;
  // Temporaries that live until the camera has finished.
  dynamic_array<RenderTexture*> releaseAfterRender{kMemRenderer};

  // Per frame: matrices and sort mode from the camera, its shadow-cull
  // context, empty lists.
  void Prepare(bool skipCallbacks);
  const ImageFilters& GetImageFilters() const;
  void AddReleaseAfterRender(RenderTexture* texture);
  // Gives every temporary of this render back to the pool, then the
  // grab-pass textures the frame's passes took.
  void ReleaseTemporaries();
};

RenderLoop* CreateRenderLoop(Camera& camera);
void DeleteRenderLoop(RenderLoop* loop);

// Fills the loop's opaque and transparent lists from the camera's nodes, in
// their order; a node whose renderer is gone is skipped.
void BuildRenderObjectLists(RenderLoop& loop, VisibleNodes& nodes);
// Row 2 of worldToCamera applied to the centre of the node's world bounds.
float ViewSpaceZ(const Matrix4x4f& worldToCamera, const VisibleNode& node);
// viewZ: the view-space z of the bounds' centre; key: viewZ when sorting
// orthographically, else the negated squared distance (larger is nearer).
void ComputeSortDistances(const VisibleNode& node, const RenderLoop& loop, float& viewZ, float& key);

// A float as an unsigned integer of the same order (-0 and +0 alike): sort
// distances compare through it, so one that is not a number still has a
// place and a sort keeps a strict order.
uint32_t OrderedFloatBits(float value);
// Stable radix sort of keys; scratch is working room of the same size.
void SortRenderObjectKeys(dynamic_array<RenderObjectSortKey>& keys, dynamic_array<RenderObjectSortKey>& scratch);

// Before every object a loop draws: the inverse scale, brimo_Scale
// (0, 0, lodFade, invScale) and the "ENABLE_LOD_FADE" keyword (on unless
// the object is not fading).
void SetObjectScaleAndFade(GfxDevice& device, float lodFade, float invScale);

// sRGB writes for the camera's current target when the colour space is
// linear: the screen, or a texture that asks for them.
bool WantsSRGBWrite(const Camera& camera, bool linear);

// The vertex-lit loop raises it while it draws; a device may then skip
// applying the same texture combiners twice in a row.
void EnableCombinerCache();
void DisableCombinerCache();
bool IsCombinerCacheEnabled();

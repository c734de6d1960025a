/*
 * Renders one light's shadow casters into a temporary depth map and produces the matrices that
 * take world positions into it. RenderLightShadowMap drives the work: it sets up the cascades,
 * sizes the map, shrinks it to a memory budget, collects the casters, then draws by light type.
 * The matrix helpers also set the device's projection and view, so each must run directly before
 * the RenderShadowCasters call that draws with them. One caster list serves all passes of a light;
 * the cascadeMask of an entry says which passes draw it.
 */
#include "Runtime/Camera/ShadowMaps.h"

#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ShadowCascades.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Shaders/Material.h"

namespace
{
// From this much video memory (megabytes) the larger map caps apply.
constexpr float kHighVideoMemoryMB = 480.0f;
// Taken in single precision on purpose: 135 pixels make 512.99999, not 513.
constexpr float kDirectionalSizeFactor = 3.8f;
constexpr int kDirectionalMinSize = 32;
constexpr int kLocalLightMinSize = 16;
constexpr int kAreaLightMapSize = 128;
// No side is taken from more pixels than this (NextPowerOfTwo's range).
constexpr float kLargestScreenSide = float(1 << 24);
// Share of the free video memory that a single map may take.
constexpr double kShadowMapMemoryShare = 0.3;
// A side that must halve below this cannot hold a shadow.
constexpr int kSmallestMapSide = 5;
// Colour, depth and stencil.
constexpr uint32_t kShadowMapActiveFlags = 6;
constexpr int32_t kShadowMapReadWrite = 1;
const float kShadowClearColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// Spot maps start their depth range at this share of the light's range.
constexpr float kSpotNearShare = 0.04f;
constexpr float kPointNearShare = 0.01f;
constexpr float kPointNearLimit = 0.01f;
constexpr float kPointFarShare = 1.01f;
constexpr float kFailedCascadeRadius = -1e9f;
// The gathered caster indices stay on the stack below this many casters.
constexpr size_t kStackCasterCount = 250;

// Built-in values by name, looked up once.
struct ShadowMapParamIndices
{
  // An index of −1 marks a value without a slot; SetShadowBuiltinVector skips it.
  int32_t bias = -1, positionRange = -1;
  ShadowMapParamIndices()
  {
    FindBuiltinVectorParam("brimo_LightShadowBias", &bias);
    FindBuiltinVectorParam("_LightPositionRange", &positionRange);
  }
};
// The static is built on the first use, which happens while a light is being drawn, and then kept.
const ShadowMapParamIndices& ShadowMapParams()
{
  static const ShadowMapParamIndices indices;
  return indices;
}

void SetShadowBuiltinVector(GfxDevice& device, int32_t index, const Vector4f& value)
{
  if (index >= 0)
    device.GetBuiltinParamValues().SetVectorParam(index, value);
}

// Near goes in y and far in z. The value is global, so each pass must set it again before its
// casters are drawn.
void SetShadowProjectionParams(float nearDistance, float farDistance)
{
  GlazeKit::GetGlobalProperties().SetVector(FastPropertyName("_ShadowProjectionParams"),
                                            Vector4f(0.0f, nearDistance, farDistance, 0.0f));
}

// May return null; callers then fall back to identity or to the light's own position and matrix.
Transform* LightTransform(const Light& light)
{
  GameObject* gameObject = light.GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

// The larger of the light's on-screen width and height, in pixels.
float LightScreenPixels(const Light& light, const LightShadowContext& context)
{
  const Transform* transform = LightTransform(light);
  const Matrix4x4f lightToWorld = transform != nullptr ? transform->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
  Rectf rect;
  ComputeLightScreenRect(context.worldToClip, light, lightToWorld, rect);
  // The rectangle is in fractions of the viewport: 0.25 × 0.5 of 1920 × 1080 is 480 × 540 pixels,
  // so the result is 540.
  return std::max(context.viewportWidth * rect.width, context.viewportHeight * rect.height);
}

// Rounds pixels × factor up to a power of two, halves it shift times, then applies the minimum.
// 1000 pixels with factor 2 and shift 1 give 2000, 2048, then 1024. The cut to 512 at 135
// directional pixels decides a whole size step, because 513 would round up to 1024.
int MapSideFromPixels(float pixels, float factor, int shift, int minimum)
{
  // NaN and negative coverage count as none.
  const float clamped = pixels > 0.0f ? std::min(pixels, kLargestScreenSide) : 0.0f;
  // The single-precision factor, multiplied in double so its error shows.
  const int64_t scaled = int64_t(double(factor) * std::trunc(double(clamped)));
  // Shifting after the rounding keeps the side a power of two. The minimum comes last, so a strong
  // shift cannot undercut it: 5 pixels with factor 2 and shift 3 give 16, then 2, then 16 again.
  return std::max(NextPowerOfTwo(scaled) >> shift, minimum);
}

// Terrains add their shadow-casting pieces as intermediate renderers of the
// camera through their scripts.
void CullTerrainShadowCasters(Light& light)
{
  // Without the manager or the script method, terrains add no casters and the rest of the shadow
  // is drawn as usual.
  MonoManager* mono = dynamic_cast<MonoManager*>(GetManagerFromSlot(kMonoManagerSlot));
  MonoMethod* method = mono != nullptr ? mono->GetCommonClasses().cullAllTerrainsShadowCaster : nullptr;
  if (method == nullptr)
    return;
  MonoObject* scriptLight = ObjectToScriptObject(&light);
  void* arguments[] = {scriptLight};
  CallStaticMonoMethod(method, arguments);
}

// The cascade tiles of a directional map.
struct CascadeTiles
{
  int columns, rows;
};
// Two cascades lie side by side and four form a square. RenderLightShadowMap halves the height for
// two, so the tiles stay square: 2048 × 1024 holds two of 1024 × 1024.
CascadeTiles TilesOf(int cascadeCount)
{
  switch (cascadeCount)
  {
    case 2: return {2, 1};
    case 4: return {2, 2};
    default: return {1, 1};
  }
}

// Draws a directional light's cascades into their tiles of the bound map.
void RenderDirectionalCascades(LightShadowContext& context, const MinMaxAABB& focus, const MinMaxAABB& receivers,
                               const Light& light, const Quaternionf& rotation, const Vector3f& lightDirection,
                               int width, int height, ShadowCasters& casters, const ShadowCasterSubMeshes& subMeshes,
                               Matrix4x4f worldToShadow[4])
{
  GfxDevice& device = GetGfxDevice();
  // Kept to 1 … 4, the size of the arrays indexed below.
  const int count = std::clamp(context.cascadeCount, 1, LightShadowContext::kMaxCascades);
  const CascadeTiles tiles = TilesOf(count);
  const int tileWidth = width / tiles.columns, tileHeight = height / tiles.rows;
  CascadeShadowData cascades[LightShadowContext::kMaxCascades];
  for (int i = 0; i < count; ++i)
  {
    CascadeShadowData& cascade = cascades[i];
    // Preset before the fit, so the values read below are defined even for a cascade whose fit
    // fails.
    cascade.shadowMatrix = Matrix4x4f::identity;
    cascade.sphereCentre = Vector3f::zero;
    cascade.sphereRadius = kFailedCascadeRadius;
    cascade.valid =
      CalculateCascadeMatrices(focus, i, context, tileWidth, tileHeight, receivers, rotation, cascade);
    // Without the tile transform for now; the drawing loop replaces it with the final matrix or
    // with identity.
    worldToShadow[i] = cascade.shadowMatrix;
    // Written into the caller's context, with the squared radius in w as SetCascadeShaderConstants
    // reads it.
    context.splitSpheres[i] = Vector4f(cascade.sphereCentre.x, cascade.sphereCentre.y, cascade.sphereCentre.z,
                                       cascade.sphereRadius * cascade.sphereRadius);
  }
  // Needs all cascades fitted and must precede all drawing, which is why fitting and drawing are
  // separate loops.
  AssignCascadeMasks(casters, cascades, count, rotation, lightDirection, context);

  const float bias = light.GetShadowSettings().m_Bias;
  for (int i = 0; i < count; ++i)
  {
    // Row by row: in a 2 × 2 map cascade 1 is column 1, row 0, and cascade 3 is column 1, row 1.
    const int column = i % tiles.columns, row = i / tiles.columns;
    const CascadeShadowData& cascade = cascades[i];
    if (!cascade.valid)
    {
      // Its tile keeps the clear value.
      worldToShadow[i] = Matrix4x4f::identity;
      continue;
    }
    device.SetProjectionMatrix(cascade.projection.GetPtr(), false);
    device.SetViewMatrix(cascade.view.GetPtr());
    // Read back from the device after the projection is set, because the device may hold it in its
    // own depth convention. This diagonal element is the depth change per world unit along the
    // light, so it turns the bias into device depth: a scale of −0.02 and a bias of 0.05 give
    // 0.001.
    const float depthScale = device.GetDeviceProjectionMatrix()[2 * 4 + 2];
    SetShadowBuiltinVector(device, ShadowMapParams().bias, Vector4f(-depthScale * bias, 1.0f, 0.0f, 0.0f));
    SetShadowProjectionParams(cascade.orthoNear, cascade.orthoFar);
    // Squeezes the cascade's 0 … 1 coordinates into its tile. For cascade 1 of a 2 × 2 map, u
    // becomes 0.5u + 0.5 and v becomes 0.5v. It is multiplied on the left so that it applies after
    // the shadow matrix.
    Matrix4x4f tile = Matrix4x4f::identity;
    tile.Get(0, 0) = 1.0f / float(tiles.columns);
    tile.Get(1, 1) = 1.0f / float(tiles.rows);
    tile.Get(0, 3) = float(column) / float(tiles.columns);
    tile.Get(1, 3) = float(row) / float(tiles.rows);
    MultiplyMatrices4x4(tile, cascade.shadowMatrix, worldToShadow[i]);
    const int x = column * tileWidth, y = row * tileHeight;
    // A single tile keeps its outermost ring at the clear value, so clamped
    // reads past the map's edge see no shadow.
    if (count == 1)
      device.SetViewport(x + 1, y + 1, tileWidth - 2, tileHeight - 2);
    else
      device.SetViewport(x, y, tileWidth, tileHeight);
    RenderShadowCasters(lightDirection, i, casters, subMeshes);
  }
}

// Draws the six cube faces one after another. With no cascades here, bit 0 of cascadeMask serves
// as "touches this face" and is rewritten for each face, so earlier masks are lost.
void RenderPointFaces(RenderTexture& map, const Light& light, const Vector3f& position, ShadowCasters& casters,
                      const ShadowCasterSubMeshes& subMeshes)
{
  GfxDevice& device = GetGfxDevice();
  const float range = light.GetRange();
  // The fourth component is the inverse range, so shaders can scale a distance to 0 … 1 by
  // multiplying; a range of zero gives 0 and not a division by zero.
  SetShadowBuiltinVector(device, ShadowMapParams().positionRange,
                         Vector4f(position.x, position.y, position.z, range > 0.0f ? 1.0f / range : 0.0f));
  for (int face = 0; face < 6; ++face)
  {
    // Each face is a render target of its own and has to be bound and cleared separately.
    RenderTexture::SetActive(&map, face, kShadowMapActiveFlags);
    device.Clear(kGfxClearAll, kShadowClearColor, 1.0f, 0);
    Matrix4x4f worldToClip;
    Vector3f direction;
    // Sets the device matrices for the draw below as well as returning the clip matrix for the
    // culling.
    PointFaceMatrices(position, range, worldToClip, face, direction);
    Plane planes[6];
    ExtractProjectionPlanes(worldToClip, planes);
    // 15 selects the first four planes, the sides of the face's pyramid. Near and far are not
    // tested, so a box beyond them along the face's direction stays in.
    for (ShadowCasterEntry& caster : casters)
      caster.cascadeMask = IntersectAABBPlaneMask(caster.worldBounds, planes, 15u) ? 1 : 0;
    RenderShadowCasters(direction, 0, casters, subMeshes);
  }
}
}

// Returns 30% of what is left of the video memory, in kilobytes. With 1024 MB and 200 MB in use,
// 1048576 − 204800 = 843776 KB are free and the budget is 253132 KB.
int64_t ShadowMapMemoryBudgetKB(float videoMemoryMB, int64_t bytesInUse)
{
  // In 64 bits: several gigabytes of video memory in kilobytes, or a byte
  // count past it, must neither wrap nor leave a negative budget.
  const double videoKB = std::isfinite(videoMemoryMB) ? std::trunc(double(videoMemoryMB) * 1024.0) : 0.0;
  // The upper limit of 9.0e15 keeps the conversion to a 64-bit integer in range; a negative byte
  // count is taken as nothing in use.
  const int64_t freeKB = int64_t(std::clamp(videoKB, 0.0, 9.0e15)) - std::max<int64_t>(bytesInUse, 0) / 1024;
  // With a budget of 0 the caller's size loop keeps halving until the map is too small, so the
  // light gets no map.
  if (freeKB <= 0)
    return 0;
  return int64_t(kShadowMapMemoryShare * double(freeKB));
}

// The cap is applied after the minimum and so wins over it. It depends on video memory and on what
// the device can create.
int ChooseShadowMapSize(const Light& light, const LightShadowContext& context)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  const bool high = caps.videoMemoryMB >= kHighVideoMemoryMB;
  // Each step halves the side, so the map shrinks to an eighth at most.
  const int shift = std::clamp(context.resolutionShift, 0, 3);
  switch (light.GetType())
  {
    case kLightDirectional:
    {
      const int cap = std::min(high ? 4096 : 2048, caps.maxRenderTextureSize);
      const float side = std::max(context.viewportWidth, context.viewportHeight);
      // A directional light can reach the whole view, so the longer viewport side counts. 1920
      // pixels × 3.8 is about 7296, rounded up to 8192; a shift of 1 makes 4096, which a
      // low-memory device cuts to 2048.
      return std::min(cap, MapSideFromPixels(side, kDirectionalSizeFactor, shift, kDirectionalMinSize));
    }
    case kLightSpot:
    {
      const int cap = std::min(high ? 2048 : 1024, caps.maxRenderTextureSize);
      // A spot light 300 pixels across gives 600, rounded up to 1024.
      return std::min(cap, MapSideFromPixels(LightScreenPixels(light, context), 2.0f, shift, kLocalLightMinSize));
    }
    case kLightPoint:
    {
      const int cap = std::min(high ? 1024 : 512, caps.maxCubeMapSize);
      // The side of one cube face. Six faces share the light's surroundings, so the factor is only
      // 1: 300 pixels give 512.
      return std::min(cap, MapSideFromPixels(LightScreenPixels(light, context), 1.0f, shift, kLocalLightMinSize));
    }
    default:
      return kAreaLightMapSize;
  }
}

// The returned map comes from the render buffer pool and the caller must release it. Null means no
// shadow, with nothing left to release. worldToShadow receives the one matrix of a spot light at
// index 0 or one per cascade of a directional light; point faces write none.
RenderTexture* RenderLightShadowMap(LightShadowContext& context, const MinMaxAABB& receivers, bool skipLightmapped,
                                    Light& light, Matrix4x4f worldToShadow[4])
{
  if (!receivers.IsValid() || !IsGfxDevice() || context.camera == nullptr)
    return nullptr;
  // Comes before the sizing, which reads the context's cascadeCount and resolutionShift.
  SetupCascades(light, context, worldToShadow);

  const GraphicsCaps& caps = GetGraphicsCaps();
  const int32_t type = light.GetType();
  const bool point = type == kLightPoint;
  const int size = ChooseShadowMapSize(light, context);
  int width = size, height = size;
  int32_t format = kShadowMapCubeFormat;
  if (!point)
  {
    if (context.cascadeCount == 2)
      height = size / 2;
    // The same capability switches "SHADOWS_NATIVE" on in SetShadowKeywords, so shaders sample the
    // kind of map made here.
    format = caps.hasNativeShadowMap ? kShadowMapNativeFormat : kShadowMapDepthFormat;
  }
  else if (!caps.hasRenderToCubemap)
    return nullptr;

  GfxDevice& device = GetGfxDevice();
  const GfxDeviceStats& stats = device.GetFrameStats();
  const int64_t budgetKB =
    ShadowMapMemoryBudgetKB(caps.videoMemoryMB, stats.GetScreenBytes() + stats.GetRenderTextureBytes());
  // Halving both sides keeps the shape and quarters the memory. If 2048 × 2048 is estimated at
  // 16384 KB against a budget of 5000 KB, 1024 × 1024 at 4096 KB is taken. An estimate equal to
  // the budget is still too large.
  while (EstimateRenderTextureMemory(width, height, format, kDepthFormat16, point, false) / 1024 >= budgetKB)
  {
    width /= 2;
    height /= 2;
    if (width < kSmallestMapSide || height < kSmallestMapSide)
      return nullptr;
  }

  RenderBufferManager& pool = GetRenderBufferManager();
  RenderTexture* map = pool.GetTempBuffer(width, height, kDepthFormat16, format, point, false, kShadowMapReadWrite);
  if (map == nullptr)
    return nullptr;
  // The other formats hold plain distances, and a blend of two distances across an edge matches
  // neither surface, so they are read texel by texel.
  map->SetFilterMode(format == kShadowMapNativeFormat ? TextureSettings::kFilterBilinear : TextureSettings::kFilterPoint);
  // A pooled texture may already exist on the device; if it does not and cannot be created, it
  // goes back to the pool here.
  if (!map->IsCreated() && !map->Create())
  {
    pool.ReleaseTempBuffer(map);
    return nullptr;
  }

  ShadowCasters casters(kMemShadow);
  ShadowCasterSubMeshes subMeshes(kMemShadow);
  casters.reserve(kShadowCasterListReserve);
  subMeshes.reserve(kShadowCasterListReserve);
  IntermediateRenderers& intermediate = context.camera->GetIntermediateRenderers();
  // The length before the terrains add their pieces. Both exits below cut the list back to it,
  // leaving the camera's earlier renderers in place.
  const size_t savedCount = intermediate.size();
  // Has to run before the collection, or the terrain pieces would be missing from the caster list.
  CullTerrainShadowCasters(light);
  MinMaxAABB inView;
  CollectShadowCasters(light, casters, subMeshes, context, skipLightmapped, inView);
  // An empty map would shade nothing, so the map and the terrain pieces are given back at once.
  if (casters.empty())
  {
    ClearIntermediateRenderers(intermediate, savedCount);
    pool.ReleaseTempBuffer(map);
    return nullptr;
  }

  // Fitting the cascades to the casters in view is tighter. If none of them contributed a valid
  // box, the receivers' bounds stand in.
  const MinMaxAABB& focus = inView.IsValid() ? inView : receivers;
  const Transform* transform = LightTransform(light);
  const Vector3f position = transform != nullptr ? transform->GetPosition() : light.GetWorldPosition();
  const Quaternionf rotation = transform != nullptr ? transform->GetRotation() : Quaternionf::identity();
  // Lights shine along their local +z axis.
  const Vector3f lightDirection = RotateVectorByQuat(rotation, Vector3f(0.0f, 0.0f, 1.0f));
  switch (type)
  {
    case kLightSpot:
      RenderTexture::SetActive(map, -1, kShadowMapActiveFlags);
      device.Clear(kGfxClearAll, kShadowClearColor, 1.0f, 0);
      // Sets the device matrices as well as worldToShadow[0], hence its place right before the
      // draw.
      SpotShadowMatrices(light, worldToShadow[0]);
      RenderShadowCasters(lightDirection, 0, casters, subMeshes);
      break;
    case kLightDirectional:
      RenderTexture::SetActive(map, -1, kShadowMapActiveFlags);
      device.Clear(kGfxClearAll, kShadowClearColor, 1.0f, 0);
      RenderDirectionalCascades(context, focus, receivers, light, rotation, lightDirection, width, height, casters,
                                subMeshes, worldToShadow);
      break;
    case kLightPoint:
      // Binding and clearing happen inside, once per face.
      RenderPointFaces(*map, light, position, casters, subMeshes);
      break;
    default:
      break;
  }
  // Not before the drawing is done: the caster list points to renderers of the pieces dropped
  // here.
  ClearIntermediateRenderers(intermediate, savedCount);
  return map;
}

// Gathers the casters whose mask has the bit of cascadeIndex, then draws their sub-meshes with the
// shadow-caster pass of each material. Projection, view, viewport and target must already be set;
// view and world matrix are put back afterwards.
void RenderShadowCasters(const Vector3f& lightDirection, int cascadeIndex, const ShadowCasters& casters,
                         const ShadowCasterSubMeshes& subMeshes)
{
  (void)lightDirection;  // the caster passes read the light from the device
  // Index 0 tests bit 1 and index 2 tests bit 4; the clamp keeps the shift within 32 bits.
  const int32_t bit = 1 << std::clamp(cascadeIndex, 0, 31);
  int32_t stackIndices[kStackCasterCount];
  dynamic_array<int32_t> heapIndices(kMemShadow);
  int32_t* indices = stackIndices;
  // From 250 casters on, the indices move to the heap, sized for the case that all casters match.
  if (casters.size() >= kStackCasterCount)
  {
    heapIndices.resize_uninitialized(casters.size());
    indices = heapIndices.data();
  }
  size_t gathered = 0;
  for (size_t k = 0; k < casters.size(); ++k)
    if ((casters[k].cascadeMask & bit) != 0)
      indices[gathered++] = int32_t(k);

  GfxDevice& device = GetGfxDevice();
  // Copied out by value, since drawing overwrites the device's world matrix.
  Matrix4x4f savedView, savedWorld;
  std::copy(device.GetViewMatrix(), device.GetViewMatrix() + 16, savedView.GetPtr());
  std::copy(device.GetWorldMatrix(), device.GetWorldMatrix() + 16, savedWorld.GetPtr());
  device.SetInverseScale(1.0f);
  for (size_t g = 0; g < gathered; ++g)
  {
    const ShadowCasterEntry& caster = casters[size_t(indices[g])];
    BaseRenderer* renderer = caster.renderer;
    if (renderer == nullptr)
      continue;
    // Brings a moved renderer's matrix up to date.
    const TransformInfo& info = renderer->GetTransformInfo();
    SetDeviceWorldMatrixAndType(device, info.worldMatrix, info.transformType);
    // Both ends of the range are kept inside the sub-mesh list, so an entry with a bad range draws
    // less and does not read outside it.
    const int32_t end = std::min<int32_t>(caster.subMeshEnd, int32_t(subMeshes.size()));
    for (int32_t s = std::max(caster.firstSubMesh, 0); s < end; ++s)
    {
      const ShadowCasterSubMesh& subMesh = subMeshes[size_t(s)];
      if (subMesh.material == nullptr)
        continue;
      // A material without a usable caster pass yields null, and that sub-mesh throws no shadow.
      if (const ChannelAssigns* channels = subMesh.material->SetShadowCasterPass())
        renderer->Render(subMesh.subsetIndex, *channels);
    }
  }
  // Only view and world are restored; the projection stays as the caller set it.
  device.SetViewMatrix(savedView.GetPtr());
  device.SetWorldMatrix(savedWorld.GetPtr());
}

// Builds the spot light's view and perspective, sets both on the device and returns world to
// shadow texture in worldToShadow. The result is true on every path.
bool SpotShadowMatrices(const Light& light, Matrix4x4f& worldToShadow)
{
  GfxDevice& device = GetGfxDevice();
  const Transform* transform = LightTransform(light);
  const Matrix4x4f worldToLight =
    transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : light.GetWorldToLocalMatrix();
  Matrix4x4f flip, view;
  // The light looks along +z but the projection expects to look along −z, so z is mirrored after
  // the move into light space.
  flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
  MultiplyMatrices4x4(flip, worldToLight, view);
  const float farDistance = light.GetRange();
  // A range of 10 gives a depth range of 0.4 … 10; casters nearer to the light than that are
  // clipped.
  const float nearDistance = farDistance * kSpotNearShare;
  Matrix4x4f projection;
  projection.SetPerspectiveCotan(light.GetSpotCotangent(), nearDistance, farDistance);
  device.SetProjectionMatrix(projection.GetPtr(), true);
  device.SetViewMatrix(view.GetPtr());
  // Passed as it is, with 0 in the second component; the directional path scales its bias to
  // device depth and passes 1.
  SetShadowBuiltinVector(device, ShadowMapParams().bias, Vector4f(light.GetShadowSettings().m_Bias, 0.0f, 0.0f, 0.0f));
  Matrix4x4f toTexture = Matrix4x4f::identity, clip;
  // Takes −1 … 1 to 0 … 1 on all three axes. The 0.5 in the last column is multiplied by w, so it
  // is still right after the perspective divide: x = −w gives 0 and x = w gives 1.
  for (int axis = 0; axis < 3; ++axis)
  {
    toTexture.Get(axis, axis) = 0.5f;
    toTexture.Get(axis, 3) = 0.5f;
  }
  MultiplyMatrices4x4(projection, view, clip);
  MultiplyMatrices4x4(toTexture, clip, worldToShadow);
  SetShadowProjectionParams(nearDistance, farDistance);
  return true;
}

// Sets the device's projection and view for one cube face and returns the face's world-to-clip
// matrix and direction. A face outside 0 … 5 gets an identity rotation and a zero direction.
void PointFaceMatrices(const Vector3f& position, float range, Matrix4x4f& worldToClip, int face, Vector3f& direction)
{
  struct FaceAxes
  {
    Vector3f direction, row0, row1, row2;
  };
  // Faces in the order +x, −x, +y, −y, +z, −z, as cube maps number them. row2 is the negated
  // direction because the view looks along −z, and row1 points down on the four side faces to
  // match the way cube-map faces are stored.
  static const FaceAxes kFaces[6] = {
    {Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, -1, 0), Vector3f(-1, 0, 0)},
    {Vector3f(-1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0), Vector3f(1, 0, 0)},
    {Vector3f(0, 1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, 1), Vector3f(0, -1, 0)},
    {Vector3f(0, -1, 0), Vector3f(1, 0, 0), Vector3f(0, 0, -1), Vector3f(0, 1, 0)},
    {Vector3f(0, 0, 1), Vector3f(1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, -1)},
    {Vector3f(0, 0, -1), Vector3f(-1, 0, 0), Vector3f(0, -1, 0), Vector3f(0, 0, 1)},
  };
  Matrix4x4f rotation = Matrix4x4f::identity;
  direction = Vector3f::zero;
  if (face >= 0 && face < 6)
  {
    direction = kFaces[face].direction;
    rotation.SetRowsFromAxes(kFaces[face].row0, kFaces[face].row1, kFaces[face].row2);
  }
  Matrix4x4f translate, view;
  translate.SetTranslate(-position);
  // The rotation is on the left, so the light is moved to the origin first and the world then
  // turned about it.
  MultiplyMatrices4x4(rotation, translate, view);
  // One hundredth of the range, but at most 0.01: a range of 0.5 gives 0.005, while a range of 10
  // would give 0.1 and is held at 0.01. The far plane lies 1% past the range, at 10.1 for a range
  // of 10, so geometry right at the range is not clipped.
  const float nearDistance = std::min(kPointNearLimit, range * kPointNearShare);
  const float farDistance = range * kPointFarShare;
  Matrix4x4f projection;
  // 90 degrees with aspect 1 makes the six pyramids meet edge to edge around the light, with no
  // gaps or overlap.
  projection.SetPerspective(90.0f, 1.0f, nearDistance, farDistance);
  GfxDevice& device = GetGfxDevice();
  device.SetProjectionMatrix(projection.GetPtr(), false);
  device.SetViewMatrix(view.GetPtr());
  MultiplyMatrices4x4(projection, view, worldToClip);
  SetShadowProjectionParams(nearDistance, farDistance);
}

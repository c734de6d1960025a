/*
 * Draws a camera's objects with deferred lighting in three stages that Run calls in order. The
 * base pass writes normals, depth and a stencil value that classes each pixel; the lighting stage
 * draws every visible light into a light buffer, using that stencil to pick its pixels; the final
 * pass draws the objects again and reads the buffer. Objects whose shader has no pre-pass
 * sub-shader are handed to the forward loop. The stages share the target's depth and stencil, the
 * sorted list and the pooled buffers, which go back to the pool after the render.
 */
#include "Runtime/Camera/PrePassRenderLoop.h"
#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/PropertySheet.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/HiddenObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightProbes.h"
#include "Runtime/Camera/LightShaderConstants.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/RenderLoopDispatch.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/ShadowCulling.h"
#include "Runtime/Camera/ShadowKeywords.h"
#include "Runtime/Camera/ShadowMaps.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureSettings.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"

namespace
{
constexpr const char* kCombineDepthNormalsShaderName = "Internal-CombineDepthNormals.shader";
// Render-texture formats and read/write mode the loop asks the pool for.
constexpr int32_t kPrePassDepthColorFormat = 0;  // ARGB32 beside a resolved depth buffer
constexpr int32_t kPrePassReadWriteDefault = 0;
// SetActiveBuffers flags: clear everything into the normals buffer, or
// keep the target's depth and stencil for a don't-clear camera.
constexpr uint32_t kBaseActiveFlags = 6;
constexpr uint32_t kBaseActiveFlagsDontClear = 2;
constexpr int32_t kClearFlagsDontClear = 4;
// Depth texture mode bits of the camera.
constexpr int32_t kPrePassDepthModeDepth = 1;
constexpr int32_t kPrePassDepthModeDepthNormals = 2;
// Reserve room for the objects the forward loop takes: a sixteenth of the list.
constexpr size_t kForwardObjectsShare = 16;
// Lightmap indices that draw no lightmap.
constexpr uint16_t kPrePassNoLightmap = 255;
constexpr uint16_t kPrePassLightmapNotRendered = 254;

// An instance id rather than a pointer, so a material destroyed elsewhere is noticed and made
// again.
int32_t g_CombineDepthNormalsMaterial = 0;
HiddenShaderMaterial g_PrePassLightingMaterial("Internal-PrePassLighting.shader", "Hidden/Internal-PrePassLighting");
HiddenShaderMaterial g_PrePassCollectShadowsMaterial("Internal-PrePassCollectShadows.shader",
                                                     "Hidden/Internal-PrePassCollectShadows");

// SetActiveBuffers flags of the light buffer: when it is made, and when
// the lights go back to it after a shadow map.
constexpr uint32_t kLightBufferActiveFlagsMade = 2;
constexpr uint32_t kLightBufferActiveFlagsAgain = 0;
// ImmediateShape's kinds: a cube of half-extent size, a dodecahedron whose
// inscribed sphere has radius size.
constexpr int32_t kImmediateShapeBox = 0;
constexpr int32_t kImmediateShapeSphere = 1;
// A light's screen rectangle thinner than this covers no pixel.
constexpr float kPrePassMinLightRectSize = 0.00001f;
// The mip bias of the cookie: always its sharpest level.
constexpr float kPrePassCookieMipBias = -8.0f;
// The camera looks at the screen quad's corners from just past its near plane.
constexpr float kPrePassQuadNearScale = 1.001f;
// The screen-space shadows are collected by a quad at this depth of a
// near -1, far 100 projection.
constexpr float kCollectQuadDepth = 0.1f;
constexpr float kCollectOrthoNear = -1.0f;
constexpr float kCollectOrthoFar = 100.0f;

// The built-in values of one light's passes, looked up once.
struct PrePassLightParamIndices
{
  // -1 stands for a parameter that was not found; writes through such an index are dropped.
  int32_t world2Shadow = -1, lightShadowData = -1;
  int32_t offsets[4] = {-1, -1, -1, -1};
  PrePassLightParamIndices()
  {
    FindBuiltinMatrixPropertyParam("_World2Shadow", &world2Shadow);
    FindBuiltinVectorParam("_LightShadowData", &lightShadowData);
    const char* const names[4] = {"_ShadowOffsets0", "_ShadowOffsets1", "_ShadowOffsets2", "_ShadowOffsets3"};
    for (int32_t i = 0; i < 4; ++i)
      FindBuiltinVectorParam(names[i], &offsets[i]);
  }
};

const PrePassLightParamIndices& PrePassLightParams()
{
  // Looked up at the first call instead of at program start, when built-in names might not be
  // registered yet.
  static const PrePassLightParamIndices indices;
  return indices;
}

void SetPrePassLightVector(GfxDevice& device, int32_t index, const Vector4f& value)
{
  // Lets callers write parameters without testing each index first.
  if (index >= 0)
    device.GetBuiltinParamValues().SetVectorParam(index, value);
}

const Transform* PrePassTransformOf(const Component& component)
{
  const GameObject* gameObject = component.GetGameObjectPtr();
  return gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
}

// The near and far planes of the camera's projection: its fields, unless a
// script set a projection without shear or rotation, whose planes follow
// from its third and fourth rows (sign 1: near, -1: far).
float CameraProjectionPlane(Camera& camera, float sign, float field)
{
  if (!camera.IsProjectionExplicit())
    return field;
  // Any nonzero term off the diagonal of the upper 3 × 3 block, which includes an off-centre
  // projection, falls back to the camera's field.
  const Matrix4x4f projection = camera.GetProjectionMatrix();
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t column = 0; column < 3; ++column)
      if (row != column && projection.Get(row, column) != 0.0f)
        return field;
  // Row 3 plus row 2 is the near clip plane, row 3 minus row 2 the far one. With near 1 and far 3,
  // row 2 is (0, 0, -2, -3) and row 3 is (0, 0, -1, 0): near gives (0, 0, -3, -3) and far gives
  // (0, 0, 1, 3).
  float plane[4];
  for (int32_t column = 0; column < 4; ++column)
    plane[column] = projection.Get(3, column) + sign * projection.Get(2, column);
  // Dividing by the length of the normal turns the offset into a distance. The example planes give
  // -1 and 3, so the near result needs its sign flipped.
  const float distance = plane[3] / std::sqrt(plane[0] * plane[0] + plane[1] * plane[1] + plane[2] * plane[2]);
  return sign > 0.0f ? -distance : distance;
}
float CameraProjectionNear(Camera& camera)
{
  return CameraProjectionPlane(camera, 1.0f, camera.GetNear());
}
float CameraProjectionFar(Camera& camera)
{
  return CameraProjectionPlane(camera, -1.0f, camera.GetFar());
}

// 1/x when that is positive and finite, else 0: a range or cookie size of
// 0, infinity or NaN gives no usable term.
float PositiveInverse(float x)
{
  const float inverse = 1.0f / x;
  return std::isfinite(inverse) && inverse > 0.0f ? inverse : 0.0f;
}

// Whether the light's terms are finite: a point or spot light needs a
// range, a directional light with a cookie a cookie size.
bool HasFiniteLightTerms(const Light& light)
{
  if (light.GetType() == kLightDirectional)
    return light.GetCookie() == nullptr || PositiveInverse(light.GetCookieSize()) > 0.0f;
  // The square is tested because the square is what the shader constant inverts: a range of 1e-30
  // is above zero, but its square underflows to 0 and the light is refused.
  return PositiveInverse(light.GetRange() * light.GetRange()) > 0.0f;
}

// The light buffer's colour over the target's depth and stencil.
void BindLightBuffer(RenderTexture& lightBuffer, RenderTexture& target, uint32_t flags)
{
  // The target's depth surface stays bound because the stencil values of the base pass live there,
  // and RenderLight tests them. The light buffer therefore has to match the target in size.
  RenderSurfaceHandle color = lightBuffer.GetColorSurfaceHandle();
  RenderTexture::SetActiveBuffers(1, &color, target.GetDepthSurfaceHandle(), &lightBuffer, target.GetWidth(),
                                  target.GetHeight(), -1, flags);
}

// _LightMatrix0 of the light's type: the spot's projection of its cone, a
// point cookie's light space, a directional cookie's tiling; nothing for
// lights that read none.
void SetPrePassLightMatrix(GfxDevice& device, const Light& light)
{
  const Matrix4x4f& worldToLight = light.GetWorldToLocalMatrix();
  Matrix4x4f matrix;
  switch (light.GetType())
  {
    case kLightSpot:
    {
      // Applied from right to left: world to light space, a scale by -0.5 in x and y, the cone's
      // projection, then an offset by half. The offset is multiplied by w, so after the divide a
      // point on the light's axis lands on 0.5, the middle of the cookie.
      Matrix4x4f translate, perspective, scale, a, b;
      translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
      perspective.SetPerspectiveCotan(light.GetSpotCotangent(), 0.0f, light.GetRange());
      scale.SetScale(Vector3f(-0.5f, -0.5f, 1.0f));
      MultiplyMatrices4x4(translate, perspective, a);
      MultiplyMatrices4x4(a, scale, b);
      MultiplyMatrices4x4(b, worldToLight, matrix);
      break;
    }
    case kLightPoint:
      // Without a cookie the earlier matrix simply stays in place.
      if (light.GetCookie() == nullptr)
        return;
      matrix = worldToLight;
      break;
    case kLightDirectional:
    {
      if (light.GetCookie() == nullptr)
        return;
      // HasFiniteLightTerms has already refused cookie sizes without a usable inverse. With size
      // 10, a point 5 units beside the axis lands at 5 × 0.1 + 0.5 = 1, the cookie's edge. The
      // zero in z drops the distance along the light, so the pattern is the same at every depth.
      const float inverseSize = PositiveInverse(light.GetCookieSize());
      Matrix4x4f translate, scale, scaled;
      translate.SetTranslate(Vector3f(0.5f, 0.5f, 0.0f));
      scale.SetScale(Vector3f(inverseSize, inverseSize, 0.0f));
      // Scaled first and offset second; the other way round the half would shrink with the cookie
      // size and the pattern would leave its centre.
      MultiplyMatrices4x4(scale, worldToLight, scaled);
      MultiplyMatrices4x4(translate, scaled, matrix);
      break;
    }
    default:
      return;
  }
  device.GetBuiltinParamValues().SetMatrixParam(kShaderMatPropLightMatrix0, matrix);
}

// The light's screen rectangle as a quad on the near plane, each corner
// carrying the camera-space point it sees there as its normal.
void DrawLightScreenQuad(GfxDevice& device, Camera& camera, const Rectf& rect)
{
  // Holds the camera's view and projection while the quad is drawn, as the next call loads an
  // orthographic pair in their place.
  const DeviceViewProjectionMatrix saved(device);
  LoadFullScreenOrthoMatrix(device, 0.0f, CameraProjectionFar(camera), false);
  const float nearPlane = CameraProjectionNear(camera) * kPrePassQuadNearScale;
  const float x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width, y1 = rect.y + rect.height;
  // Listed around the outline, as a quad primitive needs; a row-by-row order would draw two
  // crossed triangles.
  const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  device.ImmediateBegin(kPrimitiveQuads);
  for (const auto& corner : corners)
  {
    // The rectangle is in viewport units from 0 to 1, so the same pair of numbers serves as the
    // viewport point and as the vertex in the orthographic view.
    const Vector3f ray = camera.ViewportToCameraPoint(Vector3f(corner[0], corner[1], nearPlane));
    device.ImmediateNormal(ray.x, ray.y, ray.z);
    device.ImmediateVertex(corner[0], corner[1], 0.0f);
  }
  device.ImmediateEnd();
}

int32_t PrePassInstanceID(const Object* object)
{
  // Null counts as id 0, so PrePassLess can order records without a material.
  return object != nullptr ? object->GetInstanceID() : 0;
}

// The shader's pre-pass sub-shader, -1 when it has none.
int32_t PrePassSubShader(const Shader* shader)
{
  // The base pass and the final pass both ask this, and must get the same answer: -1 sends the
  // object to the forward loop in the first and skips it in the second.
  const GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  return parsed != nullptr ? parsed->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexPrePass) : -1;
}

bool HasForwardSubShader(const Shader* shader)
{
  const GlazeKit::IntShader* parsed = shader != nullptr ? shader->GetParsedForm() : nullptr;
  return parsed != nullptr && parsed->GetActiveSubShaderIndex(GlazeKit::kRenderPathIndexForward) >= 0;
}

// The level's light probes with at least one probe, or null.
const LightProbes* PrePassLightProbes()
{
  const LightmapSettings* settings = GetLightmapSettings();
  const LightProbes* probes = settings != nullptr ? settings->GetLightProbes() : nullptr;
  return probes != nullptr && probes->GetProbeCount() > 0 ? probes : nullptr;
}

// In this mode the base pass does not class probe-lit objects as baked, so they keep the stencil
// value of realtime-lit ones.
bool UsesDualLightmaps()
{
  const LightmapSettings* settings = GetLightmapSettings();
  return settings != nullptr && settings->GetLightmapsMode() == 1;
}

// Intermediate renderers draw for one frame and sample no probes.
bool SamplesLightProbes(const BaseRenderer& renderer)
{
  return renderer.GetRendererType() != BaseRenderer::kIntermediateRendererType && renderer.UsesLightProbes();
}

void SetBuiltinVectorByName(GfxDevice& device, const FastPropertyName& name, const Vector4f& value)
{
  device.GetBuiltinParamValues().SetVectorParam(name.BuiltinIndex(), value);
}

// The built-in values the loop writes, looked up once.
const FastPropertyName& LightmapFadeName()
{
  static const FastPropertyName name("brimo_LightmapFade");
  return name;
}

// A pooled buffer of the camera's size, registered for release at once so
// an early return cannot leak it.
RenderTexture* TakeCameraBuffer(RenderLoop& context, int32_t depthFormat, int32_t colorFormat, bool pointFilter)
{
  // Size -1 by -1 asks the pool for the camera's size. Callers get null for a missing pool, a
  // refused buffer or one that cannot be created, and never release the result themselves.
  RenderBufferManager* pool = GetRenderBufferManagerPtr();
  if (pool == nullptr)
    return nullptr;
  RenderTexture* texture = pool->GetTempBuffer(-1, -1, depthFormat, colorFormat, false, false, kPrePassReadWriteDefault);
  if (texture == nullptr)
    return nullptr;
  context.AddReleaseAfterRender(texture);
  // Point filtering keeps a pixel's stored value from mixing with its neighbours' when the buffer
  // is read back.
  if (pointFilter)
    texture->SetFilterMode(TextureSettings::kFilterPoint);
  // Registered already: one that cannot be made still goes back to the pool.
  if (!texture->IsCreated() && !texture->Create())
    return nullptr;
  return texture;
}

Material* CombineDepthNormalsMaterial()
{
  // Returns the cached material while it is alive. Otherwise the id is cleared first, so a failure
  // below leaves 0 and the next call tries again.
  if (Material* material = dynamic_instanceID_cast<Material*>(g_CombineDepthNormalsMaterial))
    return material;
  g_CombineDepthNormalsMaterial = 0;
  const PrimitiveHooks& hooks = GetPrimitiveHooks();
  // The resource hook may be unset, in which case there is no shader and the caller goes without
  // the combined texture.
  Object* resource =
    hooks.getBuiltinResource != nullptr ? hooks.getBuiltinResource(Shader::kClassID, kCombineDepthNormalsShaderName) : nullptr;
  Shader* shader = dynamic_cast<Shader*>(resource);
  if (shader == nullptr)
    return nullptr;
  Material* material = Material::CreateMaterial(*shader, kHideAndDontSave);
  g_CombineDepthNormalsMaterial = PrePassInstanceID(material);
  return material;
}

// The state a batch continues on; the final pass also compares lightmaps.
struct PrePassBatchState
{
  // The defaults match no real object: the type is -1 and the material null, so the first object
  // of a pass starts a new batch.
  int32_t transformType = -1;
  const Material* material = nullptr;
  const Shader* shader = nullptr;
  int32_t subShader = -1;
  float invScale = 0.0f;
  float lodFade = 0.0f;
  int32_t lightmapIndex = -1;
  Vector4f lightmapST = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);

  bool Continues(const PrePassBatchState& previous, float lodFadeTolerance) const
  {
    // Scale and fade are compared with a tolerance, the rest exactly. In the base pass the
    // lightmap fields keep their defaults on both sides and so never split a batch.
    return transformType == previous.transformType && material == previous.material && shader == previous.shader &&
           subShader == previous.subShader && lightmapIndex == previous.lightmapIndex &&
           lightmapST == previous.lightmapST && std::fabs(invScale - previous.invScale) < kBatchInvScaleTolerance &&
           std::fabs(lodFade - previous.lodFade) < lodFadeTolerance;
  }
};

// Starts one object of a pass: a statically batched object continues the
// batch when its state allows, anything else flushes it; then the object's
// scale, fade and property block (whose values are its own: nothing batches
// with it). The final pass also compares lightmaps. Returns the object's state.
PrePassBatchState BeginPrePassObject(const RenderObjectData& record, int32_t subShader, bool finalPass,
                                     BatchRenderer& batch, RendererPropertySheet& sheet, GfxDevice& device,
                                     PrePassBatchState& previous, int32_t& batchCount)
{
  const VisibleNode& node = *record.visibleNode;
  const BaseRenderer& renderer = *node.renderer;
  const bool staticBatched = renderer.GetStaticBatchIndex() != 0;
  PrePassBatchState state;
  state.transformType = node.transformInfo.transformType;
  state.material = record.material;
  state.shader = record.shader;
  state.subShader = subShader;
  state.invScale = node.transformInfo.invScale;
  state.lodFade = node.lodFade;
  if (finalPass)
  {
    state.lightmapIndex = record.lightmapIndex;
    // Members of a static batch share one identity tiling, so differing renderer offsets do not
    // break the batch; the final pass hands the same value to SetupLightmaps.
    state.lightmapST = staticBatched ? Vector4f(1.0f, 1.0f, 0.0f, 0.0f) : renderer.GetLightmapTilingOffset();
  }
  const float tolerance = finalPass ? kBatchLODFadeFinalPassTolerance : kBatchLODFadeTolerance;
  // previous remains the object that started the batch, so small scale or fade differences cannot
  // add up from one member to the next. batchCount is 0 for that first object and then 1, 2 and so
  // on; the passes apply their shader state again while it is at most 1.
  if (staticBatched && state.Continues(previous, tolerance))
    ++batchCount;
  else
  {
    // Has to come before the scale and fade below: the objects still queued belong to the earlier
    // values.
    batch.Flush();
    previous = state;
    batchCount = 0;
  }
  SetObjectScaleAndFade(device, node.lodFade, node.transformInfo.invScale);
  if (sheet.Apply(renderer, *record.material, batch, device))
  {
    // Forgetting the material keeps the next object from continuing with this one's property
    // block, and the zero makes the caller apply the pass again for this object.
    previous.material = nullptr;
    batchCount = 0;
  }
  return state;
}
}

// What every light of one lighting stage shares.
struct PrePassLightingFrame
{
  explicit PrePassLightingFrame(const ShadowCullContext& cull) : shadowContext(cull) {}

  // Every light's shadow map is rendered with this one copy of the camera's.
  LightShadowContext shadowContext;
  // The pointers are borrowed from Run and RenderLighting, so the frame must not outlive the
  // lighting stage.
  Material* lighting = nullptr;
  RenderTexture* target = nullptr;
  const LayerStencilMap* layerMap = nullptr;
  const DeviceStencilState* disabledStencil = nullptr;
  // Bounds of what can receive shadows, invalid when nothing can; RenderLight then treats each
  // light as shadowless.
  MinMaxAABB receiverBounds;
  // The camera's matrices as they were before the first shadow map, put back after each map is
  // rendered.
  Matrix4x4f savedView = Matrix4x4f::identity;
  Matrix4x4f savedProjection = Matrix4x4f::identity;
  Vector4f fade = Vector4f(0.0f, 0.0f, 0.0f, 0.0f);
  // The quality level's shadow setting; 0 turns shadows off for the whole stage.
  int32_t qualityShadows = 0;
  int32_t lightmapsMode = 0;
  bool hdr = false;
};

// Works out which stencil values a light may touch, as one or two reference and mask pairs.
// PrePassStencilReference writes 1 for baked and 3 for realtime-lit objects, plus 4 beyond the
// shadow range. A realtime-only light uses reference 1 with mask 1 and reaches all four values.
// Other lights use reference 3 with mask 3, matching 3 and 7, and where a second pass is made,
// reference 1 with mask 7, matching only baked objects within range.
int32_t PrePassLightPasses(int32_t lightmapping, int32_t lightmapsMode, uint32_t cullingMask,
                           const LayerStencilMap& layerMap, PrePassLightPass passes[2])
{
  // Collects the bits of layers this light does not light. The references never contain them, so
  // putting them in the mask makes such pixels fail: if a culled layer had bit 5, a pixel of value
  // 35 read with mask 35 would not equal 3.
  uint32_t layerBits = 0;
  for (int32_t layer = 0; layer < 32; ++layer)
    if ((cullingMask & (1u << layer)) == 0 && layerMap.stencilBit[layer] >= 0)
      layerBits |= 1u << layerMap.stencilBit[layer];
  // An automatic light gets the second pass only with dual lightmaps, mode 1; a light that is
  // neither automatic nor realtime-only gets both passes in any mode.
  const bool baked = lightmapping != kLightmappingRealtimeOnly;
  int32_t count = 2;
  passes[0].reference = 3;
  passes[1].reference = 1;
  if (!baked)
  {
    count = 1;
    passes[0].reference = 1;
  }
  else if (lightmapping == kLightmappingAuto && lightmapsMode != 1)
    count = 1;
  // Every pass of the light carries the layer bits, so a layer the light culls is left out of the
  // lightmap pass as well.
  for (int32_t p = 0; p < count; ++p)
    passes[p].readMask = 1u | (baked ? 2u : 0u) | (p == 1 && baked ? 4u : 0u) | layerBits;
  return count;
}

PrePassLightGeometry ChoosePrePassLightGeometry(int32_t lightType, float range, float viewDepth, float projectionNear)
{
  // The factor is close to the square root of 3, the distance from a cube's centre to its corner
  // at half-extent 1. With range 10 and near plane 0.3 the limit is 17.321 + 0.3003, about 17.62:
  // a point light at depth 18 is drawn as a sphere, one at depth 15 as a quad. Closer in, the near
  // plane could cut the volume open and lose pixels.
  const float outside = range * 1.7321f + projectionNear * 1.001f;
  if (lightType == kLightPoint && viewDepth > outside)
    return kPrePassLightSphere;
  // Whatever is neither point nor directional, such as a spot light, uses the cube around its
  // range.
  if (lightType != kLightDirectional && viewDepth > outside)
    return kPrePassLightBox;
  return kPrePassLightQuad;
}

void SetLightCookieOnMaterial(const Light& light, Material& material)
{
  Texture* cookie = light.GetCookie();
  if (cookie == nullptr)
  {
    // The other types have shader variants without a cookie, so the texture of an earlier light
    // may stay on the material.
    if (light.GetType() != kLightSpot)
      return;
    // A spot light needs a cookie to shape its cone: the level's default, or the built-in one when
    // there are no settings at all.
    RenderSettings* settings = GetRenderSettingsPtr();
    cookie = settings != nullptr ? settings->GetDefaultSpotCookie() : GetBuiltinSpotCookieTexture();
  }
  if (cookie != nullptr)
    material.SetTexture(LightPropertyNames::lightTexture0, cookie);
}

// Turns a directional light's cascaded map into one screen-sized shadow texture. It takes over
// shadowMap and gives it back to the pool on every path; a texture it returns belongs to the
// caller.
RenderTexture* CollectPrePassShadows(RenderLoop& context, RenderTexture* shadowMap, float softness, float softnessFade,
                                     int32_t shadowType)
{
  RenderBufferManager& pool = GetRenderBufferManager();
  GfxDevice& device = GetGfxDevice();
  Camera& camera = *context.camera;
  // Keywords choose the shader variant when SetPass runs, so they are set before it. The set
  // chosen near the end is for the light's own pass.
  SetShadowKeywords(kLightDirectional, shadowType, false, false);
  Material* material = g_PrePassCollectShadowsMaterial.Get();
  RenderTexture* screen = material != nullptr ? pool.GetTempBuffer(-1, -1, kDepthFormatNone,
                                                                   device.GetDefaultRenderTextureFormat(), false,
                                                                   false, kPrePassReadWriteDefault)
                                              : nullptr;
  // A missing material and a refused buffer end alike, and the map still has to go back.
  if (screen == nullptr)
  {
    pool.ReleaseTempBuffer(shadowMap);
    return nullptr;
  }
  RenderTexture::SetActive(screen, -1, 0);
  LoadFullScreenOrthoMatrix(device, kCollectOrthoNear, kCollectOrthoFar, false);
  material->SetTexture(LightPropertyNames::shadowMapTexture, shadowMap);
  const ChannelAssigns* channels = material->SetPass(0);
  // Used twice: as the depth of the corner rays and as the blur's scale for depth.
  const float farPlane = CameraProjectionFar(camera);
  if (channels != nullptr)
  {
    // Each corner's view ray to the far plane, in the camera transform's space.
    const Transform* transform = PrePassTransformOf(camera);
    // The matrix without scale keeps the rays at true world length even when the camera's object
    // is scaled.
    const Matrix4x4f worldToCamera =
      transform != nullptr ? transform->GetWorldToLocalMatrixNoScale() : Matrix4x4f::identity;
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const auto& corner : corners)
    {
      device.ImmediateTexCoord(0, corner[0], corner[1], 0.0f);
      // Interpolated over the quad, the normal gives each pixel its ray to the far plane, and a
      // stored depth between 0 and 1 along it recovers the position. Without a transform the rays
      // stay in world space.
      const Vector3f ray = worldToCamera.MultiplyPoint3(camera.ViewportToWorldPoint(Vector3f(corner[0], corner[1], farPlane)));
      device.ImmediateNormal(ray.x, ray.y, ray.z);
      device.ImmediateVertex(corner[0], corner[1], kCollectQuadDepth);
    }
    device.ImmediateEnd();
  }
  // No material may go on reading a map the pool hands out again.
  material->SetTexture(LightPropertyNames::shadowMapTexture, nullptr);
  pool.ReleaseTempBuffer(shadowMap);
  // Tested only after the map has been released; nothing was drawn, so the screen buffer goes back
  // too.
  if (channels == nullptr)
  {
    pool.ReleaseTempBuffer(screen);
    return nullptr;
  }
  SetShadowKeywords(kLightDirectional, shadowType, true, true);
  // Hard shadows are used as collected. The blur takes over the screen buffer and returns the
  // texture to use instead.
  if (shadowType == kShadowsSoft)
    return BlurScreenShadowMap(screen, farPlane, softness, softnessFade);
  return screen;
}

// Gives excluded layers consecutive stencil bits in ascending layer order. Once the bits run out,
// further layers keep -1 and cannot be told apart in the stencil, while count still rises and so
// may exceed the number of bits. The layer bits must stay clear of the low three, which
// PrePassStencilReference uses.
LayerStencilMap::LayerStencilMap(uint32_t excluded) : excludedLayers(excluded), count(0)
{
  for (int32_t layer = 0; layer < 32; ++layer)
  {
    stencilBit[layer] = -1;
    if ((excluded & (1u << layer)) == 0)
      continue;
    if (count < kLayerBitCount)
      stencilBit[layer] = kFirstLayerBit + count;
    ++count;
  }
}

uint32_t ComputeLayersExcludedByLights()
{
  // Starts with all layers and keeps those that every light reaches. Masks 0xFFFFFFFF and
  // 0xFFFFFEFF leave layer 8 out, giving 0x00000100; with no lights the result is 0.
  uint32_t lit = 0xFFFFFFFFu;
  if (LightManager* lights = GetLightManagerPtr())
  {
    for (ListNode<Light>& node : lights->GetLights())
    {
      // A light that reaches no layer is passed over. Counting it would mark all 32 layers as
      // excluded and use up the stencil bits for nothing.
      const uint32_t mask = (*node).GetCullingMask();
      if (mask != 0)
        lit &= mask;
    }
  }
  return ~lit;
}

float ProjectedExtentAlongView(const Matrix4x4f& worldToCamera, const Vector3f& extents)
{
  // Half the box's depth as seen along the view. Absolute values pick the farthest corner: a row
  // of (0.707, 0, 0.707) with extents of 1 gives 1.414.
  return std::fabs(worldToCamera.Get(2, 0)) * extents.x + std::fabs(worldToCamera.Get(2, 1)) * extents.y +
         std::fabs(worldToCamera.Get(2, 2)) * extents.z;
}

// Orders by queue, then groups by lightmap, static batch and material, so neighbours share state
// and batches run long. Each key is decided only on a difference, which keeps the strict order a
// sort requires.
bool PrePassLess(const RenderObjectData& a, const RenderObjectData& b)
{
  if (a.queue != b.queue)
    return a.queue < b.queue;
  if (a.lightmapIndex != b.lightmapIndex)
    return a.lightmapIndex < b.lightmapIndex;
  // Higher indices go first, which puts the objects without a static batch, index 0, behind the
  // batched ones.
  if (a.staticBatchIndex != b.staticBatchIndex)
    return a.staticBatchIndex > b.staticBatchIndex;
  // Instance ids rather than addresses, so the order does not depend on where a material was
  // allocated.
  const int32_t materialA = PrePassInstanceID(a.material), materialB = PrePassInstanceID(b.material);
  if (materialA != materialB)
    return materialA < materialB;
  // Through the ordered bits: a distance that is not a number still sorts.
  return OrderedFloatBits(a.sortDistance) > OrderedFloatBits(b.sortDistance);
}

int32_t PrePassStencilReference(bool lightmappedOrProbed, bool inShadowRange, int32_t layerStencilBit)
{
  // Gives 1, 3, 5 or 7. Bit 0 is set in all of them, which separates drawn pixels from a cleared
  // 0; bit 1 marks realtime-lit objects and bit 2 those beyond the shadow range.
  // PrePassLightPasses builds its masks on this layout, so the two must change together.
  int32_t reference = (lightmappedOrProbed ? 1 : 3) + (inShadowRange ? 0 : 4);
  // A layer without a bit of its own adds nothing, so lights reach it as they would any other
  // layer.
  if (layerStencilBit >= 0)
    reference |= 1 << layerStencilBit;
  return reference;
}

void RenderForwardObjectsIntoDepth(const dynamic_array<RenderObjectData>& objects, RenderTexture* target,
                                   RenderSurfaceHandle colorSurface, RenderSurfaceHandle depthSurface, int32_t width,
                                   int32_t height, bool wantDepth)
{
  if (objects.empty())
    return;
  // Without the replacement shader these objects are simply missing from the depth texture; the
  // forward loop still draws them.
  Shader* shader = GetCameraDepthTextureShader();
  if (shader == nullptr)
    return;
  const dynamic_array<RenderObjectData>* drawn = &objects;
  // Declared outside the branch because drawn may point to it until the draw at the end.
  dynamic_array<RenderObjectData> receivers(kMemRenderer);
  if (!wantDepth)
  {
    // Only the main light's screen shadows read it: its receivers that the
    // forward loop draws.
    for (const RenderObjectData& record : objects)
    {
      const BaseRenderer* renderer = record.visibleNode->renderer;
      if (renderer != nullptr && renderer->GetReceiveShadows() && HasForwardSubShader(record.shader))
        receivers.push_back(record);
    }
    if (receivers.empty())
      return;
    drawn = &receivers;
  }
  // Flags of 0, unlike the clearing flags of the base pass: these objects add to the depth already
  // there.
  RenderTexture::SetActiveBuffers(1, &colorSurface, depthSurface, target, width, height, -1, 0);
  RenderObjectsWithReplacementShader(*drawn, *shader, "RenderType");
}

RenderTexture* MakeDepthNormalsTexture(RenderLoop& context)
{
  Material* material = CombineDepthNormalsMaterial();
  if (material == nullptr || !IsGfxDevice())
    return nullptr;
  RenderTexture* texture = TakeCameraBuffer(context, kDepthFormatNone, GetGfxDevice().GetDefaultRenderTextureFormat(), false);
  if (texture == nullptr)
    return nullptr;
  // Leaves this texture as the render target, so the caller has to bind its own again.
  RenderTexture::SetActive(texture, -1, 0);
  const float clearColor[4] = {0.5f, 0.5f, 1.0f, 1.0f};
  GetGfxDevice().Clear(kGfxClearColor, clearColor, 1.0f, 0);
  // The blit has no source texture, so its input must come from shader properties such as the
  // depth and normals globals set by RenderLighting. That is why Run calls this after the
  // lighting.
  Blit(nullptr, texture, *material, 0, false);
  GlazeKit::GetGlobalProperties().SetTexture(DepthTexturePropertyNames::cameraDepthNormalsTexture, texture);
  return texture;
}

PrePassRenderLoop::PrePassRenderLoop() = default;
PrePassRenderLoop::~PrePassRenderLoop() = default;

PrePassRenderLoop* CreatePrePassRenderLoop()
{
  return new PrePassRenderLoop();
}

void DeletePrePassRenderLoop(PrePassRenderLoop* loop)
{
  // Pairs with CreatePrePassRenderLoop, whose caller owns the loop; null is allowed and does
  // nothing.
  delete loop;
}

void PrePassRenderLoop::Run(RenderLoop& context, dynamic_array<RenderObjectData>& list,
                            dynamic_array<RenderObjectData>& forwardObjects, PrePassOutputs& out, bool linear)
{
  // Cleared first, so the early returns below leave no texture of an earlier frame in the result.
  out = PrePassOutputs();
  m_ReceiverBounds.Init();
  // Borrowed for the length of this call; the stages read the camera and the list through these
  // members.
  m_Context = &context;
  m_List = &list;
  // Stable: equal records keep list order, so frames repeat exactly.
  std::stable_sort(list.begin(), list.end(), &PrePassLess);
  // Without a device only the sorting is done, and the forward list is left as it was.
  if (!IsGfxDevice())
  {
    m_List = nullptr;
    return;
  }
  GfxDevice& device = GetGfxDevice();
  Camera& camera = *context.camera;

  Vector4f fade, fadeCentre;
  ComputeShadowFadeParams(camera, 1.0f, fade, fadeCentre);
  static const FastPropertyName fadeCentreName("brimo_ShadowFadeCenterAndType");
  static const FastPropertyName ambientName("brimo_Ambient");
  // Only a starting value: RenderLight rewrites it for each pass, and RenderLighting sets the one
  // the final pass reads.
  SetBuiltinVectorByName(device, LightmapFadeName(), fade);
  SetBuiltinVectorByName(device, fadeCentreName, fadeCentre);
  const RenderSettings* settings = GetRenderSettingsPtr();
  const ColorRGBAf ambient = GammaToLinearColor(settings != nullptr ? settings->GetAmbientLight() : ColorRGBAf(0, 0, 0, 0));
  SetBuiltinVectorByName(device, ambientName, Vector4f(ambient.r, ambient.g, ambient.b, ambient.a));

  // The camera always draws into a texture on this path.
  RenderTexture* target = dynamic_instanceID_cast<RenderTexture*>(camera.GetCurrentTargetTextureID());
  if (target != nullptr && !target->IsCreated())
    target->Create();
  // Without its buffers (no target to keep depth and stencil in, no normals
  // buffer to be had) nothing is lost: the forward loop draws everything.
  const LayerStencilMap layerMap(ComputeLayersExcludedByLights());
  MinMaxAABB receiverBounds;
  RenderTexture* normals = target != nullptr && target->IsCreated()
                             ? RenderBasePass(target, layerMap, forwardObjects, receiverBounds)
                             : nullptr;
  if (normals == nullptr)
  {
    // RenderBasePass gives up before it adds anything to this list, so no object is entered twice.
    forwardObjects.insert(forwardObjects.end(), list.begin(), list.end());
    m_List = nullptr;
    return;
  }
  out.depthTexture = normals;
  // An invalid id tells RenderLighting to leave the global depth texture alone.
  TextureID depthId = target->IsDepthSampled() ? target->GetSecondaryTextureID() : TextureID();
  RenderSurfaceHandle colorSurface = normals->GetColorSurfaceHandle();
  const RenderSurfaceHandle depthSurface = target->GetDepthSurfaceHandle();

  const GraphicsCaps& caps = GetGraphicsCaps();
  if (caps.hasNativeDepthTexture)
  {
    const LightManager* lights = GetLightManagerPtr();
    const Light* main = lights != nullptr ? lights->GetMainLight() : nullptr;
    // Screen shadows are collected from the depth texture, so forward objects missing from it
    // would receive the shadows of whatever lies behind them.
    const bool mainShadows = main != nullptr && main->GetType() == kLightDirectional && main->GetShadows() != kShadowsNone;
    const bool depthAsked = (camera.m_DepthTextureMode & kPrePassDepthModeDepth) != 0;
    if (mainShadows || depthAsked)
      RenderForwardObjectsIntoDepth(forwardObjects, target, colorSurface, depthSurface, target->GetWidth(),
                                    target->GetHeight(), depthAsked);
  }

  // A Direct3D 9 adapter whose sampled depth buffer is slow (it offers the
  // resolve) has the depth resolved into a texture of its own.
  if (device.GetRenderer() == kGfxRendererD3D9 && caps.hasNativeDepthTexture && caps.d3d.hasRESZ && caps.d3d.slowINTZ)
  {
    // Comes after the forward objects were added, so the copy holds them too. If no buffer can be
    // had, the target's own depth stays in use.
    if (RenderTexture* resolved = TakeCameraBuffer(context, kDepthFormat24, kPrePassDepthColorFormat, true))
    {
      device.ResolveDepthIntoTexture(resolved->GetDepthSurfaceHandle());
      out.depthTexture = resolved;
      out.depthIsSeparate = true;
      depthId = resolved->GetSecondaryTextureID();
    }
  }

  // Remains null until a light needs it, so a view without lights makes no camera-sized buffer.
  RenderTexture* lightBuffer = nullptr;
  RenderLighting(target, depthId, normals, lightBuffer, fade, layerMap, receiverBounds, out.mainLightShadows);

  // The same test RenderLighting uses. The two must agree, because HDR changes what the buffer's
  // values mean.
  const bool hdr = camera.m_HDR && camera.IsUsingHDR();
  RenderFinalPass(target, lightBuffer, hdr, linear);
  if (lightBuffer != nullptr)
  {
    device.MarkSurfaceRendered(lightBuffer->GetColorSurfaceHandle(), 0, 0);
    device.MarkSurfaceRendered(lightBuffer->GetDepthSurfaceHandle(), 0, 0);
  }

  if ((camera.m_DepthTextureMode & kPrePassDepthModeDepthNormals) != 0)
  {
    out.depthNormalsTexture = MakeDepthNormalsTexture(context);
    // MakeDepthNormalsTexture may have left its own texture bound, and later drawing belongs in
    // the camera's target.
    RenderTexture::SetActive(target, -1, 0);
  }
  // The stages changed the view matrix and the culling side; the loops that follow expect the
  // camera's.
  device.SetViewMatrix(context.worldToCamera.GetPtr());
  device.SetNormalizationBackface(0, false);
  m_List = nullptr;
}

RenderTexture* PrePassRenderLoop::RenderBasePass(RenderTexture* target, const LayerStencilMap& layerMap,
                                                 dynamic_array<RenderObjectData>& forwardObjects,
                                                 MinMaxAABB& receiverBounds)
{
  RenderLoop& context = *m_Context;
  GfxDevice& device = GetGfxDevice();
  Camera& camera = *context.camera;
  // Without shadow data the distance is 0, so objects wholly in front of the camera count as out
  // of range.
  const float shadowDistance = context.shadowCull != nullptr ? context.shadowCull->shadowRange : 0.0f;
  device.SetNormalizationBackface(0, false);

  GfxStencilState stencil;
  stencil.stencilEnable = true;
  stencil.readMask = 0xFF;
  stencil.writeMask = kPrePassStencilWriteMask;
  // Always and replace: a pixel that passes the depth test takes the object's reference, while one
  // that fails it keeps the value of the nearer object.
  stencil.stencilFuncFront = stencil.stencilFuncBack = kFuncAlways;
  stencil.stencilFailOpFront = stencil.stencilFailOpBack = kStencilOpKeep;
  stencil.depthFailOpFront = stencil.depthFailOpBack = kStencilOpKeep;
  stencil.stencilPassOpFront = stencil.stencilPassOpBack = kStencilOpReplace;
  const DeviceStencilState* stencilState = device.CreateStencilState(stencil);

  RenderTexture* normals = TakeCameraBuffer(context, kDepthFormatNone, device.GetDefaultRenderTextureFormat(), true);
  // Returns before the forward list is touched; Run relies on that when it falls back.
  if (normals == nullptr)
    return nullptr;
  const bool dontClear = camera.GetClearFlags() == kClearFlagsDontClear;
  RenderSurfaceHandle normalsColor = normals->GetColorSurfaceHandle();
  RenderTexture::SetActiveBuffers(1, &normalsColor, target->GetDepthSurfaceHandle(), normals, target->GetWidth(),
                                  target->GetHeight(), -1, dontClear ? kBaseActiveFlagsDontClear : kBaseActiveFlags);
  const float clearColor[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  // A don't-clear camera has its colour cleared only, since this is the normals buffer, while the
  // depth and stencil are the target's and hold what was drawn before.
  device.Clear(dontClear ? kGfxClearColor : kGfxClearAll, clearColor, 1.0f, 0);
  device.SetViewMatrix(context.worldToCamera.GetPtr());

  // Probes count as baked light for the stencil only outside dual-lightmap mode.
  const bool probes = PrePassLightProbes() != nullptr && !UsesDualLightmaps();
  forwardObjects.reserve(forwardObjects.size() + m_List->size() / kForwardObjectsShare);

  PrePassBatchState previous;
  int32_t batchCount = 0;
  int32_t previousPass = -1, previousReference = -1;
  const ChannelAssigns* channels = nullptr;
  for (const RenderObjectData& record : *m_List)
  {
    const VisibleNode& node = *record.visibleNode;
    BaseRenderer* renderer = node.renderer;
    if (renderer == nullptr)
      continue;
    const AABB& bounds = node.transformInfo.worldAABB;
    // Out of range only if the nearest part is. With a shadow distance of 50, a centre at 52 and a
    // half-depth of 3, the near side is at 49 and the object still counts as inside. A depth that
    // is not a number also counts as inside.
    const bool inRange = !(record.viewDepth > shadowDistance &&
                           record.viewDepth - ProjectedExtentAlongView(context.worldToCamera, bounds.GetExtent()) >
                             shadowDistance);
    const int32_t subShader = PrePassSubShader(record.shader);
    if (subShader < 0)
    {
      // Forward objects can receive the main light's shadows, so they widen the bounds the shadow
      // maps must cover.
      if (inRange && renderer->GetReceiveShadows())
        receiverBounds.EncapsulateAABB(bounds);
      forwardObjects.push_back(record);
      continue;
    }

    // The returned state is not needed here; only the final pass reads its lightmap tiling.
    BeginPrePassObject(record, subShader, false, m_BatchRenderer, m_PropertySheet, device, previous, batchCount);

    const uint16_t lightmap = record.lightmapIndex;
    // Both reserved indices mean that no lightmap is drawn, so such an object is lit as a realtime
    // one unless it samples probes.
    const bool lightmapped = lightmap != kPrePassNoLightmap && lightmap != kPrePassLightmapNotRendered;
    const bool probed = probes && SamplesLightProbes(*renderer);
    const int32_t layer = renderer->GetLayer();
    const int32_t layerBit = layer >= 0 && layer < 32 ? layerMap.stencilBit[layer] : -1;
    const int32_t reference = PrePassStencilReference(lightmapped || probed, inRange, layerBit);

    const GlazeKit::SubShader& passes = record.shader->GetParsedForm()->GetSubShader(subShader);
    for (int32_t pass = 0; pass < passes.GetPassCount(); ++pass)
    {
      if (passes.GetPass(pass)->GetLightMode() != GlazeKit::kLightModePrePassBase)
        continue;
      // The stencil reference is device state, so objects queued under the old one must be drawn
      // first. A new shader with the same pass number needs no test here, as BeginPrePassObject
      // has already flushed and zeroed the count.
      if (pass != previousPass || reference != previousReference)
      {
        m_BatchRenderer.Flush();
        batchCount = 0;
      }
      if (batchCount <= 1)
      {
        device.SetStencilState(stencilState, reference);
        // channels is kept from one object to the next, because a batch that continues does not
        // run this again.
        channels = m_PropertySheet.SetPass(*record.material, record.shader, pass, subShader);
        previousPass = pass;
        previousReference = reference;
      }
      // Everything the base pass draws receives the lights' shadows.
      receiverBounds.EncapsulateAABB(bounds);
      // Null channels mean the pass could not be set, and the object is not drawn.
      if (channels != nullptr)
        m_BatchRenderer.Add(renderer, record.subsetIndex, *channels, node.transformInfo.worldMatrix,
                            node.transformInfo.transformType);
    }
  }
  // The queued objects still use the property sheet, so the flush comes before its release.
  m_BatchRenderer.Flush();
  m_PropertySheet.Release();
  return normals;
}

void PrePassRenderLoop::RenderLighting(RenderTexture* target, TextureID depthId, RenderTexture* normals,
                                       RenderTexture*& lightBuffer, const Vector4f& fade,
                                       const LayerStencilMap& layerMap, MinMaxAABB& receiverBounds,
                                       RenderTexture*& mainLightShadows)
{
  mainLightShadows = nullptr;
  RenderLoop& context = *m_Context;
  GfxDevice& device = GetGfxDevice();
  Camera& camera = *context.camera;
  const LightmapSettings* lightmaps = GetLightmapSettings();
  const int32_t lightmapsMode = lightmaps != nullptr ? lightmaps->GetLightmapsMode() : 0;
  if (receiverBounds.IsValid())
  {
    // Gives flat bounds some volume: a floor of zero height becomes 0.02 thick. Invalid bounds are
    // left invalid, which is how RenderLight learns that nothing receives shadows.
    const Vector3f margin(0.01f, 0.01f, 0.01f);
    receiverBounds.Encapsulate(receiverBounds.GetMin() - margin);
    receiverBounds.Encapsulate(receiverBounds.GetMax() + margin);
  }
  m_ReceiverBounds = receiverBounds;

  GlazeKit::PropertySheet& globals = GlazeKit::GetGlobalProperties();
  if (GetGraphicsCaps().hasNativeDepthTexture && depthId.IsValid())
  {
    // Passed as a raw id because the depth belongs to the target and has no texture object of its
    // own here; size and texel size go with it by hand.
    globals.SetRawTexture(DepthTexturePropertyNames::cameraDepthTexture, depthId, normals->GetWidth(),
                          normals->GetHeight(), target->GetTexelSizeX(), target->GetTexelSizeY(), 1.0f, 1.0f);
  }
  static const FastPropertyName normalsName("_CameraNormalsTexture");
  globals.SetTexture(normalsName, normals);

  device.SetNormalizationBackface(0, false);
  // Used while shadow maps are drawn and once the lights are done, so the last light's stencil
  // test cannot leak into either.
  GfxStencilState disabled;
  disabled.stencilEnable = false;
  const DeviceStencilState* disabledStencil = device.CreateStencilState(disabled);
  // The volumes are drawn in world space through the camera's view.
  device.SetViewMatrix(context.worldToCamera.GetPtr());
  const DeviceMVPMatrix saved(device);
  device.SetWorldMatrix(Matrix4x4f::identity.GetPtr());

  // The base pass drew while the lights were culled on a job.
  LightManager* lights = GetLightManagerPtr();
  if (lights != nullptr)
    lights->WaitForLightCulling();
  Material* lighting = g_PrePassLightingMaterial.Get();
  if (lights != nullptr && lighting != nullptr && context.shadowCull != nullptr)
  {
    PrePassLightingFrame frame(*context.shadowCull);
    // One frame serves all lights; what differs from light to light stays in RenderLight.
    frame.lighting = lighting;
    frame.target = target;
    frame.layerMap = &layerMap;
    frame.disabledStencil = disabledStencil;
    frame.receiverBounds = receiverBounds;
    // Taken after the camera's view was set and before any shadow map replaces it.
    frame.savedView = Matrix4x4f(device.GetViewMatrix());
    frame.savedProjection = Matrix4x4f(device.GetProjectionMatrix());
    frame.fade = fade;
    frame.qualityShadows = ShadowQualityLevel().shadows;
    frame.lightmapsMode = lightmapsMode;
    frame.hdr = camera.m_HDR && camera.IsUsingHDR();
    // The main light goes last, whatever its place in the list.
    const Light* mainLight = lights->GetMainLight();
    const ActiveLight* main = nullptr;
    for (const ActiveLight& record : lights->GetActiveLights())
    {
      if (!record.isVisible || record.light == nullptr)
        continue;
      if (record.light == mainLight)
        main = &record;
      else
        RenderLight(frame, lightBuffer, record, false);
    }
    if (main != nullptr)
    {
      if (RenderTexture* shadows = RenderLight(frame, lightBuffer, *main, true))
      {
        // RenderLight leaves the main light's texture to its caller, and the release at the end of
        // the render is arranged here.
        context.AddReleaseAfterRender(shadows);
        mainLightShadows = shadows;
      }
    }
  }

  ResetShadowKeywords();
  // Only dual lightmaps blend near and far maps by distance, so other modes get 1 in both fade
  // terms instead of the shadow fade.
  const Vector4f lightmapFade(fade.x, fade.y, lightmapsMode == 1 ? fade.z : 1.0f, lightmapsMode == 1 ? fade.w : 1.0f);
  SetBuiltinVectorByName(device, LightmapFadeName(), lightmapFade);
  device.SetStencilState(disabledStencil, 0);

  if (lightBuffer == nullptr)
  {
    // Nothing lit the scene: the final pass reads a buffer without light.
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    // One flat colour needs no camera-sized buffer. If even this one is refused, the final pass
    // falls back to a built-in texture.
    lightBuffer = pool != nullptr ? pool->GetTempBuffer(kPrePassEmptyLightBufferSize, kPrePassEmptyLightBufferSize,
                                                         kDepthFormatNone, device.GetDefaultRenderTextureFormat(),
                                                         false, false, kPrePassReadWriteDefault)
                                  : nullptr;
    if (lightBuffer != nullptr)
    {
      context.AddReleaseAfterRender(lightBuffer);
      RenderTexture::SetActive(lightBuffer, -1, 0);
      const bool hdr = camera.m_HDR && camera.IsUsingHDR();
      // The value for no light, as in RenderLight: 0 with HDR and 1 without.
      const float clearColor[4] = {hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f, hdr ? 0.0f : 1.0f};
      device.Clear(kGfxClearColor, clearColor, 1.0f, 0);
    }
  }
}

// Draws one light into the light buffer: shadow map first, then one or two stencil-tested passes.
// Null is returned for any light but the main one, and for a main light without shadows or not
// drawn at all.
RenderTexture* PrePassRenderLoop::RenderLight(PrePassLightingFrame& frame, RenderTexture*& lightBuffer,
                                              const ActiveLight& record, bool isMain)
{
  Light& light = *record.light;
  if (!HasFiniteLightTerms(light))
    return nullptr;
  RenderLoop& context = *m_Context;
  GfxDevice& device = GetGfxDevice();
  Camera& camera = *context.camera;
  const int32_t mode = light.GetEffectiveLightmapping();
  const Transform* transform = PrePassTransformOf(light);
  // Scale is left out, so the axis read from it stays a unit vector and a scaled object does not
  // change its light.
  const Matrix4x4f lightToWorld = transform != nullptr ? transform->GetLocalToWorldMatrixNoScale() : Matrix4x4f::identity;
  const Vector3f position = lightToWorld.GetPosition();
  const Vector3f direction = lightToWorld.GetAxisZ();
  // With no receivers a shadow map would be rendered for nothing.
  const int32_t shadowType = record.hasShadows && frame.receiverBounds.IsValid() ? light.GetShadows() : kShadowsNone;

  Rectf rect;
  ComputeLightScreenRect(frame.shadowContext.worldToClip, light, lightToWorld, rect);
  // Tested before the light buffer is made, so lights that cover no pixel cost neither a buffer
  // nor a shadow map.
  if (rect.width <= kPrePassMinLightRectSize || rect.height <= kPrePassMinLightRectSize)
    return nullptr;

  if (lightBuffer == nullptr)
  {
    const int32_t format = frame.hdr ? device.GetDefaultHDRRenderTextureFormat() : device.GetDefaultRenderTextureFormat();
    lightBuffer = TakeCameraBuffer(context, kDepthFormatNone, format, true);
    if (lightBuffer == nullptr)
      return nullptr;
    // Bound once for the first light. Later lights find it still bound, as each shadow map is
    // followed by a rebind.
    BindLightBuffer(*lightBuffer, *frame.target, kLightBufferActiveFlagsMade);
    // Without HDR white means no light, with HDR black; the final pass picks its fallback texture
    // by the same rule.
    const float noLight = frame.hdr ? 0.0f : 1.0f;
    const float clearColor[4] = {noLight, noLight, noLight, noLight};
    device.Clear(kGfxClearColor, clearColor, 1.0f, 0);
  }

  light.EnableLightKeyword();
  const ColorRGBAf linear = GammaToLinearColor(light.GetColor());
  // The same doubling that LightShaderConstants applies to vertex and SH lights.
  const float scale = light.GetIntensity() * 2.0f;
  SetPrePassLightMatrix(device, light);
  Material& material = *frame.lighting;
  SetLightCookieOnMaterial(light, material);
  GlazeKit::PropertySheet& globals = GlazeKit::GetGlobalProperties();
  // The fourth component is the inverse squared range: range 10 gives 0.01. A directional light
  // without a usable range gets 0.
  globals.SetVector(LightPropertyNames::lightPos,
                    Vector4f(position.x, position.y, position.z, PositiveInverse(light.GetRange() * light.GetRange())));
  globals.SetVector(LightPropertyNames::lightDir, Vector4f(direction.x, direction.y, direction.z, 0.0f));
  globals.SetVector(LightPropertyNames::lightColor,
                    Vector4f(linear.r * scale, linear.g * scale, linear.b * scale, linear.a * scale));
  material.SetTexture(LightPropertyNames::lightTextureB0, GetBuiltinAttenuationTexture());

  const PrePassLightParamIndices& params = PrePassLightParams();
  const float shadowStrength = light.GetShadowSettings().m_Strength;
  RenderTexture* shadows = nullptr;
  if (shadowType != kShadowsNone && frame.qualityShadows != 0)
  {
    SetShadowKeywords(light.GetType(), shadowType, false, true);
    device.SetViewMatrix(context.worldToCamera.GetPtr());
    // The shadow map must not be tested against the stencil left by the previous light.
    device.SetStencilState(frame.disabledStencil, 0);
    Matrix4x4f matrices[LightShadowContext::kMaxCascades];
    // Cascades that the map does not use still reach the shader, so they must hold something
    // defined.
    for (Matrix4x4f& matrix : matrices)
      matrix = Matrix4x4f::identity;
    if (RenderTexture* map = RenderLightShadowMap(frame.shadowContext, frame.receiverBounds, false, light, matrices))
    {
      // The share of light left in full shadow: strength 0.75 gives 0.25. The fade terms stay 0
      // for now and are filled in for each pass below.
      SetPrePassLightVector(device, params.lightShadowData, Vector4f(1.0f - shadowStrength, 0.0f, 0.0f, 0.0f));
      BuiltinShaderParamValues& values = device.GetBuiltinParamValues();
      // The matrix is skipped for point lights, whose shadow lookup goes by direction from the
      // light.
      if (light.GetType() != kLightPoint && params.world2Shadow >= 0)
        values.SetMatrixParam(params.world2Shadow, matrices[0]);
      if (light.GetType() == kLightDirectional)
      {
        // Has to precede the collecting, which picks a cascade for each pixel from these values.
        SetCascadeShaderConstants(matrices, frame.shadowContext.splitDistances, frame.shadowContext.splitSpheres);
        const ShadowSettings& settings = light.GetShadowSettings();
        // Hands the map over. What comes back is a screen-sized texture, or null, in which case
        // the light is drawn without shadows.
        shadows = CollectPrePassShadows(context, map, settings.m_Softness, settings.m_SoftnessFade, shadowType);
      }
      else
        shadows = map;
    }
    if (shadows != nullptr)
    {
      // Half a texel each way, so four samples surround the pixel: a width of 1024 gives about
      // 0.000488. The lower limit of 1 avoids a division by zero.
      const float dx = 0.5f / float(std::max(shadows->GetWidth(), 1));
      const float dy = 0.5f / float(std::max(shadows->GetHeight(), 1));
      SetPrePassLightVector(device, params.offsets[0], Vector4f(-dx, -dy, 0.0f, 0.0f));
      SetPrePassLightVector(device, params.offsets[1], Vector4f(dx, -dy, 0.0f, 0.0f));
      SetPrePassLightVector(device, params.offsets[2], Vector4f(-dx, dy, 0.0f, 0.0f));
      SetPrePassLightVector(device, params.offsets[3], Vector4f(dx, dy, 0.0f, 0.0f));
      material.SetTexture(LightPropertyNames::shadowMapTexture, shadows);
    }
    else
      ResetShadowKeywords();
    // The shadow map took the target and the matrices.
    BindLightBuffer(*lightBuffer, *frame.target, kLightBufferActiveFlagsAgain);
    // The view set before the shadow map equals this one, but rendering the map replaced both
    // matrices.
    device.SetViewMatrix(frame.savedView.GetPtr());
    device.SetProjectionMatrix(frame.savedProjection.GetPtr(), false);
    device.SetNormalizationBackface(0, false);
  }
  else
    ResetShadowKeywords();

  PrePassLightPass passes[2];
  // The stencil rules depend on the light's lightmapping, and on its culling mask through the
  // layer bits.
  const int32_t passCount = PrePassLightPasses(mode, frame.lightmapsMode, light.GetCullingMask(), *frame.layerMap, passes);
  const PrePassLightGeometry geometry =
    ChoosePrePassLightGeometry(light.GetType(), light.GetRange(), record.viewDepth, CameraProjectionNear(camera));
  const Vector4f& fade = frame.fade;
  for (int32_t p = 0; p < passCount; ++p)
  {
    // The second pass lights what the lightmaps carry near the camera: the
    // realtime light fades out towards the shadow distance there.
    const bool lightmapPass = p == 1 && mode != kLightmappingRealtimeOnly;
    // The distance fade goes to exactly one of two constants. In the lightmap pass it dims the
    // light itself, so its terms are here and the shadow data gets zeros; otherwise it only
    // weakens the shadow, and the terms go to the shadow data below.
    SetBuiltinVectorByName(device, LightmapFadeName(), lightmapPass ? fade : Vector4f(fade.x, fade.y, 0.0f, 0.0f));
    SetPrePassLightVector(device, params.lightShadowData,
                          lightmapPass ? Vector4f(1.0f - shadowStrength, fade.y, 0.0f, 0.0f)
                                       : Vector4f(1.0f - shadowStrength, fade.y, fade.z, fade.w));

    // Set again for each pass because the texture entry belongs to the material, which all lights
    // share. Sharpest level: at the edge of a light's volume neighbouring pixels may read
    // far-apart cookie positions and would otherwise drop to a blurred level.
    if (GlazeKit::TexEnv* cookie = material.GetProperties().FindTexEnv(LightPropertyNames::lightTexture0))
      cookie->SetBias(kPrePassCookieMipBias);
    // Pass 1 is the HDR form; a shader with a single pass uses pass 0 for both.
    const ChannelAssigns* channels = material.SetPass(material.GetPassCount() > 1 && frame.hdr ? 1 : 0);

    GfxStencilState stencil;
    stencil.stencilEnable = true;
    stencil.readMask = uint8_t(passes[p].readMask);
    stencil.writeMask = 0xFF;
    // A pixel is lit when its value equals the reference after the mask has dropped the bits this
    // pass ignores.
    stencil.stencilFuncFront = stencil.stencilFuncBack = kFuncEqual;
    device.SetStencilState(device.CreateStencilState(stencil), passes[p].reference);
    // Only this pass is given up; the cleanup after the loop must still run.
    if (channels == nullptr)
      continue;

    switch (geometry)
    {
      case kPrePassLightSphere:
        device.ImmediateShape(position.x, position.y, position.z, light.GetRange(), kImmediateShapeSphere);
        break;
      case kPrePassLightBox:
        device.ImmediateShape(position.x, position.y, position.z, light.GetRange(), kImmediateShapeBox);
        break;
      // The quad serves directional lights and any light whose volume could reach the near plane,
      // and it covers just the light's screen rectangle.
      default:
        DrawLightScreenQuad(device, camera, rect);
        break;
    }
  }

  if (shadows != nullptr && !isMain)
  {
    // Unbound before the release, as the pool may hand the texture to the next light as a render
    // target while the shared material still refers to it.
    material.SetTexture(LightPropertyNames::shadowMapTexture, nullptr);
    GetRenderBufferManager().ReleaseTempBuffer(shadows);
    return nullptr;
  }
  return isMain ? shadows : nullptr;
}

// Draws the pre-pass objects a second time into the camera's target, combining the light buffer
// with lightmaps, probes and ambient.
void PrePassRenderLoop::RenderFinalPass(RenderTexture* target, RenderTexture* lightBuffer, bool hdr, bool linear)
{
  RenderLoop& context = *m_Context;
  GfxDevice& device = GetGfxDevice();
  device.SetNormalizationBackface(0, false);
  RenderTexture::SetActive(target, -1, 0);
  // Conversion on write is wanted only in linear colour with a low-range target that is itself
  // sRGB; an HDR target stores linear values as they are.
  device.SetSRGBWrite(!hdr && linear && (target == nullptr || target->GetSRGBReadWrite()));

  GlazeKit::PropertySheet& globals = GlazeKit::GetGlobalProperties();
  // The fallback stands for no light, white without HDR and black with it, so objects keep their
  // baked and ambient light.
  if (lightBuffer != nullptr)
    lightBuffer->SetGlobalShaderProperty("_LightBuffer");
  else if (Texture2D* fallback = hdr ? GetBuiltinBlackTexture() : GetBuiltinWhiteTexture())
    globals.SetTexture(LightPropertyNames::lightBuffer, fallback);

  const ShaderKeywordSet hdrBit = ShaderKeywordBit(RenderingKeywords::hdrLightPrepassOn);
  const ShaderKeywordSet enabled = GetEnabledShaderKeywords();
  // Set before any SetPass, as it chooses the shader variant that reads the light buffer the way
  // the lighting stage wrote it.
  SetEnabledShaderKeywords(hdr ? enabled | hdrBit : enabled & ~hdrBit);

  const LightProbes* probes = PrePassLightProbes();
  const RenderSettings* settings = GetRenderSettingsPtr();
  const ColorRGBAf ambient = GammaToLinearColor(settings != nullptr ? settings->GetAmbientLight() : ColorRGBAf(0, 0, 0, 0));
  // Ambient travels inside the SH set, so the shader needs no separate term for it.
  const float shAmbient[3] = {ambient.r * kPrePassAmbientSHScale, ambient.g * kPrePassAmbientSHScale,
                              ambient.b * kPrePassAmbientSHScale};
  const LightmapSettings* lightmaps = GetLightmapSettings();
  device.SetViewMatrix(context.worldToCamera.GetPtr());

  PrePassBatchState previous;
  int32_t batchCount = 0;
  int32_t previousPass = -1;
  const ChannelAssigns* channels = nullptr;
  // The same list in the same order as the base pass.
  for (const RenderObjectData& record : *m_List)
  {
    const VisibleNode& node = *record.visibleNode;
    BaseRenderer* renderer = node.renderer;
    const int32_t subShader = PrePassSubShader(record.shader);
    // These went to the forward loop in the base pass and left no normals behind.
    if (renderer == nullptr || subShader < 0)
      continue;
    const PrePassBatchState state =
      BeginPrePassObject(record, subShader, true, m_BatchRenderer, m_PropertySheet, device, previous, batchCount);

    const GlazeKit::SubShader& passes = record.shader->GetParsedForm()->GetSubShader(subShader);
    for (int32_t pass = 0; pass < passes.GetPassCount(); ++pass)
    {
      if (passes.GetPass(pass)->GetLightMode() != GlazeKit::kLightModePrePassFinal)
        continue;
      // Queued objects were meant for the earlier pass and must be drawn before another one is
      // set.
      if (pass != previousPass)
      {
        m_BatchRenderer.Flush();
        batchCount = 0;
      }
      if (batchCount <= 1)
      {
        // Lightmap index and tiling are part of the batch state, so members of a continuing batch
        // need no set-up of their own.
        SetupLightmaps(device, lightmaps, record.lightmapIndex, state.lightmapST, false);
        // Starts at zero, so an object without probes ends up with the ambient alone.
        float sh[kSHCoefficientCount] = {};
        if (probes != nullptr && SamplesLightProbes(*renderer))
        {
          int32_t cell = -1;
          Vector4f weights;
          float t = 0.0f;
          probes->GetInterpolatedLightProbe(renderer->GetLightProbePosition(node.transformInfo), renderer, sh, cell,
                                            weights, t);
        }
        // The first three floats are coefficient 0 of red, green and blue, whose basis value does
        // not depend on direction, so ambient is equal on all sides. It is added to the probe's
        // light rather than replacing it.
        for (int32_t c = 0; c < 3; ++c)
          sh[c] += shAmbient[c];
        SHToShaderConstants(sh, device);
        channels = m_PropertySheet.SetPass(*record.material, record.shader, pass, subShader);
        previousPass = pass;
      }
      if (channels != nullptr)
        m_BatchRenderer.Add(renderer, record.subsetIndex, *channels, node.transformInfo.worldMatrix,
                            node.transformInfo.transformType);
    }
  }
  m_BatchRenderer.Flush();
  m_PropertySheet.Release();
  // Device state that outlives this pass; left on, it would convert colours written by later
  // drawing.
  device.SetSRGBWrite(false);
}

void ResetPrePassStateForTests()
{
  g_PrePassLightingMaterial.Reset();
  g_PrePassCollectShadowsMaterial.Reset();
  // The material may already have been destroyed elsewhere, so the id is looked up before it is
  // used to destroy anything.
  if (g_CombineDepthNormalsMaterial != 0 && FindObjectById(g_CombineDepthNormalsMaterial) != nullptr)
    DestroyObjectById(g_CombineDepthNormalsMaterial);
  g_CombineDepthNormalsMaterial = 0;
}

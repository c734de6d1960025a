/*
 * Draws one frame of a camera and supplies the replacement-shader drawing that its depth textures
 * use. DoRenderLoop runs in a fixed order: light culling, record lists, opaque objects by the
 * chosen rendering path, skybox, after-opaque image filters, then transparent objects. The
 * after-opaque stage may change the camera's current target, which the later depth-texture step
 * looks up again. Replacement drawing collects an entry for each material slot that can be matched
 * to a sub-shader, sorts the entries and draws them with the current camera's view.
 */
#include "Runtime/Camera/RenderLoopDispatch.h"
#include <algorithm>
#include <cstdint>
#include <cstring>
#include "External/glazekit/Library/IntShader.h"
#include "External/glazekit/Library/ShaderTags.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/ForwardRenderLoop.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/LightmapSettings.h"
#include "Runtime/Camera/PrePassRenderLoop.h"
#include "Runtime/Camera/RenderingGlobals.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/VertexLitRenderLoop.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Depth texture mode bits of the camera.
constexpr int32_t kDispatchDepthModeDepth = 1;
constexpr int32_t kDispatchDepthModeDepthNormals = 2;

// Null when the slot names no live material; AddReplacementEntry then falls back to the default
// one.
Material* ResolvedMaterial(const BaseRenderer& renderer, int32_t slot)
{
  return dynamic_instanceID_cast<Material*>(renderer.GetMaterial(slot));
}
}

void DoRenderLoop(RenderLoop& loop, int32_t renderingPath, VisibleNodes& nodes, bool skipQueueCallbacks)
{
  // Comes first: light culling uses the shadow-cull context set up here, and the records are
  // appended to the lists emptied here.
  loop.Prepare(skipQueueCallbacks);
  LightManager* lights = GetLightManagerPtr();
  // The camera's render usually started this camera's culling while its
  // renderers were culled; it is not done twice.
  if (lights != nullptr && !lights->IsCullStartedFor(*loop.camera))
    lights->CullLightsForCamera(loop.shadowCullContext, renderingPath == kRenderPathPrePass);
  BuildRenderObjectLists(loop, nodes);

  const bool linear = GetActiveColorSpace() == kLinearColorSpace;
  loop.queueMin = 0;
  loop.queueMax = kQueueOpaqueLast;
  const bool vertexLit = renderingPath == kRenderPathVertexLit;
  PrePassOutputs prePass;
  if (renderingPath == kRenderPathPrePass)
  {
    // What has no pre-pass sub-shader is drawn forward after it, into the
    // depth textures the pre-pass made.
    dynamic_array<RenderObjectData> forwardObjects(kMemRenderer);
    loop.prePassLoop->Run(loop, loop.opaque, forwardObjects, prePass, linear);
    if (!forwardObjects.empty())
    {
      loop.forwardLoop->Run(loop, forwardObjects, true, true, linear, prePass.mainLightShadows);
      // skipDepth is true, so these objects can only be added to the depth-normals texture.
      RenderCameraDepthTextures(prePass.depthTexture, *loop.camera, prePass.depthNormalsTexture, forwardObjects,
                                prePass.depthIsSeparate, true, true);
    }
  }
  else if (vertexLit)
    loop.vertexLitLoop->Run(loop, loop.opaque, true, linear);
  else
    loop.forwardLoop->Run(loop, loop.opaque, true, false, linear);

  if (IsGfxDevice())
  {
    // The skybox comes after the opaque objects and before the transparent ones, which can then
    // blend over it. sRGB writes are switched on for this step alone and off again behind it.
    GfxDevice& device = GetGfxDevice();
    device.SetSRGBWrite(linear);
    if (GetRenderLoopHooks().renderSkybox != nullptr)
      GetRenderLoopHooks().renderSkybox(*loop.camera);
    else
      loop.camera->RenderSkybox();
    device.SetSRGBWrite(false);
  }
  RenderImageFilterStage(loop, loop.camera->GetTargetTexture(), true);

  // The opaque run had queues 0 to 2500 as its range; this one has 2501 to 5000.
  loop.queueMin = kQueueOpaqueLast + 1;
  loop.queueMax = kQueueTransparentLast;
  if (vertexLit)
    loop.vertexLitLoop->Run(loop, loop.transparent, false, linear);
  else
    loop.forwardLoop->Run(loop, loop.transparent, false, false, linear);
  RenderCameraDepthTextures(prePass.depthTexture, *loop.camera, prePass.depthNormalsTexture, loop.transparent,
                            prePass.depthIsSeparate, false, false);

  // The culled lights have to last until both object lists have been drawn.
  if (lights != nullptr)
    lights->ClearLightCulling();
}

// Draws list into the depth texture, the depth-normals texture or both, and sets the camera's own
// target up again after each. A null depthTexture or an empty list ends the call for both. Objects
// are matched by their RenderType tag, so one whose shader lacks it is left out of the textures.
void RenderCameraDepthTextures(RenderTexture* depthTexture, Camera& camera, RenderTexture* depthNormalsTexture,
                               const dynamic_array<RenderObjectData>& list, bool depthIsSeparate, bool skipDepth,
                               bool opaquePhase)
{
  if (depthTexture == nullptr || list.empty())
    return;
  RenderTexture* target = dynamic_instanceID_cast<RenderTexture*>(camera.GetCurrentTargetTextureID());
  const int32_t flags =
    opaquePhase ? Camera::kRenderFlagSetTarget : Camera::kRenderFlagSetTarget | Camera::kRenderFlagImageFilterTarget;
  const bool depthAsked = (camera.m_DepthTextureMode & kDispatchDepthModeDepth) != 0;
  // Without the target there is no depth buffer to draw against.
  if (!skipDepth && depthAsked && GetGraphicsCaps().hasNativeDepthTexture && (depthIsSeparate || target != nullptr))
  {
    if (Shader* shader = GetCameraDepthTextureShader())
    {
      // A separate texture is bound alone; otherwise it becomes the colour buffer beside the
      // target's depth buffer, so the objects draw against the depth already there. The condition
      // above guarantees a target in that second case.
      if (depthIsSeparate)
        RenderTexture::SetActive(depthTexture, -1, 0);
      else
      {
        RenderSurfaceHandle color = depthTexture->GetColorSurfaceHandle();
        RenderTexture::SetActiveBuffers(1, &color, target->GetDepthSurfaceHandle(), depthTexture, target->GetWidth(),
                                        target->GetHeight(), -1, 0);
      }
      RenderObjectsWithReplacementShader(list, *shader, "RenderType");
      camera.SetupRender(flags);
    }
  }
  const bool depthNormalsAsked = (camera.m_DepthTextureMode & kDispatchDepthModeDepthNormals) != 0;
  // This texture has no separate mode: it always borrows the target's depth buffer, so without a
  // target texture it is not drawn.
  if (depthNormalsTexture != nullptr && depthNormalsAsked && target != nullptr)
  {
    if (Shader* shader = GetCameraDepthNormalsTextureShader())
    {
      RenderSurfaceHandle color = depthNormalsTexture->GetColorSurfaceHandle();
      RenderTexture::SetActiveBuffers(1, &color, target->GetDepthSurfaceHandle(), depthNormalsTexture,
                                      target->GetWidth(), target->GetHeight(), -1, 0);
      RenderObjectsWithReplacementShader(list, *shader, "RenderType");
      camera.SetupRender(flags);
    }
  }
}

// Copies the camera's viewport into one of the filters' textures when the camera draws straight to
// the screen. Returns null when no copy is needed or the filters give no texture.
RenderTexture* GrabForImageFilters(RenderLoop& loop, bool intermediate, bool afterOpaque)
{
  Camera& camera = *loop.camera;
  ImageFilters& filters = camera.GetImageFilters();
  if (!filters.HasFilters() || !camera.ShouldRenderDirectlyToScreen(intermediate))
    return nullptr;
  RenderTexture* texture =
    afterOpaque ? filters.GetFirstTemporary() : filters.GetTargetAfterOpaque(intermediate, true);
  if (texture != nullptr)
  {
    const RectInt rect = RoundRectToInt(camera.GetPhysicalViewportRect());
    texture->GrabPixels(rect.x, rect.y, rect.width, rect.height);
    // Read as a grab: upside down on devices whose render textures are not.
    texture->FlipTexelHeight(false);
  }
  return texture;
}

void RenderImageFilterStage(RenderLoop& loop, RenderTexture* destination, bool afterOpaque)
{
  Camera& camera = *loop.camera;
  ImageFilters& filters = camera.GetImageFilters();
  const bool intermediate = camera.NeedsIntermediateTarget();
  // A stage without filters has nothing to do unless the intermediate
  // picture must reach the target; an after-opaque grab nobody reads would
  // only be grabbed again by the final stage.
  const bool stageEmpty = afterOpaque ? filters.GetAfterOpaqueFilters().empty() : filters.GetFinalFilters().empty();
  if (stageEmpty && (afterOpaque || !intermediate))
    return;
  GrabForImageFilters(loop, intermediate, afterOpaque);
  const bool grab = filters.HasFilters() && camera.ShouldRenderDirectlyToScreen(intermediate);
  const bool hdr = camera.m_HDR && camera.IsUsingHDR();
  filters.DoRender(destination, intermediate, afterOpaque, grab, hdr);
  // Without a grab the picture may now lie in another texture, and the transparent objects must go
  // on there; id 0 stands for no texture. RenderCameraDepthTextures and WantsSRGBWrite find the
  // target through this id.
  if (afterOpaque && !grab)
  {
    const RenderTexture* next = filters.GetTargetAfterOpaque(intermediate, false);
    camera.SetCurrentTargetTextureID(next != nullptr ? next->GetInstanceID() : 0);
  }
}

// Adds at most one entry. With noTag the material takes sub-shader 0; otherwise its own shader
// must carry the tag and the replacement must have a sub-shader with the same value. If the own
// value is 4 and the replacement's sub-shaders hold 7, 4 and 4, the first match, sub-shader 1, is
// chosen.
void AddReplacementEntry(int32_t tagId, Material* material, dynamic_array<ReplacementEntry>& entries, Shader& shader,
                         bool noTag, VisibleNode* node, float depth, int32_t materialIndex)
{
  if (material == nullptr)
    material = Material::GetDefault();
  if (material == nullptr)
    return;
  int32_t subShader = 0;
  if (!noTag)
  {
    const Shader* own = material->GetShader();
    const GlazeKit::IntShader* ownParsed = own != nullptr ? own->GetParsedForm() : nullptr;
    const GlazeKit::IntShader* replacement = shader.GetParsedForm();
    if (ownParsed == nullptr || replacement == nullptr)
      return;
    // The value may come from a fallback: its sub-shaders follow the shader's own.
    const int32_t value = ownParsed->GetTag(tagId, false);
    // -1 means the tag is not set, so the object is not drawn.
    if (value == -1)
      return;
    subShader = -1;
    for (int32_t i = 0; i < replacement->GetSubShaderCount(); ++i)
    {
      if (replacement->GetSubShader(i).GetTag(tagId) == value)
      {
        subShader = i;
        break;
      }
    }
    if (subShader < 0)
      return;
  }
  entries.push_back(ReplacementEntry{depth, subShader, material, node, &shader, materialIndex});
}

void SortAndDrawReplacementEntries(const Matrix4x4f& worldToCamera, dynamic_array<ReplacementEntry>& entries)
{
  // Groups by sub-shader, then puts the larger depth, which is nearer, first. Stability keeps the
  // material slots of one renderer, whose depths are equal, in slot order within a sub-shader.
  std::stable_sort(entries.begin(), entries.end(), [](const ReplacementEntry& a, const ReplacementEntry& b) {
    if (a.subShaderIndex != b.subShaderIndex)
      return a.subShaderIndex < b.subShaderIndex;
    return a.depth > b.depth;
  });
  if (!IsGfxDevice())
    return;
  GfxDevice& device = GetGfxDevice();
  device.SetViewMatrix(worldToCamera.GetPtr());
  for (const ReplacementEntry& entry : entries)
  {
    BaseRenderer* renderer = entry.visibleNode->renderer;
    const GlazeKit::IntShader* parsed = entry.shader->GetParsedForm();
    // Entries made without a tag took sub-shader 0 unchecked, so a shader with no sub-shaders is
    // caught here.
    if (renderer == nullptr || parsed == nullptr || entry.subShaderIndex >= parsed->GetSubShaderCount())
      continue;
    device.SetInverseScale(1.0f);
    const int32_t passCount = parsed->GetSubShader(entry.subShaderIndex).GetPassCount();
    for (int32_t pass = 0; pass < passCount; ++pass)
    {
      // Pairs the object's own material with the replacement shader's pass. A pass that yields no
      // channels is skipped and the next one is tried.
      const ChannelAssigns* channels = entry.material->SetPassWithShader(pass, entry.shader, entry.subShaderIndex);
      if (channels == nullptr)
        continue;
      SetDeviceWorldMatrixAndType(device, entry.visibleNode->transformInfo.worldMatrix,
                                  entry.visibleNode->transformInfo.transformType);
      renderer->Render(renderer->GetSubsetIndex(entry.materialIndex), *channels);
    }
  }
}

namespace
{
// Without a current camera the identity stands in, and ViewSpaceZ then gives the world z of the
// bounds' centre.
Matrix4x4f CurrentWorldToCamera()
{
  RenderManager* manager = GetRenderManagerPtr();
  Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
  return camera != nullptr ? camera->GetWorldToCameraMatrix() : Matrix4x4f::identity;
}

}

// Works on nodes directly, without records. Depth is the view-space z of the bounds' centre
// whichever way the camera sorts, and the slots of a node share it.
void RenderNodesWithReplacementShader(VisibleNodes& nodes, Shader& shader, const std::string& tag)
{
  const bool noTag = tag.empty();
  // -1 is only a placeholder: AddReplacementEntry does not read the tag when noTag is set.
  const int32_t tagId = noTag ? -1 : GlazeKit::GetTagID(tag);
  const Matrix4x4f worldToCamera = CurrentWorldToCamera();
  dynamic_array<ReplacementEntry> entries(kMemRenderer);
  entries.reserve(nodes.size());
  for (VisibleNode& node : nodes)
  {
    if (node.renderer == nullptr)
      continue;
    const float depth = ViewSpaceZ(worldToCamera, node);
    const int32_t count = node.renderer->GetMaterialCount();
    for (int32_t i = 0; i < count; ++i)
      AddReplacementEntry(tagId, ResolvedMaterial(*node.renderer, i), entries, shader, noTag, &node, depth, i);
  }
  SortAndDrawReplacementEntries(worldToCamera, entries);
}

// Does the same from records already built, with their sortDistance as depth. That value includes
// the sorting fudge and may be a negated squared distance, which serves because depth is only
// compared. The view matrix comes from the render manager's current camera, so that must be the
// camera the records were made for.
void RenderObjectsWithReplacementShader(const dynamic_array<RenderObjectData>& list, Shader& shader,
                                        const std::string& tag)
{
  const bool noTag = tag.empty();
  const int32_t tagId = noTag ? -1 : GlazeKit::GetTagID(tag);
  dynamic_array<ReplacementEntry> entries(kMemRenderer);
  entries.reserve(list.size());
  for (const RenderObjectData& record : list)
  {
    const BaseRenderer* renderer = record.visibleNode->renderer;
    if (renderer == nullptr)
      continue;
    // The material is looked up again from the renderer's slot, not taken from the record.
    AddReplacementEntry(tagId, ResolvedMaterial(*renderer, record.materialIndex), entries, shader, noTag,
                        record.visibleNode, record.sortDistance, record.materialIndex);
  }
  SortAndDrawReplacementEntries(CurrentWorldToCamera(), entries);
}

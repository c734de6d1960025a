/*
 * Runs a camera's filter chains and supplies the blits that filters draw with. Each frame Prepare
 * borrows the camera's temporaries, then DoRender runs the after-opaque stage and later the final
 * one, passing the picture from filter to filter and returning buffers to the pool. While a filter
 * function runs, gStage tells SetImageFilterRenderTarget which texture the stage started from and
 * where it ends. Textures are held as instance ids and looked up at each use, with 0 standing for
 * no texture or the screen.
 */
#include "Runtime/Camera/ImageFilters.h"
#include <algorithm>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  constexpr const char* kImageFiltersUnavailable =
    "can't use image filters (npot-RT are not supported or RT are disabled completely)";
  constexpr const char* kBlitCopyShaderName = "Internal-BlitCopy.shader";
  constexpr const char* kBlitCopyShaderMappedName = "Hidden/Internal-BlitCopy";
  constexpr float kBlitQuadDepth = 0.1f;

  // One chain runs at a time; a nested one (a filter rendering a camera)
  // saves and restores it. Textures by instance id: a filter may destroy
  // what it was handed.
  struct ImageFilterStageState
  {
    // True only around a filter's function, so target changes made elsewhere in a plain chain bind
    // no shared depth buffer.
    bool inImageFilter = false;
    int32_t stageSource = 0;
    int32_t stageDestination = 0;
  };
  ImageFilterStageState gStage;
  HiddenShaderMaterial gBlitCopyMaterial(kBlitCopyShaderName, kBlitCopyShaderMappedName);
  bool gUnavailableWarned = false;

  int32_t IndexOnGameObject(const Behaviour* component)
  {
    // A missing component or game object gives -1, which sorts ahead of indices from 0 up.
    const GameObject* gameObject = component != nullptr ? component->GetGameObjectPtr() : nullptr;
    return gameObject != nullptr ? gameObject->GetComponentIndex(component) : -1;
  }

  RenderTexture* FilterTexture(int32_t instanceID)
  {
    // Null for id 0, for an id that finds no object and for an object that is not a render
    // texture, so callers test the result instead of keeping a pointer.
    return instanceID != 0 ? dynamic_cast<RenderTexture*>(FindObjectById(instanceID)) : nullptr;
  }

  int32_t FilterTextureID(const RenderTexture* texture)
  {
    return texture != nullptr ? texture->GetInstanceID() : 0;
  }

  bool ImageFiltersAvailable()
  {
    // The temporaries are as large as the camera's view, which is seldom a power of two.
    return RenderTexture::IsEnabled() && GetGraphicsCaps().npot != 0;
  }

  bool FilterColorSpaceIsLinear()
  {
    return GetActiveColorSpace() == kLinearColorSpace;
  }

  void GiveBackToPool(int32_t instanceID)
  {
    RenderTexture* texture = FilterTexture(instanceID);
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    // An id of 0, a destroyed texture or a missing pool makes this a no-op, so callers need not
    // check first.
    if (texture != nullptr && pool != nullptr)
      pool->ReleaseTempBuffer(texture);
  }

  // A pooled LDR buffer for the rest of a chain that leaves HDR.
  int32_t LDRTemporary(bool linear)
  {
    RenderBufferManager* pool = GetRenderBufferManagerPtr();
    if (pool == nullptr || !IsGfxDevice())
      return 0;
    RenderTexture* texture = pool->GetTempBuffer(-1, -1, kDepthFormatNone, GetGfxDevice().GetDefaultRenderTextureFormat(),
                                                 false, false, linear ? kRTReadWriteSRGB : kRTReadWriteLinear);
    if (texture != nullptr)
      texture->FlipTexelHeight(true);
    return FilterTextureID(texture);
  }

  // Binds source as _MainTex; true when its picture is stored upside down.
  bool BindBlitSource(Texture* source, Material& material)
  {
    if (source == nullptr)
      return false;
    const FastPropertyName mainTex("_MainTex");
    // A material without _MainTex still draws; it just does not receive the source.
    if (material.HasProperty(mainTex))
      material.SetTexture(mainTex, source);
    return source->GetTexelSizeY() < 0.0f;
  }

  void DrawFullScreenQuad(GfxDevice& device, bool invertY)
  {
    const float vBottom = invertY ? 1.0f : 0.0f;
    const float vTop = invertY ? 0.0f : 1.0f;
    // Each row is x, y, u, v over the unit square. Inverting swaps only v, so the bottom-left
    // corner samples v = 1 instead of 0.
    const float corners[4][4] = {{0, 0, 0, vBottom}, {0, 1, 0, vTop}, {1, 1, 1, vTop}, {1, 0, 1, vBottom}};
    device.ImmediateBegin(kPrimitiveQuads);
    for (const float* corner : corners)
    {
      // Colour and texture coordinate come before the vertex because immediate mode attaches the
      // current values to each vertex as it is issued.
      device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
      device.ImmediateTexCoordAll(corner[2], corner[3], 0.0f);
      device.ImmediateVertex(corner[0], corner[1], kBlitQuadDepth);
    }
    device.ImmediateEnd();
  }
}

ImageFilters::~ImageFilters()
{
  ReleaseTemporaries();
}

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
  dynamic_array<ImageFilter>& list = filter.afterOpaque ? m_AfterOpaqueFilters : m_FinalFilters;
  const int32_t index = IndexOnGameObject(filter.component);
  size_t position = list.size();
  // Walks back from the end past larger component indices. With indices 1 and 3 in the list, a
  // filter at 2 stops after 1 and goes in between; one with an equal index goes behind the
  // existing record.
  while (position > 0 && IndexOnGameObject(list[position - 1].component) > index)
    --position;
  list.insert(list.begin() + position, filter);
}

void ImageFilters::RemoveImageFilter(const Behaviour* component, ImageFilterFunction renderFunc)
{
  const auto matches = [&](const ImageFilter& filter) { return filter.component == component && filter.renderFunc == renderFunc; };
  // Both lists are searched because the caller does not say which stage the filter was in. The
  // removal keeps the order of the remaining filters.
  for (dynamic_array<ImageFilter>* list : {&m_AfterOpaqueFilters, &m_FinalFilters})
    list->erase(std::remove_if(list->begin(), list->end(), matches), list->end());
}

RenderTexture* ImageFilters::GetFirstTemporary() const
{
  return FilterTexture(m_FirstTemporary);
}

RenderTexture* ImageFilters::GetSecondTemporary() const
{
  return FilterTexture(m_SecondTemporary);
}

RenderTexture* ImageFilters::GetCurrentTarget() const
{
  return FilterTexture(m_CurrentTarget);
}

void ImageFilters::ReleaseTemporaries()
{
  GiveBackToPool(m_FirstTemporary);
  // Guards against handing one buffer back twice when both ids name the same texture.
  if (m_SecondTemporary != m_FirstTemporary)
    GiveBackToPool(m_SecondTemporary);
  // Must run before the ids are zeroed. A current target that was one of the temporaries now
  // belongs to the pool again, while any other target is kept.
  if (m_CurrentTarget == m_FirstTemporary || m_CurrentTarget == m_SecondTemporary)
    m_CurrentTarget = 0;
  m_FirstTemporary = 0;
  m_SecondTemporary = 0;
}

void ImageFilters::Prepare(bool forceIntermediate, bool hdr)
{
  // A frame cut short before its final stage gives back here at the latest.
  ReleaseTemporaries();
  if (!HasFilters() && !forceIntermediate)
    return;
  if (!ImageFiltersAvailable())
  {
    // Prepare runs for each frame, so the error is logged once and not repeated.
    if (!gUnavailableWarned)
    {
      gUnavailableWarned = true;
      ErrorString(kImageFiltersUnavailable);
    }
    return;
  }
  const bool linear = FilterColorSpaceIsLinear();
  m_FirstTemporary = FilterTextureID(GetImageFilterTemporary(true, hdr, linear));
  bool hdrSecond = hdr;
  // One after-opaque filter that converts to LDR is enough to make the second temporary LDR, since
  // it holds that stage's result. An LDR camera stays LDR whatever the filters say.
  for (const ImageFilter& filter : m_AfterOpaqueFilters)
    hdrSecond = hdrSecond && !filter.transformsToLDR;
  m_SecondTemporary = FilterTextureID(GetImageFilterTemporary(false, hdrSecond, linear));
}

RenderTexture* ImageFilters::GetTargetAfterOpaque(bool forceIntermediate, bool grabMode) const
{
  // Apart from the empty-list case, this is the exact opposite of the test in DoRender that sends
  // the after-opaque stage to the second temporary. Change both together, or the final stage reads
  // a buffer the earlier stage did not write.
  if (m_AfterOpaqueFilters.empty() || (m_FinalFilters.empty() && !forceIntermediate) || (grabMode && !forceIntermediate))
    return GetFirstTemporary();
  return GetSecondTemporary();
}

void ImageFilters::DoRender(RenderTexture* destination, bool forceIntermediate, bool afterOpaqueStage, bool grabMode,
                            bool hdr)
{
  if (!ImageFiltersAvailable())
    return;
  const bool linear = FilterColorSpaceIsLinear();
  bool currentHdr = hdr;
  // Stays the answer of GetCurrentTarget if this stage turns out to draw nothing.
  m_CurrentTarget = FilterTextureID(GetGfxDevice().GetActiveRenderTexture());

  const dynamic_array<ImageFilter>& list = afterOpaqueStage ? m_AfterOpaqueFilters : m_FinalFilters;
  int32_t source = 0;
  int32_t stageDestination = FilterTextureID(destination);
  if (afterOpaqueStage)
  {
    source = m_FirstTemporary;
    // More work follows on this picture, so the result stays in the second temporary; otherwise
    // the stage writes straight to the caller's destination.
    if ((!m_FinalFilters.empty() && !grabMode) || forceIntermediate)
      stageDestination = m_SecondTemporary;
  }
  else
  {
    source = FilterTextureID(GetTargetAfterOpaque(forceIntermediate, grabMode));
  }

  // A chain run from inside another's filter hands its outer chain's state back.
  const ImageFilterStageState outer = gStage;
  // Fixed for the whole stage and not updated per filter: the source is what the stage started
  // from, even when a later filter reads an intermediate buffer.
  gStage.stageSource = source;
  gStage.stageDestination = stageDestination;
  // The buffer not being read, which the next filter but the last may draw into. 0 means one must
  // be borrowed first.
  int32_t spare = 0;

  // A filter may add or remove filters: the list is walked by index and
  // read again at each step.
  for (size_t i = 0; i < list.size(); ++i)
  {
    // A copy, because the function may change the list while this record's flags are still needed
    // after the call.
    const ImageFilter filter = list[i];
    int32_t target = stageDestination;
    // Every filter but the last writes to the spare. With three filters and source S, the first
    // draws S to a new T, the second T back to S, and the third S to the stage's destination.
    if (i + 1 < list.size())
    {
      if (filter.transformsToLDR && currentHdr)
      {
        // Cleared before the spare is chosen, so a buffer borrowed below is LDR as well.
        currentHdr = false;
        if (spare != 0)
        {
          const int32_t ldr = LDRTemporary(linear);
          GiveBackToPool(spare);
          // The replacement takes over the camera temporary's id, so the later release returns the
          // new buffer and not the one just given back.
          if (spare == m_FirstTemporary)
            m_FirstTemporary = ldr;
          if (spare == m_SecondTemporary)
            m_SecondTemporary = ldr;
          spare = ldr;
        }
      }
      if (spare == 0)
        spare = FilterTextureID(GetImageFilterTemporary(false, currentHdr, linear));
      target = spare;
    }

    const ImageFilterStageState stage = gStage;
    // The function may render another camera, whose chain overwrites gStage; the saved copy puts
    // this stage back afterwards.
    gStage.inImageFilter = true;
    if (filter.renderFunc != nullptr)
      filter.renderFunc(filter.component, FilterTexture(source), FilterTexture(target));
    gStage = stage;
    gStage.inImageFilter = false;

    // After the switch to LDR the HDR source must not return as the next spare, so it goes back
    // now. With a converting filter first of three, S is released, the second filter finds no
    // spare and borrows a new LDR buffer. A converting last filter does not clear currentHdr, so
    // its source is left to the cleanup below.
    if (filter.transformsToLDR && hdr && !currentHdr && source != 0)
    {
      GiveBackToPool(source);
      if (source == m_FirstTemporary)
        m_FirstTemporary = 0;
      if (source == m_SecondTemporary)
        m_SecondTemporary = 0;
      source = 0;
    }
    // A grabbed source was read flipped; as a pooled buffer it reads upright.
    if (RenderTexture* held = FilterTexture(source))
      held->FlipTexelHeight(true);
    // Swaps the roles: the buffer just written is read next, and the one just read becomes the
    // spare. After the last filter this leaves only buffers to clean up, as the result is in the
    // destination.
    const int32_t nextSource = spare;
    spare = source;
    source = nextSource;
  }

  bool copied = false;
  // With no final filter to move the picture out of the forced intermediate, a plain copy does it.
  if (!afterOpaqueStage && m_FinalFilters.empty() && forceIntermediate)
  {
    BlitCopy(FilterTexture(source), destination);
    copied = true;
  }
  // After the opaque stage this may be the second temporary, which then receives the remaining
  // drawing.
  if (!list.empty() || copied)
    m_CurrentTarget = stageDestination;

  // The camera's own temporaries must outlive the after-opaque stage, as the final stage reads one
  // of them. Only extra buffers are returned here, and the source != spare test keeps one from
  // going back twice.
  const auto isCameraTemporary = [this](int32_t id) { return id == m_FirstTemporary || id == m_SecondTemporary; };
  if (spare != 0 && !isCameraTemporary(spare))
    GiveBackToPool(spare);
  if (source != 0 && source != spare && !isCameraTemporary(source))
    GiveBackToPool(source);
  // Runs after the copy and the last filter, which still read from these buffers.
  if (!afterOpaqueStage)
    ReleaseTemporaries();

  gStage = outer;
  // SetImageFilterRenderTarget may have left sRGB writing on, which would affect whatever is drawn
  // next.
  GetGfxDevice().SetSRGBWrite(false);
}

RenderTexture* GetImageFilterTemporary(bool withDepth, bool hdr, bool linear)
{
  RenderBufferManager* pool = GetRenderBufferManagerPtr();
  if (pool == nullptr || !IsGfxDevice())
    return nullptr;
  GfxDevice& device = GetGfxDevice();
  // Only an LDR buffer in linear colour space is marked sRGB; HDR ones hold linear values as they
  // are.
  const int32_t format = hdr ? device.GetDefaultHDRRenderTextureFormat() : device.GetDefaultRenderTextureFormat();
  RenderTexture* texture = pool->GetTempBuffer(-1, -1, withDepth ? kDepthFormat24 : kDepthFormatNone, format, false,
                                               false, linear && !hdr ? kRTReadWriteSRGB : kRTReadWriteLinear);
  if (texture != nullptr)
    texture->FlipTexelHeight(true);
  return texture;
}

void SetImageFilterRenderTarget(RenderTexture* renderTexture, uint32_t flags)
{
  RenderTexture* stageSource = gStage.inImageFilter ? FilterTexture(gStage.stageSource) : nullptr;
  // Colour and depth buffers bound together must match in size, so a destination of another size
  // takes the plain path below, as do the screen and any intermediate target.
  if (renderTexture != nullptr && stageSource != nullptr && renderTexture->GetInstanceID() == gStage.stageDestination &&
      renderTexture->GetWidth() == stageSource->GetWidth() && renderTexture->GetHeight() == stageSource->GetHeight())
  {
    // The colour surface exists only once the texture is created, so this precedes fetching its
    // handle.
    if (!renderTexture->IsCreated())
      renderTexture->Create();
    RenderSurfaceHandle color = renderTexture->GetColorSurfaceHandle();
    RenderTexture::SetActiveBuffers(1, &color, stageSource->GetDepthSurfaceHandle(), renderTexture,
                                    renderTexture->GetWidth(), renderTexture->GetHeight(), -1, flags);
  }
  else
  {
    RenderTexture::SetActive(renderTexture, -1, flags);
  }
  // Encoding on write is needed only in linear colour space, for the screen or a texture flagged
  // sRGB. It is set after binding because it depends on the new target.
  if (IsGfxDevice())
    GetGfxDevice().SetSRGBWrite(FilterColorSpaceIsLinear() && (renderTexture == nullptr || renderTexture->GetSRGBReadWrite()));
}

void Blit(Texture* source, RenderTexture* destination, Material& material, int32_t pass, bool setRenderTarget)
{
  if (setRenderTarget)
    SetImageFilterRenderTarget(destination, 0);
  const bool invertY = BindBlitSource(source, material);
  if (!IsGfxDevice())
    return;
  GfxDevice& device = GetGfxDevice();
  const DeviceMVPMatrix saved(device);
  LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f, false);
  const int32_t passCount = material.GetPassCount();
  // For a material with three passes, -1 draws all of them in order and 0 to 2 draw one. Any other
  // number logs an error and draws nothing, though the target may already have changed.
  if (pass == -1)
  {
    for (int32_t p = 0; p < passCount; ++p)
    {
      if (material.SetPass(p) != nullptr)
        DrawFullScreenQuad(device, invertY);
    }
  }
  else if (pass >= 0 && pass < passCount)
  {
    if (material.SetPass(pass) != nullptr)
      DrawFullScreenQuad(device, invertY);
  }
  else
  {
    ErrorString("Invalid pass number for Graphics.Blit");
  }
}

void BlitMultiTap(Texture* source, RenderTexture* destination, Material& material, int32_t offsetCount,
                  const Vector2f* offsets)
{
  SetImageFilterRenderTarget(destination, 0);
  const bool invertY = BindBlitSource(source, material);
  if (!IsGfxDevice())
    return;
  // Zero taps still draw the quad for each pass, only without texture coordinates.
  if (offsets == nullptr || offsetCount < 0)
    offsetCount = 0;
  // Converts offsets from texels to texture coordinates: an offset of 2 on a source 256 wide moves
  // u by 2 / 256 = 0.0078125. A null or zero-width source gives 0 and so avoids the division.
  const float texelX = source != nullptr && source->GetGLWidth() > 0 ? 1.0f / float(source->GetGLWidth()) : 0.0f;
  const float texelY = source != nullptr && source->GetGLHeight() > 0 ? 1.0f / float(source->GetGLHeight()) : 0.0f;
  // Without offsets the shader still reads a defined value.
  const Vector2f first = offsetCount > 0 ? offsets[0] : Vector2f(0.0f, 0.0f);
  GfxDevice& device = GetGfxDevice();
  const DeviceMVPMatrix saved(device);
  LoadFullScreenOrthoMatrix(device, -1.0f, 100.0f, false);

  const float vBottom = invertY ? 1.0f : 0.0f;
  const float vTop = invertY ? 0.0f : 1.0f;
  const float corners[4][4] = {{0, 0, 0, vBottom}, {0, 1, 0, vTop}, {1, 1, 1, vTop}, {1, 0, 1, vBottom}};
  const FastPropertyName blurOffsets("_BlurOffsets");
  const int32_t passCount = material.GetPassCount();
  for (int32_t pass = 0; pass < passCount; ++pass)
  {
    // Set before SetPass so that the pass picks it up. The offset is passed in texels, not scaled
    // by the texel size.
    material.SetColor(blurOffsets, ColorRGBAf(first.x, first.y, 0.0f, invertY ? 1.0f : 0.0f));
    if (material.SetPass(pass) == nullptr)
      continue;
    device.ImmediateBegin(kPrimitiveQuads);
    for (const float* corner : corners)
    {
      for (int32_t k = 0; k < offsetCount; ++k)
      {
        // On a flipped source v runs the other way, so the offset is negated to keep each tap on
        // the same side of the picture.
        const float oy = invertY ? -offsets[k].y : offsets[k].y;
        device.ImmediateTexCoord(k, corner[2] + offsets[k].x * texelX, corner[3] + oy * texelY, 0.0f);
      }
      device.ImmediateVertex(corner[0], corner[1], kBlitQuadDepth);
    }
    device.ImmediateEnd();
  }
}

void BlitCopy(Texture* source, RenderTexture* destination)
{
  // Without the copy material nothing is drawn, but the destination is still bound, so later
  // drawing lands in the same target either way.
  if (Material* material = gBlitCopyMaterial.Get())
    Blit(source, destination, *material, -1, true);
  else
    SetImageFilterRenderTarget(destination, 0);
}

void ResetImageFilterStateForTests()
{
  gStage = ImageFilterStageState();
  gBlitCopyMaterial.Reset();
  gUnavailableWarned = false;
}

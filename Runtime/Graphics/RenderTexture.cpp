/*
 * Makes, binds and frees the device surfaces behind render textures. Create checks a texture's
 * stored description against the device, makes the surfaces, counts their memory and puts the
 * texture on a shared list; Release drops the surfaces but keeps description and list place, so
 * the next SetActive or GrabPixels can make them again. SetActive turns a texture into surface
 * handles and hands them to SetActiveBuffers, which sets the device's target. Description fields
 * must stay put while surfaces exist, since the memory count is taken back from the same fields.
 * InitializeClass connects the temporary pool and ReleaseAll to the engine's hooks, and
 * CleanupClass disconnects them.
 */
#include "Runtime/Graphics/RenderTexture.h"

#include <algorithm>
#include <cmath>
#include "External/glazekit/Library/PropertySheet.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/ScreenRect.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Sizes kColorBytes and bounds IsValidColorFormat, so a new format needs both this count and a
// table entry; the valid values are 0 to 10.
constexpr int32_t kRenderTextureFormatCount = 11;
constexpr int32_t kDepthFormatCount = 3;
constexpr int32_t kColorFormatDefault = 7;
constexpr int32_t kColorFormatDepth = 1;
constexpr int32_t kColorFormatShadowMap = 3;
// Bytes per pixel of each colour format and each depth format.
constexpr int32_t kColorBytes[kRenderTextureFormatCount] = {4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8};
// Indexed by depth format; entry 0 adds no bytes.
constexpr int32_t kDepthBytes[kDepthFormatCount] = {0, 2, 4};
// The most colour targets one bind takes.
constexpr int32_t kMaxColorTargets = 8;

// Creation flags of the colour surface.
constexpr uint32_t kSurfaceCubemap = 1;
constexpr uint32_t kSurfaceMipMap = 2;
constexpr uint32_t kSurfaceSRGB = 4;
// Of the depth surface: a shadow map's depth is compared when sampled.
constexpr uint32_t kSurfaceShadowMap = 8;

// Made on first use: nothing runs before entry.
IntrusiveList<RenderTexture>& RenderTextureList()
{
  static IntrusiveList<RenderTexture> list;
  return list;
}
// One part of IsEnabled, which also asks for a device and its render-to-texture support. Change it
// through SetEnabled, which frees the surfaces before switching off.
bool gRenderTexturesEnabled = true;

bool IsValidColorFormat(int32_t format)
{
  return format >= 0 && format < kRenderTextureFormatCount;
}

bool IsValidDepthFormat(int32_t format)
{
  return format >= 0 && format < kDepthFormatCount;
}

bool IsLinearColorSpace()
{
  return GetActiveColorSpace() == kLinearColorSpace;
}

bool CanGenerateMipMaps()
{
  return GetGraphicsCaps().hasAutoMipMapGeneration;
}

// True tells the calling setter to stop: the surfaces were made from the present fields, so
// changing a field now would make the description and the memory count disagree with them.
bool ReportIfCreated(const RenderTexture& texture, const char* message)
{
  if (!texture.IsCreated())
    return false;
  ErrorStringObject(message, texture.GetInstanceID());
  return true;
}

// The result is false in each case, which lets Create log and leave in one return statement.
bool RefuseCreate(const RenderTexture& texture, const char* message)
{
  ErrorStringObject(message, texture.GetInstanceID());
  return false;
}
}

RenderTextureCameraHooks& GetRenderTextureCameraHooks()
{
  // Constant initialisation puts the table in place before any constructor of a global runs. Its
  // entries start null, so callers test an entry before calling it.
  static constinit RenderTextureCameraHooks hooks = {};
  return hooks;
}

// The second texture id is made here and kept until destruction, so it stays the same however
// often the surfaces are released and made again. Without a device it stays unset, and the
// destructor then has nothing to free.
RenderTexture::RenderTexture(MemLabelId label, ObjectCreationMode mode)
  : Texture(label, mode), m_RenderTexturesNode(this)
{
  m_TextureSettings.m_WrapMode = TextureSettings::kWrapClamp;
  if (IsGfxDevice())
    m_SecondaryTexID = GetGfxDevice().CreateTextureID();
}

RenderTexture::~RenderTexture()
{
  // Surfaces go first, because the depth surface may have been made on the secondary id that is
  // freed below.
  Release();
  m_RenderTexturesNode.RemoveFromList();
  if (m_SecondaryTexID.IsValid() && IsGfxDevice())
    GetGfxDevice().FreeTextureID(m_SecondaryTexID);
}

void RenderTexture::Reset()
{
  Texture::Reset();
  m_TextureSettings.Reset();
  m_TextureSettings.m_WrapMode = TextureSettings::kWrapClamp;
}

namespace
{
// Takes a bare format so that the memory estimate can ask without having a texture. Both the
// format and the matching device ability are needed: format 1 on a device without native depth
// textures counts as an ordinary colour surface of 4 bytes per pixel.
bool IsNativeDepthOnlyFormat(int32_t colorFormat)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  return (colorFormat == kColorFormatDepth && caps.hasNativeDepthTexture) ||
         (colorFormat == kColorFormatShadowMap && caps.hasNativeShadowMap);
}
}

bool RenderTexture::IsDepthOnlyColorSurface() const
{
  return IsNativeDepthOnlyFormat(m_ColorFormat);
}

// For example, 256×256 with colour format 0 and depth format 2 has 65536 pixels: 262144 bytes of
// colour plus 262144 of depth, 524288 in all. Mip maps add 87381 to the colour part; a cube map
// makes that part 1572864 before mip maps. Depth is counted once, without faces or mips. Negative
// sides count as 0, and a format outside its table adds nothing.
int64_t EstimateRenderTextureMemory(int32_t width, int32_t height, int32_t colorFormat, int32_t depthFormat,
                                    bool cubemap, bool mipMaps)
{
  // Sides are ints, so width × height fits; the byte counts could not.
  const int64_t pixels = int64_t(std::max(width, 0)) * int64_t(std::max(height, 0));
  if (pixels > INT64_MAX / 64)
    return INT64_MAX;
  int64_t color = 0;
  if (!IsNativeDepthOnlyFormat(colorFormat) && IsValidColorFormat(colorFormat))
    color = pixels * kColorBytes[colorFormat];
  if (cubemap)
    color *= 6;
  if (mipMaps)
    color += color / 3;
  const int64_t depth = IsValidDepthFormat(depthFormat) ? pixels * kDepthBytes[depthFormat] : 0;
  return color + depth;
}

int64_t RenderTexture::GetMemoryEstimate() const
{
  return EstimateRenderTextureMemory(m_Width, m_Height, m_ColorFormat, m_DepthFormat, m_IsCubemap,
                                     m_MipMap && CanGenerateMipMaps());
}

size_t RenderTexture::GetRuntimeMemorySize() const
{
  return size_t(GetMemoryEstimate()) + sizeof(RenderTexture);
}

// The estimate is subtracted while the handles and the description are still those of Create;
// clearing the handles or changing the fields earlier would leave the frame statistics too high.
// Without a device the handles are merely forgotten.
void RenderTexture::DestroySurfaces()
{
  if (IsGfxDevice())
  {
    GfxDevice& device = GetGfxDevice();
    if (IsCreated())
      device.GetFrameStats().AddRenderTextureBytes(-GetMemoryEstimate());
    device.DestroyRenderSurface(m_ColorHandle);
    device.DestroyRenderSurface(m_DepthHandle);
  }
  m_ColorHandle = nullptr;
  m_DepthHandle = nullptr;
}

bool RenderTexture::Create()
{
  if (!IsEnabled())
    return false;
  // Old surfaces go before any check, so a refused call leaves the texture with none, and before
  // the size may be reduced below, so the amount subtracted matches the amount once added.
  DestroySurfaces();
  GfxDevice& device = GetGfxDevice();
  const GraphicsCaps& caps = GetGraphicsCaps();

  if (m_Width < 1 || m_Height < 1)
    return RefuseCreate(*this, "RenderTexture.Create failed: width & height must be larger than 0");
  if (m_IsCubemap && (!IsPowerOfTwoSize(m_Width) || m_Width != m_Height))
    return RefuseCreate(*this,
                        "RenderTexture.Create failed: cube maps must be power of two and width must match height");
  // Oversized textures are halved until the device accepts them, but just when both sides are
  // powers of two. If 4096 is the largest side accepted, 8192×2048 becomes 4096×1024. A side stops
  // at 4, so 8192×4 becomes 4096×4.
  if (!device.IsSizeWithinTextureLimit(m_Width, m_Height, m_ColorFormat, m_DepthFormat))
  {
    if (!IsPowerOfTwoSize(m_Width) || !IsPowerOfTwoSize(m_Height))
      return RefuseCreate(*this, "RenderTexture.Create failed: requested size is too large.");
    if (caps.maxRenderTextureSize < 4)
      return RefuseCreate(*this, "RenderTexture.Create failed: maxRenderTextureSize is too small");
    int32_t width = m_Width, height = m_Height;
    while (!device.IsSizeWithinTextureLimit(width, height, m_ColorFormat, m_DepthFormat))
    {
      const int32_t halfWidth = std::max(width / 2, 4), halfHeight = std::max(height / 2, 4);
      // A device that refuses even 4×4 would never let the halving end.
      if (halfWidth == width && halfHeight == height)
        return RefuseCreate(*this, "RenderTexture.Create failed: requested size is too large.");
      width = halfWidth;
      height = halfHeight;
    }
    // The reduced size replaces the requested one for good: the getters report it and later calls
    // to Create start from it.
    m_Width = width;
    m_Height = height;
  }
  // The range check must come first, since the format is the index into the capability array.
  if (!IsValidColorFormat(m_ColorFormat) || !caps.supportsRenderTextureFormat[m_ColorFormat])
    return RefuseCreate(*this, "RenderTexture.Create failed: format unsupported.");
  const bool powerOfTwo = IsPowerOfTwoSize(m_Width) && IsPowerOfTwoSize(m_Height);
  if (!powerOfTwo && caps.npot == 0)
    return RefuseCreate(*this, "RenderTexture.Create failed: non-power-of-two sizes not supported.");
  if (m_IsCubemap && (!caps.hasRenderToCubemap || !caps.hasCubemaps || IsDepthRenderTextureFormat(m_ColorFormat)))
    return RefuseCreate(*this, "RenderTexture.Create failed: cubemap not supported.");
  if (!IsValidDepthFormat(m_DepthFormat))
    return RefuseCreate(*this, "RenderTexture.Create failed: format unsupported.");

  TextureID colorID, depthID;
  // DestroySurfaces does not clear this flag, so a value from an earlier Create must be reset
  // before the ids are dealt out again.
  m_SecondaryTexIDUsed = false;
  // Shaders sample the texture through m_TexID, so that id goes to the surface holding the result:
  // depth for a natively rendered depth or shadow-map format, colour otherwise. In the second case
  // the depth surface gets the secondary id, and can be sampled too, if the texture is no cube
  // map, has a depth format and the device has native depth textures.
  if (IsDepthOnlyColorSurface())
  {
    depthID = m_TexID;
  }
  else
  {
    colorID = m_TexID;
    if (!m_IsCubemap && m_DepthFormat != kDepthFormatNone && caps.hasNativeDepthTexture)
    {
      depthID = m_SecondaryTexID;
      m_SecondaryTexIDUsed = true;
    }
  }

  uint32_t flags = 0;
  // A size that is not a power of two gets no mip maps, even on a device that accepts such sizes.
  if (m_MipMap && CanGenerateMipMaps() && powerOfTwo)
    flags |= kSurfaceMipMap;
  if (m_IsCubemap)
    flags |= kSurfaceCubemap;
  if (m_SRGB)
    flags |= kSurfaceSRGB;
  m_ColorHandle = device.CreateRenderColorSurface(colorID, m_Width, m_Height, m_ColorFormat, flags);
  m_DepthHandle = device.CreateRenderDepthSurface(depthID, m_Width, m_Height, m_DepthFormat,
                                                  m_ColorFormat == kColorFormatShadowMap ? kSurfaceShadowMap : 0);
  // One handle is enough to count as created, so code that needs the colour surface must test
  // m_ColorHandle itself, as GrabPixels does.
  if (!IsCreated())
  {
    m_SecondaryTexIDUsed = false;
    return RefuseCreate(*this, "RenderTexture.Create failed");
  }

  // Added after the size and formats are final; DestroySurfaces later subtracts the same estimate.
  device.GetFrameStats().AddRenderTextureBytes(GetMemoryEstimate());
  // Whatever holds surfaces is released with all the others, even a texture
  // made by code that never ran its post-load step.
  JoinRenderTextureList();
  if (m_TemporaryContents)
  {
    device.MarkSurfaceRendered(m_ColorHandle, 2, -4);
    device.MarkSurfaceRendered(m_DepthHandle, 2, -4);
  }
  SetStoredColorSpaceNoApply(m_SRGB ? 1 : 0);
  // Has to follow the choice of ids above, because m_SecondaryTexIDUsed decides whether the depth
  // id receives the settings as well.
  ApplySettings();
  UpdateTexelSize();
  return true;
}

// May be called repeatedly or before Create; without surfaces it just clears the flag. The texture
// stays on the list and keeps its description.
void RenderTexture::Release()
{
  if (IsGfxDevice() && GetGfxDevice().GetActiveRenderTexture() == this)
  {
    ErrorStringObject("Releasing render texture that is set to be RenderTexture.active!", GetInstanceID());
    // The device must not keep drawing into surfaces about to go: the
    // screen takes their place.
    SetActive(nullptr, -1, 0);
  }
  if (IsCreated())
    DestroySurfaces();
  m_SecondaryTexIDUsed = false;
}

void RenderTexture::DiscardContents()
{
  if (!IsCreated() || !IsGfxDevice())
    return;
  GetGfxDevice().DiscardSurfaceContents(m_ColorHandle);
  GetGfxDevice().DiscardSurfaceContents(m_DepthHandle);
}

void RenderTexture::SetWidth(int32_t width)
{
  if (ReportIfCreated(*this, "Resizing of render texture that is loaded not supported!"))
    return;
  m_Width = width;
  UpdateTexelSize();
}

void RenderTexture::SetHeight(int32_t height)
{
  if (ReportIfCreated(*this, "Resizing of render texture that is loaded not supported!"))
    return;
  m_Height = height;
  UpdateTexelSize();
}

void RenderTexture::SetDepthFormat(int32_t format)
{
  if (ReportIfCreated(*this, "Setting depth of render texture that is loaded not supported!"))
    return;
  m_DepthFormat = format;
}

void RenderTexture::SetColorFormat(int32_t format)
{
  if (ReportIfCreated(*this, "Changing format of render texture that is loaded not supported!"))
    return;
  // The placeholder is replaced by the device's concrete format at once, so later checks and
  // GetColorFormat see the real one. Without a device the placeholder itself is stored.
  if (format == kColorFormatDefault && IsGfxDevice())
    format = GetGfxDevice().GetDefaultRenderTextureFormat();
  m_ColorFormat = format;
  if (IsDepthRenderTextureFormat(format))
    m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetCubemap(bool cubemap)
{
  if (ReportIfCreated(*this, "Setting cubemap mode of render texture that is loaded not supported!"))
    return;
  m_IsCubemap = cubemap;
}

void RenderTexture::SetMipMap(bool mipMap)
{
  // The request is first cut down to what the device can do and then compared, so asking for the
  // mode already in force logs nothing, even while surfaces exist.
  mipMap = mipMap && CanGenerateMipMaps();
  if (mipMap == m_MipMap)
    return;
  if (ReportIfCreated(*this, "Setting mipmap mode of render texture that is loaded not supported!"))
    return;
  m_MipMap = mipMap;
}

void RenderTexture::SetSRGBReadWrite(bool srgb)
{
  if (ReportIfCreated(*this, "Changing srgb mode of render texture that is loaded not supported!"))
    return;
  // The result depends on the colour format at this moment and is not worked out again by
  // SetColorFormat, so set the format first. Without a device, -1 matches no valid format.
  const int32_t hdrFormat = IsGfxDevice() ? GetGfxDevice().GetDefaultHDRRenderTextureFormat() : -1;
  m_SRGB = srgb && IsLinearColorSpace() && m_ColorFormat != hdrFormat;
}

void RenderTexture::ApplySettings()
{
  // Anisotropic filtering is turned off as soon as depth is sampled, through either id. The stored
  // setting itself is overwritten, so it does not come back when the depth id falls out of use.
  if (IsDepthRenderTextureFormat(m_ColorFormat) || m_SecondaryTexIDUsed)
    m_TextureSettings.m_Aniso = 0;
  const int32_t colorSpace = GetActiveTextureColorSpace();
  m_TextureSettings.Apply(m_TexID, GetDimension(), m_MipMap, colorSpace);
  if (m_SecondaryTexIDUsed)
    m_TextureSettings.Apply(m_SecondaryTexID, GetDimension(), m_MipMap, colorSpace);
  NotifyMipBiasChanged();
}

void RenderTexture::UpdateTexelSize()
{
  SetUVScale(1.0f, 1.0f);
  // A zero side would divide by zero, so the previous texel size is kept. Otherwise both values
  // come out positive for positive sides, which also undoes an earlier FlipTexelHeight.
  if (m_Width != 0 && m_Height != 0)
  {
    m_TexelSizeX = 1.0f / float(m_Width);
    m_TexelSizeY = 1.0f / float(m_Height);
  }
}

void RenderTexture::FlipTexelHeight(bool flip)
{
  if (!IsGfxDevice() || GetGfxDevice().UsesOpenGLTextureCoords())
    return;
  // Taking the absolute value first makes repeated calls harmless: at height 256, true gives
  // +1/256 and false gives -1/256, whatever the sign was before.
  m_TexelSizeY = flip ? std::fabs(m_TexelSizeY) : -std::fabs(m_TexelSizeY);
}

void RenderTexture::GrabPixels(int32_t x, int32_t y, int32_t width, int32_t height)
{
  if (!IsCreated())
    Create();
  // Covers both a failed Create, whose result is not looked at, and a texture that has a depth
  // surface alone.
  if (m_ColorHandle == nullptr)
    return;
  ClipRectCornerToOrigin(x, y, width, height);
  GfxDevice& device = GetGfxDevice();
  // The copy is cut to the texture's size, not scaled: a 1920×1080 request into a 256×256 texture
  // copies 256×256 pixels.
  device.GrabIntoRenderTexture(m_ColorHandle, m_DepthHandle, x, y, std::min(m_Width, width),
                               std::min(m_Height, height));
  device.GetFrameStats().AddScreenGrab();
}

void RenderTexture::SetGlobalShaderProperty(const char* name)
{
  if (name != nullptr)
    SetGlobalShaderPropertyID(FastPropertyName(name).index);
}

void RenderTexture::SetGlobalShaderPropertyID(int32_t nameId)
{
  if (nameId == FastPropertyName::kUnset)
    return;
  if (GlazeKit::TexEnv* texEnv = GlazeKit::GetGlobalProperties().SetTexture(FastPropertyName(nameId), this))
    texEnv->ResetMatrix();
}

void RenderTexture::PostLoad(PostLoadMode mode)
{
  Texture::PostLoad(mode);
  m_Width = std::max(m_Width, 1);
  m_Height = std::max(m_Height, 1);
  const bool depthColor = IsDepthRenderTextureFormat(m_ColorFormat);
  if (depthColor)
    m_MipMap = false;
  // Must come before the power-of-two test, which would otherwise judge the old height. A cube map
  // stored as 512×256 becomes 512×512.
  if (m_IsCubemap)
    m_Height = m_Width;
  const bool powerOfTwo = IsPowerOfTwoSize(m_Width) && IsPowerOfTwoSize(m_Height);
  // Repeat wrapping is given up for sizes that are not powers of two; depth formats are clamped
  // whatever their stored wrap mode.
  if ((!powerOfTwo && m_TextureSettings.m_WrapMode == TextureSettings::kWrapRepeat) || depthColor)
    m_TextureSettings.m_WrapMode = TextureSettings::kWrapClamp;
  JoinRenderTextureList();
  UpdateTexelSize();
}

void RenderTexture::JoinRenderTextureList()
{
  // Both PostLoad and Create call this, so a texture already on the list must not be inserted a
  // second time.
  if (!m_RenderTexturesNode.IsInList())
    RenderTextureList().push_back(m_RenderTexturesNode);
}

// --- The active target -------------------------------------------------------------

RenderTexture* RenderTexture::GetActive()
{
  return IsGfxDevice() ? GetGfxDevice().GetActiveRenderTexture() : nullptr;
}

bool RenderTexture::SetActive(RenderTexture* texture, int32_t cubeFace, uint32_t flags)
{
  // While render textures are switched off, or when Create refuses, the call goes on with the
  // screen, so the caller still gets a valid target. Width and height are then 0, which does no
  // harm because the screen's viewport comes from the camera hook.
  if (texture != nullptr && (!IsEnabled() || (!texture->IsCreated() && !texture->Create())))
    texture = nullptr;
  RenderSurfaceHandle color = texture != nullptr ? texture->m_ColorHandle : nullptr;
  RenderSurfaceHandle depth = texture != nullptr ? texture->m_DepthHandle : nullptr;
  const int32_t width = texture != nullptr ? texture->m_Width : 0;
  const int32_t height = texture != nullptr ? texture->m_Height : 0;
  return SetActiveBuffers(1, &color, depth, texture, width, height, cubeFace, flags);
}

bool RenderTexture::SetActiveBuffers(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                     RenderTexture* texture, int32_t width, int32_t height, int32_t cubeFace,
                                     uint32_t flags)
{
  if (!IsGfxDevice())
    return false;
  GfxDevice& device = GetGfxDevice();
  RenderSurfaceHandle targets[kMaxColorTargets] = {};
  // Extra targets beyond eight are dropped, and unused slots stay null.
  count = std::clamp(count, 0, kMaxColorTargets);
  const bool enabled = IsEnabled();
  for (int32_t i = 0; i < count; ++i)
    targets[i] = enabled && colors != nullptr ? colors[i] : nullptr;
  if (!enabled)
    depth = nullptr;

  // Read before the new targets are set; afterwards the device would report the new ones and the
  // comparison below would find no change.
  const RenderSurfaceHandle previousColor = device.GetActiveRenderColorSurface(0);
  const RenderSurfaceHandle previousDepth = device.GetActiveRenderDepthSurface();
  // Bits 1 and 2 of the flags move down to bits 0 and 1, and bit 3 stays: 6 becomes 3, 8 stays 8,
  // and kFlagDontSetViewport, 1, becomes 0 and is dropped. The call is made even when the surfaces
  // are the same, because the cube face or the flags may differ.
  device.SetRenderTargetsWithFlags(count, targets, depth, cubeFace, ((flags >> 1) & 3) | (flags & 8));
  // Leaves the viewport and the active texture as they were. A null first colour target does not
  // take this exit, so binding the screen runs to the end and returns true; Release relies on that
  // to clear the active texture.
  if (targets[0] != nullptr && targets[0] == previousColor && depth == previousDepth)
    return false;

  device.SetActiveRenderTexture(texture);
  const bool hasTarget = targets[0] != nullptr || depth != nullptr;
  if ((flags & kFlagDontSetViewport) == 0)
  {
    int32_t window[4];
    const RenderTextureCameraHooks& hooks = GetRenderTextureCameraHooks();
    // A target gets the full size passed in. For the screen, the current camera's window is used,
    // and without a hook or camera the viewport stays unchanged.
    if (hasTarget)
      device.SetViewport(0, 0, width, height);
    else if (hooks.currentCameraWindow != nullptr && hooks.currentCameraWindow(device, window))
      device.SetViewport(window[0], window[1], window[2], window[3]);
  }
  // Matches the vertical direction of the device's texture coordinates; the screen is drawn
  // without the inversion.
  device.SetInvertProjectionMatrix(hasTarget && !device.UsesOpenGLTextureCoords());
  return true;
}

void RenderTexture::UpdateSRGBWriteForTarget(RenderTexture* texture)
{
  if (!IsGfxDevice())
    return;
  // Outside the linear colour space this turns sRGB writes off for textures and screen alike.
  GetGfxDevice().SetSRGBWrite(IsLinearColorSpace() && (texture == nullptr || texture->m_SRGB));
}

bool RenderTexture::IsEnabled()
{
  return IsGfxDevice() && GetGraphicsCaps().hasRenderToTexture && gRenderTexturesEnabled;
}

void RenderTexture::SetEnabled(bool enabled)
{
  // Switching on makes no surfaces; they come back when a texture is next bound or grabbed into.
  if (!enabled)
    ReleaseAll();
  gRenderTexturesEnabled = enabled;
}

void RenderTexture::ReleaseAll()
{
  // With the screen bound first, no texture in the loop is still the active one, so Release does
  // not log its error. Release leaves the list itself unchanged, which keeps the iteration valid.
  SetActive(nullptr, -1, 0);
  for (ListNode<RenderTexture>& node : RenderTextureList())
    node->Release();
}

void RenderTexture::InitializeClass()
{
  // The pool has to exist before the hooks below are filled, because they reach it through
  // GetRenderBufferManager.
  InitializeRenderBufferManager();
  GetPlayerLoopHooks().renderBufferGarbageCollect = [] { GetRenderBufferManager().GarbageCollect(); };
  GetPlayerLoopHooks().renderBufferCleanup = [] { GetRenderBufferManager().Cleanup(); };
  GetLevelLoadHooks().releaseRenderTextures = &ReleaseAll;
  // A resolution switch and a device reset release every render texture's
  // surfaces; they are made again when next bound.
  GetScreenGfxHooks().releaseRenderTextures = &ReleaseAll;
  GetScreenGfxHooks().releaseRenderTextureSurfaces = &ReleaseAll;
}

void RenderTexture::CleanupClass()
{
  GetPlayerLoopHooks().renderBufferGarbageCollect = nullptr;
  GetPlayerLoopHooks().renderBufferCleanup = nullptr;
  GetLevelLoadHooks().releaseRenderTextures = nullptr;
  GetScreenGfxHooks().releaseRenderTextures = nullptr;
  GetScreenGfxHooks().releaseRenderTextureSurfaces = nullptr;
  // Comes last, after the hooks are emptied, so that none of them can reach a pool that is gone.
  CleanupRenderBufferManager();
}

// --- Serialization -------------------------------------------------------------------

template<class TransferFunction>
void RenderTexture::Transfer(TransferFunction& transfer)
{
  // The order of the calls below and the alignment after the three bools form the stored layout,
  // shared by reading and writing; changing either breaks existing data.
  Super::Transfer(transfer);
  // Read into copies: a record with formats outside the tables changes nothing.
  int32_t width = m_Width, height = m_Height, depthFormat = m_DepthFormat, colorFormat = m_ColorFormat;
  bool cubemap = m_IsCubemap, mipMap = m_MipMap, srgb = m_SRGB;
  TextureSettings settings = m_TextureSettings;
  transfer.Transfer(width, "m_Width");
  transfer.Transfer(height, "m_Height");
  transfer.Transfer(depthFormat, "m_DepthFormat");
  transfer.Transfer(colorFormat, "m_ColorFormat");
  transfer.Transfer(cubemap, "m_IsCubemap");
  transfer.Transfer(mipMap, "m_MipMap");
  transfer.Transfer(srgb, "m_SRGB");
  transfer.Align();
  transfer.Transfer(settings, "m_TextureSettings");
  if constexpr (TransferFunction::IsReading())
  {
    // Checked before Release, so an unreadable record leaves existing surfaces in place. Sizes are
    // not checked here: PostLoad raises them to at least 1.
    if (!IsValidColorFormat(colorFormat) || !IsValidDepthFormat(depthFormat))
    {
      ErrorStringObject(FormatString("RenderTexture '%s' could not be read: its colour or depth format is unknown.",
                                     GetName()).c_str(),
                        GetInstanceID());
      return;
    }
    // The stored description replaces the one the surfaces were made from.
    Release();
    // Assigned directly, since the setters would alter the values, for example by dropping mip
    // maps or sRGB according to the current device or colour space. Release has to come first so
    // that the old size and formats are used to take the memory back.
    m_Width = width;
    m_Height = height;
    m_DepthFormat = depthFormat;
    m_ColorFormat = colorFormat;
    m_IsCubemap = cubemap;
    m_MipMap = mipMap;
    m_SRGB = srgb;
    m_TextureSettings = settings;
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(RenderTexture)

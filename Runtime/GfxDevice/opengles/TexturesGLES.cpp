// Textures, read-back and render textures of the OpenGL ES 1.x device. The
// upload-format table and decision are the ES 2.0 device's; render textures
// go through the OES framebuffer entry points. ES 1.x has no cube maps, 3D
// textures or depth textures: such uploads and surfaces are refused.
#include <algorithm>
#include <cmath>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles/StateCacheGLES.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"
// The macro has to be defined before glext.h is included: that header declares the extension entry
// points, such as the OES framebuffer calls used below, as callable functions only when it is set.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES/glext.h>

namespace
{
constexpr const char* kTexturesFileGLES = "Runtime/GfxDevice/opengles/TexturesGLES";
constexpr const char* kRenderTextureFileGLES = "Runtime/GfxDevice/opengles/RenderTextureGLES";
constexpr GLESLogSite kUploadSiteGLES = {kTexturesFileGLES, 289, 303};

// The highest GL level a texture of the maximum size may have: both
// logarithms rounded to single precision before the division.
int32_t TopLevel(int32_t maxTextureSize)
{
  // The clamp to 1 keeps zero and negative sizes away from the logarithm and gives level 0 for
  // them. The final cast truncates, so a size between two powers of two takes the lower level:
  // 1000 gives about 9.97 and so level 9.
  const float numerator = float(std::log(double(std::max(maxTextureSize, 1))));
  const float denominator = float(std::log(2.0));
  return int32_t(numerator / denominator);
}
}

// --- Textures ----------------------------------------------------------------------

void GfxDeviceGLES::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize,
                                    int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t,
                                    int32_t skipMipLevels, int32_t, int32_t)
{
  if (dim != kTexDim2D)
  {
    LogMessageString(FormatString("Incorrect texture dimension! (dimension = %d)", int32_t(dim)), 0, kTexturesFileGLES,
                     187, kLogModeError);
    return;
  }
  if (data == nullptr || width < 1 || height < 1 || mipCount < 1)
    return;
  const GLESUploadFormat upload = ChooseUploadFormatGLES(format);
  // PrepareLevelGLES gets the full decision, as it has the conversion to do. What it returns for a
  // decompressed level goes to GL as ordinary pixels, so the format used for the upload call keeps
  // the GL format but has both flags cleared.
  const GLESUploadFormat levelFormat = upload.decompress ? GLESUploadFormat{upload.format, false, false} : upload;
  SetTexture(0, texture, kTexDim2D);
  // The rows in the data follow each other without padding. With GL's default alignment of 4, a
  // level 3 pixels wide in a 3-byte format would be read as 12 bytes per row instead of 9, and
  // every row after the first would be shifted.
  GLES_CALL(glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
  // Clamped at both ends so that at least the smallest level is left to upload: with 3 levels and
  // a skip of 5, base is 2. A negative skip counts as 0.
  const int32_t base = std::min(mipCount - 1, std::max(skipMipLevels, 0));
  const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
  const int32_t top = TopLevel(maxSize);
  std::vector<uint8_t> buffer;
  int64_t offset = 0;
  int32_t glLevel = 0;
  int32_t w = width, h = height;
  // Levels that are not uploaded are still walked, because the next level's offset is known only
  // by adding up the sizes before it. A level above the size limit is passed over without raising
  // glLevel: for a 4096 texture on a device limited to 2048, the second level becomes GL level 0.
  for (int32_t level = 0; level < mipCount; ++level)
  {
    const int64_t size = CalculateImageSize(w, h, format);
    // The level's bytes must lie inside what the caller handed over.
    if (size <= 0 || offset + size > int64_t(std::max(dataSize, 0)))
      break;
    // Levels are numbered from the first one uploaded, so GL level 0 always exists.
    if (level >= base && w <= maxSize && h <= maxSize && glLevel <= top)
    {
      const uint8_t* pixels = PrepareLevelGLES(upload, format, data + offset, w, h, buffer);
      if (!UploadLevelGLES(GL_TEXTURE_2D, glLevel, levelFormat, w, h, pixels, &kUploadSiteGLES))
        break;
      ++glLevel;
    }
    offset += size;
    // Each side stops at 1 while the other goes on halving, as GL expects of a mip chain: 8x2 is
    // followed by 4x1, 2x1 and 1x1.
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
}

void GfxDeviceGLES::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t mipLevel,
                                           int32_t x, int32_t y, int32_t width, int32_t height, int32_t format, int32_t)
{
  // Refused data returns before unit 0 is rebound, so a rejected call changes no GL state.
  if (!IsSubImageUploadableGLES(data, dataSize, width, height, format))
    return;
  SetTexture(0, texture, kTexDim2D);
  UploadSubImageGLES(data, mipLevel, x, y, width, height, format);
}

void GfxDeviceGLES::UploadTextureCube(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                      int32_t)
{
  LogMessage("Cube textures are not supported by OpenGLES!", 0, kGLESDeviceFile, 1725, kLogModeError);
}

void GfxDeviceGLES::UploadTexture3D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                    uint32_t)
{
  LogMessage("3D textures are not supported by OpenGLES!", 0, kGLESDeviceFile, 1730, kLogModeError);
}

void GfxDeviceGLES::DeleteTexture(TextureID texture)
{
  if (!texture.IsValid())
    return;
  const GLuint name = GLuint(texture.m_ID);
  GLES_CALL(glDeleteTextures)(1, &name);
  // GL unbinds a deleted texture (and ends up sampling nothing on its
  // units): the records must not think it is still there.
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES; ++unit)
    if (m_Units[unit].texture == texture.m_ID)
      ResetUnit(unit);
}

// --- Render surfaces ------------------------------------------------------------------

uint32_t GfxDeviceGLES::EnsureFramebuffer()
{
  // One framebuffer object serves all render surfaces. It is made on first use, and
  // SetRenderTargetsGLES exchanges its attachments. Without render-to-texture support the result
  // stays 0, which is GL's name for the default framebuffer.
  if (m_Framebuffer == 0 && GetGraphicsCaps().hasRenderToTexture)
    GLES_CALL(glGenFramebuffersOES)(1, &m_Framebuffer);
  return m_Framebuffer;
}

RenderSurfaceHandle GfxDeviceGLES::CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height,
                                                            int32_t format, uint32_t createFlags)
{
  // The range test on format must stay ahead of the array lookup it guards. In createFlags, bit 1
  // asks for a cube map and is refused, while bit 2 asks for a mip chain and is read again when
  // the target is left.
  const GraphicsCaps& caps = GetGraphicsCaps();
  // ES 1.x has no cube-map target to render into.
  if (!caps.hasRenderToTexture || format < 0 || format >= kCapsRenderTextureFormatCount ||
      !caps.supportsRenderTextureFormat[format] || width < 1 || height < 1 || (createFlags & 1) != 0)
    return nullptr;
  EnsureFramebuffer();
  RenderColorSurfaceGLES* surface = BRIMO_NEW(RenderColorSurfaceGLES, kMemRenderer)();
  surface->textureID = texture.m_ID;
  surface->width = width;
  surface->height = height;
  surface->format = format;
  surface->flags = createFlags;
  // A depth format or a missing texture yields the record alone: it has a size and flags, but no
  // GL storage is allocated for it.
  if (IsDepthRenderTextureFormat(format) || !texture.IsValid())
    return surface;
  GLenum glFormat = GL_RGBA, type = GL_UNSIGNED_BYTE;
  GetRenderTextureGLFormatGLES(format, glFormat, type);
  SetTexture(0, texture, kTexDim2D);
  // GL's default minifying filter needs a complete mip chain. A texture that has level 0 alone
  // would count as incomplete under it and could not be sampled, so the filter is set along with
  // the storage.
  SetClampedFilteringGLES(GL_NEAREST);
  GLES_CALL(glTexImage2D)(GL_TEXTURE_2D, 0, GLint(glFormat), width, height, 0, glFormat, type, nullptr);
  // This allocates the smaller levels from the still undefined level 0. Their real contents come
  // from SetRenderTargetsGLES, which generates them again once drawing moves to another target.
  if ((createFlags & 2) != 0)
    GLES_CALL(glGenerateMipmapOES)(GL_TEXTURE_2D);
  return surface;
}

RenderSurfaceHandle GfxDeviceGLES::CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height,
                                                            int32_t depthFormat, uint32_t)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (!caps.hasRenderToTexture || width < 1 || height < 1)
    return nullptr;
  EnsureFramebuffer();
  RenderDepthSurfaceGLES* surface = BRIMO_NEW(RenderDepthSurfaceGLES, kMemRenderer)();
  surface->textureID = texture.m_ID;
  surface->width = width;
  surface->height = height;
  surface->depthFormat = depthFormat;
  // ES 1.x cannot hold a depth texture: a surface asked for one gets a
  // renderbuffer instead (attached in its place), and its texture stays empty.
  if (depthFormat == kDepthFormatNone)
    return surface;
  // Each depth format other than kDepthFormat16 gets 24 bits where the device has them and falls
  // back to 16 bits otherwise, without telling the caller.
  const GLenum storage =
    depthFormat != kDepthFormat16 && caps.gles20.has24BitDepth ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16_OES;
  GLES_CALL(glGenRenderbuffersOES)(1, &surface->renderbuffer);
  GLES_CALL(glBindRenderbufferOES)(GL_RENDERBUFFER_OES, surface->renderbuffer);
  GLES_CALL(glRenderbufferStorageOES)(GL_RENDERBUFFER_OES, storage, width, height);
  return surface;
}

void GfxDeviceGLES::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
  if (handle == nullptr)
    return;
  RenderSurfaceGLES* surface = static_cast<RenderSurfaceGLES*>(handle);
  if (surface->textureID != 0)
    DeleteTexture(TextureID(surface->textureID));
  if (handle == m_CurrentColor || handle == m_CurrentDepthSurface)
  {
    LogMessage("RenderTexture warning: Destroying active render texture. Switching to main context.", 0,
               kRenderTextureFileGLES, 383, kLogModeError);
    // The switch has to come before the record is freed: m_CurrentColor or m_CurrentDepthSurface
    // still points to it, and SetRenderTargetsGLES reads the flags and texture of the colour
    // surface it leaves.
    SetRenderTargetsGLES(nullptr, nullptr, -1);
  }
  if (surface->renderbuffer != 0)
    GLES_CALL(glDeleteRenderbuffersOES)(1, &surface->renderbuffer);
  // The record must be deleted as the type it was allocated as, and the handle does not carry that
  // type. The colour flag in the common base tells the two apart.
  if (surface->color)
    BRIMO_DELETE(static_cast<RenderColorSurfaceGLES*>(surface), kMemRenderer);
  else
    BRIMO_DELETE(static_cast<RenderDepthSurfaceGLES*>(surface), kMemRenderer);
  // Only the caller's own handle is cleared. Other copies of it now point to freed memory and must
  // not be used.
  handle = nullptr;
  InvalidateState();
}

// Returns true when the targets were switched and false when all three arguments match the current
// ones, in which case no GL call is made. Both surfaces are needed to render off screen: if either
// is null, drawing goes to the back buffer and both current pointers become null.
bool GfxDeviceGLES::SetRenderTargetsGLES(RenderColorSurfaceGLES* color, RenderDepthSurfaceGLES* depth, int32_t face)
{
  if (color == m_CurrentColor && depth == m_CurrentDepthSurface && face == m_CurrentFace)
    return false;
  // A negative value means that no back-buffer framebuffer has been recorded. It becomes 0, the
  // default framebuffer, before the cast to an unsigned name further down.
  if (m_BackBufferFramebuffer < 0)
    m_BackBufferFramebuffer = 0;
  if (color != nullptr && depth != nullptr)
  {
    GLES_CALL(glBindFramebufferOES)(GL_FRAMEBUFFER_OES, EnsureFramebuffer());
    // Only a colour surface is attached by its texture, at level 0. A depth surface goes by its
    // renderbuffer even when it carries a texture ID. A renderbuffer name of 0 detaches whatever
    // the shared framebuffer still held from the target before.
    auto attach = [](GLenum attachment, const RenderSurfaceGLES& surface) {
      if (surface.textureID != 0 && surface.color)
        GLES_CALL(glFramebufferTexture2DOES)(GL_FRAMEBUFFER_OES, attachment, GL_TEXTURE_2D, GLuint(surface.textureID), 0);
      else
        GLES_CALL(glFramebufferRenderbufferOES)(GL_FRAMEBUFFER_OES, attachment, GL_RENDERBUFFER_OES,
                                                surface.renderbuffer);
    };
    attach(GL_COLOR_ATTACHMENT0_OES, *color);
    attach(GL_DEPTH_ATTACHMENT_OES, *depth);
  }
  else
  {
    GLES_CALL(glBindFramebufferOES)(GL_FRAMEBUFFER_OES, GLuint(m_BackBufferFramebuffer));
    color = nullptr;
    depth = nullptr;
  }
  // The target being left gets its mip chain rebuilt from the level 0 just drawn. This must run
  // before m_CurrentColor is overwritten, and it leaves that texture bound on unit 0.
  if (m_CurrentColor != nullptr && (m_CurrentColor->flags & 2) != 0 && m_CurrentColor->textureID != 0)
  {
    SetTexture(0, TextureID(m_CurrentColor->textureID), kTexDim2D);
    GLES_CALL(glGenerateMipmapOES)(GL_TEXTURE_2D);
  }
  m_CurrentColor = color;
  m_CurrentDepthSurface = depth;
  m_CurrentFace = face;
  return true;
}

bool GfxDeviceGLES::SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t face)
{
  // Only the first colour surface is used, whatever count says. A count of 0 or a null array means
  // no colour surface, which leads to the back buffer.
  RenderColorSurfaceGLES* color =
    count > 0 && colors != nullptr ? static_cast<RenderColorSurfaceGLES*>(colors[0]) : nullptr;
  const bool changed = SetRenderTargetsGLES(color, static_cast<RenderDepthSurfaceGLES*>(depth), face);
  // A depth-only target masks colour writes: the blend state is sent again.
  if (changed)
    m_CurrentBlend = nullptr;
  return changed;
}

RenderSurfaceHandle GfxDeviceGLES::GetActiveRenderColorSurface(int32_t index)
{
  return index == 0 ? m_CurrentColor : nullptr;
}

RenderSurfaceHandle GfxDeviceGLES::GetActiveRenderDepthSurface()
{
  return m_CurrentDepthSurface;
}

int32_t GfxDeviceGLES::GetDefaultRenderTextureFormat() const
{
  int32_t format = 0;
  if (m_CurrentColor != nullptr)
    format = m_CurrentColor->format;
  else
  {
    // With no colour surface set, the back buffer decides. If a renderbuffer is bound, its
    // internal format is translated to the same codes that GetRenderTextureGLFormatGLES takes, so
    // GL_RGB565_OES gives 4; otherwise the channel bits are asked.
    GLint renderbuffer = 0;
    GLES_CALL(glGetIntegerv)(GL_RENDERBUFFER_BINDING_OES, &renderbuffer);
    if (renderbuffer != 0)
    {
      GLint internal = 0;
      GLES_CALL(glGetRenderbufferParameterivOES)(GL_RENDERBUFFER_OES, GL_RENDERBUFFER_INTERNAL_FORMAT_OES, &internal);
      format = internal == GL_RGBA4_OES ? 5 : internal == GL_RGB5_A1_OES ? 6 : internal == GL_RGB565_OES ? 4 : 0;
    }
    else
      format = BackBufferFormatFromChannelBitsGLES();
  }
  // The range is tested before the lookup, and a format the device cannot render to is replaced by
  // 0.
  return format >= 0 && format < kCapsRenderTextureFormatCount && GetGraphicsCaps().supportsRenderTextureFormat[format]
           ? format
           : 0;
}

int32_t GfxDeviceGLES::GetDefaultHDRRenderTextureFormat() const
{
  return GetDefaultRenderTextureFormat();
}

// --- Read-back -----------------------------------------------------------------------------

bool GfxDeviceGLES::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                                  int32_t destX, int32_t destY)
{
  int32_t targetWidth = 0, targetHeight = 0;
  GetTargetSize(targetWidth, targetHeight);
  return ReadbackImageGLES(image, left, bottom, width, height, destX, destY, targetWidth, targetHeight);
}

void GfxDeviceGLES::GrabIntoRenderTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle, int32_t x, int32_t y,
                                          int32_t width, int32_t height)
{
  // The depth handle is ignored. The destination texture is bound to unit 0 before the shared
  // helper receives the surface and the rectangle.
  RenderColorSurfaceGLES* color = static_cast<RenderColorSurfaceGLES*>(colorHandle);
  if (color == nullptr || width < 1 || height < 1)
    return;
  EnsureFramebuffer();
  SetTexture(0, TextureID(color->textureID), kTexDim2D);
  GrabIntoBoundTextureGLES(*color, x, y, width, height, GLESLogSite{kRenderTextureFileGLES, 450, 450});
}

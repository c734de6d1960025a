// The OpenGL device's render textures: colour and depth surfaces, the one
// framebuffer object they are attached to, the stored render-target state,
// mip regeneration when a mip-mapped target is left, and copies of the
// current target into a render texture. Texture binds go through SetTexture
// so the unit caches stay true.
#include "Runtime/GfxDevice/opengl/RenderTextureGL.h"
#include <algorithm>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGLInternal.h"
#include "Runtime/Graphics/TextureFormat.h"

using namespace GfxDeviceGLDetail;

namespace
{
// Surfaces are created as RenderSurfaceGL records that own a texture name, a renderbuffer or
// neither, and travel as opaque handles. SetRenderTargets compares the wanted set with m_Targets,
// attaches the surfaces to the shared framebuffer or goes back to framebuffer 0, rebuilds the mips
// of the colour target it leaves, and only then stores the new set. That stored set answers the
// getters and tells DestroyRenderSurface whether a surface must be unbound first. The framebuffer
// is made on first use and belongs to one context, so it has to be released together with that
// context.
const char kRenderTextureGLSource[] = "Runtime/GfxDevice/opengl/RenderTextureGL";

RenderSurfaceGL* AsGL(RenderSurfaceHandle handle)
{
  // An unchecked downcast: the handle must come from this device's create methods. Null stays
  // null.
  return static_cast<RenderSurfaceGL*>(handle);
}

// How a colour render-texture format goes to OpenGL.
struct ColorFormatGL
{
  // The first value is the storage OpenGL allocates, the other two describe pixels in client
  // memory. No pixels are passed at creation, yet glTexImage2D still rejects a format and type
  // that do not fit each other, such as GL_BGRA with 5_6_5.
  GLenum internal, format, type;
};

constexpr int32_t kFormatARGB32 = 0;
constexpr int32_t kFormatARGBHalf = 2;
constexpr int32_t kFormatDefault = 7;

// Null for the formats this device cannot render into.
const ColorFormatGL* FindColorFormat(int32_t format, bool srgb)
{
  // The srgb request only matters for ARGB32 and the default format; the other rows ignore it.
  static const ColorFormatGL kARGB32{GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE};
  static const ColorFormatGL kARGB32SRGB{GL_SRGB8_ALPHA8_EXT, GL_BGRA, GL_UNSIGNED_BYTE};
  static const ColorFormatGL kARGBHalf{GL_RGBA16F_ARB, GL_BGRA, GL_HALF_FLOAT_ARB};
  static const ColorFormatGL kRGB565{GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
  static const ColorFormatGL kARGB4444{GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4};
  static const ColorFormatGL kARGB1555{GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1};
  switch (format)
  {
  case kFormatARGB32:
  case kFormatDefault:  // this device's default is ARGB32
    return srgb ? &kARGB32SRGB : &kARGB32;
  case kFormatARGBHalf:
    return &kARGBHalf;
  case 4:
    return &kRGB565;
  case 5:
    return &kARGB4444;
  case 6:
    return &kARGB1555;
  default:
    return nullptr;
  }
}

GLenum TextureTarget(const RenderSurfaceGL& surface)
{
  return surface.IsCubeMap() ? GL_TEXTURE_CUBE_MAP_ARB : GL_TEXTURE_2D;
}

// Must agree with TextureTarget: SetTexture binds by this dimension, and the mip generation that
// follows works on whatever is bound to that target.
TextureDimension TextureDim(const RenderSurfaceGL& surface)
{
  return surface.IsCubeMap() ? kTexDimCUBE : kTexDim2D;
}

// Leaves the new renderbuffer bound. The caller stores the name in a record, and
// DestroyRenderSurface deletes it from there.
GLuint MakeRenderbuffer(GLenum internal, int32_t width, int32_t height)
{
  GLuint name = 0;
  gGLExt.glGenRenderbuffersEXT(1, &name);
  gGLExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, name);
  gGLExt.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, internal, width, height);
  return name;
}

// The record belongs to whoever holds the handle until DestroyRenderSurface frees it with the same
// memory label. The renderbuffer and face keep their defaults of 0.
RenderSurfaceGL* NewRecord(TextureID texture, int32_t width, int32_t height, bool color, int32_t format,
                           uint32_t flags)
{
  RenderSurfaceGL* record = BRIMO_NEW(RenderSurfaceGL, kMemRenderer)();
  record->textureID = texture;
  record->width = width;
  record->height = height;
  record->color = color;
  record->format = format;
  record->flags = flags;
  return record;
}

// Attaches a colour surface at slot i; false when it has nothing to attach.
bool AttachColor(int32_t slot, RenderSurfaceGL* surface, int32_t face)
{
  // Attachment points are consecutive, so slot 2 is GL_COLOR_ATTACHMENT0_EXT + 2.
  const GLenum attachment = GL_COLOR_ATTACHMENT0_EXT + GLenum(slot);
  if (surface != nullptr && surface->textureID.IsValid())
  {
    // A face outside the cube (scripts pass any number) draws into the first.
    if (surface->IsCubeMap())
      surface->face = face >= 0 && face < 6 ? face : 0;
    // The cube face targets are consecutive too: face 3 is POSITIVE_X + 3. The face is kept in the
    // record because a later grab needs it after the target has changed.
    const GLenum target =
      surface->IsCubeMap() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + GLenum(surface->face) : GL_TEXTURE_2D;
    gGLExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, target, GLuint(surface->textureID.m_ID), 0);
    return true;
  }
  if (surface != nullptr && surface->renderbuffer != 0)
  {
    gGLExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, surface->renderbuffer);
    return true;
  }
  // Attaching name 0 detaches whatever the slot held. The caller turns the false result into
  // GL_NONE for this draw buffer.
  gGLExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_2D, 0, 0);
  return false;
}

void AttachDepth(const RenderSurfaceGL& depth)
{
  // Only a 24-bit depth surface on a device with packed depth-stencil carries stencil bits. This
  // must match the choice of GL_DEPTH24_STENCIL8_EXT in CreateRenderDepthSurface.
  const bool withStencil = GetGraphicsCaps().hasStencilInDepthTexture && depth.format == kDepthFormat24;
  // Both points are written on each bind, since the framebuffer is reused: a stencil left from an
  // earlier depth surface would otherwise stay attached. A surface with neither texture nor
  // renderbuffer passes name 0, which detaches the depth as well.
  for (GLenum attachment : {GLenum(GL_DEPTH_ATTACHMENT_EXT), GLenum(GL_STENCIL_ATTACHMENT_EXT)})
  {
    if (attachment == GL_STENCIL_ATTACHMENT_EXT && !withStencil)
      gGLExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, 0);
    else if (depth.textureID.IsValid())
      gGLExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, attachment, GL_TEXTURE_2D, GLuint(depth.textureID.m_ID), 0);
    else
      gGLExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, attachment, GL_RENDERBUFFER_EXT, depth.renderbuffer);
  }
}
}

RenderSurfaceHandle GfxDeviceGL::CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height,
                                                          int32_t format, uint32_t createFlags)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  // The range test on format has to come before it indexes the caps table. Everything is refused
  // before a record is allocated, so a null result leaves nothing to free.
  if (!caps.hasRenderToTexture || format < 0 || format >= kCapsRenderTextureFormatCount ||
      !caps.supportsRenderTextureFormat[format] || width <= 0 || height <= 0)
    return nullptr;
  if (IsDepthRenderTextureFormat(format))
  {
    // The depth goes to the depth surface; drivers that will not complete a
    // framebuffer without a colour buffer get one that is never written.
    RenderSurfaceGL* record = NewRecord(texture, width, height, true, format, createFlags);
    // With the name cleared, AttachColor takes the renderbuffer or detaches the slot, and
    // destroying this surface does not delete the texture.
    record->textureID = TextureID();
    if (caps.gl.forceColorBufferWithDepthFBO)
      record->renderbuffer = MakeRenderbuffer(GL_RGBA8, width, height);
    return record;
  }
  const ColorFormatGL* gl = FindColorFormat(format, (createFlags & RenderSurfaceGL::kSRGB) != 0);
  if (gl == nullptr)
    return nullptr;
  RenderSurfaceGL* record = NewRecord(texture, width, height, true, format, createFlags);
  if (!texture.IsValid())
  {
    // Nothing samples it: storage to draw into is all it needs.
    record->renderbuffer = MakeRenderbuffer(gl->internal, width, height);
    return record;
  }
  SetTexture(0, texture, TextureDim(*record));
  if (record->IsCubeMap())
  {
    for (GLenum face = 0; face < 6; ++face)
      gGL.glTexImage2D(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face, 0, GLint(gl->internal), width, height, 0,
                       gl->format, gl->type, nullptr);
  }
  else
    gGL.glTexImage2D(GL_TEXTURE_2D, 0, GLint(gl->internal), width, height, 0, gl->format, gl->type, nullptr);
  // A mip-mapped target needs its whole chain before it can be sampled.
  if (record->HasMipMaps())
    gGLExt.glGenerateMipmapEXT(TextureTarget(*record));
  return record;
}

RenderSurfaceHandle GfxDeviceGL::CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height,
                                                          int32_t depthFormat, uint32_t)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (!caps.hasRenderToTexture || depthFormat < kDepthFormatNone || depthFormat > kDepthFormat24 || width <= 0 ||
      height <= 0)
    return nullptr;
  GLenum internal = depthFormat == kDepthFormat16 ? GL_DEPTH_COMPONENT16 : GL_DEPTH_COMPONENT24;
  GLenum format = GL_DEPTH_COMPONENT, type = GL_UNSIGNED_INT;
  // Packed storage needs the matching depth-stencil format and type; plain GL_DEPTH_COMPONENT
  // pixels would be an error for it.
  if (caps.hasStencilInDepthTexture && depthFormat == kDepthFormat24)
  {
    internal = GL_DEPTH24_STENCIL8_EXT;
    format = GL_DEPTH_STENCIL_EXT;
    type = GL_UNSIGNED_INT_24_8_EXT;
  }
  // Marked as not colour, so IsCubeMap and HasMipMaps are false for it, and format holds a depth
  // format rather than a render-texture format.
  RenderSurfaceGL* record = NewRecord(texture, width, height, false, depthFormat, 0);
  if (texture.IsValid())
  {
    SetTexture(0, texture, kTexDim2D);
    gGL.glTexImage2D(GL_TEXTURE_2D, 0, GLint(internal), width, height, 0, format, type, nullptr);
  }
  else if (depthFormat != kDepthFormatNone)
    record->renderbuffer = MakeRenderbuffer(internal, width, height);
  return record;
}

// The surface must not be null: null would match an empty depth slot and count as bound.
bool GfxDeviceGL::IsBoundTarget(const RenderSurfaceGL* surface) const
{
  if (surface == m_Targets.depth)
    return true;
  for (int32_t i = 0; i < m_Targets.count; ++i)
    if (m_Targets.colors[i] == surface)
      return true;
  return false;
}

void GfxDeviceGL::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
  RenderSurfaceGL* record = AsGL(handle);
  handle = nullptr;
  if (record == nullptr)
    return;
  // Rendering leaves the surface before its texture goes, so nothing binds
  // or regenerates a deleted name.
  if (IsBoundTarget(record))
  {
    LogMessage("RenderTexture warning: Destroying active render texture. Switching to main context.", 0,
               kRenderTextureGLSource, __LINE__, kLogModeWarning);
    // Without this, SetRenderTargets would rebuild the mip chain of a texture that is about to be
    // deleted.
    record->flags &= ~RenderSurfaceGL::kMipMaps;
    RenderSurfaceHandle none = nullptr;
    SetRenderTargets(1, &none, nullptr, -1);
  }
  if (record->textureID.IsValid())
    DeleteTexture(record->textureID);
  if (record->renderbuffer != 0)
    gGLExt.glDeleteRenderbuffersEXT(1, &record->renderbuffer);
  BRIMO_DELETE(record, kMemRenderer);
  ActivateMainGraphicsContext();
  InvalidateState();
}

void GfxDeviceGL::LeaveMasterContext()
{
  // Framebuffer objects are not shared between contexts: the one the
  // surfaces are attached to lives in the main context.
  const GraphicsContextHandle master = GetMasterGraphicsContext();
  const GraphicsContextHandle main = GetMainGraphicsContext();
  if (master != nullptr && main != nullptr && main != master && gWGL.wglGetCurrentContext() == master->context)
    MakeContextCurrent(main, 0);
}

bool GfxDeviceGL::EnsureFramebuffer()
{
  if (m_Framebuffer == 0 && GetGraphicsCaps().hasRenderToTexture)
  {
    gGLExt.glGenFramebuffersEXT(1, &m_Framebuffer);
    // Remembered so that ReleaseContextFramebuffer acts only when this very context goes away.
    m_FramebufferContext = gWGL.wglGetCurrentContext();
    m_AttachedColors = 0;
  }
  return m_Framebuffer != 0;
}

void GfxDeviceGL::ReleaseContextFramebuffer(HGLRC dying)
{
  if (m_Framebuffer == 0 || dying != m_FramebufferContext)
    return;
  gGLExt.glDeleteFramebuffersEXT(1, &m_Framebuffer);
  m_Framebuffer = 0;
  m_FramebufferContext = nullptr;
  m_AttachedColors = 0;
  m_Targets = RenderTargetState();
  // A count of -1 equals no count a caller can pass, so the next SetRenderTargets never takes the
  // early return, even for the same surfaces.
  m_Targets.count = -1;
}

void GfxDeviceGL::BindFramebufferTargets(int32_t count, RenderSurfaceGL* const* colors, RenderSurfaceGL* depth,
                                         int32_t face)
{
  // Draw and read buffer choices are stored in the framebuffer object, so it is bound before they
  // are set.
  gGLExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_Framebuffer);
  // The count is at least 1 here, because SetRenderTargets comes this way only with a first colour
  // surface; drawBuffers[0] is thus always filled in.
  GLenum drawBuffers[kMaxColorSurfaces] = {};
  for (int32_t i = 0; i < count; ++i)
    drawBuffers[i] = AttachColor(i, colors[i], face) ? GL_COLOR_ATTACHMENT0_EXT + GLenum(i) : GL_NONE;
  // Attachments left from a bind with more targets would make the
  // framebuffer incomplete when their sizes differ.
  for (int32_t i = count; i < m_AttachedColors; ++i)
    AttachColor(i, nullptr, 0);
  m_AttachedColors = count;
  if (count == 1 || GetGraphicsCaps().maxMRTs <= 1)
    gGL.glDrawBuffer(drawBuffers[0]);
  else
    gGLExt.glDrawBuffersARB(count, drawBuffers);
  // Reads follow the first colour target, which is where GrabIntoRenderTexture copies from.
  // GL_NONE for a depth-only set avoids naming a missing attachment, which would make the
  // framebuffer incomplete.
  gGL.glReadBuffer(drawBuffers[0]);
  AttachDepth(*depth);
}

// True only when the targets changed; false means either a refused count or the same set again. A
// null colour array is taken as all null surfaces.
bool GfxDeviceGL::SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t face)
{
  if (count < 0 || count > kMaxColorSurfaces)
  {
    ErrorString(FormatString("SetRenderTargets: %d colour surfaces given, this device binds 0 to %d", count,
                             kMaxColorSurfaces)
                  .c_str());
    return false;
  }
  LeaveMasterContext();
  RenderSurfaceGL* newColors[kMaxColorSurfaces] = {};
  for (int32_t i = 0; i < count && colors != nullptr; ++i)
    newColors[i] = AsGL(colors[i]);
  RenderSurfaceGL* newDepth = AsGL(depth);
  bool same = count == m_Targets.count && newDepth == m_Targets.depth && face == m_Targets.face;
  for (int32_t i = 0; i < count && same; ++i)
    same = newColors[i] == m_Targets.colors[i];
  if (same)
    return false;

  // Both a first colour and a depth record are required, even if one of them has nothing to
  // attach. Otherwise drawing goes to framebuffer 0.
  const bool toTexture = newColors[0] != nullptr && newDepth != nullptr && EnsureFramebuffer();
  if (toTexture)
    BindFramebufferTargets(count, newColors, newDepth, face);
  else if (m_Framebuffer != 0)
    gGLExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
  const bool colorIsDepth = toTexture && IsDepthRenderTextureFormat(newColors[0]->format);
  if (colorIsDepth != m_ActiveColorIsDepth)
  {
    m_ActiveColorIsDepth = colorIsDepth;
    m_Cache.blend = nullptr;  // the next blend state sends the colour mask that fits
  }

  // m_Targets still describes the old set here, so this must run before it is overwritten. Moving
  // to another face of the same cube also counts as leaving.
  if (RenderSurfaceGL* left = m_Targets.count > 0 ? m_Targets.colors[0] : nullptr;
      left != nullptr && left->HasMipMaps() && left->textureID.IsValid())
  {
    SetTexture(0, left->textureID, TextureDim(*left));
    gGLExt.glGenerateMipmapEXT(TextureTarget(*left));
  }

  m_Targets = RenderTargetState();
  std::copy(newColors, newColors + count, m_Targets.colors);
  m_Targets.count = count;
  m_Targets.depth = newDepth;
  m_Targets.face = face;
  return true;
}

RenderSurfaceHandle GfxDeviceGL::GetActiveRenderColorSurface(int32_t index)
{
  // The count may be -1 after a framebuffer release; every index then gives null.
  return index >= 0 && index < m_Targets.count ? m_Targets.colors[index] : nullptr;
}

RenderSurfaceHandle GfxDeviceGL::GetActiveRenderDepthSurface()
{
  return m_Targets.depth;
}

void GfxDeviceGL::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int32_t x, int32_t y,
                                        int32_t width, int32_t height)
{
  const RenderSurfaceGL* record = AsGL(color);
  // The copy stays inside level 0 of the texture, or of the cube face last
  // rendered into; a renderbuffer-only surface has nothing to copy into.
  if (record == nullptr || !record->textureID.IsValid())
    return;
  // Clamped to the texture's size, not the source's: a 1024x768 grab into a 512x512 texture copies
  // the 512x512 pixels starting at x, y, without scaling.
  width = std::min(width, record->width);
  height = std::min(height, record->height);
  if (width <= 0 || height <= 0)
    return;
  SetTexture(0, record->textureID, TextureDim(*record));
  gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum target = record->IsCubeMap() ? GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + GLenum(record->face) : GL_TEXTURE_2D;
  gGL.glCopyTexSubImage2D(target, 0, 0, 0, x, y, width, height);
}

/*
 * Filters depth, cull, polygon offset, winding and scissor state so that a GL call goes out only
 * when the wanted value differs from the cached one, and adds helpers for clears, texture sampling
 * and immediate-mode vertices. The Apply methods compare, send, then record, so the cache holds
 * only while nothing else changes that state; Invalidate forces a resend. Clear shares the
 * depth-write entry with ApplyDepth and reports which masks it overrode. The vertex collector
 * keeps a current normal, colour and coordinates, which Add copies into packed bytes.
 */
#include "Runtime/GfxDevice/opengles/StateCacheGLES.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Misc/ScreenManager.h"
#include <GLES2/gl2ext.h>

void StateCacheGLES::Invalidate()
{
  // No real value is -1, so the next setter sends its call whatever it asks for. The viewport
  // needs no reset because it is sent unconditionally.
  depthFunc = depthWrite = cullMode = colorMask = frontFace = scissor = -1;
  polygonOffset[0] = polygonOffset[1] = -1.0f;
}

void StateCacheGLES::ApplyDepth(uint32_t glFunction, bool write)
{
  if (int32_t(glFunction) != depthFunc)
  {
    // Function 0 stands for the depth test being off. GL then writes no depth either, whatever the
    // mask below says.
    if (glFunction == 0)
      GLES_CALL(glDisable)(GL_DEPTH_TEST);
    else
    {
      GLES_CALL(glDepthFunc)(glFunction);
      GLES_CALL(glEnable)(GL_DEPTH_TEST);
    }
    depthFunc = int32_t(glFunction);
  }
  if (int32_t(write) != depthWrite)
  {
    GLES_CALL(glDepthMask)(GLboolean(write));
    depthWrite = int32_t(write);
  }
}

void StateCacheGLES::ApplyRaster(const GfxRasterState& desc)
{
  // Modes other than front and back fold into kCullOff, so the cache has a single value for "off".
  const int32_t cull = desc.cullMode == kCullFront || desc.cullMode == kCullBack ? desc.cullMode : kCullOff;
  if (cull != cullMode)
  {
    if (cull == kCullOff)
      GLES_CALL(glDisable)(GL_CULL_FACE);
    else
    {
      GLES_CALL(glCullFace)(cull == kCullFront ? GL_FRONT : GL_BACK);
      GLES_CALL(glEnable)(GL_CULL_FACE);
    }
    cullMode = cull;
  }
  const float factor = desc.slopeScaledDepthBias;
  const float units = float(desc.depthBias);
  if (factor != polygonOffset[0] || units != polygonOffset[1])
  {
    // Either value being nonzero turns the offset on: factor 0 with units 1 enables it, 0 and 0
    // disable it.
    SetCapGLES(GL_POLYGON_OFFSET_FILL, factor != 0.0f || units != 0.0f);
    GLES_CALL(glPolygonOffset)(factor, units);
    polygonOffset[0] = factor;
    polygonOffset[1] = units;
  }
}

void StateCacheGLES::ApplyFrontFace(bool userBackface, bool oddNegativeScale)
{
  // The two flips cancel: both false or both true gives GL_CW, exactly one true gives GL_CCW.
  const int32_t face = userBackface == oddNegativeScale ? GL_CW : GL_CCW;
  if (face != frontFace)
  {
    GLES_CALL(glFrontFace)(GLenum(face));
    frontFace = face;
  }
}

void StateCacheGLES::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  viewport[0] = x;
  viewport[1] = y;
  viewport[2] = width;
  viewport[3] = height;
  GLES_CALL(glViewport)(x, y, width, height);
}

void StateCacheGLES::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
  // Only the enable is filtered; the rectangle goes to GL on each call.
  if (scissor != 1)
  {
    GLES_CALL(glEnable)(GL_SCISSOR_TEST);
    scissor = 1;
  }
  scissorRect[0] = x;
  scissorRect[1] = y;
  scissorRect[2] = width;
  scissorRect[3] = height;
  GLES_CALL(glScissor)(x, y, width, height);
}

void StateCacheGLES::DisableScissor()
{
  if (scissor != 0)
  {
    GLES_CALL(glDisable)(GL_SCISSOR_TEST);
    scissor = 0;
  }
}

uint32_t StateCacheGLES::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil,
                               bool depthOnlyTarget)
{
  // Dropping the bit here also leaves the colour mask untouched.
  if (depthOnlyTarget)
    clearFlags &= ~kGfxClearColor;
  uint32_t forced = 0;
  GLbitfield bits = 0;
  if ((clearFlags & kGfxClearColor) != 0)
  {
    // glClear obeys the colour mask, so all four channels must be writable first. The mask stays
    // at 15 afterwards, and the returned bit tells the caller so.
    if (colorMask != 15)
    {
      GLES_CALL(glColorMask)(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
      colorMask = 15;
      forced |= kClearForcedColorMask;
    }
    GLES_CALL(glClearColor)(color[0], color[1], color[2], color[3]);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if ((clearFlags & kGfxClearDepth) != 0)
  {
    // Depth clears obey the depth mask too. Recording 1 here makes a later ApplyDepth without
    // writes send its mask again.
    if (depthWrite != 1)
    {
      GLES_CALL(glDepthMask)(GL_TRUE);
      depthWrite = 1;
      forced |= kClearForcedDepthWrite;
    }
    GLES_CALL(glClearDepthf)(depth);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if ((clearFlags & kGfxClearStencil) != 0)
  {
    GLES_CALL(glClearStencil)(stencil);
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (bits != 0)
    GLES_CALL(glClear)(bits);
  return forced;
}

void GetTargetSizeGLES(const RenderColorSurfaceGLES* color, const EGLContextRecord& record, int32_t& width,
                       int32_t& height)
{
  if (color != nullptr)
  {
    width = color->width;
    height = color->height;
    return;
  }
  GetEGLSurfaceSize(record, width, height);
}

void ResetGfxResourcesGLES()
{
  ScreenGfxHooks& hooks = GetScreenGfxHooks();
  // Either hook may be unset and is then skipped; the reload runs before the release.
  if (hooks.reloadTexturesAndShaders != nullptr)
    hooks.reloadTexturesAndShaders();
  if (hooks.releaseRenderTextureSurfaces != nullptr)
    hooks.releaseRenderTextureSurfaces();
}

void SetTextureSamplingGLES(uint32_t target, int32_t filter, int32_t wrap, int32_t anisoLevel, bool hasMipMap)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  // GL rejects values below 1, hence the clamp: with a maximum of 8, level 0 becomes 1 and 16
  // becomes 8.
  if (caps.hasAnisoFilter)
    GLES_CALL(glTexParameterf)(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, float(std::clamp(anisoLevel, 1, caps.maxAnisoLevel)));
  const GLint wrapMode = wrap == 0 ? GL_REPEAT : GL_CLAMP_TO_EDGE;
  GLES_CALL(glTexParameteri)(target, GL_TEXTURE_WRAP_S, wrapMode);
  GLES_CALL(glTexParameteri)(target, GL_TEXTURE_WRAP_T, wrapMode);
  const GLint mag = filter == 0 ? GL_NEAREST : GL_LINEAR;
  // Without mipmaps the minification filter must not be a mipmap one, or the texture would be
  // incomplete and not sample properly.
  GLint min = mag;
  if (hasMipMap)
    min = filter == 0 ? GL_NEAREST_MIPMAP_NEAREST : filter == 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
  GLES_CALL(glTexParameteri)(target, GL_TEXTURE_MAG_FILTER, mag);
  GLES_CALL(glTexParameteri)(target, GL_TEXTURE_MIN_FILTER, min);
}

void GetRenderTextureGLFormatGLES(int32_t format, uint32_t& glFormat, uint32_t& type)
{
  // Formats not listed below keep this pair; 5 and 6 change only the type.
  glFormat = GL_RGBA;
  type = GL_UNSIGNED_BYTE;
  switch (format)
  {
    case 4: glFormat = GL_RGB; type = GL_UNSIGNED_SHORT_5_6_5; break;
    case 5: type = GL_UNSIGNED_SHORT_4_4_4_4; break;
    case 6: type = GL_UNSIGNED_SHORT_5_5_5_1; break;
    default: break;
  }
}

// --- Immediate-mode vertices -------------------------------------------------------

ImmediateVerticesGLES::ImmediateVerticesGLES(int32_t texCoordSize, size_t reserveVertices)
  : m_TexCoordSize(std::clamp(texCoordSize, 1, 3)), m_VertexSize(28 + kUnits * m_TexCoordSize * 4)
{
  // A vertex takes 28 bytes plus the coordinates: two floats on 8 units give 28 + 64 = 92. The
  // size is computed from m_TexCoordSize, which must therefore be declared before m_VertexSize.
  m_Bytes.reserve(reserveVertices * size_t(m_VertexSize));
}

void ImmediateVerticesGLES::Begin(GfxPrimitiveType type)
{
  m_Primitive = type;
  // Only the vertices go; the current normal, colour and coordinates carry over into the next
  // batch.
  m_Bytes.clear();
}

void ImmediateVerticesGLES::Add(float x, float y, float z)
{
  const size_t at = m_Bytes.size();
  m_Bytes.resize(at + size_t(m_VertexSize));
  // Taken after the resize, which may move the storage.
  uint8_t* vertex = m_Bytes.data() + at;
  const float position[3] = {x, y, z};
  std::memcpy(vertex, position, 12);
  std::memcpy(vertex + 12, m_Normal, 12);
  std::memcpy(vertex + 24, m_Color, 4);
  // Components beyond m_TexCoordSize are dropped. With two floats, unit 1 starts at byte 36.
  for (int32_t unit = 0; unit < kUnits; ++unit)
    std::memcpy(vertex + 28 + unit * m_TexCoordSize * 4, m_TexCoords[unit], size_t(m_TexCoordSize) * 4);
}

void ImmediateVerticesGLES::Normal(float x, float y, float z)
{
  m_Normal[0] = x;
  m_Normal[1] = y;
  m_Normal[2] = z;
}

void ImmediateVerticesGLES::Color(float r, float g, float b, float a)
{
  const float c[4] = {r, g, b, a};
  // Clamping first keeps the result within a byte; 0.5 gives 127.5, which rounds to 128.
  for (int32_t i = 0; i < 4; ++i)
    m_Color[i] = uint8_t(std::lround(std::clamp(c[i], 0.0f, 1.0f) * 255.0f));
}

void ImmediateVerticesGLES::TexCoordAll(float x, float y, float z)
{
  for (int32_t unit = 0; unit < kUnits; ++unit)
    TexCoord(unit, x, y, z);
}

bool ImmediateVerticesGLES::TexCoord(int32_t unit, float x, float y, float z)
{
  // A unit out of range changes nothing and returns false, which keeps the writes inside the
  // array.
  if (unit < 0 || unit >= kUnits)
    return false;
  m_TexCoords[unit][0] = x;
  m_TexCoords[unit][1] = y;
  m_TexCoords[unit][2] = z;
  return true;
}

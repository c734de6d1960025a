/*
 * Keeps a shadow copy of OpenGL's client array and buffer state so that redundant calls can be
 * skipped. Each component is one bit, and two masks give it three states: on, off or unknown.
 * Pointing components collects bits in the draw mask, and applying compares that mask with the
 * cached ones, sends the differences and empties it. The cache is right only while array and
 * binding changes go through these functions; after outside changes it has to be reset.
 */
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include <algorithm>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr int32_t kMaxTexCoordArrays = 8;
constexpr int32_t kMaxAttribArrays = 16;
// The cached unit and buffer names are 64-bit so that this value can never equal a real 32-bit
// name, not even 0.
constexpr int64_t kUnset = -1;

// The OpenGL form of each mesh channel: position, normal, colour, texture
// coordinates 0 and 1, tangent.
struct ChannelFormat
{
  GLenum type;
  GLint size;
};
constexpr ChannelFormat kChannelFormats[kShaderChannelCount] = {
  {GL_FLOAT, 3}, {GL_FLOAT, 3}, {GL_UNSIGNED_BYTE, 4}, {GL_FLOAT, 2}, {GL_FLOAT, 2}, {GL_FLOAT, 4}};

// The components cached as enabled and as disabled; a component in neither
// is unset, as all are from the start and after a reset.
uint32_t gOnMask = 0;
uint32_t gOffMask = 0;
uint32_t gDrawMask = 0;
int64_t gClientUnit = kUnset;
int64_t gBoundArrayBuffer = kUnset;
int64_t gBoundElementBuffer = kUnset;

int32_t TexCoordArrayCount()
{
  return std::clamp(GetGraphicsCaps().maxTexCoords, 1, kMaxTexCoordArrays);
}

bool HasAttribArrays()
{
  return GetGraphicsCaps().hasVertexPrograms && gGLExt.glVertexAttribPointerARB != nullptr;
}

int32_t AttribArrayCount()
{
  return HasAttribArrays() ? std::clamp(GetGraphicsCaps().gl.maxVertexAttribs, 0, kMaxAttribArrays) : 0;
}

// With several coordinate sets the set a texture-coordinate call addresses is
// the client unit's.
void SelectClientUnit(int32_t unit)
{
  // With a single coordinate set there is nothing to select, and the cached unit stays as it was.
  if (TexCoordArrayCount() <= 1 || gGLExt.glClientActiveTextureARB == nullptr || gClientUnit == unit)
    return;
  gGLExt.glClientActiveTextureARB(GL_TEXTURE0_ARB + unit);
  gClientUnit = unit;
}

void SetArray(int32_t component, bool on)
{
  if (component >= kGLComponentAttrib0)
  {
    const GLuint index = GLuint(component - kGLComponentAttrib0);
    if (on)
      gGLExt.glEnableVertexAttribArrayARB(index);
    else
      gGLExt.glDisableVertexAttribArrayARB(index);
  }
  else
  {
    GLenum array = GL_TEXTURE_COORD_ARRAY;
    if (component == kGLComponentPosition)
      array = GL_VERTEX_ARRAY;
    else if (component == kGLComponentColor)
      array = GL_COLOR_ARRAY;
    else if (component == kGLComponentNormal)
      array = GL_NORMAL_ARRAY;
    else
      SelectClientUnit(component - kGLComponentTexCoord0);
    if (on)
      gGL.glEnableClientState(array);
    else
      gGL.glDisableClientState(array);
  }
  // Setting the bit in one mask clears it in the other, so a component is never cached as both on
  // and off.
  const uint32_t bit = 1u << component;
  gOnMask = on ? gOnMask | bit : gOnMask & ~bit;
  gOffMask = on ? gOffMask & ~bit : gOffMask | bit;
}

// The components that have an array on this driver.
uint32_t ArrayComponentMask()
{
  constexpr uint32_t kFixed = (1u << kGLComponentPosition) | (1u << kGLComponentColor) | (1u << kGLComponentNormal);
  // Eight sets give 0xFF shifted by 5, which is bits 5 to 12, and 16 attributes fill bits 13 to
  // 28. The highest bit is 28, so the mask fits 32 bits; a count of 0 gives no bits.
  const uint32_t texCoords = ((1u << TexCoordArrayCount()) - 1) << kGLComponentTexCoord0;
  const uint32_t attribs = ((1u << AttribArrayCount()) - 1) << kGLComponentAttrib0;
  return kFixed | texCoords | attribs;
}

// Visits set bits from lowest to highest, clearing the lowest each time. The loop test also
// matters because __builtin_ctz is undefined for 0.
template<class Visit>
void ForEachBit(uint32_t bits, Visit visit)
{
  while (bits != 0)
  {
    visit(__builtin_ctz(bits));
    bits &= bits - 1;
  }
}
}

void ResetGLClientArrayCache()
{
  gOnMask = 0;
  gOffMask = 0;
  gDrawMask = 0;
  gClientUnit = kUnset;
  gBoundArrayBuffer = kUnset;
  gBoundElementBuffer = kUnset;
}

// OpenGL ties a pointer to the array buffer bound at the time of this call, so BindGLBuffer has to
// come first. Each early return leaves the draw mask untouched, which keeps that component's array
// off in the next apply.
void SetGLVertexComponent(int32_t component, int32_t channel, const void* pointer, int32_t stride)
{
  if (component <= 0 || component >= kGLComponentCount || channel < 0 || channel >= kShaderChannelCount)
    return;
  const ChannelFormat format = kChannelFormats[channel];
  if (component == kGLComponentPosition)
    gGL.glVertexPointer(format.size, format.type, stride, pointer);
  else if (component == kGLComponentColor)
    gGL.glColorPointer(format.size, format.type, stride, pointer);
  else if (component == kGLComponentNormal)
    gGL.glNormalPointer(format.type, stride, pointer);
  else if (component == kGLComponentUnspecifiedTexCoord)
  {
    LogPrintf("Warning: unspecified texcoord bound\n");
    return;
  }
  else if (component < kGLComponentAttrib0)
  {
    const int32_t set = component - kGLComponentTexCoord0;
    if (set >= TexCoordArrayCount())
      return;
    SelectClientUnit(set);
    gGL.glTexCoordPointer(format.size, format.type, stride, pointer);
  }
  else
  {
    if (component - kGLComponentAttrib0 >= AttribArrayCount())
      return;
    // GL_TRUE scales integer data, so a colour byte of 255 arrives as 1.0; the float channels are
    // unaffected.
    gGLExt.glVertexAttribPointerARB(GLuint(component - kGLComponentAttrib0), format.size, format.type, GL_TRUE,
                                    stride, pointer);
  }
  gDrawMask |= 1u << component;
}

void ApplyGLClientArrays()
{
  const uint32_t arrays = ArrayComponentMask();
  const uint32_t mask = gDrawMask & arrays;
  gDrawMask = 0;
  // Testing against the off mask rather than the on mask means that unknown arrays are disabled
  // explicitly too. After a reset each available array therefore gets one call, and an identical
  // second draw sends none.
  ForEachBit(arrays & ~mask & ~gOffMask, [](int32_t component) { SetArray(component, false); });
  ForEachBit(mask & ~gOnMask, [](int32_t component) { SetArray(component, true); });
}

uint32_t GetGLVertexComponentMask()
{
  return gDrawMask;
}

void BindGLBuffer(uint32_t target, uint32_t buffer)
{
  // Any target other than the element array shares the array buffer's cache entry, so only the two
  // documented targets may be passed.
  int64_t& bound = target == GL_ELEMENT_ARRAY_BUFFER_ARB ? gBoundElementBuffer : gBoundArrayBuffer;
  if (bound == int64_t(buffer) || gGLExt.glBindBufferARB == nullptr)
    return;
  gGLExt.glBindBufferARB(target, buffer);
  bound = buffer;
}

void ForgetGLBuffer(uint32_t buffer)
{
  // Deleting a bound buffer binds 0 in its place.
  if (gBoundArrayBuffer == int64_t(buffer))
    gBoundArrayBuffer = 0;
  if (gBoundElementBuffer == int64_t(buffer))
    gBoundElementBuffer = 0;
}

void UnbindGLBufferTargets()
{
  if (!GetGraphicsCaps().gl.hasVBO)
    return;
  BindGLBuffer(GL_ARRAY_BUFFER_ARB, 0);
  BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include <algorithm>
#include <array>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"

namespace
{
constexpr int32_t kMaxTexCoordArrays = 8;
constexpr int32_t kArrayCount = 3 + kMaxTexCoordArrays;
constexpr int64_t kUnsetBuffer = -1;

constexpr std::array<int8_t, kArrayCount> AllArraysUnset()
{
  std::array<int8_t, kArrayCount> arrays{};
  arrays.fill(-1);
  return arrays;
}

// -1 unset, 0 off, 1 on; all unset from the start, as after a reset.
constinit std::array<int8_t, kArrayCount> gArrayEnabled = AllArraysUnset();
int64_t gBoundArrayBuffer = kUnsetBuffer;
int64_t gBoundElementBuffer = kUnsetBuffer;

void SetArray(int32_t index, bool on)
{
  static const GLenum kFixed[3] = {GL_VERTEX_ARRAY, GL_COLOR_ARRAY, GL_NORMAL_ARRAY};
  GLenum array = GL_TEXTURE_COORD_ARRAY;
  if (index < 3)
    array = kFixed[index];
  else if (GetGraphicsCaps().maxTexCoords > 1 && gGLExt.glClientActiveTextureARB != nullptr)
    gGLExt.glClientActiveTextureARB(GL_TEXTURE0_ARB + index - 3);
  if (on)
    gGL.glEnableClientState(array);
  else
    gGL.glDisableClientState(array);
  gArrayEnabled[index] = on ? 1 : 0;
}
}

void ResetGLClientArrayCache()
{
  std::fill(std::begin(gArrayEnabled), std::end(gArrayEnabled), int8_t(-1));
  gBoundArrayBuffer = kUnsetBuffer;
  gBoundElementBuffer = kUnsetBuffer;
}

void ApplyGLClientArrays(uint32_t mask)
{
  const int32_t count = 3 + std::clamp(GetGraphicsCaps().maxTexCoords, 1, kMaxTexCoordArrays);
  for (int32_t i = 0; i < count; ++i)
    if ((mask & (1u << i)) == 0 && gArrayEnabled[i] != 0)
      SetArray(i, false);
  for (int32_t i = 0; i < count; ++i)
    if ((mask & (1u << i)) != 0 && gArrayEnabled[i] != 1)
      SetArray(i, true);
}

void BindGLBuffer(uint32_t target, uint32_t buffer)
{
  int64_t& bound = target == GL_ELEMENT_ARRAY_BUFFER_ARB ? gBoundElementBuffer : gBoundArrayBuffer;
  if (bound == buffer || gGLExt.glBindBufferARB == nullptr)
    return;
  gGLExt.glBindBufferARB(target, buffer);
  bound = buffer;
}

void UnbindGLBufferTargets()
{
  if (!GetGraphicsCaps().gl.hasVBO)
    return;
  BindGLBuffer(GL_ARRAY_BUFFER_ARB, 0);
  BindGLBuffer(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
}

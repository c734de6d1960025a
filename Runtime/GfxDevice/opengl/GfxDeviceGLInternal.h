#pragma once
// What the OpenGL device's source files share: table look-ups for asset
// enums, capability toggles and a scratch array for one call. Included only
// by the device's own files.

#include <cstdint>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/ScratchBuffer.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Utilities/LogAssert.h"

namespace GfxDeviceGLDetail
{
inline constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Descriptions come from assets: an enum outside its table reads entry 0.
template<size_t N>
inline GLenum Lookup(const GLenum (&table)[N], int32_t index)
{
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : table[0];
}

using ::ScratchBuffer;

inline bool SameColor(const float a[4], const float b[4])
{
  return std::memcmp(a, b, 4 * sizeof(float)) == 0;
}

inline void SetCap(GLenum cap, bool on)
{
  if (on)
    gGL.glEnable(cap);
  else
    gGL.glDisable(cap);
}
}

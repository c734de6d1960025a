#pragma once
// Typed calls through the EGL and OpenGL ES table (GLESEntryPoints): the ES
// back ends never call the libraries directly, so tests can script any
// slot. GLES_CALL(glClear)(mask) calls whatever the table holds for the name.

#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include <GLES2/gl2.h>
#include <GLES/gl.h>
#ifndef EGL_NO_X11
#define EGL_NO_X11 1
#endif
#include <EGL/egl.h>

#define GLES_CALL(name) (reinterpret_cast<decltype(&::name)>(gGLES.functions[kGLES_##name]))

// The file names the two ES devices' log entries give.
inline constexpr const char* kGLESDeviceFile = "Runtime/GfxDevice/opengles/GfxDeviceGLES";
inline constexpr const char* kGLES20DeviceFile = "Runtime/GfxDevice/opengles20/GfxDeviceGLES20";

// A dynamic vertex or index chunk larger than this is refused: requests come
// from mesh and particle counts, and a wrapped product must not become a
// small allocation.
inline constexpr uint64_t kMaxDynamicChunkBytesGLES = uint64_t(1) << 28;

// Turns a capability on or off, for both ES back ends.
inline void SetCapGLES(GLenum cap, bool on)
{
  if (on)
    GLES_CALL(glEnable)(cap);
  else
    GLES_CALL(glDisable)(cap);
}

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

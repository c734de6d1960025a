#pragma once
// The OpenGL device of a benchmark program: made once on Mesa, made current,
// prepared by the program (counters, capability changes) and with every
// cached value unset. Null without an EGL display.

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"

inline GfxDevice* GLBenchmarkDevice(void (*prepare)() = nullptr)
{
  static GfxDevice* device = [prepare] {
    GfxDevice* made = CreateGfxDeviceGL();
    if (made != nullptr)
    {
      SetGfxDevice(made);
      if (prepare != nullptr)
        prepare();
      made->InvalidateState();
    }
    return made;
  }();
  return device;
}

#pragma once
// The graphics device that every renderer calls, and its creation from the
// command line's choices. Only the null device exists so far: it accepts every
// frame and draws nothing, which is what batch mode asks for.

#include <cstdint>
#include "Runtime/GfxDevice/BuiltinShaderParamValues.h"

enum GfxDeviceRenderer : int32_t
{
  kGfxRendererNone = -1,
  kGfxRendererOpenGL = 0,
  kGfxRendererD3D9 = 1,
  kGfxRendererD3D11 = 2,
  kGfxRendererNull = 4,
  kGfxRendererOpenGLES11Emulation = 7,
  kGfxRendererOpenGLES20Emulation = 8
};

enum GfxThreadingMode : int32_t
{
  kGfxThreadingModeDefault = 0,
  kGfxThreadingModeDirect = 1,          // -force-gfx-direct
  kGfxThreadingModeSingleThreaded = 2,  // -force-gfx-st
  kGfxThreadingModeMultiThreaded = 3    // -force-gfx-mt
};

class GfxDevice
{
public:
  explicit GfxDevice(GfxDeviceRenderer renderer) : m_Renderer(renderer) {}
  virtual ~GfxDevice() = default;

  GfxDeviceRenderer GetRenderer() const { return m_Renderer; }

  virtual void InvalidateState() {}
  virtual void BeginFrame() {}
  virtual void EndFrame() {}
  virtual void PresentFrame() {}
  // False while the device is lost.
  virtual bool IsValidState() { return true; }
  virtual void FinishRendering() {}

  // The built-in shader parameter values, read and written by index.
  BuiltinShaderParamValues& GetBuiltinParamValues() { return m_BuiltinParamValues; }

private:
  GfxDeviceRenderer m_Renderer;
  BuiltinShaderParamValues m_BuiltinParamValues;
};

// Set by the command line (-force-...); batch mode sets the null device.
extern GfxDeviceRenderer gForcedGfxRenderer;
extern GfxThreadingMode gGfxThreadingMode;
// -adapter <n>: the display adapter a Direct3D device uses.
extern int32_t gAdapterIndex;

// Reads -force-gfx-direct, -force-gfx-st, -force-gfx-mt, -force-opengl,
// -force-d3d11, -force-gles11, -force-gles20 and -force-d3d9-ref.
void ParseGfxDeviceCommandLine();
// Whether -force-d3d9-ref asked for the reference rasterizer.
bool IsGfxReferenceRasterizerForced();

// Creates the device (logging "Forcing GfxDevice: %d\n" for a forced one);
// false when no device could be made.
bool InitializeGfxDevice();
void DestroyGfxDevice();
bool IsGfxDevice();
GfxDevice& GetGfxDevice();

// The OpenGL ES emulation libraries; false while they are not available.
bool LoadGLES11Emulation();
bool LoadGLES20Emulation();

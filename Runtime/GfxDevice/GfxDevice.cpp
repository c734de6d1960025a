#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"

GfxDeviceRenderer gForcedGfxRenderer = kGfxRendererNone;
GfxThreadingMode gGfxThreadingMode = kGfxThreadingModeDefault;
int32_t gAdapterIndex = 0;

namespace
{
GfxDevice* gDevice = nullptr;
bool gReferenceRasterizer = false;
}

void ParseGfxDeviceCommandLine()
{
  if (HasCommandLineArgument("force-gfx-direct"))
    gGfxThreadingMode = kGfxThreadingModeDirect;
  if (HasCommandLineArgument("force-gfx-st"))
    gGfxThreadingMode = kGfxThreadingModeSingleThreaded;
  if (HasCommandLineArgument("force-gfx-mt"))
    gGfxThreadingMode = kGfxThreadingModeMultiThreaded;
  if (HasCommandLineArgument("force-opengl"))
    gForcedGfxRenderer = kGfxRendererOpenGL;
  if (HasCommandLineArgument("force-d3d11"))
    gForcedGfxRenderer = kGfxRendererD3D11;
  if (HasCommandLineArgument("force-gles11"))
    gForcedGfxRenderer = kGfxRendererOpenGLES11Emulation;
  if (HasCommandLineArgument("force-gles20"))
    gForcedGfxRenderer = kGfxRendererOpenGLES20Emulation;
  if (HasCommandLineArgument("force-d3d9-ref"))
    gReferenceRasterizer = true;
}

bool IsGfxReferenceRasterizerForced()
{
  return gReferenceRasterizer;
}

bool InitializeGfxDevice()
{
  if (gForcedGfxRenderer != kGfxRendererNone)
    LogPrintf("Forcing GfxDevice: %d\n", static_cast<int>(gForcedGfxRenderer));
  // The null device is the one device this build can make; it stands in for
  // every renderer until the real back ends exist.
  gDevice = BRIMO_NEW(GfxDevice, kMemRenderer)(kGfxRendererNull);
  return gDevice != nullptr;
}

void DestroyGfxDevice()
{
  BRIMO_DELETE(gDevice, kMemRenderer);
  gDevice = nullptr;
}

bool IsGfxDevice()
{
  return gDevice != nullptr;
}

GfxDevice& GetGfxDevice()
{
  return *gDevice;
}

bool LoadGLES11Emulation()
{
  return false;
}

bool LoadGLES20Emulation()
{
  return false;
}

// Choosing and creating the graphics device at start-up: the command-line
// options, the threading decision, the order of fallbacks and the factory
// that maps a renderer id to a device.
//
// Without the direct bit the device runs behind the client (threaded when
// the threaded bit is set); only Direct3D 9 does when a back end is forced.
// This platform has no hardware Direct3D 9 device, so the default path
// falls back to OpenGL as designed: the Direct3D 9 context refuses the
// hardware device type and logs why; -force-d3d9-ref runs on the reference
// device.
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"

GfxDeviceRenderer gForcedGfxRenderer = kGfxRendererNone;
GfxThreadingRequest gGfxThreadingRequest = kGfxThreadingRequestAuto;

namespace
{
bool gReferenceRasterizer = false;
GfxDeviceFactory gFactory = &CreateRealGfxDevice;
int32_t gLastCreationFlags = 0;

// Only Direct3D 9 (and id 6) may run behind the client; every other forced
// back end is created directly.
bool MayRunBehindClient(int32_t renderer)
{
  return renderer == kGfxRendererD3D9 || renderer == 6;
}
}

void ParseGfxDeviceCommandLine()
{
  gGfxThreadingRequest = kGfxThreadingRequestAuto;
  gForcedGfxRenderer = kGfxRendererNone;
  gReferenceRasterizer = false;
  if (HasCommandLineArgument("force-gfx-direct"))
    gGfxThreadingRequest = kGfxThreadingRequestDirect;
  else if (HasCommandLineArgument("force-gfx-st"))
    gGfxThreadingRequest = kGfxThreadingRequestClientNoWorker;
  else if (HasCommandLineArgument("force-gfx-mt"))
    gGfxThreadingRequest = kGfxThreadingRequestThreaded;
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

int32_t CalculateGfxDeviceCreationFlags(int32_t processorCount, bool interactiveSession, bool mtRendering,
                                        GfxThreadingRequest request, bool referenceRasterizer)
{
  bool threaded = processorCount > 1 && interactiveSession && mtRendering;
  if (request == kGfxThreadingRequestThreaded)
    threaded = true;
  else if (request == kGfxThreadingRequestClientNoWorker)
    threaded = false;
  int32_t flags = threaded ? kGfxCreateThreaded : 0;
  if (request == kGfxThreadingRequestDirect)
    flags |= kGfxCreateDirect;
  if (referenceRasterizer)
    flags |= kGfxCreateReferenceRasterizer;
  return flags;
}

GfxDevice* CreateGfxDevice(int32_t renderer, int32_t flags)
{
  gLastCreationFlags = flags;
  if ((flags & kGfxCreateDirect) != 0)
    return CreateRealGfxDeviceFromFactory(renderer, flags);
  const bool threaded = (flags & kGfxCreateThreaded) != 0;
  LogPrintf("GfxDevice: creating device client; threaded=%i\n", threaded ? 1 : 0);
  GfxDeviceClient* client = BRIMO_NEW(GfxDeviceClient, kMemRenderer)(threaded);
  if (!client->CreateRealDevice(renderer, flags))
  {
    BRIMO_DELETE(client, kMemRenderer);
    return nullptr;
  }
  // The real device's own context follows the thread that owns the device.
  client->AcquireThreadOwnership();
  client->GetRealDevice().MakeMainContextCurrent();
  client->ReleaseThreadOwnership();
  SetGfxThreadingMode(threaded ? kGfxDeviceThreadedClient : kGfxDeviceClientWithoutWorker);
  return client;
}

GfxDevice* CreateRealGfxDeviceFromFactory(int32_t renderer, int32_t flags)
{
  return gFactory(renderer, (flags & kGfxCreateReferenceRasterizer) != 0);
}

GfxDevice* CreateRealGfxDevice(int32_t renderer, bool referenceRasterizer)
{
  switch (renderer)
  {
    case kGfxRendererOpenGL:
      return CreateGfxDeviceGL();
    case kGfxRendererNull:
      return CreateNullGfxDevice();
    case kGfxRendererD3D9:
      return CreateD3D9GfxDevice(referenceRasterizer);
    case kGfxRendererOpenGLES20Emulation:
      return CreateGfxDeviceGLES20();
    case kGfxRendererOpenGLES11Emulation:
      return CreateGfxDeviceGLES();
    case kGfxRendererD3D11:
      return CreateD3D11GfxDevice();
    default:
      return nullptr;
  }
}

void SetGfxDeviceFactoryForTests(GfxDeviceFactory factory)
{
  gFactory = factory != nullptr ? factory : &CreateRealGfxDevice;
}

int32_t GetLastGfxDeviceCreationFlags()
{
  return gLastCreationFlags;
}

bool InitializeGfxDevice()
{
  const PlayerSettings* settings = GetPlayerSettingsPtr();
  int32_t flags = CalculateGfxDeviceCreationFlags(GetProcessorCount(), IsInteractiveSession(),
                                                  settings != nullptr && settings->m_MTRendering,
                                                  gGfxThreadingRequest, gReferenceRasterizer);
  GfxDevice* device = nullptr;
  if (gForcedGfxRenderer != kGfxRendererNone)
  {
    LogPrintf("Forcing GfxDevice: %d\n", static_cast<int>(gForcedGfxRenderer));
    if (!MayRunBehindClient(gForcedGfxRenderer))
      flags |= kGfxCreateDirect;
    device = CreateGfxDevice(gForcedGfxRenderer, flags);
  }
  if (device == nullptr)
  {
    device = CreateGfxDevice(kGfxRendererD3D9, flags);
    if (device == nullptr && (flags & kGfxCreateReferenceRasterizer) != 0)
    {
      // The reference device was asked for by name: no other back end stands in.
      AppendErrorDetails("Failed to initialize Direct3D 9 REF device.\r\nMake sure you have DX9 SDK installed.");
      return false;
    }
    if (device == nullptr)
    {
      LogPrintf("D3D9 initialization failed, trying OpenGL\n");
      device = CreateGfxDevice(kGfxRendererOpenGL, flags);
      if (device == nullptr)
        AppendErrorDetails("Failed to initialize Direct3D 9.\r\nMake sure you have DirectX 9.0c installed, have "
                           "drivers for your\r\ngraphics card and have not disabled 3D acceleration\r\nin display "
                           "settings.");
    }
  }
  if (device == nullptr || dynamic_cast<GfxDeviceClient*>(device) == nullptr)
    SetGfxThreadingMode(kGfxDeviceDirect);
  SetGfxDevice(device);
  SetActiveColorSpace(settings != nullptr ? settings->GetValidColorSpace() : kGammaColorSpace);
  return device != nullptr;
}

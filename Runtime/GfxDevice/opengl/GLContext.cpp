/*
 * Tracks the OpenGL contexts and moves the calling thread between them through the gWGL table.
 * Activation runs from ActivateGraphicsContext into MakeContextCurrent, which has the device drop
 * its bound state around the switch and forget its cached state afterwards. Two file-level handles
 * name the master and the main context, and both may point at the same record. Tear-down takes the
 * main context first, since that step activates the master and falls back to it.
 */
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "PlatformDependent/Win/GLContextWin.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
GraphicsContextHandle gMasterContext = nullptr;
GraphicsContextHandle gMainContext = nullptr;

const char kGLContextSource[] = "Runtime/GfxDevice/opengl/GLContext.cpp";

void ReleaseBoundState()
{
  if (GfxDeviceGL* device = GetRealGfxDeviceGL())
    device->ReleaseContextBoundState();
}

// The dying context is current: what lives only in it goes with it.
void ReleaseDyingContextState(HGLRC dying)
{
  ReleaseBoundState();
  if (GfxDeviceGL* device = GetRealGfxDeviceGL())
    device->ReleaseContextFramebuffer(dying);
}

// Nulls just the variable passed in. Other copies of the handle would dangle, so callers clear the
// context set and gMainContext before they get here.
void FreeRecord(GraphicsContextHandle& handle)
{
  BRIMO_DELETE(handle, kMemRenderer);
  handle = nullptr;
}
}

GraphicsContextHandle GetMasterGraphicsContext()
{
  return gMasterContext;
}

void SetMasterGraphicsContext(GraphicsContextHandle handle)
{
  gMasterContext = handle;
}

GraphicsContextHandle GetMainGraphicsContext()
{
  return gMainContext;
}

void SetMainGraphicsContext(GraphicsContextHandle handle)
{
  gMainContext = handle;
}

std::set<GraphicsContextHandle>& GetGLContexts()
{
  static std::set<GraphicsContextHandle> contexts;
  return contexts;
}

// A null handle becomes a null pair for wglMakeCurrent, which leaves the thread with no context.
// Flags 0 includes the device in the switch; flags 1 skips both releases and the invalidation.
bool MakeContextCurrent(GraphicsContextHandle handle, int32_t flags)
{
  const bool touchDevice = (flags & 1) == 0 && IsGfxDevice();
  if (touchDevice)
    ReleaseBoundState();
  HDC dc = handle != nullptr ? handle->dc : nullptr;
  HGLRC context = handle != nullptr ? handle->context : nullptr;
  const bool result = gWGL.wglMakeCurrent(dc, context) != FALSE;
  if (!result)
    LogPrintf("GLContext: failed to activate %p: %s\n", static_cast<void*>(context),
              GetWindowsErrorMessage(GetLastError()).c_str());
  // Reached after a failed switch too, so the device drops its cached state whichever context
  // ended up current.
  if (touchDevice)
  {
    ReleaseBoundState();
    GetRealGfxDevice().InvalidateState();
  }
  return result;
}

bool ActivateGraphicsContext(GraphicsContextHandle handle, bool notify)
{
  // The ownership handshake applies to the main thread with a device present; otherwise the switch
  // goes ahead without it.
  const bool ownsDevice = CurrentThreadIsMainThread() && IsGfxDevice();
  if (ownsDevice)
    GetGfxDevice().AcquireThreadOwnership();
  const bool result = MakeContextCurrent(handle, 0);
  if (ownsDevice)
    GetGfxDevice().ReleaseThreadOwnership();
  if (!notify && ownsDevice)
    GetGfxDevice().SetActiveContext(handle);
  return result;
}

bool ActivateMasterGraphicsContext()
{
  if (gMasterContext == nullptr)
  {
    LogMessage("!ctx.IsValid()", 0, kGLContextSource, 413, kLogModeAssert);
    return false;
  }
  return ActivateGraphicsContext(gMasterContext, false);
}

bool ActivateMainGraphicsContext()
{
  if (gMainContext == nullptr)
    return false;
  return ActivateGraphicsContext(gMainContext, false);
}

GraphicsContextRecord GetCurrentGraphicsContext()
{
  return GraphicsContextRecord{gWGL.wglGetCurrentDC(), gWGL.wglGetCurrentContext(), nullptr};
}

void PresentContext(GraphicsContextHandle handle)
{
  GfxThreadOwnershipScope ownership;
  if (handle != nullptr && !gWGL.SwapBuffers(handle->dc))
    GetLastError();
}

void DestroyGraphicsContext(GraphicsContextHandle& handle)
{
  GfxThreadOwnershipScope ownership;
  if (handle != nullptr && handle == gMasterContext)
    LogMessage("GetMasterGraphicsContext () == contextHandle", 0, kGLContextSource, __LINE__, kLogModeAssert);
  if (handle == nullptr)
    return;
  if (handle == gMainContext)
    gMainContext = gMasterContext;
  // Leaves the set before the record is freed, so GetGLContexts holds no dangling handle.
  GetGLContexts().erase(handle);
  if (IsGfxDevice())
  {
    // The dying context is current just long enough to release what belongs to it, then the
    // earlier pair is restored.
    const GraphicsContextRecord previous = GetCurrentGraphicsContext();
    gWGL.wglMakeCurrent(handle->dc, handle->context);
    ReleaseDyingContextState(handle->context);
    gWGL.wglMakeCurrent(previous.dc, previous.context);
  }
  gWGL.wglDeleteContext(handle->context);
  gWGL.ReleaseDC(handle->window, handle->dc);
  FreeRecord(handle);
}

void DestroyMainGraphicsContext()
{
  GfxThreadOwnershipScope ownership;
  if (gMainContext != gMasterContext && gMainContext != nullptr)
  {
    // The slot is null until the entry points are loaded, so an early tear-down skips the wait.
    if (gGL.glFinish != nullptr)
      gGL.glFinish();
    ActivateGraphicsContext(gMasterContext, false);
    // DestroyGraphicsContext takes a reference and reassigns gMainContext to the master. Passing
    // gMainContext itself would turn the handle into the master halfway through, hence the local
    // copy.
    GraphicsContextHandle main = gMainContext;
    DestroyGraphicsContext(main);
  }
  gMainContext = gMasterContext;
}

void DestroyMasterGraphicsContext()
{
  GfxThreadOwnershipScope ownership;
  if (gMasterContext == nullptr)
    return;
  GetGLContexts().erase(gMasterContext);
  // The order matters: detach the context before deleting it, release the device context while its
  // window exists, and destroy the window before unregistering its class.
  gWGL.wglMakeCurrent(nullptr, nullptr);
  gWGL.wglDeleteContext(gMasterContext->context);
  gWGL.ReleaseDC(gMasterContext->window, gMasterContext->dc);
  if (gMasterContext->window != nullptr)
    DestroyWindow(gMasterContext->window);
  UnregisterWindowClass(GetMasterWindowClassName());
  if (gMainContext == gMasterContext)
    gMainContext = nullptr;
  FreeRecord(gMasterContext);
}

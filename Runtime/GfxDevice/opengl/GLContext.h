#pragma once
// The OpenGL rendering contexts: one master context on a hidden window, which
// owns every texture, buffer and program because every later context shares
// its objects, and one context per player window, which becomes the main
// context that frames are presented to. The main context falls back to the
// master when its window context goes. Only the main thread creates,
// switches and destroys contexts; with a threaded device the switch is
// bracketed with the device's thread ownership.

#include <cstdint>
#include <set>
#include "Platform/WGL/WGL.h"

struct GraphicsContextRecord
{
  HDC dc = nullptr;
  HGLRC context = nullptr;
  HWND window = nullptr;
};
// Null means no context.
typedef GraphicsContextRecord* GraphicsContextHandle;

GraphicsContextHandle GetMasterGraphicsContext();
void SetMasterGraphicsContext(GraphicsContextHandle handle);
GraphicsContextHandle GetMainGraphicsContext();
void SetMainGraphicsContext(GraphicsContextHandle handle);
// Every live context, the master included, ordered by handle.
std::set<GraphicsContextHandle>& GetGLContexts();

// Current on the calling thread with the threaded device's handshake; a
// false notify flag also tells the device which context is current.
bool ActivateGraphicsContext(GraphicsContextHandle handle, bool notify);
// The plain switch; bit 0 of flags leaves the device's state alone.
bool MakeContextCurrent(GraphicsContextHandle handle, int32_t flags);
bool ActivateMasterGraphicsContext();
// False when there is no main context.
bool ActivateMainGraphicsContext();
// The calling thread's current device and rendering context (no window).
GraphicsContextRecord GetCurrentGraphicsContext();
void PresentContext(GraphicsContextHandle handle);
// Destroys a window context and nulls the handle.
void DestroyGraphicsContext(GraphicsContextHandle& handle);
void DestroyMainGraphicsContext();
// The master context, its hidden window and the window class.
void DestroyMasterGraphicsContext();

#pragma once
// The GDI and WGL calls of the desktop OpenGL back end (device contexts, pixel
// formats, rendering contexts, buffer swaps and the ARB pixel-format,
// extension-string and swap-interval functions), carried out over EGL with a
// compatibility-profile OpenGL context.
//
// One EGL display serves the process: X11 when the window layer's display
// backend has X11 windows, else Mesa's surfaceless platform. A device context
// draws into its window's X11 surface when the window has one and the pixel
// format is double-buffered; otherwise (tests, SDL's offscreen driver, the
// hidden master window) into a pbuffer of the window's client size.
//
// Pixel formats are the display's EGL configs with exactly 8 bits per colour
// channel (Mesa lists 10-bit configs first), 24 depth bits and 8 stencil bits,
// numbered from 1. Every rendering context is created in the share group of
// the contexts already alive, so wglShareLists only confirms that two contexts
// are of one group. Failures set the thread's last error.

#include <cstdint>
#include "Platform/Win32/WinTypes.h"

struct HDC__;
typedef HDC__* HDC;
struct HGLRC__;
typedef HGLRC__* HGLRC;
typedef void (*PROC)();

struct PIXELFORMATDESCRIPTOR
{
  WORD nSize;
  WORD nVersion;
  DWORD dwFlags;
  BYTE iPixelType;
  BYTE cColorBits;
  BYTE cRedBits;
  BYTE cRedShift;
  BYTE cGreenBits;
  BYTE cGreenShift;
  BYTE cBlueBits;
  BYTE cBlueShift;
  BYTE cAlphaBits;
  BYTE cAlphaShift;
  BYTE cAccumBits;
  BYTE cAccumRedBits;
  BYTE cAccumGreenBits;
  BYTE cAccumBlueBits;
  BYTE cAccumAlphaBits;
  BYTE cDepthBits;
  BYTE cStencilBits;
  BYTE cAuxBuffers;
  BYTE iLayerType;
  BYTE bReserved;
  DWORD dwLayerMask;
  DWORD dwVisibleMask;
  DWORD dwDamageMask;
};
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

inline constexpr BYTE PFD_TYPE_RGBA = 0;
inline constexpr DWORD PFD_DOUBLEBUFFER = 0x1;
inline constexpr DWORD PFD_DRAW_TO_WINDOW = 0x4;
inline constexpr DWORD PFD_SUPPORT_OPENGL = 0x20;

inline constexpr int32_t WGL_NUMBER_PIXEL_FORMATS_ARB = 0x2000;
inline constexpr int32_t WGL_DRAW_TO_WINDOW_ARB = 0x2001;
inline constexpr int32_t WGL_ACCELERATION_ARB = 0x2003;
inline constexpr int32_t WGL_SUPPORT_OPENGL_ARB = 0x2010;
inline constexpr int32_t WGL_DOUBLE_BUFFER_ARB = 0x2011;
inline constexpr int32_t WGL_PIXEL_TYPE_ARB = 0x2013;
inline constexpr int32_t WGL_COLOR_BITS_ARB = 0x2014;
inline constexpr int32_t WGL_RED_BITS_ARB = 0x2015;
inline constexpr int32_t WGL_GREEN_BITS_ARB = 0x2017;
inline constexpr int32_t WGL_BLUE_BITS_ARB = 0x2019;
inline constexpr int32_t WGL_ALPHA_BITS_ARB = 0x201B;
inline constexpr int32_t WGL_DEPTH_BITS_ARB = 0x2022;
inline constexpr int32_t WGL_STENCIL_BITS_ARB = 0x2023;
inline constexpr int32_t WGL_FULL_ACCELERATION_ARB = 0x2027;
inline constexpr int32_t WGL_TYPE_RGBA_ARB = 0x202B;
inline constexpr int32_t WGL_SAMPLE_BUFFERS_ARB = 0x2041;
inline constexpr int32_t WGL_SAMPLES_ARB = 0x2042;

// The last-error codes these calls set.
inline constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;
inline constexpr DWORD ERROR_DC_NOT_FOUND = 1425;

typedef BOOL (*PFNWGLCHOOSEPIXELFORMATARBPROC)(HDC dc, const int32_t* intAttributes, const float* floatAttributes,
                                               UINT maxFormats, int32_t* formats, UINT* formatCount);
typedef BOOL (*PFNWGLGETPIXELFORMATATTRIBIVARBPROC)(HDC dc, int32_t format, int32_t layer, UINT count,
                                                    const int32_t* attributes, int32_t* values);
typedef const char* (*PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC dc);
typedef const char* (*PFNWGLGETEXTENSIONSSTRINGEXTPROC)();
typedef BOOL (*PFNWGLSWAPINTERVALEXTPROC)(int32_t interval);

// The window's device context (the same one until every GetDC is released);
// null for a window that does not exist or when no EGL display can be had.
HDC GetDC(HWND window);
int32_t ReleaseDC(HWND window, HDC dc);
// The first pixel format that matches the descriptor's buffers; 0 for none.
int32_t ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor);
// Once per window; makes the context's surface.
BOOL SetPixelFormat(HDC dc, int32_t format, const PIXELFORMATDESCRIPTOR* descriptor);
BOOL SwapBuffers(HDC dc);

HGLRC wglCreateContext(HDC dc);
BOOL wglDeleteContext(HGLRC context);
// (null, null) releases the thread's current context.
BOOL wglMakeCurrent(HDC dc, HGLRC context);
// True only for two contexts of one share group.
BOOL wglShareLists(HGLRC first, HGLRC second);
HDC wglGetCurrentDC();
HGLRC wglGetCurrentContext();
// The WGL extension functions by name, every other name from EGL.
PROC wglGetProcAddress(const char* name);
// Ends the EGL display once no device context and no rendering context is
// left, and with it the driver's worker threads (llvmpipe's rasterizer, its
// compute pool and its shader-cache writer), which would otherwise run until
// the process exits; false while something still uses it. The next GetDC
// opens a display again, on the platform of the window that asks.
bool ReleaseWGLDisplay();
// Keeps every module loaded now loaded for the process's life, for the same
// reason: the OpenGL ES contexts, which end their own EGL displays, call it
// once EGL has loaded its driver.
void KeepLoadedModulesLoaded();

// --- What the layer chose, for the log and tests ----------------------------
enum WGLSurfaceKind : int32_t
{
  kWGLSurfaceNone = 0,
  kWGLSurfacePbuffer = 1,
  kWGLSurfaceX11Window = 2
};
WGLSurfaceKind GetDCSurfaceKind(HDC dc);
// "x11", "surfaceless", or "none" before the display was opened or when it
// could not be.
const char* GetWGLPlatformName();

#pragma once
// The EGL side of the two OpenGL ES devices: for each device kind one record
// of the EGL display, the chosen configuration, the context and the surface,
// made when the device is created, swapped once per frame and released when
// it is destroyed. All EGL calls go through GLESEntryPoints.
//
// A window with an X11 window behind it gets an EGL window surface; any
// other window (SDL's offscreen driver, tests) draws into a pbuffer of its
// client size with 8-bit RGBA, since no surfaceless configuration offers a
// window surface. The ES 1.x record asks for an ES 1 renderable
// configuration and a client-version-1 context: an ES 2 context answers no
// ES 1.x call. The player's quitting flag is set while EGL initialises (its
// library may dispatch window messages) and restored on every path.
//
// A failed step logs its text and leaves what was made in the record; the
// next destroy releases it.

#include <cstdint>
#include "Platform/Win32/WinTypes.h"

struct EGLContextRecord
{
  void* display = nullptr;
  void* config = nullptr;
  void* context = nullptr;
  void* surface = nullptr;
};

enum EGLClientVersion : int32_t
{
  kEGLClientES1 = 1,
  kEGLClientES2 = 2
};

// Steps shared by both kinds: destroy what the record held, then display,
// initialise, configuration, surface, context, current. True when current.
bool CreateEGLContextRecord(EGLContextRecord& record, HWND window, EGLClientVersion version);
// Unbinds, destroys and terminates what the record holds, then empties it;
// no EGL call for an empty record.
void DestroyEGLContextRecord(EGLContextRecord& record);

// The width and height of the record's surface; 0 × 0 without one.
void GetEGLSurfaceSize(const EGLContextRecord& record, int32_t& width, int32_t& height);

// --- OpenGL ES 1.x -----------------------------------------------------------
// Creates the context for the screen manager's window, when there is one;
// always true.
bool InitContextGLES();
bool CreateContextGLES(HWND window);
void DestroyContextGLES();
void ShutdownContextGLES();
// eglSwapBuffers on the ES 1.x record (the device's present).
bool PresentContextGLES();
const EGLContextRecord& GetContextRecordGLES();

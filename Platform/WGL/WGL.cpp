/*
 * Implements WGL and the window device contexts on top of EGL. GetDC opens one display for the
 * process on first use, SetPixelFormat gives the window's DC an EGL surface, wglCreateContext and
 * wglMakeCurrent work with that surface, and SwapBuffers presents it. Shared state sits in one
 * WGLState with a recursive lock, while the current DC and context are kept per thread. Drawing
 * goes to the X11 window itself when that is possible and to a pbuffer otherwise. DCs and contexts
 * must be gone before ReleaseWGLDisplay will end the display.
 */
#include "Platform/WGL/WGL.h"

// Keeps the EGL headers from pulling in Xlib, whose macros and type names are prone to clashes.
// X11 handles therefore travel as void* and uint64_t.
#define EGL_NO_X11 1
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <dlfcn.h>
#include <link.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "Platform/Win32/Win32Backend.h"
#include "Platform/Win32/WinUser.h"

// One exists per window and is shared by all GetDC calls for it; references counts those calls.
// The surface stays empty until the window has a pixel format.
struct HDC__
{
  HWND window = nullptr;
  int32_t references = 0;
  EGLSurface surface = EGL_NO_SURFACE;
  WGLSurfaceKind kind = kWGLSurfaceNone;
};

struct HGLRC__
{
  EGLContext context = EGL_NO_CONTEXT;
  // Contexts with the same number share objects; wglShareLists compares it.
  int32_t group = 0;
};

namespace
{
const char kWGLExtensions[] = "WGL_ARB_pixel_format WGL_ARB_multisample WGL_EXT_swap_control";

// A format's WGL number is its position in WGLState::formats plus one. The config belongs to the
// display and is void once that is terminated.
struct PixelFormat
{
  EGLConfig config;
  int32_t samples;
};

// A window's pixel format outlives its device contexts, as it does on Windows.
struct WindowFormat
{
  // Numbered from 1, as FormatAt expects; 0 means no format.
  int32_t format = 0;
  // Taken from the descriptor in SetPixelFormat; only a double-buffered window can get an X11
  // window surface.
  bool doubleBuffered = false;
};

// The lock is recursive because DestroyDC and wglDeleteContext call wglMakeCurrent, which takes it
// again on the same thread.
struct WGLState
{
  std::recursive_mutex lock;
  // Set once opening was tried, even if it failed; a failed try has opened true and no display.
  bool opened = false;
  EGLDisplay display = EGL_NO_DISPLAY;
  const char* platform = "none";
  // Whether contexts can be made without a config, and so be used with surfaces of differing
  // configs.
  bool noConfigContexts = false;
  std::vector<PixelFormat> formats;
  std::map<HWND, HDC> dcs;
  std::map<HWND, WindowFormat> windowFormats;
  std::map<HGLRC, int32_t> contexts;
  // The number for the next share group; it moves on only when a group is started.
  int32_t nextGroup = 1;
};

WGLState& State()
{
  static WGLState state;
  return state;
}

// A context is current to one thread at a time, in WGL as in EGL, so these two need no lock.
thread_local HDC tCurrentDC = nullptr;
thread_local HGLRC tCurrentContext = nullptr;

// Fails without a backend, without a native window or when the backend has no X11 handles; callers
// then use the path without X11.
bool X11HandlesOf(HWND window, void** display, uint64_t* native)
{
  Win32DisplayBackend* backend = GetWin32DisplayBackend();
  void* handle = window != nullptr ? GetNativeWindow(window) : nullptr;
  return backend != nullptr && handle != nullptr && backend->GetX11Handles(handle, display, native);
}

// A failed query leaves 0, which cannot match the 8 and 24 bit sizes ListPixelFormats compares
// with.
EGLint ConfigValue(EGLDisplay display, EGLConfig config, EGLint attribute)
{
  EGLint value = 0;
  eglGetConfigAttrib(display, config, attribute, &value);
  return value;
}

// Fills the list whose order defines the format numbers. It asks EGL for the count, then for the
// configs, and keeps those with exact sizes. If EGL fails the list stays empty, and format choice
// fails later.
void ListPixelFormats(WGLState& state)
{
  // Pbuffer support is required because a pbuffer is the fallback surface for any format.
  const EGLint wanted[] = {EGL_RED_SIZE,     8, EGL_GREEN_SIZE,      8, EGL_BLUE_SIZE,   8,
                           EGL_ALPHA_SIZE,   8, EGL_DEPTH_SIZE,     24, EGL_STENCIL_SIZE, 8,
                           EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLint count = 0;
  if (!eglChooseConfig(state.display, wanted, nullptr, 0, &count) || count <= 0)
    return;
  std::vector<EGLConfig> configs(static_cast<size_t>(count));
  if (!eglChooseConfig(state.display, wanted, configs.data(), count, &count))
    return;
  // The second call writes back how many configs it stored, so unused entries are cut off.
  configs.resize(size_t(std::max<EGLint>(count, 0)));
  // EGL's sizes are minimums: a 10-bit config would pass them.
  for (EGLConfig config : configs)
  {
    const EGLDisplay d = state.display;
    if (ConfigValue(d, config, EGL_RED_SIZE) != 8 || ConfigValue(d, config, EGL_GREEN_SIZE) != 8 ||
        ConfigValue(d, config, EGL_BLUE_SIZE) != 8 || ConfigValue(d, config, EGL_ALPHA_SIZE) != 8 ||
        ConfigValue(d, config, EGL_DEPTH_SIZE) != 24 || ConfigValue(d, config, EGL_STENCIL_SIZE) != 8)
      continue;
    state.formats.push_back(PixelFormat{config, ConfigValue(d, config, EGL_SAMPLES)});
  }
}

int AddModulePath(dl_phdr_info* info, size_t, void* paths)
{
  // Only absolute paths can be handed to dlopen again later. The main program, usually listed with
  // an empty name, and the kernel's virtual library are skipped.
  if (info->dlpi_name != nullptr && info->dlpi_name[0] == '/')
    static_cast<std::set<std::string>*>(paths)->insert(info->dlpi_name);
  // A nonzero result would stop dl_iterate_phdr at this module.
  return 0;
}

std::set<std::string> LoadedModulePaths()
{
  std::set<std::string> paths;
  dl_iterate_phdr(&AddModulePath, &paths);
  return paths;
}

// The driver and the libraries it brought in stay loaded once the display is
// ended: what they keep for the process's life would otherwise outlive their
// code (the leak checker cannot tell it from a leak), and opening a display
// again does not load them anew.
void KeepNewModulesLoaded(const std::set<std::string>& before)
{
  // RTLD_NOLOAD finds a module that is already loaded instead of loading it, and RTLD_NODELETE
  // marks it to stay. The returned handle is not needed, since nothing is to be closed.
  for (const std::string& path : LoadedModulePaths())
    if (before.count(path) == 0)
      dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// Opens the process's display on first use, on the platform of the window
// that asked first.
bool OpenDisplay(WGLState& state, HWND window)
{
  // A failed attempt is remembered too: later calls fail at once until ReleaseWGLDisplay resets
  // the flag.
  if (state.opened)
    return state.display != EGL_NO_DISPLAY;
  state.opened = true;
  // Taken before any display call, so that libraries loaded by eglGetPlatformDisplay or
  // eglInitialize count as new.
  const std::set<std::string> modulesBefore = LoadedModulePaths();
  void* x11Display = nullptr;
  uint64_t x11Window = 0;
  if (X11HandlesOf(window, &x11Display, &x11Window))
  {
    state.display = eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, x11Display, nullptr);
    state.platform = "x11";
  }
  else
  {
    state.display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    state.platform = "surfaceless";
  }
  const bool initialized = state.display != EGL_NO_DISPLAY && eglInitialize(state.display, nullptr, nullptr);
  // Runs before the failure test, because a display that fails to initialize may still have loaded
  // a driver.
  KeepNewModulesLoaded(modulesBefore);
  if (!initialized)
  {
    state.display = EGL_NO_DISPLAY;
    state.platform = "none";
    return false;
  }
  const char* extensions = eglQueryString(state.display, EGL_EXTENSIONS);
  // Remembered for wglCreateContext, which otherwise has to tie each context to its window's
  // config.
  state.noConfigContexts = extensions != nullptr && std::strstr(extensions, "EGL_KHR_no_config_context") != nullptr;
  ListPixelFormats(state);
  return true;
}

// Maps a WGL number to its entry: with three formats, 1 to 3 are valid and 3 gives index 2. Zero,
// negative and too large numbers give null. The pointer lasts until the list is changed or
// cleared.
const PixelFormat* FormatAt(const WGLState& state, int32_t format)
{
  if (format < 1 || size_t(format) > state.formats.size())
    return nullptr;
  return &state.formats[size_t(format) - 1];
}

EGLSurface CreatePbuffer(WGLState& state, HWND window, EGLConfig config)
{
  RECT client{};
  GetClientRect(window, &client);
  // Sized to the client area at the time of the call, since a pbuffer's size is fixed. A client
  // area of 0 by 0 becomes 1 by 1, so the surface has at least one pixel.
  const EGLint attributes[] = {EGL_WIDTH, std::max<EGLint>(client.right - client.left, 1), EGL_HEIGHT,
                               std::max<EGLint>(client.bottom - client.top, 1), EGL_NONE};
  return eglCreatePbufferSurface(state.display, config, attributes);
}

// The X11 window's own surface: the format's config when it fits the
// window's visual, else the first window config of the same depth, stencil
// and samples that does.
EGLSurface CreateX11WindowSurface(WGLState& state, const PixelFormat& format, uint64_t x11Window)
{
  // The format's own config goes first, so it wins whenever the window accepts it.
  std::vector<EGLConfig> candidates{format.config};
  // Alpha is not asked for here, unlike in ListPixelFormats, because window visuals often have
  // none.
  const EGLint wanted[] = {EGL_RED_SIZE,     8,  EGL_GREEN_SIZE,   8, EGL_BLUE_SIZE,   8,
                           EGL_DEPTH_SIZE,   24, EGL_STENCIL_SIZE, 8, EGL_SURFACE_TYPE, EGL_WINDOW_BIT,
                           EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
  EGLint count = 0;
  if (eglChooseConfig(state.display, wanted, nullptr, 0, &count) && count > 0)
  {
    std::vector<EGLConfig> configs(static_cast<size_t>(count));
    if (eglChooseConfig(state.display, wanted, configs.data(), count, &count))
      for (EGLint i = 0; i < count; ++i)
        if (ConfigValue(state.display, configs[size_t(i)], EGL_SAMPLES) == format.samples)
          candidates.push_back(configs[size_t(i)]);
  }
  for (EGLConfig config : candidates)
  {
    // The format's own config was chosen for pbuffers and may not support windows at all.
    if ((ConfigValue(state.display, config, EGL_SURFACE_TYPE) & EGL_WINDOW_BIT) == 0)
      continue;
    // EGL checks the config against the window's visual, so a failure here just means trying the
    // next candidate. On X11 this call takes a pointer to the window id, not the id itself.
    EGLSurface surface = eglCreatePlatformWindowSurface(state.display, config, &x11Window, nullptr);
    if (surface != EGL_NO_SURFACE)
      return surface;
  }
  return EGL_NO_SURFACE;
}

// Sets the DC's surface and kind together. An X11 window surface is tried first for
// double-buffered windows; if that cannot be made, a pbuffer takes its place, so false means that
// neither worked or the format number is unknown.
bool CreateSurface(WGLState& state, HDC dc, const WindowFormat& windowFormat)
{
  const PixelFormat* format = FormatAt(state, windowFormat.format);
  if (format == nullptr)
    return false;
  void* x11Display = nullptr;
  uint64_t x11Window = 0;
  // The display must have been opened on X11: a surfaceless display cannot make a surface for an
  // X11 window.
  if (windowFormat.doubleBuffered && std::strcmp(state.platform, "x11") == 0 &&
      X11HandlesOf(dc->window, &x11Display, &x11Window))
  {
    dc->surface = CreateX11WindowSurface(state, *format, x11Window);
    if (dc->surface != EGL_NO_SURFACE)
    {
      dc->kind = kWGLSurfaceX11Window;
      return true;
    }
  }
  dc->surface = CreatePbuffer(state, dc->window, format->config);
  dc->kind = dc->surface != EGL_NO_SURFACE ? kWGLSurfacePbuffer : kWGLSurfaceNone;
  return dc->surface != EGL_NO_SURFACE;
}

bool IsLiveDC(const WGLState& state, HDC dc)
{
  if (dc == nullptr)
    return false;
  auto found = state.dcs.find(dc->window);
  return found != state.dcs.end() && found->second == dc;
}

// Returns FALSE so that a caller can set the error and leave in one statement.
BOOL Fail(DWORD error)
{
  SetLastError(error);
  return FALSE;
}

bool FormatMatches(const PixelFormat& format, const int32_t* attributes)
{
  // The list holds attribute and value pairs ended by a zero attribute; a null list matches every
  // format. Asking for 4 samples accepts formats with 4 or 8 and refuses those with 0 or 2.
  for (const int32_t* at = attributes; at != nullptr && at[0] != 0; at += 2)
  {
    // Sample counts are minimums; every listed format has the buffers asked
    // for, draws to a window (or its stand-in pbuffer) and is accelerated.
    if (at[0] == WGL_SAMPLES_ARB && format.samples < at[1])
      return false;
    if (at[0] == WGL_SAMPLE_BUFFERS_ARB && (format.samples > 0 ? 1 : 0) < at[1])
      return false;
  }
  return true;
}

// Answers from constants where ListPixelFormats has already fixed the value; only the sample
// fields depend on the format. An unknown attribute clears known, because 0 is also a valid
// answer.
int32_t FormatAttribute(const PixelFormat& format, int32_t attribute, int32_t formatCount, bool& known)
{
  known = true;
  switch (attribute)
  {
    case WGL_NUMBER_PIXEL_FORMATS_ARB: return formatCount;
    case WGL_DRAW_TO_WINDOW_ARB:
    case WGL_SUPPORT_OPENGL_ARB:
    case WGL_DOUBLE_BUFFER_ARB: return 1;
    case WGL_ACCELERATION_ARB: return WGL_FULL_ACCELERATION_ARB;
    case WGL_PIXEL_TYPE_ARB: return WGL_TYPE_RGBA_ARB;
    case WGL_COLOR_BITS_ARB: return 32;
    case WGL_RED_BITS_ARB:
    case WGL_GREEN_BITS_ARB:
    case WGL_BLUE_BITS_ARB:
    case WGL_ALPHA_BITS_ARB:
    case WGL_STENCIL_BITS_ARB: return 8;
    case WGL_DEPTH_BITS_ARB: return 24;
    case WGL_SAMPLE_BUFFERS_ARB: return format.samples > 0 ? 1 : 0;
    case WGL_SAMPLES_ARB: return format.samples;
    default: known = false; return 0;
  }
}

// Finding no match still returns TRUE with a count of 0, so callers have to look at the count.
// Matches come in list order, at most maxFormats of them, and the float attributes are not read.
BOOL ChoosePixelFormatARB(HDC dc, const int32_t* intAttributes, const float*, UINT maxFormats, int32_t* formats,
                          UINT* formatCount)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (!IsLiveDC(state, dc) || formats == nullptr || formatCount == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  *formatCount = 0;
  for (size_t i = 0; i < state.formats.size() && *formatCount < maxFormats; ++i)
    if (FormatMatches(state.formats[i], intAttributes))
      formats[(*formatCount)++] = int32_t(i + 1);
  return TRUE;
}

BOOL GetPixelFormatAttribivARB(HDC dc, int32_t format, int32_t, UINT count, const int32_t* attributes,
                               int32_t* values)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (!IsLiveDC(state, dc) || attributes == nullptr || values == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  const PixelFormat* chosen = FormatAt(state, format);
  // Stands in for a missing format when only the number of formats is asked for, as that answer
  // does not depend on one.
  const PixelFormat none{nullptr, 0};
  // A caller may ask for the format count before it knows a valid number, so this single query
  // works with any format value.
  if (chosen == nullptr && !(count == 1 && attributes[0] == WGL_NUMBER_PIXEL_FORMATS_ARB))
    return Fail(ERROR_INVALID_PIXEL_FORMAT);
  for (UINT i = 0; i < count; ++i)
  {
    bool known = false;
    // Values are written as they are found, so after a failure the entries before the unknown
    // attribute are already filled in.
    values[i] = FormatAttribute(chosen != nullptr ? *chosen : none, attributes[i], int32_t(state.formats.size()), known);
    if (!known)
      return Fail(ERROR_INVALID_PARAMETER);
  }
  return TRUE;
}

const char* GetExtensionsStringARB(HDC)
{
  return kWGLExtensions;
}

const char* GetExtensionsStringEXT()
{
  return kWGLExtensions;
}

BOOL SwapIntervalEXT(int32_t interval)
{
  WGLState& state = State();
  // EGL applies the interval to the surface current on the calling thread, so without a current
  // context there is nothing to set.
  if (tCurrentContext == nullptr || state.display == EGL_NO_DISPLAY)
    return Fail(ERROR_INVALID_HANDLE);
  return eglSwapInterval(state.display, interval) ? TRUE : Fail(ERROR_INVALID_PARAMETER);
}

// The DC is unbound from this thread first, so that its surface is not destroyed while current
// here. The window's entry in windowFormats stays, which lets a later GetDC make the surface
// again.
void DestroyDC(WGLState& state, HDC dc)
{
  if (tCurrentDC == dc)
    wglMakeCurrent(nullptr, nullptr);
  if (dc->surface != EGL_NO_SURFACE)
    eglDestroySurface(state.display, dc->surface);
  state.dcs.erase(dc->window);
  delete dc;
}
}

// Repeated calls for one window return the same DC and add a reference each, so every successful
// call needs its own ReleaseDC.
HDC GetDC(HWND window)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (window == nullptr || !IsWindow(window))
  {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (!OpenDisplay(state, window))
  {
    SetLastError(ERROR_DC_NOT_FOUND);
    return nullptr;
  }
  // The lookup inserts a null entry for a new window, and the reference then stores the new DC
  // straight into the map.
  HDC& dc = state.dcs[window];
  if (dc == nullptr)
  {
    dc = new HDC__();
    dc->window = window;
    // A window whose format was set through an earlier DC gets its surface back at once. If that
    // fails the DC is still returned without a surface, and SwapBuffers, wglCreateContext and
    // wglMakeCurrent refuse it.
    auto format = state.windowFormats.find(window);
    if (format != state.windowFormats.end())
      CreateSurface(state, dc, format->second);
  }
  ++dc->references;
  return dc;
}

int32_t ReleaseDC(HWND window, HDC dc)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (!IsLiveDC(state, dc) || dc->window != window)
    return 0;
  // After two GetDC calls the first release leaves one reference and the second destroys the DC
  // and its surface.
  if (--dc->references <= 0)
    DestroyDC(state, dc);
  return 1;
}

// The descriptor must be given, but its fields are not read; the first format without
// multisampling is returned. A result of 0 means failure, which is why numbers start at 1.
int32_t ChoosePixelFormat(HDC dc, const PIXELFORMATDESCRIPTOR* descriptor)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (!IsLiveDC(state, dc) || descriptor == nullptr)
  {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Every listed format has the 32-bit colour, depth and stencil buffers a
  // descriptor of this engine asks for; the plain choice has no multisampling.
  for (size_t i = 0; i < state.formats.size(); ++i)
    if (state.formats[i].samples == 0)
      return int32_t(i + 1);
  SetLastError(ERROR_INVALID_PIXEL_FORMAT);
  return 0;
}

BOOL SetPixelFormat(HDC dc, int32_t format, const PIXELFORMATDESCRIPTOR* descriptor)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (!IsLiveDC(state, dc) || descriptor == nullptr)
    return Fail(ERROR_INVALID_PARAMETER);
  // A window's format can be set only once, as on Windows; a second call fails even with the same
  // number.
  if (FormatAt(state, format) == nullptr || state.windowFormats.count(dc->window) != 0)
    return Fail(ERROR_INVALID_PIXEL_FORMAT);
  WindowFormat chosen{format, (descriptor->dwFlags & PFD_DOUBLEBUFFER) != 0};
  if (!CreateSurface(state, dc, chosen))
    return Fail(ERROR_NO_SYSTEM_RESOURCES);
  // Stored only after the surface exists, so a failed call leaves the window without a format and
  // can be repeated.
  state.windowFormats[dc->window] = chosen;
  return TRUE;
}

BOOL SwapBuffers(HDC dc)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (!IsLiveDC(state, dc) || dc->surface == EGL_NO_SURFACE)
    return Fail(ERROR_INVALID_HANDLE);
  // For a pbuffer EGL defines the swap as having no effect, so the call succeeds without showing
  // anything.
  return eglSwapBuffers(state.display, dc->surface) ? TRUE : Fail(ERROR_INVALID_HANDLE);
}

HGLRC wglCreateContext(HDC dc)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  // A missing surface normally means that SetPixelFormat has not yet succeeded for the window.
  if (!IsLiveDC(state, dc) || dc->surface == EGL_NO_SURFACE)
  {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  // The bound API is per thread and starts as OpenGL ES, so it is set on each call; without it the
  // context would not be a desktop OpenGL one.
  if (!eglBindAPI(EGL_OPENGL_API))
  {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // Every context joins the share group of those alive.
  EGLContext share = EGL_NO_CONTEXT;
  int32_t group = state.nextGroup;
  if (!state.contexts.empty())
  {
    // Any living context will do, since all of them are in one group.
    share = state.contexts.begin()->first->context;
    group = state.contexts.begin()->second;
  }
  // Without a config the context can be used with any surface. That matters because
  // CreateX11WindowSurface may have picked a config other than the format's.
  EGLConfig config = EGL_NO_CONFIG_KHR;
  if (!state.noConfigContexts)
    config = FormatAt(state, state.windowFormats[dc->window].format)->config;
  EGLContext context = eglCreateContext(state.display, config, share, nullptr);
  if (context == EGL_NO_CONTEXT)
  {
    SetLastError(ERROR_INVALID_PIXEL_FORMAT);
    return nullptr;
  }
  // Equal only when no context was alive. The first context gets group 1 and moves nextGroup to 2;
  // a second one joins group 1 and leaves it at 2. Once all are deleted, the next context starts
  // group 2.
  if (group == state.nextGroup)
    ++state.nextGroup;
  HGLRC handle = new HGLRC__{context, group};
  state.contexts[handle] = group;
  return handle;
}

BOOL wglDeleteContext(HGLRC context)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  if (context == nullptr || state.contexts.count(context) == 0)
    return Fail(ERROR_INVALID_HANDLE);
  // Unbinds it from this thread first: EGL keeps a current context alive after its destruction is
  // requested, and tCurrentContext would point to a deleted handle.
  if (tCurrentContext == context)
    wglMakeCurrent(nullptr, nullptr);
  eglDestroyContext(state.display, context->context);
  state.contexts.erase(context);
  delete context;
  return TRUE;
}

BOOL wglMakeCurrent(HDC dc, HGLRC context)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  // A null context means release, whatever DC is passed, and succeeds even when no display is
  // open.
  if (context == nullptr)
  {
    if (state.display != EGL_NO_DISPLAY)
      eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    tCurrentDC = nullptr;
    tCurrentContext = nullptr;
    return TRUE;
  }
  if (state.contexts.count(context) == 0 || !IsLiveDC(state, dc) || dc->surface == EGL_NO_SURFACE)
    return Fail(ERROR_INVALID_HANDLE);
  if (!eglMakeCurrent(state.display, dc->surface, dc->surface, context->context))
    return Fail(ERROR_INVALID_PIXEL_FORMAT);
  // Updated only after EGL has switched, so after a failure the thread's previous DC and context
  // are still the recorded ones.
  tCurrentDC = dc;
  tCurrentContext = context;
  return TRUE;
}

BOOL wglShareLists(HGLRC first, HGLRC second)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  auto a = state.contexts.find(first);
  auto b = state.contexts.find(second);
  if (a == state.contexts.end() || b == state.contexts.end())
    return Fail(ERROR_INVALID_HANDLE);
  // EGL fixes sharing when a context is created, so nothing can be joined here. The call only
  // reports whether the two already share, which holds for contexts alive together.
  return a->second == b->second ? TRUE : Fail(ERROR_INVALID_PARAMETER);
}

HDC wglGetCurrentDC()
{
  return tCurrentDC;
}

HGLRC wglGetCurrentContext()
{
  return tCurrentContext;
}

PROC wglGetProcAddress(const char* name)
{
  if (name == nullptr)
    return nullptr;
  // Names starting with wgl are answered here alone, and unknown ones give null. EGL may return a
  // non-null pointer even for names it does not know, which would make a missing extension look
  // present.
  if (std::strncmp(name, "wgl", 3) == 0)
  {
    if (std::strcmp(name, "wglChoosePixelFormatARB") == 0)
      return reinterpret_cast<PROC>(&ChoosePixelFormatARB);
    if (std::strcmp(name, "wglGetPixelFormatAttribivARB") == 0)
      return reinterpret_cast<PROC>(&GetPixelFormatAttribivARB);
    if (std::strcmp(name, "wglGetExtensionsStringARB") == 0)
      return reinterpret_cast<PROC>(&GetExtensionsStringARB);
    if (std::strcmp(name, "wglGetExtensionsStringEXT") == 0)
      return reinterpret_cast<PROC>(&GetExtensionsStringEXT);
    if (std::strcmp(name, "wglSwapIntervalEXT") == 0)
      return reinterpret_cast<PROC>(&SwapIntervalEXT);
    return nullptr;
  }
  return reinterpret_cast<PROC>(eglGetProcAddress(name));
}

bool ReleaseWGLDisplay()
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  // Living DCs and contexts hold EGL objects of this display, so it is refused until all have been
  // released.
  if (!state.dcs.empty() || !state.contexts.empty())
    return false;
  if (state.display != EGL_NO_DISPLAY)
  {
    // Unbinding comes before termination, because EGL holds on to the resources of a context that
    // is still current.
    eglMakeCurrent(state.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglTerminate(state.display);
    eglReleaseThread();
  }
  // The configs went with the display; windows keep their format numbers,
  // which index the same list when it is made again.
  state.formats.clear();
  state.display = EGL_NO_DISPLAY;
  state.platform = "none";
  // Lets the next GetDC open a display again, possibly on another platform, depending on the
  // window that asks.
  state.opened = false;
  return true;
}

WGLSurfaceKind GetDCSurfaceKind(HDC dc)
{
  WGLState& state = State();
  std::lock_guard<std::recursive_mutex> hold(state.lock);
  return IsLiveDC(state, dc) ? dc->kind : kWGLSurfaceNone;
}

const char* GetWGLPlatformName()
{
  // Gives "none" until a display has been opened, after a failed opening and after
  // ReleaseWGLDisplay.
  return State().platform;
}

void KeepLoadedModulesLoaded()
{
  // With an empty set of earlier modules each loaded library with an absolute path counts as new
  // and is kept.
  KeepNewModulesLoaded({});
}

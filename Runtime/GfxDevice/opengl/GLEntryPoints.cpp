#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include <dlfcn.h>
#include "Runtime/Utilities/LogAssert.h"

GLCoreEntryPoints gGL;
GLExtensionEntryPoints gGLExt;
namespace
{
// The GDI and WGL calls of Platform/WGL: addresses known at link time.
constexpr WGLEntryPoints kPlatformWGL{&GetDC,          &ReleaseDC,        &ChoosePixelFormat, &SetPixelFormat,
                                      &SwapBuffers,    &wglCreateContext, &wglDeleteContext,  &wglMakeCurrent,
                                      &wglShareLists,  &wglGetCurrentDC,  &wglGetCurrentContext, &wglGetProcAddress};
}

constinit WGLEntryPoints gWGL = kPlatformWGL;
GLESEntryPoints gGLES;

const char* const kGLESEntryPointNames[kGLESEntryPointCount] = {
#define BRIMO_GLES_NAME(name) #name,
  BRIMO_GLES_FUNCTIONS(BRIMO_GLES_NAME)
#undef BRIMO_GLES_NAME
};

namespace
{
const char kSystemGLES11Library[] = "libGLESv1_CM.so.1";
const char kSystemEGLLibrary[] = "libEGL.so.1";
const char kSystemGLES20Library[] = "libGLESv2.so.2";

const char* gGLES11File = kSystemGLES11Library;
const char* gEGLFile = kSystemEGLLibrary;
const char* gGLES20File = kSystemGLES20Library;

void* LookUpWithWGL(const char* name)
{
  return reinterpret_cast<void*>(gWGL.wglGetProcAddress(name));
}

template<class Function>
void Bind(Function& slot, GLProcLookup lookup, const char* name)
{
  slot = reinterpret_cast<Function>(lookup(name));
}

void* OpenLibrary(const char* file)
{
  return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

// Binds every name the library exports, logging each with the prefix; with
// onlyEmpty, names an earlier library bound are left as they are.
void BindFromLibrary(void* library, const char* logPrefix, bool onlyEmpty = false)
{
  for (int32_t i = 0; i < kGLESEntryPointCount; ++i)
  {
    if (onlyEmpty && gGLES.functions[i] != nullptr)
      continue;
    void* function = dlsym(library, kGLESEntryPointNames[i]);
    if (function == nullptr)
      continue;
    LogPrintf("%s%s\n", logPrefix, kGLESEntryPointNames[i]);
    gGLES.functions[i] = function;
  }
}

// Extension entry points (the OES names) are exported by no library here:
// EGL hands them out by name once a library has been searched.
void BindMissingFromEGLProcAddress()
{
  typedef void* (*GetProcAddress)(const char* name);
  const auto getProcAddress =
    gGLES.eglLibrary != nullptr ? reinterpret_cast<GetProcAddress>(dlsym(gGLES.eglLibrary, "eglGetProcAddress")) : nullptr;
  if (getProcAddress == nullptr)
    return;
  for (int32_t i = 0; i < kGLESEntryPointCount; ++i)
    if (gGLES.functions[i] == nullptr)
      gGLES.functions[i] = getProcAddress(kGLESEntryPointNames[i]);
}
}

WGLEntryPoints GetPlatformWGLEntryPoints()
{
  return kPlatformWGL;
}

void LoadGLExtensionEntryPoints()
{
  LoadGLExtensionEntryPointsFrom(&LookUpWithWGL);
}

void LoadGLExtensionEntryPointsFrom(GLProcLookup lookup)
{
#define BRIMO_BIND_CORE(name) Bind(gGL.name, lookup, #name);
  BRIMO_GL_CORE_FUNCTIONS(BRIMO_BIND_CORE)
#undef BRIMO_BIND_CORE
#define BRIMO_BIND_EXTENSION(type, name) Bind(gGLExt.name, lookup, #name);
  BRIMO_GL_EXTENSION_FUNCTIONS(BRIMO_BIND_EXTENSION)
#undef BRIMO_BIND_EXTENSION
  if (gGLExt.glBlendColor == nullptr)
    Bind(gGLExt.glBlendColor, lookup, "glBlendColorEXT");
  if (gGLExt.glTexImage3D == nullptr)
    Bind(gGLExt.glTexImage3D, lookup, "glTexImage3DEXT");
}

bool LoadGLES11Library()
{
  gGLES.esLibrary = OpenLibrary(gGLES11File);
  if (gGLES.esLibrary == nullptr)
  {
    LogPrintf("Can't find libGLES_CM.dll\n");
    return false;
  }
  BindFromLibrary(gGLES.esLibrary, "  loaded GLES: ");
  // The ES 1.x library may leave EGL to its own library: what it lacks comes
  // from there, and the ES library is found without it.
  gGLES.eglLibrary = OpenLibrary(gEGLFile);
  if (gGLES.eglLibrary == nullptr)
  {
    LogPrintf("Can't find libEGL.dll\n");
    return true;
  }
  BindFromLibrary(gGLES.eglLibrary, "  loaded EGL: ", true);
  BindMissingFromEGLProcAddress();
  return true;
}

bool LoadGLES20Library()
{
  gGLES.esLibrary = OpenLibrary(gGLES20File);
  if (gGLES.esLibrary == nullptr)
  {
    LogPrintf("Can't find libGLESv2.dll\n");
    return false;
  }
  gGLES.eglLibrary = OpenLibrary(gEGLFile);
  if (gGLES.eglLibrary == nullptr)
  {
    LogPrintf("Can't find libEGL.dll\n");
    return false;
  }
  // A name both libraries export ends with the ES library's function.
  BindFromLibrary(gGLES.eglLibrary, "  loaded EGL: ");
  BindFromLibrary(gGLES.esLibrary, "  loaded GLES2: ");
  BindMissingFromEGLProcAddress();
  return true;
}

void SetGLESLibraryFilesForTests(const char* es11, const char* egl, const char* es20)
{
  gGLES11File = es11 != nullptr ? es11 : kSystemGLES11Library;
  gEGLFile = egl != nullptr ? egl : kSystemEGLLibrary;
  gGLES20File = es20 != nullptr ? es20 : kSystemGLES20Library;
}

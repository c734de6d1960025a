/*
 * Declares function-pointer tables generated from name lists, so one line in a list yields the
 * slot, the look-up and, for OpenGL ES, the index and the name string. Each list is a macro that
 * applies its argument X to every entry, and the users define a short-lived X, expand the list and
 * undefine it. The WGL table is usable from the start, while the desktop tables stay null until a
 * look-up with a current context fills them. The OpenGL ES table is filled from libraries opened
 * at run time. The tables are plain globals without a lock, so they have to be filled before other
 * threads read them.
 */
#pragma once
// The process-wide tables through which the OpenGL back ends reach every
// OpenGL, WGL, EGL and OpenGL ES function: nothing in them calls the API
// directly, so tests swap in recording or scripted tables.
//
// - GLCoreEntryPoints: the OpenGL 1.1 functions the desktop device uses.
// - GLExtensionEntryPoints: the desktop extension and WGL extension
//   functions, in binding order; a slot stays null when the driver lacks it.
// - WGLEntryPoints: the GDI and WGL core calls (Platform/WGL by default).
// - GLESEntryPoints: the 279 EGL and OpenGL ES functions of the emulation
//   libraries, loaded at run time and never unloaded.

#include <cstdint>
#include <GL/gl.h>
#include <GL/glext.h>
#include "Platform/WGL/WGL.h"

// The two nested lists are defined further down, which works because a macro body is expanded
// where it is used, not where it is defined. Expansion gives the names below first, then the state
// list with its texture-unit list, then the vertex-array list. Each line but the last needs its
// backslash, and a line comment inside the list would swallow the entries after it, because lines
// are joined before comments are removed.
#define BRIMO_GL_CORE_FUNCTIONS(X) \
  X(glBindTexture) \
  X(glClear) \
  X(glClearColor) \
  X(glDeleteTextures) \
  X(glDisable) \
  X(glEnable) \
  X(glFinish) \
  X(glGenTextures) \
  X(glGetError) \
  X(glGetFloatv) \
  X(glGetIntegerv) \
  X(glGetString) \
  X(glIsTexture) \
  X(glTexImage2D) \
  X(glTexParameteri) \
  X(glTexSubImage2D) \
  X(glViewport) \
  BRIMO_GL_STATE_FUNCTIONS(X) \
  BRIMO_GL_VERTEX_ARRAY_FUNCTIONS(X)

// The client-array pointers and the array draws of the vertex buffers.
#define BRIMO_GL_VERTEX_ARRAY_FUNCTIONS(X) \
  X(glColorPointer) \
  X(glDrawArrays) \
  X(glDrawElements) \
  X(glNormalPointer) \
  X(glTexCoordPointer) \
  X(glVertexPointer)

// The fixed-function state, immediate-mode and read-back calls of the device.
#define BRIMO_GL_STATE_FUNCTIONS(X) \
  X(glAlphaFunc) \
  X(glBegin) \
  X(glBlendFunc) \
  X(glClearDepth) \
  X(glClearStencil) \
  X(glColor4f) \
  X(glColor4fv) \
  X(glColorMask) \
  X(glColorMaterial) \
  X(glCopyTexSubImage2D) \
  X(glCullFace) \
  X(glDepthFunc) \
  X(glDepthMask) \
  X(glDisableClientState) \
  X(glDrawBuffer) \
  X(glEnableClientState) \
  X(glEnd) \
  X(glFogf) \
  X(glFogfv) \
  X(glFogi) \
  X(glFrontFace) \
  X(glHint) \
  X(glIsEnabled) \
  X(glLightModelf) \
  X(glLightModelfv) \
  X(glLightModeli) \
  X(glLightf) \
  X(glLightfv) \
  X(glLoadIdentity) \
  X(glLoadMatrixf) \
  X(glMaterialf) \
  X(glMaterialfv) \
  X(glMatrixMode) \
  X(glMultMatrixf) \
  X(glNormal3f) \
  X(glPixelStorei) \
  X(glPolygonOffset) \
  X(glReadBuffer) \
  X(glReadPixels) \
  X(glScissor) \
  X(glStencilFunc) \
  X(glStencilMask) \
  X(glStencilOp) \
  X(glTexCoord3f) \
  X(glTexGenfv) \
  X(glVertex3f) \
  BRIMO_GL_TEXTURE_UNIT_FUNCTIONS(X)

// The fixed-function texture-unit calls: environments, combiners, texture
// generation and sampling.
#define BRIMO_GL_TEXTURE_UNIT_FUNCTIONS(X) \
  X(glTexEnvf) \
  X(glTexEnvfv) \
  X(glTexEnvi) \
  X(glTexGeni) \
  X(glTexParameterf)

// Slots start null and take whatever the look-up returns, null included, so loading again replaces
// every slot. Code that can run before loading has to test a slot first, as
// DestroyMainGraphicsContext does with glFinish.
struct GLCoreEntryPoints
{
// For glClear this expands to a member named glClear whose type is a pointer to the global
// glClear. The leading colons keep the type tied to the global function although the member has
// the same name, and the signature follows the GL header without being written out again.
#define BRIMO_GL_CORE_SLOT(name) decltype(&::name) name = nullptr;
  BRIMO_GL_CORE_FUNCTIONS(BRIMO_GL_CORE_SLOT)
#undef BRIMO_GL_CORE_SLOT
};

// Entries carry a type as well as a name, because the pointer types come from the typedefs in the
// extension headers. The name is turned into the string given to the look-up, so its suffix
// matters: glBlendFuncSeparateEXT is asked for exactly so, and a driver offering just the
// unsuffixed name leaves the slot null. Two entries, glBlendColor and glTexImage3D, get a second
// attempt under their EXT names once the whole list has been bound.
#define BRIMO_GL_EXTENSION_FUNCTIONS(X) \
  X(PFNGLACTIVETEXTUREARBPROC, glActiveTextureARB) \
  X(PFNGLCLIENTACTIVETEXTUREARBPROC, glClientActiveTextureARB) \
  X(PFNGLMULTITEXCOORD3FARBPROC, glMultiTexCoord3fARB) \
  X(PFNGLMULTITEXCOORD4FARBPROC, glMultiTexCoord4fARB) \
  X(PFNGLMULTITEXCOORD3FVARBPROC, glMultiTexCoord3fvARB) \
  X(PFNGLMULTITEXCOORD4FVARBPROC, glMultiTexCoord4fvARB) \
  X(PFNGLBLENDCOLORPROC, glBlendColor) \
  X(PFNGLBLENDFUNCSEPARATEEXTPROC, glBlendFuncSeparateEXT) \
  X(PFNGLBLENDEQUATIONPROC, glBlendEquation) \
  X(PFNGLBLENDEQUATIONSEPARATEEXTPROC, glBlendEquationSeparateEXT) \
  X(PFNGLDELETEPROGRAMSARBPROC, glDeleteProgramsARB) \
  X(PFNGLGENPROGRAMSARBPROC, glGenProgramsARB) \
  X(PFNGLBINDPROGRAMARBPROC, glBindProgramARB) \
  X(PFNGLPROGRAMLOCALPARAMETER4FVARBPROC, glProgramLocalParameter4fvARB) \
  X(PFNGLPROGRAMENVPARAMETER4FVARBPROC, glProgramEnvParameter4fvARB) \
  X(PFNGLPROGRAMLOCALPARAMETER4FARBPROC, glProgramLocalParameter4fARB) \
  X(PFNGLPROGRAMENVPARAMETER4FARBPROC, glProgramEnvParameter4fARB) \
  X(PFNGLPROGRAMSTRINGARBPROC, glProgramStringARB) \
  X(PFNGLGETPROGRAMENVPARAMETERFVARBPROC, glGetProgramEnvParameterfvARB) \
  X(PFNGLCOMPRESSEDTEXIMAGE2DARBPROC, glCompressedTexImage2DARB) \
  X(PFNGLCOMPRESSEDTEXSUBIMAGE2DARBPROC, glCompressedTexSubImage2DARB) \
  X(PFNGLTEXIMAGE3DPROC, glTexImage3D) \
  X(PFNGLGENBUFFERSARBPROC, glGenBuffersARB) \
  X(PFNGLDELETEBUFFERSARBPROC, glDeleteBuffersARB) \
  X(PFNGLBUFFERDATAARBPROC, glBufferDataARB) \
  X(PFNGLBINDBUFFERARBPROC, glBindBufferARB) \
  X(PFNGLMAPBUFFERARBPROC, glMapBufferARB) \
  X(PFNGLUNMAPBUFFERARBPROC, glUnmapBufferARB) \
  X(PFNGLBUFFERSUBDATAARBPROC, glBufferSubDataARB) \
  X(PFNGLGETPROGRAMIVARBPROC, glGetProgramivARB) \
  X(PFNGLVERTEXATTRIBPOINTERARBPROC, glVertexAttribPointerARB) \
  X(PFNGLENABLEVERTEXATTRIBARRAYARBPROC, glEnableVertexAttribArrayARB) \
  X(PFNGLDISABLEVERTEXATTRIBARRAYARBPROC, glDisableVertexAttribArrayARB) \
  X(PFNGLGENQUERIESARBPROC, glGenQueriesARB) \
  X(PFNGLBEGINQUERYARBPROC, glBeginQueryARB) \
  X(PFNGLENDQUERYARBPROC, glEndQueryARB) \
  X(PFNGLGETQUERYOBJECTIVARBPROC, glGetQueryObjectivARB) \
  X(PFNGLGETQUERYOBJECTUIVARBPROC, glGetQueryObjectuivARB) \
  X(PFNGLDELETEQUERIESARBPROC, glDeleteQueriesARB) \
  X(PFNGLGETQUERYOBJECTI64VEXTPROC, glGetQueryObjecti64vEXT) \
  X(PFNGLGETQUERYOBJECTUI64VEXTPROC, glGetQueryObjectui64vEXT) \
  X(PFNGLFENCESYNCPROC, glFenceSync) \
  X(PFNGLDELETESYNCPROC, glDeleteSync) \
  X(PFNGLCLIENTWAITSYNCPROC, glClientWaitSync) \
  X(PFNGLCREATEPROGRAMOBJECTARBPROC, glCreateProgramObjectARB) \
  X(PFNGLCREATESHADEROBJECTARBPROC, glCreateShaderObjectARB) \
  X(PFNGLSHADERSOURCEARBPROC, glShaderSourceARB) \
  X(PFNGLCOMPILESHADERARBPROC, glCompileShaderARB) \
  X(PFNGLATTACHOBJECTARBPROC, glAttachObjectARB) \
  X(PFNGLLINKPROGRAMARBPROC, glLinkProgramARB) \
  X(PFNGLUSEPROGRAMOBJECTARBPROC, glUseProgramObjectARB) \
  X(PFNGLDELETEOBJECTARBPROC, glDeleteObjectARB) \
  X(PFNGLGETHANDLEARBPROC, glGetHandleARB) \
  X(PFNGLGETINFOLOGARBPROC, glGetInfoLogARB) \
  X(PFNGLGETACTIVEATTRIBARBPROC, glGetActiveAttribARB) \
  X(PFNGLGETACTIVEUNIFORMARBPROC, glGetActiveUniformARB) \
  X(PFNGLGETUNIFORMLOCATIONARBPROC, glGetUniformLocationARB) \
  X(PFNGLGETATTRIBLOCATIONARBPROC, glGetAttribLocationARB) \
  X(PFNGLGETOBJECTPARAMETERIVARBPROC, glGetObjectParameterivARB) \
  X(PFNGLUNIFORM1FVARBPROC, glUniform1fvARB) \
  X(PFNGLUNIFORM2FVARBPROC, glUniform2fvARB) \
  X(PFNGLUNIFORM3FVARBPROC, glUniform3fvARB) \
  X(PFNGLUNIFORM4FVARBPROC, glUniform4fvARB) \
  X(PFNGLUNIFORMMATRIX4FVARBPROC, glUniformMatrix4fvARB) \
  X(PFNGLUNIFORM1IVARBPROC, glUniform1ivARB) \
  X(PFNWGLCHOOSEPIXELFORMATARBPROC, wglChoosePixelFormatARB) \
  X(PFNWGLGETPIXELFORMATATTRIBIVARBPROC, wglGetPixelFormatAttribivARB) \
  X(PFNWGLGETEXTENSIONSSTRINGARBPROC, wglGetExtensionsStringARB) \
  X(PFNWGLGETEXTENSIONSSTRINGEXTPROC, wglGetExtensionsStringEXT) \
  X(PFNWGLSWAPINTERVALEXTPROC, wglSwapIntervalEXT) \
  X(PFNGLGENFRAMEBUFFERSEXTPROC, glGenFramebuffersEXT) \
  X(PFNGLBINDFRAMEBUFFEREXTPROC, glBindFramebufferEXT) \
  X(PFNGLGENRENDERBUFFERSEXTPROC, glGenRenderbuffersEXT) \
  X(PFNGLBINDRENDERBUFFEREXTPROC, glBindRenderbufferEXT) \
  X(PFNGLRENDERBUFFERSTORAGEEXTPROC, glRenderbufferStorageEXT) \
  X(PFNGLFRAMEBUFFERRENDERBUFFEREXTPROC, glFramebufferRenderbufferEXT) \
  X(PFNGLFRAMEBUFFERTEXTURE2DEXTPROC, glFramebufferTexture2DEXT) \
  X(PFNGLCHECKFRAMEBUFFERSTATUSEXTPROC, glCheckFramebufferStatusEXT) \
  X(PFNGLDELETEFRAMEBUFFERSEXTPROC, glDeleteFramebuffersEXT) \
  X(PFNGLDELETERENDERBUFFERSEXTPROC, glDeleteRenderbuffersEXT) \
  X(PFNGLGENERATEMIPMAPEXTPROC, glGenerateMipmapEXT) \
  X(PFNGLDRAWBUFFERSARBPROC, glDrawBuffersARB) \
  X(PFNGLBLITFRAMEBUFFEREXTPROC, glBlitFramebufferEXT) \
  X(PFNGLSTENCILFUNCSEPARATEPROC, glStencilFuncSeparate) \
  X(PFNGLSTENCILOPSEPARATEPROC, glStencilOpSeparate)

// A null slot is the normal sign of a missing feature, so callers test the slots of a feature
// before using it. Related functions are bound one by one, and one of them being present does not
// prove that its partners are.
struct GLExtensionEntryPoints
{
// The type argument is used as it stands, so an entry whose typedef does not match its name still
// compiles, and the Bind cast hides the mismatch. Check both halves when adding a line.
#define BRIMO_GL_EXTENSION_SLOT(type, name) type name = nullptr;
  BRIMO_GL_EXTENSION_FUNCTIONS(BRIMO_GL_EXTENSION_SLOT)
#undef BRIMO_GL_EXTENSION_SLOT
};

// The default table is built by listing the addresses in member order, so a member added or moved
// here needs the same change in kPlatformWGL. A member missing at the end of that list would
// silently be null. Unlike the other tables this one has no null defaults, since its contents are
// known before any context exists.
struct WGLEntryPoints
{
  // The leading colons name the global function, which the member would otherwise hide. The same
  // holds for each member below.
  decltype(&::GetDC) GetDC;
  // Takes the window together with the device context, which is why GraphicsContextRecord keeps
  // both until the context is destroyed.
  decltype(&::ReleaseDC) ReleaseDC;
  decltype(&::ChoosePixelFormat) ChoosePixelFormat;
  // A device context needs its pixel format before wglCreateContext can succeed on it, and a
  // window's format can be set just once.
  decltype(&::SetPixelFormat) SetPixelFormat;
  // Works on the device context alone, so PresentContext can present a handle without making its
  // context current.
  decltype(&::SwapBuffers) SwapBuffers;
  decltype(&::wglCreateContext) wglCreateContext;
  decltype(&::wglDeleteContext) wglDeleteContext;
  // Affects the calling thread only. A null pair detaches the thread's context, as
  // DestroyMasterGraphicsContext does before deleting it.
  decltype(&::wglMakeCurrent) wglMakeCurrent;
  decltype(&::wglShareLists) wglShareLists;
  // Read together with wglGetCurrentContext to remember what was current; wglMakeCurrent needs
  // both values to restore it.
  decltype(&::wglGetCurrentDC) wglGetCurrentDC;
  decltype(&::wglGetCurrentContext) wglGetCurrentContext;
  // The default extension look-up goes through this slot at the time of the call, so replacing it
  // also redirects LoadGLExtensionEntryPoints.
  decltype(&::wglGetProcAddress) wglGetProcAddress;
};

// Filled along with gGLExt by a single load; no function here fills one without the other.
extern GLCoreEntryPoints gGL;
extern GLExtensionEntryPoints gGLExt;
// Initialised at compile time, so it is ready even for code that runs during static
// initialisation.
extern WGLEntryPoints gWGL;
// The GDI and WGL calls of Platform/WGL, for a test to restore gWGL.
WGLEntryPoints GetPlatformWGLEntryPoints();

// Looks up one function by name; null when there is none.
typedef void* (*GLProcLookup)(const char* name);

// Fills the core and extension tables from wglGetProcAddress; a context must
// be current. A null glBlendColor slot takes glBlendColorEXT, a null
// glTexImage3D slot glTexImage3DEXT.
void LoadGLExtensionEntryPoints();
// Asks for the core names first, then the extension names, each in list order, and last for the
// EXT fallbacks whose slots are still null. The look-up has to know the OpenGL 1.1 names too,
// since the core table is filled the same way. It is called without a null check. When it returns
// null for both glTexImage3D and glTexImage3DEXT, the slot ends up null.
void LoadGLExtensionEntryPointsFrom(GLProcLookup lookup);

// The position in this list is the index of a function in both gGLES.functions and
// kGLESEntryPointNames. The EGL calls take 0 to 32, glActiveTexture is 33, and
// glGetBufferPointervOES ends the list at 278. Entries for OpenGL ES 1.x and 2.0 stand side by
// side, so one library is not expected to export them all: fixed-function calls such as
// glShadeModel belong to 1.x and shader calls such as glAttachShader to 2.0.
#define BRIMO_GLES_FUNCTIONS(X) \
  X(eglGetError) \
  X(eglGetDisplay) \
  X(eglInitialize) \
  X(eglTerminate) \
  X(eglQueryString) \
  X(eglGetConfigs) \
  X(eglChooseConfig) \
  X(eglGetConfigAttrib) \
  X(eglCreateWindowSurface) \
  X(eglCreatePbufferSurface) \
  X(eglCreatePixmapSurface) \
  X(eglDestroySurface) \
  X(eglQuerySurface) \
  X(eglBindAPI) \
  X(eglQueryAPI) \
  X(eglWaitClient) \
  X(eglReleaseThread) \
  X(eglCreatePbufferFromClientBuffer) \
  X(eglSurfaceAttrib) \
  X(eglBindTexImage) \
  X(eglReleaseTexImage) \
  X(eglSwapInterval) \
  X(eglCreateContext) \
  X(eglDestroyContext) \
  X(eglMakeCurrent) \
  X(eglGetCurrentContext) \
  X(eglGetCurrentSurface) \
  X(eglGetCurrentDisplay) \
  X(eglQueryContext) \
  X(eglWaitGL) \
  X(eglWaitNative) \
  X(eglSwapBuffers) \
  X(eglCopyBuffers) \
  X(glActiveTexture) \
  X(glBindBuffer) \
  X(glBindTexture) \
  X(glBlendFunc) \
  X(glBufferData) \
  X(glBufferSubData) \
  X(glClearColor) \
  X(glClear) \
  X(glClearDepthf) \
  X(glClearStencil) \
  X(glColorMask) \
  X(glCompressedTexImage2D) \
  X(glCompressedTexSubImage2D) \
  X(glCopyTexImage2D) \
  X(glCopyTexSubImage2D) \
  X(glCullFace) \
  X(glDeleteBuffers) \
  X(glDeleteTextures) \
  X(glDepthFunc) \
  X(glDepthMask) \
  X(glDepthRangef) \
  X(glDisable) \
  X(glDrawArrays) \
  X(glDrawElements) \
  X(glEnable) \
  X(glGenBuffers) \
  X(glGenTextures) \
  X(glGetBooleanv) \
  X(glGetBufferParameteriv) \
  X(glGetError) \
  X(glGetFloatv) \
  X(glGetIntegerv) \
  X(glGetString) \
  X(glGetTexParameterfv) \
  X(glGetTexParameteriv) \
  X(glFinish) \
  X(glFlush) \
  X(glFrontFace) \
  X(glHint) \
  X(glIsBuffer) \
  X(glIsEnabled) \
  X(glIsTexture) \
  X(glLineWidth) \
  X(glPixelStorei) \
  X(glPolygonOffset) \
  X(glReadPixels) \
  X(glSampleCoverage) \
  X(glScissor) \
  X(glStencilFunc) \
  X(glStencilMask) \
  X(glStencilOp) \
  X(glTexImage2D) \
  X(glTexParameterf) \
  X(glTexParameteri) \
  X(glTexParameterfv) \
  X(glTexParameteriv) \
  X(glTexSubImage2D) \
  X(glViewport) \
  X(glAlphaFunc) \
  X(glClipPlanef) \
  X(glColor4f) \
  X(glFogf) \
  X(glFogfv) \
  X(glFrustumf) \
  X(glGetClipPlanef) \
  X(glGetLightfv) \
  X(glGetMaterialfv) \
  X(glGetTexEnvfv) \
  X(glLightModelf) \
  X(glLightModelfv) \
  X(glLightf) \
  X(glLightfv) \
  X(glLoadMatrixf) \
  X(glMaterialf) \
  X(glMaterialfv) \
  X(glMultMatrixf) \
  X(glMultiTexCoord4f) \
  X(glNormal3f) \
  X(glOrthof) \
  X(glPointParameterf) \
  X(glPointParameterfv) \
  X(glPointSize) \
  X(glRotatef) \
  X(glScalef) \
  X(glTexEnvf) \
  X(glTexEnvfv) \
  X(glTranslatef) \
  X(glAlphaFuncx) \
  X(glClearColorx) \
  X(glClearDepthx) \
  X(glClientActiveTexture) \
  X(glClipPlanex) \
  X(glColor4ub) \
  X(glColor4x) \
  X(glColorPointer) \
  X(glDepthRangex) \
  X(glDisableClientState) \
  X(glEnableClientState) \
  X(glFogx) \
  X(glFogxv) \
  X(glFrustumx) \
  X(glGetClipPlanex) \
  X(glGetFixedv) \
  X(glGetLightxv) \
  X(glGetMaterialxv) \
  X(glGetPointerv) \
  X(glGetTexEnviv) \
  X(glGetTexEnvxv) \
  X(glGetTexParameterxv) \
  X(glLightModelx) \
  X(glLightModelxv) \
  X(glLightx) \
  X(glLightxv) \
  X(glLineWidthx) \
  X(glLoadIdentity) \
  X(glLoadMatrixx) \
  X(glLogicOp) \
  X(glMaterialx) \
  X(glMaterialxv) \
  X(glMatrixMode) \
  X(glMultMatrixx) \
  X(glMultiTexCoord4x) \
  X(glNormal3x) \
  X(glNormalPointer) \
  X(glOrthox) \
  X(glPointParameterx) \
  X(glPointParameterxv) \
  X(glPointSizex) \
  X(glPolygonOffsetx) \
  X(glPopMatrix) \
  X(glPushMatrix) \
  X(glRotatex) \
  X(glSampleCoveragex) \
  X(glScalex) \
  X(glShadeModel) \
  X(glTexCoordPointer) \
  X(glTexEnvi) \
  X(glTexEnvx) \
  X(glTexEnviv) \
  X(glTexEnvxv) \
  X(glTexParameterx) \
  X(glTexParameterxv) \
  X(glTranslatex) \
  X(glVertexPointer) \
  X(glAttachShader) \
  X(glBindAttribLocation) \
  X(glBindFramebuffer) \
  X(glBindRenderbuffer) \
  X(glBlendColor) \
  X(glBlendEquation) \
  X(glBlendEquationSeparate) \
  X(glBlendFuncSeparate) \
  X(glCheckFramebufferStatus) \
  X(glCompileShader) \
  X(glCreateProgram) \
  X(glCreateShader) \
  X(glDeleteFramebuffers) \
  X(glDeleteProgram) \
  X(glDeleteRenderbuffers) \
  X(glDeleteShader) \
  X(glDetachShader) \
  X(glDisableVertexAttribArray) \
  X(glEnableVertexAttribArray) \
  X(glFramebufferRenderbuffer) \
  X(glFramebufferTexture2D) \
  X(glGenerateMipmap) \
  X(glGenFramebuffers) \
  X(glGenRenderbuffers) \
  X(glGetActiveAttrib) \
  X(glGetActiveUniform) \
  X(glGetAttachedShaders) \
  X(glGetAttribLocation) \
  X(glGetFramebufferAttachmentParameteriv) \
  X(glGetProgramiv) \
  X(glGetProgramInfoLog) \
  X(glGetRenderbufferParameteriv) \
  X(glGetShaderiv) \
  X(glGetShaderInfoLog) \
  X(glGetShaderPrecisionFormat) \
  X(glGetShaderSource) \
  X(glGetUniformfv) \
  X(glGetUniformiv) \
  X(glGetUniformLocation) \
  X(glGetVertexAttribfv) \
  X(glGetVertexAttribiv) \
  X(glGetVertexAttribPointerv) \
  X(glIsFramebuffer) \
  X(glIsProgram) \
  X(glIsRenderbuffer) \
  X(glIsShader) \
  X(glLinkProgram) \
  X(glReleaseShaderCompiler) \
  X(glRenderbufferStorage) \
  X(glShaderBinary) \
  X(glShaderSource) \
  X(glStencilFuncSeparate) \
  X(glStencilMaskSeparate) \
  X(glStencilOpSeparate) \
  X(glUniform1f) \
  X(glUniform1fv) \
  X(glUniform1i) \
  X(glUniform1iv) \
  X(glUniform2f) \
  X(glUniform2fv) \
  X(glUniform2i) \
  X(glUniform2iv) \
  X(glUniform3f) \
  X(glUniform3fv) \
  X(glUniform3i) \
  X(glUniform3iv) \
  X(glUniform4f) \
  X(glUniform4fv) \
  X(glUniform4i) \
  X(glUniform4iv) \
  X(glUniformMatrix2fv) \
  X(glUniformMatrix3fv) \
  X(glUniformMatrix4fv) \
  X(glUseProgram) \
  X(glValidateProgram) \
  X(glVertexAttrib1f) \
  X(glVertexAttrib1fv) \
  X(glVertexAttrib2f) \
  X(glVertexAttrib2fv) \
  X(glVertexAttrib3f) \
  X(glVertexAttrib3fv) \
  X(glVertexAttrib4f) \
  X(glVertexAttrib4fv) \
  X(glVertexAttribPointer) \
  X(glIsRenderbufferOES) \
  X(glBindRenderbufferOES) \
  X(glDeleteRenderbuffersOES) \
  X(glGenRenderbuffersOES) \
  X(glRenderbufferStorageOES) \
  X(glGetRenderbufferParameterivOES) \
  X(glIsFramebufferOES) \
  X(glBindFramebufferOES) \
  X(glDeleteFramebuffersOES) \
  X(glGenFramebuffersOES) \
  X(glCheckFramebufferStatusOES) \
  X(glFramebufferRenderbufferOES) \
  X(glFramebufferTexture2DOES) \
  X(glGetFramebufferAttachmentParameterivOES) \
  X(glGenerateMipmapOES) \
  X(glMapBufferOES) \
  X(glUnmapBufferOES) \
  X(glGetBufferPointervOES)

// Gives each listed function a named index, so callers write kGLES_glClear instead of a number
// that would shift when the list changes. The prefix keeps the enumerators apart from the GL
// functions of the same names.
enum GLESEntryPointIndex : int32_t
{
// The first entry, eglGetError, becomes kGLES_eglGetError with value 0, and each later one counts
// up by one. The trailing comma is harmless because the count follows, which thereby equals the
// number of entries.
#define BRIMO_GLES_INDEX(name) kGLES_##name,
  BRIMO_GLES_FUNCTIONS(BRIMO_GLES_INDEX)
#undef BRIMO_GLES_INDEX
  kGLESEntryPointCount
};
// Stops the build when an entry is added or lost by accident, so a deliberate change to the list
// has to update this number. Reordering passes unnoticed and does no harm, because indices and
// names come from the same list.
static_assert(kGLESEntryPointCount == 279);

// Plain storage that the two loaders fill. Neither loader clears it first, so loading again
// replaces the slots whose names are found and leaves the others as they were.
struct GLESEntryPoints
{
  // Stored untyped: the caller casts functions[kGLES_eglGetError], for example, to the right
  // signature before the call. Null means that neither library nor eglGetProcAddress supplied the
  // name. A non-null slot does not prove support for an extension, since EGL may return an address
  // for a function the current context cannot use.
  void* functions[kGLESEntryPointCount] = {};
  // Null after a loader failed to open the ES library. Non-null alone does not mean functions were
  // bound, because the ES 2.0 loader stops before binding when EGL cannot be opened. The handle
  // stays open, as the stored addresses point into the library.
  void* esLibrary = nullptr;
  // May be null after a successful ES 1.x load, which treats EGL as optional; the ES 2.0 loader
  // returns false without it. With no handle here the eglGetProcAddress pass is skipped as well.
  void* eglLibrary = nullptr;
};

extern GLESEntryPoints gGLES;
// Element i names functions[i], and the same strings serve the library look-up and the log lines.
// The extern matters: without this declaration in view, the const array would be private to the
// source file that defines it.
extern const char* const kGLESEntryPointNames[kGLESEntryPointCount];

// The player's start-up loads one of them for -force-gles11 or -force-gles20
// and ignores the result. Log lines name the libraries as the engine always
// has; the files are the system's libGLESv1_CM.so.1, libEGL.so.1 and
// libGLESv2.so.2. The ES 1.x loader also opens the EGL library for the names
// its ES library lacks (the EGL calls); both loaders then ask EGL's
// eglGetProcAddress for every name still unbound (the OES extensions).
bool LoadGLES11Library();
// Opens both libraries before binding anything. It then binds EGL first and lets the ES library
// overwrite shared names, whereas the ES 1.x loader binds its ES library first and lets EGL fill
// just the empty slots. Either way the ES library wins.
bool LoadGLES20Library();
// Test seam: other library files (null restores the system's).
void SetGLESLibraryFilesForTests(const char* es11, const char* egl, const char* es20);

/*
 * Checks how the desktop and ES loaders fill the global entry tables gGLExt, gGL and gGLES. The
 * desktop test feeds the loader a fake lookup and compares slots with the addresses that lookup
 * would return. The ES tests point the loader at small fake libraries, then compare slots with
 * dlsym on the handles kept in gGLES and the captured stdout with the exact log. Since the tables
 * are global, the desktop test saves and restores them and the GLESLoader fixture clears gGLES
 * around each test.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"

namespace
{
// A driver that exports exactly the names in the set; each name's address is
// a distinct fake pointer.
std::set<std::string> gExported;
// Serves only as a range of addresses to hand out; nothing here is called or read.
char gFunctions[4096];

void* LookUpExported(const char* name)
{
  if (gExported.count(name) == 0)
    return nullptr;
  return &gFunctions[std::hash<std::string>()(name) % sizeof(gFunctions)];
}

// Repeats the hash of LookUpExported without its export check, so an expected address doesn't
// depend on what gExported holds.
void* Address(const char* name)
{
  return &gFunctions[std::hash<std::string>()(name) % sizeof(gFunctions)];
}

// With both spellings exported the core name must win; with only the EXT one, the slot gets the
// EXT address; with neither it stays null.
TEST(GLExtensionEntryPoints, FallbackNamesFillOnlySlotsTheDriverLeftNull)
{
  struct Case
  {
    std::set<std::string> exported;
    const char* blendColorFrom;  // null: slot stays null
    const char* texImage3DFrom;
  } cases[] = {
    {{"glBlendColorEXT", "glTexImage3DEXT"}, "glBlendColorEXT", "glTexImage3DEXT"},
    {{"glBlendColor", "glBlendColorEXT", "glTexImage3D", "glTexImage3DEXT"}, "glBlendColor", "glTexImage3D"},
    {{}, nullptr, nullptr},
  };
  const GLExtensionEntryPoints savedExt = gGLExt;
  const GLCoreEntryPoints savedCore = gGL;
  for (const Case& c : cases)
  {
    gExported = c.exported;
    // Exported in every case, so even the empty set has one slot that proves the lookup was used.
    gExported.insert("wglSwapIntervalEXT");
    LoadGLExtensionEntryPointsFrom(&LookUpExported);
    EXPECT_EQ(c.blendColorFrom ? Address(c.blendColorFrom) : nullptr, reinterpret_cast<void*>(gGLExt.glBlendColor));
    EXPECT_EQ(c.texImage3DFrom ? Address(c.texImage3DFrom) : nullptr, reinterpret_cast<void*>(gGLExt.glTexImage3D));
    EXPECT_EQ(Address("wglSwapIntervalEXT"), reinterpret_cast<void*>(gGLExt.wglSwapIntervalEXT));
    // A missing function leaves its slot null.
    EXPECT_EQ(nullptr, gGLExt.glActiveTextureARB);
    EXPECT_EQ(nullptr, gGL.glGetString);
  }
  gGLExt = savedExt;
  gGL = savedCore;
}

class GLESLoader : public testing::Test
{
protected:
  void SetUp() override { gGLES = GLESEntryPoints(); }
  void TearDown() override
  {
    // Dropping the fake paths before the next test matters because the system library test sets
    // none of its own.
    SetGLESLibraryFilesForTests(nullptr, nullptr, nullptr);
    gGLES = GLESEntryPoints();
  }

  static bool BoundNothing()
  {
    for (void* function : gGLES.functions)
      if (function != nullptr)
        return false;
    return true;
  }
};

TEST_F(GLESLoader, ES20BindsBothLibrariesAndTheESLibraryWinsSharedNames)
{
  SetGLESLibraryFilesForTests(nullptr, BRIMO_FAKE_EGL, BRIMO_FAKE_GLES_V2);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(LoadGLES20Library());
  const std::string log = testing::internal::GetCapturedStdout();

  EXPECT_EQ(dlsym(gGLES.eglLibrary, "eglGetError"), gGLES.functions[kGLES_eglGetError]);
  EXPECT_EQ(dlsym(gGLES.esLibrary, "glClear"), gGLES.functions[kGLES_glClear]);
  // The fake EGL library exports glClear too, so this shows that the later ES pass replaced the
  // address bound by EGL.
  EXPECT_NE(dlsym(gGLES.eglLibrary, "glClear"), gGLES.functions[kGLES_glClear]);
  EXPECT_EQ(dlsym(gGLES.esLibrary, "glUseProgram"), gGLES.functions[kGLES_glUseProgram]);
  EXPECT_EQ(nullptr, gGLES.functions[kGLES_glFinish]);
  // EGL's pass first, each name in binding order, one literal line each.
  EXPECT_EQ("  loaded EGL: eglGetError\n  loaded EGL: eglInitialize\n  loaded EGL: glClear\n"
            "  loaded GLES2: glClear\n  loaded GLES2: glUseProgram\n",
            log);
}

TEST_F(GLESLoader, MissingLibrariesAreLoggedWithTheirEngineNamesAndBindNothing)
{
  struct Case
  {
    const char* es11;
    const char* egl;
    const char* es20;
    bool es20Loader;
    // The whole expected output. In the second case EGL can be opened, yet no "loaded EGL" line
    // may appear: names are bound only once both libraries are found.
    const char* log;
  } cases[] = {
    {nullptr, "/nonexistent/libEGL.so", BRIMO_FAKE_GLES_V2, true, "Can't find libEGL.dll\n"},
    {nullptr, BRIMO_FAKE_EGL, "/nonexistent/libGLESv2.so", true, "Can't find libGLESv2.dll\n"},
    {"/nonexistent/libGLES_CM.so", nullptr, nullptr, false, "Can't find libGLES_CM.dll\n"},
  };
  for (const Case& c : cases)
  {
    // Starts each case from an empty table, so BoundNothing judges that case alone.
    gGLES = GLESEntryPoints();
    SetGLESLibraryFilesForTests(c.es11, c.egl, c.es20);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.es20Loader ? LoadGLES20Library() : LoadGLES11Library());
    EXPECT_EQ(c.log, testing::internal::GetCapturedStdout());
    EXPECT_TRUE(BoundNothing()) << c.log;
  }
}

// The order is the reverse of ES 2.0: the ES library goes first and EGL skips slots already
// filled, so glClear is logged once here and twice there.
TEST_F(GLESLoader, ES11BindsWhatItsLibraryExports)
{
  SetGLESLibraryFilesForTests(BRIMO_FAKE_GLES_CM, BRIMO_FAKE_EGL, nullptr);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(LoadGLES11Library());
  // The EGL library fills only what the ES library left unbound.
  EXPECT_EQ("  loaded GLES: glClear\n  loaded GLES: glAlphaFunc\n"
            "  loaded EGL: eglGetError\n  loaded EGL: eglInitialize\n",
            testing::internal::GetCapturedStdout());
  EXPECT_EQ(dlsym(gGLES.esLibrary, "glAlphaFunc"), gGLES.functions[kGLES_glAlphaFunc]);
  EXPECT_EQ(dlsym(gGLES.esLibrary, "glClear"), gGLES.functions[kGLES_glClear]);
  EXPECT_EQ(dlsym(gGLES.eglLibrary, "eglGetError"), gGLES.functions[kGLES_eglGetError]);
}

TEST_F(GLESLoader, SystemLibrariesBindEGLAndExtensionNamesForBothKinds)
{
  for (bool es20 : {false, true})
  {
    // Without this reset the ES 2.0 round could pass on slots left by the ES 1.1 round.
    gGLES = GLESEntryPoints();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(es20 ? LoadGLES20Library() : LoadGLES11Library());
    testing::internal::GetCapturedStdout();
    for (GLESEntryPointIndex name : {kGLES_eglGetDisplay, kGLES_eglChooseConfig, kGLES_eglSwapBuffers, kGLES_glClear,
                                     kGLES_glGenFramebuffersOES, kGLES_glMapBufferOES})
      EXPECT_NE(nullptr, gGLES.functions[name]) << kGLESEntryPointNames[name] << " es20 " << es20;
  }
}
}

/*
 * Runs the OpenGL capability detection against a scripted driver instead of a real one and checks
 * the resulting record and its log. A test edits the global driver script, then Read clears the
 * cached answers, runs the detection through the replaced entry points and returns a fresh record
 * with the captured output. The fixture swaps the global entry-point tables in before a test and
 * puts the saved ones back afterwards. Tables of cases cover version parsing, limits, shader
 * levels and driver workarounds, often with one value on either side of a threshold. The last two
 * tests cover the video memory floor and the adapter ids read from a system folder.
 */
#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include "PlatformDependent/Win/SystemInfo.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Tests/Support/TemporaryFolder.h"

namespace
{
// What the scripted driver answers. The defaults describe a capable driver:
// shader level 30, render textures, four draw buffers.
struct Driver
{
  const char* version = "2.1.2";
  const char* renderer = "Scripted Renderer";
  const char* vendor = "Scripted Vendor";
  std::string extensions =
    "GL_ARB_multitexture GL_ARB_texture_cube_map GL_ARB_texture_env_dot3 GL_ARB_vertex_program "
    "GL_ARB_fragment_program GL_EXT_framebuffer_object GL_ARB_draw_buffers GL_ARB_multisample GL_ARB_depth_texture "
    "GL_EXT_texture_compression_s3tc";
  // A std::string cannot be null, so this flag makes the extension query return a null pointer
  // instead of an empty list.
  bool nullExtensions = false;
  // A limit that is not listed here reads as 0.
  std::map<GLenum, GLint> integers{{GL_MAX_TEXTURE_UNITS_ARB, 8},  {GL_MAX_TEXTURE_IMAGE_UNITS_ARB, 16},
                                   {GL_MAX_TEXTURE_COORDS_ARB, 8}, {GL_MAX_DRAW_BUFFERS_ARB, 4},
                                   {GL_MAX_LIGHTS, 8},             {GL_MAX_TEXTURE_SIZE, 4096},
                                   {GL_NUM_COMPRESSED_TEXTURE_FORMATS, 3}};
  // The number of entries must match GL_NUM_COMPRESSED_TEXTURE_FORMATS above: the caller sizes its
  // array by that count, while the scripted query writes the whole list. A case that drops a
  // format therefore changes both.
  std::vector<GLint> compressed{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                                GL_COMPRESSED_RGBA_S3TC_DXT5_EXT};
  std::map<GLenum, GLint> fragmentLimits{{GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, 1024},
                                         {GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, 512},
                                         {GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, 512},
                                         {GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, 32}};
  const char* wglExtensions = "WGL_ARB_pixel_format WGL_ARB_multisample WGL_EXT_swap_control";
  bool driverKnown = false;
  const char* driverName = "nvlddmkm";
  // Four 16-bit parts packed into two words, high half first: 6.14.10.6517 is (6 << 16) | 14
  // followed by (10 << 16) | 6517.
  uint32_t driverVersion[2] = {};
  int32_t framebufferChecks = 0;
};
// Global because the scripted entry points are plain function pointers: their lambdas cannot
// capture, so they look the answers up here at call time. A script can thus change an answer after
// the tables are installed.
Driver gDriver;

// Starts from a zeroed table, so an entry point that is not scripted is null and detection must
// not call it.
GLCoreEntryPoints ScriptedCore()
{
  GLCoreEntryPoints gl{};
  gl.glGetString = [](GLenum name) -> const GLubyte* {
    // A name other than version, renderer or vendor is answered with the extension list. The
    // returned pointer leads into the script's own string and holds until a case edits that
    // string.
    const char* text = name == GL_VERSION      ? gDriver.version
                       : name == GL_RENDERER   ? gDriver.renderer
                       : name == GL_VENDOR     ? gDriver.vendor
                       : gDriver.nullExtensions ? nullptr
                                                : gDriver.extensions.c_str();
    return reinterpret_cast<const GLubyte*>(text);
  };
  gl.glGetIntegerv = [](GLenum name, GLint* value) {
    if (name == GL_COMPRESSED_TEXTURE_FORMATS)
    {
      for (size_t i = 0; i < gDriver.compressed.size(); ++i)
        value[i] = gDriver.compressed[i];
      return;
    }
    // Uses find rather than operator[], so a query does not add entries to the script.
    auto found = gDriver.integers.find(name);
    *value = found != gDriver.integers.end() ? found->second : 0;
  };
  // Answers 16 whatever is asked.
  gl.glGetFloatv = [](GLenum, GLfloat* value) { *value = 16.0f; };
  gl.glEnable = [](GLenum) {};
  gl.glDisable = [](GLenum) {};
  gl.glBindTexture = [](GLenum, GLuint) {};
  // Writes a single name, which is enough for a caller that asks for one; it is nonzero because 0
  // is not a name that OpenGL generates.
  gl.glGenTextures = [](GLsizei, GLuint* names) { names[0] = 1; };
  gl.glDeleteTextures = [](GLsizei, const GLuint*) {};
  gl.glTexParameteri = [](GLenum, GLenum, GLint) {};
  gl.glTexImage2D = [](GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*) {};
  gl.glFinish = [] {};
  return gl;
}

GLExtensionEntryPoints ScriptedExtensions()
{
  GLExtensionEntryPoints ext{};
  // The value is zeroed first, so an unlisted fragment limit reads as 0. Vertex programs get 32
  // attributes and 2048 for any other limit, which is ample.
  ext.glGetProgramivARB = [](GLenum target, GLenum name, GLint* value) {
    *value = 0;
    if (target == GL_FRAGMENT_PROGRAM_ARB && gDriver.fragmentLimits.count(name) != 0)
      *value = gDriver.fragmentLimits[name];
    if (target == GL_VERTEX_PROGRAM_ARB)
      *value = name == GL_MAX_PROGRAM_ATTRIBS_ARB ? 32 : 2048;
  };
  ext.glGenFramebuffersEXT = [](GLsizei, GLuint* names) { names[0] = 1; };
  ext.glBindFramebufferEXT = [](GLenum, GLuint) {};
  ext.glGenRenderbuffersEXT = [](GLsizei, GLuint* names) { names[0] = 1; };
  ext.glBindRenderbufferEXT = [](GLenum, GLuint) {};
  ext.glRenderbufferStorageEXT = [](GLenum, GLenum, GLsizei, GLsizei) {};
  ext.glFramebufferTexture2DEXT = [](GLenum, GLenum, GLenum, GLuint, GLint) {};
  ext.glFramebufferRenderbufferEXT = [](GLenum, GLenum, GLenum, GLuint) {};
  // The answer depends on the number of the call, not on the attached texture: the second check
  // since the last reset fails and the rest succeed. Detection must therefore probe the formats in
  // a fixed order, with Read setting the count back to 0 first. The capable-driver test sees the
  // failure as format 5 unsupported between 4 and 6.
  ext.glCheckFramebufferStatusEXT = [](GLenum) -> GLenum {
    // 565 and 1555 render; 4444 does not.
    return ++gDriver.framebufferChecks == 2 ? GL_FRAMEBUFFER_UNSUPPORTED_EXT : GL_FRAMEBUFFER_COMPLETE_EXT;
  };
  ext.glDeleteFramebuffersEXT = [](GLsizei, const GLuint*) {};
  ext.glDeleteRenderbuffersEXT = [](GLsizei, const GLuint*) {};
  ext.wglGetExtensionsStringARB = [](HDC) { return gDriver.wglExtensions; };
  // This function and the next fail when called. What counts here is that both pointers are set,
  // which detection requires before it accepts the pixel-format extension.
  ext.wglChoosePixelFormatARB = [](HDC, const int32_t*, const float*, UINT, int32_t*, UINT*) { return BOOL(FALSE); };
  ext.wglGetPixelFormatAttribivARB = [](HDC, int32_t, int32_t, UINT, const int32_t*, int32_t*) {
    return BOOL(FALSE);
  };
  return ext;
}

// Fills in the name and version even when it returns false, so a driver that is not known must be
// recognised by the result and not by the outputs. The first string is left as the caller passed
// it.
bool ScriptedDriverInfo(LabeledString&, LabeledString& name, uint32_t version[2])
{
  name = gDriver.driverName;
  version[0] = gDriver.driverVersion[0];
  version[1] = gDriver.driverVersion[1];
  return gDriver.driverKnown;
}

class GLCapabilities : public testing::Test
{
protected:
  void SetUp() override
  {
    // The script is reset before the tables are swapped, so a test starts from the capable driver.
    // The real tables are saved first, since TearDown needs them to restore the globals.
    gDriver = Driver();
    m_SavedCore = gGL;
    m_SavedExt = gGLExt;
    gGL = ScriptedCore();
    gGLExt = ScriptedExtensions();
    SetDisplayDriverInfoSourceForTests(&ScriptedDriverInfo);
    unsetenv("BRIMO_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
  }
  void TearDown() override
  {
    gGL = m_SavedCore;
    gGLExt = m_SavedExt;
    SetDisplayDriverInfoSourceForTests(nullptr);
    // Drops what was learned from the scripted driver, so that later tests in the same process do
    // not see it.
    ResetGLCapabilityCachesForTests();
    unsetenv("BRIMO_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
  }

  // Reads the scripted driver into a fresh record; the log lands in log.
  GraphicsCaps Read(std::string& log)
  {
    // A test may read several scripts in a row; answers kept from an earlier read would hide the
    // change.
    ResetGLCapabilityCachesForTests();
    gDriver.framebufferChecks = 0;
    GraphicsCaps caps;
    // Capture covers the detection alone, so the log holds nothing from the test itself.
    testing::internal::CaptureStdout();
    InitGLCapabilities(caps);
    log = testing::internal::GetCapturedStdout();
    return caps;
  }

  GLCoreEntryPoints m_SavedCore;
  GLExtensionEntryPoints m_SavedExt;
};

TEST_F(GLCapabilities, ACapableDriverReadsAsShaderLevel30WithRenderTextures)
{
  std::string log;
  const GraphicsCaps caps = Read(log);
  // Major times ten plus minor; the third part of "2.1.2" is ignored.
  EXPECT_EQ(21, caps.gl.glVersion);
  EXPECT_EQ("OpenGL 2.1 [2.1.2]", caps.fixedVersionString);
  EXPECT_EQ("n/a", caps.driverLibraryString);
  EXPECT_EQ(0, caps.vendorID);
  EXPECT_EQ(30, caps.shaderCaps);
  EXPECT_TRUE(caps.hasRenderToTexture);
  EXPECT_TRUE(caps.hasRenderToCubemap);
  EXPECT_TRUE(caps.hasS3TCCompression);
  // Set by the workarounds even for a healthy driver; the "workarounds disabled" case below sees
  // it stay false.
  EXPECT_TRUE(caps.gl.forceColorBufferWithDepthFBO);
  EXPECT_EQ(4, caps.maxMRTs);
  EXPECT_TRUE(caps.supportsRenderTextureFormat[0] && caps.supportsRenderTextureFormat[7]);
  EXPECT_TRUE(caps.supportsRenderTextureFormat[4]);
  EXPECT_FALSE(caps.supportsRenderTextureFormat[5]);
  EXPECT_TRUE(caps.supportsRenderTextureFormat[6]);
  // The driver reports 32 attributes, and the record is capped at 16.
  EXPECT_EQ(16, caps.gl.maxVertexAttribs);
  EXPECT_TRUE(caps.hasMultiSample);
  EXPECT_TRUE(caps.gl.hasWGLSwapControl);
  // The expected text stops right after the VRAM label, so the test does not depend on the amount
  // printed.
  EXPECT_NE(std::string::npos, log.find("OpenGL:\n    Version:  OpenGL 2.1 [2.1.2]\n    Renderer: Scripted Renderer\n"
                                        "    Vendor:   Scripted Vendor\n    VRAM:     "));
  EXPECT_NE(std::string::npos, log.find("    WGL extensions: WGL_ARB_pixel_format"));

  // The WGL pixel-format extension needs both entry points: without one
  // there is no multisampling.
  gGLExt.wglGetPixelFormatAttribivARB = nullptr;
  // The WGL extension string still names WGL_ARB_pixel_format, so the missing pointer alone turns
  // the feature off.
  const GraphicsCaps without = Read(log);
  EXPECT_FALSE(without.gl.hasWGLPixelFormat);
  EXPECT_FALSE(without.hasMultiSample);
  EXPECT_NE(std::string::npos, log.find("GL: disabling multisample because WGL_ARB_pixel_format not fully supported\n"));
}

// Each case changes a few answers of the capable driver and checks the fields they affect. The
// level cases step down from 30: 31 temporaries instead of 32 give 20, 95 instructions give 10,
// and with 3 texture units, no dot3 or one unit the level falls to 7, 6 and 5, even though
// fragment programs are still offered.
TEST_F(GLCapabilities, VersionsLimitsAndShaderLevels)
{
  struct Case
  {
    const char* name;
    std::function<void()> script;
    std::function<void(const GraphicsCaps&)> check;
  } cases[] = {
    {"1.5 reads as 15", [] { gDriver.version = "1.5"; }, [](const GraphicsCaps& c) { EXPECT_EQ(15, c.gl.glVersion); }},
    {"null version reads as 0.0", [] { gDriver.version = nullptr; },
     [](const GraphicsCaps& c) {
       EXPECT_EQ(0, c.gl.glVersion);
       // The brackets hold the driver's own string, so a null one leaves them empty.
       EXPECT_EQ("OpenGL 0.0 []", c.fixedVersionString);
     }},
    {"unparsable version reads as 0.0", [] { gDriver.version = "v2.1"; },
     [](const GraphicsCaps& c) { EXPECT_EQ(0, c.gl.glVersion); }},
    {"null extensions read as empty", [] { gDriver.nullExtensions = true; },
     [](const GraphicsCaps& c) {
       // Without any extension the limits fall back to a single unit and a single target, whatever
       // numbers the driver reports for them.
       EXPECT_FALSE(c.hasMultiTexture);
       EXPECT_EQ(1, c.maxTexUnits);
       EXPECT_EQ(1, c.maxMRTs);
       EXPECT_EQ(5, c.shaderCaps);
     }},
    {"image units 0 take the fixed count; clamps", [] {
       // The reported values lie above the caps: 20 units become 16, 12 coordinates become 8, 8
       // draw buffers become 4 and 12 lights become 8. Image units are reported as 0 and take the
       // unit count, 16.
       gDriver.integers[GL_MAX_TEXTURE_IMAGE_UNITS_ARB] = 0;
       gDriver.integers[GL_MAX_TEXTURE_UNITS_ARB] = 20;
       gDriver.integers[GL_MAX_TEXTURE_COORDS_ARB] = 12;
       gDriver.integers[GL_MAX_DRAW_BUFFERS_ARB] = 8;
       gDriver.integers[GL_MAX_LIGHTS] = 12;
     },
     [](const GraphicsCaps& c) {
       EXPECT_EQ(16, c.maxTexImageUnits);
       EXPECT_EQ(16, c.maxTexUnits);
       EXPECT_EQ(8, c.maxTexCoords);
       EXPECT_EQ(4, c.maxMRTs);
       EXPECT_EQ(8, c.maxLights);
     }},
    {"draw buffers 0 read as 1", [] { gDriver.integers[GL_MAX_DRAW_BUFFERS_ARB] = 0; },
     [](const GraphicsCaps& c) { EXPECT_EQ(1, c.maxMRTs); }},
    {"31 temporaries is level 20",
     [] { gDriver.fragmentLimits[GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB] = 31; },
     [](const GraphicsCaps& c) { EXPECT_EQ(20, c.shaderCaps); }},
    {"95 instructions is level 10",
     [] { gDriver.fragmentLimits[GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB] = 95; },
     [](const GraphicsCaps& c) { EXPECT_EQ(10, c.shaderCaps); }},
    {"3 units is level 7", [] { gDriver.integers[GL_MAX_TEXTURE_UNITS_ARB] = 3; },
     [](const GraphicsCaps& c) { EXPECT_EQ(7, c.shaderCaps); }},
    {"no dot3 is level 6",
     [] { gDriver.extensions.replace(gDriver.extensions.find("GL_ARB_texture_env_dot3"), 23, "x"); },
     [](const GraphicsCaps& c) { EXPECT_EQ(6, c.shaderCaps); }},
    {"one unit is level 5", [] { gDriver.integers[GL_MAX_TEXTURE_UNITS_ARB] = 1; },
     [](const GraphicsCaps& c) { EXPECT_EQ(5, c.shaderCaps); }},
    {"a missing DXT5 means no S3TC", [] { gDriver.compressed.pop_back(); gDriver.integers[GL_NUM_COMPRESSED_TEXTURE_FORMATS] = 2; },
     [](const GraphicsCaps& c) { EXPECT_FALSE(c.hasS3TCCompression); }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // Reset before the script runs, so a case does not inherit the changes of the one before it.
    gDriver = Driver();
    c.script();
    std::string log;
    c.check(Read(log));
  }
}

// Each case turns the capable driver into one that a workaround recognises by vendor, renderer,
// version or driver file, then checks both the log line and the features lost. Neighbouring cases
// with the next driver number show where a workaround stops applying.
TEST_F(GLCapabilities, EachDriverWorkaround)
{
  // This is 6.13.10.3081, which NVIDIA numbering calls 30.81: one step below the first driver
  // allowed to keep render textures.
  const uint32_t oldNvidia[2] = {(6u << 16) | 13u, (10u << 16) | 3081u};
  struct Case
  {
    const char* name;
    std::function<void()> script;
    const char* logLine;  // null: no workaround line
    std::function<void(const GraphicsCaps&)> check;
  } cases[] = {
    {"Radeon 7x00", [] { gDriver.renderer = "ATI Radeon 7500 OpenGL Engine"; },
     "GL: disabling 3D textures due to Radeon7x00 quirkiness\n",
     [](const GraphicsCaps& c) { EXPECT_FALSE(c.has3DTexture); }},
    {"old NVIDIA", [] {
       gDriver.vendor = "NVIDIA Corporation";
       // 3D textures are core since OpenGL 1.2, so a 1.5 driver offers them without naming an
       // extension, and their absence below comes from the workaround.
       gDriver.version = "1.5.0";
     },
     "GL: Disabling software vertex programs\n",
     [](const GraphicsCaps& c) {
       EXPECT_FALSE(c.has3DTexture);
       EXPECT_FALSE(c.hasVertexPrograms);
     }},
    {"NVIDIA driver older than 30.82", [&] {
       gDriver.vendor = "NVIDIA Corporation";
       gDriver.driverKnown = true;
       gDriver.driverVersion[0] = oldNvidia[0];
       gDriver.driverVersion[1] = oldNvidia[1];
     },
     "GL: Disabling render textures (nvidia driver older than 30.82)\n",
     [](const GraphicsCaps& c) {
       // Losing render textures must also clear what rests on them: the format table and the extra
       // draw buffers.
       EXPECT_FALSE(c.hasRenderToTexture);
       EXPECT_FALSE(c.supportsRenderTextureFormat[0]);
       EXPECT_EQ(1, c.maxMRTs);
     }},
    {"NVIDIA driver 30.82", [] {
       gDriver.vendor = "NVIDIA Corporation";
       gDriver.driverKnown = true;
       gDriver.driverVersion[0] = (6u << 16) | 13u;
       // Exactly 30.82, the first version that is not older, so the comparison must be strict.
       gDriver.driverVersion[1] = (10u << 16) | 3082u;
     },
     nullptr, [](const GraphicsCaps& c) { EXPECT_TRUE(c.hasRenderToTexture); }},
    {"Intel 8xx", [] {
       gDriver.vendor = "Intel";
       // 23 is the length of the name replaced, so the names around it stay whole. Without
       // fragment programs the Intel card counts as 8xx or earlier.
       gDriver.extensions.replace(gDriver.extensions.find("GL_ARB_fragment_program"), 23, "x");
     },
     "GL: disabling 3D textures on Intel 8xx or earlier\nGL: Disabling software vertex programs\n",
     [](const GraphicsCaps& c) {
       EXPECT_FALSE(c.has3DTexture);
       EXPECT_FALSE(c.hasVertexPrograms);
       // The attribute count goes to 0 along with vertex programs, so the record does not offer
       // attributes for programs that cannot run.
       EXPECT_EQ(0, c.gl.maxVertexAttribs);
     }},
    {"S3 Savage", [] {
       gDriver.vendor = "S3 Graphics";
       gDriver.renderer = "SavageMX";
       gDriver.version = "1.1";
       // Version 1.1 has no 3D textures in its core, so the extension supplies them.
       gDriver.extensions += " GL_EXT_texture3D";
     },
     "GL: Disabling fullscreen toggle due to S3 Savage crashes\n",
     [](const GraphicsCaps& c) {
       EXPECT_TRUE(c.gl.cantFullscreenToggle);
       EXPECT_FALSE(c.hasRenderToTexture);
     }},
    {"old Intel driver", [] {
       gDriver.vendor = "Intel";
       // The string serves twice: its start gives the OpenGL version and the number at its end the
       // driver build. Build 3690 is the last one treated as old; the next case uses 3691.
       gDriver.version = "1.4.0 - Build 4.14.10.3690";
     },
     "GL: Disabling fullscreen and render textures due to old Intel driver\n",
     [](const GraphicsCaps& c) {
       EXPECT_TRUE(c.gl.buggyOldIntelDriver);
       EXPECT_FALSE(c.hasRenderToTexture);
     }},
    {"Intel driver 3691", [] {
       gDriver.vendor = "Intel";
       gDriver.version = "1.4.0 - Build 4.14.10.3691";
     },
     nullptr, [](const GraphicsCaps& c) { EXPECT_FALSE(c.gl.buggyOldIntelDriver); }},
    {"Intel 965", [] {
       gDriver.vendor = "Intel";
       gDriver.renderer = "Intel 965/963 Graphics Media Accelerator";
     },
     "GL: Disabling render to texture on Intel card (buggy)\n",
     [](const GraphicsCaps& c) {
       EXPECT_FALSE(c.hasRenderToTexture);
       EXPECT_FALSE(c.hasAutoMipMapGeneration);
     }},
    {"Intel 9xx shadows", [] { gDriver.vendor = "Intel"; }, "GL: disabling shadows on Intel 9xx (buggy)",
     [](const GraphicsCaps& c) {
       // Render textures as a whole survive, as the last check shows; format 1, cube maps and
       // automatic mipmaps are what go.
       EXPECT_FALSE(c.supportsRenderTextureFormat[1]);
       EXPECT_FALSE(c.hasRenderToCubemap);
       EXPECT_FALSE(c.hasAutoMipMapGeneration);
       EXPECT_TRUE(c.hasRenderToTexture);
     }},
    {"S3 without 3D textures", [] { gDriver.vendor = "S3 Graphics"; },
     "GL: Disabling 3D textures because the card does not actually have them\n",
     [](const GraphicsCaps& c) { EXPECT_FALSE(c.has3DTexture); }},
    {"SiS Mirage", [] {
       gDriver.vendor = "SiS";
       gDriver.renderer = "Mirage Graphics";
     },
     "GL: SiS Mirage, broken OpenGL\n", [](const GraphicsCaps& c) { EXPECT_TRUE(c.gl.totallyBroken); }},
    {"SiS reporting 2.0", [] {
       gDriver.vendor = "SiS";
       gDriver.renderer = "Compatible VGA";
       gDriver.version = "2.0";
     },
     "GL: Wrong GL version reported, treating as GL 1.1\n",
     [](const GraphicsCaps& c) {
       // The claimed 2.0 is replaced in both the number and the readable version, while the
       // brackets keep what the driver said.
       EXPECT_EQ(11, c.gl.glVersion);
       EXPECT_EQ("OpenGL 1.1 [2.0]", c.fixedVersionString);
     }},
    // ATI: one case per branch; every Radeon loses render to cube maps.
    {"FireGL driver 5284", [] {
       gDriver.vendor = "ATI Technologies Inc.";
       gDriver.renderer = "FireGL V3100 Pentium 4 (SSE2)";
       // The third part, 5284, is the build that decides. It loses render textures and 5285 in the
       // next case keeps them, but both lose render to cube maps, although the renderer does not
       // say Radeon.
       gDriver.version = "2.0.5284 WinXP Release";
     },
     "GL: disabling render textures due to FireGL driver bugs\nGL: disabling render-to-cubemap due to Radeon driver bugs\n",
     [](const GraphicsCaps& c) {
       EXPECT_FALSE(c.hasRenderToTexture);
       EXPECT_FALSE(c.hasRenderToCubemap);
     }},
    {"FireGL driver 5285", [] {
       gDriver.vendor = "ATI Technologies Inc.";
       gDriver.renderer = "FireGL V3100 Pentium 4 (SSE2)";
       gDriver.version = "2.0.5285 WinXP Release";
     },
     "GL: disabling render-to-cubemap due to Radeon driver bugs\n",
     [](const GraphicsCaps& c) {
       EXPECT_TRUE(c.hasRenderToTexture);
       EXPECT_FALSE(c.hasRenderToCubemap);
     }},
    {"Radeon without vertex programs", [] {
       gDriver.vendor = "ATI Technologies Inc.";
       // Upper case here and mixed case in the next Radeon cases: both spellings must be
       // recognised.
       gDriver.renderer = "RADEON 9200 x86/SSE2";
       gDriver.extensions.replace(gDriver.extensions.find("GL_ARB_vertex_program"), 21, "x");
       // The default list does not name this extension. It is added so that the driver offers
       // buffer objects for the workaround to take away.
       gDriver.extensions += " GL_ARB_vertex_buffer_object";
     },
     "GL: disabling VBOs due to Radeon driver bugs\n",
     [](const GraphicsCaps& c) {
       EXPECT_FALSE(c.gl.hasVBO);
       EXPECT_FALSE(c.hasRenderToCubemap);
     }},
    {"Radeon vertex programs on driver 6.14.10.6517", [] {
       gDriver.vendor = "ATI Technologies Inc.";
       gDriver.renderer = "Radeon X300";
       gDriver.version = "2.0.4955 WinXP Release";
       gDriver.driverKnown = true;
       gDriver.driverName = "ati2dvag";
       // Packs 6.14.10.6517. The version comes from the display driver and not from the OpenGL
       // string, which is the same in the 6599 case below.
       gDriver.driverVersion[0] = (6u << 16) | 14u;
       gDriver.driverVersion[1] = (10u << 16) | 6517u;
     },
     "GL: disabling vertex programs due to Radeon driver bugs\n"
     "GL: disabling NPOT render textures due to Radeon driver bugs\n",
     [](const GraphicsCaps& c) {
       EXPECT_FALSE(c.hasVertexPrograms);
       EXPECT_EQ(0, c.npot);
       EXPECT_FALSE(c.hasRenderToCubemap);
     }},
    {"Radeon driver 6.14.10.6599", [] {
       gDriver.vendor = "ATI Technologies Inc.";
       gDriver.renderer = "Radeon X300";
       gDriver.version = "2.0.4955 WinXP Release";
       // Offers textures of any size, so that npot can show the newer driver keeping them: 2 here
       // against 0 for driver 6517.
       gDriver.extensions += " GL_ARB_texture_non_power_of_two";
       gDriver.driverKnown = true;
       gDriver.driverName = "ati2dvag";
       gDriver.driverVersion[0] = (6u << 16) | 14u;
       gDriver.driverVersion[1] = (10u << 16) | 6599u;
     },
     "GL: disabling render-to-cubemap due to Radeon driver bugs\n",
     [](const GraphicsCaps& c) {
       EXPECT_TRUE(c.hasVertexPrograms);
       EXPECT_EQ(2, c.npot);
       EXPECT_TRUE(c.hasAutoMipMapGeneration);
     }},
    {"Radeon HD", [] {
       gDriver.vendor = "ATI Technologies Inc.";
       gDriver.renderer = "ATI Radeon HD 4800 Series";
     },
     "GL: disabling mipmapped render textures due to Radeon driver bugs\n",
     [](const GraphicsCaps& c) {
       EXPECT_FALSE(c.hasAutoMipMapGeneration);
       EXPECT_FALSE(c.hasRenderToCubemap);
     }},
    {"Radeon from another vendor", [] {
       // The renderer alone would match; the workarounds for Radeon also need the ATI vendor, so
       // this driver keeps render to cube maps.
       gDriver.vendor = "Mesa";
       gDriver.renderer = "Radeon HD";
     },
     nullptr, [](const GraphicsCaps& c) { EXPECT_TRUE(c.hasRenderToCubemap); }},
    {"workarounds disabled", [] {
       // The renderer and the vendor below would each trigger a workaround, so 3D textures
       // surviving shows that the variable switches them off.
       setenv("BRIMO_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS", "YES", 1);
       gDriver.renderer = "ATI Radeon 7500 OpenGL Engine";
       gDriver.vendor = "SiS";
     },
     "GL: disabling graphics workarounds\n",
     [](const GraphicsCaps& c) {
       EXPECT_TRUE(c.has3DTexture);
       EXPECT_FALSE(c.gl.forceColorBufferWithDepthFBO);
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    gDriver = Driver();
    // One case sets the variable, and it would otherwise carry over into the cases after it.
    unsetenv("BRIMO_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
    c.script();
    std::string log;
    // Read comes before both checks, because it also fills the log that the first one searches.
    const GraphicsCaps caps = Read(log);
    if (c.logLine != nullptr)
      EXPECT_NE(std::string::npos, log.find(c.logLine)) << log;
    else
      EXPECT_EQ(std::string::npos, log.find("GL: Disabling")) << log;

    c.check(caps);
  }
}
// Fills a record by hand and calls the workarounds directly, so the amount does not come from a
// driver query. The floor is 32 MB with fragment programs and 8 MB without: 16 rises to 32 in the
// first case and stays 16 in the last, and exactly 32 passes without a message.
TEST_F(GLCapabilities, VideoMemoryHasAFloorByProgramSupport)
{
  const struct
  {
    bool fragmentPrograms;
    float reported, kept;
    const char* logLine;
  } cases[] = {
    {true, 16.0f, 32.0f, "D3D: VRAM amount suspiciously low (less than 32MB for fragment program card)\n"},
    {true, 32.0f, 32.0f, nullptr},
    {false, 4.0f, 8.0f, "D3D: VRAM amount suspiciously low (less than 8MB)\n"},
    {false, 16.0f, 16.0f, nullptr},
  };
  for (const auto& c : cases)
  {
    GraphicsCaps caps;
    caps.hasFragmentPrograms = c.fragmentPrograms;
    caps.videoMemoryMB = c.reported;
    testing::internal::CaptureStdout();
    ApplyGLDriverWorkarounds(caps, 21);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(c.kept, caps.videoMemoryMB) << c.reported;
    // Compares the whole log rather than searching it, so a null line means that nothing at all
    // was printed.
    EXPECT_EQ(c.logLine != nullptr ? c.logLine : "", log) << c.reported;
  }
}

TEST_F(GLCapabilities, AdapterIdsComeFromTheDrmDevice)
{
  TemporaryFolder root;
  // Mirrors the path at which Linux exposes the first graphics card, below a temporary root.
  const std::string device = std::string(root.Child("sys/class/drm/card0/device"));
  std::filesystem::create_directories(device);
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next read. Opening also truncates, so a second write replaces the first.
  auto write = [&](const char* name, const char* text) { std::ofstream(device + "/" + name) << text; };
  write("vendor", "0x1002\n");
  write("device", "0x9440\n");
  SetSystemFactsRootForTests(root.Path().c_str());
  std::string log;
  GraphicsCaps caps = Read(log);
  EXPECT_EQ(0x1002, caps.vendorID);
  EXPECT_EQ(0x9440, caps.rendererID);
  // An id past 16 bits reads as none.
  write("device", "0x123456\n");
  // The vendor file still holds a valid 0x1002, yet both ids become 0: 0x123456 exceeds 0xFFFF,
  // and one bad id discards the pair.
  caps = Read(log);
  EXPECT_EQ(0, caps.vendorID);
  EXPECT_EQ(0, caps.rendererID);
  // Back to the real root before the temporary folder is destroyed at the end of the test.
  SetSystemFactsRootForTests(nullptr);
}
}

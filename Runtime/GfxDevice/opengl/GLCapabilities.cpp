// What the OpenGL driver can do, read into the capability record once the
// master context is current, and the corrections for drivers known to claim
// more than they do.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "PlatformDependent/Win/SystemInfo.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

namespace
{
// Both InitGLCapabilities and ApplyGLDriverWorkarounds ask for the driver's name and version
// through this pointer, so replacing it once steers the log text and the version tests alike.
DisplayDriverInfoSource gDriverInfoSource = &GetDisplayDriverInfo;
// A separate flag, because an empty extension list is a valid answer and testing the text for
// emptiness would query the driver again on each call.
bool gExtensionsRead = false;
// Built on first use rather than before entry: no file's static construction order matters.
std::string& ExtensionsText()
{
  static std::string value;
  return value;
}
// Set before the text is looked for, so a driver that offers no WGL list is asked, and logged,
// once.
bool gWGLExtensionsRead = false;
// Built on first use rather than before entry: no file's static construction order matters.
std::string& WGLExtensionsText()
{
  static std::string value;
  return value;
}

// Callers build a std::string from the result, which is undefined for a null pointer, so a failed
// glGetString is turned into an empty string.
const char* GLString(GLenum name)
{
  const GLubyte* text = gGL.glGetString(name);
  return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// The first call has to come with the context current: whatever the driver answers then, even
// nothing, is kept until ResetGLCapabilityCachesForTests.
const std::string& GLExtensions()
{
  if (!gExtensionsRead)
  {
    ExtensionsText() = GLString(GL_EXTENSIONS);
    gExtensionsRead = true;
  }
  return ExtensionsText();
}

bool HasGLExtension(const char* name)
{
  return HasExtensionInString(GLExtensions().c_str(), name);
}

// The zero start matters. An OpenGL query that fails writes nothing, so a name the driver does not
// know reads as 0, and ReadLimits tests for that 0.
GLint GetInteger(GLenum name)
{
  GLint value = 0;
  gGL.glGetIntegerv(name, &value);
  return value;
}

// Digits up to the first '.', then the single digit after it; 0.0 when the
// text does not start that way.
void ParseGLVersion(const char* text, int32_t& major, int32_t& minor)
{
  // "1.5.0" gives 1 and 5, and "2.10" gives 2 and 1, since one digit is read after the dot. Text
  // that starts with a letter gives 0 and 0.
  major = 0;
  minor = 0;
  const char* at = text;
  // The cap keeps a long run of digits from overflowing: the largest intermediate value is 100000
  // * 10 + 9, and the caller can still multiply the result by 10.
  while (*at >= '0' && *at <= '9')
    major = std::min(major * 10 + (*at++ - '0'), 100000);
  // Short-circuit order keeps this inside the string: at[1] is read only once *at is known to be a
  // dot, so at worst it is the terminator.
  if (at == text || *at != '.' || at[1] < '0' || at[1] > '9')
  {
    major = 0;
    return;
  }
  minor = at[1] - '0';
}

// An unset variable leaves the workarounds on. The environment is read on each call, so
// CorrectReportedGLVersion and ApplyGLDriverWorkarounds each check and log for themselves.
bool WorkaroundsDisabled()
{
  const char* value = std::getenv("BRIMO_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
  return value != nullptr && StrICmp(value, "yes") == 0;
}

bool Contains(const std::string& text, const char* part)
{
  return text.find(part) != std::string::npos;
}

// Withdraws the render texture flags together, so no format stays listed as supported once
// rendering to textures is off. It has to run after ReadFormats, which fills the same table. It
// writes constants, so several rules may call it in turn; hasAutoMipMapGeneration is left to the
// caller. One render target remains, which is the screen's own.
void SwitchOffRenderTextures(GraphicsCaps& caps)
{
  caps.hasRenderToTexture = false;
  caps.hasRenderToCubemap = false;
  for (bool& supported : caps.supportsRenderTextureFormat)
    supported = false;
  caps.maxMRTs = 1;
}

// One framebuffer, depth renderbuffer and texture serve a series of tests.
class RenderTextureFormatTests
{
public:
  // Redefines the shared texture in the given format, attaches it together with the depth buffer
  // and asks the driver whether the framebuffer is complete; nothing is drawn. The framebuffer
  // stays bound between tests, so Finish has to follow the last one.
  bool Test(GLenum internalFormat, GLenum format, GLenum type)
  {
    if (!m_Started)
      Start();
    gGL.glEnable(GL_TEXTURE_2D);
    gGL.glBindTexture(GL_TEXTURE_2D, m_Texture);
    // Only level 0 gets an image. Nearest filtering and a maximum level of 0 make the texture
    // complete without mipmaps, so missing levels cannot be the reason a format fails.
    gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gGL.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Null pixels allocate storage without uploading anything, but format and type must still be a
    // legal pair for the call to succeed.
    gGL.glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), 8, 8, 0, format, type, nullptr);
    gGLExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_Texture, 0);
    gGLExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT,
                                        m_Renderbuffer);
    const bool complete = gGLExt.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    gGL.glBindTexture(GL_TEXTURE_2D, 0);
    return complete;
  }

  // There is no destructor to do this, so the owner calls it before the object goes. Attachments
  // are removed and framebuffer 0 is bound again before the names are deleted. Without a preceding
  // Test no names exist and nothing happens; after it, another Test would create a new set.
  void Finish()
  {
    if (!m_Started)
      return;
    gGLExt.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    gGLExt.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
    gGLExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gGLExt.glDeleteFramebuffersEXT(1, &m_Framebuffer);
    gGLExt.glDeleteRenderbuffersEXT(1, &m_Renderbuffer);
    gGL.glDeleteTextures(1, &m_Texture);
    m_Started = false;
  }

private:
  void Start()
  {
    gGLExt.glGenFramebuffersEXT(1, &m_Framebuffer);
    gGLExt.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_Framebuffer);
    gGLExt.glGenRenderbuffersEXT(1, &m_Renderbuffer);
    gGLExt.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_Renderbuffer);
    // The size matches the 8 by 8 texture. EXT_framebuffer_object treats attachments of different
    // sizes as incomplete, so changing one size alone would fail each format.
    gGLExt.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, 8, 8);
    gGL.glGenTextures(1, &m_Texture);
    m_Started = true;
  }

  bool m_Started = false;
  GLuint m_Framebuffer = 0;
  GLuint m_Renderbuffer = 0;
  GLuint m_Texture = 0;
};

// Fills the flags that ReadLimits and ReadFormats branch on, so it runs before both. version is
// major * 10 + minor, so 14 means OpenGL 1.4; where a feature became core, either the version or
// the older extension is enough. Some lines read flags set a few lines earlier, so their order
// matters.
void ReadExtensionFlags(GraphicsCaps& caps, int32_t version)
{
  caps.hasBlendSrcDstColor = HasGLExtension("GL_NV_blend_square");
  caps.hasSeparateAlphaBlend = HasGLExtension("GL_EXT_blend_func_separate");
  // Separate blend equations are demanded only of drivers that also have separate alpha factors; a
  // driver without those qualifies on minmax and subtract alone.
  caps.hasBlendOps = HasGLExtension("GL_EXT_blend_minmax") && HasGLExtension("GL_EXT_blend_subtract") &&
                     (!caps.hasSeparateAlphaBlend || HasGLExtension("GL_EXT_blend_equation_separate"));
  caps.hasVertexPrograms = HasGLExtension("GL_ARB_vertex_program");
  caps.hasFragmentPrograms = HasGLExtension("GL_ARB_fragment_program");
  caps.gl.hasGLSL = HasGLExtension("GL_ARB_shader_objects") && HasGLExtension("GL_ARB_vertex_shader") &&
                    HasGLExtension("GL_ARB_fragment_shader");
  // GLSL programs are the third program kind: usable wherever GLSL is.
  caps.hasThirdProgramKind = caps.gl.hasGLSL;
  caps.hasCubemaps = HasGLExtension("GL_ARB_texture_cube_map");
  caps.gl.hasTextureEnvCombine3ATI = HasGLExtension("GL_ATI_texture_env_combine3");
  caps.gl.hasTextureEnvCombine4NV = HasGLExtension("GL_NV_texture_env_combine4");
  caps.gl.hasDot3 = HasGLExtension("GL_ARB_texture_env_dot3");
  caps.gl.hasTextureEnvCombine = true;
  caps.hasMultiTexture = HasGLExtension("GL_ARB_multitexture");
  caps.hasRGBMLightmapsInFixedFunction = true;
  caps.hasAnisoFilter = HasGLExtension("GL_EXT_texture_filter_anisotropic");
  if (caps.hasAnisoFilter)
  {
    // Starting at 1.0 leaves a level of 1, the same as without the extension, should the query
    // write nothing.
    GLfloat maxAniso = 1.0f;
    gGL.glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAniso);
    caps.maxAnisoLevel = int32_t(maxAniso);
  }
  else
    caps.maxAnisoLevel = 1;
  caps.hasMipLevelBias = version >= 14 || HasGLExtension("GL_EXT_texture_lod_bias");
  // The list ends with -1, which is where HasS3TCFormats stops; without it the search would run
  // past the array.
  const int32_t s3tc[] = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                          GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, -1};
  caps.hasS3TCCompression = HasS3TCFormats(s3tc);
  caps.gl.hasVBO = HasGLExtension("GL_ARB_vertex_buffer_object");
  caps.has3DTexture = version >= 12 || HasGLExtension("GL_EXT_texture3D");
  caps.npot = HasGLExtension("GL_ARB_texture_non_power_of_two") ? 2 : 0;
  caps.hasClampTextureAddress = version >= 12 || HasGLExtension("GL_SGIS_texture_edge_clamp");
  caps.gl.hasRescaleNormal = version >= 12 || HasGLExtension("GL_EXT_rescale_normal");
  caps.gl.hasSeparateSpecular = version >= 12;
  caps.gl.hasPackedPixels = version >= 12;
  caps.gl.hasBGRA = version >= 12;
  caps.hasTimerQuery = HasGLExtension("GL_EXT_timer_query");
  caps.hasMultiSample = HasGLExtension("GL_ARB_multisample") && HasWGLExtension("WGL_ARB_multisample");
  caps.gl.hasWGLPixelFormat = HasWGLExtension("WGL_ARB_pixel_format") && gGLExt.wglChoosePixelFormatARB != nullptr &&
                              gGLExt.wglGetPixelFormatAttribivARB != nullptr;
  // Multisample formats are chosen through the ARB pixel format functions, so the flag set just
  // above is withdrawn when the extension or either entry point is absent.
  if (!caps.gl.hasWGLPixelFormat)
  {
    caps.hasMultiSample = false;
    LogPrintf("GL: disabling multisample because WGL_ARB_pixel_format not fully supported\n");
  }
  caps.gl.hasWGLSwapControl = HasWGLExtension("WGL_EXT_swap_control");
  caps.hasSRGBReadWrite = HasGLExtension("GL_EXT_texture_sRGB") && HasGLExtension("GL_EXT_framebuffer_sRGB");
  caps.hasRenderToTexture = HasGLExtension("GL_EXT_framebuffer_object");
  caps.hasRenderToCubemap = caps.hasRenderToTexture && caps.hasCubemaps;
  caps.hasStencilInDepthTexture = HasGLExtension("GL_EXT_packed_depth_stencil");
  caps.hasTwoSidedStencil = version >= 20;
  caps.gl.hasFramebufferBlit = HasGLExtension("GL_EXT_framebuffer_blit");
  caps.hasAutoMipMapGeneration = version >= 14 || HasGLExtension("GL_SGIS_generate_mipmap");
}

// Relies on the flags from ReadExtensionFlags: a limit is queried only where its feature exists
// and otherwise gets a fixed value of 0 or 1.
void ReadLimits(GraphicsCaps& caps)
{
  if (caps.hasMultiTexture)
  {
    caps.maxTexUnits = GetInteger(GL_MAX_TEXTURE_UNITS_ARB);
    const GLint imageUnits = GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
    // A driver that does not know the image unit query leaves 0, and the fixed-function unit count
    // stands in. With 4 texture units, 0 image units gives 4, while 32 image units gives 16.
    caps.maxTexImageUnits = std::min(imageUnits != 0 ? imageUnits : caps.maxTexUnits, 16);
    caps.maxTexCoords = std::min(caps.hasFragmentPrograms ? GetInteger(GL_MAX_TEXTURE_COORDS_ARB) : caps.maxTexUnits, 8);
  }
  else
  {
    caps.maxTexUnits = 1;
    caps.maxTexImageUnits = 1;
    caps.maxTexCoords = 1;
  }
  // Runs after the two limits above have used the raw count. It raises a failed query's 0 to 1, so
  // later code can count on at least one unit.
  caps.maxTexUnits = std::clamp(caps.maxTexUnits, 1, 16);

  // As in GetInteger, the zero start makes a failed query read as no capacity, which ShaderLevel
  // then treats as too little.
  auto programLimit = [](GLenum target, GLenum name) {
    GLint value = 0;
    gGLExt.glGetProgramivARB(target, name, &value);
    return value;
  };
  caps.gl.vertexProgramNativeInstructions = 0;
  caps.gl.maxVertexAttribs = 0;
  if (caps.hasVertexPrograms)
  {
    caps.gl.vertexProgramNativeInstructions = programLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    caps.gl.maxVertexAttribs = std::min(programLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ATTRIBS_ARB), 16);
  }
  caps.gl.fragmentProgramNativeInstructions = 0;
  caps.gl.fragmentProgramNativeTemporaries = 0;
  caps.gl.fragmentProgramNativeALUInstructions = 0;
  caps.gl.fragmentProgramNativeTexInstructions = 0;
  if (caps.hasFragmentPrograms)
  {
    caps.gl.fragmentProgramNativeInstructions =
      programLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
    caps.gl.fragmentProgramNativeTemporaries = programLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
    caps.gl.fragmentProgramNativeALUInstructions =
      programLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
    caps.gl.fragmentProgramNativeTexInstructions =
      programLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
  }
  // A driver reporting 8 draw buffers is held to 4, and one reporting 0 still gets 1.
  caps.maxMRTs = HasGLExtension("GL_ARB_draw_buffers") ? std::clamp(GetInteger(GL_MAX_DRAW_BUFFERS_ARB), 1, 4) : 1;
}

// Needs hasRenderToTexture from ReadExtensionFlags and a current context, because three entries
// are decided by building real framebuffers. The workarounds come later and may clear what is set
// here.
void ReadFormats(GraphicsCaps& caps)
{
  for (int32_t i = 0; i < 13; ++i)
    caps.supportsTextureFormat[i] = true;
  caps.hasNativeDepthTexture = true;
  caps.gl.hasDepthBesideColorRenderTexture = true;
  caps.hasNativeShadowMap = false;

  bool* formats = caps.supportsRenderTextureFormat;
  formats[0] = caps.hasRenderToTexture;
  formats[7] = caps.hasRenderToTexture;
  formats[1] = HasGLExtension("GL_ARB_depth_texture");
  formats[2] = caps.hasRenderToTexture && HasGLExtension("GL_ARB_texture_float") &&
               HasGLExtension("GL_ARB_half_float_pixel");
  formats[3] = false;
  formats[8] = false;
  formats[10] = false;
  formats[4] = formats[5] = formats[6] = false;
  // The framebuffer entry points are used only behind this flag. These packed 16-bit formats are
  // tried out one by one rather than inferred from an extension name.
  if (caps.hasRenderToTexture)
  {
    RenderTextureFormatTests tests;
    formats[4] = tests.Test(GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
    formats[5] = tests.Test(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4);
    formats[6] = tests.Test(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1);
    tests.Finish();
  }
}

// Checks requirements from the lowest level up and returns at the first one missed, so each later
// test can assume the earlier ones passed. It reads the flags as they stand: a driver that lost
// its vertex programs to a workaround gets 7 at most, however capable its fragment programs are.
int32_t ShaderLevel(const GraphicsCaps& caps)
{
  if (!caps.hasMultiTexture || caps.maxTexUnits < 2)
    return 5;
  if (!caps.hasCubemaps || !caps.gl.hasDot3)
    return 6;
  if (!caps.hasVertexPrograms || caps.maxTexUnits < 4 || !caps.has3DTexture || !caps.gl.hasTextureEnvCombine)
    return 7;
  const GraphicsCaps::GL& gl = caps.gl;
  if (!caps.hasFragmentPrograms || gl.fragmentProgramNativeInstructions < 96 ||
      gl.fragmentProgramNativeTexInstructions < 32 || gl.fragmentProgramNativeALUInstructions < 64 ||
      gl.fragmentProgramNativeTemporaries < 16)
    return 10;
  // All four limits must be met. 1024 instructions, 512 texture, 512 ALU and 32 temporaries give
  // 30; with 31 temporaries the result is 20.
  if (gl.fragmentProgramNativeInstructions > 1023 && gl.fragmentProgramNativeTexInstructions > 511 &&
      gl.fragmentProgramNativeALUInstructions > 511 && gl.fragmentProgramNativeTemporaries > 31)
    return 30;
  return 20;
}

// Four 16-bit parts, most significant first, from the two version words.
uint64_t DriverVersion(const uint32_t version[2])
{
  // Packed this way, plain integer comparison orders versions part by part: 6.14.10.3082 becomes
  // 0x0006000E000A0C0A, which is below 6.14.10.6517 and above any 6.13 version.
  return (uint64_t(version[0]) << 32) | version[1];
}
}

void SetDisplayDriverInfoSourceForTests(DisplayDriverInfoSource source)
{
  // Null restores the real source, so the pointer can be called without a check.
  gDriverInfoSource = source != nullptr ? source : &GetDisplayDriverInfo;
}

// Clearing the WGL text is needed as well as its flag: HasWGLExtension assigns the text only when
// the driver returns one, so an old list would otherwise survive into a context that has none.
void ResetGLCapabilityCachesForTests()
{
  gExtensionsRead = false;
  ExtensionsText().clear();
  gWGLExtensionsRead = false;
  WGLExtensionsText().clear();
}

// Needs a current context on first use, since the ARB query takes the current device context. The
// ARB function is preferred and the EXT one is used only when it is absent. The answer, found or
// not, is cached.
bool HasWGLExtension(const char* name)
{
  if (!gWGLExtensionsRead)
  {
    gWGLExtensionsRead = true;
    const char* text = nullptr;
    if (gGLExt.wglGetExtensionsStringARB != nullptr)
      text = gGLExt.wglGetExtensionsStringARB(gWGL.wglGetCurrentDC());
    else if (gGLExt.wglGetExtensionsStringEXT != nullptr)
      text = gGLExt.wglGetExtensionsStringEXT();
    if (text != nullptr)
    {
      WGLExtensionsText() = text;
      LogPrintf("    WGL extensions: %s\n", text);
    }
    else
      LogPrintf("    WGL extensions: none!\n");
  }
  return !WGLExtensionsText().empty() && HasExtensionInString(WGLExtensionsText().c_str(), name);
}

// True only when the extension is present and each format up to the closing -1 is in the driver's
// own list; naming the extension without listing the formats is not enough.
bool HasS3TCFormats(const int32_t* formats)
{
  if (!HasGLExtension("GL_EXT_texture_compression_s3tc"))
    return false;
  const GLint count = GetInteger(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
  // The driver's count sizes the list it writes; a negative one lists nothing.
  std::vector<GLint> listed(size_t(std::max<GLint>(count, 0)) + 1);
  // The extra element gives the driver a valid place to write even for a count of 0, and the
  // resize below drops it again. A count of -1 therefore ends as an empty list, in which no format
  // is found.
  gGL.glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, listed.data());
  listed.resize(size_t(std::max<GLint>(count, 0)));
  for (const int32_t* format = formats; *format != -1; ++format)
    if (std::find(listed.begin(), listed.end(), *format) == listed.end())
      return false;
  return true;
}

// Has to run before the version is stored or used to set flags, because features such as 3D
// textures are granted on the version alone. A matching driver that claims 2.0 goes from 20 to 11;
// one claiming less than 2.0 is left as it is.
void CorrectReportedGLVersion(const std::string& renderer, const std::string& vendor, int32_t& version,
                              int32_t& major, int32_t& minor)
{
  if (WorkaroundsDisabled())
  {
    LogPrintf("GL: disabling graphics workarounds\n");
    return;
  }
  if (BeginsWith(vendor, "SiS") && (Contains(renderer, "Compatible VGA") || Contains(renderer, "630/730")) &&
      version >= 20)
  {
    LogPrintf("GL: Wrong GL version reported, treating as GL 1.1\n");
    version = 11;
    major = 1;
    minor = 1;
  }
}

namespace
{
// ATI's Radeon and FireGL drivers; driverName is empty when the display
// driver is unknown, which matches none of the driver-file tests.
void ApplyRadeonWorkarounds(GraphicsCaps& caps, int32_t version, const char* driverName, const uint32_t driverFile[2])
{
  const std::string& renderer = caps.rendererString;
  int32_t v[3] = {};
  // All three numbers have to parse. Otherwise v stays partly zero, and the "at most" tests below
  // would take an unreadable version for a very old driver.
  const bool versionRead = std::sscanf(caps.driverVersionString.c_str(), "%i.%i.%i", &v[0], &v[1], &v[2]) == 3;
  const bool oldDriver = versionRead && version <= 20;
  if (oldDriver && v[2] <= 5284 && Contains(renderer, "FireGL"))
  {
    SwitchOffRenderTextures(caps);
    LogPrintf("GL: disabling render textures due to FireGL driver bugs\n");
  }
  const bool ati2dvag = std::strcmp(driverName, "ati2dvag") == 0;
  // Tests the flag as it was on entry. A driver that loses its vertex programs in the branch below
  // therefore keeps its buffer object flag.
  if (!caps.hasVertexPrograms)
  {
    LogPrintf("GL: disabling VBOs due to Radeon driver bugs\n");
    caps.gl.hasVBO = false;
  }
  else if (oldDriver && v[2] <= 4955 && ati2dvag)
  {
    // This bound is inclusive: 6.14.10.6517 still loses vertex programs and 6.14.10.6518 keeps
    // them.
    const uint32_t lastBad[2] = {(6u << 16) | 14u, (10u << 16) | 6517u};
    if (DriverVersion(driverFile) <= DriverVersion(lastBad))
    {
      LogPrintf("GL: disabling vertex programs due to Radeon driver bugs\n");
      caps.hasVertexPrograms = false;
    }
  }
  const uint32_t firstGoodNPOT[2] = {(6u << 16) | 14u, (10u << 16) | 6599u};
  // This bound is exclusive, so 6.14.10.6599 itself passes, while 6.14.10.6550 keeps vertex
  // programs and still loses NPOT. The name test also covers an unknown driver, whose all-zero
  // version would compare as older.
  if (ati2dvag && DriverVersion(driverFile) < DriverVersion(firstGoodNPOT))
  {
    LogPrintf("GL: disabling NPOT render textures due to Radeon driver bugs\n");
    caps.npot = 0;
  }
  LogPrintf("GL: disabling render-to-cubemap due to Radeon driver bugs\n");
  caps.hasRenderToCubemap = false;
  if (GetWindowsVersion() >= 60 || Contains(renderer, "Radeon HD"))
  {
    LogPrintf("GL: disabling mipmapped render textures due to Radeon driver bugs\n");
    caps.hasAutoMipMapGeneration = false;
  }
}

// Drivers that report next to no video memory: a card with fragment
// programs has at least 32 MB, any other at least 8.
void ApplyVideoMemoryFloor(GraphicsCaps& caps)
{
  // The two floors exclude each other: 16 MB is raised to 32 with fragment programs and left alone
  // without them.
  if (caps.hasFragmentPrograms && caps.videoMemoryMB < 32.0f)
  {
    LogPrintf("D3D: VRAM amount suspiciously low (less than 32MB for fragment program card)\n");
    caps.videoMemoryMB = 32.0f;
  }
  else if (!caps.hasFragmentPrograms && caps.videoMemoryMB < 8.0f)
  {
    LogPrintf("D3D: VRAM amount suspiciously low (less than 8MB)\n");
    caps.videoMemoryMB = 8.0f;
  }
}
}

// Edits a record that the Read functions have already filled. Rules run in sequence and nearly all
// of them only take capabilities away, so several can apply to one driver; later rules see what
// earlier ones removed.
void ApplyGLDriverWorkarounds(GraphicsCaps& caps, int32_t version)
{
  // These are cleared before the early return, so they hold defined values even when the
  // workarounds are disabled. The video memory floor is skipped in that case.
  caps.gl.cantFullscreenToggle = false;
  caps.gl.forceColorBufferWithDepthFBO = false;
  caps.gl.buggyOldIntelDriver = false;
  caps.gl.totallyBroken = false;
  std::fill(std::begin(caps.driverBugs), std::end(caps.driverBugs), false);
  if (WorkaroundsDisabled())
  {
    LogPrintf("GL: disabling graphics workarounds\n");
    return;
  }
  const std::string& renderer = caps.rendererString;
  const std::string& vendor = caps.vendorString;
  if (renderer == "ATI Radeon 7000 OpenGL Engine" || renderer == "ATI Radeon 7500 OpenGL Engine")
  {
    LogPrintf("GL: disabling 3D textures due to Radeon7x00 quirkiness\n");
    caps.has3DTexture = false;
  }
  // Decided on the flag as it stands here; a rule further down that switches render textures off
  // does not clear it again.
  if (caps.hasRenderToTexture)
    caps.gl.forceColorBufferWithDepthFBO = true;
  const bool oldNVIDIA = Contains(vendor, "NVIDIA") && version <= 15 && !HasGLExtension("GL_NV_texture_shader");
  if (oldNVIDIA)
    caps.has3DTexture = false;
  // Without fragment programs, any vertex programs this vendor reports are taken to run in
  // software and are dropped.
  if (Contains(vendor, "Intel") && !caps.hasFragmentPrograms)
  {
    LogPrintf("GL: disabling 3D textures on Intel 8xx or earlier\n");
    caps.has3DTexture = false;
    if (caps.hasVertexPrograms)
    {
      LogPrintf("GL: Disabling software vertex programs\n");
      caps.hasVertexPrograms = false;
    }
  }
  if (caps.hasVertexPrograms && oldNVIDIA)
  {
    LogPrintf("GL: Disabling software vertex programs\n");
    caps.hasVertexPrograms = false;
  }

  LabeledString key;
  LabeledString driverName;
  uint32_t driverVersion[2] = {};
  // When the source fails, the version may still be all zeros, which would sort below any bound,
  // so version tests must also check driverKnown or a driver name.
  const bool driverKnown = gDriverInfoSource(key, driverName, driverVersion);
  // The log's 30.82 is the last part of 6.14.10.3082. The comparison is strict, so that version
  // keeps its render textures.
  const uint32_t nvidiaFirstGood[2] = {(6u << 16) | 13u, (10u << 16) | 3082u};
  if (driverKnown && Contains(vendor, "NVIDIA") && driverName != "vga" &&
      DriverVersion(driverVersion) < DriverVersion(nvidiaFirstGood))
  {
    LogPrintf("GL: Disabling render textures (nvidia driver older than 30.82)\n");
    SwitchOffRenderTextures(caps);
  }
  if (version <= 11 && Contains(renderer, "Savage") && BeginsWith(vendor, "S3 "))
  {
    LogPrintf("GL: Disabling fullscreen toggle due to S3 Savage crashes\n");
    caps.gl.cantFullscreenToggle = true;
    SwitchOffRenderTextures(caps);
  }
  if (Contains(vendor, "Intel"))
  {
    int32_t v[3] = {};
    int32_t b[4] = {};
    // The rule needs all seven numbers, as in "1.4.0 - Build 4.14.10.3691"; a string of another
    // shape is left alone.
    if (std::sscanf(caps.driverVersionString.c_str(), "%i.%i.%i - Build %i.%i.%i.%i", &v[0], &v[1], &v[2], &b[0],
                    &b[1], &b[2], &b[3]) == 7)
    {
      // Joins the four build parts into one decimal number. 4.14.10.3691 gives 41410, then 41410 *
      // 10000 + 3691 = 414103691, which equals the bound and passes; 4.14.10.3690 is one less and
      // is caught. The 64-bit type leaves room for larger parts.
      const int64_t build = (int64_t(b[0]) * 100 + b[1]) * 100 + b[2];
      if (build * 10000 + b[3] < 414103691)
      {
        LogPrintf("GL: Disabling fullscreen and render textures due to old Intel driver\n");
        caps.gl.buggyOldIntelDriver = true;
        SwitchOffRenderTextures(caps);
      }
    }
    if ((Contains(renderer, "965/963") || Contains(renderer, "Broadwater")) && caps.hasRenderToTexture)
    {
      LogPrintf("GL: Disabling render to texture on Intel card (buggy)\n");
      SwitchOffRenderTextures(caps);
      caps.hasAutoMipMapGeneration = false;
    }
    if (caps.hasFragmentPrograms)
    {
      LogPrintf("GL: disabling shadows on Intel 9xx (buggy)");
      caps.supportsRenderTextureFormat[1] = false;
      caps.hasRenderToCubemap = false;
      caps.hasAutoMipMapGeneration = false;
    }
  }
  // ReadExtensionFlags grants 3D textures from version 1.2 on even without the extension; for this
  // vendor the extension itself is required.
  if (BeginsWith(vendor, "S3 ") && !HasGLExtension("GL_EXT_texture3D"))
  {
    LogPrintf("GL: Disabling 3D textures because the card does not actually have them\n");
    caps.has3DTexture = false;
  }
  if (vendor == "SiS" && Contains(renderer, "Mirage"))
  {
    LogPrintf("GL: SiS Mirage, broken OpenGL\n");
    caps.gl.totallyBroken = true;
  }
  const bool radeon = Contains(renderer, "Radeon") || Contains(renderer, "RADEON") || Contains(renderer, "FIREGL") ||
                      Contains(renderer, "FireGL");
  // Both strings must match, so a Radeon name under another vendor string is not touched. An
  // unknown driver is passed as an empty name, which keeps its version from being compared.
  if (radeon && Contains(vendor, "ATI "))
    ApplyRadeonWorkarounds(caps, version, driverKnown ? driverName.c_str() : "", driverVersion);
  ApplyVideoMemoryFloor(caps);
}

// Requires the entry points to be loaded and the context to be current. Identity strings come
// first, then flags, limits and formats, then the workarounds, and last the values derived from
// the corrected record. Changing that order would let uncorrected claims through.
void InitGLCapabilities(GraphicsCaps& caps)
{
  caps.driverVersionString = GLString(GL_VERSION);
  int32_t major = 0;
  int32_t minor = 0;
  ParseGLVersion(caps.driverVersionString.c_str(), major, minor);
  int32_t version = major * 10 + minor;
  caps.rendererString = GLString(GL_RENDERER);
  caps.vendorString = GLString(GL_VENDOR);
  // Changes the numbers only. driverVersionString keeps the driver's own text, from which the
  // workarounds later read build numbers.
  CorrectReportedGLVersion(caps.rendererString, caps.vendorString, version, major, minor);
  caps.gl.glVersion = version;
  char text[200];
  // Shows the corrected version beside the raw one, so a corrected driver reads "OpenGL 1.1" with
  // its own claim in brackets. Long driver text is cut to fit the buffer.
  std::snprintf(text, sizeof(text), "OpenGL %d.%d [%s]", major, minor, caps.driverVersionString.c_str());
  caps.fixedVersionString = text;
  // The PCI ids of the adapter from sysfs, as its video memory is read.
  uint32_t vendorId = 0, deviceId = 0;
  GetDisplayDeviceIds(vendorId, deviceId);
  caps.vendorID = int32_t(vendorId);
  caps.rendererID = int32_t(deviceId);

  caps.driverLibraryString = "n/a";
  LogPrintf("OpenGL:\n");
  LogPrintf("    Version:  %s\n", caps.fixedVersionString.c_str());
  LogPrintf("    Renderer: %s\n", caps.rendererString.c_str());
  LogPrintf("    Vendor:   %s\n", caps.vendorString.c_str());
  LabeledString key;
  LabeledString driverName;
  uint32_t driverVersion[2] = {};
  if (gDriverInfoSource(key, driverName, driverVersion))
  {
    // Unpacks the two words into four parts: 0x0006000E and 0x000A0C0A print as 6.14.10.3082.
    // Without driver information the text stays "n/a".
    std::snprintf(text, sizeof(text), "%s %i.%i.%i.%i", driverName.c_str(), int(driverVersion[0] >> 16),
                  int(driverVersion[0] & 0xFFFF), int(driverVersion[1] >> 16), int(driverVersion[1] & 0xFFFF));
    caps.driverLibraryString = text;
    LogPrintf("    Driver:   %s\n", caps.driverLibraryString.c_str());
  }
  const char* memorySource = "fallback";
  caps.videoMemoryMB = float(GetVideoMemoryMB(nullptr, &memorySource));
  LogPrintf("    VRAM:     %i MB (via %s)\n", int(caps.videoMemoryMB), memorySource);
  LogPrintf("    Extensions: %s\n", GLExtensions().c_str());

  caps.maxLights = std::clamp(GetInteger(GL_MAX_LIGHTS), 0, 8);
  caps.maxTextureSize = GetInteger(GL_MAX_TEXTURE_SIZE);
  caps.maxCubeMapSize = GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE_ARB);
  caps.maxRenderTextureSize = caps.maxTextureSize;

  ReadExtensionFlags(caps, version);
  ReadLimits(caps);
  ReadFormats(caps);
  ApplyGLDriverWorkarounds(caps, version);
  if (caps.gl.cantFullscreenToggle)
    SwitchOffRenderTextures(caps);
  // ReadLimits took this count before a workaround could remove vertex programs, so it is brought
  // back in line here.
  if (!caps.hasVertexPrograms)
    caps.gl.maxVertexAttribs = 0;
  // Computed last, so the level reflects the capabilities left after the workarounds rather than
  // those the driver claimed.
  caps.shaderCaps = ShaderLevel(caps);
}

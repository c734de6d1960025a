/*
 * Drives an OpenGL ES 2.0 context and emulates the fixed-function pipeline with generated
 * programs. Setters either send state to GL, skipping the call when a cached value shows it is
 * already set, or store it until a draw. BeforeDrawCall then applies the user's program or one
 * generated from the stored state and uploads the matrices. Both draw paths place position, colour
 * and normal at attributes 0 to 2 and texture unit n at 3 + n. InvalidateState resets the caches
 * when GL's real state is unknown. The context and the capabilities must exist before the
 * constructor runs, because it reads them and calls GL.
 */
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TexEnv.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/DeviceTableLookup.h"
#include "Runtime/GfxDevice/GpuProgramValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles/StateCacheGLES.h"
#include <GLES2/gl2ext.h>
#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"
#include "Runtime/GfxDevice/opengles20/GlslBuiltinUniforms.h"
#include "Runtime/GfxDevice/opengles20/GpuProgramsGLES20.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/GfxDevice/opengles20/VBOGLES20.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Indexed by the blend factor number in GfxBlendState, so the order is fixed by that numbering: 5
// gives GL_SRC_ALPHA and 10 gives GL_ONE_MINUS_SRC_ALPHA.
const GLenum kBlendFactors[] = {GL_ZERO,           GL_ONE,          GL_DST_COLOR,           GL_SRC_COLOR,
                                GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,
                                GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
// The last two entries exist in GL only with GL_EXT_blend_minmax. Without that extension
// SetBlendState sends no equation at all, whichever entry a state holds.
const GLenum kBlendOps[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN_EXT, GL_MAX_EXT};
// Compare "never" keeps its meaning: GL_NEVER draws nothing. Only "disabled"
// (0) turns the depth test off.
const GLenum kCompareFunctionsGLES20[] = {GL_NEVER,    GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                    GL_GREATER,  GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// Indexed by the stencil operation number. Entries 3 and 4 stop at the ends of the range, while 6
// and 7 wrap: an 8-bit 255 stays 255 with GL_INCR and becomes 0 with GL_INCR_WRAP.
const GLenum kStencilOpsGLES20[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};

// The built-in vector indices the device writes, looked up by name once.
struct BuiltinVectorsGLES20
{
  int32_t lightColor[kMaxLightsGLES20];
  int32_t lightPosition[kMaxLightsGLES20];
  int32_t spotDirection[kMaxLightsGLES20];
  int32_t lightAtten[kMaxLightsGLES20];
  int32_t ambient, ffColor, envColor[kMaxTextureUnitsGLES20];
  int32_t matEmission, matAmbient, matDiffuse, matSpecular, matShininess;
  int32_t alphaRef, fogColor, fogParams;
};

// Starts from -1, so a lookup that leaves the index unwritten gives -1 and not a random slot.
int32_t FindVector(const char* name)
{
  int32_t index = -1;
  FindBuiltinVectorParam(name, &index);
  return index;
}
// The lookups run once, on the first call, and the result lasts as long as the process, even when
// the device is made again. Whatever FindBuiltinVectorParam needs to know the names must therefore
// be ready before the first call, which the device constructor makes through InvalidateState.
const BuiltinVectorsGLES20& Builtins()
{
  static const BuiltinVectorsGLES20 builtins = [] {
    BuiltinVectorsGLES20 b{};
    for (int32_t i = 0; i < kMaxLightsGLES20; ++i)
    {
      const std::string n = std::to_string(i);
      b.lightColor[i] = FindVector(("brimo_LightColor" + n).c_str());
      b.lightPosition[i] = FindVector(("brimo_LightPosition" + n).c_str());
      b.spotDirection[i] = FindVector(("glstate_light" + n + "_spotDirection").c_str());
      b.lightAtten[i] = FindVector(("brimo_LightAtten" + n).c_str());
    }
    b.ambient = FindVector("glstate_lightmodel_ambient");
    b.ffColor = FindVector("_glesFFColor");
    for (int32_t i = 0; i < kMaxTextureUnitsGLES20; ++i)
      b.envColor[i] = FindVector(("_glesTextureEnvColor" + std::to_string(i)).c_str());
    b.matEmission = FindVector("_glesFrontMaterial.emission");
    b.matAmbient = FindVector("_glesFrontMaterial.ambient");
    b.matDiffuse = FindVector("_glesFrontMaterial.diffuse");
    b.matSpecular = FindVector("_glesFrontMaterial.specular");
    b.matShininess = FindVector("_glesFrontMaterial.shininess");
    b.alphaRef = FindVector("_glesAlphaTestReference");
    b.fogColor = FindVector("_glesFogColor");
    b.fogParams = FindVector("_glesFogParams");
    return b;
  }();
  return builtins;
}

// Gives -1 for a lookup that writes nothing; UploadBuiltinMatrices tests for negative indices
// before it reads a slot.
int32_t FindMatrix(const char* name)
{
  int32_t index = -1;
  FindBuiltinMatrixParam(name, &index);
  return index;
}
std::string& ExtensionCache()
{
  static std::string extensions;
  return extensions;
}
// A flag apart from the string, because an empty extension list is a valid answer and must not
// cause a new glGetString on each query.
bool& ExtensionCacheRead()
{
  static bool read = false;
  return read;
}

// Alpha is passed apart from the array so that a caller can force it, as SetMaterial does with 1
// for the terms other than diffuse.
Vector4f Color4(const float c[4], float alpha)
{
  return Vector4f(c[0], c[1], c[2], alpha);
}

// Texture-combiner record: the stages as given, checked only for their count.
struct TextureCombinersGLES20
{
  // Equal to the size of stages. SetTextureCombiners relies on this when it indexes stages up to
  // the smaller of count and the unit limit.
  int32_t count = 0;
  std::vector<GlazeKit::TextureStage> stages;
};
}
// --- Extensions, capabilities ----------------------------------------------

bool QueryGLESExtension(const char* name)
{
  // GL separates extension names with spaces, so a name that itself holds a space could match
  // across two neighbouring entries; it is refused, as are null and empty names.
  if (name == nullptr || name[0] == '\0' || std::strchr(name, ' ') != nullptr)
    return false;
  if (!ExtensionCacheRead())
  {
    // If the entry point is not loaded or GL returns null, the cache becomes empty and still
    // counts as read, so queries find nothing until ForgetGLESExtensionsForTests clears the flag.
    const GLubyte* text = gGLES.functions[kGLES_glGetString] != nullptr ? GLES_CALL(glGetString)(GL_EXTENSIONS) : nullptr;
    ExtensionCache() = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    ExtensionCacheRead() = true;
  }
  return HasExtensionInString(ExtensionCache().c_str(), name);
}
// Makes the next query read the string again. CreateGfxDeviceGLES20 calls this as well, since a
// new context can report other extensions than the last one.
void ForgetGLESExtensionsForTests()
{
  ExtensionCache().clear();
  ExtensionCacheRead() = false;
}
// Searches the stored renderer string, so it answers false until LogGLESRendererStrings has filled
// the capabilities.
bool IsAdrenoRendererGLES20()
{
  return GetGraphicsCaps().rendererString.find("Adreno") != std::string::npos;
}

bool IsPowerVRRendererGLES20()
{
  return GetGraphicsCaps().rendererString.find("PowerVR") != std::string::npos;
}

// Needs a current context. The strings stored here are what the Adreno and PowerVR tests search,
// so this has to run before the device constructor asks them.
void LogGLESRendererStrings(GraphicsCaps& caps)
{
  caps.vendorID = 0;
  caps.rendererID = 0;
  // GL returns null for a failed query, and a std::string must not be built from null. The
  // substitute text matches neither renderer test.
  auto read = [](GLenum name) -> std::string {
    const GLubyte* text = GLES_CALL(glGetString)(name);
    return text != nullptr ? reinterpret_cast<const char*>(text) : "<unknown>";
  };
  caps.rendererString = read(GL_RENDERER);
  caps.vendorString = read(GL_VENDOR);
  caps.driverVersionString = read(GL_VERSION);
  caps.fixedVersionString = caps.driverVersionString;
  const GLubyte* extensions = GLES_CALL(glGetString)(GL_EXTENSIONS);
  LogPrintf("Renderer: %s\n", caps.rendererString.c_str());
  LogPrintf("Vendor:   %s\n", caps.vendorString.c_str());
  LogPrintf("Version:  %s\n", caps.driverVersionString.c_str());
  LogPrintf("%s\n", extensions != nullptr ? reinterpret_cast<const char*>(extensions)
                                          : "glGetString(GL_EXTENSIONS) - failure");
  // A fixed figure, since core OpenGL ES 2.0 has no query for the amount of video memory.
  caps.videoMemoryMB = 256.0f;
}

// Fills the capabilities from the extension string, integer queries and trial render targets, so a
// context must be current. State setters, attribute setup and combiner creation later branch on
// these values.
void InitGLES20Capabilities(GraphicsCaps& caps)
{
  LogGLESRendererStrings(caps);
  // A failed glGetIntegerv leaves its output untouched, so the fallback survives as the result.
  auto integer = [](GLenum name, GLint fallback) {
    GLint value = fallback;
    GLES_CALL(glGetIntegerv)(name, &value);
    return value;
  };
  caps.shaderCaps = 30;
  caps.hasVertexPrograms = true;
  caps.hasFragmentPrograms = true;
  caps.maxLights = kMaxLightsGLES20;
  caps.hasAnisoFilter = QueryGLESExtension("GL_EXT_texture_filter_anisotropic");
  // The anisotropy query is a valid enum just with the extension; without it the level is 1 and GL
  // is not asked.
  caps.maxAnisoLevel = caps.hasAnisoFilter ? integer(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1) : 1;
  caps.hasMultiTexture = true;
  // Kept between 1 and kMaxTextureUnitsGLES20, the size of the device's per-unit arrays. A driver
  // that reports 0 still yields one unit, and one that reports more than the arrays hold is cut
  // down.
  const int32_t units = std::clamp<int32_t>(integer(GL_MAX_TEXTURE_IMAGE_UNITS, 8), 1, kMaxTextureUnitsGLES20);
  caps.maxTexImageUnits = caps.maxTexCoords = caps.maxTexUnits = units;
  caps.maxTextureSize = integer(GL_MAX_TEXTURE_SIZE, 256);
  caps.maxCubeMapSize = integer(GL_MAX_CUBE_MAP_TEXTURE_SIZE, 64);
  caps.maxRenderTextureSize = integer(GL_MAX_RENDERBUFFER_SIZE, 128);
  caps.hasMipLevelBias = QueryGLESExtension("GL_EXT_texture_lod_bias");
  caps.gles20.hasMaxMipLevel = QueryGLESExtension("GL_APPLE_texture_max_level");
  caps.hasMultiSample = QueryGLESExtension("GL_APPLE_framebuffer_multisample");
  caps.hasBlendSrcDstColor = true;
  caps.hasSeparateAlphaBlend = true;
  caps.hasClampTextureAddress = true;
  caps.hasBlendOps = QueryGLESExtension("GL_EXT_blend_minmax");
  caps.hasAutoMipMapGeneration = false;
  caps.hasCubemaps = true;
  caps.has3DTexture = false;
  // The conditional operator binds more loosely than ||, so either extension gives 2 and neither
  // gives 1.
  caps.npot = QueryGLESExtension("GL_OES_texture_npot") || QueryGLESExtension("GL_ARB_texture_non_power_of_two") ? 2 : 1;
  caps.hasRenderToTexture = true;
  caps.hasRenderToCubemap = true;
  caps.gles20.hasPackedDepthStencil = QueryGLESExtension("GL_OES_packed_depth_stencil");
  // This flag decides whether SetStencilState sends separate front and back settings or the front
  // ones for both faces.
  caps.hasTwoSidedStencil = caps.gles20.hasPackedDepthStencil;
  caps.supportsTextureFormat[kTexFormatBGRA32] = QueryGLESExtension("GL_APPLE_texture_format_BGRA8888");
  caps.supportsTextureFormat[5] = caps.supportsTextureFormat[8] = caps.supportsTextureFormat[9] = false;
  const bool s3tc = QueryGLESExtension("GL_EXT_texture_compression_s3tc");
  caps.supportsTextureFormat[kTexFormatDXT1] = s3tc || QueryGLESExtension("GL_EXT_texture_compression_dxt1");
  caps.supportsTextureFormat[kTexFormatDXT3] = s3tc || QueryGLESExtension("GL_CHROMIUM_texture_compression_dxt3");
  caps.supportsTextureFormat[kTexFormatDXT5] = s3tc || QueryGLESExtension("GL_CHROMIUM_texture_compression_dxt5");
  caps.hasS3TCCompression = caps.supportsTextureFormat[kTexFormatDXT1];
  const bool pvrtc = QueryGLESExtension("GL_IMG_texture_compression_pvrtc");
  // Walks the enumerators from first to last inclusive, so it depends on the PVRTC formats being
  // consecutive.
  for (int32_t f = kTexFormatPVRTC_RGB2; f <= kTexFormatPVRTC_RGBA4; ++f)
    caps.supportsTextureFormat[f] = pvrtc;
  caps.supportsTextureFormat[kTexFormatETC_RGB4] = QueryGLESExtension("GL_OES_compressed_ETC1_RGB8_texture");
  const bool atc = QueryGLESExtension("GL_AMD_compressed_ATC_texture") ||
                   QueryGLESExtension("GL_ATI_texture_compression_atitc");
  caps.supportsTextureFormat[kTexFormatATC_RGB4] = caps.supportsTextureFormat[kTexFormatATC_RGBA8] = atc;
  caps.supportsRenderTextureFormat[0] = true;
  // Formats 4, 5 and 6 are decided by a trial for each format and type pair, not by an extension
  // name.
  caps.supportsRenderTextureFormat[4] = RenderTextureFormatTestGLES20(GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
  caps.supportsRenderTextureFormat[5] = RenderTextureFormatTestGLES20(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
  caps.supportsRenderTextureFormat[6] = RenderTextureFormatTestGLES20(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
  const bool depthTexture = QueryGLESExtension("GL_OES_depth_texture") || QueryGLESExtension("GL_GOOGLE_depth_texture");
  caps.supportsRenderTextureFormat[1] = depthTexture;
  caps.hasNativeDepthTexture = depthTexture;
  caps.hasNativeShadowMap = caps.gles20.hasPackedDepthStencil && depthTexture;
  caps.supportsRenderTextureFormat[2] = caps.supportsRenderTextureFormat[8] = caps.supportsRenderTextureFormat[10] =
    false;
  caps.gles20.has24BitDepth = QueryGLESExtension("GL_OES_depth24");
  caps.gl.hasGLSL = true;
  caps.gles20.hasVertexArrayObject = QueryGLESExtension("GL_OES_vertex_array_object");
  // The extension name alone is not enough: both entry points must have been loaded too, or a
  // later map or unmap would call a null pointer.
  caps.gles20.hasMapBuffer = QueryGLESExtension("GL_OES_mapbuffer") && gGLES.functions[kGLES_glMapBufferOES] != nullptr &&
                             gGLES.functions[kGLES_glUnmapBufferOES] != nullptr;
  // Bounds the attribute locations in SetupVertexAttributes and ImmediateEnd, and the stage count
  // that CreateTextureCombiners accepts.
  caps.gl.maxVertexAttribs = integer(GL_MAX_VERTEX_ATTRIBS, 16);
  QueryGLESExtension("GL_NV_timer_query");
}
// --- State objects ----------------------------------------------------------

struct GfxDeviceGLES20::BlendStateGLES20
{
  // Kept next to the translated values because SetBlendState still needs the write mask, the alpha
  // test function and the test for disabled blending.
  GfxBlendState source;
  // In the argument order of glBlendFuncSeparate: colour source, colour destination, alpha source,
  // alpha destination.
  GLenum factors[4];
  GLenum ops[2];
};
struct GfxDeviceGLES20::DepthStateGLES20
{
  // Needed because "disabled" and "never" both translate to GL_NEVER; only the source description
  // tells them apart.
  GfxDepthState source;
  GLenum func;
};
struct GfxDeviceGLES20::StencilStateGLES20
{
  GfxStencilState source;
  // In these arrays index 0 is the front face and index 1 the back face.
  GLenum func[2];
  GLenum fail[2], depthFail[2], pass[2];
};
struct GfxDeviceGLES20::RasterStateGLES20
{
  // Nothing is translated in advance: StateCacheGLES::ApplyRaster works from the description
  // itself.
  GfxRasterState source;
};
// Expects a current context and filled capabilities. InvalidateState makes GL calls, reads the
// attribute limit and looks up the built-in vectors.
GfxDeviceGLES20::GfxDeviceGLES20()
{
  LogPrintf("Creating OpenGLES2.0 graphics device\n");
  m_UsesOpenGLTextureCoords = true;
  // Read once from the renderer string and kept. SetBlendState uses it to drop alpha tests with a
  // reference close to zero.
  m_AlphaTestQuirk = IsPowerVRRendererGLES20() || IsAdrenoRendererGLES20();
  InitCommonState();
  InvalidateState();
  m_Renderer = kGfxRendererOpenGLES20Emulation;
}

// GL objects are deleted first and the context is shut down last, because the delete calls need a
// context to act on.
GfxDeviceGLES20::~GfxDeviceGLES20()
{
  BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
  m_DynamicVBO = nullptr;
  if (m_ImmediateQuadBuffer != 0)
    GLES_CALL(glDeleteBuffers)(1, &m_ImmediateQuadBuffer);
  if (m_Framebuffer != 0)
    GLES_CALL(glDeleteFramebuffers)(1, &m_Framebuffer);
  // The handles returned by the Create...State methods point to these objects, so they are no
  // longer valid after this.
  DeleteStatesGLES(m_BlendStates);
  DeleteStatesGLES(m_DepthStates);
  DeleteStatesGLES(m_StencilStates);
  DeleteStatesGLES(m_RasterStates);
  // Generated programs belong to this context.
  ClearFixedFunctionCachesGLES20();
  ForgetCurrentProgramGLES20();
  ShutdownContextGLES20();
}


// The handle is the address of an entry in m_BlendStates, disguised as an opaque type. The device
// owns it until its destructor. Since SetBlendState compares addresses to skip work, an entry must
// not change once it has been handed out.
const DeviceBlendState* GfxDeviceGLES20::CreateBlendState(const GfxBlendState& state)
{
  return reinterpret_cast<const DeviceBlendState*>(FindOrMakeStateGLES(m_BlendStates, state, [&state](BlendStateGLES20& object) {
    object.factors[0] = LookupOrFirst(kBlendFactors, state.srcBlend);
    object.factors[1] = LookupOrFirst(kBlendFactors, state.dstBlend);
    object.factors[2] = LookupOrFirst(kBlendFactors, state.srcBlendAlpha);
    object.factors[3] = LookupOrFirst(kBlendFactors, state.dstBlendAlpha);
    object.ops[0] = LookupOrFirst(kBlendOps, state.blendOp);
    object.ops[1] = LookupOrFirst(kBlendOps, state.blendOpAlpha);
  }));
}

const DeviceDepthState* GfxDeviceGLES20::CreateDepthState(const GfxDepthState& state)
{
  return reinterpret_cast<const DeviceDepthState*>(FindOrMakeStateGLES(m_DepthStates, state, [&state](DepthStateGLES20& object) {
    object.func = LookupOrFirst(kCompareFunctionsGLES20, state.depthFunc);
  }));
}
// Gathers the front and back fields into pairs, so that one loop translates both faces through the
// same tables.
const DeviceStencilState* GfxDeviceGLES20::CreateStencilState(const GfxStencilState& state)
{
  return reinterpret_cast<const DeviceStencilState*>(
    FindOrMakeStateGLES(m_StencilStates, state, [&state](StencilStateGLES20& object) {
      const int32_t funcs[2] = {state.stencilFuncFront, state.stencilFuncBack};
      const int32_t fails[2] = {state.stencilFailOpFront, state.stencilFailOpBack};
      const int32_t depthFails[2] = {state.depthFailOpFront, state.depthFailOpBack};
      const int32_t passes[2] = {state.stencilPassOpFront, state.stencilPassOpBack};
      for (int32_t side = 0; side < 2; ++side)
      {
        object.func[side] = LookupOrFirst(kCompareFunctionsGLES20, funcs[side]);
        object.fail[side] = LookupOrFirst(kStencilOpsGLES20, fails[side]);
        object.depthFail[side] = LookupOrFirst(kStencilOpsGLES20, depthFails[side]);
        object.pass[side] = LookupOrFirst(kStencilOpsGLES20, passes[side]);
      }
    }));
}
// The empty callback is deliberate: the stored description is all that SetRasterState needs.
const DeviceRasterState* GfxDeviceGLES20::CreateRasterState(const GfxRasterState& state)
{
  return reinterpret_cast<const DeviceRasterState*>(FindOrMakeStateGLES(m_RasterStates, state, [](RasterStateGLES20&) {}));
}

// Sends the write mask, blend switch, factors and equations to GL, each with its own cache test.
// The alpha test has no GL call in ES 2.0, so it is recorded for the shader side.
void GfxDeviceGLES20::SetBlendState(const DeviceBlendState* handle, float alphaRef)
{
  const BlendStateGLES20* state = reinterpret_cast<const BlendStateGLES20*>(handle);
  // The reference travels beside the handle, so the same state with a new alphaRef must still go
  // through. Code that changes the colour mask elsewhere has to clear m_CurrentBlend, as Clear
  // does, or this return would keep the changed mask.
  if (state == nullptr || (state == m_CurrentBlend && alphaRef == m_CurrentAlphaRef))
    return;
  m_CurrentBlend = state;
  m_CurrentAlphaRef = alphaRef;
  const GfxBlendState& desc = state->source;
  // The mask has four bits: 8 is red, 4 green, 2 blue and 1 alpha. A mask of 14 writes colour and
  // leaves alpha alone; a depth-only target forces 0.
  int32_t mask = desc.renderTargetWriteMask & 15;
  if (IsDepthOnlyTargetGLES20(*this))
    mask = 0;
  if (mask != m_Cache.colorMask)
  {
    GLES_CALL(glColorMask)((mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
    m_Cache.colorMask = mask;
  }
  if (desc.IsBlendingDisabled())
  {
    // m_Blending is 0 for off, 1 for on and -1 for unknown, so after InvalidateState the first
    // state makes the GL call whichever way it goes.
    if (m_Blending != 0)
    {
      GLES_CALL(glDisable)(GL_BLEND);
      m_Blending = 0;
    }
  }
  else
  {
    // Held as signed integers to compare with a cache in which -1 marks an unknown factor. While
    // blending is off the factors are not sent, and the cache keeps what GL last received.
    const int32_t factors[4] = {int32_t(state->factors[0]), int32_t(state->factors[1]), int32_t(state->factors[2]),
                                int32_t(state->factors[3])};
    if (std::memcmp(factors, m_BlendFactors, sizeof(factors)) != 0)
    {
      GLES_CALL(glBlendFuncSeparate)(state->factors[0], state->factors[1], state->factors[2], state->factors[3]);
      std::memcpy(m_BlendFactors, factors, sizeof(factors));
    }
    if (GetGraphicsCaps().hasBlendOps && (int32_t(state->ops[0]) != m_BlendOps[0] || int32_t(state->ops[1]) != m_BlendOps[1]))
    {
      GLES_CALL(glBlendEquationSeparate)(state->ops[0], state->ops[1]);
      m_BlendOps[0] = int32_t(state->ops[0]);
      m_BlendOps[1] = int32_t(state->ops[1]);
    }
    if (m_Blending != 1)
    {
      GLES_CALL(glEnable)(GL_BLEND);
      m_Blending = 1;
    }
  }
  // On the quirk renderers a "greater" test with a reference of at most 0.01 is turned off. A
  // reference of 0.005 disables the test there, while 0.5 keeps it.
  int32_t function = desc.alphaTest;
  if (m_AlphaTestQuirk && function == kFuncGreater && alphaRef <= 0.01f)
    function = kFuncDisabled;
  m_FF.alphaTestFunction = function;
  m_AlphaRef = alphaRef;
}
// A null or unchanged handle does nothing. Clear resets m_CurrentDepth when it had to force depth
// writes, so that the next call gets past this test.
void GfxDeviceGLES20::SetDepthState(const DeviceDepthState* handle)
{
  const DepthStateGLES20* state = reinterpret_cast<const DepthStateGLES20*>(handle);
  if (state == nullptr || state == m_CurrentDepth)
    return;
  m_CurrentDepth = state;
  // Only "disabled" turns the test off; "never" is a real test.
  m_Cache.ApplyDepth(state->source.depthFunc == kFuncDisabled ? 0 : state->func, state->source.depthWrite);
}

// The reference value is not part of the state object, so a new one with the same handle sends the
// settings again.
void GfxDeviceGLES20::SetStencilState(const DeviceStencilState* handle, int32_t stencilRef)
{
  const StencilStateGLES20* state = reinterpret_cast<const StencilStateGLES20*>(handle);
  if (state == nullptr || (state == m_CurrentStencil && stencilRef == m_StencilRef))
    return;
  m_CurrentStencil = state;
  m_StencilRef = stencilRef;
  const GfxStencilState& desc = state->source;
  SetCapGLES(GL_STENCIL_TEST, desc.stencilEnable);
  // Without two-sided support the front settings are used through the calls that act on both
  // faces, and the back ones are ignored.
  if (GetGraphicsCaps().hasTwoSidedStencil)
  {
    GLES_CALL(glStencilFuncSeparate)(GL_FRONT, state->func[0], stencilRef, desc.readMask);
    GLES_CALL(glStencilOpSeparate)(GL_FRONT, state->fail[0], state->depthFail[0], state->pass[0]);
    GLES_CALL(glStencilFuncSeparate)(GL_BACK, state->func[1], stencilRef, desc.readMask);
    GLES_CALL(glStencilOpSeparate)(GL_BACK, state->fail[1], state->depthFail[1], state->pass[1]);
  }
  else
  {
    GLES_CALL(glStencilFunc)(state->func[0], stencilRef, desc.readMask);
    GLES_CALL(glStencilOp)(state->fail[0], state->depthFail[0], state->pass[0]);
  }
  // Sets the write mask of both faces, so it stands outside the branch.
  GLES_CALL(glStencilMask)(desc.writeMask);
}

void GfxDeviceGLES20::SetRasterState(const DeviceRasterState* handle)
{
  const RasterStateGLES20* state = reinterpret_cast<const RasterStateGLES20*>(handle);
  if (state == nullptr || state == m_CurrentRaster)
    return;
  m_CurrentRaster = state;
  m_Cache.ApplyRaster(state->source);
}

// The cache may have to force the colour mask or depth writes for the clear to take effect, and it
// reports which ones. The matching current state is then forgotten, so setting the same handle
// again restores the mask or depth write instead of being skipped.
void GfxDeviceGLES20::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
  const uint32_t forced = m_Cache.Clear(clearFlags, color, depth, stencil, IsDepthOnlyTargetGLES20(*this));
  if ((forced & StateCacheGLES::kClearForcedColorMask) != 0)
    m_CurrentBlend = nullptr;
  if ((forced & StateCacheGLES::kClearForcedDepthWrite) != 0)
    m_CurrentDepth = nullptr;
}


// The front face depends on two flags, this one and the odd negative scale from
// SetNormalizationBackface. Both methods pass the pair, so neither setting loses the other.
void GfxDeviceGLES20::SetRevertBackfacing(bool revert)
{
  m_UserBackface = revert;
  m_Cache.ApplyFrontFace(m_UserBackface, m_OddNegativeScale);
}

void GfxDeviceGLES20::SetNormalizationBackface(int32_t normalization, bool backface)
{
  // Reduces the transform flags to 1 for non-uniform scale, 2 for uniform scale and 0 for neither;
  // if both bits are set, non-uniform wins. UploadBuiltinMatrices applies the inverse scale for 2
  // alone.
  m_Normalization = (normalization & kNonUniformScaleTransform) != 0 ? 1 : (normalization & kUniformScaleTransform) != 0 ? 2 : 0;
  m_OddNegativeScale = backface;
  m_Cache.ApplyFrontFace(m_UserBackface, m_OddNegativeScale);
}
// --- Matrices, material, lights, fog ----------------------------------------

void GfxDeviceGLES20::SetWorldMatrix(const float matrix[16])
{
  m_Transform.SetWorldMatrix(matrix);
}

void GfxDeviceGLES20::SetViewMatrix(const float matrix[16])
{
  m_Transform.SetViewMatrix(matrix);
}
// The unnamed bool is ignored. The matrix is written to the transform state directly, so the dirty
// flag has to be raised by hand.
void GfxDeviceGLES20::SetProjectionMatrix(const float matrix[16], bool)
{
  m_Transform.projectionMatrix = Matrix4x4f(matrix);
  m_Transform.dirtyFlags |= TransformState::kProjectionDirty;
}
// The product is worked out on demand, so it is brought up to date before it is copied.
void GfxDeviceGLES20::GetWorldViewMatrix(float outMatrix[16]) const
{
  m_Transform.UpdateWorldViewMatrix();
  std::memcpy(outMatrix, m_Transform.worldViewMatrix.GetPtr(), 16 * sizeof(float));
}
// Stores the value in the built-in parameter table and makes no GL call; the program applied in
// BeforeDrawCall comes later.
void GfxDeviceGLES20::WriteVector(int32_t index, const Vector4f& value)
{
  m_BuiltinParamValues.SetVectorParam(index, value);
}

void GfxDeviceGLES20::SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial)
{
  m_FF.lightingEnabled = on;
  m_FF.separateSpecular = separateSpecular;
  // A mode outside 0 to 2 is logged and replaced by 0, so no unknown value reaches the
  // fixed-function program key.
  if (colorMaterial < 0 || colorMaterial > 2)
  {
    LogMessage("Unsupported color material mode", 0, kGLES20DeviceFile, 400, kLogModeError);
    colorMaterial = 0;
  }
  m_FF.colorMaterialMode = colorMaterial;
}

void GfxDeviceGLES20::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                  const float emissive[4], float shininess)
{
  m_MatAmbient = Color4(ambient, 1.0f);
  m_MatDiffuse = Color4(diffuse, diffuse[3]);
  m_MatSpecular = Color4(specular, 1.0f);
  m_MatEmission = Color4(emissive, 1.0f);
  // Maps 0 to 1 onto 0 to 128: 0.5 becomes 64, and 3 is first cut to 1 and becomes 128.
  m_MatShininess = std::clamp(shininess, 0.0f, 1.0f) * 128.0f;
}
// The constant colour serves the fixed-function path, and the immediate-mode colour is set with it
// so that vertices added afterwards carry it.
void GfxDeviceGLES20::SetColor(const float color[4])
{
  m_ConstantColor = Color4(color, color[3]);
  ImmediateColor(color[0], color[1], color[2], color[3]);
}
void GfxDeviceGLES20::SetAmbient(const float ambient[4])
{
  WriteVector(Builtins().ambient, Color4(ambient, ambient[3]));
}

// Stored without touching the built-in values; BeforeDrawCall turns m_Fog into shader parameters
// for the next draw.
void GfxDeviceGLES20::EnableFog(const GfxFogParams& fog)
{
  m_Fog = fog;
  m_FogParams = fog;
}

void GfxDeviceGLES20::DisableFog()
{
  m_Fog.mode = kFogDisabled;
  m_Fog.density = 0.0f;
  m_FogParams.mode = kFogDisabled;
}
// Puts the light into view space with the view matrix current at this call, so the view must be
// set first and the lights set again when it changes. It does not change the light count, which
// DisableLights sets.
void GfxDeviceGLES20::SetLight(int32_t light, const GfxVertexLight& data)
{
  if (light < 0 || light >= kMaxLightsGLES20)
    return;
  const BuiltinVectorsGLES20& b = Builtins();
  const Matrix4x4f& view = m_Transform.viewMatrix;
  // Type 1 is directional. Its position holds a direction, which is negated and rotated with w =
  // 0, while the other types are transformed as points with w = 1.
  m_FF.lightDirectional[light] = data.type == 1;
  WriteVector(b.lightColor[light], data.color);
  const Vector3f position(data.position.x, data.position.y, data.position.z);
  if (data.type == 1)
  {
    const Vector3f d = view.MultiplyVector3(Vector3f(-position.x, -position.y, -position.z));
    WriteVector(b.lightPosition[light], Vector4f(d.x, d.y, d.z, 0.0f));
  }
  else
  {
    const Vector3f p = view.MultiplyPoint3(position);
    WriteVector(b.lightPosition[light], Vector4f(p.x, p.y, p.z, 1.0f));
  }
  if (data.spotAngle > 0.0f)
  {
    const Vector3f d = view.MultiplyVector3(Vector3f(-data.spotDirection.x, -data.spotDirection.y, -data.spotDirection.z));
    WriteVector(b.spotDirection[light], Vector4f(d.x, d.y, d.z, 0.0f));
  }
  else
    WriteVector(b.spotDirection[light], Vector4f(0.0f, 0.0f, 1.0f, 0.0f));
  // A spot is a light with a positive cone; angle 0 (or -1) lights all around.
  if (data.spotAngle > 0.0f)
  {
    // The angle is the full cone in degrees, so dividing by 360 gives the cosine of the half angle
    // and by 720 that of the quarter angle. For 60 degrees a = cos 30 = 0.866 and d = cos 15 -
    // 0.866 = 0.100, so about 10 is stored as the falloff scale. The test for 0 avoids a division
    // by zero.
    const float kPi = 3.14159265358979f;
    const float a = std::cos(data.spotAngle * kPi / 360.0f);
    const float d = std::cos(data.spotAngle * kPi / 720.0f) - a;
    WriteVector(b.lightAtten[light], Vector4f(a, d != 0.0f ? 1.0f / d : 1.0f, data.quadAtten, 0.0f));
  }
  else
    WriteVector(b.lightAtten[light], Vector4f(-1.0f, 1.0f, data.quadAtten, 0.0f));
}

// Sets the number of active lights as well as clearing the rest: with 2, lights 0 and 1 stay and
// the count becomes 2. The cleared slots are black, so a user shader that reads them gets no light
// colour from an earlier draw.
void GfxDeviceGLES20::DisableLights(int32_t startLight)
{
  startLight = std::clamp(startLight, 0, kMaxLightsGLES20);
  m_FF.lightCount = startLight;
  const BuiltinVectorsGLES20& b = Builtins();
  for (int32_t i = startLight; i < kMaxLightsGLES20; ++i)
  {
    WriteVector(b.lightColor[i], Vector4f(0, 0, 0, 0));
    WriteVector(b.lightPosition[i], Vector4f(0, 0, 1, 0));
    WriteVector(b.spotDirection[i], Vector4f(0, 0, 0, 0));
    WriteVector(b.lightAtten[i], Vector4f(0, 0, 0, 0));
    m_FF.lightDirectional[i] = false;
  }
}

// --- Viewport, scissor -------------------------------------------------------

void GfxDeviceGLES20::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  m_Cache.SetViewport(x, y, width, height);
}
void GfxDeviceGLES20::GetViewport(int32_t outPort[4]) const
{
  std::memcpy(outPort, m_Cache.viewport, sizeof(m_Cache.viewport));
}

void GfxDeviceGLES20::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
  m_Cache.SetScissorRect(x, y, width, height);
}

void GfxDeviceGLES20::DisableScissor()
{
  m_Cache.DisableScissor();
}
void GfxDeviceGLES20::GetScissorRect(int32_t outScissor[4]) const
{
  std::memcpy(outScissor, m_Cache.scissorRect, sizeof(m_Cache.scissorRect));
}

// --- Textures and combiners --------------------------------------------------

void GfxDeviceGLES20::ActivateUnit(int32_t unit)
{
  // m_ActiveUnit is -1 after InvalidateState, which equals no real unit, so the first call then
  // reaches GL.
  if (unit != m_ActiveUnit)
  {
    GLES_CALL(glActiveTexture)(GL_TEXTURE0 + GLenum(unit));
    m_ActiveUnit = unit;
  }
}

// Ignores units outside the array. A unit's record counts as known just below m_UnitsBound, which
// InvalidateState sets to 0 so that the next bind on a unit is sent whatever its record says.
void GfxDeviceGLES20::SetTexture(int32_t unit, TextureID texture, TextureDimension dim)
{
  if (unit < 0 || unit >= kMaxTextureUnitsGLES20)
    return;
  TextureUnitStateGLES20& record = m_Units[unit];
  if (unit < m_UnitsBound && record.texture == texture.m_ID && record.dimension == dim)
    return;
  ActivateUnit(unit);
  GLES_CALL(glBindTexture)(dim == kTexDimCUBE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, GLuint(texture.m_ID));
  record.texture = texture.m_ID;
  record.dimension = dim;
  m_UnitsBound = std::max(m_UnitsBound, unit + 1);
}
void GfxDeviceGLES20::BindTextureOnUnit0(int32_t texture, int32_t dimension)
{
  SetTexture(0, TextureID(texture), TextureDimension(dimension));
}

// Stores an id that matches no normal texture, so the next SetTexture on this unit binds again.
// Use it when a binding was changed without going through SetTexture.
void GfxDeviceGLES20::ForgetTextureOnUnit(int32_t unit)
{
  if (unit >= 0 && unit < kMaxTextureUnitsGLES20)
    m_Units[unit].texture = -1;
}

// Keeps one bit per unit in two masks according to the stream its coordinates come from: position
// for the object and eye-linear modes, normal for the sphere and cube modes. Both bits are cleared
// first, so a unit is in one mask at most.
void GfxDeviceGLES20::UpdateTexGenMasks(int32_t unit)
{
  const uint32_t bit = 1u << unit;
  const int32_t mode = m_Units[unit].texGen;
  m_PositionTexGenMask &= ~bit;
  m_NormalTexGenMask &= ~bit;
  if (mode == kTexGenObject || mode == kTexGenEyeLinear)
    m_PositionTexGenMask |= bit;
  else if (mode == kTexGenSphereMap || mode == kTexGenCubeReflect || mode == kTexGenCubeNormal)
    m_NormalTexGenMask |= bit;
}

void GfxDeviceGLES20::SetTextureTransform(int32_t unit, TextureDimension dim, TexGenMode texGen, bool identity,
                                          const float matrix[16])
{
  if (unit < 0 || unit >= kMaxTextureUnitsGLES20)
    return;
  TextureUnitStateGLES20& record = m_Units[unit];
  record.dimension = dim;
  record.texGen = texGen;
  // A null matrix counts as identity, so the flag and the stored matrix agree in either case.
  record.identityMatrix = identity || matrix == nullptr;
  record.matrix = record.identityMatrix ? Matrix4x4f::identity : Matrix4x4f(matrix);
  UpdateTexGenMasks(unit);
}
void GfxDeviceGLES20::SetTextureBias(int32_t unit, float bias)
{
  if (unit >= 0 && unit < kMaxTextureUnitsGLES20)
    m_Units[unit].bias = bias;
}
// GL sets sampling parameters on the bound texture, so the texture is put on unit 0 first. When it
// is already bound there SetTexture returns early without selecting the unit, so unit 0 has to be
// active already.
void GfxDeviceGLES20::SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap,
                                       int32_t anisoLevel, bool hasMipMap, int32_t)
{
  const GLenum target = dim == kTexDimCUBE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
  SetTexture(0, texture, dim);
  SetTextureSamplingGLES(target, filter, wrap, anisoLevel, hasMipMap);
}

// Changes the records alone and makes no GL call. The dimension, combiners and constant colour
// keep their values.
void GfxDeviceGLES20::ResetUnit(int32_t unit)
{
  TextureUnitStateGLES20& record = m_Units[unit];
  record.texture = 0;
  record.texGen = 0;
  record.matrix = Matrix4x4f::identity;
  record.identityMatrix = true;
  record.bias = 1000000.0f;
  UpdateTexGenMasks(unit);
}

// Returns null for a negative count, for missing stages and for more stages than the attributes
// allow. With 16 attributes the largest accepted count is 12, because 12 + 3 is below 16.
TextureCombiners* GfxDeviceGLES20::CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                                          const GlazeKit::PropertySheet*, bool, bool)
{
  // Each unit reads its coordinates from attribute 3 + unit.
  if (count < 0 || (count > 0 && stages == nullptr) || count + 3 >= GetGraphicsCaps().gl.maxVertexAttribs)
    return nullptr;
  TextureCombinersGLES20* combiners = BRIMO_NEW(TextureCombinersGLES20, kMemRenderer)();
  combiners->count = count;
  combiners->stages.assign(stages, stages + count);
  return reinterpret_cast<TextureCombiners*>(combiners);
}

// The argument is a reference so that the caller's handle is cleared along with the object.
void GfxDeviceGLES20::DeleteTextureCombiners(TextureCombiners*& combiners)
{
  TextureCombinersGLES20* own = reinterpret_cast<TextureCombinersGLES20*>(combiners);
  BRIMO_DELETE(own, kMemRenderer);
  combiners = nullptr;
}

// Switches drawing to the fixed-function path by dropping the user program, then loads each stage
// into its unit. A null handle leaves no unit in use.
void GfxDeviceGLES20::SetTextureCombiners(TextureCombiners* handle, const GlazeKit::PropertySheet* props)
{
  const TextureCombinersGLES20* combiners = reinterpret_cast<const TextureCombinersGLES20*>(handle);
  // A set may have more stages than the hardware has units; the extra ones are left out.
  const int32_t count = combiners != nullptr ? std::min(combiners->count, GetGraphicsCaps().maxTexUnits) : 0;
  m_UnitsInUse = std::clamp(count, 0, kMaxTextureUnitsGLES20);
  for (int32_t unit = 0; unit < m_UnitsInUse; ++unit)
  {
    const GlazeKit::TextureStage& stage = combiners->stages[size_t(unit)];
    GlazeKit::TexEnvData data{};
    // When a stage yields no texture data, the unit keeps its earlier texture, while its combiners
    // and constant colour are still replaced.
    if (stage.texture.PrepareTexEnvData(props, data))
      ApplyTexEnvData(unit, data);
    m_Units[unit].colorCombiner = stage.colorCombiner;
    m_Units[unit].alphaCombiner = stage.alphaCombiner;
    m_Units[unit].constantColor = stage.constantColor.Resolve(props);
  }
  // Clears the texgen bits of the unused units, so that an old mode there cannot make the
  // device-wide texgen tests true. UpdateTexGenMasks sets a bit again when the unit gets a
  // transform.
  for (int32_t unit = m_UnitsInUse; unit < kMaxTextureUnitsGLES20; ++unit)
  {
    m_PositionTexGenMask &= ~(1u << unit);
    m_NormalTexGenMask &= ~(1u << unit);
  }
  m_UserProgram = nullptr;
  // Leaves unit 0 active, which SetTextureParams relies on when its texture is already bound
  // there.
  ActivateUnit(0);
}

// --- Programs ----------------------------------------------------------------

void GfxDeviceGLES20::SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram*,
                                     const GlazeKit::PropertySheet* props)
{
  GpuProgram* program = vertex != nullptr ? vertex->GetGpuProgram() : nullptr;
  // A null or foreign program gives null here, and null means the fixed-function path in
  // BeforeDrawCall. The second sub-program is not used.
  m_UserProgram = dynamic_cast<GpuProgramGLES20*>(program);
  m_UserProps = props;
}
bool GfxDeviceGLES20::IsShaderActive(int32_t) const
{
  return m_UserProgram != nullptr;
}

void GfxDeviceGLES20::DestroySubProgram(GlazeKit::SubProgram* subProgram)
{
  if (subProgram == nullptr)
    return;
  // Drops the device's pointer before the sub-program lets go of its program, so that no later
  // draw applies a program that may be gone.
  if (m_UserProgram != nullptr && subProgram->GetGpuProgram() == m_UserProgram)
    m_UserProgram = nullptr;
  subProgram->SetGpuProgram(nullptr);
}

// Copies the block, which waits in the two members until ApplyPropertyBlock sends it after a user
// program has been applied.
void GfxDeviceGLES20::SetMaterialPropertyBlock(const MaterialPropertyBlock& block)
{
  CopyPropertyBlock(block, m_BlockProperties, m_BlockValues);
}

bool GfxDeviceGLES20::AnyUnitUsesNormalTexGen() const
{
  // Goes by the position mask, that is, the object and eye-linear modes, which
  // SetupVertexAttributes feeds from the position stream. A user program reads its own
  // coordinates, so it turns texgen off.
  return m_PositionTexGenMask != 0 && m_UserProgram == nullptr;
}
bool GfxDeviceGLES20::UnitUsesNormalTexGen(int32_t unit) const
{
  return unit >= 0 && unit < m_UnitsInUse && m_UserProgram == nullptr &&
         (m_Units[unit].texGen == kTexGenObject || m_Units[unit].texGen == kTexGenEyeLinear);
}
bool GfxDeviceGLES20::AnyUnitUsesPositionTexGen() const
{
  // Goes by the normal mask: sphere map, cube reflection and cube normal, whose units receive the
  // mesh normals as coordinates.
  return m_NormalTexGenMask != 0 && m_UserProgram == nullptr;
}

bool GfxDeviceGLES20::UnitUsesPositionTexGen(int32_t unit) const
{
  const int32_t mode = unit >= 0 && unit < m_UnitsInUse ? m_Units[unit].texGen : 0;
  return m_UserProgram == nullptr &&
         (mode == kTexGenSphereMap || mode == kTexGenCubeReflect || mode == kTexGenCubeNormal);
}
// Builds the matrix that turns the stream chosen in SetupVertexAttributes into texture
// coordinates. outMatrix is written on each path; the result is false when it is the identity.
bool ComputeTexGenMatrixGLES20(const Matrix4x4f& worldView, const Matrix4x4f& world,
                               const TextureUnitStateGLES20& unit, Matrix4x4f& outMatrix)
{
  // The translation is removed because the sphere and cube modes transform normals, which must not
  // move with the object.
  Matrix4x4f rotation = worldView;
  rotation.Get(0, 3) = rotation.Get(1, 3) = rotation.Get(2, 3) = 0.0f;
  switch (unit.texGen)
  {
    case kTexGenNone:
    case kTexGenObject:
      if (unit.identityMatrix)
      {
        outMatrix = Matrix4x4f::identity;
        return false;
      }
      outMatrix = unit.matrix;
      return true;
    case kTexGenSphereMap:
    {
      // Maps a normal from -1..1 to 0..1 and takes out the object's scale. With an axis length of
      // 2, s is 0.25, so a transformed x of 2 gives 2 × 0.25 + 0.5 = 1. A length of 0 gives s = 0
      // and so the centre of the map. The unit's own matrix is applied last.
      const float length = Magnitude(worldView.GetAxisX());
      const float s = length > 0.0f ? 0.5f / length : 0.0f;
      Matrix4x4f bias = Matrix4x4f::identity;
      bias.Get(0, 0) = s;
      bias.Get(1, 1) = s;
      bias.Get(2, 2) = 0.0f;
      bias.Get(0, 3) = 0.5f;
      bias.Get(1, 3) = 0.5f;
      Matrix4x4f biased;
      MultiplyMatrices4x4(bias, rotation, biased);
      MultiplyMatrices4x4(unit.matrix, biased, outMatrix);
      return true;
    }
    case kTexGenEyeLinear:
      MultiplyMatrices4x4(unit.matrix, worldView, outMatrix);
      return true;
    case kTexGenCubeReflect:
    case kTexGenCubeNormal:
    {
      // Scales the rotation by the inverse length of the world X axis; a length of 0 leaves it
      // unscaled. The unit's own matrix takes no part in the cube modes.
      const float length = Magnitude(world.GetAxisX());
      const float inverse = length > 0.0f ? 1.0f / length : 1.0f;
      outMatrix = rotation;
      for (int32_t column = 0; column < 3; ++column)
        for (int32_t row = 0; row < 4; ++row)
          outMatrix.Get(row, column) *= inverse;
      return true;
    }
    default:
      LogMessageString(FormatString("Unknown TexGen mode %d", unit.texGen), 0, kGLES20DeviceFile, 2139, kLogModeError);
      outMatrix = Matrix4x4f::identity;
      return false;
  }
}

// Sends the matrices the current program has a location for. glUniform calls act on the program in
// use, so this has to follow the program's Apply, and the world-view product must be up to date.
void GfxDeviceGLES20::UploadBuiltinMatrices(const GpuProgramParameters& params)
{
  struct MatrixIndices
  {
    int32_t mvp, modelView, projection, transposeModelView, invTransModelView, object2World, world2Object, normal;
    int32_t texture[kMaxTextureUnitsGLES20];
  };
  // Names are looked up once per process, while the locations come from params on each call,
  // because they differ between programs.
  static const MatrixIndices kIndex = [] {
    MatrixIndices index{};
    index.mvp = FindMatrix("glstate_matrix_mvp");
    index.modelView = FindMatrix("glstate_matrix_modelview0");
    index.projection = FindMatrix("glstate_matrix_projection");
    index.transposeModelView = FindMatrix("glstate_matrix_transpose_modelview0");
    index.invTransModelView = FindMatrix("glstate_matrix_invtrans_modelview0");
    index.object2World = FindMatrix("_Object2World");
    index.world2Object = FindMatrix("_World2Object");
    index.normal = FindMatrix("_glesNormalMatrix");
    for (int32_t i = 0; i < kMaxTextureUnitsGLES20; ++i)
      index.texture[i] = FindMatrix(("glstate_matrix_texture" + std::to_string(i)).c_str());
    return index;
  }();
  const BuiltinMatrixParamSlots& slots = params.GetBuiltinParams();
  // Gives -1 both for an unknown name and for a matrix this program does not use. The costly
  // products and inverses below are skipped in that case.
  auto location = [&slots](int32_t index) { return index >= 0 ? slots[index].gpuIndex : -1; };
  auto upload = [](int32_t at, const Matrix4x4f& m) {
    if (at >= 0)
      GLES_CALL(glUniformMatrix4fv)(at, 1, GL_FALSE, m.GetPtr());
  };
  const Matrix4x4f& worldView = m_Transform.worldViewMatrix;
  const Matrix4x4f& world = m_Transform.worldMatrix;
  if (location(kIndex.mvp) >= 0)
  {
    Matrix4x4f mvp;
    MultiplyMatrices4x4(m_Transform.projectionMatrix, worldView, mvp);
    upload(location(kIndex.mvp), mvp);
  }
  upload(location(kIndex.modelView), worldView);
  upload(location(kIndex.projection), m_Transform.projectionMatrix);
  if (location(kIndex.transposeModelView) >= 0)
  {
    Matrix4x4f transposed;
    TransposeMatrix4x4(worldView, transposed);
    upload(location(kIndex.transposeModelView), transposed);
  }
  if (location(kIndex.invTransModelView) >= 0)
  {
    Matrix4x4f inverse, result;
    InvertMatrix3D(worldView, inverse);
    TransposeMatrix4x4(inverse, result);
    upload(location(kIndex.invTransModelView), result);
  }
  upload(location(kIndex.object2World), world);
  // The inverse of the uniform scale is read from the w of the built-in scale vector, so that
  // vector must be set before the draw.
  const float invScale = m_BuiltinParamValues.GetVectorParam(kShaderVecScale)->w;
  if (location(kIndex.world2Object) >= 0)
  {
    // With uniform scale the upper 3 × 3 part is multiplied by the inverse scale before the
    // inversion; the translation column stays as it is.
    Matrix4x4f scaled = world, inverse;
    if (m_Normalization == 2)
      for (int32_t column = 0; column < 3; ++column)
        for (int32_t row = 0; row < 3; ++row)
          scaled.Get(row, column) *= invScale;
    InvertMatrix3D(scaled, inverse);
    upload(location(kIndex.world2Object), inverse);
  }
  if (location(kIndex.normal) >= 0)
  {
    // Packs the upper 3 × 3 of the world-view matrix column by column, as GL expects with
    // transpose off: row 1 of column 2 goes to element 7. Uniform scale is divided out so that
    // normals keep their length.
    const float scale = m_Normalization == 2 ? invScale : 1.0f;
    float normal[9];
    for (int32_t column = 0; column < 3; ++column)
      for (int32_t row = 0; row < 3; ++row)
        normal[column * 3 + row] = worldView.Get(row, column) * scale;
    GLES_CALL(glUniformMatrix3fv)(location(kIndex.normal), 1, GL_FALSE, normal);
  }
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES20; ++unit)
  {
    const int32_t at = location(kIndex.texture[unit]);
    if (at < 0)
      continue;
    // A unit that is not in use gets the identity, so a program that still reads its matrix does
    // not see one from an earlier draw.
    Matrix4x4f matrix = Matrix4x4f::identity;
    if (unit < m_UnitsInUse)
      ComputeTexGenMatrixGLES20(worldView, world, m_Units[unit], matrix);
    upload(at, matrix);
  }
}
// Overrides uniforms of the program in use, so it has to run after Apply, whose values would
// otherwise replace these. Names the program lacks are skipped, and so are shapes other than one
// row or 4 × 4.
void GfxDeviceGLES20::ApplyPropertyBlock(GpuProgramGLES20& program, int32_t variant)
{
  GpuProgramParameters& params = program.GetParams(variant);
  ForEachPropertyBlockEntry(m_BlockProperties, m_BlockValues, [&params](const MaterialPropertyBlock::Property& property,
                                                                        FastPropertyName name, const float* data) {
    const size_t count = size_t(property.rows) * property.cols;
    if (property.rows == 1)
    {
      const GpuProgramParameters::ValueParameter* param = params.FindVectorParam(name);
      if (param == nullptr)
        return;
      // The property's width and the uniform's may differ. Missing components are sent as 0: a
      // 3-wide property in a 4-wide uniform has w = 0, and a 4-wide one in a 2-wide uniform sends
      // x and y.
      float value[4] = {0, 0, 0, 0};
      std::memcpy(value, data, std::min<size_t>(count, 4) * sizeof(float));
      switch (param->colCount)
      {
        case 1: GLES_CALL(glUniform1fv)(param->index, 1, value); break;
        case 2: GLES_CALL(glUniform2fv)(param->index, 1, value); break;
        case 3: GLES_CALL(glUniform3fv)(param->index, 1, value); break;
        default: GLES_CALL(glUniform4fv)(param->index, 1, value); break;
      }
    }
    else if (property.rows == 4 && property.cols == 4)
    {
      const GpuProgramParameters::ValueParameter* param = params.FindMatrixParam(name);
      if (param != nullptr)
        GLES_CALL(glUniformMatrix4fv)(param->index, 1, GL_FALSE, data);
    }
  });
  // Emptied once sent, so the block affects one draw and must be set again for the next.
  m_BlockProperties.clear();
  m_BlockValues.clear();
}

// Prepares everything a draw needs apart from vertex data. Vectors are written first, then the
// program is applied, then the matrices and the property block follow. No step after Apply sends
// the built-in vectors, so a value written later would miss this draw.
void GfxDeviceGLES20::BeforeDrawCall(bool)
{
  m_Transform.UpdateWorldViewMatrix();
  const BuiltinVectorsGLES20& b = Builtins();
  if (m_FF.lightingEnabled)
  {
    WriteVector(b.matEmission, m_MatEmission);
    WriteVector(b.matAmbient, m_MatAmbient);
    WriteVector(b.matDiffuse, m_MatDiffuse);
    WriteVector(b.matSpecular, m_MatSpecular);
    WriteVector(b.matShininess, Vector4f(m_MatShininess, m_MatShininess, m_MatShininess, m_MatShininess));
  }
  if (m_Fog.mode > kFogDisabled)
  {
    WriteVector(b.fogColor, Vector4f(m_Fog.color));
    float s = 0.0f, e = 0.0f;
    if (m_Fog.mode == kFogLinear)
    {
      // Makes the linear factor s × z + e, which is 1 at the start and 0 at the end. For a start
      // of 10 and an end of 60, s = -0.02 and e = 1.2: z = 10 gives 1 and z = 60 gives 0. A range
      // of nearly 0 stores 0 for both and avoids the division.
      const float range = m_Fog.end - m_Fog.start;
      const float inverse = std::fabs(range) > 0.0001f ? 1.0f / range : 0.0f;
      s = -inverse;
      e = m_Fog.end * inverse;
    }
    WriteVector(b.fogParams, Vector4f(m_Fog.density * 1.2011224f, m_Fog.density * 1.442695f, s, e));
  }
  WriteVector(b.alphaRef, Vector4f(m_AlphaRef, m_AlphaRef, m_AlphaRef, m_AlphaRef));
  const GpuProgramParameters* params = nullptr;
  GpuProgramGLES20* user = m_UserProgram;
  int32_t variant = 0;
  if (user != nullptr)
  {
    // Apply returns the variant it chose for the fog state. The matrix locations and the property
    // block must use the same variant, since each has its own parameters.
    variant = user->Apply(m_UserProps, m_Fog);
    params = &user->GetParams(variant);
  }
  else
  {
    WriteVector(b.ffColor, m_ConstantColor);
    for (int32_t unit = 0; unit < m_UnitsInUse; ++unit)
      WriteVector(b.envColor[unit], m_Units[unit].constantColor);
    // A copy is filled in, so the per-unit values gathered for this draw do not leak into m_FF.
    FixedFunctionDeviceStateGLES20 state = m_FF;
    state.texUnitCount = m_UnitsInUse;
    for (int32_t unit = 0; unit < kMaxTextureUnitsGLES20; ++unit)
    {
      state.texUnitDimension[unit] = m_Units[unit].dimension;
      state.texUnitColorCombiner[unit] = int32_t(m_Units[unit].colorCombiner);
      state.texUnitAlphaCombiner[unit] = int32_t(m_Units[unit].alphaCombiner);
      state.texUnitTexGen[unit] = m_Units[unit].texGen;
    }
    // The key picks the generated program. A negative fog mode is raised to 0 first, so that it
    // does not count as a further mode.
    const FixedFunctionStateGLES20 key = FillFixedFunctionStateGLES20(state, std::max(m_Fog.mode, 0));
    FixedFunctionProgramGLES20& program = GetFixedFunctionProgramGLES20(key);
    program.Apply(m_UserProps != nullptr ? m_UserProps : &GlazeKit::GetGlobalProperties());
    params = &program.GetParams();
  }
  // With no program in use glUniform calls are GL errors, so the matrix upload is skipped.
  if (GetCurrentProgramGLES20() != 0)
    UploadBuiltinMatrices(*params);
  if (user != nullptr)
    ApplyPropertyBlock(*user, variant);
}

// --- Drawing -------------------------------------------------------------------
void GfxDeviceGLES20::AddDrawStats(int32_t triangles, int32_t vertices)
{
  m_Stats.AddDrawCall(triangles, vertices);
}

// Points the attributes at the mesh's channels and enables just the locations this draw uses. GL
// records the bound array buffer with each pointer, so the vertex buffer must be bound before this
// call.
void GfxDeviceGLES20::SetupVertexAttributes(const ChannelLayoutGLES20& layout, uint32_t channelMask)
{
  // Capped at 11, the size of the pointers array below. Each location is asked for once at most,
  // so the array cannot overflow.
  const int32_t maxAttributes = std::min(GetGraphicsCaps().gl.maxVertexAttribs, 11);
  uint32_t wanted = 0;
  struct Pointer
  {
    int32_t location;
    int32_t channel;
    GLint size;
    GLenum type;
    GLboolean normalized;
  };
  Pointer pointers[11];
  int32_t count = 0;
  auto want = [&](int32_t location, int32_t channel, GLint size, GLenum type, GLboolean normalized) {
    // A channel the mesh lacks is left out, so its location ends up disabled and the shader reads
    // GL's constant value for that attribute.
    if (location >= maxAttributes || (channelMask & (1u << channel)) == 0)
      return;
    wanted |= 1u << location;
    pointers[count++] = Pointer{location, channel, size, type, normalized};
  };
  want(0, kShaderChannelVertex, 3, GL_FLOAT, GL_FALSE);
  // Four normalised bytes, so 255 reaches the shader as 1.0.
  want(1, kShaderChannelColor, 4, GL_UNSIGNED_BYTE, GL_TRUE);
  want(2, kShaderChannelNormal, 3, GL_FLOAT, GL_FALSE);
  // Units 0 and 1 read the two UV sets; further units repeat the first.
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES20; ++unit)
    want(3 + unit, unit == 1 ? kShaderChannelTexCoord1 : kShaderChannelTexCoord0, 2, GL_FLOAT, GL_FALSE);
  for (int32_t i = 0; i < count; ++i)
    GLES_CALL(glVertexAttribPointer)(GLuint(pointers[i].location), pointers[i].size, pointers[i].type,
                                     pointers[i].normalized, layout.stride, layout.channel[pointers[i].channel]);
  // Texgen units take the position or normal stream in place of coordinates.
  const bool hasPosition = (channelMask & (1u << kShaderChannelVertex)) != 0;
  const bool hasNormal = (channelMask & (1u << kShaderChannelNormal)) != 0;
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES20 && 3 + unit < maxAttributes; ++unit)
  {
    // A match here replaces the pointer set above with three floats of position or normal, and
    // enables the location even when the mesh has no texture coordinates.
    int32_t channel = -1;
    if (hasPosition && AnyUnitUsesNormalTexGen() && UnitUsesNormalTexGen(unit))
      channel = kShaderChannelVertex;
    else if (hasNormal && AnyUnitUsesPositionTexGen() && UnitUsesPositionTexGen(unit))
      channel = kShaderChannelNormal;
    if (channel < 0)
      continue;
    wanted |= 1u << (3 + unit);
    GLES_CALL(glVertexAttribPointer)(GLuint(3 + unit), 3, GL_FLOAT, GL_FALSE, layout.stride, layout.channel[channel]);
  }
  // The exclusive or leaves the locations whose state differs. Going from mask 0111 to 1001 gives
  // 1110, so 1 and 2 are disabled, 3 is enabled and 0 is not touched.
  const uint32_t changed = wanted ^ m_AttributeMask;
  for (int32_t location = 0; location < maxAttributes; ++location)
  {
    const uint32_t bit = 1u << location;
    if ((changed & bit) == 0)
      continue;
    if ((wanted & bit) != 0)
      GLES_CALL(glEnableVertexAttribArray)(GLuint(location));
    else
      GLES_CALL(glDisableVertexAttribArray)(GLuint(location));
  }
  m_AttributeMask = wanted;
}
// Works from the mask alone. InvalidateState uses this by setting the mask to the context's full
// range first.
void GfxDeviceGLES20::DisableVertexAttributes()
{
  for (int32_t location = 0; location < 32; ++location)
    if ((m_AttributeMask & (1u << location)) != 0)
      GLES_CALL(glDisableVertexAttribArray)(GLuint(location));
  m_AttributeMask = 0;
}

// Buffers are bound first, because both the attribute pointers and indexOffset are read against
// them. With a buffer name of 0 they are addresses in client memory; otherwise they are byte
// offsets.
void GfxDeviceGLES20::DrawIndexed(bool strip, const ChannelLayoutGLES20& layout, uint32_t channelMask,
                                  uint32_t vertexBuffer, uint32_t indexBuffer, const void* indexOffset,
                                  uint32_t indexCount, uint32_t vertexCount, int32_t triangleCount)
{
  SetHasVertexColor((channelMask & (1u << kShaderChannelColor)) != 0);
  GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, vertexBuffer);
  SetupVertexAttributes(layout, channelMask);
  BeforeDrawCall(false);
  GLES_CALL(glDrawElements)(strip ? GL_TRIANGLE_STRIP : GL_TRIANGLES, GLsizei(indexCount), GL_UNSIGNED_SHORT,
                            indexOffset);
  // A strip of fewer than 3 indices has no triangle.
  int32_t triangles = triangleCount;
  // A count of 0 or less asks for it to be derived: 5 strip indices give 3 triangles, and 7 list
  // indices give 2. This affects the statistics, not the draw.
  if (triangles <= 0)
    triangles = strip ? std::max<int32_t>(int32_t(indexCount) - 2, 0) : int32_t(indexCount / 3);
  AddDrawStats(triangles, int32_t(vertexCount));
}

// Writes six indices per quad into memory the caller has sized for quadCount × 6. Quad 1 becomes
// 5, 6, 4 and 6, 7, 4. Indices are 16 bits wide, so 16384 quads, ending at index 65535, is the
// most that fits before they wrap.
void GfxDeviceGLES20::FillQuadIndices(uint16_t* indices, int32_t quadCount)
{
  for (int32_t q = 0; q < quadCount; ++q)
  {
    const uint16_t base = uint16_t(q * 4);
    uint16_t* at = indices + q * 6;
    at[0] = uint16_t(base + 1);
    at[1] = uint16_t(base + 2);
    at[2] = base;
    at[3] = uint16_t(base + 2);
    at[4] = uint16_t(base + 3);
    at[5] = base;
  }
}

// --- Immediate mode ------------------------------------------------------------

void GfxDeviceGLES20::ImmediateBegin(GfxPrimitiveType type)
{
  m_Immediate.Begin(type);
}
// Splits a long batch at a primitive boundary: quads flush at 2044 vertices (511 quads) and
// triangles at 2046 (682 triangles). The type is read again after ImmediateEnd has cleared the
// batch, so Clear must leave it in place.
void GfxDeviceGLES20::ImmediateVertex(float x, float y, float z)
{
  const int32_t count = m_Immediate.Count();
  const int32_t group = m_Immediate.Primitive() == kPrimitiveTriangles ? 3 : 4;
  if (count >= 2044 && count % group == 0)
  {
    ImmediateEnd();
    ImmediateBegin(m_Immediate.Primitive());
  }
  m_Immediate.Add(x, y, z);
}
void GfxDeviceGLES20::ImmediateNormal(float x, float y, float z)
{
  m_Immediate.Normal(x, y, z);
}

void GfxDeviceGLES20::ImmediateColor(float r, float g, float b, float a)
{
  m_Immediate.Color(r, g, b, a);
}

void GfxDeviceGLES20::ImmediateTexCoordAll(float x, float y, float z)
{
  m_Immediate.TexCoordAll(x, y, z);
}
void GfxDeviceGLES20::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
  // A refused unit is logged and the rest of the vertex state goes on unchanged.
  if (!m_Immediate.TexCoord(unit, x, y, z))
    LogMessage("Invalid unit for texcoord", 0, kGLES20DeviceFile, 1860, kLogModeError);
}
// Made on first use and kept for later quad batches. It leaves the buffer bound to
// GL_ELEMENT_ARRAY_BUFFER.
void GfxDeviceGLES20::CreateImmediateQuadBuffer()
{
  std::vector<uint16_t> indices(size_t(kImmediateQuadCountGLES20) * 6);
  FillQuadIndices(indices.data(), kImmediateQuadCountGLES20);
  GLES_CALL(glGenBuffers)(1, &m_ImmediateQuadBuffer);
  GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, m_ImmediateQuadBuffer);
  GLES_CALL(glBufferData)(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
}
// Copies the batch into the dynamic vertex buffer, draws it and clears it. An empty batch returns
// before any GL call.
void GfxDeviceGLES20::ImmediateEnd()
{
  const int32_t count = m_Immediate.Count();
  if (count == 0)
    return;
  const size_t bytes = m_Immediate.ByteSize();
  DynamicVBOGLES20& dynamic = static_cast<DynamicVBOGLES20&>(GetDynamicVBO());
  uint8_t* memory = static_cast<uint8_t*>(dynamic.GetRawMemory(false, bytes));
  // If no memory can be had the batch is dropped, so its vertices do not turn up in the next one.
  if (memory == nullptr)
  {
    m_Immediate.Clear();
    return;
  }
  std::memcpy(memory, m_Immediate.Data(), bytes);
  const uint8_t* base = nullptr;
  // A buffer name of 0 means the vertices stay in client memory. Base is then a real address;
  // otherwise it is null and the pointers below become plain offsets into the buffer.
  const GLuint buffer = dynamic.ReleaseRawMemory(bytes);
  if (buffer == 0)
    base = dynamic.GetClientVertexMemory();
  const bool quads = m_Immediate.Primitive() == kPrimitiveQuads;
  if (quads && m_ImmediateQuadBuffer == 0)
    CreateImmediateQuadBuffer();
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, buffer);
  const int32_t stride = kImmediateVertexSizeGLES20;
  SetHasVertexColor(true);
  // Applies a program and its uniforms for this batch. The vertex colour flag is set just before
  // it, as in DrawIndexed.
  BeforeDrawCall(true);
  const int32_t maxAttributes = std::min(GetGraphicsCaps().gl.maxVertexAttribs, 11);
  // The vertex holds position at byte 0, normal at 12, colour at 24 and then 12 bytes per texture
  // unit from 28, so unit 2 starts at 52. These offsets must match the layout in which m_Immediate
  // stores its vertices.
  GLES_CALL(glVertexAttribPointer)(0, 3, GL_FLOAT, GL_FALSE, stride, base);
  GLES_CALL(glVertexAttribPointer)(2, 3, GL_FLOAT, GL_FALSE, stride, OffsetPointer(base, 12));
  GLES_CALL(glVertexAttribPointer)(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, OffsetPointer(base, 24));
  // Bits 0 to 2 stand for position, colour and normal; each texture unit adds the bit for 3 +
  // unit.
  uint32_t mask = 7;
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES20 && 3 + unit < maxAttributes; ++unit)
  {
    GLES_CALL(glVertexAttribPointer)(GLuint(3 + unit), 3, GL_FLOAT, GL_FALSE, stride, OffsetPointer(base, size_t(28 + unit * 12)));
    mask |= 1u << (3 + unit);
  }
  for (int32_t location = 0; location < maxAttributes; ++location)
    if ((mask & ~m_AttributeMask & (1u << location)) != 0)
      GLES_CALL(glEnableVertexAttribArray)(GLuint(location));
  m_AttributeMask |= mask;
  int32_t primitives = 0;
  switch (m_Immediate.Primitive())
  {
    case kPrimitiveQuads:
    {
      // Incomplete quads are left out: 10 vertices draw 2 quads, counted as 4 triangles. The count
      // is also held to what the shared index buffer covers.
      const int32_t quadCount = std::min(count / 4, kImmediateQuadCountGLES20);
      GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, m_ImmediateQuadBuffer);
      GLES_CALL(glDrawElements)(GL_TRIANGLES, quadCount * 6, GL_UNSIGNED_SHORT, nullptr);
      GLES_CALL(glBindBuffer)(GL_ELEMENT_ARRAY_BUFFER, 0);
      primitives = quadCount * 2;
      break;
    }
    case kPrimitiveTriangleStripDeprecated:
      GLES_CALL(glDrawArrays)(GL_TRIANGLE_STRIP, 0, count);
      primitives = std::max(count - 2, 0);
      break;
    case kPrimitiveLines:
      GLES_CALL(glDrawArrays)(GL_LINES, 0, count);
      primitives = count / 2;
      break;
    default:
      GLES_CALL(glDrawArrays)(GL_TRIANGLES, 0, count);
      primitives = count / 3;
      break;
  }
  AddDrawStats(primitives, count);
  // Switches the arrays off and unbinds the buffer, so that a later draw does not read this
  // batch's memory through attributes it did not set itself.
  DisableVertexAttributes();
  GLES_CALL(glBindBuffer)(GL_ARRAY_BUFFER, 0);
  m_Immediate.Clear();
}

// --- Frame, read-back, context ---------------------------------------------------
void GfxDeviceGLES20::PresentFrame()
{
  PresentContextGLES20();
}

void GfxDeviceGLES20::FinishRendering()
{
  GLES_CALL(glFinish)();
}

// The size comes from the current colour target and the context record; CaptureScreenshot passes
// it on with the requested rectangle.
void GfxDeviceGLES20::GetTargetSize(int32_t& width, int32_t& height) const
{
  GetTargetSizeGLES(m_CurrentColor, GetContextRecordGLES20(), width, height);
}
bool GfxDeviceGLES20::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
  int32_t targetWidth = 0, targetHeight = 0;
  GetTargetSize(targetWidth, targetHeight);
  return CaptureScreenshotGLES(left, bottom, width, height, rgba32, targetWidth, targetHeight);
}

// Handles a context that has been made again: names from the old one mean nothing now. Buffers and
// resources are rebuilt or reset first, then InvalidateState brings the caches in line with the
// new context.
void GfxDeviceGLES20::MakeMainContextCurrent()
{
  RecreateVBOs();
  ResetGfxResourcesGLES();
  ClearFixedFunctionCachesGLES20();
  ForgetCurrentProgramGLES20();
  // Set to 0 without a delete call, because the name belonged to the previous context;
  // GetFramebuffer makes a new one when asked.
  m_Framebuffer = 0;
  InvalidateState();
}

// Creates the framebuffer on first use and returns 0 when render to texture is not supported.
uint32_t GfxDeviceGLES20::GetFramebuffer()
{
  if (m_Framebuffer == 0 && GetGraphicsCaps().hasRenderToTexture)
    GLES_CALL(glGenFramebuffers)(1, &m_Framebuffer);
  return m_Framebuffer;
}
// Sets the cached values to ones no real state has, so that the next setter reaches GL. It also
// puts the matrices, material and built-in vectors back to defaults, so callers must set those
// again before drawing.
void GfxDeviceGLES20::InvalidateState()
{
  m_CurrentBlend = nullptr;
  m_CurrentDepth = nullptr;
  m_CurrentStencil = nullptr;
  m_CurrentRaster = nullptr;
  m_CurrentAlphaRef = -1.0f;
  m_Blending = -1;
  std::fill(std::begin(m_BlendFactors), std::end(m_BlendFactors), -1);
  m_BlendOps[0] = m_BlendOps[1] = -1;
  m_Cache.Invalidate();
  m_StencilRef = -1;
  m_ActiveUnit = -1;
  m_UnitsBound = 0;
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES20; ++unit)
    ResetUnit(unit);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  m_Transform.SetViewMatrix(identity);
  m_Transform.projectionMatrix = Matrix4x4f::identity;
  m_Transform.dirtyFlags |= TransformState::kProjectionDirty;
  // Sent to GL and written to the cache together, so that the two agree from the start.
  GLES_CALL(glFrontFace)(GL_CW);
  m_Cache.frontFace = GL_CW;
  // Every attribute the context has, whatever was enabled behind the cache.
  const int32_t attributes = std::clamp(GetGraphicsCaps().gl.maxVertexAttribs, 0, 32);
  // Marks the context's attributes as enabled so that DisableVertexAttributes switches each one
  // off: 16 attributes give 0xFFFF. The case of 32 is handled apart because shifting a 32-bit
  // value by 32 is undefined.
  m_AttributeMask = attributes >= 32 ? ~0u : (1u << attributes) - 1u;
  DisableVertexAttributes();
  ForgetCurrentProgramGLES20();
  const Vector4f one(1, 1, 1, 1), zero(0, 0, 0, 0);
  m_MatAmbient = m_MatDiffuse = m_MatSpecular = m_MatEmission = one;
  m_MatShininess = 1.0f;
  m_ConstantColor = one;
  const BuiltinVectorsGLES20& b = Builtins();
  WriteVector(b.matAmbient, one);
  WriteVector(b.matDiffuse, one);
  WriteVector(b.matSpecular, one);
  WriteVector(b.matEmission, one);
  WriteVector(b.matShininess, one);
  WriteVector(b.ffColor, one);
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES20; ++unit)
  {
    m_Units[unit].constantColor = zero;
    WriteVector(b.envColor[unit], zero);
  }
  WriteVector(b.fogColor, zero);
  WriteVector(b.fogParams, zero);
  WriteVector(b.alphaRef, zero);
}
// Returns null when there is no device or when the real device is of another kind, so callers have
// to test the result.
GfxDeviceGLES20* GetRealGfxDeviceGLES20()
{
  if (!IsGfxDevice())
    return nullptr;
  return dynamic_cast<GfxDeviceGLES20*>(&GetRealGfxDevice());
}

// Returns null when no context is current, judged by EGL itself and not by the result of
// InitContextGLES20.
GfxDevice* CreateGfxDeviceGLES20()
{
  InitContextGLES20();
  // Without a current context every GL call below would fail (or crash in
  // the driver): let the factory fall back instead.
  if (gGLES.functions[kGLES_eglGetCurrentContext] == nullptr ||
      GLES_CALL(eglGetCurrentContext)() == EGL_NO_CONTEXT)
  {
    LogPrintf("OpenGL ES 2.0 device: no current context, device not created\n");
    return nullptr;
  }
  // The order matters: the old extension list is dropped, the capabilities are read from the new
  // context, and the built-in uniforms are set up before the constructor looks up their names and
  // keeps the result.
  ForgetGLESExtensionsForTests();
  InitGLES20Capabilities(GetGraphicsCaps());
  InitGlslBuiltinUniforms();
  return BRIMO_NEW(GfxDeviceGLES20, kMemRenderer)();
}

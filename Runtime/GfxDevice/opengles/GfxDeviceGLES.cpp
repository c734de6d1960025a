/*
 * Drives OpenGL ES 1.x, which has no shaders, by turning the engine's state objects, matrices,
 * lights, fog and texture combiners into fixed-function calls through the GLES table. The device
 * shadows much of what it last sent and skips a call whose value has not changed, so GL state
 * changed behind its back has to be followed by InvalidateState, which resets shadow and context
 * together. State objects are made once per description and later compared by pointer. Texture
 * matrices are only recorded when set and reach GL just before a draw. CreateGfxDeviceGLES makes
 * the context first, then fills the capabilities, then constructs the device, since the later
 * steps issue GL calls.
 */
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include "External/glazekit/Library/ChannelAssigns.h"
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TexEnv.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/DeviceTableLookup.h"
#include "Runtime/GfxDevice/GpuProgramValues.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/RenderLoopState.h"
#include "Runtime/GfxDevice/opengles/ContextGLES.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles/StateCacheGLES.h"
#include "Runtime/GfxDevice/opengles/VBOGLES.h"
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"
// Must come before glext.h: GLES_CALL takes decltype(&::name), so extension functions such as
// glGenFramebuffersOES have to be declared, though they are never linked against.
#define GL_GLEXT_PROTOTYPES 1
#include <GLES/glext.h>

namespace
{
// Marks a blend factor ES 1.x cannot take in that position. Zero would not do as the marker,
// because GL_ZERO is 0 and a valid factor.
constexpr GLenum kNoFactor = 0xFFFFFFFFu;

// The engine's blend factors (0-10) as ES 1.x sources and destinations:
// source colour and one minus source colour are no sources, destination
// colour and one minus destination colour and alpha saturate no destinations.
const GLenum kSourceFactors[] = {GL_ZERO,      GL_ONE,       GL_DST_COLOR,           kNoFactor,
                                 GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, kNoFactor,    GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
// Indexed by the same engine factor as the source table, so the two orders must stay in step: 5 is
// source alpha and 10 one minus source alpha in both, while 3 is only a destination.
const GLenum kDestinationFactors[] = {GL_ZERO,      GL_ONE,      kNoFactor,         GL_SRC_COLOR,
                                      kNoFactor,    GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,
                                      GL_ONE_MINUS_DST_ALPHA, kNoFactor, GL_ONE_MINUS_SRC_ALPHA};
// "Disabled" (0) compares as always where a test is on.
const GLenum kCompareFunctionsGLES[] = {GL_ALWAYS,  GL_NEVER,    GL_LESS,   GL_EQUAL, GL_LEQUAL,
                                    GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
// ES 1.x has no wrapping increments: they saturate.
const GLenum kStencilOpsGLES[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR, GL_DECR};
// Indexed by the operation byte of a combine word. Positions 6 and 7 must remain the two dot
// products, because CombineWord::IsDot3 tests those numbers.
const GLenum kCombineOps[] = {GL_REPLACE,  GL_MODULATE,    GL_ADD,      GL_ADD_SIGNED,
                              GL_SUBTRACT, GL_INTERPOLATE, GL_DOT3_RGB, GL_DOT3_RGBA};
// Indexed by bits 0-1 of a combine argument.
const GLenum kCombineSources[] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR};
// Indexed by bits 2-3 of a combine argument: the low bit picks alpha over colour and the high bit
// picks one minus. ApplyCombiner relies on this when it sets the low bit for alpha arguments.
const GLenum kCombineOperands[] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};

// Compares exactly, without a tolerance: the smallest change in a component causes a resend.
bool SameVector(const Vector4f& a, const float b[4])
{
  return a.x == b[0] && a.y == b[1] && a.z == b[2] && a.w == b[3];
}

// A cache value far outside what colours use, so the next SameVector test fails and the real value
// is sent.
Vector4f NeverMatching()
{
  return Vector4f(-1.0e30f, -1.0e30f, -1.0e30f, -1.0e30f);
}

// Texture-combiner record: the stages checked at creation.
struct TextureCombinersGLES
{
  // Equals stages.size(); SetTextureCombinersResolved reads it to bound its walk over the stages.
  int32_t count = 0;
  // Copied from the caller's array, which therefore need not outlive the creation call.
  std::vector<GlazeKit::TextureStage> stages;
};

// One combine word: byte 0 argument 1, byte 1 the operation, byte 2
// argument 0, byte 3 the scale.
struct CombineWord
{
  uint32_t arg1, op, arg0, scale;
  // For example 0x02010400 splits into argument 1 = 0 (previous colour), operation 4 (subtract),
  // argument 0 = 1 (texture colour) and scale 2, which gives (texture - previous) * 2.
  explicit CombineWord(uint32_t word)
    : arg1(word & 0xFF), op((word >> 8) & 0xFF), arg0((word >> 16) & 0xFF), scale((word >> 24) & 0xFF)
  {
  }
  // Bit 7 of the operation byte is bit 15 of the whole word, the 0x8000 that
  // CreateTextureCombiners tests. With it set, the low operation bits describe the third argument
  // instead of indexing kCombineOps.
  bool IsThreeArgument() const { return (op & 0x80) != 0; }
  bool IsDot3() const { return !IsThreeArgument() && (op == 6 || op == 7); }
  // The third argument: source in bits 0-1, alpha or one minus alpha by bit 3.
  uint32_t Arg2() const { return (op & 3) | ((op & 8) != 0 ? 0xC : 0x4); }
};

// Sends one half of a combiner, colour or alpha, to whichever texture unit is active, so the
// caller has to activate the right unit first.
void ApplyCombiner(uint32_t word, bool alpha)
{
  const CombineWord w(word);
  auto env = [](GLenum name, GLenum value) { GLES_CALL(glTexEnvi)(GL_TEXTURE_ENV, name, GLint(value)); };
  const GLenum sources[3] = {alpha ? GLenum(GL_SRC0_ALPHA) : GLenum(GL_SRC0_RGB),
                             alpha ? GLenum(GL_SRC1_ALPHA) : GLenum(GL_SRC1_RGB),
                             alpha ? GLenum(GL_SRC2_ALPHA) : GLenum(GL_SRC2_RGB)};
  const GLenum operands[3] = {alpha ? GLenum(GL_OPERAND0_ALPHA) : GLenum(GL_OPERAND0_RGB),
                              alpha ? GLenum(GL_OPERAND1_ALPHA) : GLenum(GL_OPERAND1_RGB),
                              alpha ? GLenum(GL_OPERAND2_ALPHA) : GLenum(GL_OPERAND2_RGB)};
  env(GL_TEXTURE_ENV_MODE, GL_COMBINE);
  // An operation number beyond the table falls back to plain replace, which keeps a bad word from
  // a shader asset from sending an invalid enum.
  env(alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB,
      w.IsThreeArgument() ? GLenum(GL_INTERPOLATE) : LookupOr(kCombineOps, int32_t(w.op), GL_REPLACE));
  // The order follows GL's argument numbers, not the byte order of the word. For operation 0x89
  // the third argument is 1 | 0xC = 0xD: texture as source, one minus alpha as operand.
  const uint32_t args[3] = {w.arg0, w.arg1, w.Arg2()};
  // Two arguments are sent even for replace, which reads only argument 0; the extra one is
  // harmless.
  const int32_t count = w.IsThreeArgument() ? 3 : 2;
  for (int32_t i = 0; i < count; ++i)
  {
    uint32_t operand = (args[i] >> 2) & 3;
    // GL accepts only alpha operands for the alpha half, so colour (0) becomes alpha (1) and one
    // minus colour (2) becomes one minus alpha (3).
    if (alpha)
      operand |= 1;
    env(sources[i], kCombineSources[args[i] & 3]);
    env(operands[i], kCombineOperands[operand]);
  }
  // Only 1, 2 and 4 are scales; the word comes from a shader asset.
  const float scale = w.scale == 2 || w.scale == 4 ? float(w.scale) : 1.0f;
  // Sent even when the scale is 1, otherwise a 2 or 4 from the unit's previous combiner would stay
  // in force.
  GLES_CALL(glTexEnvf)(GL_TEXTURE_ENV, alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}
}

// Acts on the active unit and updates no record; ApplyTexUnitCombiners keeps the record of what
// each unit holds.
void ApplyCombinerRGBGLES(uint32_t word)
{
  ApplyCombiner(word, false);
}

void ApplyCombinerAlphaGLES(uint32_t word)
{
  ApplyCombiner(word, true);
}

// --- Capabilities ------------------------------------------------------------

bool RenderTextureFormatTestGLES(int32_t internalFormat, int32_t format, int32_t type)
{
  // Finds out by trying: it builds an 8 x 8 texture of the format, attaches it with a depth buffer
  // to a temporary framebuffer and asks the driver whether the result is complete. Needs a current
  // context.
  GLuint framebuffer = 0, renderbuffer = 0, texture = 0;
  GLES_CALL(glGenFramebuffersOES)(1, &framebuffer);
  GLES_CALL(glBindFramebufferOES)(GL_FRAMEBUFFER_OES, framebuffer);
  GLES_CALL(glGenRenderbuffersOES)(1, &renderbuffer);
  GLES_CALL(glBindRenderbufferOES)(GL_RENDERBUFFER_OES, renderbuffer);
  // Depth is attached as well, so the answer covers the format together with a 16-bit depth buffer
  // and not the colour texture alone. Both attachments are 8 x 8, as the OES framebuffer rules
  // want equal sizes.
  GLES_CALL(glRenderbufferStorageOES)(GL_RENDERBUFFER_OES, GL_DEPTH_COMPONENT16_OES, 8, 8);
  GLES_CALL(glGenTextures)(1, &texture);
  // Stays on after the test; the InvalidateState call in the device constructor turns texturing
  // off again on each unit.
  GLES_CALL(glEnable)(GL_TEXTURE_2D);
  GLES_CALL(glBindTexture)(GL_TEXTURE_2D, texture);
  // A new texture's default minification filter expects mipmaps, and only level 0 is made here.
  SetClampedFilteringGLES(GL_NEAREST);
  GLES_CALL(glTexImage2D)(GL_TEXTURE_2D, 0, internalFormat, 8, 8, 0, GLenum(format), GLenum(type), nullptr);
  GLES_CALL(glFramebufferTexture2DOES)(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, texture, 0);
  GLES_CALL(glFramebufferRenderbufferOES)(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES,
                                          renderbuffer);
  // Read before the clean-up below, which detaches both images and so would change the answer.
  const bool complete = GLES_CALL(glCheckFramebufferStatusOES)(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES;
  // Everything is unbound and detached before the names are deleted, and framebuffer 0 is bound
  // again so that later drawing goes to the window surface.
  GLES_CALL(glBindTexture)(GL_TEXTURE_2D, 0);
  GLES_CALL(glFramebufferTexture2DOES)(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, 0, 0);
  GLES_CALL(glFramebufferRenderbufferOES)(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, 0);
  GLES_CALL(glBindFramebufferOES)(GL_FRAMEBUFFER_OES, 0);
  GLES_CALL(glBindRenderbufferOES)(GL_RENDERBUFFER_OES, 0);
  GLES_CALL(glDeleteTextures)(1, &texture);
  GLES_CALL(glDeleteRenderbuffersOES)(1, &renderbuffer);
  GLES_CALL(glDeleteFramebuffersOES)(1, &framebuffer);
  return complete;
}

// Asks the driver for limits and extensions and runs the render texture tests, so a context has to
// be current. What fixed-function ES 1.x cannot offer is switched off outright.
void InitGLES11Capabilities(GraphicsCaps& caps)
{
  LogGLESRendererStrings(caps);
  // The variable starts at the fallback because glGetIntegerv writes nothing when it rejects a
  // name; a limit the driver does not know then keeps the fallback.
  auto integer = [](GLenum name, GLint fallback) {
    GLint value = fallback;
    GLES_CALL(glGetIntegerv)(name, &value);
    return value;
  };
  caps.shaderCaps = 6;
  caps.hasVertexPrograms = caps.hasFragmentPrograms = false;
  caps.gl.hasGLSL = false;
  caps.maxLights = kMaxLightsGLES;
  caps.hasAnisoFilter = QueryGLESExtension("GL_EXT_texture_filter_anisotropic");
  // The limit is asked for only with the extension present, since the name is an invalid enum
  // without it.
  caps.maxAnisoLevel = caps.hasAnisoFilter ? integer(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, 1) : 1;
  caps.maxTexImageUnits = 0;
  caps.maxTexCoords = 2;
  // Held between 1 and kMaxTextureUnitsGLES: a driver reporting more units than the device keeps
  // records for must not lead to an index past m_Units.
  caps.maxTexUnits = std::clamp<int32_t>(integer(GL_MAX_TEXTURE_UNITS, 2), 1, kMaxTextureUnitsGLES);
  caps.hasMultiTexture = true;
  caps.maxTextureSize = integer(GL_MAX_TEXTURE_SIZE, 1024);
  caps.maxCubeMapSize = 0;
  caps.maxRenderTextureSize = integer(GL_MAX_RENDERBUFFER_SIZE_OES, 1024);
  caps.hasMipLevelBias = QueryGLESExtension("GL_EXT_texture_lod_bias");
  caps.gles20.hasMaxMipLevel = QueryGLESExtension("GL_APPLE_texture_max_level");
  caps.hasMultiSample = caps.hasSeparateAlphaBlend = caps.hasAutoMipMapGeneration = false;
  caps.hasBlendSrcDstColor = true;
  caps.hasClampTextureAddress = true;
  caps.hasBlendOps = false;
  caps.hasCubemaps = caps.has3DTexture = false;
  // The order matters: full support (2) is tested before the limited kinds (1), so a driver
  // listing both gets the better grade. With none of these names the grade is 0.
  if (QueryGLESExtension("GL_OES_texture_npot") || QueryGLESExtension("GL_ARB_texture_non_power_of_two"))
    caps.npot = 2;
  else if (QueryGLESExtension("GL_APPLE_texture_2D_limited_npot") || QueryGLESExtension("GL_IMG_texture_npot") ||
           caps.rendererString.find("Host GL:") != std::string::npos)
    caps.npot = 1;
  else
    caps.npot = 0;
  caps.hasRenderToTexture = true;
  caps.hasRenderToCubemap = caps.gles20.hasPackedDepthStencil = caps.hasTwoSidedStencil = false;
  caps.hasNativeDepthTexture = caps.hasNativeShadowMap = false;
  caps.supportsTextureFormat[5] = caps.supportsTextureFormat[8] = caps.supportsTextureFormat[9] = false;
  caps.supportsTextureFormat[kTexFormatBGRA32] = true;
  const bool s3tc = QueryGLESExtension("GL_EXT_texture_compression_s3tc");
  caps.supportsTextureFormat[kTexFormatDXT1] = s3tc || QueryGLESExtension("GL_EXT_texture_compression_dxt1");
  caps.supportsTextureFormat[kTexFormatDXT3] = caps.supportsTextureFormat[kTexFormatDXT5] = s3tc;
  // Follows DXT1 alone, so it can be true while DXT3 and DXT5 are unsupported, when only the DXT1
  // extension is listed.
  caps.hasS3TCCompression = caps.supportsTextureFormat[kTexFormatDXT1];
  const bool pvrtc = QueryGLESExtension("GL_IMG_texture_compression_pvrtc");
  // Relies on the PVRTC formats having consecutive numbers from RGB2 to RGBA4.
  for (int32_t f = kTexFormatPVRTC_RGB2; f <= kTexFormatPVRTC_RGBA4; ++f)
    caps.supportsTextureFormat[f] = pvrtc;
  caps.supportsTextureFormat[kTexFormatETC_RGB4] = QueryGLESExtension("GL_OES_compressed_ETC1_RGB8_texture");
  // Two extension names are accepted for the same pair of formats; either is enough.
  const bool atc = QueryGLESExtension("GL_AMD_compressed_ATC_texture") ||
                   QueryGLESExtension("GL_ATI_texture_compression_atitc");
  caps.supportsTextureFormat[kTexFormatATC_RGB4] = caps.supportsTextureFormat[kTexFormatATC_RGBA8] = atc;
  for (int32_t f : {1, 2, 3, 8, 10})
    caps.supportsRenderTextureFormat[f] = false;
  caps.supportsRenderTextureFormat[0] = true;
  // These three 16-bit layouts are decided by a real framebuffer test, because drivers differ in
  // which of them they can render to.
  caps.supportsRenderTextureFormat[4] = RenderTextureFormatTestGLES(GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
  caps.supportsRenderTextureFormat[5] = RenderTextureFormatTestGLES(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4);
  caps.supportsRenderTextureFormat[6] = RenderTextureFormatTestGLES(GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1);
  caps.gles20.hasVertexArrayObject = QueryGLESExtension("GL_OES_vertex_array_object");
  caps.gles20.has24BitDepth = QueryGLESExtension("GL_OES_depth24");
  caps.gles20.hasMapBuffer = false;
}

// --- State objects ------------------------------------------------------------

struct GfxDeviceGLES::BlendStateGLES
{
  // SetBlendState still reads the write mask, the blending switch and the alpha test from this
  // description; only the factors are translated ahead of time.
  GfxBlendState source;
  // Both factors hold the GL enum worked out at creation, or kNoFactor when ES 1.x has no such
  // factor on that side.
  GLenum sourceFactor;
  GLenum destinationFactor;
};
struct GfxDeviceGLES::DepthStateGLES
{
  GfxDepthState source;
};
struct GfxDeviceGLES::StencilStateGLES
{
  GfxStencilState source;
};
struct GfxDeviceGLES::RasterStateGLES
{
  GfxRasterState source;
};

// Needs a current context, because InvalidateState sends the starting state to GL.
GfxDeviceGLES::GfxDeviceGLES()
{
  LogPrintf("Creating OpenGLES1.x graphics device\n");
  m_UsesOpenGLTextureCoords = true;
  // Read by SetBlendState, which then drops alpha tests of the form "greater than almost nothing".
  m_AlphaTestQuirk = IsPowerVRRendererGLES20();
  InitCommonState();
  InvalidateState();
  m_Renderer = kGfxRendererOpenGLES11Emulation;
}

// ShutdownContextGLES comes last: the deletions before it, the framebuffer's among them, need the
// context to be alive.
GfxDeviceGLES::~GfxDeviceGLES()
{
  BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
  m_DynamicVBO = nullptr;
  // Name 0 is the window surface's own framebuffer, so here it means that none was made.
  if (m_Framebuffer != 0)
    GLES_CALL(glDeleteFramebuffersOES)(1, &m_Framebuffer);
  DeleteStatesGLES(m_BlendStates);
  DeleteStatesGLES(m_DepthStates);
  DeleteStatesGLES(m_StencilStates);
  DeleteStatesGLES(m_RasterStates);
  ShutdownContextGLES();
}


// An unsupported factor does not fail creation: the object is made with kNoFactor in it, and
// SetBlendState reports the problem when the state is used.
const DeviceBlendState* GfxDeviceGLES::CreateBlendState(const GfxBlendState& state)
{
  return reinterpret_cast<const DeviceBlendState*>(FindOrMakeStateGLES(m_BlendStates, state, [&state](BlendStateGLES& o) {
    o.sourceFactor = LookupOr(kSourceFactors, state.srcBlend, kNoFactor);
    o.destinationFactor = LookupOr(kDestinationFactors, state.dstBlend, kNoFactor);
  }));
}

// The description is stored without translation; SetDepthState looks up the GL function itself.
const DeviceDepthState* GfxDeviceGLES::CreateDepthState(const GfxDepthState& state)
{
  return reinterpret_cast<const DeviceDepthState*>(FindOrMakeStateGLES(m_DepthStates, state, [](DepthStateGLES&) {}));
}

const DeviceStencilState* GfxDeviceGLES::CreateStencilState(const GfxStencilState& state)
{
  return reinterpret_cast<const DeviceStencilState*>(FindOrMakeStateGLES(m_StencilStates, state, [](StencilStateGLES&) {}));
}

const DeviceRasterState* GfxDeviceGLES::CreateRasterState(const GfxRasterState& state)
{
  return reinterpret_cast<const DeviceRasterState*>(FindOrMakeStateGLES(m_RasterStates, state, [](RasterStateGLES&) {}));
}

// Applies write mask, blending and alpha test in turn, each against its own cached value, so
// switching between two states that differ in one respect sends only that part. A null handle
// changes nothing.
void GfxDeviceGLES::SetBlendState(const DeviceBlendState* handle, float alphaRef)
{
  const BlendStateGLES* state = reinterpret_cast<const BlendStateGLES*>(handle);
  if (state == nullptr || (state == m_CurrentBlend && alphaRef == m_CurrentAlphaRef))
    return;
  m_CurrentBlend = state;
  m_CurrentAlphaRef = alphaRef;
  const GfxBlendState& desc = state->source;
  // Bit 8 is red, 4 green, 2 blue and 1 alpha: a mask of 14 writes colour and leaves alpha
  // untouched.
  int32_t mask = desc.renderTargetWriteMask & 15;
  // A depth-format colour target takes no colour writes, whatever the state asks for.
  if (m_CurrentColor != nullptr && IsDepthRenderTextureFormat(m_CurrentColor->format))
    mask = 0;
  if (mask != m_Cache.colorMask)
  {
    GLES_CALL(glColorMask)((mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
    m_Cache.colorMask = mask;
  }
  bool blend = !desc.IsBlendingDisabled();
  if (state->sourceFactor == kNoFactor || state->destinationFactor == kNoFactor)
  {
    // With both factors unsupported, the destination is the one named in the message.
    const bool source = state->sourceFactor == kNoFactor && state->destinationFactor != kNoFactor;
    LogMessage(source ? "Blend mode not supported by OpenGLES! Check source factor"
                      : "Blend mode not supported by OpenGLES! Check destination factor",
               0, kGLESDeviceFile, source ? 741 : 737, kLogModeError);
    // The draw goes ahead unblended, since there is no factor pair to give GL.
    blend = false;
  }
  if (!blend)
  {
    // Tests against 0 rather than "is 1", so the unknown value -1 left by InvalidateState also
    // leads to a glDisable.
    if (m_Blending != 0)
    {
      GLES_CALL(glDisable)(GL_BLEND);
      m_Blending = 0;
    }
  }
  else
  {
    const int32_t factors[2] = {int32_t(state->sourceFactor), int32_t(state->destinationFactor)};
    // The factors stay cached while blending is off; turning it on again with the same pair needs
    // only the glEnable.
    if (factors[0] != m_BlendFactors[0] || factors[1] != m_BlendFactors[1])
    {
      GLES_CALL(glBlendFunc)(state->sourceFactor, state->destinationFactor);
      m_BlendFactors[0] = factors[0];
      m_BlendFactors[1] = factors[1];
    }
    if (m_Blending != 1)
    {
      GLES_CALL(glEnable)(GL_BLEND);
      m_Blending = 1;
    }
  }
  // An out-of-range function counts as disabled, which also keeps the table lookup below in
  // bounds.
  int32_t function = desc.alphaTest >= 0 && desc.alphaTest < kFuncCount ? desc.alphaTest : kFuncDisabled;
  // On the renderers the quirk flag marks, "greater than 0.01" or less is treated as no test at
  // all, while a reference of 0.5 still tests.
  if (m_AlphaTestQuirk && function == kFuncGreater && alphaRef <= 0.01f)
    function = kFuncDisabled;
  if (function != m_AlphaFunc || alphaRef != m_AlphaRef)
  {
    if (function == kFuncDisabled)
      GLES_CALL(glDisable)(GL_ALPHA_TEST);
    else
    {
      GLES_CALL(glAlphaFunc)(kCompareFunctionsGLES[function], alphaRef);
      GLES_CALL(glEnable)(GL_ALPHA_TEST);
    }
    m_AlphaFunc = function;
    m_AlphaRef = alphaRef;
  }
}

// The cache receives 0 in place of a GL function when the test is disabled or the number is out of
// range.
void GfxDeviceGLES::SetDepthState(const DeviceDepthState* handle)
{
  const DepthStateGLES* state = reinterpret_cast<const DepthStateGLES*>(handle);
  if (state == nullptr || state == m_CurrentDepth)
    return;
  m_CurrentDepth = state;
  const int32_t func = state->source.depthFunc;
  m_Cache.ApplyDepth(func > kFuncDisabled && func < kFuncCount ? kCompareFunctionsGLES[func] : 0, state->source.depthWrite);
}

// The reference value is part of the comparison because it is not stored in the state object: the
// same object with another reference has to be sent again.
void GfxDeviceGLES::SetStencilState(const DeviceStencilState* handle, int32_t stencilRef)
{
  const StencilStateGLES* state = reinterpret_cast<const StencilStateGLES*>(handle);
  if (state == nullptr || (state == m_CurrentStencil && stencilRef == m_StencilRef))
    return;
  m_CurrentStencil = state;
  m_StencilRef = stencilRef;
  const GfxStencilState& desc = state->source;
  SetCapGLES(GL_STENCIL_TEST, desc.stencilEnable);
  // Only the front-face fields are used, and they apply to both faces; the capabilities report no
  // two-sided stencil.
  GLES_CALL(glStencilFunc)(LookupOr(kCompareFunctionsGLES, desc.stencilFuncFront, GL_ALWAYS), stencilRef, desc.readMask);
  GLES_CALL(glStencilOp)(LookupOr(kStencilOpsGLES, desc.stencilFailOpFront, GL_KEEP),
                         LookupOr(kStencilOpsGLES, desc.depthFailOpFront, GL_KEEP),
                         LookupOr(kStencilOpsGLES, desc.stencilPassOpFront, GL_KEEP));
  GLES_CALL(glStencilMask)(desc.writeMask);
}

void GfxDeviceGLES::SetRasterState(const DeviceRasterState* handle)
{
  const RasterStateGLES* state = reinterpret_cast<const RasterStateGLES*>(handle);
  if (state == nullptr || state == m_CurrentRaster)
    return;
  m_CurrentRaster = state;
  m_Cache.ApplyRaster(state->source);
}

void GfxDeviceGLES::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
  // With a depth-format target bound there is no colour for the clear to write, so the cache is
  // told to treat it as depth only.
  const bool depthOnly = m_CurrentColor != nullptr && IsDepthRenderTextureFormat(m_CurrentColor->format);
  const uint32_t forced = m_Cache.Clear(clearFlags, color, depth, stencil, depthOnly);
  // The clear had to override the colour mask or depth writes, so GL no longer matches the current
  // state object. Forgetting the pointer lets the next set call get past its early return and
  // restore the state, even for the same object.
  if ((forced & StateCacheGLES::kClearForcedColorMask) != 0)
    m_CurrentBlend = nullptr;
  if ((forced & StateCacheGLES::kClearForcedDepthWrite) != 0)
    m_CurrentDepth = nullptr;
}


// The user's flip and the flip for mirrored transforms are kept apart and combined in
// ApplyFrontFace, so changing one does not lose the other.
void GfxDeviceGLES::SetRevertBackfacing(bool revert)
{
  m_UserBackface = revert;
  m_Cache.ApplyFrontFace(m_UserBackface, m_OddNegativeScale);
}

void GfxDeviceGLES::SetNormalizationBackface(int32_t normalization, bool backface)
{
  // Non-uniform scale renormalises; uniform scale only rescales.
  const int32_t mode = (normalization & kNonUniformScaleTransform) != 0 ? 1
                       : (normalization & kUniformScaleTransform) != 0  ? 2
                                                                         : 0;
  // The two GL switches are sent together, so at most one is on: mode 1 normalises, mode 2
  // rescales, and mode 0 turns both off.
  if (mode != m_Normalization)
  {
    SetCapGLES(GL_NORMALIZE, mode == 1);
    SetCapGLES(GL_RESCALE_NORMAL, mode == 2);
    m_Normalization = mode;
  }
  m_OddNegativeScale = backface;
  m_Cache.ApplyFrontFace(m_UserBackface, m_OddNegativeScale);
}

// --- Matrices -------------------------------------------------------------------

void GfxDeviceGLES::LoadModelView()
{
  // Loads view * world into the current matrix stack, which has to be the model-view one.
  // SetProjectionMatrix and ApplyTextureMatrices switch back to it for this reason.
  Matrix4x4f worldView;
  MultiplyMatrices4x4(m_View, m_World, worldView);
  GLES_CALL(glLoadMatrixf)(worldView.GetPtr());
}

void GfxDeviceGLES::SetWorldMatrix(const float matrix[16])
{
  m_World = Matrix4x4f(matrix);
  LoadModelView();
}

// Resets the world matrix to identity, so a world matrix has to be set after the view, not before.
// The product is then the view itself, which is loaded directly.
void GfxDeviceGLES::SetViewMatrix(const float matrix[16])
{
  m_View = Matrix4x4f(matrix);
  m_World = Matrix4x4f::identity;
  GLES_CALL(glLoadMatrixf)(matrix);
}

void GfxDeviceGLES::SetProjectionMatrix(const float matrix[16], bool)
{
  m_Projection = Matrix4x4f(matrix);
  GLES_CALL(glMatrixMode)(GL_PROJECTION);
  GLES_CALL(glLoadMatrixf)(matrix);
  // Back to model-view, because LoadModelView loads without choosing a stack.
  GLES_CALL(glMatrixMode)(GL_MODELVIEW);
}

// Reads the matrix back from GL; it is up to date because the view and world setters load it
// immediately.
void GfxDeviceGLES::GetWorldViewMatrix(float outMatrix[16]) const
{
  GLES_CALL(glGetFloatv)(GL_MODELVIEW_MATRIX, outMatrix);
}

// --- Lighting, material, fog --------------------------------------------------------

void GfxDeviceGLES::SetFFLighting(bool on, bool, int32_t colorMaterial)
{
  if (int32_t(on) != m_Lighting)
  {
    SetCapGLES(GL_LIGHTING, on);
    m_Lighting = on;
  }
  if (colorMaterial != 0 && colorMaterial != 2)
    LogMessage("Unsupported color material mode (only AmbientAndDiffuse is supported by OpenGLES)!", 0, kGLESDeviceFile,
               1120, kLogModeError);
  // ES 1.x tracks ambient and diffuse only; any mode still turns tracking on.
  if (colorMaterial != m_ColorMaterial)
  {
    SetCapGLES(GL_COLOR_MATERIAL, colorMaterial != 0);
    m_ColorMaterial = colorMaterial;
  }
  // While tracking was on, GL replaced these two material colours with vertex colours, so the
  // cached values are no longer what GL holds.
  if (colorMaterial == 0)
    m_MatAmbient = m_MatDiffuse = NeverMatching();
}

void GfxDeviceGLES::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                                const float emissive[4], float shininess)
{
  // Compares after the alpha is replaced, so two inputs differing only in an ignored alpha do not
  // cause a resend. Diffuse keeps its alpha because GL takes the lit vertex's alpha from it.
  auto send = [](Vector4f& cached, GLenum name, const float value[4], bool opaque) {
    const float v[4] = {value[0], value[1], value[2], opaque ? 1.0f : value[3]};
    if (SameVector(cached, v))
      return;
    GLES_CALL(glMaterialfv)(GL_FRONT_AND_BACK, name, v);
    cached = Vector4f(v[0], v[1], v[2], v[3]);
  };
  send(m_MatAmbient, GL_AMBIENT, ambient, true);
  send(m_MatDiffuse, GL_DIFFUSE, diffuse, false);
  send(m_MatSpecular, GL_SPECULAR, specular, true);
  send(m_MatEmission, GL_EMISSION, emissive, true);
  // Maps 0..1 to GL's exponent range of 0..128, so 0.5 becomes 64. Without the clamp GL would
  // reject a value above 128 and keep the old one.
  const float shine = std::clamp(shininess, 0.0f, 1.0f) * 128.0f;
  if (shine != m_MatShininess)
  {
    GLES_CALL(glMaterialf)(GL_FRONT_AND_BACK, GL_SHININESS, shine);
    m_MatShininess = shine;
  }
  // Colour material overwrites what it tracks: the cache cannot know it.
  if (m_ColorMaterial == 0 || m_ColorMaterial == 2)
    m_MatAmbient = m_MatDiffuse = NeverMatching();
  else if (m_ColorMaterial == 1)
    m_MatEmission = NeverMatching();
}

void GfxDeviceGLES::SetColor(const float color[4])
{
  if (!SameVector(m_Color, color))
  {
    GLES_CALL(glColor4f)(color[0], color[1], color[2], color[3]);
    m_Color = Vector4f(color[0], color[1], color[2], color[3]);
  }
  // Outside the test above: the cached colour only stands for GL's current colour, so the
  // immediate-mode colour is passed on even when glColor4f is skipped.
  ImmediateColor(color[0], color[1], color[2], color[3]);
}

void GfxDeviceGLES::SetAmbient(const float ambient[4])
{
  if (SameVector(m_LightModelAmbient, ambient))
    return;
  GLES_CALL(glLightModelfv)(GL_LIGHT_MODEL_AMBIENT, ambient);
  m_LightModelAmbient = Vector4f(ambient[0], ambient[1], ambient[2], ambient[3]);
}

void GfxDeviceGLES::SetLight(int32_t light, const GfxVertexLight& data)
{
  // The smaller of the two limits keeps the index inside the per-light arrays, whatever the
  // capabilities say.
  if (light < 0 || light >= std::min(GetGraphicsCaps().maxLights, kMaxLightsGLES))
    return;
  const GLenum id = GL_LIGHT0 + GLenum(light);
  if (m_LightEnabled[light] != 1)
  {
    GLES_CALL(glEnable)(id);
    m_LightEnabled[light] = 1;
  }
  float position[4] = {data.position.x, data.position.y, data.position.z, data.position.w};
  // For w = 0 GL reads the vector as the direction towards the light, so it is negated: (0, -1, 0,
  // 0), light shining down, is sent as (0, 1, 0, 0).
  if (data.position.w == 0.0f)
  {
    position[0] = -position[0];
    position[1] = -position[1];
    position[2] = -position[2];
  }
  // Sent on each call rather than cached, because GL transforms the position by the model-view
  // matrix current at this moment; the same numbers can mean another place after a matrix change.
  // The spot direction behaves the same way.
  GLES_CALL(glLightfv)(id, GL_POSITION, position);
  if (data.spotAngle != -1.0f)
  {
    const float direction[4] = {data.spotDirection.x, data.spotDirection.y, data.spotDirection.z, data.spotDirection.w};
    GLES_CALL(glLightfv)(id, GL_SPOT_DIRECTION, direction);
  }
  const float color[4] = {data.color.x, data.color.y, data.color.z, data.color.w};
  const float zero[4] = {0, 0, 0, 0};
  GLES_CALL(glLightfv)(id, GL_DIFFUSE, color);
  GLES_CALL(glLightfv)(id, GL_SPECULAR, color);
  // Lights add no ambient term of their own; the scene's ambient comes from SetAmbient.
  GLES_CALL(glLightfv)(id, GL_AMBIENT, zero);
  // With a constant term of 1 and GL's default linear term of 0, the falloff is 1 / (1 + quadAtten
  // * distance squared): 0.25 at distance 2 gives one half.
  if (data.quadAtten != m_LightQuadAtten[light])
  {
    GLES_CALL(glLightf)(id, GL_CONSTANT_ATTENUATION, 1.0f);
    GLES_CALL(glLightf)(id, GL_QUADRATIC_ATTENUATION, data.quadAtten);
    m_LightQuadAtten[light] = data.quadAtten;
  }
  if (data.spotAngle != m_LightSpotAngle[light])
  {
    // An angle of -1 means no cone, and 180 is GL's special cutoff for a light shining in every
    // direction.
    if (data.spotAngle == -1.0f)
      GLES_CALL(glLightf)(id, GL_SPOT_CUTOFF, 180.0f);
    else
    {
      // The cone's half angle; ES 1.x takes 0..90 and an exponent of 0..128.
      GLES_CALL(glLightf)(id, GL_SPOT_CUTOFF, std::clamp(data.spotAngle * 0.5f, 0.0f, 90.0f));
      // Narrow cones get a higher exponent: 60 degrees gives a cutoff of 30 and an exponent of 12,
      // while 180 degrees gives a cutoff of 90 and an exponent of 0.
      GLES_CALL(glLightf)(id, GL_SPOT_EXPONENT, std::clamp(18.0f - data.spotAngle * 0.1f, 0.0f, 128.0f));
    }
    m_LightSpotAngle[light] = data.spotAngle;
  }
}

void GfxDeviceGLES::DisableLights(int32_t startLight)
{
  const float black[4] = {0, 0, 0, 0};
  const int32_t last = std::min(GetGraphicsCaps().maxLights, kMaxLightsGLES);
  // A negative start means from the first light. Lights already known to be off cost no GL call.
  for (int32_t i = std::max(startLight, 0); i < last; ++i)
  {
    if (m_LightEnabled[i] == 0)
      continue;
    const GLenum id = GL_LIGHT0 + GLenum(i);
    GLES_CALL(glLightfv)(id, GL_DIFFUSE, black);
    GLES_CALL(glDisable)(id);
    m_LightEnabled[i] = 0;
  }
}

void GfxDeviceGLES::EnableFog(const GfxFogParams& fog)
{
  // Besides turning fog off for a disabled or unknown mode, this guarantees that mode - 1 below is
  // an index from 0 to 2.
  if (fog.mode <= kFogDisabled || fog.mode > kFogExp2)
  {
    DisableFog();
    return;
  }
  if (fog.mode != m_FogMode)
  {
    const GLenum modes[] = {GL_LINEAR, GL_EXP, GL_EXP2};
    // ES 1.x sets the fog mode through the float call, so the enum's value travels as a float.
    GLES_CALL(glFogf)(GL_FOG_MODE, float(modes[fog.mode - 1]));
    GLES_CALL(glEnable)(GL_FOG);
    m_FogMode = fog.mode;
  }
  if (fog.start != m_FogStart)
  {
    GLES_CALL(glFogf)(GL_FOG_START, fog.start);
    m_FogStart = fog.start;
  }
  if (fog.end != m_FogEnd)
  {
    GLES_CALL(glFogf)(GL_FOG_END, fog.end);
    m_FogEnd = fog.end;
  }
  if (fog.density != m_FogDensity)
  {
    GLES_CALL(glFogf)(GL_FOG_DENSITY, fog.density);
    m_FogDensity = fog.density;
  }
  if (!SameVector(m_FogColor, fog.color))
  {
    GLES_CALL(glFogfv)(GL_FOG_COLOR, fog.color);
    m_FogColor = Vector4f(fog.color[0], fog.color[1], fog.color[2], fog.color[3]);
  }
  m_FogParams = fog;
}

void GfxDeviceGLES::DisableFog()
{
  if (m_FogMode != kFogDisabled)
  {
    // The cached density goes to 0 with GL's, so enabling fog again with the old density sends it
    // afresh.
    GLES_CALL(glFogf)(GL_FOG_DENSITY, 0.0f);
    GLES_CALL(glDisable)(GL_FOG);
    m_FogDensity = 0.0f;
    m_FogMode = kFogDisabled;
  }
  m_FogParams.mode = kFogDisabled;
}

// --- Viewport, scissor -------------------------------------------------------------

void GfxDeviceGLES::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  m_Cache.SetViewport(x, y, width, height);
}

void GfxDeviceGLES::GetViewport(int32_t outPort[4]) const
{
  std::memcpy(outPort, m_Cache.viewport, sizeof(m_Cache.viewport));
}

void GfxDeviceGLES::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
  m_Cache.SetScissorRect(x, y, width, height);
}

void GfxDeviceGLES::DisableScissor()
{
  m_Cache.DisableScissor();
}

void GfxDeviceGLES::GetScissorRect(int32_t outScissor[4]) const
{
  std::memcpy(outScissor, m_Cache.scissorRect, sizeof(m_Cache.scissorRect));
}

// --- Texture units, combiners ------------------------------------------------------

void GfxDeviceGLES::ActivateUnit(int32_t unit)
{
  if (unit != m_ActiveUnit)
  {
    GLES_CALL(glActiveTexture)(GL_TEXTURE0 + GLenum(unit));
    m_ActiveUnit = unit;
  }
}

// Expects a unit within range; its callers check or loop inside the limit. The recorded texture
// may stay, because SetTexture binds again whenever the unit was not enabled.
void GfxDeviceGLES::DisableUnit(int32_t unit)
{
  TextureUnitStateGLES& record = m_Units[unit];
  if (record.enabled != 0)
  {
    ActivateUnit(unit);
    GLES_CALL(glDisable)(GL_TEXTURE_2D);
    record.enabled = 0;
  }
  m_PositionTexGenMask &= ~(1u << unit);
  m_NormalTexGenMask &= ~(1u << unit);
}

// Rebuilds the unit's bit in both masks from its record. A unit that is not enabled has no bit, so
// this has to run after a change of either the enabled flag or the texgen mode.
void GfxDeviceGLES::UpdateTexGenMasks(int32_t unit)
{
  const uint32_t bit = 1u << unit;
  const TextureUnitStateGLES& record = m_Units[unit];
  m_PositionTexGenMask &= ~bit;
  m_NormalTexGenMask &= ~bit;
  if (record.enabled != 1)
    return;
  if (record.texGen == kTexGenObject || record.texGen == kTexGenEyeLinear)
    m_PositionTexGenMask |= bit;
  else if (record.texGen == kTexGenSphereMap)
    m_NormalTexGenMask |= bit;
}

void GfxDeviceGLES::SetTexture(int32_t unit, TextureID texture, TextureDimension)
{
  if (unit < 0 || unit >= kMaxTextureUnitsGLES)
    return;
  TextureUnitStateGLES& record = m_Units[unit];
  // Activated even when the texture is already bound, because callers go on to change the active
  // unit, as SetTextureParams does.
  ActivateUnit(unit);
  if (record.enabled != 1 || record.texture != texture.m_ID)
  {
    if (record.enabled != 1)
      GLES_CALL(glEnable)(GL_TEXTURE_2D);
    GLES_CALL(glBindTexture)(GL_TEXTURE_2D, GLuint(texture.m_ID));
    record.enabled = 1;
    record.texture = texture.m_ID;
  }
  UpdateTexGenMasks(unit);
}

// Only records the transform: the final matrix may depend on view and world, which can still
// change before the draw. ApplyTextureMatrices loads it.
void GfxDeviceGLES::SetTextureTransform(int32_t unit, TextureDimension, TexGenMode texGen, bool identity,
                                        const float matrix[16])
{
  if (unit < 0 || unit >= kMaxTextureUnitsGLES)
    return;
  TextureUnitStateGLES& record = m_Units[unit];
  record.texGen = texGen;
  // A missing matrix counts as identity, whatever the flag says.
  record.identityMatrix = identity || matrix == nullptr;
  record.matrix = record.identityMatrix ? Matrix4x4f::identity : Matrix4x4f(matrix);
  UpdateTexGenMasks(unit);
}

void GfxDeviceGLES::SetTextureBias(int32_t unit, float bias)
{
  if (unit < 0 || unit >= kMaxTextureUnitsGLES || bias == m_Units[unit].bias)
    return;
  m_Units[unit].bias = bias;
  if (!GetGraphicsCaps().hasMipLevelBias)
    return;
  ActivateUnit(unit);
  GLES_CALL(glTexEnvf)(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
}

// GL sets sampling on the bound texture, so this binds it to unit 0 and leaves it there with
// texturing on.
void GfxDeviceGLES::SetTextureParams(TextureID texture, TextureDimension, int32_t filter, int32_t wrap,
                                     int32_t anisoLevel, bool hasMipMap, int32_t)
{
  SetTexture(0, texture, kTexDim2D);
  SetTextureSamplingGLES(GL_TEXTURE_2D, filter, wrap, anisoLevel, hasMipMap);
}

void GfxDeviceGLES::ResetUnit(int32_t unit)
{
  m_Units[unit] = TextureUnitStateGLES();
  UpdateTexGenMasks(unit);
}

// Checks each stage before allocating, so a null result, meaning this device cannot run the
// combiner, leaves nothing to free.
TextureCombiners* GfxDeviceGLES::CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                                        const GlazeKit::PropertySheet* props, bool, bool)
{
  if (count < 0 || count > GetGraphicsCaps().maxTexUnits || (count > 0 && stages == nullptr))
    return nullptr;
  for (int32_t i = 0; i < count; ++i)
  {
    // ES 1.x combines three arguments only by interpolation.
    const uint32_t word = stages[i].colorCombiner;
    // 0x8000 marks three arguments and 0x6000 selects a form other than interpolation: a word with
    // 0x8100 passes, one with 0xA100 is refused.
    if ((word & 0x8000u) != 0 && (word & 0x6000u) != 0)
      return nullptr;
    int32_t dimension = -1, texGen = -1;
    stages[i].texture.GetTexEnvInfo(dimension, texGen, props);
    if (!IsTextureDimensionSupported(dimension, texGen))
      return nullptr;
  }
  TextureCombinersGLES* combiners = BRIMO_NEW(TextureCombinersGLES, kMemRenderer)();
  combiners->count = count;
  combiners->stages.assign(stages, stages + count);
  return reinterpret_cast<TextureCombiners*>(combiners);
}

void GfxDeviceGLES::DeleteTextureCombiners(TextureCombiners*& combiners)
{
  // A later combiner could be allocated at the same address and be mistaken for the one already
  // set.
  if (combiners == m_CachedCombiners)
    m_CachedCombiners = nullptr;
  TextureCombinersGLES* own = reinterpret_cast<TextureCombinersGLES*>(combiners);
  BRIMO_DELETE(own, kMemRenderer);
  combiners = nullptr;
}

void GfxDeviceGLES::InvalidateCombinerCache()
{
  m_CachedCombiners = nullptr;
  m_CachedProps = nullptr;
}

void GfxDeviceGLES::SetTextureCombiners(TextureCombiners* handle, const GlazeKit::PropertySheet* props)
{
  // Equal pointers say nothing about whether the sheet's contents changed, so the shortcut is
  // taken only inside the render loop.
  if (IsInsideRenderLoop() && handle == m_CachedCombiners && props == m_CachedProps)
    return;
  const TextureCombinersGLES* combiners = reinterpret_cast<const TextureCombinersGLES*>(handle);
  const int32_t count = combiners != nullptr ? combiners->count : 0;
  ResolveAndSetTextureCombiners(*this, handle, count, combiners != nullptr ? combiners->stages.data() : nullptr, props);
  // Stored after the resolve step, since SetTextureCombinersResolved clears this pair.
  m_CachedCombiners = handle;
  m_CachedProps = props;
}

void GfxDeviceGLES::SetTextureCombinersResolved(TextureCombiners* handle, const GlazeKit::TexEnvData* texEnvs,
                                                const Vector4f* colors)
{
  // The threaded worker comes here directly: what it sends was resolved
  // against a sheet this device never sees, so the pair cache is forgotten.
  InvalidateCombinerCache();
  const TextureCombinersGLES* combiners = reinterpret_cast<const TextureCombinersGLES*>(handle);
  const int32_t units = std::clamp(GetGraphicsCaps().maxTexUnits, 1, kMaxTextureUnitsGLES);
  // Missing data of any kind gives a count of 0, which disables all units below instead of reading
  // a null array.
  const int32_t count =
    combiners != nullptr && texEnvs != nullptr && colors != nullptr ? std::min(combiners->count, units) : 0;
  for (int32_t unit = 0; unit < count; ++unit)
  {
    const GlazeKit::TextureStage& stage = combiners->stages[size_t(unit)];
    ApplyTexEnvData(unit, texEnvs[unit]);
    // glTexEnv calls address the active unit, so it is selected again after the texture set-up.
    ActivateUnit(unit);
    if (stage.usesConstantColor)
      GLES_CALL(glTexEnvfv)(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colors[unit].GetPtr());
    ApplyTexUnitCombiners(unit, stage.colorCombiner, stage.alphaCombiner);
  }
  // Units left over from a combiner with more stages would otherwise keep texturing.
  for (int32_t unit = count; unit < kMaxTextureUnitsGLES; ++unit)
    DisableUnit(unit);
  ActivateUnit(0);
}

void GfxDeviceGLES::ApplyTexUnitCombiners(int32_t unit, uint32_t colorWord, uint32_t alphaWord)
{
  if (unit < 0 || unit >= kMaxTextureUnitsGLES)
    return;
  TextureUnitStateGLES& record = m_Units[unit];
  ActivateUnit(unit);
  bool dot3Sent = false;
  // Compared as 64-bit values, so a negative record can never equal a word, whose range ends at
  // 4294967295.
  if (int64_t(colorWord) != record.colorCombiner)
  {
    ApplyCombinerRGBGLES(colorWord);
    record.colorCombiner = colorWord;
    dot3Sent = CombineWord(colorWord).IsDot3();
  }
  if (int64_t(alphaWord) != record.alphaCombiner && !dot3Sent)
    ApplyCombinerAlphaGLES(alphaWord);
  record.alphaCombiner = alphaWord;
}

// --- Programs ------------------------------------------------------------------------

void GfxDeviceGLES::SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                   const GlazeKit::PropertySheet*)
{
  // Two null programs are the normal request for fixed function and pass silently.
  if (vertex != nullptr || fragment != nullptr)
    LogMessage("Shaders are not supported by OpenGLES!", 0, kGLESDeviceFile, 1420, kLogModeError);
}

void GfxDeviceGLES::DestroySubProgram(GlazeKit::SubProgram* subProgram)
{
  if (subProgram != nullptr)
    subProgram->SetGpuProgram(nullptr);
}

// --- Texgen ----------------------------------------------------------------------------

bool GfxDeviceGLES::AnyUnitUsesNormalTexGen() const
{
  return m_PositionTexGenMask != 0;
}

bool GfxDeviceGLES::UnitUsesNormalTexGen(int32_t unit) const
{
  return unit >= 0 && unit < kMaxTextureUnitsGLES && (m_PositionTexGenMask & (1u << unit)) != 0;
}

bool GfxDeviceGLES::AnyUnitUsesPositionTexGen() const
{
  return m_NormalTexGenMask != 0;
}

bool GfxDeviceGLES::UnitUsesPositionTexGen(int32_t unit) const
{
  return unit >= 0 && unit < kMaxTextureUnitsGLES && (m_NormalTexGenMask & (1u << unit)) != 0;
}

// Runs per draw and touches only enabled units. The matrix mode is switched once, at the first
// such unit, so a draw without textures makes no GL call here.
void GfxDeviceGLES::ApplyTextureMatrices()
{
  Matrix4x4f worldView;
  MultiplyMatrices4x4(m_View, m_World, worldView);
  bool textureMode = false;
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES; ++unit)
  {
    TextureUnitStateGLES& record = m_Units[unit];
    if (record.enabled != 1)
      continue;
    ActivateUnit(unit);
    if (!textureMode)
    {
      GLES_CALL(glMatrixMode)(GL_TEXTURE);
      textureMode = true;
    }
    if (record.texGen == kTexGenCubeReflect || record.texGen == kTexGenCubeNormal)
    {
      LogMessage("TexGen cube modes are not supported by OpenGLES!", 0, kGLESDeviceFile, 2130, kLogModeError);
      GLES_CALL(glLoadIdentity)();
      record.identityLoaded = true;
      continue;
    }
    // Borrows the ES 2 back end's texgen calculation, which needs just these three fields.
    TextureUnitStateGLES20 texGen;
    texGen.texGen = record.texGen;
    texGen.matrix = record.matrix;
    texGen.identityMatrix = record.identityMatrix;
    Matrix4x4f matrix;
    // False means no matrix is needed; identity is then loaded only if the unit does not hold it
    // already.
    if (!ComputeTexGenMatrixGLES20(worldView, m_World, texGen, matrix))
    {
      if (!record.identityLoaded)
        GLES_CALL(glLoadIdentity)();
      record.identityLoaded = true;
      continue;
    }
    GLES_CALL(glLoadMatrixf)(matrix.GetPtr());
    record.identityLoaded = false;
  }
  // LoadModelView and SetViewMatrix load without choosing a stack and would otherwise overwrite a
  // texture matrix.
  if (textureMode)
    GLES_CALL(glMatrixMode)(GL_MODELVIEW);
}

void GfxDeviceGLES::BeforeDrawCall(bool)
{
  ApplyTextureMatrices();
}

// --- Frame, context -----------------------------------------------------------------------

void GfxDeviceGLES::PresentFrame()
{
  PresentContextGLES();
}

void GfxDeviceGLES::FinishRendering()
{
  GLES_CALL(glFinish)();
}

void GfxDeviceGLES::GetTargetSize(int32_t& width, int32_t& height) const
{
  GetTargetSizeGLES(m_CurrentColor, GetContextRecordGLES(), width, height);
}

bool GfxDeviceGLES::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
  int32_t targetWidth = 0, targetHeight = 0;
  GetTargetSize(targetWidth, targetHeight);
  return CaptureScreenshotGLES(left, bottom, width, height, rgba32, targetWidth, targetHeight);
}

// The framebuffer name is dropped without a delete call, and InvalidateState comes last so that it
// starts from the reset resources.
void GfxDeviceGLES::MakeMainContextCurrent()
{
  RecreateVBOs();
  ResetGfxResourcesGLES();
  m_Framebuffer = 0;
  InvalidateState();
}

// Sets cached values to ones no caller passes, so the next setter sends, then puts GL into a known
// starting state and records that. The order within matters: the cache is invalidated before the
// steps that write known values into it.
void GfxDeviceGLES::InvalidateState()
{
  m_CurrentBlend = nullptr;
  m_CurrentDepth = nullptr;
  m_CurrentStencil = nullptr;
  m_CurrentAlphaRef = -1.0f;
  m_BlendFactors[0] = m_BlendFactors[1] = -1;
  m_Blending = -1;
  m_Cache.Invalidate();
  m_AlphaFunc = -1;
  m_AlphaRef = -1.0f;
  m_StencilRef = -1;
  m_Lighting = -1;
  m_ColorMaterial = -1;
  m_MatAmbient = m_MatDiffuse = m_MatSpecular = m_MatEmission = NeverMatching();
  m_MatShininess = -1.0f;
  m_Color = m_LightModelAmbient = m_FogColor = NeverMatching();
  m_FogStart = m_FogEnd = m_FogDensity = -1.0f;
  std::fill(std::begin(m_LightQuadAtten), std::end(m_LightQuadAtten), -1.0f);
  // -2 rather than -1, because -1 is a real input here: a light without a cone.
  std::fill(std::begin(m_LightSpotAngle), std::end(m_LightSpotAngle), -2.0f);
  m_Normalization = -1;
  m_ActiveUnit = -1;
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES; ++unit)
  {
    // With the active unit just set to -1, the first pass is certain to send glActiveTexture.
    // Texturing is disabled directly, since DisableUnit would trust the old record.
    ActivateUnit(unit);
    GLES_CALL(glDisable)(GL_TEXTURE_2D);
    ResetUnit(unit);
    m_Units[unit].enabled = 0;
  }
  ActivateUnit(0);
  for (int32_t light = 0; light < kMaxLightsGLES; ++light)
  {
    GLES_CALL(glDisable)(GL_LIGHT0 + GLenum(light));
    m_LightEnabled[light] = 0;
  }
  GLES_CALL(glDisable)(GL_LIGHTING);
  m_Lighting = 0;
  GLES_CALL(glHint)(GL_FOG_HINT, GL_NICEST);
  GLES_CALL(glLightModelf)(GL_LIGHT_MODEL_TWO_SIDE, 0.0f);
  m_UserBackface = m_OddNegativeScale = false;
  GLES_CALL(glFrontFace)(GL_CW);
  // Written by hand to match the call above, because the cache was invalidated earlier.
  m_Cache.frontFace = GL_CW;
  // The raster state is put back at once. The pointer is cleared first, or SetRasterState would
  // see the same object and return early.
  if (m_CurrentRaster != nullptr)
  {
    const RasterStateGLES* raster = m_CurrentRaster;
    m_CurrentRaster = nullptr;
    SetRasterState(reinterpret_cast<const DeviceRasterState*>(raster));
  }
  BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
  m_DynamicVBO = nullptr;
  InvalidateCombinerCache();
  // The stored matrices and GL's two stacks are reset together, and model-view is left selected as
  // LoadModelView expects.
  m_World = m_View = m_Projection = Matrix4x4f::identity;
  GLES_CALL(glMatrixMode)(GL_PROJECTION);
  GLES_CALL(glLoadIdentity)();
  GLES_CALL(glMatrixMode)(GL_MODELVIEW);
  GLES_CALL(glLoadIdentity)();
  // Every array the context has, whatever was enabled behind the cache.
  m_ClientArrays = ~0u;
  // No unit is taken as selected, so the clean-up that follows cannot rely on an old choice.
  m_ClientUnit = -1;
  DisableClientArrays();
  // Sent directly, because DisableFog would skip the calls if the cached mode already said
  // disabled.
  GLES_CALL(glFogf)(GL_FOG_DENSITY, 0.0f);
  GLES_CALL(glDisable)(GL_FOG);
  m_FogDensity = 0.0f;
  m_FogMode = kFogDisabled;
}

// Null when there is no device or when the real device is of another kind, so callers have to test
// the result.
GfxDeviceGLES* GetRealGfxDeviceGLES()
{
  if (!IsGfxDevice())
    return nullptr;
  return dynamic_cast<GfxDeviceGLES*>(&GetRealGfxDevice());
}

GfxDevice* CreateGfxDeviceGLES()
{
  // The result is not tested because it is always true; whether a context is really current is
  // asked below.
  InitContextGLES();
  // Without a current context every GL call below would fail (or crash in
  // the driver): let the factory fall back instead.
  if (gGLES.functions[kGLES_eglGetCurrentContext] == nullptr ||
      GLES_CALL(eglGetCurrentContext)() == EGL_NO_CONTEXT)
  {
    LogPrintf("OpenGL ES 1.x device: no current context, device not created\n");
    return nullptr;
  }
  // Extension answers kept from an earlier context must not decide the capabilities of this one,
  // so they go before the queries start.
  ForgetGLESExtensionsForTests();
  InitGLES11Capabilities(GetGraphicsCaps());
  return BRIMO_NEW(GfxDeviceGLES, kMemRenderer)();
}

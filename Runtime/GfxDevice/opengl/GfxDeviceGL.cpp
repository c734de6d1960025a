#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "External/glazekit/Library/SubProgram.h"
#include "External/glazekit/Library/TexEnv.h"
#include "External/glazekit/Library/TextureStage.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

// An operation whose part of the back end is not there yet: one error the
// first time, then silence, so a running player's log stays readable.
#define GL_OPERATION_NOT_AVAILABLE(name)                                              \
  do                                                                                  \
  {                                                                                   \
    static bool reported = false;                                                     \
    if (!reported)                                                                    \
    {                                                                                 \
      reported = true;                                                                \
      ErrorString("OpenGL device: " name " is not available on this device yet");     \
    }                                                                                 \
  } while (0)

namespace
{
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A new player window: its context replaces the previous window's, with
// the anti-aliasing of the current quality level.
bool CreateWindowContext(HWND window, int32_t width, int32_t height)
{
  ActivateMasterGraphicsContext();
  DestroyMainGraphicsContext();
  const QualitySettings* quality = GetQualitySettingsPtr();
  const int32_t samples = quality != nullptr ? quality->GetCurrent().antiAliasing : 0;
  int32_t chosenSamples = 0;
  return CreateGraphicsContext(window, width, height, samples, &chosenSamples) != nullptr;
}
}

GfxDeviceGL::GfxDeviceGL()
{
  m_Renderer = kGfxRendererOpenGL;
  InitCommonState();
  InvalidateState();
  std::memcpy(m_WorldMatrix, kIdentity, sizeof(kIdentity));
  std::memcpy(m_ViewMatrix, kIdentity, sizeof(kIdentity));
  std::memcpy(m_ProjectionMatrix, kIdentity, sizeof(kIdentity));
  m_UsesOpenGLTextureCoords = true;
  m_UsesHalfTexelOffset = false;
  m_MaxBufferedFrames = -1;
  m_StageParams[0] = m_StageParams[1] = &m_EmptyParams;
  RegisterGLGpuProgramMakers(true);
  SetWindowContextCreator(&CreateWindowContext);
  // A player window made before the device (the ES start-up path when it
  // falls back here) gets its context now.
  const ScreenManager* screen = GetScreenManagerPtr();
  if (screen != nullptr && screen->GetWindow() != nullptr)
    CreateWindowContext(screen->GetWindow(), screen->GetWidth(), screen->GetHeight());
}

GfxDeviceGL::~GfxDeviceGL()
{
  SetWindowContextCreator(nullptr);
  RegisterGLGpuProgramMakers(false);
  NotifyPluginsGraphicsDeviceEvent(nullptr, kGfxRendererOpenGL, kPluginDeviceShutdown);
  if (m_Framebuffer != 0 && gGLExt.glDeleteFramebuffersEXT != nullptr)
    gGLExt.glDeleteFramebuffersEXT(1, &m_Framebuffer);
  if (m_DynamicVBO != nullptr)
    BRIMO_DELETE(m_DynamicVBO, kMemRenderer);
  // The window's context goes first, so no context outlives the device.
  DestroyMainGraphicsContext();
  DestroyMasterGraphicsContext();
  // Then the display, whose driver threads would otherwise still run when the
  // process exits (where the leak checker has to stop them).
  ReleaseWGLDisplay();
}

void GfxDeviceGL::ReleaseContextBoundState()
{
  for (int32_t unit = 0; unit < TextureUnitCount(); ++unit)
    DisableTextureUnit(unit);
  UnbindGLBufferTargets();
}

namespace
{
const GLenum kBlendFactorGL[] = {GL_ZERO,          GL_ONE,          GL_DST_COLOR, GL_SRC_COLOR,
                                 GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
const GLenum kBlendOpGL[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// Entry 0 is "off": a disabled test, and never-passing for stencil.
const GLenum kCompareGL[] = {GL_NEVER, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum kStencilOpGL[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
const GLenum kColorMaterialGL[] = {0, GL_EMISSION, GL_AMBIENT_AND_DIFFUSE};
const GLenum kFogModeGL[] = {0, GL_LINEAR, GL_EXP, GL_EXP2};
const GLenum kPrimitiveGL[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_QUADS, GL_LINES};

// Descriptions come from assets: an enum outside its table reads entry 0.
template<size_t N>
GLenum Lookup(const GLenum (&table)[N], int32_t index)
{
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : table[0];
}

// A temporary array for one call: on the stack while it is small, else from
// the memory manager under the temporary label.
class ScratchBuffer
{
public:
  ScratchBuffer(size_t size, size_t slack)
  {
    m_Data = size + slack < sizeof(m_Local)
               ? m_Local
               : static_cast<uint8_t*>(BRIMO_MALLOC_ALIGNED(kMemTempAlloc, size, 4));
  }
  ~ScratchBuffer()
  {
    if (m_Data != m_Local)
      BRIMO_FREE(kMemTempAlloc, m_Data);
  }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  uint8_t* Get() { return m_Data; }

private:
  alignas(16) uint8_t m_Local[2000];
  uint8_t* m_Data;
};

constexpr int64_t kProgramUnset = -1;
constexpr int64_t kProgramNone = -2;

GLenum ArbProgramTarget(int32_t kindOrStage, bool isStage)
{
  const bool vertex = isStage ? kindOrStage == 1 : kindOrStage == kShaderVertex;
  return vertex ? GL_VERTEX_PROGRAM_ARB : GL_FRAGMENT_PROGRAM_ARB;
}

// The API program of a device program's fog variant, made on first use.
int64_t FogVariantName(GpuProgram* program, int32_t fogMode)
{
  if (ArbGpuProgram* arb = dynamic_cast<ArbGpuProgram*>(program))
    return arb->GetFogVariant(fogMode);
  if (GlslGpuProgram* glsl = dynamic_cast<GlslGpuProgram*>(program))
    return glsl->GetFogVariant(fogMode);
  return kProgramNone;
}

// The parameter set a draw in fogMode uses: a GLSL program whose variant of
// that mode could not be made draws variant 0, with variant 0's uniforms.
GpuProgramParameters& DrawnParams(GlazeKit::SubProgram& subProgram, int32_t fogMode)
{
  const GlslGpuProgram* glsl = dynamic_cast<const GlslGpuProgram*>(subProgram.GetGpuProgram());
  if (glsl != nullptr && fogMode > 0 && glsl->GetProgramName(fogMode) == 0)
    return subProgram.GetParams(0);
  return subProgram.GetParams(fogMode);
}

bool SameColor(const float a[4], const float b[4])
{
  return std::memcmp(a, b, 4 * sizeof(float)) == 0;
}

void SetCap(GLenum cap, bool on)
{
  if (on)
    gGL.glEnable(cap);
  else
    gGL.glDisable(cap);
}

// Clips a read of (x, y, w, h) to [0, limitW) x [0, limitH); false when
// nothing is left. The destination moves with the clipped corner.
bool ClipRect(int32_t& x, int32_t& y, int32_t& width, int32_t& height, int32_t& destX, int32_t& destY,
              int32_t limitW, int32_t limitH)
{
  if (x < 0) { width += x; destX -= x; x = 0; }
  if (y < 0) { height += y; destY -= y; y = 0; }
  if (destX < 0) { width += destX; x -= destX; destX = 0; }
  if (destY < 0) { height += destY; y -= destY; destY = 0; }
  width = std::min<int64_t>(width, static_cast<int64_t>(limitW) - x);
  height = std::min<int64_t>(height, static_cast<int64_t>(limitH) - y);
  return width > 0 && height > 0;
}
}

void GfxDeviceGL::InvalidateState()
{
  m_Cache = StateCache();
  for (ProgramStage& stage : m_ProgramStages)
    stage = ProgramStage();
  m_StageParams[0] = m_StageParams[1] = &m_EmptyParams;
  for (TextureUnitState& unit : m_Units)
    unit = TextureUnitState();
  m_ActiveUnit = -1;
  m_FogParams.mode = kFogDisabled;
  ResetGLClientArrayCache();
  if (gGL.glHint == nullptr)
    return;  // no context bound yet: the first current context invalidates again
  if (GetGraphicsCaps().gl.hasGLSL && gGLExt.glUseProgramObjectARB != nullptr)
    gGLExt.glUseProgramObjectARB(0);
  if (GetGraphicsCaps().hasVertexPrograms)
    gGL.glDisable(GL_VERTEX_PROGRAM_ARB);
  if (GetGraphicsCaps().hasFragmentPrograms)
    gGL.glDisable(GL_FRAGMENT_PROGRAM_ARB);
  gGL.glHint(GL_FOG_HINT, GL_NICEST);
  gGL.glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f);
  gGL.glLoadIdentity();
  std::memcpy(m_WorldMatrix, kIdentity, sizeof(kIdentity));
  std::memcpy(m_ViewMatrix, kIdentity, sizeof(kIdentity));
  const float rPlane[4] = {0, 0, 1, 0};
  for (int32_t unit = 0; unit < GetGraphicsCaps().maxTexUnits; ++unit)
  {
    if (gGLExt.glActiveTextureARB != nullptr)
      gGLExt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    gGL.glTexGenfv(GL_R, GL_EYE_PLANE, rPlane);
  }
  m_ActiveUnit = -1;
  ApplyFrontFace();
  UnbindGLBufferTargets();
  m_ImmediateVertices = 0;
  m_ImmediatePrimitives = 0;
  gGL.glFogf(GL_FOG_DENSITY, 0.0f);
  gGL.glDisable(GL_FOG);
  m_Cache.fogDensity = 0.0f;
  m_Cache.fogMode = kFogDisabled;
}

void GfxDeviceGL::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
  GLbitfield bits = 0;
  if ((clearFlags & 1) != 0 && !m_ActiveColorIsDepth)
  {
    if (m_Cache.colorMask != 15)
    {
      gGL.glColorMask(1, 1, 1, 1);
      m_Cache.colorMask = 15;
      m_Cache.blend = nullptr;  // the next blend state re-sends its mask
    }
    gGL.glClearColor(color[0], color[1], color[2], color[3]);
    bits |= GL_COLOR_BUFFER_BIT;
  }
  if ((clearFlags & 2) != 0)
  {
    gGL.glDepthMask(1);
    m_Cache.depthWrite = 1;
    m_Cache.depth = nullptr;
    gGL.glClearDepth(depth);
    bits |= GL_DEPTH_BUFFER_BIT;
  }
  if ((clearFlags & 4) != 0)
  {
    gGL.glClearStencil(stencil);
    bits |= GL_STENCIL_BUFFER_BIT;
  }
  if (bits != 0)
    gGL.glClear(bits);
}

const DeviceBlendState* GfxDeviceGL::CreateBlendState(const GfxBlendState& state)
{
  auto [it, inserted] = m_BlendStates.try_emplace(state);
  if (inserted)
  {
    it->second.source = state;
    it->second.glAlphaFunc = static_cast<int32_t>(Lookup(kCompareGL, state.alphaTest));
  }
  return reinterpret_cast<const DeviceBlendState*>(&it->second);
}

const DeviceDepthState* GfxDeviceGL::CreateDepthState(const GfxDepthState& state)
{
  auto it = m_DepthStates.try_emplace(state, state).first;
  return reinterpret_cast<const DeviceDepthState*>(&it->second);
}

const DeviceStencilState* GfxDeviceGL::CreateStencilState(const GfxStencilState& state)
{
  auto [it, inserted] = m_StencilStates.try_emplace(state);
  if (inserted)
  {
    StencilStateGL& s = it->second;
    s.source = state;
    s.glFuncFront = Lookup(kCompareGL, state.stencilFuncFront);
    s.glFailFront = Lookup(kStencilOpGL, state.stencilFailOpFront);
    s.glDepthFailFront = Lookup(kStencilOpGL, state.depthFailOpFront);
    s.glPassFront = Lookup(kStencilOpGL, state.stencilPassOpFront);
    s.glFuncBack = Lookup(kCompareGL, state.stencilFuncBack);
    s.glFailBack = Lookup(kStencilOpGL, state.stencilFailOpBack);
    s.glDepthFailBack = Lookup(kStencilOpGL, state.depthFailOpBack);
    s.glPassBack = Lookup(kStencilOpGL, state.stencilPassOpBack);
  }
  return reinterpret_cast<const DeviceStencilState*>(&it->second);
}

const DeviceRasterState* GfxDeviceGL::CreateRasterState(const GfxRasterState& state)
{
  auto it = m_RasterStates.try_emplace(state, state).first;
  return reinterpret_cast<const DeviceRasterState*>(&it->second);
}

void GfxDeviceGL::SetBlendState(const DeviceBlendState* handle, float alphaRef)
{
  if (handle == m_Cache.blend && alphaRef == m_Cache.alphaRef)
    return;
  m_Cache.blend = handle;
  if (handle == nullptr)
    return;
  const BlendStateGL& state = *reinterpret_cast<const BlendStateGL*>(handle);
  const GfxBlendState& desc = state.source;
  const int32_t mask = m_ActiveColorIsDepth ? 0 : desc.renderTargetWriteMask;
  if (mask != m_Cache.colorMask)
  {
    gGL.glColorMask((mask & 8) != 0, (mask & 4) != 0, (mask & 2) != 0, (mask & 1) != 0);
    m_Cache.colorMask = mask;
  }
  const int32_t src = static_cast<int32_t>(Lookup(kBlendFactorGL, desc.srcBlend));
  const int32_t dst = static_cast<int32_t>(Lookup(kBlendFactorGL, desc.dstBlend));
  const int32_t srcA = static_cast<int32_t>(Lookup(kBlendFactorGL, desc.srcBlendAlpha));
  const int32_t dstA = static_cast<int32_t>(Lookup(kBlendFactorGL, desc.dstBlendAlpha));
  if (!(src == GL_ONE && dst == GL_ZERO && srcA == src && dstA == dst))
  {
    if (src != m_Cache.srcBlend || dst != m_Cache.dstBlend || srcA != m_Cache.srcBlendAlpha ||
        dstA != m_Cache.dstBlendAlpha)
    {
      if (GetGraphicsCaps().hasSeparateAlphaBlend && gGLExt.glBlendFuncSeparateEXT != nullptr)
        gGLExt.glBlendFuncSeparateEXT(src, dst, srcA, dstA);
      else
        gGL.glBlendFunc(src, dst);
      m_Cache.srcBlend = src;
      m_Cache.dstBlend = dst;
      m_Cache.srcBlendAlpha = srcA;
      m_Cache.dstBlendAlpha = dstA;
    }
    const int32_t op = static_cast<int32_t>(Lookup(kBlendOpGL, desc.blendOp));
    const int32_t opA = static_cast<int32_t>(Lookup(kBlendOpGL, desc.blendOpAlpha));
    if (GetGraphicsCaps().hasBlendOps && (op != m_Cache.blendOp || opA != m_Cache.blendOpAlpha))
    {
      if (GetGraphicsCaps().hasSeparateAlphaBlend && gGLExt.glBlendEquationSeparateEXT != nullptr)
        gGLExt.glBlendEquationSeparateEXT(op, opA);
      else if (gGLExt.glBlendEquation != nullptr)
        gGLExt.glBlendEquation(op);
      m_Cache.blendOp = op;
      m_Cache.blendOpAlpha = opA;
    }
    if (m_Cache.blending != 1)
    {
      gGL.glEnable(GL_BLEND);
      m_Cache.blending = 1;
    }
  }
  else if (m_Cache.blending != 0)
  {
    gGL.glDisable(GL_BLEND);
    m_Cache.blending = 0;
  }
  if (desc.alphaTest == m_Cache.alphaFunc && alphaRef == m_Cache.alphaRef)
    return;
  if (desc.alphaTest == kFuncDisabled)
    gGL.glDisable(GL_ALPHA_TEST);
  else
  {
    gGL.glAlphaFunc(state.glAlphaFunc, alphaRef);
    gGL.glEnable(GL_ALPHA_TEST);
  }
  m_Cache.alphaFunc = desc.alphaTest;
  m_Cache.alphaRef = alphaRef;
}

void GfxDeviceGL::SetRasterState(const DeviceRasterState* handle)
{
  m_Cache.raster = handle;
  if (handle == nullptr)
    return;
  const GfxRasterState& state = *reinterpret_cast<const GfxRasterState*>(handle);
  if (state.cullMode != m_Cache.cullMode)
  {
    if (state.cullMode == kCullOff)
      gGL.glDisable(GL_CULL_FACE);
    else
    {
      gGL.glCullFace(state.cullMode == kCullFront ? GL_FRONT : GL_BACK);
      gGL.glEnable(GL_CULL_FACE);
    }
    m_Cache.cullMode = state.cullMode;
  }
  const float units = static_cast<float>(state.depthBias);
  const float factor = state.slopeScaledDepthBias;
  if (factor != m_Cache.polygonOffsetFactor || units != m_Cache.polygonOffsetUnits)
  {
    gGL.glPolygonOffset(factor, units);
    SetCap(GL_POLYGON_OFFSET_FILL, factor != 0.0f || units != 0.0f);
    m_Cache.polygonOffsetFactor = factor;
    m_Cache.polygonOffsetUnits = units;
  }
}

void GfxDeviceGL::SetDepthState(const DeviceDepthState* handle)
{
  if (handle == m_Cache.depth)
    return;
  m_Cache.depth = handle;
  if (handle == nullptr)
    return;
  const GfxDepthState& state = *reinterpret_cast<const GfxDepthState*>(handle);
  if (state.depthFunc != m_Cache.depthFunc)
  {
    if (state.depthFunc == kFuncDisabled)
      gGL.glDisable(GL_DEPTH_TEST);
    else
    {
      gGL.glDepthFunc(Lookup(kCompareGL, state.depthFunc));
      gGL.glEnable(GL_DEPTH_TEST);
    }
    m_Cache.depthFunc = state.depthFunc;
  }
  const int32_t write = state.depthWrite ? 1 : 0;
  if (write != m_Cache.depthWrite)
  {
    gGL.glDepthMask(static_cast<GLboolean>(write));
    m_Cache.depthWrite = write;
  }
}

void GfxDeviceGL::SetStencilState(const DeviceStencilState* handle, int32_t stencilRef)
{
  if (handle == m_Cache.stencil && stencilRef == m_Cache.stencilRef)
    return;
  m_Cache.stencil = handle;
  if (handle == nullptr)
    return;
  const StencilStateGL& state = *reinterpret_cast<const StencilStateGL*>(handle);
  const GfxStencilState& desc = state.source;
  SetCap(GL_STENCIL_TEST, desc.stencilEnable);
  if (GetGraphicsCaps().hasTwoSidedStencil && gGLExt.glStencilFuncSeparate != nullptr &&
      gGLExt.glStencilOpSeparate != nullptr)
  {
    gGLExt.glStencilFuncSeparate(GL_FRONT, state.glFuncFront, stencilRef, desc.readMask);
    gGLExt.glStencilOpSeparate(GL_FRONT, state.glFailFront, state.glDepthFailFront, state.glPassFront);
    gGLExt.glStencilFuncSeparate(GL_BACK, state.glFuncBack, stencilRef, desc.readMask);
    gGLExt.glStencilOpSeparate(GL_BACK, state.glFailBack, state.glDepthFailBack, state.glPassBack);
  }
  else
  {
    gGL.glStencilFunc(state.glFuncFront, stencilRef, desc.readMask);
    gGL.glStencilOp(state.glFailFront, state.glDepthFailFront, state.glPassFront);
  }
  gGL.glStencilMask(desc.writeMask);
  m_Cache.stencilRef = stencilRef;
}

void GfxDeviceGL::SetSRGBWrite(bool enable)
{
  SetCap(GL_FRAMEBUFFER_SRGB_EXT, enable);
}

bool GfxDeviceGL::GetSRGBWrite()
{
  return gGL.glIsEnabled(GL_FRAMEBUFFER_SRGB_EXT) != 0;
}

void GfxDeviceGL::ApplyFrontFace()
{
  gGL.glFrontFace(m_OddNegativeScale != m_UserBackfaceMode ? GL_CCW : GL_CW);
}

void GfxDeviceGL::ResendRasterState()
{
  if (m_Cache.raster == nullptr || m_Cache.cullMode <= 0)
    return;
  const DeviceRasterState* raster = static_cast<const DeviceRasterState*>(m_Cache.raster);
  SetRasterState(nullptr);
  SetRasterState(raster);
}

void GfxDeviceGL::SetRevertBackfacing(bool revert)
{
  if (revert == m_UserBackfaceMode)
    return;
  m_UserBackfaceMode = revert;
  ApplyFrontFace();
  ResendRasterState();
}

void GfxDeviceGL::SetWorldMatrix(const float matrix[16])
{
  std::memcpy(m_WorldMatrix, matrix, sizeof(m_WorldMatrix));
  gGL.glLoadMatrixf(m_ViewMatrix);
  gGL.glMultMatrixf(m_WorldMatrix);
}

void GfxDeviceGL::SetViewMatrix(const float matrix[16])
{
  gGL.glLoadMatrixf(matrix);
  std::memcpy(m_ViewMatrix, matrix, sizeof(m_ViewMatrix));
  std::memcpy(m_WorldMatrix, kIdentity, sizeof(kIdentity));
}

void GfxDeviceGL::SetProjectionMatrix(const float matrix[16], bool)
{
  std::memcpy(m_ProjectionMatrix, matrix, sizeof(m_ProjectionMatrix));
  gGL.glMatrixMode(GL_PROJECTION);
  gGL.glLoadMatrixf(matrix);
  gGL.glMatrixMode(GL_MODELVIEW);
}

void GfxDeviceGL::GetWorldViewMatrix(float outMatrix[16]) const
{
  gGL.glGetFloatv(GL_MODELVIEW_MATRIX, outMatrix);
}

const float* GfxDeviceGL::GetProjectionMatrix() const
{
  if (gGL.glGetFloatv == nullptr)
    return m_ProjectionMatrix;
  gGL.glGetFloatv(GL_PROJECTION_MATRIX, m_ReadProjectionMatrix);
  return m_ReadProjectionMatrix;
}

void GfxDeviceGL::SetNormalizationBackface(int32_t normalization, bool backface)
{
  if (normalization != m_Cache.normalization)
  {
    const bool rescale = GetGraphicsCaps().gl.hasRescaleNormal;
    if (normalization == 0)
    {
      gGL.glDisable(GL_NORMALIZE);
      if (rescale)
        gGL.glDisable(GL_RESCALE_NORMAL);
    }
    else if (normalization == 1 || !rescale)
    {
      gGL.glEnable(GL_NORMALIZE);
      if (rescale)
        gGL.glDisable(GL_RESCALE_NORMAL);
    }
    else
    {
      gGL.glEnable(GL_RESCALE_NORMAL);
      gGL.glDisable(GL_NORMALIZE);
    }
    m_Cache.normalization = normalization;
  }
  if (backface != m_OddNegativeScale)
  {
    m_OddNegativeScale = backface;
    ApplyFrontFace();
    ResendRasterState();
  }
}

void GfxDeviceGL::SetFFLighting(bool on, bool separateSpecular, int32_t colorMaterial)
{
  if (static_cast<int32_t>(on) != m_Cache.lighting)
  {
    SetCap(GL_LIGHTING, on);
    m_Cache.lighting = on;
  }
  if (static_cast<int32_t>(separateSpecular) != m_Cache.separateSpecular && GetGraphicsCaps().gl.hasSeparateSpecular)
  {
    gGL.glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, separateSpecular ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
    SetCap(GL_COLOR_SUM_EXT, separateSpecular);
    m_Cache.separateSpecular = separateSpecular;
  }
  if (colorMaterial != m_Cache.colorMaterial)
  {
    const GLenum mode = Lookup(kColorMaterialGL, colorMaterial);
    if (mode != 0)
    {
      gGL.glColorMaterial(GL_FRONT_AND_BACK, mode);
      gGL.glEnable(GL_COLOR_MATERIAL);
    }
    else
    {
      gGL.glDisable(GL_COLOR_MATERIAL);
      const StateCache unset;
      std::memcpy(m_Cache.ambient, unset.ambient, sizeof(unset.ambient));
      std::memcpy(m_Cache.diffuse, unset.diffuse, sizeof(unset.diffuse));
      std::memcpy(m_Cache.specular, unset.specular, sizeof(unset.specular));
      std::memcpy(m_Cache.emission, unset.emission, sizeof(unset.emission));
    }
    m_Cache.colorMaterial = colorMaterial;
  }
}

void GfxDeviceGL::SetMaterial(const float ambient[4], const float diffuse[4], const float specular[4],
                              const float emissive[4], float shininess)
{
  const struct
  {
    GLenum name;
    const float* value;
    float* cached;
  } colors[] = {{GL_AMBIENT, ambient, m_Cache.ambient},
                {GL_DIFFUSE, diffuse, m_Cache.diffuse},
                {GL_SPECULAR, specular, m_Cache.specular},
                {GL_EMISSION, emissive, m_Cache.emission}};
  for (const auto& color : colors)
  {
    if (SameColor(color.value, color.cached))
      continue;
    gGL.glMaterialfv(GL_FRONT, color.name, color.value);
    std::memcpy(color.cached, color.value, 4 * sizeof(float));
  }
  if (shininess != m_Cache.shininess)
  {
    gGL.glMaterialf(GL_FRONT, GL_SHININESS, std::clamp(shininess, 0.0f, 1.0f) * 128.0f);
    m_Cache.shininess = shininess;
  }
  // The vertex colour overwrites what colour material tracks.
  const StateCache unset;
  if (m_Cache.colorMaterial == 1)
    std::memcpy(m_Cache.emission, unset.emission, sizeof(unset.emission));
  else if (m_Cache.colorMaterial == 2)
  {
    std::memcpy(m_Cache.ambient, unset.ambient, sizeof(unset.ambient));
    std::memcpy(m_Cache.diffuse, unset.diffuse, sizeof(unset.diffuse));
  }
}

void GfxDeviceGL::SetColor(const float color[4])
{
  gGL.glColor4fv(color);
}

void GfxDeviceGL::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  m_Viewport[0] = x;
  m_Viewport[1] = y;
  m_Viewport[2] = width;
  m_Viewport[3] = height;
  gGL.glViewport(x, y, width, height);
}

void GfxDeviceGL::GetViewport(int32_t outPort[4]) const
{
  std::memcpy(outPort, m_Viewport, sizeof(m_Viewport));
}

void GfxDeviceGL::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
  if (m_Cache.scissor != 1)
  {
    gGL.glEnable(GL_SCISSOR_TEST);
    m_Cache.scissor = 1;
  }
  m_Scissor[0] = x;
  m_Scissor[1] = y;
  m_Scissor[2] = width;
  m_Scissor[3] = height;
  gGL.glScissor(x, y, width, height);
}

void GfxDeviceGL::DisableScissor()
{
  if (m_Cache.scissor == 0)
    return;
  gGL.glDisable(GL_SCISSOR_TEST);
  m_Cache.scissor = 0;
}

void GfxDeviceGL::GetScissorRect(int32_t outScissor[4]) const
{
  std::memcpy(outScissor, m_Scissor, sizeof(m_Scissor));
}

namespace
{
// The engine's values to OpenGL's (index = the engine's value).
const GLenum kTexDimGL[] = {0, GL_TEXTURE_1D, GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP_ARB};
const GLenum kMipFilterGL[] = {GL_NEAREST_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR_MIPMAP_LINEAR};
const GLenum kCombinerSourceGL[] = {GL_PREVIOUS, GL_TEXTURE, GL_CONSTANT, GL_PRIMARY_COLOR};
const GLenum kCombinerOperandGL[] = {GL_SRC_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_ONE_MINUS_SRC_ALPHA};
const GLenum kCombinerOpGL[] = {GL_REPLACE, GL_MODULATE,    GL_ADD,          GL_ADD_SIGNED,
                                GL_SUBTRACT, GL_INTERPOLATE, GL_DOT3_RGB_ARB, GL_DOT3_RGBA_ARB};
const GLenum kThreeOperandGL[] = {GL_INTERPOLATE, GL_MODULATE_ADD_ATI, GL_MODULATE_SIGNED_ADD_ATI,
                                  GL_MODULATE_SUBTRACT_ATI};
const GLenum kTexGenModeGL[] = {0, GL_SPHERE_MAP, GL_OBJECT_LINEAR, GL_EYE_LINEAR, GL_REFLECTION_MAP_ARB,
                                GL_NORMAL_MAP_ARB};

bool IsValidUnitDimension(TextureDimension dim)
{
  return dim >= kTexDim1D && dim <= kTexDimCUBE;
}

// Whether a target exists on this driver (1D and 2D always do).
bool HasTextureTarget(int32_t dim)
{
  return (dim != kTexDim3D || GetGraphicsCaps().has3DTexture) && (dim != kTexDimCUBE || GetGraphicsCaps().hasCubemaps);
}

// The combiner words of a pass: what CreateTextureCombiners checked.
struct TextureCombinersGL
{
  int32_t count = 0;
  std::vector<GlazeKit::TextureStage> stages;
};

// One combiner word as texture-environment calls: the combine function, its
// sources and operands, and the scale.
struct CombinerWord
{
  uint32_t arg1, op, arg0, scale;
  explicit CombinerWord(uint32_t word)
    : arg1(word & 0xFF), op((word >> 8) & 0xFF), arg0((word >> 16) & 0xFF), scale((word >> 24) & 0xFF)
  {
  }
  bool IsThreeOperand() const { return (op & 0x80) != 0; }
  int32_t Kind() const { return int32_t((op >> 5) & 3); }
  // The third argument: source in bits 0-1, one minus in bit 3, read as alpha.
  uint32_t Arg2() const { return (op & 3) | ((op & 8) != 0 ? 0xC : 0x4); }
};

GLint SourceGL(uint32_t arg)
{
  return GLint(kCombinerSourceGL[arg & 3]);
}

GLint OperandGL(uint32_t arg, bool alpha)
{
  const uint32_t operand = (arg >> 2) & 3;
  if (alpha)
    return GLint(operand >= 2 ? GL_ONE_MINUS_SRC_ALPHA : GL_SRC_ALPHA);
  return GLint(kCombinerOperandGL[operand]);
}

void SetEnv(GLenum name, GLint value)
{
  gGL.glTexEnvi(GL_TEXTURE_ENV, name, value);
}

// Sends one word on the current unit for colour or alpha.
void SendCombinerWord(uint32_t word, bool alpha)
{
  const CombinerWord w(word);
  const GLenum combine = alpha ? GL_COMBINE_ALPHA : GL_COMBINE_RGB;
  const GLenum sources[4] = {alpha ? GLenum(GL_SOURCE0_ALPHA) : GLenum(GL_SOURCE0_RGB),
                             alpha ? GLenum(GL_SOURCE1_ALPHA) : GLenum(GL_SOURCE1_RGB),
                             alpha ? GLenum(GL_SOURCE2_ALPHA) : GLenum(GL_SOURCE2_RGB),
                             alpha ? GLenum(GL_SOURCE3_ALPHA_NV) : GLenum(GL_SOURCE3_RGB_NV)};
  const GLenum operands[4] = {alpha ? GLenum(GL_OPERAND0_ALPHA) : GLenum(GL_OPERAND0_RGB),
                              alpha ? GLenum(GL_OPERAND1_ALPHA) : GLenum(GL_OPERAND1_RGB),
                              alpha ? GLenum(GL_OPERAND2_ALPHA) : GLenum(GL_OPERAND2_RGB),
                              alpha ? GLenum(GL_OPERAND3_ALPHA_NV) : GLenum(GL_OPERAND3_RGB_NV)};
  const bool combine4 = w.IsThreeOperand() && w.Kind() != 0 && !GetGraphicsCaps().gl.hasTextureEnvCombine3ATI;
  if (!alpha)
    SetEnv(GL_TEXTURE_ENV_MODE, GLint(combine4 ? GL_COMBINE4_NV : GL_COMBINE));
  uint32_t args[3] = {w.arg0, w.arg1, w.Arg2()};
  int32_t argCount = 2;
  GLenum function = 0;
  if (!w.IsThreeOperand())
    function = w.op < std::size(kCombinerOpGL) ? kCombinerOpGL[w.op] : GL_REPLACE;
  else if (!combine4)
  {
    function = kThreeOperandGL[w.Kind()];
    argCount = 3;
  }
  else
  {
    // a0 * a2 + a1: the NV form multiplies sources 0 and 1 and adds 2 times 3.
    function = w.Kind() == 2 ? GL_ADD_SIGNED : GL_ADD;
    args[1] = w.Arg2();
    args[2] = w.arg1;
    argCount = 3;
  }
  SetEnv(combine, GLint(function));
  for (int32_t i = 0; i < argCount; ++i)
  {
    SetEnv(sources[i], SourceGL(args[i]));
    SetEnv(operands[i], OperandGL(args[i], alpha));
  }
  if (combine4)
  {
    SetEnv(sources[3], GL_ZERO);
    SetEnv(operands[3], GLint(alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR));
  }
  // Only 1, 2 and 4 are scales; the word comes from a shader asset.
  const GLint scale = w.scale == 2 || w.scale == 4 ? GLint(w.scale) : 1;
  SetEnv(alpha ? GL_ALPHA_SCALE : GL_RGB_SCALE, scale);
}
}

int32_t GfxDeviceGL::TextureUnitCount()
{
  return std::clamp(GetGraphicsCaps().maxTexUnits, 1, int32_t(kMaxTextureUnits));
}

void GfxDeviceGL::SelectTextureUnit(int32_t unit)
{
  if (unit == m_ActiveUnit || GetGraphicsCaps().maxTexUnits <= 1 || gGLExt.glActiveTextureARB == nullptr)
    return;
  gGLExt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
  m_ActiveUnit = unit;
}

bool GfxDeviceGL::IsCombineModeSupported(uint32_t combiner)
{
  const CombinerWord w(combiner);
  if (!w.IsThreeOperand())
  {
    if (w.op >= std::size(kCombinerOpGL))
      return false;
    return (w.op != 6 && w.op != 7) || GetGraphicsCaps().gl.hasDot3;
  }
  const bool combine3 = GetGraphicsCaps().gl.hasTextureEnvCombine3ATI;
  switch (w.Kind())
  {
  case 0: return true;
  case 1:
  case 2: return combine3 || GetGraphicsCaps().gl.hasTextureEnvCombine4NV;
  default: return combine3;
  }
}

TextureCombiners* GfxDeviceGL::CreateTextureCombiners(int32_t count, const GlazeKit::TextureStage* stages,
                                                      const GlazeKit::PropertySheet* props, bool, bool)
{
  if (count < 0 || count > GetGraphicsCaps().maxTexUnits || (count > 0 && stages == nullptr))
    return nullptr;
  for (int32_t i = 0; i < count; ++i)
  {
    if (!IsCombineModeSupported(stages[i].colorCombiner))
      return nullptr;
    if (props == nullptr)
      continue;
    int32_t dimension = -1, texGen = -1;
    stages[i].texture.GetTexEnvInfo(dimension, texGen, props);
    if (!IsTextureDimensionSupported(dimension, texGen))
      return nullptr;
  }
  TextureCombinersGL* combiners = BRIMO_NEW(TextureCombinersGL, kMemRenderer)();
  combiners->count = count;
  combiners->stages.assign(stages, stages + count);
  return reinterpret_cast<TextureCombiners*>(combiners);
}

void GfxDeviceGL::DeleteTextureCombiners(TextureCombiners*& combiners)
{
  TextureCombinersGL* own = reinterpret_cast<TextureCombinersGL*>(combiners);
  BRIMO_DELETE(own, kMemRenderer);
  combiners = nullptr;
}

void GfxDeviceGL::SetTextureCombiners(TextureCombiners* handle, const GlazeKit::PropertySheet* props)
{
  if (handle == nullptr)
    return;
  const TextureCombinersGL& combiners = *reinterpret_cast<const TextureCombinersGL*>(handle);
  const int32_t count = std::min(combiners.count, GetGraphicsCaps().maxTexUnits);
  ScratchBuffer records(sizeof(GlazeKit::TexEnvData) * size_t(std::max(count, 0)), 0);
  ScratchBuffer colors(sizeof(Vector4f) * size_t(std::max(count, 0)), 0);
  for (int32_t i = 0; i < count; ++i)
  {
    const GlazeKit::TextureStage& stage = combiners.stages[size_t(i)];
    GlazeKit::TexEnvData data;
    if (GlazeKit::TexEnv* texEnv = stage.texture.GetTexEnv(props))
      texEnv->PrepareData(stage.texture.textureName, props, data);
    std::memcpy(records.Get() + i * sizeof(data), &data, sizeof(data));
    const Vector4f color = stage.constantColor.Resolve(props);
    std::memcpy(colors.Get() + i * sizeof(color), &color, sizeof(color));
  }
  SetTextureCombinersResolved(handle, reinterpret_cast<const GlazeKit::TexEnvData*>(records.Get()),
                              reinterpret_cast<const Vector4f*>(colors.Get()));
}

void GfxDeviceGL::SetTextureCombinersResolved(TextureCombiners* handle, const GlazeKit::TexEnvData* texEnvs,
                                              const Vector4f* colors)
{
  const TextureCombinersGL* combiners = reinterpret_cast<const TextureCombinersGL*>(handle);
  const int32_t stageCount = combiners != nullptr && texEnvs != nullptr && colors != nullptr ? combiners->count : 0;
  const int32_t units = TextureUnitCount();
  for (int32_t unit = 0; unit < units; ++unit)
  {
    if (unit >= stageCount)
    {
      DisableTextureUnit(unit);
      continue;
    }
    ApplyTexEnvData(unit, texEnvs[unit]);
    SelectTextureUnit(unit);
    gGL.glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colors[unit].GetPtr());
    const GlazeKit::TextureStage& stage = combiners->stages[size_t(unit)];
    ApplyCombinerWords(unit, stage.colorCombiner, stage.alphaCombiner);
  }
  if (units > 1)
    SelectTextureUnit(0);
}

void GfxDeviceGL::ApplyCombinerWords(int32_t unit, uint32_t color, uint32_t alpha)
{
  TextureUnitState& state = m_Units[unit];
  bool colorSent = false;
  if (int64_t(color) != state.colorCombiner)
  {
    SendCombinerWord(color, false);
    state.colorCombiner = color;
    colorSent = true;
  }
  // A dot3 colour result fills alpha too: its alpha word is only noted.
  const uint32_t op = (color >> 8) & 7;
  if (colorSent && (op == 6 || op == 7))
  {
    state.alphaCombiner = alpha;
    return;
  }
  if (int64_t(alpha) != state.alphaCombiner)
  {
    SendCombinerWord(alpha, true);
    state.alphaCombiner = alpha;
  }
}

void GfxDeviceGL::SetTexture(int32_t unit, TextureID texture, TextureDimension dim)
{
  if (unit < 0 || unit >= kMaxTextureUnits || !IsValidUnitDimension(dim))
    return;
  TextureUnitState& state = m_Units[unit];
  SelectTextureUnit(unit);
  if (IsShaderActive(2))
    state.target = -1;  // programs sample without enables
  else if (state.target != dim)
  {
    if (state.target == -1)
    {
      for (int32_t other = kTexDim1D; other <= kTexDimCUBE; ++other)
        if (other != dim && HasTextureTarget(other))
          gGL.glDisable(kTexDimGL[other]);
    }
    else if (state.target != 0)
      gGL.glDisable(kTexDimGL[state.target]);
    gGL.glEnable(kTexDimGL[dim]);
    state.target = dim;
  }
  if (texture.m_ID != state.texture)
  {
    gGL.glBindTexture(kTexDimGL[dim], GLuint(texture.m_ID));
    state.texture = texture.m_ID;
  }
}

void GfxDeviceGL::DisableTextureUnit(int32_t unit)
{
  if (unit < 0 || unit >= kMaxTextureUnits)
    return;
  TextureUnitState& state = m_Units[unit];
  if (state.target == 0)
    return;
  if (IsShaderActive(2))
  {
    state.target = -1;
    return;
  }
  SelectTextureUnit(unit);
  if (state.target == -1)
  {
    for (int32_t dim = kTexDim1D; dim <= kTexDimCUBE; ++dim)
      if (HasTextureTarget(dim))
        gGL.glDisable(kTexDimGL[dim]);
  }
  else
    gGL.glDisable(kTexDimGL[state.target]);
  state.target = 0;
}

void GfxDeviceGL::SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap,
                                   int32_t anisoLevel, bool hasMipMap, int32_t)
{
  if (!IsValidUnitDimension(dim))
    return;
  SetTexture(0, texture, dim);
  const GLenum target = kTexDimGL[dim];
  if (GetGraphicsCaps().hasAnisoFilter && dim != kTexDim3D)
    gGL.glTexParameterf(target, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        float(std::clamp(anisoLevel, 1, std::max(GetGraphicsCaps().maxAnisoLevel, 1))));
  const GLint wrapGL = wrap == 0 ? GL_REPEAT : GetGraphicsCaps().hasClampTextureAddress ? GL_CLAMP_TO_EDGE : GL_CLAMP;
  gGL.glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapGL);
  gGL.glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapGL);
  if (dim == kTexDim3D || dim == kTexDimCUBE)
    gGL.glTexParameteri(target, GL_TEXTURE_WRAP_R, wrapGL);
  filter = std::clamp(filter, 0, 2);
  if (!hasMipMap && filter == 2)
    filter = 1;
  const GLint mag = filter == 0 ? GL_NEAREST : GL_LINEAR;
  gGL.glTexParameteri(target, GL_TEXTURE_MAG_FILTER, mag);
  gGL.glTexParameteri(target, GL_TEXTURE_MIN_FILTER, hasMipMap ? GLint(kMipFilterGL[filter]) : mag);
}

void GfxDeviceGL::SetTextureBias(int32_t unit, float bias)
{
  if (unit < 0 || unit >= kMaxTextureUnits)
    return;
  TextureUnitState& state = m_Units[unit];
  if (bias != state.bias && GetGraphicsCaps().hasMipLevelBias)
  {
    SelectTextureUnit(unit);
    gGL.glTexEnvf(GL_TEXTURE_FILTER_CONTROL_EXT, GL_TEXTURE_LOD_BIAS_EXT, bias);
  }
  state.bias = bias;
}

void GfxDeviceGL::SetTextureTransform(int32_t unit, TextureDimension, TexGenMode texGen, bool, const float matrix[16])
{
  // Texture matrices and generation exist on the fixed-function units only.
  if (unit < 0 || unit >= TextureUnitCount() || matrix == nullptr)
    return;
  SelectTextureUnit(unit);
  gGL.glMatrixMode(GL_TEXTURE);
  gGL.glLoadMatrixf(matrix);
  gGL.glMatrixMode(GL_MODELVIEW);
  int32_t mode = IsShaderActive(1) ? 0 : int32_t(texGen);
  if (mode < 0 || mode >= int32_t(std::size(kTexGenModeGL)))
    mode = 0;
  TextureUnitState& state = m_Units[unit];
  if (mode == state.texGen)
    return;
  state.texGen = mode;
  const GLenum coords[3] = {GL_S, GL_T, GL_R};
  const GLenum enables[3] = {GL_TEXTURE_GEN_S, GL_TEXTURE_GEN_T, GL_TEXTURE_GEN_R};
  if (mode == 0)
  {
    for (GLenum cap : enables)
      gGL.glDisable(cap);
    return;
  }
  // Sphere maps generate S and T only.
  const int32_t used = mode == kTexGenSphereMap ? 2 : 3;
  for (int32_t i = 0; i < used; ++i)
    gGL.glTexGeni(coords[i], GL_TEXTURE_GEN_MODE, GLint(kTexGenModeGL[mode]));
  if (mode == kTexGenObject)
  {
    const float rPlane[4] = {0, 0, 1, 0};
    gGL.glTexGenfv(GL_R, GL_OBJECT_PLANE, rPlane);
  }
  for (int32_t i = 0; i < 3; ++i)
    SetCap(enables[i], i < used);
}

void GfxDeviceGL::SetMaterialPropertyBlock(const MaterialPropertyBlock& block)
{
  const dynamic_array<MaterialPropertyBlock::Property>& properties = block.GetProperties();
  const dynamic_array<float>& values = block.GetValues();
  m_BlockProperties.assign(properties.begin(), properties.end());
  m_BlockValues.assign(values.begin(), values.end());
}

int32_t GfxDeviceGL::CurrentFogMode() const
{
  return std::max<int32_t>(m_FogParams.mode, 0);
}

void GfxDeviceGL::SetGpuPrograms(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                 const GlazeKit::PropertySheet* props)
{
  const int32_t fogMode = CurrentFogMode();
  GlazeKit::SubProgram* const stages[2] = {vertex, fragment};
  // Each stage's values are resolved into one temporary buffer.
  size_t sizes[2] = {0, 0};
  for (int32_t i = 0; i < 2; ++i)
  {
    if (stages[i] == nullptr)
      continue;
    if (stages[i]->GetParams(fogMode).GetStatus() == GpuProgramParameters::kStatusNew)
      PrepareProgramFogVariant(stages[i], fogMode);
    sizes[i] = size_t(DrawnParams(*stages[i], fogMode).GetValuesSize());
  }
  ScratchBuffer vertexValues(sizes[0], 3), fragmentValues(sizes[1], 3);
  uint8_t* const buffers[2] = {vertexValues.Get(), fragmentValues.Get()};
  for (int32_t i = 0; i < 2; ++i)
    if (stages[i] != nullptr)
      DrawnParams(*stages[i], fogMode).PrepareValues(props, buffers[i], buffers[i], nullptr, nullptr);
  SetGpuProgramsResolved(vertex, fragment, vertex != nullptr ? buffers[0] : nullptr,
                         fragment != nullptr ? buffers[1] : nullptr);
}

void GfxDeviceGL::UnbindProgramKind(int32_t stage, int32_t kind)
{
  if (kind == kShaderThirdKind)
  {
    if (gGLExt.glUseProgramObjectARB != nullptr)
      gGLExt.glUseProgramObjectARB(0);
  }
  else if (kind == kShaderVertex || kind == kShaderFragment)
    gGL.glDisable(ArbProgramTarget(kind, false));
  else if (stage == 1 ? GetGraphicsCaps().hasVertexPrograms : GetGraphicsCaps().hasFragmentPrograms)
    gGL.glDisable(ArbProgramTarget(stage, true));
}

void GfxDeviceGL::BindProgramStage(int32_t stage, GlazeKit::SubProgram* subProgram, int32_t fogMode)
{
  ProgramStage& cached = m_ProgramStages[stage];
  GpuProgram* program = subProgram != nullptr ? subProgram->GetGpuProgram() : nullptr;
  const int64_t name = program != nullptr ? FogVariantName(program, fogMode) : kProgramNone;
  if (name != kProgramNone)
  {
    const int32_t kind = program->GetType();
    const bool newKind = kind != cached.kind;
    if (newKind)
      UnbindProgramKind(stage, cached.kind);
    if (newKind || name != cached.program)
    {
      if (kind == kShaderThirdKind)
        gGLExt.glUseProgramObjectARB(GLhandleARB(name));
      else
      {
        const GLenum target = ArbProgramTarget(kind, false);
        if (newKind)
          gGL.glEnable(target);
        gGLExt.glBindProgramARB(target, GLuint(name));
      }
    }
    cached.kind = kind;
    cached.program = name;
  }
  else if (cached.program != kProgramNone)
  {
    if (cached.program == kProgramUnset)
    {
      if (GetGraphicsCaps().gl.hasGLSL && gGLExt.glUseProgramObjectARB != nullptr)
        gGLExt.glUseProgramObjectARB(0);
      UnbindProgramKind(stage, -1);
    }
    else
      UnbindProgramKind(stage, cached.kind);
    cached.kind = -1;
    cached.program = kProgramNone;
  }
  cached.subProgram = name != kProgramNone ? subProgram : nullptr;
}

void GfxDeviceGL::SetGpuProgramsResolved(GlazeKit::SubProgram* vertex, GlazeKit::SubProgram* fragment,
                                         const uint8_t* vertexValues, const uint8_t* fragmentValues)
{
  const int32_t fogMode = CurrentFogMode();
  GpuProgram* vertexProgram = vertex != nullptr ? vertex->GetGpuProgram() : nullptr;
  // A GLSL program holds both stages in stage 1.
  const bool glsl = vertexProgram != nullptr && vertexProgram->GetType() == kShaderThirdKind;
  BindProgramStage(1, vertex, fogMode);
  if (!glsl)
    BindProgramStage(2, fragment, fogMode);
  GlazeKit::SubProgram* const stages[2] = {m_ProgramStages[1].subProgram, glsl ? nullptr : m_ProgramStages[2].subProgram};
  const uint8_t* const values[2] = {vertexValues, fragmentValues};
  for (int32_t i = 0; i < 2; ++i)
  {
    m_StageParams[i] = &m_EmptyParams;
    if (stages[i] == nullptr)
      continue;
    GpuProgramParameters& params = DrawnParams(*stages[i], fogMode);
    stages[i]->GetGpuProgram()->ApplyGpuProgram(params, values[i]);
    m_StageParams[i] = &params;
  }
  for (int32_t i = 0; i < 2; ++i)
    SetBuiltinMatrixParams(i, m_StageParams[i] != &m_EmptyParams ? m_StageParams[i]->GetBuiltinParams() : nullptr);
}

void GfxDeviceGL::PrepareProgramFogVariant(GlazeKit::SubProgram* subProgram, int32_t fogMode)
{
  if (subProgram != nullptr && subProgram->GetGpuProgram() != nullptr)
    FogVariantName(subProgram->GetGpuProgram(), fogMode);
}

bool GfxDeviceGL::IsShaderActive(int32_t type) const
{
  return (type == 1 || type == 2) && m_ProgramStages[type].kind != -1;
}

void GfxDeviceGL::ForgetGpuProgramStage(int32_t stage)
{
  if (stage == 1 || stage == 2)
    m_ProgramStages[stage] = ProgramStage();
}

void GfxDeviceGL::DestroySubProgram(GlazeKit::SubProgram* subProgram)
{
  if (subProgram == nullptr)
    return;
  GpuProgram* program = subProgram->GetGpuProgram();
  const ArbGpuProgram* arb = dynamic_cast<const ArbGpuProgram*>(program);
  const GlslGpuProgram* glsl = dynamic_cast<const GlslGpuProgram*>(program);
  for (int32_t stage = 1; stage <= 2; ++stage)
  {
    if (glsl != nullptr && stage == 2)
      break;
    ProgramStage& cached = m_ProgramStages[stage];
    bool bound = cached.subProgram == subProgram;
    for (int32_t mode = 0; mode < kGLFogModeCount && !bound; ++mode)
    {
      const uint32_t name = arb != nullptr ? arb->GetProgramName(mode) : glsl != nullptr ? glsl->GetProgramName(mode) : 0;
      bound = name != 0 && cached.program == int64_t(name);
    }
    if (bound)
      cached = ProgramStage();
  }
  for (GpuProgramParameters*& params : m_StageParams)
    for (int32_t mode = 0; mode < kGLFogModeCount; ++mode)
      if (params == &subProgram->GetParams(mode))
        params = &m_EmptyParams;
  delete subProgram;
}

void GfxDeviceGL::SetProgramVector(int32_t stage, int32_t index, int32_t components, const float value[4])
{
  const int32_t kind = m_ProgramStages[stage].kind;
  if (kind == kShaderThirdKind)
    SetGLSLVector(index, components, value);
  else if (kind == kShaderVertex || kind == kShaderFragment)
    gGLExt.glProgramLocalParameter4fvARB(ArbProgramTarget(kind, false), GLuint(index), value);
}

void GfxDeviceGL::SetProgramMatrix(int32_t stage, int32_t index, const float matrix[16])
{
  const int32_t kind = m_ProgramStages[stage].kind;
  if (kind == kShaderThirdKind)
    gGLExt.glUniformMatrix4fvARB(index, 1, GL_FALSE, matrix);
  else if (kind == kShaderVertex || kind == kShaderFragment)
    SetARBMatrix(ArbProgramTarget(kind, false), index, matrix);
}

void GfxDeviceGL::WriteBuiltinVector(const char* name, int32_t index, const float value[4])
{
  char full[40];
  std::snprintf(full, sizeof(full), "%s%d", name, index);
  int32_t param = -1;
  if (FindBuiltinVectorParam(full, &param))
    m_BuiltinParamValues.SetVectorParam(param, Vector4f(value[0], value[1], value[2], value[3]));
}

void GfxDeviceGL::DisableLights(int32_t startLight)
{
  const float zero[4] = {0, 0, 0, 0};
  const int32_t count = std::min(GetGraphicsCaps().maxLights, 8);
  for (int32_t i = std::max(startLight, 0); i < count; ++i)
  {
    if (m_Cache.lightEnabled[i] == 0)
      continue;
    gGL.glLightfv(GL_LIGHT0 + i, GL_DIFFUSE, zero);
    gGL.glDisable(GL_LIGHT0 + i);
    m_Cache.lightEnabled[i] = 0;
  }
  for (int32_t i = std::max(startLight, 0); i <= 3; ++i)
    WriteBuiltinVector("brimo_LightColor", i, zero);
}

void GfxDeviceGL::SetLight(int32_t light, const GfxVertexLight& data)
{
  if (light < 0 || light >= std::min(GetGraphicsCaps().maxLights, 8))
    return;
  const GLenum id = GL_LIGHT0 + light;
  if (m_Cache.lightEnabled[light] != 1)
  {
    gGL.glEnable(id);
    m_Cache.lightEnabled[light] = 1;
  }
  const bool directional = data.position.w == 0.0f;
  float position[4] = {data.position.x, data.position.y, data.position.z, data.position.w};
  if (directional)
  {
    position[0] = -position[0];
    position[1] = -position[1];
    position[2] = -position[2];
  }
  gGL.glLightfv(id, GL_POSITION, position);
  if (data.spotAngle != -1.0f)
  {
    const float direction[4] = {data.spotDirection.x, data.spotDirection.y, data.spotDirection.z, data.spotDirection.w};
    gGL.glLightfv(id, GL_SPOT_DIRECTION, direction);
  }
  const float color[4] = {data.color.x, data.color.y, data.color.z, data.color.w};
  const float zero[4] = {0, 0, 0, 0};
  gGL.glLightfv(id, GL_DIFFUSE, color);
  gGL.glLightfv(id, GL_SPECULAR, color);
  gGL.glLightfv(id, GL_AMBIENT, zero);
  if (data.quadAtten != m_Cache.lightQuadAtten[light])
  {
    gGL.glLightf(id, GL_CONSTANT_ATTENUATION, 1.0f);
    gGL.glLightf(id, GL_QUADRATIC_ATTENUATION, data.quadAtten);
    m_Cache.lightQuadAtten[light] = data.quadAtten;
  }
  if (data.spotAngle != m_Cache.lightSpotAngle[light])
  {
    if (data.spotAngle == -1.0f)
      gGL.glLightf(id, GL_SPOT_CUTOFF, 180.0f);
    else
    {
      gGL.glLightf(id, GL_SPOT_CUTOFF, data.spotAngle * 0.5f);
      gGL.glLightf(id, GL_SPOT_EXPONENT, 18.0f - data.spotAngle * 0.1f);
    }
    m_Cache.lightSpotAngle[light] = data.spotAngle;
  }
  if (light > 3)
    return;
  WriteBuiltinVector("brimo_LightColor", light, color);
  // View space: the view matrix is column-major.
  const float* v = m_ViewMatrix;
  const float w = directional ? 0.0f : 1.0f;
  float viewPos[4] = {0, 0, 0, w};
  for (int32_t row = 0; row < 3; ++row)
    viewPos[row] = v[row] * position[0] + v[4 + row] * position[1] + v[8 + row] * position[2] + v[12 + row] * w;
  WriteBuiltinVector("brimo_LightPosition", light, viewPos);
  const float atten[4] = {1.0f, 0.0f, data.quadAtten, 0.0f};
  WriteBuiltinVector("brimo_LightAtten", light, atten);
}

void GfxDeviceGL::SetAmbient(const float ambient[4])
{
  if (SameColor(ambient, m_Cache.sceneAmbient))
    return;
  gGL.glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
  std::memcpy(m_Cache.sceneAmbient, ambient, sizeof(m_Cache.sceneAmbient));
}

void GfxDeviceGL::EnableFog(const GfxFogParams& fog)
{
  // Programs read the mode and values from here for their fog variants.
  m_FogParams = fog;
  if (fog.mode != m_Cache.fogMode)
  {
    gGL.glFogi(GL_FOG_MODE, static_cast<GLint>(Lookup(kFogModeGL, fog.mode)));
    gGL.glEnable(GL_FOG);
    m_Cache.fogMode = fog.mode;
  }
  if (fog.start != m_Cache.fogStart)
  {
    gGL.glFogf(GL_FOG_START, fog.start);
    m_Cache.fogStart = fog.start;
  }
  if (fog.end != m_Cache.fogEnd)
  {
    gGL.glFogf(GL_FOG_END, fog.end);
    m_Cache.fogEnd = fog.end;
  }
  if (fog.density != m_Cache.fogDensity)
  {
    gGL.glFogf(GL_FOG_DENSITY, fog.density);
    m_Cache.fogDensity = fog.density;
  }
  if (!SameColor(fog.color, m_Cache.fogColor))
  {
    gGL.glFogfv(GL_FOG_COLOR, fog.color);
    std::memcpy(m_Cache.fogColor, fog.color, sizeof(m_Cache.fogColor));
  }
}

void GfxDeviceGL::DisableFog()
{
  m_FogParams.mode = kFogDisabled;
  if (m_Cache.fogMode == kFogDisabled)
    return;
  gGL.glFogf(GL_FOG_DENSITY, 0.0f);
  gGL.glDisable(GL_FOG);
  m_Cache.fogDensity = 0.0f;
  m_Cache.fogMode = kFogDisabled;
}

VBO* GfxDeviceGL::CreateVBO()
{
  GL_OPERATION_NOT_AVAILABLE("CreateVBO");
  // Callers hold on to the buffer they get, so they get one that keeps its
  // data and draws nothing.
  VBO* vbo = CreateNullVBO();
  AddVBOToList(vbo);
  return vbo;
}

DynamicVBO& GfxDeviceGL::GetDynamicVBO()
{
  if (m_DynamicVBO == nullptr)
  {
    GL_OPERATION_NOT_AVAILABLE("GetDynamicVBO");
    m_DynamicVBO = CreateNullDynamicVBO();
  }
  return *m_DynamicVBO;
}

RenderSurfaceHandle GfxDeviceGL::CreateRenderColorSurface(TextureID, int32_t, int32_t, int32_t, uint32_t)
{
  GL_OPERATION_NOT_AVAILABLE("CreateRenderColorSurface");
  return nullptr;
}

RenderSurfaceHandle GfxDeviceGL::CreateRenderDepthSurface(TextureID, int32_t, int32_t, int32_t, uint32_t)
{
  GL_OPERATION_NOT_AVAILABLE("CreateRenderDepthSurface");
  return nullptr;
}

void GfxDeviceGL::DestroyRenderSurface(RenderSurfaceHandle& surface)
{
  surface = nullptr;
}

bool GfxDeviceGL::SetRenderTargets(int32_t, RenderSurfaceHandle*, RenderSurfaceHandle, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("SetRenderTargets");
  return false;
}

RenderSurfaceHandle GfxDeviceGL::GetActiveRenderColorSurface(int32_t)
{
  return nullptr;
}

RenderSurfaceHandle GfxDeviceGL::GetActiveRenderDepthSurface()
{
  return nullptr;
}

void GfxDeviceGL::UploadTexture2D(TextureID, TextureDimension, const uint8_t*, int32_t, int32_t, int32_t, int32_t,
                                  int32_t, uint32_t, int32_t, int32_t, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("UploadTexture2D");
}

void GfxDeviceGL::UploadTextureSubData2D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                                         int32_t, int32_t, int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("UploadTextureSubData2D");
}

void GfxDeviceGL::UploadTextureCube(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t,
                                    int32_t)
{
  GL_OPERATION_NOT_AVAILABLE("UploadTextureCube");
}

void GfxDeviceGL::UploadTexture3D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                  uint32_t)
{
  GL_OPERATION_NOT_AVAILABLE("UploadTexture3D");
}

void GfxDeviceGL::DeleteTexture(TextureID)
{
  GL_OPERATION_NOT_AVAILABLE("DeleteTexture");
}

void GfxDeviceGL::PresentFrame()
{
  PresentContext(GetMainGraphicsContext());
}

void GfxDeviceGL::FinishRendering()
{
  gGL.glFinish();
}

void GfxDeviceGL::ImmediateVertex(float x, float y, float z)
{
  gGL.glVertex3f(x, y, z);
  ++m_ImmediateVertices;
}

void GfxDeviceGL::ImmediateNormal(float x, float y, float z)
{
  gGL.glNormal3f(x, y, z);
}

void GfxDeviceGL::ImmediateColor(float r, float g, float b, float a)
{
  gGL.glColor4f(r, g, b, a);
}

void GfxDeviceGL::ImmediateTexCoordAll(float x, float y, float z)
{
  if (!GetGraphicsCaps().hasMultiTexture || gGLExt.glMultiTexCoord3fARB == nullptr)
  {
    gGL.glTexCoord3f(x, y, z);
    return;
  }
  // Units with texture generation make their own coordinates.
  for (int32_t unit = std::min(GetGraphicsCaps().maxTexCoords, int32_t(kMaxTextureUnits)) - 1; unit >= 0; --unit)
    if (m_Units[unit].texGen <= 0)
      gGLExt.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, x, y, z);
}

void GfxDeviceGL::ImmediateTexCoord(int32_t unit, float x, float y, float z)
{
  if (GetGraphicsCaps().hasMultiTexture && gGLExt.glMultiTexCoord3fARB != nullptr && unit >= 0 &&
      unit < GetGraphicsCaps().maxTexCoords)
    gGLExt.glMultiTexCoord3fARB(GL_TEXTURE0_ARB + unit, x, y, z);
}

void GfxDeviceGL::ImmediateBegin(GfxPrimitiveType type)
{
  UnbindGLBufferTargets();
  ApplyGLClientArrays(0);
  BeforeDrawCall(true);
  m_ImmediateVertices = 0;
  m_ImmediatePrimitive = type;
  gGL.glBegin(Lookup(kPrimitiveGL, type));
}

void GfxDeviceGL::ImmediateEnd()
{
  gGL.glEnd();
  const int32_t n = m_ImmediateVertices;
  int32_t primitives = 0;
  switch (m_ImmediatePrimitive)
  {
    case kPrimitiveTriangles: primitives = n / 3; break;
    // Fewer than two vertices make no strip, not a negative count.
    case kPrimitiveTriangleStripDeprecated: primitives = std::max(n - 2, 0); break;
    case kPrimitiveQuads: primitives = n / 4 * 2; break;
    case kPrimitiveLines: primitives = n / 2; break;
    default: primitives = n / 3; break;
  }
  m_ImmediatePrimitives = primitives;
  m_Stats.AddDrawCall(primitives, n);
}

bool GfxDeviceGL::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
  if (rgba32 == nullptr || width <= 0 || height <= 0)
    return false;
  // The caller's buffer holds width x height pixels; a corner below the
  // target is clipped here, into the matching place of the buffer, and the
  // driver writes nothing for pixels past the target's far edges.
  int32_t x = left, y = bottom, w = width, h = height, destX = 0, destY = 0;
  if (!ClipRect(x, y, w, h, destX, destY, INT32_MAX, INT32_MAX))
    return true;
  gGL.glPixelStorei(GL_PACK_ROW_LENGTH, width);
  gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gGL.glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE,
                   rgba32 + (static_cast<size_t>(destY) * width + destX) * 4);
  gGL.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return true;
}

bool GfxDeviceGL::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                                int32_t destX, int32_t destY)
{
  GLenum format = 0, type = GL_UNSIGNED_BYTE;
  int32_t bytesPerPixel = 0;
  switch (image.GetFormat())
  {
    case kTexFormatAlpha8: format = GL_ALPHA; bytesPerPixel = 1; break;
    case kTexFormatRGB24: format = GL_RGB; bytesPerPixel = 3; break;
    case kTexFormatARGB32: format = GL_BGRA; type = GL_UNSIGNED_INT_8_8_8_8; bytesPerPixel = 4; break;
    default: return false;
  }
  if (image.GetImageData() == nullptr || image.GetRowBytes() < image.GetWidth() * bytesPerPixel)
    return false;
  // Clipped to the image here; the driver clips the read to the target.
  int32_t x = left, y = bottom, w = width, h = height;
  if (!ClipRect(x, y, w, h, destX, destY, INT32_MAX, INT32_MAX))
    return true;
  w = std::min<int64_t>(w, static_cast<int64_t>(image.GetWidth()) - destX);
  h = std::min<int64_t>(h, static_cast<int64_t>(image.GetHeight()) - destY);
  if (w <= 0 || h <= 0)
    return true;
  gGL.glPixelStorei(GL_PACK_ROW_LENGTH, image.GetRowBytes() / bytesPerPixel);
  gGL.glPixelStorei(GL_PACK_ALIGNMENT, 1);
  gGL.glReadPixels(x, y, w, h, format, type,
                   image.GetImageData() + static_cast<size_t>(destY) * image.GetRowBytes() +
                     static_cast<size_t>(destX) * bytesPerPixel);
  gGL.glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  return true;
}

void GfxDeviceGL::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int32_t x, int32_t y,
                                        int32_t width, int32_t height)
{
  // Render surfaces come with the render-texture part; until then there is
  // no surface texture to copy into.
  if (color == nullptr)
    return;
  GL_OPERATION_NOT_AVAILABLE("GrabIntoRenderTexture");
  (void)x, (void)y, (void)width, (void)height;
}

void GfxDeviceGL::BeforeDrawCall(bool)
{
  for (int32_t i = 0; i < 2; ++i)
  {
    const int32_t stage = i + 1;
    if (m_ProgramStages[stage].kind == -1)
      continue;
    const BuiltinMatrixParamSlots& slots = m_StageParams[i]->GetBuiltinParams();
    if (slots[kShaderMatObject2World].gpuIndex >= 0)
      SetProgramMatrix(stage, slots[kShaderMatObject2World].gpuIndex, m_WorldMatrix);
    if (slots[kShaderMatWorld2Object].gpuIndex >= 0)
    {
      Matrix4x4f world(m_WorldMatrix);
      // With rescaled normals the world matrix carries a uniform scale the
      // inverse must not undo.
      const Vector4f* scale = m_BuiltinParamValues.GetVectorParam(kShaderVecScale);
      if (m_Cache.normalization == kUniformScaleTransform && GetGraphicsCaps().gl.hasRescaleNormal && scale != nullptr)
        for (int32_t column = 0; column < 3; ++column)
          for (int32_t row = 0; row < 3; ++row)
            world.Get(row, column) *= scale->w;
      Matrix4x4f inverse;
      InvertMatrix3D(world, inverse);
      SetProgramMatrix(stage, slots[kShaderMatWorld2Object].gpuIndex, inverse.GetPtr());
    }
  }
  for (const MaterialPropertyBlock::Property& property : m_BlockProperties)
  {
    const size_t count = size_t(property.rows) * property.cols;
    if (property.offset < 0 || size_t(property.offset) + count > m_BlockValues.size())
      continue;
    const float* data = m_BlockValues.data() + property.offset;
    const FastPropertyName name(property.nameIndex);
    for (int32_t i = 0; i < 2; ++i)
    {
      if (m_ProgramStages[i + 1].kind == -1)
        continue;
      if (property.rows == 1)
      {
        const GpuProgramParameters::ValueParameter* param = m_StageParams[i]->FindVectorParam(name);
        if (param == nullptr)
          continue;
        float value[4] = {data[0], 0.0f, 0.0f, 0.0f};
        if (property.cols == 4)
          std::memcpy(value, data, sizeof(value));
        SetProgramVector(i + 1, param->index, param->colCount, value);
      }
      else
      {
        const GpuProgramParameters::ValueParameter* param = m_StageParams[i]->FindMatrixParam(name);
        if (param == nullptr)
          continue;
        float matrix[16] = {};
        std::memcpy(matrix, data, std::min<size_t>(count, 16) * sizeof(float));
        SetProgramMatrix(i + 1, param->index, matrix);
      }
    }
  }
  m_BlockProperties.clear();
  m_BlockValues.clear();
}

void GfxDeviceGL::SetActiveContext(void* context)
{
  MakeContextCurrent(static_cast<GraphicsContextHandle>(context), 3);
}

void GfxDeviceGL::MakeMainContextCurrent()
{
  ActivateGraphicsContext(GetMainGraphicsContext(), true);
}

GfxDeviceGL* GetRealGfxDeviceGL()
{
  if (!IsGfxDevice())
    return nullptr;
  return dynamic_cast<GfxDeviceGL*>(&GetRealGfxDevice());
}

GfxDevice* CreateGfxDeviceGL()
{
  SetMasterWindowClassName(u"WindowGLClassName");
  if (!CreateMasterGraphicsContext())
    return nullptr;
  GraphicsContextHandle master = GetMasterGraphicsContext();
  if (master == nullptr)
    return nullptr;
  SetMainGraphicsContext(master);
  ActivateGraphicsContext(master, true);
  LoadGLExtensionEntryPoints();
  InitGLCapabilities(GetGraphicsCaps());
  if (GetGraphicsCaps().gl.totallyBroken)
  {
    LogPrintf("GL: OpenGL implementation totally broken, disable\n");
    DestroyMasterGraphicsContext();
    return nullptr;
  }
  return BRIMO_NEW(GfxDeviceGL, kMemRenderer)();
}

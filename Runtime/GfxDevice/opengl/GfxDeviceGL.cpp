/*
 * Runs the desktop OpenGL device's start-up and shutdown, context hand-over, and the blend, depth,
 * stencil, raster, viewport, scissor and fog state. CreateGfxDeviceGL first makes a context, loads
 * entry points and reads the capabilities, because the constructor calls InvalidateState, which
 * uses them. The Create...State methods turn a description into a stored record whose address
 * serves as the handle; the matching Set...State methods cast it back and send what differs from
 * m_Cache. That cache must mirror what OpenGL holds, so code that changes such state directly has
 * to update or reset the matching fields, as Clear does.
 */
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include <algorithm>
#include "PlatformDependent/Win/GLContextWin.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLClientArrays.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGLInternal.h"
#include "Runtime/GfxDevice/opengl/GpuProgramsGL.h"
#include "Runtime/Misc/NativePlugins.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"

using namespace GfxDeviceGLDetail;

namespace
{
// A new player window: its context replaces the previous window's, with
// the anti-aliasing of the current quality level.
bool CreateWindowContext(HWND window, int32_t width, int32_t height)
{
  ActivateMasterGraphicsContext();
  DestroyMainGraphicsContext();
  const QualitySettings* quality = GetQualitySettingsPtr();
  // Without quality settings the window gets 0 samples, that is, no anti-aliasing. The sample
  // count actually chosen comes back in chosenSamples and is not used here.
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
  // InvalidateState can return before it reaches its own matrix reset, so the matrices are set
  // here as well. The projection matrix is not touched by InvalidateState at all.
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
  // The creator is unregistered first, so a window made during the teardown does not get a context
  // from a device that is going away.
  SetWindowContextCreator(nullptr);
  RegisterGLGpuProgramMakers(false);
  NotifyPluginsGraphicsDeviceEvent(nullptr, kGfxRendererOpenGL, kPluginDeviceShutdown);
  // Deleted here when its context is current, else with its context below.
  ReleaseContextFramebuffer(gWGL.wglGetCurrentContext());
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
// The tables below are indexed by the engine's enum values through Lookup, so their order must
// follow those enums. For example, blend factor 5 gives GL_SRC_ALPHA and 10 gives
// GL_ONE_MINUS_SRC_ALPHA.
const GLenum kBlendFactorGL[] = {GL_ZERO,          GL_ONE,          GL_DST_COLOR, GL_SRC_COLOR,
                                 GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_COLOR, GL_DST_ALPHA,
                                 GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA_SATURATE, GL_ONE_MINUS_SRC_ALPHA};
const GLenum kBlendOpGL[] = {GL_FUNC_ADD, GL_FUNC_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT, GL_MIN, GL_MAX};
// Entry 0 is "off": a disabled test, and never-passing for stencil.
const GLenum kCompareGL[] = {GL_NEVER, GL_NEVER, GL_LESS, GL_EQUAL, GL_LEQUAL, GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
const GLenum kStencilOpGL[] = {GL_KEEP, GL_ZERO, GL_REPLACE, GL_INCR, GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
const GLenum kFogModeGL[] = {0, GL_LINEAR, GL_EXP, GL_EXP2};
}

// Forgets what was sent and brings OpenGL to a known baseline. The caches go back to their unset
// values, which match no normal request, so the next setters send again. The viewport and scissor
// rectangles, the projection matrix and the two winding flags are kept.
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
  // The program stages were just reset to unset, so programs of both kinds are switched off here
  // to keep a leftover one from staying in effect.
  if (GetGraphicsCaps().gl.hasGLSL && gGLExt.glUseProgramObjectARB != nullptr)
    gGLExt.glUseProgramObjectARB(0);
  if (GetGraphicsCaps().hasVertexPrograms)
    gGL.glDisable(GL_VERTEX_PROGRAM_ARB);
  if (GetGraphicsCaps().hasFragmentPrograms)
    gGL.glDisable(GL_FRAGMENT_PROGRAM_ARB);
  gGL.glHint(GL_FOG_HINT, GL_NICEST);
  gGL.glLightModelf(GL_LIGHT_MODEL_LOCAL_VIEWER, 1.0f);
  // OpenGL transforms an eye plane by the inverse of the modelview matrix in force when the plane
  // is set, so the identity has to be loaded before the loop below. The stored world and view
  // matrices follow it.
  gGL.glLoadIdentity();
  std::memcpy(m_WorldMatrix, kIdentity, sizeof(kIdentity));
  std::memcpy(m_ViewMatrix, kIdentity, sizeof(kIdentity));
  const float rPlane[4] = {0, 0, 1, 0};
  for (int32_t unit = 0; unit < GetGraphicsCaps().maxTexUnits; ++unit)
  {
    // Without this entry point there is no unit to select, and the plane goes to the one current
    // unit.
    if (gGLExt.glActiveTextureARB != nullptr)
      gGLExt.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
    gGL.glTexGenfv(GL_R, GL_EYE_PLANE, rPlane);
  }
  // The loop leaves the last unit selected behind the cache's back; -1 makes the next selection go
  // to OpenGL.
  m_ActiveUnit = -1;
  ApplyFrontFace();
  UnbindGLBufferTargets();
  m_ImmediateVertices = 0;
  m_ImmediatePrimitives = 0;
  gGL.glFogf(GL_FOG_DENSITY, 0.0f);
  gGL.glDisable(GL_FOG);
  // The cache was reset to unset values above, but fog has now really been sent as off, so these
  // two fields record it and a following DisableFog sends nothing.
  m_Cache.fogDensity = 0.0f;
  m_Cache.fogMode = kFogDisabled;
}

// The flag bits are 1 for colour, 2 for depth and 4 for stencil. With flags 7 and a colour surface
// of depth format, the colour part is dropped and only depth and stencil are cleared.
void GfxDeviceGL::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
  GLbitfield bits = 0;
  if ((clearFlags & 1) != 0 && !m_ActiveColorIsDepth)
  {
    // glClear obeys the colour mask, so a mask left by an earlier blend state would keep channels
    // from being cleared.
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
    // glClear also obeys the depth mask, so writes are opened first. Dropping the cached handle
    // keeps SetDepthState from returning early for the same state, and its depthWrite comparison
    // then restores a read-only mask.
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

// Equal descriptions share one record. Nodes of a std::map do not move when others are inserted,
// so the returned address stays valid as long as the entry does. The handle is that address under
// another type and may only be passed to SetBlendState, which casts it back.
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
  // Depth and raster states need no translated values, so the stored record is the description
  // itself and the setter casts the handle back to GfxDepthState.
  auto it = m_DepthStates.try_emplace(state, state).first;
  return reinterpret_cast<const DeviceDepthState*>(&it->second);
}

const DeviceStencilState* GfxDeviceGL::CreateStencilState(const GfxStencilState& state)
{
  auto [it, inserted] = m_StencilStates.try_emplace(state);
  if (inserted)
  {
    // Both faces are translated once here, so that SetStencilState can send the values without
    // table lookups.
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

// A null handle sends nothing; it only makes the next real state pass the early return. A real
// state is then compared field by field, so two handles that differ in one value cost few calls.
void GfxDeviceGL::SetBlendState(const DeviceBlendState* handle, float alphaRef)
{
  if (handle == m_Cache.blend && alphaRef == m_Cache.alphaRef)
    return;
  m_Cache.blend = handle;
  if (handle == nullptr)
    return;
  const BlendStateGL& state = *reinterpret_cast<const BlendStateGL*>(handle);
  const GfxBlendState& desc = state.source;
  // The write mask holds red in bit 8, green in 4, blue in 2 and alpha in 1, so 14 writes colour
  // without alpha. A bound colour surface of depth format forces it to 0.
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
  // Source ONE with destination ZERO for both colour and alpha counts as plain replacement,
  // whatever the blend ops, and turns blending off. The cached factors and ops are left alone
  // then, since OpenGL still holds them. SRC_ALPHA with ONE_MINUS_SRC_ALPHA takes the first
  // branch.
  if (!(src == GL_ONE && dst == GL_ZERO && srcA == src && dstA == dst))
  {
    if (src != m_Cache.srcBlend || dst != m_Cache.dstBlend || srcA != m_Cache.srcBlendAlpha ||
        dstA != m_Cache.dstBlendAlpha)
    {
      // Without separate alpha blending, the colour factors apply to alpha too. All four factors
      // are still cached, so the comparison above stays stable for the same state.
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
  // The reference value is part of the comparison, because one blend state can be set with
  // different references. It is recorded below even when the test is disabled, so that the early
  // return at the top can match next time.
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

// There is no early return for an equal handle here; the comparisons of the single values below do
// the skipping.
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
  // The constant bias becomes the units and the slope-scaled bias the factor of glPolygonOffset.
  // The offset is enabled when either is non-zero: 0 and 0 disable it, while a factor of 0 with
  // units of -1 enables it.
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
    // With the depth test disabled OpenGL writes no depth either, whatever the depth mask says. A
    // state that should pass everywhere and still write depth needs the "always" function instead.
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

// Unlike blend and depth, the single values are not cached: a new handle or a new reference sends
// the whole stencil state again.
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
    // Without two-sided stencil the front values serve both faces, and the back values of the
    // state are ignored.
    gGL.glStencilFunc(state.glFuncFront, stencilRef, desc.readMask);
    gGL.glStencilOp(state.glFailFront, state.glDepthFailFront, state.glPassFront);
  }
  gGL.glStencilMask(desc.writeMask);
  m_Cache.stencilRef = stencilRef;
}

void GfxDeviceGL::SetSRGBWrite(bool enable)
{
  // This switch is not kept in m_Cache: it is sent on every call, and GetSRGBWrite asks OpenGL for
  // it.
  SetCap(GL_FRAMEBUFFER_SRGB_EXT, enable);
}

bool GfxDeviceGL::GetSRGBWrite()
{
  return gGL.glIsEnabled(GL_FRAMEBUFFER_SRGB_EXT) != 0;
}

void GfxDeviceGL::ApplyFrontFace()
{
  // A mirroring world scale flips the winding of triangles, and so does the user's flag, so the
  // two cancel out. With neither or both set the front is GL_CW; with exactly one set it is
  // GL_CCW.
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

void GfxDeviceGL::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  // The rectangle is kept so that GetViewport can answer without querying OpenGL.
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
  // Setting a rectangle also turns the scissor test on. Only the enable is cached; the rectangle
  // itself is sent every time.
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
  // The unset value -1 passes this test, so the first call after InvalidateState does reach
  // OpenGL. The stored rectangle is kept and GetScissorRect still returns it.
  if (m_Cache.scissor == 0)
    return;
  gGL.glDisable(GL_SCISSOR_TEST);
  m_Cache.scissor = 0;
}

void GfxDeviceGL::GetScissorRect(int32_t outScissor[4]) const
{
  std::memcpy(outScissor, m_Scissor, sizeof(m_Scissor));
}

void GfxDeviceGL::EnableFog(const GfxFogParams& fog)
{
  // Programs read the mode and values from here for their fog variants.
  m_FogParams = fog;
  // Each value is compared on its own, so a change of colour alone costs one call. Fog is enabled
  // together with the mode, which works because DisableFog puts the cached mode back to disabled.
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
  // DisableFog sets the density to 0, so fog of density 0.02 that is turned off and on again
  // differs from the cached 0 and is sent anew.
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
  // This comes before the early return because programs choose their fog variant from m_FogParams,
  // which has to say "off" even when OpenGL's own fog is off already.
  m_FogParams.mode = kFogDisabled;
  if (m_Cache.fogMode == kFogDisabled)
    return;
  // In the exponential modes a density of 0 gives a factor of exp(0) = 1, which means no fog for
  // anything that still reads the fog state.
  gGL.glFogf(GL_FOG_DENSITY, 0.0f);
  gGL.glDisable(GL_FOG);
  m_Cache.fogDensity = 0.0f;
  m_Cache.fogMode = kFogDisabled;
}

void GfxDeviceGL::SetActiveContext(void* context)
{
  MakeContextCurrent(static_cast<GraphicsContextHandle>(context), 3);
}

void GfxDeviceGL::AcquireThreadOwnership()
{
  // Nothing happens unless this device runs behind the threaded client. A WGL context can be
  // current on one thread at a time, so the previous owner must have called ReleaseThreadOwnership
  // before another thread takes the context.
  if (IsRealGfxDeviceBehindClient(*this))
    MakeContextCurrent(GetMainGraphicsContext(), 1);
}

void GfxDeviceGL::ReleaseThreadOwnership()
{
  if (IsRealGfxDeviceBehindClient(*this))
    MakeContextCurrent(nullptr, 1);
}

void GfxDeviceGL::MakeMainContextCurrent()
{
  ActivateGraphicsContext(GetMainGraphicsContext(), true);
}

GfxDeviceGL* GetRealGfxDeviceGL()
{
  // Checked first because GetRealGfxDevice is dereferenced below without a test of its own. The
  // cast then gives null when the real device belongs to another renderer.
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
  // The master context doubles as the main one until a player window gets its own through
  // CreateWindowContext.
  SetMainGraphicsContext(master);
  ActivateGraphicsContext(master, true);
  // Extension entry points can only be looked up while a context is current, and the capabilities
  // are read through them, so the order from activation to InitGLCapabilities is fixed.
  LoadGLExtensionEntryPoints();
  InitGLCapabilities(GetGraphicsCaps());
  // No device exists yet at this point, so its destructor will not run and the master context has
  // to be destroyed here before null is returned.
  if (GetGraphicsCaps().gl.totallyBroken)
  {
    LogPrintf("GL: OpenGL implementation totally broken, disable\n");
    DestroyMasterGraphicsContext();
    return nullptr;
  }
  return BRIMO_NEW(GfxDeviceGL, kMemRenderer)();
}

// The Direct3D 9 device's state mirror: state objects, blend, depth,
// stencil and raster state, the cull mapping, viewport, scissor, colour and
// the texture-unit cache. Every set is filtered through the mirror.
#include <bit>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/DeviceTableLookup.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Runtime/Math/FloatConversion.h"

namespace
{
// The index is the engine's own blend factor number, so the order of the entries is part of the
// contract: 1 gives D3DBLEND_ONE, 5 gives D3DBLEND_SRCALPHA and 10 gives D3DBLEND_INVSRCALPHA.
// Reordering the table would change every blend state silently.
const DWORD kBlendFactors[] = {D3DBLEND_ZERO,         D3DBLEND_ONE,          D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR,
                               D3DBLEND_INVDESTCOLOR, D3DBLEND_SRCALPHA,     D3DBLEND_INVSRCCOLOR, D3DBLEND_DESTALPHA,
                               D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT,  D3DBLEND_INVSRCALPHA};
const DWORD kBlendOps[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN, D3DBLENDOP_MAX};
// Indexed by the engine's comparison number. The first and the last entry both give D3DCMP_ALWAYS,
// so the Direct3D value alone cannot tell engine value 0 from 8; the setters therefore compare the
// engine number with the mirror.
const DWORD kCompareFunctions[] = {D3DCMP_ALWAYS,  D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,       D3DCMP_LESSEQUAL,
                                   D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
// Entries 3 and 4 clamp at the ends of the stencil range, while 6 and 7 wrap around.
const DWORD kStencilOps[] = {D3DSTENCILOP_KEEP,    D3DSTENCILOP_ZERO,   D3DSTENCILOP_REPLACE, D3DSTENCILOP_INCRSAT,
                             D3DSTENCILOP_DECRSAT, D3DSTENCILOP_INVERT, D3DSTENCILOP_INCR,    D3DSTENCILOP_DECR};

DWORD D3DBlendFactor(int32_t value) { return LookupOr(kBlendFactors, value, D3DBLEND_ONE); }
DWORD D3DBlendOp(int32_t value) { return LookupOr(kBlendOps, value, D3DBLENDOP_ADD); }
DWORD D3DCompareFunction(int32_t value) { return LookupOr(kCompareFunctions, value, D3DCMP_ALWAYS); }
DWORD D3DStencilOp(int32_t value) { return LookupOr(kStencilOps, value, D3DSTENCILOP_KEEP); }

// SetRenderState and SetSamplerState take a DWORD even for float settings and expect the bit
// pattern. 1.0f must arrive as 0x3F800000; a numeric cast would send 1, and would turn 0.5f into
// 0.
DWORD FloatBits(float value)
{
  return std::bit_cast<DWORD>(value);
}

// Guards the index into texUnits, so units 0 to 19 pass and the callers ignore the rest.
bool IsTextureUnit(int32_t unit)
{
  return unit >= 0 && unit < kD3D9TextureUnitCount;
}

// Direct3D culls by winding: which engine face is CW depends on the flips.
int32_t CullToD3D(int32_t cull, const DeviceStateD3D9& state)
{
  // A mode that is neither front nor back culls nothing, whatever the flip flags say.
  if (cull != kCullFront && cull != kCullBack)
    return D3DCULL_NONE;
  // An odd number of set flags among the three reverses the winding, and two set flags cancel out.
  // With none set, false != (false == false) is true, so front culls CW and back culls CCW; with
  // invertProjection alone set, straight is false and the two swap.
  const bool straight = state.invertProjection != (state.backfaceFlip == state.userBackfaceMode);
  const bool front = cull == kCullFront;
  return front == straight ? D3DCULL_CW : D3DCULL_CCW;
}
}

// The caller passes the mirror field that belongs to the state; pairing a state with the wrong
// field would suppress needed calls. The value is recorded even when there is no device to receive
// it.
void GfxDeviceD3D9::SetRenderStateCached(D3DRENDERSTATETYPE state, int32_t value, int32_t& cached)
{
  if (cached == value)
    return;
  cached = value;
  if (IDirect3DDevice9* device = GetD3DDevice())
    device->SetRenderState(state, DWORD(value));
}

void GfxDeviceD3D9::InvalidateState()
{
  // Direct3D is touched here only when the device is not lost; otherwise the fixed pipeline is
  // reset at the next draw.
  ResetFixedFunctionState(!IsD3DDeviceLost());
  // The fog parameters live outside m_State, so they need their own impossible values to make the
  // next fog request count as a change.
  m_FogParams.mode = kFogUnknown;
  for (float& channel : m_FogParams.color)
    channel = -1.0f;
  m_FogParams.start = m_FogParams.end = m_FogParams.density = -1.0f;
  InvalidateMirror();
  m_VertexConstants.Invalidate();
  m_PixelConstants.Invalidate();
  // The setters for blend, depth and stencil return early on an unchanged pointer. Without
  // clearing these, setting the same state object again after an invalidation would be skipped
  // although the mirror no longer vouches for the device.
  m_CurrentBlend = nullptr;
  m_CurrentDepth = nullptr;
  m_CurrentStencil = nullptr;
  m_CurrentRaster = nullptr;
}

// Fields are invalidated first, with or without a usable device; the Direct3D calls at the end
// need one. The viewport, the scissor rectangle and the three flip flags are requests rather than
// guesses about the device, so they keep their values.
void GfxDeviceD3D9::InvalidateMirror()
{
  DeviceStateD3D9& s = m_State;
  s.depthFunc = s.depthWrite = s.blending = -1;
  s.srcBlend = s.dstBlend = s.srcBlendAlpha = s.dstBlendAlpha = -1;
  // The blend operations too: a reset or a plug-in may leave a non-ADD
  // operation behind, which must be sent again.
  s.blendOp = s.blendOpAlpha = -1;
  s.alphaFunc = -1;
  s.alphaValue = -1.0f;
  s.culling = -1;
  s.d3dCulling = 2147483647;
  s.scissor = -1;
  s.depthBias = s.slopeDepthBias = -1000.0f;
  s.colorWriteMask = -1;
  s.stencilRef = -1;
  for (TextureUnitCacheD3D9& unit : s.texUnits)
    unit = TextureUnitCacheD3D9();
  s.activeProgram[0] = s.activeProgram[1] = nullptr;
  s.vertexShader = nullptr;
  s.pixelShader = nullptr;
  s.combinerPixelShader = nullptr;
  s.softwareVertexProcessing = false;
  s.needsSoftwareVertexProcessing = 0;
  IDirect3DDevice9* device = GetD3DDevice();
  if (device == nullptr || IsD3DDeviceLost())
    return;
  // Null in the mirror also means that no shader is bound, which SetColor relies on, so the device
  // has to be brought into line with it.
  device->SetVertexShader(nullptr);
  device->SetPixelShader(nullptr);
  UpdateCullMode();
  // Matches the false just stored in softwareVertexProcessing. Direct3D allows this switch only on
  // a device created with mixed vertex processing.
  if (IsD3DMixedVertexProcessing())
    device->SetSoftwareVertexProcessing(FALSE);
  // DeviceStateD3D9 has no field for this state, so it is sent outright each time the mirror is
  // thrown away.
  device->SetRenderState(D3DRS_LOCALVIEWER, TRUE);
}

void GfxDeviceD3D9::UpdateCullMode()
{
  // No raster state has been set since the last invalidation. The next SetRasterState derives the
  // cull value from the flags as they are then, so nothing is lost by returning.
  if (m_State.culling == -1)
    return;
  const int32_t d3dCull = CullToD3D(m_State.culling, m_State);
  SetRenderStateCached(D3DRS_CULLMODE, d3dCull, m_State.d3dCulling);
}

// Changing the flag swaps CW and CCW for the current cull mode: back culling with no other flip
// goes from CCW to CW. With culling off the result stays D3DCULL_NONE and the mirror filters the
// call.
void GfxDeviceD3D9::SetRevertBackfacing(bool revert)
{
  if (revert == m_State.userBackfaceMode)
    return;
  m_State.userBackfaceMode = revert;
  UpdateCullMode();
}

// Equal descriptions share one entry, so the setters can compare pointers instead of contents. Map
// nodes do not move when others are added, which keeps the handles already given out valid. The
// handle is an opaque cast that SetBlendState reverses.
const DeviceBlendState* GfxDeviceD3D9::CreateBlendState(const GfxBlendState& state)
{
  auto [it, added] = m_BlendStates.try_emplace(state);
  if (added)
  {
    DeviceBlendStateD3D9& made = it->second;
    made.source = state;
    // The engine's mask runs the other way from Direct3D's: 8 is red and 1 is alpha. A mask of 14
    // (8 + 4 + 2) becomes 1 + 2 + 4 = 7, which writes colour but not alpha.
    const uint8_t mask = state.renderTargetWriteMask;
    made.colorWriteMask = ((mask & 8) ? D3DCOLORWRITEENABLE_RED : 0) | ((mask & 4) ? D3DCOLORWRITEENABLE_GREEN : 0) |
                          ((mask & 2) ? D3DCOLORWRITEENABLE_BLUE : 0) | ((mask & 1) ? D3DCOLORWRITEENABLE_ALPHA : 0);
    made.alphaFunc = D3DCompareFunction(state.alphaTest);
  }
  return reinterpret_cast<const DeviceBlendState*>(&it->second);
}

const DeviceDepthState* GfxDeviceD3D9::CreateDepthState(const GfxDepthState& state)
{
  auto [it, added] = m_DepthStates.try_emplace(state);
  if (added)
  {
    it->second.source = state;
    it->second.depthFunc = D3DCompareFunction(state.depthFunc);
  }
  return reinterpret_cast<const DeviceDepthState*>(&it->second);
}

// Front values end up in the plain stencil states and back values in the CCW ones, as
// SetStencilState sends them. All eight are translated once here, so a set needs no table lookups.
const DeviceStencilState* GfxDeviceD3D9::CreateStencilState(const GfxStencilState& state)
{
  auto [it, added] = m_StencilStates.try_emplace(state);
  if (added)
  {
    DeviceStencilStateD3D9& made = it->second;
    made.source = state;
    made.funcFront = D3DCompareFunction(state.stencilFuncFront);
    made.failFront = D3DStencilOp(state.stencilFailOpFront);
    made.depthFailFront = D3DStencilOp(state.depthFailOpFront);
    made.passFront = D3DStencilOp(state.stencilPassOpFront);
    made.funcBack = D3DCompareFunction(state.stencilFuncBack);
    made.failBack = D3DStencilOp(state.stencilFailOpBack);
    made.depthFailBack = D3DStencilOp(state.depthFailOpBack);
    made.passBack = D3DStencilOp(state.stencilPassOpBack);
  }
  return reinterpret_cast<const DeviceStencilState*>(&it->second);
}

// Nothing is derived ahead of time: the Direct3D cull value depends on flip flags that can change
// after the object is made.
const DeviceRasterState* GfxDeviceD3D9::CreateRasterState(const GfxRasterState& state)
{
  auto [it, added] = m_RasterStates.try_emplace(state);
  if (added)
    it->second.source = state;
  return reinterpret_cast<const DeviceRasterState*>(&it->second);
}

void GfxDeviceD3D9::SetBlendState(const DeviceBlendState* handle, float alphaRef)
{
  const DeviceBlendStateD3D9* state = reinterpret_cast<const DeviceBlendStateD3D9*>(handle);
  // The reference is not part of the state object, so the same pointer with another alphaRef must
  // still go through.
  if (state == m_CurrentBlend && alphaRef == m_State.alphaValue)
    return;
  m_CurrentBlend = state;
  // A null handle sends nothing but is remembered, so the next real state is not mistaken for the
  // current one.
  if (state == nullptr)
    return;
  DeviceStateD3D9& s = m_State;
  const GfxBlendState& desc = state->source;
  // A depth-only target gets a write mask of 0, whatever the state object asks for.
  SetRenderStateCached(D3DRS_COLORWRITEENABLE, IsColorSurfaceBound() ? int32_t(state->colorWriteMask) : 0,
                       s.colorWriteMask);

  IDirect3DDevice9* device = GetD3DDevice();
  // With blending off, the factors and operations are neither sent nor changed in the mirror, so
  // turning it on again sends just what differs from the last blended state.
  if (!desc.IsBlendingDisabled())
  {
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t src = int32_t(D3DBlendFactor(desc.srcBlend)), dst = int32_t(D3DBlendFactor(desc.dstBlend));
    const int32_t srcAlpha = int32_t(D3DBlendFactor(desc.srcBlendAlpha));
    const int32_t dstAlpha = int32_t(D3DBlendFactor(desc.dstBlendAlpha));
    const int32_t op = int32_t(D3DBlendOp(desc.blendOp)), opAlpha = int32_t(D3DBlendOp(desc.blendOpAlpha));
    if (src != s.srcBlend || dst != s.dstBlend)
    {
      s.srcBlend = src;
      s.dstBlend = dst;
      if (device != nullptr)
      {
        device->SetRenderState(D3DRS_SRCBLEND, DWORD(src));
        device->SetRenderState(D3DRS_DESTBLEND, DWORD(dst));
      }
    }
    if (caps.hasBlendOps)
      SetRenderStateCached(D3DRS_BLENDOP, op, s.blendOp);
    if (caps.hasSeparateAlphaBlend &&
        (srcAlpha != s.srcBlendAlpha || dstAlpha != s.dstBlendAlpha || opAlpha != s.blendOpAlpha))
    {
      s.srcBlendAlpha = srcAlpha;
      s.dstBlendAlpha = dstAlpha;
      s.blendOpAlpha = opAlpha;
      if (device != nullptr)
      {
        const bool separate = srcAlpha != src || dstAlpha != dst || opAlpha != op;
        device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, separate ? TRUE : FALSE);
        device->SetRenderState(D3DRS_SRCBLENDALPHA, DWORD(srcAlpha));
        device->SetRenderState(D3DRS_DESTBLENDALPHA, DWORD(dstAlpha));
        if (caps.hasBlendOps)
          device->SetRenderState(D3DRS_BLENDOPALPHA, DWORD(opAlpha));
      }
    }
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, TRUE, s.blending);
  }
  else
    SetRenderStateCached(D3DRS_ALPHABLENDENABLE, FALSE, s.blending);

  // alphaFunc in the mirror holds the engine's number, not the D3DCMP value, so a disabled test
  // stays distinct from one that always passes.
  if (desc.alphaTest == s.alphaFunc && alphaRef == s.alphaValue)
    return;
  s.alphaFunc = desc.alphaTest;
  s.alphaValue = alphaRef;
  if (device == nullptr)
    return;
  // Switching the test off leaves the old function and reference on the device. That is sound
  // because the mirror then holds kFuncDisabled, so an enabling state differs from it and sends
  // all three values.
  if (desc.alphaTest != kFuncDisabled)
  {
    device->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHAFUNC, state->alphaFunc);
    // Truncated, as the reference is documented: 0.5 is 127.
    device->SetRenderState(D3DRS_ALPHAREF, DWORD(int32_t(alphaRef * 255.0f)));
  }
  else
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
}

void GfxDeviceD3D9::SetRasterState(const DeviceRasterState* handle)
{
  const DeviceRasterStateD3D9* state = reinterpret_cast<const DeviceRasterStateD3D9*>(handle);
  m_CurrentRaster = state;
  if (state == nullptr)
    return;
  const GfxRasterState& desc = state->source;
  // The engine's mode is kept beside the derived Direct3D value so that UpdateCullMode can work it
  // out again when a flag changes.
  m_State.culling = desc.cullMode;
  SetRenderStateCached(D3DRS_CULLMODE, CullToD3D(desc.cullMode, m_State), m_State.d3dCulling);
  const float bias = float(desc.depthBias);
  const float slope = desc.slopeScaledDepthBias;
  // Both biases are compared in engine units, before scaling. If either differs, both are sent, as
  // far as the capabilities allow.
  if (bias == m_State.depthBias && slope == m_State.slopeDepthBias)
    return;
  m_State.depthBias = bias;
  m_State.slopeDepthBias = slope;
  IDirect3DDevice9* device = GetD3DDevice();
  if (device == nullptr)
    return;
  // One engine unit is about one step of a 24-bit depth buffer.
  if (m_RasterCaps & D3DPRASTERCAPS_DEPTHBIAS)
    device->SetRenderState(D3DRS_DEPTHBIAS, FloatBits(bias * 1.44e-6f));
  // The slope factor goes out unscaled, since Direct3D itself multiplies it by the depth slope of
  // the triangle. Its capability bit is separate from that of the constant bias.
  if (m_RasterCaps & D3DPRASTERCAPS_SLOPESCALEDEPTHBIAS)
    device->SetRenderState(D3DRS_SLOPESCALEDEPTHBIAS, FloatBits(slope));
}

void GfxDeviceD3D9::SetDepthState(const DeviceDepthState* handle)
{
  const DeviceDepthStateD3D9* state = reinterpret_cast<const DeviceDepthStateD3D9*>(handle);
  // The pointer alone decides here, so code that changes the depth function or depth writes by
  // another route must also clear m_CurrentDepth, as InvalidateState does.
  if (state == m_CurrentDepth)
    return;
  m_CurrentDepth = state;
  if (state == nullptr)
    return;
  // SetRenderStateCached does not fit: the mirror holds the engine's number while Direct3D
  // receives the translated one.
  if (state->source.depthFunc != m_State.depthFunc)
  {
    m_State.depthFunc = state->source.depthFunc;
    if (IDirect3DDevice9* device = GetD3DDevice())
      device->SetRenderState(D3DRS_ZFUNC, state->depthFunc);
  }
  SetRenderStateCached(D3DRS_ZWRITEENABLE, state->source.depthWrite ? TRUE : FALSE, m_State.depthWrite);
}

void GfxDeviceD3D9::SetStencilState(const DeviceStencilState* handle, int32_t stencilRef)
{
  const DeviceStencilStateD3D9* state = reinterpret_cast<const DeviceStencilStateD3D9*>(handle);
  if (state == m_CurrentStencil && stencilRef == m_State.stencilRef)
    return;
  m_CurrentStencil = state;
  if (state == nullptr)
    return;
  m_State.stencilRef = stencilRef;
  IDirect3DDevice9* device = GetD3DDevice();
  if (device == nullptr)
    return;
  const GfxStencilState& desc = state->source;
  // The states are not filtered one by one: a change of just the reference sends all 13. Two-sided
  // mode stays on so that the CCW values take effect; the plain ones then apply to clockwise
  // triangles.
  const std::pair<D3DRENDERSTATETYPE, DWORD> states[] = {
    {D3DRS_STENCILENABLE, desc.stencilEnable ? TRUE : FALSE},
    {D3DRS_TWOSIDEDSTENCILMODE, TRUE},
    {D3DRS_STENCILMASK, desc.readMask},
    {D3DRS_STENCILWRITEMASK, desc.writeMask},
    {D3DRS_STENCILFUNC, state->funcFront},
    {D3DRS_STENCILFAIL, state->failFront},
    {D3DRS_STENCILZFAIL, state->depthFailFront},
    {D3DRS_STENCILPASS, state->passFront},
    {D3DRS_CCW_STENCILFUNC, state->funcBack},
    {D3DRS_CCW_STENCILFAIL, state->failBack},
    {D3DRS_CCW_STENCILZFAIL, state->depthFailBack},
    {D3DRS_CCW_STENCILPASS, state->passBack},
    {D3DRS_STENCILREF, DWORD(stencilRef)}};
  for (const auto& [type, value] : states)
    device->SetRenderState(type, value);
}

// Not mirrored: each call reaches the device, and GetSRGBWrite asks the device instead of a stored
// value.
void GfxDeviceD3D9::SetSRGBWrite(bool enable)
{
  if (IDirect3DDevice9* device = GetD3DDevice())
    device->SetRenderState(D3DRS_SRGBWRITEENABLE, enable ? TRUE : FALSE);
}

bool GfxDeviceD3D9::GetSRGBWrite()
{
  DWORD value = 0;
  IDirect3DDevice9* device = GetD3DDevice();
  // No device or a failed read counts as off.
  return device != nullptr && device->GetRenderState(D3DRS_SRGBWRITEENABLE, &value) == D3D_OK && value == 1;
}

void GfxDeviceD3D9::SetColor(const float color[4])
{
  // A fragment program's pixel shader reads its own colours.
  if (m_State.pixelShader != nullptr)
    return;
  // The colour goes to two places: the texture factor for fixed-function texture stages and, where
  // the hardware allows, pixel constant 4 for shaders.
  if (IDirect3DDevice9* device = GetD3DDevice())
    device->SetRenderState(D3DRS_TEXTUREFACTOR, ColorToD3D(color));
  if (GetGraphicsCaps().d3d.hasPixelShadersAbove10)
    m_PixelConstants.SetConstants(4, color, 1);
}

// Sent on every call without comparing. Direct3D resets the viewport to the whole surface when
// render target 0 changes, so an equal rectangle in the mirror does not prove that the device
// still has it.
void GfxDeviceD3D9::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
  int32_t* rect = m_State.viewport;
  rect[0] = x;
  rect[1] = y;
  rect[2] = width;
  rect[3] = height;
  IDirect3DDevice9* device = GetD3DDevice();
  if (device == nullptr)
    return;
  D3DVIEWPORT9 viewport{};
  viewport.X = DWORD(x);
  viewport.Y = DWORD(y);
  viewport.Width = DWORD(width);
  viewport.Height = DWORD(height);
  viewport.MinZ = 0.0f;
  viewport.MaxZ = 1.0f;
  device->SetViewport(&viewport);
}

void GfxDeviceD3D9::GetViewport(int32_t outPort[4]) const
{
  for (int32_t i = 0; i < 4; ++i)
    outPort[i] = m_State.viewport[i];
}

void GfxDeviceD3D9::SetScissorRect(int32_t x, int32_t y, int32_t width, int32_t height)
{
  // Without the capability the mirror never becomes 1 here, so IsScissorEnabled does not report a
  // test the device cannot do.
  if (m_RasterCaps & D3DPRASTERCAPS_SCISSORTEST)
    SetRenderStateCached(D3DRS_SCISSORTESTENABLE, TRUE, m_State.scissor);
  int32_t* rect = m_State.scissorRect;
  rect[0] = x;
  rect[1] = y;
  rect[2] = width;
  rect[3] = height;
  if (IDirect3DDevice9* device = GetD3DDevice())
  {
    // Direct3D wants edges, not a size, and the right and bottom edges are exclusive: x 10 with
    // width 100 gives right 110.
    const RECT scissor{x, y, x + width, y + height};
    device->SetScissorRect(&scissor);
  }
}

// The rectangle is kept, so GetScissorRect still returns the last one set.
void GfxDeviceD3D9::DisableScissor()
{
  SetRenderStateCached(D3DRS_SCISSORTESTENABLE, FALSE, m_State.scissor);
}

void GfxDeviceD3D9::GetScissorRect(int32_t outScissor[4]) const
{
  for (int32_t i = 0; i < 4; ++i)
    outScissor[i] = m_State.scissorRect[i];
}

void GfxDeviceD3D9::SetTexture(int32_t unit, TextureID texture, TextureDimension)
{
  if (!IsTextureUnit(unit))
    return;
  TextureUnitCacheD3D9& cached = m_State.texUnits[unit];
  // The id is recorded only when the bind succeeds, so a failed bind is tried again on the next
  // call instead of being filtered out.
  if (texture.m_ID != cached.texture && m_Textures.SetTexture(GetD3DDevice(), unit, texture))
    cached.texture = texture.m_ID;
}

// Changes the mirror alone; the device keeps its binding. The bias is forgotten along with the id,
// so the next bias request for the unit is sent again too.
void GfxDeviceD3D9::ResetUnitsHolding(TextureID texture)
{
  for (TextureUnitCacheD3D9& unit : m_State.texUnits)
    if (unit.texture == texture.m_ID)
      unit = TextureUnitCacheD3D9();
}

void GfxDeviceD3D9::SetTextureParams(TextureID texture, TextureDimension dim, int32_t filter, int32_t wrap,
                                     int32_t anisoLevel, bool hasMipMap, int32_t colorSpace)
{
  m_Textures.SetTextureParams(texture, dim, filter, wrap, anisoLevel, hasMipMap, colorSpace);
  // The sampling states go with the next bind of the texture.
  ResetUnitsHolding(texture);
}

void GfxDeviceD3D9::DeleteTexture(TextureID texture)
{
  m_Textures.DeleteTexture(texture);
  // Without this, a later texture given the same id would be taken for one already bound.
  ResetUnitsHolding(texture);
}

// Unlike ResetUnitsHolding, this also clears the device's binding, because Direct3D 9 does not
// support sampling a texture while rendering into it.
void GfxDeviceD3D9::UnbindTextureEverywhere(TextureID texture)
{
  IDirect3DDevice9* device = GetD3DDevice();
  for (int32_t unit = 0; unit < kD3D9TextureUnitCount; ++unit)
  {
    if (m_State.texUnits[unit].texture != texture.m_ID)
      continue;
    if (device != nullptr)
      device->SetTexture(GetD3D9SamplerOfUnit(unit), nullptr);
    m_State.texUnits[unit] = TextureUnitCacheD3D9();
  }
}

void GfxDeviceD3D9::SetTextureBias(int32_t unit, float bias)
{
  // The range check must come first, since the last test indexes texUnits. The impossible bias of
  // a fresh unit lets the first request through.
  if (!IsTextureUnit(unit) || !GetGraphicsCaps().hasMipLevelBias || m_State.texUnits[unit].bias == bias)
    return;
  m_State.texUnits[unit].bias = bias;
  if (IDirect3DDevice9* device = GetD3DDevice())
    device->SetSamplerState(GetD3D9SamplerOfUnit(unit), D3DSAMP_MIPMAPLODBIAS, FloatBits(bias));
}

// Overwrites the current target height as well, whichever target is bound, so a caller rendering
// into a texture has to set that height again afterwards.
void GfxDeviceD3D9::SetBackBufferHeight(int32_t height)
{
  m_BackBufferHeight = height;
  m_CurrentTargetHeight = height;
}

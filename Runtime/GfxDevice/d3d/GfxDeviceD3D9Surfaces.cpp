// The Direct3D 9 device's render surfaces: colour and depth records made for
// render textures, binding a set of targets (the back buffer being the
// records the context made), destroying a surface that is still bound, and
// resolving the multisampled depth buffer into a depth texture.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Bits of a surface's flags.
constexpr uint32_t kSurfaceCubeMap = 1u << 0;
constexpr uint32_t kSurfaceMipMaps = 1u << 1;
constexpr uint32_t kSurfaceShadowMap = 1u << 3;

// The value of POINTSIZE that makes the driver resolve the depth buffer
// into the texture bound on unit 0.
constexpr DWORD kResolveDepthPointSize = 0x7FA05000;

// The cast checks nothing, so the handle must be null or a record made for this device.
RenderSurfaceD3D9* AsD3D9(RenderSurfaceHandle handle)
{
  return static_cast<RenderSurfaceD3D9*>(handle);
}

// Colour formats 3 (D16), 4 and 6 keep their own layout; every other one,
// 5 included, renders into A8R8G8B8.
D3DFORMAT ColorSurfaceFormat(int32_t format)
{
  switch (format)
  {
    // Formats 1 and 2 get floating-point storage, one 32-bit channel or four 16-bit ones. Format 0
    // falls to the default.
    case 1: return D3DFMT_R32F;
    case 2: return D3DFMT_A16B16G16R16F;
    case 3: return D3DFMT_D16;
    case 4: return D3DFMT_R5G6B5;
    case 6: return D3DFMT_A1R5G5B5;
    default: return D3DFMT_A8R8G8B8;
  }
}

// A depth texture: a shadow map compares in D16; otherwise a format the
// depth can be read from, none when the hardware has neither.
D3DFORMAT DepthTextureFormat(uint32_t flags)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  if ((flags & kSurfaceShadowMap) != 0)
    return D3DFMT_D16;
  if (caps.d3d.hasINTZ)
    return kD3DFmtINTZ;
  if (caps.d3d.hasDepthFormat16)
    return kD3DFmtDF16;
  // UNKNOWN is passed on to CreateTexture, whose result then decides whether the depth record
  // survives.
  return D3DFMT_UNKNOWN;
}

// Allocates under kMemRenderer, so whoever drops the record must delete it with that same label,
// as FailCreation and DestroyRenderSurface do.
RenderSurfaceD3D9* NewRecord(TextureID texture, int32_t width, int32_t height, bool color, int32_t format,
                             uint32_t flags)
{
  RenderSurfaceD3D9* record = BRIMO_NEW(RenderSurfaceD3D9, kMemRenderer)();
  record->width = width;
  record->height = height;
  record->textureID = texture;
  record->colorSurface = color;
  record->format = format;
  record->flags = int32_t(flags);
  return record;
}

// Fails the creation: logs the message with the Direct3D text and frees the record.
RenderSurfaceHandle FailCreation(RenderSurfaceD3D9* record, const char* what, HRESULT hr)
{
  ErrorString(FormatString("RenderTexture creation error: %s failed [%s]", what, GetD3D9Error(hr)).c_str());
  // The record may already hold Direct3D objects, such as a depth texture whose level 0 could not
  // be fetched, so they go before the record does.
  record->ReleaseResources();
  BRIMO_DELETE(record, kMemRenderer);
  return nullptr;
}

// The surface a colour record renders into: the cube face or level 0 of its
// texture (fetched, so the caller releases it), else its own surface.
IDirect3DSurface9* FetchColorSurface(const RenderSurfaceD3D9& record, int32_t face, bool& fetched, HRESULT& hr)
{
  fetched = false;
  hr = D3D_OK;
  if (record.texture == nullptr)
    return record.surface;
  IDirect3DSurface9* surface = nullptr;
  if ((record.flags & kSurfaceCubeMap) != 0)
  {
    // A face outside 0 to 5 selects face 0. The -1 that DestroyRenderSurface passes for "no face"
    // would otherwise be an invalid enum value.
    const D3DCUBEMAP_FACES cubeFace = D3DCUBEMAP_FACES(face >= 0 && face < 6 ? face : 0);
    hr = static_cast<IDirect3DCubeTexture9*>(record.texture)->GetCubeMapSurface(cubeFace, 0, &surface);
  }
  else
    hr = static_cast<IDirect3DTexture9*>(record.texture)->GetSurfaceLevel(0, &surface);
  // Getting a level or face adds a reference, while record.surface is lent without one. The flag
  // tells the caller which case it has, so that it neither leaks the first nor over-releases the
  // second.
  fetched = hr == D3D_OK && surface != nullptr;
  return fetched ? surface : nullptr;
}
}

// A null slot 0 counts as bound, because SetRenderTargets stores the back buffer that way. The
// result is false just for a record that has neither texture nor surface.
bool GfxDeviceD3D9::IsColorSurfaceBound() const
{
  const RenderSurfaceD3D9* color = m_Targets.colors[0];
  return color == nullptr || color->texture != nullptr || color->surface != nullptr;
}

RenderSurfaceHandle GfxDeviceD3D9::CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height,
                                                            int32_t format, uint32_t createFlags)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  IDirect3DDevice9* device = GetD3DDevice();
  // The range test on format must come before the table lookup, which it keeps inside
  // supportsRenderTextureFormat.
  if (device == nullptr || !caps.hasRenderToTexture || format < 0 || format >= kCapsRenderTextureFormatCount ||
      !caps.supportsRenderTextureFormat[format] || width <= 0 || height <= 0)
    return nullptr;
  // From here on each failure has to leave through FailCreation, or the record leaks.
  RenderSurfaceD3D9* record = NewRecord(texture, width, height, true, format, createFlags);
  if (texture.m_ID != 0)
  {
    // Render-target textures must live in the default pool, so they do not survive a device reset.
    // The level count stays 1 even with mipmaps: under AUTOGENMIPMAP the driver keeps the smaller
    // levels and the application sees level 0.
    DWORD usage = D3DUSAGE_RENDERTARGET;
    if ((createFlags & kSurfaceMipMaps) != 0)
      usage |= D3DUSAGE_AUTOGENMIPMAP;
    if ((createFlags & kSurfaceCubeMap) != 0)
    {
      IDirect3DCubeTexture9* cube = nullptr;
      // A cube has a single edge length, so height is not used, and its faces are A8R8G8B8
      // whatever the format asked for.
      const HRESULT hr = device->CreateCubeTexture(UINT(width), 1, usage, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &cube, nullptr);
      if (hr != D3D_OK)
        return FailCreation(record, "CreateCubeTexture", hr);
      record->texture = cube;
    }
    else
    {
      IDirect3DTexture9* made = nullptr;
      const HRESULT hr = device->CreateTexture(UINT(width), UINT(height), 1, usage, ColorSurfaceFormat(format),
                                               D3DPOOL_DEFAULT, &made, nullptr);
      if (hr != D3D_OK)
        return FailCreation(record, "CreateTexture", hr);
      record->texture = made;
    }
    // Registered after creation has succeeded, so a failed creation leaves no entry behind for the
    // ID.
    m_Textures.AddTexture(texture, record->texture);
    return record;
  }
  // Without a texture ID nothing can sample the colour, so the requested format is ignored. The
  // NULL format gives Direct3D a colour target to bind without spending memory on it; A8R8G8B8
  // stands in where the hardware lacks it.
  const D3DFORMAT plain = caps.d3d.hasNULL ? kD3DFmtNULL : D3DFMT_A8R8G8B8;
  const HRESULT hr = device->CreateRenderTarget(UINT(width), UINT(height), plain, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                &record->surface, nullptr);
  if (hr != D3D_OK)
    return FailCreation(record, "CreateRenderTarget", hr);
  return record;
}

// Makes one of three records: a depth texture when there is a texture ID, an empty record when
// depthFormat is 0, or a plain depth-stencil surface. With a texture ID depthFormat is just
// recorded, and the flags and hardware choose the layout.
RenderSurfaceHandle GfxDeviceD3D9::CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height,
                                                            int32_t depthFormat, uint32_t createFlags)
{
  IDirect3DDevice9* device = GetD3DDevice();
  if (device == nullptr || !GetGraphicsCaps().hasRenderToTexture || width <= 0 || height <= 0)
    return nullptr;
  RenderSurfaceD3D9* record = NewRecord(texture, width, height, false, depthFormat, createFlags);
  if (texture.m_ID != 0)
  {
    IDirect3DTexture9* made = nullptr;
    HRESULT hr = device->CreateTexture(UINT(width), UINT(height), 1, D3DUSAGE_DEPTHSTENCIL,
                                       DepthTextureFormat(createFlags), D3DPOOL_DEFAULT, &made, nullptr);
    if (hr != D3D_OK)
      return FailCreation(record, "CreateTexture", hr);
    record->texture = made;
    // The record keeps level 0 as well as the texture, since SetRenderTargets binds depth through
    // surface and does not look at texture.
    hr = made->GetSurfaceLevel(0, &record->surface);
    if (hr != D3D_OK)
      return FailCreation(record, "GetSurfaceLevel", hr);
    m_Textures.AddTexture(texture, made);
    return record;
  }
  // A render texture without depth still has a depth record, with no surface.
  if (depthFormat == 0)
    return record;
  // Format 1 is 16-bit depth without stencil; other non-zero values get 24 bits plus 8 of stencil.
  // The TRUE is the discard flag: the contents may be lost once another depth surface is bound.
  const HRESULT hr = device->CreateDepthStencilSurface(UINT(width), UINT(height),
                                                       depthFormat == 1 ? D3DFMT_D16 : D3DFMT_D24S8,
                                                       D3DMULTISAMPLE_NONE, 0, TRUE, &record->surface, nullptr);
  if (hr != D3D_OK)
    return FailCreation(record, "CreateDepthStencilSurface", hr);
  return record;
}

// Unbinds the record if needed, frees it and clears the caller's handle. Null is ignored. Copies
// of the handle held elsewhere are not cleared and dangle afterwards.
void GfxDeviceD3D9::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
  RenderSurfaceD3D9* record = AsD3D9(handle);
  if (record == nullptr)
    return;
  // Forgetting the pointer makes the next switch to the back buffer fall back to the context's own
  // record instead of a freed one.
  if (m_Targets.backBufferColor == record)
    m_Targets.backBufferColor = nullptr;
  if (m_Targets.backBufferDepth == record)
    m_Targets.backBufferDepth = nullptr;
  bool bound = m_Targets.depth == record;
  for (int32_t i = 0; i < m_Targets.count; ++i)
    bound = bound || m_Targets.colors[i] == record;
  // Direct3D must not be left drawing into a released surface.
  if (bound)
  {
    WarningString("RenderTexture warning: Destroying active render texture. Switching to main context.");
    RenderSurfaceHandle none = nullptr;
    // Null colour and depth mean the back buffer. This cannot be taken for an unchanged binding,
    // because the record being destroyed is still in m_Targets. It must run before the release
    // below.
    SetRenderTargets(1, &none, nullptr, -1);
  }
  // Decided before ReleaseResources, so the answer does not depend on what the release leaves in
  // the record.
  const bool hadTexture = record->texture != nullptr || record->textureID.m_ID != 0;
  record->ReleaseResources();
  if (hadTexture)
    m_Textures.RemoveTexture(record->textureID);
  BRIMO_DELETE(record, kMemRenderer);
  handle = nullptr;
}

// Binds count colour targets and a depth target; null for the first colour and for depth selects
// the back buffer. Returns true when a new binding was recorded, and false when the arguments were
// refused or nothing changed. Failed device calls are logged and do not alter the result.
bool GfxDeviceD3D9::SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t face)
{
  IDirect3DDevice9* device = GetD3DDevice();
  if (device == nullptr || count < 1 || colors == nullptr)
    return false;
  // Clamped before any loop, since used and m_Targets.colors have kD3D9MaxRenderTargets slots.
  count = count < kD3D9MaxRenderTargets ? count : kD3D9MaxRenderTargets;
  RenderTargetBindingD3D9& t = m_Targets;
  RenderSurfaceD3D9* depthRecord = AsD3D9(depth);
  // The face is part of the comparison: moving from face 2 to face 3 of one cube keeps the same
  // record but needs another surface.
  bool same = count == t.count && depthRecord == t.depth && face == t.face;
  for (int32_t i = 0; i < count && same; ++i)
    same = AsD3D9(colors[i]) == t.colors[i];
  if (same)
    return false;
  // Only a change resets the height: an unchanged binding keeps its target's.
  m_CurrentTargetHeight = m_BackBufferHeight;

  RenderSurfaceD3D9* used[kD3D9MaxRenderTargets] = {};
  for (int32_t i = 0; i < count; ++i)
    used[i] = AsD3D9(colors[i]);
  const bool toBackBuffer = used[0] == nullptr && depthRecord == nullptr;
  if (toBackBuffer)
  {
    // The records remembered from the last back buffer binding win over the context's defaults.
    used[0] = t.backBufferColor != nullptr ? t.backBufferColor : &GetD3DBackBufferColor();
    depthRecord = t.backBufferDepth != nullptr ? t.backBufferDepth : &GetD3DBackBufferDepth();
  }
  const bool backBufferBinding = used[0] != nullptr && used[0]->backBuffer;

  for (int32_t i = 0; i < count; ++i)
  {
    RenderSurfaceD3D9* record = used[i];
    if (record == nullptr)
      continue;
    // A texture must not be sampled while it is being rendered into, so it leaves the texture
    // units first.
    if (record->textureID.m_ID != 0)
      UnbindTextureEverywhere(record->textureID);
    bool fetched = false;
    HRESULT hr = D3D_OK;
    IDirect3DSurface9* surface = FetchColorSurface(*record, face, fetched, hr);
    if (surface == nullptr)
      ErrorString(FormatString("RenderTexture error: failed to retrieve color surface [%s]", GetD3D9Error(hr)).c_str());
    else if ((hr = device->SetRenderTarget(DWORD(i), surface)) != D3D_OK)
      ErrorString(FormatString("RenderTexture error: failed to set render target [%s]", GetD3D9Error(hr)).c_str());
    // The device holds its own reference to a bound target, so the fetched one can be dropped at
    // once.
    if (fetched)
      surface->Release();
    // With several targets the last non-null one sets the height. With none, the back buffer's
    // height set above stays.
    m_CurrentTargetHeight = record->height;
  }
  const int32_t limit = GetGraphicsCaps().maxMRTs < kD3D9MaxRenderTargets ? GetGraphicsCaps().maxMRTs
                                                                           : kD3D9MaxRenderTargets;
  // Clears slots that the previous binding used and this one does not: going from 3 targets to 1
  // clears slots 1 and 2. It needs the old t.count, so it runs before the new one is stored. Slot
  // 0, which Direct3D does not allow to be null, is not reached because count is at least 1.
  for (int32_t i = count; i < t.count && i < limit; ++i)
    device->SetRenderTarget(DWORD(i), nullptr);

  if (depthRecord != nullptr && depthRecord->surface != nullptr)
  {
    if (depthRecord->textureID.m_ID != 0)
      UnbindTextureEverywhere(depthRecord->textureID);
    if (const HRESULT hr = device->SetDepthStencilSurface(depthRecord->surface); hr != D3D_OK)
      ErrorString(FormatString("RenderTexture error: failed to set depth stencil [%s]", GetD3D9Error(hr)).c_str());
    D3DSURFACE_DESC desc{};
    t.depthSurfaceBound = true;
    // The format is read back from the surface, since the record's own format is the number the
    // caller gave, not a D3DFORMAT.
    t.depthFormat = depthRecord->surface->GetDesc(&desc) == D3D_OK ? desc.Format : D3DFMT_UNKNOWN;
  }
  else
  {
    device->SetDepthStencilSurface(nullptr);
    t.depthSurfaceBound = false;
    t.depthFormat = D3DFMT_UNKNOWN;
  }

  t.count = count;
  for (int32_t i = 0; i < kD3D9MaxRenderTargets; ++i)
    t.colors[i] = i < count ? used[i] : nullptr;
  t.depth = depthRecord;
  t.face = face;
  // The back buffer is stored as null colour and depth, with its records kept aside. A repeated
  // null request then matches the comparison at the top and returns early.
  if (backBufferBinding)
  {
    t.backBufferColor = used[0];
    t.backBufferDepth = depthRecord;
    t.colors[0] = nullptr;
    t.depth = nullptr;
  }
  // The new colour target may lack colour storage: the blend state is
  // applied afresh so that its write mask follows.
  m_CurrentBlend = nullptr;
  return true;
}

// Returns null for an index out of range, for an unused slot, and for slot 0 while the back buffer
// is bound.
RenderSurfaceHandle GfxDeviceD3D9::GetActiveRenderColorSurface(int32_t index)
{
  return index >= 0 && index < kD3D9MaxRenderTargets ? m_Targets.colors[index] : nullptr;
}

// Copies the currently bound depth surface into the given record's texture through the RESZ driver
// extension. The source is whatever depth is bound at the time, so the multisampled target must
// still be bound. Without RESZ nothing happens.
void GfxDeviceD3D9::ResolveDepthIntoTexture(RenderSurfaceHandle depth)
{
  IDirect3DDevice9* device = GetD3DDevice();
  const RenderSurfaceD3D9* record = AsD3D9(depth);
  if (device == nullptr || record == nullptr || !GetGraphicsCaps().d3d.hasRESZ)
    return;
  // The previous resolve leaves the trigger value in this state, so zero is written first to make
  // the write at the end a real change.
  device->SetRenderState(D3DRS_POINTSIZE, 0);
  SetTexture(0, record->textureID, kTexDim2D);
  // One position-only point; the driver reads the point size, not the point.
  const float point[3] = {0.0f, 0.0f, 0.0f};
  device->SetVertexDeclaration(m_VertexDeclarations.GetVertexDecl(device, 1u << kShaderChannelVertex));
  // The draw makes the driver take up the texture just set on unit 0 before the trigger arrives.
  // The stride is 12 bytes, three floats.
  device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof(point));
  device->SetRenderState(D3DRS_POINTSIZE, kResolveDepthPointSize);
}

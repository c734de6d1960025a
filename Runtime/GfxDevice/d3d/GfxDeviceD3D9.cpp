#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include <deque>
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Threads/Thread.h"

namespace
{
D3DCOLOR ToD3DColor(const float color[4])
{
  return (D3DCOLOR(NormalizedToByte(color[3])) << 24) | (D3DCOLOR(NormalizedToByte(color[0])) << 16) |
         (D3DCOLOR(NormalizedToByte(color[1])) << 8) | D3DCOLOR(NormalizedToByte(color[2]));
}

RenderSurfaceD3D9* AsD3D9(RenderSurfaceHandle handle)
{
  return static_cast<RenderSurfaceD3D9*>(handle);
}

class GfxDeviceD3D9 final : public NullGfxDevice
{
public:
  GfxDeviceD3D9()
  {
    m_Renderer = kGfxRendererD3D9;
    m_UsesHalfTexelOffset = true;
    m_MaxBufferedFrames = 1;
    SetD3DDeviceLost(false);
  }

  ~GfxDeviceD3D9() override
  {
    NotifyPluginsGraphicsDeviceEvent(GetD3DDevice(), kGfxRendererD3D9, kPluginDeviceShutdown);
    m_NotifyPluginsOfShutdown = false;
    ReleasePresentQueries();
    CleanupD3DDevice();
    ShutdownD3D();
  }

  void Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil) override
  {
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || IsD3DDeviceLost())
      return;
    const RenderSurfaceD3D9* depthSurface = m_ActiveDepth != nullptr ? m_ActiveDepth : &GetD3DBackBufferDepth();
    const RenderSurfaceD3D9* colorSurface = m_ActiveColor != nullptr ? m_ActiveColor : &GetD3DBackBufferColor();
    if (depthSurface->surface == nullptr)
      clearFlags &= ~uint32_t(kGfxClearDepth | kGfxClearStencil);
    if (colorSurface->surface == nullptr && colorSurface->texture == nullptr)
      clearFlags &= ~uint32_t(kGfxClearColor);
    DWORD flags = 0;
    if (clearFlags & kGfxClearColor)
      flags |= D3DCLEAR_TARGET;
    if (clearFlags & kGfxClearDepth)
      flags |= D3DCLEAR_ZBUFFER;
    if ((clearFlags & kGfxClearStencil) != 0 && GetStencilBitsFromD3DFormat(m_ActiveDepthFormat) > 0)
      flags |= D3DCLEAR_STENCIL;
    if (flags != 0)
      device->Clear(0, nullptr, flags, ToD3DColor(color), depth, DWORD(stencil));
  }

  bool SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth, int32_t) override
  {
    IDirect3DDevice9* device = GetD3DDevice();
    if (device == nullptr || count < 1 || colors == nullptr)
      return false;
    SetCurrentTargetHeight(GetD3DBackBufferColor().height);
    RenderSurfaceD3D9* color = AsD3D9(colors[0]);
    RenderSurfaceD3D9* depthRecord = AsD3D9(depth);
    const RenderSurfaceD3D9& colorTarget = color != nullptr ? *color : GetD3DBackBufferColor();
    const RenderSurfaceD3D9& depthTarget = depthRecord != nullptr ? *depthRecord : GetD3DBackBufferDepth();
    if (colorTarget.surface != nullptr)
      device->SetRenderTarget(0, colorTarget.surface);
    device->SetDepthStencilSurface(depthTarget.surface);
    m_ActiveColor = color != nullptr && !color->backBuffer ? color : nullptr;
    m_ActiveDepth = depthRecord != nullptr && !depthRecord->backBuffer ? depthRecord : nullptr;
    m_ActiveDepthFormat = depthTarget.surface != nullptr ? GetD3DDepthFormat() : D3DFMT_UNKNOWN;
    return true;
  }
  RenderSurfaceHandle GetActiveRenderColorSurface(int32_t index) override
  {
    return index == 0 ? m_ActiveColor : nullptr;
  }
  RenderSurfaceHandle GetActiveRenderDepthSurface() override { return m_ActiveDepth; }

  void BeginFrame() override
  {
    if (IsD3DDeviceLost() || GetD3DDevice() == nullptr)
      return;
    GetD3DDevice()->BeginScene();
    m_InsideFrame = true;
  }
  void EndFrame() override
  {
    if (IsD3DDeviceLost() || GetD3DDevice() == nullptr)
      return;
    GetD3DDevice()->EndScene();
    m_InsideFrame = false;
  }
  bool IsOutsideFrame() const override { return !m_InsideFrame; }

  void PresentFrame() override
  {
    IDirect3DDevice9* device = GetD3DDevice();
    if (IsD3DDeviceLost() || device == nullptr)
      return;
    const HRESULT hr = device->Present(nullptr, nullptr, nullptr, nullptr);
    LimitFramesInFlight(device);
    if (hr == D3DERR_DEVICELOST || hr == D3DERR_DRIVERINTERNALERROR)
      SetD3DDeviceLost(true);
  }

  bool IsValidState() override { return !IsD3DDeviceLost(); }

  bool HandleInvalidState() override
  {
    if (ScreenGfxHooks& hooks = GetScreenGfxHooks(); hooks.releaseRenderTextureSurfaces != nullptr)
      hooks.releaseRenderTextureSurfaces();
    {
      GfxThreadOwnershipScope ownership;
      GetRealGfxDevice().ResetDynamicResources();
    }
    const bool recovered = HandleD3DDeviceLost();
    InvalidateState();
    return recovered;
  }

  void ResetDynamicResources() override
  {
    ReleasePresentQueries();
    ReleaseDynamicVBOBuffers();
  }

  void* GetNativeDevicePointer() override { return GetD3DDevice(); }

private:
  // One event query per presented frame; waits for the oldest while more
  // frames are in flight than allowed.
  void LimitFramesInFlight(IDirect3DDevice9* device)
  {
    if (m_MaxBufferedFrames < 0)
      return;
    IDirect3DQuery9* query = nullptr;
    if (device->CreateQuery(D3DQUERYTYPE_EVENT, &query) == D3D_OK && query != nullptr)
    {
      if (query->Issue(D3DISSUE_END) == D3D_OK)
        m_PresentQueries.push_back(query);
      else
        query->Release();
    }
    while (int32_t(m_PresentQueries.size()) > m_MaxBufferedFrames)
    {
      IDirect3DQuery9* oldest = m_PresentQueries.front();
      m_PresentQueries.pop_front();
      while (oldest->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
        Thread::Sleep(0.001);
      oldest->Release();
    }
  }

  void ReleasePresentQueries()
  {
    for (IDirect3DQuery9* query : m_PresentQueries)
      query->Release();
    m_PresentQueries.clear();
  }

  std::deque<IDirect3DQuery9*> m_PresentQueries;
  RenderSurfaceD3D9* m_ActiveColor = nullptr;
  RenderSurfaceD3D9* m_ActiveDepth = nullptr;
  D3DFORMAT m_ActiveDepthFormat = D3DFMT_UNKNOWN;
  bool m_InsideFrame = false;
};
}

GfxDevice* CreateD3D9GfxDevice(bool referenceRasterizer)
{
  if (!InitializeD3D(referenceRasterizer ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL))
    return nullptr;
  InitD3D9Caps();
  return BRIMO_NEW(GfxDeviceD3D9, kMemRenderer)();
}

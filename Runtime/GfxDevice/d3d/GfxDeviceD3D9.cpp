/*
 * Runs the life of the Direct3D 9 device object: construction and teardown, clearing, scene begin
 * and end, presenting and recovery after a loss. CreateD3D9GfxDevice brings up Direct3D and its
 * capabilities before the constructor reads them, and the destructor lets go of resources before
 * the API device. Presenting leaves an event query in m_PresentQueries, which holds the CPU back
 * when too many are outstanding. A present that reports a loss marks the device lost, and the
 * frame methods then return early until HandleInvalidState has released what blocks a reset and
 * recovery succeeds.
 */
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/GfxDevice/d3d/CombinerD3D.h"
#include "Runtime/GfxDevice/d3d/D3D9Caps.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/D3D9Utils.h"
#include "Runtime/GfxDevice/d3d/FixedFunctionShaderD3D9.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9Internal.h"
#include "Runtime/GfxDevice/d3d/GpuProgramsD3D9.h"
#include "Runtime/GfxDevice/d3d/VBOD3D9.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// The dynamic buffer's first capacities: 1 MB of vertices, 64 KB of indices.
constexpr uint32_t kDynamicVertexBytes = 1048576;
constexpr uint32_t kDynamicIndexBytes = 65536;
}

void PresentQueryQueue::AddFrame(IDirect3DDevice9* device, int32_t maxFrames)
{
  // A negative limit switches the throttling off: no query is made and nothing is waited for.
  if (maxFrames < 0)
    return;
  IDirect3DQuery9* query = nullptr;
  if (device->CreateQuery(D3DQUERYTYPE_EVENT, &query) == D3D_OK && query != nullptr)
  {
    if (query->Issue(D3DISSUE_END) == D3D_OK)
      m_Queries.push_back(query);
    else
      query->Release();
  }
  // With a limit of 1, the second query makes this loop wait for the first. With 0, the CPU waits
  // for the frame just presented.
  while (int32_t(m_Queries.size()) > maxFrames)
  {
    IDirect3DQuery9* oldest = m_Queries.front();
    m_Queries.pop_front();
    // Any answer but "not yet" (data or a failure) ends the wait.
    while (oldest->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE)
      Thread::Sleep(0.001);
    oldest->Release();
  }
}

void PresentQueryQueue::Release()
{
  for (IDirect3DQuery9* query : m_Queries)
    query->Release();
  m_Queries.clear();
}

GfxDeviceD3D9::GfxDeviceD3D9()
{
  m_Renderer = kGfxRendererD3D9;
  m_UsesHalfTexelOffset = true;
  for (Matrix4x4f& matrix : m_TextureMatrices)
    matrix.SetIdentity();
  m_DeviceProjection.SetIdentity();
  m_RasterCaps = GetD3D9CapsRecord().RasterCaps;
  ResetFixedFunctionState(false);
  SetD3DDeviceLost(false);
  InvalidateState();
  ResetFrameStats();
  m_MaxBufferedFrames = 1;
  m_MaxDynamicChunkBytes = kD3D9MaxBufferBytes / 2;
  m_NotifyPluginsOfShutdown = false;
  RegisterD3D9GpuProgramMakers(true);
}

GfxDeviceD3D9::~GfxDeviceD3D9()
{
  // Plugins are told first, while the API device passed to them still exists.
  NotifyPluginsGraphicsDeviceEvent(GetD3DDevice(), kGfxRendererD3D9, kPluginDeviceShutdown);
  ReleaseSharedIndexBuffer();
  m_PresentQueries.Release();
  if (m_DynamicBuffer != nullptr)
    BRIMO_DELETE(m_DynamicBuffer, kMemRenderer);
  m_DynamicBuffer = nullptr;
  m_Textures.Clear();
  m_VertexDeclarations.Clear();
  if (m_Immediate.declaration != nullptr)
    m_Immediate.declaration->Release();
  m_Immediate.declaration = nullptr;
  ReleaseCombinerPixelShaders();
  FixedFunctionShadersD3D9().Clear();
  RegisterD3D9GpuProgramMakers(false);
  CleanupD3DDevice();
  ShutdownD3D();
}

void GfxDeviceD3D9::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
  IDirect3DDevice9* device = GetD3DDevice();
  if (device == nullptr || IsD3DDeviceLost())
    return;
  // Bits for surfaces that are not bound are dropped and the rest still clears. Direct3D fails the
  // whole call when asked to clear a depth or stencil buffer that is not there, which is also why
  // the stencil bits of the format are checked below.
  if (!m_Targets.depthSurfaceBound)
    clearFlags &= ~uint32_t(kGfxClearDepth | kGfxClearStencil);
  if (!IsColorSurfaceBound())
    clearFlags &= ~uint32_t(kGfxClearColor);
  DWORD flags = 0;
  if (clearFlags & kGfxClearColor)
    flags |= D3DCLEAR_TARGET;
  if (clearFlags & kGfxClearDepth)
    flags |= D3DCLEAR_ZBUFFER;
  if ((clearFlags & kGfxClearStencil) != 0 && GetStencilBitsFromD3DFormat(m_Targets.depthFormat) > 0)
    flags |= D3DCLEAR_STENCIL;
  if (flags != 0)
    device->Clear(0, nullptr, flags, ColorToD3D(color), depth, DWORD(stencil));
}

VBO* GfxDeviceD3D9::CreateVBO()
{
  VBO* vbo = BRIMO_NEW(VBOD3D9, kMemRenderer)(*this);
  AddVBOToList(vbo);
  return vbo;
}

DynamicVBO& GfxDeviceD3D9::GetDynamicVBO()
{
  // Made on first use. ResetDynamicResources deletes the buffer, so a caller must ask again after
  // a device loss and not keep the reference.
  if (m_DynamicBuffer == nullptr)
    m_DynamicBuffer = BRIMO_NEW(DynamicVBOD3D9, kMemRenderer)(*this, kDynamicVertexBytes, kDynamicIndexBytes);
  return *m_DynamicBuffer;
}

void GfxDeviceD3D9::BeginFrame()
{
  if (IsD3DDeviceLost() || GetD3DDevice() == nullptr)
    return;
  GetD3DDevice()->BeginScene();
  m_InsideFrame = true;
}

void GfxDeviceD3D9::EndFrame()
{
  // A frame whose begin was skipped while the device was lost has no scene
  // to end, even when the device came back within it.
  if (IsD3DDeviceLost() || GetD3DDevice() == nullptr || !m_InsideFrame)
    return;
  GetD3DDevice()->EndScene();
  m_InsideFrame = false;
}

void GfxDeviceD3D9::PresentFrame()
{
  IDirect3DDevice9* device = GetD3DDevice();
  if (IsD3DDeviceLost() || device == nullptr)
    return;
  const HRESULT hr = device->Present(nullptr, nullptr, nullptr, nullptr);
  m_PresentQueries.AddFrame(device, m_MaxBufferedFrames);
  if (hr == D3DERR_DEVICELOST || hr == D3DERR_DRIVERINTERNALERROR)
    SetD3DDeviceLost(true);
}

bool GfxDeviceD3D9::IsValidState()
{
  return !IsD3DDeviceLost();
}

bool GfxDeviceD3D9::HandleInvalidState()
{
  // Direct3D refuses to reset a device while default-pool resources are alive, so render texture
  // surfaces and the dynamic resources have to go before HandleD3DDeviceLost.
  if (ScreenGfxHooks& hooks = GetScreenGfxHooks(); hooks.releaseRenderTextureSurfaces != nullptr)
    hooks.releaseRenderTextureSurfaces();
  {
    GfxThreadOwnershipScope ownership;
    GetRealGfxDevice().ResetDynamicResources();
  }
  const bool recovered = HandleD3DDeviceLost();
  // The mirror is dropped whether or not recovery worked, since a reset puts Direct3D's states
  // back to their defaults and the mirrored values would wrongly filter out calls.
  InvalidateState();
  return recovered;
}

void GfxDeviceD3D9::ResetDynamicResources()
{
  // Everything in the default pool goes before a reset; the dynamic buffer
  // is made again on its next request.
  if (m_DynamicBuffer != nullptr)
    BRIMO_DELETE(m_DynamicBuffer, kMemRenderer);
  m_DynamicBuffer = nullptr;
  m_PresentQueries.Release();
  ReleaseDynamicVBOBuffers();
  ReleaseSharedIndexBuffer();
}

void* GfxDeviceD3D9::GetNativeDevicePointer()
{
  return GetD3DDevice();
}

GfxDeviceD3D9* GetRealGfxDeviceD3D9()
{
  if (!IsGfxDevice())
    return nullptr;
  GfxDevice& device = GetRealGfxDevice();
  // The renderer check is what makes the static_cast valid; a device of another renderer gives
  // null.
  return device.GetRenderer() == kGfxRendererD3D9 ? static_cast<GfxDeviceD3D9*>(&device) : nullptr;
}

GfxDevice* CreateD3D9GfxDevice(bool referenceRasterizer)
{
  if (!InitializeD3D(referenceRasterizer ? D3DDEVTYPE_REF : D3DDEVTYPE_HAL))
    return nullptr;
  InitD3D9Caps();
  return BRIMO_NEW(GfxDeviceD3D9, kMemRenderer)();
}

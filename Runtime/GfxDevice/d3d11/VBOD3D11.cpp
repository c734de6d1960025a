/*
 * Keeps one mesh's interleaved vertices and 16-bit indices in Direct3D 11 buffers and draws ranges
 * of them. The update methods recreate a buffer when its size changes, fill it, and record the
 * stride, channel mask and sizes that drawing relies on. An index size of zero marks a mesh that
 * cannot be drawn. A draw pairs the channel mask with the vertex shader code applied last to find
 * its input layout, so the vertex program has to be applied first.
 */
#include "Runtime/GfxDevice/d3d11/VBOD3D11.h"
#include <cstring>
#include <limits>
#include "Runtime/GfxDevice/d3d11/D3D11Context.h"
#include "Runtime/GfxDevice/d3d11/GfxDeviceD3D11.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr uint32_t kAllChannelsMask = (1u << kShaderChannelCount) - 1u;

void ReleaseBuffer(ID3D11Buffer*& buffer)
{
  if (buffer != nullptr)
    buffer->Release();
  buffer = nullptr;
}

// Creates the buffer without initial data; FillBuffer supplies the contents. Returns null on
// failure, with the reason in result, which is E_FAIL when there is no device.
ID3D11Buffer* CreateBuffer(UINT size, D3D11_USAGE usage, UINT bindFlags, UINT cpuAccess, HRESULT& result)
{
  D3D11_BUFFER_DESC desc = {};
  desc.ByteWidth = size;
  desc.Usage = usage;
  desc.BindFlags = bindFlags;
  desc.CPUAccessFlags = cpuAccess;
  ID3D11Buffer* buffer = nullptr;
  ID3D11Device* device = GetD3D11Device();
  result = device != nullptr ? device->CreateBuffer(&desc, nullptr, &buffer) : E_FAIL;
  if (FAILED(result))
    buffer = nullptr;
  return buffer;
}

// Fills target with write(memory): straight through a write-discard map of a
// dynamic buffer, else through a staging copy of the same size.
template <class Write>
bool FillBuffer(ID3D11Buffer* target, UINT size, bool dynamic, Write write)
{
  // A default-usage buffer is not mapped by the CPU here, so its data is written to a staging
  // buffer and copied across on the GPU. CopyResource needs both buffers to have the same size,
  // hence the size parameter.
  ID3D11DeviceContext* context = GetD3D11DeviceContext();
  if (context == nullptr)
    return false;
  D3D11_MAPPED_SUBRESOURCE mapped = {};
  if (dynamic)
  {
    // Discarding leaves the old contents undefined, so write has to supply everything a draw will
    // read.
    if (FAILED(context->Map(target, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped)) || mapped.pData == nullptr)
      return false;
    write(mapped.pData);
    context->Unmap(target, 0);
    return true;
  }
  HRESULT result;
  ID3D11Buffer* staging = CreateBuffer(size, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, result);
  if (staging == nullptr)
    return false;
  const bool mappedOk = SUCCEEDED(context->Map(staging, 0, D3D11_MAP_WRITE, 0, &mapped)) && mapped.pData != nullptr;
  if (mappedOk)
  {
    write(mapped.pData);
    context->Unmap(staging, 0);
    context->CopyResource(target, staging);
  }
  // The runtime keeps the staging buffer alive until the queued copy has run, so the reference can
  // be dropped at once.
  staging->Release();
  return mappedOk;
}

// Sizes beyond what a buffer description holds are refused like a failed creation.
UINT ToBufferSize(size_t size)
{
  // Zero stands for a size that does not fit: 4294967296 bytes gives 0 rather than wrapping, and
  // the callers then skip creation and log E_INVALIDARG.
  return size <= std::numeric_limits<UINT>::max() ? UINT(size) : 0;
}
}

VBOD3D11::~VBOD3D11()
{
  ReleaseBuffer(m_VertexBuffer);
  ReleaseBuffer(m_IndexBuffer);
}

void VBOD3D11::UpdateVertexData(const VertexBufferData& data)
{
  const size_t size = GetInterleavedVertexDataSize(data);
  // A buffer of unchanged size is kept and refilled; a different size, zero included, releases it.
  if (m_VertexBuffer != nullptr && size != m_VertexBufferSize)
    ReleaseBuffer(m_VertexBuffer);
  if (size == 0)
  {
    // Nothing to hold: an empty mesh keeps no buffer and draws nothing.
    m_VertexBufferSize = 0;
    m_Stride = 0;
    m_ChannelMask = 0;
    return;
  }
  const bool dynamic = m_StreamMode == 1;
  if (m_VertexBuffer == nullptr)
  {
    HRESULT result = E_INVALIDARG;
    const UINT byteWidth = ToBufferSize(size);
    if (byteWidth != 0)
      m_VertexBuffer = CreateBuffer(byteWidth, dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_VERTEX_BUFFER, dynamic ? D3D11_CPU_ACCESS_WRITE : 0, result);
    if (m_VertexBuffer == nullptr)
    {
      LogPrintf("d3d11: failed to create vertex buffer of size %d [0x%X]\n", int32_t(size), uint32_t(result));
      m_VertexBufferSize = 0;
      m_ChannelMask = 0;
      return;
    }
    m_VertexBufferSize = byteWidth;
  }
  int32_t stride = 0;
  if (!FillBuffer(m_VertexBuffer, m_VertexBufferSize, dynamic,
                  [&](void* memory) { stride = CopyVertexDataInterleaved(data, memory); }))
    return;
  // The stride is the one the copy really used, so it matches the bytes in the buffer.
  m_Stride = uint32_t(stride);
  m_ChannelMask = GetPresentChannelMask(data) & kAllChannelsMask;
}

void VBOD3D11::UpdateIndexData(const IndexBufferData& data)
{
  const size_t size = GetIndexBufferDataSize(data);
  // The buffer is reused only when the byte size is unchanged. The recorded size drops to zero
  // before creation, so a failure leaves the mesh undrawable.
  if (size != m_IndexBufferSize || m_IndexBuffer == nullptr)
  {
    ReleaseBuffer(m_IndexBuffer);
    m_IndexBufferSize = 0;
    if (size != 0)
    {
      HRESULT result = E_INVALIDARG;
      const UINT byteWidth = ToBufferSize(size);
      if (byteWidth != 0)
        m_IndexBuffer = CreateBuffer(byteWidth, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, result);
      if (m_IndexBuffer == nullptr)
      {
        LogPrintf("d3d11: failed to create index buffer of size %d [0x%X]\n", int32_t(size), uint32_t(result));
        return;
      }
    }
  }
  // Without source indices the size is zeroed even if a buffer was just made, because its contents
  // were never written.
  if (data.indices == nullptr || m_IndexBuffer == nullptr)
  {
    m_IndexBufferSize = 0;
    return;
  }
  m_IndexBufferSize = uint32_t(size);
  if (!FillBuffer(m_IndexBuffer, m_IndexBufferSize, false,
                  [&](void* memory) { std::memcpy(memory, data.indices, size); }))
    m_IndexBufferSize = 0;
}

void VBOD3D11::DrawVBO(const ChannelAssigns&, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
                       uint32_t triangleCount, uint32_t, uint32_t vertexCount, uint32_t, int32_t)
{
  // A mesh without uploaded indices is an ordinary case and is skipped silently, while a missing
  // vertex buffer or context below is logged.
  if (m_IndexBufferSize == 0)
    return;
  ID3D11DeviceContext* context = GetD3D11DeviceContext();
  if (m_VertexBuffer == nullptr || m_IndexBuffer == nullptr || context == nullptr)
  {
    LogPrintf("d3d: VB or IB is null\n");
    return;
  }
  // Index ranges come from mesh data: one past the uploaded indices draws nothing.
  if (uint64_t(firstIndexByte) + 2 * uint64_t(indexCount) > m_IndexBufferSize)
    return;
  // The layout depends on both the mesh's channels and the shader's inputs, so the same mesh may
  // need another one under another vertex program.
  ID3D11InputLayout* layout =
    m_Device.GetInputLayout(m_ChannelMask, GetD3D11LastVertexShaderCode(), GetD3D11LastVertexShaderSize());
  if (layout == nullptr)
    return;
  const UINT stride = m_Stride;
  const UINT offset = 0;
  context->IASetVertexBuffers(0, 1, &m_VertexBuffer, &stride, &offset);
  context->IASetInputLayout(layout);
  // Constants for the bound program have to be in place before DrawIndexed is issued.
  m_Device.BeforeDrawCall(false);
  context->IASetIndexBuffer(m_IndexBuffer, DXGI_FORMAT_R16_UINT, 0);
  // Zero selects a triangle list; every other value is drawn as a strip.
  context->IASetPrimitiveTopology(topology == 0 ? D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST
                                                : D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
  // The range arrives as a byte offset but DrawIndexed counts indices: byte 12 is index 6. With 6
  // indices the range ends at 12 + 2 * 6 = 24, which just fits a 24-byte buffer.
  context->DrawIndexed(indexCount, firstIndexByte / 2, 0);
  // Draws refused above return before this point and are not counted.
  m_Device.GetFrameStats().AddDrawCall(int32_t(triangleCount), int32_t(vertexCount));
}

bool VBOD3D11::MapVertexStream(VertexBufferData&, uint32_t)
{
  if (m_VertexBuffer == nullptr)
    LogPrintf("d3d: attempt to map null vertex buffer\n");
  // No memory is handed out: a caller that would write vertices here skips.
  return false;
}

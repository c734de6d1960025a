#pragma once
// Vertex and index buffers of the Direct3D 11 device. Static meshes upload
// once through a staging copy (or straight into a dynamic buffer for stream
// mode 1) and draw as 16-bit indexed triangle lists or strips, with an input
// layout made for the data's channels and the vertex shader applied last.
//
// What the device cannot do yet refuses instead of pretending: the vertex
// stream cannot be mapped (skinning into it is skipped), and the dynamic
// buffer hands out no chunk, so per-frame geometry draws nothing. A draw
// whose index range passes the uploaded indices draws nothing either.

#include <cstdint>
#include "Platform/Direct3D11/D3D11Api.h"
#include "Runtime/GfxDevice/VBO.h"

class GfxDeviceD3D11;

class VBOD3D11 final : public VBO
{
public:
  explicit VBOD3D11(GfxDeviceD3D11& device) : m_Device(device) {}
  ~VBOD3D11() override;

  void UpdateVertexData(const VertexBufferData& data) override;
  void UpdateIndexData(const IndexBufferData& data) override;
  void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
               uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask,
               int32_t drawFlag) override;
  void DrawCustomIndexed(const ChannelAssigns&, const uint16_t*, uint32_t, bool, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t, int32_t) override
  {
  }
  void Recreate() override {}
  bool MapVertexStream(VertexBufferData& outData, uint32_t stream) override;
  void UnmapVertexStream(uint32_t) override {}
  bool IsVertexBufferLost() const override { return m_VertexBuffer == nullptr; }
  int32_t GetRuntimeMemorySize() const override { return int32_t(m_VertexBufferSize + m_IndexBufferSize); }
  void ReleaseDynamicBuffers() override {}

  ID3D11Buffer* GetVertexBuffer() const { return m_VertexBuffer; }
  uint32_t GetChannelMask() const { return m_ChannelMask; }
  uint32_t GetStride() const { return m_Stride; }

private:
  GfxDeviceD3D11& m_Device;
  ID3D11Buffer* m_VertexBuffer = nullptr;
  ID3D11Buffer* m_IndexBuffer = nullptr;
  uint32_t m_Stride = 0;
  uint32_t m_ChannelMask = 0;
  uint32_t m_VertexBufferSize = 0;
  uint32_t m_IndexBufferSize = 0;
};

// The dynamic buffer: every chunk is refused (null pointers, false) and the
// rest does nothing.
class DynamicVBOD3D11 final : public DynamicVBO
{
public:
  bool GetChunk(uint32_t, uint32_t, uint32_t, int32_t, void** outVertices, void** outIndices) override
  {
    if (outVertices != nullptr)
      *outVertices = nullptr;
    if (outIndices != nullptr)
      *outIndices = nullptr;
    return false;
  }
  void ReleaseChunk(uint32_t, uint32_t) override {}
  void DrawChunk(const ChannelAssigns&, uint32_t) override {}
};

#pragma once
// The Direct3D 9 device's vertex buffers.
//
// VBOD3D9 holds one mesh: its vertices interleaved in one vertex buffer and
// its 16-bit indices in one index buffer, both in the managed pool (they
// survive a reset), unless the mesh is rewritten often (stream mode 1), whose
// vertices live in a dynamic default-pool buffer that is dropped before a
// reset and made again by the next upload.
//
// DynamicVBOD3D9 is the device's one buffer for geometry written every frame.
// Chunks append behind each other with no-overwrite locks and the buffer
// starts over at 0 with a discard lock when a chunk does not fit, so the CPU
// never waits for the GPU; a chunk starts at a multiple of its stride so its
// first vertex is an index.
//
// Draws with indices the caller supplies go through one shared default-pool
// index buffer; quads go through a fixed managed index buffer of 16380 quads,
// and a longer run of quads is drawn in pieces of that size.
//
// Counts and ranges come from mesh data: a draw whose index range passes the
// stored indices, or whose vertex range is empty, draws nothing; so does a
// chunk that reports more vertices or indices written than it reserved.

#include <cstdint>
#include "Platform/Direct3D9/D3D9Api.h"
#include "Runtime/GfxDevice/VBO.h"

class GfxDeviceD3D9;

// The quads index buffer holds 16380 quads (196560 bytes of indices).
inline constexpr uint32_t kD3D9MaxQuadsPerDraw = 16380;
// The largest buffer asked of Direct3D; a larger request is refused rather
// than wrapped in 32 bits. The dynamic buffers grow to twice a request, so a
// chunk may hold half of it.
inline constexpr uint64_t kD3D9MaxBufferBytes = uint64_t(1) << 30;
// Caller-supplied index draws are cut to this many indices.
inline constexpr uint32_t kD3D9MaxCustomIndices = 64000;

class VBOD3D9 final : public VBO
{
public:
  explicit VBOD3D9(GfxDeviceD3D9& device) : m_Device(device) {}
  ~VBOD3D9() override;

  void UpdateVertexData(const VertexBufferData& data) override;
  void UpdateIndexData(const IndexBufferData& data) override;
  void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
               uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask,
               int32_t drawFlag) override;
  void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                         uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd, uint32_t vertexTotal,
                         uint32_t channelMask, int32_t drawFlag) override;
  bool MapVertexStream(VertexBufferData& outData, uint32_t stream) override;
  void UnmapVertexStream(uint32_t stream) override;
  bool IsVertexBufferLost() const override { return m_VertexBuffer == nullptr; }
  int32_t GetRuntimeMemorySize() const override { return int32_t(m_VertexBufferSize + m_IndexBufferSize); }
  void ReleaseDynamicBuffers() override;

  IDirect3DVertexBuffer9* GetVertexBuffer() const { return m_VertexBuffer; }
  IDirect3DIndexBuffer9* GetIndexBuffer() const { return m_IndexBuffer; }

private:
  // Stream 0, the declaration and the device's before-draw step.
  void SetUpDraw(const ChannelAssigns& channels);

  GfxDeviceD3D9& m_Device;
  int32_t m_Stride = 0;
  int32_t m_VertexCount = 0;
  IDirect3DVertexBuffer9* m_VertexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_IndexBuffer = nullptr;
  IDirect3DVertexDeclaration9* m_VertexDecl = nullptr;
  uint32_t m_ChannelMask = 0;
  uint32_t m_VertexBufferSize = 0;
  uint32_t m_IndexBufferSize = 0;
};

class DynamicVBOD3D9 final : public DynamicVBO
{
public:
  // Capacities in bytes; they grow to twice a request that does not fit.
  DynamicVBOD3D9(GfxDeviceD3D9& device, uint32_t vertexCapacity, uint32_t indexCapacity)
    : m_Device(device), m_VertexCapacity(vertexCapacity), m_IndexCapacity(indexCapacity)
  {
  }
  ~DynamicVBOD3D9() override;

  bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                void** outVertices, void** outIndices) override;
  void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
  void DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount) override;

  uint32_t GetVertexCapacity() const { return m_VertexCapacity; }
  uint32_t GetVertexOffset() const { return m_VertexOffset; }
  uint32_t GetIndexOffset() const { return m_IndexOffset; }
  IDirect3DIndexBuffer9* GetQuadsIndexBuffer() const { return m_QuadsIndexBuffer; }

private:
  bool LockVertices(uint32_t bytes, void** outVertices);
  bool LockIndices(uint32_t maxIndices, void** outIndices);
  // The quads index buffer on first use; false (for good) when it cannot be made.
  bool PrepareQuadsIndexBuffer();

  GfxDeviceD3D9& m_Device;
  uint32_t m_VertexCapacity;
  uint32_t m_VertexOffset = 0;
  uint32_t m_IndexCapacity;
  uint32_t m_IndexOffset = 0;
  IDirect3DVertexBuffer9* m_VertexBuffer = nullptr;
  IDirect3DIndexBuffer9* m_IndexBuffer = nullptr;
  IDirect3DVertexDeclaration9* m_VertexDecl = nullptr;
  uint32_t m_FirstVertex = 0;
  uint32_t m_FirstIndex = 0;
  uint32_t m_ReservedVertices = 0;
  uint32_t m_ReservedIndices = 0;
  IDirect3DIndexBuffer9* m_QuadsIndexBuffer = nullptr;
  bool m_QuadsIndexBufferFailed = false;
};

// Releases the shared index buffer of caller-supplied index draws (it lives
// in the default pool): before a reset and when the device goes away.
void ReleaseSharedIndexBuffer();

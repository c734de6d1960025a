#pragma once
// Vertex buffers of the OpenGL ES 1.x device. Every index stays in client
// memory (each draw hands GL a pointer to 16-bit indices). A mesh's GLESVBO
// keeps its interleaved vertices in a CPU copy; a static mesh also uploads
// them once into a GL_STATIC_DRAW buffer, rebuilt from the copy after the
// context is made again, while a streamed mesh (mode 1) draws straight from
// the copy. The one DynamicGLESVBO hands out client memory whose areas only
// grow; quads draw through a client index list of 16380 quads.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles/GfxDeviceGLES.h"

// Quads per piece of a quad chunk: 16-bit indices reach 4 × 16380 vertices.
inline constexpr int32_t kQuadIndexQuadsGLES = 16380;

class GLESVBO final : public VBO
{
public:
  explicit GLESVBO(GfxDeviceGLES& device);
  ~GLESVBO() override;

  void UpdateVertexData(const VertexBufferData& data) override;
  void UpdateIndexData(const IndexBufferData& data) override;
  void DrawVBO(const ChannelAssigns& channels, uint32_t firstIndexByte, uint32_t indexCount, int32_t topology,
               uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexCount, uint32_t channelMask,
               int32_t drawFlag) override;
  void DrawCustomIndexed(const ChannelAssigns& channels, const uint16_t* indices, uint32_t indexCount, bool strip,
                         uint32_t triangleCount, uint32_t firstVertex, uint32_t vertexEnd, uint32_t vertexTotal,
                         uint32_t channelMask, int32_t drawFlag) override;
  void Recreate() override;
  bool MapVertexStream(VertexBufferData& outData, uint32_t stream) override;
  void UnmapVertexStream(uint32_t stream) override;
  bool IsVertexBufferLost() const override { return false; }
  int32_t GetRuntimeMemorySize() const override { return int32_t(m_VertexSize); }
  // No GL buffer although one is wanted (a static mesh whose upload has not happened).
  bool IsUsingClientMemory() const { return m_Buffer == 0 && !IsStreamed(); }
  // Deletes the GL buffer and the CPU copy: nothing to draw until new vertices come.
  void ReleaseAPIObjects();

  uint32_t GetGLBuffer() const { return m_Buffer; }
  size_t GetVertexByteSize() const { return m_VertexSize; }

private:
  bool IsStreamed() const { return m_StreamMode == 1; }
  void Upload();
  ChannelLayoutGLES20 Layout() const;

  GfxDeviceGLES& m_Device;
  uint8_t* m_CPUCopy = nullptr;
  size_t m_VertexSize = 0;
  int32_t m_Stride = 0;
  uint32_t m_VertexCount = 0;
  uint32_t m_ChannelMask = 0;
  uint32_t m_ChannelOffsets[kShaderChannelCount] = {};
  uint32_t m_Buffer = 0;
  std::vector<uint16_t> m_Indices;
  // The largest stored index: client arrays are read straight from this
  // process's memory, so no draw from them may name a vertex past the copy.
  uint32_t m_MaxIndex = 0;
};

class DynamicGLESVBO final : public DynamicVBO
{
public:
  explicit DynamicGLESVBO(GfxDeviceGLES& device);
  ~DynamicGLESVBO() override;

  bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                void** outVertices, void** outIndices) override;
  void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
  void DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount) override;
  void Recreate() override {}

  // Vertex bytes a chunk of maxVertices (8 for 0) of stride needs: a
  // multiple of 8; 0 when it is past what a chunk may take.
  static uint64_t ChunkVertexBytes(uint32_t maxVertices, uint32_t stride);
  size_t GetVertexCapacity() const { return m_VertexCapacity; }
  size_t GetIndexCapacity() const { return m_IndexCapacity; }
  bool HasQuadIndices() const { return !m_QuadIndices.empty(); }

private:
  bool Grow(uint8_t*& area, size_t& capacity, uint64_t bytes);

  GfxDeviceGLES& m_Device;
  uint8_t* m_Vertices = nullptr;
  size_t m_VertexCapacity = 0;
  uint8_t* m_Indices = nullptr;
  size_t m_IndexCapacity = 0;
  std::vector<uint16_t> m_QuadIndices;
  uint32_t m_ChunkMaxVertices = 0;
  uint32_t m_ChunkMaxIndices = 0;
  ChannelLayoutGLES20 m_Layout;
};

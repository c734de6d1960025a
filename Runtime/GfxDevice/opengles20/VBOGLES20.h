#pragma once
// Vertex buffers of the OpenGL ES 2.0 device. A mesh's VBOGLES20 keeps its
// interleaved vertices in a CPU copy beside the GL buffers (three used in
// turn for a streamed mesh), so every buffer can be rebuilt after the
// context is made again; mapping always hands out that copy and unmapping
// uploads it, so the copy never goes stale. The one DynamicVBOGLES20 takes
// per-frame geometry through rings of GL buffers (small and large, vertices
// and indices), or through client memory on "Adreno" renderers.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"

// CPU copies start this many bytes into their block (never written).
inline constexpr int32_t kVBOLeadingBytesGLES20 = 32;
// Quads per piece of a quad chunk: 16-bit indices reach 4 × 16380 vertices.
inline constexpr int32_t kQuadIndexQuadsGLES20 = 16380;

// Fills outData with the channels of channelMask interleaved at base
// (at offsets, one stride apart): what a mapped buffer hands out.
void DescribeInterleavedVerticesGLES(VertexBufferData& outData, uint8_t* base, uint32_t channelMask,
                                     const uint32_t offsets[], int32_t stride, uint32_t vertexCount);

class VBOGLES20 final : public VBO
{
public:
  explicit VBOGLES20(GfxDeviceGLES20& device);
  ~VBOGLES20() override;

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
  int32_t GetRuntimeMemorySize() const override { return int32_t(m_VertexSize + m_IndexSize); }
  bool IsUsingClientMemory() const { return CurrentBuffer() == 0; }
  void ReleaseAPIObjects();

  uint32_t CurrentBuffer() const { return m_Buffers[m_Current]; }
  int32_t GetBufferCount() const { return m_BufferCount; }

private:
  void UploadAll(bool reallocate);
  ChannelLayoutGLES20 Layout(const uint8_t* base) const;
  uint32_t IndexByteLimit() const { return uint32_t(m_IndexSize); }

  GfxDeviceGLES20& m_Device;
  uint32_t m_Buffers[3] = {};
  int32_t m_BufferCount = 0;
  int32_t m_Current = 0;
  uint32_t m_Usage = 0;
  uint8_t* m_CPUCopy = nullptr;
  size_t m_VertexSize = 0;  // interleaved bytes + the leading bytes
  size_t m_UploadedSize = 0;
  uint32_t m_VertexCount = 0;
  uint32_t m_ChannelMask = 0;
  uint32_t m_ChannelOffsets[kShaderChannelCount] = {};
  int32_t m_Stride = 0;
  uint32_t m_IndexBuffer = 0;
  size_t m_IndexSize = 0;
  std::vector<uint16_t> m_Indices;  // kept for Recreate
  // The largest stored index: client arrays are read straight from this
  // process's memory, so no draw from them may name a vertex past the copy.
  uint32_t m_MaxIndex = 0;
  bool m_Adreno = false;
};

// Buffers handed out in turn for per-frame data.
class GLESBufferRing
{
public:
  GLESBufferRing(uint32_t target, int32_t count, uint32_t size);
  ~GLESBufferRing();
  void Create();
  void Destroy();
  void* Get(uint32_t bytes);
  // bytes 0: the size of the last Get.
  void Release(uint32_t bytes);
  uint32_t CurrentBuffer() const { return m_Buffers.empty() ? 0 : m_Buffers[size_t(m_Current)]; }
  uint32_t NextBufferSize() const { return m_Sizes.empty() ? 0 : m_Sizes[size_t(m_Next)]; }

private:
  uint32_t m_Target;
  int32_t m_Count;
  uint32_t m_Size;
  bool m_Maps;
  std::vector<uint32_t> m_Buffers;
  std::vector<uint32_t> m_Sizes;
  int32_t m_Next = 0;
  int32_t m_Current = 0;
  uint32_t m_Requested = 0;
  std::vector<uint8_t> m_Staging;
};

class DynamicVBOGLES20 final : public DynamicVBO
{
public:
  explicit DynamicVBOGLES20(GfxDeviceGLES20& device);
  ~DynamicVBOGLES20() override;

  bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                void** outVertices, void** outIndices) override;
  void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
  void DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount) override;
  void Recreate() override;

  // Raw vertex or index memory (immediate mode, caller-indexed draws):
  // writable memory of bytes, then the buffer to draw from (0 for client
  // memory, at GetClientVertexMemory() for vertices).
  void* GetRawMemory(bool indices, size_t bytes);
  uint32_t ReleaseRawMemory(size_t bytes);
  const uint8_t* GetClientVertexMemory() const { return m_ClientVertices.data(); }

  // Which ring a request of bytes goes to (true: the small one).
  bool ChoosesSmallRing(bool indices, uint32_t bytes) const;
  bool UsesClientMemory() const { return m_Adreno; }

private:
  GLESBufferRing& PickRing(bool indices, uint32_t bytes);
  void EnsureQuadBuffer();

  GfxDeviceGLES20& m_Device;
  bool m_Adreno;
  std::vector<uint8_t> m_ClientVertices;
  std::vector<uint8_t> m_ClientIndices;
  GLESBufferRing m_SmallVertices;
  GLESBufferRing m_SmallIndices;
  GLESBufferRing m_LargeVertices;
  GLESBufferRing m_LargeIndices;
  GLESBufferRing* m_VertexRing = nullptr;
  GLESBufferRing* m_IndexRing = nullptr;
  GLESBufferRing* m_RawRing = nullptr;
  uint32_t m_QuadBuffer = 0;
  uint32_t m_ChunkMaxVertices = 0;
  uint32_t m_ChunkMaxIndices = 0;
  uint32_t m_ChunkVertexBytes = 0;
  uint32_t m_ChunkIndexBytes = 0;
  uint8_t* m_ChunkVertexMemory = nullptr;
  ChannelLayoutGLES20 m_Layout;
};

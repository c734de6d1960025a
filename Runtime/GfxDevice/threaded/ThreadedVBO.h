#pragma once
// The vertex buffers of a GfxDeviceClient. ThreadedVBO stands in for a real
// buffer that only the worker creates: usable at once on the main thread, it
// turns every upload and draw into a command and keeps on the main thread
// only what mapping needs (an interleaved copy, for skinned-output buffers
// alone). Without a worker it forwards to the real buffer it made at once.
// ThreadedDynamicVBO hands out staging memory for a chunk and sends the
// chunk's used part when it is released.
//
// What it refuses: a chunk larger than the real device's dynamic buffer can
// take or than memory allows (GetChunk answers false); a chunk released
// without having been handed out, with no vertices, or with none of the
// indices it was taken with sends neither its data nor its draw.

#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/GfxDevice/threaded/GfxCommands.h"

class GfxDeviceClient;

// One vertex upload (10097) for the holder: the header, then its blocks.
void WriteVertexUpload(ThreadedStreamBuffer& stream, ClientDeviceVBO* holder, const VertexBufferData& data);

class ThreadedVBO final : public VBO
{
public:
  explicit ThreadedVBO(GfxDeviceClient& client);
  ~ThreadedVBO() override;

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
  bool IsVertexBufferLost() const override;
  void SetVertexStreamMode(int32_t mode) override;
  void MarkAsSkinnedOutput() override;
  int32_t GetRuntimeMemorySize() const override;
  void ReleaseDynamicBuffers() override;

  // What the worker's commands name; the real buffer once 10112 has run.
  ClientDeviceVBO* GetHolder() const { return m_Holder; }

private:
  GfxDeviceClient& m_Client;
  // Freed by the worker at the delete command when threaded.
  ClientDeviceVBO* m_Holder;
  VBO* m_RealVBO = nullptr;
  bool m_Channels[kShaderChannelCount] = {};
  int32_t m_Stride = 0;
  std::vector<uint8_t> m_Staging;
  bool m_Lost = false;
};

class ThreadedDynamicVBO final : public DynamicVBO
{
public:
  explicit ThreadedDynamicVBO(GfxDeviceClient& client) : m_Client(client) {}
  ~ThreadedDynamicVBO() override;

  bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                void** outVertices, void** outIndices) override;
  void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
  void DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount) override;

private:
  GfxDeviceClient& m_Client;
  uint32_t m_ChannelMask = 0;
  uint32_t m_Stride = 0;
  uint32_t m_MaxVertices = 0;
  uint32_t m_MaxIndices = 0;
  int32_t m_RenderMode = 0;
  bool m_Locked = false;
  bool m_WithIndices = false;
  bool m_ChunkValid = false;
  // Grows and never shrinks; an allocation that fails refuses the chunk.
  struct Staging
  {
    uint8_t* memory = nullptr;
    uint64_t capacity = 0;
    bool Reserve(uint64_t size);
    void Free();
  };
  Staging m_Vertices;
  Staging m_Indices;
};

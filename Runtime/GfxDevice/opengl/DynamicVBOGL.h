#pragma once
// The OpenGL device's dynamic buffer: batches, immediate shapes and other
// per-frame geometry are written into two system-memory blocks (vertices,
// 16-bit indices) that only grow, then drawn from client memory. Block sizes
// are 64-bit; a chunk that cannot be allocated is refused (GetChunk returns
// false), and a release that reports more vertices or indices than the chunk
// asked for draws nothing rather than read past the blocks.

#include <cstddef>
#include <cstdint>
#include "Runtime/GfxDevice/VBO.h"

class GfxDeviceGL;

class DynamicVBOGL final : public DynamicVBO
{
public:
  explicit DynamicVBOGL(GfxDeviceGL& device) : m_Device(device) {}
  ~DynamicVBOGL() override;

  bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                void** outVertices, void** outIndices) override;
  void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override;
  void DrawChunk(const ChannelAssigns& channels, uint32_t triangleCount) override;

private:
  struct Block
  {
    void* memory = nullptr;
    size_t capacity = 0;
  };
  // The block holds at least size bytes afterwards; false when it cannot.
  static bool Reserve(Block& block, uint64_t size);
  static void Free(Block& block);

  GfxDeviceGL& m_Device;
  Block m_Vertices;
  Block m_Indices;
  uint64_t m_ChunkMaxVertices = 0;
  uint64_t m_ChunkMaxIndices = 0;
  // The channel mask whose stride and offsets are current; -1 for none.
  int64_t m_LayoutMask = -1;
  uint32_t m_ChannelOffsets[kShaderChannelCount] = {};
};

/*
 * Supplies the null device's buffers and the functions that create them and the device. A vertex
 * buffer for skinned output copies its source into one interleaved block, points its stored
 * description at that block and hands the description out when mapped. The dynamic buffer hands
 * out scratch memory in GetChunk and notes the used counts in ReleaseChunk. Drawing does nothing
 * in either. The capabilities are filled before the device is constructed.
 */
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include <cstring>
#include "External/glazekit/Library/SubProgram.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Misc/NativePlugins.h"

namespace
{

// Keeps the last description it was given; a skinned-output buffer also keeps
// the vertices, interleaved, so the skinning code can map and rewrite them.
class NullVBO final : public VBO
{
public:
  ~NullVBO() override { FreeVertices(); }

  void UpdateVertexData(const VertexBufferData& data) override
  {
    // An ordinary buffer stops here: its description keeps the caller's channel pointers, and no
    // vertices are copied.
    m_Data = data;
    if (!m_IsSkinnedOutput)
      return;
    const size_t size = GetInterleavedVertexDataSize(data);
    // The block is reused while the size stays the same; a larger or a smaller size replaces it.
    // The old contents need not survive, as the copy below writes the vertices anew.
    if (size != m_VertexSize)
    {
      FreeVertices();
      // An empty description leaves no block, which below gives a stride of 0 and null channels.
      m_Vertices = size != 0 ? static_cast<uint8_t*>(BRIMO_MALLOC(kMemVertexData, size)) : nullptr;
      m_VertexSize = size;
    }
    m_VertexStride = m_Vertices != nullptr ? CopyVertexDataInterleaved(data, m_Vertices) : 0;
    // The stored description now points into the copy.
    int32_t offset = 0;
    // The offsets must follow the layout the interleaved copy wrote: present channels in index
    // order, with absent ones taking no room. If the first two present channels take 12 bytes
    // each, they start at 0 and 12, and the third at 24.
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
      if (data.channel[channel] == nullptr || m_Vertices == nullptr)
      {
        m_Data.channel[channel] = nullptr;
        continue;
      }
      m_Data.channel[channel] = m_Vertices + offset;
      offset += GetVertexChannelSize(channel);
    }
    m_Data.stride = m_VertexStride;
    // Every channel of the copy steps by the interleaved stride.
    for (int32_t& channelStride : m_Data.channelStride)
      channelStride = 0;
  }
  void UpdateIndexData(const IndexBufferData&) override {}
  void DrawVBO(const ChannelAssigns&, uint32_t, uint32_t, int32_t, uint32_t, uint32_t, uint32_t, uint32_t,
               int32_t) override
  {
  }
  void DrawCustomIndexed(const ChannelAssigns&, const uint16_t*, uint32_t, bool, uint32_t, uint32_t, uint32_t,
                         uint32_t, uint32_t, int32_t) override
  {
  }
  bool MapVertexStream(VertexBufferData& outData, uint32_t) override
  {
    m_IsStreamMapped = true;
    // The caller gets the stored pointers themselves, so for skinned output its writes land
    // directly in the block and unmapping has nothing to copy back.
    outData = m_Data;
    return true;
  }
  void UnmapVertexStream(uint32_t) override { m_IsStreamMapped = false; }
  bool IsVertexBufferLost() const override { return false; }
  int32_t GetRuntimeMemorySize() const override { return 0; }

private:
  void FreeVertices()
  {
    if (m_Vertices != nullptr)
      BRIMO_FREE(kMemVertexData, m_Vertices);
    m_Vertices = nullptr;
    m_VertexSize = 0;
  }

  VertexBufferData m_Data;
  uint8_t* m_Vertices = nullptr;
  size_t m_VertexSize = 0;
  int32_t m_VertexStride = 0;
};

// Memory to write a chunk into; nothing is ever drawn from it.
class NullDynamicVBO final : public DynamicVBO
{
public:
  ~NullDynamicVBO() override
  {
    Free(m_Vertices);
    Free(m_Indices);
  }

  bool GetChunk(uint32_t channelMask, uint32_t maxVertices, uint32_t maxIndices, int32_t renderMode,
                void** outVertices, void** outIndices) override
  {
    m_LastChunkShaderChannelMask = channelMask;
    m_LastRenderMode = renderMode;
    m_LastChunkStride = uint32_t(GetVertexStrideForChannelMask(channelMask));
    // Callers that do not know their count yet still get room for a few.
    const size_t vertices = maxVertices != 0 ? maxVertices : 8;
    *outVertices = Grow(m_Vertices, size_t(m_LastChunkStride) * vertices);
    // Without indices to hand out, *outIndices is left as the caller had it.
    if (maxIndices != 0 && IsIndexedRenderMode(renderMode))
      *outIndices = Grow(m_Indices, size_t(maxIndices) * sizeof(uint16_t));
    return true;
  }
  void ReleaseChunk(uint32_t actualVertices, uint32_t actualIndices) override
  {
    m_LastChunkVertices = actualVertices;
    m_LastChunkIndices = actualIndices;
  }
  void DrawChunk(const ChannelAssigns&, uint32_t) override {}

private:
  struct Block
  {
    void* memory = nullptr;
    size_t capacity = 0;
  };

  // Returns the block's memory, replacing it only when it is too small. Requests of 100, 60 and
  // 200 bytes allocate, reuse and replace. Replacing does not keep the contents and makes pointers
  // from earlier chunks invalid. A size of 0 still allocates one byte, so that the request does
  // not ask for an empty block.
  static void* Grow(Block& block, size_t size)
  {
    if (block.capacity < size || block.memory == nullptr)
    {
      Free(block);
      block.memory = BRIMO_MALLOC(kMemVertexData, size != 0 ? size : 1);
      block.capacity = size;
    }
    return block.memory;
  }
  static void Free(Block& block)
  {
    if (block.memory != nullptr)
      BRIMO_FREE(kMemVertexData, block.memory);
    // Clearing the block makes a second Free do nothing and lets Grow start again from empty.
    block = Block();
  }

  Block m_Vertices;
  Block m_Indices;
};

}

// Defined here, where SubProgram.h is included, so that delete sees the complete type and runs its
// destructor.
void NullGfxDevice::DestroySubProgram(GlazeKit::SubProgram* subProgram) { delete subProgram; }

VBO* CreateNullVBO()
{
  return BRIMO_NEW(NullVBO, kMemRenderer)();
}

DynamicVBO* CreateNullDynamicVBO()
{
  return BRIMO_NEW(NullDynamicVBO, kMemRenderer)();
}

GfxDevice* CreateNullGfxDevice()
{
  // The log line prints strings that the call before it sets, so the capabilities come first.
  GetGraphicsCaps().InitNullDeviceCaps();
  GetGraphicsCaps().LogNullDeviceCaps();
  return BRIMO_NEW(NullGfxDevice, kMemRenderer)();
}

/*
 * Computes the fixed interleaved vertex layout and copies separate or strided channels into it.
 * One size table drives the strides, the offsets and the copy, so a buffer sized by
 * GetInterleavedVertexDataSize and addressed by GetInterleavedChannelOffsets matches what
 * CopyVertexDataInterleaved writes. A channel counts as present when its pointer is not null.
 */
#include "Runtime/GfxDevice/VBO.h"
#include <cstring>

namespace
{
// Indexed by ShaderChannel; the sum is the 60-byte maximum for a vertex.
const int32_t kChannelSizes[kShaderChannelCount] = {12, 12, 4, 8, 8, 16};
const int32_t kChannelDimensions[kShaderChannelCount] = {3, 3, 1, 2, 2, 4};
const int32_t kChannelFormatSizes[kVertexChannelFormatCount] = {4, 2, 2, 1, 1, 4};

bool IsChannel(int32_t channel)
{
  return channel >= 0 && channel < kShaderChannelCount;
}
}

int32_t GetVertexChannelSize(int32_t channel)
{
  return IsChannel(channel) ? kChannelSizes[channel] : 0;
}

int32_t GetVertexChannelDimension(int32_t channel)
{
  return IsChannel(channel) ? kChannelDimensions[channel] : 0;
}

int32_t GetVertexChannelFormatSize(int32_t format)
{
  return format >= 0 && format < kVertexChannelFormatCount ? kChannelFormatSizes[format] : 0;
}

uint32_t GetPresentChannelMask(const VertexBufferData& data)
{
  uint32_t mask = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    if (data.channel[channel] != nullptr)
      mask |= 1u << channel;
  return mask;
}

int32_t GetInterleavedVertexStride(const VertexBufferData& data)
{
  return GetVertexStrideForChannelMask(GetPresentChannelMask(data));
}

size_t GetInterleavedVertexDataSize(const VertexBufferData& data)
{
  // A negative count is taken as 0 before the cast, which would turn it into a huge size.
  const size_t vertices = data.vertexCount > 0 ? size_t(data.vertexCount) : 0;
  return size_t(GetInterleavedVertexStride(data)) * vertices;
}

int32_t CopyVertexDataInterleaved(const VertexBufferData& data, void* destination)
{
  // Channels that lie next to each other in the source and step alike are
  // copied as one run; a source laid out exactly as the output is one block.
  struct Run
  {
    const uint8_t* source;
    size_t size;
    size_t step;
  };
  // Each channel adds at most one run, so this cannot overflow.
  Run runs[kShaderChannelCount];
  int32_t runCount = 0;
  // The common stride steps in whole words, as the mesh stores it.
  const size_t commonStride = data.stride > 0 ? size_t(data.stride) & ~size_t(3) : 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    const uint8_t* source = static_cast<const uint8_t*>(data.channel[channel]);
    if (source == nullptr)
      continue;
    const size_t size = size_t(kChannelSizes[channel]);
    size_t step = size;
    if (data.channelStride[channel] > 0)
      step = size_t(data.channelStride[channel]);
    else if (commonStride != 0)
      step = commonStride;
    // Only the latest run can grow, which keeps the output in channel order. Position at p and
    // normal at p + 12, both stepping 24, become one 24-byte run; its step equals the output
    // stride, so all vertices go in a single memcpy.
    Run* last = runCount != 0 ? &runs[runCount - 1] : nullptr;
    if (last != nullptr && last->step == step && last->source + last->size == source)
      last->size += size;
    else
      runs[runCount++] = Run{source, size, step};
  }
  // The stride is returned even when there are no vertices and nothing is written.
  const int32_t stride = GetInterleavedVertexStride(data);
  if (data.vertexCount <= 0 || runCount == 0)
    return stride;
  uint8_t* out = static_cast<uint8_t*>(destination);
  const size_t vertices = size_t(data.vertexCount);
  if (runCount == 1 && runs[0].step == size_t(stride))
  {
    std::memcpy(out, runs[0].source, size_t(stride) * vertices);
    return stride;
  }
  for (size_t vertex = 0; vertex < vertices; ++vertex)
  {
    for (int32_t r = 0; r < runCount; ++r)
    {
      // The output pointer advances by the run sizes alone, which add up to the stride for each
      // vertex.
      std::memcpy(out, runs[r].source + vertex * runs[r].step, runs[r].size);
      out += runs[r].size;
    }
  }
  return stride;
}

int32_t GetVertexStrideForChannelMask(uint32_t channelMask)
{
  int32_t stride = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    if ((channelMask & (1u << channel)) != 0)
      stride += kChannelSizes[channel];
  return stride;
}

void GetInterleavedChannelOffsets(uint32_t presentMask, uint32_t firstOffset, uint32_t offsets[])
{
  // offsets needs room for all six channels, as absent ones are written too. Mask 13 (position,
  // colour, uv0) from offset 0 gives 0, 0, 12, 16, 0, 0.
  uint32_t offset = firstOffset;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    offsets[channel] = 0;
    if ((presentMask & (1u << channel)) == 0)
      continue;
    offsets[channel] = offset;
    offset += uint32_t(kChannelSizes[channel]);
  }
}

size_t GetIndexBufferDataSize(const IndexBufferData& data)
{
  if (data.indices == nullptr || data.count <= 0 || data.elementSize <= 0)
    return 0;
  return size_t(data.elementSize) * size_t(data.count);
}

VBO::~VBO()
{
  // The node lives inside this object, so it must be unlinked before the memory goes.
  m_ListNode.RemoveFromList();
}

#include "Runtime/GfxDevice/VBO.h"
#include <cstring>

namespace
{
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
  const size_t vertices = data.vertexCount > 0 ? size_t(data.vertexCount) : 0;
  return size_t(GetInterleavedVertexStride(data)) * vertices;
}

int32_t CopyVertexDataInterleaved(const VertexBufferData& data, void* destination)
{
  const uint8_t* sources[kShaderChannelCount];
  size_t steps[kShaderChannelCount];
  // The common stride steps in whole words, as the mesh stores it.
  const size_t commonStride = data.stride > 0 ? size_t(data.stride) & ~size_t(3) : 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    sources[channel] = static_cast<const uint8_t*>(data.channel[channel]);
    steps[channel] = commonStride != 0 ? commonStride : size_t(kChannelSizes[channel]);
  }
  uint8_t* out = static_cast<uint8_t*>(destination);
  for (int32_t vertex = 0; vertex < data.vertexCount; ++vertex)
  {
    for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    {
      if (sources[channel] == nullptr)
        continue;
      std::memcpy(out, sources[channel], size_t(kChannelSizes[channel]));
      out += kChannelSizes[channel];
      sources[channel] += steps[channel];
    }
  }
  return GetInterleavedVertexStride(data);
}

int32_t GetVertexStrideForChannelMask(uint32_t channelMask)
{
  int32_t stride = 0;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
    if ((channelMask & (1u << channel)) != 0)
      stride += kChannelSizes[channel];
  return stride;
}

size_t GetIndexBufferDataSize(const IndexBufferData& data)
{
  if (data.indices == nullptr || data.count <= 0 || data.elementSize <= 0)
    return 0;
  return size_t(data.elementSize) * size_t(data.count);
}

VBO::~VBO()
{
  m_ListNode.RemoveFromList();
}

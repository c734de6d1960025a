#pragma once
// The fixed vertex stream layouts of mesh vertex data, built at start-up from
// the device's channel sizes. A stream holds the channels of its mask
// interleaved; its stride is the sum of their sizes and its start is aligned
// to 16 bytes. Channel bits: 1 position, 2 normal, 4 colour, 8 and 16 the two
// texture coordinates, 32 tangent.

#include <cstdint>
#include "Runtime/GfxDevice/VBO.h"

struct StreamInfo
{
  uint32_t channelMask = 0;
  uint32_t offset = 0;
  uint32_t stride = 0;
  uint32_t align = 0;

  bool operator==(const StreamInfo&) const = default;
};

struct VertexStreamsLayout
{
  StreamInfo streams[kMaxVertexStreams];
};

// All six channels in one stream.
extern VertexStreamsLayout gVertexStreamsSingle;
// Position, normal and tangent in one stream; colour and texture coordinates in another.
extern VertexStreamsLayout gVertexStreamsTwo;
// Position, normal, tangent, then colour with texture coordinates, each its own stream.
extern VertexStreamsLayout gVertexStreamsSeparate;

// The stream record of a channel mask: offset 0, the channels' stride, align 16.
StreamInfo MakeStreamInfo(uint32_t channelMask);
void InitVertexStreamLayouts();

#pragma once
// The vertex stream records of mesh vertex data and the fixed layouts built
// at start-up from the device's channel sizes. A stream holds the channels of
// its mask interleaved; its stride is the sum of their sizes and its start is
// aligned to its align (16 in every layout in use). Channel bits: 1 position,
// 2 normal, 4 colour, 8 and 16 the two texture coordinates, 32 tangent.
//
// A StreamInfo is also the stored record "StreamInfo": four UInt32 in member
// order. Stored records are data: the vertex data checks them before use.

#include <cstdint>
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Serialize/SerializeTraits.h"

struct StreamInfo
{
  uint32_t channelMask = 0;
  uint32_t offset = 0;
  uint32_t stride = 0;
  uint32_t align = 16;

  StreamInfo() = default;
  constexpr StreamInfo(uint32_t mask, uint32_t offsetInBuffer, uint32_t bytesPerVertex, uint32_t alignment)
    : channelMask(mask), offset(offsetInBuffer), stride(bytesPerVertex), align(alignment) {}
  // A stream of the channels of mask at offset 0, its stride summed from
  // the channel sizes.
  StreamInfo(uint32_t mask, uint32_t alignment);

  bool operator==(const StreamInfo&) const = default;

  BRIMO_DECLARE_SERIALIZE(StreamInfo)
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.TransferWithTypeString(channelMask, "channelMask", "UInt32", kMetaPlainData);
    transfer.TransferWithTypeString(offset, "offset", "UInt32", kMetaPlainData);
    transfer.TransferWithTypeString(stride, "stride", "UInt32", kMetaPlainData);
    transfer.TransferWithTypeString(align, "align", "UInt32", kMetaPlainData);
  }
};

struct VertexStreamsLayout
{
  StreamInfo streams[kMaxVertexStreams];
};

// All six channels in one stream: the default layout of every resize that
// names none.
extern VertexStreamsLayout gVertexStreamsSingle;
// Position, normal and tangent in one stream; colour and texture coordinates in another.
extern VertexStreamsLayout gVertexStreamsTwo;
// Position, normal, tangent, then colour with texture coordinates, each its own stream.
extern VertexStreamsLayout gVertexStreamsSeparate;

void InitVertexStreamLayouts();

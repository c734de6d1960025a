#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"

VertexStreamsLayout gVertexStreamsSingle;
VertexStreamsLayout gVertexStreamsTwo;
VertexStreamsLayout gVertexStreamsSeparate;

StreamInfo MakeStreamInfo(uint32_t channelMask)
{
  StreamInfo info;
  info.channelMask = channelMask;
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    if ((channelMask & (1u << channel)) != 0)
      info.stride += uint32_t(GetVertexChannelSize(channel));
  }
  info.align = 16;
  return info;
}

void InitVertexStreamLayouts()
{
  const StreamInfo position = MakeStreamInfo(1);
  const StreamInfo normal = MakeStreamInfo(2);
  const StreamInfo tangent = MakeStreamInfo(32);
  const StreamInfo colorAndTexCoords = MakeStreamInfo(28);
  const StreamInfo all = MakeStreamInfo(63);
  const StreamInfo positionNormalTangent = MakeStreamInfo(35);
  const StreamInfo empty = MakeStreamInfo(0);
  gVertexStreamsSingle = {{all, empty, empty, empty}};
  gVertexStreamsTwo = {{positionNormalTangent, colorAndTexCoords, empty, empty}};
  gVertexStreamsSeparate = {{position, normal, tangent, colorAndTexCoords}};
}

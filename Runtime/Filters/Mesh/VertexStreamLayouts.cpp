/*
 * Defines the three shared stream layouts and fills in their strides from the channel sizes.
 */
#include "Runtime/Filters/Mesh/VertexStreamLayouts.h"

// The masks and alignments are constants, so vertex data resized before
// start-up builds the strides (which resizing recomputes anyway) still finds
// its channels.
constinit VertexStreamsLayout gVertexStreamsSingle{{{63, 0, 0, 16}, {0, 0, 0, 16}, {0, 0, 0, 16}, {0, 0, 0, 16}}};
// Masks are sums of channel bits: 35 is 1 + 2 + 32 and 28 is 4 + 8 + 16.
constinit VertexStreamsLayout gVertexStreamsTwo{{{35, 0, 0, 16}, {28, 0, 0, 16}, {0, 0, 0, 16}, {0, 0, 0, 16}}};
constinit VertexStreamsLayout gVertexStreamsSeparate{{{1, 0, 0, 16}, {2, 0, 0, 16}, {32, 0, 0, 16}, {28, 0, 0, 16}}};

StreamInfo::StreamInfo(uint32_t mask, uint32_t alignment) : channelMask(mask), align(alignment)
{
  for (int32_t channel = 0; channel < kShaderChannelCount; ++channel)
  {
    if ((mask & (1u << channel)) != 0)
      stride += uint32_t(GetVertexChannelSize(channel));
  }
}

// Rewrites the tables with the same masks and alignments as the constants above, which must stay
// equal so that a resize gives the same layout before and after. Offsets stay 0 because they
// depend on the vertex count.
void InitVertexStreamLayouts()
{
  const StreamInfo position(1, 16);
  const StreamInfo normal(2, 16);
  const StreamInfo tangent(32, 16);
  const StreamInfo colorAndTexCoords(28, 16);
  const StreamInfo all(63, 16);
  const StreamInfo positionNormalTangent(35, 16);
  const StreamInfo empty(0, 16);
  gVertexStreamsSingle = {{all, empty, empty, empty}};
  gVertexStreamsTwo = {{positionNormalTangent, colorAndTexCoords, empty, empty}};
  gVertexStreamsSeparate = {{position, normal, tangent, colorAndTexCoords}};
}

#pragma once
// BatchRenderer: the render loops hand it every renderer they draw in one
// pass. Mesh renderers of a pass whose channel map is the natural one are
// queued and drawn as runs by the mesh batching code, which merges what it
// can into static or dynamic batches; anything else draws at once, after
// the queue. A new pass (another channel map) flushes the queue first, so
// draws keep their order. A run of one draws directly with its own matrix.
//
// The queue keeps the address of the pass's channel map: it must stay alive
// until the next Flush.

#include <cstdint>
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/dynamic_array.h"

class BaseRenderer;
class ChannelAssigns;

// One queued draw.
struct BatchInstanceData
{
  Matrix4x4f xform;
  BaseRenderer* renderer;
  int32_t subsetIndex;
  int32_t xformType;
};

class BatchRenderer
{
public:
  BatchRenderer() = default;
  BatchRenderer(const BatchRenderer&) = delete;
  BatchRenderer& operator=(const BatchRenderer&) = delete;

  void Add(BaseRenderer* renderer, int32_t subsetIndex, const ChannelAssigns& channels, const Matrix4x4f& xform,
           int32_t xformType);
  // Draws the queued renderers on the current device and empties the queue.
  void Flush();

  int32_t GetQueuedCount() const { return int32_t(m_Items.size()); }

private:
  dynamic_array<BatchInstanceData> m_Items{kMemRenderer};
  const ChannelAssigns* m_Channels = nullptr;
};

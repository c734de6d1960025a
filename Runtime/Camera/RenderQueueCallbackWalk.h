#pragma once
// RenderQueueCallbackWalk: how a render loop's pass reaches the render
// manager's render-queue callbacks (projectors, halos). A pass takes a copy
// of the callbacks at its start and walks it with one cursor in ascending
// queue order, so each callback runs at most once per pass: before the
// first object of a higher queue, and, after the last object, every one
// left below the pass's upper bound. The forward and vertex-lit loops both
// walk through it.
//
// A callback may remove others (its owner destroyed or disabled by a
// script): only a callback still registered when its turn comes runs.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include "Runtime/Utilities/dynamic_array.h"

class RenderQueueCallback;
struct RenderLoop;

class RenderQueueCallbackWalk
{
public:
  // The callbacks of this pass (none when the context skips them); the
  // cursor stands at the smallest key, past the keys below the context's
  // queueMin for a later pass, whose earlier pass walked those already.
  void Begin(const RenderLoop& context);
  // Every callback from the cursor keyed at most queue.
  void RunUpTo(int32_t queue);
  // After the last object: the cursor skips keys below queueMin, then every
  // callback keyed below queueMax runs.
  void RunClosing(const RenderLoop& context);

private:
  void SkipBelow(int32_t queue);
  void Run(size_t index);

  struct Entry
  {
    int32_t queue;
    RenderQueueCallback* callback;
  };
  dynamic_array<Entry> m_Callbacks{kMemRenderer};
  size_t m_Cursor = 0;
};

#pragma once
// The fixed-block pool that intermediate renderers (the one-frame renderers of
// immediate mesh drawing and terrain details) are carved from: blocks of one
// renderer, in 65536-byte bubbles, under the "PoolAlloc" label. Start-up
// builds it in its place in the engine's ordered initialisation; main thread
// only, like the renderers themselves.

#include <cstddef>

class MemoryPool;

// One renderer's block is the size of the renderer class.
inline constexpr size_t kIntermediateRendererBubbleSize = 65536;

MemoryPool& GetIntermediateRendererPool();
// Builds the pool (engine start-up); it takes no memory until the first block.
void InitIntermediateRendererPool();

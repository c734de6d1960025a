#pragma once
// VertexLitRenderLoop: draws one list of a camera whose rendering path is
// vertex-lit. Every object draws the Always, Vertex, VertexLM or
// VertexLMRGBM passes of its shader's vertex-lit sub-shader (the
// lightmapped one when the object's lightmap exists), lit by the
// fixed-function lights chosen for it; no per-pixel lights, no shadows.
// Each RenderLoop owns one, so its arrays keep their room between frames.
//
// Like the forward loop it makes one RenderPassEntry per usable pass, sorts
// them (opaque: by queue, first passes first, lightmap, static batch
// ascending, material; transparent: far to near first) and draws runs of
// equal state through the batch renderer, walking the render-queue
// callbacks between queues. While it draws, the combiner cache flag is up
// (a device may skip re-applying equal texture combiners); it is down
// while callbacks run, which may change combiners behind the loop's back,
// and the device's cache is invalidated whenever the lightmap changes.
//
// An object is lightmapped here only when its index names an entry of the
// lightmap settings whose lightmap texture exists: a stale index draws the
// object unlightmapped rather than with a missing texture. A lightmapped
// object whose shader has no lightmapped vertex-lit sub-shader draws as an
// unlightmapped one (its Always and Vertex passes, every light).
//
// Main thread only.

#include <cstdint>
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderQueueCallbackWalk.h"
#include "Runtime/Camera/RendererPropertySheet.h"
#include "Runtime/GfxDevice/BatchRenderer.h"
#include "Runtime/Misc/MemoryBlock.h"
#include "Runtime/Utilities/dynamic_array.h"

struct VertexLitLightList;

// Bits of a vertex-lit pass entry's passKey.
inline constexpr uint32_t kVertexLitPassIndexMask = 0xFFu;
inline constexpr uint32_t kVertexLitFirstPassBit = 1u << 16;
inline constexpr uint32_t kVertexLitSeveralPassesBit = 1u << 17;

// Both present, the same count and the same lights in order.
bool VertexLitLightListEquals(const VertexLitLightList* a, const VertexLitLightList* b);

struct VertexLitBatchState
{
  RenderBatchState base;
  const VertexLitLightList* vertexLights;

  // The shared batch comparison (LOD fade within 0.0625) and equal light lists.
  bool Equals(const VertexLitBatchState& other) const;
};

// Whether a pass of the given light mode and required options draws for an
// object of the vertex-lit path.
bool IsVertexLitPassUsable(int32_t lightMode, int32_t requiredOptions, int32_t options, bool lightmapped,
                           bool rgbmLightmaps);

// The vertex-lit criteria: first passes first, lightmap, static batch
// (ascending), slot of an unbatched object, material; the shader does not
// decide.
inline constexpr RenderPassOrder kVertexLitPassOrder{kVertexLitFirstPassBit, false, false};

class VertexLitRenderLoop
{
public:
  VertexLitRenderLoop();
  ~VertexLitRenderLoop();
  VertexLitRenderLoop(const VertexLitRenderLoop&) = delete;
  VertexLitRenderLoop& operator=(const VertexLitRenderLoop&) = delete;

  // Builds, sorts and draws the passes of list (read during the call only).
  // opaque chooses the order; linear: the active colour space is linear.
  void Run(RenderLoop& context, const dynamic_array<RenderObjectData>& list, bool opaque, bool linear);

  // The passes of the last run, in drawing order.
  const dynamic_array<RenderPassEntry>& GetPasses() const { return m_Passes; }

private:
  void BuildPasses();
  void DrawPasses(bool sRGBWrite);
  const VertexLitLightList* LightListOf(int32_t objectIndex);

  RenderLoop* m_Context = nullptr;
  const dynamic_array<RenderObjectData>* m_List = nullptr;
  dynamic_array<PerObjectRenderData> m_PerObject{kMemRenderer};
  MemoryBlock m_LightData{kMemRenderer};
  MemoryBlock m_Scratch{kMemRenderer};
  dynamic_array<RenderPassEntry> m_Passes{kMemRenderer};
  RenderPassSortScratch m_SortScratch;
  BatchRenderer m_BatchRenderer;
  RendererPropertySheet m_PropertySheet;
  RenderQueueCallbackWalk m_QueueCallbacks;
};

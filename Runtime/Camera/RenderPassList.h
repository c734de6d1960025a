#pragma once
// What the forward and vertex-lit loops share about their pass lists: their
// two orders around each loop's own criteria, sorted by packed keys, and how an
// object's usable passes become entries with the first-pass and
// several-passes bits of the loop's key.
//
// Main thread only.

#include <cstdint>
#include "External/glazekit/Library/Pass.h"
#include "External/glazekit/Library/SubShader.h"
#include "Runtime/Camera/RenderLoop.h"

// The pass index field of both keys holds eight bits: later passes of a
// sub-shader are not drawn.
inline constexpr int32_t kMaxPassesPerSubShader = 256;
inline constexpr uint32_t kPassKeyIndexMask = 0xFFu;

// A loop's order of its entries, as keys, one per entry in entry order.
// Opaque: queue, the order's criteria, pass index, nearest first, list
// order. Transparent: queue, farthest first, the criteria, pass index, list
// order. Distances compare through OrderedFloatBits. The key's index is the
// entry's position: entries appended object by object keep the list order
// on ties.
void MakeRenderPassSortKeys(const RenderPassOrder& order, const dynamic_array<RenderObjectData>& list,
                            const dynamic_array<RenderPassEntry>& entries, bool opaque,
                            dynamic_array<RenderObjectSortKey>& out);

// Sorts a loop's entries (appended object by object) into its opaque or
// transparent order with the packed keys and the radix sort: no pointer is
// followed while sorting.
void SortRenderPasses(const RenderPassOrder& order, const dynamic_array<RenderObjectData>& list, bool opaque,
                      dynamic_array<RenderPassEntry>& entries, RenderPassSortScratch& scratch);

// Appends one entry per pass of subShader that usable (light mode,
// required options) accepts, in order: the pass index and, shifted by
// lightModeShift when it is not 0, the light mode; firstBit on the first
// entry and severalBit on all of them when there are two or more.
template<class Usable>
void AppendUsablePasses(const GlazeKit::SubShader& subShader, int32_t objectIndex, Usable usable, uint32_t firstBit,
                        uint32_t severalBit, uint32_t lightModeShift, dynamic_array<RenderPassEntry>& out)
{
  const int32_t passCount = subShader.GetPassCount() < kMaxPassesPerSubShader ? subShader.GetPassCount()
                                                                               : kMaxPassesPerSubShader;
  int32_t usableCount = 0;
  for (int32_t p = 0; p < passCount && usableCount < 2; ++p)
  {
    const GlazeKit::Pass& pass = *subShader.GetPass(p);
    usableCount += usable(pass.GetLightMode(), pass.GetOptions());
  }
  bool first = true;
  for (int32_t p = 0; p < passCount; ++p)
  {
    const GlazeKit::Pass& pass = *subShader.GetPass(p);
    const int32_t lightMode = pass.GetLightMode();
    if (!usable(lightMode, pass.GetOptions()))
      continue;
    uint32_t key = uint32_t(p);
    if (lightModeShift != 0)
      key |= uint32_t(lightMode) << lightModeShift;
    if (usableCount > 1)
      key |= severalBit;
    if (first)
      key |= firstBit;
    first = false;
    out.push_back(RenderPassEntry{objectIndex, key});
  }
}

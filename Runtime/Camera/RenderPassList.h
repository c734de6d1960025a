#pragma once
// What the forward and vertex-lit loops share about their pass lists: the
// shape of their two orders around each loop's own criteria, and how an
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

// criteria (A, B, a, b): the loop's criteria after the queue and distance,
// <0 when a comes first, >0 when b does, 0 when they do not decide.
// Opaque: queue, criteria, pass index, nearest first, list order.
template<class Criteria>
bool OpaquePassLess(const dynamic_array<RenderObjectData>& list, const RenderPassEntry& a, const RenderPassEntry& b,
                    Criteria criteria)
{
  const RenderObjectData& ra = list[size_t(a.objectIndex)];
  const RenderObjectData& rb = list[size_t(b.objectIndex)];
  if (ra.queue != rb.queue)
    return ra.queue < rb.queue;
  if (const int32_t shared = criteria(ra, rb, a, b))
    return shared < 0;
  const uint32_t passA = a.passKey & kPassKeyIndexMask, passB = b.passKey & kPassKeyIndexMask;
  if (passA != passB)
    return passA < passB;
  const uint32_t distanceA = OrderedFloatBits(ra.sortDistance), distanceB = OrderedFloatBits(rb.sortDistance);
  if (distanceA != distanceB)
    return distanceA > distanceB;
  return a.objectIndex < b.objectIndex;
}

// Transparent: queue, farthest first, criteria, pass index, list order.
template<class Criteria>
bool TransparentPassLess(const dynamic_array<RenderObjectData>& list, const RenderPassEntry& a,
                         const RenderPassEntry& b, Criteria criteria)
{
  const RenderObjectData& ra = list[size_t(a.objectIndex)];
  const RenderObjectData& rb = list[size_t(b.objectIndex)];
  if (ra.queue != rb.queue)
    return ra.queue < rb.queue;
  const uint32_t distanceA = OrderedFloatBits(ra.sortDistance), distanceB = OrderedFloatBits(rb.sortDistance);
  if (distanceA != distanceB)
    return distanceA < distanceB;
  if (const int32_t shared = criteria(ra, rb, a, b))
    return shared < 0;
  const uint32_t passA = a.passKey & kPassKeyIndexMask, passB = b.passKey & kPassKeyIndexMask;
  if (passA != passB)
    return passA < passB;
  return a.objectIndex < b.objectIndex;
}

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

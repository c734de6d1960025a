#pragma once
// The forward and vertex-lit loops' order of their pass entries written out
// field by field: what the packed keys the loops sort by must agree with,
// and the comparison a plain sort would make (the benchmark's peer).

#include <cstdint>
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"

// Opaque: queue, criteria, pass index, nearest first, list order.
// Transparent: queue, farthest first, criteria, pass index, list order.
inline bool ReferencePassLess(const RenderPassOrder& order, bool opaque, const dynamic_array<RenderObjectData>& list,
                              const RenderPassEntry& ea, const RenderPassEntry& eb)
{
  const RenderObjectData& a = list[size_t(ea.objectIndex)];
  const RenderObjectData& b = list[size_t(eb.objectIndex)];
  if (a.queue != b.queue)
    return a.queue < b.queue;
  // Distances compare as ordered bits, so one that is not a number has a place.
  const uint32_t distanceA = OrderedFloatBits(a.sortDistance), distanceB = OrderedFloatBits(b.sortDistance);
  if (!opaque && distanceA != distanceB)
    return distanceA < distanceB;
  const bool firstA = (ea.passKey & order.firstPassBit) != 0, firstB = (eb.passKey & order.firstPassBit) != 0;
  if (firstA != firstB)
    return firstA;
  if (a.lightmapIndex != b.lightmapIndex)
    return a.lightmapIndex < b.lightmapIndex;
  if (a.staticBatchIndex != b.staticBatchIndex)
    return order.staticBatchesDescend ? a.staticBatchIndex > b.staticBatchIndex : a.staticBatchIndex < b.staticBatchIndex;
  if (a.staticBatchIndex == 0 && a.materialIndex != b.materialIndex)
    return a.materialIndex < b.materialIndex;
  if (order.byShader && a.shader->GetInstanceID() != b.shader->GetInstanceID())
    return a.shader->GetInstanceID() < b.shader->GetInstanceID();
  if (a.material->GetInstanceID() != b.material->GetInstanceID())
    return a.material->GetInstanceID() < b.material->GetInstanceID();
  if ((ea.passKey & 0xFFu) != (eb.passKey & 0xFFu))
    return (ea.passKey & 0xFFu) < (eb.passKey & 0xFFu);
  if (opaque && distanceA != distanceB)
    return distanceA > distanceB;
  return ea.objectIndex < eb.objectIndex;
}


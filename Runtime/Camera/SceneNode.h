#pragma once
// The scene's culling record of one renderer, the handle by which a renderer
// knows its record, and the shape of the callback every culling caller
// (cameras, shadow casters, projectors) hands the scene.

#include <cstdint>
#include "Runtime/Utilities/dynamic_array.h"

class AABB;
class BaseRenderer;

// Index into the scene's node arrays; -1 for none.
typedef int32_t SceneHandle;
inline constexpr SceneHandle kInvalidSceneHandle = -1;

struct SceneNode
{
  BaseRenderer* renderer = nullptr;
  int32_t layer = 0;
  int32_t pvsIndex = -1;
  int32_t lodGroupIndex = 0;
  // Bit i: the renderer belongs to LOD level i of its group; only the low
  // 8 bits take part in culling.
  uint32_t lodMask = 0;
  uint8_t isIntermediate = 0;
  uint8_t needsWillRenderObject = 0;
  uint8_t boundsDirty = 0;
  uint8_t removalPending = 0;
};

// Returns true when it took the node as visible.
typedef bool (*SceneCullingCallback)(void* userData, const SceneNode& node, const AABB& worldBounds);

// One-frame renderers kept outside the node arrays (on a camera or on the
// scene), destroyed when their list is cleared.
typedef dynamic_array<BaseRenderer*> IntermediateRenderers;
// Destroys the renderers from startIndex on and shortens the list to it.
void ClearIntermediateRenderers(IntermediateRenderers& list, size_t startIndex);

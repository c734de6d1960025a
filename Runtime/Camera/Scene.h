#pragma once
// Scene: the level manager (class 29, slot 18) that keeps one culling record
// per active renderer in flat arrays (nodes, world bounds, visibility bytes,
// same index) and answers, for one camera at a time, which renderers are
// visible. It also sends the renderers' became-visible and became-invisible
// notices and holds the scene-wide intermediate renderers.
//
// Removal moves the last node into the hole. While a cull runs
// (cullingDepth above 0) the arrays are being walked, so additions are
// refused (-1) and removals are queued and applied after the camera, the
// largest handle first. A renderer destroyed while its removal waits leaves
// its node with no renderer: the node is skipped and never notified. The
// became-invisible walk queues removals too (a pooled object disables itself
// in that notice) but takes additions: they append and move nothing.
// Handles given to RemoveRenderer are checked against the node count.
//
// Animations that cull by their own bounds are linked into a list here: at
// BeginCameraRender each one no camera saw since the last turns invisible,
// and each camera's cull tests the bounds of those it has not yet seen. One
// that becomes visible catches up inside the cull (its handlers run there),
// so the walk keeps cullingDepth raised and takes the list as it stands.
//
// Baked occlusion data (m_PVSData) numbers the level's static renderers and
// its portals. Before the first screen camera after a load the scene puts
// static object i at node i (a placeholder node where its renderer is not
// registered) and builds one query over the data; those first S nodes then
// stay in place, and removing a renderer only empties its slot. A camera
// that asks for occlusion culling takes its static candidates from the
// query and tests every other node against the query's result. Data whose
// numbering does not fit the registered renderers is dropped with an error
// at set-up, and the level is culled by its planes alone.
//
// Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Camera/CullingParameters.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/SceneNode.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class CullingAnimation;
class OcclusionData;
class OcclusionPortal;
class OcclusionQuery;
class Renderer;

class Scene : public LevelGameManager
{
  BRIMO_OBJECT_CLASS(Scene, LevelGameManager, 29)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // Visibility byte bits.
  enum : uint8_t
  {
    kVisibleThisFrame = 1,
    kVisiblePreviousFrame = 2,
    kBecameVisibleSent = 4
  };

  Scene(MemLabelId label, ObjectCreationMode mode);
  ~Scene() override;

  // Marks the occlusion set-up as due before the next screen camera.
  void PostLoad(PostLoadMode mode) override;

  // -1 without change while a cull runs; the renderer is told its handle.
  SceneHandle AddRenderer(BaseRenderer& renderer);
  SceneHandle AddNode(BaseRenderer* renderer, int32_t layer, const AABB& worldBounds);
  // The node's renderer (told its handle is -1), or null after logging
  // "Invalid SceneHandle".
  BaseRenderer* RemoveRenderer(SceneHandle handle);
  // The renderer is going away: its node leaves now, or, while a cull runs,
  // keeps no pointer to it until the removal is applied.
  void RendererDestroyed(BaseRenderer& renderer);
  void ApplyPendingRemovals();

  void SetCullingInProgress(bool inProgress) { m_CullingDepth += inProgress ? 1 : -1; }
  int32_t GetCullingDepth() const { return m_CullingDepth; }

  void CollectVisibleNodes(CullingParameters& parameters, SceneCullingCallback callback, void* userData,
                           const IntermediateRenderers* cameraList);
  void NotifyInvisible();
  void ClearVisibility();
  void ClearIntermediateRenderers();
  // Before each screen camera is culled: runs a pending occlusion set-up,
  // then turns invisible the bounds-culled animations no camera saw.
  void BeginCameraRender();
  // Links the animation at the end of the bounds-culled list, not yet seen.
  void AddAnimationWithCullingBounds(CullingAnimation& animation);
  IntrusiveList<CullingAnimation>& GetBoundsCulledAnimations() { return m_BoundsCulledAnimations; }

  // --- Occlusion ---
  void DestroyOcclusion();
  // Drops the query and portal bits and every placeholder node.
  void CleanupOcclusion();
  void InitializeOcclusion();
  // Sets (open) or clears bit index of the portal bits; logs "Invalid portal
  // index" for an index outside the data's portals.
  void SetPortalOpen(int32_t index, bool open);
  bool HasOcclusionData() const { return m_OcclusionData != nullptr; }
  bool HasOcclusionQuery() const { return m_OcclusionQuery != nullptr; }
  bool IsOcclusionSetupPending() const { return m_OcclusionSetupPending; }
  // S: the leading nodes whose order the data fixes (0 without data).
  size_t GetStaticNodeCount() const;
  const dynamic_array<uint32_t>& GetPortalBits() const { return m_PortalBits; }
  uint32_t GetQueryMode() const { return m_QueryMode; }
  void SetQueryMode(uint32_t mode) { m_QueryMode = mode; }
  // The stored block is loaded at once, as a read of the field does.
  void SetOcclusionData(const uint8_t* bytes, size_t size);
  dynamic_array<PPtr<Renderer>>& GetPVSObjects() { return m_PVSObjectsArray; }
  dynamic_array<PPtr<OcclusionPortal>>& GetPVSPortals() { return m_PVSPortalsArray; }
  IntermediateRenderers& GetIntermediateRenderers() { return m_IntermediateRenderers; }

  // What a renderer keeps up to date in its own node.
  SceneNode& GetNode(SceneHandle handle) { return m_Nodes[size_t(handle)]; }
  // Queues the node's bounds for a refresh before the next cull (once).
  void SetBoundsDirty(SceneHandle handle);
  // The renderer's fresh bounds: the node needs no queued refresh.
  void SetBounds(SceneHandle handle, const AABB& bounds)
  {
    m_Bounds[size_t(handle)] = bounds;
    m_Nodes[size_t(handle)].boundsDirty = 0;
  }

  size_t GetNodeCount() const { return m_Nodes.size(); }
  const AABB& GetBounds(SceneHandle handle) const { return m_Bounds[size_t(handle)]; }
  uint8_t GetVisibility(SceneHandle handle) const { return m_Visibility[size_t(handle)]; }
  const dynamic_array<SceneHandle>& GetPendingRemovals() const { return m_PendingRemovals; }

  // Fills the scene's entries of the player loop and the level loading hooks.
  static void InitializeClass();
  static void CleanupClass();

private:
  // occlusionMemory receives the occlusion result's allocation when the
  // query ran; the caller frees it once the whole collection is done.
  void CullNodes(CullingParameters& parameters, SceneCullingCallback callback, void* userData, void*& occlusionMemory);
  // The occlusion query's candidates; returns their count.
  size_t CollectOcclusionCandidates(CullingParameters& parameters, int32_t* indices, void*& occlusionMemory);
  // Step 2 of the set-up: every static object's node, by pvsIndex; false
  // when the numbering cannot put static object i at node i.
  bool AssignStaticSlots();
  // Deletes the query object and frees the portal bits.
  void DropOcclusionQuery();
  void OrderStaticSlots();
  void SetupPortals();
  void CullNodeList(const CullingParameters& parameters, SceneCullingCallback callback, void* userData,
                    const IntermediateRenderers& list);
  void UpdateDirtyBounds();
  void CullAnimations(const CullingParameters& parameters);
  void NotifyVisible();
  void RemoveNodeNow(SceneHandle handle);
  // The queued removal of from names to instead (dropped for -1).
  void ReplacePendingRemoval(SceneHandle from, SceneHandle to);

  IntermediateRenderers m_IntermediateRenderers;
  dynamic_array<SceneHandle> m_PendingRemovals;
  dynamic_array<PPtr<Renderer>> m_PVSObjectsArray;
  dynamic_array<PPtr<OcclusionPortal>> m_PVSPortalsArray;
  dynamic_array<SceneNode> m_Nodes;
  dynamic_array<AABB> m_Bounds;
  dynamic_array<uint8_t> m_Visibility;
  dynamic_array<SceneHandle> m_DirtyBounds;
  IntrusiveList<CullingAnimation> m_BoundsCulledAnimations;
  OcclusionData* m_OcclusionData = nullptr;
  OcclusionQuery* m_OcclusionQuery = nullptr;
  // One bit per portal of the data, set = open; empty without a query.
  dynamic_array<uint32_t> m_PortalBits;
  uint32_t m_QueryMode = 1;
  int32_t m_CullingDepth = 0;
  bool m_NotifyingInvisible = false;
  bool m_OcclusionSetupPending = false;
};

// Null before a level is loaded.
Scene* GetScenePtr();

// The per-node culling tests, shared with the shadow-caster and projector
// culling.
bool IsBoundsVisible(const CullingParameters& parameters, const AABB& bounds);
bool IsCulledByLayerDistance(int32_t layer, const AABB& bounds, const CullingParameters& parameters);

#include "Runtime/Camera/Scene.h"
#include <algorithm>
#include <cmath>
#include <new>
#include <utility>
#include "External/Occlusion/OcclusionData.h"
#include "External/Occlusion/OcclusionDataLoading.h"
#include "External/Occlusion/OcclusionQuery.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Allocator/ScratchBuffer.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Camera/OcclusionPortal.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // An index array of count entries is on the stack while count × 4 + 3 bytes fit.
  constexpr size_t kIndexArraySlack = 3;

  void NotifyInvisibleOfScene()
  {
    if (Scene* scene = GetScenePtr())
      scene->NotifyInvisible();
  }

  void ClearIntermediateRenderersOfScene()
  {
    if (Scene* scene = GetScenePtr())
      scene->ClearIntermediateRenderers();
  }

  // The frustum test of every node, with the absolute normals worked out once
  // per cull and the test inlined. Each plane is the same sum, in the same
  // order, as IntersectAABBPlaneBounds, so the answers are the same.
  struct PreparedPlanes
  {
    float plane[CullingParameters::kMaxPlanes][7];
    int32_t count;

    explicit PreparedPlanes(const CullingParameters& parameters) : count(parameters.cullingPlaneCount)
    {
      for (int32_t i = 0; i < count; ++i)
      {
        const Plane& p = parameters.cullingPlanes[i];
        const float values[7] = {p.a, p.b, p.c, p.d, std::fabs(p.a), std::fabs(p.b), std::fabs(p.c)};
        std::copy(values, values + 7, plane[i]);
      }
    }
    bool Intersects(const AABB& box) const
    {
      const Vector3f& c = box.m_Center;
      const Vector3f& e = box.m_Extent;
      for (int32_t i = 0; i < count; ++i)
      {
        const float* p = plane[i];
        const float distance = p[0] * c.x + p[1] * c.y + p[2] * c.z + p[3];
        const float radius = p[4] * e.x + p[5] * e.y + p[6] * e.z;
        if (distance + radius < 0.0f)
          return false;
      }
      return true;
    }
  };

  bool PassesNodeFilter(const SceneNode& node, const AABB& bounds, const CullingParameters& parameters)
  {
    if ((parameters.cullingMask & (1u << (uint32_t(node.layer) & 31u))) == 0)
      return false;
    if (node.renderer == nullptr || node.removalPending != 0)
      return false;
    if (node.lodMask != 0)
    {
      if (node.lodGroupIndex < 0 || node.lodGroupIndex >= parameters.lodMaskCount ||
          (parameters.lodMasks[node.lodGroupIndex] & (node.lodMask & 0xFFu)) == 0)
        return false;
    }
    return !IsCulledByLayerDistance(node.layer, bounds, parameters);
  }
}

bool IsBoundsVisible(const CullingParameters& parameters, const AABB& bounds)
{
  // The planes first even with an occlusion result: a result that cannot
  // decide answers visible, and a box behind the camera never is.
  if (!IntersectAABBPlaneBounds(bounds, parameters.cullingPlanes, parameters.cullingPlaneCount))
    return false;
  if (parameters.occlusionResult == nullptr)
    return true;
  return IsBoxVisible(static_cast<const OcclusionScratch*>(parameters.occlusionResult), bounds.GetMin(), bounds.GetMax());
}

bool IsCulledByLayerDistance(int32_t layer, const AABB& bounds, const CullingParameters& parameters)
{
  const float distance = parameters.layerFarCullDistances[uint32_t(layer) & 31u];
  if (parameters.layerCull == kLayerCullPlanar)
  {
    Plane farPlane = parameters.cullingPlanes[CullingParameters::kFarPlane];
    farPlane.d = distance;
    return !IntersectAABBPlaneBounds(bounds, &farPlane, 1);
  }
  if (parameters.layerCull == kLayerCullSpherical)
  {
    if (distance == 0.0f)
      return false;
    return SqrMagnitude(bounds.GetCenter() - parameters.cullingPosition) > distance * distance;
  }
  return false;
}

void ClearIntermediateRenderers(IntermediateRenderers& list, size_t startIndex)
{
  for (size_t i = startIndex; i < list.size(); ++i)
    delete list[i];
  list.resize_initialized(startIndex, nullptr);
}

Scene::Scene(MemLabelId label, ObjectCreationMode mode)
  : LevelGameManager(label, mode), m_IntermediateRenderers(kMemRenderer), m_PendingRemovals(kMemRenderer),
    m_PVSObjectsArray(kMemRenderer), m_PVSPortalsArray(kMemRenderer), m_Nodes(kMemRenderer), m_Bounds(kMemRenderer),
    m_Visibility(kMemRenderer), m_DirtyBounds(kMemRenderer), m_PortalBits(kMemRenderer)
{
}

Scene::~Scene()
{
  ::ClearIntermediateRenderers(m_IntermediateRenderers, 0);
  DestroyOcclusion();
  bool foundRenderer = false;
  for (const SceneNode& node : m_Nodes)
  {
    if (node.renderer == nullptr || node.removalPending != 0)
      continue;
    node.renderer->SetSceneHandle(kInvalidSceneHandle);
    foundRenderer = true;
  }
  if (foundRenderer)
    ErrorString("Scene is being destroyed while there are hidden renderers that are using it. This is likely an editor "
                "script creating objects with hideFlags and leaving them enabled.");
  m_BoundsCulledAnimations.clear();
}

SceneHandle Scene::AddRenderer(BaseRenderer& renderer)
{
  if (m_CullingDepth != 0)
    return kInvalidSceneHandle;
  const SceneHandle handle = AddNode(&renderer, renderer.GetLayer(), renderer.GetWorldAABB());
  renderer.SetSceneHandle(handle);
  return handle;
}

SceneHandle Scene::AddNode(BaseRenderer* renderer, int32_t layer, const AABB& worldBounds)
{
  SceneNode node;
  node.renderer = renderer;
  node.layer = layer;
  m_Nodes.push_back(node);
  m_Bounds.push_back(worldBounds);
  m_Visibility.push_back(0);
  return SceneHandle(m_Nodes.size() - 1);
}

BaseRenderer* Scene::RemoveRenderer(SceneHandle handle)
{
  if (handle < 0 || size_t(handle) >= m_Nodes.size())
  {
    ErrorString("Invalid SceneHandle");
    return nullptr;
  }
  SceneNode& node = m_Nodes[size_t(handle)];
  BaseRenderer* renderer = node.renderer;
  if (renderer != nullptr && renderer->GetSceneHandle() == handle)
    renderer->SetSceneHandle(kInvalidSceneHandle);
  if (m_CullingDepth != 0 || m_NotifyingInvisible)
  {
    // Queued once: a second entry would take a moved node with it.
    if (node.removalPending == 0)
    {
      node.removalPending = 1;
      m_PendingRemovals.push_back(handle);
    }
    return renderer;
  }
  RemoveNodeNow(handle);
  return renderer;
}

void Scene::RemoveNodeNow(SceneHandle handle)
{
  if (m_Nodes[size_t(handle)].removalPending != 0)
    ReplacePendingRemoval(handle, kInvalidSceneHandle);
  if (size_t(handle) < GetStaticNodeCount())
  {
    // A static slot stays where the occlusion data numbers it: only emptied.
    SceneNode& node = m_Nodes[size_t(handle)];
    node.renderer = nullptr;
    node.boundsDirty = 0;
    node.removalPending = 0;
    m_Visibility[size_t(handle)] = 0;
    return;
  }
  const SceneHandle last = SceneHandle(m_Nodes.size() - 1);
  if (handle != last)
  {
    // The last node fills the hole even without a renderer (its removal is
    // queued), so the arrays keep no gap. Its visibility byte moves
    // unchanged: the renderer saw no change, and a reset byte would send it
    // a second became-visible notice.
    SceneNode& moved = m_Nodes[size_t(handle)];
    moved = m_Nodes[size_t(last)];
    m_Bounds[size_t(handle)] = m_Bounds[size_t(last)];
    m_Visibility[size_t(handle)] = m_Visibility[size_t(last)];
    if (moved.boundsDirty != 0)
      m_DirtyBounds.push_back(handle);
    // A queued removal follows its node.
    if (moved.removalPending != 0)
      ReplacePendingRemoval(last, handle);
    if (moved.renderer != nullptr)
      moved.renderer->SetSceneHandle(handle);
  }
  m_Nodes.pop_back();
  m_Bounds.pop_back();
  m_Visibility.pop_back();
}

void Scene::ReplacePendingRemoval(SceneHandle from, SceneHandle to)
{
  auto found = std::find(m_PendingRemovals.begin(), m_PendingRemovals.end(), from);
  if (found == m_PendingRemovals.end())
    return;
  if (to == kInvalidSceneHandle)
    m_PendingRemovals.erase(found);
  else
    *found = to;
}

void Scene::RendererDestroyed(BaseRenderer& renderer)
{
  const SceneHandle handle = renderer.GetSceneHandle();
  if (handle >= 0 && size_t(handle) < m_Nodes.size() && m_Nodes[size_t(handle)].renderer == &renderer)
    RemoveRenderer(handle);
  for (SceneHandle pending : m_PendingRemovals)
  {
    if (m_Nodes[size_t(pending)].renderer == &renderer)
      m_Nodes[size_t(pending)].renderer = nullptr;
  }
}

void Scene::ApplyPendingRemovals()
{
  if (m_PendingRemovals.empty() || m_CullingDepth != 0 || m_NotifyingInvisible)
    return;
  dynamic_array<SceneHandle> pending(kMemTempAlloc);
  pending.swap(m_PendingRemovals);
  std::sort(pending.begin(), pending.end());
  // Largest first: removing one never moves a node another entry names.
  for (size_t i = pending.size(); i-- > 0;)
  {
    m_Nodes[size_t(pending[i])].removalPending = 0;
    RemoveRenderer(pending[i]);
  }
}

void Scene::SetBoundsDirty(SceneHandle handle)
{
  SceneNode& node = m_Nodes[size_t(handle)];
  if (node.boundsDirty != 0)
    return;
  node.boundsDirty = 1;
  m_DirtyBounds.push_back(handle);
}

void Scene::UpdateDirtyBounds()
{
  for (SceneHandle handle : m_DirtyBounds)
  {
    if (size_t(handle) >= m_Nodes.size())
      continue;
    SceneNode& node = m_Nodes[size_t(handle)];
    if (node.boundsDirty == 0)
      continue;
    if (node.renderer != nullptr)
      m_Bounds[size_t(handle)] = node.renderer->GetWorldAABB();
    node.boundsDirty = 0;
  }
  m_DirtyBounds.clear();
}

void Scene::CollectVisibleNodes(CullingParameters& parameters, SceneCullingCallback callback, void* userData,
                                const IntermediateRenderers* cameraList)
{
  // Raised for the whole collection: the notices and anything a callback
  // runs may add or remove renderers while the arrays are walked.
  SetCullingInProgress(true);
  LODGroupManager& lods = GetLODGroupManager();
  parameters.lodMasks = lods.CalculateLODMasks(parameters);
  parameters.lodMaskCount = lods.GetLODGroupCount();
  // The occlusion result serves the other lists too, so it lives until they are culled.
  void* occlusionMemory = nullptr;
  CullNodes(parameters, callback, userData, occlusionMemory);
  CullAnimations(parameters);
  CullNodeList(parameters, callback, userData, m_IntermediateRenderers);
  if (cameraList != nullptr)
    CullNodeList(parameters, callback, userData, *cameraList);
  if (occlusionMemory != nullptr)
    BRIMO_FREE(kMemTempAlloc, occlusionMemory);
  parameters.lodMasks = nullptr;
  parameters.lodMaskCount = 0;
  parameters.occlusionResult = nullptr;
  NotifyVisible();
  SetCullingInProgress(false);
}

void Scene::CullNodes(CullingParameters& parameters, SceneCullingCallback callback, void* userData, void*& occlusionMemory)
{
  UpdateDirtyBounds();
  const size_t count = m_Nodes.size();
  ScratchBuffer indexMemory(count * sizeof(int32_t), kIndexArraySlack);
  int32_t* indices = reinterpret_cast<int32_t*>(indexMemory.Get());

  size_t candidates = 0;
  if (m_OcclusionQuery != nullptr && parameters.useOcclusionCulling)
    candidates = CollectOcclusionCandidates(parameters, indices, occlusionMemory);
  else
  {
    const PreparedPlanes planes(parameters);
    const AABB* bounds = m_Bounds.data();
    for (size_t i = 0; i < count; ++i)
    {
      if (planes.Intersects(bounds[i]))
        indices[candidates++] = int32_t(i);
    }
  }
  size_t kept = 0;
  for (size_t i = 0; i < candidates; ++i)
  {
    const size_t index = size_t(indices[i]);
    if (PassesNodeFilter(m_Nodes[index], m_Bounds[index], parameters))
      indices[kept++] = int32_t(index);
  }
  for (size_t i = 0; i < kept; ++i)
  {
    const size_t index = size_t(indices[i]);
    if (callback(userData, m_Nodes[index], m_Bounds[index]))
      m_Visibility[index] |= kVisibleThisFrame;
  }
}

size_t Scene::CollectOcclusionCandidates(CullingParameters& parameters, int32_t* indices, void*& occlusionMemory)
{
  const size_t count = m_Nodes.size();
  const size_t staticCount = GetStaticNodeCount();
  ScratchBuffer slotMemory(count * sizeof(uint32_t), kIndexArraySlack);
  ObjectIndexList slots;
  slots.items = reinterpret_cast<uint32_t*>(slotMemory.Get());
  slots.capacity = int32_t(staticCount);

  OcclusionCamera camera;
  camera.Init();
  float extraPlanes[kOcclusionMaxExtraPlanes][4];
  const int32_t extraCount = std::clamp(parameters.cullingPlaneCount - 6, 0, int32_t(kOcclusionMaxExtraPlanes));
  for (int32_t i = 0; i < extraCount; ++i)
  {
    const Plane& p = parameters.cullingPlanes[6 + i];
    const float values[4] = {p.a, p.b, p.c, p.d};
    std::copy(values, values + 4, extraPlanes[i]);
  }
  camera.SetPlanes(extraPlanes, extraCount);
  camera.SetMatrix(parameters.worldToClipMatrix, parameters.cullingPosition);

  occlusionMemory = BRIMO_MALLOC_ALIGNED(kMemTempAlloc, kOcclusionScratchSize, 16);
  OcclusionScratch* result = OcclusionScratch::Init(occlusionMemory);
  m_OcclusionQuery->SetScratch(result);
  parameters.occlusionResult = result;
  // The status needs no look: a failed query lists every static slot in the frustum.
  m_OcclusionQuery->Traverse(m_QueryMode, &slots, nullptr, camera);
  m_OcclusionQuery->SetScratch(nullptr);

  const PreparedPlanes planes(parameters);
  const bool final = m_OcclusionQuery->HasObjectBounds();
  size_t candidates = 0;
  for (int32_t i = 0; i < std::min(slots.count, slots.capacity); ++i)
  {
    const uint32_t slot = slots.items[i];
    if (slot < staticCount && (final || planes.Intersects(m_Bounds[slot])))
      indices[candidates++] = int32_t(slot);
  }
  for (size_t i = staticCount; i < count; ++i)
  {
    const AABB& bounds = m_Bounds[i];
    if (planes.Intersects(bounds) && IsBoxVisible(result, bounds.GetMin(), bounds.GetMax()))
      indices[candidates++] = int32_t(i);
  }
  return candidates;
}

void Scene::CullNodeList(const CullingParameters& parameters, SceneCullingCallback callback, void* userData,
                         const IntermediateRenderers& list)
{
  for (BaseRenderer* renderer : list)
  {
    if (renderer == nullptr)
      continue;
    // An intermediate renderer's node: its own layer, no LOD group, no occlusion slot.
    SceneNode node;
    node.renderer = renderer;
    node.layer = renderer->GetLayer();
    node.isIntermediate = 1;
    const AABB& bounds = renderer->GetWorldAABB();
    if (IsBoundsVisible(parameters, bounds) && PassesNodeFilter(node, bounds, parameters))
      callback(userData, node, bounds);
  }
}

void Scene::CullAnimations(const CullingParameters& parameters)
{
  // An animation that becomes visible updates now and its handlers may
  // destroy or add animations: each is moved back before it is tested, so
  // those destroyed drop out and those added wait for the next cull.
  IntrusiveList<CullingAnimation> walking;
  walking.swap(m_BoundsCulledAnimations);
  while (!walking.empty())
  {
    CullingAnimation& animation = *walking.front();
    m_BoundsCulledAnimations.push_back(animation.sceneCullingLink);
    if (animation.sceneVisible)
      continue;
    const int32_t layer = animation.GetCullingLayer();
    if ((parameters.cullingMask & (1u << (uint32_t(layer) & 31u))) == 0)
      continue;
    const AABB bounds = animation.GetWorldCullingBounds();
    if (!IsBoundsVisible(parameters, bounds) || IsCulledByLayerDistance(layer, bounds, parameters))
      continue;
    // Marked first: the animation may be gone once its update returns.
    animation.sceneVisible = true;
    animation.SetVisible(true);
  }
}

void Scene::AddAnimationWithCullingBounds(CullingAnimation& animation)
{
  animation.sceneVisible = false;
  m_BoundsCulledAnimations.push_back(animation.sceneCullingLink);
}

void Scene::NotifyVisible()
{
  SetCullingInProgress(true);
  // Indexed: the arrays keep their length while the depth is raised.
  for (size_t i = 0; i < m_Nodes.size(); ++i)
  {
    if (m_Visibility[i] != kVisibleThisFrame)
      continue;
    m_Visibility[i] |= kBecameVisibleSent;
    const SceneNode& node = m_Nodes[i];
    if (node.renderer != nullptr && node.removalPending == 0)
      node.renderer->RendererBecameVisible();
  }
  SetCullingInProgress(false);
}

void Scene::NotifyInvisible()
{
  // Removals wait for the end of the walk: a renderer that disables or
  // destroys itself in its notice (the pooling idiom) would otherwise move
  // the last node into a slot the walk has already passed. Nested calls (a
  // notice that flushes the cullers) leave the flag to the outer walk.
  const bool outer = !std::exchange(m_NotifyingInvisible, true);
  for (size_t i = 0; i < m_Nodes.size(); ++i)
  {
    const uint8_t byte = m_Visibility[i];
    m_Visibility[i] = (byte & kVisibleThisFrame) != 0 ? kVisiblePreviousFrame : 0;
    const SceneNode& node = m_Nodes[i];
    if (byte == kVisiblePreviousFrame && node.renderer != nullptr && node.removalPending == 0)
      node.renderer->RendererBecameInvisible();
  }
  if (!outer)
    return;
  m_NotifyingInvisible = false;
  ApplyPendingRemovals();
}

void Scene::ClearVisibility()
{
  std::fill(m_Visibility.begin(), m_Visibility.end(), uint8_t(0));
}

void Scene::ClearIntermediateRenderers()
{
  ::ClearIntermediateRenderers(m_IntermediateRenderers, 0);
}

void Scene::BeginCameraRender()
{
  if (m_OcclusionSetupPending)
  {
    m_OcclusionSetupPending = false;
    InitializeOcclusion();
  }
  // Turning invisible runs no handler, but walk as the cull does all the same.
  IntrusiveList<CullingAnimation> walking;
  walking.swap(m_BoundsCulledAnimations);
  while (!walking.empty())
  {
    CullingAnimation& animation = *walking.front();
    m_BoundsCulledAnimations.push_back(animation.sceneCullingLink);
    if (!animation.sceneVisible)
      animation.SetVisible(false);
  }
  for (ListNode<CullingAnimation>& node : m_BoundsCulledAnimations)
    node->sceneVisible = false;
}

void Scene::PostLoad(PostLoadMode mode)
{
  LevelGameManager::PostLoad(mode);
  m_OcclusionSetupPending = true;
}

// --- Occlusion ------------------------------------------------------------------------

size_t Scene::GetStaticNodeCount() const
{
  return m_OcclusionData != nullptr ? m_OcclusionData->GetStaticObjectCount() : 0;
}

void Scene::SetOcclusionData(const uint8_t* bytes, size_t size)
{
  DestroyOcclusion();
  if (size != 0)
    m_OcclusionData = LoadOcclusionData(bytes, size);
}

void Scene::DropOcclusionQuery()
{
  if (m_OcclusionQuery != nullptr)
  {
    m_OcclusionQuery->~OcclusionQuery();
    BRIMO_FREE(kMemRenderer, m_OcclusionQuery);
    m_OcclusionQuery = nullptr;
  }
  m_PortalBits.clear();
}

void Scene::DestroyOcclusion()
{
  FreeOcclusionData(m_OcclusionData);
  m_OcclusionData = nullptr;
  DropOcclusionQuery();
}

void Scene::CleanupOcclusion()
{
  DropOcclusionQuery();
  for (SceneNode& node : m_Nodes)
    node.pvsIndex = -1;
  // With the data set aside every node counts as dynamic, so removing a
  // placeholder moves the last node into its place.
  OcclusionData* data = std::exchange(m_OcclusionData, nullptr);
  for (size_t i = 0; i < m_Nodes.size();)
  {
    if (m_Nodes[i].renderer == nullptr)
      RemoveNodeNow(SceneHandle(i));
    else
      ++i;
  }
  m_OcclusionData = data;
}

void Scene::InitializeOcclusion()
{
  UpdateDirtyBounds();
  CleanupOcclusion();
  if (m_OcclusionData == nullptr)
    return;
  if (!AssignStaticSlots())
  {
    ErrorString("The level's occlusion data does not match its renderers; the level is culled without it.");
    CleanupOcclusion();
    FreeOcclusionData(m_OcclusionData);
    m_OcclusionData = nullptr;
    return;
  }
  OrderStaticSlots();
  void* memory = BRIMO_MALLOC_ALIGNED(kMemRenderer, kOcclusionQueryAllocationSize, 16);
  m_OcclusionQuery = new (memory) OcclusionQuery(m_OcclusionData);
  SetupPortals();
}

bool Scene::AssignStaticSlots()
{
  const uint32_t staticCount = m_OcclusionData->GetStaticObjectCount();
  for (uint32_t i = 0; i < staticCount; ++i)
  {
    // An entry past the list leaves slot i to whatever node ends up there,
    // which the query would then answer for as static object i.
    const uint32_t entry = m_OcclusionData->GetObjectSceneIndex(i);
    if (entry >= m_PVSObjectsArray.size())
      return false;
    Object* object = FindObjectById(m_PVSObjectsArray[entry].GetInstanceID());
    SceneHandle handle = kInvalidSceneHandle;
    // Across to the renderer interface: this library does not link the
    // renderers' classes, only their interface.
    BaseRenderer* renderer =
      object != nullptr && object->IsDerivedFrom(Renderer::kClassID) ? dynamic_cast<BaseRenderer*>(object) : nullptr;
    if (renderer != nullptr)
    {
      const SceneHandle own = renderer->GetSceneHandle();
      if (own >= 0 && size_t(own) < m_Nodes.size() && m_Nodes[size_t(own)].renderer == renderer)
        handle = own;
    }
    if (handle == kInvalidSceneHandle)
      handle = AddNode(nullptr, 0, AABB());
    // A renderer named for two objects cannot stand in both slots.
    if (m_Nodes[size_t(handle)].pvsIndex != -1)
      return false;
    m_Nodes[size_t(handle)].pvsIndex = int32_t(i);
  }
  // Every slot below S now has a node of its own, so the ordering puts each in place.
  return true;
}

void Scene::OrderStaticSlots()
{
  for (size_t slot = 0; slot < m_Nodes.size(); ++slot)
  {
    while (m_Nodes[slot].pvsIndex != -1 && size_t(m_Nodes[slot].pvsIndex) != slot)
    {
      const size_t target = size_t(m_Nodes[slot].pvsIndex);
      std::swap(m_Nodes[slot], m_Nodes[target]);
      std::swap(m_Bounds[slot], m_Bounds[target]);
      std::swap(m_Visibility[slot], m_Visibility[target]);
      for (size_t moved : {slot, target})
      {
        if (m_Nodes[moved].renderer != nullptr)
          m_Nodes[moved].renderer->SetSceneHandle(SceneHandle(moved));
      }
    }
  }
}

void Scene::SetupPortals()
{
  const uint32_t portalCount = m_OcclusionData->GetGateCount();
  if (portalCount == 0 || m_PVSPortalsArray.empty())
    return;
  m_PortalBits.resize_initialized(m_OcclusionData->GetPortalStateSize() / sizeof(uint32_t), 0u);
  m_OcclusionQuery->SetPortalState(m_PortalBits.data());
  for (uint32_t i = 0; i < portalCount; ++i)
  {
    // Counted across both reference lists; unsigned, so an index inside the
    // object list wraps past the portal list instead of going below it.
    const uint32_t k = m_OcclusionData->GetPortalSceneIndex(i) - uint32_t(m_PVSObjectsArray.size());
    if (k >= m_PVSPortalsArray.size())
      continue;
    Object* object = FindObjectById(m_PVSPortalsArray[k].GetInstanceID());
    if (object == nullptr || !object->IsDerivedFrom(OcclusionPortal::kClassID))
      continue;
    OcclusionPortal& portal = *static_cast<OcclusionPortal*>(object);
    portal.SetPortalIndex(int32_t(i));
    OcclusionData::SetGateOpen(m_PortalBits.data(), i, portal.ComputeOpen());
  }
}

void Scene::SetPortalOpen(int32_t index, bool open)
{
  if (m_OcclusionQuery == nullptr || m_PortalBits.empty())
    return;
  if (index < 0 || uint32_t(index) >= m_OcclusionData->GetGateCount())
  {
    ErrorString("Invalid portal index");
    return;
  }
  OcclusionData::SetGateOpen(m_PortalBits.data(), uint32_t(index), open);
}

template<class TransferFunction>
void Scene::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  // The block is kept loaded, not as bytes: a write stores the loaded form.
  dynamic_array<uint8_t> data(kMemTempAlloc);
  if constexpr (TransferFunction::IsWriting())
  {
    if (m_OcclusionData != nullptr)
      data.assign(m_OcclusionData->Bytes(), m_OcclusionData->Bytes() + m_OcclusionData->GetDataSize());
  }
  transfer.Transfer(data, "m_PVSData");
  transfer.Align();
  if constexpr (TransferFunction::IsReading())
    SetOcclusionData(data.data(), data.size());
  transfer.TransferWithTypeString(m_QueryMode, "m_QueryMode", "UInt32");
  transfer.Transfer(m_PVSObjectsArray, "m_PVSObjectsArray");
  transfer.Transfer(m_PVSPortalsArray, "m_PVSPortalsArray");
}

void Scene::InitializeClass()
{
  GetPlayerLoopHooks().sceneProcessVisibilityChanges = &NotifyInvisibleOfScene;
  GetPlayerLoopHooks().sceneEndOfFrame = &ClearIntermediateRenderersOfScene;
  GetLevelLoadHooks().flushCulling = &Culler::FlushAll;
}

void Scene::CleanupClass()
{
  GetPlayerLoopHooks().sceneProcessVisibilityChanges = nullptr;
  GetPlayerLoopHooks().sceneEndOfFrame = nullptr;
  GetLevelLoadHooks().flushCulling = nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Scene)

Scene* GetScenePtr()
{
  return static_cast<Scene*>(GetManagerFromSlot(kSceneSlot));
}

#include "Runtime/Camera/Scene.h"
#include <algorithm>
#include <cmath>
#include <utility>
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/LODGroupManager.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // Scratch index arrays below this many bytes live on the stack.
  constexpr size_t kStackScratchBytes = 2000;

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
  return IntersectAABBPlaneBounds(bounds, parameters.cullingPlanes, parameters.cullingPlaneCount);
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
    m_Nodes(kMemRenderer), m_Bounds(kMemRenderer), m_Visibility(kMemRenderer), m_DirtyBounds(kMemRenderer)
{
}

Scene::~Scene()
{
  ::ClearIntermediateRenderers(m_IntermediateRenderers, 0);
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
  CullNodes(parameters, callback, userData);
  CullNodeList(parameters, callback, userData, m_IntermediateRenderers);
  if (cameraList != nullptr)
    CullNodeList(parameters, callback, userData, *cameraList);
  parameters.lodMasks = nullptr;
  parameters.lodMaskCount = 0;
  parameters.occlusionResult = nullptr;
  NotifyVisible();
  SetCullingInProgress(false);
}

void Scene::CullNodes(CullingParameters& parameters, SceneCullingCallback callback, void* userData)
{
  UpdateDirtyBounds();
  const size_t count = m_Nodes.size();
  int32_t stackIndices[kStackScratchBytes / sizeof(int32_t)];
  dynamic_array<int32_t> heapIndices(kMemTempAlloc);
  int32_t* indices = stackIndices;
  if (count * sizeof(int32_t) + 3 >= kStackScratchBytes)
  {
    heapIndices.resize_uninitialized(count);
    indices = heapIndices.data();
  }

  const PreparedPlanes planes(parameters);
  const AABB* bounds = m_Bounds.data();
  size_t candidates = 0;
  for (size_t i = 0; i < count; ++i)
  {
    if (planes.Intersects(bounds[i]))
      indices[candidates++] = int32_t(i);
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

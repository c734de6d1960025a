/*
 * Keeps a group's settings, its record in the LODGroupManager and the tags on its renderers' scene
 * nodes in step. Register obtains an index from the manager and then claims the listed renderers;
 * Unregister undoes both in the opposite order. m_LODGroupIndex holds the state (-1 unregistered,
 * 0 disabled, otherwise the record's position) and is copied into the nodes, so it has to be
 * rewritten whenever the manager moves the record. Transform changes update the record in place,
 * without claiming again.
 */
#include "Runtime/Camera/LODGroup.h"
#include <algorithm>
#include <cmath>
#include <string>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  // Null means the renderer has no node at present, and callers then skip the tagging. The pointer
  // leads into the scene's own storage, so it is fetched anew for each use.
  SceneNode* NodeOf(const Renderer& renderer)
  {
    Scene* scene = GetScenePtr();
    const SceneHandle handle = renderer.GetSceneHandle();
    if (scene == nullptr || handle < 0 || size_t(handle) >= scene->GetNodeCount())
      return nullptr;
    return &scene->GetNode(handle);
  }
}

LODGroup::LODGroup(MemLabelId label, ObjectCreationMode mode)
  : Component(label, mode), m_CachedRenderers(kMemRenderer)
{
}

LODGroup::~LODGroup()
{
  // The manager's record and the claimed renderers hold raw pointers to this group, so they must
  // be released before it dies.
  if (IsRegistered())
    Unregister();
}

void LODGroup::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnTransformChanged, &MessageHandlerForMember<LODGroup, &LODGroup::OnTransformChanged>,
                         kOnTransformChanged.parameterKind);
}

void LODGroup::CleanupClass() {}

void LODGroup::Reset()
{
  Super::Reset();
  m_LocalReferencePoint = Vector3f::zero;
  m_Size = 1.0f;
  m_ScreenRelativeTransitionHeight = 0.0f;
  m_LODs.clear();
}

void LODGroup::ResetFromContext()
{
  Super::ResetFromContext();
  // These levels are appended, so exactly three result only if the list is empty, as Reset leaves
  // it.
  for (const float height : {0.6f, 0.3f, 0.1f})
    m_LODs.emplace_back().screenRelativeHeight = height;
}

void LODGroup::CheckConsistency()
{
  Super::CheckConsistency();
  if (m_LODs.size() > size_t(kMaximumLODLevels))
    m_LODs.resize(kMaximumLODLevels);
}

void LODGroup::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  // Loading may have replaced the levels or the enabled flag, so an old registration is dropped
  // and rebuilt from the new data.
  if (IsRegistered())
    Unregister();
  if (IsActive())
    Register();
}

void LODGroup::Deactivate(DeactivateOperation operation)
{
  Super::Deactivate(operation);
  if (IsRegistered())
    Unregister();
}

void LODGroup::ComputeWorldValues(Vector3f& point, float& size) const
{
  const Transform* transform = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr;
  if (transform == nullptr)
  {
    point = m_LocalReferencePoint;
    size = m_Size;
    return;
  }
  point = transform->TransformPoint(m_LocalReferencePoint);
  const Vector3f scale = transform->GetLossyScale();
  // The largest axis counts, without its sign, so mirroring cannot make the size negative: size
  // 1.5 at scale (2, -3, 1) gives 4.5.
  size = m_Size * std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
}

// The returned span points into the caller's heights array, which must outlive every use of the
// result.
LODGroupManager::Levels LODGroup::GetLevels(float (&heights)[kMaximumLODLevels]) const
{
  // Data loaded without the consistency check may hold more: the manager
  // never reads past eight.
  const size_t count = std::min(m_LODs.size(), size_t(kMaximumLODLevels));
  for (size_t i = 0; i < count; ++i)
    heights[i] = m_LODs[i].screenRelativeHeight;
  return {std::span<const float>(heights, count), m_ScreenRelativeTransitionHeight};
}

// Expects an unregistered group, since it adds a record without looking for an earlier one. The
// index is set before RegisterRenderers, which writes it into the nodes.
void LODGroup::Register()
{
  if (m_Enabled)
  {
    Vector3f point;
    float size = 0.0f;
    ComputeWorldValues(point, size);
    float heights[kMaximumLODLevels];
    m_LODGroupIndex = GetLODGroupManager().AddLODGroup(this, GetLevels(heights), point, size);
  }
  else
  {
    m_LODGroupIndex = kDisabledIndex;
  }
  RegisterRenderers();
}

void LODGroup::Unregister()
{
  // The renderers are released first, while the index still belongs to this group; after the
  // removal it may name another one.
  ClearCachedRenderers();
  if (m_LODGroupIndex == kDisabledIndex)
  {
    m_LODGroupIndex = kNotRegistered;
    return;
  }
  // The manager fills the gap with its last record. With records 0 to 4, removing 2 moves record 4
  // there, and that group must retag its renderers with 2.
  if (LODGroup* moved = GetLODGroupManager().RemoveLODGroup(m_LODGroupIndex))
    moved->SetLODGroupIndex(m_LODGroupIndex);
  m_LODGroupIndex = kNotRegistered;
}

void LODGroup::ReRegister()
{
  if (!IsRegistered())
    return;
  Unregister();
  Register();
}

void LODGroup::RegisterRenderers()
{
  const size_t levels = std::min(m_LODs.size(), size_t(kMaximumLODLevels));
  for (size_t i = 0; i < levels; ++i)
  {
    const uint32_t bit = 1u << i;
    for (const LODRenderer& entry : m_LODs[i].renderers)
    {
      if (entry.renderer.IsNull())
        continue;
      Renderer* renderer = entry.renderer.Dereference();
      if (renderer == nullptr)
        continue;
      // A renderer is claimed and cached at its first listing; later listings in this group just
      // add bits. Listed in levels 0 and 1, its node's mask goes from 1 to 3.
      LODGroup* owner = renderer->GetLODGroup();
      if (owner == nullptr)
      {
        renderer->SetLODGroup(this);
        if (SceneNode* node = NodeOf(*renderer))
        {
          node->lodGroupIndex = m_LODGroupIndex;
          node->lodMask = bit;
        }
        m_CachedRenderers.push_back(renderer);
      }
      else if (owner == this)
      {
        if (SceneNode* node = NodeOf(*renderer))
          node->lodMask |= bit;
      }
      else
      {
        const std::string message = "Renderer '" + std::string(renderer->GetName()) +
                                    "' is registered with more than one LODGroup ('" + GetName() + "' and '" +
                                    owner->GetName() + "').";
        WarningStringObject(message.c_str(), renderer->GetInstanceID());
      }
    }
  }
}

// Works from the stored lists by instance ID, so it needs neither a scene node nor a loaded
// renderer. An unlisted renderer gets mask 0.
void LODGroup::GetLODGroupIndexAndMask(const Renderer& renderer, int32_t& index, uint32_t& mask) const
{
  index = m_LODGroupIndex;
  mask = 0;
  const int32_t id = renderer.GetInstanceID();
  const size_t levels = std::min(m_LODs.size(), size_t(kMaximumLODLevels));
  for (size_t i = 0; i < levels; ++i)
  {
    for (const LODRenderer& entry : m_LODs[i].renderers)
    {
      if (entry.renderer.GetInstanceID() == id)
        mask |= 1u << i;
    }
  }
}

// Called when the manager has moved this group's record. The level bits stay valid, so only the
// index in the nodes changes.
void LODGroup::SetLODGroupIndex(int32_t index)
{
  m_LODGroupIndex = index;
  for (Renderer* renderer : m_CachedRenderers)
  {
    if (SceneNode* node = NodeOf(*renderer))
      node->lodGroupIndex = index;
  }
}

void LODGroup::ClearCachedRenderers()
{
  for (Renderer* renderer : m_CachedRenderers)
  {
    renderer->SetLODGroup(nullptr);
    if (SceneNode* node = NodeOf(*renderer))
    {
      // A disabled group's renderers also carry index 0 but keep their level bits; mask 0 marks a
      // renderer without a group.
      node->lodGroupIndex = 0;
      node->lodMask = 0;
    }
  }
  m_CachedRenderers.clear();
}

void LODGroup::RemoveFromCachedRenderers(Renderer& renderer)
{
  // The last entry fills the gap, so the order of the cache is not kept. The renderer's group
  // pointer and node are left untouched.
  auto found = std::find(m_CachedRenderers.begin(), m_CachedRenderers.end(), &renderer);
  if (found == m_CachedRenderers.end())
    return;
  *found = m_CachedRenderers.back();
  m_CachedRenderers.pop_back();
}

void LODGroup::SetLocalReferencePoint(const Vector3f& point)
{
  m_LocalReferencePoint = point;
  ReRegister();
}

void LODGroup::SetSize(float size)
{
  m_Size = size;
  ReRegister();
}

void LODGroup::OnTransformChanged(int32_t, MessageData& data)
{
  // A disabled group has no record of its own to update; Register computes the current values once
  // it is enabled.
  if (!IsRegistered() || m_LODGroupIndex == kDisabledIndex)
    return;
  Vector3f point;
  float size = 0.0f;
  ComputeWorldValues(point, size);
  LODGroupManager& manager = GetLODGroupManager();
  // Scale alters the world size and with it all switching distances; other transform changes
  // affect just the reference point.
  if ((data.GetInt() & kScaleChanged) != 0)
  {
    float heights[kMaximumLODLevels];
    manager.UpdateLODGroupParameters(m_LODGroupIndex, this, GetLevels(heights), point, size);
  }
  else
  {
    manager.SetWorldReferencePoint(m_LODGroupIndex, point);
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LODGroup)

// The animation component's culling: when it counts as visible (always, by
// the renderers of its hierarchy, by its clips' bounds or by a user box), the
// renderers' back references, and the catch-up update when it turns visible.
#include "Runtime/Animation/Animation.h"

#include <vector>
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Utilities/LogAssert.h"

void Animation::SetCullingType(int32_t type)
{
  if (type < kCulling_AlwaysAnimate || type > kCulling_BasedOnUserBounds)
  {
    ErrorStringObject("Unknown animation culling type; the culling type is unchanged.", GetInstanceID());
    return;
  }
  if (type == m_CullingType)
    return;
  if (m_CullingType == kCulling_BasedOnRenderers)
    ClearCulledRenderers();
  else if (m_CullingType != kCulling_AlwaysAnimate)
    sceneCullingLink.RemoveFromList();

  m_CullingType = type;
  if (type == kCulling_BasedOnClipBounds)
  {
    RecomputeClipBounds();
    LinkIntoSceneCulling();
  }
  else if (type == kCulling_BasedOnUserBounds)
    LinkIntoSceneCulling();
  else if (type == kCulling_BasedOnRenderers && !m_AnimationStates.empty())
    RecomputeCulledRenderers();
  // Membership follows the new type now: a culled component switched to
  // always animate would otherwise wait for an unrelated rejoin.
  JoinManagers();
}

void Animation::SetAnimateOnlyIfVisible(bool onlyIfVisible)
{
  SetCullingType(onlyIfVisible ? kCulling_BasedOnRenderers : kCulling_AlwaysAnimate);
}

AABB Animation::GetLocalBounds() const
{
  if (m_CullingType == kCulling_BasedOnClipBounds)
    return m_ClipBounds;
  if (m_CullingType == kCulling_BasedOnUserBounds)
    return m_UserAABB;
  return AABB::zero;
}

void Animation::SetLocalBounds(const AABB& bounds)
{
  m_UserAABB = bounds;
  SetCullingType(kCulling_BasedOnUserBounds);
}

void Animation::LinkIntoSceneCulling()
{
  if (sceneCullingLink.IsInList())
    return;
  if (Scene* scene = GetScenePtr())
    scene->AddAnimationWithCullingBounds(*this);
}

void Animation::ClearCulledRenderers()
{
  for (Renderer* renderer : m_CulledRenderers)
    renderer->SetCullingAnimation(nullptr);
  m_CulledRenderers.clear();
}

void Animation::RecomputeCulledRenderers()
{
  ClearCulledRenderers();
  GameObject* gameObject = GetGameObjectPtr();
  Transform* root = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  if (root == nullptr || AddCulledRenderers(*root))
  {
    CheckRendererVisibleState();
    return;
  }
  ClearCulledRenderers();
  const LabeledString message = FormatString(
    "Multiple visibility culling animations in the same hierarchy, animation culling for animation component in %s will be "
    "turned off.",
    gameObject->GetName());
  LogMessageString(message, 0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
  JoinManagers();
}

bool Animation::AddCulledRenderers(Transform& root)
{
  // Depth first, children in order; an explicit stack, as hierarchies from
  // data may be deeper than the call stack allows.
  std::vector<Transform*> pending{&root};
  while (!pending.empty())
  {
    Transform& transform = *pending.back();
    pending.pop_back();
    GameObject* gameObject = transform.GetGameObjectPtr();
    Component* found = gameObject != nullptr ? FindComponentOfClass(*gameObject, Renderer::kClassID) : nullptr;
    if (Renderer* renderer = static_cast<Renderer*>(found))
    {
      if (renderer->GetCullingAnimation() != nullptr)
      {
        // Another component culls by this renderer: it keeps it, this one
        // animates always. What else was collected is dropped by the caller.
        m_CullingType = kCulling_AlwaysAnimate;
        return false;
      }
      m_CulledRenderers.push_back(renderer);
      renderer->SetCullingAnimation(this);
    }
    for (size_t i = transform.GetChildrenCount(); i-- > 0;)
      if (Transform* child = transform.GetChild(i))
        pending.push_back(child);
  }
  return true;
}

void Animation::CheckRendererVisibleState()
{
  bool visible = false;
  for (const Renderer* renderer : m_CulledRenderers)
    visible |= renderer->IsVisibleInScene();
  SetVisible(visible);
}

void Animation::SetVisible(bool visible)
{
  m_Visible = visible;
  const bool wasLinked = m_ManagerNode.IsInList();
  JoinManagers();
  // Back in a list after being culled: catch up with the time that passed
  // at once, so what is about to be drawn shows the current pose.
  if (m_ManagerNode.IsInList() && !wasLinked)
    UpdateAnimation(AnimationState::Now());
}

void Animation::RemoveCulledRenderer(BaseRenderer& renderer)
{
  for (size_t i = 0; i < m_CulledRenderers.size(); ++i)
  {
    if (static_cast<BaseRenderer*>(m_CulledRenderers[i]) != &renderer)
      continue;
    m_CulledRenderers[i] = m_CulledRenderers.back();
    m_CulledRenderers.pop_back();
    return;
  }
}

AABB Animation::GetWorldCullingBounds() const
{
  const AABB local = GetLocalBounds();
  GameObject* gameObject = GetGameObjectPtr();
  Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  if (transform == nullptr)
    return local;
  Matrix4x4f matrix;
  transform->CalculateLocalToWorldMatrix(matrix);
  return TransformAABB(local, matrix);
}

int32_t Animation::GetCullingLayer() const
{
  const GameObject* gameObject = GetGameObjectPtr();
  return gameObject != nullptr ? int32_t(gameObject->GetLayer()) : 0;
}

AABB Animation::ComputeClipBounds() const
{
  MinMaxAABB box;
  for (const PPtr<AnimationClip>& entry : m_Animations)
  {
    const AnimationClip* clip = entry;
    if (clip != nullptr)
      box.EncapsulateAABB(clip->GetBounds());
  }
  return box.IsValid() ? AABB(box) : AABB::zero;
}

void Animation::RecomputeClipBounds()
{
  m_ClipBounds = ComputeClipBounds();
}

/*
 * Turns a component's clip list into playable states and into one shared table of bound curves.
 * BuildAnimationStates makes the states on first use. RebuildBindings gathers the curve keys of
 * their clips, resolves them against the hierarchy and gives each state an array parallel to
 * m_BoundCurves. Clip and state edits don't rebind at once: they set kRebindDirtyMask, and
 * RebuildBindings clears it. State removal goes through DestroyState, which only marks the state
 * while m_WalkDepth is above zero and leaves the deletion to EndStateWalk.
 */
#include "Runtime/Animation/Animation.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/DeferDestroyHooks.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
std::string_view NameOf(const LabeledString& text)
{
  return std::string_view(text.c_str(), text.size());
}

// The key holds views into the record's strings, so it is valid only while the record lives
// unchanged. The hash is computed once and cached in the record, with 0 meaning not computed yet;
// a path changed later needs the cached hash set back to 0.
template<class Record>
CurveBindingKey TransformCurveKey(Record& record, const char* attribute)
{
  CurveBindingKey key;
  key.path = NameOf(record.path);
  key.classID = Transform::kClassID;
  key.attribute = attribute;
  if (record.hash == 0)
    record.hash = CurveBindingKey::ComputeHash(key.path, key.attribute, key.classID);
  key.hash = record.hash;
  return key;
}

// Works like TransformCurveKey, but class and attribute come from the record. The script is
// carried in the key and is not an input of the hash, so curves that differ only by script have
// equal hashes.
CurveBindingKey FloatCurveKey(FloatCurve& record)
{
  CurveBindingKey key;
  key.path = NameOf(record.path);
  key.classID = record.classID;
  key.attribute = NameOf(record.attribute);
  key.script = record.script;
  if (record.hash == 0)
    record.hash = CurveBindingKey::ComputeHash(key.path, key.attribute, key.classID);
  key.hash = record.hash;
  return key;
}

constexpr const char* kRotationAttribute = "m_LocalRotation";
constexpr const char* kPositionAttribute = "m_LocalPosition";
constexpr const char* kScaleAttribute = "m_LocalScale";

// Every clip record with its key, in binding order: rotation, position,
// scale, then float curves. visit(key, record curve pointer, key count).
template<class Visit>
void ForEachClipCurve(AnimationClip& clip, Visit&& visit)
{
  // The visiting order also decides the numbering of the bound table, since CollectClipBindingKeys
  // hands out indices as keys first appear.
  for (QuaternionCurve& record : clip.GetRotationCurves())
    visit(TransformCurveKey(record, kRotationAttribute), AnimationState::BoundCurve(&record.curve), record.curve.GetKeyCount());
  for (Vector3Curve& record : clip.GetPositionCurves())
    visit(TransformCurveKey(record, kPositionAttribute), AnimationState::BoundCurve(&record.curve), record.curve.GetKeyCount());
  for (Vector3Curve& record : clip.GetScaleCurves())
    visit(TransformCurveKey(record, kScaleAttribute), AnimationState::BoundCurve(&record.curve), record.curve.GetKeyCount());
  for (FloatCurve& record : clip.GetFloatCurves())
    visit(FloatCurveKey(record), AnimationState::BoundCurve(&record.curve), record.curve.GetKeyCount());
}

// The top-most marked transforms under transform, depth first.
void CollectTopMarked(Transform& transform, const std::vector<Transform*>& marked, Animation::List<Transform*>& out)
{
  // The descent stops at a marked transform, so its marked descendants are not listed separately.
  // With root > A > B and root > C, and A, B and C marked, the result is A, C.
  if (std::find(marked.begin(), marked.end(), &transform) != marked.end())
  {
    out.push_back(&transform);
    return;
  }
  for (size_t i = 0; i < transform.GetChildrenCount(); ++i)
    if (Transform* child = transform.GetChild(i))
      CollectTopMarked(*child, marked, out);
}
}

Animation::Animation(MemLabelId label, ObjectCreationMode mode)
  : Behaviour(label, mode), m_AnimatedTransforms(STLAllocator<Transform*>(kMemAnimation)),
    m_CulledRenderers(STLAllocator<Renderer*>(kMemAnimation)), m_BoundCurves(STLAllocator<BoundCurve>(kMemAnimation)),
    m_AnimatedMaterials(STLAllocator<AnimatedMaterialSlot>(kMemAnimation)),
    m_AnimationStates(STLAllocator<AnimationState*>(kMemAnimation)), m_ManagerNode(this),
    m_Animations(STLAllocator<PPtr<AnimationClip>>(kMemAnimation)), m_Queue(STLAllocator<QueuedAnimation>(kMemAnimation))
{
}

Animation::~Animation()
{
  // Renderers are released and the queue emptied before the states go, because queue entries point
  // at states. The last two calls unlink this object's list nodes, which would otherwise stay
  // linked after its memory is gone.
  ClearCulledRenderers();
  m_Queue.clear();
  DeleteAllStates();
  ClearBindings();
  sceneCullingLink.RemoveFromList();
  m_ManagerNode.RemoveFromList();
}

void Animation::InitializeClass()
{
  AnimationClip::SetClipChangedCallback(&AnimationState::OnClipChanged);
  // Events fired as the states' time passes them call script methods.
  AnimationState::SetEventDispatch([](AnimationEvent& event, AnimationState& state, Animation* animation) {
    FireAnimationEvent(event, state, animation);
  });
  // Lets a destruction requested from inside a state walk be put off until the walk has returned.
  // CleanupClass removes this hook and both callbacks again.
  AddDeferDestroyHook(&Animation::DeferDestroyDuringWalk);
  RegisterOldFieldName("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
  // The new name here is itself an older field: Transfer reads it only from version 2 data and
  // turns it into a culling type.
  RegisterOldFieldName("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");
}

void Animation::CleanupClass()
{
  AnimationClip::SetClipChangedCallback(nullptr);
  AnimationState::SetEventDispatch(nullptr);
  RemoveDeferDestroyHook(&Animation::DeferDestroyDuringWalk);
  CleanupPropertyBindingCache();
}

// May run again on a loaded component, so the culling links are dropped before being made anew for
// the current type. Renderer culling waits while there are no states; BuildAnimationStates then
// does that step.
void Animation::PostLoad(PostLoadMode mode)
{
  // Stored culling types past the known ones animate always.
  if (m_CullingType < kCulling_AlwaysAnimate || m_CullingType > kCulling_BasedOnUserBounds)
  {
    // For example a stored 4 is logged and becomes 0, so the branches below see only the four
    // known types.
    ErrorStringObject("Unknown animation culling type; the animation animates always.", GetInstanceID());
    m_CullingType = kCulling_AlwaysAnimate;
  }
  Behaviour::PostLoad(mode);
  ClearCulledRenderers();
  sceneCullingLink.RemoveFromList();
  if (m_CullingType == kCulling_BasedOnRenderers && !m_AnimationStates.empty())
    RecomputeCulledRenderers();
  else if (m_CullingType == kCulling_BasedOnClipBounds)
  {
    RecomputeClipBounds();
    LinkIntoSceneCulling();
  }
  else if (m_CullingType == kCulling_BasedOnUserBounds)
    LinkIntoSceneCulling();
  const GameObject* gameObject = GetGameObjectPtr();
  // Automatic play needs one of these three load modes as well as an active game object; any other
  // load leaves playback alone.
  const bool playMode = (mode & (kPostLoadFromFile | kPostLoadCreated | kPostLoadActivated)) != 0;
  if (m_PlayAutomatically && playMode && gameObject != nullptr && gameObject->IsActive())
    PlayDefaultAnimation(kStopAll);
}

void Animation::Deactivate(DeactivateOperation operation)
{
  Behaviour::Deactivate(operation);
  // On a level load the states and bindings are left as they are; any other deactivation stops
  // playback and drops the bindings, to be resolved again later.
  if (operation == kDeactivateLevelLoad)
    return;
  Stop();
  ClearBindings();
}

void Animation::JoinManagers()
{
  // Unlinking first makes the call repeatable: whichever condition fails below, the component ends
  // up in no list, and it is never in both. Callers use it to re-evaluate membership after a
  // change.
  m_ManagerNode.RemoveFromList();
  GameObject* gameObject = GetGameObjectPtr();
  AnimationManager* manager = GetAnimationManagerPtr();
  if (manager == nullptr || !GetEnabled() || !(m_Visible || m_CullingType == kCulling_AlwaysAnimate) ||
      gameObject == nullptr || !gameObject->IsActive() || m_AnimationStates.empty())
    return;
  if (m_AnimatePhysics)
    manager->AddFixedAnimation(m_ManagerNode);
  else
    manager->AddAnimation(m_ManagerNode);
}

void Animation::LeaveManagers()
{
  m_ManagerNode.RemoveFromList();
}

void Animation::SetWrapMode(int32_t mode)
{
  // Overrides the mode of every existing state, even one that took its mode from its clip. States
  // made later prefer the clip's own mode again, see NewState.
  m_WrapMode = mode;
  for (AnimationState* state : m_AnimationStates)
    state->SetWrapMode(mode);
}

void Animation::SetAnimatePhysics(bool animatePhysics)
{
  m_AnimatePhysics = animatePhysics;
  AnimationManager* manager = GetAnimationManagerPtr();
  // Outside the lists only the flag is stored; JoinManagers reads it when the component next
  // joins.
  if (!m_ManagerNode.IsInList() || manager == nullptr)
    return;
  m_ManagerNode.RemoveFromList();
  if (m_AnimatePhysics)
    manager->AddFixedAnimation(m_ManagerNode);
  else
    manager->AddAnimation(m_ManagerNode);
}

void Animation::SetClips(const Animations& clips)
{
  // The states follow the new list when next asked for.
  DeleteAllStates();
  ClearBindings();
  m_Animations = clips;
  // Without states this takes the component out of the manager's list. BuildAnimationStates calls
  // JoinManagers again once states exist.
  JoinManagers();
}

// The state list owns the new state, and DestroyState frees it under the same memory label. A clip
// wrap mode of 0 means unset and falls back to the component's.
AnimationState* Animation::NewState(AnimationClip& clip, const char* name)
{
  AnimationState* state = BRIMO_NEW(AnimationState, kMemAnimation)();
  m_AnimationStates.push_back(state);
  const int32_t wrapMode = clip.GetWrapMode() != 0 ? clip.GetWrapMode() : m_WrapMode;
  state->Init(name, &clip, AnimationState::Now(), wrapMode, false);
  return state;
}

// Callers that loop must go backwards or stop after the call, since outside a walk it erases the
// entry at index.
void Animation::DestroyState(size_t index)
{
  AnimationState* state = m_AnimationStates[index];
  if (IsWalkingStates())
  {
    // The walk holds this state: it goes when the walk ends.
    state->Stop();
    state->SetFlag(AnimationState::kRemoved, true);
    return;
  }
  m_AnimationStates.erase(m_AnimationStates.begin() + std::ptrdiff_t(index));
  // Queue entries hold plain state pointers, so those naming this state must go before it is
  // deleted.
  m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(), [&](const QueuedAnimation& entry) { return entry.state == state; }),
                m_Queue.end());
  // Queued clones borrow their source's curves: they must not keep them.
  if (state->GetCurves() != nullptr)
    for (AnimationState* other : m_AnimationStates)
      if (other->GetCurves() == state->GetCurves())
      {
        // The state has already left the list, so it can't match itself here. Whoever shared its
        // array loses it, and the dirty flag has new arrays allocated at the next rebind.
        other->FreeCurves();
        m_DirtyFlags |= kRebindDirtyMask;
      }
  // The active list may hold this state, so it is emptied whole and gathered again by the next
  // blend.
  std::fill(std::begin(m_ActiveStates), std::end(m_ActiveStates), nullptr);
  m_ActiveStateCount = 0;
  state->Cleanup();
  BRIMO_DELETE(state, kMemAnimation);
}

void Animation::EndStateWalk()
{
  // Walks nest, for instance when an event handler samples again; only the outermost end may
  // delete. The depth is then 0, so DestroyState really removes the marked states.
  if (--m_WalkDepth > 0)
    return;
  for (size_t i = m_AnimationStates.size(); i-- > 0;)
    if (m_AnimationStates[i]->IsRemoved())
      DestroyState(i);
}

void Animation::BuildAnimationStates()
{
  // Existing states are never rebuilt here, which makes the call cheap for the lookups that start
  // with it.
  if (!m_AnimationStates.empty() || m_Animations.empty())
    return;
  m_AnimationStates.reserve(m_Animations.size());
  for (const PPtr<AnimationClip>& entry : m_Animations)
  {
    AnimationClip* clip = entry;
    // Empty references are skipped, so state and clip indices can differ: clips A, null, B give
    // states A and B, with B at state 1 but clip 2.
    if (clip != nullptr)
      NewState(*clip, clip->GetName());
  }
  if (m_CullingType == kCulling_BasedOnRenderers)
    RecomputeCulledRenderers();
  m_DirtyFlags |= kRebindDirtyMask;
  JoinManagers();
}

AnimationState* Animation::GetState(const char* name)
{
  BuildAnimationStates();
  // A null name becomes an empty view, because building a string_view from a null pointer is
  // undefined.
  const std::string_view wanted(name != nullptr ? name : "");
  for (AnimationState* state : m_AnimationStates)
    if (!state->IsRemoved() && NameOf(state->GetName()) == wanted)
      return state;
  return nullptr;
}

AnimationState* Animation::GetStateWithClip(const AnimationClip* clip)
{
  BuildAnimationStates();
  for (AnimationState* state : m_AnimationStates)
    if (!state->IsRemoved() && state->GetClip() == clip)
      return state;
  return nullptr;
}

int32_t Animation::GetStateCount()
{
  BuildAnimationStates();
  // States marked for removal are still counted, and GetStateAtIndex can return them, so indices
  // stay stable during a walk.
  return int32_t(m_AnimationStates.size());
}

AnimationState* Animation::GetStateAtIndex(int32_t index)
{
  BuildAnimationStates();
  if (index < 0 || size_t(index) >= m_AnimationStates.size())
    return nullptr;
  return m_AnimationStates[size_t(index)];
}

void Animation::DeleteAllStates()
{
  for (size_t i = m_AnimationStates.size(); i-- > 0;)
    DestroyState(i);
  m_ActiveStateCount = 0;
}

void Animation::SortAnimationStates()
{
  // For example "walk" and "run" on layer 0 and "aim" on layer 1 sort as aim, walk, run.
  std::sort(m_AnimationStates.begin(), m_AnimationStates.end(), [](const AnimationState* a, const AnimationState* b) {
    if (a->GetLayer() != b->GetLayer())
      return a->GetLayer() > b->GetLayer();
    return NameOf(a->GetName()) > NameOf(b->GetName());
  });
  m_DirtyFlags &= ~uint32_t(kLayersDirtyMask);
  // The gathered active states followed the old order, so they are collected again.
  m_ActiveStateCount = 0;
}

void Animation::CollectStateDirtyMasks()
{
  for (AnimationState* state : m_AnimationStates)
  {
    m_DirtyFlags |= state->GetDirtyMask();
    // Clearing after the merge means each change is reported to the component once.
    state->ClearDirtyMask();
  }
}

// Lists the source itself only when nothing about it would change. A new name or a frame cut works
// on a serialized copy, so the caller's clip stays untouched.
void Animation::AddClip(AnimationClip& source, const char* newName, int32_t firstFrame, int32_t lastFrame, bool addLoopFrame)
{
  const char* name = newName != nullptr ? newName : "";
  // With only addLoopFrame set, the two sentinels go on to the crop as the frame range.
  const bool cut = addLoopFrame || firstFrame != kNoFirstFrame || lastFrame != kNoLastFrame;
  AnimationClip* clip = &source;
  if (cut || std::strcmp(name, source.GetName()) != 0)
  {
    clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    if (clip == nullptr)
      return;
    CopyObjectSerialized(source, *clip);
    clip->SetName(name);
    if (cut)
    {
      clip->CropToFrameRange(firstFrame, lastFrame, addLoopFrame);
      clip->ClipWasModified();
    }
  }

  bool replaced = false;
  for (PPtr<AnimationClip>& entry : m_Animations)
  {
    const AnimationClip* listed = entry;
    if (listed != nullptr && std::strcmp(listed->GetName(), name) == 0)
    {
      // The first clip of the same name is replaced in place and keeps its position in the list.
      entry = clip;
      replaced = true;
      break;
    }
  }
  if (!replaced)
    m_Animations.push_back(PPtr<AnimationClip>(clip));

  // Without states there is nothing to update, as BuildAnimationStates will read the new list.
  if (!m_AnimationStates.empty())
  {
    m_DirtyFlags |= kRebindDirtyMask;
    for (size_t i = 0; i < m_AnimationStates.size(); ++i)
    {
      if (!m_AnimationStates[i]->IsRemoved() && NameOf(m_AnimationStates[i]->GetName()) == name)
      {
        DestroyState(i);
        // The erase may have shifted the list, so the loop must end here. During a walk the old
        // state stays in the list marked, and GetState passes over it to the new one of the same
        // name.
        break;
      }
    }
    NewState(*clip, name);
  }
  if (m_CullingType == kCulling_BasedOnClipBounds)
    RecomputeClipBounds();
}

void Animation::RemoveClip(AnimationClip& clip)
{
  bool erased = false;
  for (size_t i = m_Animations.size(); i-- > 0;)
  {
    if (static_cast<AnimationClip*>(m_Animations[i]) == &clip)
    {
      m_Animations.erase(m_Animations.begin() + std::ptrdiff_t(i));
      erased = true;
    }
  }
  // A clip that isn't listed changes nothing, even if some state plays it. Otherwise every entry
  // and every state using the clip goes, compared by pointer rather than by name.
  if (!erased)
    return;
  for (size_t i = m_AnimationStates.size(); i-- > 0;)
    if (m_AnimationStates[i]->GetClip() == &clip)
      DestroyState(i);
  if (m_CullingType == kCulling_BasedOnClipBounds)
    RecomputeClipBounds();
  m_DirtyFlags |= kRebindDirtyMask;
}

void Animation::RemoveClipByName(const char* name)
{
  const std::string_view wanted(name != nullptr ? name : "");
  bool erased = false;
  for (size_t i = m_Animations.size(); i-- > 0;)
  {
    const AnimationClip* clip = m_Animations[i];
    if (clip != nullptr && std::string_view(clip->GetName()) == wanted)
    {
      m_Animations.erase(m_Animations.begin() + std::ptrdiff_t(i));
      erased = true;
    }
  }
  if (!erased)
    return;
  // Clips were matched by clip name above; states are matched by their own name.
  for (size_t i = m_AnimationStates.size(); i-- > 0;)
    if (NameOf(m_AnimationStates[i]->GetName()) == wanted)
      DestroyState(i);
  if (m_CullingType == kCulling_BasedOnClipBounds)
    RecomputeClipBounds();
  m_DirtyFlags |= kRebindDirtyMask;
}

// --- Bindings ----------------------------------------------------------------------

void Animation::RebuildBindings()
{
  // Two clips that animate the same property share one index. If A has hip rotation and position,
  // and B has hip and arm rotation, the table gets 0 hip rotation, 1 hip position, 2 arm rotation.
  // Both states get three slots: A fills 0 and 1, B fills 0 and 2.
  CurveBindingSet set;
  set.Reserve(1024);
  GameObject* gameObject = GetGameObjectPtr();
  Transform* root = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  StopObservingComponents();
  if (root == nullptr)
  {
    // Nothing to bind to: no state keeps indices into the old table.
    ClearBindings();
    for (AnimationState* state : m_AnimationStates)
      state->FreeCurves();
  }
  else
  {
    int32_t counter = 0;
    for (AnimationState* state : m_AnimationStates)
      if (AnimationClip* clip = state->GetClip())
        CollectClipBindingKeys(set, *clip, counter);
    BindCurves(set, *root);
    ObserveBoundComponents();
    for (AnimationState* state : m_AnimationStates)
    {
      // Old arrays were sized and numbered for the previous table, so they are freed before new
      // ones are allocated. This must follow BindCurves, which can shrink and renumber the set.
      state->FreeCurves();
      state->AllocateCurves(set.Size());
      if (AnimationClip* clip = state->GetClip())
        AssignClipCurves(set, *clip, *state);
    }
  }
  // Cleared last because ClearBindings sets the flag. Even without a root transform the rebuild
  // thus counts as done until something marks it dirty again.
  m_DirtyFlags &= ~uint32_t(kRebindDirtyMask);
  m_ActiveStateCount = 0;
  ++m_BindingsGeneration;
}

void Animation::CollectClipBindingKeys(CurveBindingSet& set, AnimationClip& clip, int32_t& counter)
{
  ForEachClipCurve(clip, [&](const CurveBindingKey& key, AnimationState::BoundCurve, int) {
    // The counter advances only for a key not seen before, which keeps the indices dense from 0.
    if (set.Insert(key, counter))
      ++counter;
  });
}

// Fills one table row per key and then removes the rows that resolved to nothing. On return the
// set's values and the rows of m_BoundCurves agree again.
void Animation::BindCurves(CurveBindingSet& set, Transform& root)
{
  m_BoundCurves.assign(set.Size(), BoundCurve());
  m_AnimatedTransforms.clear();
  m_TransformChangeMask = 0;
  std::vector<Transform*> marked;
  std::vector<CurveBindingKey> dropped;
  set.ForEach([&](CurveBindingSet::Entry& entry) {
    const CurveBindingKey& key = entry.key;
    BoundCurve& bound = m_BoundCurves[size_t(entry.value)];
    bound = BoundCurve();
    CurveTarget target;
    Transform* transform = nullptr;
    if (!ResolveBinding(key, root, target, &transform))
    {
      // Erasing is put off until the loop is over, so the set isn't changed while it is being
      // iterated.
      dropped.push_back(key);
      return;
    }
    if (key.classID == Transform::kClassID)
    {
      marked.push_back(transform);
      // Comparing only the prefix also accepts a single component, such as "m_LocalRotation.x"
      // from a float curve. The mask bits are 1 for position, 2 for rotation and 8 for scale.
      if (key.attribute.substr(0, 15) == kRotationAttribute)
        m_TransformChangeMask |= 2;
      else if (key.attribute.substr(0, 15) == kPositionAttribute)
        m_TransformChangeMask |= 1;
      else if (key.attribute.substr(0, 12) == kScaleAttribute)
        m_TransformChangeMask |= 8;
    }
    bound.target = target.target;
    bound.kind = target.kind;
    bound.targetObject = target.targetObject;
    // Relies on the enum order: kinds above kBindBool are material properties, whose target object
    // is the renderer. Reordering the enum would break this cast.
    if (target.kind > kBindBool)
    {
      Renderer* renderer = reinterpret_cast<Renderer*>(target.targetObject);
      auto slot = std::find_if(m_AnimatedMaterials.begin(), m_AnimatedMaterials.end(), [&](const AnimatedMaterialSlot& s) {
        return s.materialIndex == target.materialIndex && s.renderer == renderer;
      });
      if (slot == m_AnimatedMaterials.end())
        slot = m_AnimatedMaterials.insert(m_AnimatedMaterials.end(), AnimatedMaterialSlot{target.materialIndex, renderer});
      // Properties of the same material on the same renderer share one slot. An index is stored
      // because the list can reallocate as it grows.
      bound.materialSlot = int32_t(slot - m_AnimatedMaterials.begin());
      bound.property = target.property;
      bound.component = target.component;
    }
  });

  if (!dropped.empty())
  {
    for (const CurveBindingKey& key : dropped)
      set.Erase(key);
    // Old index to new: the bound entries keep their order.
    std::vector<int32_t> renumbered(m_BoundCurves.size(), -1);
    size_t kept = 0;
    for (size_t i = 0; i < m_BoundCurves.size(); ++i)
    {
      // Dropped rows are those still at kBindNone. If row 1 of 4 failed, renumbered becomes 0, -1,
      // 1, 2 and three rows are kept; the -1 is never written back, since its key has left the
      // set.
      if (m_BoundCurves[i].kind == kBindNone)
        continue;
      renumbered[i] = int32_t(kept);
      m_BoundCurves[kept++] = m_BoundCurves[i];
    }
    m_BoundCurves.resize(kept);
    set.ForEach([&](CurveBindingSet::Entry& entry) { entry.value = renumbered[size_t(entry.value)]; });
  }
  CollectTopMarked(root, marked, m_AnimatedTransforms);
}

void Animation::AssignClipCurves(CurveBindingSet& set, AnimationClip& clip, AnimationState& state)
{
  AnimationState::BoundCurve* curves = state.GetCurves();
  ForEachClipCurve(clip, [&](const CurveBindingKey& key, AnimationState::BoundCurve curve, int keyCount) {
    // A curve with fewer than two keys fills no slot, though its key was collected and may own a
    // table row. The slot then stays without a curve from this record.
    if (keyCount < 2)
      return;
    const int32_t index = set.Find(key);
    // The key was dropped by BindCurves because it did not resolve.
    if (index < 0)
      return;
    const BoundCurve& bound = m_BoundCurves[size_t(index)];
    const bool transformKind = bound.kind == kBindRotation || bound.kind == kBindPosition || bound.kind == kBindScale;
    // The state's mixing choice applies to transform curves only; field and material curves are
    // assigned regardless.
    if (transformKind && !state.ShouldMixTransform(*static_cast<Transform*>(bound.targetObject)))
      return;
    curves[index] = curve;
  });
}

// Also marks the table for rebuilding and raises the generation, so a blend that called outside
// code can notice that its targets may be gone.
void Animation::ClearBindings()
{
  StopObservingComponents();
  m_BoundCurves.clear();
  m_AnimatedMaterials.clear();
  m_AnimatedTransforms.clear();
  m_DirtyFlags |= kRebindDirtyMask;
  ++m_BindingsGeneration;
}

void Animation::ObserveBoundComponents()
{
  NotificationManager* notifications = GetNotificationManagerPtr();
  if (notifications == nullptr)
    return;
  std::vector<Object*> observed;
  for (const BoundCurve& bound : m_BoundCurves)
  {
    // One component often has several curves, so each target is registered once.
    if (bound.targetObject == nullptr || std::find(observed.begin(), observed.end(), bound.targetObject) != observed.end())
      continue;
    observed.push_back(bound.targetObject);
    notifications->AddObserver(kOnDestroyedComponent, this, &Animation::OnBoundComponentDestroyed, bound.targetObject);
  }
  m_ObservingComponents = !observed.empty();
}

void Animation::StopObservingComponents()
{
  if (!m_ObservingComponents)
    return;
  // The flag spares the manager a call when nothing was registered.
  m_ObservingComponents = false;
  if (NotificationManager* notifications = GetNotificationManagerPtr())
    notifications->RemoveObserver(kOnDestroyedComponent, this);
}

void Animation::OnBoundComponentDestroyed(Object* destroyed, void* animation)
{
  // Drops the whole table, not just the rows of the destroyed component, as any of them may share
  // its target. This also ends the observation, so the post below can't come back to this
  // animation.
  static_cast<Animation*>(animation)->ClearBindings();
  // A post reaches only the earliest observer of a component; this one has
  // now left, so posting again tells the next animation bound to it.
  if (NotificationManager* notifications = GetNotificationManagerPtr())
    notifications->PostNotification(kOnDestroyedComponent, destroyed);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Animation)

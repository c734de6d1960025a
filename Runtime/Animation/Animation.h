#pragma once
// Animation (111): the component that plays animation clips on its game
// object and the hierarchy below it. It keeps the clip list and one state
// per clip (built on first use), the table of curves bound to transforms,
// component fields and material properties, and its membership in one of
// the animation manager's two lists (frame or physics step).
//
// What it does with outside data: clip references that resolve to nothing
// are skipped (still counted by GetClipCount); an index outside the states
// answers null; stored data of version 2 carries the older visibility flag,
// which sets the culling type unless a stored culling type follows. Curve
// binding refuses what does not name a float or bool inside an object
// (AnimationBinding.h). Main thread only.
//
// Playback: the play, fade, blend and queue calls only change states; the
// per-frame update (UpdateAnimation) advances them, runs the queue and
// samples. Event handlers and the components' post-loads that a sample runs
// may call back into this component: while it walks its states, removing a
// clip or a state only marks the state, which goes when the walk ends, and
// destroying the component, its game object (or one above it) or a clip it
// plays waits until the walk has returned.
//
// Culling: with a culling type other than 0 the component stays out of the
// manager's lists while it is not visible. Type 1 takes the visibility of
// the renderers in its hierarchy (each renderer serves one such component;
// a hierarchy where another component already owns one turns this one's
// culling off, with a log); types 2 and 3 are culled by the scene against
// the union of the clips' bounds or a script-given box. A component that
// turns visible updates at once, so its states catch up with the time it
// was culled, even inside a camera's culling (AnimationCulling.cpp).

#include <cstdint>
#include <set>
#include <vector>
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/BaseRenderer.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/STLAllocator.h"

class AnimationState;
class Renderer;
class Transform;

class Animation : public Behaviour, public CullingAnimation
{
  BRIMO_OBJECT_CLASS(Animation, Behaviour, 111)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  enum DirtyFlags : uint32_t
  {
    kRebindDirtyMask = 1,
    kLayersDirtyMask = 2
  };
  enum CullingType : int32_t
  {
    kCulling_AlwaysAnimate = 0,
    kCulling_BasedOnRenderers = 1,
    kCulling_BasedOnClipBounds = 2,
    kCulling_BasedOnUserBounds = 3
  };
  // Play modes: 0 fades or stops the target's layer, any mode with the 4 bit
  // every layer; 1 (Play and PlayDefaultAnimation only) queues instead.
  enum PlayMode : int32_t
  {
    kStopSameLayer = 0,
    kPlayQueuedDeprecated = 1,
    kStopAll = 4
  };
  // Queue modes: 0 waits for the others to finish, any other starts at once.
  enum QueueMode : int32_t
  {
    kCompleteOthers = 0,
    kPlayNow = 1
  };
  // One pending queued play; the clone belongs to the state list.
  struct QueuedAnimation
  {
    int32_t playMode;
    float fadeLength;
    AnimationState* state;
  };
  // The fast blend's limit: one bit per active state in each binding's mask.
  static constexpr int32_t kMaxActiveStates = 32;
  // The script forms of AddClip without a frame range.
  static constexpr int32_t kNoFirstFrame = INT32_MIN;
  static constexpr int32_t kNoLastFrame = INT32_MAX;

  template<class T>
  using List = std::vector<T, STLAllocator<T>>;
  typedef List<AnimationState*> AnimationStates;
  typedef List<PPtr<AnimationClip>> Animations;

  Animation(MemLabelId label, ObjectCreationMode mode);
  ~Animation() override;

  // Installs the clips' change callback and the older field names.
  static void InitializeClass();
  static void CleanupClass();

  void PostLoad(PostLoadMode mode) override;
  void Deactivate(DeactivateOperation operation) override;
  void JoinManagers() override;
  void LeaveManagers() override;

  // --- Properties ---------------------------------------------------------------
  AnimationClip* GetClip() const { return m_Animation; }
  void SetClip(AnimationClip* clip) { m_Animation = clip; }
  bool GetPlayAutomatically() const { return m_PlayAutomatically; }
  void SetPlayAutomatically(bool play) { m_PlayAutomatically = play; }
  int32_t GetWrapMode() const { return m_WrapMode; }
  void SetWrapMode(int32_t mode);
  bool GetAnimatePhysics() const { return m_AnimatePhysics; }
  void SetAnimatePhysics(bool animatePhysics);

  // --- Culling (AnimationCulling.cpp) ---------------------------------------------
  int32_t GetCullingType() const { return m_CullingType; }
  // Types outside 0 to 3 are refused with an error.
  void SetCullingType(int32_t type);
  bool GetAnimateOnlyIfVisible() const { return m_CullingType == kCulling_BasedOnRenderers; }
  void SetAnimateOnlyIfVisible(bool onlyIfVisible);
  // The box the culling type uses: the clips' for 2, the user's for 3, else
  // the zero box. Setting it stores the user box and switches to type 3.
  AABB GetLocalBounds() const;
  void SetLocalBounds(const AABB& bounds);
  // The stored user box alone, culling type untouched.
  const AABB& GetUserAABB() const { return m_UserAABB; }
  void SetUserAABB(const AABB& bounds) { m_UserAABB = bounds; }
  const AABB& GetClipBounds() const { return m_ClipBounds; }
  bool GetVisible() const { return m_Visible; }
  const List<Renderer*>& GetCulledRenderers() const { return m_CulledRenderers; }

  void SetVisible(bool visible) override;
  void CheckRendererVisibleState() override;
  void RemoveCulledRenderer(BaseRenderer& renderer) override;
  AABB GetWorldCullingBounds() const override;
  int32_t GetCullingLayer() const override;
  void RecomputeCulledRenderers();
  void ClearCulledRenderers();
  // The union of the listed clips' bounds; the zero box without clips.
  AABB ComputeClipBounds() const;
  void RecomputeClipBounds();

  // --- Clip list ---------------------------------------------------------------
  void AddClip(AnimationClip& clip, const char* newName, int32_t firstFrame = kNoFirstFrame,
               int32_t lastFrame = kNoLastFrame, bool addLoopFrame = false);
  void RemoveClip(AnimationClip& clip);
  void RemoveClipByName(const char* name);
  int32_t GetClipCount() const { return int32_t(m_Animations.size()); }
  const Animations& GetClips() const { return m_Animations; }
  // Replaces the list; the states are rebuilt from it on first use.
  void SetClips(const Animations& clips);

  // --- States ------------------------------------------------------------------
  void BuildAnimationStates();
  AnimationState* GetState(const char* name);
  AnimationState* GetStateWithClip(const AnimationClip* clip);
  int32_t GetStateCount();
  // Null outside 0 to the count less one.
  AnimationState* GetStateAtIndex(int32_t index);
  void DeleteAllStates();
  // Higher layers first; within a layer the greater name first.
  void SortAnimationStates();
  const AnimationStates& GetStates() const { return m_AnimationStates; }
  uint32_t GetDirtyFlags() const { return m_DirtyFlags; }
  // The states' own dirty masks folded into the component's.
  void CollectStateDirtyMasks();

  // --- Playback ----------------------------------------------------------------
  // Messages go to the log with this component's instance id; a missing
  // name never raises.
  bool Play(const char* name, int32_t playMode);
  void CrossFade(const char* name, float fadeLength, int32_t playMode);
  void Blend(const char* name, float targetWeight, float fadeLength);
  // The queued clone, or null when no state has the name.
  AnimationState* QueueCrossFade(const char* name, float fadeLength, int32_t queueMode, int32_t playMode);
  bool PlayDefaultAnimation(int32_t playMode);
  void CrossFadeState(AnimationState& target, float fadeLength, int32_t playMode, bool stopQueued);
  void BlendState(AnimationState& target, float targetWeight, float fadeLength);
  AnimationState* QueueCrossFadeState(AnimationState& state, float fadeLength, int32_t queueMode, int32_t playMode);
  void Stop();
  void StopByName(const char* name);
  void Rewind();
  void RewindByName(const char* name);
  bool IsPlaying() const;
  bool IsPlayingByName(const char* name);
  // Writes the states' current pose without advancing time.
  void Sample();
  void SyncLayer(int32_t layer) { m_SyncedLayers.insert(layer); }
  const std::set<int32_t>& GetSyncedLayers() const { return m_SyncedLayers; }
  const List<QueuedAnimation>& GetQueue() const { return m_Queue; }
  // The manager's per-frame (or per-fixed-step) entry; time in seconds.
  void UpdateAnimation(double time);

  // --- Sampling ----------------------------------------------------------------
  void SampleInternal();
  // Fills the active states and the bindings' masks; false past 32 states.
  bool CollectActiveStates();
  int32_t GetActiveStateCount() const { return m_ActiveStateCount; }

  // --- Bindings ----------------------------------------------------------------
  void RebuildBindings();
  void ClearBindings();
  const List<BoundCurve>& GetBoundCurves() const { return m_BoundCurves; }
  const List<AnimatedMaterialSlot>& GetAnimatedMaterials() const { return m_AnimatedMaterials; }
  const List<Transform*>& GetAnimatedTransforms() const { return m_AnimatedTransforms; }
  int32_t GetTransformChangeMask() const { return m_TransformChangeMask; }

  // Membership in the animation manager's lists.
  ListNode<Animation>& GetManagerNode() { return m_ManagerNode; }

private:
  // False once a renderer owned by another component turned culling off.
  bool AddCulledRenderers(Transform& root);
  void LinkIntoSceneCulling();
  void UpdateAnimationInternal(double time);
  AnimationState* CloneStateForQueue(AnimationState& state);
  bool UpdateQueuedAnimations();
  void UpdateSyncedLayer(int32_t layer);
  void BlendActiveStates();
  void BlendAllStates();
  void BlendAdditiveStates();
  void NotifyAnimatedTransforms();
  // Removes the states marked while the states were walked.
  void EndStateWalk();
  bool IsWalkingStates() const { return m_WalkDepth > 0; }
  // The destroy hook: true (and the destruction queued) for what a walk holds.
  static bool DeferDestroyDuringWalk(Object& object);
  void ErrorStateNotFound(const char* name) const;
  void ErrorStateNotAttached(const AnimationState& state) const;

  AnimationState* NewState(AnimationClip& clip, const char* name);
  void DestroyState(size_t index);
  void CollectClipBindingKeys(CurveBindingSet& set, AnimationClip& clip, int32_t& counter);
  void BindCurves(CurveBindingSet& set, Transform& root);
  void AssignClipCurves(CurveBindingSet& set, AnimationClip& clip, AnimationState& state);
  void ObserveBoundComponents();
  void StopObservingComponents();
  static void OnBoundComponentDestroyed(Object* destroyed, void* animation);

  int32_t m_WrapMode = 0;
  bool m_PlayAutomatically = true;
  bool m_AnimatePhysics = false;
  bool m_Visible = false;
  int32_t m_CullingType = kCulling_AlwaysAnimate;
  List<Transform*> m_AnimatedTransforms;
  int32_t m_TransformChangeMask = 0;
  List<Renderer*> m_CulledRenderers;
  List<BoundCurve> m_BoundCurves;
  List<AnimatedMaterialSlot> m_AnimatedMaterials;
  AnimationStates m_AnimationStates;
  // The blend's active states are gathered anew after a rebind or re-sort.
  int32_t m_ActiveStateCount = 0;
  uint32_t m_DirtyFlags = 0;
  ListNode<Animation> m_ManagerNode;
  std::set<int32_t> m_SyncedLayers;
  PPtr<AnimationClip> m_Animation;
  Animations m_Animations;
  AABB m_ClipBounds;
  AABB m_UserAABB;
  bool m_ObservingComponents = false;
  List<QueuedAnimation> m_Queue;
  AnimationState* m_ActiveStates[kMaxActiveStates] = {};
  // Nested walks over the states (an update or sample that runs handlers).
  int32_t m_WalkDepth = 0;
  // Bumped whenever the bound-curve table is dropped or rebuilt, so a blend
  // that ran outside code learns its targets may be gone.
  uint32_t m_BindingsGeneration = 0;
  bool m_Sampling = false;

  friend class AnimationWalkScope;
};

template<class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(3);
  if constexpr (TransferFunction::IsSafeRead())
  {
    // Version 2 stored the renderer-visibility switch; a culling type read
    // below overrides what it gives.
    if (transfer.StoredVersionIs(2))
    {
      uint8_t onlyIfVisible = 2;
      transfer.TransferWithTypeString(onlyIfVisible, "m_AnimateOnlyIfVisible", "bool");
      if (onlyIfVisible != 2)
        m_CullingType = onlyIfVisible != 0 ? kCulling_BasedOnRenderers : kCulling_AlwaysAnimate;
    }
  }
  transfer.Transfer(m_Animation, "m_Animation", 0x800);
  transfer.Transfer(m_Animations, "m_Animations", 0x800);
  transfer.Transfer(m_WrapMode, "m_WrapMode");
  transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", 0x800);
  transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
  transfer.Align();
  transfer.Transfer(m_CullingType, "m_CullingType");
  transfer.Transfer(m_UserAABB, "m_UserAABB");
}

// The animation component's sample: every taking-part state's curves at its
// wrapped time, weighted by layer and normalised, written into the bound
// transforms, fields and materials; additive states on top; then the
// transforms are told.
//
// Writes into fields end with the component's post-load, which may run
// outside code that drops the bindings (a destroyed target, a deactivation):
// the blend then stops, since its targets may be gone.
#include "Runtime/Animation/Animation.h"

#include <algorithm>
#include <variant>
#include "Runtime/Allocator/ScratchBuffer.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

namespace
{
bool TakesPartInBlend(const AnimationState& state)
{
  return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > 0.0001f && state.GetBlendMode() == 0;
}

bool TakesPartAdditively(const AnimationState& state)
{
  return state.GetBlendMode() == 1 && state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > 0.0001f;
}

const AnimationState::BoundCurve* CurveOf(const AnimationState& state, size_t binding)
{
  const AnimationState::BoundCurve* curves = state.GetCurves();
  if (curves == nullptr || std::holds_alternative<std::nullptr_t>(curves[binding]))
    return nullptr;
  return &curves[binding];
}

// The curves are the clip's; evaluation only moves their segment caches.
template<class Curve>
auto EvaluateBound(const AnimationState::BoundCurve& bound, float time)
{
  Curve* curve = const_cast<Curve*>(*std::get_if<const Curve*>(&bound));
  return curve->EvaluateClamp(time);
}

template<class Curve>
bool HoldsCurve(const AnimationState::BoundCurve& bound)
{
  return std::holds_alternative<const Curve*>(bound);
}

// The scratch of one weight computation over count states.
struct BlendScratch
{
  float* weights;
  float* groupSums;
  float* groupFactors;
  int32_t* groups;
};

// Layer grouping and normalisation: a higher layer keeps its share and
// passes on what it leaves; within a group weights share in proportion; the
// candidates' weights add up to 1 (or are all 0). The states come in sorted
// order.
template<class IsCandidate>
void CalculateLayeredWeights(AnimationState* const* states, int32_t count, const BlendScratch& scratch, IsCandidate&& isCandidate)
{
  if (count <= 0)
    return;
  int32_t group = 0;
  int32_t previousLayer = states[0]->GetLayer();
  scratch.groupSums[0] = 0.0f;
  for (int32_t i = 0; i < count; ++i)
  {
    const AnimationState& state = *states[i];
    if (isCandidate(i))
    {
      if (state.GetLayer() != previousLayer)
        scratch.groupSums[++group] = 0.0f;
      scratch.groupSums[group] += state.GetWeight();
      scratch.groups[i] = group;
      scratch.weights[i] = state.GetWeight();
    }
    else
    {
      scratch.groups[i] = -1;
      scratch.weights[i] = 0.0f;
    }
    previousLayer = state.GetLayer();
  }
  float remaining = 1.0f;
  for (int32_t g = 0; g <= group; ++g)
  {
    scratch.groupFactors[g] = remaining / std::max(scratch.groupSums[g], 1.0f);
    remaining = remaining - remaining * scratch.groupSums[g];
    if (!(remaining > 0.0f))
      remaining = 0.0f;
  }
  float total = 0.0f;
  for (int32_t i = 0; i < count; ++i)
  {
    if (scratch.groups[i] < 0)
      continue;
    scratch.weights[i] *= scratch.groupFactors[scratch.groups[i]];
    total += scratch.weights[i];
  }
  const float scale = total > 0.0001f ? 1.0f / total : 0.0f;
  for (int32_t i = 0; i < count; ++i)
    scratch.weights[i] *= scale;
}

void CalculateActiveWeights(AnimationState* const* states, int32_t count, const BlendScratch& scratch, uint32_t mask)
{
  CalculateLayeredWeights(states, count, scratch, [mask](int32_t i) { return (mask & (1u << i)) != 0; });
}

void CalculateCurveWeights(AnimationState* const* states, int32_t count, size_t binding, const BlendScratch& scratch)
{
  CalculateLayeredWeights(states, count, scratch, [&](int32_t i) {
    return TakesPartInBlend(*states[i]) && CurveOf(*states[i], binding) != nullptr;
  });
}

// One binding's weighted sum; q and -q are one orientation, so each
// rotation is added on the side of the running sum.
struct BlendSum
{
  Quaternionf rotation{0.0f, 0.0f, 0.0f, 0.0f};
  Vector3f vector{0.0f, 0.0f, 0.0f};
  float value = 0.0f;

  void Add(int32_t kind, const AnimationState::BoundCurve& curve, float time, float weight)
  {
    if (kind == kBindRotation)
    {
      if (!HoldsCurve<AnimationCurveQuat>(curve))
        return;
      const Quaternionf sample = EvaluateBound<AnimationCurveQuat>(curve, time);
      rotation = Dot(rotation, sample) >= 0.0f ? rotation + weight * sample : rotation - weight * sample;
    }
    else if (kind == kBindPosition || kind == kBindScale)
    {
      if (HoldsCurve<AnimationCurveVec3>(curve))
        vector += weight * EvaluateBound<AnimationCurveVec3>(curve, time);
    }
    else if (HoldsCurve<AnimationCurve>(curve))
      value += weight * EvaluateBound<AnimationCurve>(curve, time);
  }
};

// Each run of one component's field writes ends with one post-load of that
// component; transform and material writes do not break a run.
class FieldNotices
{
public:
  // False when the previous component's post-load dropped the bindings.
  bool Wrote(Object* target, const uint32_t& generation, uint32_t expected)
  {
    if (target == m_Noted)
      return true;
    Object* previous = m_Noted;
    m_Noted = target;
    if (previous != nullptr)
      previous->PostLoad(kPostLoadDefault);
    return generation == expected;
  }
  void Finish()
  {
    if (m_Noted != nullptr)
      m_Noted->PostLoad(kPostLoadDefault);
    m_Noted = nullptr;
  }

private:
  Object* m_Noted = nullptr;
};

// Writes one binding's blended sum. False when a component's post-load
// dropped the bindings (the generation moved): the caller stops.
bool WriteBlendedValue(const BoundCurve& bound, const BlendSum& sum, const Animation::List<AnimatedMaterialSlot>& materials,
                       FieldNotices& notices, const uint32_t& generation, uint32_t expected)
{
  switch (bound.kind)
  {
  case kBindRotation:
    *static_cast<Quaternionf*>(bound.target) = NormalizeSafeQuaternion(sum.rotation);
    return true;
  case kBindPosition:
    *static_cast<Vector3f*>(bound.target) = sum.vector;
    return true;
  case kBindScale:
    *static_cast<Vector3f*>(bound.target) = sum.vector;
    static_cast<Transform*>(bound.targetObject)->RecalculateScaleKind();
    return true;
  case kBindFloat:
    *static_cast<float*>(bound.target) = sum.value;
    return notices.Wrote(bound.targetObject, generation, expected);
  case kBindBool:
    *static_cast<uint8_t*>(bound.target) = sum.value > 0.001f || sum.value < -0.001f ? 1 : 0;
    return notices.Wrote(bound.targetObject, generation, expected);
  default:
    if (bound.kind > kBindBool && size_t(bound.materialSlot) < materials.size())
    {
      const AnimatedMaterialSlot& slot = materials[size_t(bound.materialSlot)];
      WriteMaterialValue(*slot.renderer, slot.materialIndex, bound.kind, bound.property, bound.component, sum.value);
    }
    return true;
  }
}
}

void Animation::SampleInternal()
{
  // A post-load's script may ask for a sample while this one writes.
  if (m_Sampling)
    return;
  m_Sampling = true;
  if ((m_DirtyFlags & kRebindDirtyMask) != 0)
    RebuildBindings();
  // The update walks the states by index: a sample asked for by one of its
  // handlers leaves the order alone; the update's own sample sorts.
  if ((m_DirtyFlags & kLayersDirtyMask) != 0 && m_WalkDepth <= 1)
    SortAnimationStates();
  if (!m_BoundCurves.empty())
  {
    const uint32_t generation = m_BindingsGeneration;
    if (!CollectActiveStates())
      BlendAllStates();
    else if (m_ActiveStateCount > 0)
      BlendActiveStates();
    if (generation == m_BindingsGeneration)
      BlendAdditiveStates();
    if (generation == m_BindingsGeneration)
      NotifyAnimatedTransforms();
  }
  m_Sampling = false;
}

bool Animation::CollectActiveStates()
{
  int32_t count = 0;
  bool changed = false;
  for (size_t i = 0; i < m_AnimationStates.size(); ++i)
  {
    AnimationState* state = m_AnimationStates[i];
    if (!TakesPartInBlend(*state))
      continue;
    changed |= m_ActiveStates[count] != state;
    m_ActiveStates[count++] = state;
    if (count == kMaxActiveStates && i + 1 < m_AnimationStates.size())
    {
      // The list above no longer matches the masks: the next fast frame
      // must build its own.
      m_ActiveStateCount = 0;
      return false;
    }
  }
  if (!changed && count == m_ActiveStateCount)
    return true;
  m_ActiveStateCount = count;
  for (size_t k = 0; k < m_BoundCurves.size(); ++k)
  {
    uint32_t mask = 0;
    for (int32_t m = 0; m < count; ++m)
      if (CurveOf(*m_ActiveStates[m], k) != nullptr)
        mask |= 1u << m;
    m_BoundCurves[k].stateMask = mask;
  }
  return true;
}

void Animation::BlendActiveStates()
{
  float weights[kMaxActiveStates];
  float groupSums[kMaxActiveStates];
  float groupFactors[kMaxActiveStates];
  int32_t groups[kMaxActiveStates];
  const BlendScratch scratch{weights, groupSums, groupFactors, groups};
  float times[kMaxActiveStates];
  const int32_t count = m_ActiveStateCount;
  for (int32_t m = 0; m < count; ++m)
    times[m] = m_ActiveStates[m]->GetWrappedTime();

  const uint32_t generation = m_BindingsGeneration;
  FieldNotices notices;
  uint32_t weightsMask = 0;
  bool haveWeights = false;
  for (size_t k = 0; k < m_BoundCurves.size(); ++k)
  {
    const BoundCurve bound = m_BoundCurves[k];
    if (bound.stateMask == 0)
      continue;
    if (!haveWeights || bound.stateMask != weightsMask)
    {
      CalculateActiveWeights(m_ActiveStates, count, scratch, bound.stateMask);
      weightsMask = bound.stateMask;
      haveWeights = true;
    }
    BlendSum sum;
    for (uint32_t bits = bound.stateMask; bits != 0; bits &= bits - 1)
    {
      const int32_t m = __builtin_ctz(bits);
      sum.Add(bound.kind, m_ActiveStates[m]->GetCurves()[k], times[m], weights[m]);
    }
    if (!WriteBlendedValue(bound, sum, m_AnimatedMaterials, notices, m_BindingsGeneration, generation))
      return;
  }
  notices.Finish();
}

void Animation::BlendAllStates()
{
  const int32_t count = int32_t(m_AnimationStates.size());
  ScratchBuffer weightBytes(sizeof(float) * size_t(count), 0);
  ScratchBuffer sumBytes(sizeof(float) * size_t(count), 0);
  ScratchBuffer factorBytes(sizeof(float) * size_t(count), 0);
  ScratchBuffer groupBytes(sizeof(int32_t) * size_t(count), 0);
  const BlendScratch scratch{reinterpret_cast<float*>(weightBytes.Get()), reinterpret_cast<float*>(sumBytes.Get()),
                             reinterpret_cast<float*>(factorBytes.Get()), reinterpret_cast<int32_t*>(groupBytes.Get())};
  AnimationState* const* states = m_AnimationStates.data();

  const uint32_t generation = m_BindingsGeneration;
  FieldNotices notices;
  for (size_t k = 0; k < m_BoundCurves.size(); ++k)
  {
    const BoundCurve bound = m_BoundCurves[k];
    CalculateCurveWeights(states, count, k, scratch);
    BlendSum sum;
    bool contributed = false;
    for (int32_t i = 0; i < count; ++i)
    {
      const AnimationState::BoundCurve* curve = CurveOf(*states[i], k);
      if (curve == nullptr || !(scratch.weights[i] > 0.0001f))
        continue;
      sum.Add(bound.kind, *curve, states[i]->GetWrappedTime(), scratch.weights[i]);
      contributed = true;
    }
    if (contributed && !WriteBlendedValue(bound, sum, m_AnimatedMaterials, notices, m_BindingsGeneration, generation))
      return;
  }
  notices.Finish();
}

void Animation::BlendAdditiveStates()
{
  const size_t stateCount = m_AnimationStates.size();
  ScratchBuffer additiveBytes(sizeof(AnimationState*) * stateCount, 0);
  AnimationState** additive = reinterpret_cast<AnimationState**>(additiveBytes.Get());
  size_t count = 0;
  for (AnimationState* state : m_AnimationStates)
    if (TakesPartAdditively(*state))
      additive[count++] = state;
  if (count == 0)
    return;

  for (size_t k = 0; k < m_BoundCurves.size(); ++k)
  {
    const BoundCurve& bound = m_BoundCurves[k];
    if (bound.kind == kBindRotation)
    {
      Quaternionf q = *static_cast<const Quaternionf*>(bound.target);
      bool contributed = false;
      for (size_t i = 0; i < count; ++i)
      {
        const AnimationState::BoundCurve* curve = CurveOf(*additive[i], k);
        if (curve == nullptr || !HoldsCurve<AnimationCurveQuat>(*curve))
          continue;
        const AnimationCurveQuat& source = **std::get_if<const AnimationCurveQuat*>(curve);
        const float weight = std::clamp(additive[i]->GetWeight(), 0.0f, 1.0f);
        const Quaternionf difference =
          Conjugate(source.GetKey(0).value) * EvaluateBound<AnimationCurveQuat>(*curve, additive[i]->GetWrappedTime());
        q = q * LerpQuaternion(Quaternionf::identity(), difference, weight);
        contributed = true;
      }
      if (contributed)
        *static_cast<Quaternionf*>(bound.target) = NormalizeSafeQuaternion(q);
    }
    else if (bound.kind == kBindPosition || bound.kind == kBindScale)
    {
      Vector3f v = *static_cast<const Vector3f*>(bound.target);
      bool contributed = false;
      for (size_t i = 0; i < count; ++i)
      {
        const AnimationState::BoundCurve* curve = CurveOf(*additive[i], k);
        if (curve == nullptr || !HoldsCurve<AnimationCurveVec3>(*curve))
          continue;
        const AnimationCurveVec3& source = **std::get_if<const AnimationCurveVec3*>(curve);
        const float weight = std::clamp(additive[i]->GetWeight(), 0.0f, 1.0f);
        v += weight * (EvaluateBound<AnimationCurveVec3>(*curve, additive[i]->GetWrappedTime()) - source.GetKey(0).value);
        contributed = true;
      }
      if (!contributed)
        continue;
      *static_cast<Vector3f*>(bound.target) = v;
      if (bound.kind == kBindScale)
        static_cast<Transform*>(bound.targetObject)->RecalculateScaleKind();
    }
  }
}

void Animation::NotifyAnimatedTransforms()
{
  const int32_t mask = m_TransformChangeMask | (m_AnimatePhysics ? 16 : 0);
  const uint32_t generation = m_BindingsGeneration;
  // A transform's listeners may drop the bindings, and the list with them.
  for (size_t i = 0; i < m_AnimatedTransforms.size() && generation == m_BindingsGeneration; ++i)
    m_AnimatedTransforms[i]->SendTransformChanged(mask);
}

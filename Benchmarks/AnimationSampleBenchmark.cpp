// One frame of 100 animated characters of 60 bones each, every bone driven
// by a rotation, a position and a scale curve of 30 keys in each clip, with
// 1, 2 or 4 clips blending at the same weights. Ours: the animation
// components' per-frame update (time advance, blend, transform writes and
// notices). Beside it, what a user would otherwise pick: Ogre's skeletal
// animation (node tracks on skeleton bones, blended through an
// AnimationStateSet and applied to the skeleton), and glm's hermite per
// segment found by std::upper_bound with a weighted sum and a quaternion
// normalise. Every peer samples the same keys at the same times and weights.
//
// How the peers interpolate: ours and glm evaluate the keys' cubic Hermite
// (values and tangents); Ogre's default is linear between keys for
// translation and scale and a normalised lerp for rotation, ignoring the
// tangents, so it does less arithmetic per key pair.

#include <benchmark/benchmark.h>
#include <OGRE/OgreAnimation.h>
#include <OGRE/OgreAnimationState.h>
#include <OGRE/OgreAnimationTrack.h>
#include <OGRE/OgreBone.h>
#include <OGRE/OgreKeyFrame.h>
#include <OGRE/OgreLogManager.h>
#include <OGRE/OgreRoot.h>
#include <OGRE/OgreSkeleton.h>
#include <OGRE/OgreSkeletonManager.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/spline.hpp>
#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
constexpr int kCharacters = 100;
constexpr int kBones = 60;
constexpr int kKeys = 30;
constexpr int kClips = 4;
constexpr float kKeyGap = 1.0f / 30.0f;
// Thirty keys enclose 29 gaps, so a clip lasts 29/30 of a second, or 58 frames of kFrame; a key
// gap is two frames.
constexpr float kClipLength = kKeyGap * float(kKeys - 1);
constexpr float kFrame = 1.0f / 60.0f;

// The keys of one curve: values and tangents (slopes) per key.
template<class T>
struct KeyData
{
  std::vector<T> values;
  std::vector<T> slopes;
};

// The slopes of the rotation are plain per-component rates stored in a quaternion, so they are not
// unit length and are not rotations themselves.
struct BoneKeys
{
  KeyData<glm::quat> rotation;
  KeyData<glm::vec3> position;
  KeyData<glm::vec3> scale;
};

// clips[c][b]: the keys of bone b in clip c, shared by every peer.
struct SampleData
{
  // One list of key times serves every curve of every clip; entry k belongs to values[k] and
  // slopes[k].
  std::vector<float> times;
  std::vector<std::vector<BoneKeys>> clips;

  SampleData()
  {
    std::mt19937 random(60);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int k = 0; k < kKeys; ++k)
      times.push_back(kKeyGap * float(k));
    clips.resize(kClips);
    for (std::vector<BoneKeys>& bones : clips)
    {
      bones.resize(kBones);
      for (BoneKeys& bone : bones)
        for (int k = 0; k < kKeys; ++k)
        {
          // glm's constructor takes w first. Here w falls between 0 and 2 and the other parts
          // within 0.3 of zero before normalising, so no key has a negative w.
          bone.rotation.values.push_back(glm::normalize(glm::quat(1.0f + unit(random), 0.3f * unit(random), 0.3f * unit(random),
                                                                  0.3f * unit(random))));
          bone.rotation.slopes.push_back(glm::quat(0.1f * unit(random), 0.1f * unit(random), 0.1f * unit(random), 0.1f * unit(random)));
          bone.position.values.emplace_back(unit(random), unit(random), unit(random));
          bone.position.slopes.emplace_back(unit(random), unit(random), unit(random));
          bone.scale.values.emplace_back(1.0f + 0.1f * unit(random), 1.0f + 0.1f * unit(random), 1.0f + 0.1f * unit(random));
          bone.scale.slopes.emplace_back(0.1f * unit(random), 0.1f * unit(random), 0.1f * unit(random));
        }
    }
  }
};

// Built on the first call and kept until the program ends, so references into it stay valid while
// the worlds are filled and sampled.
const SampleData& Data()
{
  static const SampleData data;
  return data;
}

// Equal shares that add up to 1: four clips get 0.25 each.
float BlendWeight(int stateCount)
{
  return 1.0f / float(stateCount);
}

// --- Ours --------------------------------------------------------------------------------

double gBenchNow = 0.0;
// Stands in for real time as the animation clock. Only BM_Brimo moves it, and it runs on from one
// benchmark run to the next; Play sets the states' own times back to zero instead.
double BenchClock()
{
  return gBenchNow;
}

// The engine's constructor is given w last, whereas glm's takes it first, so the parts are passed
// by name.
Quaternionf ToEngine(const glm::quat& q)
{
  return Quaternionf(q.x, q.y, q.z, q.w);
}
Vector3f ToEngine(const glm::vec3& v)
{
  return Vector3f(v.x, v.y, v.z);
}

// Converts one set of keys to an engine curve. Values are matched to Data().times by index, so
// there must be no more of them than times, and the keys go in already sorted.
template<class Curve, class Source>
void FillCurve(Curve& curve, const KeyData<Source>& keys)
{
  for (size_t k = 0; k < keys.values.size(); ++k)
  {
    typename Curve::Keyframe key(Data().times[k], ToEngine(keys.values[k]));
    key.inSlope = ToEngine(keys.slopes[k]);
    // Both sides of a key share one slope, as in SampleHermite, which has a single slope per key
    // to read.
    key.outSlope = key.inSlope;
    curve.GetKeys().push_back(key);
  }
  // The keys were written straight into the curve's own container, so its cache is invalidated by
  // hand once the last one is in.
  curve.InvalidateCache();
}

struct EngineWorld
{
  std::vector<AnimationClip*> clips;
  std::vector<Animation*> characters;

  // Class registration and start-up run before the first object is created by class ID. Clips are
  // then finished before the characters, because each character's clip list points at them.
  EngineWorld()
  {
    ProvideAnimationClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    NumberMessageIdentifiers();
    InitializeAllClasses();
    SetupMessageHandler();
    auto* manager = static_cast<AnimationManager*>(CreateObjectOfClass(AnimationManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kAnimationManagerSlot, manager);
    // With this clock an iteration advances animation by exactly one frame, however long it really
    // takes.
    AnimationState::SetClock(&BenchClock);

    for (int c = 0; c < kClips; ++c)
    {
      auto* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      clip->PostLoad(kPostLoadCreated);
      clip->SetName(("Clip" + std::to_string(c)).c_str());
      // A run lasts far longer than the 58 frames of a clip, so the clips must loop to keep every
      // frame at work.
      clip->SetWrapMode(WrapModeNumber::kLoop);
      for (int b = 0; b < kBones; ++b)
      {
        // The path has to match the name of a bone object created below; both are built from the
        // same "Bone" plus index.
        const std::string path = "Bone" + std::to_string(b);
        const BoneKeys& keys = Data().clips[size_t(c)][size_t(b)];
        QuaternionCurve rotation;
        rotation.path = path.c_str();
        FillCurve(rotation.curve, keys.rotation);
        clip->GetRotationCurves().push_back(rotation);
        Vector3Curve position;
        position.path = path.c_str();
        FillCurve(position.curve, keys.position);
        clip->GetPositionCurves().push_back(position);
        Vector3Curve scale;
        scale.path = path.c_str();
        FillCurve(scale.curve, keys.scale);
        clip->GetScaleCurves().push_back(scale);
      }
      // The curves were added through references to the clip's lists, so the clip is told of the
      // change after the last one.
      clip->ClipWasModified();
      clips.push_back(clip);
    }
    for (int i = 0; i < kCharacters; ++i)
    {
      GameObject& body = CreateGameObject("Character", "Transform", "Animation", nullptr);
      Transform& root = *body.QueryComponent<Transform>();
      for (int b = 0; b < kBones; ++b)
      {
        GameObject& bone = CreateGameObject(("Bone" + std::to_string(b)).c_str(), "Transform", nullptr);
        // Every bone hangs directly under the root, so its name alone is its path from the
        // animated object.
        bone.QueryComponent<Transform>()->SetParent(&root);
      }
      Animation& animation = *body.QueryComponent<Animation>();
      // The clips go in by index, the order in which Play later asks for states 0 to stateCount -
      // 1.
      Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
      for (AnimationClip* clip : clips)
        list.push_back(PPtr<AnimationClip>(clip));
      animation.SetClips(list);
      characters.push_back(&animation);
    }
  }

  // Puts every character back to the same starting point, since the world is shared by all runs of
  // the benchmark.
  void Play(int stateCount)
  {
    for (Animation* animation : characters)
    {
      // An earlier run may have left more states playing. Nothing else here switches off the ones
      // past stateCount, so this must come before the loop that enables them.
      animation->Stop();
      for (int c = 0; c < stateCount; ++c)
      {
        AnimationState& state = *animation->GetStateAtIndex(c);
        state.SetEnabled(true);
        state.SetWeight(BlendWeight(stateCount));
        state.SetTime(0.0);
      }
    }
  }
};

// Building the world is slow and start-up should happen once, so the first call makes it, outside
// the timed loop, and later runs reuse it.
EngineWorld& Engine()
{
  static EngineWorld world;
  return world;
}

void BM_Brimo(benchmark::State& bench)
{
  EngineWorld& world = Engine();
  world.Play(int(bench.range(0)));
  for (auto _ : bench)
  {
    // The clock moves before the update; the other way round, the first update would see no time
    // pass.
    gBenchNow += kFrame;
    GetAnimationManagerPtr()->Update();
  }
  // An item is one bone of one character, 6000 per iteration however many clips blend, so rates
  // across the rows compare the cost of blending.
  bench.SetItemsProcessed(bench.iterations() * kCharacters * kBones);
}
// The argument is the number of clips to blend and must not exceed kClips, as only that many
// exist.
BENCHMARK(BM_Brimo)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// --- Ogre ------------------------------------------------------------------------------------

struct OgreWorld
{
  // Members are destroyed in reverse order, so the states and skeletons go before the root, and
  // the root before the log manager.
  std::unique_ptr<Ogre::LogManager> logs;
  std::unique_ptr<Ogre::Root> root;
  std::vector<Ogre::SkeletonPtr> skeletons;
  std::vector<std::unique_ptr<Ogre::AnimationStateSet>> states;
  // states[i]'s clips in order, found once.
  std::vector<std::vector<Ogre::AnimationState*>> clipStates;

  OgreWorld()
  {
    // Made before the root, which would otherwise create a log manager of its own. The last
    // argument of createLog keeps the log from being written to a file.
    logs = std::make_unique<Ogre::LogManager>();
    logs->createLog("", true, false, true);
    root = std::make_unique<Ogre::Root>("", "", "");
    for (int i = 0; i < kCharacters; ++i)
    {
      // The final true marks the skeleton as manual: it is built by the code below, not loaded
      // from a resource. Names must be unique, hence the index.
      Ogre::SkeletonPtr skeleton = Ogre::SkeletonManager::getSingleton().create(
        "Character" + std::to_string(i), Ogre::ResourceGroupManager::DEFAULT_RESOURCE_GROUP_NAME, true);
      // This parent makes 61 bones in the skeleton, but it has no track and is not counted in the
      // items.
      Ogre::Bone* top = skeleton->createBone("Root");
      for (int b = 0; b < kBones; ++b)
        top->addChild(skeleton->createBone("Bone" + std::to_string(b)));
      for (int c = 0; c < kClips; ++c)
      {
        Ogre::Animation* clip = skeleton->createAnimation("Clip" + std::to_string(c), kClipLength);
        for (int b = 0; b < kBones; ++b)
        {
          const BoneKeys& keys = Data().clips[size_t(c)][size_t(b)];
          Ogre::Bone* bone = skeleton->getBone("Bone" + std::to_string(b));
          // Ogre finds the bone a track moves by its handle when it applies an animation to a
          // skeleton, so the track is numbered with the bone's own.
          Ogre::NodeAnimationTrack* track = clip->createNodeTrack(bone->getHandle(), bone);
          for (int k = 0; k < kKeys; ++k)
          {
            Ogre::TransformKeyFrame* key = track->createNodeKeyFrame(Data().times[size_t(k)]);
            const glm::quat& q = keys.rotation.values[size_t(k)];
            const glm::vec3& p = keys.position.values[size_t(k)];
            const glm::vec3& s = keys.scale.values[size_t(k)];
            key->setRotation(Ogre::Quaternion(q.w, q.x, q.y, q.z));
            key->setTranslate(Ogre::Vector3(p.x, p.y, p.z));
            key->setScale(Ogre::Vector3(s.x, s.y, s.z));
          }
        }
      }
      // Ogre applies keys relative to the binding pose. The bones have not been moved, so that
      // pose is the identity and the keys act as absolute values.
      skeleton->setBindingPose();
      auto set = std::make_unique<Ogre::AnimationStateSet>();
      // This adds a state for each animation the skeleton has now, so it has to follow the loop
      // that creates the clips; the lookups by name depend on it.
      skeleton->_initAnimationState(set.get());
      std::vector<Ogre::AnimationState*> found;
      for (int c = 0; c < kClips; ++c)
        found.push_back(set->getAnimationState("Clip" + std::to_string(c)));
      skeletons.push_back(skeleton);
      // The set owns the states that found points to. Moving the unique_ptr leaves the set where
      // it is, so those pointers stay good.
      states.push_back(std::move(set));
      clipStates.push_back(std::move(found));
    }
  }

  // Visits all four clips, so those left on by an earlier run are switched off: for a stateCount
  // of 2, clips 0 and 1 play at 0.5 and clips 2 and 3 are disabled.
  void Play(int stateCount)
  {
    for (const std::vector<Ogre::AnimationState*>& clips : clipStates)
      for (int c = 0; c < kClips; ++c)
      {
        Ogre::AnimationState* state = clips[size_t(c)];
        state->setEnabled(c < stateCount);
        state->setLoop(true);
        state->setWeight(BlendWeight(stateCount));
        state->setTimePosition(0.0f);
      }
  }
};

OgreWorld& Ogres()
{
  static OgreWorld world;
  return world;
}

void BM_Ogre(benchmark::State& bench)
{
  OgreWorld& world = Ogres();
  const int stateCount = int(bench.range(0));
  world.Play(stateCount);
  for (auto _ : bench)
  {
    for (size_t i = 0; i < world.skeletons.size(); ++i)
    {
      // Only the playing clips advance, and looping wraps their time at the clip's end.
      for (int c = 0; c < stateCount; ++c)
        world.clipStates[i][size_t(c)]->addTime(kFrame);
      world.skeletons[i]->setAnimationState(*world.states[i]);
    }
    // Makes the compiler treat the bones' new transforms as read, so that their writes are kept.
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_Ogre)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

// --- glm ---------------------------------------------------------------------------------------

struct GlmBone
{
  glm::quat rotation;
  glm::vec3 position;
  glm::vec3 scale;
};

// Finds the segment around t and evaluates its cubic. It needs at least two keys, with rising
// times.
template<class T>
T SampleHermite(const std::vector<float>& times, const KeyData<T>& keys, float t)
{
  const size_t upper = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  // Clamping to 1..29 keeps both keys in range. For t = 0.05 the first later key is 2, at 0.067,
  // so lhs is 1 and s comes out as 0.5.
  const size_t rhs = std::clamp<size_t>(upper, 1, times.size() - 1);
  const size_t lhs = rhs - 1;
  const float span = times[rhs] - times[lhs];
  // A time outside the keys takes the value of the nearest end key instead of running on along the
  // cubic.
  const float s = std::clamp((t - times[lhs]) / span, 0.0f, 1.0f);
  return glm::hermite(keys.values[lhs], keys.slopes[lhs] * span, keys.values[rhs], keys.slopes[rhs] * span, s);
}

// Rotations are interpolated as four plain numbers, and the result is not unit length; BM_Glm
// normalises once, after blending. This specialisation has to stand before its first use there.
template<>
glm::quat SampleHermite(const std::vector<float>& times, const KeyData<glm::quat>& keys, float t)
{
  const size_t upper = size_t(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  const size_t rhs = std::clamp<size_t>(upper, 1, times.size() - 1);
  const size_t lhs = rhs - 1;
  const float span = times[rhs] - times[lhs];
  const float s = std::clamp((t - times[lhs]) / span, 0.0f, 1.0f);
  const auto v = [](const glm::quat& q) { return glm::vec4(q.x, q.y, q.z, q.w); };
  const glm::vec4 r = glm::hermite(v(keys.values[lhs]), v(keys.slopes[lhs]) * span, v(keys.values[rhs]), v(keys.slopes[rhs]) * span, s);
  return glm::quat(r.w, r.x, r.y, r.z);
}

void BM_Glm(benchmark::State& bench)
{
  const SampleData& data = Data();
  const int stateCount = int(bench.range(0));
  const float weight = BlendWeight(stateCount);
  std::vector<GlmBone> bones(size_t(kCharacters) * kBones);
  // Always kClips entries per character, even when fewer play, so the index does not depend on
  // stateCount. Being local, the times start from zero on every run without a Play step.
  std::vector<float> clock(size_t(kCharacters) * kClips, 0.0f);
  for (auto _ : bench)
  {
    for (int i = 0; i < kCharacters; ++i)
    {
      // Only the first stateCount entries are filled, and the blend below reads no others.
      float times[kClips];
      for (int c = 0; c < stateCount; ++c)
      {
        float& time = clock[size_t(i) * kClips + size_t(c)];
        // Wraps as a loop does: 0.96 plus a frame is about 0.977, which becomes 0.01.
        time = std::fmod(time + kFrame, kClipLength);
        times[c] = time;
      }
      for (int b = 0; b < kBones; ++b)
      {
        // Starts from zero rather than the identity, which would add a rotation of its own to the
        // weighted sum.
        glm::quat rotation(0.0f, 0.0f, 0.0f, 0.0f);
        glm::vec3 position(0.0f);
        glm::vec3 scale(0.0f);
        for (int c = 0; c < stateCount; ++c)
        {
          const BoneKeys& keys = data.clips[size_t(c)][size_t(b)];
          const glm::quat q = SampleHermite(data.times, keys.rotation, times[c]);
          // q and -q are the same rotation, so a sample pointing away from the sum is subtracted.
          // Otherwise two clips at weight 0.5 with nearly opposite signs would cancel out and
          // leave almost nothing to normalise. The first clip meets a dot product of 0 and is
          // added.
          rotation = glm::dot(rotation, q) >= 0.0f ? rotation + q * weight : rotation - q * weight;
          position += weight * SampleHermite(data.times, keys.position, times[c]);
          scale += weight * SampleHermite(data.times, keys.scale, times[c]);
        }
        // Bones lie character by character: bone 5 of character 2 is entry 125.
        GlmBone& bone = bones[size_t(i) * kBones + size_t(b)];
        bone.rotation = glm::normalize(rotation);
        bone.position = position;
        bone.scale = scale;
      }
    }
    // The bones are not read afterwards, so these two calls keep the compiler from dropping the
    // work.
    benchmark::DoNotOptimize(bones.data());
    benchmark::ClobberMemory();
  }
  bench.SetItemsProcessed(bench.iterations() * kCharacters * kBones);
}
BENCHMARK(BM_Glm)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);
}

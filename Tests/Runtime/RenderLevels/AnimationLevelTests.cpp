// A first level with a skinned character whose animation plays a looping
// clip by itself: the player loads it, and its frames on a hand-moved clock
// move the bone as the clip says and the renderer's bounds with the bone.
// With m_AnimatePhysics the animation runs in the fixed steps only.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Scene.h"
#include "Runtime/Filters/Deformation/SkinnedMeshFilter.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Tests/Runtime/RenderLevels/AnimatedLevelTest.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Each test writes a level to disk, starts the player on it, steps the hand-moved clock and
// compares the loaded arm with a position computed from the player's own clock.
// WriteCharacterLevel must come before StartAndLoad, and Find works on the loaded scene. kArmSpeed
// serves twice: it is the arm's speed in units per second and, as the clip lasts one second, the x
// at which the loop wraps to 0.
constexpr float kArmSpeed = kWaveArmSpeed;

class AnimationLevelTest : public AnimatedLevelTest
{
protected:
  // The scene is a local, so the objects built here are gone on return; tests must look up the
  // loaded copies with Find instead of keeping pointers.
  void WriteCharacterLevel(bool animatePhysics)
  {
    DataScene scene;
    Material& material = NewPlainMaterial(scene);
    Mesh& mesh = NewTwoBoneTriangleMesh(scene);

    AnimationClip& clip = NewWaveClip(scene);

    GameObject& eye = scene.AddGameObject("Camera", Vector3f::zero);
    scene.AddComponent(eye, Camera::kClassID);
    GameObject& body = scene.AddGameObject("Body", Vector3f(0, 0, 10));
    dynamic_array<PPtr<Transform>> bones(kMemTempAlloc);
    // Both bones are direct children of Body, listed in the order of their bone indices. The
    // clip's curve path is "Arm", relative to the animation's object, so nesting Arm under Root
    // would leave the curve without a target.
    for (const char* name : {"Root", "Arm"})
      bones.push_back(PPtr<Transform>(scene.AddGameObject(name, Vector3f::zero, &body).QueryComponent<Transform>()));
    SkinnedMeshRenderer& renderer = static_cast<SkinnedMeshRenderer&>(scene.AddComponent(body, SkinnedMeshRenderer::kClassID));
    renderer.SetMaterialCount(1);
    renderer.SetMaterial(PPtr<Material>(&material), 0);
    renderer.SetBones(bones);
    renderer.SetMesh(PPtr<Mesh>(&mesh));
    // The bounds checks need the box recomputed from the posed bones on each update.
    renderer.SetUpdateWhenOffscreen(true);
    Animation& animation = static_cast<Animation&>(scene.AddComponent(body, Animation::kClassID));
    // No test calls Play; the default clip has to start by itself after loading.
    animation.SetClip(&clip);
    Animation::Animations clips{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    clips.push_back(PPtr<AnimationClip>(&clip));
    animation.SetClips(clips);
    animation.SetAnimatePhysics(animatePhysics);
    WriteSingleLevel(m_Folder, "Assets/Character.scene", scene);
  }

  // Searches from the first skinned renderer in the scene's nodes. "Body" yields that renderer's
  // object whatever its real name, other names match its direct children only, and no match gives
  // null.
  static GameObject* Find(const char* name)
  {
    Scene& scene = *GetScenePtr();
    for (size_t i = 0; i < scene.GetNodeCount(); ++i)
      if (BaseRenderer* renderer = scene.GetNode(SceneHandle(i)).renderer)
        if (auto* skinned = dynamic_cast<SkinnedMeshRenderer*>(renderer))
        {
          GameObject& body = skinned->GetGameObject();
          if (std::string(name) == "Body")
            return &body;
          Transform& root = *body.QueryComponent<Transform>();
          for (size_t c = 0; c < root.GetChildrenCount(); ++c)
            if (std::string(root.GetChild(c)->GetName()) == name)
              return &root.GetChild(c)->GetGameObject();
        }
    return nullptr;
  }
};
}

TEST_F(AnimationLevelTest, AnAutomaticLoopMovesTheBoneAndTheBoundsFollow)
{
  WriteCharacterLevel(false);
  LogCapture log;
  StartAndLoad();
  Frame(0.1);
  GameObject* body = Find("Body");
  GameObject* arm = Find("Arm");
  ASSERT_TRUE(body != nullptr && arm != nullptr);
  Animation& animation = *body->QueryComponent<Animation>();
  ASSERT_TRUE(animation.IsPlayingByName("Wave"));
  SkinnedMeshRenderer& renderer = *body->QueryComponent<SkinnedMeshRenderer>();
  Transform& armTransform = *arm->QueryComponent<Transform>();

  const TimeManager& time = GetTimeManager();
  float previousX = armTransform.GetLocalPosition().x;
  float previousBoundsX = renderer.GetWorldAABB().GetCenter().x;
  for (int frame = 0; frame < 6; ++frame)
  {
    // The step is read from the time manager, so the expectation follows the time the player
    // really advanced.
    const double before = time.GetCurTime();
    Frame(0.15);
    const double step = time.GetCurTime() - before;
    ASSERT_GT(step, 0.0);
    const float x = armTransform.GetLocalPosition().x;
    // Along the ramp, or wrapped back to its start past the loop's end.
    float expected = previousX + kArmSpeed * float(step);
    // From x 1.8 a step of 0.15 s gives 2.1, which wraps to 0.1. One subtraction is enough while a
    // step stays under a second.
    if (expected > kArmSpeed)
      expected -= kArmSpeed;
    EXPECT_NEAR(x, expected, 1e-3f) << "frame " << frame;
    const float boundsX = renderer.GetWorldAABB().GetCenter().x;
    // On the wrapping frame the arm jumps back, so the bounds must move the other way.
    if (x > previousX)
      EXPECT_GT(boundsX, previousBoundsX) << "frame " << frame << ": the bounds follow the arm";
    else
      EXPECT_LT(boundsX, previousBoundsX) << "frame " << frame << ": the bounds follow the arm back";
    previousX = x;
    previousBoundsX = boundsX;
  }
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(AnimationLevelTest, AnAnimationThatAnimatesPhysicsMovesInTheFixedStepsOnly)
{
  WriteCharacterLevel(true);
  StartAndLoad();
  GetTimeManager().SetFixedDeltaTime(0.1f);
  Frame(0.1);
  Animation& animation = *Find("Body")->QueryComponent<Animation>();
  AnimationManager& manager = *GetAnimationManagerPtr();
  ASSERT_TRUE(animation.GetManagerNode().IsInList());
  EXPECT_TRUE(manager.GetAnimations().empty());
  EXPECT_FALSE(manager.GetFixedAnimations().empty());
  Transform& arm = *Find("Arm")->QueryComponent<Transform>();

  // A frame that ends before the next fixed step runs no step: the arm stays
  // where the last step put it.
  const TimeManager& time = GetTimeManager();
  Frame(0.15);
  const float afterStep = arm.GetLocalPosition().x;
  const double stepTime = time.GetFixedTime();
  // Advances half the time left to the next step: with the last step at 0.2 and the clock at 0.25,
  // it adds 0.025 and stops short of 0.3.
  Frame((stepTime + 0.1 - time.GetCurTime()) / 2.0);
  ASSERT_EQ(time.GetFixedTime(), stepTime);
  EXPECT_EQ(arm.GetLocalPosition().x, afterStep);
  // Past the next steps it moves by the fixed time that passed.
  Frame(0.2);
  ASSERT_GT(time.GetFixedTime(), stepTime);
  // Several fixed steps may have run, so the fixed-time difference is used: 1.9 plus 0.2 s of
  // travel is 2.3, wrapped to 0.3.
  const float expected = std::fmod(afterStep + kArmSpeed * float(time.GetFixedTime() - stepTime), kArmSpeed);
  EXPECT_NEAR(arm.GetLocalPosition().x, expected, 1e-3f);
}

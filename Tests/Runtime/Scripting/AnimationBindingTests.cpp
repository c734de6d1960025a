// Curve binding over a small hierarchy: a root with an animation and a
// compiled script behaviour (AnimatedFields), an arm with a mesh renderer of
// two materials, and a hand below it. Two clips play there; what each curve
// binds to, what is dropped, and how destroyed or recreated components
// clear the bindings. A script samples a clip onto the hierarchy.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Shaders/Material.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"

namespace
{
// Builds a small rig (a root with an animation and a script behaviour, an arm with a two-slot
// renderer, a hand) and checks how clip curves bind to it. Tests push curve records straight into
// a clip's lists. Play then hands the clips to the animation and rebuilds its bindings, or a
// script call samples the clip without Play. Results are looked up by the address of a curve
// inside its clip, so records are added before Play: a later push could move them. Values written
// through a binding are read back through Mono, independently of the bound pointer.
class AnimationBinding : public ScriptBehaviourTest
{
protected:
  void SetUp() override
  {
    ScriptBehaviourTest::SetUp();
    m_Notifications = static_cast<NotificationManager*>(
      CreateObjectOfClass(NotificationManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The manager is in its slot before the first component of the rig is added, and it stays
    // there until the base class has torn the rig down.
    SetManagerInSlot(kNotificationManagerSlot, m_Notifications);

    m_Root = &NewTransformGameObject("rig");
    m_Animation = static_cast<Animation*>(AddComponent(*m_Root, Animation::kClassID, nullptr, nullptr));
    // Curves with an empty path resolve on the root, so script curves with path "" reach this
    // behaviour.
    m_Fields = Add(*m_Root, Script("AnimatedFields"));
    GameObject& arm = NewTransformGameObject("arm");
    // The arm is the root's first child; the tests fetch it with GetChild(0), so another child
    // must not be attached before it.
    arm.QueryComponent<Transform>()->SetParent(RootTransform());
    m_Renderer = static_cast<MeshRenderer*>(AddComponent(arm, MeshRenderer::kClassID, nullptr, nullptr));
    ASSERT_NE(nullptr, m_Renderer);
    // Two slots and no materials yet: "[1]" names an existing slot, and a test that needs a
    // material sets its own.
    m_Renderer->SetMaterialCount(2);
    GameObject& hand = NewTransformGameObject("hand");
    // The hand hangs on the arm, so its path from the root is "arm/hand" and plain "hand" finds
    // nothing.
    hand.QueryComponent<Transform>()->SetParent(arm.QueryComponent<Transform>());
  }

  void TearDown() override
  {
    // The animations go before the clips their states hang on.
    ScriptBehaviourTest::TearDown();
    for (int32_t id : m_Clips)
      DestroyObjectById(id);
    // The slot is emptied before the delete, so it does not point at a destroyed manager.
    SetManagerInSlot(kNotificationManagerSlot, nullptr);
    DeleteObject(m_Notifications);
  }

  Transform* RootTransform() const { return m_Root->QueryComponent<Transform>(); }

  // The clip's ID is recorded for TearDown, which destroys it; a test must not destroy the clip
  // itself.
  AnimationClip& NewClip(const char* name)
  {
    auto* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    clip->SetName(name);
    m_Clips.push_back(clip->GetInstanceID());
    return *clip;
  }

  // Keys lie one second apart from time 0, with values evenly spaced: Ramp(1, 3) gives 1 at 0 s
  // and 3 at 1 s, and Ramp(0, 1, 3) gives 0, 0.5 and 1. A single key takes the from value, since
  // the spacing would otherwise divide by keys - 1 = 0.
  static AnimationCurve Ramp(float from, float to, int keys = 2)
  {
    AnimationCurve curve;
    for (int i = 0; i < keys; ++i)
      curve.GetKeys().push_back(Keyframe(float(i), keys == 1 ? from : from + (to - from) * float(i) / float(keys - 1)));
    return curve;
  }

  // Appends one record, so a curve's index in the clip is the order in which it was added;
  // BoundFloat looks curves up by that index. The script goes with curves on a behaviour's fields
  // and stays null for the rest.
  void AddFloat(AnimationClip& clip, const char* path, int32_t classID, const char* attribute, MonoScript* script = nullptr,
                int keys = 2, float from = 0.0f, float to = 1.0f)
  {
    FloatCurve record;
    record.path = path;
    record.classID = classID;
    record.attribute = attribute;
    record.script = script;
    record.curve = Ramp(from, to, keys);
    clip.GetFloatCurves().push_back(record);
  }

  // Turns from identity about the y axis over one second. The sine and cosine take endTurn as it
  // is, so it is half the angle turned: 0.5 ends at a turn of 1 radian.
  static void AddRotation(AnimationClip& clip, const char* path, float endTurn)
  {
    QuaternionCurve record;
    record.path = path;
    record.curve.GetKeys().push_back(KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1)));
    record.curve.GetKeys().push_back(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0, std::sin(endTurn), 0, std::cos(endTurn))));
    clip.GetRotationCurves().push_back(record);
  }

  // Serves position and scale curves alike; the caller passes the clip's list. The first key is
  // zero and the later ones are end, so with one key the curve holds just the zero and end does
  // not appear in it.
  static void AddPosition(AnimationClip::Vector3Curves& list, const char* path, int keys, const Vector3f& end)
  {
    Vector3Curve record;
    record.path = path;
    for (int i = 0; i < keys; ++i)
      record.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(float(i), i == 0 ? Vector3f(0, 0, 0) : end));
    list.push_back(record);
  }

  // Gives the animation one state per clip and binds at once, without waiting for a player frame.
  // No state is started. A failed assert leaves this helper but not the test that called it.
  void Play(std::initializer_list<AnimationClip*> clips)
  {
    Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
    for (AnimationClip* clip : clips)
      list.push_back(PPtr<AnimationClip>(clip));
    m_Animation->SetClips(list);
    ASSERT_EQ(int32_t(clips.size()), m_Animation->GetStateCount());
    m_Animation->RebuildBindings();
  }

  // The bound curve of a clip's float record, or null when it did not bind.
  const BoundCurve* BoundFloat(AnimationClip& clip, size_t record, int32_t* index = nullptr)
  {
    // The address of the curve is its identity here: a state refers to the curve inside the clip
    // and not to a copy.
    const void* curve = &clip.GetFloatCurves()[record].curve;
    return BoundOf(curve, index);
  }
  // Each state's curve list runs parallel to the animation's bound curves, so the position where
  // the address is found is also the index of the binding. When nothing matches, index is left as
  // the caller set it. The returned pointer is into the animation's own list and should not be
  // kept across a rebuild.
  const BoundCurve* BoundOf(const void* curve, int32_t* index = nullptr)
  {
    for (AnimationState* state : m_Animation->GetStates())
    {
      for (size_t i = 0; i < m_Animation->GetBoundCurves().size(); ++i)
      {
        const AnimationState::BoundCurve& entry = state->GetCurves()[i];
        // An entry is a variant over pointers to the different curve types; the visit reduces each
        // to a plain address so that one search serves float, vector and quaternion curves.
        const void* held = std::visit([](auto p) -> const void* { return p; }, entry);
        if (held == curve)
        {
          if (index != nullptr)
            *index = int32_t(i);
          return &m_Animation->GetBoundCurves()[i];
        }
      }
    }
    return nullptr;
  }

  // The instance is fetched anew on each call, because RecreateManagedInstance replaces it. The
  // name must be a field of the script, as the lookup's result is used unchecked.
  float Field(const char* name)
  {
    MonoObject* instance = m_Fields->GetInstance();
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(instance), name);
    float value = 0.0f;
    mono_field_get_value(instance, field, &value);
    return value;
  }
  bool BoolField(const char* name)
  {
    MonoObject* instance = m_Fields->GetInstance();
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(instance), name);
    // A managed bool field is one byte wide, and Mono copies just that byte.
    uint8_t value = 0;
    mono_field_get_value(instance, field, &value);
    return value != 0;
  }

  NotificationManager* m_Notifications = nullptr;
  GameObject* m_Root = nullptr;
  Animation* m_Animation = nullptr;
  MonoBehaviour* m_Fields = nullptr;
  // Dangles once a test has destroyed the renderer.
  MeshRenderer* m_Renderer = nullptr;
  // Instance IDs of the clips TearDown destroys, including one that a script creates.
  std::vector<int32_t> m_Clips;
};
}

TEST_F(AnimationBinding, ClipCurvesBindToTransformsFieldsAndMaterials)
{
  MonoScript* fields = Script("AnimatedFields");
  AnimationClip& walk = NewClip("walk");
  AnimationClip& wave = NewClip("wave");
  AddRotation(walk, "arm", 0.5f);
  // No transform is called "ghost", so this curve must be dropped without disturbing the arm's
  // curve beside it.
  AddRotation(walk, "ghost", 0.5f);
  AddRotation(wave, "arm", 1.0f);
  AddPosition(wave.GetScaleCurves(), "arm/hand", 1, Vector3f(2, 2, 2));

  // One float curve and the binding expected of it. For rows that do not bind, the columns after
  // kind are not checked.
  struct Case
  {
    const char* path;
    int32_t classID;
    const char* attribute;
    bool script;
    int32_t kind;        // 0: does not bind
    int32_t material;    // material index, for the material kinds
    // The channel within a four-part value: "_Color.a" is 3 and "_Tint.r" is 0. For a texture,
    // scale.x is 0 and offset.y is 3, as the scale's two parts come before the offset's.
    int32_t component;
    const char* property;
  };
  // Class 21 rows reach a material through the arm's renderer; "[n]." picks the slot, and without
  // it slot 0 is meant. The number must fit a signed 32-bit integer: 2147483647 binds although the
  // renderer has two slots, so binding does not check the count, while 2147483648 and -1 are
  // dropped. A prefix without its dot and an unknown channel such as ".q" are dropped too.
  const Case cases[] = {
    {"", 4, "m_LocalPosition.x", false, kBindFloat, 0, 0, nullptr},
    {"", 114, "speed", true, kBindFloat, 0, 0, nullptr},
    {"", 114, "flag", true, kBindBool, 0, 0, nullptr},
    {"", 114, "count", true, kBindNone, 0, 0, nullptr},
    {"", 114, "m_Enabled", true, kBindBool, 0, 0, nullptr},
    {"", 114, "missing", true, kBindNone, 0, 0, nullptr},
    {"arm", 21, "_Color.a", false, kBindMaterialColor, 0, 3, "_Color"},
    {"arm", 21, "[1]._Color.a", false, kBindMaterialColor, 1, 3, "_Color"},
    {"arm", 21, "_Glow", false, kBindMaterialFloat, 0, 0, "_Glow"},
    {"arm", 21, "_MainTex.offset.y", false, kBindMaterialTexEnv, 0, 3, "_MainTex"},
    {"arm", 21, "_MainTex.scale.x", false, kBindMaterialTexEnv, 0, 0, "_MainTex"},
    {"arm", 21, "_MainTex.rotation", false, kBindMaterialTexRotation, 0, 0, "_MainTex"},
    {"arm", 21, "_Tint.r", false, kBindMaterialColor, 0, 0, "_Tint"},
    {"arm", 21, "[2147483647]._Color.a", false, kBindMaterialColor, 2147483647, 3, "_Color"},
    {"arm", 21, "[2147483648]._Color.a", false, kBindNone, 0, 0, nullptr},
    {"arm", 21, "[-1]._Color.a", false, kBindNone, 0, 0, nullptr},
    {"arm", 21, "[1]_Color", false, kBindNone, 0, 0, nullptr},
    {"arm", 21, "_Color.q", false, kBindNone, 0, 0, nullptr},
    {"arm", 23, "m_Enabled", false, kBindBool, 0, 0, nullptr},
    {"hand", 21, "_Color.a", false, kBindNone, 0, 0, nullptr},
    {"ghost", 114, "speed", true, kBindNone, 0, 0, nullptr},
  };
  // Adds the rows in table order to a list that was empty, so row i is float record i of walk. The
  // checks below rely on this, also where they name records 1 (speed) and 2 (flag) directly.
  for (const Case& c : cases)
    AddFloat(walk, c.path, c.classID, c.attribute, c.script ? fields : nullptr);
  // A one-key float curve binds but is given to no state.
  AddFloat(wave, "", 114, "speed", fields, 1, 5.0f);
  Play({&walk, &wave});

  for (size_t i = 0; i < std::size(cases); ++i)
  {
    const Case& c = cases[i];
    SCOPED_TRACE(std::string(c.path) + " " + c.attribute);
    const BoundCurve* bound = BoundFloat(walk, i);
    if (c.kind == kBindNone)
    {
      EXPECT_EQ(nullptr, bound);
      continue;
    }
    ASSERT_NE(nullptr, bound);
    EXPECT_EQ(c.kind, bound->kind);
    // Relies on the order of the kinds: the material kinds start at kBindMaterialFloat. A kind
    // without a material slot placed after it would be used here as an index into the animated
    // materials.
    if (c.kind >= kBindMaterialFloat)
    {
      const AnimatedMaterialSlot& slot = m_Animation->GetAnimatedMaterials()[size_t(bound->materialSlot)];
      EXPECT_EQ(c.material, slot.materialIndex);
      EXPECT_EQ(m_Renderer, slot.renderer);
      EXPECT_EQ(c.component, bound->component);
      EXPECT_STREQ(c.property, FastPropertyName(bound->property).GetName());
    }
  }
  // The script's fields are written where the instance holds them.
  *static_cast<float*>(BoundFloat(walk, 1)->target) = 2.5f;
  // Reading the field through Mono shows that the bound pointer leads into the live instance, not
  // merely to some writable float.
  EXPECT_EQ(2.5f, Field("speed"));
  *static_cast<uint8_t*>(BoundFloat(walk, 2)->target) = 1;
  EXPECT_TRUE(BoolField("flag"));

  // The rotation of arm: one index, each state with its own clip's curve.
  int32_t walkIndex = -1, waveIndex = -2;
  const BoundCurve* walkArm = BoundOf(&walk.GetRotationCurves()[0].curve, &walkIndex);
  ASSERT_NE(nullptr, BoundOf(&wave.GetRotationCurves()[0].curve, &waveIndex));
  ASSERT_NE(nullptr, walkArm);
  // The two indices start at -1 and -2, so they cannot compare equal if neither curve was found.
  EXPECT_EQ(walkIndex, waveIndex);
  EXPECT_EQ(kBindRotation, walkArm->kind);
  EXPECT_EQ(RootTransform()->GetChild(0), walkArm->targetObject);
  EXPECT_EQ(nullptr, BoundOf(&walk.GetRotationCurves()[1].curve));
  // One-key curves are given to no state.
  EXPECT_EQ(nullptr, BoundOf(&wave.GetScaleCurves()[0].curve));
  EXPECT_EQ(nullptr, BoundOf(&wave.GetFloatCurves()[0].curve));

  // Rotation (2) on the arm, "m_LocalPosition.x" (1) on the root, and the
  // hand's one-key scale (8); the top-most animated transform is the root.
  EXPECT_EQ(1 | 2 | 8, m_Animation->GetTransformChangeMask());
  ASSERT_EQ(1u, m_Animation->GetAnimatedTransforms().size());
  EXPECT_EQ(RootTransform(), m_Animation->GetAnimatedTransforms()[0]);
  // Bound indices are dense after the dropped keys went.
  for (const BoundCurve& bound : m_Animation->GetBoundCurves())
    EXPECT_NE(kBindNone, bound.kind);
  // A rebuild leaves the rebind flags clear; the next test sees them set again when a bound
  // component goes.
  EXPECT_EQ(0u, m_Animation->GetDirtyFlags() & Animation::kRebindDirtyMask);
}

// Losing one bound target empties the whole list of bindings, including those whose targets still
// exist, and marks the animation for a rebuild. The next rebuild binds whatever can still be
// resolved.
TEST_F(AnimationBinding, DestroyedAndRecreatedComponentsClearTheBindings)
{
  MonoScript* fields = Script("AnimatedFields");
  AnimationClip& clip = NewClip("fade");
  AddFloat(clip, "arm", 21, "_Glow");
  AddFloat(clip, "", 114, "speed", fields);
  Play({&clip});
  ASSERT_EQ(2u, m_Animation->GetBoundCurves().size());

  // Another animation bound to the same renderer hears of it too.
  GameObject& other = NewTransformGameObject("other");
  auto* second = static_cast<Animation*>(AddComponent(other, Animation::kClassID, nullptr, nullptr));
  GameObject& arm = m_Renderer->GetGameObject();
  // The arm moves below the other object for a while, so that the path "arm" resolves from there
  // to the same renderer.
  arm.QueryComponent<Transform>()->SetParent(other.QueryComponent<Transform>());
  Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
  list.push_back(PPtr<AnimationClip>(&clip));
  second->SetClips(list);
  ASSERT_EQ(1, second->GetStateCount());
  second->RebuildBindings();
  // Just "_Glow" binds here, since the other object has no script behaviour to take "speed".
  ASSERT_EQ(1u, second->GetBoundCurves().size());
  // With the arm back below the rig its path resolves again, so what the later rebuild misses is
  // the renderer and not the arm.
  arm.QueryComponent<Transform>()->SetParent(RootTransform());

  DestroyObjectImmediate(m_Renderer);
  EXPECT_TRUE(m_Animation->GetBoundCurves().empty());
  EXPECT_NE(0u, m_Animation->GetDirtyFlags() & Animation::kRebindDirtyMask);
  EXPECT_TRUE(second->GetBoundCurves().empty());
  m_Animation->RebuildBindings();
  // "_Glow" has no renderer left to bind to; "speed" on the root remains.
  ASSERT_EQ(1u, m_Animation->GetBoundCurves().size());
  EXPECT_EQ(kBindFloat, m_Animation->GetBoundCurves()[0].kind);

  // A new managed instance moves the script's fields.
  m_Fields->RecreateManagedInstance(nullptr);
  // The old target pointed into the memory of the replaced instance, so it must be gone before
  // anything writes through it.
  EXPECT_TRUE(m_Animation->GetBoundCurves().empty());
  m_Animation->RebuildBindings();
  ASSERT_EQ(1u, m_Animation->GetBoundCurves().size());
  *static_cast<float*>(m_Animation->GetBoundCurves()[0].target) = 4.0f;
  EXPECT_EQ(4.0f, Field("speed"));
}

// Most expected values are halfway points: at 0.5 s of a one-second curve, speed from 1 to 3 reads
// 2, "_Glow" from 0 to 8 reads 4, and the position ending at (2, 4, 6) reads (1, 2, 3). Curves
// that cannot bind are mixed in and must not stop the others.
TEST_F(AnimationBinding, AScriptSamplesAClipIntoAPose)
{
  MonoScript* fields = Script("AnimatedFields");
  AnimationClip& clip = NewClip("pose");
  AddRotation(clip, "arm", 0.25f);
  AddPosition(clip.GetPositionCurves(), "", 2, Vector3f(2, 4, 6));
  AddPosition(clip.GetScaleCurves(), "arm/hand", 2, Vector3f(3, 3, 3));
  // One key: no effect.
  AddPosition(clip.GetScaleCurves(), "", 1, Vector3f(9, 9, 9));
  AddFloat(clip, "", 114, "speed", fields, 2, 1.0f, 3.0f);
  AddFloat(clip, "", 114, "flag", fields, 2, 0.0f, 1.0f);
  AddFloat(clip, "", 114, "count", fields, 2, 0.0f, 7.0f);
  AddFloat(clip, "nowhere", 4, "m_LocalPosition.x", nullptr, 2, 0.0f, 7.0f);
  Material* material = static_cast<Material*>(CreateObjectOfClass(Material::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  m_Renderer->SetMaterial(PPtr<Material>(material), 0);
  AddFloat(clip, "arm", 21, "_Glow", nullptr, 2, 0.0f, 8.0f);
  // A material index past the renderer's slots is skipped.
  AddFloat(clip, "arm", 21, "[5]._Glow", nullptr, 2, 0.0f, 8.0f);
  // The lists were filled directly, so the clip is told of the change once they are complete and
  // before it is sampled.
  clip.ClipWasModified();

  // The script passes the clip's own wrap mode (default: the time as it is,
  // which the curves clamp to their last key).
  void* arguments[] = {ObjectToScriptObject(m_Root), ObjectToScriptObject(&clip), nullptr};
  float at = 0.5f;
  // The time is passed by address, so a later change of the variable reaches the next call without
  // touching the array.
  arguments[2] = &at;
  EXPECT_EQ("sampled", CallStaticString(GameClass("BrimoTests", "AnimatedFields"), "Sample", arguments, 3));

  Transform* arm = RootTransform()->GetChild(0);
  EXPECT_TRUE(CompareApproximately(Vector3f(1, 2, 3), RootTransform()->GetLocalPosition()));
  // The single key holds zero, so a scale of one shows that the curve was not applied.
  EXPECT_EQ(Vector3f(1, 1, 1), RootTransform()->GetLocalScale());
  // Blending the keys part by part gives a shorter quaternion, about 0.992 long halfway here, so a
  // unit length shows that the result was normalized.
  EXPECT_NEAR(1.0f, Magnitude(arm->GetLocalRotation()), 1e-5f);
  EXPECT_GT(arm->GetLocalRotation().y, 0.0f);
  EXPECT_TRUE(CompareApproximately(Vector3f(1.5f, 1.5f, 1.5f), arm->GetChild(0)->GetLocalScale(), 1e-4f));
  EXPECT_FLOAT_EQ(2.0f, Field("speed"));
  EXPECT_TRUE(BoolField("flag"));
  // The curve for slot 5 did not make the renderer's material list grow.
  ASSERT_EQ(2, m_Renderer->GetMaterialCount());
  Material* instance = m_Renderer->GetMaterialRef(0);
  ASSERT_NE(nullptr, instance);
  // The sampled value goes into the renderer's own instance, so the shared material is not the
  // object that was animated.
  EXPECT_NE(material, instance);
  EXPECT_FLOAT_EQ(4.0f, instance->GetFloat(FastPropertyName("_Glow")));

  // Two seconds past the last key, so the curves hold their end values.
  at = 3.0f;
  CallStaticString(GameClass("BrimoTests", "AnimatedFields"), "Sample", arguments, 3);
  EXPECT_TRUE(CompareApproximately(Vector3f(2, 4, 6), RootTransform()->GetLocalPosition()));
  EXPECT_FLOAT_EQ(3.0f, Field("speed"));

  // A null clip raises in the script.
  arguments[1] = nullptr;
  EXPECT_EQ("NullReferenceException", CallStaticString(GameClass("BrimoTests", "AnimatedFields"), "Sample", arguments, 3));
  // The instance came into being during sampling and is not in the fixture's list, so the test
  // destroys it along with the material it made.
  DestroyObjectById(instance->GetInstanceID());
  DestroyObjectById(material->GetInstanceID());
}

TEST_F(AnimationBinding, AScriptSetsUpTheComponentAndItsClipList)
{
  AnimationClip& clip = NewClip("wave");
  AddRotation(clip, "arm", 0.5f);
  void* arguments[] = {ObjectToScriptObject(m_Animation), ObjectToScriptObject(&clip)};
  // Two copies listed, one removed by name, then the clip itself by reference.
  EXPECT_EQ("2 True PingPong True False 1 refused",
            CallStaticString(GameClass("BrimoTests", "AnimatedFields"), "ClipCalls", arguments, 2));
  ASSERT_EQ(1, m_Animation->GetClipCount());
  AnimationClip* cut = m_Animation->GetClips()[0];
  ASSERT_NE(nullptr, cut);
  // The script made this clip, not NewClip, so it is added to the list for TearDown to destroy.
  m_Clips.push_back(cut->GetInstanceID());
  EXPECT_STREQ("cut", cut->GetName());
  EXPECT_EQ(4, m_Animation->GetWrapMode());
  EXPECT_TRUE(m_Animation->GetAnimatePhysics());
}

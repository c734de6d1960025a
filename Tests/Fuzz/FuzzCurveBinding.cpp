// Binds fuzzed clip curve records onto a small hierarchy and samples them:
// a root with an animation and a compiled script behaviour (AnimatedFields),
// an arm with a mesh renderer of two material slots, a hand below it. Paths,
// class ids, attributes (field paths, material grammar with "[n]"), scripts
// and key counts come from the input. Every binding's target is written as
// sampling writes it, so a target outside its object is an ASan report.
// The sample data folder's runtime runs the managed side.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "Benchmarks/SampleRuntime.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Animation/AnimationClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Filters/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/NotificationManager.h"
#include "Runtime/Misc/ShellClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"

namespace
{
  // Handles to the one hierarchy that every input reuses. The pointers are plain and nothing here
  // releases them, so the objects have to stay alive between inputs.
  struct Rig
  {
    GameObject* root;
    Animation* animation;
    MonoScript* script;
  };

  // Builds the runtime and hierarchy on the first call through the static's initializer; later
  // calls return the same pointer. A failed step yields null, and that null is kept too: setup is
  // not tried again.
  const Rig* Start()
  {
    static const Rig* rig = []() -> const Rig* {
      ProvideAnimationClassImplementations();
      ProvideShellClassImplementations();
      ProvideClassImplementation(Renderer::kClassID, MakeClassImplementation<Renderer>(nullptr));
      ProvideClassImplementation(MeshRenderer::kClassID, MakeClassImplementation<MeshRenderer>(&ProduceObject<MeshRenderer>));
      RegisterAllClasses();
      RegisterScriptingClasses();
      StartClassSystem();
      InitializeManagerSlotClassIds();
      NumberMessageIdentifiers();
      SetupMessageHandler();
      const std::string root = BRIMO_FUZZ_BUILD_DIR;
      if (!LoadSampleRuntime(root))
        return nullptr;
      MonoManager* manager = LoadSampleScriptManager(root, BRIMO_FUZZ_ANIMATION_ASSEMBLY);
      if (manager == nullptr)
        return nullptr;
      SetManagerInSlot(kMonoManagerSlot, manager);
      SetManagerInSlot(kNotificationManagerSlot,
                       CreateObjectOfClass(NotificationManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      MonoClass* klass = manager->GetMonoClassInAssembly("AnimatedFields", "BrimoTests", "Game.dll");
      MonoScript* script = klass != nullptr ? CreateMonoScriptForClass(klass) : nullptr;
      if (script == nullptr)
        return nullptr;
      // Static because its address is returned and must outlive the lambda.
      static Rig made;
      made.script = script;
      made.root = &CreateGameObject("rig", "Transform", "Animation", nullptr);
      made.animation = made.root->QueryComponent<Animation>();
      // Added apart from the components named above because this one needs the script object as
      // well as a class id.
      if (AddComponent(*made.root, MonoBehaviour::kClassID, script, nullptr) == nullptr)
        return nullptr;
      GameObject& arm = CreateGameObject("arm", "Transform", "MeshRenderer", nullptr);
      arm.QueryComponent<Transform>()->SetParent(made.root->QueryComponent<Transform>());
      arm.QueryComponent<MeshRenderer>()->SetMaterialCount(2);
      GameObject& hand = CreateGameObject("hand", "Transform", nullptr);
      // Hanging the hand below the arm makes "arm/hand" its path from the root, while a bare
      // "hand" names no direct child of the root.
      hand.QueryComponent<Transform>()->SetParent(arm.QueryComponent<Transform>());
      return &made;
    }();
    return rig;
  }

  // The input, consumed front to back; zeros once it runs out.
  class Input
  {
  public:
    // Borrows the bytes, so the buffer must outlive this object.
    Input(const uint8_t* data, size_t size) : m_Data(data), m_Size(size) {}
    bool Empty() const { return m_At >= m_Size; }
    // The position stops at the end, so reading on is harmless and yields zeros, which select the
    // first entry of a table and a key count of 0.
    uint8_t Byte() { return m_At < m_Size ? m_Data[m_At++] : 0; }
    // Takes four bytes, highest first, as raw float bits: 3F 80 00 00 gives 1.0, and a lone last
    // byte 3F is filled up with zeros to 0.5. NaN and infinities can come out as well.
    float Float()
    {
      uint32_t bits = 0;
      for (int i = 0; i < 4; ++i)
        bits = bits << 8 | Byte();
      float value;
      memcpy(&value, &bits, 4);
      return value;
    }
    // Same byte order as Float, so FF FF FF FF gives -1.
    int32_t Int()
    {
      uint32_t bits = 0;
      for (int i = 0; i < 4; ++i)
        bits = bits << 8 | Byte();
      return int32_t(bits);
    }
    // A word from the table, or (high bit set) raw bytes of a fuzzed length.
    std::string Text(const char* const* table, size_t count)
    {
      // With the seven paths, a pick of 0x09 gives index 2, "arm/hand". A pick of 0x83 reads up to
      // three raw bytes, and 0x80 gives an empty text.
      const uint8_t pick = Byte();
      if ((pick & 0x80) == 0)
        return table[pick % count];
      std::string text;
      // At most 31 bytes. The text ends early with the input instead of being padded with zeros,
      // but it may hold zero bytes of its own, where a caller's c_str() is cut off.
      for (size_t n = pick & 0x1F; n > 0 && !Empty(); --n)
        text.push_back(char(Byte()));
      return text;
    }

  private:
    const uint8_t* m_Data;
    size_t m_Size;
    size_t m_At = 0;
  };

  const char* const kPaths[] = {"", "arm", "arm/hand", "hand", "..", "/rig", "arm/../arm"};
  // Mixes whole values, single components, script fields and material properties with malformed or
  // extreme names. The first long slot number is the largest int32_t; the second does not fit in
  // 32 bits.
  const char* const kAttributes[] = {"m_LocalPosition", "m_LocalPosition.x", "m_LocalRotation.w", "m_LocalScale.z",
                                     "speed", "flag", "count", "m_Enabled", "_Color.a", "[1]._Color.r", "[2]._Glow",
                                     "_MainTex.offset.x", "_MainTex.scale.y", "_MainTex.rotation", "[2147483647]._C",
                                     "[99999999999]._C.a", "m_Materials", "m_Materials.Array.data", "m_GameObject.m_FileID"};
  const int32_t kClassIDs[] = {4, 21, 23, 25, 114, 111, 1, 0, -1};

  template<class Value>
  void Keys(Input& in, AnimationCurveTpl<Value>& curve, Value (*value)(Input&))
  {
    // Zero to three keys, so empty curves occur too. Key i gets a time in [i, i + 1), which keeps
    // times strictly increasing: key 1 with byte 128 lies at 1.5.
    const int count = in.Byte() % 4;
    for (int i = 0; i < count; ++i)
      curve.GetKeys().push_back(KeyframeTpl<Value>(float(i) + in.Byte() / 256.0f, value(in)));
  }

  float FloatValue(Input& in) { return in.Float(); }
  Vector3f VectorValue(Input& in) { return Vector3f(in.Float(), in.Float(), in.Float()); }
  Quaternionf RotationValue(Input& in) { return Quaternionf(in.Float(), in.Float(), in.Float(), in.Float()); }

  // Writes every bound target the way sampling does.
  void WriteTargets(Animation& animation, float value)
  {
    // The target is an untyped pointer, so the kind alone decides how many bytes are written: one
    // for a bool, a whole quaternion for a rotation. A kind that disagrees with its target would
    // write past the field.
    for (const BoundCurve& bound : animation.GetBoundCurves())
    {
      switch (bound.kind)
      {
      case kBindFloat: *static_cast<float*>(bound.target) = value; break;
      case kBindBool: *static_cast<uint8_t*>(bound.target) = 1; break;
      case kBindRotation: *static_cast<Quaternionf*>(bound.target) = Quaternionf(0, 0, 0, 1); break;
      case kBindPosition:
      case kBindScale: *static_cast<Vector3f*>(bound.target) = Vector3f(1, 1, 1); break;
      default:
        // The remaining kinds are not written here; only their slot is checked. The cast turns a
        // negative slot into a huge number, so one comparison catches both ends.
        if (size_t(bound.materialSlot) >= animation.GetAnimatedMaterials().size())
          __builtin_trap();
        break;
      }
    }
  }
}

// libFuzzer calls this once before the first input. Trapping here stops a failed setup at once,
// and lets the per-input code use the rig without a null check.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (Start() == nullptr)
    __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const Rig* rig = Start();
  Input in(data, size);
  auto* clip = static_cast<AnimationClip*>(CreateObjectOfClass(AnimationClip::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  clip->SetName("fuzzed");
  // At most 24 records. A record begun near the end of the input is still completed, with zeros
  // for what is lacking.
  for (int records = 0; records < 24 && !in.Empty(); ++records)
  {
    const uint8_t kind = in.Byte() % 4;
    const std::string path = in.Text(kPaths, std::size(kPaths));
    if (kind == 0)
    {
      QuaternionCurve record;
      record.path = path.c_str();
      Keys(in, record.curve, &RotationValue);
      clip->GetRotationCurves().push_back(record);
    }
    else if (kind == 1 || kind == 2)
    {
      Vector3Curve record;
      record.path = path.c_str();
      Keys(in, record.curve, &VectorValue);
      (kind == 1 ? clip->GetPositionCurves() : clip->GetScaleCurves()).push_back(record);
    }
    else
    {
      FloatCurve record;
      record.path = path.c_str();
      const uint8_t pick = in.Byte();
      // A pick of 10 wraps to index 1, class id 21; with the high bit set, the next four bytes
      // give any 32-bit id.
      record.classID = (pick & 0x80) != 0 ? in.Int() : kClassIDs[pick % std::size(kClassIDs)];
      record.attribute = in.Text(kAttributes, std::size(kAttributes)).c_str();
      if ((in.Byte() & 1) != 0)
        record.script = rig->script;
      Keys(in, record.curve, &FloatValue);
      clip->GetFloatCurves().push_back(record);
    }
  }
  // The curves were filled directly through the getters, so the clip is told of the change before
  // anything uses it.
  clip->ClipWasModified();

  Animation& animation = *rig->animation;
  Animation::Animations list{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
  list.push_back(PPtr<AnimationClip>(clip));
  animation.SetClips(list);
  animation.BuildAnimationStates();
  // Has to precede WriteTargets, which walks the bindings made here.
  animation.RebuildBindings();
  WriteTargets(animation, in.Float());
  // If the input ran out during the records, the value written above, the time and the last
  // argument are all zero.
  SampleAnimation(*rig->root, *clip, in.Float(), in.Byte() % 10);

  // The animation outlives this input, so its states, bindings and clip list are emptied before
  // the clip is destroyed; otherwise the next input would start with leftovers referring to a dead
  // clip.
  animation.DeleteAllStates();
  animation.ClearBindings();
  animation.SetClips(Animation::Animations{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)});
  DestroyObjectById(clip->GetInstanceID());
  return 0;
}

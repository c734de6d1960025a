#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/python/TextAsset.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Serialize/RemapReferencesTransfer.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

namespace
{
typedef std::vector<std::string> Names;

// Bytes of a behaviour before its script fields: m_GameObject, m_Enabled
// (padded), m_Script and an empty m_Name.
constexpr size_t kFixedPartSize = 8 + 4 + 8 + 4;

class ScriptFields : public ScriptBehaviourTest
{
protected:
  void TearDown() override
  {
    for (MonoBehaviour* behaviour : m_Made)
      DeleteObject(behaviour);
    ScriptBehaviourTest::TearDown();
  }

  // A behaviour of the class without a game object (its instance made).
  MonoBehaviour* Make(const char* className)
  {
    MonoBehaviour* behaviour =
      static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    behaviour->SetScript(PPtr<MonoScript>(Script(className)));
    EXPECT_NE(nullptr, behaviour->GetInstance()) << className;
    m_Made.push_back(behaviour);
    return behaviour;
  }
  // A behaviour to read into: no script yet, the read binds it.
  MonoBehaviour* Blank()
  {
    MonoBehaviour* behaviour =
      static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    m_Made.push_back(behaviour);
    return behaviour;
  }

  MonoObject* Call(MonoBehaviour* behaviour, const char* method, void** arguments = nullptr, int32_t count = 0)
  {
    MonoMethod* m = mono_class_get_method_from_name(behaviour->GetClass(), method, count);
    EXPECT_NE(nullptr, m) << method;
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(m, behaviour->GetInstance(), arguments, &exception);
    EXPECT_EQ(nullptr, exception) << method;
    return result;
  }
  std::string Describe(MonoBehaviour* behaviour)
  {
    return std::string(MonoStringToUtf8String(reinterpret_cast<MonoString*>(Call(behaviour, "Describe"))).c_str());
  }
  MonoBehaviour* Filled(GameObject& target)
  {
    MonoBehaviour* source = Make("AllKinds");
    void* arguments[] = {InstanceIdToScriptObject(target.GetInstanceID(), false)};
    Call(source, "Fill", arguments, 1);
    return source;
  }

  // Reads current from the stream and tree of stored, as a file written by
  // another version of the script would be read; with a script given, the
  // stored m_Script names it instead.
  void SafeRead(MonoBehaviour& stored, MonoBehaviour& current, bool swapped, MonoScript* script = nullptr)
  {
    RegisterBuiltinSafeReadConversions();
    const TypeTree tree = GenerateTree(stored);
    std::vector<uint8_t> bytes =
      swapped ? WriteStream<SwappedStreamWriteTransfer>(stored) : WriteStream<StreamWriteTransfer>(stored);
    if (script != nullptr)
    {
      int32_t id = script->GetInstanceID();
      if (swapped)
        SwapEndianBytes(id);
      memcpy(bytes.data() + 12, &id, 4);
    }
    BlockedBytes blocks(bytes);
    SafeBinaryRead reader(swapped ? kTransferSwapBytes : 0);
    reader.InitRead(blocks.Reader(), 0, bytes.size(), tree);
    reader.TransferRoot(current);
    EXPECT_EQ(0u, reader.GetOpenFieldCount());
    reader.EndRead();
  }

  std::vector<std::string> Errors()
  {
    std::vector<std::string> errors;
    for (LogCapture::Entry& entry : m_Log.TakeEntries())
    {
      if (entry.type != kLogTypeLog)
        errors.push_back(entry.message);
    }
    return errors;
  }

  std::vector<MonoBehaviour*> m_Made;
};

const TypeTree* Child(const TypeTree& node, const char* name)
{
  for (const TypeTree& child : node.children)
  {
    if (child.fieldName == name)
      return &child;
  }
  return nullptr;
}

// The script fields of a behaviour's tree: the root's children after m_Name.
Names ScriptFieldNames(const TypeTree& root)
{
  Names names;
  bool after = false;
  for (const TypeTree& child : root.children)
  {
    if (after)
      names.push_back(child.fieldName.c_str());
    after = after || child.fieldName == "m_Name";
  }
  return names;
}

Names ChildNames(const TypeTree& node)
{
  Names names;
  for (const TypeTree& child : node.children)
    names.push_back(child.fieldName.c_str());
  return names;
}

TEST_F(ScriptFields, EveryKindRoundTripsThroughEachReader)
{
  GameObject& target = NewGameObject();
  MonoBehaviour* source = Filled(target);
  // Writing fills the null element of the nested array with a new object.
  WriteStream<StreamWriteTransfer>(*source);
  const std::string expected = Describe(source);
  EXPECT_NE(std::string::npos, expected.find("nested:5n0,0")) << expected;
  EXPECT_NE(std::string::npos, expected.find("list:10,20,30")) << expected;
  EXPECT_NE(std::string::npos, expected.find("targets:obj,null")) << expected;

  enum Reader { kNative, kSwapped, kSafe, kSafeSwapped };
  for (Reader reader : {kNative, kSwapped, kSafe, kSafeSwapped})
  {
    SCOPED_TRACE(int(reader));
    MonoBehaviour* read = Blank();
    switch (reader)
    {
    case kNative: ReadStream<StreamReadTransfer>(WriteStream<StreamWriteTransfer>(*source), *read); break;
    case kSwapped: ReadStream<SwappedStreamReadTransfer>(WriteStream<SwappedStreamWriteTransfer>(*source), *read); break;
    case kSafe: SafeRead(*source, *read, false); break;
    case kSafeSwapped: SafeRead(*source, *read, true); break;
    }
    ASSERT_NE(nullptr, read->GetInstance());
    EXPECT_EQ(expected, Describe(read));
    // A read list holds a new backing array of exactly the stored count.
    EXPECT_EQ(3, *static_cast<int32_t*>(mono_object_unbox(Call(read, "ListCapacity"))));
    EXPECT_EQ(Names{}, Errors());
  }
}

TEST_F(ScriptFields, StoredLayoutOfPaddedValuesNullStringsBytesAndColor32)
{
  MonoBehaviour* layout = Make("LayoutScript");
  const std::vector<uint8_t> expected = {
    1, 0, 0, 0,                          // bool, padded
    4, 3, 2, 1,                          // int
    0, 0, 0, 0,                          // null string: length 0
    5, 0, 0, 0, 1, 2, 3, 4, 5, 0, 0, 0,  // byte array, padded
    1, 2, 3, 4,                          // Color32 in memory order
    1, 0, 0, 0, 1, 2, 3, 4};             // Color32 array
  const std::vector<uint8_t> native = WriteStream<StreamWriteTransfer>(*layout);
  ASSERT_EQ(kFixedPartSize + expected.size(), native.size());
  EXPECT_EQ(expected, std::vector<uint8_t>(native.begin() + kFixedPartSize, native.end()));
  // Swapped, the colours keep their byte order.
  const std::vector<uint8_t> swapped = WriteStream<SwappedStreamWriteTransfer>(*layout);
  ASSERT_EQ(native.size(), swapped.size());
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(swapped.begin() + kFixedPartSize + 24, swapped.begin() + kFixedPartSize + 28));
  EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4}), std::vector<uint8_t>(swapped.end() - 4, swapped.end()));

  const TypeTree tree = GenerateTree(*layout);
  const TypeTree* flag = Child(tree, "b");
  ASSERT_NE(nullptr, flag);
  EXPECT_EQ("UInt8", flag->typeName);
  EXPECT_EQ(0x900u, flag->metaFlags & 0xFFFu);
  EXPECT_NE(0u, flag->metaFlags & kMetaAlignAfter);
  const TypeTree* color = Child(tree, "c32");
  ASSERT_NE(nullptr, color);
  EXPECT_EQ("ColorRGBA", color->typeName);
  EXPECT_EQ(2, color->version);
}

// A stored bool byte other than 0 and 1 reads as true: the managed field
// holds 1, never the stored byte.
TEST_F(ScriptFields, AStoredBoolByteOtherThanZeroOrOneReadsAsOne)
{
  MonoBehaviour* layout = Make("LayoutScript");
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    std::vector<uint8_t> bytes =
      swapped ? WriteStream<SwappedStreamWriteTransfer>(*layout) : WriteStream<StreamWriteTransfer>(*layout);
    ASSERT_EQ(1, bytes[kFixedPartSize]);
    bytes[kFixedPartSize] = 2;
    MonoBehaviour* read = Blank();
    if (swapped)
      ReadStream<SwappedStreamReadTransfer>(bytes, *read);
    else
      ReadStream<StreamReadTransfer>(bytes, *read);
    ASSERT_NE(nullptr, read->GetInstance());
    MonoClassField* field = mono_class_get_field_from_name(read->GetClass(), "b");
    ASSERT_NE(nullptr, field);
    uint8_t stored = 0;
    mono_field_get_value(read->GetInstance(), field, &stored);
    EXPECT_EQ(1, stored);
  }
}

TEST_F(ScriptFields, FieldRulesDecideWhatIsStored)
{
  struct Case
  {
    const char* className;
    Names fields;
  };
  const Case cases[] = {
    // Base class first; private, protected and internal only with
    // SerializeField; static, readonly, NonSerialized, the short enum, uint,
    // long, char, double and Bounds arrays, unsigned arrays and lists of an
    // unmarked class never.
    {"FieldRules", {"baseField", "flag", "number", "shown", "byteKind", "intKind", "holder", "last"}},
    // SerializePrivateVariables applies to its own class level only.
    {"PrivateAll", {"baseField", "mine"}},
  };
  Errors();
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.className);
    MonoBehaviour* behaviour = Make(c.className);
    const TypeTree tree = GenerateTree(*behaviour);
    EXPECT_EQ(c.fields, ScriptFieldNames(tree));
  }
  const std::vector<std::string> errors = Errors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_EQ("Unsupported enum type: shortKind", errors[0]);

  // The self reference is skipped inside the nested class; enums keep their
  // stored forms.
  MonoBehaviour* rules = Make("FieldRules");
  const TypeTree tree = GenerateTree(*rules);
  EXPECT_EQ(Names{"inner"}, ChildNames(*Child(tree, "holder")));
  EXPECT_EQ("SelfHolder", Child(tree, "holder")->typeName);
  EXPECT_EQ(0x800u, Child(tree, "byteKind")->metaFlags & 0xFFFu);
  EXPECT_EQ("UInt8", Child(tree, "byteKind")->typeName);
  EXPECT_EQ("int", Child(tree, "intKind")->typeName);
}

TEST_F(ScriptFields, NestingStopsAtDepthEight)
{
  MonoBehaviour* holder = Make("ChainHolder");
  const TypeTree tree = GenerateTree(*holder);
  const TypeTree* node = Child(tree, "chain");
  for (int depth = 1; depth < 7; ++depth)
  {
    ASSERT_NE(nullptr, node) << depth;
    EXPECT_EQ((Names{"v", "next", "after"}), ChildNames(*node)) << depth;
    node = Child(*node, "next");
  }
  // Depth 7 stores its array of nested objects; at depth 8 the array field
  // is skipped and the nested field ends the object.
  ASSERT_NE(nullptr, node);
  EXPECT_EQ((Names{"v", "next", "deepArray", "after"}), ChildNames(*node));
  EXPECT_EQ("Chain1", Child(*node, "deepArray")->typeName);
  EXPECT_EQ(Names{"v"}, ChildNames(*Child(*node, "next")));

  // The streams agree with the tree: a write and read of the chain round-trip.
  MonoBehaviour* read = Blank();
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*holder);
  EXPECT_EQ(bytes.size(), ReadStream<StreamReadTransfer>(bytes, *read));
}

TEST_F(ScriptFields, ChangedLayoutsWrongClassesAndHostileCountsReadSafely)
{
  GameObject& target = NewGameObject();
  MonoBehaviour* source = Filled(target);

  // Against another layout: the field stored as int keeps its value (no
  // conversion to float is registered), the missing field keeps its default, the list is read, and a GameObject stored where a
  // Transform is expected reads as null with one error.
  MonoBehaviour* changed = Make("Changed");
  Errors();
  SafeRead(*source, *changed, false, Script("Changed"));
  EXPECT_EQ("9 new héllo 10,20,30 null", Describe(changed));
  std::vector<std::string> errors = Errors();
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("GameObject where a Transform is expected")) << errors[0];

  // A byte array whose stored count the rest of the object cannot hold:
  // refused before anything is sized, the field keeps its array.
  MonoBehaviour* layout = Make("LayoutScript");
  std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*layout);
  const size_t countAt = kFixedPartSize + 12;
  for (uint8_t count : {0xFF, 0x7F})
  {
    bytes[countAt] = 0xFF;
    bytes[countAt + 1] = 0xFF;
    bytes[countAt + 2] = 0xFF;
    bytes[countAt + 3] = count;
    MonoBehaviour* read = Make("LayoutScript");
    MonoObject* before = nullptr;
    MonoClassField* field = mono_class_get_field_from_name(read->GetClass(), "bytes");
    mono_field_get_value(read->GetInstance(), field, &before);
    ReadStream<StreamReadTransfer>(bytes, *read);
    MonoObject* after = nullptr;
    mono_field_get_value(read->GetInstance(), field, &after);
    EXPECT_EQ(before, after);
    errors = Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_NE(std::string::npos, errors[0].find("corrupted")) << errors[0];
  }
}

AnimationCurve* CurveOf(MonoBehaviour* behaviour, const char* name)
{
  MonoObject* curve = nullptr;
  mono_field_get_value(behaviour->GetInstance(), mono_class_get_field_from_name(behaviour->GetClass(), name), &curve);
  return curve != nullptr ? static_cast<AnimationCurve*>(GetWrapperNativePtr(curve)) : nullptr;
}

TEST_F(ScriptFields, CurveFieldsCarryTheirNativeCurve)
{
  MonoBehaviour* source = Make("CurveHolder");
  AnimationCurve* curve = CurveOf(source, "curve");
  ASSERT_NE(nullptr, curve);
  curve->AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
  curve->AddKey(AnimationCurve::Keyframe(2.0f, 3.0f));
  EXPECT_EQ(nullptr, CurveOf(source, "unset"));

  const TypeTree tree = GenerateTree(*source);
  EXPECT_EQ((Names{"curve", "unset"}), ScriptFieldNames(tree));
  EXPECT_EQ("AnimationCurve", Child(tree, "curve")->typeName);
  // Every visitor with an object makes the missing curve.
  EXPECT_NE(nullptr, CurveOf(source, "unset"));

  MonoBehaviour* read = Blank();
  ReadStream<SwappedStreamReadTransfer>(WriteStream<SwappedStreamWriteTransfer>(*source), *read);
  AnimationCurve* readCurve = CurveOf(read, "curve");
  ASSERT_NE(nullptr, readCurve);
  ASSERT_EQ(2, readCurve->GetKeyCount());
  EXPECT_EQ(2.0f, readCurve->GetKey(1).time);
  EXPECT_EQ(3.0f, readCurve->GetKey(1).value);
  EXPECT_EQ(0, CurveOf(read, "unset")->GetKeyCount());
}

// Maps one id to another.
class SwapRemapper : public ReferenceRemapper
{
public:
  SwapRemapper(int32_t from, int32_t to) : m_From(from), m_To(to) {}
  int32_t Remap(int32_t instanceID, TransferMetaFlags metaFlags) override
  {
    seenFlags |= instanceID == m_From ? metaFlags : 0;
    return instanceID == m_From ? m_To : instanceID;
  }
  TransferMetaFlags seenFlags = 0;

private:
  int32_t m_From;
  int32_t m_To;
};

TEST_F(ScriptFields, RemapReplacesReferencesInFieldsAndArrays)
{
  GameObject& first = NewGameObject();
  GameObject& second = NewGameObject();
  MonoBehaviour* source = Filled(first);
  SwapRemapper remapper(first.GetInstanceID(), second.GetInstanceID());
  RemapReferencesTransfer remap(remapper, kNoTransferInstructionFlags, true);
  remap.TransferRoot(*source);
  EXPECT_NE(0u, remapper.seenFlags & 0x800u);
  MonoObject* secondWrapper = InstanceIdToScriptObject(second.GetInstanceID(), false);
  MonoObject* held = nullptr;
  mono_field_get_value(source->GetInstance(), mono_class_get_field_from_name(source->GetClass(), "target"), &held);
  EXPECT_EQ(secondWrapper, held);
  EXPECT_NE(std::string::npos, Describe(source).find("targets:obj,null"));
}

// The unloader walks a behaviour's script fields like any stored reference:
// an asset held by nothing but a field stays until the field is cleared,
// whether or not the managed references are counted as well.
TEST_F(ScriptFields, AnAssetHeldOnlyByAFieldSurvivesUnloadingUntilCleared)
{
  for (const bool includeScriptReferences : {true, false})
  {
    SCOPED_TRACE(includeScriptReferences ? "with script references" : "native walk only");
    MonoBehaviour* holder = Add(NewGameObject(), Script("AssetHolder"));
    ASSERT_NE(nullptr, holder);
    Object* asset = ProduceObject<TextAsset>(kMemDefault, kCreateObjectDefault);
    AssignInstanceId(asset);
    const int32_t assetID = asset->GetInstanceID();
    MonoClassField* field = mono_class_get_field_from_name(holder->GetClass(), "asset");
    ASSERT_NE(nullptr, field);
    mono_field_set_value(holder->GetInstance(), field, InstanceIdToScriptObject(assetID, false));

    GarbageCollectSharedAssets(includeScriptReferences);
    GarbageCollectSharedAssets(includeScriptReferences);
    EXPECT_EQ(asset, FindObjectById(assetID)) << "held by the field";

    mono_field_set_value(holder->GetInstance(), field, nullptr);
    // Counting managed references, the wrapper may outlive the field in a
    // stale stack slot the collector scans conservatively; the native walk
    // alone decides deterministically.
    if (includeScriptReferences)
      continue;
    GarbageCollectSharedAssets(false);
    EXPECT_EQ(nullptr, FindObjectById(assetID)) << "unloaded once the field is cleared";
  }
}
}

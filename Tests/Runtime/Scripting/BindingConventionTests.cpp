// The binding frame as scripts see it: the registered tables against the
// engine assembly's externs, the shared stubs, the value-type conventions,
// self and argument resolution, strings and arrays.
#include <gtest/gtest.h>
#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/BindingFrame.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingValueTypes.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tests/Runtime/Scripting/BindingFixtures.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
  // The tests call static probes in two managed classes by name and compare the returned text with
  // what the native side registers, lays out and resolves. An exception comes back as text too, as
  // its type, a colon and its message. The first tests hold the registered names and the struct
  // layouts against the engine assembly. The later ones wrap native objects, then destroy or
  // unload them and call through the same wrapper again, which shows what a wrapper does once its
  // object is gone.
  class BindingConventions : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "BindingFixtures");
      m_Probe = GameClass("BrimoTests", "NativeProbe");
      ASSERT_NE(nullptr, m_Fixtures);
      ASSERT_NE(nullptr, m_Probe);
    }

    // Arguments follow Mono's invoke convention: a managed object is passed as itself, a value
    // type as the address of its value. Such an address must stay good until the call returns, so
    // callers pass locals.
    std::string Call(const char* method, std::vector<void*> args = {})
    {
      return CallStaticString(m_Fixtures, method, args.data(), int32_t(args.size()));
    }

    MonoClass* m_Fixtures = nullptr;
    MonoClass* m_Probe = nullptr;
  };

  // A newline at the end adds no empty last line, and empty text gives no lines at all, which lets
  // a caller tell an empty answer by an empty list.
  std::vector<std::string> SplitLines(const std::string& text)
  {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
      lines.push_back(line);
    return lines;
  }

  // Cuts at the first "::", so "BrimoEngine.GUI::get_usePageScrollbars" gives "BrimoEngine.GUI". A
  // name without "::" comes back whole, as substr takes npos for the full length.
  std::string ClassOf(const std::string& managedName)
  {
    return managedName.substr(0, managedName.find("::"));
  }

  // The classes each registrar registers, in registrar order and, within a
  // registrar, in table order ("BrimoEngine." left off where it is the
  // namespace).
  const std::vector<std::vector<std::string>> kRegistrarClasses = {
    {"LayerMask", "AudioSettings", "AudioClip", "AudioListener", "Microphone", "AudioSource", "AudioReverbZone",
     "AudioLowPassFilter", "AudioHighPassFilter", "AudioDistortionFilter", "AudioEchoFilter", "AudioChorusFilter",
     "AudioReverbFilter", "PlayerPrefs", "SystemInfo", "Coroutine", "ScriptableObject", "Resources",
     "AssetBundleCreateRequest", "AssetBundle", "Profiler", "BrimoEngineInternal.Reproduction"},
    {"AnimationEvent", "AnimationClip", "AnimationCurve", "Animation", "AnimationState"},
    {"OcclusionArea", "OcclusionPortal", "RenderSettings", "QualitySettings", "Shader", "Texture", "Texture2D", "Cubemap",
     "MeshFilter", "Mesh", "SkinnedMeshRenderer", "Material", "LensFlare", "Renderer", "Projector", "Skybox", "TextMesh",
     "ParticleEmitter", "ParticleAnimator", "TrailRenderer", "ParticleRenderer", "LineRenderer", "MaterialPropertyBlock",
     "Graphics", "LightProbes", "LightmapSettings", "GeometryUtility", "Screen", "RenderTexture", "MovieTexture", "GL",
     "GUIElement", "GUITexture", "GUIText", "Font", "GUILayer", "StaticBatchingUtility"},
    {"GUI"},
    {"IDList", "GUIUtility", "GUIStyle", "GUISettings", "GUIClip"},
    {"Gizmos", "Event"},
    {"Vector3", "Quaternion", "Matrix4x4", "Bounds", "Mathf"},
    {"ParticleSystem", "ParticleSystemRenderer"},
    {"OffMeshLinkData", "NavMesh", "OffMeshLink"},
    {"NavMeshPath"},
    {"NavMeshAgent"},
    {"AsyncOperation"},
    {"Object"},
    {"Camera"},
    {"Component"},
    {"GameObject"},
    {"MonoBehaviour"},
    {"Transform"},
    {"LODGroup"},
    {"Time"},
    {"Behaviour"},
    {"Debug"},
    {"Light"},
    {"Random"},
    {"Gyroscope", "LocationService", "Compass", "Input"},
    {"Application"},
    {"WebCamTexture"},
    {"LightProbeGroup"},
    {"NetworkPlayer", "NetworkViewID", "Ping", "NetworkView", "Network", "BitStream", "MasterServer", "NetworkMessageInfo"},
    {"Physics", "Rigidbody", "Joint", "HingeJoint", "SpringJoint", "CharacterJoint", "ConfigurableJoint", "ConstantForce",
     "Collider", "BoxCollider", "SphereCollider", "MeshCollider", "CapsuleCollider", "RaycastCollider", "WheelCollider",
     "RaycastHit", "PhysicMaterial", "CharacterController", "Cloth", "InteractiveCloth", "SkinnedCloth", "ClothRenderer"},
    {"TextAsset"},
    {"TerrainRenderer", "DetailRenderer", "TerrainData", "TreeRenderer", "WindZone", "Tree", "TerrainCollider"},
    {"WWW", "Caching", "BrimoLogWriter"},
    {"ProceduralMaterial"},
    {"AudioListener", "AudioSettings", "AudioClip", "Microphone"},
  };

  // The names that end on a shared stub.
  const char* const kSharedStubNames[] = {
    "Profiler::AddFramesFromFile", "Profiler::BeginSample", "Profiler::BeginSampleOnly", "Profiler::EndSample",
    "LightmapSettings::set_bakedColorSpace", "RenderTexture::set_isPowerOfTwo", "GUI::InternalRepaintEditorWindow",
    "GUIUtility::UpdateUndoName", "GUIUtility::Internal_ExitGUI", "Gizmos::INTERNAL_CALL_DrawLine",
    "Gizmos::INTERNAL_CALL_DrawWireSphere", "Gizmos::INTERNAL_CALL_DrawSphere", "Gizmos::INTERNAL_CALL_DrawWireCube",
    "Gizmos::INTERNAL_CALL_DrawCube", "Gizmos::INTERNAL_CALL_DrawIcon", "Gizmos::INTERNAL_CALL_DrawGUITexture",
    "Gizmos::INTERNAL_set_color", "Gizmos::INTERNAL_set_matrix", "Gizmos::INTERNAL_CALL_DrawFrustum", "MonoBehaviour::.ctor",
    "Debug::INTERNAL_CALL_DrawLine", "Debug::Break", "Debug::DebugBreak", "LightProbeGroup::set_probePositions",
    "Physics::set_penetrationPenaltyForce", "TerrainRenderer::SetLightmapSize", "PlayerPrefs::Save", "LocationService::Stop",
    "SystemInfo::get_supportsAccelerometer", "SystemInfo::get_supportsLocationService", "SystemInfo::get_supportsVibration",
    "Resources::LoadAssetAtPath", "Profiler::get_supported", "Profiler::get_logFile", "Profiler::get_enableBinaryLog",
    "Profiler::get_enabled", "Profiler::get_usedHeapSize", "Profiler::GetRuntimeMemorySize", "Application::get_streamedBytes",
    "Application::get_isEditor", "Application::get_isWebPlayer", "Application::get_webSecurityEnabled",
    "NetworkMessageInfo::NullNetworkView", "Caching::DeleteFromCache", "LocationService::get_status",
    "Input::mainGyroIndex_Internal", "Input::get_accelerationEventCount", "Input::get_touchCount",
    "Input::get_deviceOrientation", "SystemInfo::get_supportsGyroscope", "Compass::get_enabled", "Input::get_isGyroAvailable",
    "Input::get_multiTouchEnabled", "GUI::get_usePageScrollbars", "Camera::IsFiltered", "SystemInfo::get_deviceType",
    "Application::get_webSecurityHostUrl", "Physics::get_penetrationPenaltyForce", "Caching::GetVersionFromCache",
  };
}

// Checks two things: within a table, that the names stand class by class in the listed order, and
// over all tables together, that the names are exactly the engine assembly's externs.
TEST_F(BindingConventions, EveryEngineExternHasExactlyOneRegisteredNameInItsRegistrar)
{
  MonoString* engineType = mono_string_new_wrapper("BrimoEngine.Object, BrimoEngine");
  std::vector<std::string> externs = SplitLines(Call("InternalCallsOf", {engineType}));
  ASSERT_FALSE(externs.empty());

  const std::span<const InternalCallTable> tables = GetInternalCallTables();
  // Fatal because the loop below indexes kRegistrarClasses with the table's index.
  ASSERT_EQ(kRegistrarClasses.size(), tables.size());
  std::vector<std::string> registered;
  for (size_t i = 0; i < tables.size(); ++i)
  {
    SCOPED_TRACE(tables[i].registrar);
    // Each class's names form one run, and the runs follow the listed order
    // (classes without bindings yet are left out of it).
    std::vector<std::string> runs;
    // A table carries no count; its names end at a null pointer.
    for (const char* const* name = tables[i].names; *name != nullptr; ++name)
    {
      registered.push_back(*name);
      // The prefix with its dot is 12 characters, so "BrimoEngine.GUI" becomes "GUI".
      // "BrimoEngineInternal.Reproduction" has no dot at that place and stays whole, as does a
      // name with a further dot after the prefix.
      std::string className = ClassOf(*name);
      if (className.rfind("BrimoEngine.", 0) == 0 && className.find('.', 12) == std::string::npos)
        className = className.substr(12);
      // Only the last run is compared, so a class that comes back after another one opens a second
      // run. The expected list names a class once, and the comparison then fails.
      if (runs.empty() || runs.back() != className)
        runs.push_back(className);
    }
    // The listed classes are filtered by those found, not the other way round: a listed class
    // without names is passed over, while a registered class missing from the list still makes the
    // two differ.
    std::vector<std::string> expected;
    for (const std::string& className : kRegistrarClasses[i])
    {
      if (std::find(runs.begin(), runs.end(), className) != runs.end())
        expected.push_back(className);
    }
    EXPECT_EQ(expected, runs) << "registrar " << i + 1;
  }

  // Reflection order and table order need not agree, so both lists are sorted before they are
  // compared. The duplicate checks need it as well, since adjacent_find sees only neighbours.
  std::sort(externs.begin(), externs.end());
  std::sort(registered.begin(), registered.end());
  EXPECT_EQ(registered.end(), std::adjacent_find(registered.begin(), registered.end()));
  EXPECT_EQ(externs.end(), std::adjacent_find(externs.begin(), externs.end()));
  // Equality works both ways: an extern without a registered name fails here, and so does a
  // registered name without an extern.
  EXPECT_EQ(externs, registered);
  for (const std::string& name : registered)
  {
    EXPECT_EQ(std::string::npos, name.find("AndroidJNI")) << name;
    EXPECT_EQ(std::string::npos, name.find("GameCenter")) << name;
  }
}

TEST_F(BindingConventions, EverySharedStubNameAnswersScriptsWithItsConstant)
{
  std::set<std::string> registered;
  for (const InternalCallTable& table : GetInternalCallTables())
  {
    for (const char* const* name = table.names; *name != nullptr; ++name)
      registered.insert(*name);
  }
  // Pins the size of the list, so a name added or dropped has to change this number as well.
  EXPECT_EQ(59u, std::size(kSharedStubNames));
  for (const char* name : kSharedStubNames)
    EXPECT_EQ(1u, registered.count(std::string("BrimoEngine.") + name)) << name;

  // The answers are compared as one text, so their order counts too. Not every stub answers zero
  // or False: pageScrollbars and filtered are True, deviceType is 3 and versionFromCache is -1.
  EXPECT_EQ("accelerometer=False,locationService=False,vibration=False,loadAssetAtPath=True,profilerSupported=False,"
            "logFile=True,binaryLog=False,profilerEnabled=False,usedHeap=0,memorySize=0,streamedBytes=0,isEditor=False,"
            "isWebPlayer=False,webSecurity=False,nullNetworkView=True,deleteFromCache=False,locationStatus=Stopped,"
            "mainGyro=0,accelerationEvents=0,touches=0,orientation=Unknown,gyroscope=False,compass=False,"
            "gyroAvailable=False,multiTouch=False,pageScrollbars=True,filtered=True,deviceType=3,hostUrl=[],"
            "penetration=0,versionFromCache=-1,behaviour=True",
            Call("Stubs"));
}

TEST_F(BindingConventions, ValueTypesCrossByReferenceByPointerAndAsResultsBitForBit)
{
  EXPECT_EQ("", Call("ValueTypesRoundTrip"));

  // A bool argument holding 2 is true; the result is one byte 1.
  MonoMethod* passBool = mono_class_get_method_from_name(m_Fixtures, "PassBool", 1);
  // Invoked directly, not through Call, because the raw byte of the boxed result is wanted and not
  // a text.
  ASSERT_NE(nullptr, passBool);
  uint8_t two = 2;
  void* args[] = {&two};
  MonoObject* exception = nullptr;
  MonoObject* result = mono_runtime_invoke(passBool, nullptr, args, &exception);
  ASSERT_EQ(nullptr, exception);
  // Read as a byte: as a bool, a 2 passed through unchanged would look just as true as a 1.
  EXPECT_EQ(1, *static_cast<uint8_t*>(mono_object_unbox(result)));
}

TEST_F(BindingConventions, ValueTypeLayoutsAreCheckedAgainstTheEngineAssembly)
{
  MonoClass* engineObject = m_Manager->GetCommonClasses().engineObject;
  MonoImage* image = mono_class_get_image(engineObject);
  EXPECT_TRUE(CheckScriptingValueTypeLayouts(image, GetEngineValueTypeLayouts()));
  EXPECT_EQ(39u, GetScriptingValueTypeLayouts().size());

  // Offsets of consecutive 4-byte fields. A layout uses as many of them as its field count says,
  // so the right Keyframe reads four and the wrong one all five.
  const uint32_t floats[] = {0, 4, 8, 12, 16};
  // Places the second vector as if the first took 16 bytes; the managed Vector3 takes 12, so the
  // check finds m_Extents at 12.
  const uint32_t bounds[] = {0, 16};
  // The expected messages also fix the order of the checks. The five-field Keyframe and the
  // three-field Vector2 have a wrong size as well, yet the field count is what gets reported.
  // Bounds agrees in count and size, so only its offset is left to differ. Object exists but is a
  // class, and is reported like a name that does not exist.
  struct Case
  {
    ScriptingValueTypeLayout layout;
    bool matches;
    const char* logged;
  } cases[] = {
    {{"Keyframe", 16, floats, 4}, true, ""},
    // A keyframe with a fifth field (a tangent mode) is not the native one.
    {{"Keyframe", 20, floats, 5}, false, "Keyframe does not have the player's layout: 4 fields, native 5"},
    {{"Vector3", 16, floats, 3}, false, "Vector3 does not have the player's layout: 12 bytes, native 16"},
    {{"Bounds", 24, bounds, 2}, false, "Bounds does not have the player's layout: field m_Extents at 12, native 16"},
    {{"Vector2", 12, floats, 3}, false, "Vector2 does not have the player's layout: 2 fields, native 3"},
    {{"NoSuchValue", 4, floats, 1}, false, "NoSuchValue does not have the player's layout: no such struct"},
    {{"Object", 4, floats, 1}, false, "Object does not have the player's layout: no such struct"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.layout.managedName);
    // A new capture for each case, so a message logged for an earlier layout cannot satisfy a
    // later one.
    LogFileCapture capture;
    EXPECT_EQ(c.matches, CheckScriptingValueTypeLayouts(image, std::span(&c.layout, 1)));
    EXPECT_NE(std::string::npos, capture.Finish().find(c.logged));
  }

  // A mismatch on load refuses the wrappers: no binding copies a wrong size.
  const ScriptingValueTypeLayout wrong = cases[1].layout;
  SetScriptingValueTypeLayouts(std::span(&wrong, 1));
  {
    LogFileCapture capture;
    EXPECT_FALSE(CheckEngineValueTypeLayouts(engineObject));
    capture.Finish();
  }
  EXPECT_FALSE(GetScriptingWrapperLayout().valid);
  // The layouts are shared beyond this test, so they are restored before it ends. The order
  // matters: first the real table, then the check against it, then the wrapper layout, which the
  // failed check had left invalid, is read again.
  SetScriptingValueTypeLayouts(GetEngineValueTypeLayouts());
  EXPECT_TRUE(CheckEngineValueTypeLayouts(engineObject));
  EXPECT_TRUE(ReadScriptingWrapperLayout(m_Manager->GetCommonClasses()));
}

TEST_F(BindingConventions, RecordWrappersMustHoldTheirPointerRightAfterTheHeader)
{
  struct Case
  {
    const char* nameSpace;
    const char* name;
    bool holds;
  } cases[] = {
    {"BrimoEngine", "MaterialPropertyBlock", true},
    {"BrimoEngine", "NavMeshPath", true},
    {"BrimoEngine", "AnimationState", true},
    {"BrimoEngine", "Vector3", false},
    {"BrimoEngine", "Object", false},
    {"BrimoTests", "PointerAfterACount", false},
    {"BrimoTests", "PointerAsALong", false},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The test's own classes live in the game assembly and the others in the engine's, so the
    // namespace decides where to look.
    MonoClass* klass = std::string(c.nameSpace) == "BrimoTests" ? GameClass(c.nameSpace, c.name)
                                                                 : m_Manager->GetMonoClassInAssembly(c.name, c.nameSpace, "BrimoEngine.dll");
    ASSERT_NE(nullptr, klass);
    EXPECT_EQ(c.holds, HasWrapperNativePtrLayout(klass));
  }
}

TEST_F(BindingConventions, StringsAndArraysCrossWhole)
{
  EXPECT_EQ("True,True,True,[]", Call("Strings"));
  EXPECT_EQ("3:TrueTrue,0,0", Call("Arrays"));
}

TEST_F(BindingConventions, NativePointerWrappersRaiseTheirClassTextForAGoneRecord)
{
  const CommonScriptingClasses& classes = m_Manager->GetCommonClasses();
  MonoClass* idList = m_Manager->GetMonoClassInAssembly("IDList", "BrimoEngine", "BrimoEngine.dll");
  ASSERT_NE(nullptr, idList);
  // A null class stands for a null wrapper, which must raise the same as a wrapper without a
  // record. The number picks the message; 0 gives the exception with no text of its own.
  struct Case
  {
    MonoClass* klass;
    int32_t text;
    const char* raised;
  } cases[] = {
    {classes.animationState, 0, "NullReferenceException:"},
    {nullptr, 0, "NullReferenceException:"},
    {m_Manager->GetMonoClassInAssembly("AnimationEvent", "BrimoEngine", "BrimoEngine.dll"), 1,
     "NullReferenceException:Animation Event is out of scope"},
    {classes.www, 2, "NullReferenceException:WWW class has already been disposed."},
    {idList, 3, "NullReferenceException:SkipToControlID accessing GUI state from destroyed monobehaviour"},
    {idList, 4, "NullReferenceException:ResetIDx accessing GUI state from destroyed monobehaviour"},
    {idList, 5, "NullReferenceException:CalculateNextFromHintList accessing GUI state from destroyed monobehaviour"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.raised);
    // mono_object_new runs no constructor and gives zeroed memory, so the wrapper's native pointer
    // is null, just as for a record that is gone.
    MonoObject* wrapper = c.klass != nullptr ? mono_object_new(mono_domain_get(), c.klass) : nullptr;
    // Copied because the case is const and the argument list takes plain void pointers.
    int32_t text = c.text;
    EXPECT_EQ(c.raised, Call("RaisedBy", {wrapper, &text}));
  }

  // The address of a local int serves as the record: with a pointer that is not null the call
  // returns and raises nothing.
  int32_t record = 7;
  MonoObject* live = mono_object_new(mono_domain_get(), classes.animationState);
  SetWrapperNativePtr(live, &record);
  int32_t text = 0;
  EXPECT_EQ("returned", Call("RaisedBy", {live, &text}));
  // One past the last message used above. An unknown number raises even though the record is still
  // there.
  text = 6;
  EXPECT_EQ("ArgumentException:no record text 6", Call("RaisedBy", {live, &text}));
}

TEST_F(BindingConventions, ComponentsNeedTheirGameObjectAndRaiseOnceItIsDestroyed)
{
  // Made on its own and not through a game object, which leaves it valid but unattached. That
  // raises a different exception from the null wrapper tried below.
  Component* loose = static_cast<Component*>(ProduceObject<Component>(kMemBaseObject, kCreateObjectDefault));
  AssignInstanceId(loose);
  MonoObject* looseWrapper = ObjectToScriptObject(loose);
  ASSERT_NE(nullptr, looseWrapper);
  EXPECT_EQ("BrimoException:The component is not attached to any game object!", Call("GameObjectOf", {looseWrapper}));
  EXPECT_EQ("NullReferenceException:", Call("GameObjectOf", {nullptr}));
  DestroyObjectImmediate(loose);

  GameObject& holder = CreateGameObject("Holder", "Transform", nullptr);
  Component* transform = holder.QueryComponent<Component>();
  ASSERT_NE(nullptr, transform);
  MonoObject* wrapper = ObjectToScriptObject(transform);
  ASSERT_NE(nullptr, wrapper);
  EXPECT_EQ("Holder", Call("GameObjectOf", {wrapper}));

  // Takes the Transform with it, while the managed wrapper lives on. From here both probes must
  // raise instead of reaching the freed component.
  DestroyObjectImmediate(&holder);
  void* nameArgs[] = {wrapper};
  EXPECT_EQ("NullReferenceException:", CallStaticString(m_Probe, "NameOf", nameArgs, 1));
  EXPECT_EQ("NullReferenceException:", Call("GameObjectOf", {wrapper}));
}

TEST_F(BindingConventions, ObjectArgumentsPassAsIdsAndARequiredNullRaises)
{
  MonoScript* named = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemBaseObject, kCreateObjectDefault));
  AssignInstanceId(named);
  named->SetName("Argument");
  MonoObject* wrapper = ObjectToScriptObject(named);
  // The text holds the name, a bar and the instance id, so one call shows how the argument
  // resolved and which id crossed.
  EXPECT_EQ("Argument|" + std::to_string(named->GetInstanceID()), Call("NameOfRequired", {wrapper}));
  EXPECT_EQ("NullReferenceException:(null)|0", Call("NameOfRequired", {nullptr}));

  // An id of another class resolves to nothing: the binding raises before it acquires anything.
  EXPECT_EQ(nullptr, ResolveWrapperObject(wrapper, Component::kClassID));
  DestroyObjectImmediate(named);
  // The wrapper keeps its id after the object is destroyed, so the part after the bar is unchanged
  // while the name part raises. The id is read from the wrapper because the native pointer is no
  // longer valid. The message differs from that for a null argument, which has "(null)" before the
  // bar and 0 after it.
  EXPECT_EQ("NullReferenceException:|" + std::to_string(GetWrapperInstanceID(wrapper)), Call("NameOfRequired", {wrapper}));
}

TEST_F(BindingConventions, AScriptConstructorMakesAndJoinsTheNativeObject)
{
  // Invoked directly because the test needs the returned wrapper itself, and Call gives only text.
  MonoMethod* make = mono_class_get_method_from_name(m_Fixtures, "MakeNative", 0);
  ASSERT_NE(nullptr, make);
  MonoObject* exception = nullptr;
  MonoObject* wrapper = mono_runtime_invoke(make, nullptr, nullptr, &exception);
  ASSERT_EQ(nullptr, exception);
  ASSERT_NE(nullptr, wrapper);
  Object* made = GetWrapperCachedPtr(wrapper);
  ASSERT_NE(nullptr, made);
  EXPECT_EQ(MonoScript::kClassID, made->GetClassID());
  EXPECT_NE(0, made->GetInstanceID());
  // Wrapper and native object must be joined in every direction: by cached pointer, by id, and
  // from the object back to this same wrapper, not to a second one.
  EXPECT_EQ(made, FindObjectById(GetWrapperInstanceID(wrapper)));
  EXPECT_STREQ("MadeByScript", made->GetName());
  EXPECT_EQ(wrapper, ObjectToScriptObject(made));
  DestroyObjectImmediate(made);
}

TEST_F(BindingConventions, AWrapperOfAnAssetUnloadedFromMemoryReadsItAgainFromItsFile)
{
  StandalonePersistentManager persistent(0, 2);
  {
    // The original lives only in this block, so whatever is found later under the file's id was
    // read from the file.
    GameObject stored(kMemBaseObject, kCreateObjectDefault);
    AssignInstanceId(&stored);
    stored.SetName("Stored");
    SerializedFileWriter writer;
    writer.AddObject(1, stored);
    ASSERT_TRUE(writer.WriteToFile(m_Folder.Path() + "/asset.assets"));
  }
  const int32_t id = persistent.LocalIdToInstanceId("asset.assets", 1);
  ASSERT_GT(id, 0);
  Object* asset = LoadObjectById(id);
  ASSERT_NE(nullptr, asset);
  MonoObject* wrapper = ObjectToScriptObject(asset);
  ASSERT_NE(nullptr, wrapper);
  void* nameArgs[] = {wrapper};
  EXPECT_EQ("Stored", CallStaticString(m_Probe, "NameOf", nameArgs, 1));

  // Unloaded as unused assets are: out of memory, still in its file.
  DeleteObjectLocked(asset);
  EXPECT_EQ(nullptr, FindObjectById(id));
  // With the cached pointer cleared, the id is the wrapper's one remaining link to the asset.
  EXPECT_EQ(nullptr, GetWrapperCachedPtr(wrapper));
  EXPECT_EQ("Stored", CallStaticString(m_Probe, "NameOf", nameArgs, 1));
  // FindObjectById looks only in memory, as the null result above shows, so finding the object now
  // proves that the script's call loaded it.
  Object* reloaded = FindObjectById(id);
  ASSERT_NE(nullptr, reloaded);
  // Destroyed by id, since the asset pointer from the first load has dangled since the unload.
  DestroyObjectById(id);
}

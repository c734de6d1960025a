/*
 * Checks the link between native objects and the script objects that wrap them, and the arrays,
 * strings and class queries that cross the same border. A wrapper and its native side refer to
 * each other, and the tests follow that link through repeated requests, collections, races between
 * threads and destruction. Most of them work on a named MonoScript from NewScriptObject, which has
 * no script instance of its own and so gets a wrapper on request. Threads started here attach to
 * the script domain before they touch a script object and detach before they end.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/syscall.h>
#include <unistd.h>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Scripting/ScriptingArrays.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Threads/BlockingWait.h"
#include "Runtime/Threads/Semaphore.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"
#include "Tests/Support/TestWatchdog.h"

namespace
{
  // A behaviour as the object model sees it before its script instance exists.
  class BareBehaviour : public Object
  {
  public:
    BareBehaviour() : Object(kMemDefault, kCreateObjectDefault) {}
    // With this class id the object counts as a behaviour. A behaviour's script object is its
    // script instance, and as none exists here, conversion gives null instead of making a wrapper.
    int32_t GetClassID() const override { return kMonoBehaviourClassID; }
  };

  // The instance id has to be assigned before the object is wrapped, because the wrapper carries
  // it and the first wrapper test compares the two. The object is not freed here; tests that are
  // done with one pass it to DeleteObject.
  MonoScript* NewScriptObject(const char* name)
  {
    MonoScript* object = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemDefault, kCreateObjectDefault));
    AssignInstanceId(object);
    object->SetName(name);
    return object;
  }

  // A null object gives a readable text, so a comparison fails with a message instead of crashing
  // the test run.
  std::string ClassName(MonoObject* object)
  {
    return object != nullptr ? mono_class_get_name(mono_object_get_class(object)) : "<null>";
  }

  // Runs body on a thread attached to the script domain.
  template<class Body>
  void OnAttachedThread(Body body)
  {
    // Joining before the return makes it fine for body to capture the caller's locals by
    // reference. If the attach fails, the ASSERT leaves only this lambda, and body does not run.
    std::thread([&] {
      ASSERT_NE(0u, AttachThreadToScriptDomain(mono_get_root_domain()));
      body();
      EXPECT_TRUE(DetachThreadFromScriptDomain());
    }).join();
  }

  class ScriptObjects : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Probe = GameClass("BrimoTests", "NativeProbe");
      ASSERT_NE(nullptr, m_Probe);
    }

    MonoClass* m_Probe = nullptr;
  };
}

TEST_F(ScriptObjects, OneWrapperPerObjectCutOffWhenTheObjectIsDestroyed)
{
  EXPECT_EQ(nullptr, ObjectToScriptObject(nullptr));
  BareBehaviour behaviour;
  EXPECT_EQ(nullptr, ObjectToScriptObject(&behaviour));

  MonoScript* script = NewScriptObject("Wrapped");
  MonoObject* wrapper = ObjectToScriptObject(script);
  ASSERT_NE(nullptr, wrapper);
  // The second request must return the very same object, since scripts compare wrappers by
  // reference.
  EXPECT_EQ(wrapper, ObjectToScriptObject(script));
  // A script asset is shown to scripts as its base, the text asset.
  EXPECT_EQ("TextAsset", ClassName(wrapper));
  EXPECT_EQ(script, GetWrapperCachedPtr(wrapper));
  EXPECT_EQ(script->GetInstanceID(), GetWrapperInstanceID(wrapper));
  void* nameArgs[] = {wrapper};
  EXPECT_EQ("Wrapped", CallStaticString(m_Probe, "NameOf", nameArgs, 1));

  // The wrapper stays alive through collections while the object lives.
  mono_gc_collect(mono_gc_max_generation());
  EXPECT_EQ(wrapper, ObjectToScriptObject(script));

  // The managed object outlives its native one, so the pointer inside it has to be cleared. A
  // later script call then raises an exception instead of reading freed memory. A null object is
  // accepted.
  UnloadObjectFromScript(script);
  UnloadObjectFromScript(nullptr);
  EXPECT_EQ(nullptr, GetWrapperCachedPtr(wrapper));
  // Only the first 23 characters are compared, the exception name and its colon, so the wording of
  // the message does not matter.
  EXPECT_EQ("NullReferenceException:", CallStaticString(m_Probe, "NameOf", nameArgs, 1).substr(0, 23));
}

TEST_F(ScriptObjects, AClassWithoutItsOwnManagedClassGetsItsNearestBase)
{
  // The script manager's class has no managed class; nor do its bases up to Object.
  MonoObject* wrapper = ObjectToScriptObject(&*m_Manager);
  ASSERT_NE(nullptr, wrapper);
  EXPECT_EQ("Object", ClassName(wrapper));
  EXPECT_EQ(m_Manager->GetCommonClasses().engineObject, mono_object_get_class(wrapper));
  // Ids outside the known range, below zero or as high as 1048576, give null.
  EXPECT_EQ(nullptr, NewScriptObjectForClassID(-1));
  EXPECT_EQ(nullptr, NewScriptObjectForClassID(1 << 20));
}

TEST_F(ScriptObjects, TwoThreadsWrappingOneObjectEndWithOneWrapper)
{
  // The threads do not collide in every round, so the race is tried 20 times with a fresh object.
  for (int round = 0; round < 20; ++round)
  {
    MonoScript* script = NewScriptObject("Raced");
    std::atomic<int> ready{0};
    MonoObject* seen[2] = {nullptr, nullptr};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
    {
      threads.emplace_back([&, t] {
        ASSERT_NE(0u, AttachThreadToScriptDomain(mono_get_root_domain()));
        ++ready;
        // An empty spin, without a yield, lets both threads leave the loop as close together as
        // possible and makes the race more likely.
        while (ready.load() < 2)
        {
        }
        seen[t] = ObjectToScriptObject(script);
        DetachThreadFromScriptDomain();
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    ASSERT_NE(nullptr, seen[0]);
    // Both threads must see the same wrapper, whichever made it first. Each wrote only its own
    // slot, and the joins above make the slots readable here.
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0], ObjectToScriptObject(script));
    DeleteObject(script);
  }
}

// A collection stops an attached thread that waits collector-safe, asleep in
// the kernel on an engine semaphore, with a signal; under the thread
// sanitizer the signal reached such a thread only once it woke, so the
// collection never finished.
TEST_F(ScriptObjects, ACollectionStopsAnAttachedThreadAsleepInASafeWait)
{
  // Declared first and so destroyed last: it covers the whole test, whose failure would be a hang.
  TestWatchdog watchdog;
  Semaphore wake;
  std::atomic<long> sleeperID{0};
  std::thread sleeper([&] {
    ASSERT_NE(0u, AttachThreadToScriptDomain(mono_get_root_domain()));
    // Set for this thread before the wait, so that BlockingWait can mark the sleep as safe for the
    // collector, and cleared again before the thread detaches.
    SetThreadSafeRegionFunctions(&EnterRuntimeSafeRegion, &LeaveRuntimeSafeRegion);
    // The kernel's thread id is needed for the path under /proc. It is stored after the attach, so
    // a nonzero value also tells the main thread that the attach is done.
    sleeperID = syscall(SYS_gettid);
    BlockingWait([&] { wake.WaitForSignal(); });
    SetThreadSafeRegionFunctions(nullptr, nullptr);
    EXPECT_TRUE(DetachThreadFromScriptDomain());
  });
  // Until the kernel shows the thread in its futex sleep (call 202).
  auto inFutex = [&] {
    // The first field of this file is the number of the system call the thread is blocked in, or a
    // word when it is running. While the id is still 0 the file does not open and the read fails,
    // which counts as not asleep.
    std::ifstream call("/proc/self/task/" + std::to_string(sleeperID.load()) + "/syscall");
    std::string number;
    return sleeperID.load() != 0 && (call >> number) && number == "202";
  };
  while (!inFutex())
    std::this_thread::yield();
  // The sleeper is woken only after this returns, so the collection must be able to finish while
  // that thread is still in the kernel.
  mono_gc_collect(mono_gc_max_generation());
  wake.Signal();
  sleeper.join();
}

TEST_F(ScriptObjects, ObjectAndStringVectorsBecomeFilledArrays)
{
  MonoScript* script = NewScriptObject("Element");
  BareBehaviour behaviour;
  // Covers a repeated object, a null and a behaviour without an instance. The last two become null
  // elements and keep their places, so the indices match the input.
  Object* objects[] = {script, nullptr, &behaviour, script};
  MonoArray* array = ObjectVectorToScriptArray(objects, 4, m_Manager->GetCommonClasses().engineObject);
  ASSERT_EQ(4u, GetScriptArrayLength(array));
  EXPECT_EQ(ObjectToScriptObject(script), GetScriptArrayElement(array, 0));
  EXPECT_EQ(nullptr, GetScriptArrayElement(array, 1));
  EXPECT_EQ(nullptr, GetScriptArrayElement(array, 2));
  EXPECT_EQ(ObjectToScriptObject(script), GetScriptArrayElement(array, 3));
  // Index 4 is one past the end of four elements: reading gives null and writing reports false.
  EXPECT_EQ(nullptr, GetScriptArrayElement(array, 4));
  EXPECT_FALSE(SetScriptArrayElement(array, 4, nullptr));
  EXPECT_EQ(0u, GetScriptArrayLengthOrZero(nullptr));

  // The empty string must stay an element of its own, and the two UTF-8 bytes of the accented
  // letter must come back unchanged.
  MonoArray* strings = StringVectorToScriptArray({"one", "", "dr\xC3\xA9i"});
  ASSERT_EQ(3u, GetScriptArrayLength(strings));
  EXPECT_EQ("one", MonoStringToUtf8String(reinterpret_cast<MonoString*>(GetScriptArrayElement(strings, 0))));
  EXPECT_EQ("", MonoStringToUtf8String(reinterpret_cast<MonoString*>(GetScriptArrayElement(strings, 1))));
  EXPECT_EQ("dr\xC3\xA9i", MonoStringToUtf8String(reinterpret_cast<MonoString*>(GetScriptArrayElement(strings, 2))));
  DeleteObject(script);
}

TEST_F(ScriptObjects, MultiDimensionalArraysCountEveryElement)
{
  MonoClass* single = mono_get_single_class();
  MonoArray* heights = CreateScriptArray2D(3, 5, single);
  ASSERT_NE(nullptr, heights);
  // The length is the product of all dimensions: 3 * 5 = 15 here and 2 * 3 * 4 = 24 below.
  EXPECT_EQ(15u, GetScriptArrayLength(heights));
  MonoArray* alphas = CreateScriptArray3D(2, 3, 4, single);
  ASSERT_NE(nullptr, alphas);
  EXPECT_EQ(24u, GetScriptArrayLength(alphas));
  EXPECT_EQ(nullptr, CreateScriptArray2D(1, 1, nullptr));
  // The last element is where the runtime reads [1,2,3] from.
  float* last = static_cast<float*>(GetScriptArrayElementAddress(alphas, sizeof(float), 23));
  ASSERT_NE(nullptr, last);
  *last = 2.5f;
  EXPECT_EQ(nullptr, GetScriptArrayElementAddress(alphas, sizeof(float), 24));
}

TEST_F(ScriptObjects, ShortAsciiStringsTakeTheDirectPathWithTheSameText)
{
  // direct says whether the short path may take the text: up to 256 characters, all ASCII. 257
  // characters are too many, and four characters with one accented letter are refused for their
  // content.
  struct Case
  {
    std::string text;
    bool direct;
  } cases[] = {
    {std::string(256, 'a'), true},
    {std::string(257, 'a'), false},
    {"plain ASCII name", true},
    {"caf\xC3\xA9", false},
    {"", true},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.text.size());
    MonoString* managed = mono_string_new_wrapper(c.text.c_str());
    LabeledString narrowed;
    EXPECT_EQ(c.direct, NarrowMonoStringDirectly(managed, narrowed));
    char* runtime = mono_string_to_utf8(managed);
    // Whichever path was taken, the text must equal what the runtime's own conversion gives.
    EXPECT_STREQ(runtime, MonoStringToUtf8String(managed).c_str());
    EXPECT_STREQ(c.text.c_str(), MonoStringToStdString(managed).c_str());
    // The caller owns the buffer from mono_string_to_utf8 and has to release it with g_free.
    g_free(runtime);
  }
  EXPECT_EQ("", MonoStringToUtf8String(nullptr));
  // The length decides where the text ends, not a terminator: 3 of "abcdef" gives "abc". A null
  // pointer with length 0 gives an empty string.
  EXPECT_EQ("abc", MonoStringToUtf8String(TextRangeToMonoString("abcdef", 3)));
  EXPECT_EQ("", MonoStringToUtf8String(TextRangeToMonoString(nullptr, 0)));
  EXPECT_EQ("x\xC3\xA9", MonoStringToUtf8String(StdStringToMonoStringDirect("x\xC3\xA9")));
}

TEST_F(ScriptObjects, TagsAndLongEngineMessagesReachScripts)
{
  // Without the default tags "Player" would be as unknown as the second name.
  RegisterDefaultTagsAndLayerMasks();
  void* player[] = {mono_string_new_wrapper("Player")};
  EXPECT_EQ("tag:6", CallStaticString(m_Probe, "TagOrMessage", player, 1));
  void* missing[] = {mono_string_new_wrapper("NoSuchTag")};
  EXPECT_EQ("BrimoEngine.BrimoException|Tag: NoSuchTag is not defined!", CallStaticString(m_Probe, "TagOrMessage", missing, 1));

  MonoMethod* measure = mono_class_get_method_from_name(m_Probe, "EngineMessageLength", 1);
  ASSERT_NE(nullptr, measure);
  // Lengths on both sides of the limit: 5119 passes whole, while 5120 and 6000 both arrive as
  // 5119.
  for (int32_t length : {10, 5119, 5120, 6000})
  {
    // A value type argument is passed by its address, whereas the strings above are passed as the
    // object pointer itself.
    void* args[] = {&length};
    MonoObject* exception = nullptr;
    MonoObject* result = mono_runtime_invoke(measure, nullptr, args, &exception);
    // Has to stop the test, since a call that threw gives no result to unbox.
    ASSERT_EQ(nullptr, exception);
    EXPECT_EQ(std::min(length, 5119), *static_cast<int32_t*>(mono_object_unbox(result))) << length;
  }
}

TEST_F(ScriptObjects, HandleRecordsKeepOneWrapperUntilScriptsDropIt)
{
  struct AnimationStateRecord
  {
    uint32_t handle = 0;
    int32_t payload = 0;
  } record;
  MonoClass* stateClass = m_Manager->GetCommonClasses().animationState;
  ASSERT_NE(nullptr, stateClass);
  EXPECT_EQ(nullptr, HandleRecordToScriptObject(nullptr, stateClass));

  // Made on another thread, so no stale copy on this stack keeps it alive.
  MonoObject* first = nullptr;
  OnAttachedThread([&] {
    first = HandleRecordToScriptObject(&record, stateClass);
    EXPECT_EQ(first, HandleRecordToScriptObject(&record, stateClass));
    EXPECT_EQ(&record, GetWrapperNativePtr(first));
    // The variable lives on the main thread's stack, where the collector could find the pointer
    // and keep the wrapper alive.
    first = nullptr;
  });
  const uint32_t firstHandle = record.handle;
  ASSERT_NE(0u, firstHandle);
  mono_gc_collect(mono_gc_max_generation());
  // The record's handle is weak: it is still nonzero, but its target is gone after the collection.
  EXPECT_EQ(nullptr, mono_gchandle_get_target(firstHandle));

  // A nonzero handle alone must not count as a live wrapper. The old one has no target, so a new
  // wrapper is made and the record's handle refers to that.
  MonoObject* second = HandleRecordToScriptObject(&record, stateClass);
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(&record, GetWrapperNativePtr(second));
  EXPECT_EQ(second, mono_gchandle_get_target(record.handle));
  mono_gchandle_free(record.handle);
}

TEST_F(ScriptObjects, PinnedIDListWrapperIsCutOffWhenFreed)
{
  ScriptIDListRecord record;
  MonoClass* idList = m_Manager->GetCommonClasses().idList;
  ASSERT_NE(nullptr, idList);
  record.handle = CreatePinnedScriptWrapper(&record, idList);
  ASSERT_NE(0u, record.handle);
  MonoObject* wrapper = mono_gchandle_get_target(record.handle);
  EXPECT_EQ(&record, GetWrapperNativePtr(wrapper));
  mono_gc_collect(mono_gc_max_generation());
  // Unlike the record handle in the previous test, this one keeps its wrapper alive and in place
  // through a collection.
  EXPECT_EQ(wrapper, mono_gchandle_get_target(record.handle));

  // Freeing clears both sides, the handle in the record and the native pointer in the wrapper.
  // Because the handle is then 0, a second call finds nothing to free; null is accepted too.
  FreeScriptWrapperHandle(&record);
  EXPECT_EQ(0u, record.handle);
  EXPECT_EQ(nullptr, GetWrapperNativePtr(wrapper));
  FreeScriptWrapperHandle(&record);
  FreeScriptWrapperHandle(nullptr);
}

TEST_F(ScriptObjects, ClassQuestions)
{
  const CommonScriptingClasses& common = m_Manager->GetCommonClasses();
  MonoDomain* domain = mono_domain_get();
  mono_bool yes = 1, no = 0;
  int32_t one = 1;
  EXPECT_TRUE(IsBoxedTrue(mono_value_box(domain, mono_get_boolean_class(), &yes)));
  EXPECT_FALSE(IsBoxedTrue(mono_value_box(domain, mono_get_boolean_class(), &no)));
  // A boxed int of 1 is not true: the class of the box counts, not just its bytes.
  EXPECT_FALSE(IsBoxedTrue(mono_value_box(domain, mono_get_int32_class(), &one)));
  EXPECT_FALSE(IsBoxedTrue(nullptr));

  EXPECT_TRUE(IsEngineNonBehaviourClass(common.engineObject));
  EXPECT_TRUE(IsEngineNonBehaviourClass(common.camera));
  EXPECT_FALSE(IsEngineNonBehaviourClass(common.monoBehaviour));
  EXPECT_FALSE(IsEngineNonBehaviourClass(GameClass("BrimoTests", "Mover")));
  EXPECT_FALSE(IsEngineNonBehaviourClass(nullptr));

  MonoClass* holder = GameClass("BrimoTests", "FieldHolder");
  ASSERT_NE(nullptr, holder);
  MonoType* listType = mono_field_get_type(mono_class_get_field_from_name(holder, "items"));
  // Only the list field yields its backing array field; the two other fields checked below give
  // null.
  MonoClassField* items = GetGenericListItemsField(mono_type_get_type(listType), listType);
  ASSERT_NE(nullptr, items);
  EXPECT_STREQ("_items", mono_field_get_name(items));
  MonoType* plainType = mono_field_get_type(mono_class_get_field_from_name(holder, "plain"));
  EXPECT_EQ(nullptr, GetGenericListItemsField(mono_type_get_type(plainType), plainType));
  MonoType* setType = mono_field_get_type(mono_class_get_field_from_name(holder, "set"));
  EXPECT_EQ(nullptr, GetGenericListItemsField(mono_type_get_type(setType), setType));

  MonoReflectionType* cameraType = mono_type_get_object(domain, mono_class_get_type(common.camera));
  EXPECT_EQ(common.camera, ScriptTypeToMonoClass(cameraType));
  EXPECT_EQ(nullptr, ScriptTypeToMonoClass(nullptr));
  EXPECT_EQ("Camera", GetMonoClassName(common.camera));
  EXPECT_EQ("BrimoEngine", GetMonoClassNamespace(common.camera));
  EXPECT_EQ(common.engineObject, GetMonoClassParent(common.component));
  EXPECT_EQ(20, NativeClassIDForMonoClass(common.camera));
  // A game script class has no native class of its own and maps to the behaviour id. A class
  // without any native base gives -1.
  EXPECT_EQ(kMonoBehaviourClassID, NativeClassIDForMonoClass(GameClass("BrimoTests", "Mover")));
  EXPECT_EQ(-1, NativeClassIDForMonoClass(GameClass("BrimoTests", "InvokeTarget")));
}

TEST_F(ScriptObjects, BuiltinResourcesAreGivenOnlyForTheirOwnType)
{
  // Static because the hook below is a lambda without captures, which can reach only static
  // variables. It is assigned separately, since a static initializer would run only once even if
  // the test is repeated.
  static MonoScript* resource = nullptr;
  resource = NewScriptObject("Builtin");
  const PrimitiveHooks saved = GetPrimitiveHooks();
  // A copy of the current hooks with one replaced, so the others keep working during the test.
  PrimitiveHooks hooks = saved;
  hooks.getBuiltinResource = [](int32_t, const char* name) -> Object* {
    return std::string(name) == "Builtin" ? resource : nullptr;
  };
  SetPrimitiveHooks(hooks);

  MonoDomain* domain = mono_domain_get();
  MonoClass* scriptClass = m_Manager->ClassIDToMonoClass(MonoScript::kClassID);
  MonoReflectionType* scriptType = mono_type_get_object(domain, mono_class_get_type(scriptClass));
  MonoReflectionType* cameraType = mono_type_get_object(domain, mono_class_get_type(m_Manager->GetCommonClasses().camera));
  MonoString* name = mono_string_new_wrapper("Builtin");
  EXPECT_EQ(ObjectToScriptObject(resource), GetBuiltinResourceForType(scriptType, name));
  // The hook finds an object for this name, but its class does not fit the camera type, so the
  // result is null.
  EXPECT_EQ(nullptr, GetBuiltinResourceForType(cameraType, name));
  EXPECT_EQ(nullptr, GetBuiltinResourceForType(scriptType, mono_string_new_wrapper("Other")));

  // Put back before the resource is deleted, or the hook could still hand out a pointer to a dead
  // object.
  SetPrimitiveHooks(saved);
  DeleteObject(resource);
}

#include "Platform/Win32/Registry.h"
#include "Tests/Support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <string>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  class LoadedScripts : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Probe = m_Manager->GetMonoClassInAssembly("NativeProbe", "BrimoTests", "Game.dll");
      ASSERT_NE(nullptr, m_Probe);
    }

    MonoClass* m_Probe = nullptr;
  };
}

TEST_F(LoadedScripts, ScriptCallsATableRegisteredInternalCall)
{
  MonoMethod* add = mono_class_get_method_from_name(m_Probe, "AddThroughNative", 2);
  ASSERT_NE(nullptr, add);
  int32_t a = 40, b = 2;
  void* args[] = {&a, &b};
  MonoObject* exception = nullptr;
  MonoObject* result = mono_runtime_invoke(add, nullptr, args, &exception);
  ASSERT_EQ(nullptr, exception);
  EXPECT_EQ(42, *static_cast<int32_t*>(mono_object_unbox(result)));
}

// Bindings touch managed objects and call the runtime: they must run in its
// normal state. In a collector-safe region a contended runtime lock aborts the
// process and the collector may move what the binding holds.
TEST_F(LoadedScripts, BindingsRunInTheRuntimesNormalState)
{
  // Without these the registration falls back to the plain call and the probe
  // cannot tell the states apart: say so rather than pass without a check.
  if (mono_dangerous_add_raw_internal_call == nullptr || mono_threads_enter_gc_unsafe_region == nullptr ||
      mono_threads_exit_gc_unsafe_region == nullptr)
    GTEST_SKIP() << "the managed runtime has no raw internal calls or no collector-region functions";
  EXPECT_EQ("True", CallStaticString(m_Probe, "RunsInRuntimeNormalState", nullptr, 0));
}

// Each raise leaves two guards on the native stack (the binding's and a nested
// frame's); the script sees the exception only after both were destroyed.
TEST_F(LoadedScripts, ManagedExceptionsReachTheScriptAfterNativeDestructorsRan)
{
  struct Case
  {
    int32_t kind;
    const char* expected;
  } cases[] = {
    {0, "System.NullReferenceException|probe 0|0"},
    {1, "BrimoEngine.BrimoException|engine probe|0"},
    {2, "System.ArgumentException|bad 7|0"},
    {3, "BrimoEngine.BrimoException|native failure|0"},
    {4, "System.OutOfMemoryException|"},
    {5, "returned|0"},
    {6, "System.IO.FileNotFoundException|missing probe.txt|0"},
    {7, "System.InvalidOperationException|bad state 3|0"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.kind);
    int32_t kind = c.kind;
    void* args[] = {&kind};
    const std::string result = CallStaticString(m_Probe, "CallAndCatch", args, 1);
    EXPECT_EQ(0u, result.find(c.expected)) << result;
    EXPECT_EQ('0', result.back()) << result;
  }
}

TEST_F(LoadedScripts, SharedStubsAnswerTheirConstants)
{
  EXPECT_EQ("Desktop,False,False,False,[],0,0,-1,0,False", CallStaticString(m_Probe, "SharedStubs", nullptr, 0));
}

TEST_F(LoadedScripts, MachineFactsReachScripts)
{
  // The device identifier keeps its id in the registry: a test's own.
  TemporaryFolder registry;
  SetRegistryRootFolder(registry.Path());
  EXPECT_EQ("True,True,40,True,True,True,True", CallStaticString(m_Probe, "MachineFacts", nullptr, 0));
  SetRegistryRootFolder("");
}

TEST_F(LoadedScripts, ObjectBindingsResolveTheWrapperAndRaiseForAGoneObject)
{
  const ScriptingWrapperLayout& layout = GetScriptingWrapperLayout();
  ASSERT_TRUE(layout.valid);
  EXPECT_EQ(2 * sizeof(void*), layout.instanceIDOffset);
  EXPECT_EQ(2 * sizeof(void*) + sizeof(void*), layout.cachedPtrOffset);

  MonoScript* target = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemDefault, kCreateObjectDefault));
  AssignInstanceId(target);
  target->SetName("Probe");
  MonoClass* wrapperClass = m_Manager->ClassIDToMonoClass(MonoScript::kClassID);
  ASSERT_NE(nullptr, wrapperClass);
  MonoObject* wrapper = mono_object_new(mono_domain_get(), wrapperClass);
  SetWrapperInstanceID(wrapper, target->GetInstanceID());
  EXPECT_EQ(target, ResolveWrapperObject(wrapper, MonoScript::kClassID));

  void* nameArgs[] = {wrapper};
  EXPECT_EQ("Probe", CallStaticString(m_Probe, "NameOf", nameArgs, 1));
  void* renameArgs[] = {wrapper, mono_string_new_wrapper("Renamed \xC3\xA9")};
  EXPECT_EQ("Renamed \xC3\xA9|4", CallStaticString(m_Probe, "Rename", renameArgs, 2));
  EXPECT_STREQ("Renamed \xC3\xA9", target->GetName());
  EXPECT_EQ(4u, target->GetHideFlags());

  DeleteObject(target);
  EXPECT_EQ("NullReferenceException:", CallStaticString(m_Probe, "NameOf", nameArgs, 1).substr(0, 23));
  void* nullArgs[] = {nullptr};
  EXPECT_EQ("NullReferenceException:", CallStaticString(m_Probe, "NameOf", nullArgs, 1).substr(0, 23));
}

// The runtime's library map sends "System.Native" to its helper library: a
// script that formats a float must not fail to initialise the interop layer.
TEST_F(LoadedScripts, ScriptFormatsAFloatThroughTheRuntimeLibraryMap)
{
  EXPECT_EQ("1.5", CallStaticString(m_Probe, "FormatHalfInvariant", nullptr, 0));
}

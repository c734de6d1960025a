/*
 * Calls script methods from native code and checks what ran, what came back and what was logged.
 * The fixture makes one InvokeTarget object, whose class keeps a journal of the calls it received;
 * a test invokes a method and then reads the journal, which also empties it, so a check sees just
 * the calls made since the last read. Log text is caught by a LogFileCapture opened before the
 * call and finished before its text is searched. The last tests cover threads the runtime did not
 * start: they must attach before calling a script and detach once for each successful attach.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  // Boxed as raw bytes for the TakePair row, so the order and size of the fields must match the
  // script struct of the same name.
  struct Pair
  {
    int32_t a;
    int32_t b;
  };

  class ScriptInvocation : public LoadedScriptsTest
  {
  protected:
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the script classes are used. The closing Journal() call throws away entries left
    // by an earlier test; without it the first comparison of a test could see foreign calls.
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Target = GameClass("BrimoTests", "InvokeTarget");
      ASSERT_NE(nullptr, m_Target);
      m_Instance = New("InvokeTarget");
      Journal();
    }

    // NewScriptObject only allocates; mono_runtime_object_init then runs the parameterless
    // constructor. The DefaultConstructors test allocates without this second step because it runs
    // the constructors itself.
    MonoObject* New(const char* className)
    {
      MonoObject* object = MonoManager::NewScriptObject(GameClass("BrimoTests", className));
      mono_runtime_object_init(object);
      return object;
    }

    // The last argument selects instance (false) or static (true) methods, and a lookup with the
    // wrong one gives null. A misspelt name therefore shows up as a refused call with a null
    // method, not as a crash here.
    MonoMethod* Method(const char* name) { return FindMethodInHierarchy(m_Target, name, false); }
    MonoMethod* StaticMethod(const char* name) { return FindMethodInHierarchy(m_Target, name, true); }

    // mono_value_box copies the bytes behind the pointer, so the address of the by-value parameter
    // is good enough. It takes the size from klass, not from T, so both must agree; that is why
    // callers write int32_t(5) or mono_bool(1) explicitly.
    template<class T>
    MonoObject* Box(MonoClass* klass, T value)
    {
      return mono_value_box(mono_domain_get(), klass, &value);
    }

    // TakeJournal returns the entries and clears them. Two reads in a row therefore give the
    // entries and then an empty string.
    std::string Journal() { return CallStaticString(m_Target, "TakeJournal", nullptr, 0); }

    MonoClass* m_Target = nullptr;
    MonoObject* m_Instance = nullptr;
  };
}

// Each row: method, argument, what the method saw (empty: not called), and a
// log fragment (empty: no log).
TEST_F(ScriptInvocation, TheArgumentTable)
{
  MonoDomain* domain = mono_domain_get();
  int32_t ints[] = {1, 2, 3};
  MonoArray* intArray = mono_array_new(domain, mono_get_int32_class(), 3);
  // The elements start after the array header of four pointer-sized words, 32 bytes on a 64-bit
  // platform. The three ints then fill 12 bytes from there.
  memcpy(reinterpret_cast<char*>(intArray) + 4 * sizeof(void*), ints, sizeof(ints));
  // Numbers with a fraction appear in the journal without their point: 0.5 is read back as 5 and
  // 1.5 as 15. The long is 1 shifted left by 40, 1099511627776, which would not survive being cut
  // to 32 bits.
  struct Case
  {
    const char* method;
    MonoObject* argument;
    const char* journal;
    const char* log;
  } cases[] = {
    {"NoArgs", nullptr, "NoArgs;", ""},
    {"TakeInt", Box(mono_get_int32_class(), int32_t(5)), "int:5;", ""},
    {"TakeBool", Box(mono_get_boolean_class(), mono_bool(1)), "bool:True;", ""},
    {"TakeChar", Box(mono_get_char_class(), char16_t(u'x')), "char:x;", ""},
    {"TakeLong", Box(mono_get_int64_class(), int64_t(1) << 40), "long:1099511627776;", ""},
    {"TakeFloat", Box(mono_get_single_class(), 0.5f), "float:5;", ""},
    {"TakePair", Box(GameClass("BrimoTests", "Pair"), Pair{1, 2}), "pair:1,2;", ""},
    {"TakeBase", New("DerivedThing"), "base:derived;", ""},
    {"TakeString", reinterpret_cast<MonoObject*>(mono_string_new_wrapper("hi")), "string:hi;", ""},
    {"TakeObject", Box(mono_get_int32_class(), int32_t(9)), "object:9;", ""},
    // Arguments that do not fit go through the engine's reflection helper.
    {"TakeDouble", Box(mono_get_single_class(), 1.5f), "double:15;", ""},
    {"TakeInts", reinterpret_cast<MonoObject*>(intArray), "ints:3;", ""},
    {"TakeInt", Box(mono_get_single_class(), 1.5f), "", "MissingMethodException"},
    {"TakeBase", reinterpret_cast<MonoObject*>(mono_string_new_wrapper("no")), "", "MissingMethodException"},
    // Wrong counts call nothing.
    {"TakeTwo", Box(mono_get_int32_class(), int32_t(1)), "",
     "Failed to call function TakeTwo of class InvokeTarget\nCalling function TakeTwo with 1 parameter but the function requires 2."},
    {"TakeInt", nullptr, "", "Calling function TakeInt with no parameters but the function requires 1."},
    {"Throws", nullptr, "Throws;", "InvalidOperationException: fixture failure"},
  };
  for (const Case& c : cases)
  {
    // Several rows share a method name, so the expected journal is added to tell them apart in a
    // failure message.
    SCOPED_TRACE(std::string(c.method) + " " + c.journal);
    LogFileCapture capture;
    MonoObject* result = InvokeMonoMethodChecked(nullptr, m_Instance, Method(c.method), c.argument, nullptr);
    // The capture ends before Journal() makes its own script call, so the log holds only what the
    // call under test wrote.
    const std::string log = capture.Finish();
    // Null is expected for every row, whether the method ran, threw or was refused. Only the
    // journal and the log tell these outcomes apart.
    EXPECT_EQ(nullptr, result);
    EXPECT_EQ(c.journal, Journal());
    // An empty fragment means the whole log must be empty. A fragment that is given must appear
    // exactly once, so a failure reported twice is an error too.
    if (*c.log == '\0')
      EXPECT_EQ("", log);
    else
      EXPECT_EQ(1u, CountOccurrences(log, c.log)) << log;
  }
}

TEST_F(ScriptInvocation, ResultsStaticCallsAndRefusals)
{
  MonoObject* answer = InvokeMonoMethodChecked(nullptr, m_Instance, Method("Answer"), nullptr, nullptr);
  ASSERT_NE(nullptr, answer);
  // An int result comes back boxed, and unboxing gives a pointer into that object, which is read
  // at once.
  EXPECT_EQ(42, *static_cast<int32_t*>(mono_object_unbox(answer)));
  EXPECT_EQ("Answer;", Journal());

  // Static: the instance is ignored; the class is needed.
  EXPECT_EQ(nullptr, InvokeMonoMethodChecked(m_Target, m_Instance, StaticMethod("StaticInt"), Box(mono_get_int32_class(), int32_t(4)), nullptr));
  // The float 2.5 reaches the method and is journalled as 25. Both static calls are checked by one
  // journal read, which also proves their order.
  EXPECT_EQ(nullptr, InvokeMonoMethodChecked(m_Target, nullptr, StaticMethod("StaticDouble"), Box(mono_get_single_class(), 2.5f), nullptr));
  EXPECT_EQ("static:4;staticDouble:25;", Journal());

  // By name: inherited methods are found on a derived instance.
  MonoObject* derived = New("DerivedTarget");
  EXPECT_EQ(nullptr, InvokeMonoMethodCheckedByName(derived, "TakeInt", Box(mono_get_int32_class(), int32_t(3)), nullptr));
  EXPECT_EQ("int:3;", Journal());

  // Each row takes away one thing the call needs: the method, the instance of an instance method,
  // or the class of a static one. The second row still passes a class, which does not make up for
  // the missing instance.
  struct Refusal
  {
    MonoClass* klass;
    MonoObject* instance;
    MonoMethod* method;
    const char* log;
  } refusals[] = {
    {m_Target, m_Instance, nullptr, "Failed to call function because it was null"},
    {m_Target, nullptr, Method("NoArgs"), "Failed to call function NoArgs because the instance was null"},
    {nullptr, nullptr, StaticMethod("StaticInt"), "Failed to call function StaticInt because the class was null"},
  };
  for (const Refusal& r : refusals)
  {
    LogFileCapture capture;
    EXPECT_EQ(nullptr, InvokeMonoMethodChecked(r.klass, r.instance, r.method, nullptr, nullptr));
    EXPECT_EQ(1u, CountOccurrences(capture.Finish(), r.log)) << r.log;
  }
  LogFileCapture capture;
  // With a null instance the message can name the requested method, since no lookup is needed for
  // that. With a good instance and an unknown name the lookup gives null, and the message is the
  // one for a null method, without a name.
  EXPECT_EQ(nullptr, InvokeMonoMethodCheckedByName(nullptr, "Gone", nullptr, nullptr));
  EXPECT_EQ(nullptr, InvokeMonoMethodCheckedByName(m_Instance, "NoSuchMethod", nullptr, nullptr));
  const std::string log = capture.Finish();
  EXPECT_EQ(1u, CountOccurrences(log, "Failed to call function Gone because the instance was null"));
  EXPECT_EQ(1u, CountOccurrences(log, "Failed to call function because it was null"));
  // One read covers all five refusals above: none of them reached a script method.
  EXPECT_EQ("", Journal());
}

TEST_F(ScriptInvocation, AMissingReflectionHelperIsLoggedAndCallsNothing)
{
  // The class table belongs to the manager shared with other code, so the constness is cast away
  // only to blank one entry for a single call.
  CommonScriptingClasses& common = const_cast<CommonScriptingClasses&>(m_Manager->GetCommonClasses());
  MonoMethod* saved = common.invokeMember;
  common.invokeMember = nullptr;
  LogFileCapture capture;
  // TakeDouble with a boxed float is a call that needs the reflection helper, as the argument
  // table shows. The check is an EXPECT, which does not leave the function, so the entry is put
  // back below even when it fails.
  EXPECT_EQ(nullptr, InvokeMonoMethodChecked(nullptr, m_Instance, Method("TakeDouble"), Box(mono_get_single_class(), 1.5f), nullptr));
  const std::string log = capture.Finish();
  // Restored before the remaining checks, because Journal() and later tests use the same manager.
  common.invokeMember = saved;
  EXPECT_EQ(1u, CountOccurrences(log, "Failed to call function TakeDouble of class InvokeTarget")) << log;
  EXPECT_EQ(1u, CountOccurrences(log, "InvokeMember")) << log;
  EXPECT_EQ("", Journal());
}

TEST_F(ScriptInvocation, StaticCallsByNameAndTheirExceptions)
{
  void* args[] = {mono_string_new_wrapper("there")};
  MonoObject* greeting = CallStaticMethodByName("InvocationProbe", "Greet", args);
  ASSERT_NE(nullptr, greeting);
  EXPECT_EQ("hello there", MonoStringToUtf8String(reinterpret_cast<MonoString*>(greeting)));
  EXPECT_EQ(nullptr, FindMethodInEngineNamespaces("NoSuchClass", "Greet"));

  LogFileCapture capture;
  EXPECT_EQ(nullptr, CallStaticMethodByName("InvocationProbe", "Nope", nullptr));
  MonoObject* exception = nullptr;
  // The exception is handed to the caller through the last parameter and the result is null.
  // CallStaticMonoMethod below has no such parameter, so there the null result is all the caller
  // gets.
  EXPECT_EQ(nullptr, InvokeStaticMonoMethod(StaticMethod("StaticThrows"), nullptr, &exception));
  EXPECT_NE(nullptr, exception);
  EXPECT_EQ(nullptr, CallStaticMonoMethod(StaticMethod("StaticThrows"), nullptr));
  const std::string log = capture.Finish();
  EXPECT_EQ(1u, CountOccurrences(log, "Couldn't call method Nope because the method Nope couldn't be found.")) << log;
  // Two throwing calls leave two log entries: receiving the exception as an object does not keep
  // it out of the log.
  EXPECT_EQ(2u, CountOccurrences(log, "ArgumentException: static failure")) << log;
  EXPECT_EQ("StaticThrows;StaticThrows;", Journal());
}

TEST_F(ScriptInvocation, MethodLookups)
{
  MonoClass* derived = GameClass("BrimoTests", "DerivedTarget");
  // TakeInt is found although it is declared on a base class. The two null results below use names
  // that do exist, and fail only because the static flag does not fit.
  EXPECT_NE(nullptr, FindMethodInHierarchy(derived, "TakeInt", false));
  EXPECT_NE(nullptr, FindMethodInHierarchy(derived, "Echo", true));
  EXPECT_EQ(nullptr, FindMethodInHierarchy(derived, "Echo", false));
  EXPECT_EQ(nullptr, FindMethodInHierarchy(derived, "TakeInt", true));
  EXPECT_STREQ("OwnMethod", GetMonoMethodName(FindInstanceMethodBySuffix(derived, "nMethod")));
  // A suffix longer than the method names must simply not match; comparing from the end of a name
  // must not run past its start.
  EXPECT_EQ(nullptr, FindInstanceMethodBySuffix(derived, "AMuchLongerSuffixThanAnyMethodNameHere"));
  // TakeInt exists but has a parameter, so this lookup passes over it.
  EXPECT_EQ(nullptr, FindParameterlessInstanceMethod(derived, "TakeInt"));
  EXPECT_NE(nullptr, FindParameterlessInstanceMethod(derived, "NoArgs"));

  const CommonScriptingClasses& common = m_Manager->GetCommonClasses();
  EXPECT_TRUE(MethodReturnsIEnumerator(FindMethodInHierarchy(derived, "Routine", false), common));
  EXPECT_FALSE(MethodReturnsIEnumerator(Method("Answer"), common));
  EXPECT_EQ(mono_get_int32_class(), GetMethodReturnClass(Method("Answer")));
  MonoClass* obsolete = GetCorlibClass("System", "ObsoleteAttribute");
  EXPECT_TRUE(MethodHasAttribute(FindMethodInHierarchy(derived, "Marked", false), obsolete));
  EXPECT_FALSE(MethodHasAttribute(Method("NoArgs"), obsolete));

  MethodNameMap map;
  InsertMethodName(map, "Update", Method("NoArgs"));
  InsertMethodName(map, "Start", Method("Answer"));
  // The first entry for a name wins. This second "Update" neither adds an entry nor replaces the
  // stored method with null, so the size stays 2.
  InsertMethodName(map, "Update", nullptr);
  EXPECT_EQ(2u, map.size());
  EXPECT_EQ(Method("NoArgs"), map.find("Update")->second);
  ClearMethodNameMap(map);
  EXPECT_TRUE(map.empty());
}

TEST_F(ScriptInvocation, DefaultConstructors)
{
  MonoObject* constructed = MonoManager::NewScriptObject(GameClass("BrimoTests", "Constructed"));
  // A non-null marker that is never dereferenced. Finding null afterwards proves that the function
  // wrote the out parameter, not that it left it alone.
  MonoObject* exception = reinterpret_cast<MonoObject*>(1);
  RunDefaultConstructor(constructed, &exception);
  EXPECT_EQ(nullptr, exception);
  MonoClassField* value = mono_class_get_field_from_name(GameClass("BrimoTests", "Constructed"), "value");
  int32_t read = 0;
  mono_field_get_value(constructed, value, &read);
  // The constructor sets the field to 7, while allocation alone would leave it 0. The native
  // variable starts at 0 for the same reason.
  EXPECT_EQ(7, read);

  MonoObject* needsArgument = MonoManager::NewScriptObject(GameClass("BrimoTests", "NeedsArgument"));
  exception = reinterpret_cast<MonoObject*>(1);
  // This class has no parameterless constructor. That is not an error: nothing is raised and the
  // marker is still reset to null.
  RunDefaultConstructor(needsArgument, &exception);
  EXPECT_EQ(nullptr, exception);

  MonoObject* throwing = MonoManager::NewScriptObject(GameClass("BrimoTests", "ThrowingConstructor"));
  RunDefaultConstructor(throwing, &exception);
  EXPECT_NE(nullptr, exception);
  LogFileCapture capture;
  // This variant has no out parameter and writes the exception to the log instead.
  RunDefaultConstructorLogged(throwing);
  EXPECT_EQ(1u, CountOccurrences(capture.Finish(), "InvalidOperationException: constructor failure"));
}

// Four foreign threads hold the table; a fifth is refused and never calls.
TEST_F(ScriptInvocation, AFifthThreadIsRefusedUntilAnEntryIsFree)
{
  MonoDomain* domain = mono_get_root_domain();
  std::atomic<int> attached{0};
  // One flag per holder, so that a single entry can be freed while the others stay taken.
  std::atomic<bool> release[kScriptThreadAttachEntries] = {};
  std::vector<std::thread> holders;
  for (int i = 0; i < kScriptThreadAttachEntries; ++i)
  {
    // The index is captured by value because the loop variable changes while the thread runs;
    // everything else is shared by reference and outlives the joins.
    holders.emplace_back([&, i] {
      EXPECT_NE(0u, AttachThreadToScriptDomain(domain));
      ++attached;
      while (!release[i].load())
        std::this_thread::yield();
      EXPECT_TRUE(DetachThreadFromScriptDomain());
    });
  }
  // The next thread may start only when all entries are held, or it would be given one itself. A
  // holder counts itself even if its attach check failed, so this wait still ends.
  while (attached.load() < kScriptThreadAttachEntries)
    std::this_thread::yield();

  LogFileCapture capture;
  std::thread([&] {
    EXPECT_EQ(0u, AttachThreadToScriptDomain(domain));
    EXPECT_FALSE(DetachThreadFromScriptDomain());
    EXPECT_FALSE(IsThreadKnownToScriptRuntime());
    // Two refused scopes but a single "skipped" entry in the log: the refusal is not reported
    // again for each call.
    for (int call = 0; call < 2; ++call)
    {
      ScopedScriptThreadAttach scope(domain);
      EXPECT_FALSE(scope.CanCall());
    }
  }).join();
  const std::string log = capture.Finish();
  EXPECT_EQ(1u, CountOccurrences(log, "A script call was skipped")) << log;

  release[0] = true;
  // The join guarantees that the detach has finished before the newcomer asks for the entry.
  holders[0].join();
  std::thread([&] {
    ScopedScriptThreadAttach scope(domain);
    ASSERT_TRUE(scope.CanCall());
    // The inner parentheses make the comma an operator instead of a macro separator: the call runs
    // first, then the journal is read, both on this attached thread.
    EXPECT_EQ("Answer;", (InvokeMonoMethodChecked(nullptr, m_Instance, Method("Answer"), nullptr, nullptr), Journal()));
  }).join();
  // Starts at 1 because holder 0 is already joined, and a thread can be joined only once. The rest
  // must be joined before the vector is destroyed.
  for (int i = 1; i < kScriptThreadAttachEntries; ++i)
  {
    release[i] = true;
    holders[i].join();
  }
}

// A thread whose entry lies after one freed meanwhile nests on its own entry:
// the inner detach must not take it off the runtime.
TEST_F(ScriptInvocation, ANestedAttachAfterAnEarlierEntryWasFreedKeepsTheThreadsOwnEntry)
{
  MonoDomain* domain = mono_get_root_domain();
  // Drives a fixed order: 1 when the first thread is attached, 2 when the second is too, 3 when
  // the first has detached. Only then does the second thread attach again, with an earlier entry
  // free.
  std::atomic<int> step{0};
  std::thread first([&] {
    EXPECT_NE(0u, AttachThreadToScriptDomain(domain));
    step = 1;
    while (step.load() != 2)
      std::this_thread::yield();
    EXPECT_TRUE(DetachThreadFromScriptDomain());
    step = 3;
  });
  std::thread([&] {
    while (step.load() != 1)
      std::this_thread::yield();
    ASSERT_NE(0u, AttachThreadToScriptDomain(domain));
    step = 2;
    while (step.load() != 3)
      std::this_thread::yield();
    EXPECT_NE(0u, AttachThreadToScriptDomain(domain));
    EXPECT_TRUE(DetachThreadFromScriptDomain());
    // mono_domain_get gives null on a thread that is not attached, so it shows whether the inner
    // detach went too far. The ASSERT stops before a script call would run on such a thread.
    ASSERT_EQ(domain, mono_domain_get()) << "the inner detach took the thread off the runtime";
    EXPECT_EQ("Answer;", (InvokeMonoMethodChecked(nullptr, m_Instance, Method("Answer"), nullptr, nullptr), Journal()));
    EXPECT_TRUE(DetachThreadFromScriptDomain());
    EXPECT_EQ(nullptr, mono_domain_get());
    EXPECT_FALSE(DetachThreadFromScriptDomain());
  }).join();
  first.join();
}

TEST_F(ScriptInvocation, NestedAttachesDetachFromTheRuntimeAtTheLast)
{
  MonoDomain* domain = mono_get_root_domain();
  std::thread([&] {
    const uint32_t id = AttachThreadToScriptDomain(domain);
    ASSERT_NE(0u, id);
    // A nested attach returns the same id and only deepens the nesting. Two attaches need two
    // detaches: after the first the thread is still known and can call, after the second it is
    // not, and a third reports false.
    EXPECT_EQ(id, AttachThreadToScriptDomain(domain));
    EXPECT_TRUE(DetachThreadFromScriptDomain());
    EXPECT_TRUE(IsThreadKnownToScriptRuntime());
    EXPECT_EQ("Answer;", (InvokeMonoMethodChecked(nullptr, m_Instance, Method("Answer"), nullptr, nullptr), Journal()));
    EXPECT_TRUE(DetachThreadFromScriptDomain());
    EXPECT_FALSE(IsThreadKnownToScriptRuntime());
    EXPECT_FALSE(DetachThreadFromScriptDomain());
  }).join();
  // The main thread started the runtime: it may always call.
  ScopedScriptThreadAttach scope(domain);
  EXPECT_TRUE(scope.CanCall());
  EXPECT_TRUE(IsThreadKnownToScriptRuntime());
}

#include <gtest/gtest.h>
#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Tests/Support/FakeWin32Backend.h"
// The runtime starts once per process (MonoTestRuntime.h); every test here shares it.
#include "Tests/Runtime/Mono/MonoTestRuntime.h"

TEST(MonoRuntime, StartsFromTheSampleDataFolder)
{
  const StartedRuntime& runtime = StartRuntimeOnce();
  ASSERT_TRUE(runtime.loaded) << runtime.errors << runtime.log;
  EXPECT_EQ("", runtime.errors);
  const std::string data = SampleDataFolder();
  EXPECT_NE(std::string::npos, runtime.log.find("Mono path[0] = '" + data + "/Managed'\nMono path[1] = '" + data + "/Mono'\n"))
    << runtime.log;

  MonoDomain* root = mono_get_root_domain();
  ASSERT_NE(nullptr, root);
  EXPECT_EQ(root, mono_domain_get());

  MonoImage* corlib = mono_get_corlib();
  ASSERT_NE(nullptr, corlib);
  EXPECT_STREQ("mscorlib", mono_image_get_name(corlib));
  EXPECT_NE(nullptr, mono_class_from_name(corlib, "System", "Object"));
}

TEST(MonoRuntime, RunsManagedCodeWithTheCommandLine)
{
  ASSERT_TRUE(StartRuntimeOnce().loaded);
  MonoClass* environment = mono_class_from_name(mono_get_corlib(), "System", "Environment");
  ASSERT_NE(nullptr, environment);
  MonoMethod* getArgs = mono_class_get_method_from_name(environment, "GetCommandLineArgs", 0);
  ASSERT_NE(nullptr, getArgs);
  MonoObject* exception = nullptr;
  MonoObject* args = mono_runtime_invoke(getArgs, nullptr, nullptr, &exception);
  ASSERT_EQ(nullptr, exception);
  ASSERT_NE(nullptr, args);

  // string.Join(" ", args) gives the words back as one text.
  MonoClass* stringClass = mono_get_string_class();
  MonoMethod* join = nullptr;
  void* iterator = nullptr;
  while (MonoMethod* method = mono_class_get_methods(stringClass, &iterator))
  {
    if (std::string(mono_method_get_name(method)) != "Join")
      continue;
    MonoMethodSignature* signature = mono_method_signature(method);
    void* paramIterator = nullptr;
    if (mono_signature_get_param_count(signature) != 2)
      continue;
    MonoType* first = mono_signature_get_params(signature, &paramIterator);
    MonoType* second = mono_signature_get_params(signature, &paramIterator);
    if (std::string(mono_type_get_name(first)) == "System.String" &&
        std::string(mono_type_get_name(second)) == "System.String[]")
      join = method;
  }
  ASSERT_NE(nullptr, join);
  void* joinArgs[] = {mono_string_new_wrapper(" "), args};
  MonoObject* joined = mono_runtime_invoke(join, nullptr, joinArgs, &exception);
  ASSERT_EQ(nullptr, exception);
  char* text = mono_string_to_utf8(reinterpret_cast<MonoString*>(joined));
  EXPECT_STREQ("BrimoPlayer -batchmode", text);
  g_free(text);
}

// The runtime starts once per process, so each case starts it in a child.
TEST(MonoRuntimeDeathTest, DebuggerPauseFollowsTheEnvironmentVariable)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct { const char* value; const char* expected; } cases[] = {
    {"0", "\\[boxes 1\\]\\[You can attach a debugger now if you want\\|Debug\\|0\\]"},
    {nullptr, "\\[boxes 0\\]"},
  };
  for (const auto& c : cases)
  {
    EXPECT_EXIT(
      {
        if (c.value != nullptr)
          setenv("BRIMO_GIVE_CHANCE_TO_ATTACH_DEBUGGER", c.value, 1);
        else
          unsetenv("BRIMO_GIVE_CHANCE_TO_ATTACH_DEBUGGER");
        FakeWin32Backend backend;
        const bool loaded = LoadSampleRuntime("");
        fprintf(stderr, "[boxes %d]", int32_t(backend.messageBoxes.size()));
        for (const FakeWin32Backend::MessageBoxCall& box : backend.messageBoxes)
          fprintf(stderr, "[%s|%s|%u]", box.text.c_str(), box.caption.c_str(), box.type);
        _exit(loaded ? 0 : 1);
      },
      testing::ExitedWithCode(0), c.expected);
  }
}

namespace
{
// The collector's lock held by another thread at the moment the start-up
// registers the main thread: a collection on a helper thread stops in the
// runtime's first event, under that lock, until the main thread sleeps on it.
// The runtime's profiler interface, looked up by name: its first collection
// event comes before the world stops, with the collector's lock held.
constexpr int32_t kGCEventPreStopWorld = 6;
typedef void (*GCEventCallback)(void* profiler, int32_t event, uint32_t generation, int32_t serial);

std::atomic<int32_t> gCollectorPhase{0};
pid_t gStartingThread = 0;

bool ThreadSleeps(pid_t thread)
{
  std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end = text.rfind(')');
  return end != std::string::npos && end + 2 < text.size() && text[end + 2] == 'S';
}

void HoldTheLockUntilTheStarterWaits(void*, int32_t event, uint32_t, int32_t)
{
  if (event != kGCEventPreStopWorld || gCollectorPhase.load() != 1)
    return;
  gCollectorPhase = 2;
  while (!ThreadSleeps(gStartingThread))
    sched_yield();
}

template<class Function>
Function RuntimeSymbol(const char* name)
{
  const std::string library = SampleDataFolder() + "/Mono/" + kMonoRuntimeLibraryName;
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
  return handle != nullptr ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

void CollectWhileTheStartGoesOn(MonoDomain* root)
{
  auto create = RuntimeSymbol<void* (*)(void*)>("mono_profiler_create");
  auto setEvents = RuntimeSymbol<void (*)(void*, GCEventCallback)>("mono_profiler_set_gc_event_callback");
  if (create == nullptr || setEvents == nullptr)
    _exit(3);
  setEvents(create(nullptr), &HoldTheLockUntilTheStarterWaits);
  gStartingThread = gettid();
  std::thread([root] {
    mono_thread_attach(root);
    gCollectorPhase = 1;
    mono_gc_collect(0);
  }).detach();
  while (gCollectorPhase.load() != 2)
    sched_yield();
}
}

// The start-up registers its main thread while the collector's lock is taken:
// it must wait for the lock, not abort the process.
TEST(MonoRuntimeDeathTest, StartUpWaitsForACollectorLockHeldElsewhere)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
    {
      SetRuntimeStartObserver(&CollectWhileTheStartGoesOn);
      const bool loaded = LoadSampleRuntime("");
      fprintf(stderr, "[started %d]", loaded ? 1 : 0);
      _exit(loaded ? 0 : 1);
    },
    testing::ExitedWithCode(0), "\\[started 1\\]");
}

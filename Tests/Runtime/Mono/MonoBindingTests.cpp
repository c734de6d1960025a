/*
 * Checks how loading the Mono library fails and that unloading without a loaded library does
 * nothing. The failing loads run in child processes that print the error details to stderr and
 * fold their checks into the exit code, so both must match.
 */
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "PlatformDependent/Win/ErrorDetails.h"

// Binding a library changes the process-wide table, so the fake runtime is
// loaded in a child process, whatever this process has loaded already.
TEST(MonoBindingDeathTest, MissingRequiredFunctionsAreReportedInBindingOrder)
{
  // In this style the child runs the test program afresh instead of continuing a fork of this
  // process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // RTLD_NOLOAD yields a handle only if the library is still mapped, which shows whether the
  // failed load let go of it. Both missing functions must be listed, so binding may not stop at
  // the first.
  EXPECT_EXIT(
    {
      ClearErrorDetails();
      const bool loaded = LoadMonoRuntime({"Managed", "Mono"}, "Mono/etc", BRIMO_FAKE_MONO_RUNTIME);
      const bool stillMapped = dlopen(BRIMO_FAKE_MONO_RUNTIME, RTLD_NOW | RTLD_NOLOAD) != nullptr;
      fprintf(stderr, "[%s]", GetErrorDetails());
      const bool tableCleared = mono_get_root_domain == nullptr && g_free == nullptr &&
                                mono_dl_fallback_register == nullptr;
      exit(!loaded && !stillMapped && !IsMonoLoaded() && tableCleared ? 0 : 1);
    },
    testing::ExitedWithCode(0),
    "\\[mono: function mono_jit_init_version not found\r\n"
    "mono: function mono_gchandle_new not found\\]");
}

TEST(MonoBindingDeathTest, UnloadableLibraryIsReported)
{
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child also unloads after the failed load, so it reaches exit code 0 only if that call
  // returns normally.
  EXPECT_EXIT(
    {
      ClearErrorDetails();
      const bool loaded = LoadMonoRuntime({"Managed"}, "etc", "/nonexistent/libmonosgen-2.0.so");
      fprintf(stderr, "[%s]", GetErrorDetails());
      UnloadMonoRuntime();
      exit(loaded ? 1 : 0);
    },
    testing::ExitedWithCode(0),
    "\\[Unable to load mono library from /nonexistent/libmonosgen-2.0.so\\]");
}

TEST(MonoBinding, UnloadWithoutLoadIsHarmless)
{
  // Unloading would take a running runtime away from tests that share it, and the null check below
  // holds only when none is loaded.
  if (IsMonoLoaded())
    GTEST_SKIP() << "a runtime is loaded in this process";
  UnloadMonoRuntime();
  CleanupMono();
  EXPECT_FALSE(IsMonoLoaded());
  EXPECT_EQ(nullptr, mono_jit_init_version);
}

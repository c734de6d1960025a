#pragma once
// Tests that need a part of the machine the build cannot bring (a working EGL
// driver, an OpenGL ES library, the navigation peer library) skip without it
// on a developer's machine. Under CI (the CI variable set, as the CI runner
// and ./test.sh on it set it) setup.sh installs every such part, so one that
// is missing is a broken machine: the test fails, naming what is missing,
// instead of passing the run unseen.

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

// True when the CI variable is set to anything but "", "0" or "false".
inline bool MissingComponentsFail()
{
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0' && std::strcmp(ci, "0") != 0 && std::strcmp(ci, "false") != 0;
}

// Ends the current test function: a failure naming `component` under CI, a
// skip elsewhere. Use where GTEST_SKIP() would stand (a void function).
#define BRIMO_REQUIRE_COMPONENT(component)                                     \
  do                                                                           \
  {                                                                            \
    if (MissingComponentsFail())                                               \
      GTEST_FAIL() << (component) << " is missing on this machine (CI is set)"; \
    GTEST_SKIP() << (component) << " is missing on this machine";              \
  } while (false)

// The words the EGL tests name what they miss with.
inline constexpr const char* kMissingEGL = "a working EGL display (EGL driver)";
inline constexpr const char* kMissingGLES = "an OpenGL ES library";

/*
 * Finds the build folder from the environment or the running program's path.
 */
#include "Tests/Support/TestBuildDir.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

std::string TestBuildDir()
{
  if (const char* build = getenv("BRIMO_BUILD_DIR"))
    return build;
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0)
    return ".";
  std::string build(self, static_cast<size_t>(length));
  // /b/Tests/run becomes /b/Tests, then /b; without a slash, min turns npos into the size and
  // nothing is erased.
  for (int up = 0; up < 2; ++up)
    build.erase(std::min(build.size(), build.find_last_of('/')));
  return build.empty() ? "." : build;
}

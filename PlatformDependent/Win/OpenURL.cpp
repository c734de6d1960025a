#include "PlatformDependent/Win/OpenURL.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/UTF8.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
// What the system's URL buffer holds, less its terminating zero.
const size_t kMaxUrlUnits = 2083;
const int32_t kInvalidParameter = 87;
// Built on first use, so nothing runs before entry.
std::string& Program()
{
  static std::string program = "xdg-open";
  return program;
}

bool IsAcceptableUrl(const char* url)
{
  std::u16string wide;
  return url != nullptr && url[0] != '\0' && url[0] != '-' && Utf8ToUtf16String(url, wide) && wide.size() <= kMaxUrlUnits;
}
}

void SetOpenURLProgramForTests(const char* program)
{
  Program() = program != nullptr ? program : "xdg-open";
}

bool OpenURL(const char* url)
{
  if (!IsAcceptableUrl(url))
  {
    LogPrintf("OpenURL failed with error %i\n", kInvalidParameter);
    return false;
  }
  std::string program = Program();
  std::string argument = url;
  char* const arguments[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  const int result = posix_spawnp(&child, program.c_str(), nullptr, nullptr, arguments, environ);
  if (result != 0)
  {
    LogPrintf("OpenURL failed with error %i\n", result);
    return false;
  }
  // The handler may take a while (a browser starting); its exit is collected
  // off the main thread so that it leaves no zombie behind.
  std::thread([child] {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      LogPrintf("OpenURL failed with error %i\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }).detach();
  return true;
}

/*
 * Starts the managed runtime from the sample data folder at most once per process and keeps a
 * record of how that went. StartRuntimeOnce sends the log to a temporary file named after the
 * process, loads through LoadSampleRuntime, then reads the file and the error details into the
 * record. A global test environment cleans up and unloads a loaded runtime once the tests are
 * over.
 */
#include "Tests/Runtime/Mono/MonoTestRuntime.h"
#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"
#include "PlatformDependent/Win/ErrorDetails.h"
#include "Tests/Support/TestBuildDir.h"

std::string SampleDataFolder()
{
  // Absolute even when run by hand: the runtime's own probes carry the folder,
  // and a relative one would read as a plug-in name with a path.
  return TestBuildDir() + "/BrimoPlayer_Data";
}

bool LoadSampleRuntime(const char* logPath)
{
  const std::string data = SampleDataFolder();
  // The strings built here live until the full expression ends, so their pointers hold for the
  // duration of LoadMono and no longer.
  return LoadMono({(data + "/Managed").c_str(), (data + "/Mono").c_str()}, (data + "/Mono/etc").c_str(),
                  (data + "/Mono/" + kMonoRuntimeLibraryName).c_str(), logPath);
}

const StartedRuntime& StartRuntimeOnce()
{
  static StartedRuntime runtime = [] {
    StartedRuntime started;
    static const char* words[] = {"BrimoPlayer", "-batchmode"};
    SetCommandLineArguments(2, words);
    const std::string logPath = testing::TempDir() + "brimo_mono_" + std::to_string(getpid()) + ".txt";
    InitLogFilePath(logPath.c_str());
    RedirectStdOutToLogFile();
    ClearErrorDetails();
    started.loaded = LoadSampleRuntime(logPath.c_str());
    // Closed before the file is read back and unlinked.
    CloseLogFile();
    InitLogFilePath("");
    std::ifstream in(logPath);
    started.log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    unlink(logPath.c_str());
    started.errors = GetErrorDetails();
    return started;
  }();
  return runtime;
}

namespace
{
  class MonoShutdown : public testing::Environment
  {
  public:
    void TearDown() override
    {
      if (!IsMonoLoaded())
        return;
      CleanupMono();
      UnloadMono();
    }
  };
  // Registered during static initialisation, before the tests run; googletest takes ownership of
  // the environment.
  testing::Environment* const gMonoShutdown = testing::AddGlobalTestEnvironment(new MonoShutdown);
}

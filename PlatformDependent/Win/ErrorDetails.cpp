#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/CrashReporter.h"
#include "PlatformDependent/Win/CrashSignals.h"
#include "PlatformDependent/Win/StackTracer.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace
{
constinit Mutex gDetailsMutex;

LabeledString& Details()
{
  static LabeledString details;
  return details;
}
}

void AppendErrorDetails(const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  LabeledString text = VFormatString(format, ap, 2048);
  va_end(ap);
  const char* buffer = text.c_str();

  LogPrintf("%s\n", buffer);

  Mutex::AutoLock lock(gDetailsMutex);
  LabeledString& details = Details();
  if (!details.empty())
    details += "\r\n";
  details += buffer;
}

const char* GetErrorDetails()
{
  Mutex::AutoLock lock(gDetailsMutex);
  return Details().c_str();
}

void ClearErrorDetails()
{
  Mutex::AutoLock lock(gDetailsMutex);
  Details().clear();
}

void ShowFatalErrorAndExit(const char* message)
{
  // The dialog is gone once the process ends, so the sentence also goes to the
  // log, where runs without dialogs can read it, with everything before it
  // even when the player settings that choose the log were never read.
  KeepEarlyLogInLogFile();
  LogPrintf("%s\n", message);
  // Batch mode promises no dialogs either: nobody is there to close one.
  if (!GetSilentCrashes() && !IsBatchMode())
  {
    LabeledString text(message);
    LabeledString details;
    {
      Mutex::AutoLock lock(gDetailsMutex);
      details = Details();
    }
    if (!details.empty())
    {
      text += "\r\n\r\nDetails:\r\n";
      text += details;
    }
    MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR);
  }
  fflush(nullptr);
  _exit(1);
}

namespace
{
// The log: once the settings are read, standard output is the log file.
const int32_t kLogFd = STDOUT_FILENO;

// The trace writer of the crash handler: everything goes to the log, help
// errors with the system's text for the error code.
class CrashTraceWriter : public StackTracer
{
public:
  CrashTraceWriter() : StackTracer(kStackTracerAllOptions, nullptr, static_cast<int32_t>(getpid())) {}

protected:
  void Output(const char* text) override { WriteSignalSafe(kLogFd, text); }
  void ReportHelpError(const char* functionName, int32_t errorCode, uint64_t address) override
  {
    const char* description = strerrordesc_np(errorCode);
    SignalSafeText& line = Line();
    line.Append("  ERROR: ").Append(functionName).Append(", GetLastError: '").Append(description != nullptr ? description : "Unknown error");
    line.Append("' (Address: ").AppendHex(address, 16).Append(")\n");
    Output(line.CString());
  }
};

std::atomic<int32_t> gCrashNesting{0};

void WriteTrace(void* context)
{
  CrashTraceWriter tracer;
  tracer.LoadModules();
  WriteSignalSafe(kLogFd, "\n========== OUTPUTING STACK TRACE ==================\n\n");
  tracer.WalkFramePointers(static_cast<const ucontext_t*>(context));
  WriteSignalSafe(kLogFd, "\n========== END OF STACKTRACE ===========\n\n");
}

const char kCrashInHandler[] = "Crash in winutils::ProcessInternalCrash(PEXCEPTION_POINTERS pExInfo)\n";
}

void InstallInternalCrashHandler()
{
  PrepareStackTracer();
  SetCrashFilter(InternalCrashFilter);
}

int32_t InternalCrashFilter(const CrashContext& crash)
{
  return winutils::ProcessInternalCrash(crash, true);
}

int32_t winutils::ProcessInternalCrash(const CrashContext& crash, bool callReporter)
{
  int32_t expected = 0;
  if (!gCrashNesting.compare_exchange_strong(expected, 1))
  {
    if (expected == 1 && gCrashNesting.exchange(2) == 1)
      WriteSignalSafe(kLogFd, kCrashInHandler);
    return kCrashContinueSearch;
  }

  WriteSignalSafe(kLogFd, "Crash!!!\n");
  // The trace touches whatever the crash broke; a fault in it ends the trace
  // but not the report.
  if (!RunCrashGuarded(WriteTrace, const_cast<ucontext_t*>(crash.context)))
    WriteSignalSafe(kLogFd, kCrashInHandler);

  CrashReporter* reporter = GetInstalledCrashReporter();
  if (callReporter && reporter != nullptr && reporter->IsInstalled())
    return reporter->HandleException(crash);
  return kCrashContinueSearch;
}

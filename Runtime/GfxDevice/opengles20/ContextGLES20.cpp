#include "Runtime/GfxDevice/opengles20/ContextGLES20.h"

#include <climits>
#include <cstring>
#include <unistd.h>
#include "PlatformDependent/Win/CrashSignals.h"
#include "PlatformDependent/Win/StackTracer.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
EGLContextRecord gRecordGLES20;
// The filter that was active before ours: the crash goes on to it.
CrashFilter gPreviousCrashFilter = nullptr;
bool gCrashFilterInstalled = false;
// Standard output is the log; a crash report writes to it without locks.
const int kLogFd = STDOUT_FILENO;

// The player's stack walker, writing to the log, with the system's text for
// a failing lookup's error code.
class CrashStackWalker : public StackTracer
{
public:
  CrashStackWalker() : StackTracer(kStackTracerAllOptions, nullptr, static_cast<int32_t>(getpid())) {}

protected:
  void Output(const char* text) override { WriteSignalSafe(kLogFd, text); }
  void ReportHelpError(const char* functionName, int32_t errorCode, uint64_t address) override
  {
    const char* description = strerrordesc_np(errorCode);
    SignalSafeText& line = Line();
    line.Append("ERROR: ").Append(functionName).Append(", GetLastError: '");
    line.Append(description != nullptr ? description : "Unknown Error").Append("(Code: ").AppendDecimal(errorCode);
    line.Append(")' (Address: ").AppendHex(address, 16).Append(")\n");
    Output(line.CString());
  }
};

void WriteStack(void* context)
{
  CrashStackWalker walker;
  walker.ShowCallstack(static_cast<const ucontext_t*>(context), INT32_MAX);
}

void InstallCrashFilter()
{
  const CrashFilter previous = SetCrashFilter(&GLES20CrashFilter);
  // A second context must not make the filter its own successor.
  if (previous != &GLES20CrashFilter)
    gPreviousCrashFilter = previous;
  gCrashFilterInstalled = true;
}

// The filter belongs to the context: once it is gone, a crash goes straight
// to the filter that was there before. One installed after ours keeps its
// place (it hands on to ours, which still hands on).
void RemoveCrashFilter()
{
  if (!gCrashFilterInstalled)
    return;
  gCrashFilterInstalled = false;
  const CrashFilter current = SetCrashFilter(gPreviousCrashFilter);
  if (current != &GLES20CrashFilter)
  {
    SetCrashFilter(current);
    return;
  }
  gPreviousCrashFilter = nullptr;
}
}

bool InitContextGLES20()
{
  ScreenManager* screen = GetScreenManagerPtr();
  HWND window = screen != nullptr ? screen->GetWindow() : nullptr;
  if (window == nullptr)
  {
    LogMessage("gles20: Can't initialize because HWND not set up", 0, "Runtime/GfxDevice/opengles20/ContextGLES20", 38,
               kLogModeError);
    return false;
  }
  CreateContextGLES20(window);
  return true;
}

bool CreateContextGLES20(HWND window)
{
  DestroyContextGLES20();
  InstallCrashFilter();
  return CreateEGLContextRecord(gRecordGLES20, window, kEGLClientES2);
}

void DestroyContextGLES20()
{
  DestroyEGLContextRecord(gRecordGLES20);
  RemoveCrashFilter();
}

void ShutdownContextGLES20()
{
  DestroyContextGLES20();
}

bool PresentContextGLES20()
{
  return GLES_CALL(eglSwapBuffers)(gRecordGLES20.display, gRecordGLES20.surface);
}

const EGLContextRecord& GetContextRecordGLES20()
{
  return gRecordGLES20;
}

int32_t GLES20CrashFilter(const CrashContext& crash)
{
  WriteSignalSafe(kLogFd, "Crash!!!\n");
  WriteSignalSafe(kLogFd, "\n========== Outputing stack ==================\n\n");
  // A stack too broken to walk must not keep the crash from the next filter.
  RunCrashGuarded(&WriteStack, const_cast<ucontext_t*>(crash.context));
  WriteSignalSafe(kLogFd, "\n========== End of Outputing stack ===========\n\n");
  return gPreviousCrashFilter != nullptr ? gPreviousCrashFilter(crash) : kCrashExecuteHandler;
}

#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Platform/Win32/WinUser.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdarg>
#include <cstdio>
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
  // log, where runs without dialogs can read it.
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

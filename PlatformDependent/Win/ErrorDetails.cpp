#include "PlatformDependent/Win/ErrorDetails.h"
#include "PlatformDependent/Win/WinUtils.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/LogAssert.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace
{
Mutex& DetailsMutex()
{
  static Mutex mutex;
  return mutex;
}

std::string& Details()
{
  static std::string details;
  return details;
}
}

void AppendErrorDetails(const char* format, ...)
{
  char buffer[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buffer, sizeof(buffer), format, ap);
  va_end(ap);

  LogPrintf("%s\n", buffer);

  Mutex::AutoLock lock(DetailsMutex());
  std::string& details = Details();
  if (!details.empty())
    details += "\r\n";
  details += buffer;
}

const char* GetErrorDetails()
{
  Mutex::AutoLock lock(DetailsMutex());
  return Details().c_str();
}

void ClearErrorDetails()
{
  Mutex::AutoLock lock(DetailsMutex());
  Details().clear();
}

void ShowFatalErrorAndExit(const char* message)
{
  // The dialog is gone once the process ends, so the sentence also goes to the
  // log, where batch runs and -no-dialogs runs can read it.
  LogPrintf("%s\n", message);
  fflush(nullptr);
  _exit(1);
}

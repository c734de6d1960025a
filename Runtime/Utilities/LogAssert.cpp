// Interim logging to standard output; the full log (file, sinks, managed
// callback) replaces it.
#include "Runtime/Utilities/LogAssert.h"
#include <cstdio>

void LogMessage(const char* message, int32_t errorNum, const char* file, int32_t line, int32_t, int32_t, int32_t)
{
  if (errorNum != 0)
    fprintf(stdout, "%s \n(Error: %li Filename: %s Line: %li)\n\n", message, (long)errorNum, file, (long)line);
  else
    fprintf(stdout, "%s \n(Filename: %s Line: %li)\n\n", message, file, (long)line);
  fflush(stdout);
}

void LogPrintf(const char* format, ...)
{
  va_list ap;
  va_start(ap, format);
  vfprintf(stdout, format, ap);
  va_end(ap);
  fflush(stdout);
}

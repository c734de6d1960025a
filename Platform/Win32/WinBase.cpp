#include "Platform/Win32/WinBase.h"

#include <dlfcn.h>
#include <time.h>

HMODULE GetModuleHandleW(const WCHAR* moduleName)
{
  if (moduleName != nullptr)
  {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  // The main program's handle stays valid for the process's life.
  void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
  if (self != nullptr)
    dlclose(self);
  return static_cast<HMODULE>(self);
}

void Sleep(DWORD milliseconds)
{
  timespec rest{static_cast<time_t>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000000L)};
  while (nanosleep(&rest, &rest) != 0)
  {
  }
}

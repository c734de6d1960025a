#include "Platform/Win32/WinBase.h"

#include <cerrno>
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
  timespec rest{};
  rest.tv_sec = static_cast<time_t>(milliseconds / 1000);
  rest.tv_nsec = static_cast<decltype(rest.tv_nsec)>((milliseconds % 1000) * 1000000u);
  // A signal cuts the sleep short: sleep the rest. Any other failure ends it.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR)
  {
  }
}

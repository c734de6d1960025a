#include "Platform/Win32/Version.h"
#include "Platform/Win32/Registry.h"
#include "Platform/Win32/Win32Internal.h"

#include <sys/stat.h>

DWORD GetFileVersionInfoSizeW(const WCHAR* path, DWORD* handle)
{
  if (handle != nullptr)
    *handle = 0;
  struct stat info;
  if (path == nullptr || stat(win32::Utf16ToUtf8(path).c_str(), &info) != 0)
  {
    SetLastError(static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    return 0;
  }
  SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return 0;
}

#include "PlatformDependent/Win/FileVersionInfo.h"
#include "Platform/Win32/Version.h"
#include "Runtime/Utilities/UTF8.h"

#include <algorithm>
#include <cstring>
#include <string>

FileVersionInfo::FileVersionInfo(const char* path)
{
  std::u16string wide;
  if (path == nullptr || !Utf8ToUtf16String(path, wide) || wide.size() >= kMaxPathLength)
    return;
  std::copy(wide.begin(), wide.end(), m_Path);
  // The system answers 0 for a file without a version resource, which is
  // every file here: the record stays invalid, as it does on Windows for
  // such a file.
  DWORD handle = 0;
  GetFileVersionInfoSizeW(m_Path, &handle);
}

bool FileVersionInfo::CopyText(const char* text, char* buffer, size_t capacity) const
{
  if (!m_Valid || buffer == nullptr || capacity == 0)
    return false;
  const size_t length = std::min(strlen(text), capacity - 1);
  memcpy(buffer, text, length);
  buffer[length] = 0;
  return true;
}

/*
 * Creates a folder chain with user-only modes and checks that a folder is private, using only
 * stack buffers and system calls.
 */
#include "PlatformDependent/Win/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

bool CreateUserOnlyFolders(const char* path)
{
  char partial[4096];
  const size_t length = path != nullptr ? strlen(path) : 0;
  if (length == 0 || length >= sizeof(partial))
    return false;
  for (size_t i = 1; i <= length; ++i)
  {
    // For "/a/b" this makes "/a", then "/a/b"; starting at 1 skips the root slash.
    if (i != length && path[i] != '/')
      continue;
    memcpy(partial, path, i);
    partial[i] = '\0';
    if (mkdir(partial, 0700) != 0 && errno != EEXIST)
      return false;
  }
  struct stat info{};
  // EEXIST also comes back for a plain file, so the end result is checked to be a folder.
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsUserOnlyFolder(const char* path)
{
  struct stat info{};
  // Any group or other permission bit fails the test: 0700 passes, 0750 does not.
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

/*
 * Wraps Linux file descriptors in objects with explicit positions and sharing rules, and builds
 * path-based helpers for reading, writing, listing, deleting and flagging on top of them. Open
 * resolves the path, locks the whole file and sets the starting position; Read and WriteAt pass
 * their own offsets to the system and leave behind the position from which Write continues. Folder
 * work gathers the names, closes the listing and only then handles the entries, without descending
 * into links found there. Failures come back through return values.
 */
#include "Runtime/Utilities/File.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <thread>
#include <vector>
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
  const int32_t kOpenAttempts = 5;
  const int32_t kOpenRetryMilliseconds = 200;
  // Where the file flags are kept: Linux has no temporary or indexing
  // attributes, so they live in a user extended attribute.
  const char kFileFlagsAttribute[] = "user.brimo.fileflags";

  std::atomic<FileRetryWaitFunction> gRetryWait { nullptr };

  void RetryWait(int32_t milliseconds)
  {
    // Loaded once into a local, so a replacement made between the null test and the call has no
    // effect on this wait.
    FileRetryWaitFunction wait = gRetryWait.load();
    if (wait != nullptr)
      wait(milliseconds);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }

  LabeledString SystemErrorText(int error)
  {
    char buffer[256];
    // The GNU form: returns a pointer to the text, which may or may not be buffer.
    const char* text = strerror_r(error, buffer, sizeof(buffer));
    return LabeledString(text);
  }

  // Sharing is kept with whole-file locks owned by the open handle (open
  // file description locks): like flock, two handles of one process conflict,
  // but a probe can ask about them without taking one.
  struct flock WholeFile(short type)
  {
    // The zeroed fields matter: a length of 0 stretches the lock to the end of the file however
    // far it grows, and these lock commands require l_pid to be 0.
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
  }

  // False only when another handle holds a conflicting lock; a file system
  // that keeps no locks shares freely.
  bool TakeShareLock(int fd, short type)
  {
    struct flock lock = WholeFile(type);
    return fcntl(fd, F_OFD_SETLK, &lock) == 0 || (errno != EAGAIN && errno != EACCES);
  }

  // One attempt at opening with the system; -1 on failure.
  int32_t OpenHandle(const char* path, FilePermission permission, int64_t* position)
  {
    // Without close-on-exec, a program started by this process would inherit the descriptor and
    // keep the lock alive after Close here.
    int flags = O_CLOEXEC;
    switch (permission)
    {
      case kReadPermission: flags |= O_RDONLY; break;
      case kWritePermission: flags |= O_WRONLY | O_CREAT; break;
      case kReadWritePermission: flags |= O_RDWR | O_CREAT; break;
      // O_APPEND is left out because Linux pwrite would then ignore the offset WriteAt gives it.
      // Appending comes from starting at the file's size instead.
      case kAppendPermission: flags |= O_WRONLY | O_CREAT; break;
      default: return -1;
    }
    const int fd = open(path, flags, 0666);
    if (fd == -1)
      return -1;
    struct stat info;
    // Readers share with readers, writers with nobody. The lock is taken before
    // truncating, so a file held by another handle is never cut short.
    const short lock = permission == kReadPermission ? F_RDLCK : F_WRLCK;
    // The directory test is needed because a read-only open of a folder succeeds. Closing on
    // failure also drops the lock if it was already taken.
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode) || !TakeShareLock(fd, lock) ||
        (permission == kWritePermission && ftruncate(fd, 0) != 0))
    {
      close(fd);
      return -1;
    }
    *position = permission == kAppendPermission ? int64_t(info.st_size) : 0;
    return fd;
  }

  // True only when the path resolves and can be examined. With followLinks false, a link is
  // described itself, even one whose target is gone.
  bool StatPath(std::string_view path, struct stat* info, bool followLinks)
  {
    const LabeledString absolute = PathToAbsolutePath(path);
    return (followLinks ? stat(absolute.c_str(), info) : lstat(absolute.c_str(), info)) == 0;
  }

  bool EqualsNoCase(std::string_view a, std::string_view b)
  {
    if (a.size() != b.size())
      return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
      char x = a[i], y = b[i];
      if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
      if (x != y)
        return false;
    }
    return true;
  }

  // Skips hidden names, backups ending in "~", CVS folders and .tmp files; "Save.TMP" is skipped
  // too, since case is ignored.
  bool IsSkippedInListing(std::string_view name)
  {
    if (name.empty() || name[0] == '.' || name.back() == '~' || EqualsNoCase(name, "CVS"))
      return true;
    return name.size() >= 4 && EqualsNoCase(name.substr(name.size() - 4), ".tmp");
  }

  // The names in a folder, without "." and "..". False when the listing ended
  // with an error.
  bool ReadFolderNames(DIR* dir, std::vector<LabeledString>* names)
  {
    for (;;)
    {
      // readdir returns null both at the end and on an error, and sets errno only for the error,
      // so errno has to be cleared before each call.
      errno = 0;
      const dirent* entry = readdir(dir);
      if (entry == nullptr)
        return errno == 0;
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0)
        continue;
      names->emplace_back(entry->d_name);
    }
  }

  bool DeleteFolderAt(int parentFd, const char* name);

  // Deletes everything inside the folder open as folderFd. *listed is false
  // when the folder's listing failed, in which case nothing more is tried.
  bool DeleteFolderContents(int folderFd, bool* listed)
  {
    // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate keeps
    // folderFd usable for the removals below.
    const int listFd = dup(folderFd);
    DIR* dir = listFd == -1 ? nullptr : fdopendir(listFd);
    if (dir == nullptr)
    {
      if (listFd != -1)
        close(listFd);
      *listed = false;
      return false;
    }
    // Listed first and removed after, so removal never disturbs the listing.
    std::vector<LabeledString> names;
    *listed = ReadFolderNames(dir, &names);
    closedir(dir);
    if (!*listed)
      return false;

    bool ok = true;
    for (const LabeledString& name : names)
    {
      struct stat info;
      if (fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        ok = false;
      else if (S_ISDIR(info.st_mode))
        ok = DeleteFolderAt(folderFd, name.c_str()) && ok;
      else if (unlinkat(folderFd, name.c_str(), 0) != 0)
        ok = false;
    }
    return ok;
  }

  // Opens a folder without following a symbolic link in its last component.
  int OpenFolderNoFollow(int parentFd, const char* name)
  {
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1)
      return -1;
    // A read-only folder's entries cannot be removed: clear that first, as
    // clearing a read-only attribute does on Windows.
    struct stat info;
    // Removing entries needs both write and search permission, so mode 0555 becomes 0755. A failed
    // change is not reported here; it shows up when the removals fail.
    if (fstat(fd, &info) == 0 && (info.st_mode & S_IWUSR) == 0)
      fchmod(fd, (info.st_mode & 07777) | S_IWUSR | S_IXUSR);
    return fd;
  }

  // Recurses with DeleteFolderContents, working from the parent's descriptor rather than a full
  // path, so renaming a folder higher up doesn't redirect the deletion. The folder's removal is
  // tried even if an entry failed, but the result stays false.
  bool DeleteFolderAt(int parentFd, const char* name)
  {
    const int fd = OpenFolderNoFollow(parentFd, name);
    if (fd == -1)
    {
      // Replaced by a link or a file since it was looked at: remove that itself.
      if (errno == ELOOP || errno == ENOTDIR)
        return unlinkat(parentFd, name, 0) == 0;
      return false;
    }
    bool listed;
    const bool ok = DeleteFolderContents(fd, &listed);
    close(fd);
    if (!listed)
      return false;
    return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 && ok;
  }

  bool IsFileInUse(const char* path)
  {
    // A file that can't be opened for both reading and writing counts as in use.
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd == -1)
      return true;
    // Asked, not taken: a reader opening the file meanwhile is never refused
    // because of the probe.
    struct flock lock = WholeFile(F_WRLCK);
    // The kernel sets l_type to F_UNLCK when a write lock would be granted, and otherwise
    // describes the conflicting lock. If the query itself fails, the file counts as not in use.
    const bool inUse = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    close(fd);
    return inUse;
  }
}

// The result of Close is lost here, so a caller that must know whether closing succeeded calls
// Close itself, as WriteBytesToFile does.
File::~File()
{
  if (IsOpen())
    Close();
}

bool File::Open(std::string_view path, FilePermission permission, int32_t options)
{
  if (IsOpen())
    Close();
  m_Path.assign(path.data(), path.size());
  const LabeledString absolute = PathToAbsolutePath(path);
  // With the retry option, five attempts have four waits of 200 ms between them, so a lasting
  // failure of any kind, a missing file included, takes about 800 ms to report.
  const int32_t attempts = (options & kFileOpenRetry) ? kOpenAttempts : 1;
  for (int32_t attempt = 0; attempt < attempts; ++attempt)
  {
    if (attempt > 0)
      RetryWait(kOpenRetryMilliseconds);
    m_Handle = OpenHandle(absolute.c_str(), permission, &m_Position);
    if (m_Handle != -1)
      return true;
  }
  return false;
}

bool File::Close()
{
  bool ok = true;
  if (m_Handle != -1 && close(m_Handle) != 0)
  {
    LabeledString message("Closing file ");
    message += m_Path;
    ErrorString(message.c_str());
    ok = false;
  }
  // Forgotten even after an error: Linux releases the descriptor anyway, and closing the number
  // again could hit a file opened since.
  m_Handle = -1;
  m_Path.clear();
  return ok;
}

// All or nothing: returns size, or 0 if fewer bytes arrive. Reading 10 bytes at offset 95 of a
// 100-byte file gets 5, then 0, and so returns 0, although those 5 bytes are already in the
// buffer.
int64_t File::Read(int64_t position, void* buffer, int64_t size)
{
  if (!IsOpen())
  {
    ErrorString("Reading failed because the file was not opened");
    return 0;
  }
  int64_t done = 0;
  if (position >= 0 && size >= 0)
  {
    while (done < size)
    {
      const ssize_t n = pread(m_Handle, static_cast<uint8_t*>(buffer) + done, size_t(size - done), off_t(position + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += n;
    }
  }
  if (position < 0 || size < 0 || done != size)
  {
    // An invalid position makes a later Write fail until a successful Read or WriteAt, or a new
    // Open, sets it again.
    m_Position = -1;
    return 0;
  }
  m_Position = position + size;
  return size;
}

// Loops because pwrite may accept only part of the data or be interrupted by a signal. On failure,
// the bytes already accepted stay in the file.
bool File::WriteAt(int64_t position, const void* buffer, int64_t size)
{
  if (!IsOpen())
  {
    ErrorString("Writing failed because the file was not opened");
    return false;
  }
  int64_t done = 0;
  if (position >= 0 && size >= 0)
  {
    while (done < size)
    {
      const ssize_t n = pwrite(m_Handle, static_cast<const uint8_t*>(buffer) + done, size_t(size - done), off_t(position + done));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        break;
      done += n;
    }
  }
  if (position < 0 || size < 0 || done != size)
  {
    m_Position = -1;
    return false;
  }
  m_Position = position + size;
  return true;
}

bool File::Write(const void* buffer, int64_t size)
{
  if (!IsOpen())
  {
    ErrorString("Writing failed because the file was not opened");
    return false;
  }
  // Continues where the last successful Read, WriteAt or Open left off. After a failed transfer
  // the position is -1, which WriteAt refuses.
  return WriteAt(m_Position, buffer, size);
}

int64_t File::GetLength() const
{
  struct stat info;
  if (!IsOpen() || fstat(m_Handle, &info) != 0)
    return -1;
  return int64_t(info.st_size);
}

void SetFileRetryWaitFunction(FileRetryWaitFunction wait)
{
  gRetryWait.store(wait);
}

// Anything that exists and is not a folder counts, devices and pipes included. Links are followed,
// so a link with a missing target gives false.
bool IsFileCreated(std::string_view path)
{
  struct stat info;
  return StatPath(path, &info, true) && !S_ISDIR(info.st_mode);
}

bool IsDirectoryCreated(std::string_view path)
{
  struct stat info;
  return StatPath(path, &info, true) && S_ISDIR(info.st_mode);
}

// Takes no share lock, so it also measures a file that a File object holds for writing. The result
// 0 can mean an empty file, a folder or one that couldn't be opened.
int64_t GetFileLength(std::string_view path)
{
  const LabeledString absolute = PathToAbsolutePath(path);
  const int fd = open(absolute.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd == -1)
    return 0;
  struct stat info;
  const bool ok = fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode);
  close(fd);
  return ok ? int64_t(info.st_size) : 0;
}

bool ReadStringFromFile(LabeledString* output, std::string_view path)
{
  output->clear();
  File file;
  if (!file.Open(path, kReadPermission))
    return false;
  // Sized from the handle that is read: a second open of the path could find
  // another file by then.
  const int64_t length = file.GetLength();
  if (length < 0 || length > kMaxWholeFileReadSize)
    return false;
  output->resize(size_t(length));
  // A file that shrank after it was measured gives a short read; the output is then emptied rather
  // than left partly filled.
  if (length != 0 && file.Read(0, output->data(), length) != length)
  {
    output->clear();
    return false;
  }
  return true;
}

bool ReadFromFile(std::string_view path, void* buffer, int64_t offset, int64_t count)
{
  if (offset < 0 || count < 0)
    return false;
  File file;
  if (!file.Open(path, kReadPermission))
    return false;
  const int64_t length = file.GetLength();
  // Subtracting avoids the overflow that offset + count could cause. With length 100 and offset
  // 90, a count of 20 exceeds the remaining 10 and is refused. A failed GetLength gives -1, which
  // the first test catches.
  if (offset > length || count > length - offset)
    return false;
  return count == 0 || file.Read(offset, buffer, count) == count;
}

bool WriteBytesToFile(const void* data, int64_t size, std::string_view path)
{
  File file;
  if (!file.Open(path, kWritePermission))
    return false;
  const bool written = file.Write(data, size);
  // Close comes first so that it runs even after a failed write, and its own error makes the
  // result false. Opening has already emptied the file, so a failure doesn't bring the old
  // contents back.
  return file.Close() && written;
}

bool CreateDirectorySafe(std::string_view path)
{
  if (IsFileCreated(path))
    return false;
  if (IsDirectoryCreated(path))
    return true;
  const LabeledString absolute = PathToAbsolutePath(path);
  if (mkdir(absolute.c_str(), 0777) != 0)
  {
    LogPrintf("CreateDirectory '%s' failed: %s\n", absolute.c_str(), SystemErrorText(errno).c_str());
    return false;
  }
  return true;
}

// Climbs to the nearest existing parent and creates folders on the way back. For "a/b/c" with only
// "a" present, the inner call creates "a/b" and the outer one then creates "a/b/c".
bool CreateDirectoryRecursive(std::string_view path)
{
  const LabeledString parent = DeleteLastPathNameComponent(path);
  if (IsDirectoryCreated(parent))
  {
    if (IsDirectoryCreated(path))
      return true;
    if (IsFileCreated(path))
      return false;
    return CreateDirectorySafe(path);
  }
  if (path.find('/') == std::string_view::npos)
    return false;
  return CreateDirectoryRecursive(parent) && CreateDirectorySafe(path);
}

bool DeleteFileOrDirectory(std::string_view path)
{
  struct stat info;
  // Links are not followed, so a link to a folder is unlinked itself and the folder's contents
  // stay.
  if (!StatPath(path, &info, false))
    return false;
  if (S_ISDIR(info.st_mode))
    return DeleteDirectoryRecursive(path);
  return unlink(PathToAbsolutePath(path).c_str()) == 0;
}

bool DeleteDirectoryRecursive(std::string_view path)
{
  const LabeledString absolute = PathToAbsolutePath(path);
  // Fails when the path itself is a link, so the tree behind it is left alone.
  const int fd = OpenFolderNoFollow(AT_FDCWD, absolute.c_str());
  if (fd == -1)
    return false;
  bool listed;
  const bool ok = DeleteFolderContents(fd, &listed);
  close(fd);
  if (!listed)
    return false;
  return rmdir(absolute.c_str()) == 0 && ok;
}

bool ListDirectory(std::string_view folder, PathNameSet* paths, bool recursive)
{
  const LabeledString absolute = PathToAbsolutePath(folder);
  DIR* dir = opendir(absolute.c_str());
  if (dir == nullptr)
    return false;
  std::vector<LabeledString> names;
  // If the listing breaks off, the names read so far are still added and the result is false.
  bool ok = ReadFolderNames(dir, &names);
  closedir(dir);
  for (const LabeledString& name : names)
  {
    // A skipped folder is not descended into either, so nothing beneath it is listed.
    if (IsSkippedInListing(name))
      continue;
    LabeledString full = AppendPathName(absolute, name);
    struct stat info;
    // Links are listed but never descended into: a link loop cannot trap the walk.
    const bool isFolder = lstat(full.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    paths->insert(full);
    if (isFolder && recursive)
      ok = ListDirectory(full, paths, true) && ok;
  }
  return ok;
}

// Adds up file lengths, not disk blocks, and applies no name filter, so hidden and .tmp files
// count. Links add nothing, and a folder that can't be opened counts as 0.
int64_t GetDirectorySize(std::string_view folder)
{
  const LabeledString absolute = PathToAbsolutePath(folder);
  DIR* dir = opendir(absolute.c_str());
  if (dir == nullptr)
    return 0;
  std::vector<LabeledString> names;
  ReadFolderNames(dir, &names);
  closedir(dir);
  int64_t size = 0;
  for (const LabeledString& name : names)
  {
    const LabeledString full = AppendPathName(absolute, name);
    struct stat info;
    if (lstat(full.c_str(), &info) != 0)
      continue;
    if (S_ISDIR(info.st_mode))
      size += GetDirectorySize(full);
    else if (S_ISREG(info.st_mode))
      size += int64_t(info.st_size);
  }
  return size;
}

bool GetFolderContentsAtPath(std::string_view folder, PathNameSet* paths)
{
  return ListDirectory(folder, paths, false);
}

// A folder is in use as soon as one file anywhere below it is. Missing paths, links and folders
// that can't be opened count as not in use.
bool IsFileOrDirectoryInUse(std::string_view path)
{
  const LabeledString absolute = PathToAbsolutePath(path);
  struct stat info;
  if (lstat(absolute.c_str(), &info) != 0)
    return false;
  if (S_ISLNK(info.st_mode))
    return false;
  if (!S_ISDIR(info.st_mode))
    return IsFileInUse(absolute.c_str());
  DIR* dir = opendir(absolute.c_str());
  if (dir == nullptr)
    return false;
  std::vector<LabeledString> names;
  ReadFolderNames(dir, &names);
  closedir(dir);
  for (const LabeledString& name : names)
    if (IsFileOrDirectoryInUse(AppendPathName(absolute, name)))
      return true;
  return false;
}

bool SetFileFlags(std::string_view path, uint32_t mask, uint32_t values)
{
  struct stat info;
  if (!StatPath(path, &info, true))
    return false;
  // Dropping the bit from the mask leaves a folder's stored value for it unchanged, while the
  // other flags are still applied.
  if (S_ISDIR(info.st_mode))
    mask &= ~uint32_t(kFileFlagTemporary);
  // Only bits in mask change: stored 0101 with mask 0110 and values 0010 gives 0001 | 0010 = 0011.
  const uint32_t flags = (GetFileFlags(path) & ~mask) | (values & mask);
  // Stored lowest byte first, whatever the processor's byte order; GetFileFlags reassembles it the
  // same way.
  const uint8_t stored[4] = { uint8_t(flags), uint8_t(flags >> 8), uint8_t(flags >> 16), uint8_t(flags >> 24) };
  return setxattr(PathToAbsolutePath(path).c_str(), kFileFlagsAttribute, stored, sizeof(stored), 0) == 0;
}

uint32_t GetFileFlags(std::string_view path)
{
  uint8_t stored[4];
  // A missing attribute, a value of another length or a file system without such attributes all
  // read as no flags set.
  if (getxattr(PathToAbsolutePath(path).c_str(), kFileFlagsAttribute, stored, sizeof(stored)) != ssize_t(sizeof(stored)))
    return 0;
  return uint32_t(stored[0]) | uint32_t(stored[1]) << 8 | uint32_t(stored[2]) << 16 | uint32_t(stored[3]) << 24;
}

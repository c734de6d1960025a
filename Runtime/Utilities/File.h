#pragma once
// Files and folders. Paths are engine paths (UTF-8, "/"); relative ones are
// made absolute against the engine's current folder before they reach the
// system. Failures come back as false or 0; nothing here throws.
//
// Sharing: a file opened for reading shares with other readers; a file opened
// for writing shares with nobody. On Linux the sharing is kept with advisory
// whole-file locks owned by each open handle (open file description locks),
// so two engine handles conflict exactly where they would on Windows, and a
// locked file can be waited for with the retry option.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

enum FilePermission : int32_t
{
  kReadPermission = 0,       // read; others may read and write; the file must exist
  kWritePermission = 1,      // write; exclusive; truncates or creates
  kReadWritePermission = 2,  // read and write; exclusive; opens or creates
  kAppendPermission = 3      // write; exclusive; opens or creates, positioned at the end
};

enum FileOpenOptions : int32_t
{
  kFileOpenNone = 0,
  // A file that cannot be opened is tried again every 0.2 s, up to 5 attempts in all.
  kFileOpenRetry = 2
};

class File
{
public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  bool Open(std::string_view path, FilePermission permission, int32_t options = kFileOpenNone);
  bool Close();
  bool IsOpen() const { return m_Handle != -1; }

  // Reads exactly size bytes at position. Returns the bytes read: size on
  // success, 0 on any failure (the position then becomes -1).
  int64_t Read(int64_t position, void* buffer, int64_t size);
  // Writes all size bytes at position; false (and position -1) on failure.
  bool WriteAt(int64_t position, const void* buffer, int64_t size);
  // Writes at the current position and advances.
  bool Write(const void* buffer, int64_t size);

  int64_t GetPosition() const { return m_Position; }
  const LabeledString& GetPath() const { return m_Path; }
  // Size in bytes of the open file, from its handle; -1 when not open.
  int64_t GetLength() const;

private:
  int64_t m_Position = 0;  // -1 after a failed read or write
  LabeledString m_Path;
  int32_t m_Handle = -1;
};

// How File::Open waits between attempts; tests replace it so that no test
// waits on the wall clock. Null restores the real sleep.
typedef void (*FileRetryWaitFunction)(int32_t milliseconds);
void SetFileRetryWaitFunction(FileRetryWaitFunction wait);

// Exists and is not a folder / exists and is a folder.
bool IsFileCreated(std::string_view path);
bool IsDirectoryCreated(std::string_view path);
// Size in bytes; 0 when it is not a readable file.
int64_t GetFileLength(std::string_view path);

// The largest file read whole: far above any file the engine reads so (an
// assembly, a log), and low enough that a huge or hostile file is refused
// rather than exhausting memory.
inline constexpr int64_t kMaxWholeFileReadSize = int64_t(1) << 30;

// The whole file; false and an emptied string on any failure, including a
// file larger than kMaxWholeFileReadSize.
bool ReadStringFromFile(LabeledString* output, std::string_view path);
// Exactly count bytes from offset of the file into buffer; false when the file
// is shorter than offset + count or cannot be read.
bool ReadFromFile(std::string_view path, void* buffer, int64_t offset, int64_t count);
// Creates or truncates the file and writes the bytes; true when all were written.
bool WriteBytesToFile(const void* data, int64_t size, std::string_view path);

// False when a file of that name exists; true when the folder exists or was made.
bool CreateDirectorySafe(std::string_view path);
// Makes the missing parent folders first.
bool CreateDirectoryRecursive(std::string_view path);
// A folder goes with everything below it; a symbolic link is removed itself,
// never what it points to.
bool DeleteFileOrDirectory(std::string_view path);
// Deletes everything below the folder, then the folder. Symbolic links are
// never followed: a link inside the folder is removed as a link. An entry that
// cannot be removed makes the result false but the walk goes on.
bool DeleteDirectoryRecursive(std::string_view path);

typedef std::set<LabeledString> PathNameSet;
// Adds the full path of every entry of folder, skipping names that start with
// ".", "CVS" (any case), names ending with "~" or ".tmp" (any case). Folders
// are added and, when recursive, listed too. Symbolic links to folders are
// added but not descended into.
bool ListDirectory(std::string_view folder, PathNameSet* paths, bool recursive);
bool GetFolderContentsAtPath(std::string_view folder, PathNameSet* paths);
// The bytes of every file below folder, whatever its name (ListDirectory
// skips some). Links are not followed; 0 for a folder that cannot be listed.
int64_t GetDirectorySize(std::string_view folder);

// A file is in use when it cannot be opened for reading and writing without
// sharing (an engine handle holds it); a folder when anything below it is.
// The probe takes no lock, so it never makes another handle's open fail.
bool IsFileOrDirectoryInUse(std::string_view path);

// File flags kept beside the file: 1 temporary (ignored for folders), 2 not
// content-indexed. The flags in mask are cleared, then those in values set.
// False when the path does not exist or the file system cannot keep them.
enum FileFlags : uint32_t
{
  kFileFlagTemporary = 1,
  kFileFlagDontIndex = 2
};
bool SetFileFlags(std::string_view path, uint32_t mask, uint32_t values);
uint32_t GetFileFlags(std::string_view path);

/*
 * Writes the body of a downloaded container into the cache, one disk file per directory entry. The
 * first piece of data fills the owner's file list through AddFile, WritePiece copies each later
 * stretch into the files it overlaps, and Finish checks the result and moves the temporary folder
 * to its entry name. The owning stream's error text is shared by all steps and doubles as the
 * failure flag: once it is set, no entry is made. A non-empty m_TempFolder means that the writer
 * still owns a folder it has to delete.
 */
#include "PlatformDependent/CommonWebPlugin/CacheWriters.h"
#include <algorithm>
#include <string_view>
#include <unordered_set>
#include "Runtime/Misc/CachingManager.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
// Keeps the first error, which is the cause; later ones are mostly its consequences.
void SetErrorOnce(LabeledString* error, const char* text)
{
  if (error->empty())
    *error = MakeLabeledString(text, kMemFile);
}

constexpr size_t kNoFile = SIZE_MAX;
}

// --- CacheWriter -------------------------------------------------------------------

CacheWriter::CacheWriter(std::string_view url, int32_t version, LabeledString* error)
  : m_Url(MakeLabeledString(url, kMemFile)), m_Version(version), m_CurrentIndex(kNoFile), m_BytesWritten(0),
    m_DirectoryDone(false)
{
  m_Root = GetCacheRoot();
  m_TempFolder = GetCachingManager().GetTempFolder();
  if (m_TempFolder.empty() || !IsPathBelowFolder(m_Root, m_TempFolder))
  {
    // Emptying the path stops the destructor from deleting a folder that does not lie below the
    // cache root.
    m_TempFolder.clear();
    SetErrorOnce(error, kCacheWriteFileError);
    return;
  }
  SetFileFlags(m_TempFolder, kFileFlagTemporary | kFileFlagDontIndex, kFileFlagTemporary | kFileFlagDontIndex);
  // Held open until Finish: the start-up clean-up keeps a folder whose __lock is in use.
  if (!m_LockFile.Open(AppendPathName(m_TempFolder, kCacheLockFileName), kWritePermission))
    SetErrorOnce(error, kCacheWriteFileError);
}

CacheWriter::~CacheWriter()
{
  DeleteTempFolder();
}

void CacheWriter::DeleteTempFolder()
{
  if (m_TempFolder.empty())
    return;
  // Both files are closed first, since Windows does not delete a file that is held open without
  // delete sharing. After a successful Finish the path is empty and nothing is deleted.
  m_Current.Close();
  m_LockFile.Close();
  m_CurrentIndex = kNoFile;
  DeleteDirectoryRecursive(m_TempFolder);
  m_TempFolder.clear();
}

bool CacheWriter::ParseDirectory(WebStreamDirectoryOwner& owner, const FileStream::FileList& files,
                                 const uint8_t* bytes, size_t count, LabeledString* error)
{
  // Set even when parsing fails, so the directory is tried once only, and it has to lie whole
  // within this first piece. The parser adds to the owner's list, which is the same list as files,
  // so files is read only after it returns.
  m_DirectoryDone = true;
  if (!ParseWebStreamDirectory(owner, bytes, count))
  {
    SetErrorOnce(error, kWebStreamDirectoryError);
    return false;
  }
  // Two entries of one name would write one cache file twice and leave an
  // entry that fails to load, downloaded again on every request.
  std::unordered_set<std::string_view> names;
  for (const FileStream::File& file : files)
  {
    if (!IsValidCacheFileName(file.name) || !names.insert(std::string_view(file.name)).second)
    {
      SetErrorOnce(error, kCacheWriteFileError);
      return false;
    }
  }
  // Sized only on success: WritePiece and Finish compare these sizes with the file list to see
  // that the directory was accepted.
  m_Written.assign(files.size(), 0);
  m_DoneInPiece.assign(files.size(), 0);
  return true;
}

bool CacheWriter::MakeSpace(uint64_t total, LabeledString* error)
{
  Cache& cache = GetCachingManager().GetCurrentCache();
  // The sign is tested before the cast, as -1 would turn into a huge unsigned number and pass for
  // plenty of room. With 500 bytes free, a total of 400 evicts nothing, while 900 asks the cache
  // to make room for all 900.
  if (cache.GetSpaceFree() < 0 || uint64_t(cache.GetSpaceFree()) < total)
  {
    if (total > uint64_t(INT64_MAX) || !cache.MakeSpace(int64_t(total)))
    {
      SetErrorOnce(error, kCacheNoSpaceError);
      return false;
    }
  }
  return true;
}

// The index is set only once the file is open, so after a failure m_CurrentIndex still says that
// none is.
bool CacheWriter::OpenFile(const FileStream::File& file, size_t index)
{
  const LabeledString path = AppendPathName(m_TempFolder, file.name);
  if (m_TempFolder.empty() || !IsPathBelowFolder(m_TempFolder, path) || !m_Current.Open(path, kWritePermission))
    return false;
  m_CurrentIndex = index;
  return true;
}

void CacheWriter::WritePiece(const FileStream::FileList& files, const uint8_t* bytes, size_t count,
                             uint64_t position, LabeledString* error)
{
  if (!error->empty() || count == 0 || m_Written.size() != files.size())
    return;
  std::fill(m_DoneInPiece.begin(), m_DoneInPiece.end(), 0);
  // Files are written one at a time; one that meets another still open waits
  // for the next pass. A pass that writes nothing ends the piece (overlapping
  // entries could otherwise wait on each other for ever).
  for (bool again = true; again;)
  {
    again = false;
    bool wrote = false;
    for (size_t i = 0; i < files.size(); ++i)
    {
      const FileStream::File& file = files[i];
      if (m_DoneInPiece[i])
        continue;
      // start and end are the file's bounds within this piece. For a piece at 1000 with 500 bytes,
      // a file from 900 to 1200 gives 0 and 200: 200 bytes go to file position 100, which
      // completes it. A file from 1300 to 2000 gives 300 and 1000, of which 200 bytes are written,
      // and it stays open for the next piece.
      const uint64_t start = file.offset > position ? file.offset - position : 0;
      const uint64_t end = file.end > position ? file.end - position : 0;
      if (start >= count || end == 0 || end <= start)
        continue;
      if (m_CurrentIndex != i)
      {
        if (m_CurrentIndex != kNoFile)
        {
          // Happens when the directory lists a file ahead of the one still open. This pass writes
          // the open file's tail and closes it, and the next pass writes the waiting file.
          again = true;
          continue;
        }
        if (!OpenFile(file, i))
        {
          SetErrorOnce(error, kCacheWriteFileError);
          m_DoneInPiece[i] = 1;
          continue;
        }
      }
      const uint64_t length = std::min<uint64_t>(count - start, end - start);
      const uint64_t filePosition = position + start - file.offset;
      if (!m_Current.WriteAt(int64_t(filePosition), bytes + start, int64_t(length)))
      {
        SetErrorOnce(error, kCacheWriteFileError);
        m_Current.Close();
        m_CurrentIndex = kNoFile;
        return;
      }
      // Keeps a repeated pass from writing, and counting, the same stretch twice.
      m_DoneInPiece[i] = 1;
      m_Written[i] += length;
      m_BytesWritten += int64_t(length);
      wrote = true;
      if (filePosition + length == file.end - file.offset)
      {
        m_Current.Close();
        m_CurrentIndex = kNoFile;
      }
    }
    again = again && wrote;
  }
}

void CacheWriter::Finish(const FileStream::FileList& files, LabeledString* error)
{
  // A failed stream has its error set before this call, so it stops here, and the folder is left
  // for the destructor. A second call after success stops at the empty path.
  if (!error->empty() || m_TempFolder.empty())
    return;
  // Every file must have been closed after its last byte; one cut short is not cached.
  bool complete = m_DirectoryDone && m_CurrentIndex == kNoFile && m_Written.size() == files.size();
  for (size_t i = 0; complete && i < files.size(); ++i)
    complete = m_Written[i] == files[i].end - files[i].offset;
  if (!complete)
  {
    SetErrorOnce(error, kCacheWriteFileError);
    return;
  }
  Cache& cache = GetCachingManager().GetCurrentCache();
  cache.GetFolder("", true);
  std::vector<LabeledString> names;
  names.reserve(files.size());
  for (const FileStream::File& file : files)
    names.push_back(file.name);
  // The size of the info file counts towards the entry; 0 means that it could not be written.
  const size_t infoSize = WriteEntryInfo(m_TempFolder, names, GetCacheTime());
  if (infoSize == 0)
  {
    SetErrorOnce(error, kCacheWriteHeaderError);
    return;
  }
  m_BytesWritten += int64_t(infoSize);
  const LabeledString entry = cache.GetFolder(Cache::GetEntryName(m_Url, m_Version), false);
  if (entry.empty() || !IsPathBelowFolder(m_Root, entry))
  {
    SetErrorOnce(error, kCacheMoveError);
    return;
  }
  // A bundle loaded from the old entry still reads its files.
  if (IsDirectoryCreated(entry) && IsFileOrDirectoryInUse(entry))
  {
    SetErrorOnce(error, kCacheRemoveEntryError);
    return;
  }
  // The lock is given up only now, just before the move: the file must not travel into the entry,
  // and an open file can block a folder move on Windows.
  m_LockFile.Close();
  DeleteFileOrDirectory(AppendPathName(m_TempFolder, kCacheLockFileName));
  if (!MoveCacheFolderIntoPlace(m_TempFolder, entry))
  {
    SetErrorOnce(error, kCacheMoveError);
    return;
  }
  // From here the folder belongs to the cache, and the destructor must not delete it.
  m_TempFolder.clear();
  SetFileFlags(entry, kFileFlagTemporary, 0);
  LogPrintf("%s cached to %s\n", m_Url.c_str(), entry.c_str());
  cache.AddEntry(entry, m_BytesWritten);
}

// --- CompressedFileStreamCache ---------------------------------------------------------

void CompressedFileStreamCache::AddFile(std::string_view name, uint64_t offset, uint64_t end)
{
  // The block pointer is null because the file's bytes go to disk and are not kept in memory.
  m_Files.push_back(FileStream::File{MakeLabeledString(name, kMemFile), offset, end, nullptr});
}

void CompressedFileStreamCache::WriteDecompressed(const uint8_t* bytes, size_t count)
{
  const uint64_t position = GetProcessedSize();
  if (HasError() || position >= GetTotalSize())
    return;
  // Output past the announced total is cut off: at position 900 of 1000, a block of 300 bytes is
  // written as 100.
  count = size_t(std::min<uint64_t>(count, GetTotalSize() - position));
  if (!m_Writer.IsDirectoryDone())
  {
    if (!m_Writer.MakeSpace(GetTotalSize(), &m_Error) || !m_Writer.ParseDirectory(*this, m_Files, bytes, count, &m_Error))
      return;
  }
  m_Writer.WritePiece(m_Files, bytes, count, position, &m_Error);
}

void CompressedFileStreamCache::Finish()
{
  // The base class goes first, so that an error it sets keeps the writer from making an entry.
  CompressedFileStream::Finish();
  m_Writer.Finish(m_Files, &m_Error);
}

// --- UncompressedFileStreamCache -------------------------------------------------------

void UncompressedFileStreamCache::AddFile(std::string_view name, uint64_t offset, uint64_t end)
{
  m_Files.push_back(FileStream::File{MakeLabeledString(name, kMemFile), offset, end, nullptr});
}

void UncompressedFileStreamCache::Process(const uint8_t* bytes, size_t count)
{
  if (HasError())
    return;
  uint64_t produced = GetProcessedSize();
  // Data that runs past the total is counted once and later calls are dropped: the sizes already
  // differ, and the worker fails the stream for its length.
  if (produced > GetTotalSize())
    return;
  while (count > 0 && !HasError())
  {
    const size_t piece = std::min(count, kCacheWriterPieceSize);
    if (!m_Writer.IsDirectoryDone())
    {
      if (!m_Writer.ParseDirectory(*this, m_Files, bytes, piece, &m_Error) || !m_Writer.MakeSpace(GetTotalSize(), &m_Error))
        return;
    }
    m_Writer.WritePiece(m_Files, bytes, piece, produced, &m_Error);
    produced += piece;
    // Published after the piece was handed to the writer, so progress does not run ahead of the
    // files.
    m_Produced.store(produced, std::memory_order_release);
    bytes += piece;
    count -= piece;
  }
}

void UncompressedFileStreamCache::Finish()
{
  m_Writer.Finish(m_Files, &m_Error);
}

#pragma once
// The cache writers: the file streams of a download that is to be cached
// (kinds 1 and 3). Instead of keeping the body in memory they write each file
// of the container's directory as a file of its own into root/"Temp"/GUID of
// the download cache; when the download is over they write the entry's
// __info, move the folder into place under the entry name and account its
// size. While the folder is being written its __lock stays open for writing,
// so the start-up clean-up leaves it alone.
//
// Threads: everything runs on the web stream's worker; the cache's lock is
// taken only inside Cache::MakeSpace and Cache::AddEntry.
//
// What it does with outside data: the directory's names become paths, so a
// name the cache refuses (IsValidCacheFileName) or a name listed twice fails
// the writer with "Couldn't write to cache file!" before anything is written, and every
// joined path is checked to lie below the cache root. A file whose bytes do
// not all arrive (a directory entry beyond the data) fails it the same way at
// Finish instead of being cached short. A failed writer leaves no entry: its
// folder is deleted when it is destroyed.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/FileStream.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LabeledString.h"

inline constexpr size_t kCacheWriterPieceSize = 262144;
inline constexpr const char* kCacheNoSpaceError = "Not enough space in cache to write file.";
inline constexpr const char* kCacheWriteFileError = "Couldn't write to cache file!";
inline constexpr const char* kCacheWriteHeaderError = "Couldn't write cache header file.";
inline constexpr const char* kCacheRemoveEntryError = "Couldn't remove existing cached file.";
inline constexpr const char* kCacheMoveError = "Couldn't move cache data into place.";

// What both writers share. Errors go into the owning file stream's text.
class CacheWriter
{
public:
  // Makes and locks the temporary folder; on failure *error is set.
  CacheWriter(std::string_view url, int32_t version, LabeledString* error);
  ~CacheWriter();
  CacheWriter(const CacheWriter&) = delete;
  CacheWriter& operator=(const CacheWriter&) = delete;

  bool IsDirectoryDone() const { return m_DirectoryDone; }
  // Reads the directory from the first piece into owner (whose list is
  // files) and checks its names; false with *error set otherwise.
  bool ParseDirectory(WebStreamDirectoryOwner& owner, const FileStream::FileList& files, const uint8_t* bytes,
                      size_t count, LabeledString* error);
  // Room for total bytes in the current cache, evicting when needed.
  bool MakeSpace(uint64_t total, LabeledString* error);
  // Writes the parts of the files that lie in the piece starting at data
  // position position.
  void WritePiece(const FileStream::FileList& files, const uint8_t* bytes, size_t count, uint64_t position,
                  LabeledString* error);
  // Writes __info and moves the folder into place. Once only.
  void Finish(const FileStream::FileList& files, LabeledString* error);

  const LabeledString& GetTempFolder() const { return m_TempFolder; }
  int64_t GetBytesWritten() const { return m_BytesWritten; }

private:
  bool OpenFile(const FileStream::File& file, size_t index);
  void DeleteTempFolder();

  LabeledString m_Url;
  int32_t m_Version;
  LabeledString m_TempFolder;  // empty once moved into place or deleted
  LabeledString m_Root;
  ::File m_LockFile;
  ::File m_Current;
  size_t m_CurrentIndex;  // SIZE_MAX when no file is open
  std::vector<uint64_t> m_Written;  // bytes written of each directory entry
  std::vector<uint8_t> m_DoneInPiece;
  int64_t m_BytesWritten;
  bool m_DirectoryDone;
};

// Kind 1: behind the LZMA decoder.
class CompressedFileStreamCache : public CompressedFileStream
{
public:
  CompressedFileStreamCache(std::string_view url, int32_t version) : m_Writer(url, version, &m_Error) {}

  FileStreamKind GetKind() const override { return kFileStreamCompressedCache; }
  void AddFile(std::string_view name, uint64_t offset, uint64_t end) override;
  void WriteDecompressed(const uint8_t* bytes, size_t count) override;
  void Finish() override;
  const CacheWriter& GetWriter() const { return m_Writer; }

private:
  CacheWriter m_Writer;
};

// Kind 3: a stored body, written in pieces of at most kCacheWriterPieceSize.
class UncompressedFileStreamCache : public UncompressedFileStreamMemory
{
public:
  UncompressedFileStreamCache(uint64_t totalSize, std::string_view url, int32_t version)
    : UncompressedFileStreamMemory(totalSize), m_Writer(url, version, &m_Error)
  {
  }

  FileStreamKind GetKind() const override { return kFileStreamStoredCache; }
  void AddFile(std::string_view name, uint64_t offset, uint64_t end) override;
  bool ParseDirectory() override { return true; }
  void Process(const uint8_t* bytes, size_t count) override;
  void Finish() override;
  const CacheWriter& GetWriter() const { return m_Writer; }

private:
  CacheWriter m_Writer;
};

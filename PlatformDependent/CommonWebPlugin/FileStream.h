#pragma once
// File streams: the body work of a web stream (BrimoWebStream). The stream's
// worker hands each piece of body bytes to Process; the file stream
// decompresses or copies it and counts the data produced. The memory kinds
// keep the data in blocks of kSerializedFileMemoryBlockSize bytes, so the
// persistent manager can read the listed files in place (LoadMemoryStream).
//
// Threads: Process, WriteDecompressed and Finish run on the stream's worker
// and own the error text. For the memory kinds, ParseDirectory, AddFile and
// the file list belong to the main thread; they read only data the worker has
// published through the written count, so a parse never sees bytes being
// written. The cache writers (CacheWriters.h) fill their list on the worker,
// and the main thread reads it only once the worker has finished.
//
// Refusals: a body that claims more data than it has gets no block until its
// bytes arrive (the block table costs 8 bytes per 100 KB claimed); a stored
// body longer than its size is dropped; a directory entry is kept only when
// its bytes lie wholly inside the data written so far; an LZMA dictionary
// larger than the decoder's memory cap is refused with the header message.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <lzma.h>
#include <string_view>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/WebStreamFormat.h"
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"

enum FileStreamKind : int32_t
{
  kFileStreamCompressedMemory = 0,
  kFileStreamCompressedCache = 1,
  kFileStreamStoredMemory = 2,
  kFileStreamStoredCache = 3
};

inline constexpr size_t kWebStreamBlockSize = 102400;
inline constexpr size_t kLzmaHeaderSize = 13;
inline constexpr size_t kLzmaOutputWindowSize = 262144;
// The most a decoder may take; a larger dictionary is refused before it is allocated.
inline constexpr uint64_t kLzmaDecoderMemoryLimit = 256ull << 20;

class FileStream : public WebStreamDirectoryOwner
{
public:
  struct File
  {
    LabeledString name;
    uint64_t offset;
    uint64_t end;
    const uint8_t* const* blocks;  // null for the cache writers
  };
  typedef std::vector<File, STLAllocator<File>> FileList;

  FileStream();
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  void ClearFiles() override { m_Files.clear(); }
  // The download is over: finish the body. Safe to call more than once.
  virtual void Finish() = 0;
  virtual void Process(const uint8_t* bytes, size_t count) = 0;
  virtual FileStreamKind GetKind() const = 0;
  virtual uint64_t GetTotalSize() const = 0;
  // Worker: whether the body has told its size yet (a compressed body does
  // once its LZMA header is whole).
  virtual bool IsTotalSizeKnown() const { return true; }
  uint64_t GetProcessedSize() const { return m_Produced.load(std::memory_order_acquire); }
  // Memory kinds: reads the directory from what is written so far; false
  // while it cannot be read (yet). The cache writers parse on their own.
  virtual bool ParseDirectory() { return true; }

  const FileList& GetFiles() const { return m_Files; }
  bool HasError() const { return !m_Error.empty(); }
  const LabeledString& GetError() const { return m_Error; }
  // Worker: the first error stands.
  void SetError(const LabeledString& error);

protected:

  FileList m_Files;
  LabeledString m_Error;
  // Data bytes produced (the stored kind also counts a piece it dropped).
  std::atomic<uint64_t> m_Produced;
};

// The data of a memory kind: a table of total / block size + 1 blocks, made
// at the first write; each block is allocated when data first reaches it.
class WebStreamBlocks
{
public:
  WebStreamBlocks() : m_Table(nullptr), m_BlockCount(0), m_Written(0) {}
  ~WebStreamBlocks();
  WebStreamBlocks(const WebStreamBlocks&) = delete;
  WebStreamBlocks& operator=(const WebStreamBlocks&) = delete;

  // Writes count bytes at position (which must be the written count) of
  // data totalSize long; an allocation failure is logged, *error set and
  // nothing written.
  bool Write(const uint8_t* bytes, size_t count, uint64_t totalSize, LabeledString* error);
  // Bytes written and published (worker writes, any thread reads).
  uint64_t GetWritten() const { return m_Written.load(std::memory_order_acquire); }
  // Valid once GetWritten is not 0.
  const uint8_t* const* GetTable() const { return m_Table; }
  // Reads the directory (which must lie in block 0) into owner.
  bool ParseDirectory(WebStreamDirectoryOwner& owner) const;
  // Keeps a directory entry in files when its bytes are all written.
  void AddWrittenFile(FileStream::FileList& files, std::string_view name, uint64_t offset, uint64_t end) const;

private:
  uint8_t** m_Table;
  size_t m_BlockCount;
  std::atomic<uint64_t> m_Written;
};

class CompressedFileStream : public FileStream
{
public:
  CompressedFileStream();
  ~CompressedFileStream() override;

  void Finish() override;
  void Process(const uint8_t* bytes, size_t count) override;
  uint64_t GetTotalSize() const override { return m_TotalSize; }
  bool IsTotalSizeKnown() const override { return m_DecoderReady; }
  // Takes the next count bytes of decoded data from the output window.
  virtual void WriteDecompressed(const uint8_t* bytes, size_t count) = 0;

private:
  bool StartDecoder(const uint8_t* lzmaHeader);
  void Decode(const uint8_t* bytes, size_t count);
  void ReleaseDecoder();

  lzma_stream m_Decoder;
  lzma_allocator m_Allocator;
  uint64_t m_TotalSize;
  bool m_DecoderReady;
  bool m_DecoderStarted;  // lzma_end is owed
  uint8_t m_LzmaHeader[kLzmaHeaderSize];
  size_t m_LzmaHeaderFill;
  uint8_t* m_Window;
};

class CompressedFileStreamMemory : public CompressedFileStream
{
public:
  FileStreamKind GetKind() const override { return kFileStreamCompressedMemory; }
  void AddFile(std::string_view name, uint64_t offset, uint64_t end) override
  {
    m_Blocks.AddWrittenFile(m_Files, name, offset, end);
  }
  bool ParseDirectory() override { return m_Blocks.ParseDirectory(*this); }
  void WriteDecompressed(const uint8_t* bytes, size_t count) override;

private:
  WebStreamBlocks m_Blocks;
};

class UncompressedFileStreamMemory : public FileStream
{
public:
  explicit UncompressedFileStreamMemory(uint64_t totalSize) : m_TotalSize(totalSize) {}

  FileStreamKind GetKind() const override { return kFileStreamStoredMemory; }
  void AddFile(std::string_view name, uint64_t offset, uint64_t end) override
  {
    m_Blocks.AddWrittenFile(m_Files, name, offset, end);
  }
  bool ParseDirectory() override { return m_Blocks.ParseDirectory(*this); }
  void Finish() override {}
  void Process(const uint8_t* bytes, size_t count) override;
  uint64_t GetTotalSize() const override { return m_TotalSize; }

private:
  uint64_t m_TotalSize;
  WebStreamBlocks m_Blocks;
};

/*
 * Turns the body bytes of a web stream into data held in fixed-size blocks. For a compressed body,
 * Process first gathers the LZMA header, StartDecoder sets up the decoder from it, and Decode
 * pushes each piece through a window into WriteDecompressed; a stored body is written directly.
 * Both memory streams end in WebStreamBlocks::Write, whose release store of the written count is
 * what lets another thread parse the directory and list files. Once an error text is set, the
 * Process methods ignore later pieces.
 */
#include "PlatformDependent/CommonWebPlugin/FileStream.h"
#include <algorithm>
#include <cstring>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
void* LzmaAlloc(void*, size_t count, size_t size)
{
  // The division tests for overflow without multiplying; a wrapped product would give a block
  // smaller than the caller believes it has.
  if (size != 0 && count > SIZE_MAX / size)
    return nullptr;
  return BRIMO_MALLOC_NULL(kMemFile, count * size, kDefaultMemoryAlignment);
}
void LzmaFree(void*, void* pointer)
{
  if (pointer != nullptr)
    BRIMO_FREE(kMemFile, pointer);
}

LabeledString LzmaHeaderError(int32_t code, const uint8_t* props)
{
  return FormatString("Invalid Brimo Web File (Couldn't Decode LZMA Header, Error %d, props: %02x%02x%02x%02x%02x)",
                      code, props[0], props[1], props[2], props[3], props[4]);
}
}

// --- FileStream -------------------------------------------------------------------

FileStream::FileStream()
  : m_Files(STLAllocator<File>(kMemFile)), m_Error(MakeLabeledString("", kMemFile)), m_Produced(0)
{
}

FileStream::~FileStream() = default;

void FileStream::SetError(const LabeledString& error)
{
  // The text doubles as the failed state: HasError is just a test for a non-empty m_Error.
  if (m_Error.empty())
    m_Error = error;
}

// --- WebStreamBlocks --------------------------------------------------------------

WebStreamBlocks::~WebStreamBlocks()
{
  if (m_Table == nullptr)
    return;
  // Blocks the data did not reach are still null, as a download may end early.
  for (size_t i = 0; i < m_BlockCount; ++i)
    if (m_Table[i] != nullptr)
      BRIMO_FREE(kMemFile, m_Table[i]);
  BRIMO_FREE(kMemFile, m_Table);
}

bool WebStreamBlocks::Write(const uint8_t* bytes, size_t count, uint64_t totalSize, LabeledString* error)
{
  // Relaxed is enough here because the writing thread reads back its own count.
  uint64_t position = m_Written.load(std::memory_order_relaxed);
  if (count == 0)
    return true;
  if (position + count > totalSize)
    return false;
  if (m_Table == nullptr)
  {
    // The extra block holds the tail: 250000 bytes give 250000 / 102400 + 1 = 3 blocks, the last
    // one filled with 45200 bytes. An exact multiple leaves the last table entry null.
    const size_t blockCount = size_t(totalSize / kWebStreamBlockSize + 1);
    m_Table = static_cast<uint8_t**>(BRIMO_MALLOC_NULL(kMemFile, blockCount * sizeof(uint8_t*), alignof(uint8_t*)));
    if (m_Table == nullptr)
    {
      LogPrintf("Could not allocate decompress buffer blocks array (size %d)\n", int32_t(totalSize));
      *error = FormatString("Could not allocate decompress buffer blocks array (size %d)", int32_t(totalSize));
      return false;
    }
    // Null marks a block as not yet allocated, both for the loop below and for the destructor.
    std::fill(m_Table, m_Table + blockCount, nullptr);
    m_BlockCount = blockCount;
  }
  while (count > 0)
  {
    const size_t block = size_t(position / kWebStreamBlockSize);
    const size_t inBlock = size_t(position % kWebStreamBlockSize);
    if (m_Table[block] == nullptr)
    {
      m_Table[block] = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemFile, kWebStreamBlockSize, kDefaultMemoryAlignment));
      if (m_Table[block] == nullptr)
      {
        LogPrintf("Could not allocate small decompress buffer block (size %d)\n", int32_t(kWebStreamBlockSize));
        *error = FormatString("Could not allocate small decompress buffer block (size %d)", int32_t(kWebStreamBlockSize));
        return false;
      }
    }
    // A piece stops at the block's edge: 5000 bytes at position 100000 become 2400 in block 0 and
    // 2600 at the start of block 1.
    const size_t piece = std::min(count, kWebStreamBlockSize - inBlock);
    memcpy(m_Table[block] + inBlock, bytes, piece);
    bytes += piece;
    count -= piece;
    position += piece;
    // Published piece by piece: the main thread may mount what is complete.
    m_Written.store(position, std::memory_order_release);
  }
  return true;
}

bool WebStreamBlocks::ParseDirectory(WebStreamDirectoryOwner& owner) const
{
  // m_Table is null until the first write, so block 0 may be touched only after a non-zero count
  // was seen; the acquire in GetWritten also makes the table pointer visible.
  const uint64_t written = GetWritten();
  if (written == 0)
    return true;
  // Only block 0 is handed over, since the blocks are not contiguous in memory.
  return ParseWebStreamDirectory(owner, m_Table[0], size_t(std::min<uint64_t>(written, kWebStreamBlockSize)));
}

void WebStreamBlocks::AddWrittenFile(FileStream::FileList& files, std::string_view name, uint64_t offset,
                                     uint64_t end) const
{
  if (end > GetWritten())
    return;
  // The entry borrows m_Table, whose address stays the same once made, so its blocks must not be
  // read after this object is gone.
  files.push_back(FileStream::File{MakeLabeledString(name, kMemFile), offset, end, m_Table});
}

// --- CompressedFileStream -----------------------------------------------------------

CompressedFileStream::CompressedFileStream()
  : m_Decoder(LZMA_STREAM_INIT), m_Allocator{&LzmaAlloc, &LzmaFree, nullptr}, m_TotalSize(0),
    m_DecoderReady(false), m_DecoderStarted(false), m_LzmaHeader(), m_LzmaHeaderFill(0), m_Window(nullptr)
{
}

CompressedFileStream::~CompressedFileStream()
{
  ReleaseDecoder();
}

// Resets what it frees, so Finish followed by the destructor releases nothing twice.
void CompressedFileStream::ReleaseDecoder()
{
  if (m_DecoderStarted)
    lzma_end(&m_Decoder);
  m_DecoderStarted = false;
  if (m_Window != nullptr)
    BRIMO_FREE(kMemFile, m_Window);
  m_Window = nullptr;
}

void CompressedFileStream::Finish()
{
  // A body too short for its LZMA header is known only once nothing more comes.
  if (!m_DecoderReady && !HasError())
    SetError(FormatString("Invalid Brimo Web File (LZMA header to short, got %d, needed %d).", int32_t(m_LzmaHeaderFill),
                          int32_t(kLzmaHeaderSize)));
  // m_DecoderReady stays as it was, which keeps a second Finish from reporting a short header.
  ReleaseDecoder();
}

// Reads 13 bytes: five of LZMA properties, then the data size in eight, lowest byte first. On
// failure the error is set and m_DecoderReady stays false; a decoder already started waits for
// ReleaseDecoder.
bool CompressedFileStream::StartDecoder(const uint8_t* lzmaHeader)
{
  // Goes from the top byte down: 00 10 00 00 followed by four zeros gives 0x1000, or 4096.
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i)
    size = size << 8 | lzmaHeader[5 + i];
  // The data is below 4 GB: the low four bytes are its size.
  m_TotalSize = size & 0xFFFFFFFFu;

  // LZMA1EXT is the variant whose options carry the data size, which a raw decoder has no header
  // to learn from. The second entry ends the filter list.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_ret result = lzma_properties_decode(&filters[0], &m_Allocator, lzmaHeader, 5);
  if (result != LZMA_OK)
  {
    SetError(LzmaHeaderError(int32_t(result), lzmaHeader));
    return false;
  }
  lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
  // Data with and without an end marker decode; the size comes from the header.
  options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
  options->ext_size_low = uint32_t(m_TotalSize);
  options->ext_size_high = 0;
  // No match reaches further back than the data is long: a smaller dictionary decodes the same.
  options->dict_size = uint32_t(std::max<uint64_t>(LZMA_DICT_SIZE_MIN, std::min<uint64_t>(options->dict_size, m_TotalSize)));
  // Measured after the dictionary was cut to the data size: a header asking for 1 GB over 10 MB of
  // data needs only a little over 10 MB and passes.
  if (lzma_raw_decoder_memusage(filters) > kLzmaDecoderMemoryLimit)
    result = LZMA_MEMLIMIT_ERROR;
  else
    result = lzma_raw_decoder(&m_Decoder, filters);
  // lzma_properties_decode allocated the options and leaves freeing them to its caller; doing it
  // before the result test covers both outcomes.
  LzmaFree(nullptr, options);
  if (result != LZMA_OK)
  {
    SetError(LzmaHeaderError(int32_t(result), lzmaHeader));
    return false;
  }
  m_DecoderStarted = true;
  m_Decoder.allocator = &m_Allocator;
  m_Window = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemFile, kLzmaOutputWindowSize, kDefaultMemoryAlignment));
  if (m_Window == nullptr)
  {
    SetError(FormatString("Could not allocate decompress buffer blocks array (size %d)", int32_t(kLzmaOutputWindowSize)));
    return false;
  }
  m_DecoderReady = true;
  return true;
}

void CompressedFileStream::Process(const uint8_t* bytes, size_t count)
{
  if (HasError())
    return;
  if (!m_DecoderReady)
  {
    // The LZMA header may straddle two pieces; it is gathered before decoding starts.
    const size_t take = std::min(count, kLzmaHeaderSize - m_LzmaHeaderFill);
    memcpy(m_LzmaHeader + m_LzmaHeaderFill, bytes, take);
    m_LzmaHeaderFill += take;
    bytes += take;
    count -= take;
    // With pieces of 5 and 20 bytes, the first only fills the header to 5; the second gives 8 to
    // it, starts the decoder and leaves 12 for Decode.
    if (m_LzmaHeaderFill < kLzmaHeaderSize || !StartDecoder(m_LzmaHeader))
      return;
  }
  Decode(bytes, count);
}

void CompressedFileStream::Decode(const uint8_t* bytes, size_t count)
{
  m_Decoder.next_in = bytes;
  m_Decoder.avail_in = count;
  uint64_t produced = GetProcessedSize();
  // Bytes behind the end of the data are left unread.
  while (m_Decoder.avail_in > 0 && produced < m_TotalSize && !HasError())
  {
    // The window is offered only as far as data is still due: after 262144 of 300000 bytes the
    // limit is 37856. This keeps the block writes inside the total size.
    const size_t limit = size_t(std::min<uint64_t>(kLzmaOutputWindowSize, m_TotalSize - produced));
    m_Decoder.next_out = m_Window;
    m_Decoder.avail_out = limit;
    const size_t inBefore = m_Decoder.avail_in;
    const lzma_ret result = lzma_code(&m_Decoder, LZMA_RUN);
    const size_t out = limit - m_Decoder.avail_out;
    if (result != LZMA_OK && result != LZMA_STREAM_END)
    {
      SetError(MakeLabeledString("Invalid Brimo Web File (Decompression Failure).", kMemFile));
      return;
    }
    if (out > 0)
    {
      WriteDecompressed(m_Window, out);
      produced += out;
      m_Produced.store(produced, std::memory_order_release);
    }
    // If no input was taken and no output made, another call would do the same and the loop would
    // spin.
    if (result == LZMA_STREAM_END || (out == 0 && m_Decoder.avail_in == inBefore))
      return;
  }
}

void CompressedFileStreamMemory::WriteDecompressed(const uint8_t* bytes, size_t count)
{
  // The result is not needed here: a failed allocation sets m_Error, which ends the loop in
  // Decode.
  m_Blocks.Write(bytes, count, GetTotalSize(), &m_Error);
}

// --- UncompressedFileStreamMemory -----------------------------------------------------

void UncompressedFileStreamMemory::Process(const uint8_t* bytes, size_t count)
{
  if (HasError())
    return;
  const uint64_t produced = GetProcessedSize() + count;
  if (produced > m_TotalSize)
  {
    // Counting the dropped piece keeps the count above the total, so each later piece is dropped
    // here as well.
    m_Produced.store(produced, std::memory_order_release);
    ErrorString(FormatString("Processing more than expected, %d < %d", int32_t(produced), int32_t(m_TotalSize)).c_str());
    return;
  }
  // Counted once written: a level is never complete before its bytes are readable.
  if (m_Blocks.Write(bytes, count, m_TotalSize, &m_Error))
    m_Produced.store(produced, std::memory_order_release);
}

/*
 * Parses the container header and the file directory from bytes that may still be arriving. Both
 * parsers read through a cursor that refuses to pass the end, and they keep no position between
 * calls, so a caller short of data calls again from the first byte with more. A header is usable
 * only after OK, since a short one leaves its fields partly filled.
 */
#include "PlatformDependent/CommonWebPlugin/WebStreamFormat.h"
#include <algorithm>
#include <cstring>

namespace
{
// Reads big-endian words and NUL-ended texts; every read fails once the bytes run out.
class WebStreamCursor
{
public:
  WebStreamCursor(const uint8_t* begin, const uint8_t* end) : m_Position(begin), m_End(end) {}

  // A failed read leaves both the position and value untouched.
  bool ReadU32(uint32_t& value)
  {
    if (Remaining() < 4)
      return false;
    value = uint32_t(m_Position[0]) << 24 | uint32_t(m_Position[1]) << 16 | uint32_t(m_Position[2]) << 8 |
            uint32_t(m_Position[3]);
    m_Position += 4;
    return true;
  }
  bool ReadText(std::string_view& text)
  {
    // The view points into the parsed bytes and excludes the NUL, which is skipped; it lives only
    // as long as those bytes.
    const void* nul = memchr(m_Position, 0, Remaining());
    if (nul == nullptr)
      return false;
    text = std::string_view(reinterpret_cast<const char*>(m_Position), static_cast<const uint8_t*>(nul) - m_Position);
    m_Position += text.size() + 1;
    return true;
  }
  size_t Remaining() const { return size_t(m_End - m_Position); }

private:
  const uint8_t* m_Position;
  const uint8_t* m_End;
};
}

WebStreamHeader::WebStreamHeader()
  : streamVersion(0), firstVersion(MakeLabeledString("", kMemFile)), secondVersion(MakeLabeledString("", kMemFile)),
    reserved(0), headerSize(0), requiredLevelCount(0), levels(STLAllocator<WebStreamLevel>(kMemFile)),
    completeFileSize(0), complete(false), compressed(false)
{
}

WebStreamHeaderResult CheckWebStreamSignature(const uint8_t* begin, const uint8_t* end)
{
  // Both signatures are eight characters; the NUL belongs to the text.
  const size_t signatureSize = 9;
  if (begin == nullptr || end <= begin)
    return kWebStreamHeaderNeedMoreData;
  // Compares only what has arrived: "Bri" fits both signatures and needs more data, "Brimp" fits
  // neither and is refused after five bytes.
  const size_t available = std::min(size_t(end - begin), signatureSize);
  for (const char* signature : {kWebStreamCompressedSignature, kWebStreamStoredSignature})
  {
    if (memcmp(begin, signature, available) == 0)
      return available == signatureSize ? kWebStreamHeaderOK : kWebStreamHeaderNeedMoreData;
  }
  return kWebStreamHeaderNotAContainer;
}

WebStreamHeaderResult ParseWebStreamHeader(WebStreamHeader& header, const uint8_t* begin, const uint8_t* end)
{
  if (begin == nullptr || end < begin)
    return kWebStreamHeaderNeedMoreData;
  WebStreamCursor cursor(begin, end);
  std::string_view signature;
  if (!cursor.ReadText(signature))
    return kWebStreamHeaderNeedMoreData;
  if (signature != kWebStreamCompressedSignature && signature != kWebStreamStoredSignature)
    return kWebStreamHeaderNotAContainer;
  header.compressed = signature == kWebStreamCompressedSignature;

  std::string_view first;
  std::string_view second;
  if (!cursor.ReadU32(header.streamVersion) || !cursor.ReadText(first) || !cursor.ReadText(second) ||
      !cursor.ReadU32(header.reserved) || !cursor.ReadU32(header.headerSize))
    return kWebStreamHeaderNeedMoreData;
  header.firstVersion.assign(first.data(), first.size());
  header.secondVersion.assign(second.data(), second.size());
  // headerSize counts from the container's first byte, so that many bytes must be here before the
  // parse goes on.
  if (header.headerSize > size_t(end - begin))
    return kWebStreamHeaderNeedMoreData;

  uint32_t levelCount = 0;
  if (!cursor.ReadU32(header.requiredLevelCount) || !cursor.ReadU32(levelCount))
    return kWebStreamHeaderNeedMoreData;
  // Further bytes cannot cure a required count above the level count, so this is a refusal rather
  // than a wait.
  if (header.requiredLevelCount > levelCount)
    return kWebStreamHeaderNotAContainer;
  // The table must lie in the bytes given before anything is sized by its count.
  if (cursor.Remaining() / 8 < levelCount)
    return kWebStreamHeaderNeedMoreData;
  // The reads below cannot fail, as eight bytes per level were just found to be there; 20 bytes
  // left admit at most two levels.
  header.levels.resize(levelCount);
  for (WebStreamLevel& level : header.levels)
  {
    cursor.ReadU32(level.compressedEnd);
    cursor.ReadU32(level.uncompressedEnd);
  }

  header.completeFileSize = 0;
  if (header.streamVersion >= 2 && !cursor.ReadU32(header.completeFileSize))
    return kWebStreamHeaderNeedMoreData;
  uint32_t directorySize = 0;
  if (header.streamVersion >= 3 && !cursor.ReadU32(directorySize))
    return kWebStreamHeaderNeedMoreData;
  // Set last, after the reads above have succeeded.
  header.complete = true;
  return kWebStreamHeaderOK;
}

bool ParseWebStreamDirectory(WebStreamDirectoryOwner& owner, const uint8_t* data, size_t available)
{
  // Cleared first, so parsing again as more data arrives does not list a file twice.
  owner.ClearFiles();
  if (data == nullptr)
    return false;
  WebStreamCursor cursor(data, data + available);
  uint32_t count = 0;
  if (!cursor.ReadU32(count))
    return false;
  // Each entry takes at least 9 bytes, so the loop ends with the bytes whatever the count says.
  for (uint32_t i = 0; i < count; ++i)
  {
    std::string_view name;
    uint32_t offset = 0;
    uint32_t size = 0;
    if (!cursor.ReadText(name) || !cursor.ReadU32(offset) || !cursor.ReadU32(size))
    {
      // Entries added before the cut are dropped, so the owner is not left with part of a
      // directory.
      owner.ClearFiles();
      return false;
    }
    // Summed in 64 bits: offset 0xFFFFFFF0 with size 0x20 ends at 0x100000010, not at 0x10.
    owner.AddFile(name, offset, uint64_t(offset) + size);
  }
  return true;
}

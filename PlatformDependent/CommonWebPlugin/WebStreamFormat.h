#pragma once
// The content container that downloads arrive in: a header that splits the
// body into levels, then the body, LZMA-compressed ("BrimoWeb") or stored
// ("BrimoRaw"). The uncompressed body starts with a directory of the files
// it holds.
//
// Both parsers read bytes straight from a download: every count, size and
// offset is checked against the bytes given before it is used, a level table
// is never sized beyond the bytes that hold it, and directory offsets and
// ends are summed in 64 bits, so no input can make them read out of range
// or wrap.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>
#include "Runtime/Utilities/LabeledString.h"
#include "Runtime/Utilities/STLAllocator.h"

inline constexpr const char* kWebStreamCompressedSignature = "BrimoWeb";
inline constexpr const char* kWebStreamStoredSignature = "BrimoRaw";
inline constexpr const char* kWebStreamDirectoryError = "Invalid Brimo Web File (Can't read Directory).";

struct WebStreamLevel
{
  uint32_t compressedEnd;    // body bytes (after the header) that complete the level
  uint32_t uncompressedEnd;  // data bytes (from the directory's first byte) that complete it
};

struct WebStreamHeader
{
  WebStreamHeader();

  uint32_t streamVersion;
  LabeledString firstVersion;
  LabeledString secondVersion;
  uint32_t reserved;
  uint32_t headerSize;
  uint32_t requiredLevelCount;
  std::vector<WebStreamLevel, STLAllocator<WebStreamLevel>> levels;
  uint32_t completeFileSize;  // 0 below stream version 2
  bool complete;
  bool compressed;            // "BrimoWeb"
};

enum WebStreamHeaderResult : int32_t
{
  kWebStreamHeaderOK = 0,
  kWebStreamHeaderNeedMoreData = 1,
  kWebStreamHeaderNotAContainer = 2
};

// Whether [begin, end) starts with a signature and its NUL: OK, need more
// data while the bytes are the start of one, not a container as soon as they
// differ from both. Reads at most the signature's nine bytes.
WebStreamHeaderResult CheckWebStreamSignature(const uint8_t* begin, const uint8_t* end);

// Reads the header from [begin, end), which starts at the container's first byte.
WebStreamHeaderResult ParseWebStreamHeader(WebStreamHeader& header, const uint8_t* begin, const uint8_t* end);

// What the directory parse fills.
class WebStreamDirectoryOwner
{
public:
  virtual ~WebStreamDirectoryOwner() = default;
  virtual void ClearFiles() = 0;
  // A file of the data, occupying [offset, end).
  virtual void AddFile(std::string_view name, uint64_t offset, uint64_t end) = 0;
};

// Reads the directory at the start of the data ([data, data + available)).
// False when the count or an entry runs past the bytes given.
bool ParseWebStreamDirectory(WebStreamDirectoryOwner& owner, const uint8_t* data, size_t available);

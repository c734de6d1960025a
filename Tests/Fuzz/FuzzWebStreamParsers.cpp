// The container's two parsers over the input: the header as a download's
// first bytes, and the directory as the start of the data. The input is
// copied into an allocation of exactly its length, so a read past it is
// caught by the address sanitizer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "PlatformDependent/CommonWebPlugin/WebStreamFormat.h"

namespace
{
class CheckedDirectory : public WebStreamDirectoryOwner
{
public:
  explicit CheckedDirectory(size_t available) : m_Available(available) {}
  void ClearFiles() override { m_Count = 0; }
  void AddFile(std::string_view name, uint64_t offset, uint64_t end) override
  {
    // Every name lies in the bytes given and every end is offset plus a 32-bit size.
    if (name.size() >= m_Available || end < offset || end - offset > UINT32_MAX)
      abort();
    ++m_Count;
  }

private:
  size_t m_Available;
  size_t m_Count = 0;
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::vector<uint8_t> bytes(data, data + size);
  const uint8_t* begin = bytes.empty() ? nullptr : bytes.data();

  WebStreamHeader header;
  const WebStreamHeaderResult result = ParseWebStreamHeader(header, begin, begin + bytes.size());
  if (result == kWebStreamHeaderOK &&
      (header.headerSize > size || header.requiredLevelCount > header.levels.size() || header.levels.size() * 8 > size))
    abort();

  CheckedDirectory directory(size);
  ParseWebStreamDirectory(directory, begin, bytes.size());
  return 0;
}

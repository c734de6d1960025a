// The stored bundle file's header and directory reader over the input as a
// whole file. Reads go through a function that aborts on any read outside
// the file, so a size from the file that escaped its checks is caught; the
// input is copied into an allocation of exactly its length for the address
// sanitizer. Every listed file must lie inside the input.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include "Runtime/Misc/AssetBundleLoading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::vector<uint8_t> bytes(data, data + size);
  const auto read = [&bytes](uint64_t position, void* buffer, size_t count) {
    if (position > bytes.size() || count > bytes.size() - position)
      abort();
    if (count != 0)
      std::memcpy(buffer, bytes.data() + position, count);
    return true;
  };
  AssetBundleFileList files;
  LabeledString signature;
  const BundleFileHeaderResult result = ReadBundleFileHeader(read, bytes.size(), files, signature);
  if (result != kBundleFileHeaderOK && !files.empty())
    abort();
  for (const AssetBundleFile& file : files)
  {
    if (uint64_t(file.offset) + file.size > bytes.size())
      abort();
  }
  return 0;
}

// The download side's readers of outside text: response header lines from a
// server (content length, status) and the download cache's info files.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>
#include "Runtime/Export/WWW/WWW.h"
#include "Runtime/Misc/CachingManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  uint64_t length = 0;
  ParseWWWContentLength(text, &length);
  LabeledString status;
  ParseWWWStatusError(text, &status);
  int64_t time = 0;
  std::vector<LabeledString> names;
  ParseEntryInfo(text, &time, nullptr);
  if (ParseEntryInfo(text, &time, &names) && names.size() > size)
    __builtin_trap();
  int64_t expiration = 0;
  int64_t oldest = 0;
  ParseCacheInfo(text, &expiration, &oldest);
  return 0;
}

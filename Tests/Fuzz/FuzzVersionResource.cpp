// Version resources come from files the player did not make (the game's
// managed assemblies): the PE walk that finds one and the key-tree walk that
// queries it must stay inside the bytes whatever they say. The input is
// tried both as a whole image and as a version resource on its own.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include "Platform/Win32/Version.h"

namespace
{
void QueryAll(const uint8_t* resource, size_t size)
{
  std::vector<uint8_t> block(size);
  if (win32::CopyVersionResource(resource, size, block.data(), block.size()) < 6)
    return;
  void* value = nullptr;
  UINT length = 0;
  for (const char16_t* path : {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904b0\\CompanyName",
                               u"\\StringFileInfo\\007f04b0\\ProductName", u"\\\\a\\\\b\\c\\d\\e"})
  {
    if (VerQueryValueW(block.data(), path, &value, &length))
    {
      // The answer lies inside the block (a length counts bytes or characters).
      const uint8_t* p = static_cast<const uint8_t*>(value);
      if (length == 0 || p < block.data() || p + length > block.data() + block.size())
        abort();
    }
  }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  size_t offset = 0;
  size_t length = 0;
  if (win32::FindVersionResource(data, size, &offset, &length))
    QueryAll(data + offset, length);
  QueryAll(data, size);
  return 0;
}

// Paths come from data files and command lines: the UTF-8 and UTF-16
// conversions must refuse malformed text cleanly and round-trip good text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include "Runtime/Utilities/PathNameUtility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  char16_t wide[kPathBufferLength];
  const size_t length = Utf8PathToWide(text, wide, kPathBufferLength);
  if (length != 0)
  {
    LabeledString back = WidePathToUtf8(std::u16string_view(wide, length));
    LabeledString expected(text.data(), text.size());
    ConvertSeparatorsToForwardSlashes(expected);
    // Good text comes back the same, unless it is too long for the UTF-8 buffer.
    if (back.empty() ? expected.size() < kPathBufferLength : back != expected)
      abort();
  }
  std::u16string_view units(reinterpret_cast<const char16_t*>(data), size / 2);
  WidePathToUtf8(units);
  AppendPathName(text, text);
  GetPathNameExtension(text);
  DeletePathNameExtension(text);
  GetLastPathNameComponent(text);
  DeleteLastPathNameComponent(text);
  return 0;
}

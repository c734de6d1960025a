#pragma once
// SHA-1 of a byte range as 40 lowercase hexadecimal digits. Cache entry names
// and the device identifier are made from it. On failure the step that failed
// is logged with the library's error code and the text is empty.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

LabeledString GenerateHash(const uint8_t* bytes, size_t length);
inline LabeledString GenerateHash(std::string_view text)
{
  return GenerateHash(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

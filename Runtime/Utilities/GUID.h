#pragma once
// The engine's 128-bit GUID: four 32-bit words. Its text form is 32 lowercase
// hexadecimal digits, each word written from its least significant digit to
// its most significant one. Ordered by the words as unsigned numbers, first
// word first. The all-zero GUID means "none".

#include <cstdint>
#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

struct GUID
{
  uint32_t data[4];

  bool IsValid() const { return (data[0] | data[1] | data[2] | data[3]) != 0; }
  friend bool operator==(const GUID& a, const GUID& b)
  {
    return a.data[0] == b.data[0] && a.data[1] == b.data[1] && a.data[2] == b.data[2] && a.data[3] == b.data[3];
  }
  friend bool operator<(const GUID& a, const GUID& b)
  {
    for (int i = 0; i < 4; ++i)
      if (a.data[i] != b.data[i])
        return a.data[i] < b.data[i];
    return false;
  }
};

inline constexpr size_t kGUIDStringLength = 32;

// A new random GUID (version 4 layout), its 16 bytes read as four little-endian words.
GUID GenerateGUID();
LabeledString GUIDToString(const GUID& guid);
// The inverse of GUIDToString; false (and *out left alone) unless the text is
// exactly 32 hexadecimal digits (either case).
bool StringToGUID(std::string_view text, GUID* out);

/*
 * Creates random GUIDs and converts them to and from 32 hexadecimal digits. Both conversions put
 * the lowest four bits of a word first, so they must change together or stored text no longer
 * reads back as the same GUID.
 */
#include "Runtime/Utilities/GUID.h"
#include <cstring>
#include <random>
#include <sys/random.h>

GUID GenerateGUID()
{
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof(bytes))
  {
    auto n = getrandom(bytes + got, sizeof(bytes) - got, 0);
    // An error or an interrupted call ends the loop, and the fallback then refills all 16 bytes.
    if (n <= 0)
      break;
    got += size_t(n);
  }
  if (got < sizeof(bytes))
  {
    // No kernel entropy call: fall back to the library's random device.
    std::random_device device;
    for (uint8_t& b : bytes)
      b = uint8_t(device());
  }
  // Version 4 in the high nibble of the third field, RFC 4122 variant in the fourth.
  bytes[7] = uint8_t((bytes[7] & 0x0F) | 0x40);
  bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
  GUID guid;
  for (int w = 0; w < 4; ++w)
    guid.data[w] = uint32_t(bytes[w * 4]) | uint32_t(bytes[w * 4 + 1]) << 8 | uint32_t(bytes[w * 4 + 2]) << 16 |
                   uint32_t(bytes[w * 4 + 3]) << 24;
  return guid;
}

LabeledString GUIDToString(const GUID& guid)
{
  static const char kHex[] = "0123456789abcdef";
  char text[kGUIDStringLength];
  // A word of 0x12345678 is written as "87654321".
  for (int w = 0; w < 4; ++w)
    for (int d = 0; d < 8; ++d)
      text[w * 8 + d] = kHex[(guid.data[w] >> (d * 4)) & 0xF];
  return LabeledString(text, kGUIDStringLength);
}

bool StringToGUID(std::string_view text, GUID* out)
{
  if (text.size() != kGUIDStringLength)
    return false;
  // Must start as zero, since the digits are ORed in. Digit 9, for example, lands in word 1
  // shifted by 4.
  GUID guid = {};
  for (size_t i = 0; i < kGUIDStringLength; ++i)
  {
    char c = text[i];
    uint32_t nibble;
    if (c >= '0' && c <= '9')
      nibble = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      nibble = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      nibble = uint32_t(c - 'A' + 10);
    else
      return false;
    guid.data[i / 8] |= nibble << ((i % 8) * 4);
  }
  *out = guid;
  return true;
}

/*
 * Turns a version text into one 32-bit number. VersionStringToNumber walks the text once from left
 * to right with p, reading major, minor, patch, release letter and build, and hands the fields to
 * PackVersionNumber. Numeric parts that are absent count as 0, and a text that ends before a
 * release letter counts as final.
 */
#include "Runtime/Utilities/VersionNumber.h"

namespace
{
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Non-digits count as 0, so a malformed text never spills into other fields.
uint32_t DigitAt(std::string_view text, size_t i)
{
  return i < text.size() && IsDigit(text[i]) ? uint32_t(text[i] - '0') : 0;
}

uint32_t ReleaseTypeOf(char letter)
{
  switch (letter)
  {
    case 'd': case 'D': return kVersionReleaseDevelopment;
    case 'a': case 'A': return kVersionReleaseAlpha;
    case 'b': case 'B': return kVersionReleaseBeta;
    case 'f': case 'F': case 'r': case 'R': return kVersionReleaseFinal;
    default: return kVersionReleaseOther;
  }
}

// "." followed by one digit; the text ending right after the dot ends parsing.
uint32_t ReadDottedDigit(std::string_view text, size_t& p, bool& ended)
{
  if (p >= text.size() || text[p] != '.')
    return 0;
  if (p + 1 >= text.size())
  {
    p = text.size();
    ended = true;
    return 0;
  }
  uint32_t digit = DigitAt(text, p + 1);
  p += 2;
  return digit;
}
}

uint32_t PackVersionNumber(uint32_t major, uint32_t minor, uint32_t patch, uint32_t releaseType, uint32_t build)
{
  // The % 10 keeps each digit within its four bits, so a large field loses its upper digits
  // instead of spilling into its neighbour.
  return ((major / 10) % 10) << 28 | (major % 10) << 24 | (minor % 10) << 20 | (patch % 10) << 16 |
         (releaseType & 0xF) << 12 | ((build / 100) % 10) << 8 | ((build / 10) % 10) << 4 | (build % 10);
}

uint32_t VersionStringToNumber(std::string_view text)
{
  if (text.empty())
    return 0;
  size_t p = 0;
  uint32_t major = DigitAt(text, p++);
  if (p < text.size() && IsDigit(text[p]))
    major = major * 10 + DigitAt(text, p++);

  bool ended = false;
  uint32_t minor = ReadDottedDigit(text, p, ended);
  uint32_t patch = ended ? 0 : ReadDottedDigit(text, p, ended);
  // "3.5" ends here as final build 0, which packs to 0x03508000.
  if (p >= text.size())
    return PackVersionNumber(major, minor, patch, kVersionReleaseFinal, 0);

  uint32_t releaseType = ReleaseTypeOf(text[p++]);
  uint32_t build = 0;
  for (int digits = 0; digits < 3 && p < text.size() && IsDigit(text[p]); ++digits)
    build = build * 10 + DigitAt(text, p++);
  // "3.5.6f4" gives 0x03568004.
  return PackVersionNumber(major, minor, patch, releaseType, build);
}

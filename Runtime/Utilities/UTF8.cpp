/*
 * Converts text between UTF-8 and UTF-16 and tests whether UTF-8 is well formed. The two range
 * converters do the work: each takes one sequence at a time, checks it and the room left, then
 * writes, and on a stop leaves its source at the start of the sequence it could not finish. The
 * whole-text functions size an output for the worst case and run a converter over it. Both
 * positions go back to the caller whatever the result, so the result code must be read to know
 * whether the source was used up.
 */
#include "Runtime/Utilities/UTF8.h"

#include <algorithm>
#include <cstddef>

namespace
{
constexpr uint32_t kReplacementCharacter = 0xFFFD;
constexpr uint32_t kMaxUtf16 = 0x10FFFF;
constexpr uint32_t kHighSurrogateStart = 0xD800;
constexpr uint32_t kHighSurrogateEnd = 0xDBFF;
constexpr uint32_t kLowSurrogateStart = 0xDC00;
constexpr uint32_t kLowSurrogateEnd = 0xDFFF;

// Trailing bytes that follow each lead byte (the historic table up to five).
int32_t TrailingBytes(uint8_t lead)
{
  // Stray trailing bytes 0x80..0xBF count as length 1 here; IsWellFormedUtf8Sequence refuses them
  // by their lead value.
  if (lead < 0xC0)
    return 0;
  if (lead < 0xE0)
    return 1;
  if (lead < 0xF0)
    return 2;
  if (lead < 0xF8)
    return 3;
  if (lead < 0xFC)
    return 4;
  return 5;
}

// What summing the raw bytes of a sequence of each length adds to its code point.
constexpr uint32_t kOffsetsFromUtf8[6] = {0x00000000u, 0x00003080u, 0x000E2080u, 0x03C82080u, 0xFA082080u, 0x82082080u};

bool IsSurrogate(uint32_t c) { return c >= kHighSurrogateStart && c <= kLowSurrogateEnd; }
}

bool IsWellFormedUtf8Sequence(const uint8_t* bytes, int32_t length)
{
  // Leads from 0xF8 up ask for five or six bytes and fail here. The caller must make sure that
  // length bytes are readable.
  if (length < 1 || length > 4)
    return false;
  // Every trailing byte, the second included, lies in 0x80..0xBF; some leads
  // narrow the second byte's range further.
  for (int32_t i = 1; i < length; ++i)
  {
    if (bytes[i] < 0x80 || bytes[i] > 0xBF)
      return false;
  }
  const uint8_t lead = bytes[0];
  if (length >= 2)
  {
    const uint8_t second = bytes[1];
    switch (lead)
    {
      // Without these limits 0xE0 and 0xF0 could spell values that fit a shorter sequence, 0xED
      // could reach the surrogates from 0xD800, and 0xF4 could pass 0x10FFFF.
      case 0xE0: if (second < 0xA0) return false; break;
      case 0xED: if (second > 0x9F) return false; break;
      case 0xF0: if (second < 0x90) return false; break;
      case 0xF4: if (second > 0x8F) return false; break;
      default: break;
    }
  }
  return !(lead >= 0x80 && lead < 0xC2) && lead <= 0xF4;
}

UtfConversionResult Utf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, char16_t** targetStart,
                                char16_t* targetEnd, bool lenient)
{
  UtfConversionResult result = kUtfConversionOK;
  const uint8_t* source = *sourceStart;
  char16_t* target = *targetStart;
  while (source < sourceEnd)
  {
    if (*source < 0x80)
    {
      // Runs of ASCII need no table and no checks: copy them while the
      // target has room (none left falls through to report it).
      const ptrdiff_t room = std::min(sourceEnd - source, targetEnd - target);
      ptrdiff_t run = 0;
      while (run < room && source[run] < 0x80)
      {
        target[run] = char16_t(source[run]);
        ++run;
      }
      source += run;
      target += run;
      if (run != 0)
        continue;
    }
    const int32_t extra = TrailingBytes(*source);
    // This comes before the well-formedness check, which may read all extra + 1 bytes and would
    // run past sourceEnd.
    if (extra >= sourceEnd - source)
    {
      result = kUtfSourceExhausted;
      break;
    }
    if (!IsWellFormedUtf8Sequence(source, extra + 1))
    {
      result = kUtfSourceIllegal;
      break;
    }
    const uint8_t* sequence = source;
    uint32_t c = 0;
    for (int32_t i = 0; i <= extra; ++i)
      c = (c << 6) + *source++;
    // The sum still holds the marker bits of each byte, and one subtraction removes them: E2 82 AC
    // adds up to 0xE412C, less 0xE2080 is 0x20AC.
    c -= kOffsetsFromUtf8[extra];

    if (target >= targetEnd)
    {
      // Decoding has already moved source on; put it back so that a caller with more room can
      // resume at this sequence.
      source = sequence;
      result = kUtfTargetExhausted;
      break;
    }
    if (c <= 0xFFFF)
    {
      if (IsSurrogate(c))
      {
        if (!lenient)
        {
          source = sequence;
          result = kUtfSourceIllegal;
          break;
        }
        c = kReplacementCharacter;
      }
      *target++ = char16_t(c);
    }
    else if (c > kMaxUtf16)
    {
      if (!lenient)
      {
        source = sequence;
        result = kUtfSourceIllegal;
        break;
      }
      *target++ = char16_t(kReplacementCharacter);
    }
    else
    {
      if (targetEnd - target < 2)
      {
        source = sequence;
        result = kUtfTargetExhausted;
        break;
      }
      // 0x1F600 leaves 0xF600, whose upper ten bits give 0xD83D and lower ten 0xDE00.
      c -= 0x10000;
      *target++ = char16_t(kHighSurrogateStart + (c >> 10));
      *target++ = char16_t(kLowSurrogateStart + (c & 0x3FF));
    }
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

UtfConversionResult Utf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, uint8_t** targetStart,
                                uint8_t* targetEnd, bool lenient)
{
  UtfConversionResult result = kUtfConversionOK;
  const char16_t* source = *sourceStart;
  uint8_t* target = *targetStart;
  while (source < sourceEnd)
  {
    const char16_t* unit = source;
    uint32_t c = *source++;
    if (c >= kHighSurrogateStart && c <= kHighSurrogateEnd)
    {
      // The other half may come with the caller's next block, so the unit stays unread, in lenient
      // mode too.
      if (source >= sourceEnd)
      {
        source = unit;
        result = kUtfSourceExhausted;
        break;
      }
      const uint32_t low = *source;
      // In lenient mode a high surrogate without its partner keeps its value and is encoded in
      // three bytes; the unit after it is not consumed.
      if (low >= kLowSurrogateStart && low <= kLowSurrogateEnd)
      {
        c = ((c - kHighSurrogateStart) << 10) + (low - kLowSurrogateStart) + 0x10000;
        ++source;
      }
      else if (!lenient)
      {
        source = unit;
        result = kUtfSourceIllegal;
        break;
      }
    }
    else if (!lenient && c >= kLowSurrogateStart && c <= kLowSurrogateEnd)
    {
      source = unit;
      result = kUtfSourceIllegal;
      break;
    }

    const int32_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    if (targetEnd - target < bytes)
    {
      source = unit;
      result = kUtfTargetExhausted;
      break;
    }
    static constexpr uint8_t kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
    // Bytes are written last to first, since each shift exposes the next six bits: 0x20AC stores
    // AC, 82, then E2. That leaves target at the sequence's start, hence the second advance below.
    target += bytes;
    switch (bytes)
    {
      case 4: *--target = uint8_t((c | 0x80) & 0xBF); c >>= 6; [[fallthrough]];
      case 3: *--target = uint8_t((c | 0x80) & 0xBF); c >>= 6; [[fallthrough]];
      case 2: *--target = uint8_t((c | 0x80) & 0xBF); c >>= 6; [[fallthrough]];
      case 1: *--target = uint8_t(c | kFirstByteMark[bytes]); break;
    }
    target += bytes;
  }
  *sourceStart = source;
  *targetStart = target;
  return result;
}

bool Utf8ToUtf16Buffer(const char* utf8, size_t byteCount, char16_t* buffer, size_t& outCount)
{
  const uint8_t* source = reinterpret_cast<const uint8_t*>(utf8);
  char16_t* target = buffer;
  // No UTF-8 sequence yields more units than it has bytes (four bytes make two), so byteCount
  // units suffice.
  if (Utf8ToUtf16(&source, source + byteCount, &target, buffer + byteCount, true) == kUtfSourceIllegal)
  {
    outCount = 0;
    return false;
  }
  outCount = size_t(target - buffer);
  return true;
}

bool Utf8ToUtf16String(std::string_view utf8, std::u16string& out)
{
  out.resize(utf8.size());
  const uint8_t* source = reinterpret_cast<const uint8_t*>(utf8.data());
  char16_t* target = out.data();
  if (Utf8ToUtf16(&source, source + utf8.size(), &target, out.data() + out.size(), true) == kUtfSourceIllegal)
  {
    out.clear();
    return false;
  }
  out.resize(size_t(target - out.data()));
  return true;
}

bool IsWellFormedUtf8Text(std::string_view text)
{
  // The units are thrown away; one per byte is enough room, so a result other than OK comes from
  // the text.
  std::u16string units(text.size(), u'\0');
  const uint8_t* source = reinterpret_cast<const uint8_t*>(text.data());
  char16_t* target = units.data();
  return Utf8ToUtf16(&source, source + text.size(), &target, units.data() + units.size(), false) == kUtfConversionOK;
}

bool Utf16ToUtf8String(std::u16string_view utf16, LabeledString& out)
{
  // One unit needs at most three bytes and a pair four, so the target cannot run out.
  out.resize(utf16.size() * 4);
  const char16_t* source = utf16.data();
  uint8_t* begin = reinterpret_cast<uint8_t*>(out.data());
  uint8_t* target = begin;
  if (Utf16ToUtf8(&source, source + utf16.size(), &target, begin + out.size(), true) == kUtfSourceIllegal)
  {
    out.clear();
    return false;
  }
  out.resize(size_t(target - begin));
  return true;
}

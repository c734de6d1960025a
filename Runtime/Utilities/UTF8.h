#pragma once
// UTF-8 and UTF-16 conversion after the Unicode standard's definitions of
// well-formed sequences. The engine keeps text as UTF-8 and hands UTF-16 to
// the system's text functions, the paths at the system-call boundary and the
// text input.
//
// The range converters advance the source and target positions past what was
// converted and stop before the first sequence they cannot convert, so a
// caller can resume or report exactly where the text went wrong. Lenient
// conversion writes U+FFFD for code points UTF-16 cannot hold (UTF-8 to
// UTF-16) or encodes an unpaired surrogate as it is (UTF-16 to UTF-8).

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

enum UtfConversionResult
{
  kUtfConversionOK = 0,
  kUtfSourceExhausted = 1,   // the source ends inside a sequence
  kUtfTargetExhausted = 2,   // the target is too small
  kUtfSourceIllegal = 3      // an ill-formed sequence
};

UtfConversionResult Utf8ToUtf16(const uint8_t** sourceStart, const uint8_t* sourceEnd, char16_t** targetStart,
                                char16_t* targetEnd, bool lenient);
UtfConversionResult Utf16ToUtf8(const char16_t** sourceStart, const char16_t* sourceEnd, uint8_t** targetStart,
                                uint8_t* targetEnd, bool lenient);
bool IsWellFormedUtf8Sequence(const uint8_t* bytes, int32_t length);
// Whether the whole text is well-formed UTF-8 (a text ending inside a
// sequence is not): the test of text that becomes a managed string.
bool IsWellFormedUtf8Text(std::string_view text);

// Lenient conversion into a buffer with room for byteCount units; false (and
// outCount 0) for ill-formed text. A text ending inside a sequence keeps what
// came before it.
bool Utf8ToUtf16Buffer(const char* utf8, size_t byteCount, char16_t* buffer, size_t& outCount);
// Lenient conversions of whole strings; false, with an empty result, for ill-formed text.
bool Utf8ToUtf16String(std::string_view utf8, std::u16string& out);
bool Utf16ToUtf8String(std::u16string_view utf16, LabeledString& out);

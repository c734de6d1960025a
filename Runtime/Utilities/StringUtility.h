#pragma once
// Small, exact text routines shared by the whole engine. Case handling is
// ASCII only (A-Z and a-z): other bytes, including UTF-8 sequences, are never
// changed or folded, so results do not depend on the C locale.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include "Runtime/Utilities/LabeledString.h"
#include <vector>

inline char ToLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? char(c + ('a' - 'A')) : c; }
inline char ToUpperChar(char c) { return (c >= 'a' && c <= 'z') ? char(c - ('a' - 'A')) : c; }

LabeledString ToLower(std::string_view text);
LabeledString ToUpper(std::string_view text);
void ToLowerInPlace(LabeledString& text);

// Byte-wise comparison with only A-Z folded; the difference of the first
// differing (folded) bytes as unsigned chars, 0 when equal.
int StrICmp(const char* a, const char* b);
int StrICmp(std::string_view a, std::string_view b);

// Case-sensitive prefix and suffix tests.
bool BeginsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// Whether path lies in folder: folder equals the path's beginning under ASCII
// case folding and is empty, the whole path, or followed by '/'.
bool PathStartsWithFolder(std::string_view path, std::string_view folder);

// Replaces every occurrence of oldText; the search resumes after each inserted
// text, so the new text is never searched again. An empty oldText does nothing.
void ReplaceString(LabeledString& text, std::string_view oldText, std::string_view newText);

LabeledString ConcatStrings(std::string_view a, std::string_view b);
// The "%i" text of value.
LabeledString IntToString(int32_t value);

// The part from the first to the last character not in characters; empty
// when every character is in the set.
LabeledString TrimString(std::string_view text, std::string_view characters = " \t\r\n");

// The non-empty pieces between separators, in order.
typedef std::vector<LabeledString, STLAllocator<LabeledString>> LabeledStringList;
LabeledStringList SplitString(std::string_view text, char separator);

// Number scan: a sign only as the first character, digits, and at most one
// decimal separator ('.' or ','). Returns whether the whole text is such a
// number with at least one digit; stopIndex (when given) receives the index
// where the scan stopped (the text's length when it ran to the end).
bool ScanNumber(std::string_view text, size_t* stopIndex = nullptr);

// The C runtime's atol with a 32-bit result: out-of-range numbers clamp to the
// int32_t limits; null reads as 0.
int32_t StringToInt(const char* text);

// Optional sign, integer digits, then after '.' fraction digits weighted 0.1,
// 0.01, ... (each weight the previous times 0.1); no exponent. consumed (when
// given) receives the number of characters read.
float SimpleStringToFloat(const char* text, int32_t* consumed = nullptr);

// Byte-wise order of zero-terminated strings, for maps keyed by class and
// type names; of two strings with equal prefixes the shorter comes first.
struct CStringLess
{
  bool operator()(const char* a, const char* b) const { return strcmp(a, b) < 0; }
};

/*
 * Folds case, compares, searches, edits and splits byte strings, and turns numbers into text and
 * back. Inputs come in as views or zero-terminated pointers and results go out as new
 * LabeledStrings; ToLowerInPlace and ReplaceString instead change the string they are given.
 * Whatever ignores case goes through ToLowerChar one byte at a time, and PathStartsWithFolder gets
 * its folding from StrICmp. No state is kept between calls, so they may come in any order.
 */
#include "Runtime/Utilities/StringUtility.h"
#include <cstdio>
#include <cstdlib>

LabeledString ToLower(std::string_view text)
{
  LabeledString result(text);
  ToLowerInPlace(result);
  return result;
}

LabeledString ToUpper(std::string_view text)
{
  LabeledString result(text);
  for (char& c : result)
    c = ToUpperChar(c);
  return result;
}

void ToLowerInPlace(LabeledString& text)
{
  for (char& c : text)
    c = ToLowerChar(c);
}

int StrICmp(const char* a, const char* b)
{
  for (;; ++a, ++b)
  {
    int ca = static_cast<unsigned char>(ToLowerChar(*a));
    int cb = static_cast<unsigned char>(ToLowerChar(*b));
    // Inequality covers the case where one text ends first, since its 0 byte differs from the
    // other's; the zero test stops the loop when both end together. The unsigned casts make bytes
    // from 0x80 up sort after ASCII.
    if (ca != cb || ca == 0)
      return ca - cb;
  }
}

int StrICmp(std::string_view a, std::string_view b)
{
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i)
  {
    int ca = static_cast<unsigned char>(ToLowerChar(a[i]));
    int cb = static_cast<unsigned char>(ToLowerChar(b[i]));
    if (ca != cb)
      return ca - cb;
  }
  // As with zero-terminated texts: the end reads as a 0 byte.
  if (a.size() == b.size())
    return 0;
  // The first n bytes match, so the longer text's next byte is set against 0: "ab" and "abC" give
  // -99, the negated 'c'.
  return a.size() < b.size() ? -static_cast<unsigned char>(ToLowerChar(b[n])) : static_cast<unsigned char>(ToLowerChar(a[n]));
}

bool BeginsWith(std::string_view text, std::string_view prefix)
{
  return text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix)
{
  // The size test must come first: without it the subtraction would wrap and substr would throw.
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool PathStartsWithFolder(std::string_view path, std::string_view folder)
{
  if (folder.size() > path.size())
    return false;
  if (StrICmp(path.substr(0, folder.size()), folder) != 0)
    return false;
  // The '/' test keeps "Art" from claiming "Artwork/a.png"; the size test before it keeps the
  // index inside path.
  return folder.empty() || folder.size() == path.size() || path[folder.size()] == '/';
}

void ReplaceString(LabeledString& text, std::string_view oldText, std::string_view newText)
{
  // An empty pattern matches at each position, so the loop below would never end.
  if (oldText.empty())
    return;
  size_t pos = 0;
  while ((pos = text.find(oldText.data(), pos, oldText.size())) != LabeledString::npos)
  {
    text.replace(pos, oldText.size(), newText.data(), newText.size());
    pos += newText.size();
  }
}

LabeledString ConcatStrings(std::string_view a, std::string_view b)
{
  LabeledString result;
  result.reserve(a.size() + b.size());
  result.append(a);
  result.append(b);
  return result;
}

LabeledString IntToString(int32_t value)
{
  char buffer[16];
  snprintf(buffer, sizeof(buffer), "%i", int(value));
  return LabeledString(buffer);
}

LabeledString TrimString(std::string_view text, std::string_view characters)
{
  size_t first = text.find_first_not_of(characters);
  if (first == std::string_view::npos)
    return LabeledString();
  size_t last = text.find_last_not_of(characters);
  return LabeledString(text.substr(first, last - first + 1));
}

LabeledStringList SplitString(std::string_view text, char separator)
{
  LabeledStringList pieces;
  size_t start = 0;
  while (start <= text.size())
  {
    size_t end = text.find(separator, start);
    if (end == std::string_view::npos)
      end = text.size();
    if (end > start)
      pieces.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

bool ScanNumber(std::string_view text, size_t* stopIndex)
{
  bool sawDigit = false;
  bool sawSeparator = false;
  size_t i = 0;
  bool ok = true;
  for (; i < text.size(); ++i)
  {
    char c = text[i];
    if (c >= '0' && c <= '9')
      sawDigit = true;
    else if ((c == '-' || c == '+') && i == 0)
      continue;
    else if ((c == '.' || c == ',') && !sawSeparator)
      sawSeparator = true;
    else
    {
      ok = false;
      break;
    }
  }
  if (stopIndex != nullptr)
    *stopIndex = i;
  // A lone "-" passes the loop but fails here for want of a digit; "12px" stops at index 2.
  return ok && sawDigit;
}

int32_t StringToInt(const char* text)
{
  // atol of a 32-bit C runtime: out-of-range numbers stop at the int32_t
  // limits instead of wrapping, and no text reads as 0.
  if (text == nullptr)
    return 0;
  // strtoll itself stops at the 64-bit limits, so longer digit runs still reach the clamps below.
  int64_t value = strtoll(text, nullptr, 10);
  if (value > INT32_MAX)
    return INT32_MAX;
  if (value < INT32_MIN)
    return INT32_MIN;
  return int32_t(value);
}

float SimpleStringToFloat(const char* text, int32_t* consumed)
{
  // "-12.5x" builds 12, adds 5 * 0.1, sets consumed to 5 and returns -12.5. text must not be null.
  const char* p = text;
  bool negative = false;
  if (*p == '-' || *p == '+')
  {
    negative = *p == '-';
    ++p;
  }
  float value = 0.0f;
  while (*p >= '0' && *p <= '9')
  {
    value = value * 10.0f + float(*p - '0');
    ++p;
  }
  if (*p == '.')
  {
    ++p;
    float weight = 0.1f;
    while (*p >= '0' && *p <= '9')
    {
      value += float(*p - '0') * weight;
      weight *= 0.1f;
      ++p;
    }
  }
  if (consumed != nullptr)
    *consumed = int32_t(p - text);
  return negative ? -value : value;
}

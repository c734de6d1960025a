/*
 * Converts text between managed strings and native UTF-8. Reading first tries a short cut that
 * copies characters straight out of the string object, which works only for short ASCII text and a
 * confirmed memory layout; otherwise the runtime converts. Writing goes through
 * NewMonoStringOrEmpty, which falls back to an empty string when the runtime yields none.
 */
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Mono/MonoFunctions.h"

#include <atomic>
#include <cstring>

namespace
{
  // The runtime's string object: header, 32-bit length, then the UTF-16 units.
  // Checked once against a string the runtime made, so a runtime with another
  // layout only loses the short cut.
  // Bindings run on several threads: the answer is published atomically, and
  // two threads that probe at once simply both probe.
  enum : int8_t { kStringLayoutUnknown, kStringLayoutUsable, kStringLayoutUnusable };
  std::atomic<int8_t> gStringLayout{kStringLayoutUnknown};
  // With 8-byte pointers the length is at offset 16 and the characters start at 20; with 4-byte
  // pointers these are 8 and 12.
  constexpr size_t kStringLengthOffset = 2 * sizeof(void*);
  constexpr size_t kCharsOffset = kStringLengthOffset + sizeof(int32_t);

  bool DirectLayoutUsable()
  {
    const int8_t known = gStringLayout.load(std::memory_order_acquire);
    if (known != kStringLayoutUnknown)
      return known == kStringLayoutUsable;
    bool usable = false;
    if (MonoString* probe = mono_string_new_wrapper("ab"))
    {
      const char* bytes = reinterpret_cast<const char*>(probe);
      int32_t length;
      char16_t units[2];
      memcpy(&length, bytes + kStringLengthOffset, sizeof(length));
      memcpy(units, bytes + kCharsOffset, sizeof(units));
      usable = length == 2 && units[0] == u'a' && units[1] == u'b';
    }
    gStringLayout.store(usable ? kStringLayoutUsable : kStringLayoutUnusable, std::memory_order_release);
    return usable;
  }
}

// The buffer must have room for limit + 1 bytes because of the closing zero. "Tag" writes four
// bytes and returns 3. After -1 the buffer may hold the start of the text without a terminator, so
// it must not be used.
int32_t NarrowMonoStringIntoBuffer(MonoString* text, char* buffer, int32_t limit)
{
  if (text == nullptr || !DirectLayoutUsable())
    return -1;
  const char* bytes = reinterpret_cast<const char*>(text);
  int32_t length;
  memcpy(&length, bytes + kStringLengthOffset, sizeof(length));
  if (length < 0 || length > limit)
    return -1;
  for (int32_t i = 0; i < length; ++i)
  {
    char16_t unit;
    memcpy(&unit, bytes + kCharsOffset + size_t(i) * sizeof(char16_t), sizeof(unit));
    // Units below 128 are the same single byte in UTF-8; a higher one needs several bytes, so the
    // whole text is left to the runtime's conversion.
    if (unit >= 128)
      return -1;
    buffer[i] = char(unit);
  }
  buffer[length] = 0;
  return length;
}

bool NarrowMonoStringDirectly(MonoString* text, LabeledString& out)
{
  char narrow[kDirectNarrowLimit + 1];
  const int32_t length = NarrowMonoStringIntoBuffer(text, narrow, kDirectNarrowLimit);
  if (length < 0)
    return false;
  out.assign(narrow, size_t(length));
  return true;
}

LabeledString MonoStringToUtf8String(MonoString* text)
{
  LabeledString result;
  if (text == nullptr || NarrowMonoStringDirectly(text, result))
    return result;
  char* utf8 = mono_string_to_utf8(text);
  if (utf8 != nullptr)
  {
    result = utf8;
    // The runtime allocated this buffer, so it goes back through g_free once the text has been
    // copied.
    g_free(utf8);
  }
  return result;
}

LabeledString MonoStringToStdString(MonoString* text)
{
  return MonoStringToUtf8String(text);
}

MonoString* NewMonoStringOrEmpty(const char* text)
{
  MonoString* result = mono_string_new_wrapper(text != nullptr ? text : "");
  // Text the runtime cannot turn into a string becomes an empty one; null is still possible if
  // that fails too.
  return result != nullptr ? result : mono_string_new_wrapper("");
}

MonoString* CStringToMonoString(const char* text)
{
  return NewMonoStringOrEmpty(text);
}

MonoString* StdStringToMonoString(const LabeledString& text)
{
  return CStringToMonoString(text.c_str());
}

MonoString* StdStringToMonoStringDirect(const LabeledString& text)
{
  return NewMonoStringOrEmpty(text.c_str());
}

MonoString* TextRangeToMonoString(const char* bytes, size_t count)
{
  if (bytes == nullptr || count == 0)
    return NewMonoStringOrEmpty("");
  // The range need not end in a zero, so a terminated copy is made. A zero byte inside ends the
  // text early: the bytes a, 0, b give "a".
  const LabeledString terminated(bytes, count);
  return NewMonoStringOrEmpty(terminated.c_str());
}

#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Mono/MonoFunctions.h"

#include <cstring>

namespace
{
  // Strings of at most this many units, all ASCII, are narrowed directly.
  constexpr int32_t kDirectNarrowLimit = 256;

  // The runtime's string object: header, 32-bit length, then the UTF-16 units.
  // Checked once against a string the runtime made, so a runtime with another
  // layout only loses the short cut.
  struct StringLayout
  {
    bool checked = false;
    bool usable = false;
  };
  StringLayout gStringLayout;
  constexpr size_t kLengthOffset = 2 * sizeof(void*);
  constexpr size_t kCharsOffset = kLengthOffset + sizeof(int32_t);

  bool DirectLayoutUsable()
  {
    if (!gStringLayout.checked)
    {
      gStringLayout.checked = true;
      MonoString* probe = mono_string_new_wrapper("ab");
      if (probe != nullptr)
      {
        const char* bytes = reinterpret_cast<const char*>(probe);
        int32_t length;
        char16_t units[2];
        memcpy(&length, bytes + kLengthOffset, sizeof(length));
        memcpy(units, bytes + kCharsOffset, sizeof(units));
        gStringLayout.usable = length == 2 && units[0] == u'a' && units[1] == u'b';
      }
    }
    return gStringLayout.usable;
  }

  bool NarrowDirectly(MonoString* text, LabeledString& out)
  {
    if (!DirectLayoutUsable())
      return false;
    const char* bytes = reinterpret_cast<const char*>(text);
    int32_t length;
    memcpy(&length, bytes + kLengthOffset, sizeof(length));
    if (length < 0 || length > kDirectNarrowLimit)
      return false;
    char narrow[kDirectNarrowLimit];
    for (int32_t i = 0; i < length; ++i)
    {
      char16_t unit;
      memcpy(&unit, bytes + kCharsOffset + size_t(i) * sizeof(char16_t), sizeof(unit));
      if (unit >= 128)
        return false;
      narrow[i] = char(unit);
    }
    out.assign(narrow, size_t(length));
    return true;
  }
}

LabeledString MonoStringToStdString(MonoString* text)
{
  LabeledString result;
  if (text == nullptr || NarrowDirectly(text, result))
    return result;
  char* utf8 = mono_string_to_utf8(text);
  if (utf8 != nullptr)
  {
    result = utf8;
    g_free(utf8);
  }
  return result;
}

MonoString* CStringToMonoString(const char* text)
{
  MonoString* result = mono_string_new_wrapper(text != nullptr ? text : "");
  return result != nullptr ? result : mono_string_new_wrapper("");
}

MonoString* StdStringToMonoString(const LabeledString& text)
{
  return CStringToMonoString(text.c_str());
}

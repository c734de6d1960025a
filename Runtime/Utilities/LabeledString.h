#pragma once
// LabeledString: the engine string. A standard byte string (short strings are
// kept inline) whose allocator carries a memory label; the label defaults to
// "STL". Helpers that only read text take std::string_view, which both this
// type and literals convert to.

#include <string>
#include <string_view>
#include <functional>
#include "Runtime/Utilities/STLAllocator.h"

typedef std::basic_string<char, std::char_traits<char>, STLAllocator<char>> LabeledString;

// A string under an explicit label, e.g. MakeLabeledString("abc", kMemSerializationTemp).
inline LabeledString MakeLabeledString(std::string_view text, MemLabelId label)
{
  return LabeledString(text.data(), text.size(), STLAllocator<char>(label));
}

// Hashing by content, so LabeledString keys work in unordered containers.
template<>
struct std::hash<LabeledString>
{
  size_t operator()(const LabeledString& s) const noexcept { return std::hash<std::string_view>()(s); }
};

#pragma once
// Strings across the script boundary. Managed strings are UTF-16; engine
// strings UTF-8. Short ASCII strings are narrowed directly, without the
// runtime's conversion and its allocation.

#include <cstddef>
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LabeledString.h"

// Strings of at most this many units, all ASCII, are narrowed without the runtime.
inline constexpr int32_t kDirectNarrowLimit = 256;

// Null gives the empty string.
LabeledString MonoStringToUtf8String(MonoString* text);
LabeledString MonoStringToStdString(MonoString* text);
// The short cut alone: true (with out filled) when the string is short plain
// ASCII and the runtime's string layout was confirmed.
bool NarrowMonoStringDirectly(MonoString* text, LabeledString& out);

// Never null: a text the runtime makes no string for gives the empty string.
MonoString* NewMonoStringOrEmpty(const char* text);
MonoString* CStringToMonoString(const char* text);
MonoString* StdStringToMonoString(const LabeledString& text);
MonoString* StdStringToMonoStringDirect(const LabeledString& text);
// Bytes that need not be terminated.
MonoString* TextRangeToMonoString(const char* bytes, size_t count);

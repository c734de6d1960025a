#pragma once
// Strings across the script boundary. Managed strings are UTF-16; engine
// strings UTF-8. Short ASCII strings are narrowed directly, without the
// runtime's conversion and its allocation.

#include <cstddef>
#include "External/glazekit/Library/FastPropertyName.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LabeledString.h"

// Strings of at most this many units, all ASCII, are narrowed without the runtime.
inline constexpr int32_t kDirectNarrowLimit = 256;
// Shader property names of at most this many units, all ASCII, are narrowed
// into a stack buffer: scripts name properties every frame.
inline constexpr int32_t kPropertyNameNarrowLimit = 255;

// Null gives the empty string.
LabeledString MonoStringToUtf8String(MonoString* text);
LabeledString MonoStringToStdString(MonoString* text);
// The short cut alone: true (with out filled) when the string is short plain
// ASCII and the runtime's string layout was confirmed.
bool NarrowMonoStringDirectly(MonoString* text, LabeledString& out);
// The same into buffer (at least limit + 1 chars), zero-terminated, for
// strings of at most limit units: the length, or -1 when not narrowed.
int32_t NarrowMonoStringIntoBuffer(MonoString* text, char* buffer, int32_t limit);

// The id of a shader property a script names: null gives -1 (unset); a short
// plain-ASCII name is looked up straight from the stack, any other through
// the runtime's UTF-8 conversion. Inline, so that only the bindings that name
// properties link the property-name table.
inline FastPropertyName MonoStringToFastPropertyName(MonoString* name)
{
  FastPropertyName id;
  if (name == nullptr)
    return id;
  char narrow[kPropertyNameNarrowLimit + 1];
  if (NarrowMonoStringIntoBuffer(name, narrow, kPropertyNameNarrowLimit) >= 0)
    id.Init(narrow);
  else
    id.Init(MonoStringToUtf8String(name).c_str());
  return id;
}

// Never null: a text the runtime makes no string for gives the empty string.
MonoString* NewMonoStringOrEmpty(const char* text);
MonoString* CStringToMonoString(const char* text);
MonoString* StdStringToMonoString(const LabeledString& text);
MonoString* StdStringToMonoStringDirect(const LabeledString& text);
// Bytes that need not be terminated.
MonoString* TextRangeToMonoString(const char* bytes, size_t count);

#pragma once
// Strings across the script boundary. Managed strings are UTF-16; engine
// strings UTF-8. Short ASCII strings are narrowed directly, without the
// runtime's conversion and its allocation.

#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Utilities/LabeledString.h"

// Null gives the empty string.
LabeledString MonoStringToStdString(MonoString* text);
// Never null: a text the runtime makes no string for gives the empty string.
MonoString* CStringToMonoString(const char* text);
MonoString* StdStringToMonoString(const LabeledString& text);

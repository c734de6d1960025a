#pragma once
// Reading registry values with fallbacks across the roots: numbers from the
// current user, then the machine; texts from the current user, the machine,
// then the classes root. Every read answers false or the caller's default
// instead of failing.

#include <cstdint>
#include "Platform/Win32/Registry.h"
#include "Runtime/Utilities/LabeledString.h"

// A REG_DWORD or REG_BINARY value of exactly 4 bytes.
bool ReadRegistryDword(HKEY root, const char* key, const char* value, uint32_t& out);
uint32_t GetRegistryDword(const char* key, const char* value, uint32_t defaultValue);

// REG_SZ as it is, REG_MULTI_SZ its first string, REG_EXPAND_SZ with
// %variables% expanded; at most 2048 bytes. Empty values and other types fail.
bool ReadRegistryString(HKEY root, const char* key, const char* value, LabeledString& out);
LabeledString GetRegistryString(const char* key, const char* value, const LabeledString& defaultValue);

// %NAME% replaced by the environment variable; unknown names stay as written.
LabeledString ExpandEnvironmentVariables(std::string_view text);

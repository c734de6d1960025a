#pragma once
// Player preferences: small named integers, floats and strings that a game
// and the player keep between runs (screen size and mode, quality level,
// input rebinding), in the current user's registry under
// "Software\<company>\<product>" from the player settings.
//
// The stored layout is a format other runs read: each key K is stored under
// the value name K + "_h" + PlayerPrefsKeyHash(K); integers as REG_DWORD of
// 4 bytes, floats as REG_DWORD of 8 bytes holding the value widened to a
// double, strings as REG_SZ with one zero byte after the text. Reads also
// find values stored under the plain name K.
//
// Every call opens and closes the key itself; nothing is cached. Main thread.

#include <cstdint>
#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

// h = 5381, then h = (h * 33) ^ b for each byte b, sign-extended.
uint32_t PlayerPrefsKeyHash(std::string_view key);
// K + "_h" + the decimal hash.
LabeledString PlayerPrefsValueName(std::string_view key);
// "Software\" + company + "\" + product; false without player settings.
bool GetPlayerPrefsKeyPath(LabeledString& path);

namespace PlayerPrefs
{
// True once the key was open for writing.
bool SetInt(const LabeledString& key, int32_t value);
bool SetFloat(const LabeledString& key, float value);
bool SetString(const LabeledString& key, const LabeledString& value);

int32_t GetInt(const LabeledString& key, int32_t defaultValue = 0);
float GetFloat(const LabeledString& key, float defaultValue = 0.0f);
LabeledString GetString(const LabeledString& key, const LabeledString& defaultValue = LabeledString());

bool HasKey(const LabeledString& key);
// Removes the hashed and the plain value name.
void DeleteKey(const LabeledString& key);
// Removes the product's key with all its values. Refused (false) unless both
// the company and the product name are set, so that it can never take the
// company's key or the whole software key with it.
bool DeleteAll();
// Every set already reached the registry.
inline void Sync() {}
}

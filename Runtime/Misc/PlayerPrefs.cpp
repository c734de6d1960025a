/*
 * Stores and reads preferences in the registry, one value per key. Each operation builds the path
 * from the player settings, opens the key through PrefsKey, works on the value and lets the
 * destructor close the key. Because nothing is kept between calls, a change of company or product
 * name takes effect at the next one. Reads and deletions consider the hashed value name and the
 * plain one, while writes use only the hashed name.
 */
#include "Runtime/Misc/PlayerPrefs.h"

#include <cstdio>
#include <cstring>
#include <vector>
#include "Platform/Win32/Registry.h"
#include "Runtime/Misc/PlayerSettings.h"

uint32_t PlayerPrefsKeyHash(std::string_view key)
{
  uint32_t h = 5381;
  // Unsigned arithmetic wraps at 32 bits. For "a", 5381 * 33 = 177573, and XOR with 97 gives
  // 177604. A byte of 0x80 or more also flips the upper 24 bits through its sign extension, so a
  // plain unsigned char would give other names for non-ASCII keys.
  for (char c : key)
    h = (h * 33u) ^ static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(c)));
  return h;
}

LabeledString PlayerPrefsValueName(std::string_view key)
{
  // Room for "_h", the ten digits of the largest hash and the final zero, 13 bytes. Registry value
  // names ignore case, so the suffix is what keeps "Score" and "score" apart.
  char suffix[16];
  std::snprintf(suffix, sizeof(suffix), "_h%u", PlayerPrefsKeyHash(key));
  LabeledString name(key);
  name += suffix;
  return name;
}

namespace
{
// The company's key; the game's preferences are its product's subkey.
LabeledString CompanyKeyPath(const PlayerSettings& settings)
{
  LabeledString path = "Software\\";
  path += settings.companyName;
  return path;
}
}

bool GetPlayerPrefsKeyPath(LabeledString& path)
{
  PlayerSettings* settings = GetPlayerSettingsPtr();
  if (settings == nullptr)
    return false;
  path = CompanyKeyPath(*settings);
  path += "\\";
  path += settings->productName;
  return true;
}

namespace
{
// The preference key, open for one call.
class PrefsKey
{
public:
  // Only kCreate makes a missing key; reading or deleting leaves the registry without one.
  enum Mode { kRead, kCreate, kModifyExisting };
  explicit PrefsKey(Mode mode)
  {
    LabeledString path;
    // Missing settings and a failed open look the same to callers: m_Key stays null and IsOpen
    // answers false.
    if (!GetPlayerPrefsKeyPath(path))
      return;
    HKEY key = nullptr;
    LONG result = mode == kCreate
      ? RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr)
      : RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, mode == kRead ? KEY_READ : KEY_ALL_ACCESS, &key);
    if (result == ERROR_SUCCESS)
      m_Key = key;
  }
  ~PrefsKey()
  {
    if (m_Key != nullptr)
      RegCloseKey(m_Key);
  }
  // A copy would close the same handle a second time.
  PrefsKey(const PrefsKey&) = delete;
  PrefsKey& operator=(const PrefsKey&) = delete;

  bool IsOpen() const { return m_Key != nullptr; }
  HKEY Get() const { return m_Key; }

private:
  HKEY m_Key = nullptr;
};

bool SetValue(const LabeledString& key, DWORD type, const void* data, DWORD size)
{
  PrefsKey prefs(PrefsKey::kCreate);
  if (!prefs.IsOpen())
    return false;
  // The answer is whether the key could be opened; a failed value write is
  // not reported, as callers of the preferences have always relied on.
  RegSetValueExA(prefs.Get(), PlayerPrefsValueName(key).c_str(), 0, type, static_cast<const BYTE*>(data), size);
  return true;
}

// Reads a fixed-size number stored as raw bytes or REG_DWORD, under the
// hashed name or, only when that query fails, the plain one: a hashed value
// of the wrong type or size answers the default, it is not passed over.
bool GetFixedSize(const LabeledString& key, void* out, DWORD size)
{
  PrefsKey prefs(PrefsKey::kRead);
  if (!prefs.IsOpen())
    return false;
  // Eight bytes is the largest size asked for, by GetFloat; a larger type needs a larger buffer.
  BYTE buffer[8];
  DWORD type = 0;
  DWORD got = size;
  LONG result = RegQueryValueExA(prefs.Get(), PlayerPrefsValueName(key).c_str(), nullptr, &type, buffer, &got);
  if (result != ERROR_SUCCESS)
  {
    // The first query may have overwritten the size, so it is set again.
    got = size;
    result = RegQueryValueExA(prefs.Get(), key.c_str(), nullptr, &type, buffer, &got);
  }
  // GetFloat on a key written by SetInt finds 4 bytes where it needs 8, and so answers the
  // default.
  if (result != ERROR_SUCCESS || (type != REG_BINARY && type != REG_DWORD) || got != size)
    return false;
  std::memcpy(out, buffer, size);
  return true;
}
}

namespace PlayerPrefs
{
bool SetInt(const LabeledString& key, int32_t value)
{
  return SetValue(key, REG_DWORD, &value, 4);
}

bool SetFloat(const LabeledString& key, float value)
{
  // Widening to double is exact, so GetFloat narrows back to the same float.
  double wide = value;
  return SetValue(key, REG_DWORD, &wide, 8);
}

bool SetString(const LabeledString& key, const LabeledString& value)
{
  // The size of a REG_SZ value includes its zero byte: "abc" is stored as 4 bytes.
  return SetValue(key, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
}

int32_t GetInt(const LabeledString& key, int32_t defaultValue)
{
  int32_t value;
  return GetFixedSize(key, &value, 4) ? value : defaultValue;
}

float GetFloat(const LabeledString& key, float defaultValue)
{
  double value;
  return GetFixedSize(key, &value, 8) ? static_cast<float>(value) : defaultValue;
}

LabeledString GetString(const LabeledString& key, const LabeledString& defaultValue)
{
  PrefsKey prefs(PrefsKey::kRead);
  if (!prefs.IsOpen())
    return defaultValue;
  LabeledString name = PlayerPrefsValueName(key);
  DWORD type = 0;
  DWORD size = 0;
  // Asks for type and size only; name then holds whichever value name answered, for the read
  // below.
  if (RegQueryValueExA(prefs.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
  {
    name = key;
    if (RegQueryValueExA(prefs.Get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
      return defaultValue;
  }
  if (type != REG_SZ || size == 0)
    return defaultValue;
  std::vector<char> buffer(size);
  // The type is checked again because another process may have replaced the value since the size
  // query.
  if (RegQueryValueExA(prefs.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ)
    return defaultValue;
  // The registry does not guarantee a final zero, so the scan also stops at the end of the data.
  // Text after an embedded zero is dropped.
  size_t length = 0;
  while (length < size && buffer[length] != 0)
    ++length;
  return LabeledString(buffer.data(), length);
}

bool HasKey(const LabeledString& key)
{
  PrefsKey prefs(PrefsKey::kRead);
  if (!prefs.IsOpen())
    return false;
  // The type is not looked at, so a key holding a string counts as present although GetInt answers
  // its default.
  return RegQueryValueExA(prefs.Get(), PlayerPrefsValueName(key).c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS ||
         RegQueryValueExA(prefs.Get(), key.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void DeleteKey(const LabeledString& key)
{
  PrefsKey prefs(PrefsKey::kModifyExisting);
  if (!prefs.IsOpen())
    return;
  // Both names must go, or an older plain value would show up again in later reads.
  RegDeleteValueA(prefs.Get(), PlayerPrefsValueName(key).c_str());
  RegDeleteValueA(prefs.Get(), key.c_str());
}

bool DeleteAll()
{
  PlayerSettings* settings = GetPlayerSettingsPtr();
  if (settings == nullptr || settings->companyName.empty() || settings->productName.empty())
    return false;
  HKEY key = nullptr;
  // Without a company key there are no preferences to remove, which counts as success, like a
  // missing product key below.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, CompanyKeyPath(*settings).c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return true;
  // Deletes the product's key with its subkeys; the company's key stays for other products.
  DWORD result = SHDeleteKeyA(key, settings->productName.c_str());
  RegCloseKey(key);
  return result == ERROR_SUCCESS || result == static_cast<DWORD>(ERROR_FILE_NOT_FOUND);
}
}

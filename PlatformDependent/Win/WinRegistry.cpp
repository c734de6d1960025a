/*
 * Reads single registry values, checks their type and size, and tries one root after another until
 * a read succeeds. Each attempt opens its key through OpenedKey, whose destructor closes it on
 * every return path. The Read functions write to out only on success, and the Get functions build
 * their fallback on that.
 */
#include "PlatformDependent/Win/WinRegistry.h"

#include <cstdlib>
#include <cstring>

namespace
{
constexpr DWORD kMaxRegistryTextBytes = 2048;

class OpenedKey
{
public:
  // With the 64-bit view as a second try when asked.
  OpenedKey(HKEY root, const char* key, bool retryWith64BitView)
  {
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &m_Key) == ERROR_SUCCESS)
      return;
    // The second view is tried only when the key itself fails to open; a value missing from an
    // opened key does not lead here.
    if (!retryWith64BitView || RegOpenKeyExA(root, key, 0, KEY_READ | KEY_WOW64_64KEY, &m_Key) != ERROR_SUCCESS)
      m_Key = nullptr;
  }
  ~OpenedKey()
  {
    if (m_Key != nullptr)
      RegCloseKey(m_Key);
  }
  OpenedKey(const OpenedKey&) = delete;
  OpenedKey& operator=(const OpenedKey&) = delete;
  HKEY Get() const { return m_Key; }

private:
  HKEY m_Key = nullptr;
};
}

bool ReadRegistryDword(HKEY root, const char* key, const char* value, uint32_t& out)
{
  OpenedKey opened(root, key, false);
  if (opened.Get() == nullptr)
    return false;
  BYTE data[4];
  DWORD size = sizeof(data);
  DWORD type = 0;
  // A value longer than the buffer makes the query fail, and the size check refuses shorter ones,
  // so exactly 4 bytes are copied.
  if (RegQueryValueExA(opened.Get(), value, nullptr, &type, data, &size) != ERROR_SUCCESS || size != 4 ||
      (type != REG_DWORD && type != REG_BINARY))
    return false;
  std::memcpy(&out, data, 4);
  return true;
}

uint32_t GetRegistryDword(const char* key, const char* value, uint32_t defaultValue)
{
  uint32_t out;
  // out has no starting value; it is returned only after a read answered true. A value of the
  // wrong type under the user's root also falls through to the machine's.
  if (ReadRegistryDword(HKEY_CURRENT_USER, key, value, out) || ReadRegistryDword(HKEY_LOCAL_MACHINE, key, value, out))
    return out;
  return defaultValue;
}

LabeledString ExpandEnvironmentVariables(std::string_view text)
{
  LabeledString out;
  size_t i = 0;
  while (i < text.size())
  {
    size_t start = text.find('%', i);
    size_t end = start == std::string_view::npos ? start : text.find('%', start + 1);
    // A lone '%' without a partner ends the search, and the rest is copied as it is.
    if (end == std::string_view::npos)
    {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, start - i));
    std::string name(text.substr(start + 1, end - start - 1));
    const char* variable = name.empty() ? nullptr : std::getenv(name.c_str());
    if (variable != nullptr)
    {
      // Inserted text is not searched again, so a variable containing '%' cannot cause endless
      // expansion. A variable that is set but empty is replaced by nothing.
      out.append(variable);
      i = end + 1;
    }
    else
    {
      // Unknown: keep the first '%' and look for a variable from the second on.
      out.push_back('%');
      out.append(name);
      // The second '%' may open a real name: with HOME=/u, "50%%HOME%" becomes "50%/u".
      i = end;
    }
  }
  return out;
}

bool ReadRegistryString(HKEY root, const char* key, const char* value, LabeledString& out)
{
  OpenedKey opened(root, key, true);
  HKEY handle = opened.Get();
  if (handle == nullptr)
    return false;
  // The extra zeroed byte keeps the text terminated even when the value fills all 2048 bytes.
  char data[kMaxRegistryTextBytes + 1] = {};
  DWORD size = kMaxRegistryTextBytes;
  DWORD type = 0;
  if (RegQueryValueExA(handle, value, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS || size == 0)
    return false;
  // The first string of a multi-string, or the text, up to its first zero.
  LabeledString text(data, strnlen(data, size));
  if (type == REG_SZ || type == REG_MULTI_SZ)
    out = text;
  else if (type == REG_EXPAND_SZ)
    out = ExpandEnvironmentVariables(text);
  else
    return false;
  return true;
}

LabeledString GetRegistryString(const char* key, const char* value, const LabeledString& defaultValue)
{
  LabeledString out;
  if (ReadRegistryString(HKEY_CURRENT_USER, key, value, out) || ReadRegistryString(HKEY_LOCAL_MACHINE, key, value, out) ||
      ReadRegistryString(HKEY_CLASSES_ROOT, key, value, out))
    return out;
  return defaultValue;
}

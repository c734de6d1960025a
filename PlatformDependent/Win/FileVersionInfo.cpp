/*
 * Reads a file's Windows version resource once, in the constructor, and keeps what it needs as
 * plain members. The path is converted to UTF-16, the whole resource is loaded into a local block,
 * the fixed numbers are taken from it, and then three texts are looked up under the first
 * translation. A failing step returns early, so members not yet filled keep their zero defaults.
 * The block dies with the constructor, which is why the texts are copied out of it.
 */
#include "PlatformDependent/Win/FileVersionInfo.h"
#include "Platform/Win32/Version.h"
#include "Runtime/Utilities/UTF8.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
FileVersionNumber SplitVersion(DWORD high, DWORD low)
{
  // Each DWORD packs two 16-bit parts, the upper one first: 0x00020005 and 0x00010007 give
  // 2.5.1.7.
  return FileVersionNumber{HIWORD(high), LOWORD(high), HIWORD(low), LOWORD(low)};
}

// The text under the translation's string table, as UTF-8 cut to the record's
// buffer; stays empty when the resource has no such text.
void ReadText(const std::vector<uint8_t>& block, const char* translation, const char* name,
              char (&out)[FileVersionInfo::kMaxTextLength])
{
  char path[96];
  snprintf(path, sizeof(path), "\\StringFileInfo\\%s\\%s", translation, name);
  std::u16string widePath;
  void* value = nullptr;
  UINT length = 0;
  if (!Utf8ToUtf16String(path, widePath) || !VerQueryValueW(block.data(), widePath.c_str(), &value, &length))
    return;
  // A damaged resource may store the text as a binary value, whose length
  // counts bytes: never copy past the block.
  const size_t offset = size_t(static_cast<const uint8_t*>(value) - block.data());
  const size_t chars = std::min(size_t(length), (block.size() - offset) / sizeof(char16_t));
  std::u16string text(chars, u'\0');
  memcpy(text.data(), value, chars * sizeof(char16_t));
  // The stored length may count the terminating zero, so the text is ended at its first zero unit.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  LabeledString utf8;
  if (!Utf16ToUtf8String(text, utf8))
    return;
  const size_t copied = std::min(utf8.size(), FileVersionInfo::kMaxTextLength - 1);
  memcpy(out, utf8.data(), copied);
  out[copied] = 0;
}
}

FileVersionInfo::FileVersionInfo(const char* path)
{
  std::u16string wide;
  // A path of kMaxPathLength units or more is refused, so the zero-filled m_Path keeps a
  // terminator.
  if (path == nullptr || !Utf8ToUtf16String(path, wide) || wide.size() >= kMaxPathLength)
    return;
  std::copy(wide.begin(), wide.end(), m_Path);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(m_Path, &handle);
  if (size == 0)
    return;
  std::vector<uint8_t> block(size);
  if (!GetFileVersionInfoW(m_Path, handle, size, block.data()))
    return;

  void* value = nullptr;
  UINT length = 0;
  VS_FIXEDFILEINFO fixed;
  if (!VerQueryValueW(block.data(), u"\\", &value, &length) || length < sizeof(fixed))
    return;
  memcpy(&fixed, value, sizeof(fixed));
  if (fixed.dwSignature != VS_FFI_SIGNATURE)
    return;
  m_FileVersion = SplitVersion(fixed.dwFileVersionMS, fixed.dwFileVersionLS);
  m_ProductVersion = SplitVersion(fixed.dwProductVersionMS, fixed.dwProductVersionLS);
  m_FlagsMask = fixed.dwFileFlagsMask;
  m_Flags = fixed.dwFileFlags;
  m_OS = fixed.dwFileOS;
  m_Type = fixed.dwFileType;
  // Set before the texts are looked up: a resource with good numbers but no translation is still
  // valid, with empty texts.
  m_Valid = true;

  // The texts of the first translation listed: (language, code page) words.
  WORD translation[2];
  if (!VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length) || length < sizeof(translation))
    return;
  memcpy(translation, value, sizeof(translation));
  char key[16];
  // The string table's name is eight hex digits: language 0x0409 and code page 0x04b0 give
  // "040904b0".
  snprintf(key, sizeof(key), "%04x%04x", translation[0], translation[1]);
  ReadText(block, key, "CompanyName", m_CompanyName);
  ReadText(block, key, "FileDescription", m_FileDescription);
  ReadText(block, key, "ProductName", m_ProductName);
}

// One byte is kept for the terminator: capacity 4 cuts "Sample" to "Sam", and capacity 1 gives an
// empty text and still true.
bool FileVersionInfo::CopyText(const char* text, char* buffer, size_t capacity) const
{
  if (!m_Valid || buffer == nullptr || capacity == 0)
    return false;
  const size_t length = std::min(strlen(text), capacity - 1);
  memcpy(buffer, text, length);
  buffer[length] = 0;
  return true;
}

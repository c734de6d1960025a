#pragma once
// A file's version information: file and product version, the fixed flags,
// operating system and type, and the company, description and product texts
// of its first listed translation. The files that carry a version resource
// here are PE images such as the game's managed assemblies. A file without
// one (or with a damaged one) gives an invalid record: zero versions, and
// text accessors that answer false.

#include <cstddef>
#include <cstdint>

struct FileVersionNumber
{
  uint16_t major = 0;
  uint16_t minor = 0;
  uint16_t build = 0;
  uint16_t revision = 0;
};

class FileVersionInfo
{
public:
  static constexpr size_t kMaxPathLength = 1040;
  static constexpr size_t kMaxTextLength = 1040;

  // path: UTF-8.
  explicit FileVersionInfo(const char* path);

  bool IsValid() const { return m_Valid; }
  FileVersionNumber GetFileVersion() const { return m_FileVersion; }
  FileVersionNumber GetProductVersion() const { return m_ProductVersion; }
  uint32_t GetFlagsMask() const { return m_FlagsMask; }
  uint32_t GetFlags() const { return m_Flags; }
  uint32_t GetOS() const { return m_OS; }
  uint32_t GetType() const { return m_Type; }

  // Copy the text (NUL-terminated, cut to the buffer) into the caller's
  // buffer; false when the record is invalid or the buffer has no room.
  bool GetCompanyName(char* buffer, size_t capacity) const { return CopyText(m_CompanyName, buffer, capacity); }
  bool GetFileDescription(char* buffer, size_t capacity) const { return CopyText(m_FileDescription, buffer, capacity); }
  bool GetProductName(char* buffer, size_t capacity) const { return CopyText(m_ProductName, buffer, capacity); }

private:
  bool CopyText(const char* text, char* buffer, size_t capacity) const;

  char16_t m_Path[kMaxPathLength] = {};
  FileVersionNumber m_FileVersion;
  FileVersionNumber m_ProductVersion;
  uint32_t m_FlagsMask = 0;
  uint32_t m_Flags = 0;
  uint32_t m_OS = 0;
  uint32_t m_Type = 0;
  char m_CompanyName[kMaxTextLength] = {};
  char m_FileDescription[kMaxTextLength] = {};
  char m_ProductName[kMaxTextLength] = {};
  bool m_Valid = false;
};

#include "Runtime/Utilities/PathNameUtility.h"

#include <unistd.h>
#include "Runtime/Threads/Mutex.h"

namespace
{
  // One code point from UTF-8 at text[i]; advances i. False on malformed
  // input: overlong forms, surrogates and values past U+10FFFF are refused.
  bool DecodeUtf8(std::string_view text, size_t& i, uint32_t& codePoint)
  {
    const uint8_t lead = uint8_t(text[i]);
    size_t length;
    uint32_t minimum;
    if (lead < 0x80)
    {
      codePoint = lead;
      ++i;
      return true;
    }
    else if ((lead & 0xE0) == 0xC0) { length = 2; minimum = 0x80; codePoint = lead & 0x1F; }
    else if ((lead & 0xF0) == 0xE0) { length = 3; minimum = 0x800; codePoint = lead & 0x0F; }
    else if ((lead & 0xF8) == 0xF0) { length = 4; minimum = 0x10000; codePoint = lead & 0x07; }
    else
      return false;
    if (text.size() - i < length)
      return false;
    for (size_t k = 1; k < length; ++k)
    {
      const uint8_t next = uint8_t(text[i + k]);
      if ((next & 0xC0) != 0x80)
        return false;
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
      return false;
    i += length;
    return true;
  }

  // Appends the UTF-8 form of one code point; false when it would pass the limit.
  bool EncodeUtf8(uint32_t codePoint, LabeledString& out, size_t limit)
  {
    char bytes[4];
    size_t length;
    if (codePoint < 0x80) { bytes[0] = char(codePoint); length = 1; }
    else if (codePoint < 0x800)
    {
      bytes[0] = char(0xC0 | (codePoint >> 6));
      bytes[1] = char(0x80 | (codePoint & 0x3F));
      length = 2;
    }
    else if (codePoint < 0x10000)
    {
      bytes[0] = char(0xE0 | (codePoint >> 12));
      bytes[1] = char(0x80 | ((codePoint >> 6) & 0x3F));
      bytes[2] = char(0x80 | (codePoint & 0x3F));
      length = 3;
    }
    else
    {
      bytes[0] = char(0xF0 | (codePoint >> 18));
      bytes[1] = char(0x80 | ((codePoint >> 12) & 0x3F));
      bytes[2] = char(0x80 | ((codePoint >> 6) & 0x3F));
      bytes[3] = char(0x80 | (codePoint & 0x3F));
      length = 4;
    }
    if (out.size() + length > limit)
      return false;
    out.append(bytes, length);
    return true;
  }

  constinit Mutex gPathStateMutex;

  LabeledString& CurrentDirectoryStorage()
  {
    static LabeledString path;
    return path;
  }

  LabeledString& ApplicationPathOverrideStorage()
  {
    static LabeledString path;
    return path;
  }

  LabeledString ToString(std::string_view text)
  {
    return LabeledString(text.data(), text.size());
  }
}

size_t Utf8PathToWide(std::string_view path, char16_t* buffer, size_t capacity)
{
  if (capacity == 0)
    return 0;
  size_t written = 0;
  size_t i = 0;
  while (i < path.size())
  {
    uint32_t codePoint;
    if (!DecodeUtf8(path, i, codePoint))
    {
      buffer[0] = 0;
      return 0;
    }
    const size_t units = codePoint >= 0x10000 ? 2 : 1;
    if (written + units + 1 > capacity)
    {
      buffer[0] = 0;
      return 0;
    }
    if (units == 2)
    {
      codePoint -= 0x10000;
      buffer[written++] = char16_t(0xD800 | (codePoint >> 10));
      buffer[written++] = char16_t(0xDC00 | (codePoint & 0x3FF));
    }
    else
      buffer[written++] = codePoint == '/' ? u'\\' : char16_t(codePoint);
  }
  buffer[written] = 0;
  return written;
}

LabeledString WidePathToUtf8(std::u16string_view path)
{
  LabeledString out;
  for (size_t i = 0; i < path.size(); ++i)
  {
    uint32_t codePoint = path[i];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF)
    {
      if (i + 1 >= path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF)
        return LabeledString();
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (path[i + 1] - 0xDC00);
      ++i;
    }
    else if (codePoint >= 0xDC00 && codePoint <= 0xDFFF)
      return LabeledString();
    if (codePoint == '\\')
      codePoint = '/';
    // The system converts through a buffer of this many bytes, terminator included.
    if (!EncodeUtf8(codePoint, out, kPathBufferLength - 1))
      return LabeledString();
  }
  return out;
}

LabeledString ConvertWidePathToUtf8(std::u16string_view path)
{
  return WidePathToUtf8(path);
}

void ConvertSeparatorsToForwardSlashes(LabeledString& path)
{
  for (char& c : path)
    if (c == '\\')
      c = '/';
}

void ConvertSeparatorsToBackslashes(LabeledString& path)
{
  for (char& c : path)
    if (c == '/')
      c = '\\';
}

LabeledString AppendPathName(std::string_view a, std::string_view b)
{
  if (a.empty())
    return ToString(b);
  if (b.empty())
    return ToString(a);
  LabeledString out;
  out.reserve(a.size() + b.size() + 1);
  const bool aHas = a.back() == '/';
  const bool bHas = b.front() == '/';
  out.append(a.data(), a.size());
  if (aHas && bHas)
    b.remove_prefix(1);
  else if (!aHas && !bHas)
    out.push_back('/');
  out.append(b.data(), b.size());
  return out;
}

LabeledString AppendPathNameExtension(std::string_view path, std::string_view extension)
{
  LabeledString out = ToString(path);
  if (!extension.empty())
  {
    out.push_back('.');
    out.append(extension.data(), extension.size());
  }
  return out;
}

namespace
{
  // Index of the dot that starts the extension of the last component, or npos.
  size_t ExtensionDot(std::string_view path)
  {
    const size_t dot = path.rfind('.');
    if (dot == std::string_view::npos)
      return dot;
    const size_t slash = path.rfind('/');
    if (slash != std::string_view::npos && slash > dot)
      return std::string_view::npos;
    return dot;
  }
}

LabeledString GetPathNameExtension(std::string_view path)
{
  const size_t dot = ExtensionDot(path);
  return dot == std::string_view::npos ? LabeledString() : ToString(path.substr(dot + 1));
}

LabeledString DeletePathNameExtension(std::string_view path)
{
  const size_t dot = ExtensionDot(path);
  return ToString(dot == std::string_view::npos ? path : path.substr(0, dot));
}

LabeledString GetLastPathNameComponent(std::string_view path)
{
  const size_t slash = path.rfind('/');
  return ToString(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

LabeledString DeleteLastPathNameComponent(std::string_view path)
{
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? LabeledString() : ToString(path.substr(0, slash));
}

bool IsAbsoluteFilePath(std::string_view path)
{
  if (path.empty())
    return false;
  if (path[0] == '/' || path[0] == '\\')
    return true;
  return path.size() >= 2 && path[1] == ':';
}

LabeledString PathToAbsolutePath(std::string_view path)
{
  if (IsAbsoluteFilePath(path))
    return ToString(path);
  return AppendPathName(GetCurrentDirectory(), path);
}

LabeledString GetCurrentDirectory()
{
  Mutex::AutoLock lock(gPathStateMutex);
  return CurrentDirectoryStorage();
}

void SetCurrentDirectory(std::string_view path)
{
  LabeledString converted = ToString(path);
  ConvertSeparatorsToForwardSlashes(converted);
  Mutex::AutoLock lock(gPathStateMutex);
  CurrentDirectoryStorage().swap(converted);
}

LabeledString GetApplicationPath()
{
  {
    Mutex::AutoLock lock(gPathStateMutex);
    if (!ApplicationPathOverrideStorage().empty())
      return ApplicationPathOverrideStorage();
  }
  char buffer[4096];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  if (length <= 0 || size_t(length) >= sizeof(buffer))
    return LabeledString();
  return LabeledString(buffer, size_t(length));
}

LabeledString GetApplicationFolder()
{
  return DeleteLastPathNameComponent(GetApplicationPath());
}

void SetApplicationPathOverride(std::string_view path)
{
  LabeledString converted = ToString(path);
  ConvertSeparatorsToForwardSlashes(converted);
  Mutex::AutoLock lock(gPathStateMutex);
  ApplicationPathOverrideStorage().swap(converted);
}

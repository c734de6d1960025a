/*
 * Path handling here is text work on UTF-8 strings, apart from asking the system where the running
 * executable is. The append, split and extension helpers look for "/" alone, so text with
 * backslashes has to go through a separator conversion first; both setters do this before they
 * store. The current folder and the application path override are shared state behind one mutex,
 * and getters hand out copies. Relative paths become absolute by joining them to the stored
 * folder, so that folder must be set before the first such call.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include <unistd.h>
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/UTF8.h"

namespace
{
  // Guards both strings below. Being constant-initialized, it is ready even for calls made from
  // static constructors.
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
  const uint8_t* source = reinterpret_cast<const uint8_t*>(path.data());
  // One unit of the capacity is held back from the converter, so the terminator fits even when the
  // text fills the rest.
  char16_t* target = buffer;
  // Strict: a path with a malformed sequence names no file at all.
  if (Utf8ToUtf16(&source, source + path.size(), &target, buffer + capacity - 1, false) != kUtfConversionOK)
  {
    buffer[0] = 0;
    return 0;
  }
  for (char16_t* c = buffer; c != target; ++c)
  {
    if (*c == u'/')
      *c = u'\\';
  }
  *target = 0;
  // An empty path also returns 0, so the result alone does not tell it from a failure.
  return size_t(target - buffer);
}

LabeledString WidePathToUtf8(std::u16string_view path)
{
  // The system converts through a buffer of this many bytes, terminator included.
  uint8_t buffer[kPathBufferLength - 1];
  const char16_t* source = path.data();
  uint8_t* target = buffer;
  if (Utf16ToUtf8(&source, source + path.size(), &target, buffer + sizeof(buffer), false) != kUtfConversionOK)
    return LabeledString();
  LabeledString out(reinterpret_cast<const char*>(buffer), size_t(target - buffer));
  ConvertSeparatorsToForwardSlashes(out);
  return out;
}

LabeledString ConvertWidePathToUtf8(std::u16string_view path)
{
  return WidePathToUtf8(path);
}

// Works byte by byte: in UTF-8 the bytes of a multi-byte character are all 0x80 or above, so none
// can be mistaken for a separator.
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
  // "a/" and "/b" drop one slash, "a" and "b" gain one, and both give "a/b". Only one slash is
  // removed, so "a/" and "//b" give "a//b".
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
    // A dot before the last slash belongs to a folder: in "dir.d/file" the dot is at 3 and the
    // slash at 5, so there is no extension. A leading dot does count, so ".cfg" has the extension
    // "cfg".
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
  // The colon alone decides, so "c:file" counts as absolute too.
  return path.size() >= 2 && path[1] == ':';
}

LabeledString PathToAbsolutePath(std::string_view path)
{
  if (IsAbsoluteFilePath(path))
    return ToString(path);
  // While no current folder is set, the join returns the relative path unchanged.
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
  // The lock is declared after the string, so it is released before the old text, now in
  // converted, is freed.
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
  // readlink writes no terminator and cuts long paths silently, so a completely filled buffer is
  // treated as a failure; the longest accepted path is 4095 bytes.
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

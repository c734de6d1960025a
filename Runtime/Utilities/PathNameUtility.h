#pragma once
// Path names as the engine sees them: UTF-8 text with "/" as the separator on
// every platform. Relative paths resolve against the engine's own current
// folder (set once at start-up from the data folder), never against the
// process's current directory, which the engine leaves alone.
//
// These helpers only work on text; File.h touches the file system.

#include <cstddef>
#include <string_view>
#include "Runtime/Utilities/LabeledString.h"

// Length of the UTF-16 path buffers at the system-call boundary.
inline constexpr size_t kPathBufferLength = 1040;

// UTF-8 to UTF-16 with every "/" turned into a backslash, written into buffer
// (capacity in char16_t, terminator included). Returns the characters written;
// on a malformed or too long path the buffer holds the empty string and 0 is
// returned.
size_t Utf8PathToWide(std::string_view path, char16_t* buffer, size_t capacity);
// UTF-16 to UTF-8 with every backslash turned into "/". At most
// kPathBufferLength bytes of output; a malformed or too long path yields "".
LabeledString WidePathToUtf8(std::u16string_view path);
LabeledString ConvertWidePathToUtf8(std::u16string_view path);

void ConvertSeparatorsToForwardSlashes(LabeledString& path);
void ConvertSeparatorsToBackslashes(LabeledString& path);

// a + "/" + b with exactly one separator where they meet; an empty part yields the other.
LabeledString AppendPathName(std::string_view a, std::string_view b);
// path + "." + extension; an empty extension leaves the path as it is.
LabeledString AppendPathNameExtension(std::string_view path, std::string_view extension);
// The text after the last "." of the last component ("gz" for "archive.tar.gz"), else "".
LabeledString GetPathNameExtension(std::string_view path);
// The path without that extension and its dot.
LabeledString DeletePathNameExtension(std::string_view path);
// The text after the last "/" (the whole path when there is none).
LabeledString GetLastPathNameComponent(std::string_view path);
// The text before the last "/", or "" when there is none.
LabeledString DeleteLastPathNameComponent(std::string_view path);

// Starts with "/" or a backslash, or has ":" as its second character.
bool IsAbsoluteFilePath(std::string_view path);
// Unchanged when absolute, else appended to the engine's current folder.
LabeledString PathToAbsolutePath(std::string_view path);

// The engine's current folder. Backslashes given to the setter become "/".
LabeledString GetCurrentDirectory();
void SetCurrentDirectory(std::string_view path);

// Full path of the running executable and its folder.
LabeledString GetApplicationPath();
LabeledString GetApplicationFolder();
// Tests pretend the executable lives elsewhere; an empty path restores the real one.
void SetApplicationPathOverride(std::string_view path);

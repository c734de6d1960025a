#pragma once
// File version resources. Executables and libraries here are ELF files, which
// carry no version resource: the size query answers 0 with the error the
// system gives for a file without one (or for a missing file), and callers
// take their "no version information" path.

#include "Platform/Win32/WinTypes.h"

inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

// The size of the file's version resource; 0 when it has none. *handle is set to 0.
DWORD GetFileVersionInfoSizeW(const WCHAR* path, DWORD* handle);

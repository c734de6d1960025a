#pragma once
// File version resources. The files that carry one here are PE images: the
// game's managed assemblies, which the C# compiler gives the version
// resource of their file-version, company and product attributes. The size
// query and the read find the resource through the image's resource
// directory; the value query walks the resource's key tree. ELF files and
// anything else answer 0 with the error a file without a version resource
// gives.
//
// Every offset, count and length in the file is checked against the bytes it
// claims before it is followed: a damaged image is a file without a version
// resource, never a read outside the buffer.

#include <cstddef>
#include <cstdint>
#include "Platform/Win32/WinTypes.h"

inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;

inline constexpr DWORD VS_FFI_SIGNATURE = 0xFEEF04BD;

struct VS_FIXEDFILEINFO
{
  DWORD dwSignature;
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};
static_assert(sizeof(VS_FIXEDFILEINFO) == 52, "stored layout");

// The size of the file's version resource; 0 when it has none. *handle is set to 0.
DWORD GetFileVersionInfoSizeW(const WCHAR* path, DWORD* handle);
// Copies the version resource (at most length bytes) into data.
BOOL GetFileVersionInfoW(const WCHAR* path, DWORD handle, DWORD length, void* data);
// Looks a value up in a version resource read by GetFileVersionInfoW: "\\"
// gives the VS_FIXEDFILEINFO, "\\VarFileInfo\\Translation" the (language,
// code page) word pairs, "\\StringFileInfo\\<lang><cp>\\<name>" a text (length
// in characters with its terminator). Keys match without regard to ASCII case.
// *buffer points into the block.
BOOL VerQueryValueW(const void* block, const WCHAR* subBlock, void** buffer, UINT* length);

namespace win32
{
// Where the version resource lies in a PE image held in memory; false when
// the bytes are no PE image or it has no (intact) version resource.
bool FindVersionResource(const uint8_t* image, size_t size, size_t* offset, size_t* length);
// Copies a version resource into a caller's buffer as GetFileVersionInfoW
// does, the root's length cut to what was copied; the bytes copied.
size_t CopyVersionResource(const uint8_t* resource, size_t size, void* out, size_t capacity);
}

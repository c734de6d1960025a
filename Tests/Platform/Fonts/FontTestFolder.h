#pragma once
// The fonts the font tests read: DejaVu files the build copies into a folder
// of its own, searched through a private fontconfig configuration, so the
// fonts installed on the machine never change a result.

#include <string>

inline std::string TestFontFolder()
{
  return BRIMO_TEST_FONTS_DIR;
}

inline std::string TestFontFile(const char* name)
{
  // Appended in place: gcc 12 misreads the bounds of a chain of temporaries
  // (-Warray-bounds) once this is inlined.
  std::string path = TestFontFolder();
  path += '/';
  path += name;
  return path;
}

// A folder without a single font.
inline std::string EmptyFontFolder()
{
  return BRIMO_TEST_NO_FONTS_DIR;
}

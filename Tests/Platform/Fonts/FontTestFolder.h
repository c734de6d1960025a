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
  return TestFontFolder() + "/" + name;
}

// A folder without a single font.
inline std::string EmptyFontFolder()
{
  return BRIMO_TEST_NO_FONTS_DIR;
}

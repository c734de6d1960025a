#pragma once
// Engine version texts ("3.5.6f4") packed into 32-bit numbers that compare as
// plain unsigned integers. From high to low bits: major tens, major units,
// minor, patch, release type, then the build number's hundreds, tens and
// units, one decimal digit per four bits.

#include <cstdint>
#include <string_view>

// Release types: 'd' development, 'a' alpha, 'b' beta, 'f' or 'r' final.
enum VersionReleaseType : uint32_t
{
  kVersionReleaseOther = 0,
  kVersionReleaseDevelopment = 2,
  kVersionReleaseAlpha = 4,
  kVersionReleaseBeta = 6,
  kVersionReleaseFinal = 8
};

uint32_t PackVersionNumber(uint32_t major, uint32_t minor, uint32_t patch, uint32_t releaseType, uint32_t build);
uint32_t VersionStringToNumber(std::string_view text);

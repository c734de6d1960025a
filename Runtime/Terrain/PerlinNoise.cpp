#include "Runtime/Terrain/PerlinNoise.h"

#include <cmath>
#include <cstdint>

namespace
{
  // The reference permutation of improved noise.
  constexpr uint8_t kPermutation[256] = {
    151, 160, 137, 91, 90, 15, 131, 13, 201, 95, 96, 53, 194, 233, 7, 225, 140, 36, 103, 30, 69, 142,
    8, 99, 37, 240, 21, 10, 23, 190, 6, 148, 247, 120, 234, 75, 0, 26, 197, 62, 94, 252, 219, 203, 117,
    35, 11, 32, 57, 177, 33, 88, 237, 149, 56, 87, 174, 20, 125, 136, 171, 168, 68, 175, 74, 165, 71,
    134, 139, 48, 27, 166, 77, 146, 158, 231, 83, 111, 229, 122, 60, 211, 133, 230, 220, 105, 92, 41,
    55, 46, 245, 40, 244, 102, 143, 54, 65, 25, 63, 161, 1, 216, 80, 73, 209, 76, 132, 187, 208, 89,
    18, 169, 200, 196, 135, 130, 116, 188, 159, 86, 164, 100, 109, 198, 173, 186, 3, 64, 52, 217, 226,
    250, 124, 123, 5, 202, 38, 147, 118, 126, 255, 82, 85, 212, 207, 206, 59, 227, 47, 16, 58, 17, 182,
    189, 28, 42, 223, 183, 170, 213, 119, 248, 152, 2, 44, 154, 163, 70, 221, 153, 101, 155, 167, 43,
    172, 9, 129, 22, 39, 253, 19, 98, 108, 110, 79, 113, 224, 232, 178, 185, 112, 104, 218, 246, 97,
    228, 251, 34, 242, 193, 238, 210, 144, 12, 191, 179, 162, 241, 81, 51, 145, 235, 249, 14, 239, 107,
    49, 192, 214, 31, 181, 199, 106, 157, 184, 84, 204, 176, 115, 121, 50, 45, 127, 4, 150, 254, 138,
    236, 205, 93, 222, 114, 67, 29, 24, 72, 243, 141, 128, 195, 78, 66, 215, 61, 156, 180};

  // The permutation repeated once, so that P[P[X] + Y + 1] never wraps.
  int32_t P(int32_t index) { return kPermutation[index & 255]; }

  // The cell index AND 255. Large cells are reduced before the conversion, so
  // no float converts out of range; infinity and NaN give a NaN result later.
  int32_t LatticeIndex(float cell)
  {
    return std::isfinite(cell) ? int32_t(std::fmod(cell, 256.0f)) & 255 : 0;
  }

  float Fade(float f) { return f * f * f * (f * (f * 6.0f - 15.0f) + 10.0f); }

  float Lerp(float t, float a, float b) { return a + t * (b - a); }

  // The gradient of improved noise with z = 0: its third component drops out.
  float Gradient(int32_t hash, float a, float b)
  {
    const int32_t h = hash & 15;
    const float u = h < 8 ? a : b;
    const float v = h < 4 ? b : (h == 12 || h == 14 ? a : 0.0f);
    return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
  }
}

float PerlinNoise(float x, float y)
{
  x = std::fabs(x);
  y = std::fabs(y);
  const float cellX = std::trunc(x);
  const float cellY = std::trunc(y);
  const int32_t X = LatticeIndex(cellX);
  const int32_t Y = LatticeIndex(cellY);
  const float fx = x - cellX;
  const float fy = y - cellY;

  const int32_t A = P(X) + Y;
  const int32_t B = P(X + 1) + Y;
  const float u = Fade(fx);
  const float v = Fade(fy);
  const float g00 = Gradient(P(P(A)), fx, fy);
  const float g10 = Gradient(P(P(B)), fx - 1.0f, fy);
  const float g01 = Gradient(P(P(A + 1)), fx, fy - 1.0f);
  const float g11 = Gradient(P(P(B + 1)), fx - 1.0f, fy - 1.0f);
  return Lerp(v, Lerp(u, g00, g10), Lerp(u, g01, g11));
}

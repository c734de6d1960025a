#pragma once
// Reading and writing one integer pixel of 1-4 bytes as a little-endian value.
// Private to the image library's row functions.

#include <bit>
#include <cstdint>
#include <cstring>

namespace prcore
{

static_assert(std::endian::native == std::endian::little, "pixels are read as little-endian values");

template <int Bytes>
inline uint32_t ReadPixel(const uint8_t* p)
{
  if constexpr (Bytes == 1)
    return p[0];
  else if constexpr (Bytes == 2)
  {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
  }
  else if constexpr (Bytes == 3)
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
  else
  {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

template <int Bytes>
inline void WritePixel(uint8_t* p, uint32_t v)
{
  if constexpr (Bytes == 1)
    p[0] = uint8_t(v);
  else if constexpr (Bytes == 2)
  {
    const uint16_t w = uint16_t(v);
    std::memcpy(p, &w, 2);
  }
  else if constexpr (Bytes == 3)
  {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
  }
  else
    std::memcpy(p, &v, 4);
}

} // namespace prcore

#pragma once
// Bit searches on 32-bit masks. The pixel-format records turn channel masks into
// shifts and widths with them, and the texture code counts mip levels, so they
// are constexpr: the image library's named formats are built at compile time.

#include <cstdint>

// Index of the highest set bit (0 for the value 1); -1 for 0. Halves the search
// range each step.
constexpr int32_t HighestBit(uint32_t mask)
{
  if (mask == 0)
    return -1;
  int32_t bit = 0;
  for (int32_t step = 16; step > 0; step /= 2)
  {
    if ((mask >> step) != 0)
    {
      mask >>= step;
      bit += step;
    }
  }
  return bit;
}

// Index of the lowest set bit; -1 for 0.
constexpr int32_t LowestBit(uint32_t mask)
{
  if (mask == 0)
    return -1;
  int32_t bit = 0;
  for (int32_t step = 16; step > 0; step /= 2)
  {
    const uint32_t low = (1u << step) - 1;
    if ((mask & low) == 0)
    {
      mask >>= step;
      bit += step;
    }
  }
  return bit;
}

#pragma once
// Clipping of the screen rectangles that read-backs and grabs copy from.

#include <cstdint>

// A rectangle whose corner lies left of or below 0 starts at 0, shortened
// by as much (read-backs and screen grabs).
inline void ClipRectCornerToOrigin(int32_t& x, int32_t& y, int32_t& width, int32_t& height)
{
  if (x < 0)
  {
    width += x;
    x = 0;
  }
  if (y < 0)
  {
    height += y;
    y = 0;
  }
}

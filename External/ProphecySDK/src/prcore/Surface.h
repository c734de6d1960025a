#pragma once
// Surface: the image library's view of a block of pixels (size, row pitch,
// pixel format, pointer; rows top to bottom). Every engine path that copies,
// converts, scales, flips or clears uncompressed image data wraps its buffers
// in surfaces. Bitmap is a surface that owns its pixels.
//
// Sizes come from image headers and textures, so they are checked here: a
// surface with a width or height that is not positive, or without pixels,
// makes every operation do nothing. Scaling steps are 16.16 fixed point, so a
// scaled axis of 65536 pixels or more is refused with an error; nothing is
// written. Floating-point and half-float pixels take the paths of
// SurfaceFloat.cpp.

#include "External/ProphecySDK/src/prcore/PixelFormat.h"

#include <cstdint>

namespace prcore
{

// Blit modes, as the engine passes them.
enum BlitMode : int
{
  BLIT_COPY = 0,
  BLIT_SCALE = 1,
  BLIT_BILINEAR_SCALE = 2
};

// Surface::Clear flags.
constexpr int kClearColor = 1;
constexpr int kClearAlpha = 2;

struct Rect
{
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // True and the common rectangle of a and b in `result`, or false. Edges are
  // computed in 64 bits, so positions near the integer limits do not wrap.
  static bool Intersect(Rect& result, const Rect& a, const Rect& b);
};

class Surface
{
public:
  int width = 0;
  int height = 0;
  int pitch = 0;
  PixelFormat format;
  uint8_t* image = nullptr;

  Surface() = default;
  Surface(int w, int h, int rowPitch, const PixelFormat& pixelFormat, void* pixels);

  // Fills this surface from `source` (copy, convert, nearest or bilinear scale).
  void BlitImage(const Surface& source, int mode);
  // Copies `source` with its top-left pixel at (x, y), clipped to this surface.
  void BlitImageAt(int x, int y, const Surface& source);
  // Sets the channels chosen by `flags` of every pixel to `color` (0xAARRGGBB).
  void Clear(uint32_t color, int flags);
  // Turns the image upside down in place.
  void FlipVertical();

  // The sub-rectangle (x, y, w, h) as a surface over the same pixels; the
  // caller keeps it inside this surface.
  Surface SubSurface(int x, int y, int w, int h) const;
  // Width, height and pixels all present.
  bool HasPixels() const { return width > 0 && height > 0 && image != nullptr; }
  uint8_t* Row(int y) const { return image + int64_t(y) * pitch; }

private:
  void BlitImageFloat(const Surface& source, int mode);
  void ClearFloat(uint32_t color, int flags);
};

// A surface that owns its pixels: one block of height × pitch + one pixel,
// left uninitialised. A block that cannot be had leaves `image` null.
class Bitmap : public Surface
{
public:
  Bitmap(int w, int h, const PixelFormat& pixelFormat);
  ~Bitmap();
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
};

// The 16.16 start and step of one scaled axis, from `source` pixels onto `dest`.
struct ScaleStep
{
  uint32_t start = 0;
  uint32_t step = 0;
};
ScaleStep NearestScaleStep(int source, int dest);
ScaleStep BilinearScaleStep(int source, int dest);
// False (and an error logged) when an axis of this many pixels cannot be
// stepped in 16.16.
bool CheckScaleAxis(int source, int dest);

} // namespace prcore

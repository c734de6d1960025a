#include "Runtime/Graphics/Image.h"

#include "External/ProphecySDK/src/prcore/Surface.h"

namespace
{

// The image as a surface; false (nothing to do) when it has no pixels.
bool MakeSurface(const ImageReference& image, prcore::Surface& surface)
{
  if (image.GetImageData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
    return false;
  prcore::PixelFormat format;
  TextureFormatToPixelFormat(format, image.GetFormat());
  if (format.IsNone())
    return false;
  surface = prcore::Surface(image.GetWidth(), image.GetHeight(), image.GetRowBytes(), format, image.GetImageData());
  return true;
}

} // namespace

void ImageReference::BlitImage(const ImageReference& source, int mode)
{
  prcore::Surface dest, from;
  if (MakeSurface(*this, dest) && MakeSurface(source, from))
    dest.BlitImage(from, mode);
}

void ImageReference::BlitImageAt(int32_t x, int32_t y, const ImageReference& source)
{
  prcore::Surface dest, from;
  if (MakeSurface(*this, dest) && MakeSurface(source, from))
    dest.BlitImageAt(x, y, from);
}

void ImageReference::ClearImage(const ColorRGBA32& color, int mode)
{
  prcore::Surface surface;
  if (MakeSurface(*this, surface))
    surface.Clear(uint32_t(color.a) << 24 | uint32_t(color.r) << 16 | uint32_t(color.g) << 8 | color.b, mode);
}

void FlipImageY(ImageReference& image)
{
  prcore::Surface surface;
  if (MakeSurface(image, surface))
    surface.FlipVertical();
}

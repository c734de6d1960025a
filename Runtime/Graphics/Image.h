#pragma once
// ImageReference: a non-owning view of an engine image (texture format, size,
// row bytes, pixels). Its blits, clears and flips wrap the images in the image
// library's surfaces, with the pixel format of their texture format. A view
// whose data is null, whose size is not positive or whose format has no pixel
// format makes every operation do nothing.

#include <cstdint>

#include "Runtime/Math/Color.h"

class ImageReference
{
public:
  ImageReference() = default;
  ImageReference(int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* data)
    : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes), m_Image(static_cast<uint8_t*>(data))
  {
  }

  int32_t GetFormat() const { return m_Format; }
  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  int32_t GetRowBytes() const { return m_RowBytes; }
  uint8_t* GetImageData() const { return m_Image; }

  // Converts `source` into this image; mode 0 copy, 1 nearest, 2 bilinear scale.
  void BlitImage(const ImageReference& source, int mode);
  // Copies `source` unscaled with its corner at (x, y), clipped to this image.
  void BlitImageAt(int32_t x, int32_t y, const ImageReference& source);
  // Sets the colour channels (mode bit 0) and alpha (bit 1) of every pixel.
  void ClearImage(const ColorRGBA32& color, int mode);

protected:
  int32_t m_Format = 0;
  int32_t m_Width = 0;
  int32_t m_Height = 0;
  int32_t m_RowBytes = 0;
  uint8_t* m_Image = nullptr;
};

// Swaps the rows of the image top to bottom in place.
void FlipImageY(ImageReference& image);

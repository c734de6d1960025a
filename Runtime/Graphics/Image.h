#pragma once
// ImageReference: a non-owning view of an engine image (texture format, size,
// row bytes, pixels). Its blits, clears and flips wrap the images in the image
// library's surfaces, with the pixel format of their texture format. A view
// whose data is null, whose size is not positive or whose format has no pixel
// format makes every operation do nothing.

#include <cstdint>
#include <vector>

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

// Image: an owning pixel buffer (rows packed, bottom row first). An
// unsupported format or an empty size leaves it without pixels.
class Image : public ImageReference
{
public:
  Image() = default;
  // Zero-filled pixels of that size and format.
  Image(int32_t width, int32_t height, int32_t format);
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // Converts `source` into a new buffer of that size and format (blit mode
  // as BlitImage) and adopts it; IfNeeded does it only when size or format differ.
  void ReformatImage(const ImageReference& source, int32_t width, int32_t height, int32_t format, int blitMode = 0);
  void ReformatImageIfNeeded(int32_t width, int32_t height, int32_t format, int blitMode = 0);

  // Encodes the image as PNG (WritePNGFile) and writes it to the path.
  static bool SaveAsPNG(const ImageReference& image, const char* path);

private:
  void Allocate(int32_t width, int32_t height, int32_t format);
  void Swap(Image& other);

  std::vector<uint8_t> m_Storage;
};

// PNG bytes of an image: RGB for RGB24 and RGB565 images, RGBA otherwise,
// the top row first; false when nothing was produced.
bool ConvertImageToPNGBuffer(const ImageReference& image, std::vector<uint8_t>& output);
// ConvertImageToPNGBuffer, then the bytes into the file; false when either fails.
bool WritePNGFile(const ImageReference& image, const char* path);

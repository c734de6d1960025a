#pragma once
// The engine's in-memory images. Row 0 is the bottom row of the picture.
//
// ImageReference: a non-owning view of pixels (texture format, size, row
// bytes, pixels). Its blits, clears and flips wrap the images in the image
// library's surfaces, with the pixel format of their texture format. Only
// formats 1-8 and 37 have one: a view made over any other format, without
// pixels or with a size that is not positive keeps no pixels, and every
// operation on it does nothing.
//
// Image: an owning buffer (rows packed, height × row bytes plus 16 spare
// bytes, from the memory manager). Sizes are computed in 64 bits; a size that
// cannot be held or an allocation that fails leaves the image empty.
//
// Beside them, the per-pixel and per-rectangle reads and writes of the
// texture pixel API and the helpers that move compressed blocks without
// decoding them. The pixel functions check rectangles against the image and
// log what they refuse; the raw block helpers trust the caller's buffer sizes
// and copy only the blocks both images have.

#include <cstdint>
#include <vector>

#include "External/ProphecySDK/src/prcore/PixelFormat.h"
#include "Runtime/Math/Color.h"

class ImageReference
{
public:
  ImageReference() = default;
  ImageReference(int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* data);

  int32_t GetFormat() const { return m_Format; }
  int32_t GetWidth() const { return m_Width; }
  int32_t GetHeight() const { return m_Height; }
  int32_t GetRowBytes() const { return m_RowBytes; }
  uint8_t* GetImageData() const { return m_Image; }

  // A view of the sub-rectangle: its corner clamped into this image, its
  // size cut at the right and top edges (same row bytes).
  ImageReference ClipImage(int32_t x, int32_t y, int32_t width, int32_t height) const;

  // Converts `source` into this image; mode 0 copy, 1 nearest, 2 bilinear
  // scale. False when this image has no pixels.
  bool BlitImage(const ImageReference& source, int mode);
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

// Whether a view of this format may hold pixels (formats 1-8 and 37).
bool IsImageViewFormat(int32_t format);

// Swaps the rows of the image top to bottom in place.
void FlipImageY(ImageReference& image);

class Image : public ImageReference
{
public:
  Image() = default;
  // Zero-filled pixels of that size and format.
  Image(int32_t width, int32_t height, int32_t format);
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  // New size and format; contents are not kept. The buffer stays when the new
  // size (bytes per pixel + width × bytes per pixel × height) equals the old
  // one (exact) or does not exceed it (not exact).
  void SetSizeAndFormat(int32_t width, int32_t height, int32_t format, bool exact);

  // Converts `source` into a new buffer of that size and format (blit mode
  // as BlitImage) and adopts it; IfNeeded does it only when size or format differ.
  void ReformatImage(const ImageReference& source, int32_t width, int32_t height, int32_t format, int blitMode = 0);
  void ReformatImageIfNeeded(int32_t width, int32_t height, int32_t format, int blitMode = 0);

  // Encodes the image as PNG (WritePNGFile) and writes it to the path.
  static bool SaveAsPNG(const ImageReference& image, const char* path);

private:
  void Allocate(int32_t width, int32_t height, int32_t format, bool zeroFill);
  void Free();
  void Swap(Image& other);
};

// PNG bytes of an image: RGB for RGB24 and RGB565 images, RGBA otherwise,
// the top row first; false when nothing was produced.
bool ConvertImageToPNGBuffer(const ImageReference& image, std::vector<uint8_t>& output);
// ConvertImageToPNGBuffer, then the bytes into the file; false when either fails.
bool WritePNGFile(const ImageReference& image, const char* path);

// --- Pixel access --------------------------------------------------------------
// Images given as (data, width, height, format) have packed rows.

enum ImageWrapMode : int32_t
{
  kImageWrapRepeat = 0,
  kImageWrapClamp = 1
};

// A coordinate brought into 0 … size − 1 by clamping or repeating; 0 for size 0.
int32_t WrapTextureCoordinate(int64_t coordinate, int32_t size, bool clamp);

// Writes one pixel of an ARGB32, RGBA32, RGB24 or Alpha8 image; the
// coordinates are wrapped by `wrapMode` when outside the image.
void SetImagePixel(ImageReference& image, int32_t x, int32_t y, int32_t wrapMode, const ColorRGBAf& color);
// One pixel of an Alpha8, RGB24, RGBA32, ARGB32, BGRA32 or DXT image; white
// for any other format or an empty image.
ColorRGBA32 GetImagePixel(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t wrapMode,
                          int32_t x, int32_t y);
// Bilinear sample at (u × width, v × height), no half-texel offset.
ColorRGBAf GetImagePixelBilinear(const uint8_t* data, int32_t width, int32_t height, int32_t format,
                                 int32_t wrapMode, float u, float v);
// The rectangle's colours, row-major from its bottom row; false (and an
// error logged) for an empty or out-of-bounds rectangle or a format that
// GetImagePixel cannot read.
bool GetImagePixelBlock(const uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                        int32_t blockWidth, int32_t blockHeight, ColorRGBAf* colors);
// Writes the rectangle from `colors` (row-major from its bottom row) into an
// ARGB32, RGBA32, RGB24 or Alpha8 image; false (and an error logged, nothing
// written) for any other format, a short array or a rectangle out of bounds.
bool SetImagePixelBlock(uint8_t* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                        int32_t blockWidth, int32_t blockHeight, int32_t colorCount, const ColorRGBAf* colors);

// Fills the levels after the first of a packed mip chain of an uncompressed
// format by halving each level with bilinear filtering. Depth must be 1.
void BuildImageMipChain(uint8_t* data, int32_t width, int32_t height, int32_t depth, int32_t format);
// Repeats column width − 1 of the first `height` rows to the image's right
// edge, then row height − 1 up to its top.
void PadImageBorder(ImageReference& image, int32_t width, int32_t height);

// --- Raw compressed blocks -----------------------------------------------------

// Copies the block rows and columns both images have; with zeroFill the rest
// of the destination is cleared.
void BlitCopyCompressedImage(int32_t format, const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
                             uint8_t* destination, int32_t destinationWidth, int32_t destinationHeight,
                             bool zeroFill);
// Rewrites DXT1 blocks as fully opaque DXT5 blocks into a destination whose
// rows are (destinationWidth + 3) / 4 blocks long.
void ConvertDXT1BlocksToDXT5(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, uint8_t* destination,
                             int32_t destinationWidth);
// Undoes alpha-scaled colour storage in place: each colour channel of every
// 32-bit pixel becomes min(255, c × alpha × 8 / 510) and alpha becomes 255.
void ExpandAlphaScaledColors(int32_t width, int32_t height, uint8_t* pixels, int32_t rowBytes,
                             const prcore::PixelFormat& format);

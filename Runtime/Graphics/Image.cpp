/*
 * Views and owning buffers of pixels, with blits, clears, flips and PNG export. Pixel work goes
 * through MakeSurface, which lays a library surface over the image's own memory, so results land
 * in the image. A null pixel pointer marks an empty image, and operations test it before touching
 * memory. Owning images get memory in Allocate, give it back in Free and trade buffers through
 * Swap. PNG export converts to a packed RGB24 or RGBA32 copy and encodes that into a byte vector.
 */
#include "Runtime/Graphics/Image.h"

#include "External/ProphecySDK/src/prcore/Surface.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/File.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>
#include <png.h>
#include <utility>

namespace
{

// The image as a surface; false (nothing to do) when it has no pixels.
bool MakeSurface(const ImageReference& image, prcore::Surface& surface)
{
  if (image.GetImageData() == nullptr)
    return false;
  prcore::PixelFormat format;
  TextureFormatToPixelFormat(format, image.GetFormat());
  surface = prcore::Surface(image.GetWidth(), image.GetHeight(), image.GetRowBytes(), format, image.GetImageData());
  return true;
}

// Spare bytes after the pixels, for readers that fetch a word past the last pixel.
constexpr int64_t kImageSpareBytes = 16;

// The size SetSizeAndFormat compares.
int64_t ImageByteSize(int32_t width, int32_t height, int32_t format)
{
  // Counts one extra pixel, not the spare bytes: 4 × 4 pixels of 4 bytes give 4 + 64 = 68, while
  // Allocate asks for 64 + 16 = 80.
  const int64_t bytes = GetBytesFromTextureFormat(format);
  return bytes + int64_t(width) * bytes * int64_t(height);
}

} // namespace

bool IsImageViewFormat(int32_t format)
{
  return (format >= kTexFormatAlpha8 && format <= kTexFormatRGB24Alternate) || format == kTexFormatBGRA32;
}

ImageReference::ImageReference(int32_t width, int32_t height, int32_t rowBytes, int32_t format, void* data)
  : m_Format(format), m_Width(width), m_Height(height), m_RowBytes(rowBytes)
{
  if (data != nullptr && width > 0 && height > 0 && IsImageViewFormat(format))
    m_Image = static_cast<uint8_t*>(data);
}

ImageReference ImageReference::ClipImage(int32_t x, int32_t y, int32_t width, int32_t height) const
{
  if (m_Image == nullptr)
    return ImageReference(0, 0, 0, m_Format, nullptr);
  // On an image 100 wide, x = -10 with width 30 gives left 0 and still 30 columns, as the shift
  // does not reduce the width; x = 90 gives min(30, 10) = 10.
  const int64_t left = std::clamp<int64_t>(x, 0, m_Width);
  const int64_t bottom = std::clamp<int64_t>(y, 0, m_Height);
  // The corner moves inside; the size is only cut at the right and top edges.
  const int64_t w = std::max<int64_t>(0, std::min<int64_t>(width, m_Width - left));
  const int64_t h = std::max<int64_t>(0, std::min<int64_t>(height, m_Height - bottom));
  // With a size cut to 0 this address may lie past the pixels, but the constructor below then
  // drops it and keeps no pixels.
  uint8_t* corner = m_Image + bottom * m_RowBytes + left * GetBytesFromTextureFormat(m_Format);
  return ImageReference(int32_t(w), int32_t(h), m_RowBytes, m_Format, corner);
}

bool ImageReference::BlitImage(const ImageReference& source, int mode)
{
  prcore::Surface dest, from;
  if (!MakeSurface(*this, dest))
    return false;
  if (MakeSurface(source, from))
    dest.BlitImage(from, mode);
  return true;
}

void ImageReference::BlitImageAt(int32_t x, int32_t y, const ImageReference& source)
{
  prcore::Surface dest, from;
  if (MakeSurface(*this, dest) && MakeSurface(source, from))
    dest.BlitImageAt(x, y, from);
}

void ImageReference::ClearImage(const ColorRGBA32& color, int mode)
{
  // Alpha goes in the top byte, then red, green and blue: opaque red is 0xFFFF0000. The unsigned
  // casts keep an alpha of 128 or more from overflowing a signed shift.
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

Image::Image(int32_t width, int32_t height, int32_t format)
{
  Allocate(width, height, format, true);
}

Image::~Image()
{
  Free();
}

void Image::Free()
{
  if (m_Image != nullptr)
    BRIMO_FREE(kMemTexture, m_Image);
  m_Image = nullptr;
}

// Frees the old buffer first, so a refused or failed request ends without pixels, not with the old
// ones. Format, width and height are recorded even then, with row bytes 0, so test the pixel
// pointer and not the size.
void Image::Allocate(int32_t width, int32_t height, int32_t format, bool zeroFill)
{
  Free();
  m_Format = format;
  m_Width = width;
  m_Height = height;
  m_RowBytes = 0;
  const int64_t bytes = IsImageViewFormat(format) ? GetBytesFromTextureFormat(format) : 0;
  const int64_t rowBytes = int64_t(width) * bytes;
  // Sizes come from callers that may pass anything: refuse what a row cannot hold.
  if (width <= 0 || height <= 0 || bytes <= 0 || rowBytes > INT32_MAX)
    return;
  const int64_t size = rowBytes * height + kImageSpareBytes;
  void* data = BRIMO_MALLOC_NULL(kMemTexture, static_cast<size_t>(size), kDefaultMemoryAlignment);
  if (data == nullptr)
    return;
  if (zeroFill)
    std::memset(data, 0, static_cast<size_t>(size));
  m_RowBytes = int32_t(rowBytes);
  m_Image = static_cast<uint8_t*>(data);
}

void Image::SetSizeAndFormat(int32_t width, int32_t height, int32_t format, bool exact)
{
  const bool wanted = width > 0 && height > 0 && IsImageViewFormat(format);
  if (wanted && m_Image != nullptr)
  {
    // The old size comes from the current fields, not from the block allocated. After 8 × 8
    // shrinks to 4 × 4 in place, asking for 8 × 8 again allocates anew.
    const int64_t oldSize = ImageByteSize(m_Width, m_Height, m_Format);
    const int64_t newSize = ImageByteSize(width, height, format);
    if (exact ? newSize == oldSize : newSize <= oldSize)
    {
      m_Format = format;
      m_Width = width;
      m_Height = height;
      m_RowBytes = width * GetBytesFromTextureFormat(format);
      return;
    }
  }
  Allocate(width, height, format, false);
}

// Exchanges every field, so each buffer keeps one owner and is freed once. A field added to the
// class must be swapped too.
void Image::Swap(Image& other)
{
  std::swap(m_Format, other.m_Format);
  std::swap(m_Width, other.m_Width);
  std::swap(m_Height, other.m_Height);
  std::swap(m_RowBytes, other.m_RowBytes);
  std::swap(m_Image, other.m_Image);
}

// Builds the result in a separate image, so the source may be a view of this image's own pixels.
// The old buffer ends up in the local and is freed on return. Mode 0 starts from zeroed memory.
void Image::ReformatImage(const ImageReference& source, int32_t width, int32_t height, int32_t format, int blitMode)
{
  Image converted;
  converted.Allocate(width, height, format, blitMode == 0);
  converted.BlitImage(source, blitMode);
  Swap(converted);
}

void Image::ReformatImageIfNeeded(int32_t width, int32_t height, int32_t format, int blitMode)
{
  if (width == m_Width && height == m_Height && format == m_Format)
    return;
  // The pixels being converted must outlive the conversion.
  Image previous;
  previous.Swap(*this);
  ReformatImage(previous, width, height, format, blitMode);
}

bool Image::SaveAsPNG(const ImageReference& image, const char* path)
{
  return WritePNGFile(image, path);
}

namespace
{
void AppendPNGBytes(png_structp png, png_bytep data, png_size_t length)
{
  auto* output = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  output->insert(output->end(), data, data + length);
}

// Needed because libpng, given no flush callback, falls back to one that treats the output pointer
// as a stdio file, and here it is a vector.
void FlushNothing(png_structp) {}

// The libpng part alone: nothing that changes lives across its error jump.
bool EncodePNG(const Image& image, std::vector<uint8_t>& output)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr)
    return false;
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here, so this must precede the writing calls. The output
  // may then hold part of a file, so callers must go by the return value.
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0)
  {
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    return false;
  }
  output.reserve(4096);
  png_set_write_fn(png, &output, &AppendPNGBytes, &FlushNothing);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.GetWidth()), static_cast<png_uint_32>(image.GetHeight()), 8,
               image.GetFormat() == kTexFormatRGB24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Images are stored bottom row first; the file starts with the top.
  for (int32_t row = image.GetHeight() - 1; row >= 0; --row)
    png_write_row(png, image.GetImageData() + static_cast<size_t>(row) * static_cast<size_t>(image.GetRowBytes()));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return !output.empty();
}
} // namespace

bool ConvertImageToPNGBuffer(const ImageReference& image, std::vector<uint8_t>& output)
{
  if (image.GetImageData() == nullptr || image.GetWidth() <= 0 || image.GetHeight() <= 0)
    return false;
  // Neither format carries alpha, so three channels are enough. The encoder appends to the output,
  // so pass an empty vector, as WritePNGFile does.
  const bool rgb = image.GetFormat() == kTexFormatRGB24 || image.GetFormat() == kTexFormatRGB565;
  Image converted(image.GetWidth(), image.GetHeight(), rgb ? kTexFormatRGB24 : kTexFormatRGBA32);
  if (converted.GetImageData() == nullptr)
    return false;
  converted.BlitImage(image, 0);
  return EncodePNG(converted, output);
}

bool WritePNGFile(const ImageReference& image, const char* path)
{
  std::vector<uint8_t> bytes;
  if (path == nullptr || !ConvertImageToPNGBuffer(image, bytes))
    return false;
  return WriteBytesToFile(bytes.data(), static_cast<int64_t>(bytes.size()), path);
}

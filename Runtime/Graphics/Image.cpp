#include "Runtime/Graphics/Image.h"

#include "External/ProphecySDK/src/prcore/Surface.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/File.h"

#include <csetjmp>
#include <png.h>
#include <utility>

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

Image::Image(int32_t width, int32_t height, int32_t format)
{
  Allocate(width, height, format);
}

void Image::Allocate(int32_t width, int32_t height, int32_t format)
{
  const int32_t bytes = GetBytesFromTextureFormat(format);
  m_Storage.clear();
  m_Storage.shrink_to_fit();
  m_Format = format;
  m_Width = width;
  m_Height = height;
  m_RowBytes = 0;
  m_Image = nullptr;
  // Sizes come from callers that may pass anything: refuse what cannot be held.
  if (width <= 0 || height <= 0 || bytes <= 0 || static_cast<int64_t>(width) * height * bytes > (int64_t(1) << 31))
    return;
  m_RowBytes = width * bytes;
  m_Storage.assign(static_cast<size_t>(m_RowBytes) * static_cast<size_t>(height), 0);
  m_Image = m_Storage.data();
}

void Image::Swap(Image& other)
{
  m_Storage.swap(other.m_Storage);
  std::swap(m_Format, other.m_Format);
  std::swap(m_Width, other.m_Width);
  std::swap(m_Height, other.m_Height);
  std::swap(m_RowBytes, other.m_RowBytes);
  std::swap(m_Image, other.m_Image);
}

void Image::ReformatImage(const ImageReference& source, int32_t width, int32_t height, int32_t format, int blitMode)
{
  Image converted(width, height, format);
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

void FlushNothing(png_structp) {}

// The libpng part alone: nothing that changes lives across its error jump.
bool EncodePNG(const Image& image, std::vector<uint8_t>& output)
{
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr)
    return false;
  png_infop info = png_create_info_struct(png);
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

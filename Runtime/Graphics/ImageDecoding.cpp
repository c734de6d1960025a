/*
 * Turns JPEG or PNG file bytes into a filled and updated Texture2D. LoadImage tries the JPEG
 * loader, then the PNG loader, then paints a small placeholder. Each loader sets the library's
 * error jump and cleans up, while an inner decode function checks the header, fits the texture to
 * the size and writes the rows. With compression the rows go to a temporary RGBA32 buffer, which
 * LoadImage encodes into the texture. That buffer may exist even after a failed decode, so it must
 * be freed on both outcomes.
 */
#include "Runtime/Graphics/ImageDecoding.h"
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <png.h>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/JpegMemorySource.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// 8×8 RGB24, bottom row first: a red question mark on white.
constexpr uint8_t kQuestionMarkRows[8] = {0x18, 0x18, 0x00, 0x18, 0x0C, 0x66, 0x66, 0x3C};

// Writes 192 packed bytes, 24 a row, so the target must be an 8 × 8 RGB24 image without row
// padding. Red comes from dropping green and blue to 0; white keeps all three at 255.
void FillQuestionMark(uint8_t* pixels)
{
  for (int32_t row = 0; row < 8; ++row)
  {
    for (int32_t column = 0; column < 8; ++column)
    {
      // Bit 7 is column 0.
      const bool red = (kQuestionMarkRows[row] >> (7 - column)) & 1;
      uint8_t* pixel = pixels + (row * 8 + column) * 3;
      pixel[0] = 255;
      pixel[1] = red ? 0 : 255;
      pixel[2] = red ? 0 : 255;
    }
  }
}

// The texture (re)made at the decoded size when it differs; false when the
// size is refused.
bool FitTexture(Texture2D& texture, uint32_t width, uint32_t height, int32_t format)
{
  if (width > uint32_t(Texture2D::kMaxTextureSize) || height > uint32_t(Texture2D::kMaxTextureSize))
    return false;
  if (texture.GetDataWidth() == int32_t(width) && texture.GetDataHeight() == int32_t(height) &&
      texture.GetTextureFormat() == format && texture.GetRawImageData() != nullptr)
    return true;
  return texture.InitTexture(int32_t(width), int32_t(height), format,
                             texture.HasMipMap() ? Texture2D::kMipmapMask : 0, 1);
}

// Where decoded rows go: the RGBA32 buffer (allocated here) or the
// texture's first image. Row bytes come back in rowBytes.
uint8_t* DecodeTarget(Texture2D& texture, uint32_t width, uint32_t height, bool compress, uint8_t** outRGBA,
                      int32_t& rowBytes)
{
  if (compress)
  {
    if (!CheckImageSize(int32_t(width), int32_t(height)))
      return nullptr;
    // LoadImage builds the smaller levels in this same buffer, so a texture with mip maps needs
    // room for them: 4 × 4 takes 64 + 16 + 4 = 84 bytes instead of 64. The pointer goes straight
    // into the caller's variable, which keeps it across an error jump.
    const int64_t size = texture.HasMipMap() ? CalculateImageMipMapSize(int32_t(width), int32_t(height), kTexFormatRGBA32)
                                             : int64_t(width) * height * 4;
    if (size <= 0 || size > INT32_MAX)
      return nullptr;
    *outRGBA = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemTexture, size_t(size), 16));
    rowBytes = int32_t(width * 4);
    return *outRGBA;
  }
  ImageReference image;
  if (!texture.GetImageReferenceOfFrame(&image, 0, 0))
    return nullptr;
  rowBytes = image.GetRowBytes();
  return image.GetImageData();
}

// --- JPEG ----------------------------------------------------------------------

struct JpegErrors
{
  // Must stay the first member: JpegErrorExit casts the library's pointer to this manager back to
  // the whole struct to reach the jump buffer.
  jpeg_error_mgr manager;
  jmp_buf jump;
};

// libjpeg requires that this handler does not return. It logs the message, then jumps to the
// setjmp in LoadJPEGIntoTexture, which destroys the decoder.
void JpegErrorExit(j_common_ptr cinfo)
{
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  ErrorString(text);
  longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

// Warnings (a truncated file among them) only: the image still decodes.
void JpegOutputWarning(j_common_ptr cinfo)
{
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  WarningString(text);
}

// What libjpeg may hold for an accepted image: a progressive file keeps two
// bytes a coefficient for each of its (at most three) components, about six
// bytes a pixel, and a little per row beside. Past it libjpeg would need a
// backing store, which it reports as an error.
int64_t JpegMemoryBound(JDIMENSION width, JDIMENSION height)
{
  // For 1000 × 1000 pixels the bound is 8,000,000 + 16,777,216 = 24,777,216 bytes.
  constexpr int64_t kRowSlack = int64_t(16) << 20;
  return int64_t(width) * int64_t(height) * 8 + kRowSlack;
}

// The scanline loop, kept apart from the function that holds the jump so
// that nothing it owns lives across a longjmp.
bool DecodeJpeg(jpeg_decompress_struct& cinfo, Texture2D& texture, bool compress, uint8_t** outRGBA)
{
  // Reading the header also sets the default output colour space: YCbCr files get RGB, while CMYK
  // and YCCK files get CMYK and are refused below.
  jpeg_read_header(&cinfo, TRUE);
  // The header's claim is judged before jpeg_start_decompress: for a
  // progressive file that call already fills a whole-image coefficient
  // buffer, whatever the file's own size.
  if (cinfo.out_color_space != JCS_RGB && cinfo.out_color_space != JCS_GRAYSCALE)
    return false;
  if (cinfo.image_width > JDIMENSION(Texture2D::kMaxTextureSize) ||
      cinfo.image_height > JDIMENSION(Texture2D::kMaxTextureSize))
    return false;
  using MemoryCount = decltype(cinfo.mem->max_memory_to_use);
  cinfo.mem->max_memory_to_use = MemoryCount(JpegMemoryBound(cinfo.image_width, cinfo.image_height));
  jpeg_start_decompress(&cinfo);
  const int components = cinfo.output_components;
  if (components != 3 && components != 1)
    return false;
  const uint32_t width = cinfo.output_width;
  const uint32_t height = cinfo.output_height;
  if (!FitTexture(texture, width, height, compress ? kTexFormatDXT1 : kTexFormatRGB24))
    return false;
  int32_t rowBytes = 0;
  uint8_t* target = DecodeTarget(texture, width, height, compress, outRGBA, rowBytes);
  if (target == nullptr)
    return false;
  // One row from the decoder's image pool, so the library frees it, also after an error jump.
  JSAMPARRAY scanline = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                   width * JDIMENSION(components), 1);
  const int32_t outBytes = compress ? 4 : 3;
  while (cinfo.output_scanline < height)
  {
    // Taken before the read, which advances output_scanline. Of 4 rows, file row 0 goes to image
    // row 4 - 1 - 0 = 3.
    const uint32_t k = cinfo.output_scanline;
    if (jpeg_read_scanlines(&cinfo, scanline, 1) != 1)
      break;
    uint8_t* row = target + int64_t(height - 1 - k) * rowBytes;
    const uint8_t* in = scanline[0];
    for (uint32_t x = 0; x < width; ++x, row += outBytes, in += components)
    {
      row[0] = in[0];
      row[1] = in[components == 3 ? 1 : 0];
      row[2] = in[components == 3 ? 2 : 0];
      if (compress)
        row[3] = 255;
    }
  }
  jpeg_finish_decompress(&cinfo);
  return true;
}

// --- PNG -----------------------------------------------------------------------

struct PngSource
{
  const uint8_t* data;
  size_t size;
  size_t offset;
};

// Hands libpng the next bytes. The offset never passes the size, so the subtraction cannot wrap,
// and png_error does not return, so a short file never reaches the copy.
void ReadPngBytes(png_structp png, png_bytep out, png_size_t length)
{
  PngSource& source = *static_cast<PngSource*>(png_get_io_ptr(png));
  const size_t left = source.size - source.offset;
  if (length > left)
    png_error(png, "Read past the end of the data");
  std::memcpy(out, source.data + source.offset, length);
  source.offset += length;
}

void IgnorePngWarning(png_structp, png_const_charp) {}

void ReportPngError(png_structp png, png_const_charp message)
{
  ErrorString(message);
  png_longjmp(png, 1);
}

// Owned by LoadPNGIntoTexture and filled through a reference, so the row table is freed there
// whether DecodePng returns or jumps.
struct PngRead
{
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_bytep* rows = nullptr;
};

bool DecodePng(PngRead& read, PngSource& source, Texture2D& texture, bool compress, uint8_t** outRGBA)
{
  png_structp png = read.png;
  png_infop info = read.info;
  png_set_read_fn(png, &source, &ReadPngBytes);
  // A hostile header is refused before any row is allocated.
  png_set_user_limits(png, Texture2D::kMaxTextureSize, Texture2D::kMaxTextureSize);
  png_read_info(png, info);
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colorType = 0;
  png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);

  // The requests down to the filler turn each PNG kind into four 8-bit channels. A 4-bit grey
  // pixel without transparency expands to one byte, becomes three equal ones, then gains 255 as
  // alpha.
  png_set_strip_16(png);
  png_set_packing(png);
  const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (colorType == PNG_COLOR_TYPE_PALETTE || (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) || transparency)
    png_set_expand(png);
  if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
    png_set_gray_to_rgb(png);
  // ARGB32 textures want alpha first, the compression buffer wants it last; the filler below
  // follows the same choice.
  if (!compress)
    png_set_swap_alpha(png);
  if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency)
    png_set_filler(png, 0xFF, compress ? PNG_FILLER_AFTER : PNG_FILLER_BEFORE);
  double gamma = 0;
  // Applies only to files that state a gamma. A stated 0.5 gives 0.5 × 2.0 = 1 and changes
  // nothing.
  if (png_get_gAMA(png, info, &gamma))
    png_set_gamma(png, 2.0, gamma);
  // Must come before the info update. Interlaced files take 7 passes over the same rows, others 1,
  // so the row pointers of the whole image are kept.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // Every request above ends in four bytes a pixel.
  if (png_get_rowbytes(png, info) != size_t(width) * 4)
    return false;

  if (!FitTexture(texture, width, height, compress ? kTexFormatDXT5 : kTexFormatARGB32))
    return false;
  int32_t rowBytes = 0;
  uint8_t* target = DecodeTarget(texture, width, height, compress, outRGBA, rowBytes);
  if (target == nullptr)
    return false;
  read.rows = static_cast<png_bytep*>(BRIMO_MALLOC_NULL(kMemTempAlloc, sizeof(png_bytep) * height, 16));
  if (read.rows == nullptr)
    return false;
  for (png_uint_32 k = 0; k < height; ++k)
    read.rows[k] = target + int64_t(height - 1 - k) * rowBytes;
  for (int pass = 0; pass < passes; ++pass)
    png_read_rows(png, read.rows, nullptr, height);
  png_read_end(png, info);
  return true;
}

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

bool CheckImageSize(int32_t width, int32_t height)
{
  if (width < 0 || height < 0)
    return false;
  const uint64_t w = uint64_t(width);
  const uint64_t h = uint64_t(height);
  if (w + 3 > uint64_t(INT32_MAX) || h + 3 > uint64_t(INT32_MAX) || w * h > UINT32_MAX)
    return false;
  // 8192 × 8192 × 16 = 1,073,741,824 passes; 16384 × 8192 × 16 = 2,147,483,648 is one too many. A
  // zero side passes.
  return w * h * 16 <= uint64_t(INT32_MAX);
}

void FreeDecodedImage(uint8_t* rgba)
{
  if (rgba != nullptr)
    BRIMO_FREE(kMemTexture, rgba);
}

bool LoadJPEGIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** outRGBA)
{
  *outRGBA = nullptr;
  // Other files (every PNG) are refused before the library would log its
  // complaint about them.
  if (data == nullptr || size < 2 || data[0] != 0xFF || data[1] != 0xD8)
    return false;
  jpeg_decompress_struct cinfo;
  JpegErrors errors;
  cinfo.err = jpeg_std_error(&errors.manager);
  errors.manager.error_exit = &JpegErrorExit;
  errors.manager.output_message = &JpegOutputWarning;
  // Set before jpeg_create_decompress, so that errors in the libjpeg calls below land here. A
  // buffer already in *outRGBA is left for the caller to free.
  if (setjmp(errors.jump) != 0)
  {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  SetupJpegMemorySource(&cinfo, data, size);
  const bool decoded = DecodeJpeg(cinfo, texture, compress, outRGBA);
  jpeg_destroy_decompress(&cinfo);
  return decoded;
}

bool LoadPNGIntoTexture(Texture2D& texture, const uint8_t* data, size_t size, bool compress, uint8_t** outRGBA)
{
  *outRGBA = nullptr;
  if (data == nullptr || size < 8 || std::memcmp(data, kPngSignature, 8) != 0)
    return false;
  // Lives outside the jump's reach: the error path frees what it holds.
  PngRead read;
  // Starts at 0 although the signature was just compared, because libpng reads and checks it
  // again.
  PngSource source{data, size, 0};
  read.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, &ReportPngError, &IgnorePngWarning);
  if (read.png == nullptr)
    return false;
  read.info = png_create_info_struct(read.png);
  bool decoded = false;
  if (read.info != nullptr && setjmp(png_jmpbuf(read.png)) == 0)
    decoded = DecodePng(read, source, texture, compress, outRGBA);
  png_destroy_read_struct(&read.png, read.info != nullptr ? &read.info : nullptr, nullptr);
  if (read.rows != nullptr)
    BRIMO_FREE(kMemTempAlloc, read.rows);
  return decoded;
}

bool LoadImage(Texture2D& texture, const uint8_t* data, size_t size, int32_t compression, bool makeNonReadable)
{
  const bool compress = compression != kImageCompressionNone && GetGraphicsCaps().hasS3TCCompression;
  uint8_t* rgba = nullptr;
  bool decoded = LoadJPEGIntoTexture(texture, data, size, compress, &rgba);
  if (!decoded)
  {
    // The JPEG decoder may have failed after allocating, and the PNG loader resets the pointer
    // first, so the buffer must go now or leak.
    FreeDecodedImage(rgba);
    decoded = LoadPNGIntoTexture(texture, data, size, compress, &rgba);
  }
  if (!decoded)
  {
    FreeDecodedImage(rgba);
    // Reset so that the shared free near the end does not release the buffer again.
    rgba = nullptr;
    if (texture.InitTexture(8, 8, kTexFormatRGB24, 0, 1))
      FillQuestionMark(texture.GetRawImageData());
  }

  const int32_t format = texture.GetTextureFormat();
  const bool dxt = decoded && rgba != nullptr && (format == kTexFormatDXT1 || format == kTexFormatDXT5);
  if (dxt)
  {
    const int32_t width = texture.GetDataWidth();
    const int32_t height = texture.GetDataHeight();
    const bool dither = compression == kImageCompressionDXTDithered;
    uint8_t* destination = texture.GetRawImageData();
    CompressImageDXT(width, height, rgba, destination, format == kTexFormatDXT5, dither);
    if (texture.HasMipMap())
    {
      // Smaller levels are made from the uncompressed pixels and then encoded, so compression loss
      // does not build up from level to level.
      BuildImageMipChain(rgba, width, height, 1, kTexFormatRGBA32);
      const uint8_t* source = rgba;
      int32_t w = width;
      int32_t h = height;
      for (int32_t level = 1; level < texture.CountMipmaps(); ++level)
      {
        // Both pointers step over the level just finished, so this must precede the halving. From
        // 8 × 8, DXT1 steps 256 bytes in the source and 32 in the destination.
        source += CalculateImageSize(w, h, kTexFormatRGBA32);
        destination += CalculateImageSize(w, h, format);
        // A side stops at 1: 8 × 2 goes to 4 × 1, 2 × 1, 1 × 1.
        w = std::max(w / 2, 1);
        h = std::max(h / 2, 1);
        CompressImageDXT(w, h, source, destination, format == kTexFormatDXT5, dither);
      }
    }
  }
  // Null for uncompressed or failed loads. Otherwise the encoded levels already sit in the
  // texture, so the buffer is no longer needed.
  FreeDecodedImage(rgba);
  if (makeNonReadable)
    texture.MakeUnreloadable();
  if (dxt)
    texture.UpdateImageDataKeepMipmaps();
  else
    texture.UpdateImageData();
  return decoded;
}

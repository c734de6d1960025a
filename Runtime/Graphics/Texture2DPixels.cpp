// Texture2D's pixel operations for scripts: single pixels and rectangles,
// 32-bit blocks, reading the frame buffer back, PNG encoding, mip-chain
// rebuilding, resizing and block compression. Every one checks the image,
// level and rectangle it is given against the texture before touching pixels.
#include "Runtime/Graphics/Texture2D.h"

#include <algorithm>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ScreenRect.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// GetPixel and GetPixelBilinear return this when their checks fail, so a failed read still yields
// a defined colour beside the logged error.
const ColorRGBAf kWhite(1.0f, 1.0f, 1.0f, 1.0f);
// Null until a query is set, in which case ReadPixels uses the caller's coordinates unshifted.
ScreenReadOriginQuery gScreenReadOrigin = nullptr;
}

// Holds one query at a time: a later call replaces the earlier one, and null turns the shift in
// ReadPixels off again.
void SetScreenReadOriginQuery(ScreenReadOriginQuery query)
{
  gScreenReadOrigin = query;
}

// The data pointer decides the result, and the readable flag only picks which message is logged.
// Methods that do arithmetic on m_TexData call this first, because an offset added to null would
// no longer compare equal to null.
bool Texture2D::CheckPixelAccess() const
{
  if (m_TexData != nullptr)
    return true;
  if (!m_IsReadable)
    ErrorStringObject(FormatString("Texture '%s' is not readable, the texture memory can not be accessed from "
                                   "scripts. You can make the texture readable in the Texture Import Settings.",
                                   GetName()).c_str(), GetInstanceID());
  else
    ErrorStringObject(FormatString("Texture '%s' has no data", GetName()).c_str(), GetInstanceID());
  return false;
}

// Callers pass their own name as operation so that the message names the script call. The check
// must come before an image number is multiplied by m_CompleteImageSize.
bool Texture2D::CheckImageIndex(int32_t image, const char* operation) const
{
  if (image >= 0 && image < m_ImageCount)
    return true;
  ErrorStringObject(FormatString("%s called on an undefined image (valid values are 0 - %d", operation,
                                 m_ImageCount - 1).c_str(), GetInstanceID());
  return false;
}

// Writes to level 0 of the image only. Smaller mip levels keep their old pixels until
// RebuildMipMap runs, and x and y go on unclamped together with the wrap mode.
void Texture2D::SetPixel(int32_t image, int32_t x, int32_t y, const ColorRGBAf& color)
{
  if (!CheckPixelAccess() || !CheckImageIndex(image, "SetPixel"))
    return;
  ImageReference level;
  if (!GetImageReference(&level, image, 0))
  {
    ErrorStringObject("Unsupported texture format - needs to be ARGB32, RGBA32, RGB24 or Alpha8", GetInstanceID());
    return;
  }
  SetImagePixel(level, x, y, m_TextureSettings.m_WrapMode, color);
}

// Images lie one after another, m_CompleteImageSize bytes apart, so the start of an image is a
// plain multiple. The cast to 64 bits comes before the multiplication, which could otherwise
// overflow for a large texture with many images. Reads level 0.
ColorRGBAf Texture2D::GetPixel(int32_t image, int32_t x, int32_t y) const
{
  if (!CheckPixelAccess() || !CheckImageIndex(image, "GetPixel"))
    return kWhite;
  return GetImagePixel(m_TexData + int64_t(image) * m_CompleteImageSize, m_Width, m_Height, m_TextureFormat,
                       m_TextureSettings.m_WrapMode, x, y).ToColorRGBAf();
}

ColorRGBAf Texture2D::GetPixelBilinear(int32_t image, float u, float v) const
{
  if (!CheckPixelAccess() || !CheckImageIndex(image, "GetPixelBilinear"))
    return kWhite;
  return GetImagePixelBilinear(m_TexData + int64_t(image) * m_CompleteImageSize, m_Width, m_Height, m_TextureFormat,
                               m_TextureSettings.m_WrapMode, u, v);
}

// An empty rectangle is dropped before the checks, so it logs nothing even on an unreadable
// texture. The rectangle is in pixels of the chosen mip level, not of level 0: for a 64 x 16
// texture, level 5 is max(1, 2) by max(1, 0), that is 2 x 1.
void Texture2D::SetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t colorCount,
                          const ColorRGBAf* colors, int32_t mipLevel, int32_t image)
{
  if (width == 0 || height == 0 || !CheckPixelAccess() || !CheckImageIndex(image, "SetPixels"))
    return;
  if (mipLevel < 0 || mipLevel >= CountMipmaps())
  {
    ErrorStringObject("Invalid mip level", GetInstanceID());
    return;
  }
  // First to the image, then to the level inside that image's own mip chain. The level must
  // already be range-checked, since CalculateMipMapOffset accepts levels past the end.
  uint8_t* level = m_TexData + int64_t(image) * m_CompleteImageSize +
                   CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel);
  SetImagePixelBlock(level, std::max(1, m_Width >> mipLevel), std::max(1, m_Height >> mipLevel), m_TextureFormat, x,
                     y, width, height, colorCount, colors);
}

// An empty rectangle counts as success and leaves colors untouched. When a check fails the result
// is false and colors is not written either, so callers must test the result before using the
// buffer.
bool Texture2D::GetPixels(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mipLevel, ColorRGBAf* colors,
                          int32_t image) const
{
  if (width == 0 || height == 0)
    return true;
  if (!CheckPixelAccess() || !CheckImageIndex(image, "GetPixels"))
    return false;
  if (mipLevel < 0 || mipLevel >= CountMipmaps())
  {
    ErrorStringObject("Invalid mip level", GetInstanceID());
    return false;
  }
  const uint8_t* level = m_TexData + int64_t(image) * m_CompleteImageSize +
                         CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel);
  return GetImagePixelBlock(level, std::max(1, m_Width >> mipLevel), std::max(1, m_Height >> mipLevel),
                            m_TextureFormat, x, y, width, height, colors);
}

// Replaces one whole mip level of image 0. When GetImageReference gives no view of the level, the
// call ends without logging anything here.
void Texture2D::SetPixels32(int32_t mipLevel, const ColorRGBA32* colors, int32_t colorCount)
{
  ImageReference level;
  if (!GetImageReference(&level, 0, mipLevel))
    return;
  // The product is taken in 64 bits so that a large level cannot wrap round and pass. A 4 x 4
  // level needs 16 colours, and extra ones are ignored.
  if (colors == nullptr || int64_t(colorCount) < int64_t(level.GetWidth()) * level.GetHeight())
  {
    ErrorStringObject("Array size must be at least width*height", GetInstanceID());
    return;
  }
  // Wraps the caller's array as an RGBA32 image without copying it. The const_cast is there
  // because the wrapper takes a mutable pointer; the array serves only as the source of the blit.
  ImageReference source(level.GetWidth(), level.GetHeight(), level.GetWidth() * 4, kTexFormatRGBA32,
                        const_cast<ColorRGBA32*>(colors));
  level.BlitImage(source, 0);
}

// Copies from the active render texture, or from the screen if there is none, into level 0 of one
// image. The rectangle is shifted, then clipped, then read back; the flip and the mip rebuild
// follow only after a successful readback.
void Texture2D::ReadPixels(int32_t image, int32_t x, int32_t y, int32_t width, int32_t height, int32_t destX,
                           int32_t destY, bool flip, bool rebuildMipMaps)
{
  // With no device this also counts as a screen read, but the call then ends before the readback.
  const bool readsScreen = !IsGfxDevice() || GetGfxDevice().GetActiveRenderTexture() == nullptr;
  if (readsScreen && gInsidePlayerLoopUpdate)
    ErrorStringObject("ReadPixels was called to read pixels from system frame buffer, while not inside drawing frame.",
                      GetInstanceID());
  if (image < 0 || image >= m_ImageCount)
  {
    ErrorStringObject(FormatString("ReadPixels called on undefined image %d (valid values are 0 - %d", image,
                                   m_ImageCount - 1).c_str(), GetInstanceID());
    return;
  }
  if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
  {
    ErrorStringObject("Unsupported image format - the texture needs to be ARGB32 or RGB24", GetInstanceID());
    return;
  }
  ImageReference level;
  if (!GetImageReference(&level, image, 0))
  {
    ErrorStringObject("Unable to retrieve image reference", GetInstanceID());
    return;
  }

  // The origin applies to screen reads alone; a render texture is addressed by its own
  // coordinates. It must be added before the clipping below, which has to see the final source
  // position.
  if (readsScreen && gScreenReadOrigin != nullptr)
  {
    int32_t originX = 0, originY = 0;
    gScreenReadOrigin(originX, originY);
    x += originX;
    y += originY;
  }

  // A negative source corner reads from 0 with that much less; the written
  // rectangle must lie inside the texture as well.
  if (destX < 0)
  {
    // The source moves along with the destination so that the remaining pixels land where they
    // would have. With destX -3, x 5 and width 10, this gives width 7, x 8 and destX 0. destX is
    // reset last because both lines before it use the old value.
    width += destX;
    x -= destX;
    destX = 0;
  }
  if (destY < 0)
  {
    height += destY;
    y -= destY;
    destY = 0;
  }
  ClipRectCornerToOrigin(x, y, width, height);
  // Cuts the part past the right edge: a 64 wide texture with destX 60 and width 10 keeps 4
  // columns. A destX beyond the edge makes the width negative, which the test below turns into a
  // plain return.
  width = std::min<int64_t>(width, int64_t(m_Width) - destX);
  height = std::min<int64_t>(height, int64_t(m_Height) - destY);
  if (width <= 0 || height <= 0 || !IsGfxDevice())
    return;

  if (!GetGfxDevice().ReadbackImage(level, x, y, width, height, destX, destY))
    return;
  if (flip)
  {
    // Flips only the rectangle just written, so the rest of the image stays as it was.
    ImageReference written = level.ClipImage(destX, destY, width, height);
    FlipImageY(written);
  }
  // Rebuilds the chains of all images, not just the one read into.
  if (rebuildMipMaps && m_MipMap)
    RebuildMipMap();
}

// Encodes level 0 of image 0; other images and levels do not reach the PNG.
bool Texture2D::EncodeToPNG(std::vector<uint8_t>& output)
{
  if (m_TextureFormat != kTexFormatARGB32 && m_TextureFormat != kTexFormatRGB24)
  {
    ErrorStringObject("Unsupported image format - the texture needs to be ARGB32 or RGB24", GetInstanceID());
    return false;
  }
  ImageReference level;
  if (!GetImageReference(&level, 0, 0))
  {
    ErrorStringObject("Unable to retrieve image reference", GetInstanceID());
    return false;
  }
  if (!ConvertImageToPNGBuffer(level, output))
  {
    ErrorStringObject("Failed to encode to PNG", GetInstanceID());
    return false;
  }
  return true;
}

// Takes one of three ways: a blit for formats that GetImageReference can view, decompression
// straight into the caller's buffer, or decompression into a temporary image that is then cropped.
// Failures are reported by the result alone, with no logging. The destination may be larger than
// the level.
bool Texture2D::ReadMipAsRGBA32(int32_t mipLevel, ImageReference& destination) const
{
  if (mipLevel < 0 || mipLevel >= CountMipmaps())
    return false;
  const int32_t width = std::max(1, m_Width >> mipLevel);
  const int32_t height = std::max(1, m_Height >> mipLevel);
  // The caller's buffer must hold the level as 32-bit pixels.
  if (destination.GetImageData() == nullptr || destination.GetWidth() < width || destination.GetHeight() < height ||
      destination.GetRowBytes() < destination.GetWidth() * 4)
    return false;

  ImageReference level;
  if (GetImageReference(&level, 0, mipLevel))
  {
    // Narrows the caller's buffer to the level's size but keeps its row stride, so each row starts
    // where the caller expects it.
    ImageReference target(width, height, destination.GetRowBytes(), kTexFormatRGBA32, destination.GetImageData());
    target.BlitImage(level, 0);
    return true;
  }
  if (m_TexData == nullptr || m_ImageCount < 1 || IsTextureFormat38To40(m_TextureFormat) ||
      !IsAnyCompressedTextureFormat(m_TextureFormat))
    return false;

  const uint8_t* source = m_TexData + CalculateMipMapOffset(m_Width, m_Height, m_TextureFormat, mipLevel);
  const int32_t minSize = GetTextureFormatMinDecompressSize(m_TextureFormat);
  const int32_t decodeWidth = std::max(width, minSize);
  const int32_t decodeHeight = std::max(height, minSize);
  // Rounds up to whole blocks. With minSize 4, a level 10 wide gives 12, and a level 2 wide is
  // first raised to 4 and stays 4.
  const int32_t roundedWidth = (decodeWidth + minSize - 1) / minSize * minSize;
  const int32_t roundedHeight = (decodeHeight + minSize - 1) / minSize * minSize;
  // The caller's buffer is only promised to hold the level itself, so direct decoding is kept for
  // sizes that need no padding: 8 x 8 with minSize 4 qualifies, 2 x 2 does not.
  const bool fitsDestination = roundedWidth == width && roundedHeight == height;
  if (fitsDestination)
  {
    // The decoder takes its row stride in pixels, hence the division by 4 bytes per pixel.
    DecompressDXTImage(m_TextureFormat, width, height, source, destination.GetRowBytes() / 4,
                       destination.GetImageData());
    return true;
  }
  Image decoded(roundedWidth, roundedHeight, kTexFormatRGBA32);
  if (decoded.GetImageData() != nullptr &&
      DecompressDXTImage(m_TextureFormat, decodeWidth, decodeHeight, source, roundedWidth, decoded.GetImageData()))
  {
    // Has the level's true size but the padded image's stride, so the blit leaves the padding
    // columns and rows behind.
    ImageReference part(width, height, roundedWidth * 4, kTexFormatRGBA32, decoded.GetImageData());
    ImageReference target(width, height, destination.GetRowBytes(), kTexFormatRGBA32, destination.GetImageData());
    target.BlitImage(part, 0);
  }
  return true;
}

// Asks InitTexture for a single image in the new shape. Nothing here carries the old pixels over
// or scales them.
bool Texture2D::ResizeWithFormat(int32_t width, int32_t height, int32_t format, bool hasMipMap)
{
  if (!m_IsReadable)
  {
    ErrorStringObject("Texture is not readable.", GetInstanceID());
    return false;
  }
  if (IsAnyCompressedTextureFormat(format))
  {
    ErrorStringObject("Can't resize to a compressed texture format", GetInstanceID());
    return false;
  }
  return InitTexture(width, height, format, hasMipMap ? kMipmapMask : 0, 1);
}

// Does nothing, silently, for a texture without data or without mip maps. Each image has its own
// chain and is rebuilt separately.
void Texture2D::RebuildMipMap()
{
  if (m_TexData == nullptr || !m_MipMap)
    return;
  if (IsAnyCompressedTextureFormat(m_TextureFormat))
  {
    ErrorStringObject("Rebuilding mipmaps of compressed textures is not supported", GetInstanceID());
    return;
  }
  for (int32_t image = 0; image < m_ImageCount; ++image)
    BuildImageMipChain(m_TexData + int64_t(image) * m_CompleteImageSize, m_Width, m_Height, 1, m_TextureFormat);
}

// Works in two passes: every level of image 0 is first copied out as RGBA32, then the texture is
// set up again in a DXT format and each copy is compressed into it. The result has one image.
void Texture2D::Compress(bool highQuality)
{
  if (!m_IsReadable || m_TexData == nullptr)
  {
    ErrorStringObject(FormatString("Texture '%s' is not readable, Compress will not work. You can make the texture "
                                   "readable in the Texture Import Settings.", GetName()).c_str(), GetInstanceID());
    return;
  }
  // These cases leave the texture unchanged and log nothing.
  if (!GetGraphicsCaps().hasS3TCCompression || IsAnyCompressedTextureFormat(m_TextureFormat) || m_ImageCount < 1)
    return;

  const int32_t levels = CountMipmaps();
  const int64_t chainSize = m_MipMap ? CalculateImageMipMapSize(m_Width, m_Height, kTexFormatRGBA32)
                                     : CalculateImageSize(m_Width, m_Height, kTexFormatRGBA32, 1);
  dynamic_array<uint8_t> chain(kMemTempAlloc);
  chain.resize_initialized(size_t(chainSize));
  // Must finish before InitTexture, which gives the texture its new format. A level that cannot be
  // viewed ends the call here with the texture still as it was.
  for (int32_t level = 0; level < levels; ++level)
  {
    ImageReference source;
    if (!GetImageReference(&source, 0, level))
      return;
    ImageReference target(source.GetWidth(), source.GetHeight(), source.GetWidth() * 4, kTexFormatRGBA32,
                          chain.data() + CalculateMipMapOffset(m_Width, m_Height, kTexFormatRGBA32, level));
    target.BlitImage(source, 0);
  }

  // Read while m_TextureFormat is still the source format; it selects DXT5 over DXT1.
  const bool alpha = HasAlphaTextureFormat(m_TextureFormat);
  const int32_t format = alpha ? kTexFormatDXT5 : kTexFormatDXT1;
  if (!InitTexture(m_Width, m_Height, format, m_MipMap ? kMipmapMask : 0, 1))
    return;
  // The same level sits at different offsets in the two chains: for 8 x 8, level 1 starts at byte
  // 256 in RGBA32 but at byte 32 in DXT1.
  for (int32_t level = 0; level < levels; ++level)
  {
    const int32_t width = std::max(1, m_Width >> level);
    const int32_t height = std::max(1, m_Height >> level);
    CompressImageDXT(width, height, chain.data() + CalculateMipMapOffset(m_Width, m_Height, kTexFormatRGBA32, level),
                     m_TexData + CalculateMipMapOffset(m_Width, m_Height, format, level), alpha, highQuality);
  }
  // The levels were compressed one by one above and have to be kept, since RebuildMipMap refuses
  // compressed formats.
  UpdateImageDataKeepMipmaps();
}

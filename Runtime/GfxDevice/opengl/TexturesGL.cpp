// Texture uploads of the OpenGL device: 2D mip chains cut to fit the largest
// texture size and the free video memory, cube maps, 3D textures and
// sub-rectangles, and deletion. Every bind goes through SetTexture, so the
// unit caches stay true; a deleted texture is forgotten in them.
//
// The pixel data comes from stored textures: no level is read past the data
// given (sizes in 64 bits), the mip count is cut to what the size allows,
// and a format without an OpenGL row is converted or refused, never sent
// with a made-up layout.
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include <algorithm>
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/TextureUploadUtils.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGLInternal.h"
#include "Runtime/Graphics/TextureFormat.h"

namespace
{
struct TextureFormatGL
{
  GLenum linear, srgb, format, type;
  int32_t fallback;  // without OpenGL 1.2 pixel formats
};

// Index = texture format; formats 0 and 6 have no OpenGL row.
const TextureFormatGL kTextureFormatsGL[] = {
  {0, 0, 0, 0, 0},
  {GL_ALPHA, GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, kTexFormatAlpha8},
  {GL_RGBA, GL_RGBA, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV, kTexFormatRGBA32},
  {GL_RGB, GL_SRGB8_EXT, GL_RGB, GL_UNSIGNED_BYTE, kTexFormatRGB24},
  {GL_RGBA, GL_SRGB8_ALPHA8_EXT, GL_RGBA, GL_UNSIGNED_BYTE, kTexFormatRGBA32},
  {GL_RGBA, GL_SRGB8_ALPHA8_EXT, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, kTexFormatRGBA32},
  {0, 0, 0, 0, 0},
  {GL_RGB, GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, kTexFormatRGBA32},
  {GL_RGB, GL_SRGB8_EXT, GL_BGR, GL_UNSIGNED_BYTE, kTexFormatRGB24},
  {GL_ALPHA16, GL_ALPHA16, GL_ALPHA, GL_UNSIGNED_SHORT, kTexFormatAlpha16},
  {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_SRGB_S3TC_DXT1_EXT, 0, 0, kTexFormatDXT1},
  {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT, 0, 0, kTexFormatDXT3},
  {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 0, 0, kTexFormatDXT5},
};

bool HasFormatRow(int32_t format)
{
  return format > 0 && format < int32_t(std::size(kTextureFormatsGL)) && kTextureFormatsGL[format].linear != 0;
}

bool IsUncompressedRow(int32_t format)
{
  return HasFormatRow(format) && kTextureFormatsGL[format].format != 0;
}

const TextureFormatGL& FormatGL(int32_t format)
{
  return kTextureFormatsGL[HasFormatRow(format) ? format : kTexFormatRGBA32];
}

// The format data goes up in when it is not decompressed: its own with
// OpenGL 1.2 pixel formats, else its fallback; formats without a row
// (floats, BGRA32) go up as RGBA32.
int32_t ChooseUploadFormat(int32_t format, bool decompress)
{
  if (decompress || !HasFormatRow(format))
    return kTexFormatRGBA32;
  return GetGraphicsCaps().gl.hasPackedPixels ? format : kTextureFormatsGL[format].fallback;
}

GLenum InternalFormat(int32_t uploadFormat, int32_t colorSpace)
{
  const TextureFormatGL& row = FormatGL(uploadFormat);
  return colorSpace == 1 || colorSpace == 2 ? row.srgb : row.linear;
}

void SetUnpackRowLength(int32_t pixels)
{
  gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, pixels);
}

void SetPackedUnpacking()
{
  SetUnpackRowLength(0);
  gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
}

// Sends the source levels of one texture face: decoded, converted or scaled
// as its upload format asks, through scratch images kept for the whole chain.
class LevelSender
{
public:
  LevelSender(int32_t format, int32_t uploadFormat, bool decompress, int32_t usageMode, int32_t colorSpace)
    : m_Format(format), m_UploadFormat(uploadFormat), m_Decompress(decompress),
      m_Compressed(!decompress && IsAnyCompressedTextureFormat(format)), m_Usage(usageMode), m_ColorSpace(colorSpace),
      m_Internal(InternalFormat(uploadFormat, colorSpace))
  {
  }

  // False when the level could not be sent (no decoder, no memory, no entry
  // point); the caller stops the chain there.
  bool Send(GLenum target, int32_t level, const TextureLevelChain& chain, bool newImage)
  {
    const uint8_t* source = chain.LevelData();
    if (source == nullptr)
      return false;
    const int32_t width = chain.sourceWidth, height = chain.sourceHeight;
    if (m_Compressed)
    {
      // Blocks cannot be scaled: a compressed level goes up at its own size,
      // and one below a block is always a new image.
      return SendCompressed(target, level, width, height, source, chain.LevelSize(),
                            newImage || width < 4 || height < 4);
    }
    if (m_Decompress)
    {
      int32_t rowPixels = 0;
      if (!DecompressTextureLevel(source, width, height, m_Format, m_Usage, m_Decoded, rowPixels))
        return false;
      const ImageReference decoded(width, height, rowPixels * 4, kTexFormatRGBA32, m_Decoded.GetImageData());
      if (width == chain.targetWidth && height == chain.targetHeight)
        return SendPixels(target, level, width, height, rowPixels, m_Decoded.GetImageData(), newImage);
      return SendConverted(target, level, decoded, chain, 0, newImage);
    }
    const ImageReference view(width, height, int32_t(GetRowBytesFromWidthAndFormat(width, m_Format)), m_Format,
                              const_cast<uint8_t*>(source));
    const bool sameSize = width == chain.targetWidth && height == chain.targetHeight;
    if (m_UploadFormat == m_Format && m_Usage == 0 && sameSize)
      return SendPixels(target, level, width, height, width, source, newImage);
    if (SendConverted(target, level, view, chain, m_Usage, newImage))
      return true;
    // A kept format without an image view (16-bit alpha) still goes up, unscaled.
    return m_UploadFormat == m_Format && m_Usage == 0 && SendPixels(target, level, width, height, width, source, newImage);
  }

private:
  bool SendConverted(GLenum target, int32_t level, const ImageReference& source, const TextureLevelChain& chain,
                     int32_t usage, bool newImage)
  {
    m_Level.SetSizeAndFormat(chain.targetWidth, chain.targetHeight, m_UploadFormat, false);
    if (!BlitTextureLevel(source, m_Level, usage, m_ColorSpace, m_Convert))
      return false;
    return SendPixels(target, level, chain.targetWidth, chain.targetHeight, chain.targetWidth,
                      m_Level.GetImageData(), newImage);
  }

  bool SendPixels(GLenum target, int32_t level, int32_t width, int32_t height, int32_t rowPixels,
                  const uint8_t* pixels, bool newImage)
  {
    const TextureFormatGL& row = FormatGL(m_UploadFormat);
    // Decoded levels keep the decoder's whole-block rows.
    if (rowPixels != width)
      SetUnpackRowLength(rowPixels);
    if (newImage)
      gGL.glTexImage2D(target, level, GLint(m_Internal), width, height, 0, row.format, row.type, pixels);
    else
      gGL.glTexSubImage2D(target, level, 0, 0, width, height, row.format, row.type, pixels);
    if (rowPixels != width)
      SetUnpackRowLength(0);
    return true;
  }

  bool SendCompressed(GLenum target, int32_t level, int32_t width, int32_t height, const uint8_t* blocks,
                      int64_t bytes, bool newImage)
  {
    if (bytes > INT32_MAX)
      return false;
    if (newImage && gGLExt.glCompressedTexImage2DARB != nullptr)
      gGLExt.glCompressedTexImage2DARB(target, level, m_Internal, width, height, 0, GLsizei(bytes), blocks);
    else if (!newImage && gGLExt.glCompressedTexSubImage2DARB != nullptr)
      gGLExt.glCompressedTexSubImage2DARB(target, level, 0, 0, width, height, m_Internal, GLsizei(bytes), blocks);
    else
      return false;
    return true;
  }

  int32_t m_Format, m_UploadFormat;
  bool m_Decompress, m_Compressed;
  int32_t m_Usage, m_ColorSpace;
  GLenum m_Internal;
  Image m_Decoded, m_Level, m_Convert;
};

// Sends a chain from its current level on; logs once per texture when a
// level cannot go up.
void SendChain(LevelSender& sender, GLenum target, TextureLevelChain& chain, bool newImage, int32_t format)
{
  for (int32_t level = 0; chain.levelCount > 0; ++level)
  {
    if (chain.LevelData() == nullptr)
      return;  // the data given ends before this level
    if (!sender.Send(target, level, chain, newImage))
    {
      LogPrintf("OpenGL: texture level %i of format %i could not be uploaded\n", level, format);
      return;
    }
    NextTextureLevel(chain);
  }
}
}

void GfxDeviceGL::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize,
                                  int32_t width, int32_t height, int32_t format, int32_t mipCount,
                                  uint32_t uploadFlags, int32_t skipMipLevels, int32_t usageMode, int32_t colorSpace)
{
  if (dim != kTexDim2D)
  {
    LogMessage("Incorrect texture dimension!", 0, "Runtime/GfxDevice/opengl/TexturesGL", 100, kLogModeError);
    return;
  }
  if (data == nullptr || dataSize <= 0 || width <= 0 || height <= 0)
    return;
  bool compressed = false, decompress = false;
  DecideTextureUploadFormat(format, usageMode, colorSpace, compressed, decompress);
  int32_t uploadFormat = ChooseUploadFormat(format, decompress);
  const bool compressedUpload = !decompress && IsAnyCompressedTextureFormat(format);

  TextureLevelChain chain(data, dataSize, width, height, format, mipCount);
  FitTextureToMemory(chain, uploadFormat, compressedUpload, skipMipLevels, GetFrameStats());
  // Blocks cannot be scaled: a reduced texture whose chain ran out of
  // smaller source levels goes up decoded and scaled to the target size.
  if (compressedUpload && (chain.sourceWidth != chain.targetWidth || chain.sourceHeight != chain.targetHeight))
  {
    decompress = true;
    uploadFormat = ChooseUploadFormat(format, decompress);
  }
  // A forced upload may change the size, which sub-images cannot.
  const bool newImage = (uploadFlags & 1u) != 0 || !gGL.glIsTexture(GLuint(texture.m_ID));

  SetTexture(0, texture, kTexDim2D);
  SetPackedUnpacking();
  LevelSender sender(format, uploadFormat, decompress, usageMode, colorSpace);
  SendChain(sender, GL_TEXTURE_2D, chain, newImage, format);
}

void GfxDeviceGL::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t mipLevel,
                                         int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                         int32_t)
{
  if (data == nullptr || width <= 0 || height <= 0 || mipLevel < 0 || !IsUncompressedRow(format))
    return;
  if (CalculateImageSize(width, height, format) > int64_t(dataSize))
  {
    ErrorString("OpenGL: texture sub-image data is smaller than its rectangle");
    return;
  }
  SetTexture(0, texture, kTexDim2D);
  const int32_t uploadFormat = ChooseUploadFormat(format, false);
  Image converted;
  const uint8_t* pixels = data;
  if (uploadFormat != format)
  {
    const ImageReference source(width, height, int32_t(GetRowBytesFromWidthAndFormat(width, format)), format,
                                const_cast<uint8_t*>(data));
    converted.SetSizeAndFormat(width, height, uploadFormat, true);
    if (!converted.BlitImage(source, 0))
      return;
    pixels = converted.GetImageData();
  }
  SetPackedUnpacking();
  const TextureFormatGL& row = FormatGL(uploadFormat);
  gGL.glTexSubImage2D(GL_TEXTURE_2D, mipLevel, x, y, width, height, row.format, row.type, pixels);
}

void GfxDeviceGL::UploadTextureCube(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t faceDataSize,
                                    int32_t size, int32_t format, int32_t mipCount, uint32_t, int32_t colorSpace)
{
  if (!GetGraphicsCaps().hasCubemaps || data == nullptr || dataSize <= 0 || faceDataSize < 0 || size <= 0)
    return;
  SetTexture(0, texture, kTexDimCUBE);
  SetPackedUnpacking();
  // DXT without S3TC, and every compressed format the table has no row for,
  // go up decoded as the 2D path does.
  const bool compressed = IsAnyCompressedTextureFormat(format);
  const bool decompress = compressed && (!HasFormatRow(format) || !GetGraphicsCaps().hasS3TCCompression);
  const int32_t uploadFormat = ChooseUploadFormat(format, decompress);
  LevelSender sender(format, uploadFormat, decompress, 0, colorSpace);
  for (int32_t face = 0; face < 6; ++face)
  {
    const int64_t faceOffset = int64_t(face) * faceDataSize;
    if (faceOffset >= dataSize)
      return;
    TextureLevelChain chain(data + faceOffset, dataSize - faceOffset, size, size, format, mipCount);
    SendChain(sender, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X_ARB + face), chain, true, format);
  }
}

void GfxDeviceGL::UploadTexture3D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t width,
                                  int32_t height, int32_t depth, int32_t format, int32_t mipCount, uint32_t)
{
  if (!GetGraphicsCaps().has3DTexture || gGLExt.glTexImage3D == nullptr || data == nullptr || width <= 0 ||
      height <= 0 || depth <= 0)
    return;
  if (!IsUncompressedRow(format))
  {
    ErrorString("OpenGL: 3D textures need an uncompressed format with an OpenGL pixel layout");
    return;
  }
  SetTexture(0, texture, kTexDim3D);
  SetPackedUnpacking();
  const TextureFormatGL& row = kTextureFormatsGL[format];
  const int32_t levels = std::clamp(mipCount, 1, CalculateMipMapCount3D(width, height, depth));
  int64_t offset = 0;
  for (int32_t level = 0; level < levels; ++level)
  {
    // Image sizes count one slice for uncompressed formats.
    const int64_t slice = CalculateImageSize(width, height, format);
    if (slice > (int64_t(dataSize) - offset) / depth)
      return;
    const int64_t size = slice * depth;
    gGLExt.glTexImage3D(GL_TEXTURE_3D, level, GLint(row.linear), width, height, depth, 0, row.format, row.type,
                        data + offset);
    offset += size;
    width = std::max(1, width / 2);
    height = std::max(1, height / 2);
    depth = std::max(1, depth / 2);
  }
}

void GfxDeviceGL::DeleteTexture(TextureID texture)
{
  if (!texture.IsValid())
    return;
  const GLuint name = GLuint(texture.m_ID);
  gGL.glDeleteTextures(1, &name);
  // OpenGL falls back to texture 0 wherever it was bound: every cached value
  // of those units is unknown now.
  for (TextureUnitState& unit : m_Units)
    if (unit.texture == texture.m_ID)
      unit = TextureUnitState();
}

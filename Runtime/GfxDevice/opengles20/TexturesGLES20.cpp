/*
 * Moves pixels between the engine and OpenGL ES 2.0: it uploads textures, makes and binds render
 * surfaces, and reads the framebuffer back. An upload first chooses a GL format from a static
 * table and the device caps, then decodes or converts the level into a scratch buffer if that
 * format differs from the source, then hands it to GL. The free functions act on whatever is
 * currently bound, so the device methods bind the texture through SetTexture before calling them.
 * Render surfaces are heap records holding a texture or renderbuffer name; SetRenderTargets
 * attaches them to one framebuffer and remembers the current pair, which destruction, format
 * queries and mip generation rely on.
 */
#include "Runtime/GfxDevice/opengles20/TexturesGLES20.h"
#include <algorithm>
#include <cstring>
#include <vector>
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengles/GLESCalls.h"
#include "Runtime/GfxDevice/opengles/StateCacheGLES.h"
#include <GLES2/gl2ext.h>
#include "Runtime/GfxDevice/opengles20/GfxDeviceGLES20.h"
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Utilities/LogAssert.h"

#ifndef GL_COMPRESSED_RGB_S3TC_DXT1_EXT
// Extension tokens that the GLES headers may leave out; each guard keeps the header's own
// definition where there is one.
#define GL_COMPRESSED_RGB_S3TC_DXT1_EXT 0x83F0
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT3_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT5_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif
#ifndef GL_ATC_RGB_AMD
#define GL_ATC_RGB_AMD 0x8C92
#endif
#ifndef GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD
#define GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD 0x87EE
#endif

namespace
{
// These two paths are passed as the source file of logged errors.
constexpr const char* kTexturesFileGLES20 = "Runtime/GfxDevice/opengles20/TexturesGLES20";
constexpr const char* kRenderTextureFileGLES20 = "Runtime/GfxDevice/opengles20/RenderTextureGLES20";

// The row for formats without an entry. Its internal format of 0 fails the "less than 1" tests, so
// it is never uploaded, and its fallback of 0 makes ChooseUploadFormatGLES settle on RGBA32.
constexpr GLESTextureFormat kNone = {0, 0, 0, 0};
// Log position for failed 2D uploads, with separate line numbers for the compressed and the
// uncompressed path.
constexpr GLESLogSite kUploadSiteGLES20 = {kTexturesFileGLES20, 329, 342};

const GLESTextureFormat* BuildTable()
{
  // Indexed directly by the engine's format number, so its size must follow the highest number
  // that GetGLESTextureFormat lets through.
  static GLESTextureFormat table[kTexFormatCompressedFormat40 + 1];
  for (GLESTextureFormat& entry : table)
    entry = kNone;
  // Row order is internal format, format, type, fallback. For uncompressed rows the first two are
  // equal because ES 2.0 demands that of glTexImage2D.
  table[kTexFormatAlpha8] = {GL_ALPHA, GL_ALPHA, GL_UNSIGNED_BYTE, 0};
  table[kTexFormatARGB4444] = {GL_RGBA, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, 0};
  table[kTexFormatRGB24] = {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 0};
  table[kTexFormatRGBA32] = {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 0};
  // An internal format of -1 means the engine format has no direct GL upload; the last column
  // names the format to convert to. ARGB32 pixels are thus blitted to RGBA32 before the upload.
  table[kTexFormatARGB32] = {-1, -1, -1, kTexFormatRGBA32};
  table[kTexFormatARGBFloat] = {0, 0, 0, kTexFormatRGBA32};
  table[kTexFormatRGB565] = {GL_RGB, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, 0};
  table[kTexFormatRGB24Alternate] = {-1, -1, -1, kTexFormatRGB24};
  table[kTexFormatAlpha16] = {-1, -1, -1, kTexFormatAlpha8};
  // Compressed rows carry only an internal format, since glCompressedTexImage2D takes no format or
  // type. Their fallback of 0 leads to RGBA32 when the device lacks the format.
  table[kTexFormatDXT1] = {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, -1, -1, 0};
  table[kTexFormatDXT3] = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, -1, -1, 0};
  table[kTexFormatDXT5] = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, -1, -1, 0};
  table[kTexFormatPVRTC_RGB2] = {GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG, -1, -1, 0};
  table[kTexFormatPVRTC_RGBA2] = {GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG, -1, -1, 0};
  table[kTexFormatPVRTC_RGB4] = {GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, -1, -1, 0};
  table[kTexFormatPVRTC_RGBA4] = {GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG, -1, -1, 0};
  table[kTexFormatETC_RGB4] = {GL_ETC1_RGB8_OES, -1, -1, 0};
  table[kTexFormatATC_RGB4] = {GL_ATC_RGB_AMD, -1, -1, 0};
  table[kTexFormatATC_RGBA8] = {GL_ATC_RGBA_INTERPOLATED_ALPHA_AMD, -1, -1, 0};
  table[kTexFormatBGRA32] = {-1, -1, -1, 0};
  return table;
}

// Tests by format number, so a new block format needs its number inside one of these ranges.
// Numbers 21 to 29 and 37 count as uncompressed.
bool IsBlockCompressed(int32_t f)
{
  return (f >= 10 && f <= 20) || (f >= 30 && f <= 36) || (f >= 38 && f <= 40);
}

// Rounds up to whole 4-pixel blocks: sizes 1 and 4 give 1 block, size 5 gives 2. A 1x1 mip level
// therefore still takes a full block.
int32_t Blocks(int32_t size)
{
  return (size + 3) / 4;
}

// The source bytes of one level (compressed sizes for block formats).
int64_t SourceLevelSize(int32_t w, int32_t h, int32_t format)
{
  return CalculateImageSize(w, h, format);
}
}

// The table is built on the first call and kept. A format outside its range, negative ones
// included, gets the empty row, so the returned reference is valid for any number.
const GLESTextureFormat& GetGLESTextureFormat(int32_t format)
{
  static const GLESTextureFormat* table = BuildTable();
  return format >= 0 && format <= kTexFormatCompressedFormat40 ? table[format] : kNone;
}

// Returns the pixels to hand to GL for one level, by one of three routes: decoded blocks, a
// converted copy, or the source itself when nothing has to change. The first two results live in
// buffer and last only until it is next refilled, so each level must be uploaded before the next
// is prepared.
const uint8_t* PrepareLevelGLES(const GLESUploadFormat& upload, int32_t sourceFormat, const uint8_t* source, int32_t w,
                            int32_t h, std::vector<uint8_t>& buffer)
{
  if (upload.decompress)
  {
    // Blocks decode as 4x4 pixels, so small levels need room for a whole one. A 2x2 level gets a
    // 4x4 buffer of 64 bytes.
    const int32_t bw = std::max(w, 4), bh = std::max(h, 4);
    // Families without a decoder go up as zeros, never as stale memory.
    buffer.assign(size_t(bw) * size_t(bh) * 4, 0);
    DecompressDXTImage(sourceFormat, w, h, source, bw, buffer.data());
    // Closes the gaps between rows of a padded level, as GL expects them tightly packed. For a 2x2
    // level, row 1 moves from byte 16 to byte 8. Source and destination can overlap, as at width
    // 3, hence memmove; going from the first row on never overwrites a row still to be moved.
    if (bw != w || bh != h)
      for (int32_t row = 0; row < h; ++row)
        std::memmove(buffer.data() + size_t(row) * size_t(w) * 4, buffer.data() + size_t(row) * size_t(bw) * 4,
                     size_t(w) * 4);
    return buffer.data();
  }
  if (upload.format != sourceFormat)
  {
    // A negative size is raised to 0 before the cast, which would otherwise turn it into a huge
    // allocation.
    const int64_t bytes = CalculateImageSize(w, h, upload.format);
    buffer.assign(size_t(std::max<int64_t>(bytes, 0)), 0);
    ImageReference destination(w, h, int32_t(GetRowBytesFromWidthAndFormat(w, upload.format)), upload.format,
                               buffer.data());
    // The image wrapper wants a non-const pointer; the pixels are only the source of the blit, and
    // the wrapper itself is const.
    const ImageReference from(w, h, int32_t(GetRowBytesFromWidthAndFormat(w, sourceFormat)), sourceFormat,
                              const_cast<uint8_t*>(source));
    destination.BlitImage(from, 0);
    return buffer.data();
  }
  return source;
}

// Specifies one level of the texture bound to target. Block data goes through
// glCompressedTexImage2D, everything else, decoded blocks included, through glTexImage2D. Returns
// false without touching GL when the table has no internal format (0 or -1); that is logged only
// if site is given.
bool UploadLevelGLES(uint32_t target, int32_t level, const GLESUploadFormat& upload, int32_t w, int32_t h,
                     const uint8_t* data, const GLESLogSite* site)
{
  if (upload.compressed && !upload.decompress)
  {
    int32_t internal = 0;
    const int32_t size = GetCompressedImageSizeGLES20(w, h, upload.format, &internal);
    if (internal < 1)
    {
      if (site != nullptr)
        LogMessageString(FormatString("Format not supported: %d!", upload.format), 0, site->file, site->compressedLine,
                         kLogModeError);
      return false;
    }
    GLES_CALL(glCompressedTexImage2D)(target, level, GLenum(internal), w, h, 0, size, data);
    return true;
  }
  const GLESTextureFormat& row = GetGLESTextureFormat(upload.format);
  if (row.internalFormat < 1)
  {
    if (site != nullptr)
      LogMessageString(FormatString("Format not supported: %d!", upload.format), 0, site->file, site->uncompressedLine,
                       kLogModeError);
    return false;
  }
  GLES_CALL(glTexImage2D)(target, level, row.internalFormat, w, h, 0, GLenum(row.format), GLenum(row.type), data);
  return true;
}

// Acts on the 2D texture bound to the active unit. GL's default minification filter needs a full
// mip chain and its default wrap mode repeats, which core ES 2.0 does not allow for sizes that are
// not powers of two; these settings let a single level of any size be sampled.
void SetClampedFilteringGLES(int32_t filter)
{
  GLES_CALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  GLES_CALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  GLES_CALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  GLES_CALL(glTexParameteri)(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// Decides how an engine format goes up. It is kept only if the table has an internal format and
// the caps report support. Otherwise the fallback is taken: Alpha16 becomes Alpha8, while RGB565,
// whose fallback is 0, becomes RGBA32. An unsupported DXT1 image keeps compressed set, gains
// decompress and has RGBA32 as its target format.
GLESUploadFormat ChooseUploadFormatGLES(int32_t format)
{
  GLESUploadFormat result{format, IsBlockCompressed(format), false};
  const GraphicsCaps& caps = GetGraphicsCaps();
  const bool supported = format >= 0 && format < kCapsTextureFormatCount && caps.supportsTextureFormat[format];
  if (GetGLESTextureFormat(format).internalFormat > 0 && supported)
    return result;
  if (result.compressed)
  {
    result.decompress = true;
    if (format >= kTexFormatPVRTC_RGB2 && format <= kTexFormatPVRTC_RGBA4)
      LogPrintf("WARNING: PVRTC texture format is not supported, decompressing texture\n");
    else if (format >= kTexFormatDXT1 && format <= kTexFormatDXT5)
      LogPrintf("WARNING: DXT texture format is not supported, decompressing texture\n");
    else if (format == kTexFormatETC_RGB4)
      LogPrintf("WARNING: ETC texture format is not supported, decompressing texture\n");
    else if (format == kTexFormatATC_RGB4 || format == kTexFormatATC_RGBA8)
      LogPrintf("WARNING: ATC texture format is not supported, decompressing texture\n");
  }
  const int32_t fallback = GetGLESTextureFormat(format).fallback;
  result.format = fallback != 0 ? fallback : kTexFormatRGBA32;
  return result;
}

// Byte count that glCompressedTexImage2D expects for one level, and 0 for formats without a case.
// The table's compressed rows all have a case here, and a new one needs one too. The internal
// format is written first, whatever the size turns out to be.
int32_t GetCompressedImageSizeGLES20(int32_t w, int32_t h, int32_t format, int32_t* outInternalFormat)
{
  if (outInternalFormat != nullptr)
    *outInternalFormat = GetGLESTextureFormat(format).internalFormat;
  switch (format)
  {
    case kTexFormatDXT1:
    case kTexFormatATC_RGB4:
    // 8 bytes per 4x4 block: a 5x5 level covers 2 by 2 blocks and takes 32 bytes.
    case kTexFormatETC_RGB4: return Blocks(w) * Blocks(h) * 8;
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatATC_RGBA8: return Blocks(w) * Blocks(h) * 16;
    case kTexFormatPVRTC_RGB2:
    // PVRTC has a smallest stored size, 16x8 pixels at 2 bits and 8x8 at 4 bits. A 4x4 level is
    // thus counted as 16 * 8 * 2 / 8 = 32 bytes, and the 4-bit case gives 8 * 8 * 4 / 8 = 32 as
    // well.
    case kTexFormatPVRTC_RGBA2: return (std::max(w, 16) * std::max(h, 8) * 2 + 7) / 8;
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4: return (std::max(w, 8) * std::max(h, 8) * 4 + 7) / 8;
    default: return 0;
  }
}

// Finds out whether the driver can render to a colour format by building an 8x8 texture of it with
// a 16-bit depth buffer and asking for framebuffer completeness. The earlier framebuffer and
// renderbuffer bindings are read first and restored at the end; the 2D texture binding of the
// active unit ends up as 0.
bool RenderTextureFormatTestGLES20(int32_t internalFormat, int32_t format, int32_t type)
{
  GLint previousFramebuffer = 0, previousRenderbuffer = 0;
  GLES_CALL(glGetIntegerv)(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
  GLES_CALL(glGetIntegerv)(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
  GLuint framebuffer = 0, renderbuffer = 0, texture = 0;
  GLES_CALL(glGenFramebuffers)(1, &framebuffer);
  GLES_CALL(glBindFramebuffer)(GL_FRAMEBUFFER, framebuffer);
  GLES_CALL(glGenRenderbuffers)(1, &renderbuffer);
  GLES_CALL(glBindRenderbuffer)(GL_RENDERBUFFER, renderbuffer);
  GLES_CALL(glRenderbufferStorage)(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, 8, 8);
  GLES_CALL(glGenTextures)(1, &texture);
  GLES_CALL(glBindTexture)(GL_TEXTURE_2D, texture);
  SetClampedFilteringGLES(GL_NEAREST);
  GLES_CALL(glTexImage2D)(GL_TEXTURE_2D, 0, internalFormat, 8, 8, 0, GLenum(format), GLenum(type), nullptr);
  GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  GLES_CALL(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
  const bool complete = GLES_CALL(glCheckFramebufferStatus)(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  // Everything is unbound and detached before the deletes, so that no binding or attachment still
  // refers to the names being released.
  GLES_CALL(glBindTexture)(GL_TEXTURE_2D, 0);
  GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  GLES_CALL(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
  GLES_CALL(glBindFramebuffer)(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
  GLES_CALL(glBindRenderbuffer)(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
  GLES_CALL(glDeleteTextures)(1, &texture);
  GLES_CALL(glDeleteRenderbuffers)(1, &renderbuffer);
  GLES_CALL(glDeleteFramebuffers)(1, &framebuffer);
  return complete;
}

// Reports the back buffer's colour layout as a render texture format number. A bound renderbuffer
// is asked for its internal format; without one the channel depths decide. Both ways give the same
// numbers: 5 for RGBA4, 6 for RGB5_A1, 4 for RGB565 and 0 for everything else.
int32_t GetBackBufferRenderTextureFormatGLES20()
{
  GLint renderbuffer = 0;
  GLES_CALL(glGetIntegerv)(GL_RENDERBUFFER_BINDING, &renderbuffer);
  if (renderbuffer != 0)
  {
    GLint internal = 0;
    GLES_CALL(glGetRenderbufferParameteriv)(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &internal);
    return internal == GL_RGBA4 ? 5 : internal == GL_RGB5_A1 ? 6 : internal == GL_RGB565 ? 4 : 0;
  }
  return BackBufferFormatFromChannelBitsGLES();
}

int32_t BackBufferFormatFromChannelBitsGLES()
{
  GLint bits[4] = {};
  GLES_CALL(glGetIntegerv)(GL_RED_BITS, &bits[0]);
  GLES_CALL(glGetIntegerv)(GL_GREEN_BITS, &bits[1]);
  GLES_CALL(glGetIntegerv)(GL_BLUE_BITS, &bits[2]);
  GLES_CALL(glGetIntegerv)(GL_ALPHA_BITS, &bits[3]);
  auto is = [&bits](int r, int g, int b, int a) { return bits[0] == r && bits[1] == g && bits[2] == b && bits[3] == a; };
  // All four channel depths must match exactly, so an 8-8-8-8 buffer, like any unlisted layout,
  // gives 0.
  return is(4, 4, 4, 4) ? 5 : is(5, 5, 5, 1) ? 6 : is(5, 6, 5, 0) ? 4 : 0;
}

// False while the back buffer is the target, because no colour surface is recorded then.
bool IsDepthOnlyTargetGLES20(const GfxDeviceGLES20& device)
{
  const RenderColorSurfaceGLES* color = device.GetCurrentColorSurface();
  return color != nullptr && IsDepthRenderTextureFormat(color->format);
}

// --- Device slots: textures ------------------------------------------------------

void GfxDeviceGLES20::UploadTexture2D(TextureID texture, TextureDimension dim, const uint8_t* data, int32_t dataSize,
                                      int32_t width, int32_t height, int32_t format, int32_t mipCount, uint32_t,
                                      int32_t skipMipLevels, int32_t, int32_t)
{
  if (dim != kTexDim2D)
  {
    LogMessageString(FormatString("Incorrect texture dimension! (dimension = %d)", int32_t(dim)), 0, kTexturesFileGLES20,
                     226, kLogModeError);
    return;
  }
  // Nothing is bound or changed when there is no data, no area or no level.
  if (data == nullptr || width < 1 || height < 1 || mipCount < 1)
    return;
  const GLESUploadFormat upload = ChooseUploadFormatGLES(format);
  SetTexture(0, texture, kTexDim2D);
  // Source rows have no padding. With GL's default alignment of 4, an RGB24 row of 3 pixels would
  // be read as 12 bytes instead of 9 and the image would shear.
  GLES_CALL(glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
  // Clamped so that at least the last level stays a candidate: skipping 5 of 3 levels gives base
  // 2.
  const int32_t base = std::min(mipCount - 1, std::max(skipMipLevels, 0));
  const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
  std::vector<uint8_t> buffer;
  int64_t offset = 0;
  int32_t glLevel = 0;
  int32_t w = width, h = height;
  // Walks the source chain from the largest level, also over levels that are not uploaded, because
  // the offset of each depends on those before it. With an 8x8 RGBA32 image, two levels and one
  // skipped, the first 256 bytes are passed over and the 4x4 level becomes GL level 0. Levels
  // above the maximum texture size are passed over in the same way.
  for (int32_t level = 0; level < mipCount; ++level)
  {
    const int64_t size = SourceLevelSize(w, h, format);
    // The level's bytes must lie inside what the caller handed over.
    if (size <= 0 || offset + size > int64_t(std::max(dataSize, 0)))
      break;
    // Levels are numbered from the first one uploaded, so GL level 0 always exists.
    if (level >= base && w <= maxSize && h <= maxSize)
    {
      const uint8_t* pixels = PrepareLevelGLES(upload, format, data + offset, w, h, buffer);
      // Decoded levels are plain pixels by now, so they are described without the compression
      // flags. The first refused level ends the upload, since later ones would be refused for the
      // same format.
      if (!UploadLevelGLES(GL_TEXTURE_2D, glLevel, upload.decompress ? GLESUploadFormat{upload.format, false, false} : upload,
                           w, h, pixels, &kUploadSiteGLES20))
        break;
      ++glLevel;
    }
    offset += size;
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
}

// Expects six faces one after another, faceDataSize bytes apart, in GL's face order from positive
// X. The product is taken in 64 bits so that it cannot overflow before the check against dataSize.
void GfxDeviceGLES20::UploadTextureCube(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t faceDataSize,
                                        int32_t size, int32_t format, int32_t mipCount, uint32_t, int32_t)
{
  if (data == nullptr || size < 1 || mipCount < 1 || faceDataSize < 0 || int64_t(faceDataSize) * 6 > dataSize)
    return;
  const GLESUploadFormat upload = ChooseUploadFormatGLES(format);
  const GLESUploadFormat levelFormat = upload.decompress ? GLESUploadFormat{upload.format, false, false} : upload;
  SetTexture(0, texture, kTexDimCUBE);
  GLES_CALL(glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint8_t> buffer;
  for (int32_t face = 0; face < 6; ++face)
  {
    const uint8_t* faceData = data + int64_t(face) * faceDataSize;
    int64_t offset = 0;
    int32_t s = size;
    for (int32_t level = 0; level < mipCount; ++level)
    {
      const int64_t bytes = SourceLevelSize(s, s, format);
      // The limit is the face's own share, so a level never reads on into the next face. Leaving
      // this loop ends only the current face.
      if (bytes <= 0 || offset + bytes > faceDataSize)
        break;
      const uint8_t* pixels = PrepareLevelGLES(upload, format, faceData + offset, s, s, buffer);
      // GL's cube face targets are consecutive, so the face index can be added. Without a log site
      // a refused format stays silent here.
      if (!UploadLevelGLES(GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(face), level, levelFormat, s, s, pixels, nullptr))
        break;
      offset += bytes;
      s = std::max(s / 2, 1);
    }
  }
}

// Checks a sub-rectangle before anything is bound. The compressed flag stays set for block formats
// the device would have to decode, so these are refused too.
bool IsSubImageUploadableGLES(const uint8_t* data, int32_t dataSize, int32_t width, int32_t height, int32_t format)
{
  // Sub-rectangles of compressed images are not taken.
  return data != nullptr && width >= 1 && height >= 1 && CalculateImageSize(width, height, format) <= dataSize &&
         !ChooseUploadFormatGLES(format).compressed;
}

// Writes into existing storage of the bound 2D texture, so that level must have been specified
// before. The format is chosen as for a full upload, which keeps both in agreement for the same
// engine format. The caller must already have passed IsSubImageUploadableGLES, as the data size is
// not known here.
void UploadSubImageGLES(const uint8_t* data, int32_t mipLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t format)
{
  const GLESUploadFormat upload = ChooseUploadFormatGLES(format);
  const GLESTextureFormat& row = GetGLESTextureFormat(upload.format);
  if (row.internalFormat < 1)
    return;
  GLES_CALL(glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
  std::vector<uint8_t> buffer;
  const uint8_t* pixels = PrepareLevelGLES(upload, format, data, width, height, buffer);
  GLES_CALL(glTexSubImage2D)(GL_TEXTURE_2D, mipLevel, x, y, width, height, GLenum(row.format), GLenum(row.type), pixels);
}

void GfxDeviceGLES20::UploadTextureSubData2D(TextureID texture, const uint8_t* data, int32_t dataSize, int32_t mipLevel,
                                             int32_t x, int32_t y, int32_t width, int32_t height, int32_t format,
                                             int32_t)
{
  if (!IsSubImageUploadableGLES(data, dataSize, width, height, format))
    return;
  SetTexture(0, texture, kTexDim2D);
  UploadSubImageGLES(data, mipLevel, x, y, width, height, format);
}

void GfxDeviceGLES20::UploadTexture3D(TextureID, const uint8_t*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                      uint32_t)
{
  LogMessage("3D textures are not supported by OpenGLES!", 0, kGLES20DeviceFile, 1692, kLogModeError);
}

// Units that still remember the name are reset, because GL drops the bindings of a deleted texture
// and may hand the same name out again.
void GfxDeviceGLES20::DeleteTexture(TextureID texture)
{
  if (!texture.IsValid())
    return;
  const GLuint name = GLuint(texture.m_ID);
  GLES_CALL(glDeleteTextures)(1, &name);
  for (int32_t unit = 0; unit < kMaxTextureUnitsGLES20; ++unit)
    if (m_Units[unit].texture == texture.m_ID)
      ResetUnit(unit);
}

// --- Device slots: render surfaces -------------------------------------------------

RenderSurfaceHandle GfxDeviceGLES20::CreateRenderColorSurface(TextureID texture, int32_t width, int32_t height,
                                                              int32_t format, uint32_t createFlags)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (!caps.hasRenderToTexture || format < 0 || format >= kCapsRenderTextureFormatCount ||
      !caps.supportsRenderTextureFormat[format] || width < 1 || height < 1)
    return nullptr;
  RenderColorSurfaceGLES* surface = BRIMO_NEW(RenderColorSurfaceGLES, kMemRenderer)();
  surface->textureID = texture.m_ID;
  surface->width = width;
  surface->height = height;
  surface->format = format;
  surface->flags = createFlags;
  // A depth format gets a plain RGBA4 renderbuffer as its colour part, so that the framebuffer
  // still has a colour attachment. SetRenderTargets attaches this renderbuffer instead of the
  // texture for such surfaces.
  if (IsDepthRenderTextureFormat(format))
  {
    GLES_CALL(glGenRenderbuffers)(1, &surface->renderbuffer);
    GLES_CALL(glBindRenderbuffer)(GL_RENDERBUFFER, surface->renderbuffer);
    GLES_CALL(glRenderbufferStorage)(GL_RENDERBUFFER, GL_RGBA4, width, height);
    return surface;
  }
  GLenum glFormat = GL_RGBA, type = GL_UNSIGNED_BYTE;
  GetRenderTextureGLFormatGLES(format, glFormat, type);
  if (!texture.IsValid())
    return surface;
  // Bit 1 of the flags marks a cube map, bit 2 a mip chain. SetRenderTargets reads the same bits
  // from the record later.
  const bool cube = (createFlags & 1) != 0;
  SetTexture(0, texture, cube ? kTexDimCUBE : kTexDim2D);
  if (cube)
  {
    for (GLenum face = 0; face < 6; ++face)
      GLES_CALL(glTexImage2D)(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GLint(glFormat), width, height, 0, glFormat,
                              type, nullptr);
    return surface;
  }
  SetClampedFilteringGLES(GL_NEAREST);
  // A null pointer reserves storage without defining its contents. glFormat serves as internal
  // format too, since ES 2.0 wants the two equal.
  GLES_CALL(glTexImage2D)(GL_TEXTURE_2D, 0, GLint(glFormat), width, height, 0, glFormat, type, nullptr);
  if ((createFlags & 2) != 0)
  {
    LogPrintf("WARNING: Render target created with mip-map chain - potential performance penalty!\n");
    GLES_CALL(glGenerateMipmap)(GL_TEXTURE_2D);
  }
  return surface;
}

RenderSurfaceHandle GfxDeviceGLES20::CreateRenderDepthSurface(TextureID texture, int32_t width, int32_t height,
                                                              int32_t depthFormat, uint32_t)
{
  const GraphicsCaps& caps = GetGraphicsCaps();
  if (!caps.hasRenderToTexture || width < 1 || height < 1)
    return nullptr;
  RenderDepthSurfaceGLES* surface = BRIMO_NEW(RenderDepthSurfaceGLES, kMemRenderer)();
  surface->textureID = texture.m_ID;
  surface->width = width;
  surface->height = height;
  surface->depthFormat = depthFormat;
  // format and type describe a depth texture, storage a depth renderbuffer, and only one of the
  // two is made. Unless 24 bits are requested and supported, a renderbuffer gets 16 bits. Packed
  // depth and stencil is preferred over plain 24-bit depth.
  GLenum format = GL_DEPTH_COMPONENT, type = GL_UNSIGNED_INT, storage = GL_DEPTH_COMPONENT16;
  if (depthFormat == kDepthFormat24 && caps.gles20.hasPackedDepthStencil)
  {
    format = GL_DEPTH_STENCIL_OES;
    type = GL_UNSIGNED_INT_24_8_OES;
    storage = GL_DEPTH24_STENCIL8_OES;
  }
  else if (depthFormat == kDepthFormat24 && caps.gles20.has24BitDepth)
  {
    // GL_UNSIGNED_BYTE is refused for depth textures (GL_INVALID_OPERATION).
    type = GL_UNSIGNED_INT;
    storage = GL_DEPTH_COMPONENT24_OES;
  }
  if (texture.IsValid())
  {
    SetTexture(0, texture, kTexDim2D);
    GLES_CALL(glTexImage2D)(GL_TEXTURE_2D, 0, GLint(format), width, height, 0, format, type, nullptr);
    SetClampedFilteringGLES(GL_LINEAR);
  }
  else
  {
    GLES_CALL(glGenRenderbuffers)(1, &surface->renderbuffer);
    GLES_CALL(glBindRenderbuffer)(GL_RENDERBUFFER, surface->renderbuffer);
    GLES_CALL(glRenderbufferStorage)(GL_RENDERBUFFER, storage, width, height);
  }
  return surface;
}

// Frees the record together with the texture and renderbuffer it names, and clears the caller's
// handle. A null handle is ignored.
void GfxDeviceGLES20::DestroyRenderSurface(RenderSurfaceHandle& handle)
{
  if (handle == nullptr)
    return;
  // Both records start with the shared part: read only that until the
  // colour flag says which record this is.
  RenderSurfaceGLES* surface = static_cast<RenderSurfaceGLES*>(handle);
  const uint32_t renderbuffer = surface->renderbuffer;
  const int32_t textureID = surface->textureID;
  if (textureID != 0)
    DeleteTexture(TextureID(textureID));
  // Must come before the record is freed: SetRenderTargets still reads the current colour surface,
  // and it replaces both remembered pointers with null so that neither dangles.
  if (handle == m_CurrentColor || handle == m_CurrentDepthSurface)
  {
    LogMessage("RenderTexture warning: Destroying active render texture. Switching to main context.", 0,
               kRenderTextureFileGLES20, 433, kLogModeError);
    SetRenderTargets(0, nullptr, nullptr, 0);
  }
  if (renderbuffer != 0)
    GLES_CALL(glDeleteRenderbuffers)(1, &renderbuffer);
  // The two record types are deleted through their own type, picked by the flag in the shared
  // part.
  if (surface->color)
    BRIMO_DELETE(static_cast<RenderColorSurfaceGLES*>(surface), kMemRenderer);
  else
    BRIMO_DELETE(static_cast<RenderDepthSurfaceGLES*>(surface), kMemRenderer);
  handle = nullptr;
  InvalidateState();
}

// Makes a colour and depth pair current, or the back buffer if either is missing. Only the first
// colour surface is used. Returns false when surfaces and face are unchanged; the face counts
// because another cube face needs a new attachment.
bool GfxDeviceGLES20::SetRenderTargets(int32_t count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                       int32_t face)
{
  RenderColorSurfaceGLES* color =
    count > 0 && colors != nullptr ? static_cast<RenderColorSurfaceGLES*>(colors[0]) : nullptr;
  RenderDepthSurfaceGLES* depthSurface = static_cast<RenderDepthSurfaceGLES*>(depth);
  if (color == m_CurrentColor && depthSurface == m_CurrentDepthSurface && face == m_CurrentFace)
    return false;
  // A negative value means not yet known. The framebuffer found bound at the first switch is taken
  // as the back buffer, since some platforms do not use 0 for it; it has to be read before the
  // device binds its own.
  if (m_BackBufferFramebuffer < 0)
  {
    GLint bound = 0;
    GLES_CALL(glGetIntegerv)(GL_FRAMEBUFFER_BINDING, &bound);
    m_BackBufferFramebuffer = bound;
  }
  if (color != nullptr && depthSurface != nullptr)
  {
    GLES_CALL(glBindFramebuffer)(GL_FRAMEBUFFER, GetFramebuffer());
    if (IsDepthRenderTextureFormat(color->format) || color->textureID == 0)
      GLES_CALL(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color->renderbuffer);
    else
      GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                        (color->flags & 1) != 0 ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + GLenum(std::clamp(face, 0, 5))
                                                                : GL_TEXTURE_2D,
                                        GLuint(color->textureID), 0);
    if (depthSurface->textureID != 0)
      GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D,
                                        GLuint(depthSurface->textureID), 0);
    else
      GLES_CALL(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                           depthSurface->renderbuffer);
    GLES_CALL(glCheckFramebufferStatus)(GL_FRAMEBUFFER);
  }
  else
  {
    GLint bound = 0;
    GLES_CALL(glGetIntegerv)(GL_FRAMEBUFFER_BINDING, &bound);
    // Detaches the surfaces from the device's framebuffer while it is still bound. The back buffer
    // is left out because its attachments do not belong to the device.
    if (bound != m_BackBufferFramebuffer)
    {
      GLES_CALL(glFramebufferTexture2D)(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
      GLES_CALL(glFramebufferRenderbuffer)(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, 0);
    }
    GLES_CALL(glBindFramebuffer)(GL_FRAMEBUFFER, GLuint(m_BackBufferFramebuffer));
    color = nullptr;
    depthSurface = nullptr;
  }
  // The members still hold the target being left. Its lower mip levels are rebuilt now that
  // rendering into level 0 has ended and the new framebuffer is bound.
  if (m_CurrentColor != nullptr && (m_CurrentColor->flags & 2) != 0 && m_CurrentColor->textureID != 0)
  {
    SetTexture(0, TextureID(m_CurrentColor->textureID), kTexDim2D);
    GLES_CALL(glGenerateMipmap)(GL_TEXTURE_2D);
  }
  m_CurrentColor = color;
  m_CurrentDepthSurface = depthSurface;
  m_CurrentFace = face;
  ForgetBlendState();
  return true;
}

RenderSurfaceHandle GfxDeviceGLES20::GetActiveRenderColorSurface(int32_t index)
{
  return index == 0 ? m_CurrentColor : nullptr;
}

RenderSurfaceHandle GfxDeviceGLES20::GetActiveRenderDepthSurface()
{
  return m_CurrentDepthSurface;
}

// The format of the current colour surface, or of the back buffer if none is set. Formats outside
// the caps table or unsupported for rendering become 0.
int32_t GfxDeviceGLES20::GetDefaultRenderTextureFormat() const
{
  const int32_t format = m_CurrentColor != nullptr ? m_CurrentColor->format : GetBackBufferRenderTextureFormatGLES20();
  return format >= 0 && format < kCapsRenderTextureFormatCount && GetGraphicsCaps().supportsRenderTextureFormat[format]
           ? format
           : 0;
}

// There is no separate HDR choice; callers get the ordinary default.
int32_t GfxDeviceGLES20::GetDefaultHDRRenderTextureFormat() const
{
  return GetDefaultRenderTextureFormat();
}

// --- Read-back ---------------------------------------------------------------------

bool ReadbackImageGLES(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                       int32_t destX, int32_t destY, int32_t targetWidth, int32_t targetHeight)
{
  const int32_t format = image.GetFormat();
  if (format != kTexFormatRGBA32 && format != kTexFormatAlpha8 && format != kTexFormatRGB24 &&
      format != kTexFormatARGB32)
    return false;
  // Clip to the image (a rectangle past its edges would write outside it)
  // and to the target (the driver leaves pixels outside it undefined).
  if (destX < 0 || destY < 0 || left < 0 || bottom < 0 || image.GetImageData() == nullptr)
    return false;
  // Cuts off only the right and top sides, as negative origins were refused above. Reading 20
  // pixels to destX 90 of an image 100 wide leaves 10.
  width = std::min({width, image.GetWidth() - destX, targetWidth - left});
  height = std::min({height, image.GetHeight() - destY, targetHeight - bottom});
  if (width <= 0 || height <= 0)
    return false;
  GLES_CALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
  const int32_t pixelBytes = GetBytesFromTextureFormat(format);
  // ES 2.0 has no row length setting for glReadPixels, so it can write straight into the image
  // only if the rectangle fills whole rows. Otherwise rows would land at the wrong places.
  const bool tight = image.GetRowBytes() == width * pixelBytes;
  uint8_t* destination = image.GetImageData() + int64_t(destY) * image.GetRowBytes() + int64_t(destX) * pixelBytes;
  if (format == kTexFormatRGBA32 && tight)
  {
    GLES_CALL(glReadPixels)(left, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, destination);
    return true;
  }
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
  GLES_CALL(glReadPixels)(left, bottom, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  const ImageReference source(width, height, width * 4, kTexFormatRGBA32, rgba.data());
  // A view of just the rectangle that keeps the full image's row size, so the blit converts the
  // format and leaves the pixels around it alone.
  ImageReference target(width, height, image.GetRowBytes(), format, destination);
  target.BlitImage(source, 0);
  return true;
}

// Fills a tightly packed RGBA buffer, lowest row first as GL delivers it. A rectangle wholly
// outside the target still succeeds and gives all zeros; only a null buffer or an empty size
// fails.
bool CaptureScreenshotGLES(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32,
                           int32_t targetWidth, int32_t targetHeight)
{
  if (rgba32 == nullptr || width <= 0 || height <= 0)
    return false;
  // Pixels outside the target read as transparent black: the driver leaves them undefined.
  std::memset(rgba32, 0, size_t(width) * size_t(height) * 4);
  const int32_t x0 = std::max(left, 0), y0 = std::max(bottom, 0);
  const int32_t x1 = std::min(left + width, targetWidth), y1 = std::min(bottom + height, targetHeight);
  if (x1 <= x0 || y1 <= y0)
    return true;
  GLES_CALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
  const int32_t w = x1 - x0;
  std::vector<uint8_t> rows(size_t(w) * size_t(y1 - y0) * 4);
  GLES_CALL(glReadPixels)(x0, y0, w, y1 - y0, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
  // Puts the visible part back at its place in the requested rectangle. With left -10, width 100
  // and a target 50 wide, x0 is 0 and w is 50, so each row is copied to output pixels 10 to 59.
  for (int32_t y = y0; y < y1; ++y)
    std::memcpy(rgba32 + (size_t(y - bottom) * size_t(width) + size_t(x0 - left)) * 4,
                rows.data() + size_t(y - y0) * size_t(w) * 4, size_t(w) * 4);
  return true;
}

bool GfxDeviceGLES20::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                                    int32_t destX, int32_t destY)
{
  int32_t targetWidth = 0, targetHeight = 0;
  GetTargetSize(targetWidth, targetHeight);
  return ReadbackImageGLES(image, left, bottom, width, height, destX, destY, targetWidth, targetHeight);
}

// Copies from the bound framebuffer into the bound 2D texture, which the caller must have set up
// to belong to color. Power-of-two surfaces are copied by GL into their existing storage at 0,0;
// other sizes are read back and level 0 is specified again.
void GrabIntoBoundTextureGLES(const RenderColorSurfaceGLES& color, int32_t x, int32_t y, int32_t width,
                              int32_t height, const GLESLogSite& site)
{
  GLES_CALL(glPixelStorei)(GL_UNPACK_ALIGNMENT, 1);
  // A power of two has a single bit set: 256 & 255 is 0, while 640 & 639 is 512.
  auto powerOfTwo = [](int32_t v) { return v > 0 && (v & (v - 1)) == 0; };
  if (powerOfTwo(color.width) && powerOfTwo(color.height))
  {
    GLES_CALL(glCopyTexSubImage2D)(GL_TEXTURE_2D, 0, 0, 0, x, y, width, height);
    return;
  }
  // The read-back route produces RGBA bytes, so it accepts format 0 only.
  if (color.format != 0)
  {
    LogMessageString(FormatString("Unsupported render texture format :%d", color.format), 0, site.file,
                     site.uncompressedLine, kLogModeError);
    return;
  }
  std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4, 0);
  GLES_CALL(glPixelStorei)(GL_PACK_ALIGNMENT, 1);
  GLES_CALL(glReadPixels)(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  GLES_CALL(glTexImage2D)(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}

// Copies colour only; the depth handle is ignored. The source is whatever framebuffer is bound at
// the time.
void GfxDeviceGLES20::GrabIntoRenderTexture(RenderSurfaceHandle colorHandle, RenderSurfaceHandle, int32_t x, int32_t y,
                                            int32_t width, int32_t height)
{
  RenderColorSurfaceGLES* color = static_cast<RenderColorSurfaceGLES*>(colorHandle);
  if (color == nullptr || width < 1 || height < 1)
    return;
  SetTexture(0, TextureID(color->textureID), kTexDim2D);
  GrabIntoBoundTextureGLES(*color, x, y, width, height, GLESLogSite{kRenderTextureFileGLES20, 557, 557});
}

#pragma once
// Textures and render textures of the OpenGL ES devices: the upload-format
// table (what each texture format goes up as, and what it falls back to),
// the upload decision (block-compressed formats the GPU lacks are decoded in
// software), compressed sizes, render-surface records and the 8 × 8
// framebuffer test of render-texture formats.

#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDeviceGLES20;
class ImageReference;

struct GLESTextureFormat
{
  int32_t internalFormat;
  int32_t format;
  int32_t type;
  int32_t fallback;  // 0: RGBA32
};
// Per texture format id (0-40); ids outside the table read all zeros.
const GLESTextureFormat& GetGLESTextureFormat(int32_t format);

struct GLESUploadFormat
{
  int32_t format;     // what goes up
  bool compressed;    // the source is block-compressed
  bool decompress;    // ... and must be decoded first
};
// Logs the "WARNING: ... decompressing texture" line for each decoded upload.
GLESUploadFormat ChooseUploadFormatGLES(int32_t format);
// Where a device's upload and grab errors are logged from.
struct GLESLogSite
{
  const char* file;
  int32_t compressedLine;
  int32_t uncompressedLine;
};
// One level in the upload format, from the source level: decoded, converted
// or the source itself. Decoded levels under 4 pixels are packed to w × h,
// since ES has no unpack row length.
const uint8_t* PrepareLevelGLES(const GLESUploadFormat& upload, int32_t sourceFormat, const uint8_t* source, int32_t w,
                                int32_t h, std::vector<uint8_t>& buffer);
// Uploads one level of the bound texture; false (with the error logged at
// site, when given) when the format has no GL form.
bool UploadLevelGLES(uint32_t target, int32_t level, const GLESUploadFormat& upload, int32_t w, int32_t h,
                     const uint8_t* data, const GLESLogSite* site);
// Nearest or linear filtering and edge clamping of the bound 2D texture.
void SetClampedFilteringGLES(int32_t filter);
// Whether a sub-rectangle of data (dataSize bytes) can go up: never of a
// compressed format.
bool IsSubImageUploadableGLES(const uint8_t* data, int32_t dataSize, int32_t width, int32_t height, int32_t format);
// Uploads the rectangle into level mipLevel of the bound 2D texture.
void UploadSubImageGLES(const uint8_t* data, int32_t mipLevel, int32_t x, int32_t y, int32_t width, int32_t height,
                        int32_t format);
// Bytes of one compressed level (and the GL internal format); 0 bytes for a
// format that is not block-compressed.
int32_t GetCompressedImageSizeGLES20(int32_t width, int32_t height, int32_t format, int32_t* outInternalFormat);

// What both surface records share, at the same place in each, so that a
// handle can be destroyed without knowing first which record it is.
struct RenderSurfaceGLES : RenderSurfaceBase
{
  explicit RenderSurfaceGLES(bool isColor) : color(isColor) {}
  int32_t textureID = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t renderbuffer = 0;
  bool color;
};

struct RenderColorSurfaceGLES : RenderSurfaceGLES
{
  RenderColorSurfaceGLES() : RenderSurfaceGLES(true) {}
  int32_t format = 0;
  uint32_t flags = 0;  // bit 0 cube map, bit 1 mipmaps
};

struct RenderDepthSurfaceGLES : RenderSurfaceGLES
{
  RenderDepthSurfaceGLES() : RenderSurfaceGLES(false) {}
  int32_t depthFormat = 0;
};

// Read-back of the current target (of the given size) into image at
// (destX, destY), clipped to the image and the target; false when nothing
// can be read or the image's format is not taken.
bool ReadbackImageGLES(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
                       int32_t destX, int32_t destY, int32_t targetWidth, int32_t targetHeight);
// RGBA pixels of the current target; those outside it read as transparent black.
bool CaptureScreenshotGLES(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32,
                           int32_t targetWidth, int32_t targetHeight);
// Copies the rectangle into the colour surface's texture, bound on the
// active unit (a non-power-of-two surface only in format 0; others log
// "Unsupported render texture format" at site's uncompressed line).
void GrabIntoBoundTextureGLES(const RenderColorSurfaceGLES& color, int32_t x, int32_t y, int32_t width,
                              int32_t height, const GLESLogSite& site);

// Whether the format triple renders into an 8 × 8 texture with a 16-bit depth buffer.
bool RenderTextureFormatTestGLES20(int32_t internalFormat, int32_t format, int32_t type);
// The back buffer's render-texture format from its bound renderbuffer or channel bits.
int32_t GetBackBufferRenderTextureFormatGLES20();
// The render-texture format of the back buffer's channel bits (4444: 5,
// 5551: 6, 565: 4, anything else 0).
int32_t BackBufferFormatFromChannelBitsGLES();
bool IsDepthOnlyTargetGLES20(const GfxDeviceGLES20& device);

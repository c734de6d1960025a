#pragma once
// Textures and render textures of the OpenGL ES devices: the upload-format
// table (what each texture format goes up as, and what it falls back to),
// the upload decision (block-compressed formats the GPU lacks are decoded in
// software), compressed sizes, render-surface records and the 8 × 8
// framebuffer test of render-texture formats.

#include <cstdint>
#include "Runtime/GfxDevice/GfxDeviceTypes.h"

class GfxDeviceGLES20;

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

// Whether the format triple renders into an 8 × 8 texture with a 16-bit depth buffer.
bool RenderTextureFormatTestGLES20(int32_t internalFormat, int32_t format, int32_t type);
// The back buffer's render-texture format from its bound renderbuffer or channel bits.
int32_t GetBackBufferRenderTextureFormatGLES20();
bool IsDepthOnlyTargetGLES20(const GfxDeviceGLES20& device);

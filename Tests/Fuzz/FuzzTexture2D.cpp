// Reads a Texture2D from arbitrary stored bytes in all three read forms
// (streamed, streamed byte-swapped, and against the generated type tree in
// either byte order), then, when the read was accepted, uploads it on the
// recording device (which copies every uploaded byte) and reads every mip
// level back: as 32-bit pixels into a buffer of exactly the level's size, and
// as float colours through the pixel API. It is then uploaded once more
// through the OpenGL device over the recording entry table, whose image
// calls read every byte OpenGL would take from them, on a small scripted
// driver (the input's length picks S3TC and OpenGL 1.2 pixel formats), so
// decoding, conversion, scaling and fitting run on hostile sizes. A read or
// write past any buffer is a sanitizer report. Inputs are short, so every
// accepted texture is small.
//
// Seeds: textures of several formats, sizes, mip and image counts, stored by
// the engine's own writer; the input picks one and edits its bytes, or
// stands as it is (SeededFuzzInput).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GfxDeviceGL.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/GLRecordingTable.h"
#include "Tests/Support/RecordingGfxDevice.h"
#include "Tests/Support/TextureFuzzStart.h"

namespace
{
// What the image calls read: the bytes OpenGL takes for the rectangle at
// the current unpack row length (alignment is always 1 here).
GLint gUnpackRowLength = 0;
volatile uint32_t gSink = 0;

int32_t BytesPerPixel(GLenum format, GLenum type)
{
  if (type == GL_UNSIGNED_SHORT_4_4_4_4_REV || type == GL_UNSIGNED_SHORT_5_6_5 || type == GL_UNSIGNED_SHORT)
    return 2;
  if (type == GL_UNSIGNED_INT_8_8_8_8 || format == GL_RGBA || format == GL_BGRA)
    return 4;
  return format == GL_RGB || format == GL_BGR ? 3 : 1;
}

void Touch(const void* pixels, int64_t bytes)
{
  const uint8_t* p = static_cast<const uint8_t*>(pixels);
  uint32_t sum = 0;
  for (int64_t i = 0; i < bytes; ++i)
    sum += p[i];
  gSink = gSink + sum;
}

void TouchRect(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels)
{
  const int64_t row = int64_t(gUnpackRowLength > 0 ? gUnpackRowLength : width) * BytesPerPixel(format, type);
  if (width > 0 && height > 0)
    Touch(pixels, row * (height - 1) + int64_t(width) * BytesPerPixel(format, type));
}

GfxDeviceGL* StartGLOnce()
{
  static GfxDeviceGL* device = [] {
    gGL = glrecord::RecordingCore();
    gGLExt = glrecord::RecordingExtensions();
    gGL.glPixelStorei = [](GLenum name, GLint value) {
      if (name == GL_UNPACK_ROW_LENGTH)
        gUnpackRowLength = value;
    };
    gGL.glTexImage2D = [](GLenum, GLint, GLint, GLsizei w, GLsizei h, GLint, GLenum f, GLenum t, const void* p) {
      TouchRect(w, h, f, t, p);
    };
    gGL.glTexSubImage2D = [](GLenum, GLint, GLint, GLint, GLsizei w, GLsizei h, GLenum f, GLenum t, const void* p) {
      TouchRect(w, h, f, t, p);
    };
    gGLExt.glCompressedTexImage2DARB = [](GLenum, GLint, GLenum, GLsizei, GLsizei, GLint, GLsizei size,
                                          const void* p) { Touch(p, size); };
    gGLExt.glCompressedTexSubImage2DARB = [](GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLsizei size,
                                             const void* p) { Touch(p, size); };
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.maxTexUnits = 2;
    caps.maxTextureSize = 64;
    caps.videoMemoryMB = 0.25f;
    return new GfxDeviceGL();
  }();
  return device;
}

void UploadThroughGL(Texture2D& texture, size_t inputSize)
{
  GfxDevice& recording = GetGfxDevice();
  GfxDeviceGL* device = StartGLOnce();
  GetGraphicsCaps().hasS3TCCompression = (inputSize & 1) != 0;
  GetGraphicsCaps().gl.hasPackedPixels = (inputSize & 2) != 0;
  SetGfxDevice(device);
  texture.UploadTexture(true);
  SetGfxDevice(&recording);
  glrecord::Take();
}

Texture2D* MakeTexture()
{
  return static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
}

const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    struct Shape
    {
      int32_t width, height, format, options, images;
    };
    const Shape shapes[] = {
      {2, 2, kTexFormatRGB24, 0, 1},
      {5, 3, kTexFormatARGB32, Texture2D::kMipmapMask, 1},
      {8, 8, kTexFormatDXT1, Texture2D::kMipmapMask, 1},
      {6, 3, kTexFormatDXT5, Texture2D::kMipmapMask, 1},
      {6, 2, kTexFormatRGB565, 0, 2},
      {3, 1, kTexFormatARGBFloat, Texture2D::kMipmapMask, 1},
      {4, 4, kTexFormatPVRTC_RGB4, 0, 1},
    };
    std::vector<std::vector<uint8_t>> stored;
    for (const Shape& shape : shapes)
    {
      Texture2D* texture = MakeTexture();
      texture->InitTexture(shape.width, shape.height, shape.format, shape.options, shape.images);
      for (int64_t i = 0; i < int64_t(texture->GetImageCount()) * texture->GetCompleteImageSize(); ++i)
        texture->GetRawImageData()[i] = uint8_t(i * 37);
      stored.push_back(WriteStream<StreamWriteTransfer>(*texture));
      DeleteObject(texture);
    }
    return stored;
  }();
  return seeds;
}

void Exercise(Texture2D& texture)
{
  if (texture.GetRawImageData() == nullptr)
    return;
  texture.SetIsReadable(true);
  texture.UploadTexture(true);
  for (int32_t level = 0; level < texture.CountMipmaps(); ++level)
  {
    const int32_t width = std::max(1, texture.GetDataWidth() >> level);
    const int32_t height = std::max(1, texture.GetDataHeight() >> level);
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    ImageReference destination(width, height, width * 4, kTexFormatRGBA32, rgba.data());
    texture.ReadMipAsRGBA32(level, destination);
    std::vector<ColorRGBAf> colors(size_t(width) * size_t(height));
    for (int32_t image = 0; image < texture.GetImageCount(); ++image)
      texture.GetPixels(0, 0, width, height, level, colors.data(), image);
  }
  for (int32_t image = 0; image < texture.GetImageCount(); ++image)
  {
    texture.GetPixel(image, texture.GetDataWidth() - 1, texture.GetDataHeight() - 1);
    texture.GetPixelBilinear(image, 0.5f, 0.5f);
  }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RecordingGfxDevice* device = StartTextureFuzzingOnce();
  if (size == 0)
    return 0;
  const std::vector<uint8_t> bytes = SeededFuzzInput(Seeds(), data, size);
  for (int form = 0; form < 4; ++form)
  {
    Texture2D* texture = MakeTexture();
    if (form == 0)
      ReadStream<StreamReadTransfer>(bytes, *texture);
    else if (form == 1)
      ReadStream<SwappedStreamReadTransfer>(bytes, *texture);
    else
    {
      const TypeTree tree = GenerateTree(*texture);
      BlockedBytes blocks(bytes);
      SafeBinaryRead reader(form == 3 ? kTransferSwapBytes : kNoTransferInstructionFlags);
      reader.InitRead(blocks.Reader(), 0, bytes.size(), tree);
      reader.TransferRoot(*texture);
      reader.EndRead();
    }
    texture->CheckConsistency();
    Exercise(*texture);
    if (texture->GetRawImageData() != nullptr)
      UploadThroughGL(*texture, size);
    DeleteObject(texture);
  }
  device->TakeCalls();
  return 0;
}

// Reads a Cubemap, a Texture3D or a RenderTexture from arbitrary stored bytes
// in every read form (streamed, streamed byte-swapped, the safe reader against
// the object's own tree in either order, over caches of several block sizes),
// then uploads the textures on the recording device, which copies nothing of
// cube and volume uploads but is handed their byte counts, reads their pixels
// back, and makes, binds and grabs into the render texture. A read past any
// buffer is a sanitizer report; sizes stay small because the pixel blob must
// match them.
//
// The first byte picks the class and the read form; the rest picks a seed
// (stored by the engine's own writer) and edits it (SeededFuzzInput).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/TextureFuzzStart.h"

namespace
{
RecordingGfxDevice* StartOnce()
{
  static RecordingGfxDevice* device = [] {
    RecordingGfxDevice* recording = StartTextureFuzzingOnce();
    ApplyGraphicsCapsProfile("default");
    GraphicsCaps& caps = GetGraphicsCaps();
    caps.hasCubemaps = caps.hasRenderToCubemap = caps.has3DTexture = caps.hasRenderToTexture = true;
    caps.npot = 2;
    caps.maxRenderTextureSize = 1024;
    for (bool& supported : caps.supportsRenderTextureFormat)
      supported = true;
    return recording;
  }();
  return device;
}

template<class T>
T* Make()
{
  return static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemTexture, kCreateObjectDefault));
}

template<class T>
std::vector<uint8_t> Stored(int32_t width, int32_t height, int32_t format, int32_t options, int32_t images)
{
  T* texture = Make<T>();
  texture->InitTexture(width, height, format, options, images);
  for (int64_t i = 0; i < int64_t(texture->GetImageCount()) * texture->GetCompleteImageSize(); ++i)
    texture->GetRawImageData()[i] = uint8_t(i * 29);
  // Both classes store exactly the 2D record.
  std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(static_cast<Texture2D&>(*texture));
  DeleteObject(texture);
  return bytes;
}

std::vector<uint8_t> StoredRenderTexture(int32_t width, int32_t height, int32_t colorFormat, bool cubemap)
{
  RenderTexture* texture = Make<RenderTexture>();
  texture->SetWidth(width);
  texture->SetHeight(height);
  texture->SetColorFormat(colorFormat);
  texture->SetCubemap(cubemap);
  std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*texture);
  DeleteObject(texture);
  return bytes;
}

const std::vector<std::vector<uint8_t>>& Seeds(int32_t kind)
{
  static const std::vector<std::vector<uint8_t>> seeds[3] = {
    {Stored<Cubemap>(4, 4, kTexFormatRGBA32, Texture2D::kMipmapMask, 6), Stored<Cubemap>(8, 8, kTexFormatDXT1, 0, 6)},
    {Stored<Texture3D>(4, 4, kTexFormatAlpha8, Texture2D::kMipmapMask, 4),
     Stored<Texture3D>(2, 8, kTexFormatRGB24, 0, 2)},
    {StoredRenderTexture(64, 32, 0, false), StoredRenderTexture(16, 16, 1, true), StoredRenderTexture(300, 7, 2, false)},
  };
  return seeds[kind];
}

void Exercise(Texture2D& texture)
{
  texture.CheckConsistency();
  if (texture.GetRawImageData() == nullptr)
    return;
  texture.UploadTexture(true);
  for (int32_t image = 0; image < texture.GetImageCount(); ++image)
    texture.GetPixel(image, texture.GetDataWidth() - 1, texture.GetDataHeight() - 1);
}

void Exercise(RenderTexture& texture)
{
  texture.CheckConsistency();
  texture.PostLoad(kPostLoadFromFile);
  texture.GetRuntimeMemorySize();
  RenderTexture::SetActive(&texture, -1, 0);
  texture.GrabPixels(-3, 2, texture.GetWidth(), texture.GetHeight());
  RenderTexture::SetActive(nullptr, -1, 0);
  texture.Release();
}

template<class T>
void ReadAndExercise(uint8_t mode, const std::vector<uint8_t>& bytes)
{
  T* object = Make<T>();
  ReadObjectForFuzzing(*object, mode, bytes.data(), bytes.size());
  Exercise(*object);
  DeleteObject(object);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RecordingGfxDevice* device = StartOnce();
  if (size < 2)
    return 0;
  const int32_t kind = data[0] % 3;
  const uint8_t mode = uint8_t(data[0] / 3);
  const std::vector<uint8_t> bytes = SeededFuzzInput(Seeds(kind), data + 1, size - 1);
  if (kind == 0)
    ReadAndExercise<Cubemap>(mode, bytes);
  else if (kind == 1)
    ReadAndExercise<Texture3D>(mode, bytes);
  else
    ReadAndExercise<RenderTexture>(mode, bytes);
  device->TakeCalls();
  return 0;
}

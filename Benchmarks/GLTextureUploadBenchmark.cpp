// Texture uploads of the OpenGL device on Mesa's llvmpipe: a 2048 × 2048
// mip chain in RGBA32 and in DXT5 through UploadTexture2D (format decision,
// fitting, level walk, unit cache), beside a raw GL loop that binds the same
// name and sends the same levels with the same calls. Each iteration ends
// with glFinish, so both sides pay for the driver's copy.
#include <benchmark/benchmark.h>
#include <algorithm>
#include <cstdint>
#include <vector>
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/opengl/GLEntryPoints.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Benchmarks/GLBenchmarkDevice.h"

namespace
{
constexpr int32_t kSize = 2048;

// llvmpipe's reported memory would cut the chain; both sides send it whole.
void AllowWholeChains()
{
  GetGraphicsCaps().videoMemoryMB = 4096.0f;
}

struct Chain
{
  int32_t format;
  int32_t mips;
  std::vector<uint8_t> data;
};

Chain MakeChain(int32_t format)
{
  Chain chain{format, CalculateMipMapCount3D(kSize, kSize, 1), {}};
  chain.data.resize(size_t(CalculateImageMipMapSize(kSize, kSize, format)));
  for (size_t i = 0; i < chain.data.size(); ++i)
    chain.data[i] = uint8_t(i * 131 + (i >> 9));
  return chain;
}

// The device, a chain of the benchmark's format and a texture name for it;
// no device when the machine cannot run the benchmark.
struct Upload
{
  GfxDevice* device = nullptr;
  Chain chain;
  TextureID id;

  explicit Upload(benchmark::State& state) : chain(MakeChain(int32_t(state.range(0))))
  {
    GfxDevice* made = GLBenchmarkDevice(&AllowWholeChains);
    if (made == nullptr)
      state.SkipWithError("no EGL display");
    else if (chain.format == kTexFormatDXT5 && !GetGraphicsCaps().hasS3TCCompression)
      state.SkipWithError("no S3TC on this driver");
    else
    {
      device = made;
      id = device->CreateTextureID();
    }
  }
};

void BM_DeviceUploadTexture2D(benchmark::State& state)
{
  Upload upload(state);
  if (upload.device == nullptr)
    return;
  GfxDevice& device = *upload.device;
  const Chain& chain = upload.chain;
  const int32_t format = chain.format;
  const TextureID id = upload.id;
  for (auto _ : state)
  {
    device.UploadTexture2D(id, kTexDim2D, chain.data.data(), int32_t(chain.data.size()), kSize, kSize, format,
                           chain.mips, 1, 0, 0, 0);
    gGL.glFinish();
  }
  device.DeleteTexture(id);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chain.data.size()));
}
BENCHMARK(BM_DeviceUploadTexture2D)->Arg(kTexFormatRGBA32)->Arg(kTexFormatDXT5)->Unit(benchmark::kMillisecond);

void BM_RawGLUploadTexture2D(benchmark::State& state)
{
  Upload upload(state);
  if (upload.device == nullptr)
    return;
  GfxDevice& device = *upload.device;
  const Chain& chain = upload.chain;
  const int32_t format = chain.format;
  const TextureID id = upload.id;
  device.InvalidateState();
  for (auto _ : state)
  {
    gGL.glBindTexture(GL_TEXTURE_2D, GLuint(id.m_ID));
    gGL.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    gGL.glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t* level = chain.data.data();
    for (int32_t l = 0; l < chain.mips; ++l)
    {
      const int32_t size = std::max(1, kSize >> l);
      const int64_t bytes = CalculateImageSize(size, size, format);
      if (format == kTexFormatDXT5)
        gGLExt.glCompressedTexImage2DARB(GL_TEXTURE_2D, l, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, size, size, 0,
                                         GLsizei(bytes), level);
      else
        gGL.glTexImage2D(GL_TEXTURE_2D, l, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
      level += bytes;
    }
    gGL.glFinish();
  }
  const GLuint name = GLuint(id.m_ID);
  gGL.glDeleteTextures(1, &name);
  device.InvalidateState();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chain.data.size()));
}
BENCHMARK(BM_RawGLUploadTexture2D)->Arg(kTexFormatRGBA32)->Arg(kTexFormatDXT5)->Unit(benchmark::kMillisecond);
}

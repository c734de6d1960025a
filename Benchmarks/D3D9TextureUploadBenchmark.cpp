// Direct3D 9 texture uploads on the reference device: a 2048 × 2048 RGB24
// and an RGBA32 texture with their whole mip chains converted into the
// texture's locked levels (X8R8G8B8 and A8R8G8B8), beside pixman converting
// the same levels (PIXMAN_OP_SRC, b8g8r8 and a8b8g8r8 into x8r8g8b8 and
// a8r8g8b8) into plain buffers of the same pitch. The texture exists before
// the timed loop, so both sides only convert and write.

#include "Platform/Direct3D9/D3D9Reference.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/d3d/D3D9Context.h"
#include "Runtime/GfxDevice/d3d/GfxDeviceD3D9.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Support/FakeModuleLoader.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <random>
#include <vector>

namespace
{
constexpr int32_t kSide = 2048;

HWND BenchmarkWindow()
{
  static int window;
  return reinterpret_cast<HWND>(&window);
}

std::vector<uint8_t> Chain(int32_t format)
{
  std::vector<uint8_t> data(size_t(CalculateImageMipMapSize(kSide, kSide, format)));
  std::mt19937 random(7);
  for (uint8_t& byte : data)
    byte = uint8_t(random());
  return data;
}

// The engine's device on the reference adapter, made once for the program.
class D3D9Device
{
public:
  D3D9Device()
  {
    m_Loader.AddEntry("d3d9.dll", "Direct3DCreate9", reinterpret_cast<void*>(&Direct3DCreate9));
    SetD3D9AdapterProfile("reference");
    GfxDevice* device = CreateD3D9GfxDevice(true);
    if (device == nullptr)
      return;
    SetGfxDevice(device);
    int32_t color, front, depth, samples;
    m_Made = InitializeOrResetD3DDevice(*device, BenchmarkWindow(), 640, 480, 0, false, 1, 0, color, front, depth,
                                        samples);
  }
  bool Made() const { return m_Made; }

private:
  FakeModuleLoader m_Loader;
  bool m_Made = false;
};

D3D9Device& Device()
{
  static D3D9Device device;
  return device;
}

void UploadChain(benchmark::State& state, int32_t format)
{
  if (!Device().Made())
  {
    state.SkipWithError("no reference device");
    return;
  }
  const std::vector<uint8_t> data = Chain(format);
  const int32_t mips = CalculateMipMapCount3D(kSide, kSide, 1);
  GfxDevice& device = GetGfxDevice();
  const TextureID id(format);
  device.UploadTexture2D(id, kTexDim2D, data.data(), int32_t(data.size()), kSide, kSide, format, mips, 0, 0, 0, 0);
  for (auto _ : state)
    device.UploadTexture2D(id, kTexDim2D, data.data(), int32_t(data.size()), kSide, kSide, format, mips, 0, 0, 0, 0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
}

void PixmanChain(benchmark::State& state, int32_t format, pixman_format_code_t source, pixman_format_code_t dest)
{
  std::vector<uint8_t> data = Chain(format);
  // Destination levels as the locked texture has them: 4 bytes a texel.
  std::vector<std::vector<uint32_t>> levels;
  std::vector<pixman_image_t*> sources, targets;
  int64_t offset = 0;
  for (int32_t side = kSide;; side /= 2)
  {
    levels.emplace_back(size_t(side) * side);
    const int32_t sourcePitch = int32_t(GetRowBytesFromWidthAndFormat(side, format));
    // pixman wants 4-byte aligned rows: the 2 × 2 and 1 × 1 levels of RGB24 are left out (a negligible share).
    if (sourcePitch % 4 != 0)
      break;
    sources.push_back(pixman_image_create_bits(source, side, side, reinterpret_cast<uint32_t*>(data.data() + offset),
                                               sourcePitch));
    targets.push_back(pixman_image_create_bits(dest, side, side, levels.back().data(), side * 4));
    offset += CalculateImageSize(side, side, format);
    if (side == 1)
      break;
  }
  for (auto _ : state)
  {
    for (size_t i = 0; i < sources.size(); ++i)
    {
      const int32_t side = pixman_image_get_width(sources[i]);
      pixman_image_composite32(PIXMAN_OP_SRC, sources[i], nullptr, targets[i], 0, 0, 0, 0, 0, 0, side, side);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(data.size()));
  for (pixman_image_t* image : sources)
    pixman_image_unref(image);
  for (pixman_image_t* image : targets)
    pixman_image_unref(image);
}

void BM_D3D9UploadRGB24Mips(benchmark::State& state)
{
  UploadChain(state, kTexFormatRGB24);
}
void BM_PixmanRGB24ToX8R8G8B8Mips(benchmark::State& state)
{
  PixmanChain(state, kTexFormatRGB24, PIXMAN_b8g8r8, PIXMAN_x8r8g8b8);
}
void BM_D3D9UploadRGBA32Mips(benchmark::State& state)
{
  UploadChain(state, kTexFormatRGBA32);
}
void BM_PixmanRGBA32ToA8R8G8B8Mips(benchmark::State& state)
{
  PixmanChain(state, kTexFormatRGBA32, PIXMAN_a8b8g8r8, PIXMAN_a8r8g8b8);
}

BENCHMARK(BM_D3D9UploadRGB24Mips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanRGB24ToX8R8G8B8Mips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_D3D9UploadRGBA32Mips)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanRGBA32ToA8R8G8B8Mips)->Unit(benchmark::kMillisecond);
}

// Converting a decoded 1920×1080 Y'CbCr 4:2:0 frame into a video texture's
// padded, bottom-up ARGB32 frame buffer: the engine's YuvToRgb (SSE2, or
// AVX2 where the processor has it) beside libyuv's I420ToARGB writing into
// the same buffer (flipped by its negative height, as the engine flips).
// Throughput is in pixels per second.
// The planes are noise, so no branch or cache pattern favours either.

#include "Runtime/Video/MovieTexture.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>

#include <random>
#include <vector>

namespace
{
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Frame
{
  Frame()
  {
    std::mt19937 random{7};
    for (uint8_t& v : y)
      v = uint8_t(random());
    for (uint8_t& v : cb)
      v = uint8_t(random());
    for (uint8_t& v : cr)
      v = uint8_t(random());
    frame.y = y.data();
    frame.cb = cb.data();
    frame.cr = cr.data();
    frame.width = kWidth;
    frame.height = kHeight;
    frame.yStride = kWidth;
    frame.chromaStride = kWidth / 2;
  }
  std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kWidth) * kHeight);
  std::vector<uint8_t> cb = std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2));
  std::vector<uint8_t> cr = std::vector<uint8_t>(size_t(kWidth / 2) * (kHeight / 2));
  YuvFrame frame;
};

const Frame& Source()
{
  static const Frame* frame = new Frame;
  return *frame;
}

MovieTexture& Target()
{
  static MovieTexture* texture = [] {
    MovieTexture* made = new MovieTexture(kMemTexture, kCreateObjectDefault);
    made->InitVideoMemory(kWidth, kHeight);
    return made;
  }();
  return *texture;
}

void BM_YuvToRgb(benchmark::State& state)
{
  const Frame& source = Source();
  MovieTexture& texture = Target();
  for (auto _ : state)
  {
    texture.YuvToRgb(source.frame);
    benchmark::DoNotOptimize(texture.GetImageBuffer());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_YuvToRgb)->Unit(benchmark::kMillisecond);

void BM_LibyuvI420ToARGB(benchmark::State& state)
{
  const Frame& source = Source();
  MovieTexture& texture = Target();
  uint8_t* buffer = reinterpret_cast<uint8_t*>(texture.GetImageBuffer());
  const int rowBytes = texture.GetPaddedWidth() * 4;
  for (auto _ : state)
  {
    libyuv::I420ToARGB(source.y.data(), kWidth, source.cb.data(), kWidth / 2, source.cr.data(), kWidth / 2, buffer,
                       rowBytes, kWidth, -kHeight);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_LibyuvI420ToARGB)->Unit(benchmark::kMillisecond);
}

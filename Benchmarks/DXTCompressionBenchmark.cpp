// DXT1 and DXT5 compression of a generated 2048² image beside stb_dxt (block
// by block) and libsquish (range fit, its fast mode, and cluster fit, its
// default); decompression beside squish::DecompressImage; the mip chain of a
// 2048² ARGB32 image beside stb_image_resize run level by level. Throughput is
// in pixels per second of wall time (libsquish spreads its image loops over
// OpenMP threads; run with OMP_NUM_THREADS=1 for a one-thread comparison);
// compressors also report the RMSE of their decoded
// output against the source (RGB for DXT1, RGBA for DXT5).

#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <benchmark/benchmark.h>
#include <squish.h>
#include <stb_dxt.h>
#include <stb_image_resize.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{

// Compressors, decompressors and mip builders all work from one generated picture, held in
// function statics that are built on first use and shared by every benchmark. Each compressor
// fills a buffer of BlockBytes size and passes it to Report, which decodes it with the engine's
// own decoder, so the error figures differ by encoder alone. Both decompressors read the same
// blocks from CompressedImage. The mip benchmarks instead own a buffer for the whole chain, with
// the picture copied into its top level before timing.
constexpr int32_t kSize = 2048;
constexpr int64_t kPixels = int64_t(kSize) * kSize;

typedef std::vector<uint8_t> Bytes;

// Smooth ramps with noise, hard edges every 64 pixels and an alpha pattern;
// the DXT1 source is the same picture made opaque, since libsquish turns pixels
// whose alpha is below one half into DXT1's transparent black.
const Bytes& SourceImage(bool alpha = true)
{
  // Both statics are built on the first call, whichever is asked for, so callers fetch the image
  // before their timed loop. The fixed seed gives the same picture on every run.
  static const Bytes image = [] {
    Bytes out(static_cast<size_t>(kPixels) * 4);
    std::mt19937 random(2048);
    for (int32_t y = 0; y < kSize; ++y)
      for (int32_t x = 0; x < kSize; ++x)
      {
        uint8_t* p = &out[(static_cast<size_t>(y) * kSize + x) * 4];
        // A checkerboard of 64-pixel squares, adding 60 on the odd ones: (64, 0) gets 60, while
        // (64, 64) gets 0 again.
        const int edge = ((x / 64 + y / 64) & 1) * 60;
        // The mask lets the sum wrap instead of clamping, which adds more hard edges: at x = 2047,
        // y = 0 the ramp gives 255 and the square 60, so 315 becomes 59 before noise.
        p[0] = static_cast<uint8_t>(((x >> 3) + edge + random() % 12) & 255);
        p[1] = static_cast<uint8_t>(((y >> 3) + random() % 12) & 255);
        p[2] = static_cast<uint8_t>((((x + y) >> 4) + edge) & 255);
        // The product lies in -1 to 1 and is moved to 0 to 1 before scaling, so alpha stays within
        // 0 to 255; at x = 0 it is 127.
        p[3] = static_cast<uint8_t>((std::sin(x * 0.01) * std::cos(y * 0.013) * 0.5 + 0.5) * 255);
      }
    return out;
  }();
  static const Bytes opaque = [] {
    Bytes out = image;
    for (size_t i = 3; i < out.size(); i += 4)
      out[i] = 255;
    return out;
  }();
  return alpha ? image : opaque;
}

// A block covers 4×4 pixels and takes 8 bytes in DXT1 or 16 in DXT5: 262,144 blocks, so 2,097,152
// or 4,194,304 bytes.
size_t BlockBytes(bool alpha)
{
  return static_cast<size_t>(kPixels / 16) * (alpha ? 16 : 8);
}

// Averages the squared error over pixels and channels, so a picture off by 2 in every compared
// channel scores 2. Alpha is left out for DXT1.
double DecodedRMSE(const Bytes& blocks, bool alpha)
{
  Bytes decoded(static_cast<size_t>(kPixels) * 4);
  DecompressDXTImage(alpha ? kTexFormatDXT5 : kTexFormatDXT1, kSize, kSize, blocks.data(), kSize, decoded.data());
  const Bytes& source = SourceImage(alpha);
  const int channels = alpha ? 4 : 3;
  double sum = 0.0;
  for (size_t i = 0; i < decoded.size(); i += 4)
    for (int ch = 0; ch < channels; ++ch)
    {
      const double d = double(decoded[i + ch]) - source[i + ch];
      sum += d * d;
    }
  return std::sqrt(sum / (double(kPixels) * channels));
}

// Called after the timed loop, so the decoding is not measured and the error is that of the last
// pass's blocks.
void Report(benchmark::State& state, const Bytes& blocks, bool alpha)
{
  state.SetItemsProcessed(state.iterations() * kPixels);
  // The flag multiplies by the iteration count itself, so the value is for one pass, about 4.19
  // million pixels; ten passes in one second report about 41.9.
  state.counters["MPixel/s"] = benchmark::Counter(double(kPixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["RMSE"] = DecodedRMSE(blocks, alpha);
}

void BM_Compress_Brimo(benchmark::State& state)
{
  const bool alpha = state.range(0) != 0, dither = state.range(1) != 0;
  const Bytes& source = SourceImage(alpha);
  Bytes blocks(BlockBytes(alpha));
  for (auto _ : state)
  {
    CompressImageDXT(kSize, kSize, source.data(), blocks.data(), alpha, dither);
    benchmark::DoNotOptimize(blocks.data());
  }
  Report(state, blocks, alpha);
}
BENCHMARK(BM_Compress_Brimo)->ArgNames({"dxt5", "dither"})->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// stb_dxt takes one gathered 4×4 block at a time; its dither mode is a no-op in this version.
void BM_Compress_StbDxt(benchmark::State& state)
{
  const bool alpha = state.range(0) != 0;
  const Bytes& source = SourceImage(alpha);
  Bytes blocks(BlockBytes(alpha));
  for (auto _ : state)
  {
    uint8_t* dest = blocks.data();
    for (int32_t by = 0; by < kSize; by += 4)
      for (int32_t bx = 0; bx < kSize; bx += 4)
      {
        // Sixteen RGBA pixels, gathered as four rows of 16 bytes. Row 1 of the block at bx = 8, by
        // = 4 starts at byte (5 × 2048 + 8) × 4 = 40,992. kSize must stay a multiple of 4, or the
        // last blocks would read past the image.
        uint8_t block[64];
        for (int row = 0; row < 4; ++row)
          std::memcpy(block + row * 16, &source[(static_cast<size_t>(by + row) * kSize + bx) * 4], 16);
        stb_compress_dxt_block(dest, block, alpha ? 1 : 0, STB_DXT_NORMAL);
        // Blocks are packed in row order with no gaps, so dest ends exactly at the size BlockBytes
        // gave.
        dest += alpha ? 16 : 8;
      }
    benchmark::DoNotOptimize(blocks.data());
  }
  Report(state, blocks, alpha);
}
BENCHMARK(BM_Compress_StbDxt)->ArgNames({"dxt5"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compress_Squish(benchmark::State& state)
{
  const bool alpha = state.range(0) != 0;
  const int fit = state.range(1) != 0 ? squish::kColourClusterFit : squish::kColourRangeFit;
  const Bytes& source = SourceImage(alpha);
  Bytes blocks(BlockBytes(alpha));
  for (auto _ : state)
  {
    // Format and fit are separate bits of one flags argument, so they are combined with an or.
    squish::CompressImage(source.data(), kSize, kSize, blocks.data(), (alpha ? squish::kDxt5 : squish::kDxt1) | fit);
    benchmark::DoNotOptimize(blocks.data());
  }
  Report(state, blocks, alpha);
}
// Fixed at one pass, instead of letting the library repeat until its minimum time is reached, so
// these figures are single measurements and not averages.
BENCHMARK(BM_Compress_Squish)
  ->ArgNames({"dxt5", "clusterfit"})
  ->ArgsProduct({{0, 1}, {0, 1}})
  ->Unit(benchmark::kMillisecond)->UseRealTime()
  ->Iterations(1);

// Both formats are compressed on the first call, without dither, so this too must run before a
// timed loop, as its callers do.
const Bytes& CompressedImage(bool alpha)
{
  static const Bytes dxt1 = [] {
    Bytes b(BlockBytes(false));
    CompressImageDXT(kSize, kSize, SourceImage(false).data(), b.data(), false, false);
    return b;
  }();
  static const Bytes dxt5 = [] {
    Bytes b(BlockBytes(true));
    CompressImageDXT(kSize, kSize, SourceImage().data(), b.data(), true, false);
    return b;
  }();
  return alpha ? dxt5 : dxt1;
}

void BM_Decompress_Brimo(benchmark::State& state)
{
  const bool alpha = state.range(0) != 0;
  const Bytes& blocks = CompressedImage(alpha);
  Bytes pixels(static_cast<size_t>(kPixels) * 4);
  for (auto _ : state)
  {
    DecompressDXTImage(alpha ? kTexFormatDXT5 : kTexFormatDXT1, kSize, kSize, blocks.data(), kSize, pixels.data());
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.counters["MPixel/s"] = benchmark::Counter(double(kPixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Decompress_Brimo)->ArgNames({"dxt5"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Decompress_Squish(benchmark::State& state)
{
  const bool alpha = state.range(0) != 0;
  const Bytes& blocks = CompressedImage(alpha);
  Bytes pixels(static_cast<size_t>(kPixels) * 4);
  for (auto _ : state)
  {
    squish::DecompressImage(pixels.data(), kSize, kSize, blocks.data(), alpha ? squish::kDxt5 : squish::kDxt1);
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
  state.counters["MPixel/s"] = benchmark::Counter(double(kPixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Decompress_Squish)->ArgNames({"dxt5"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A whole 2048² chain: 2048² + 1024² + … + 1 pixels.
int64_t ChainPixels()
{
  // For 2048 this gives 5,592,405 pixels, about a third more than the top level alone.
  int64_t total = 0;
  for (int64_t s = kSize; s >= 1; s /= 2)
    total += s * s;
  return total;
}

void BM_MipChain_Brimo(benchmark::State& state)
{
  Bytes chain(static_cast<size_t>(ChainPixels()) * 4);
  std::memcpy(chain.data(), SourceImage().data(), static_cast<size_t>(kPixels) * 4);
  for (auto _ : state)
  {
    BuildImageMipChain(chain.data(), kSize, kSize, 1, kTexFormatARGB32);
    benchmark::DoNotOptimize(chain.data());
  }
  // Items count the top level's pixels, not the whole chain's; the peer counts the same way, so
  // the rates compare.
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_MipChain_Brimo)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MipChain_StbImageResize(benchmark::State& state)
{
  Bytes chain(static_cast<size_t>(ChainPixels()) * 4);
  std::memcpy(chain.data(), SourceImage().data(), static_cast<size_t>(kPixels) * 4);
  for (auto _ : state)
  {
    uint8_t* level = chain.data();
    // Each level is made from the one before it, and the loop stops once the step from 2×2 has
    // written the 1×1 level, eleven resizes in all.
    for (int32_t s = kSize; s > 1; s /= 2)
    {
      // Levels lie directly behind one another, so the next one starts after s × s pixels of 4
      // bytes; for the top level that is byte 16,777,216. The output row is s / 2 pixels, hence
      // the stride of s * 2 bytes below.
      uint8_t* next = level + static_cast<size_t>(s) * s * 4;
      stbir_resize_uint8(level, s, s, s * 4, next, s / 2, s / 2, s * 2, 4);
      level = next;
    }
    benchmark::DoNotOptimize(chain.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_MipChain_StbImageResize)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// Whole-image pixel conversion and bilinear scaling with the image library,
// beside pixman doing the same composite (PIXMAN_OP_SRC) and memcpy of the
// destination's bytes. 2048 × 2048 images; the scale goes to 1448 × 1448.

#include "External/ProphecySDK/src/prcore/Blitter.h"
#include "External/ProphecySDK/src/prcore/HalfFloat.h"
#include "External/ProphecySDK/src/prcore/Surface.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Support/PixelRowHarness.h"

#include <Imath/half.h>
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{

// Times pixel conversion and scaling in the image library beside other libraries doing the same
// work. kRegistered registers the benchmarks while the program's globals are initialised, and the
// registered functions run later. A run builds its data from fixed seeds, so rival benchmarks read
// the same source, then repeats one operation in the timed loop. Throughput of the image
// benchmarks counts destination bytes, which makes their figures comparable with the memcpy ones;
// the half conversions count values instead.
constexpr int kSide = 2048;
constexpr int kScaledSide = 1448;

using pixeltest::Tex;

// One conversion, named in both libraries' terms. The two names must mean the same bytes in
// memory, or the benchmarks would compare different work; the pixel size for both is taken from
// the prcore formats.
struct Case
{
  prcore::PixelFormat source;
  prcore::PixelFormat dest;
  pixman_format_code_t pixmanSource;
  pixman_format_code_t pixmanDest;
};

// Bytes R, G, B (texture format 3) are pixman's b8g8r8; bytes R, G, B, A
// (texture format 4) its a8b8g8r8.
const Case kCases[] = {
  {prcore::RGB565, prcore::ARGB8888, PIXMAN_r5g6b5, PIXMAN_a8r8g8b8},
  {prcore::ARGB8888, prcore::RGB565, PIXMAN_a8r8g8b8, PIXMAN_r5g6b5},
  {prcore::ARGB8888, prcore::ARGB4444, PIXMAN_a8r8g8b8, PIXMAN_a4r4g4b4},
  {Tex(kTexFormatRGB24), Tex(kTexFormatRGBA32), PIXMAN_b8g8r8, PIXMAN_a8b8g8r8},
};
// Matched to kCases by index, so both arrays must change together.
const char* const kCaseNames[] = {"RGB565_to_ARGB8888", "ARGB8888_to_RGB565", "ARGB8888_to_ARGB4444", "RGB24_to_RGBA32"};

int Pitch(int width, int bytes)
{
  // Rounds up to a multiple of four: 5 pixels of 3 bytes make 15, and (15 + 3) & ~3 is 16. The
  // sides used here are multiples of four themselves, so their rows get no padding, and the byte
  // counts below rely on that.
  return (width * bytes + 3) & ~3; // pixman wants 4-byte aligned rows
}

std::vector<uint32_t> RandomImage(int width, int height, int bytes)
{
  // Counted in 32-bit words, which also gives the rows the 4-byte alignment that pixman's pointer
  // type needs. One word is spare.
  std::vector<uint32_t> image(size_t(Pitch(width, bytes)) * size_t(height) / 4 + 1);
  std::mt19937 rng(2048);
  for (uint32_t& v : image)
    v = rng();
  return image;
}

void Run(benchmark::State& state, const prcore::PixelFormat& sourceFormat, const prcore::PixelFormat& destFormat,
         int operation, int destSide)
{
  const int sb = sourceFormat.GetBytes(), db = destFormat.GetBytes();
  std::vector<uint32_t> source = RandomImage(kSide, kSide, sb);
  std::vector<uint32_t> dest = RandomImage(destSide, destSide, db);
  const int sp = Pitch(kSide, sb), dp = Pitch(destSide, db);
  auto* s = reinterpret_cast<const uint8_t*>(source.data());
  auto* d = reinterpret_cast<uint8_t*>(dest.data());
  prcore::Blitter blitter;
  if (!blitter.Setup(destFormat, sourceFormat, operation))
  {
    // SkipWithError does not leave the function, so the return is what keeps the loop from running
    // a blitter whose setup failed.
    state.SkipWithError("refused");
    return;
  }
  for (auto _ : state)
  {
    // Rows are handed over as functions from a row number to its address, with the pitch applied
    // inside them, destination first. With equal sides this is a plain conversion; a smaller
    // destSide needs a scaling operation.
    pixeltest::RunRows(
        blitter, destSide, destSide, [&](int y) { return d + size_t(y) * size_t(dp); }, kSide, kSide,
        [&](int y) { return s + size_t(y) * size_t(sp); });
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * destSide * destSide * db);
}

// pixman composites the whole source onto the destination, bilinearly
// scaled when asked; the bytes are the caller's.
void PixmanComposite(benchmark::State& state, pixman_format_code_t sourceFormat, int sourceSide, void* source,
                     int sourcePitch, pixman_format_code_t destFormat, int destSide, void* dest, int destPitch,
                     bool bilinear)
{
  // pixman wraps the caller's memory without copying it, so the buffers must outlive both images.
  // The callers' vectors do, as they live until this function has returned.
  pixman_image_t* src =
      pixman_image_create_bits(sourceFormat, sourceSide, sourceSide, static_cast<uint32_t*>(source), sourcePitch);
  pixman_image_t* dst = pixman_image_create_bits(destFormat, destSide, destSide, static_cast<uint32_t*>(dest), destPitch);
  if (bilinear)
  {
    pixman_transform_t transform;
    // pixman's transform maps destination pixels back to source pixels, so the factor is source
    // over destination: 2048 / 1448 is about 1.414 for a reduction.
    pixman_transform_init_scale(&transform, pixman_double_to_fixed(double(sourceSide) / destSide),
                                pixman_double_to_fixed(double(sourceSide) / destSide));
    pixman_image_set_transform(src, &transform);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  for (auto _ : state)
  {
    pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, destSide, destSide);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  // Pitch over width recovers the bytes per pixel, as the rows have no padding: 5792 / 1448 is 4,
  // and 11584 / 724 is 16 for the float images.
  state.SetBytesProcessed(int64_t(state.iterations()) * destSide * destSide * (destPitch / destSide));
}

void RunPixman(benchmark::State& state, pixman_format_code_t sourceFormat, int sb, pixman_format_code_t destFormat, int db,
               int destSide, bool bilinear)
{
  std::vector<uint32_t> source = RandomImage(kSide, kSide, sb);
  std::vector<uint32_t> dest = RandomImage(destSide, destSide, db);
  PixmanComposite(state, sourceFormat, kSide, source.data(), Pitch(kSide, sb), destFormat, destSide, dest.data(),
                  Pitch(destSide, db), bilinear);
}

void RunMemcpy(benchmark::State& state, int bytes, int side)
{
  const size_t size = size_t(side) * size_t(side) * size_t(bytes);
  std::vector<uint8_t> a(size, 1), b(size);
  for (auto _ : state)
  {
    std::memcpy(b.data(), a.data(), size);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void RegisterAll()
{
  for (size_t i = 0; i < std::size(kCases); ++i)
  {
    // A local copy, which the lambdas capture by value because they run after this loop has ended.
    const Case c = kCases[i];
    const std::string name = kCaseNames[i];
    benchmark::RegisterBenchmark(("Convert/prcore/" + name).c_str(), [c](benchmark::State& state) {
      Run(state, c.source, c.dest, prcore::kBlitConvert, kSide);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Convert/pixman/" + name).c_str(), [c](benchmark::State& state) {
      RunPixman(state, c.pixmanSource, c.source.GetBytes(), c.pixmanDest, c.dest.GetBytes(), kSide, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Convert/memcpy/" + name).c_str(), [c](benchmark::State& state) {
      RunMemcpy(state, c.dest.GetBytes(), kSide);
    })->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Bilinear/prcore/ARGB8888_2048_to_1448", [](benchmark::State& state) {
    Run(state, prcore::ARGB8888, prcore::ARGB8888, prcore::kBlitScale | prcore::kBlitBilinear, kScaledSide);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Bilinear/pixman/ARGB8888_2048_to_1448", [](benchmark::State& state) {
    RunPixman(state, PIXMAN_a8r8g8b8, 4, PIXMAN_a8r8g8b8, 4, kScaledSide, true);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Bilinear/memcpy/ARGB8888_1448",
                               [](benchmark::State& state) { RunMemcpy(state, 4, kScaledSide); })
      ->Unit(benchmark::kMillisecond);
}

// Four-float pixels: the bilinear surface scale beside pixman's rgba_float,
// and half conversions beside Imath's half. 1024 × 1024 images, scaled to 724.
constexpr int kFloatSide = 1024;
constexpr int kFloatScaledSide = 724;

std::vector<float> RandomFloats(size_t count)
{
  std::vector<float> values(count);
  std::mt19937 rng(1024);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (float& v : values)
    v = unit(rng);
  return values;
}

void RunFloatScale(benchmark::State& state)
{
  std::vector<float> source = RandomFloats(size_t(kFloatSide) * kFloatSide * 4);
  std::vector<float> dest(size_t(kFloatScaledSide) * kFloatScaledSide * 4);
  const prcore::PixelFormat format = Tex(kTexFormatARGBFloat);
  const prcore::Surface from(kFloatSide, kFloatSide, kFloatSide * 16, format, source.data());
  prcore::Surface to(kFloatScaledSide, kFloatScaledSide, kFloatScaledSide * 16, format, dest.data());
  for (auto _ : state)
  {
    to.BlitImage(from, prcore::BLIT_BILINEAR_SCALE);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFloatScaledSide * kFloatScaledSide * 16);
}

void RunPixmanFloatScale(benchmark::State& state)
{
  std::vector<float> source = RandomFloats(size_t(kFloatSide) * kFloatSide * 4);
  std::vector<float> dest(size_t(kFloatScaledSide) * kFloatScaledSide * 4);
  PixmanComposite(state, PIXMAN_rgba_float, kFloatSide, source.data(), kFloatSide * 16, PIXMAN_rgba_float,
                  kFloatScaledSide, dest.data(), kFloatScaledSide * 16, true);
}

template <typename Convert>
void RunToHalf(benchmark::State& state, Convert convert)
{
  // Values over the whole normal half range, a few subnormals among them.
  std::vector<float> values = RandomFloats(size_t(1) << 20);
  // Subtracting 0.5 gives both signs. Most values fall within 30000 of zero, below the largest
  // half, 65504, so none overflows; every sixteenth falls within 0.000005 of zero, below the
  // smallest normal half of about 0.000061.
  for (size_t i = 0; i < values.size(); ++i)
    values[i] = (values[i] - 0.5f) * (i % 16 == 0 ? 1e-5f : 60000.0f);
  std::vector<uint16_t> out(values.size());
  for (auto _ : state)
  {
    for (size_t i = 0; i < values.size(); ++i)
      out[i] = convert(values[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}

template <typename Convert>
void RunToFloat(benchmark::State& state, Convert convert)
{
  std::vector<uint16_t> halves(size_t(1) << 20);
  std::mt19937 rng(16);
  // The mask clears the sign and the lowest exponent bit, so the exponent can never be all ones
  // and no infinity or NaN turns up: 0x7c00, infinity, becomes 0x7800, which is 32768. The largest
  // result is 0x7bff, 65504.
  for (uint16_t& h : halves)
    h = uint16_t(rng() & 0x7bff);
  std::vector<float> out(halves.size());
  for (auto _ : state)
  {
    for (size_t i = 0; i < halves.size(); ++i)
      out[i] = convert(halves[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(halves.size()));
}

void RegisterFloat()
{
  benchmark::RegisterBenchmark("FloatBilinear/prcore/RGBAFloat_1024_to_724", &RunFloatScale)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FloatBilinear/pixman/RGBAFloat_1024_to_724", &RunPixmanFloatScale)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("FloatToHalf/prcore", [](benchmark::State& state) {
    RunToHalf(state, [](float f) { return prcore::FloatToHalf(f); });
  });
  benchmark::RegisterBenchmark("FloatToHalf/Imath", [](benchmark::State& state) {
    RunToHalf(state, [](float f) { return half(f).bits(); });
  });
  benchmark::RegisterBenchmark("HalfToFloat/prcore", [](benchmark::State& state) {
    // Done before RunToFloat so that building the tables is not timed.
    prcore::BuildHalfFloatTables();
    RunToFloat(state, [](uint16_t h) { return prcore::HalfToFloat(h); });
  });
  benchmark::RegisterBenchmark("HalfToFloat/Imath", [](benchmark::State& state) {
    RunToFloat(state, [](uint16_t h) {
      half value;
      // Takes h as a bit pattern, where constructing from a number would convert it: 0x3c00 as
      // bits is 1.0, as a number 15360.
      value.setBits(h);
      return float(value);
    });
  });
}

// The comma expression runs both functions during static initialisation. It has to stay below
// kCases and kCaseNames, since globals in one source file are initialised in order and RegisterAll
// reads both.
const bool kRegistered = (RegisterAll(), RegisterFloat(), true);

} // namespace

// Image files: decoding 1024² and 4096² RGBA PNGs (written at zlib level 1)
// into a texture beside libspng and stb_image decoding to RGBA8, encoding
// them at level 1 beside libspng's and stb_image_write's encoders, and
// decoding a 4096² JPEG beside libjpeg-turbo's own API (the library the
// engine decodes with, called directly into an RGBA buffer) and stb_image. Throughput is in pixels per second.
// The PNG pictures are smooth ramps with noise in their low bits, so that
// filtering and deflate have work of a photographic kind.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Support/JpegTestCodec.h"

#include <benchmark/benchmark.h>
#include <spng.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <map>
#include <random>
#include <vector>

namespace
{
// Each benchmark asks for its input before its timing loop, so building a picture or a compressed
// file is not timed. The inputs are kept in function statics, because the library may call a
// benchmark function several times while it settles the iteration count. One generated picture per
// size is the source for everything: the encoders compress it directly, and the decoders read PNG
// or JPEG files made from it, so rival decoders get identical bytes. The map caches take no lock
// and rely on calls from one thread.
typedef std::vector<uint8_t> Bytes;

Texture2D& Target()
{
  // The initializer runs once, on the first call, and its order matters: classes are registered
  // and the class system started before the object is created by class ID. The PNG and JPEG decode
  // benchmarks then share this one texture.
  static Texture2D* texture = [] {
    ProvideTextureClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    return static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  }();
  return *texture;
}

const Bytes& Pixels(int32_t size)
{
  static std::map<int32_t, Bytes> cache;
  // A new size starts as an empty entry, which is what marks it as not yet built. Map nodes do not
  // move, so a reference returned for 1024 stays valid after 4096 is added.
  Bytes& pixels = cache[size];
  if (pixels.empty())
  {
    pixels.resize(size_t(size) * size * 4);
    // Seeding with the size gives the same noise on every run, so compressed sizes and timings can
    // be compared between runs.
    std::mt19937 random{uint32_t(size)};
    for (int32_t y = 0; y < size; ++y)
      for (int32_t x = 0; x < size; ++x)
      {
        uint8_t* p = &pixels[(size_t(y) * size + x) * 4];
        const uint32_t noise = random();
        // Each channel takes its own bits of the one random number: 0-1 red, 2-3 green, 4-6 blue,
        // 7 alpha. At x = 512 of 1024 the red ramp is 512 * 255 / 1024 = 127, and noise lifts it
        // to at most 130.
        p[0] = uint8_t(x * 255 / size + (noise & 3));
        p[1] = uint8_t(y * 255 / size + (noise >> 2 & 3));
        // The factor is 127 because x + y runs to nearly twice the size: at the far corner of 1024
        // the ramp is 2046 * 127 / 1024 = 253.
        p[2] = uint8_t((x + y) * 127 / size + (noise >> 4 & 7));
        p[3] = uint8_t(255 - (noise >> 7 & 1));
      }
  }
  return pixels;
}

const Bytes& Png(int32_t size)
{
  static std::map<int32_t, Bytes> cache;
  Bytes& png = cache[size];
  if (png.empty())
  {
    const Bytes& pixels = Pixels(size);
    // The engine's own encoder writes the file that all three PNG decoders read.
    ConvertImageToPNGBuffer(ImageReference(size, size, size * 4, kTexFormatRGBA32, const_cast<uint8_t*>(pixels.data())),
                            png);
  }
  return png;
}

const Bytes& Jpeg()
{
  static const Bytes jpeg = [] {
    const Bytes& rgba = Pixels(4096);
    Bytes rgb;
    rgb.reserve(rgba.size() / 4 * 3);
    // Drops every fourth byte, since the JPEG is encoded from three channels.
    for (size_t i = 0; i < rgba.size(); i += 4)
      rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
    return jpegtest::Encode(rgb, 4096, 4096, 3, false, 90);
  }();
  return jpeg;
}

// The 64-bit size keeps the product from overflowing: a 4096 picture is 16,777,216 pixels, so 128
// iterations already reach 2^31.
void SetPixels(benchmark::State& state, int64_t size)
{
  state.SetItemsProcessed(int64_t(state.iterations()) * size * size);
}

void BM_PngDecode_Engine(benchmark::State& state)
{
  const int32_t size = int32_t(state.range(0));
  const Bytes& png = Png(size);
  Texture2D& texture = Target();
  for (auto _ : state)
  {
    uint8_t* rgba = nullptr;
    if (!LoadPNGIntoTexture(texture, png.data(), png.size(), false, &rgba))
      state.SkipWithError("decode failed");
    // The decoded pixels are handed to the caller, so releasing them is part of each timed
    // iteration.
    FreeDecodedImage(rgba);
  }
  SetPixels(state, size);
}

void BM_PngDecode_Spng(benchmark::State& state)
{
  const int32_t size = int32_t(state.range(0));
  const Bytes& png = Png(size);
  // Allocated once outside the loop, so this decoder's time holds no allocation of the output
  // buffer.
  Bytes out(size_t(size) * size * 4);
  for (auto _ : state)
  {
    // An spng context serves a single image, so making and freeing one belongs to the timed work.
    spng_ctx* context = spng_ctx_new(0);
    spng_set_png_buffer(context, png.data(), png.size());
    if (spng_decode_image(context, out.data(), out.size(), SPNG_FMT_RGBA8, 0) != 0)
      state.SkipWithError("decode failed");
    spng_ctx_free(context);
    benchmark::DoNotOptimize(out.data());
  }
  SetPixels(state, size);
}

void BM_PngDecode_Stb(benchmark::State& state)
{
  const int32_t size = int32_t(state.range(0));
  const Bytes& png = Png(size);
  for (auto _ : state)
  {
    int width = 0, height = 0, channels = 0;
    // The final 4 forces RGBA output whatever the file holds; channels receives the file's own
    // count.
    stbi_uc* out = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
    if (out == nullptr)
      state.SkipWithError("decode failed");
    stbi_image_free(out);
  }
  SetPixels(state, size);
}

void BM_PngEncode_Engine(benchmark::State& state)
{
  const int32_t size = int32_t(state.range(0));
  const Bytes& pixels = Pixels(size);
  const ImageReference image(size, size, size * 4, kTexFormatRGBA32, const_cast<uint8_t*>(pixels.data()));
  size_t bytes = 0;
  for (auto _ : state)
  {
    // Starts empty in each iteration, so growing the output is timed too.
    Bytes png;
    ConvertImageToPNGBuffer(image, png);
    bytes = png.size();
  }
  SetPixels(state, size);
  state.counters["bytes"] = double(bytes);
}

void BM_PngEncode_Spng(benchmark::State& state)
{
  const int32_t size = int32_t(state.range(0));
  const Bytes& pixels = Pixels(size);
  size_t bytes = 0;
  for (auto _ : state)
  {
    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(context, SPNG_IMG_COMPRESSION_LEVEL, 1);
    spng_ihdr header{};
    header.width = uint32_t(size);
    header.height = uint32_t(size);
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
    spng_set_ihdr(context, &header);
    // SPNG_FMT_PNG says the pixels are already laid out as the header describes, and the finalize
    // flag writes the closing chunk that completes the file.
    if (spng_encode_image(context, pixels.data(), pixels.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE) != 0)
      state.SkipWithError("encode failed");
    int error = 0;
    // Taking the buffer passes its ownership to the caller, so it is freed here and not by
    // spng_ctx_free.
    void* png = spng_get_png_buffer(context, &bytes, &error);
    std::free(png);
    spng_ctx_free(context);
  }
  SetPixels(state, size);
  state.counters["bytes"] = double(bytes);
}

void AppendStb(void* context, void* data, int size)
{
  // Appending keeps the file whole however many pieces the writer delivers.
  Bytes& out = *static_cast<Bytes*>(context);
  out.insert(out.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

void BM_PngEncode_Stb(benchmark::State& state)
{
  const int32_t size = int32_t(state.range(0));
  const Bytes& pixels = Pixels(size);
  // This is a global of stb_image_write, so it stays at 1 after the benchmark returns.
  stbi_write_png_compression_level = 1;
  size_t bytes = 0;
  for (auto _ : state)
  {
    Bytes png;
    stbi_write_png_to_func(&AppendStb, &png, size, size, 4, pixels.data(), size * 4);
    bytes = png.size();
  }
  SetPixels(state, size);
  state.counters["bytes"] = double(bytes);
}

void BM_JpegDecode_Engine(benchmark::State& state)
{
  const Bytes& jpeg = Jpeg();
  Texture2D& texture = Target();
  for (auto _ : state)
  {
    uint8_t* rgba = nullptr;
    if (!LoadJPEGIntoTexture(texture, jpeg.data(), jpeg.size(), false, &rgba))
      state.SkipWithError("decode failed");
    FreeDecodedImage(rgba);
  }
  SetPixels(state, 4096);
}

void BM_JpegDecode_Libjpeg(benchmark::State& state)
{
  const Bytes& jpeg = Jpeg();
  Bytes rgba;
  for (auto _ : state)
  {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager must be in place before the decompressor is created, since creation can
    // already report through it. The standard one exits the process on a fatal error, which is why
    // no result is checked below.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Must come after the header is read, which sets the default colour space, and before
    // decompression starts, which fixes the output format.
    cinfo.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    const size_t rowBytes = size_t(cinfo.output_width) * 4;
    // The output dimensions are final only once decompression has started. The buffer outlives the
    // loop, so only the first iteration allocates.
    rgba.resize(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height)
    {
      // Reading a row advances output_scanline, which moves the next row 4096 * 4 = 16,384 bytes
      // further on and ends the loop.
      JSAMPROW row = rgba.data() + rowBytes * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(rgba.data());
  }
  SetPixels(state, 4096);
}

void BM_JpegDecode_Stb(benchmark::State& state)
{
  const Bytes& jpeg = Jpeg();
  for (auto _ : state)
  {
    int width = 0, height = 0, channels = 0;
    // The final 3 asks for RGB, so three bytes per pixel are written here against four in the
    // libjpeg run.
    stbi_uc* out = stbi_load_from_memory(jpeg.data(), int(jpeg.size()), &width, &height, &channels, 3);
    if (out == nullptr)
      state.SkipWithError("decode failed");
    stbi_image_free(out);
  }
  SetPixels(state, 4096);
}
}

// The argument is the side length in pixels, which the benchmark reads back through
// state.range(0).
BENCHMARK(BM_PngDecode_Engine)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Spng)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngDecode_Stb)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Engine)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Spng)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PngEncode_Stb)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Libjpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegDecode_Stb)->Unit(benchmark::kMillisecond);

// Loads arbitrary bytes as an image file into a texture, as scripts'
// LoadImage and downloaded images do: the JPEG decoder, the PNG decoder and
// the question mark when neither takes them, uncompressed and compressed to
// DXT (the first input byte chooses, and whether the texture has mip maps).
// A read or write past any buffer is a sanitizer report.
//
// Seeds: PNGs of every colour type (palette with transparency, 16-bit,
// interlaced, gamma) and grey, RGB and progressive JPEGs; the input picks one
// and edits its bytes, or stands as it is (SeededFuzzInput), among them a
// tiny progressive JPEG that claims 16000 x 16000. Inputs whose header claims
// more than a million pixels within the texture size limit are skipped, to
// keep each run short; claims past the limit run, the decoders refuse them.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/Graphics/ImageDecoding.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureClasses.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/JpegTestCodec.h"
#include "Tests/Support/PngTestCodec.h"
#include "Tests/Support/RecordingGfxDevice.h"

namespace
{
constexpr uint64_t kMaxPixels = uint64_t(1) << 20;

void StartOnce()
{
  static RecordingGfxDevice* device = [] {
    ProvideTextureClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    auto* recording = new RecordingGfxDevice();
    SetGfxDevice(recording);
    GetGraphicsCaps().hasS3TCCompression = true;
    return recording;
  }();
  (void)device;
}

const std::vector<std::vector<uint8_t>>& Seeds()
{
  static const std::vector<std::vector<uint8_t>> seeds = [] {
    std::vector<std::vector<uint8_t>> out;
    auto rows = [](int width, int height, int bytesPerPixel) {
      std::vector<std::vector<uint8_t>> r(size_t(height), std::vector<uint8_t>(size_t(width * bytesPerPixel)));
      for (size_t y = 0; y < r.size(); ++y)
        for (size_t x = 0; x < r[y].size(); ++x)
          r[y][x] = uint8_t(x * 29 + y * 7);
      return r;
    };
    pngtest::Layout rgb;
    rgb.width = 5;
    rgb.height = 3;
    out.push_back(pngtest::Encode(rgb, rows(5, 3, 3)));
    pngtest::Layout rgba = rgb;
    rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.interlaced = true;
    out.push_back(pngtest::Encode(rgba, rows(5, 3, 4)));
    pngtest::Layout palette = rgb;
    palette.colorType = PNG_COLOR_TYPE_PALETTE;
    palette.bitDepth = 4;
    palette.palette = {{1, 2, 3}, {40, 50, 60}, {200, 100, 0}};
    palette.transparency = {0, 128};
    out.push_back(pngtest::Encode(palette, {{0x01, 0x20, 0x10}, {0x22, 0x11, 0x00}, {0x10, 0x02, 0x20}}));
    pngtest::Layout greyAlpha = rgb;
    greyAlpha.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
    greyAlpha.bitDepth = 16;
    greyAlpha.gamma = 0.45455;
    out.push_back(pngtest::Encode(greyAlpha, rows(5, 3, 4)));
    for (const jpegtest::Fixture& fixture : jpegtest::Fixtures())
      out.push_back(fixture.bytes);
    // A few hundred bytes of progressive JPEG that claim 16000 x 16000.
    out.push_back(jpegtest::WithClaimedSize(jpegtest::Fixtures()[2].bytes, 16000, 16000));
    return out;
  }();
  return seeds;
}

// False when the header claims an image the decoders would accept but that
// is too large to decode quickly; a claim past the texture size limit runs,
// since its refusal before any buffer is what is tried.
bool SmallEnough(const std::vector<uint8_t>& bytes)
{
  const auto acceptedButLarge = [](uint64_t width, uint64_t height) {
    return width * height > kMaxPixels && width <= uint64_t(Texture2D::kMaxTextureSize) &&
           height <= uint64_t(Texture2D::kMaxTextureSize);
  };
  if (bytes.size() >= 24 && bytes[0] == 0x89 && bytes[1] == 'P')
  {
    const uint64_t width = uint64_t(bytes[16]) << 24 | uint64_t(bytes[17]) << 16 | uint64_t(bytes[18]) << 8 | bytes[19];
    const uint64_t height = uint64_t(bytes[20]) << 24 | uint64_t(bytes[21]) << 16 | uint64_t(bytes[22]) << 8 | bytes[23];
    return !acceptedButLarge(width, height);
  }
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8)
  {
    // An image over the bound stops after its header: its decoded size stays 0.
    const jpegtest::DecodeResult header = jpegtest::Decode(bytes.data(), bytes.size(), kMaxPixels);
    return !acceptedButLarge(header.headerWidth, header.headerHeight);
  }
  return true;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  StartOnce();
  if (size < 2)
    return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes = SeededFuzzInput(Seeds(), data + 1, size - 1);
  if (!SmallEnough(bytes))
    return 0;
  Texture2D* texture =
    static_cast<Texture2D*>(CreateObjectOfClass(Texture2D::kClassID, 0, kMemTexture, kCreateObjectDefault));
  texture->InitTexture(4, 4, kTexFormatARGB32, (mode & 4) != 0 ? Texture2D::kMipmapMask : 0, 1);
  LoadImage(*texture, bytes.data(), bytes.size(), mode % 3, (mode & 8) != 0);
  DeleteObject(texture);
  return 0;
}

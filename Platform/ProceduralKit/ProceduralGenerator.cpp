/*
 * Turns one package output into a finished mip chain, and decodes answered images into the RGBA
 * form that image nodes sample. GenerateOutput allocates the chain, has GenerateLevel0 evaluate
 * the node list at every pixel, then writes each level and shrinks it into the next. Parameters
 * are resolved once per output, before the pixel loop, so per-pixel work is plain arithmetic.
 * Nodes run in array order and the last one gives the pixel, so a shuffle node has to come after
 * the nodes it reads.
 */
#include "Platform/ProceduralKit/ProceduralGenerator.h"

#include "Runtime/Graphics/DXTCompression.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ProceduralKit
{
namespace
{

struct Color
{
  float c[4];
};

// A parameter's value in both forms a generator may use.
struct Resolved
{
  float f[4];
  int32_t i[4];
};

// Casting NaN or an out-of-range float to int32_t is undefined in C++, so those cases are settled
// before the cast: NaN gives 0 and the ends saturate. 2147483520 is the largest float below 2^31.
// In between, the cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2.
int32_t TruncateToInt(float f)
{
  if (!(f == f))
    return 0;
  if (f >= 2147483520.0f)
    return INT32_MAX;
  if (f <= -2147483648.0f)
    return INT32_MIN;
  return static_cast<int32_t>(f);
}

// Fills both forms whatever the source is, so a node can take p.f or p.i without knowing the
// input's type. `readSlot` indexes `reads` unchecked here, so it must be below the output's read
// count.
Resolved Resolve(const Parameter& parameter, const ReadValue* reads)
{
  Resolved r;
  if (parameter.kind == kParameterLiteral)
  {
    for (int k = 0; k < 4; ++k)
    {
      r.f[k] = parameter.literal[k];
      r.i[k] = TruncateToInt(r.f[k]);
    }
    return r;
  }
  const ReadValue& read = reads[parameter.readSlot];
  for (int k = 0; k < 4; ++k)
  {
    if (IsIntInputType(read.type))
    {
      // The slot holds raw 32-bit words, so the bits are copied as they are and only the other
      // form is converted. Ints beyond 2^24 can lose low digits in the float form.
      std::memcpy(&r.i[k], &read.value[k], 4);
      r.f[k] = static_cast<float>(r.i[k]);
    }
    else
    {
      std::memcpy(&r.f[k], &read.value[k], 4);
      r.i[k] = TruncateToInt(r.f[k]);
    }
  }
  return r;
}

// The lower bound of 1 matters to ValueNoise, which takes a remainder by the cell count and
// indexes up to cells - 1.
int32_t ClampCells(int32_t cells)
{
  return std::clamp(cells, 1, kMaxCells);
}

// Unsigned arithmetic makes the overflow wrap in a defined way, negative seeds included. The
// result depends on nothing but the three arguments, so equal seeds give equal noise on every run.
uint32_t HashLattice(int32_t seed, int32_t x, int32_t y)
{
  uint32_t h = static_cast<uint32_t>(seed) * 0x9E3779B1u ^ static_cast<uint32_t>(x) * 0x85EBCA77u ^
               static_cast<uint32_t>(y) * 0xC2B2AE3Du;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

float LatticeValue(int32_t seed, int32_t x, int32_t y)
{
  // The top 24 bits fit a float exactly, and dividing by 2^24 - 1 spreads them over 0 to 1 with
  // both ends reachable.
  return static_cast<float>(HashLattice(seed, x, y) >> 8) * (1.0f / 16777215.0f);
}

// Smooth value noise that tiles over `cells` lattice cells.
float ValueNoise(int32_t seed, int32_t cells, float u, float v)
{
  // Truncation stands in for floor, so u and v must not be negative. The min keeps the index on
  // the last cell should rounding lift u or v to `cells`.
  const int32_t x0 = std::min(static_cast<int32_t>(u), cells - 1), y0 = std::min(static_cast<int32_t>(v), cells - 1);
  // Wrapping the far corner is what makes the noise tile: with 4 cells, cell 3 blends towards
  // column 0. With 1 cell all four corners coincide and the result is flat.
  const int32_t x1 = (x0 + 1) % cells, y1 = (y0 + 1) % cells;
  float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
  // Smoothstep weights have zero slope at 0 and 1, so no creases show at cell borders; 0.25
  // becomes 0.15625.
  fx = fx * fx * (3.0f - 2.0f * fx);
  fy = fy * fy * (3.0f - 2.0f * fy);
  const float top = LatticeValue(seed, x0, y0) + (LatticeValue(seed, x1, y0) - LatticeValue(seed, x0, y0)) * fx;
  const float bottom = LatticeValue(seed, x0, y1) + (LatticeValue(seed, x1, y1) - LatticeValue(seed, x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

uint8_t ToByte(float v)
{
  // Written as a negated comparison so that NaN also lands on 0. Inside the range the value is
  // rounded, so 0.5 gives 128.
  if (!(v > 0.0f))
    return 0;
  if (v >= 1.0f)
    return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

// One node with its parameters resolved for the run.
struct PreparedNode
{
  const Node* node;
  Resolved parameters[3];
  const DecodedImage* image;
};

// `done` holds this pixel's results of the earlier nodes. `out` starts at zero, so an image node
// without a usable image yields transparent black.
Color EvaluateNode(const PreparedNode& prepared, const Color* done, int32_t x, int32_t y, int32_t width,
                   int32_t height)
{
  const Node& node = *prepared.node;
  const Resolved* p = prepared.parameters;
  Color out = {};
  switch (node.op)
  {
  case kNodeSolid: std::memcpy(out.c, p[0].f, sizeof(out.c)); break;
  case kNodeGradient:
  {
    // Sampling at pixel centres keeps t short of both ends: a width of 4 gives 0.125, 0.375, 0.625
    // and 0.875.
    const float t = node.selector == 0 ? (static_cast<float>(x) + 0.5f) / static_cast<float>(width)
                                       : (static_cast<float>(y) + 0.5f) / static_cast<float>(height);
    for (int k = 0; k < 4; ++k)
      out.c[k] = p[0].f[k] + (p[1].f[k] - p[0].f[k]) * t;
    break;
  }
  case kNodeChecker:
  {
    const int64_t cells = ClampCells(p[2].i[0]);
    // The product is taken in 64 bits so it cannot overflow. With 8 cells over 256 pixels, x = 40
    // falls in cell 1; an even cell sum picks the first colour, an odd one the second.
    const int64_t cx = int64_t(x) * cells / width, cy = int64_t(y) * cells / height;
    std::memcpy(out.c, ((cx + cy) & 1) ? p[1].f : p[0].f, sizeof(out.c));
    break;
  }
  case kNodeNoise:
  {
    const int32_t cells = ClampCells(p[1].i[0]);
    const float u = (static_cast<float>(x) + 0.5f) * static_cast<float>(cells) / static_cast<float>(width);
    const float v = (static_cast<float>(y) + 0.5f) * static_cast<float>(cells) / static_cast<float>(height);
    const float n = ValueNoise(p[0].i[0], cells, u, v);
    out = {{n, n, n, 1.0f}};
    break;
  }
  case kNodeImage:
  {
    const DecodedImage* image = prepared.image;
    if (image && image->width > 0 && image->height > 0)
    {
      // Nearest-texel lookup. Since x is below width, sx stays below the image's width: a 64-wide
      // image read at x = 255 of 256 gives column 63.
      const int64_t sx = int64_t(x) * image->width / width, sy = int64_t(y) * image->height / height;
      const uint8_t* texel = &image->rgba[(static_cast<size_t>(sy) * image->width + sx) * 4];
      for (int k = 0; k < 4; ++k)
        out.c[k] = static_cast<float>(texel[k]) * (1.0f / 255.0f);
    }
    break;
  }
  case kNodeShuffle:
    for (int k = 0; k < 4; ++k)
    {
      const ChannelSource& source = node.sources[k];
      const float v = done[source.node].c[source.channel];
      // Low 1 with high 0 inverts a channel. Values are not clamped between nodes, only when
      // ToByte stores the pixel.
      out.c[k] = node.mapRanges ? source.low + (source.high - source.low) * v : v;
    }
    break;
  }
  return out;
}

void GenerateLevel0(const PackageOutput& output, const ReadValue* reads, int32_t width, int32_t height,
                    uint8_t* rgba)
{
  std::vector<PreparedNode> prepared(output.nodes.size());
  for (size_t n = 0; n < output.nodes.size(); ++n)
  {
    const Node& node = output.nodes[n];
    prepared[n].node = &node;
    for (int p = 0; p < GetNodeParameterCount(node.op); ++p)
      prepared[n].parameters[p] = Resolve(node.parameters[p], reads);
    // For an image node `selector` is a read slot, while for a gradient it is the direction, so it
    // may index `reads` only here.
    prepared[n].image = node.op == kNodeImage ? reads[node.selector].image : nullptr;
  }
  // One buffer serves all pixels: each node overwrites its entry before a later node reads it. The
  // output needs at least one node, because back() supplies the pixel.
  std::vector<Color> colors(output.nodes.size());
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
    {
      for (size_t n = 0; n < prepared.size(); ++n)
        colors[n] = EvaluateNode(prepared[n], colors.data(), x, y, width, height);
      uint8_t* pixel = rgba + (static_cast<size_t>(y) * width + x) * 4;
      for (int k = 0; k < 4; ++k)
        pixel[k] = ToByte(colors.back().c[k]);
    }
}

// Box-filters one level into the next, halving each side down to 1.
void Downsample(const uint8_t* source, int32_t width, int32_t height, uint8_t* destination)
{
  const int32_t w = std::max(width / 2, 1), h = std::max(height / 2, 1);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
    {
      // Clamping handles a side of 1, where both samples are the same texel. An odd side drops its
      // last column or row: a width of 5 gives 2, built from columns 0 to 3.
      const int32_t x0 = std::min(2 * x, width - 1), x1 = std::min(2 * x + 1, width - 1);
      const int32_t y0 = std::min(2 * y, height - 1), y1 = std::min(2 * y + 1, height - 1);
      for (int k = 0; k < 4; ++k)
      {
        const uint32_t sum = source[(size_t(y0) * width + x0) * 4 + k] + source[(size_t(y0) * width + x1) * 4 + k] +
                             source[(size_t(y1) * width + x0) * 4 + k] + source[(size_t(y1) * width + x1) * 4 + k];
        destination[(size_t(y) * w + x) * 4 + k] = static_cast<uint8_t>((sum + 2) / 4);
      }
    }
}

size_t GetLevelBytes(int32_t width, int32_t height, uint8_t formatCode)
{
  // DXT5 stores 16 bytes per 4 × 4 block and partial blocks count as whole, so a 5 × 5 level takes
  // 64 bytes and a 1 × 1 level 16.
  if (formatCode == kSubstancePixelDXT5)
    return static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * 16;
  return static_cast<size_t>(width) * height * 4;
}

void DecodeRows(const uint8_t* source, size_t pixelCount, int32_t bytesPerPixel, bool sixteenBit,
                uint8_t* destination)
{
  const int32_t channels = sixteenBit ? bytesPerPixel / 2 : bytesPerPixel;
  for (size_t p = 0; p < pixelCount; ++p)
  {
    const uint8_t* in = source + static_cast<size_t>(p) * bytesPerPixel;
    uint8_t* out = destination + static_cast<size_t>(p) * 4;
    // Opaque by default, which is what three-channel sources keep. One-channel sources are alpha
    // alone and get white colour.
    out[3] = 255;
    if (channels == 1)
    {
      out[0] = out[1] = out[2] = 255;
      out[3] = in[0];
      continue;
    }
    // 16-bit channels are little-endian: the high byte is the second.
    for (int32_t k = 0; k < channels; ++k)
      out[k] = sixteenBit ? in[2 * k + 1] : in[k];
  }
}

} // namespace

// The image is reset first and its size set last, so every early return leaves a width of 0, which
// EvaluateNode takes as no image. The descriptor carries no byte count, so the buffer must hold
// all of level 0 in the stated format.
void DecodeImageInput(const SubstanceTextureData& answer, DecodedImage& image)
{
  image = DecodedImage();
  const int32_t width = answer.level0Width, height = answer.level0Height;
  if (answer.buffer == nullptr || width == 0 || height == 0 || width > kMaxImageInputSide ||
      height > kMaxImageInputSide)
    return;
  const uint8_t* source = static_cast<const uint8_t*>(answer.buffer);
  const size_t pixelCount = static_cast<size_t>(width) * height;
  switch (answer.pixelFormat)
  {
  case kSubstancePixelRGBA:
  case kSubstancePixelRGB:
  case kSubstancePixelAlpha:
  case kSubstancePixelRGBA16:
  case kSubstancePixelRGB16:
  {
    static constexpr int32_t kBytes[25] = {4, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0, 6};
    image.rgba.resize(pixelCount * 4);
    // The comparison picks out the two 16-bit formats; DXT5's code is also above RGBA16 but cannot
    // reach this case.
    DecodeRows(source, pixelCount, kBytes[answer.pixelFormat], answer.pixelFormat >= kSubstancePixelRGBA16,
               image.rgba.data());
    break;
  }
  case kSubstancePixelDXT1:
  case kSubstancePixelDXT3:
  case kSubstancePixelDXT5:
  {
    // Engine texture formats 10, 11 and 12.
    const int32_t format = answer.pixelFormat == kSubstancePixelDXT1   ? 10
                           : answer.pixelFormat == kSubstancePixelDXT3 ? 11
                                                                           : 12;
    // Blocks decode as whole 4 × 4 tiles, so a 6 × 5 image is unpacked into 8 × 8 and the padding
    // is dropped row by row below.
    const int32_t paddedWidth = (width + 3) / 4 * 4, paddedHeight = (height + 3) / 4 * 4;
    std::vector<uint8_t> padded(static_cast<size_t>(paddedWidth) * paddedHeight * 4);
    DecompressDXTImage(format, width, height, source, paddedWidth, padded.data());
    image.rgba.resize(pixelCount * 4);
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(&image.rgba[static_cast<size_t>(y) * width * 4], &padded[static_cast<size_t>(y) * paddedWidth * 4],
                  static_cast<size_t>(width) * 4);
    break;
  }
  default: return;
  }
  image.width = width;
  image.height = height;
}

// The longer side decides the count: 256 × 64 has 9 levels, and 5 × 5 has 3 (5, 2, 1).
int32_t GetMipCount(int32_t width, int32_t height)
{
  int32_t count = 1;
  for (int32_t side = std::max(width, height); side > 1; side /= 2)
    ++count;
  return count;
}

// Shifting by the level matches the repeated halving in GenerateOutput. The two must agree, or the
// writes there would not fit the buffer sized here. A 4 × 4 RGBA chain takes 64 + 16 + 4 = 84
// bytes.
size_t GetMipChainBytes(int32_t width, int32_t height, uint8_t formatCode)
{
  size_t bytes = 0;
  for (int32_t level = 0; level < GetMipCount(width, height); ++level)
    bytes += GetLevelBytes(std::max(width >> level, 1), std::max(height >> level, 1), formatCode);
  return bytes;
}

// Width and height must be positive and fit the 16-bit fields of `data`, which is filled only on
// success.
bool GenerateOutput(const PackageOutput& output, const ReadValue* reads, int32_t width, int32_t height,
                    SubstanceTextureData& data)
{
  const int32_t mipCount = GetMipCount(width, height);
  uint8_t* buffer = static_cast<uint8_t*>(std::malloc(GetMipChainBytes(width, height, output.formatCode)));
  if (buffer == nullptr)
    return false;
  // Levels are built in RGBA; DXT5 compresses each one after.
  std::vector<uint8_t> level(static_cast<size_t>(width) * height * 4), next;
  GenerateLevel0(output, reads, width, height, level.data());
  uint8_t* write = buffer;
  int32_t w = width, h = height;
  for (int32_t m = 0; m < mipCount; ++m)
  {
    // Each level is compressed from `level`, which itself stays uncompressed, so compression loss
    // does not build up down the chain.
    if (output.formatCode == kSubstancePixelDXT5)
      CompressImageDXT(w, h, level.data(), write, true, false);
    else
      std::memcpy(write, level.data(), static_cast<size_t>(w) * h * 4);
    write += GetLevelBytes(w, h, output.formatCode);
    if (m + 1 == mipCount)
      break;
    next.resize(static_cast<size_t>(std::max(w / 2, 1)) * std::max(h / 2, 1) * 4);
    Downsample(level.data(), w, h, next.data());
    // Swapping reuses both buffers. The sizes are halved only afterwards, because Downsample needs
    // the size of the level it reads.
    level.swap(next);
    w = std::max(w / 2, 1);
    h = std::max(h / 2, 1);
  }
  data.buffer = buffer;
  data.level0Width = static_cast<uint16_t>(width);
  data.level0Height = static_cast<uint16_t>(height);
  data.pixelFormat = output.formatCode;
  data.spare = 0;
  data.mipmapCount = static_cast<uint8_t>(mipCount);
  return true;
}

} // namespace ProceduralKit

#include "External/ProphecySDK/src/prcore/Blitter.h"

#include "External/ProphecySDK/src/prcore/PixelAccess.h"

#include <array>
#include <mutex>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#define PRCORE_BYTE_SHUFFLE 1
#endif

namespace prcore
{
namespace
{

// Pixel i of a row: the i-th source pixel, or source pixel u >> 16 when scaling.
template <int Bytes, bool Scaled>
struct SourceStep
{
  const uint8_t* row;
  uint32_t u;
  uint32_t du;

  const uint8_t* Next(int i)
  {
    if constexpr (Scaled)
    {
      const uint8_t* p = row + size_t(u >> 16) * Bytes;
      u += du;
      return p;
    }
    else
      return row + size_t(i) * Bytes;
  }
};

template <int Bytes>
void NearestCopyRow(const Blitter&, const BlitRow& row)
{
  SourceStep<Bytes, true> src{row.src0, row.u, row.du};
  uint8_t* const dest = row.dest;
  for (int i = 0, count = row.count; i < count; ++i)
    std::memcpy(dest + size_t(i) * Bytes, src.Next(i), Bytes);
}

template <int SourceBytes, int DestBytes, bool Scaled>
void GenericRow(const Blitter& b, const BlitRow& row)
{
  // Local copies: the destination stores could otherwise alias the Blitter
  // and the row record, and the loop would reload them for every pixel.
  const ChannelShift r = b.red, g = b.green, bl = b.blue, a = b.alpha;
  const uint32_t fill = b.alphaFill;
  SourceStep<SourceBytes, Scaled> src{row.src0, row.u, row.du};
  uint8_t* const dest = row.dest;
  for (int i = 0, count = row.count; i < count; ++i)
  {
    const uint32_t p = ReadPixel<SourceBytes>(src.Next(i));
    WritePixel<DestBytes>(dest + size_t(i) * DestBytes, r.Apply(p) | g.Apply(p) | bl.Apply(p) | a.Apply(p) | fill);
  }
}

template <int SourceBytes, int DestBytes, bool Scaled>
void LuminanceRow(const Blitter& b, const BlitRow& row)
{
  const ChannelShift r = b.red, g = b.green, bl = b.blue, a = b.alpha, lum = b.intensity;
  const uint32_t fill = b.alphaFill;
  const LuminanceTable& table = GetLuminanceTable();
  SourceStep<SourceBytes, Scaled> src{row.src0, row.u, row.du};
  uint8_t* const dest = row.dest;
  for (int i = 0, count = row.count; i < count; ++i)
  {
    const uint32_t p = ReadPixel<SourceBytes>(src.Next(i));
    const uint32_t l = uint32_t(table.weights[r.Apply(p)][kChannelRed]) + table.weights[g.Apply(p)][kChannelGreen] +
                       table.weights[bl.Apply(p)][kChannelBlue];
    WritePixel<DestBytes>(dest + size_t(i) * DestBytes, lum.Apply(l) | a.Apply(p) | fill);
  }
}

#if PRCORE_BYTE_SHUFFLE
// Conversions whose channels move whole bytes (the engine's RGB24, RGBA32,
// ARGB32 and BGRA32 layouts among each other) are byte permutations: with
// SSSE3 four 32-bit destination pixels come from one shuffle. Same results
// as the generic converter, which finishes each row's tail.

// Every channel moves whole bytes into destination bytes no other channel uses.
bool MovesWholeBytes(const Blitter& b)
{
  uint32_t used = 0;
  for (const ChannelShift* c : {&b.red, &b.green, &b.blue, &b.alpha})
  {
    if (c->mask == 0)
      continue;
    if (c->left % 8 != 0 || c->right % 8 != 0 || (used & c->mask) != 0)
      return false;
    for (int k = 0; k < 4; ++k)
    {
      const uint32_t byte = (c->mask >> (8 * k)) & 0xff;
      if (byte != 0 && byte != 0xff)
        return false;
    }
    used |= c->mask;
  }
  return true;
}

template <int SourceBytes>
__attribute__((target("ssse3"))) void ByteShuffleRow(const Blitter& b, const BlitRow& job)
{
  // Shuffle control: destination byte 4j + k takes source byte SourceBytes × j
  // plus the channel's offset, or zero (0x80) where no channel lands.
  alignas(16) uint8_t control[16];
  for (uint8_t& c : control)
    c = 0x80;
  for (const ChannelShift* c : {&b.red, &b.green, &b.blue, &b.alpha})
  {
    for (int k = 0; k < 4; ++k)
    {
      if (((c->mask >> (8 * k)) & 0xff) == 0)
        continue;
      const int from = (8 * k + c->right - c->left) / 8;
      for (int j = 0; j < 4; ++j)
        control[4 * j + k] = uint8_t(SourceBytes * j + from);
    }
  }
  const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(control));
  const __m128i fill = _mm_set1_epi32(int(b.alphaFill));
  const uint8_t* const src = job.src0;
  uint8_t* const dest = job.dest;
  const int count = job.count;
  // Sixteen bytes are loaded per four pixels: stop while they lie in the row.
  const size_t rowBytes = size_t(count > 0 ? count : 0) * SourceBytes;
  int i = 0;
  for (; i + 4 <= count && size_t(i) * SourceBytes + 16 <= rowBytes; i += 4)
  {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(i) * SourceBytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + size_t(i) * 4), _mm_or_si128(_mm_shuffle_epi8(in, shuffle), fill));
  }
  BlitRow tail = job;
  tail.src0 = src + size_t(i) * SourceBytes;
  tail.dest = dest + size_t(i) * 4;
  tail.count = count - i;
  GenericRow<SourceBytes, 4, false>(b, tail);
}
#endif

// Index = (source bytes - 1) * 4 + (dest bytes - 1), then × 2 + scaled.
template <int... I>
constexpr std::array<RowFunction, 32> MakeGenericTable(std::integer_sequence<int, I...>)
{
  return {{&GenericRow<I / 8 + 1, (I / 2) % 4 + 1, (I % 2) != 0>...}};
}
template <int... I>
constexpr std::array<RowFunction, 32> MakeLuminanceTable(std::integer_sequence<int, I...>)
{
  return {{&LuminanceRow<I / 8 + 1, (I / 2) % 4 + 1, (I % 2) != 0>...}};
}
constexpr std::array<RowFunction, 32> kGenericRows = MakeGenericTable(std::make_integer_sequence<int, 32>());
constexpr std::array<RowFunction, 32> kLuminanceRows = MakeLuminanceTable(std::make_integer_sequence<int, 32>());
constexpr RowFunction kNearestRows[4] = {&NearestCopyRow<1>, &NearestCopyRow<2>, &NearestCopyRow<3>, &NearestCopyRow<4>};

int PairIndex(int sourceBytes, int destBytes, bool scaled)
{
  return ((sourceBytes - 1) * 4 + (destBytes - 1)) * 2 + (scaled ? 1 : 0);
}

LuminanceTable BuildLuminanceTable()
{
  LuminanceTable table{};
  for (int i = 0; i < 256; ++i)
  {
    const float f = float(i);
    // Each product in single precision, truncated toward zero.
    table.weights[i][kChannelBlue] = uint8_t(f * 0.114f);
    table.weights[i][kChannelGreen] = uint8_t(f * 0.587f);
    table.weights[i][kChannelRed] = uint8_t(f * 0.299f);
    table.weights[i][3] = 0;
  }
  return table;
}

} // namespace

const LuminanceTable& GetLuminanceTable()
{
  static LuminanceTable table;
  static std::once_flag built;
  std::call_once(built, [] { table = BuildLuminanceTable(); });
  return table;
}

bool Blitter::Setup(const PixelFormat& destFormat, const PixelFormat& sourceFormat, int operationBits)
{
  *this = Blitter();
  const uint32_t destBits = destFormat.type & 0xfff8;
  const uint32_t sourceBits = sourceFormat.type & 0xfff8;
  // Row functions exist for 1-4 bytes per pixel only.
  if (destBits > 32 || sourceBits > 32 || destBits == 0 || sourceBits == 0)
    return false;
  operation = operationBits;
  dest = destFormat;
  source = sourceFormat;
  const int sourceBytes = int(sourceBits / 8);
  const int destBytes = int(destBits / 8);

  switch (operationBits)
  {
  case kBlitScale:
    // Same format: nearest pixels copied as they are, sized by the source.
    rowFunction = kNearestRows[sourceBytes - 1];
    return true;
  case kBlitScale | kBlitBilinear:
    if (!(destFormat == sourceFormat))
      return false;
    red = MakeBilinearWindow(sourceFormat.rmask);
    green = MakeBilinearWindow(sourceFormat.gmask);
    blue = MakeBilinearWindow(sourceFormat.bmask);
    alpha = MakeBilinearWindow(sourceFormat.amask);
    rowFunction = GetBilinearFunction(sourceFormat);
    return rowFunction != nullptr;
  case kBlitConvert:
  case kBlitConvert | kBlitScale:
    break;
  default:
    return false;
  }

  const bool scaled = (operationBits & kBlitScale) != 0;
  const int sourcePosition = FindNamedFormat(sourceFormat);
  const int destPosition = FindNamedFormat(destFormat);
  if (sourcePosition >= 0 && destPosition >= 0)
  {
    rowFunction = GetSpecialConverter(sourcePosition, destPosition, scaled);
    if (rowFunction != nullptr)
      return true;
  }

  // An intensity source feeds its intensity into red, green and blue alike.
  const bool sourceIntensity = sourceFormat.IsIntensity();
  const uint32_t sourceRed = sourceIntensity ? sourceFormat.bmask : sourceFormat.rmask;
  const uint32_t sourceGreen = sourceIntensity ? sourceFormat.bmask : sourceFormat.gmask;
  alpha = MakeChannelShift(sourceFormat.amask, destFormat.amask);
  // A source without alpha gives opaque destination alpha.
  alphaFill = sourceFormat.amask == 0 ? destFormat.amask : 0;
  if (destFormat.IsIntensity())
  {
    red = MakeChannelShift(sourceRed, 0xff);
    green = MakeChannelShift(sourceGreen, 0xff);
    blue = MakeChannelShift(sourceFormat.bmask, 0xff);
    intensity = MakeChannelShift(0xff, destFormat.bmask);
    rowFunction = kLuminanceRows[size_t(PairIndex(sourceBytes, destBytes, scaled))];
  }
  else
  {
    red = MakeChannelShift(sourceRed, destFormat.rmask);
    green = MakeChannelShift(sourceGreen, destFormat.gmask);
    blue = MakeChannelShift(sourceFormat.bmask, destFormat.bmask);
    rowFunction = kGenericRows[size_t(PairIndex(sourceBytes, destBytes, scaled))];
#if PRCORE_BYTE_SHUFFLE
    if (!scaled && destBytes == 4 && sourceBytes >= 3 && MovesWholeBytes(*this) && __builtin_cpu_supports("ssse3"))
      rowFunction = sourceBytes == 3 ? &ByteShuffleRow<3> : &ByteShuffleRow<4>;
#endif
  }
  return true;
}

} // namespace prcore

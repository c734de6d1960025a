// Bilinear row functions for scaling integer pixels within one format. Each
// destination pixel mixes the four source pixels around u (16.16) in the rows
// src0 and src1, with v as the fraction toward src1. The generic functions work
// on any format through 8-bit windows and 16-bit weights; the five named
// formats below have faster functions with fewer weight levels, which truncate
// after each of the two interpolation steps exactly as the per-channel formula
// does. Where the fraction is 0 the right-hand samples carry no weight, so the
// pixel itself stands in for them: the last column never reads past its row.

#include "External/ProphecySDK/src/prcore/Blitter.h"
#include "External/ProphecySDK/src/prcore/PixelAccess.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prcore
{
namespace
{

// The four samples of destination pixel at source position u.
template <int Bytes>
struct Samples
{
  uint32_t c00, c01, c10, c11;

  Samples(const BlitRow& row, uint32_t u)
  {
    const size_t x = size_t(u >> 16) * Bytes;
    const size_t x1 = x + ((u & 0xffff) != 0 ? Bytes : 0);
    c00 = ReadPixel<Bytes>(row.src0 + x);
    c01 = ReadPixel<Bytes>(row.src0 + x1);
    c10 = ReadPixel<Bytes>(row.src1 + x);
    c11 = ReadPixel<Bytes>(row.src1 + x1);
  }
};

struct WindowedChannel
{
  ChannelShift window;

  template <int Bytes>
  uint32_t Interpolate(const Samples<Bytes>& s, uint32_t fu, uint32_t v) const
  {
    const uint32_t e00 = ((s.c00 >> window.right) << window.left) & 0xff;
    const uint32_t e01 = ((s.c01 >> window.right) << window.left) & 0xff;
    const uint32_t e10 = ((s.c10 >> window.right) << window.left) & 0xff;
    const uint32_t e11 = ((s.c11 >> window.right) << window.left) & 0xff;
    const uint32_t top = (e00 * (65536 - fu) + e01 * fu) >> 16;
    const uint32_t bottom = (e10 * (65536 - fu) + e11 * fu) >> 16;
    const uint32_t r = (top * (65536 - v) + bottom * v) >> 16;
    return ((r >> window.left) << window.right) & window.mask;
  }
};

template <int Bytes, bool Intensity>
void GenericBilinearRow(const Blitter& b, const BlitRow& job)
{
  const BlitRow row = job; // a local copy: destination stores cannot alias it
  const WindowedChannel red{b.red}, green{b.green}, blue{b.blue}, alpha{b.alpha};
  const uint32_t v = row.v & 0xffff;
  uint32_t u = row.u;
  const uint32_t du = row.du;
  for (int i = 0, count = row.count; i < count; ++i, u += du)
  {
    const Samples<Bytes> s(row, u);
    const uint32_t fu = u & 0xffff;
    uint32_t out = blue.Interpolate(s, fu, v) | alpha.Interpolate(s, fu, v);
    if constexpr (!Intensity)
      out |= red.Interpolate(s, fu, v) | green.Interpolate(s, fu, v);
    WritePixel<Bytes>(row.dest + size_t(i) * Bytes, out);
  }
}

// (a × (n − w) + b × w) / n on every lane of spread channels at once; each
// lane has room for its channel times n, so no lane carries into the next.
template <int Shift>
inline uint32_t Lerp(uint32_t a, uint32_t b, uint32_t w, uint32_t lanes)
{
  return ((a * ((1u << Shift) - w) + b * w) >> Shift) & lanes;
}

// Two channels per multiply: bytes 0 and 2, then bytes 1 and 3.
template <int Bytes>
void Bilinear8888Row(const Blitter&, const BlitRow& job)
{
  const BlitRow row = job; // a local copy: destination stores cannot alias it
  constexpr uint32_t kLanes = 0x00ff00ffu;
  const uint32_t g = (row.v & 0xffff) >> 8;
  uint32_t u = row.u;
  const uint32_t du = row.du;
  for (int i = 0, count = row.count; i < count; ++i, u += du)
  {
    const Samples<Bytes> s(row, u);
    const uint32_t h = (u >> 8) & 0xff;
    const uint32_t evenTop = Lerp<8>(s.c00 & kLanes, s.c01 & kLanes, h, kLanes);
    const uint32_t evenBottom = Lerp<8>(s.c10 & kLanes, s.c11 & kLanes, h, kLanes);
    const uint32_t oddTop = Lerp<8>((s.c00 >> 8) & kLanes, (s.c01 >> 8) & kLanes, h, kLanes);
    const uint32_t oddBottom = Lerp<8>((s.c10 >> 8) & kLanes, (s.c11 >> 8) & kLanes, h, kLanes);
    const uint32_t out = Lerp<8>(evenTop, evenBottom, g, kLanes) | Lerp<8>(oddTop, oddBottom, g, kLanes) << 8;
    WritePixel<Bytes>(row.dest + size_t(i) * Bytes, out);
  }
}

#if defined(__SSE2__)
// ARGB8888 with the channels in 16-bit lanes, two destination pixels per step:
// one multiply weighs both columns of one row of one pixel, and one more weighs
// the two rows of both pixels. Every lane holds at most 255 × 256, so products
// and sums are exact.

// Both columns of one row in the low 8 bytes. At a fraction of 0 the right
// column has no weight and may lie past the row, so only the pixel is read.
inline __m128i LoadColumns(const uint8_t* row, size_t x, uint32_t u)
{
  if ((u & 0xffff) != 0)
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + x));
  return _mm_cvtsi32_si128(int(ReadPixel<4>(row + x)));
}

// (256 − h, h) for the first pixel in the low 32 bits, for the second above.
inline uint64_t ColumnWeightPair(uint32_t u)
{
  const uint32_t h = (u >> 8) & 0xff;
  return (256 - h) | h << 16;
}

void Bilinear8888RowSse2(const Blitter&, const BlitRow& job)
{
  const BlitRow row = job; // a local copy: destination stores cannot alias it
  const __m128i zero = _mm_setzero_si128();
  const int g = int((row.v & 0xffff) >> 8);
  const __m128i upperWeight = _mm_set1_epi16(int16_t(256 - g));
  const __m128i lowerWeight = _mm_set1_epi16(int16_t(g));
  uint32_t u = row.u;
  const uint32_t du = row.du;
  const int count = row.count;
  for (int i = 0; i < count; i += 2)
  {
    // A lone last pixel repeats itself as the second; only one is written.
    const uint32_t ua = u, ub = i + 1 < count ? u + du : u;
    u = ub + du;
    const size_t xa = size_t(ua >> 16) * 4, xb = size_t(ub >> 16) * 4;
    const __m128i top = _mm_unpacklo_epi64(LoadColumns(row.src0, xa, ua), LoadColumns(row.src0, xb, ub));
    const __m128i bottom = _mm_unpacklo_epi64(LoadColumns(row.src1, xa, ua), LoadColumns(row.src1, xb, ub));
    __m128i weights = _mm_cvtsi64_si128(int64_t(ColumnWeightPair(ua) | ColumnWeightPair(ub) << 32));
    weights = _mm_unpacklo_epi16(weights, weights);
    const __m128i weightsA = _mm_unpacklo_epi32(weights, weights);
    const __m128i weightsB = _mm_unpackhi_epi32(weights, weights);
    const __m128i topA = _mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), weightsA);
    const __m128i topB = _mm_mullo_epi16(_mm_unpackhi_epi8(top, zero), weightsB);
    const __m128i bottomA = _mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), weightsA);
    const __m128i bottomB = _mm_mullo_epi16(_mm_unpackhi_epi8(bottom, zero), weightsB);
    // Lanes 0-3 pixel A, 4-7 pixel B: each the sum of its left and right column.
    const __m128i upper = _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(topA, topB), _mm_unpackhi_epi64(topA, topB)), 8);
    const __m128i lower =
        _mm_srli_epi16(_mm_add_epi16(_mm_unpacklo_epi64(bottomA, bottomB), _mm_unpackhi_epi64(bottomA, bottomB)), 8);
    const __m128i mixed =
        _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(upper, upperWeight), _mm_mullo_epi16(lower, lowerWeight)), 8);
    const __m128i packed = _mm_packus_epi16(mixed, mixed);
    if (i + 1 < count)
      _mm_storel_epi64(reinterpret_cast<__m128i*>(row.dest + size_t(i) * 4), packed);
    else
      WritePixel<4>(row.dest + size_t(i) * 4, uint32_t(_mm_cvtsi128_si32(packed)));
  }
}
#endif

// The 16-bit formats spread their channels over a 32-bit word with room above
// each for the weight's bits, and interpolate them all in one multiply.
struct Spread565
{
  static constexpr int kShift = 5;
  static constexpr uint32_t kLanes = 0x07e0f81fu;
  static uint32_t Spread(uint32_t p) { return (p | p << 16) & kLanes; }
  static uint32_t Pack(uint32_t w, uint32_t) { return (w | w >> 16) & 0xffff; }
};

struct Spread1555
{
  static constexpr int kShift = 5;
  static constexpr uint32_t kLanes = 0x03e07c1fu;
  static uint32_t Spread(uint32_t p) { return (p | p << 16) & kLanes; }
  // Alpha is the upper-left sample's, never interpolated.
  static uint32_t Pack(uint32_t w, uint32_t c00) { return ((w | w >> 16) & 0x7fff) | (c00 & 0x8000); }
};

struct Spread4444
{
  static constexpr int kShift = 4;
  static constexpr uint32_t kLanes = 0x0f0f0f0fu;
  static uint32_t Spread(uint32_t p) { return (p & 0x0f0f) | (p & 0xf0f0) << 12; }
  static uint32_t Pack(uint32_t w, uint32_t) { return (w & 0x0f0f) | ((w >> 12) & 0xf0f0); }
};

template <typename Layout>
void Bilinear16Row(const Blitter&, const BlitRow& job)
{
  const BlitRow row = job; // a local copy: destination stores cannot alias it
  constexpr int kWeightShift = 16 - Layout::kShift;
  constexpr uint32_t kWeightMask = (1u << Layout::kShift) - 1;
  const uint32_t g = (row.v & 0xffff) >> kWeightShift;
  uint32_t u = row.u;
  const uint32_t du = row.du;
  for (int i = 0, count = row.count; i < count; ++i, u += du)
  {
    const Samples<2> s(row, u);
    const uint32_t h = (u >> kWeightShift) & kWeightMask;
    const uint32_t top = Lerp<Layout::kShift>(Layout::Spread(s.c00), Layout::Spread(s.c01), h, Layout::kLanes);
    const uint32_t bottom = Lerp<Layout::kShift>(Layout::Spread(s.c10), Layout::Spread(s.c11), h, Layout::kLanes);
    WritePixel<2>(row.dest + size_t(i) * 2, Layout::Pack(Lerp<Layout::kShift>(top, bottom, g, Layout::kLanes), s.c00));
  }
}

constexpr RowFunction kGenericRgb[4] = {&GenericBilinearRow<1, false>, &GenericBilinearRow<2, false>,
                                        &GenericBilinearRow<3, false>, &GenericBilinearRow<4, false>};
constexpr RowFunction kGenericIntensity[4] = {&GenericBilinearRow<1, true>, &GenericBilinearRow<2, true>,
                                              &GenericBilinearRow<3, true>, &GenericBilinearRow<4, true>};

} // namespace

ChannelShift MakeBilinearWindow(uint32_t mask)
{
  ChannelShift window;
  if (mask == 0)
    return window;
  const int c = 7 - HighestBit(mask);
  if (c > 0)
  {
    window.left = c;
    window.mask = mask & (0xffu >> c);
  }
  else
  {
    window.right = -c;
    window.mask = mask & (0xffu << -c);
  }
  return window;
}

RowFunction GetBilinearFunction(const PixelFormat& format)
{
  switch (FindNamedFormat(format))
  {
  case 3: return &Bilinear16Row<Spread565>;
  case 4: return &Bilinear8888Row<3>;
  case 5: return &Bilinear16Row<Spread1555>;
  case 6: return &Bilinear16Row<Spread4444>;
#if defined(__SSE2__)
  case 7: return &Bilinear8888RowSse2;
#else
  case 7: return &Bilinear8888Row<4>;
#endif
  default: break;
  }
  const int bytes = int((format.type & 0xfff8) / 8);
  if (bytes < 1 || bytes > 4)
    return nullptr;
  return format.IsIntensity() ? kGenericIntensity[bytes - 1] : kGenericRgb[bytes - 1];
}

} // namespace prcore

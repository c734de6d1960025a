// Converters between the named positions 2-7 (RGB332 to ARGB8888). Colour
// channels follow the top-aligned channel shift; alpha is replicated when it
// widens (a 1-bit alpha becomes all ones, 4 bits become A × 0x11), truncated
// to its top bits when it narrows, filled opaque when the source has none and
// dropped when the destination has none. Everything is fixed at compile time
// for each pair, so the loops carry no format branches.

#include "External/ProphecySDK/src/prcore/Blitter.h"
#include "External/ProphecySDK/src/prcore/PixelAccess.h"

#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace prcore
{
namespace
{

constexpr uint32_t OnesBelow(int bits)
{
  return bits >= 32 ? 0xffffffffu : (1u << bits) - 1;
}

// A channel shift applied to every 16-bit lane of a word: `lanes` is 1 for one
// pixel, 0x00010001 for two pixels packed in 32 bits. A lane's bits that move
// across into the other lane never meet that lane's mask.
// Word is uint32_t or a vector of four of them.
template <typename Word>
constexpr Word ApplyLanes(const ChannelShift& s, Word p, uint32_t lanes)
{
  return ((p >> s.right) << s.left) & (s.mask * lanes);
}

#if defined(__SSE2__)
// Four 32-bit pixels at once, in the compilers' vector extension.
typedef uint32_t Word4 __attribute__((vector_size(16)));
#endif

template <int SourcePosition, int DestPosition>
struct SpecialPair
{
  static constexpr PixelFormat S = kNamedFormats[SourcePosition];
  static constexpr PixelFormat D = kNamedFormats[DestPosition];
  static constexpr int sourceBytes = S.GetBytes();
  static constexpr int destBytes = D.GetBytes();
  static constexpr ChannelShift red = MakeChannelShift(S.rmask, D.rmask);
  static constexpr ChannelShift green = MakeChannelShift(S.gmask, D.gmask);
  static constexpr ChannelShift blue = MakeChannelShift(S.bmask, D.bmask);
  static constexpr ChannelShift alpha = MakeChannelShift(S.amask, D.amask);
  static constexpr int sourceAlphaBits = S.channelBits[kChannelAlpha];
  static constexpr int destAlphaBits = D.channelBits[kChannelAlpha];
  static constexpr bool sixteenToSixteen = sourceBytes == 2 && destBytes == 2;

  template <typename Word>
  static constexpr Word Convert(Word p, uint32_t lanes)
  {
    Word out = ApplyLanes(red, p, lanes) | ApplyLanes(green, p, lanes) | ApplyLanes(blue, p, lanes);
    if constexpr (D.amask == 0)
      return out;
    else if constexpr (S.amask == 0)
      return out | D.amask * lanes;
    else if constexpr (destAlphaBits <= sourceAlphaBits)
      return out | ApplyLanes(alpha, p, lanes);
    else
    {
      // Replicate the narrower alpha: × (2^dest - 1) / (2^source - 1).
      constexpr uint32_t factor = OnesBelow(destAlphaBits) / OnesBelow(sourceAlphaBits);
      constexpr int sourceLow = LowestBit(S.amask);
      constexpr int destLow = LowestBit(D.amask);
      return out | (((p >> sourceLow) & (OnesBelow(sourceAlphaBits) * lanes)) * factor) << destLow;
    }
  }

  template <bool Scaled>
  static void Row(const Blitter&, const BlitRow& row)
  {
    const uint8_t* src = row.src0;
    uint8_t* dst = row.dest;
    if constexpr (Scaled)
    {
      uint32_t u = row.u;
      const uint32_t du = row.du;
      for (int i = 0, count = row.count; i < count; ++i, u += du)
        WritePixel<destBytes>(dst + size_t(i) * destBytes,
                              Convert(ReadPixel<sourceBytes>(src + size_t(u >> 16) * sourceBytes), 1u));
    }
    else if constexpr (sixteenToSixteen)
      PairedRow(src, dst, row.count);
    else
    {
      int i = 0;
      const int count = row.count;
#if defined(__SSE2__)
      if constexpr (sourceBytes == 4 && destBytes == 2)
        i = NarrowEight(src, dst, count);
#endif
      for (; i < count; ++i)
        WritePixel<destBytes>(dst + size_t(i) * destBytes, Convert(ReadPixel<sourceBytes>(src + size_t(i) * sourceBytes), 1u));
    }
  }

#if defined(__SSE2__)
  // 32-bit to 16-bit pixels, eight at a time: convert in 32-bit lanes, then
  // narrow once (sign-extended from 16 bits so the saturating pack keeps every
  // value). Returns how many pixels it converted.
  static int NarrowEight(const uint8_t* src, uint8_t* dst, int count)
  {
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
      Word4 a, b;
      std::memcpy(&a, src + size_t(i) * 4, 16);
      std::memcpy(&b, src + size_t(i) * 4 + 16, 16);
      const __m128i lo = (__m128i)Convert(a, 1u);
      const __m128i hi = (__m128i)Convert(b, 1u);
      const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + size_t(i) * 2), packed);
    }
    return i;
  }
#endif

  // Two pixels per 32-bit word when both rows share their address modulo 4.
  static void PairedRow(const uint8_t* src, uint8_t* dst, int count)
  {
    int i = 0;
    if (((reinterpret_cast<uintptr_t>(src) ^ reinterpret_cast<uintptr_t>(dst)) & 3) == 0)
    {
      if ((reinterpret_cast<uintptr_t>(src) & 3) != 0 && count > 0)
      {
        WritePixel<2>(dst, Convert(ReadPixel<2>(src), 1));
        i = 1;
      }
      for (; i + 1 < count; i += 2)
        WritePixel<4>(dst + size_t(i) * 2, Convert(ReadPixel<4>(src + size_t(i) * 2), 0x00010001u));
    }
    for (; i < count; ++i)
      WritePixel<2>(dst + size_t(i) * 2, Convert(ReadPixel<2>(src + size_t(i) * 2), 1));
  }
};

constexpr int kFirstSpecial = 2;
constexpr int kSpecialCount = kNamedFormatCount - kFirstSpecial;

template <int I>
constexpr std::array<RowFunction, 2> SpecialEntry()
{
  constexpr int sourcePosition = I / kSpecialCount + kFirstSpecial;
  constexpr int destPosition = I % kSpecialCount + kFirstSpecial;
  if constexpr (sourcePosition == destPosition)
    return {nullptr, nullptr};
  else
  {
    using Pair = SpecialPair<sourcePosition, destPosition>;
    return {&Pair::template Row<false>, &Pair::template Row<true>};
  }
}

template <int... I>
constexpr std::array<std::array<RowFunction, 2>, kSpecialCount * kSpecialCount> MakeSpecialTable(std::integer_sequence<int, I...>)
{
  return {{SpecialEntry<I>()...}};
}

constexpr auto kSpecialRows = MakeSpecialTable(std::make_integer_sequence<int, kSpecialCount * kSpecialCount>());

} // namespace

RowFunction GetSpecialConverter(int sourcePosition, int destPosition, bool scaled)
{
  if (sourcePosition < kFirstSpecial || destPosition < kFirstSpecial || sourcePosition >= kNamedFormatCount ||
      destPosition >= kNamedFormatCount)
    return nullptr;
  return kSpecialRows[size_t((sourcePosition - kFirstSpecial) * kSpecialCount + destPosition - kFirstSpecial)][scaled ? 1 : 0];
}

} // namespace prcore

#include "Runtime/Video/YuvToRgb.h"

#include <algorithm>
#include "Runtime/Video/BaseVideoTexture.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{
// The BT.601 studio-range terms, each (k × (i − centre) + 128) >> 8 with an
// arithmetic shift, and a clamp wide enough for every sum of them.
struct ConversionTables
{
  ConversionTables()
  {
    for (int32_t i = 0; i < 256; ++i)
    {
      yTerm[i] = (298 * i - 4768) >> 8;
      rFromCr[i] = (409 * i - 52224) >> 8;
      gFromCr[i] = (208 * i - 26496) >> 8;
      gFromCb[i] = (100 * i - 12672) >> 8;
      bFromCb[i] = (516 * i - 65920) >> 8;
    }
    for (int32_t i = -384; i < 640; ++i)
      clampStorage[i + 384] = uint8_t(std::clamp(i, 0, 255));
  }
  int32_t yTerm[256];
  int32_t rFromCr[256];
  int32_t gFromCr[256];
  int32_t gFromCb[256];
  int32_t bFromCb[256];
  uint8_t clampStorage[1024];
  const uint8_t* clamp = clampStorage + 384;  // valid for -384 .. 639
};

const ConversionTables& Tables()
{
  static const ConversionTables tables;
  return tables;
}

// Bytes 1, 2 and 3 of an ARGB32 pixel; alpha keeps what the buffer holds.
inline void WriteRgb(const ConversionTables& t, uint8_t* pixel, int32_t yTerm, int32_t r, int32_t g, int32_t b)
{
  pixel[1] = t.clamp[yTerm + r];
  pixel[2] = t.clamp[yTerm - g];
  pixel[3] = t.clamp[yTerm + b];
}

// One source row pair and its two destination rows.
struct RowPair
{
  const uint8_t* y0;
  const uint8_t* y1;
  const uint8_t* cb;
  const uint8_t* cr;
  uint8_t* d0;
  uint8_t* d1;
};

// Columns from first (even) to the picture's width, through the tables.
void ConvertPairPlain(const ConversionTables& t, const RowPair& p, int32_t first, int32_t width,
                      int32_t paddedWidth, int32_t chromaStep)
{
  const uint8_t* cb = p.cb + ptrdiff_t(first / 2) * chromaStep;
  const uint8_t* cr = p.cr + ptrdiff_t(first / 2) * chromaStep;
  for (int32_t j = first; j < width; j += 2)
  {
    const int32_t r = t.rFromCr[*cr];
    const int32_t g = t.gFromCb[*cb] + t.gFromCr[*cr];
    const int32_t b = t.bFromCb[*cb];
    WriteRgb(t, p.d0 + j * 4, t.yTerm[p.y0[j]], r, g, b);
    WriteRgb(t, p.d1 + j * 4, t.yTerm[p.y1[j]], r, g, b);
    if (j + 1 < paddedWidth)
    {
      const int32_t x1 = j + 1 < width ? j + 1 : j;
      WriteRgb(t, p.d0 + (j + 1) * 4, t.yTerm[p.y0[x1]], r, g, b);
      WriteRgb(t, p.d1 + (j + 1) * 4, t.yTerm[p.y1[x1]], r, g, b);
    }
    cb += chromaStep;
    cr += chromaStep;
  }
}

#if defined(__SSE2__)
// The table terms in 16-bit lanes. With c = i − 128 each table entry is
// (k·c + 128) >> 8; the k·c that would overflow 16 bits are split as
// 256·c + k'·c, and 256·c passes through the floor shift unchanged, so every
// lane equals its table entry exactly. packus then clamps as the table does.
struct ChromaTerms
{
  __m128i r, g, b;
};

inline ChromaTerms ChromaTermsOf(__m128i cb, __m128i cr)
{
  const __m128i k128 = _mm_set1_epi16(128);
  const __m128i u = _mm_sub_epi16(cb, k128);
  const __m128i v = _mm_sub_epi16(cr, k128);
  ChromaTerms terms;
  // 409·c + 128 = 256·c + 153·c + 128
  terms.r = _mm_add_epi16(v, _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(153)), k128), 8));
  terms.g = _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(u, _mm_set1_epi16(100)), k128), 8),
                          _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(208)), k128), 8));
  // 516·c + 128 = 512·c + 4·c + 128
  terms.b = _mm_add_epi16(_mm_add_epi16(u, u), _mm_srai_epi16(_mm_add_epi16(_mm_slli_epi16(u, 2), k128), 8));
  return terms;
}

// (298·y − 4768) >> 8 = (596 · 128·(y − 16)) >> 16, the high half of one
// signed 16-bit multiply; yHigh holds y in the high byte of each lane.
inline __m128i LumaTerm(__m128i yHigh)
{
  const __m128i scaled = _mm_sub_epi16(_mm_srli_epi16(yHigh, 1), _mm_set1_epi16(16 << 7));
  return _mm_mulhi_epi16(scaled, _mm_set1_epi16(596));
}

// 16 pixels of one row: lo and hi hold the chroma terms of pixels 0-7 and
// 8-15 (each sample doubled for its two pixels).
inline void ConvertRow16(const uint8_t* y, uint8_t* destination, const ChromaTerms& lo, const ChromaTerms& hi)
{
  const __m128i zero = _mm_setzero_si128();
  const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y));
  const __m128i yLo = LumaTerm(_mm_unpacklo_epi8(zero, luma));
  const __m128i yHi = LumaTerm(_mm_unpackhi_epi8(zero, luma));
  const __m128i r = _mm_packus_epi16(_mm_add_epi16(yLo, lo.r), _mm_add_epi16(yHi, hi.r));
  const __m128i g = _mm_packus_epi16(_mm_sub_epi16(yLo, lo.g), _mm_sub_epi16(yHi, hi.g));
  const __m128i b = _mm_packus_epi16(_mm_add_epi16(yLo, lo.b), _mm_add_epi16(yHi, hi.b));
  // Bytes 0 R G B per pixel, then the alpha byte the buffer already holds.
  const __m128i zr0 = _mm_unpacklo_epi8(zero, r);
  const __m128i zr1 = _mm_unpackhi_epi8(zero, r);
  const __m128i gb0 = _mm_unpacklo_epi8(g, b);
  const __m128i gb1 = _mm_unpackhi_epi8(g, b);
  const __m128i alpha = _mm_set1_epi32(0xFF);
  __m128i* out = reinterpret_cast<__m128i*>(destination);
  const __m128i p0 = _mm_unpacklo_epi16(zr0, gb0);
  const __m128i p1 = _mm_unpackhi_epi16(zr0, gb0);
  const __m128i p2 = _mm_unpacklo_epi16(zr1, gb1);
  const __m128i p3 = _mm_unpackhi_epi16(zr1, gb1);
  _mm_storeu_si128(out + 0, _mm_or_si128(p0, _mm_and_si128(_mm_loadu_si128(out + 0), alpha)));
  _mm_storeu_si128(out + 1, _mm_or_si128(p1, _mm_and_si128(_mm_loadu_si128(out + 1), alpha)));
  _mm_storeu_si128(out + 2, _mm_or_si128(p2, _mm_and_si128(_mm_loadu_si128(out + 2), alpha)));
  _mm_storeu_si128(out + 3, _mm_or_si128(p3, _mm_and_si128(_mm_loadu_si128(out + 3), alpha)));
}

// Blocks of 16 columns of both rows, chroma samples one byte apart: each
// block reads 16 luma bytes per row and 8 chroma bytes per plane, all inside
// the picture, and computes the chroma terms once for both rows.
void ConvertPairSse2(const RowPair& p, int32_t blocks)
{
  const __m128i zero = _mm_setzero_si128();
  for (int32_t n = 0; n < blocks; ++n)
  {
    const __m128i cb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.cb + n * 8)), zero);
    const __m128i cr = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.cr + n * 8)), zero);
    const ChromaTerms terms = ChromaTermsOf(cb, cr);
    const ChromaTerms lo{_mm_unpacklo_epi16(terms.r, terms.r), _mm_unpacklo_epi16(terms.g, terms.g),
                         _mm_unpacklo_epi16(terms.b, terms.b)};
    const ChromaTerms hi{_mm_unpackhi_epi16(terms.r, terms.r), _mm_unpackhi_epi16(terms.g, terms.g),
                         _mm_unpackhi_epi16(terms.b, terms.b)};
    ConvertRow16(p.y0 + n * 16, p.d0 + n * 64, lo, hi);
    ConvertRow16(p.y1 + n * 16, p.d1 + n * 64, lo, hi);
  }
}
#endif

template <bool kFast>
void Convert(const YuvFrame& frame, const YuvToRgbTarget& target)
{
  if (target.buffer == nullptr)
    return;
  const ConversionTables& t = Tables();
  const int32_t height = target.height;
  const int32_t width = target.width;
  // Signed: the spare row sits one row before the buffer (index -1), and
  // an unsigned row length would wrap the offset instead of going back.
  const ptrdiff_t rowPixels = target.rowPixels;
  const ptrdiff_t yStride = frame.yStride;
  const ptrdiff_t chromaStride = frame.chromaStride;
  const uint8_t* yBase = frame.y + ptrdiff_t(frame.offsetY) * yStride + frame.offsetX;
  const ptrdiff_t chromaStart = ptrdiff_t(frame.offsetY / 2) * chromaStride + frame.offsetX / 2;

  for (int32_t i = 0; i < height; i += 2)
  {
    RowPair p;
    p.y0 = yBase + ptrdiff_t(i) * yStride;
    p.y1 = p.y0 + yStride;
    const ptrdiff_t chromaRow = chromaStart + (ptrdiff_t(i) * chromaStride) / 2;
    p.cb = frame.cb + chromaRow;
    p.cr = frame.cr + chromaRow;
    p.d0 = reinterpret_cast<uint8_t*>(target.buffer + rowPixels * (height - 1 - i));
    p.d1 = reinterpret_cast<uint8_t*>(target.buffer + rowPixels * (height - 2 - i));
    // The second row of an odd height's last pair has no source row: it
    // lands in the spare row, read from the first row again.
    if (i + 1 >= height)
      p.y1 = p.y0;
    int32_t first = 0;
#if defined(__SSE2__)
    if (kFast && frame.chromaStep == 1)
    {
      ConvertPairSse2(p, width / 16);
      first = width / 16 * 16;
    }
#endif
    ConvertPairPlain(t, p, first, width, target.paddedWidth, frame.chromaStep);
  }
}
}

void YuvToRgbPlain(const YuvFrame& frame, const YuvToRgbTarget& target)
{
  Convert<false>(frame, target);
}

void YuvToRgbFast(const YuvFrame& frame, const YuvToRgbTarget& target)
{
  Convert<true>(frame, target);
}

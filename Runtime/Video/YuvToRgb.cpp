#include "Runtime/Video/YuvToRgb.h"

#include <algorithm>
#include "Runtime/Video/BaseVideoTexture.h"

#if defined(__SSE2__)
#include <immintrin.h>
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

// Blocks of 16 columns of both rows from column first (even) up to width,
// chroma samples one byte apart: each block reads 16 luma bytes per row and
// 8 chroma bytes per plane, all inside the picture, and computes the chroma
// terms once for both rows. Returns the first column it left.
int32_t ConvertPairSse2(const RowPair& p, int32_t first, int32_t width)
{
  const __m128i zero = _mm_setzero_si128();
  int32_t j = first;
  for (; j + 16 <= width; j += 16)
  {
    const __m128i cb = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.cb + j / 2)), zero);
    const __m128i cr = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.cr + j / 2)), zero);
    const ChromaTerms terms = ChromaTermsOf(cb, cr);
    const ChromaTerms lo{_mm_unpacklo_epi16(terms.r, terms.r), _mm_unpacklo_epi16(terms.g, terms.g),
                         _mm_unpacklo_epi16(terms.b, terms.b)};
    const ChromaTerms hi{_mm_unpackhi_epi16(terms.r, terms.r), _mm_unpackhi_epi16(terms.g, terms.g),
                         _mm_unpackhi_epi16(terms.b, terms.b)};
    ConvertRow16(p.y0 + j, p.d0 + j * 4, lo, hi);
    ConvertRow16(p.y1 + j, p.d1 + j * 4, lo, hi);
  }
  return j;
}

// The same block arithmetic 32 columns wide, for processors that have AVX2
// (picked at run time; the build targets the SSE2 baseline). The 256-bit
// unpacks work within 128-bit halves, so after widening 16 chroma samples
// the low half covers columns 0-15 and the high half 16-31; the packs come
// out in column order and only the final ARGB words need their halves
// rearranged.
#define BRIMO_AVX2 __attribute__((target("avx2")))

struct ChromaTerms256
{
  __m256i r, g, b;
};

BRIMO_AVX2 inline __m256i LumaTerm256(__m256i yHigh)
{
  const __m256i scaled = _mm256_sub_epi16(_mm256_srli_epi16(yHigh, 1), _mm256_set1_epi16(16 << 7));
  return _mm256_mulhi_epi16(scaled, _mm256_set1_epi16(596));
}

BRIMO_AVX2 inline void ConvertRow32(const uint8_t* y, uint8_t* destination, const ChromaTerms256& lo,
                                    const ChromaTerms256& hi)
{
  const __m256i zero = _mm256_setzero_si256();
  const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y));
  const __m256i yLo = LumaTerm256(_mm256_unpacklo_epi8(zero, luma));
  const __m256i yHi = LumaTerm256(_mm256_unpackhi_epi8(zero, luma));
  const __m256i r = _mm256_packus_epi16(_mm256_add_epi16(yLo, lo.r), _mm256_add_epi16(yHi, hi.r));
  const __m256i g = _mm256_packus_epi16(_mm256_sub_epi16(yLo, lo.g), _mm256_sub_epi16(yHi, hi.g));
  const __m256i b = _mm256_packus_epi16(_mm256_add_epi16(yLo, lo.b), _mm256_add_epi16(yHi, hi.b));
  const __m256i zr0 = _mm256_unpacklo_epi8(zero, r);
  const __m256i zr1 = _mm256_unpackhi_epi8(zero, r);
  const __m256i gb0 = _mm256_unpacklo_epi8(g, b);
  const __m256i gb1 = _mm256_unpackhi_epi8(g, b);
  // Columns 0-3 and 16-19, 4-7 and 20-23, 8-11 and 24-27, 12-15 and 28-31.
  const __m256i q0 = _mm256_unpacklo_epi16(zr0, gb0);
  const __m256i q1 = _mm256_unpackhi_epi16(zr0, gb0);
  const __m256i q2 = _mm256_unpacklo_epi16(zr1, gb1);
  const __m256i q3 = _mm256_unpackhi_epi16(zr1, gb1);
  const __m256i alpha = _mm256_set1_epi32(0xFF);
  __m256i* out = reinterpret_cast<__m256i*>(destination);
  const __m256i words[4] = {_mm256_permute2x128_si256(q0, q1, 0x20), _mm256_permute2x128_si256(q2, q3, 0x20),
                            _mm256_permute2x128_si256(q0, q1, 0x31), _mm256_permute2x128_si256(q2, q3, 0x31)};
  for (int32_t k = 0; k < 4; ++k)
    _mm256_storeu_si256(out + k, _mm256_or_si256(words[k], _mm256_and_si256(_mm256_loadu_si256(out + k), alpha)));
}

// As ConvertPairSse2, 32 columns per block from column 0.
BRIMO_AVX2 int32_t ConvertPairAvx2(const RowPair& p, int32_t width)
{
  const __m256i k128 = _mm256_set1_epi16(128);
  int32_t j = 0;
  for (; j + 32 <= width; j += 32)
  {
    const __m256i u =
      _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.cb + j / 2))), k128);
    const __m256i v =
      _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p.cr + j / 2))), k128);
    const __m256i r =
      _mm256_add_epi16(v, _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(153)), k128), 8));
    const __m256i g =
      _mm256_add_epi16(_mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(u, _mm256_set1_epi16(100)), k128), 8),
                       _mm256_srai_epi16(_mm256_add_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(208)), k128), 8));
    const __m256i b =
      _mm256_add_epi16(_mm256_add_epi16(u, u), _mm256_srai_epi16(_mm256_add_epi16(_mm256_slli_epi16(u, 2), k128), 8));
    const ChromaTerms256 lo{_mm256_unpacklo_epi16(r, r), _mm256_unpacklo_epi16(g, g), _mm256_unpacklo_epi16(b, b)};
    const ChromaTerms256 hi{_mm256_unpackhi_epi16(r, r), _mm256_unpackhi_epi16(g, g), _mm256_unpackhi_epi16(b, b)};
    ConvertRow32(p.y0 + j, p.d0 + j * 4, lo, hi);
    ConvertRow32(p.y1 + j, p.d1 + j * 4, lo, hi);
  }
  return j;
}

bool HasAvx2()
{
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

// 4:2:2 and 4:4:4 frames, through the tables: each pixel reads the chroma
// sample that covers it. Rows and columns land as the 4:2:0 pairs place
// them: an odd height's last row again in the spare row, an odd width's last
// column again in the padding column when there is one.
void ConvertSubsampled(const YuvFrame& frame, const YuvToRgbTarget& target)
{
  const ConversionTables& t = Tables();
  const int32_t height = target.height;
  const int32_t width = target.width;
  const int32_t lastRow = height + (height & 1);
  const int32_t lastColumn = std::min(width + (width & 1), target.paddedWidth);
  for (int32_t i = 0; i < lastRow; ++i)
  {
    const int32_t sourceRow = std::min(i, height - 1);
    const uint8_t* y = frame.y + ptrdiff_t(frame.offsetY + sourceRow) * frame.yStride + frame.offsetX;
    // Offsets and positions are subsampled apart, as the 4:2:0 pairs do.
    const ptrdiff_t chromaRow =
      ptrdiff_t((frame.offsetY >> frame.chromaShiftY) + (sourceRow >> frame.chromaShiftY)) * frame.chromaStride;
    uint8_t* destination = reinterpret_cast<uint8_t*>(target.buffer + target.rowPixels * (height - 1 - i));
    for (int32_t j = 0; j < lastColumn; ++j)
    {
      const int32_t x = std::min(j, width - 1);
      const ptrdiff_t chroma =
        chromaRow + ptrdiff_t((frame.offsetX >> frame.chromaShiftX) + (x >> frame.chromaShiftX)) * frame.chromaStep;
      const uint8_t cb = frame.cb[chroma];
      const uint8_t cr = frame.cr[chroma];
      WriteRgb(t, destination + j * 4, t.yTerm[y[x]], t.rFromCr[cr], t.gFromCb[cb] + t.gFromCr[cr], t.bFromCb[cb]);
    }
  }
}

template <YuvToRgbPath kPath>
void Convert(const YuvFrame& frame, const YuvToRgbTarget& target)
{
  if (target.buffer == nullptr)
    return;
  if (frame.chromaShiftX != 1 || frame.chromaShiftY != 1)
  {
    if (target.width > 0 && target.height > 0)
      ConvertSubsampled(frame, target);
    return;
  }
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
    if (kPath != YuvToRgbPath::kPlain && frame.chromaStep == 1)
    {
      if (kPath == YuvToRgbPath::kAvx2)
        first = ConvertPairAvx2(p, width);
      first = ConvertPairSse2(p, first, width);
    }
#endif
    ConvertPairPlain(t, p, first, width, target.paddedWidth, frame.chromaStep);
  }
}
}

bool YuvToRgbPathAvailable(YuvToRgbPath path)
{
#if defined(__SSE2__)
  return path != YuvToRgbPath::kAvx2 || HasAvx2();
#else
  return path == YuvToRgbPath::kPlain;
#endif
}

void YuvToRgbWith(YuvToRgbPath path, const YuvFrame& frame, const YuvToRgbTarget& target)
{
  if (!YuvToRgbPathAvailable(path))
    path = YuvToRgbPath::kPlain;
  switch (path)
  {
    case YuvToRgbPath::kAvx2: Convert<YuvToRgbPath::kAvx2>(frame, target); break;
    case YuvToRgbPath::kSse2: Convert<YuvToRgbPath::kSse2>(frame, target); break;
    default: Convert<YuvToRgbPath::kPlain>(frame, target); break;
  }
}

void YuvToRgbFast(const YuvFrame& frame, const YuvToRgbTarget& target)
{
  YuvToRgbWith(YuvToRgbPathAvailable(YuvToRgbPath::kAvx2) ? YuvToRgbPath::kAvx2 : YuvToRgbPath::kSse2, frame,
               target);
}

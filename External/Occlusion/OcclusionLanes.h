#pragma once
// The two lane types that the occlusion core is instantiated over. Both hold
// four 32-bit lanes (floats, lane masks of all ones or zero, or integers) and
// offer the same operations with the same per-lane rounding, so that the core
// gives bit-identical results except where the types are meant to differ:
//
// - SseLanes works in SSE2 registers: reciprocals are the processor's
//   estimate, float-to-int conversion gives 0x80000000 out of range, and the
//   query sets the exception masks of the control register around its work.
// - PlainLanes works one lane at a time with ordinary arithmetic, for
//   processors without SSE2: exact 1/w (1.0 for w = 0), conversion through 64
//   bits keeping the low 32 (0 beyond the 64-bit range and for NaN), coverage
//   counts 1-255 raised with 255 wrapping to 0, and no control-register access.
//
// Coverage and depth operations work on one 4 x 4-pixel tile: 16 count bytes,
// row by row, or 16 depth values, with a byte mask choosing the pixels.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include "External/Occlusion/OcclusionConstants.h"

struct SseLanes
{
  using F = __m128;
  using I = __m128i;

  static F Splat(float v) { return _mm_set1_ps(v); }
  static F Set(float l0, float l1, float l2, float l3) { return _mm_setr_ps(l0, l1, l2, l3); }
  static F Load(const float* p) { return _mm_loadu_ps(p); }
  static void Store(float* p, F v) { _mm_storeu_ps(p, v); }
  static F Add(F a, F b) { return _mm_add_ps(a, b); }
  static F Sub(F a, F b) { return _mm_sub_ps(a, b); }
  static F Mul(F a, F b) { return _mm_mul_ps(a, b); }
  static F Min(F a, F b) { return _mm_min_ps(a, b); }
  static F Max(F a, F b) { return _mm_max_ps(a, b); }
  static F CmpGt(F a, F b) { return _mm_cmpgt_ps(a, b); }
  static F CmpLt(F a, F b) { return _mm_cmplt_ps(a, b); }
  static F CmpLe(F a, F b) { return _mm_cmple_ps(a, b); }
  static F And(F a, F b) { return _mm_and_ps(a, b); }
  static F Or(F a, F b) { return _mm_or_ps(a, b); }
  static F AndNot(F notA, F b) { return _mm_andnot_ps(notA, b); }
  static F Select(F mask, F a, F b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
  static int MoveMask(F mask) { return _mm_movemask_ps(mask); }
  static F Rcp(F w) { return _mm_rcp_ps(w); }
  static void Transpose(F& r0, F& r1, F& r2, F& r3) { _MM_TRANSPOSE4_PS(r0, r1, r2, r3); }
  // Pairwise: lanes (0, 2) and (1, 3), then the two results.
  static float HMin(F v)
  {
    const F m = _mm_min_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(_mm_min_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1))));
  }
  static float HMax(F v)
  {
    const F m = _mm_max_ps(v, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_cvtss_f32(_mm_max_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1))));
  }

  static I Trunc(F v) { return _mm_cvttps_epi32(v); }
  static I ISplat(int32_t v) { return _mm_set1_epi32(v); }
  static I ILoad(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  static void IStore(void* p, I v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
  static I IAdd(I a, I b) { return _mm_add_epi32(a, b); }
  static I IAnd(I a, I b) { return _mm_and_si128(a, b); }
  static I ISelect(F mask, I a, I b)
  {
    const I m = _mm_castps_si128(mask);
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
  }
  static I IMin(I a, I b) { return ISelect(_mm_castsi128_ps(_mm_cmplt_epi32(a, b)), a, b); }
  static I IMax(I a, I b) { return ISelect(_mm_castsi128_ps(_mm_cmpgt_epi32(a, b)), a, b); }

  // Counts 1-127 under the mask go up by one; 128 and more stay.
  static bool RaiseCoverage(uint8_t* tile, I mask)
  {
    I v = ILoad(tile);
    const I open = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_setzero_si128()), mask);
    v = _mm_adds_epu8(v, _mm_and_si128(open, _mm_set1_epi8(1)));
    IStore(tile, v);
    return _mm_movemask_epi8(open) != 0;
  }
  static void LowerCoverage(uint8_t* tile, I mask)
  {
    IStore(tile, _mm_subs_epu8(ILoad(tile), _mm_and_si128(mask, _mm_set1_epi8(1))));
  }
  static bool AnyCoverage(const uint8_t* tile, I mask)
  {
    const I v = _mm_and_si128(ILoad(tile), mask);
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
  }
  // A pixel is covered when its count, masked out of its row's 32-bit word,
  // is positive as a signed word: any non-zero count, except 128 and more in
  // the fourth pixel of a row.
  static void WriteDepthTile(const uint8_t* coverage, uint16_t* depth, uint16_t key)
  {
    const I counts = ILoad(coverage);
    const I zero = _mm_setzero_si128();
    const I fourth = OcclusionConstants::kUpperBytes[3].Vector();
    const I nonZero = _mm_xor_si128(_mm_cmpeq_epi8(counts, zero), _mm_set1_epi8(-1));
    const I positive = _mm_cmpgt_epi8(counts, zero);
    const I covered = _mm_or_si128(_mm_andnot_si128(fourth, nonZero), _mm_and_si128(fourth, positive));
    // Unsigned 16-bit maximum through the signed one.
    const I bias = _mm_set1_epi16(int16_t(0x8000));
    const I biasedKey = _mm_xor_si128(_mm_set1_epi16(int16_t(key)), bias);
    const I halves[2] = {_mm_unpacklo_epi8(covered, covered), _mm_unpackhi_epi8(covered, covered)};
    for (int h = 0; h < 2; ++h)
    {
      const I d = ILoad(depth + 8 * h);
      const I raised = _mm_xor_si128(_mm_max_epi16(_mm_xor_si128(d, bias), biasedKey), bias);
      IStore(depth + 8 * h, _mm_or_si128(_mm_and_si128(halves[h], raised), _mm_andnot_si128(halves[h], d)));
    }
  }

  // The caller's exception masks (MXCSR bits 7-12) are returned and all six
  // are set for the query; Restore puts the caller's back.
  static uint32_t SaveExceptionMasks()
  {
    const uint32_t csr = _mm_getcsr();
    _mm_setcsr(csr | kExceptionMasks);
    return csr & kExceptionMasks;
  }
  static void RestoreExceptionMasks(uint32_t saved) { _mm_setcsr((_mm_getcsr() & ~kExceptionMasks) | saved); }
  static constexpr uint32_t kExceptionMasks = 0x1F80;
};

struct PlainLanes
{
  struct alignas(16) F
  {
    float v[4];
  };
  struct alignas(16) I
  {
    int32_t v[4];
  };

  static uint32_t Bits(float f)
  {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
  static float Float(uint32_t u)
  {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  static float MaskOf(bool b) { return Float(b ? 0xFFFFFFFFu : 0u); }
  // Lane by lane over floats or integers.
  template <class T, class Op>
  static T Map(T a, T b, Op op)
  {
    T r;
    #pragma GCC unroll 16
    for (int l = 0; l < 4; ++l)
      r.v[l] = op(a.v[l], b.v[l]);
    return r;
  }
  template <class Op>
  static F MapBits(F a, F b, Op op)
  {
    F r;
    #pragma GCC unroll 16
    for (int l = 0; l < 4; ++l)
      r.v[l] = Float(op(Bits(a.v[l]), Bits(b.v[l])));
    return r;
  }

  static F Splat(float v) { return F{{v, v, v, v}}; }
  static F Set(float l0, float l1, float l2, float l3) { return F{{l0, l1, l2, l3}}; }
  static F Load(const float* p) { return F{{p[0], p[1], p[2], p[3]}}; }
  static void Store(float* p, F v) { std::memcpy(p, v.v, 16); }
  static F Add(F a, F b) { return Map(a, b, [](float x, float y) { return x + y; }); }
  static F Sub(F a, F b) { return Map(a, b, [](float x, float y) { return x - y; }); }
  static F Mul(F a, F b) { return Map(a, b, [](float x, float y) { return x * y; }); }
  // As the processor's minimum and maximum: the second operand unless the comparison holds.
  static F Min(F a, F b) { return Map(a, b, [](float x, float y) { return x < y ? x : y; }); }
  static F Max(F a, F b) { return Map(a, b, [](float x, float y) { return x > y ? x : y; }); }
  static F CmpGt(F a, F b) { return Map(a, b, [](float x, float y) { return MaskOf(x > y); }); }
  static F CmpLt(F a, F b) { return Map(a, b, [](float x, float y) { return MaskOf(x < y); }); }
  static F CmpLe(F a, F b) { return Map(a, b, [](float x, float y) { return MaskOf(x <= y); }); }
  static F And(F a, F b) { return MapBits(a, b, [](uint32_t x, uint32_t y) { return x & y; }); }
  static F Or(F a, F b) { return MapBits(a, b, [](uint32_t x, uint32_t y) { return x | y; }); }
  static F AndNot(F notA, F b) { return MapBits(notA, b, [](uint32_t x, uint32_t y) { return ~x & y; }); }
  static F Select(F mask, F a, F b) { return Or(And(mask, a), AndNot(mask, b)); }
  static int MoveMask(F mask)
  {
    int bits = 0;
    #pragma GCC unroll 16
    for (int l = 0; l < 4; ++l)
      bits |= int(Bits(mask.v[l]) >> 31) << l;
    return bits;
  }
  static F Rcp(F w)
  {
    F r;
    #pragma GCC unroll 16
    for (int l = 0; l < 4; ++l)
      r.v[l] = w.v[l] == 0.0f ? 1.0f : 1.0f / w.v[l];
    return r;
  }
  static void Transpose(F& r0, F& r1, F& r2, F& r3)
  {
    F* rows[4] = {&r0, &r1, &r2, &r3};
    F t[4];
    #pragma GCC unroll 16
    for (int i = 0; i < 4; ++i)
      #pragma GCC unroll 16
      for (int j = 0; j < 4; ++j)
        t[i].v[j] = rows[j]->v[i];
    r0 = t[0], r1 = t[1], r2 = t[2], r3 = t[3];
  }
  static float HMin(F v)
  {
    const F m = Min(v, Set(v.v[2], v.v[3], v.v[0], v.v[1]));
    return Min(m, Set(m.v[1], m.v[0], m.v[3], m.v[2])).v[0];
  }
  static float HMax(F v)
  {
    const F m = Max(v, Set(v.v[2], v.v[3], v.v[0], v.v[1]));
    return Max(m, Set(m.v[1], m.v[0], m.v[3], m.v[2])).v[0];
  }

  // Truncation toward zero through 64 bits, keeping the low 32.
  static int32_t TruncLane(float f)
  {
    if (!(std::fabs(f) < 9.2233720368547758e18f))
      return 0;
    return int32_t(uint32_t(uint64_t(int64_t(f))));
  }
  static I Trunc(F v) { return I{{TruncLane(v.v[0]), TruncLane(v.v[1]), TruncLane(v.v[2]), TruncLane(v.v[3])}}; }
  static I ISplat(int32_t v) { return I{{v, v, v, v}}; }
  static I ILoad(const void* p)
  {
    I r;
    std::memcpy(r.v, p, 16);
    return r;
  }
  static void IStore(void* p, I v) { std::memcpy(p, v.v, 16); }
  static I IAdd(I a, I b) { return Map(a, b, [](int32_t x, int32_t y) { return int32_t(uint32_t(x) + uint32_t(y)); }); }
  static I IAnd(I a, I b) { return Map(a, b, [](int32_t x, int32_t y) { return x & y; }); }
  static I ISelect(F mask, I a, I b)
  {
    I r;
    #pragma GCC unroll 16
    for (int l = 0; l < 4; ++l)
      r.v[l] = (Bits(mask.v[l]) >> 31) ? a.v[l] : b.v[l];
    return r;
  }
  static I IMin(I a, I b) { return Map(a, b, [](int32_t x, int32_t y) { return x < y ? x : y; }); }
  static I IMax(I a, I b) { return Map(a, b, [](int32_t x, int32_t y) { return x > y ? x : y; }); }

  static bool RaiseCoverage(uint8_t* tile, I mask)
  {
    uint8_t m[16];
    std::memcpy(m, mask.v, 16);
    bool raised = false;
    #pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
    {
      if (m[i] != 0 && tile[i] != 0)
      {
        tile[i] = uint8_t(tile[i] + 1);
        raised = true;
      }
    }
    return raised;
  }
  static void LowerCoverage(uint8_t* tile, I mask)
  {
    uint8_t m[16];
    std::memcpy(m, mask.v, 16);
    #pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
    {
      if (m[i] != 0 && tile[i] != 0)
        --tile[i];
    }
  }
  static bool AnyCoverage(const uint8_t* tile, I mask)
  {
    uint8_t m[16];
    std::memcpy(m, mask.v, 16);
    #pragma GCC unroll 16
    for (int i = 0; i < 16; ++i)
    {
      if ((m[i] & tile[i]) != 0)
        return true;
    }
    return false;
  }
  static void WriteDepthTile(const uint8_t* coverage, uint16_t* depth, uint16_t key)
  {
    #pragma GCC unroll 16
    for (int row = 0; row < 4; ++row)
    {
      uint32_t word;
      std::memcpy(&word, coverage + 4 * row, 4);
      #pragma GCC unroll 16
      for (int column = 0; column < 4; ++column)
      {
        const int32_t count = int32_t(word & (0xFFu << (8 * column)));
        uint16_t& d = depth[4 * row + column];
        if (count > 0 && key > d)
          d = key;
      }
    }
  }

  static uint32_t SaveExceptionMasks() { return 0; }
  static void RestoreExceptionMasks(uint32_t) {}
};

// Complex arithmetic on two interleaved (re, im) pairs per 256-bit register, for the
// translation units compiled for AVX, or AVX2 with FMA. Everything here has internal
// linkage: each of those units gets its own copy, compiled for its own instruction set.
#pragma once
#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "engine/fft_internal.h"

namespace fft {
namespace {

template <bool Fma>
struct AvxVec {
  using T = __m256d;
  static constexpr int W = 2;  // complex values per register
  static constexpr bool kFma = Fma;

  struct Tw {  // twiddles with their real and imaginary parts in both lanes of a pair
    T re, im;
  };

  static T load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, T v) { _mm256_storeu_pd(p, v); }
  static T add(T a, T b) { return _mm256_add_pd(a, b); }
  static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
  static T set1(double v) { return _mm256_set1_pd(v); }
  // Four values computed apart, gathered in registers rather than through memory.
  static T fromDoubles(const double* v) { return _mm256_set_pd(v[3], v[2], v[1], v[0]); }
  static T swap(T v) { return _mm256_permute_pd(v, 0x5); }
  static T negIm(T v) { return _mm256_xor_pd(v, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)); }
  static T negRe(T v) { return _mm256_xor_pd(v, _mm256_set_pd(0.0, -0.0, 0.0, -0.0)); }
  static T neg(T v) { return _mm256_xor_pd(v, _mm256_set1_pd(-0.0)); }
  static T conj(T v) { return negIm(v); }
  static T mulNegI(T v) { return negIm(swap(v)); }  // -i v = (im, -re)
  static T mulI(T v) { return negRe(swap(v)); }     // i v = (-im, re)
  static T reverse(T v) { return _mm256_permute2f128_pd(v, v, 1); }
  // The pair at lo in the low half, the pair at hi in the high one, loaded by halves: a half
  // just stored is forwarded whole.
  static T loadPairs(const double* lo, const double* hi) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(lo)), _mm_loadu_pd(hi), 1);
  }
  // The two pairs at p in reverse order.
  static T loadReversed(const double* p) { return loadPairs(p + 2, p); }
  // The two pairs of v stored at p in reverse order, by halves.
  static void storeReversed(double* p, T v) {
    _mm_storeu_pd(p, _mm256_extractf128_pd(v, 1));
    _mm_storeu_pd(p + 2, _mm256_castpd256_pd128(v));
  }
  // The low pair of lo and the high pair of hi.
  static T joinPairs(T lo, T hi) { return _mm256_blend_pd(lo, hi, 0xC); }
  // The low pairs of a and b, and their high pairs.
  static T lowPairs(T a, T b) { return _mm256_permute2f128_pd(a, b, 0x20); }
  static T highPairs(T a, T b) { return _mm256_permute2f128_pd(a, b, 0x31); }
  // (re + im, re - im) of each pair.
  static T sumAndDifference(T v) { return _mm256_unpacklo_pd(_mm256_add_pd(v, swap(v)), _mm256_sub_pd(v, swap(v))); }
  static T dupRe(T v) { return _mm256_movedup_pd(v); }
  static T dupIm(T v) { return _mm256_permute_pd(v, 0xF); }

  // (x.re w.re - x.im w.im, x.im w.re + x.re w.im)
  static T cmul(T x, Tw w) {
    const T u = _mm256_mul_pd(swap(x), w.im);
    return Fma ? _mm256_fmaddsub_pd(x, w.re, u) : _mm256_addsub_pd(_mm256_mul_pd(x, w.re), u);
  }
  // cmul(x, w) with w.im negated, rounded alike (the product's sign change is exact). With
  // FMA only.
  template <bool F = Fma, std::enable_if_t<F, int> = 0>
  static T cmulConjugate(T x, Tw w) {
    return _mm256_fmsubadd_pd(x, w.re, _mm256_mul_pd(swap(x), w.im));
  }
  static Tw fromPairs(T v) { return {dupRe(v), dupIm(v)}; }
  // t + rotate(d) and t - rotate(d), rotate as in the butterflies (-i d forward, +i d
  // inverse), without the rotation's sign change: each lane's sum or difference is rounded
  // once, as by add and sub (t times 1 is exact). With FMA only.
  template <bool Inverse, bool F = Fma, std::enable_if_t<F, int> = 0>
  static void addRotated(T t, T d, T& plus, T& minus) {
    const T s = swap(d);
    const T a = _mm256_fmsubadd_pd(t, _mm256_set1_pd(1.0), s);  // (t.re + d.im, t.im - d.re)
    const T b = _mm256_addsub_pd(t, s);                         // (t.re - d.im, t.im + d.re)
    plus = Inverse ? b : a;
    minus = Inverse ? a : b;
  }
  // The twiddles of two consecutive butterflies, stored `stride` doubles apart.
  static Tw twiddles(const double* w, Index stride) { return fromPairs(loadPairs(w, w + stride)); }
  static Tw twiddlesContiguous(const double* w) { return fromPairs(_mm256_loadu_pd(w)); }
  static Tw broadcast(const double* w) { return {_mm256_broadcast_sd(w), _mm256_broadcast_sd(w + 1)}; }
  static Tw constant(const double* re, const double* im) {
    return {_mm256_set_pd(re[1], re[1], re[0], re[0]), _mm256_set_pd(im[1], im[1], im[0], im[0])};
  }

  // The first radix-4 stage on one group of four values in two registers (a0, a1), (a2, a3):
  // gather (a0, a2) and (a1, a3), then the halves.
  template <bool Inverse>
  static void firstRadix4Pair(T& lo, T& hi) {
    const T x = _mm256_permute2f128_pd(lo, hi, 0x20), y = _mm256_permute2f128_pd(lo, hi, 0x31);
    const T s = _mm256_add_pd(x, y), d = _mm256_sub_pd(x, y);  // (s01, s23), (d01, d23)
    const T u = _mm256_permute2f128_pd(s, d, 0x20);            // (s01, d01)
    const T q = _mm256_permute2f128_pd(s, d, 0x31);            // (s23, d23)
    // The upper half times -i (forward) or +i (inverse): d23 -> (im, -re) or (-im, re).
    const T sign = Inverse ? _mm256_set_pd(0.0, -0.0, 0.0, 0.0) : _mm256_set_pd(-0.0, 0.0, 0.0, 0.0);
    const T r = _mm256_blend_pd(q, _mm256_xor_pd(swap(q), sign), 0xC);
    lo = _mm256_add_pd(u, r);
    hi = _mm256_sub_pd(u, r);
  }

  // A 4 x 4 block of the bit reversal: row k holds the four values at a + 2 (k quarter + 4 b).
  struct Block {
    T r[8];
  };
  static void loadBlock(const double* a, Index quarter, Index b, Block& block) {
    for (int k = 0; k < 4; ++k) {
      const double* row = a + 2 * (k * quarter + 4 * b);
      block.r[2 * k] = load(row);
      block.r[2 * k + 1] = load(row + 4);
    }
  }
  // Stored transposed to block b: destination row d takes source element c = rev d from the
  // rows taken in the order 0, 2, 1, 3.
  FFT_INLINE_STEP static void storeBlockTransposed(double* a, Index quarter, Index b, const Block& block) {
    const T* r = block.r;
    for (int d = 0; d < 4; ++d) {
      const int h = d & 1;  // which half of a source row
      double* row = a + 2 * (d * quarter + 4 * b);
      if (d < 2) {
        store(row, _mm256_permute2f128_pd(r[0 + h], r[4 + h], 0x20));
        store(row + 4, _mm256_permute2f128_pd(r[2 + h], r[6 + h], 0x20));
      } else {
        store(row, _mm256_permute2f128_pd(r[0 + h], r[4 + h], 0x31));
        store(row + 4, _mm256_permute2f128_pd(r[2 + h], r[6 + h], 0x31));
      }
    }
  }

  // The same by halves, straight from the registers: no shuffle but the upper halves'
  // extracts, and twice the stores.
  static void storeBlockHalves(double* a, Index quarter, Index b, const Block& block) {
    const T* r = block.r;
    for (int d = 0; d < 4; ++d) {
      const int h = d & 1;
      double* row = a + 2 * (d * quarter + 4 * b);
      const int k[4] = {0 + h, 4 + h, 2 + h, 6 + h};
      for (int e = 0; e < 4; ++e)
        _mm_storeu_pd(row + 2 * e, d < 2 ? _mm256_castpd256_pd128(r[k[e]]) : _mm256_extractf128_pd(r[k[e]], 1));
    }
  }

  static void prefetch(const double* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace
}  // namespace fft

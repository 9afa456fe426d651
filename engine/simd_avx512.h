// Complex arithmetic on four interleaved (re, im) pairs per 512-bit register, for the
// translation unit compiled for AVX-512 (foundation and doubleword/quadword instructions)
// with FMA. Everything here has internal linkage, as in simd_avx.h.
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "engine/simd_avx.h"

namespace fft {
namespace {

struct Avx512Vec {
  using T = __m512d;
  static constexpr int W = 4;  // complex values per register
  // The first stages, where a radix-4 group is narrower than a register, run on halves.
  using Half = AvxVec<true>;

  struct Tw {
    T re, im;
  };

  static T load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, T v) { _mm512_storeu_pd(p, v); }
  static T add(T a, T b) { return _mm512_add_pd(a, b); }
  static T sub(T a, T b) { return _mm512_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm512_mul_pd(a, b); }
  static T set1(double v) { return _mm512_set1_pd(v); }
  static T swap(T v) { return _mm512_permute_pd(v, 0x55); }
  static T flipSigns(T v, __m512d mask) { return _mm512_xor_pd(v, mask); }
  static T negIm(T v) { return flipSigns(v, _mm512_set_pd(-0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0)); }
  static T negRe(T v) { return flipSigns(v, _mm512_set_pd(0.0, -0.0, 0.0, -0.0, 0.0, -0.0, 0.0, -0.0)); }
  static T neg(T v) { return flipSigns(v, _mm512_set1_pd(-0.0)); }
  static T conj(T v) { return negIm(v); }
  static T mulNegI(T v) { return negIm(swap(v)); }  // -i v = (im, -re)
  static T mulI(T v) { return negRe(swap(v)); }     // i v = (-im, re)
  static T reverse(T v) { return _mm512_shuffle_f64x2(v, v, 0x1B); }  // the four pairs in reverse order
  static T loadReversed(const double* p) { return reverse(load(p)); }
  static T dupRe(T v) { return _mm512_movedup_pd(v); }
  static T dupIm(T v) { return _mm512_permute_pd(v, 0xFF); }

  static T cmul(T x, Tw w) { return _mm512_fmaddsub_pd(x, w.re, _mm512_mul_pd(swap(x), w.im)); }
  static Tw fromPairs(T v) { return {dupRe(v), dupIm(v)}; }
  // The twiddles of four consecutive butterflies, stored `stride` doubles apart.
  static Tw twiddles(const double* w, Index stride) {
    const __m256d lo = Half::loadPairs(w, w + stride), hi = Half::loadPairs(w + 2 * stride, w + 3 * stride);
    return fromPairs(_mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1));
  }
  static Tw twiddlesContiguous(const double* w) { return fromPairs(_mm512_loadu_pd(w)); }
  static Tw broadcast(const double* w) { return {_mm512_set1_pd(w[0]), _mm512_set1_pd(w[1])}; }

  // A 4 x 4 block of the bit reversal: row k, the four values at a + 2 (k quarter + 4 b), is
  // one register.
  struct Block {
    T r[4];
  };
  static void loadBlock(const double* a, Index quarter, Index b, Block& block) {
    for (int k = 0; k < 4; ++k) block.r[k] = load(a + 2 * (k * quarter + 4 * b));
  }
  // Stored transposed to block b: two rounds of lane shuffles on the rows taken in the order
  // 0, 2, 1, 3, and row d of the result goes to destination row rev d.
  static void storeBlockTransposed(double* a, Index quarter, Index b, const Block& block) {
    const T* r = block.r;
    const T t0 = _mm512_shuffle_f64x2(r[0], r[2], 0x88), t1 = _mm512_shuffle_f64x2(r[0], r[2], 0xDD);
    const T t2 = _mm512_shuffle_f64x2(r[1], r[3], 0x88), t3 = _mm512_shuffle_f64x2(r[1], r[3], 0xDD);
    store(a + 2 * (0 * quarter + 4 * b), _mm512_shuffle_f64x2(t0, t2, 0x88));
    store(a + 2 * (2 * quarter + 4 * b), _mm512_shuffle_f64x2(t1, t3, 0x88));
    store(a + 2 * (1 * quarter + 4 * b), _mm512_shuffle_f64x2(t0, t2, 0xDD));
    store(a + 2 * (3 * quarter + 4 * b), _mm512_shuffle_f64x2(t1, t3, 0xDD));
  }

  static void prefetch(const double* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace
}  // namespace fft

// Complex arithmetic on two interleaved (re, im) pairs per 256-bit register, for the
// translation units compiled for AVX, or AVX2 with FMA. Everything here has internal
// linkage: each of those units gets its own copy, compiled for its own instruction set.
#pragma once
#include <immintrin.h>

#include <cstdint>

namespace fft {
namespace {

template <bool Fma>
struct AvxVec {
  using T = __m256d;
  static constexpr int W = 2;  // complex values per register

  struct Tw {  // twiddles with their real and imaginary parts in both lanes of a pair
    T re, im;
  };

  static T load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, T v) { _mm256_storeu_pd(p, v); }
  static T add(T a, T b) { return _mm256_add_pd(a, b); }
  static T sub(T a, T b) { return _mm256_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm256_mul_pd(a, b); }
  static T set1(double v) { return _mm256_set1_pd(v); }
  static T swap(T v) { return _mm256_permute_pd(v, 0x5); }
  static T negIm(T v) { return _mm256_xor_pd(v, _mm256_set_pd(-0.0, 0.0, -0.0, 0.0)); }
  static T negRe(T v) { return _mm256_xor_pd(v, _mm256_set_pd(0.0, -0.0, 0.0, -0.0)); }
  static T neg(T v) { return _mm256_xor_pd(v, _mm256_set1_pd(-0.0)); }
  static T conj(T v) { return negIm(v); }
  static T mulNegI(T v) { return negIm(swap(v)); }  // -i v = (im, -re)
  static T mulI(T v) { return negRe(swap(v)); }     // i v = (-im, re)
  static T reverse(T v) { return _mm256_permute2f128_pd(v, v, 1); }
  // The two pairs at p in reverse order, by halves: a half just stored is forwarded whole.
  static T loadReversed(const double* p) {
    return _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(p + 2)), _mm_loadu_pd(p), 1);
  }
  static T dupRe(T v) { return _mm256_movedup_pd(v); }
  static T dupIm(T v) { return _mm256_permute_pd(v, 0xF); }

  // (x.re w.re - x.im w.im, x.im w.re + x.re w.im)
  static T cmul(T x, Tw w) {
    const T u = _mm256_mul_pd(swap(x), w.im);
    return Fma ? _mm256_fmaddsub_pd(x, w.re, u) : _mm256_addsub_pd(_mm256_mul_pd(x, w.re), u);
  }
  static Tw fromPairs(T v) { return {dupRe(v), dupIm(v)}; }
  // The twiddles of two consecutive butterflies, stored `stride` doubles apart.
  static Tw twiddles(const double* w, int64_t stride) {
    const T v = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(w)), _mm_loadu_pd(w + stride), 1);
    return fromPairs(v);
  }
  static Tw twiddlesContiguous(const double* w) { return fromPairs(_mm256_loadu_pd(w)); }
  static Tw broadcast(const double* w) { return {_mm256_broadcast_sd(w), _mm256_broadcast_sd(w + 1)}; }
  static Tw constant(const double* re, const double* im) {
    return {_mm256_set_pd(re[1], re[1], re[0], re[0]), _mm256_set_pd(im[1], im[1], im[0], im[0])};
  }
};

}  // namespace
}  // namespace fft

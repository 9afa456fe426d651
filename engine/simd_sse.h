// Complex arithmetic on one interleaved (re, im) pair per 128-bit register, for the
// translation units compiled for SSE2 or SSE3. Everything here has internal linkage: each
// of those units gets its own copy, compiled for its own instruction set.
#pragma once
#include <immintrin.h>

#include <cstdint>

#include "engine/fft_internal.h"

namespace fft {
namespace {

template <bool Sse3>
struct SseVec {
  using T = __m128d;
  static constexpr int W = 1;  // complex values per register

  struct Tw {  // a twiddle with its real and imaginary parts in every lane
    T re, im;
  };

  static T load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, T v) { _mm_storeu_pd(p, v); }
  static T add(T a, T b) { return _mm_add_pd(a, b); }
  static T sub(T a, T b) { return _mm_sub_pd(a, b); }
  static T mul(T a, T b) { return _mm_mul_pd(a, b); }
  static T set1(double v) { return _mm_set1_pd(v); }
  static T swap(T v) { return _mm_shuffle_pd(v, v, 1); }
  static T negIm(T v) { return _mm_xor_pd(v, _mm_set_pd(-0.0, 0.0)); }
  static T negRe(T v) { return _mm_xor_pd(v, _mm_set_pd(0.0, -0.0)); }
  static T neg(T v) { return _mm_xor_pd(v, _mm_set1_pd(-0.0)); }
  static T conj(T v) { return negIm(v); }
  static T mulNegI(T v) { return negIm(swap(v)); }  // -i v = (im, -re)
  static T mulI(T v) { return negRe(swap(v)); }     // i v = (-im, re)
  static T reverse(T v) { return v; }               // lane order of a single pair
  static T loadReversed(const double* p) { return load(p); }
  static T dupRe(T v) { return Sse3 ? _mm_movedup_pd(v) : _mm_unpacklo_pd(v, v); }
  static T dupIm(T v) { return _mm_unpackhi_pd(v, v); }

  // (x.re w.re - x.im w.im, x.im w.re + x.re w.im)
  static T cmul(T x, Tw w) {
    const T t = _mm_mul_pd(x, w.re), u = _mm_mul_pd(swap(x), w.im);
    return Sse3 ? _mm_addsub_pd(t, u) : _mm_add_pd(t, negRe(u));
  }
  // The twiddles of W consecutive butterflies, stored `stride` doubles apart.
  static Tw twiddles(const double* w, Index) { return broadcast(w); }
  // W twiddles stored one after the other.
  static Tw twiddlesContiguous(const double* w) { return broadcast(w); }
  // One twiddle for every lane.
  static Tw broadcast(const double* w) {
    if (Sse3) {
      const T v = _mm_loadu_pd(w);
      return {_mm_movedup_pd(v), _mm_unpackhi_pd(v, v)};
    }
    return {_mm_load1_pd(w), _mm_load1_pd(w + 1)};
  }
  static Tw fromPairs(T v) { return {dupRe(v), dupIm(v)}; }
  // Lane k holds (re[k], im[k]); only lane 0 exists here.
  static Tw constant(const double* re, const double* im) { return {_mm_set1_pd(re[0]), _mm_set1_pd(im[0])}; }
  static void prefetch(const double* p) { _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0); }
};

}  // namespace
}  // namespace fft

// The variants' first radix-4 stage, and the radix-2 stage when log2 of the length is odd,
// after the bit reversal. Part of the kernels (fft_kernels.h).
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_butterflies.h"

namespace fft {
namespace {

// W_8^j for the register of a group of eight that holds j = 2h, 2h + 1.
template <class V, bool Inverse>
inline typename V::Tw w8Pair(int h) {
  const double sg = Inverse ? -1.0 : 1.0;
  const double re01[2] = {1.0, kHalfRoot2V}, im01[2] = {0.0, -sg * kHalfRoot2V};
  const double re23[2] = {0.0, -kHalfRoot2V}, im23[2] = {-sg, -sg * kHalfRoot2V};
  return h == 0 ? V::constant(re01, im01) : V::constant(re23, im23);
}

// A group of eight values in four registers of two, (a0, a1) .. (a6, a7): the first radix-4
// stage on each half (unless the bit reversal did it), then a[j] +- W_8^j a[j+4].
template <class V, bool Inverse, bool FirstDone = false>
inline void firstStagesOf8(typename V::T& v0, typename V::T& v1, typename V::T& v2, typename V::T& v3) {
  using T = typename V::T;
  static_assert(V::W == 2, "a group of four values spans two registers here");
  if constexpr (!FirstDone) {
    V::template firstRadix4Pair<Inverse>(v0, v1);
    V::template firstRadix4Pair<Inverse>(v2, v3);
  }
  const T t0 = V::cmul(v2, w8Pair<V, Inverse>(0)), t1 = V::cmul(v3, w8Pair<V, Inverse>(1));
  const T u0 = v0, u1 = v1;
  v0 = V::add(u0, t0);
  v1 = V::add(u1, t1);
  v2 = V::sub(u0, t0);
  v3 = V::sub(u1, t1);
}

// A group of sixteen values in eight registers of two: the first radix-4 stage on each
// quarter (unless the bit reversal did it), then the second with the twiddles of
// butterflies 0, 1 (a) and 2, 3 (b).
template <class V, bool Inverse, bool FirstDone = false>
inline void firstStagesOf16(typename V::T* v, const typename V::Tw* a, const typename V::Tw* b) {
  static_assert(V::W == 2, "a group of four values spans two registers here");
  if constexpr (!FirstDone)
    for (int k = 0; k < 8; k += 2) V::template firstRadix4Pair<Inverse>(v[k], v[k + 1]);
  butterflyRegs<V, Inverse>(v[0], v[2], v[4], v[6], a[0], a[1], a[2]);
  butterflyRegs<V, Inverse>(v[1], v[3], v[5], v[7], b[0], b[1], b[2]);
}

// The twiddles of the radix-4 stage that ends the first stages in registers, group length
// 8 R (R = 2: sixteen values, R = 4: thirty-two), as the radix-4 table holds them (for the
// inverse conjugated), from the same sine values: lane l of register h, twiddle k + 1, is
// W_(8 R)^((k + 1)(2h + l)).
template <int R>
struct FirstStagesTwiddles {
  double re[R][3][2], im[R][3][2];
};
template <bool Inverse, int R>
constexpr FirstStagesTwiddles<R> firstStagesTwiddles() {
  FirstStagesTwiddles<R> t{};
  const SineTable sine{kSineTable32, 32};
  for (int h = 0; h < R; ++h)
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 2; ++l) {
        double c = 0, s = 0;
        unitRoot(sine, (k + 1) * (2 * h + l), 8 * R, c, s);
        t.re[h][k][l] = c;
        t.im[h][k][l] = Inverse ? s : -s;
      }
  return t;
}

// The first stages over `points` complex values in natural memory order, the first radix-4
// stage left out when the bit reversal did it (FirstDone); returns the group length the next
// stage has. FromSine32: the radix-4 table was made from kSineTable1024 (below
// kComputedSineOrder), whose W_16 powers are the compile-time ones.
template <class V, bool Inverse, bool FirstDone, bool FromSine32 = false>
Index firstStagesV(double* a, Index points, const double* radix4) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  const int bits = log2Exact(points);
  if constexpr (V::W == 1) {
    static_assert(!FirstDone, "the bit reversal of one value per register does no butterflies");
    for (Index g = 0; g < points; g += 4) {
      double* p = a + 2 * g;
      firstRadix4<V, Inverse>(p, p + 2, p + 4, p + 6);
    }
    if (bits & 1) {
      for (Index g = 0; g < points; g += 8) {
        double* p = a + 2 * g;
        for (int j = 0; j < 4; ++j) radix2Pair<V, Inverse>(p + 2 * j, p + 8 + 2 * j, j);
      }
    }
    return bits & 1 ? 32 : 16;
  } else {
    // With two complex values per register the first stages run in registers, 16 (or 8
    // when log2 points is odd) values at a time, and the next stage starts at 64 (or 32);
    // after the bit reversal's radix-4 stage, an odd log2 points takes 32 values at a time
    // through the next two stages, and the stage after them starts at 128.
    if constexpr (FirstDone) {
      if ((bits & 1) && points >= 128) {
        // The radix-2 stage and the radix-4 stage of 32 values in registers, a group of 32
        // as two halves of eight registers: (lo[k], hi[k]) holds j = 2h, 2h + 1 and j + 4,
        // j + 5 of group of eight k, which the radix-2 stage pairs and the radix-4 butterflies
        // j and j + 4 take.
        const Index stride = 6 * (points / 32);
        Tw tw[4][3];
        if constexpr (sizeof(void*) == 4 && FromSine32) {
          // As for the sixteen values below: constants read in place, not made and spilled.
          constexpr FirstStagesTwiddles<4> c = firstStagesTwiddles<Inverse, 4>();
          for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k) tw[r][k] = V::constant(c.re[r][k], c.im[r][k]);
        } else {
          for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 3; ++k)
              tw[r][k] = conjugated<V, Inverse>(V::twiddles(radix4 + 2 * r * stride + 2 * k, stride));
        }
        for (Index g = 0; g < points; g += 32) {
          for (int h = 0; h < 2; ++h) {
            double* p = a + 2 * g + 4 * h;
            const Tw c = w8Pair<V, Inverse>(h);
            T lo[4], hi[4];
            for (int k = 0; k < 4; ++k) {
              const T u = loadOnce<V>(p + 16 * k), t = V::cmul(loadOnce<V>(p + 16 * k + 8), c);
              lo[k] = V::add(u, t);
              hi[k] = V::sub(u, t);
            }
            butterflyRegs<V, Inverse>(lo[0], lo[1], lo[2], lo[3], tw[h][0], tw[h][1], tw[h][2]);
            butterflyRegs<V, Inverse>(hi[0], hi[1], hi[2], hi[3], tw[h + 2][0], tw[h + 2][1], tw[h + 2][2]);
            for (int k = 0; k < 4; ++k) {
              V::store(p + 16 * k, lo[k]);
              V::store(p + 16 * k + 8, hi[k]);
            }
          }
        }
        return 128;
      }
    }
    if (bits & 1) {
      for (Index g = 0; g < points; g += 8) {
        double* p = a + 2 * g;
        T v0 = V::load(p), v1 = V::load(p + 4), v2 = V::load(p + 8), v3 = V::load(p + 12);
        firstStagesOf8<V, Inverse, FirstDone>(v0, v1, v2, v3);
        V::store(p, v0);
        V::store(p + 4, v1);
        V::store(p + 8, v2);
        V::store(p + 12, v3);
      }
      return 32;
    }
    Tw tw[2][3];
    if constexpr (sizeof(void*) == 4 && FromSine32) {
      // Eight vector registers: the twiddles are spilled across the groups, so they are
      // constants the loop reads in place rather than values made and stored first.
      constexpr FirstStagesTwiddles<2> c = firstStagesTwiddles<Inverse, 2>();
      for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 3; ++k) tw[h][k] = V::constant(c.re[h][k], c.im[h][k]);
    } else {
      const Index stride = 6 * (points / 16);
      for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 3; ++k) tw[h][k] = conjugated<V, Inverse>(V::twiddles(radix4 + 2 * h * stride + 2 * k, stride));
    }
    for (Index g = 0; g < points; g += 16) {
      double* p = a + 2 * g;
      T v[8];
      for (int k = 0; k < 8; ++k) v[k] = loadOnce<V>(p + 4 * k);
      firstStagesOf16<V, Inverse, FirstDone>(v, tw[0], tw[1]);
      for (int k = 0; k < 8; ++k) V::store(p + 4 * k, v[k]);
    }
    return 64;
  }
}

}  // namespace
}  // namespace fft

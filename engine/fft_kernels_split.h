// The variants' split between the half-length complex spectrum and the packed one (split.cpp
// says what it computes). Part of the kernels (fft_kernels.h).
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_butterflies.h"
#include "engine/fft_split.h"

namespace fft {
namespace {

// The first index the registers of the split start at: a multiple of the register width
// (at least 2), so that no register straddles two coarse entries of the two-level table.
// The indices below it take the portable code's formulas.
template <class V>
constexpr Index kFirstSplitV = V::W > 2 ? V::W : 2;

// Forward, in complex form, with A = Z[m], B = Z[M-m], D = A - conj B: the one-level table
// gives H = D (s - i c), X[m] = conj B + H, X[M-m] = conj(A - H); the two-level table gives
// the twiddle T, X[m] = E + T O, X[M-m] = conj(E - T O).
template <class V>
inline void forwardSplitRegs(typename V::T A, typename V::T bc, const double* table, Index m, bool twoLevel,
                             typename V::T& xm, typename V::T& xn) {
  using T = typename V::T;
  const T d = V::sub(A, bc);
  if (!twoLevel) {
    const T cs = V::load(table + 2 * m);
    const T h = V::cmul(d, typename V::Tw{V::dupIm(cs), V::neg(V::dupRe(cs))});
    xm = V::add(bc, h);
    xn = V::conj(V::sub(A, h));
    return;
  }
  const T half = V::set1(0.5);
  const T t = V::cmul(V::load(splitFine(table, m)), V::broadcast(splitCoarse(table, m)));
  const T e = V::mul(V::add(A, bc), half);
  const T o = V::mul(V::mulNegI(d), half);
  const T wo = V::cmul(o, V::fromPairs(t));
  xm = V::add(e, wo);
  xn = V::conj(V::sub(e, wo));
}

// Inverse: D = A - conj B, S = A + conj B, H = D (s + i c): Z2[m] = S + H,
// Z2[M-m] = conj(S - H).
template <class V>
inline void inverseSplitRegs(typename V::T A, typename V::T bc, const double* table, Index m, bool twoLevel,
                             typename V::T& xm, typename V::T& xn) {
  using T = typename V::T;
  const T d = V::sub(A, bc), s = V::add(A, bc);
  const T cs = twoLevel ? V::cmul(V::load(splitFine(table, m)), V::broadcast(splitCoarse(table, m)))
                        : V::load(table + 2 * m);
  const T h = V::cmul(d, typename V::Tw{V::dupIm(cs), V::dupRe(cs)});
  xm = V::add(s, h);
  xn = V::conj(V::sub(s, h));
}

// Registers run m upwards and M-m downwards.
template <class V, bool Inverse>
void splitV(double* a, int32_t order, const double* table) {
  using T = typename V::T;
  const Index n = Index{1} << order;
  const Index quarter = n / 4;
  const bool twoLevel = twoLevelSplit(order);
  splitFirstPair(a);
  for (Index m = 1; m < kFirstSplitV<V>; ++m) {
    if (Inverse)
      inverseSplitOne(a, n, m, table, twoLevel);
    else
      forwardSplitOne(a, n, m, table, twoLevel);
  }
  for (Index m = kFirstSplitV<V>; m + V::W - 1 < quarter; m += V::W) {
    double* pa = a + 2 * m;
    double* pb = a + n - 2 * m - 2 * (V::W - 1);
    const T A = V::load(pa);
    const T bc = V::conj(V::loadReversed(pb));
    T xm, xn;
    if (Inverse)
      inverseSplitRegs<V>(A, bc, table, m, twoLevel, xm, xn);
    else
      forwardSplitRegs<V>(A, bc, table, m, twoLevel, xm, xn);
    V::store(pa, xm);
    V::store(pb, V::reverse(xn));
  }
  if (Inverse)
    inverseSplitQuarter(a, n);
  else
    forwardSplitQuarter(a, n);
}

// With two values per register in 64-bit code, the forward transform's last pass before the
// split (the radix-4 stage of one group, or the radix-2 join of two halves) and the split run
// as one pass. That pass is q butterflies of E outputs, output r of butterfly j at r q + j,
// whose mirror is output E - 1 - r of butterfly q - j: so butterflies j, j + 1 (j odd) and
// q - j - 1, q - j are taken together, and every mirrored pair of the split is then in
// registers, in the lanes the split's own pass would give it. Butterfly q / 2 mirrors itself
// and is computed twice in the middle, alike; butterfly 0, whose outputs hold the split's
// ends, and index 1, which the split takes one by one, are done apart. group(j, x) gives the
// outputs of butterflies j, j + 1 in x[0 .. E - 1]. One-level split tables only.
template <class V>
constexpr bool kLastStageWithSplit = V::W == 2 && sizeof(void*) == 8;

template <class V, int E, class Group>
void mirroredSplitV(double* a, Index q, int32_t order, const double* table, Group group) {
  using T = typename V::T;
  static_assert(V::W == 2, "butterflies j, j + 1 in one register");
  const Index n = Index{1} << order;
  // The split of m, m + 1 (values A) against the register that holds M - m - 1, M - m.
  const auto split = [&](T A, T mirrored, Index m, T& xm, T& xn) {
    forwardSplitRegs<V>(A, V::conj(V::reverse(mirrored)), table, m, false, xm, xn);
    xn = V::reverse(xn);
  };
  for (Index j = 1; j < q / 2; j += 2) {
    const Index h = q - j - 1;
    T lo[E], hi[E], xl[E], xh[E];
    group(j, lo);
    group(h, hi);
    for (int r = 0; r < E / 2; ++r) {
      split(lo[r], hi[E - 1 - r], r * q + j, xl[r], xh[E - 1 - r]);
      split(hi[r], lo[E - 1 - r], r * q + h, xh[r], xl[E - 1 - r]);
    }
    if (j == 1) {
      // Index 1 and its mirror stay as the pass left them.
      xl[0] = V::joinPairs(lo[0], xl[0]);
      xh[E - 1] = V::joinPairs(xh[E - 1], hi[E - 1]);
    }
    for (int r = 0; r < E; ++r) {
      V::store(a + 2 * (j + r * q), xl[r]);
      V::store(a + 2 * (h + r * q), xh[r]);
    }
  }
  // Butterfly 0, its low lanes alone stored: outputs r and E - r pair in it.
  T b[E];
  group(0, b);
  V::storeLowPair(a, b[0]);
  V::storeLowPair(a + 2 * (E / 2) * q, b[E / 2]);
  for (int r = 1; r < E / 2; ++r) {
    T xm, xn;
    forwardSplitRegs<V>(b[r], V::conj(b[E - r]), table, r * q, false, xm, xn);
    V::storeLowPair(a + 2 * r * q, xm);
    V::storeLowPair(a + 2 * (E - r) * q, xn);
  }
  splitFirstPair(a);
  forwardSplitOne(a, n, 1, table, false);
  forwardSplitQuarter(a, n);
}

// The last radix-4 stage, of one group of `points`, with the split.
template <class V>
void lastRadix4WithSplitV(double* a, Index points, const double* radix4, int32_t order, const double* table,
                          double scale) {
  using T = typename V::T;
  const Index q = points / 4;
  constexpr Index stride = 6;
  const bool scaled = scale != 1.0;
  const T factor = V::set1(scale);
  mirroredSplitV<V, 4>(a, q, order, table, [&](Index j, T* x) {
    const double* p = a + 2 * j;
    for (int k = 0; k < 4; ++k) x[k] = V::load(p + 2 * k * q);
    const double* w = radix4 + stride * j;
    butterflyRegs<V, false>(x[0], x[1], x[2], x[3], V::twiddles(w, stride), V::twiddles(w + 2, stride),
                            V::twiddles(w + 4, stride));
    if (scaled)
      for (int k = 0; k < 4; ++k) x[k] = V::mul(x[k], factor);
  });
}

// The radix-2 join of two halves of kJoinedHalf points with the split.
template <class V>
void radix2JoinWithSplitV(double* a, const double* radix2, int32_t order, const double* table, double scale) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  const T factor = V::set1(scale);
  mirroredSplitV<V, 2>(a, kJoinedHalf, order, table, [&](Index j, T* x) {
    // W_2048^j below kRadix2Entries, -i W_2048^(j - kRadix2Entries) from there; the pair
    // j, j + 1 may have one of each.
    Tw w = V::fromPairs(V::loadPairs(radix2 + 2 * (j & (kRadix2Entries - 1)),
                                     radix2 + 2 * ((j + 1) & (kRadix2Entries - 1))));
    const Tw turned{w.im, V::neg(w.re)};
    if (j >= kRadix2Entries)
      w = turned;
    else if (j + 1 == kRadix2Entries)
      w = Tw{V::joinPairs(w.re, turned.re), V::joinPairs(w.im, turned.im)};
    const T t = V::cmul(V::load(a + 2 * (kJoinedHalf + j)), w);
    const T u = V::load(a + 2 * j);
    x[0] = V::add(u, t);
    x[1] = V::sub(u, t);
    if (scale != 1.0) {
      x[0] = V::mul(x[0], factor);
      x[1] = V::mul(x[1], factor);
    }
  });
}

}  // namespace
}  // namespace fft

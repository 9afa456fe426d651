// The variants' split between the half-length complex spectrum and the packed one (split.cpp
// says what it computes). Part of the kernels (fft_kernels.h).
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"
#include "engine/fft_operations.h"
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

// 64-bit code with two values per register stores the registers of M-m by halves: with the
// values on a 32-byte boundary they lie 16 bytes off one, and every other whole store would
// cross a cache line.
template <class V>
constexpr bool kMirrorStoredByHalves = sizeof(void*) == 8 && V::W == 2;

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
    if constexpr (kMirrorStoredByHalves<V>)
      V::storeReversed(pb, xn);
    else
      V::store(pb, V::reverse(xn));
  }
  if (Inverse)
    inverseSplitQuarter(a, n);
  else
    forwardSplitQuarter(a, n);
}

// The inverse split of the products at m and M-m, stored (one-level table); always inlined,
// so both loops keep the instructions they had written out.
template <class V>
__attribute__((always_inline)) inline void inverseSplitStore(double* a, Index n, Index m, typename V::T A,
                                                             typename V::T bc, const double* table) {
  typename V::T xm, xn;
  inverseSplitRegs<V>(A, bc, table, m, false, xm, xn);
  V::store(a + 2 * m, xm);
  if constexpr (kMirrorStoredByHalves<V>)
    V::storeReversed(a + n - 2 * m - 2, xn);
  else
    V::store(a + n - 2 * m - 2, V::reverse(xn));
}

// The inverse split of the product src x other, formed where the split reads it, into a
// (neither operand, on a register boundary): the bits of multiplyV into a and splitV's
// inverse there, without the product's pass through memory. Registers of two pairs, orders
// 7 to 17 (a one-level table). src's registers come from `paired` (pairSpectrum's stream,
// in the loop's order: no shuffle forms them) or, where there is none, from src itself; the
// products the portable steps read are stored first, as multiplyV forms them: the real
// terms, pair 1 one by one (below a's first register boundary), the last register and the
// quarter's.
template <class V>
void multiplySplitV(const double* src, const double* paired, const double* other, double* a, int32_t order,
                    const double* table) {
  static_assert(V::W == 2, "registers of two pairs");
  using T = typename V::T;
  using Tw = typename V::Tw;
  const Index n = Index{1} << order;
  const Index quarter = n / 4;
  const auto product = [=](Index k) { return V::cmul(V::load(other + k), V::fromPairs(V::load(src + k))); };
  a[0] = other[0] * src[0];
  a[1] = other[1] * src[1];
  multiplyPair(src, other, a, 2);
  V::store(a + n - 4, product(n - 4));
  V::store(a + n / 2, product(n / 2));
  splitFirstPair(a);
  inverseSplitOne(a, n, 1, table, false);
  // Without the paired IR (32-bit code; 64-bit from order 14, where the pair would not stay
  // near the core): src's registers formed from src as multiplyV forms them.
  if (!paired) {
    for (Index m = 2; m + 1 < quarter; m += 2) {
      const T A = product(2 * m);
      const T bc = V::conj(V::cmul(V::loadReversed(other + n - 2 * m - 2), V::fromPairs(V::loadReversed(src + n - 2 * m - 2))));
      inverseSplitStore<V>(a, n, m, A, bc, table);
    }
    inverseSplitQuarter(a, n);
    return;
  }
  for (Index m = 2; m + 1 < quarter; m += 2, paired += 16) {
    // The mirror's pairs are multiplied in reverse order, as the split takes them.
    const T A = V::cmul(V::load(other + 2 * m), Tw{V::load(paired), V::load(paired + 4)});
    const T bc = V::conj(V::cmul(V::loadReversed(other + n - 2 * m - 2), Tw{V::load(paired + 8), V::load(paired + 12)}));
    inverseSplitStore<V>(a, n, m, A, bc, table);
  }
  inverseSplitQuarter(a, n);
}

}  // namespace
}  // namespace fft

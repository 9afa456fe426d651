// The variants' bit reversal of the complex values before the radix-4 stages. Part of the
// kernels (fft_kernels.h).
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"

namespace fft {
namespace {

// From this many points the values outgrow the second-level cache, and the blocks rev b,
// which no hardware prefetcher can foresee, are fetched a few pairs ahead.
constexpr Index kPrefetchedReversal = Index{1} << 15;
constexpr Index kPrefetchAhead = 8;

// Bit reversal by blocks of 4 x 4 values: index (a, b, c) with a the top two bits and c the
// bottom two goes to (rev c, rev b, rev a), so block b (four whole cache lines, one per a)
// and block rev b trade places transposed (V::Block). Every line is touched once; the
// table's swaps move half lines and touch each line twice.
template <class V>
void bitReverseBlocks(double* a, Index points) {
  const Index quarter = points / 4;
  const Index middle = points / 16;  // values of b
  const bool prefetch = points >= kPrefetchedReversal;
  if constexpr (sizeof(void*) == 4) {
    // Seven general registers: without the prefetch's counters the loop keeps its state in
    // them, and each block is addressed from its own first row.
    if (!prefetch) {
      Index rb = 0;
      for (Index b = 0; b < middle; rb = nextReversed(rb, middle), ++b) {
        if (rb < b) continue;
        double* pb = a + 8 * b;
        typename V::Block x, y;
        V::loadBlock(pb, quarter, 0, x);
        if (rb == b) {
          V::storeBlockTransposed(pb, quarter, 0, x);
        } else {
          double* prb = a + 8 * rb;
          V::loadBlock(prb, quarter, 0, y);
          V::storeBlockTransposed(prb, quarter, 0, x);
          V::storeBlockTransposed(pb, quarter, 0, y);
        }
      }
      return;
    }
  }
  Index rb = 0;                      // b with its bits reversed, kept in step
  Index rbAhead = 0;                 // the same for b + kPrefetchAhead
  if (prefetch)
    for (Index i = 0; i < kPrefetchAhead; ++i) rbAhead = nextReversed(rbAhead, middle);
  for (Index b = 0; b < middle; ++b) {
    if (b > 0) rb = nextReversed(rb, middle);
    if (prefetch) {
      const Index ahead = b + kPrefetchAhead;
      if (ahead < middle) {
        if (rbAhead >= ahead)
          for (int k = 0; k < 4; ++k) {
            V::prefetch(a + 2 * (k * quarter + 4 * rbAhead));
            V::prefetch(a + 2 * (k * quarter + 4 * ahead));
          }
        rbAhead = nextReversed(rbAhead, middle);
      }
    }
    if (rb < b) continue;
    typename V::Block x, y;
    V::loadBlock(a, quarter, b, x);
    if (rb == b) {
      V::storeBlockTransposed(a, quarter, b, x);
    } else {
      V::loadBlock(a, quarter, rb, y);
      V::storeBlockTransposed(a, quarter, rb, x);
      V::storeBlockTransposed(a, quarter, b, y);
    }
  }
}

// Two or more values per register: by blocks (at least 64 points here). One value per
// register: the swaps of the bit-reversal table, each entry (i, j) exchanging four values.
template <class V>
void bitReverseV(double* a, const int32_t* table, Index points) {
  if constexpr (V::W >= 2) {
    bitReverseBlocks<V>(a, points);
  } else {
    using T = typename V::T;
    double* upper = a + points;  // complex element points/2
    const int32_t* t = table;
    for (; *t != 0; t += 2) {
      const int32_t i = t[0], j = t[1];
      const T ai0 = V::load(a + i), ai1 = V::load(a + i + 2);
      const T ui0 = V::load(upper + i), ui1 = V::load(upper + i + 2);
      const T aj0 = V::load(a + j), aj1 = V::load(a + j + 2);
      const T uj0 = V::load(upper + j), uj1 = V::load(upper + j + 2);
      V::store(a + i, aj0);
      V::store(a + i + 2, uj0);
      V::store(upper + i, aj1);
      V::store(upper + i + 2, uj1);
      V::store(a + j, ai0);
      V::store(a + j + 2, ui0);
      V::store(upper + j, ai1);
      V::store(upper + j + 2, ui1);
    }
    // The 0 that ends the pairs stands for i = 0.
    for (const int32_t* s = t;; ++s) {
      const T x = V::load(a + *s + 2), y = V::load(upper + *s);
      V::store(a + *s + 2, y);
      V::store(upper + *s, x);
      if (s[1] == 0) break;
    }
  }
}

}  // namespace
}  // namespace fft

// The variants' bit reversal of the complex values before the radix-4 stages. Part of the
// kernels (fft_kernels.h).
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_butterflies.h"

namespace fft {
namespace {

// From this many points the values outgrow the second-level cache, and the blocks rev b,
// which no hardware prefetcher can foresee, are fetched a few pairs ahead.
constexpr Index kPrefetchedReversal = Index{1} << 15;
constexpr Index kPrefetchAhead = 8;

// With two values per register the bit reversal does the first radix-4 stage as well, on the
// block's rows before they are transposed: there the four values of a group lie in the same
// lane of four registers, so the butterflies need no shuffle. With eight vector registers
// (32-bit code) the blocks take that stage half by half (reverseBlockPair).
template <class V>
constexpr bool kFirstRadix4InReversal = kTwoStagesInRegisters<V>;

// Register r[2k + h] of a block holds source row k, the values of c = 2h, 2h + 1; group
// element j of destination row rev c comes from source row rev j.
template <class V, bool Inverse>
FFT_INLINE_STEP void firstRadix4Block(typename V::Block& x) {
  using T = typename V::T;
  for (int h = 0; h < 2; ++h) {
    const T a0 = x.r[h], a1 = x.r[4 + h], a2 = x.r[2 + h], a3 = x.r[6 + h];
    const T s01 = V::add(a0, a1), d01 = V::sub(a0, a1), s23 = V::add(a2, a3);
    if constexpr (HasAddRotated<V>::value) {
      x.r[h] = V::add(s01, s23);
      x.r[2 + h] = V::sub(s01, s23);
      V::template addRotated<Inverse>(d01, V::sub(a2, a3), x.r[4 + h], x.r[6 + h]);
    } else {
      const T d23 = rotate<V, Inverse>(V::sub(a2, a3));
      x.r[h] = V::add(s01, s23);
      x.r[4 + h] = V::add(d01, d23);
      x.r[2 + h] = V::sub(s01, s23);
      x.r[6 + h] = V::sub(d01, d23);
    }
  }
}

// With eight vector registers (32-bit code) two blocks in registers would spill half of
// them, so the blocks go through the first radix-4 stage half by half, as firstRadix4Block
// does it: half h of the four rows of a block (values c = 2h, 2h + 1) becomes rows h and
// 2 + h of the transposed block, so only the second halves of rows 0 and 2 are held while
// the first halves are stored. Here a0, a1 are half h of rows 0 and 2, a2, a3 of rows 1 and
// 3; low and high are the rows h and 2 + h they go to.
template <class V, bool Inverse>
inline void radix4HalfTransposed(typename V::T a0, typename V::T a1, typename V::T a2, typename V::T a3,
                                 double* low, double* high) {
  using T = typename V::T;
  static_assert(V::W == 2, "a row of a block spans two registers here");
  const T s01 = V::add(a0, a1), d01 = V::sub(a0, a1), s23 = V::add(a2, a3);
  const T d23 = rotate<V, Inverse>(V::sub(a2, a3));
  const T r0 = V::add(s01, s23), r2 = V::add(d01, d23), r1 = V::sub(s01, s23), r3 = V::sub(d01, d23);
  V::store(low, V::lowPairs(r0, r2));
  V::store(low + 4, V::lowPairs(r1, r3));
  V::store(high, V::highPairs(r0, r2));
  V::store(high + 4, V::highPairs(r1, r3));
}

// Blocks b and rb (pb and prb, the same block when rb == b) traded transposed through that
// stage, each row read before it is stored.
template <class V, bool Inverse>
inline void reverseBlockPair(double* pb, double* prb, Index quarter) {
  using T = typename V::T;
  double* const x[4] = {pb, pb + 2 * quarter, pb + 4 * quarter, pb + 6 * quarter};
  double* const y[4] = {prb, prb + 2 * quarter, prb + 4 * quarter, prb + 6 * quarter};
  if (pb == prb) {
    const T late0 = V::load(x[0] + 4), late2 = V::load(x[2] + 4);
    radix4HalfTransposed<V, Inverse>(V::load(x[0]), V::load(x[2]), V::load(x[1]), V::load(x[3]), x[0], x[2]);
    radix4HalfTransposed<V, Inverse>(late0, late2, V::load(x[1] + 4), V::load(x[3] + 4), x[1], x[3]);
    return;
  }
  // Each pair of rows read whole just before the first store to it: at most four values
  // held across a step, so fewer spill.
  const T y0 = V::load(y[0]), y1 = V::load(y[2]), yLate0 = V::load(y[0] + 4), yLate2 = V::load(y[2] + 4);
  radix4HalfTransposed<V, Inverse>(V::load(x[0]), V::load(x[2]), V::load(x[1]), V::load(x[3]), y[0], y[2]);
  const T xLate0 = V::load(x[0] + 4), xLate2 = V::load(x[2] + 4);
  radix4HalfTransposed<V, Inverse>(y0, y1, V::load(y[1]), V::load(y[3]), x[0], x[2]);
  const T yLate1 = V::load(y[1] + 4), yLate3 = V::load(y[3] + 4);
  radix4HalfTransposed<V, Inverse>(xLate0, xLate2, V::load(x[1] + 4), V::load(x[3] + 4), y[1], y[3]);
  radix4HalfTransposed<V, Inverse>(yLate0, yLate2, yLate1, yLate3, x[1], x[3]);
}

// rev b from rev (b - 1), b > 0: b - 1 and b differ in their lowest ctz(b) + 1 bits, so the
// reversed ones differ in as many top bits. Without nextReversed's loop, whose trip count
// changes from block to block (64-bit code; the 32-bit build keeps its instructions).
template <class V>
inline Index reversedAfter(Index rb, Index b, Index count) {
  if constexpr (sizeof(void*) == 8)
    return rb ^ (count - (count >> (__builtin_ctzll(static_cast<unsigned long long>(b)) + 1)));
  else
    return nextReversed(rb, count);
}

// From this many points (past the first-level cache) 64-bit code stores the transposed
// blocks by halves where the register type can (V::storeBlockHalves): twice the stores but
// no shuffles, faster there, slower on values in the first-level cache (measured).
constexpr Index kReversalByHalves = Index{1} << 12;
template <class V, class = void>
struct HasStoreBlockHalves : std::false_type {};
template <class V>
struct HasStoreBlockHalves<V, std::void_t<decltype(&V::storeBlockHalves)>> : std::bool_constant<sizeof(void*) == 8> {};

template <class V>
inline void storeBlock(double* a, Index quarter, Index b, const typename V::Block& x, bool byHalves) {
  if constexpr (HasStoreBlockHalves<V>::value) {
    if (byHalves) {
      V::storeBlockHalves(a, quarter, b, x);
      return;
    }
  }
  V::storeBlockTransposed(a, quarter, b, x);
}

// Bit reversal by blocks of 4 x 4 values: index (a, b, c) with a the top two bits and c the
// bottom two goes to (rev c, rev b, rev a), so block b (four whole cache lines, one per a)
// and block rev b trade places transposed (V::Block). Every line is touched once; the
// table's swaps move half lines and touch each line twice.
//
// The blocks b run upwards in `sets` runs of equal length; after each run, done(run). A run
// of b gives the rows of four blocks of the result (one per value of a) that no later run
// writes, so done may transform them while they are still in the caches.
template <class V, bool Inverse, class Done>
void bitReverseBlocks(double* a, Index points, Index sets, Done done) {
  const Index quarter = points / 4;
  const Index middle = points / 16;  // values of b
  const bool prefetch = points >= kPrefetchedReversal;
  const bool byHalves = HasStoreBlockHalves<V>::value && points >= kReversalByHalves;
  if constexpr (sizeof(void*) == 4) {
    // Seven general registers: without the prefetch's counters the loop keeps its state in
    // them, and each block is addressed from its own first row.
    if (!prefetch && sets == 1) {
      Index rb = 0;
      for (Index b = 0; b < middle; rb = nextReversed(rb, middle), ++b) {
        if (rb < b) continue;
        double* pb = a + 8 * b;
        if constexpr (kEightRegisterForms && kFirstRadix4InReversal<V>) {
          reverseBlockPair<V, Inverse>(pb, a + 8 * rb, quarter);
          continue;
        }
        typename V::Block x, y;
        V::loadBlock(pb, quarter, 0, x);
        if constexpr (kFirstRadix4InReversal<V>) firstRadix4Block<V, Inverse>(x);
        if (rb == b) {
          V::storeBlockTransposed(pb, quarter, 0, x);
        } else {
          double* prb = a + 8 * rb;
          V::loadBlock(prb, quarter, 0, y);
          if constexpr (kFirstRadix4InReversal<V>) firstRadix4Block<V, Inverse>(y);
          V::storeBlockTransposed(prb, quarter, 0, x);
          V::storeBlockTransposed(pb, quarter, 0, y);
        }
      }
      done(0);
      return;
    }
  }
  Index rb = 0;                      // b with its bits reversed, kept in step
  Index rbAhead = 0;                 // the same for b + kPrefetchAhead
  if (prefetch)
    for (Index i = 0; i < kPrefetchAhead; ++i) rbAhead = nextReversed(rbAhead, middle);
  const Index perSet = middle / sets;
  for (Index b = 0, set = 0; set < sets; done(set++)) {
    for (const Index end = b + perSet; b < end; ++b) {
      if (b > 0) rb = reversedAfter<V>(rb, b, middle);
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
      if constexpr (kEightRegisterForms && kFirstRadix4InReversal<V>) {
        reverseBlockPair<V, Inverse>(a + 8 * b, a + 8 * rb, quarter);
        continue;
      }
      typename V::Block x, y;
      V::loadBlock(a, quarter, b, x);
      if constexpr (kFirstRadix4InReversal<V>) firstRadix4Block<V, Inverse>(x);
      if (rb == b) {
        storeBlock<V>(a, quarter, b, x, byHalves);
      } else {
        V::loadBlock(a, quarter, rb, y);
        if constexpr (kFirstRadix4InReversal<V>) firstRadix4Block<V, Inverse>(y);
        storeBlock<V>(a, quarter, rb, x, byHalves);
        storeBlock<V>(a, quarter, b, y, byHalves);
      }
    }
  }
}

// Two or more values per register: by blocks (at least 64 points here). One value per
// register: the swaps of the bit-reversal table, each entry (i, j) exchanging four values.
template <class V, bool Inverse>
void bitReverseV(double* a, const int32_t* table, Index points) {
  if constexpr (V::W >= 2) {
    bitReverseBlocks<V, Inverse>(a, points, 1, [](Index) {});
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

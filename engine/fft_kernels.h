// The transforms and multiply of the processor variants, written once over a register type V
// (simd_sse.h, simd_avx.h, simd_avx512.h, the only places that name an instruction set) and
// compiled in one translation unit per instruction set. The steps and tables are those of the
// portable code, one header per step (fft_kernels_*.h); a register holds V::W complex values,
// and the column pass of the large transforms runs along rows, where neighbouring columns
// share every twiddle. This header is the entry: the order-by-order choice of method behind
// the checks the portable code shares (fft_operations.h).
//
// Everything is in an unnamed namespace: each unit keeps its own copy, so code built for one
// instruction set can never be picked by the linker for another. Nothing here may need a
// dynamic initialiser, which would run at load on any processor, nor a function-local
// static, whose first use takes a lock on the audio thread: every table is the context's or
// a compile-time constant.
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_bit_reversal.h"
#include "engine/fft_kernels_columns.h"
#include "engine/fft_kernels_dft32.h"
#include "engine/fft_kernels_radix4.h"
#include "engine/fft_kernels_small.h"
#include "engine/fft_kernels_split.h"
#include "engine/fft_operations.h"
#include "engine/fft_variants.h"
#include "engine/real_fft.h"

namespace fft {
namespace {

constexpr int32_t kLargestHalfOrder = 7;

// `work`, the work area, only in 64-bit code, where the forward split may need it: the
// 32-bit function stays as it was, and so do its callers' inlining.
template <class V, bool Inverse, class... Work>
void complexTransformV(double* a, const RealFftSpec* spec, double scale, Work... work) {
  const int32_t order = spec->order;
  if (order <= 11) {
    const Index points = Index{1} << (order - 1);
    bitReverseV<V, Inverse>(a, spec->bitReversal, points);
    if constexpr (sizeof(void*) == 4) {
      if (order < kComputedSineOrder) {
        radix4StagesV<V, Inverse, true>(a, points, spec->radix4Table, scale);
        return;
      }
    }
    radix4StagesV<V, Inverse>(a, points, spec->radix4Table, scale);
  } else if (order == 12) {
    bitReverseV<V, Inverse>(a, spec->bitReversal, 2 * kJoinedHalf);
    row2048V<V, Inverse>(a, spec, scale);
  } else {
    Level levels[3];
    const int32_t count = decompose(order, levels);
    if constexpr (V::W >= 2) {
      // Each run of the bit reversal completes four rows of the first level, which are
      // transformed at once, from the caches the reversal has just filled.
      const int32_t sets = levels[0].rows / 4;
      bitReverseBlocks<V, Inverse>(a, levels[0].points, sets, [&](Index set) {
        for (int32_t quarter = 0; quarter < 4; ++quarter)
          levelRowV<V, Inverse, 0>(a, spec, levels, count, scale, quarter * sets + int32_t(set));
      });
      if constexpr (sizeof...(Work) == 1)
        levelColumnsV<V, Inverse, 0>(a, spec, levels[0], !Inverse && splitInColumnPassV<V>(order) ? (work, ...) : nullptr);
      else
        levelColumnsV<V, Inverse, 0>(a, spec, levels[0]);
    } else {
      bitReverseV<V, Inverse>(a, spec->bitReversal, levels[0].points);
      levelV<V, Inverse, 0>(a, spec, levels, count, scale);
    }
  }
}

// The steps of halfLengthTransform. The column passes work in place or gather into an area
// of their own; the work area, taken as the portable code takes it (so that a call without
// one fails alike when there is no memory for it), serves only the forward split where the
// column pass makes it.
template <class V>
struct KernelSteps {
  template <bool Inverse>
  static void dft32(double* a, double scale) {
    dft32V<V, Inverse>(a, scale);
  }
  template <bool Inverse>
  static void complexTransform(double* a, const RealFftSpec* spec, double* area, double scale) {
    if constexpr (sizeof(void*) == 8)
      complexTransformV<V, Inverse>(a, spec, scale, area);
    else
      complexTransformV<V, Inverse>(a, spec, scale);
  }
  static void forwardSplit(double* a, int32_t order, const double* table) {
    if (!splitInColumnPassV<V>(order)) splitV<V, false>(a, order, table);
  }
  static void inverseSplit(double* a, int32_t order, const double* table) { splitV<V, true>(a, order, table); }
};

template <class V, bool Inverse>
int32_t transformV(double* values, const RealFftSpec* spec, uint8_t* work) {
  const auto small = [](double* a, int32_t order, double scale) {
    if (!smallTransformV<V, Inverse>(a, order, scale)) portableSmall<Inverse>(a, order, scale);
  };
  return checkedTransform<Inverse>(values, spec, work, small, [](double* a, const RealFftSpec* s, double* area, double scale) {
    if constexpr (V::W == 4) {
      // Up to 128 points the whole transform stays in the store buffer, where wide loads of
      // values just stored in halves cannot be forwarded: registers of two are faster there.
      if (s->order <= kLargestHalfOrder) {
        halfLengthTransform<Inverse, KernelSteps<typename V::Half>>(a, s, area, scale);
        return;
      }
    }
    halfLengthTransform<Inverse, KernelSteps<V>>(a, s, area, scale);
  });
}

template <class V>
int32_t multiplyV(const double* src, const double* other, double* dst, int32_t count) {
  return checkedMultiply(src, other, dst, count, [=](int32_t k) {
    // Pair by pair up to a register boundary of dst: a wide load across two of the stores
    // that just filled it (a caller's copy of the spectrum) could not be forwarded from them.
    if constexpr (V::W > 1) {
      constexpr uintptr_t kRegisterBytes = 16 * V::W;
      for (int i = 0; i < V::W && k + 1 < count && reinterpret_cast<uintptr_t>(dst + k) % kRegisterBytes != 0;
           ++i, k += 2)
        multiplyPair(src, other, dst, k);
    }
    // Both operands are read before the product is stored, so dst may be either.
    for (; k + 2 * V::W - 1 < count; k += 2 * V::W)
      V::store(dst + k, V::cmul(V::load(other + k), V::fromPairs(V::load(src + k))));
    return k;
  });
}

// bitReverseBlocks' run for a window of two halves where they lie (low the first points / 2
// values, high the rest) into a: block b's rows 0 and 1 come from low, rows 2 and 3 from
// high; the same moves and first radix-4 stage, so the values are those of the window copied
// and reversed in place. Rows 2 and 3 lie in high where rows 0 and 1 lie in low, which then
// takes them: high becomes the next window's low. Registers of two values. Inlined: it
// runs once a block, in the one-call block alone.
template <class V>
FFT_INLINE_STEP void reverseWindowV(double* a, double* low, const double* high, Index points) {
  static_assert(kFirstRadix4InReversal<V>, "the first radix-4 stage runs in the reversal");
  const Index quarter = points / 4;
  const Index middle = points / 16;
  const auto load = [=](Index b, typename V::Block& x) {
    for (int k = 0; k < 4; ++k) {
      const double* row = k < 2 ? low + 2 * (k * quarter + 4 * b) : high + 2 * ((k - 2) * quarter + 4 * b);
      x.r[2 * k] = V::load(row);
      x.r[2 * k + 1] = V::load(row + 4);
    }
    for (int k = 0; k < 2; ++k) {
      double* row = low + 2 * (k * quarter + 4 * b);
      V::store(row, x.r[4 + 2 * k]);
      V::store(row + 4, x.r[5 + 2 * k]);
    }
    firstRadix4Block<V, false>(x);
  };
  Index rb = 0;
  for (Index b = 0; b < middle; ++b) {
    if (b > 0) rb = nextReversed(rb, middle);
    if (rb < b) continue;
    typename V::Block x, y;
    load(b, x);
    if (rb == b) {
      V::storeBlockTransposed(a, quarter, b, x);
    } else {
      load(rb, y);
      V::storeBlockTransposed(a, quarter, rb, x);
      V::storeBlockTransposed(a, quarter, b, y);
    }
  }
}

// reverseWindowV for eight vector registers (32-bit code): a block in registers would
// spill, so each goes through the first radix-4 stage half by half as reverseBlockPair
// takes it, its data rows stored into low once low's rows of the block are read. The
// blocks run in `sets` runs, as bitReverseBlocks' (done(run) after each).
template <class V, class Done>
void reverseWindowHalvesV(double* a, double* low, const double* high, Index points, Index sets, Done done) {
  using T = typename V::T;
  const Index quarter = points / 4;
  const Index middle = points / 16;
  // Half h of block b into rows h and 2 + h of block `to`.
  const auto half = [=](Index b, Index to, int h) {
    double* row0 = low + 8 * b + 4 * h;
    double* row1 = row0 + 2 * quarter;
    const double* row2 = high + 8 * b + 4 * h;
    const T a0 = V::load(row0), a2 = V::load(row1), a1 = V::load(row2), a3 = V::load(row2 + 2 * quarter);
    V::store(row0, a1);
    V::store(row1, a3);
    double* dst = a + 8 * to + 2 * h * quarter;
    radix4HalfTransposed<V, false>(a0, a1, a2, a3, dst, dst + 4 * quarter);
  };
  Index rb = 0;
  const Index perSet = middle / sets;
  for (Index b = 0, set = 0; set < sets; done(set++)) {
    for (const Index end = b + perSet; b < end; ++b) {
      if (b > 0) rb = nextReversed(rb, middle);
      if (rb < b) continue;
      half(b, rb, 0);
      half(b, rb, 1);
      if (rb != b) {
        half(rb, b, 0);
        half(rb, b, 1);
      }
    }
  }
}

// spreadLastStage of the inverse with only the butterflies' last two results, the last half
// of the transform, stored, into out.
template <class V, bool Scaled>
void lastStageIntoOut(const double* a, Index q, const double* spread, typename V::T factor, double* out) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  for (Index j = 0; j < q; j += 2, spread += 24) {
    const double* p = a + 2 * j;
    T x[4] = {loadOnce<V>(p), loadOnce<V>(p + 2 * q), loadOnce<V>(p + 4 * q), loadOnce<V>(p + 6 * q)};
    butterflyRegs<V, true>(x[0], x[1], x[2], x[3], conjugated<V, true>(Tw{V::load(spread), V::load(spread + 4)}),
                           conjugated<V, true>(Tw{V::load(spread + 8), V::load(spread + 12)}),
                           conjugated<V, true>(Tw{V::load(spread + 16), V::load(spread + 20)}));
    V::store(out + 2 * j, Scaled ? V::mul(x[2], factor) : x[2]);
    V::store(out + 2 * (j + q), Scaled ? V::mul(x[3], factor) : x[3]);
  }
}

// The one-call block in 32-bit code, orders 7 to 13 (a held block to 17, the steps after
// the window's spectrum of every power-of-two block from 8192 values): the steps of
// transformV and multiplyV as the 32-bit build runs them, the window read where its halves
// lie, the multiply inside the inverse's split (paired IR or not), the inverse, its last
// half into out.
template <class V>
bool overlapSaveBlock32V(const OverlapSaveBlock& b) {
  const RealFftSpec* spec = b.spec;
  const int32_t order = spec->order;
  if (order < 7 || order > (b.data ? 13 : 17)) return false;
  if (spec->workBytes > 0 && !b.work) return false;
  const double forwardScale = spec->scaleForward == 1 ? spec->scale : 1.0;
  const double inverseScale = spec->scaleInverse == 1 ? spec->scale : 1.0;
  const Index points = Index{1} << (order - 1);
  if (b.data && order == 13) {
    // complexTransformV's steps at 13: each run of the reversal's blocks completes four rows.
    Level levels[3];
    const int32_t count = decompose(order, levels);
    const int32_t sets = levels[0].rows / 4;
    reverseWindowHalvesV<V>(b.spectrum, b.previous, b.data, levels[0].points, sets, [&](Index set) {
      for (int32_t quarter = 0; quarter < 4; ++quarter)
        levelRowV<V, false, 0>(b.spectrum, spec, levels, count, forwardScale, quarter * sets + int32_t(set));
    });
    levelColumnsV<V, false, 0>(b.spectrum, spec, levels[0]);
    KernelSteps<V>::forwardSplit(b.spectrum, order, spec->forwardSplit);
  } else if (b.data) {
    reverseWindowHalvesV<V>(b.spectrum, b.previous, b.data, points, 1, [](Index) {});
    if (order == 12)
      row2048V<V, false>(b.spectrum, spec, forwardScale);
    else if (order < kComputedSineOrder)
      radix4StagesV<V, false, true>(b.spectrum, points, spec->radix4Table, forwardScale);
    else
      radix4StagesV<V, false>(b.spectrum, points, spec->radix4Table, forwardScale);
    KernelSteps<V>::forwardSplit(b.spectrum, order, spec->forwardSplit);
  }
  multiplySplitV<V>(b.ir, b.irPaired, b.spectrum, b.product, order, spec->inverseSplit);
  if (order <= 11) {
    // The inverse's last stage stores only the last half, into out.
    bitReverseV<V, true>(b.product, spec->bitReversal, points);
    if (order < kComputedSineOrder)
      radix4StagesV<V, true, true, true, false>(b.product, points, spec->radix4Table, inverseScale);
    else
      radix4StagesV<V, true, false, true, false>(b.product, points, spec->radix4Table, inverseScale);
    const double* spread = spec->radix4Table + radix4TableDoubles(points);
    if (inverseScale != 1.0)
      lastStageIntoOut<V, true>(b.product, points / 4, spread, V::set1(inverseScale), b.out);
    else
      lastStageIntoOut<V, false>(b.product, points / 4, spread, V::set1(inverseScale), b.out);
    return true;
  }
  complexTransformV<V, true>(b.product, spec, inverseScale);
  // A 32-bit host's blocks may lie 8 bytes off a register boundary: the stores run from
  // out's first boundary, one whole move at each end covering the rest.
  const double* from = b.product + points;
  double* out = b.out;
  V::store(out, V::load(from));
  for (Index k = Index((32 - reinterpret_cast<uintptr_t>(out) % 32) % 32 / 8); k + 4 <= points; k += 4)
    V::store(out + k, V::load(from + k));
  V::store(out + points - 4, V::load(from + points - 4));
  return true;
}

// One block of the overlap-save core at 16 and 32 values (orders 5 and 6) without the
// window's copy, the separate calls and the inverse's first half: the steps of transformV
// and multiplyV in their order on the same values, so the bits are theirs. At 16 the block
// runs from load to store in registers and the product is never stored. From order 7, with
// the IR paired (a held block of orders 14 to 17 without): the window's halves read where
// they lie (up to order 12), the multiply inside the inverse's split, the inverse, its last
// half into out. 32-bit code takes overlapSaveBlock32V's forms. False where the variant has
// no such form (registers of one pair, orders below 5, no paired IR below order 14, a data
// block from order 13, orders from 18).
template <class V>
bool overlapSaveBlockV(const OverlapSaveBlock& b) {
  if constexpr (V::W != 2) {
    return false;
  } else if constexpr (sizeof(void*) < 8) {
    return overlapSaveBlock32V<V>(b);
  } else {
    using T = typename V::T;
    const RealFftSpec* spec = b.spec;
    const double forwardScale = spec->scaleForward == 1 ? spec->scale : 1.0;
    const double inverseScale = spec->scaleInverse == 1 ? spec->scale : 1.0;
    if (spec->order == 5) {
      constexpr int R = 8;
      T s[R];
      if (b.data) {
        T v[R], x[R];
        for (int k = 0; k < R; ++k) {
          const int r = reverseBits(k, 3);
          v[k] = V::loadPairs(b.previous + 2 * r, b.data + 2 * r);
        }
        for (int k = 0; k < R / 2; ++k) V::store(b.previous + 4 * k, V::load(b.data + 4 * k));
        smallComplexTransform<V, false, R>(v);
        smallSplit<V, false, R>(v, x);
        const T factor = V::set1(forwardScale);
        for (int k = 0; k < R; ++k) {
          s[k] = V::mul(x[k], factor);
          V::store(b.spectrum + 4 * k, s[k]);
        }
      } else {
        for (int k = 0; k < R; ++k) s[k] = V::load(b.spectrum + 4 * k);
      }
      // multiplyV on the core's product, which starts a page: the two real terms and the
      // first pair one by one, the rest by registers.
      double head[4];
      head[0] = b.spectrum[0] * b.ir[0];
      head[1] = b.spectrum[1] * b.ir[1];
      multiplyPair(b.ir, b.spectrum, head, 2);
      T p[R];
      p[0] = V::fromDoubles(head);
      for (int k = 1; k < R; ++k) p[k] = V::cmul(s[k], V::fromPairs(V::load(b.ir + 4 * k)));
      T z[R], v[R];
      smallSplit<V, true, R>(p, z);
      for (int k = 0; k < R; ++k) {
        const int r = reverseBits(k, 3);
        v[k] = r % 2 == 0 ? V::lowPairs(z[r / 2], z[r / 2 + R / 2]) : V::highPairs(z[r / 2], z[r / 2 + R / 2]);
      }
      smallComplexTransform<V, true, R>(v);
      const T factor = V::set1(inverseScale);
      for (int k = R / 2; k < R; ++k) V::store(b.out + 4 * (k - R / 2), V::mul(v[k], factor));
      return true;
    }
    if (spec->order == 6) {
      T v[16];
      if (b.data) {
        dft32Regs<V, false>(b.previous, b.data, v);
        for (int k = 0; k < 8; ++k) V::store(b.previous + 4 * k, V::load(b.data + 4 * k));
        const T factor = V::set1(forwardScale);
        for (int k = 0; k < 16; ++k) V::store(b.spectrum + 4 * k, V::mul(v[k], factor));
        splitV<V, false>(b.spectrum, 6, spec->forwardSplit);
      }
      // Through the variant's own entry: a second copy of the multiply here would change how
      // the compiler lays out the first.
      multiplyInto(b.ir, b.spectrum, b.product, 64);
      splitV<V, true>(b.product, 6, spec->inverseSplit);
      dft32Regs<V, true>(b.product, b.product + 32, v);
      const T factor = V::set1(inverseScale);
      for (int k = 8; k < 16; ++k) V::store(b.out + 4 * (k - 8), V::mul(v[k], factor));
      return true;
    }
    if (spec->order >= 7 && (!b.data || spec->order <= 12) && (b.irPaired || spec->order >= 14) &&
        !twoLevelSplit(spec->order)) {
      if (spec->workBytes > 0 && !b.work) return false;
      double* area = spec->workBytes > 0 ? reinterpret_cast<double*>(alignUp(b.work)) : nullptr;
      if (b.data) {
        // transformV's steps up to order 12, the window read where its halves lie.
        const Index points = Index{1} << (spec->order - 1);
        reverseWindowV<V>(b.spectrum, b.previous, b.data, points);
        if (spec->order <= 11)
          radix4StagesV<V, false>(b.spectrum, points, spec->radix4Table, forwardScale);
        else
          row2048V<V, false>(b.spectrum, spec, forwardScale);
        KernelSteps<V>::forwardSplit(b.spectrum, spec->order, spec->forwardSplit);
      }
      multiplySplitV<V>(b.ir, b.irPaired, b.spectrum, b.product, spec->order, spec->inverseSplit);
      if (spec->order >= 14) {
        // complexTransformV's steps, one level of rows of 256 or 512 points and a column pass
        // in place, whose last stage stores only the last half, into out.
        Level levels[3];
        decompose(spec->order, levels);
        const Level& lv = levels[0];
        const int32_t sets = lv.rows / 4;
        bitReverseBlocks<V, true>(b.product, lv.points, sets, [&](Index set) {
          for (int32_t quarter = 0; quarter < 4; ++quarter)
            radix4StagesV<V, true>(b.product + 2 * lv.columns * (quarter * sets + set), lv.columns, spec->radix4Table,
                                   inverseScale);
        });
        columnPassV<V, true>(b.product, lv, spec->interPassTwiddles[0], spec->columnFftTables[0], b.out);
        return true;
      }
      KernelSteps<V>::template complexTransform<true>(b.product, spec, area, inverseScale);
      const Index n = Index{1} << (spec->order - 1);
      const double* from = b.product + n;
      double* to = b.out;
      for (Index k = 0; k < n; k += 8) {
        const T x = V::load(from + k), y = V::load(from + k + 4);
        V::store(to + k, x);
        V::store(to + k + 4, y);
      }
      return true;
    }
    return false;
  }
}

}  // namespace
}  // namespace fft

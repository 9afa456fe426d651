// The variants' decomposition levels of the large transforms (orders 13 and up): the row
// pass, then the column pass along rows, where neighbouring columns share every twiddle.
// Part of the kernels (fft_kernels.h).
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_butterflies.h"
#include "engine/fft_kernels_radix4.h"
#include "engine/fft_kernels_split.h"
#include "engine/real_fft.h"

namespace fft {
namespace {

// From this many rows the rows of a column block no longer fit the caches together (their
// distance is a power of two of 8 KiB or more): the column pass then copies a group of
// columns at a time into an area of its own instead, 64 KiB whatever the rows: sixteen
// columns at 256 rows, eight at 512. No level has more rows than kMostRows.
constexpr int32_t kGatherRows = 256;
constexpr int32_t kMostRows = 512;
constexpr int kGatherDoubles = 8192;

// The level of order 19, 512 rows of as many columns, just past the second-level cache:
// there, in 64-bit code with registers of two pairs or more, the gathered passes take
// twice the area, 128 KiB of the frame: sixteen columns a group inverse, two areas of eight
// forward, with the split (measured 3-4 % off a pair at order 19; at 20 and 21, with more
// columns, no gain).
constexpr int kWideGroupColumns = 16;

inline bool wideGatherLevel(const Level& lv) { return lv.rows == kMostRows && lv.columns == kMostRows; }

// The stages after the first over `rows` elements `rowStride` doubles apart, each `doubles`
// doubles of interleaved columns wide, up to the radix-4 stage of group length `longest`:
// every twiddle serves the whole width. The gathered pass gives both as compile-time constants.
// With `out` (the overlap-save core's inverse in 64-bit code) the last stage stores only the
// last half of the rows, row rows / 2 + r into out's row r; without, the functions are as
// they were, so the 32-bit build's objects stay so.
template <class V, bool Inverse, class Stride, class Width, class... Out>
inline void laterColumnStagesV(double* block, int32_t rows, Stride rowStride, Width doubles, const double* table,
                               int32_t longest, Out... outs) {
  constexpr bool IntoOut = sizeof...(Out) == 1;
  using Tw = typename V::Tw;
  constexpr int kStep = 2 * V::W;
  // On a 32-bit build the 64-bit count is a library call.
  const int bits = sizeof(void*) == 4 ? __builtin_ctz(static_cast<uint32_t>(rows))
                                      : __builtin_ctzll(static_cast<unsigned long long>(rows));
  Index length = 16;
  if constexpr (kTwoStagesInRegisters<V>) {
    if ((bits & 1) && rows >= 32) {
      // The radix-2 stage and the radix-4 stage of 32 rows in one pass: rows j + 8g and
      // j + 4 + 8g (g = 0..3), which the radix-2 stage pairs and the radix-4 butterflies j and
      // j + 4 take, in eight registers.
      const Index stride = 6 * (rows / 32);
      for (int32_t r = 0; r < rows; r += 32)
        for (int j = 0; j < 4; ++j) {
          const double* wa = table + j * stride;
          const double* wb = table + (j + 4) * stride;
          const Tw a1 = conjugated<V, Inverse>(V::broadcast(wa)), a2 = conjugated<V, Inverse>(V::broadcast(wa + 2)),
                   a3 = conjugated<V, Inverse>(V::broadcast(wa + 4));
          const Tw b1 = conjugated<V, Inverse>(V::broadcast(wb)), b2 = conjugated<V, Inverse>(V::broadcast(wb + 2)),
                   b3 = conjugated<V, Inverse>(V::broadcast(wb + 4));
          double* p = block + rowStride * (r + j);
          for (Index k = 0; k < doubles; k += kStep) {
            typename V::T x[8];
            for (int g = 0; g < 4; ++g) {
              x[2 * g] = V::load(p + 8 * g * rowStride + k);
              x[2 * g + 1] = V::load(p + (8 * g + 4) * rowStride + k);
              radix2Regs<V, Inverse>(x[2 * g], x[2 * g + 1], j);
            }
            butterflyRegs<V, Inverse>(x[0], x[2], x[4], x[6], a1, a2, a3);
            butterflyRegs<V, Inverse>(x[1], x[3], x[5], x[7], b1, b2, b3);
            if constexpr (IntoOut) {
              if (rows == 32) {
                double* o = (outs, ...) + rowStride * j + k;
                for (int g = 0; g < 2; ++g) {
                  V::store(o + 8 * g * rowStride, x[2 * g + 4]);
                  V::store(o + (8 * g + 4) * rowStride, x[2 * g + 5]);
                }
                continue;
              }
            }
            for (int g = 0; g < 4; ++g) {
              V::store(p + 8 * g * rowStride + k, x[2 * g]);
              V::store(p + (8 * g + 4) * rowStride + k, x[2 * g + 1]);
            }
          }
        }
      length = 128;
    }
  }
  if (length == 16 && (bits & 1)) {
    for (int32_t r = 0; r < rows; r += 8)
      for (int j = 0; j < 4; ++j) {
        double* lower = block + rowStride * (r + j);
        double* upper = lower + 4 * rowStride;
        for (Index k = 0; k < doubles; k += kStep) radix2Pair<V, Inverse>(lower + k, upper + k, j);
      }
    length = 32;
  }
  for (; length <= longest; length *= 4) {
    const Index q = length / 4;
    const Index stride = 6 * (rows / length);
    for (Index base = 0; base < rows; base += length) {
      const double* w = table;
      for (Index j = 0; j < q; ++j, w += stride) {
        const Tw w1 = conjugated<V, Inverse>(V::broadcast(w));
        const Tw w2 = conjugated<V, Inverse>(V::broadcast(w + 2));
        const Tw w3 = conjugated<V, Inverse>(V::broadcast(w + 4));
        double* p = block + rowStride * (base + j);
        if constexpr (IntoOut) {
          if (length == rows) {
            double* o = (outs, ...) + rowStride * j;
            for (Index k = 0; k < doubles; k += kStep) {
              typename V::T x0 = loadOnce<V>(p + k), x1 = loadOnce<V>(p + q * rowStride + k),
                            x2 = loadOnce<V>(p + 2 * q * rowStride + k), x3 = loadOnce<V>(p + 3 * q * rowStride + k);
              butterflyRegs<V, Inverse>(x0, x1, x2, x3, w1, w2, w3);
              V::store(o + k, x2);
              V::store(o + q * rowStride + k, x3);
            }
            continue;
          }
        }
        for (Index k = 0; k < doubles; k += kStep)
          butterfly<V, Inverse>(p + k, p + q * rowStride + k, p + 2 * q * rowStride + k, p + 3 * q * rowStride + k,
                                w1, w2, w3);
      }
    }
  }
}

// The first radix-4 stage of four consecutive rows of a column, `from` rows `fromStride`
// doubles apart into `to` rows `toStride` apart (which may be the same), the inter-pass
// twiddles of the four rows (w, 8 doubles apart) taken on the way in.
template <class V, bool Inverse>
inline void twiddledFirstRadix4(const double* from, Index fromStride, const double* w, double* to, Index toStride) {
  using T = typename V::T;
  const T a0 = V::cmul(V::load(from), conjugated<V, Inverse>(V::twiddlesContiguous(w)));
  const T a1 = V::cmul(V::load(from + fromStride), conjugated<V, Inverse>(V::twiddlesContiguous(w + 8)));
  const T a2 = V::cmul(V::load(from + 2 * fromStride), conjugated<V, Inverse>(V::twiddlesContiguous(w + 16)));
  const T a3 = V::cmul(V::load(from + 3 * fromStride), conjugated<V, Inverse>(V::twiddlesContiguous(w + 24)));
  const T s01 = V::add(a0, a1), d01 = V::sub(a0, a1), s23 = V::add(a2, a3);
  const T d23 = rotate<V, Inverse>(V::sub(a2, a3));
  V::store(to, V::add(s01, s23));
  V::store(to + 2 * toStride, V::sub(s01, s23));
  V::store(to + toStride, V::add(d01, d23));
  V::store(to + 3 * toStride, V::sub(d01, d23));
}

// The column pass in place, on blocks of `width` columns: every stage runs along whole row
// segments, four rows at a time, so the power-of-two distance between rows never puts more
// than four lines of a stage in one cache set, and the hardware streams each segment. The
// first stage takes the inter-pass twiddles on the way in. A block stays in the caches
// through all the stages of its columns.
template <class V, bool Inverse, class... Out>
void columnBlockV(double* a, int32_t rows, Index columns, Index first, Index width, const double* twiddles,
                  const double* table, Out... out) {
  constexpr int kStep = 2 * V::W;
  const Index rowStride = 2 * columns;
  double* block = a + 2 * first;
  for (int32_t r = 0; r < rows; r += 4) {
    double* p0 = block + rowStride * r;
    for (Index g = 0; g < width / 4; ++g) {
      const double* w = twiddles + 8 * rows * (first / 4 + g) + 8 * r;
      for (int k = 0; k < 8; k += kStep) {
        double* p = p0 + 8 * g + k;
        twiddledFirstRadix4<V, Inverse>(p, rowStride, w + k, p, rowStride);
      }
    }
  }
  laterColumnStagesV<V, Inverse>(block, rows, rowStride, 2 * width, table, rows, (out + 2 * first)...);
}

// `out` as for laterColumnStagesV.
template <class V, bool Inverse, class... Out>
void columnPassV(double* a, const Level& lv, const double* twiddles, const double* columnTable, Out... out) {
  // About 128 KiB of values per block: the rows, a power of two apart, cannot share the
  // first-level cache anyway, and wider segments make fewer visits to each row and its page
  // (measured: a quarter of this width is 1.8 times slower at 128 rows, twice it no faster).
  Index width = 8192 / lv.rows;
  if (width < 4) width = 4;
  if (width > lv.columns) width = lv.columns;
  for (Index first = 0; first < lv.columns; first += width)
    columnBlockV<V, Inverse>(a, lv.rows, lv.columns, first, width, twiddles, columnTable, out...);
}

// The first stage of the column pass for one group of C columns (E = 2C doubles a row, from
// column `column` on, rows `rowStride` apart), made on the way into `area`, with the
// inter-pass twiddles, which come in runs of four columns. Always inlined, so that each
// pass compiles as though written out in it.
template <class V, bool Inverse, int32_t Rows, int C>
__attribute__((always_inline)) inline void gatherGroupV(const double* column, Index rowStride, const double* twiddles,
                                                        Index group, double* area) {
  constexpr int kStep = 2 * V::W;
  constexpr int E = 2 * C;
  for (int32_t g = 0; g < Rows; g += 4)
    for (int k = 0; k < E; k += kStep) {
      const double* w = twiddles + 8 * Rows * ((C / 4) * group + k / 8) + 8 * g + k % 8;
      twiddledFirstRadix4<V, Inverse>(column + rowStride * g + k, rowStride, w, area + E * g + k, E);
    }
}

// The gathering column pass: `C` columns at a time through a contiguous area, kept
// interleaved as they lie in the rows, for the levels with many rows: there every stage
// runs in the caches, where the rows themselves, a power of two apart, would share a
// handful of sets. Each row yields C / 4 lines to a visit, and each visit costs a page and
// a miss that no hardware prefetcher foresees: measured at 256 rows, sixteen columns are
// faster than eight (which were faster than four) though their area outgrows the
// first-level cache. The first stage is made on the way in and the last on the way out, in
// registers. The area lives in this function's own frame, so it is on the stack only while
// the pass runs.
template <class V, bool Inverse, int32_t Rows, int C = kGatherDoubles / (2 * Rows)>
__attribute__((noinline)) void columnGatherV(double* a, const Level& lv, const double* twiddles,
                                             const double* columnTable) {
  constexpr int kStep = 2 * V::W;
  constexpr int E = 2 * C;  // doubles per gathered row
  using Constant = std::integral_constant<Index, E>;
  using T = typename V::T;
  using Tw = typename V::Tw;
  alignas(64) double area[Rows * E];
  constexpr int32_t rows = Rows;
  const Index columns = lv.columns;
  const Index rowStride = 2 * columns;
  const Index quarter = rows / 4;
  for (Index group = 0; group < columns / C; ++group) {
    double* column = a + E * group;
    gatherGroupV<V, Inverse, Rows, C>(column, rowStride, twiddles, group, area);
    laterColumnStagesV<V, Inverse>(area, rows, Constant{}, Constant{}, columnTable, quarter);
    // The next group's lines of each row, a row length apart, which no hardware prefetcher
    // follows, are asked for on the way.
    const bool ahead = group + 1 < columns / C;
    for (Index j = 0; j < quarter; ++j) {
      const double* w = columnTable + 6 * j;
      const Tw w1 = conjugated<V, Inverse>(V::broadcast(w)), w2 = conjugated<V, Inverse>(V::broadcast(w + 2)),
               w3 = conjugated<V, Inverse>(V::broadcast(w + 4));
      const double* from = area + E * j;
      double* to = column + rowStride * j;
      if (ahead)
        for (int i = 0; i < 4; ++i)
          for (int k = 0; k < E; k += 8) V::prefetch(to + i * quarter * rowStride + E + k);
      for (int k = 0; k < E; k += kStep) {
        T x0 = V::load(from + k), x1 = V::load(from + quarter * E + k), x2 = V::load(from + 2 * quarter * E + k),
          x3 = V::load(from + 3 * quarter * E + k);
        butterflyRegs<V, Inverse>(x0, x1, x2, x3, w1, w2, w3);
        V::store(to + k, x0);
        V::store(to + quarter * rowStride + k, x1);
        V::store(to + 2 * quarter * rowStride + k, x2);
        V::store(to + 3 * quarter * rowStride + k, x3);
      }
    }
  }
}

// A group of C columns gathered into `area` (E = 2C doubles a row) through every stage of
// the column pass, the last in place: the area then holds the group's final values.
template <class V, int32_t Rows, int C>
inline void finalGroupV(const double* a, Index rowStride, const double* twiddles, const double* columnTable,
                        Index group, double* area) {
  constexpr int kStep = 2 * V::W;
  constexpr int E = 2 * C;
  constexpr Index quarter = Rows / 4;
  using Constant = std::integral_constant<Index, E>;
  using T = typename V::T;
  using Tw = typename V::Tw;
  gatherGroupV<V, false, Rows, C>(a + E * group, rowStride, twiddles, group, area);
  laterColumnStagesV<V, false>(area, Rows, Constant{}, Constant{}, columnTable, quarter);
  for (Index j = 0; j < quarter; ++j) {
    const double* w = columnTable + 6 * j;
    const Tw w1 = V::broadcast(w), w2 = V::broadcast(w + 2), w3 = V::broadcast(w + 4);
    double* p = area + E * j;
    for (int k = 0; k < E; k += kStep) {
      T x0 = V::load(p + k), x1 = V::load(p + quarter * E + k), x2 = V::load(p + 2 * quarter * E + k),
        x3 = V::load(p + 3 * quarter * E + k);
      butterflyRegs<V, false>(x0, x1, x2, x3, w1, w2, w3);
      V::store(p + k, x0);
      V::store(p + quarter * E + k, x1);
      V::store(p + 2 * quarter * E + k, x2);
      V::store(p + 3 * quarter * E + k, x3);
    }
  }
}

// Z[M-m-W+1 .. M-m] as splitV reads it (reversed, conjugated) when its first W-1 values lie
// at `low` and the last at `high`.
template <class V>
inline typename V::T splicedMirror(const double* low, const double* high) {
  if constexpr (V::W == 2) {
    return V::conj(V::loadPairs(high, low));
  } else {
    alignas(64) double pairs[2 * V::W];
    for (int i = 0; i < 2 * (V::W - 1); ++i) pairs[i] = low[i];
    pairs[2 * V::W - 2] = high[0];
    pairs[2 * V::W - 1] = high[1];
    return V::conj(V::loadReversed(pairs));
  }
}

// The forward column pass of the first level fused with the forward split (splitV's
// operations on the same values; each pair m, M-m is computed alone, so their order is
// free). The value of row t, column c is Z[tC + c]; its mirror Z[M-tC-c] lies in row
// R-1-t, column C-c (row R-t for column 0), so group g's mirrors are in group G-1-g, but
// for the first column of each group, whose mirror is the first column of group G-g. The
// groups go through two areas in pairs g, G-1-g, from the outside in, and the values that
// straddle two pairs wait in `carry` (the work area; 2W values a row): the lanes at group
// G-1-g's first W columns in rows t < R/2, and for rows R/2 and on group g's last W-1
// columns and group G-1-g's first (2W R doubles, within the work area's 64 R bytes). By
// default the two areas together take what the unfused pass's one takes, so the frame
// stays as large.
template <class V, int32_t Rows, int C = kGatherDoubles / (4 * Rows)>
__attribute__((noinline)) void columnGatherSplitV(double* a, const Level& lv, const double* twiddles,
                                                  const double* columnTable, const double* splitTable,
                                                  int32_t order, double* carry) {
  constexpr int W = V::W;
  constexpr int E = 2 * C;
  constexpr int K = 2 * W;  // doubles per carried row
  constexpr int32_t half = Rows / 2;
  using T = typename V::T;
  static_assert(C >= W && C % 4 == 0, "a group holds whole registers and twiddle runs");
  alignas(64) double areas[2][Rows * E];
  double* const A = areas[0];
  double* const B = areas[1];
  const Index columns = lv.columns;
  const Index rowStride = 2 * columns;
  const Index n = Index{1} << order;
  const Index groups = columns / C;
  const bool twoLevel = twoLevelSplit(order);
  const auto split = [&](Index m, T lanes, T mirror) {
    T xm, xn;
    forwardSplitRegs<V>(lanes, mirror, splitTable, m, twoLevel, xm, xn);
    V::store(a + 2 * m, xm);
    V::store(a + n - 2 * m - 2 * (W - 1), V::reverse(xn));
  };
  for (Index s = 0; s < groups / 2; ++s) {
    const Index a0 = C * s, b0 = C * (groups - 1 - s);
    const bool last = s + 1 == groups / 2;
    finalGroupV<V, Rows, C>(a, rowStride, twiddles, columnTable, s, A);
    finalGroupV<V, Rows, C>(a, rowStride, twiddles, columnTable, groups - 1 - s, B);
    if (s == 0) {
      // Z[0], Z[M/2] and the first values of row 0 in the rows, for the portable formulas.
      a[0] = A[0];
      a[1] = A[1];
      splitFirstPair(a);
      for (Index m = 1; m < kFirstSplitV<V>; ++m) {
        a[2 * m] = A[2 * m];
        a[2 * m + 1] = A[2 * m + 1];
        a[n - 2 * m] = B[E * (Rows - 1) + 2 * (C - m)];
        a[n - 2 * m + 1] = B[E * (Rows - 1) + 2 * (C - m) + 1];
        forwardSplitOne(a, n, m, splitTable, twoLevel);
      }
      a[n / 2] = A[E * half];
      a[n / 2 + 1] = A[E * half + 1];
      forwardSplitQuarter(a, n);
    }
    for (int32_t t = 0; t < half; ++t) {
      const int32_t u = Rows - 1 - t;
      const double* At = A + E * t;
      const double* Au = A + E * u;
      const double* Bt = B + E * t;
      const double* Bu = B + E * u;
      const Index row = columns * t;
      // The next pair's lines of these two rows, a row length apart, which no hardware
      // prefetcher follows.
      if (!last)
        for (const int32_t r : {t, u})
          for (int k = 0; k < E; k += 8) {
            V::prefetch(a + rowStride * r + C * (s + 1) * 2 + k);
            V::prefetch(a + rowStride * r + b0 * 2 - E + k);
          }
      if (s == 0) {
        if (t > 0) split(row, V::load(At), splicedMirror<V>(Bu + 2 * (C - W + 1), A + E * (Rows - t)));
      } else {
        const double* ku = carry + K * u;
        split(row + a0, V::load(At), splicedMirror<V>(Bu + 2 * (C - W + 1), ku + 2 * (W - 1)));
        // The previous pair's group G-1-g, whose first columns' mirrors start this group.
        split(row + b0 + C, V::load(carry + K * t), splicedMirror<V>(ku, Au));
      }
      if (last) split(row + b0, V::load(Bt), splicedMirror<V>(Au + 2 * (C - W + 1), Bu));
      for (int j = 1; j < C / W; ++j) {
        split(row + a0 + j * W, V::load(At + 2 * j * W), V::conj(V::loadReversed(Bu + 2 * (C - (j + 1) * W + 1))));
        split(row + b0 + j * W, V::load(Bt + 2 * j * W), V::conj(V::loadReversed(Au + 2 * (C - (j + 1) * W + 1))));
      }
    }
    if (!last)
      for (int32_t t = 0; t < Rows; ++t) {
        double* k = carry + K * t;
        if (t < half) {
          for (int i = 0; i < K; ++i) k[i] = B[E * t + i];
        } else {
          for (int i = 0; i < 2 * (W - 1); ++i) k[i] = A[E * t + 2 * (C - W + 1) + i];
          k[K - 2] = B[E * t];
          k[K - 1] = B[E * t + 1];
        }
      }
  }
}

template <class V, bool Inverse, int32_t d>
void levelV(double* a, const RealFftSpec* spec, const Level* levels, int32_t count, double scale);

// Row r of level d: a deeper level, a 2048-point row or radix-4 stages.
template <class V, bool Inverse, int32_t d>
void levelRowV(double* a, const RealFftSpec* spec, const Level* levels, int32_t count, double scale, int32_t r) {
  const Level& lv = levels[d];
  double* row = a + 2 * lv.columns * r;
  if (d + 1 < count) {
    if constexpr (d + 1 < 3) levelV<V, Inverse, d + 1>(row, spec, levels, count, scale);
  } else if (lv.columns == 2 * kJoinedHalf) {
    row2048V<V, Inverse>(row, spec, scale);
  } else {
    radix4StagesV<V, Inverse>(row, lv.columns, spec->radix4Table, scale);
  }
}

// Whether the forward split of this order is made in the first level's column pass (which
// then needs the work area, `carry` there). At 256 rows and on the wide level: elsewhere at
// 512 rows the halved areas would hold four columns, a line a row, and the gather lost what
// the split gained (orders 19-21, measured); the 32-bit build keeps the separate split.
template <class V>
inline bool splitInColumnPassV(int32_t order) {
  if (sizeof(void*) < 8 || V::W < 2 || order < 13) return false;
  Level levels[3];
  decompose(order, levels);
  return levels[0].rows == kGatherRows || wideGatherLevel(levels[0]);
}

template <class V, bool Inverse, int32_t d>
void levelColumnsV(double* a, const RealFftSpec* spec, const Level& lv, double* carry = nullptr) {
  if constexpr (sizeof(void*) == 8 && V::W >= 2) {
    if constexpr (!Inverse && d == 0) {
      if (carry) {
        if (lv.rows == kMostRows)
          columnGatherSplitV<V, kMostRows, kWideGroupColumns / 2>(a, lv, spec->interPassTwiddles[0],
                                                                  spec->columnFftTables[0], spec->forwardSplit,
                                                                  spec->order, carry);
        else
          columnGatherSplitV<V, kGatherRows>(a, lv, spec->interPassTwiddles[0], spec->columnFftTables[0],
                                             spec->forwardSplit, spec->order, carry);
        return;
      }
    }
    if (wideGatherLevel(lv)) {
      columnGatherV<V, Inverse, kMostRows, kWideGroupColumns>(a, lv, spec->interPassTwiddles[d],
                                                              spec->columnFftTables[d]);
      return;
    }
  }
  // The in-place pass serves any number of rows; the gathering one only as many as its area holds.
  if (lv.rows == kGatherRows)
    columnGatherV<V, Inverse, kGatherRows>(a, lv, spec->interPassTwiddles[d], spec->columnFftTables[d]);
  else if (lv.rows == kMostRows)
    columnGatherV<V, Inverse, kMostRows>(a, lv, spec->interPassTwiddles[d], spec->columnFftTables[d]);
  else
    columnPassV<V, Inverse>(a, lv, spec->interPassTwiddles[d], spec->columnFftTables[d]);
}

// One level: its rows, then its columns. The rows hold their values in bit-reversed order;
// the result is in natural order.
template <class V, bool Inverse, int32_t d>
void levelV(double* a, const RealFftSpec* spec, const Level* levels, int32_t count, double scale) {
  for (int32_t r = 0; r < levels[d].rows; ++r) levelRowV<V, Inverse, d>(a, spec, levels, count, scale, r);
  levelColumnsV<V, Inverse, d>(a, spec, levels[d]);
}

}  // namespace
}  // namespace fft

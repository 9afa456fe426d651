// The variants' decomposition levels of the large transforms (orders 13 and up): the row
// pass, then the column pass along rows, where neighbouring columns share every twiddle.
// Part of the kernels (fft_kernels.h).
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_butterflies.h"
#include "engine/fft_kernels_radix4.h"
#include "engine/real_fft.h"

namespace fft {
namespace {

// From this many rows the rows of a column block no longer fit the caches together (their
// distance is a power of two of 8 KiB or more): the column pass then copies eight columns
// at a time into an area of its own instead. No level has more rows than kMostRows.
constexpr int32_t kGatherRows = 256;
constexpr int32_t kMostRows = 512;
constexpr int kGatherColumns = 8;

// The stages after the first over `rows` elements `rowStride` doubles apart, each `doubles`
// doubles of interleaved columns wide: every twiddle serves the whole width. The gathered
// pass gives both as compile-time constants.
template <class V, bool Inverse, class Stride, class Width>
inline void laterColumnStagesV(double* block, int32_t rows, Stride rowStride, Width doubles, const double* table) {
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
  for (; length <= rows; length *= 4) {
    const Index q = length / 4;
    const Index stride = 6 * (rows / length);
    for (Index base = 0; base < rows; base += length) {
      const double* w = table;
      for (Index j = 0; j < q; ++j, w += stride) {
        const Tw w1 = conjugated<V, Inverse>(V::broadcast(w));
        const Tw w2 = conjugated<V, Inverse>(V::broadcast(w + 2));
        const Tw w3 = conjugated<V, Inverse>(V::broadcast(w + 4));
        double* p = block + rowStride * (base + j);
        for (Index k = 0; k < doubles; k += kStep)
          butterfly<V, Inverse>(p + k, p + q * rowStride + k, p + 2 * q * rowStride + k, p + 3 * q * rowStride + k,
                                w1, w2, w3);
      }
    }
  }
}

// The column pass in place, on blocks of `width` columns: every stage runs along whole row
// segments, four rows at a time, so the power-of-two distance between rows never puts more
// than four lines of a stage in one cache set, and the hardware streams each segment. The
// first stage takes the inter-pass twiddles on the way in. A block stays in the caches
// through all the stages of its columns.
template <class V, bool Inverse>
void columnBlockV(double* a, int32_t rows, Index columns, Index first, Index width, const double* twiddles,
                  const double* table) {
  using T = typename V::T;
  constexpr int kStep = 2 * V::W;
  const Index rowStride = 2 * columns;
  double* block = a + 2 * first;
  for (int32_t r = 0; r < rows; r += 4) {
    double* p0 = block + rowStride * r;
    for (Index g = 0; g < width / 4; ++g) {
      const double* w = twiddles + 8 * rows * (first / 4 + g) + 8 * r;
      for (int k = 0; k < 8; k += kStep) {
        double* p = p0 + 8 * g + k;
        const T a0 = V::cmul(V::load(p), conjugated<V, Inverse>(V::twiddlesContiguous(w + k)));
        const T a1 = V::cmul(V::load(p + rowStride), conjugated<V, Inverse>(V::twiddlesContiguous(w + 8 + k)));
        const T a2 = V::cmul(V::load(p + 2 * rowStride), conjugated<V, Inverse>(V::twiddlesContiguous(w + 16 + k)));
        const T a3 = V::cmul(V::load(p + 3 * rowStride), conjugated<V, Inverse>(V::twiddlesContiguous(w + 24 + k)));
        const T s01 = V::add(a0, a1), d01 = V::sub(a0, a1), s23 = V::add(a2, a3);
        const T d23 = rotate<V, Inverse>(V::sub(a2, a3));
        V::store(p, V::add(s01, s23));
        V::store(p + 2 * rowStride, V::sub(s01, s23));
        V::store(p + rowStride, V::add(d01, d23));
        V::store(p + 3 * rowStride, V::sub(d01, d23));
      }
    }
  }
  laterColumnStagesV<V, Inverse>(block, rows, rowStride, 2 * width, table);
}

template <class V, bool Inverse>
void columnPassV(double* a, const Level& lv, const double* twiddles, const double* columnTable) {
  // About 128 KiB of values per block: the rows, a power of two apart, cannot share the
  // first-level cache anyway, and wider segments make fewer visits to each row and its page
  // (measured: a quarter of this width is 1.8 times slower at 128 rows, twice it no faster).
  Index width = 8192 / lv.rows;
  if (width < 4) width = 4;
  if (width > lv.columns) width = lv.columns;
  for (Index first = 0; first < lv.columns; first += width)
    columnBlockV<V, Inverse>(a, lv.rows, lv.columns, first, width, twiddles, columnTable);
}

// kGatherColumns columns at a time through a contiguous area, kept interleaved as they lie in
// the rows, for the levels with many rows: there every stage runs in the first-level cache,
// where the rows themselves, a power of two apart, would share a handful of its sets. Eight
// columns give twice the work per visit of a row, and of its page, that the context's work
// area (four columns) would; measured faster at 256 and 512 rows. The area lives in this
// function's own frame, so it is on the stack only while the pass runs.
template <class V, bool Inverse>
__attribute__((noinline)) void columnGatherV(double* a, const Level& lv, const double* twiddles,
                                             const double* columnTable) {
  constexpr int C = kGatherColumns;
  constexpr int kStep = 2 * V::W;
  constexpr int E = 2 * C;  // doubles per gathered row
  using Constant = std::integral_constant<Index, E>;
  alignas(64) double area[E * kMostRows];
  const int32_t rows = lv.rows;
  const Index columns = lv.columns;
  for (Index group = 0; group < columns / C; ++group) {
    double* column = a + E * group;
    for (int32_t r = 0; r < rows; ++r) {
      const double* p = column + 2 * columns * r;
      // The inter-pass twiddles come in runs of four columns.
      for (int k = 0; k < E; k += kStep) {
        const double* w = twiddles + 8 * rows * ((C / 4) * group + k / 8) + 8 * r + k % 8;
        V::store(area + E * r + k, V::cmul(V::load(p + k), conjugated<V, Inverse>(V::twiddlesContiguous(w))));
      }
    }
    for (int32_t g = 0; g < rows; g += 4) {
      double* p = area + E * g;
      for (int k = 0; k < E; k += kStep) firstRadix4<V, Inverse>(p + k, p + E + k, p + 2 * E + k, p + 3 * E + k);
    }
    laterColumnStagesV<V, Inverse>(area, rows, Constant{}, Constant{}, columnTable);
    // Backwards: the rows gathered last are the likeliest still to be in the caches. The
    // next group's lines of each row, a row length apart, which no hardware prefetcher
    // follows, are asked for on the way.
    const bool ahead = group + 1 < columns / C;
    for (int32_t t = rows - 1; t >= 0; --t) {
      double* p = column + 2 * columns * t;
      if (ahead)
        for (int k = 0; k < E; k += 8) V::prefetch(p + E + k);
      for (int k = 0; k < E; k += kStep) V::store(p + k, V::load(area + E * t + k));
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

template <class V, bool Inverse, int32_t d>
void levelColumnsV(double* a, const RealFftSpec* spec, const Level& lv) {
  // The in-place pass serves any number of rows; the gathering one only as many as its area holds.
  if (lv.rows >= kGatherRows && lv.rows <= kMostRows)
    columnGatherV<V, Inverse>(a, lv, spec->interPassTwiddles[d], spec->columnFftTables[d]);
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

// The transforms of the processor variants, written once over a register type V (simd_sse.h,
// simd_avx.h) and compiled in one translation unit per instruction set. The steps and tables
// are those of the portable code; a register holds V::W complex values, and the column pass
// of the large transforms runs along rows, where neighbouring columns share every twiddle.
//
// Everything is in an unnamed namespace: each unit keeps its own copy, so code built for one
// instruction set can never be picked by the linker for another. Nothing here may need a
// dynamic initialiser, which would run at load on any processor, nor a function-local
// static, whose first use takes a lock on the audio thread: every table is the context's or
// a compile-time constant.
#pragma once
#include <cstdint>
#include <type_traits>

#include "engine/fft_internal.h"
#include "engine/fft_operations.h"
#include "engine/fft_split.h"
#include "engine/real_fft.h"

namespace fft {
namespace {

constexpr double kHalfRoot2V = 0x1.6a09e667f3bcdp-1;
// From this many rows the rows of a column block no longer fit the caches together (their
// distance is a power of two of 8 KiB or more): the column pass then copies eight columns
// at a time into an area of its own instead. No level has more rows than kMostRows.
constexpr int32_t kGatherRows = 256;
constexpr int32_t kMostRows = 512;
constexpr int kGatherColumns = 8;

template <class V, bool Inverse>
inline typename V::T rotate(typename V::T v) {  // -i v forward, +i v inverse
  return Inverse ? V::mulI(v) : V::mulNegI(v);
}

template <class V, bool Inverse>
inline typename V::Tw conjugated(typename V::Tw w) {
  if (Inverse) w.im = V::neg(w.im);
  return w;
}

// x1 holds the residue 2 quarter (twiddle W^2j), x2 the residue 1 quarter (W^j).
template <class V, bool Inverse>
inline void butterflyRegs(typename V::T& x0, typename V::T& x1, typename V::T& x2, typename V::T& x3,
                          const typename V::Tw& w1, const typename V::Tw& w2, const typename V::Tw& w3) {
  using T = typename V::T;
  const T s1 = V::cmul(x2, w1), s2 = V::cmul(x1, w2), s3 = V::cmul(x3, w3);
  const T t0 = V::add(x0, s2), t1 = V::sub(x0, s2), t2 = V::add(s1, s3);
  const T t3 = rotate<V, Inverse>(V::sub(s1, s3));
  x0 = V::add(t0, t2);
  x2 = V::sub(t0, t2);
  x1 = V::add(t1, t3);
  x3 = V::sub(t1, t3);
}

template <class V, bool Inverse>
inline void butterfly(double* p0, double* p1, double* p2, double* p3, const typename V::Tw& w1,
                      const typename V::Tw& w2, const typename V::Tw& w3) {
  typename V::T x0 = V::load(p0), x1 = V::load(p1), x2 = V::load(p2), x3 = V::load(p3);
  butterflyRegs<V, Inverse>(x0, x1, x2, x3, w1, w2, w3);
  V::store(p0, x0);
  V::store(p1, x1);
  V::store(p2, x2);
  V::store(p3, x3);
}

// The first radix-4 stage on four registers that each belong to one element of the group.
template <class V, bool Inverse>
inline void firstRadix4(double* p0, double* p1, double* p2, double* p3) {
  using T = typename V::T;
  const T a0 = V::load(p0), a1 = V::load(p1), a2 = V::load(p2), a3 = V::load(p3);
  const T s01 = V::add(a0, a1), d01 = V::sub(a0, a1), s23 = V::add(a2, a3);
  const T d23 = rotate<V, Inverse>(V::sub(a2, a3));
  V::store(p0, V::add(s01, s23));
  V::store(p2, V::sub(s01, s23));
  V::store(p1, V::add(d01, d23));
  V::store(p3, V::sub(d01, d23));
}

// a[j] +- W_8^j a[j+4] for one register of element j (j = 0..3 in one lane each).
template <class V, bool Inverse>
inline void radix2Pair(double* lower, double* upper, int j) {
  using T = typename V::T;
  const double sg = Inverse ? -1.0 : 1.0;
  const T x = V::load(lower), y = V::load(upper);
  T t;
  if (j == 0) {
    t = y;
  } else if (j == 2) {
    t = rotate<V, Inverse>(y);
  } else {
    const double re = j == 1 ? kHalfRoot2V : -kHalfRoot2V, im = -sg * kHalfRoot2V;
    t = V::cmul(y, typename V::Tw{V::set1(re), V::set1(im)});
  }
  V::store(lower, V::add(x, t));
  V::store(upper, V::sub(x, t));
}

// The first radix-4 stage on one group of four values held in two registers of two:
// gather (a0, a2) and (a1, a3), then the halves.
template <bool Inverse>
inline void firstRadix4Regs(__m256d& lo, __m256d& hi) {
  const __m256d x = _mm256_permute2f128_pd(lo, hi, 0x20), y = _mm256_permute2f128_pd(lo, hi, 0x31);
  const __m256d s = _mm256_add_pd(x, y), d = _mm256_sub_pd(x, y);  // (s01, s23), (d01, d23)
  const __m256d u = _mm256_permute2f128_pd(s, d, 0x20);            // (s01, d01)
  const __m256d q = _mm256_permute2f128_pd(s, d, 0x31);            // (s23, d23)
  const __m256d swapped = _mm256_permute_pd(q, 0x5);
  // The upper half times -i (forward) or +i (inverse): d23 -> (im, -re) or (-im, re).
  const __m256d sign = Inverse ? _mm256_set_pd(0.0, -0.0, 0.0, 0.0) : _mm256_set_pd(-0.0, 0.0, 0.0, 0.0);
  const __m256d r = _mm256_blend_pd(q, _mm256_xor_pd(swapped, sign), 0xC);
  lo = _mm256_add_pd(u, r);
  hi = _mm256_sub_pd(u, r);
}

template <class V>
void scaleV(double* values, int64_t count, double factor);

// The radix-4 stages of group lengths from `first` (16 * 4^k or 32 * 4^k) up to `points`;
// the last one multiplies its results by `scale` on the way out.
template <class V, bool Inverse>
void radix4From(double* a, int64_t points, const double* radix4, int64_t first, double scale) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  if (first > points) {
    scaleV<V>(a, 2 * points, scale);
    return;
  }
  const T factor = V::set1(scale);
  for (int64_t length = first; length <= points; length *= 4) {
    const int64_t q = length / 4;
    const int64_t stride = 6 * (points / length);
    const bool scaled = length == points && scale != 1.0;
    const double* w = radix4;
    // Twiddles once per j, for every group.
    for (int64_t j = 0; j < q; j += V::W, w += V::W * stride) {
      const Tw w1 = conjugated<V, Inverse>(V::twiddles(w, stride));
      const Tw w2 = conjugated<V, Inverse>(V::twiddles(w + 2, stride));
      const Tw w3 = conjugated<V, Inverse>(V::twiddles(w + 4, stride));
      for (int64_t base = 0; base < points; base += length) {
        double* p = a + 2 * (base + j);
        if (!scaled) {
          butterfly<V, Inverse>(p, p + 2 * q, p + 4 * q, p + 6 * q, w1, w2, w3);
          continue;
        }
        T x0 = V::load(p), x1 = V::load(p + 2 * q), x2 = V::load(p + 4 * q), x3 = V::load(p + 6 * q);
        butterflyRegs<V, Inverse>(x0, x1, x2, x3, w1, w2, w3);
        V::store(p, V::mul(x0, factor));
        V::store(p + 2 * q, V::mul(x1, factor));
        V::store(p + 4 * q, V::mul(x2, factor));
        V::store(p + 6 * q, V::mul(x3, factor));
      }
    }
  }
}

// The first radix-4 stage, and the radix-2 one when log2 points is odd, over `points`
// complex values in natural memory order; returns the group length the next stage has.
template <class V, bool Inverse>
int64_t firstStagesV(double* a, int64_t points, const double* radix4) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  const int bits = __builtin_ctzll(static_cast<unsigned long long>(points));
  if constexpr (V::W == 1) {
    for (int64_t g = 0; g < points; g += 4) {
      double* p = a + 2 * g;
      firstRadix4<V, Inverse>(p, p + 2, p + 4, p + 6);
    }
    if (bits & 1) {
      for (int64_t g = 0; g < points; g += 8) {
        double* p = a + 2 * g;
        for (int j = 0; j < 4; ++j) radix2Pair<V, Inverse>(p + 2 * j, p + 8 + 2 * j, j);
      }
    }
    return bits & 1 ? 32 : 16;
  } else {
    static_assert(V::W == 2, "groups of four values span two registers here");
    // With two complex values per register the first stages run in registers, 16 (or 8
    // when log2 points is odd) values at a time, and the next stage starts at 64 (or 32).
    if (bits & 1) {
      const double sg = Inverse ? -1.0 : 1.0;
      const double re01[2] = {1.0, kHalfRoot2V}, im01[2] = {0.0, -sg * kHalfRoot2V};
      const double re23[2] = {0.0, -kHalfRoot2V}, im23[2] = {-sg, -sg * kHalfRoot2V};
      const Tw c01 = V::constant(re01, im01), c23 = V::constant(re23, im23);
      for (int64_t g = 0; g < points; g += 8) {
        double* p = a + 2 * g;
        T v0 = V::load(p), v1 = V::load(p + 4), v2 = V::load(p + 8), v3 = V::load(p + 12);
        firstRadix4Regs<Inverse>(v0, v1);
        firstRadix4Regs<Inverse>(v2, v3);
        const T t0 = V::cmul(v2, c01), t1 = V::cmul(v3, c23);
        V::store(p, V::add(v0, t0));
        V::store(p + 4, V::add(v1, t1));
        V::store(p + 8, V::sub(v0, t0));
        V::store(p + 12, V::sub(v1, t1));
      }
      return 32;
    }
    const int64_t stride = 6 * (points / 16);
    const Tw a1 = conjugated<V, Inverse>(V::twiddles(radix4, stride));
    const Tw a2 = conjugated<V, Inverse>(V::twiddles(radix4 + 2, stride));
    const Tw a3 = conjugated<V, Inverse>(V::twiddles(radix4 + 4, stride));
    const Tw b1 = conjugated<V, Inverse>(V::twiddles(radix4 + 2 * stride, stride));
    const Tw b2 = conjugated<V, Inverse>(V::twiddles(radix4 + 2 * stride + 2, stride));
    const Tw b3 = conjugated<V, Inverse>(V::twiddles(radix4 + 2 * stride + 4, stride));
    for (int64_t g = 0; g < points; g += 16) {
      double* p = a + 2 * g;
      T v[8];
      for (int k = 0; k < 8; ++k) v[k] = V::load(p + 4 * k);
      for (int k = 0; k < 8; k += 2) firstRadix4Regs<Inverse>(v[k], v[k + 1]);
      butterflyRegs<V, Inverse>(v[0], v[2], v[4], v[6], a1, a2, a3);
      butterflyRegs<V, Inverse>(v[1], v[3], v[5], v[7], b1, b2, b3);
      for (int k = 0; k < 8; ++k) V::store(p + 4 * k, v[k]);
    }
    return 64;
  }
}

// Radix-4 stages over `points` complex values in natural memory order, after bit reversal.
// Four values per register: the first stages run on registers of two.
template <class V, bool Inverse>
void radix4StagesV(double* a, int64_t points, const double* radix4, double scale) {
  int64_t first;
  if constexpr (V::W == 4)
    first = firstStagesV<typename V::Half, Inverse>(a, points, radix4);
  else
    first = firstStagesV<V, Inverse>(a, points, radix4);
  radix4From<V, Inverse>(a, points, radix4, first, scale);
}

// The same stages over `rows` elements of C interleaved columns (2 C doubles each), the
// layout of the gathered column pass: every twiddle serves the C columns at once.
template <class V, bool Inverse, int C>
void radix4ColumnsV(double* a, int64_t rows, const double* table) {
  using Tw = typename V::Tw;
  constexpr int kStep = 2 * V::W;  // doubles per register
  constexpr int E = 2 * C;         // doubles per element
  for (int64_t g = 0; g < rows; g += 4) {
    double* p = a + E * g;
    for (int k = 0; k < E; k += kStep) firstRadix4<V, Inverse>(p + k, p + E + k, p + 2 * E + k, p + 3 * E + k);
  }
  const int bits = __builtin_ctzll(static_cast<unsigned long long>(rows));
  int64_t length = 16;
  if (bits & 1) {
    for (int64_t g = 0; g < rows; g += 8) {
      double* p = a + E * g;
      for (int j = 0; j < 4; ++j)
        for (int k = 0; k < E; k += kStep) radix2Pair<V, Inverse>(p + E * j + k, p + 4 * E + E * j + k, j);
    }
    length = 32;
  }
  for (; length <= rows; length *= 4) {
    const int64_t q = length / 4;
    const int64_t stride = 6 * (rows / length);
    for (int64_t base = 0; base < rows; base += length) {
      const double* w = table;
      for (int64_t j = 0; j < q; ++j, w += stride) {
        const Tw w1 = conjugated<V, Inverse>(V::broadcast(w));
        const Tw w2 = conjugated<V, Inverse>(V::broadcast(w + 2));
        const Tw w3 = conjugated<V, Inverse>(V::broadcast(w + 4));
        double* p = a + E * (base + j);
        for (int k = 0; k < E; k += kStep)
          butterfly<V, Inverse>(p + k, p + E * q + k, p + 2 * E * q + k, p + 3 * E * q + k, w1, w2, w3);
      }
    }
  }
}

template <class V>
void scaleV(double* values, int64_t count, double factor) {
  if (factor == 1.0) return;
  if (factor == 0.0) {
    scaleInPlace(values, count, factor);
    return;
  }
  const typename V::T f = V::set1(factor);
  constexpr int kStep = 2 * V::W;
  int64_t i = 0;
  for (; i + kStep <= count; i += kStep) V::store(values + i, V::mul(V::load(values + i), f));
  for (; i < count; ++i) values[i] *= factor;
}

template <class V, bool Inverse>
void radix2JoinV(double* a, const double* radix2, double scale) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  double* b = a + 2 * kJoinedHalf;
  // Scaling the sum and difference is scaling the two halves first.
  const T factor = V::set1(scale);
  for (int64_t j = 0; j < kJoinedHalf; j += V::W) {
    Tw w = V::twiddlesContiguous(radix2 + 2 * (j & (kRadix2Entries - 1)));
    if (j >= kRadix2Entries) w = Tw{w.im, V::neg(w.re)};  // -i W_2048^(j - kRadix2Entries)
    w = conjugated<V, Inverse>(w);
    const T t = V::cmul(V::load(b + 2 * j), w);
    const T x = V::load(a + 2 * j);
    if (scale == 1.0) {
      V::store(a + 2 * j, V::add(x, t));
      V::store(b + 2 * j, V::sub(x, t));
    } else {
      V::store(a + 2 * j, V::mul(V::add(x, t), factor));
      V::store(b + 2 * j, V::mul(V::sub(x, t), factor));
    }
  }
}

template <class V, bool Inverse>
void row2048V(double* row, const RealFftSpec* spec, double scale) {
  radix4StagesV<V, Inverse>(row, kJoinedHalf, spec->radix4Table, 1.0);
  radix4StagesV<V, Inverse>(row + 2 * kJoinedHalf, kJoinedHalf, spec->radix4Table, 1.0);
  radix2JoinV<V, Inverse>(row, spec->radix2Table, scale);
}

// The column pass in place, on blocks of `width` columns: every stage runs along whole row
// segments, four rows at a time, so the power-of-two distance between rows never puts more
// than four lines of a stage in one cache set, and the hardware streams each segment. The
// first stage takes the inter-pass twiddles on the way in. A block stays in the caches
// through all the stages of its columns.
template <class V, bool Inverse>
void columnBlockV(double* a, int32_t rows, int64_t columns, int64_t first, int64_t width, const double* twiddles,
                  const double* table) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  constexpr int kStep = 2 * V::W;
  const int64_t rowStride = 2 * columns;
  double* block = a + 2 * first;
  for (int32_t r = 0; r < rows; r += 4) {
    double* p0 = block + rowStride * r;
    for (int64_t g = 0; g < width / 4; ++g) {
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
  const int bits = __builtin_ctzll(static_cast<unsigned long long>(rows));
  int64_t length = 16;
  if (bits & 1) {
    for (int32_t r = 0; r < rows; r += 8)
      for (int j = 0; j < 4; ++j) {
        double* lower = block + rowStride * (r + j);
        double* upper = lower + 4 * rowStride;
        for (int64_t k = 0; k < 2 * width; k += kStep) radix2Pair<V, Inverse>(lower + k, upper + k, j);
      }
    length = 32;
  }
  for (; length <= rows; length *= 4) {
    const int64_t q = length / 4;
    const int64_t stride = 6 * (rows / length);
    for (int64_t base = 0; base < rows; base += length) {
      const double* w = table;
      for (int64_t j = 0; j < q; ++j, w += stride) {
        const Tw w1 = conjugated<V, Inverse>(V::broadcast(w));
        const Tw w2 = conjugated<V, Inverse>(V::broadcast(w + 2));
        const Tw w3 = conjugated<V, Inverse>(V::broadcast(w + 4));
        double* p = block + rowStride * (base + j);
        for (int64_t k = 0; k < 2 * width; k += kStep)
          butterfly<V, Inverse>(p + k, p + q * rowStride + k, p + 2 * q * rowStride + k, p + 3 * q * rowStride + k,
                                w1, w2, w3);
      }
    }
  }
}

template <class V, bool Inverse>
void columnPassV(double* a, const Level& lv, const double* twiddles, const double* columnTable) {
  // About 128 KiB of values per block: the rows, a power of two apart, cannot share the
  // first-level cache anyway, and wider segments make fewer visits to each row and its page
  // (measured: a quarter of this width is 1.8 times slower at 128 rows, twice it no faster).
  int64_t width = 8192 / lv.rows;
  if (width < 4) width = 4;
  if (width > lv.columns) width = lv.columns;
  for (int64_t first = 0; first < lv.columns; first += width)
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
  constexpr int E = 2 * C;
  alignas(64) double area[E * kMostRows];
  const int32_t rows = lv.rows;
  const int64_t columns = lv.columns;
  for (int64_t group = 0; group < columns / C; ++group) {
    double* column = a + E * group;
    for (int32_t r = 0; r < rows; ++r) {
      const double* p = column + 2 * columns * r;
      // The inter-pass twiddles come in runs of four columns.
      for (int k = 0; k < E; k += kStep) {
        const double* w = twiddles + 8 * rows * ((C / 4) * group + k / 8) + 8 * r + k % 8;
        V::store(area + E * r + k, V::cmul(V::load(p + k), conjugated<V, Inverse>(V::twiddlesContiguous(w))));
      }
    }
    radix4ColumnsV<V, Inverse, C>(area, rows, columnTable);
    // Backwards: the rows gathered last are the likeliest still to be in the caches.
    for (int32_t t = rows - 1; t >= 0; --t) {
      double* p = column + 2 * columns * t;
      for (int k = 0; k < E; k += kStep) V::store(p + k, V::load(area + E * t + k));
    }
  }
}

template <class V, bool Inverse, int32_t d>
void levelV(double* a, const RealFftSpec* spec, const Level* levels, int32_t count, double scale) {
  const Level& lv = levels[d];
  for (int32_t r = 0; r < lv.rows; ++r) {
    double* row = a + 2 * lv.columns * r;
    if (d + 1 < count) {
      if constexpr (d + 1 < 3) levelV<V, Inverse, d + 1>(row, spec, levels, count, scale);
    } else if (lv.columns == 2 * kJoinedHalf) {
      row2048V<V, Inverse>(row, spec, scale);
    } else {
      radix4StagesV<V, Inverse>(row, lv.columns, spec->radix4Table, scale);
    }
  }
  // The in-place pass serves any number of rows; the gathering one only as many as its area holds.
  if (lv.rows >= kGatherRows && lv.rows <= kMostRows)
    columnGatherV<V, Inverse>(a, lv, spec->interPassTwiddles[d], spec->columnFftTables[d]);
  else
    columnPassV<V, Inverse>(a, lv, spec->interPassTwiddles[d], spec->columnFftTables[d]);
}

// Bit reversal by blocks of 4 x 4 values: index (a, b, c) with a the top two bits and c the
// bottom two goes to (rev c, rev b, rev a), so block b (four whole cache lines, one per a)
// and block rev b trade places transposed. Every line is touched once; the table's swaps
// move half lines and touch each line twice.

// A block in registers: eight of two values, or four of four.
struct Block2 {
  __m256d r[8];
};
struct Block4 {
  __m512d r[4];
};

inline void loadBlock(const double* a, int64_t quarter, int64_t b, Block2& block) {
  __m256d* r = block.r;
  for (int k = 0; k < 4; ++k) {
    const double* row = a + 2 * (k * quarter + 4 * b);
    r[2 * k] = _mm256_loadu_pd(row);
    r[2 * k + 1] = _mm256_loadu_pd(row + 4);
  }
}

// Destination row d takes source element c = rev d from the rows a = 0, 2, 1, 3.
inline void storeBlockTransposed(double* a, int64_t quarter, int64_t b, const Block2& block) {
  const __m256d* r = block.r;
  const int sources[4][2] = {{0, 0x20}, {1, 0x20}, {0, 0x31}, {1, 0x31}};  // (half of the row, lane)
  for (int d = 0; d < 4; ++d) {
    const int h = sources[d][0];
    double* row = a + 2 * (d * quarter + 4 * b);
    if (sources[d][1] == 0x20) {
      _mm256_storeu_pd(row, _mm256_permute2f128_pd(r[0 + h], r[4 + h], 0x20));
      _mm256_storeu_pd(row + 4, _mm256_permute2f128_pd(r[2 + h], r[6 + h], 0x20));
    } else {
      _mm256_storeu_pd(row, _mm256_permute2f128_pd(r[0 + h], r[4 + h], 0x31));
      _mm256_storeu_pd(row + 4, _mm256_permute2f128_pd(r[2 + h], r[6 + h], 0x31));
    }
  }
}

// With four values per register a row of a block is one register: the transpose is two
// rounds of lane shuffles on rows taken in the order 0, 2, 1, 3, and row d of the result goes
// to destination row rev d.
inline void loadBlock(const double* a, int64_t quarter, int64_t b, Block4& block) {
  __m512d* r = block.r;
  for (int k = 0; k < 4; ++k) r[k] = _mm512_loadu_pd(a + 2 * (k * quarter + 4 * b));
}

inline void storeBlockTransposed(double* a, int64_t quarter, int64_t b, const Block4& block) {
  const __m512d* r = block.r;
  const __m512d t0 = _mm512_shuffle_f64x2(r[0], r[2], 0x88), t1 = _mm512_shuffle_f64x2(r[0], r[2], 0xDD);
  const __m512d t2 = _mm512_shuffle_f64x2(r[1], r[3], 0x88), t3 = _mm512_shuffle_f64x2(r[1], r[3], 0xDD);
  _mm512_storeu_pd(a + 2 * (0 * quarter + 4 * b), _mm512_shuffle_f64x2(t0, t2, 0x88));
  _mm512_storeu_pd(a + 2 * (2 * quarter + 4 * b), _mm512_shuffle_f64x2(t1, t3, 0x88));
  _mm512_storeu_pd(a + 2 * (1 * quarter + 4 * b), _mm512_shuffle_f64x2(t0, t2, 0xDD));
  _mm512_storeu_pd(a + 2 * (3 * quarter + 4 * b), _mm512_shuffle_f64x2(t1, t3, 0xDD));
}

// rev b + 1 in reversed order: the next value of b with its bits reversed.
inline int64_t nextReversed(int64_t rb, int64_t middle) {
  int64_t bit = middle / 2;
  while (rb & bit) {
    rb ^= bit;
    bit >>= 1;
  }
  return rb | bit;
}

// From this many points the values outgrow the second-level cache, and the blocks rev b,
// which no hardware prefetcher can foresee, are fetched a few pairs ahead.
constexpr int64_t kPrefetchedReversal = int64_t{1} << 15;
constexpr int64_t kPrefetchAhead = 8;

template <class V>
void bitReverseBlocks(double* a, int64_t points) {
  const int64_t quarter = points / 4;
  const int64_t middle = points / 16;  // values of b
  const bool prefetch = points >= kPrefetchedReversal;
  int64_t rb = 0;                      // b with its bits reversed, kept in step
  int64_t rbAhead = 0;                 // the same for b + kPrefetchAhead
  if (prefetch)
    for (int64_t i = 0; i < kPrefetchAhead; ++i) rbAhead = nextReversed(rbAhead, middle);
  for (int64_t b = 0; b < middle; ++b) {
    if (b > 0) rb = nextReversed(rb, middle);
    if (prefetch) {
      const int64_t ahead = b + kPrefetchAhead;
      if (ahead < middle) {
        if (rbAhead >= ahead)
          for (int k = 0; k < 4; ++k) {
            _mm_prefetch(reinterpret_cast<const char*>(a + 2 * (k * quarter + 4 * rbAhead)), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(a + 2 * (k * quarter + 4 * ahead)), _MM_HINT_T0);
          }
        rbAhead = nextReversed(rbAhead, middle);
      }
    }
    if (rb < b) continue;
    std::conditional_t<V::W == 4, Block4, Block2> x, y;
    loadBlock(a, quarter, b, x);
    if (rb == b) {
      storeBlockTransposed(a, quarter, b, x);
    } else {
      loadBlock(a, quarter, rb, y);
      storeBlockTransposed(a, quarter, rb, x);
      storeBlockTransposed(a, quarter, b, y);
    }
  }
}

// Two or more values per register: by blocks (at least 64 points here). One value per register: the
// swaps of the bit-reversal table, each entry (i, j) exchanging four values.
template <class V>
void bitReverseV(double* a, const int32_t* table, int64_t points) {
  if constexpr (V::W >= 2) {
    bitReverseBlocks<V>(a, points);
  } else {
    double* upper = a + points;  // complex element points/2
    const int32_t* t = table;
    for (; *t != 0; t += 2) {
      const int32_t i = t[0], j = t[1];
      const __m128d ai0 = _mm_loadu_pd(a + i), ai1 = _mm_loadu_pd(a + i + 2);
      const __m128d ui0 = _mm_loadu_pd(upper + i), ui1 = _mm_loadu_pd(upper + i + 2);
      const __m128d aj0 = _mm_loadu_pd(a + j), aj1 = _mm_loadu_pd(a + j + 2);
      const __m128d uj0 = _mm_loadu_pd(upper + j), uj1 = _mm_loadu_pd(upper + j + 2);
      _mm_storeu_pd(a + i, aj0);
      _mm_storeu_pd(a + i + 2, uj0);
      _mm_storeu_pd(upper + i, aj1);
      _mm_storeu_pd(upper + i + 2, uj1);
      _mm_storeu_pd(a + j, ai0);
      _mm_storeu_pd(a + j + 2, ui0);
      _mm_storeu_pd(upper + j, ai1);
      _mm_storeu_pd(upper + j + 2, ui1);
    }
    // The 0 that ends the pairs stands for i = 0.
    for (const int32_t* s = t;; ++s) {
      const __m128d x = _mm_loadu_pd(a + *s + 2), y = _mm_loadu_pd(upper + *s);
      _mm_storeu_pd(a + *s + 2, y);
      _mm_storeu_pd(upper + *s, x);
      if (s[1] == 0) break;
    }
  }
}

template <class V, bool Inverse>
void complexTransformV(double* a, const RealFftSpec* spec, double scale) {
  const int32_t order = spec->order;
  if (order <= 11) {
    const int64_t points = int64_t{1} << (order - 1);
    bitReverseV<V>(a, spec->bitReversal, points);
    radix4StagesV<V, Inverse>(a, points, spec->radix4Table, scale);
  } else if (order == 12) {
    bitReverseV<V>(a, spec->bitReversal, 2 * kJoinedHalf);
    row2048V<V, Inverse>(a, spec, scale);
  } else {
    Level levels[3];
    const int32_t count = decompose(order, levels);
    bitReverseV<V>(a, spec->bitReversal, levels[0].points);
    levelV<V, Inverse, 0>(a, spec, levels, count, scale);
  }
}

// The radix-4 table of 32 points (order 6 has none in its context).
struct Radix4Table32 {
  double values[6 * (32 / 4 + 1)];
};
constexpr Radix4Table32 makeRadix4Table32() {
  Radix4Table32 t{};
  buildRadix4Table(t.values, 32, SineTable{kSineTable32, 32});
  return t;
}
constexpr Radix4Table32 kRadix4Table32 = makeRadix4Table32();

// The twiddles of the last stage with two values per register, spread into registers:
// butterflies j and j + 1 (j = 2r) take lane pair 0 and 1 of re[r][k] and im[r][k], k = 0..2
// for W^j, W^2j, W^3j.
struct Spread32 {
  double re[4][3][4], im[4][3][4];
};
constexpr Spread32 makeSpread32() {
  Spread32 t{};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k)
      for (int lane = 0; lane < 4; ++lane) {
        const double* w = kRadix4Table32.values + 12 * r + 6 * (lane / 2) + 2 * k;
        t.re[r][k][lane] = w[0];
        t.im[r][k][lane] = w[1];
      }
  return t;
}
constexpr Spread32 kSpread32 = makeSpread32();

// The 32-point complex transform of order 6 by the same radix-4 steps as the larger ones.
// With two values per register it runs in registers from start to end: each register is
// loaded from its two bit-reversed places (position 2k holds x[rev 2k], 2k + 1 holds
// x[rev 2k + 16]), so the values are read and written once, and no wide load ever meets
// values just stored in halves.
template <class V, bool Inverse>
void dft32V(double* a, double scale) {
  using T = typename V::T;
  using Tw = typename V::Tw;
  if constexpr (V::W == 2) {
    static constexpr int8_t kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    T v[16];
    for (int k = 0; k < 16; ++k) {
      const double* x = a + 2 * kReversed[k];
      v[k] = _mm256_insertf128_pd(_mm256_castpd128_pd256(_mm_loadu_pd(x)), _mm_loadu_pd(x + 32), 1);
    }
    // The radix-4 and radix-2 stages of each group of eight, as in firstStagesV.
    const double sg = Inverse ? -1.0 : 1.0;
    const double re01[2] = {1.0, kHalfRoot2V}, im01[2] = {0.0, -sg * kHalfRoot2V};
    const double re23[2] = {0.0, -kHalfRoot2V}, im23[2] = {-sg, -sg * kHalfRoot2V};
    const Tw c01 = V::constant(re01, im01), c23 = V::constant(re23, im23);
    for (int g = 0; g < 16; g += 4) {
      firstRadix4Regs<Inverse>(v[g], v[g + 1]);
      firstRadix4Regs<Inverse>(v[g + 2], v[g + 3]);
      const T t0 = V::cmul(v[g + 2], c01), t1 = V::cmul(v[g + 3], c23);
      const T u0 = v[g], u1 = v[g + 1];
      v[g] = V::add(u0, t0);
      v[g + 1] = V::add(u1, t1);
      v[g + 2] = V::sub(u0, t0);
      v[g + 3] = V::sub(u1, t1);
    }
    // The last stage: butterflies j, j + 1 take registers j/2, j/2 + 4, j/2 + 8, j/2 + 12.
    const T factor = V::set1(scale);
    for (int r = 0; r < 4; ++r) {
      Tw w[3];
      for (int k = 0; k < 3; ++k)
        w[k] = conjugated<V, Inverse>(Tw{V::load(kSpread32.re[r][k]), V::load(kSpread32.im[r][k])});
      butterflyRegs<V, Inverse>(v[r], v[r + 4], v[r + 8], v[r + 12], w[0], w[1], w[2]);
    }
    // Always multiplied (by 1 exactly when unscaled): a plain copy-out would be compiled as a
    // copy from a spilled array, whose wide loads stall on the narrower spills.
    for (int k = 0; k < 16; ++k) V::store(a + 4 * k, V::mul(v[k], factor));
  } else {
    // The bit reversal of five bits as swaps of complex values.
    static constexpr int8_t kSwaps[12][2] = {{1, 16}, {2, 8},   {3, 24},  {5, 20},  {6, 12},  {7, 28},
                                             {9, 18}, {11, 26}, {13, 22}, {15, 30}, {19, 25}, {23, 29}};
    for (const auto& swap : kSwaps) {
      double* x = a + 2 * swap[0];
      double* y = a + 2 * swap[1];
      const __m128d u = _mm_loadu_pd(x), v = _mm_loadu_pd(y);
      _mm_storeu_pd(x, v);
      _mm_storeu_pd(y, u);
    }
    radix4StagesV<V, Inverse>(a, 32, kRadix4Table32.values, scale);
  }
}

// The first index the registers of the split start at: a multiple of the register width
// (at least 2), so that no register straddles two coarse entries of the two-level table.
// The indices below it take the portable code's formulas.
template <class V>
constexpr int64_t kFirstSplitV = V::W > 2 ? V::W : 2;

// Forward, in complex form, with A = Z[m], B = Z[M-m], D = A - conj B: the one-level table
// gives H = D (s - i c), X[m] = conj B + H, X[M-m] = conj(A - H); the two-level table gives
// the twiddle T, X[m] = E + T O, X[M-m] = conj(E - T O).
template <class V>
inline void forwardSplitRegs(typename V::T A, typename V::T bc, const double* table, int64_t m, bool twoLevel,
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
inline void inverseSplitRegs(typename V::T A, typename V::T bc, const double* table, int64_t m, bool twoLevel,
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
  const int64_t n = int64_t{1} << order;
  const int64_t quarter = n / 4;
  const bool twoLevel = twoLevelSplit(order);
  splitFirstPair(a);
  for (int64_t m = 1; m < kFirstSplitV<V>; ++m) {
    if (Inverse)
      inverseSplitOne(a, n, m, table, twoLevel);
    else
      forwardSplitOne(a, n, m, table, twoLevel);
  }
  for (int64_t m = kFirstSplitV<V>; m + V::W - 1 < quarter; m += V::W) {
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

constexpr int32_t kLargestHalfOrder = 7;

// The steps of halfLengthTransform. The column passes work in place or gather into an area
// of their own, so the work area goes unused; it is still taken as the portable code takes
// it, so that a call without one fails alike when there is no memory for it.
template <class V>
struct KernelSteps {
  template <bool Inverse>
  static void dft32(double* a, double scale) {
    dft32V<V, Inverse>(a, scale);
  }
  template <bool Inverse>
  static void complexTransform(double* a, const RealFftSpec* spec, double*, double scale) {
    complexTransformV<V, Inverse>(a, spec, scale);
  }
  static void forwardSplit(double* a, int32_t order, const double* table) { splitV<V, false>(a, order, table); }
  static void inverseSplit(double* a, int32_t order, const double* table) { splitV<V, true>(a, order, table); }
};

template <class V, bool Inverse>
int32_t transformV(double* values, const RealFftSpec* spec, uint8_t* work) {
  return checkedTransform<Inverse>(values, spec, work, [](double* a, const RealFftSpec* s, double* area, double scale) {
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
int32_t multiplyV(const double* src, double* srcDst, int32_t count) {
  return checkedMultiply(src, srcDst, count, [=](int32_t k) {
    // Pair by pair up to a register boundary of srcDst: a wide load across two of the stores
    // that just filled it (a caller's copy of the spectrum) could not be forwarded from them.
    if constexpr (V::W > 1) {
      constexpr uintptr_t kRegisterBytes = 16 * V::W;
      for (int i = 0; i < V::W && k + 1 < count && reinterpret_cast<uintptr_t>(srcDst + k) % kRegisterBytes != 0;
           ++i, k += 2)
        multiplyPair(src, srcDst, k);
    }
    // Both operands are read before the product is stored, so src may be srcDst.
    for (; k + 2 * V::W - 1 < count; k += 2 * V::W)
      V::store(srcDst + k, V::cmul(V::load(srcDst + k), V::fromPairs(V::load(src + k))));
    return k;
  });
}

}  // namespace
}  // namespace fft

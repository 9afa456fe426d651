// Complex transforms of 2048 points and more: two 1024-point halves joined by a radix-2
// stage, and beyond that rows and columns, so that every piece fits the caches.
#include "engine/fft_internal.h"

namespace fft {
namespace {

template <bool Inverse>
void row2048(double* row, const RealFftSpec* spec, double scale) {
  radix4Stages<Inverse>(row, 1024, spec->radix4Table);
  radix4Stages<Inverse>(row + 2048, 1024, spec->radix4Table);
  // The scale goes in before the join, which is linear, so it reaches both halves once.
  scaleInPlace(row, 4096, scale);
  radix2Join2048<Inverse>(row, spec->radix2Table);
}

// The rows hold their values in bit-reversed order; the result is in natural order.
template <bool Inverse, int32_t d>
void level(double* a, const RealFftSpec* spec, const Level* levels, int32_t count, double* work,
           double scale) {
  const Level& lv = levels[d];
  const int32_t rows = lv.rows;
  const int64_t columns = lv.columns;
  for (int32_t r = 0; r < rows; ++r) {
    double* row = a + 2 * columns * r;
    if (d + 1 < count) {
      // The compile-time bound ends the template recursion at three levels, the size of the levels
      // array in rowColumnTransform.
      if constexpr (d + 1 < 3) level<Inverse, d + 1>(row, spec, levels, count, work, scale);
    } else if (columns == 2048) {
      row2048<Inverse>(row, spec, scale);
    } else {
      radix4Stages<Inverse>(row, columns, spec->radix4Table);
      // Only the innermost rows are scaled: each value passes through them once, so the outer
      // levels must not scale again.
      scaleInPlace(row, 2 * columns, scale);
    }
  }

  const double* twiddles = spec->interPassTwiddles[d];
  const double* columnTable = spec->columnFftTables[d];
  // Four columns of 2 * rows doubles take 64 * rows bytes, which is what layoutFor reserves. The
  // levels can share the area because the inner ones have finished by now.
  double* v0 = work;
  double* v1 = work + 2 * rows;
  double* v2 = work + 4 * rows;
  double* v3 = work + 6 * rows;
  const double sign = Inverse ? -1.0 : 1.0;
  for (int64_t group = 0; group < columns / 4; ++group) {
    const double* w = twiddles + 8 * rows * group;
    double* column = a + 8 * group;
    double* const vs[4] = {v0, v1, v2, v3};
    // Gathers four neighbouring columns into contiguous buffers, multiplying by the twiddles on
    // the way. The table is laid out in this same order, eight doubles a row, so w simply
    // advances; the inverse conjugates it through sign.
    for (int32_t r = 0; r < rows; ++r, w += 8) {
      const double* p = column + 2 * columns * r;
      for (int k = 0; k < 4; ++k) {
        const double wr = w[2 * k], wi = sign * w[2 * k + 1];
        vs[k][2 * r] = wr * p[2 * k] - wi * p[2 * k + 1];
        vs[k][2 * r + 1] = wr * p[2 * k + 1] + wi * p[2 * k];
      }
    }
    for (int k = 0; k < 4; ++k) radix4Stages<Inverse>(vs[k], rows, columnTable);
    // The column transforms leave natural order, so output t goes back to row t, over the values
    // gathered above.
    for (int32_t t = 0; t < rows; ++t) {
      double* p = column + 2 * columns * t;
      for (int k = 0; k < 4; ++k) {
        p[2 * k] = vs[k][2 * t];
        p[2 * k + 1] = vs[k][2 * t + 1];
      }
    }
  }
}

}  // namespace

template <bool Inverse>
void halvesTransform2048(double* a, const RealFftSpec* spec, double scale) {
  bitReverse(a, spec->bitReversal, 2048);
  row2048<Inverse>(a, spec, scale);
}

// Needs order 13 or more, since below that decompose returns 0 and leaves levels unset. For order
// 24 it gives 512 rows of 16384 points, each split again into 64 rows of 256.
template <bool Inverse>
void rowColumnTransform(double* a, const RealFftSpec* spec, double* work, double scale) {
  Level levels[3];
  const int32_t count = decompose(spec->order, levels);
  // One reversal of the whole array serves every level, as each row then holds its own values
  // already bit-reversed.
  bitReverse(a, spec->bitReversal, levels[0].points);
  level<Inverse, 0>(a, spec, levels, count, work, scale);
}

template void halvesTransform2048<false>(double*, const RealFftSpec*, double);
template void halvesTransform2048<true>(double*, const RealFftSpec*, double);
template void rowColumnTransform<false>(double*, const RealFftSpec*, double*, double);
template void rowColumnTransform<true>(double*, const RealFftSpec*, double*, double);

}  // namespace fft

/*
 * Fills the tables the transforms read: index lists for bit reversal and roots of unity for the
 * radix-2 join, the real split and the step between rows and columns. The roots written here are
 * (cos, -sin), the forward sign. The inter-pass builder runs the bit-reversal builder first, to
 * order its twiddles.
 */
#include <cmath>

#include "engine/fft_internal.h"

namespace fft {

void buildBitReversal(int32_t* table, int64_t points) {
  const int64_t quarter = points / 4;
  // i runs over the middle bits of the element indices; r is i with those bits reversed,
  // kept in step by a reversed increment.
  int32_t* out = table;
  int64_t r = 0;
  for (int64_t i = 1; i < quarter; ++i) {
    r = nextReversed(r, quarter);
    if (i < r) {
      *out++ = static_cast<int32_t>(4 * i);
      *out++ = static_cast<int32_t>(4 * r);
    }
  }
  *out++ = 0;
  // Indices that are their own reversal follow the swap pairs, a 0 ending each list, so element 0
  // is left out. For 32 points: 4 16 12 24 0 8 20 28 0.
  r = 0;
  for (int64_t i = 1; i < quarter; ++i) {
    r = nextReversed(r, quarter);
    if (i == r) *out++ = static_cast<int32_t>(4 * i);
  }
  *out = 0;
}

void buildRadix2Table(double* table, const SineTable& sine) {
  for (int64_t j = 0; j < kRadix2Entries; ++j) {
    double c, s;
    unitRoot(sine, j, 2 * kJoinedHalf, c, s);
    table[2 * j] = c;
    table[2 * j + 1] = -s;
  }
}

void buildSplitTables(double* forward, double* inverse, int32_t order, const SineTable& sine) {
  const int64_t n = int64_t{1} << order;
  if (twoLevelSplit(order)) {
    for (int64_t j = 0; j < splitEntries(order); ++j) {
      double c, s;
      // Fine steps of one come first, then coarse steps of kSplitFineEntries; twoLevelTwiddle
      // multiplies one of each.
      unitRoot(sine, j < kSplitFineEntries ? j : kSplitFineEntries * (j - kSplitFineEntries), n, c, s);
      forward[2 * j] = inverse[2 * j] = c;
      forward[2 * j + 1] = inverse[2 * j + 1] = -s;
    }
    return;
  }
  for (int64_t j = 0; j < n / 4; ++j) buildOneLevelSplitEntry(forward, inverse, j, n, sine);
}

void buildInterPassTwiddles(double* table, const Level& level, const SineTable& sine,
                            int32_t* reversalScratch, double* columnScratch) {
  const int32_t rows = level.rows;
  buildBitReversal(reversalScratch, rows);
  for (int64_t group = 0; group < level.columns / 4; ++group) {
    for (int64_t k = 0; k < 4; ++k) {
      const int64_t column = 4 * group + k;
      double* v = columnScratch + 2 * rows * k;
      for (int64_t j = 0; j < rows; ++j) {
        double c, s;
        unitRoot(sine, column * j, level.points, c, s);
        v[2 * j] = c;
        v[2 * j + 1] = -s;
      }
      // Row r of the data holds the value of bit-reversed index r, so the twiddles take that order
      // too.
      bitReverse(v, reversalScratch, rows);
    }
    double* out = table + 8 * rows * group;
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t k = 0; k < 4; ++k) {
        out[8 * r + 2 * k] = columnScratch[2 * rows * k + 2 * r];
        out[8 * r + 2 * k + 1] = columnScratch[2 * rows * k + 2 * r + 1];
      }
  }
}

}  // namespace fft

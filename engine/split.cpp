// Between the half-length complex spectrum Z of z[j] = x[2j] + i x[2j+1] and the packed
// spectrum of x, in place: X[m] = E[m] + W_N^m O[m] with E, O the spectra of the even and
// odd samples, taken from Z[m] and Z[M-m].
#include "engine/fft_split.h"

namespace fft {

void forwardSplitStep(double* a, int32_t order, const double* table) {
  const int64_t n = int64_t{1} << order;
  splitFirstPair(a);
  if (!twoLevelSplit(order))
    for (int64_t m = 1; m < n / 4; ++m) forwardSplitOne(a, n, m, table, false);
  else
    for (int64_t m = 1; m < n / 4; ++m) forwardSplitOne(a, n, m, table, true);
  forwardSplitQuarter(a, n);
}

void inverseSplitStep(double* a, int32_t order, const double* table) {
  const int64_t n = int64_t{1} << order;
  const bool twoLevel = twoLevelSplit(order);
  splitFirstPair(a);
  for (int64_t m = 1; m < n / 4; ++m) inverseSplitOne(a, n, m, table, twoLevel);
  inverseSplitQuarter(a, n);
}

}  // namespace fft

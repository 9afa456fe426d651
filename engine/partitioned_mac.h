// The partitioned convolver's inner loop: acc += x * h over packed spectra, term by term
// (positions 0 and 1 as reals, every later pair as a complex number), for the doubles
// [begin, end) with begin even. Chosen once for the processor, like the FFT's variants.
#pragma once
#include <cstdint>

using PackedMultiplyAccumulate = void (*)(const double* x, const double* h, double* acc, int32_t begin,
                                          int32_t end);

namespace partitioned {

void MultiplyAccumulatePortable(const double* x, const double* h, double* acc, int32_t begin, int32_t end);
void MultiplyAccumulateAvx2(const double* x, const double* h, double* acc, int32_t begin, int32_t end);

// The fastest variant this processor runs (the portable code under CONVOLVER_FFT_PORTABLE
// or when CONVOLVER_FFT_VARIANT forces variant 0).
PackedMultiplyAccumulate ChosenMultiplyAccumulate();
// True when this processor runs MultiplyAccumulateAvx2.
bool Avx2MultiplyAccumulateRuns();

}  // namespace partitioned

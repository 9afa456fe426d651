// The packed multiply-accumulate of every variant this processor runs, against complex
// arithmetic in long double, for every start and end position of a range.
#include <gtest/gtest.h>

#include <complex>
#include <random>
#include <string>
#include <vector>

#include "engine/partitioned_mac.h"

namespace {

// Checks packed spectrum multiply-accumulate functions against a reference in long double complex
// arithmetic. The list of variants is built at run time and feeds a parameterized test, so each
// function goes through the same ranges. Every case starts from the same accumulator contents,
// runs one even-bounded range, and then inspects the whole accumulator, so both a wrong product
// and a write outside the range fail.
struct MacVariant {
  const char* name;
  PackedMultiplyAccumulate function;
};

std::vector<MacVariant> RunnableVariants() {
  std::vector<MacVariant> variants = {{"portable", &partitioned::MultiplyAccumulatePortable}};
  // The AVX2 function joins the list only when the runtime check allows it; calling it on a
  // processor without those instructions would crash the test.
  if (partitioned::Avx2MultiplyAccumulateRuns()) variants.push_back({"avx2_fma", &partitioned::MultiplyAccumulateAvx2});
  return variants;
}

class PackedMac : public testing::TestWithParam<MacVariant> {};

TEST_P(PackedMac, AddsTheProductOfPackedSpectra) {
  const int32_t n = 64;
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> x(n), h(n), start(n);
  for (int32_t i = 0; i < n; ++i) x[size_t(i)] = value(random), h[size_t(i)] = value(random), start[size_t(i)] = value(random);
  // Bounds step by 2 because a bin takes two doubles. An end equal to begin is included: an empty
  // range must change nothing.
  for (int32_t begin = 0; begin < n; begin += 2)
    for (int32_t end = begin; end <= n; end += 2) {
      // Offsets into a larger array move the registers off their natural alignment too.
      for (int32_t shift = 0; shift < 2; ++shift) {
        std::vector<double> acc(size_t(n + 2));
        std::copy(start.begin(), start.end(), acc.begin() + shift);
        GetParam().function(x.data(), h.data(), acc.data() + shift, begin, end);
        for (int32_t k = 0; k < n; k += 2) {
          long double wantRe = start[size_t(k)], wantIm = start[size_t(k + 1)];
          // Bins outside the range keep their start value as the expectation.
          if (k >= begin && k < end) {
            // The first pair is two independent real values, not one complex number, so its slots
            // multiply separately.
            if (k == 0) {
              wantRe += (long double)x[0] * h[0];
              wantIm += (long double)x[1] * h[1];
            } else {
              const std::complex<long double> p = std::complex<long double>(x[size_t(k)], x[size_t(k + 1)]) *
                                                  std::complex<long double>(h[size_t(k)], h[size_t(k + 1)]);
              wantRe += p.real();
              wantIm += p.imag();
            }
          }
          ASSERT_NEAR(acc[size_t(k + shift)], double(wantRe), 1e-15) << begin << ".." << end << " at " << k;
          ASSERT_NEAR(acc[size_t(k + 1 + shift)], double(wantIm), 1e-15) << begin << ".." << end << " at " << k;
        }
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, PackedMac, testing::ValuesIn(RunnableVariants()),
                         [](const testing::TestParamInfo<MacVariant>& info) { return std::string(info.param.name); });

}  // namespace

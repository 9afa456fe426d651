// Runs a test suite once per variant of the engine that this processor runs: the suite's
// fixture derives from FftVariantTest and the suite is instantiated with
// INSTANTIATE_FOR_FFT_VARIANTS.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fft_variants.h"
#include "engine/real_fft.h"

class FftVariantTest : public testing::TestWithParam<int32_t> {
 private:
  const FftVariantScope variant_{GetParam()};
};

inline std::vector<int32_t> SupportedFftVariants() {
  std::vector<int32_t> variants;
  for (int32_t v = 0; v < FftVariantCount; ++v)
    if (FftVariantSupported(v)) variants.push_back(v);
  return variants;
}

inline std::string FftVariantTestName(const testing::TestParamInfo<int32_t>& info) {
  std::string name = FftVariantName(info.param);
  for (char& c : name)
    if (c == '-') c = '_';
  return name;
}

#define INSTANTIATE_FOR_FFT_VARIANTS(Suite) \
  INSTANTIATE_TEST_SUITE_P(Variants, Suite, testing::ValuesIn(SupportedFftVariants()), FftVariantTestName)

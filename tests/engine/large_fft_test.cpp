// Orders 12 and up: the 2048-point method, the row/column decomposition and the two-level
// split tables, checked against closed-form spectra and by round trips.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/real_fft.h"
#include "tests/engine/dft_reference.h"
#include "tests/engine/fft_test_support.h"
#include "tests/engine/fft_variant_test.h"

using reference::Signal;

namespace {

// Compares transforms with exact spectra, with the original input and with each other at orders
// too large for a direct sum. Known signals give both the samples and the spectrum from one list
// of terms, so either direction can be measured alone; random values are used for round trips and
// for comparing work buffers. Each test makes a context for an order, takes a work buffer from it
// and transforms copies in place, which keeps the input for the comparison.
class LargeFft : public FftVariantTest {};

// Impulses at chosen places, a cosine, a sine and the alternating sequence together: every
// bin of the spectrum is exercised, and its exact value is known in closed form.
std::vector<Signal> mixture(int64_t n) {
  // An impulse adds the same magnitude to every bin, while a cosine or sine gathers amplitude * n
  // / 2 in its own bin. At n = 2^20 the 0.003 cosine already reaches about 1573, hence the small
  // amplitudes for the periodic terms.
  return {{Signal::Impulse, 0, 0.75},         {Signal::Impulse, 1, -0.5},
          {Signal::Impulse, n / 2 + 3, 0.25}, {Signal::Impulse, n - 1, 1.0},
          {Signal::Cosine, n / 8 + 5, 0.003}, {Signal::Sine, n / 2 - 7, -0.002},
          {Signal::Alternating, 0, 0.001}};
}

struct Errors {
  double forward, inverse;
};

// Measures the two directions apart: the inverse starts from the exact spectrum rounded to double,
// not from the forward result, so an error in one direction can't hide or worsen the other.
Errors mixtureErrors(int32_t order) {
  const int64_t n = int64_t{1} << order;
  const reference::UnitRoots roots(n);
  const std::vector<Signal> terms = mixture(n);
  const std::vector<double> x = reference::sampled(terms, n, roots);
  const std::vector<long double> spectrum = reference::spectrumOf(terms, n, roots);
  Context c(order, ScaleNone);
  // EXPECT, because the fatal ASSERT macros work only in functions that return void.
  EXPECT_EQ(c.status, FftOk);
  std::vector<uint8_t> work = c.workBuffer();
  std::vector<double> y = x;
  RealFftForward(y.data(), c.spec, work.data());
  Errors e;
  e.forward = reference::relativeRmsError(y, spectrum);
  y.assign(spectrum.begin(), spectrum.end());
  RealFftInverse(y.data(), c.spec, work.data());
  // With ScaleNone the inverse returns n times the sequence, so x is compared with the factor n.
  e.inverse = reference::relativeRmsError(y, x, static_cast<long double>(n));
  return e;
}

TEST_P(LargeFft, AnalyticSignalsUpToOrder22) {
  for (int32_t order = 12; order <= 22; ++order) {
    const int64_t n = int64_t{1} << order;
    const reference::UnitRoots roots(n);
    const std::vector<std::vector<Signal>> cases = {
        {{Signal::Cosine, 3, 1.0}},       {{Signal::Cosine, n / 4, 1.0}}, {{Signal::Sine, n / 2 - 1, 1.0}},
        {{Signal::Alternating, 0, 1.0}},  {{Signal::Impulse, 5, 1.0}},    {{Signal::Impulse, n - 3, 1.0}}};
    Context c(order, ScaleNone);
    ASSERT_EQ(c.status, FftOk);
    std::vector<uint8_t> work = c.workBuffer();
    for (size_t k = 0; k < cases.size(); ++k) {
      // The transform overwrites its input, so the samples are made afresh for each case.
      std::vector<double> x = reference::sampled(cases[k], n, roots);
      ASSERT_EQ(RealFftForward(x.data(), c.spec, work.data()), FftOk);
      EXPECT_LT(reference::relativeRmsError(x, reference::spectrumOf(cases[k], n, roots)), reference::bound(order))
          << "order " << order << " case " << k;
    }
  }
}

// Where the method changes, the results stay as close to the definition as at the orders
// on either side.
TEST_P(LargeFft, MethodChangesAgreeWithTheirNeighbours) {
  // Indexed by the order itself. The loop fills 11 to 23, one beyond the orders 12 and 22 on
  // either side, so that the comparison below finds both neighbours.
  std::vector<Errors> errors(24);
  for (int32_t order = 11; order <= 23; ++order) {
    errors[order] = mixtureErrors(order);
    EXPECT_LT(errors[order].forward, reference::bound(order)) << order;
    EXPECT_LT(errors[order].inverse, reference::bound(order)) << order;
  }
  for (int32_t order : {12, 13, 18, 22}) {
    // The worse neighbour sets the limit, so a jump at a method change fails even when it stays
    // within the absolute bound.
    const double forward = std::max(errors[order - 1].forward, errors[order + 1].forward);
    const double inverse = std::max(errors[order - 1].inverse, errors[order + 1].inverse);
    EXPECT_LT(errors[order].forward, 2 * forward) << order;
    EXPECT_LT(errors[order].inverse, 2 * inverse) << order;
  }
}

TEST_P(LargeFft, RoundTripsUpToOrder24) {
  for (int32_t order = 12; order <= 24; ++order) {
    const int64_t n = int64_t{1} << order;
    const std::vector<double> x = reference::randomValues(n, 600 + order);
    for (int32_t flag : kFlags) {
      Context c(order, flag);
      ASSERT_EQ(c.status, FftOk) << order;
      std::vector<uint8_t> work = c.workBuffer();
      std::vector<double> y = x;
      ASSERT_EQ(RealFftForward(y.data(), c.spec, work.data()), FftOk);
      ASSERT_EQ(RealFftInverse(y.data(), c.spec, work.data()), FftOk);
      // Unscaled, the pair multiplies by n; in the other modes the scaling of the two directions
      // comes to 1/n in total and the input returns as it was.
      const long double factor = flag == ScaleNone ? static_cast<long double>(n) : 1;
      EXPECT_LT(reference::relativeRmsError(y, x, factor), 2 * reference::bound(order))
          << "order " << order << " flag " << flag;
    }
  }
}

// A null work buffer, a supplied one and one that starts off a 64-byte boundary give the
// same bits.
TEST_P(LargeFft, WorkBufferChoicesGiveTheSameResult) {
  for (int32_t order : {13, 17, 18, 21, 22}) {
    const int64_t n = int64_t{1} << order;
    Context c(order, ScaleSymmetric);
    ASSERT_EQ(c.status, FftOk);
    std::vector<uint8_t> work = c.workBuffer();
    // Starting at byte 5 leaves work.size() + 3 bytes, so the shifted buffer still has the full
    // size.
    std::vector<uint8_t> shifted(work.size() + 8);
    const std::vector<double> x = reference::randomValues(n, 700 + order);
    std::vector<double> supplied = x, none = x, offset = x;
    RealFftForward(supplied.data(), c.spec, work.data());
    RealFftForward(none.data(), c.spec, nullptr);
    RealFftForward(offset.data(), c.spec, shifted.data() + 5);
    EXPECT_EQ(none, supplied) << order;
    EXPECT_EQ(offset, supplied) << order;
    // The inverses continue from the three forward results, which have just been compared.
    RealFftInverse(supplied.data(), c.spec, work.data());
    RealFftInverse(none.data(), c.spec, nullptr);
    RealFftInverse(offset.data(), c.spec, shifted.data() + 5);
    EXPECT_EQ(none, supplied) << order;
    EXPECT_EQ(offset, supplied) << order;
  }
}

INSTANTIATE_FOR_FFT_VARIANTS(LargeFft);

}  // namespace

// Transforms against the definition: direct sums in long double and closed-form spectra.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/real_fft.h"
#include "tests/engine/dft_reference.h"
#include "tests/engine/fft_test_support.h"
#include "tests/engine/fft_variant_test.h"

using reference::Signal;

namespace {

// Checks both directions at small orders against long double sums, hand-worked values and known
// spectra, then against each other by round trips and convolution. The values are transformed in
// place in the packed layout: X[0], X[N/2], then the real and imaginary parts of X[1], X[2] and so
// on. Approximate checks use a bound that depends on the order, while the tests on simple values
// and on addresses demand equality.
class RealFftAccuracy : public FftVariantTest {};

// Every order up to 13 against the direct sum, both directions, every scaling mode.
TEST_P(RealFftAccuracy, RandomInputAgainstDirectSum) {
  for (int32_t order = 0; order <= 13; ++order) {
    const int64_t n = int64_t{1} << order;
    const std::vector<double> x = reference::randomValues(n, 100 + order);
    // The direct sums are costly, so they are made once per order, unscaled, and each mode is
    // allowed for by a factor in the comparison.
    const std::vector<long double> spectrum = reference::directForward(x);
    // N independent reals are a valid packed spectrum, since X[0] and X[N/2] are real and the
    // remaining bins are stored as pairs. Random values can therefore feed the inverse directly,
    // without a forward transform whose errors could cancel its own.
    const std::vector<double> packed = reference::randomValues(n, 200 + order);
    const std::vector<long double> sequence = reference::directInverse(packed);
    for (int32_t flag : kFlags) {
      SCOPED_TRACE(testing::Message() << "order " << order << " flag " << flag);
      Context c(order, flag);
      ASSERT_EQ(c.status, FftOk);
      std::vector<uint8_t> work = c.workBuffer();

      std::vector<double> y = x;
      ASSERT_EQ(RealFftForward(y.data(), c.spec, work.data()), FftOk);
      EXPECT_LT(reference::relativeRmsError(y, spectrum, forwardFactor(flag, order)), reference::bound(order));

      y = packed;
      ASSERT_EQ(RealFftInverse(y.data(), c.spec, work.data()), FftOk);
      EXPECT_LT(reference::relativeRmsError(y, sequence, inverseFactor(flag, order)), reference::bound(order));
    }
  }
}

TEST_P(RealFftAccuracy, SmallOrdersByHand) {
  Context c1(1, ScaleInverse), c2(2, ScaleNone), c2s(2, ScaleInverse);
  double x1[2] = {3, 5};
  RealFftForward(x1, c1.spec, nullptr);
  EXPECT_EQ(x1[0], 8);
  EXPECT_EQ(x1[1], -2);
  RealFftInverse(x1, c1.spec, nullptr);  // [a + b, a - b] halved
  EXPECT_EQ(x1[0], 3);
  EXPECT_EQ(x1[1], 5);

  double x2[4] = {1, 2, 3, 4};
  RealFftForward(x2, c2.spec, nullptr);
  // X[0] = 1+2+3+4 = 10, X[2] = 1-2+3-4 = -2 and X[1] = (1-3) + i(4-2) = -2 + 2i, stored as X[0],
  // X[2], Re X[1], Im X[1]. Small integers are exact in double, so equality is fair.
  EXPECT_EQ(std::vector<double>(x2, x2 + 4), (std::vector<double>{10, -2, -2, 2}));
  RealFftInverse(x2, c2.spec, nullptr);
  // Unscaled, the inverse gives N = 4 times the input; the ScaleInverse context below divides that
  // by 4.
  EXPECT_EQ(std::vector<double>(x2, x2 + 4), (std::vector<double>{4, 8, 12, 16}));
  double x3[4] = {10, -2, -2, 2};
  RealFftInverse(x3, c2s.spec, nullptr);
  EXPECT_EQ(std::vector<double>(x3, x3 + 4), (std::vector<double>{1, 2, 3, 4}));
}

TEST_P(RealFftAccuracy, OrderZeroIsTheIdentityInEveryMode) {
  // With N = 1 both 1/N and 1/sqrt(N) are 1, and the one value is its own spectrum, so no mode may
  // change it.
  for (int32_t flag : kFlags) {
    Context c(0, flag);
    double v = -1.25;
    RealFftForward(&v, c.spec, nullptr);
    EXPECT_EQ(v, -1.25) << flag;
    RealFftInverse(&v, c.spec, nullptr);
    EXPECT_EQ(v, -1.25) << flag;
  }
}

// A unit impulse at 0 has every X[m] = 1; the arithmetic never leaves exact values.
TEST_P(RealFftAccuracy, ImpulseAtZeroIsExact) {
  for (int32_t order = 1; order <= 13; ++order) {
    const int64_t n = int64_t{1} << order;
    Context c(order, ScaleNone);
    std::vector<uint8_t> work = c.workBuffer();
    std::vector<double> x(n, 0.0);
    x[0] = 1;
    RealFftForward(x.data(), c.spec, work.data());
    for (int64_t i = 0; i < n; ++i) {
      // Positions 0 and 1 hold X[0] and X[N/2], both real and equal to 1. From position 2 on, even
      // positions are real parts (1) and odd ones imaginary parts (0).
      const double expected = (i < 2 || i % 2 == 0) ? 1.0 : 0.0;
      ASSERT_EQ(x[i], expected) << "order " << order << " position " << i;
    }
  }
}

// Cosines, sines, the alternating sequence and impulses at chosen places, one at a time.
TEST_P(RealFftAccuracy, AnalyticSignals) {
  for (int32_t order = 2; order <= 13; ++order) {
    const int64_t n = int64_t{1} << order;
    const reference::UnitRoots roots(n);
    const std::vector<std::vector<Signal>> all = {
        {{Signal::Cosine, 1, 1.0}},          {{Signal::Cosine, n / 4, 1.0}},
        {{Signal::Cosine, n / 2 - 1, 1.0}},  {{Signal::Sine, 1, 1.0}},
        {{Signal::Sine, n / 2 - 1, 1.0}},    {{Signal::Alternating, 0, 1.0}},
        {{Signal::Impulse, 1, 1.0}},         {{Signal::Impulse, n - 1, 1.0}},
        {{Signal::Impulse, n / 2 + 1, 1.0}}, {{Signal::Cosine, n / 8 + 1, 0.5}, {Signal::Sine, n / 4 + 1, 2.0}}};
    // Cosines and sines only at the bins 0 < m < N/2, where they are what they say.
    std::vector<std::vector<Signal>> cases;
    // At order 2 (N = 4) the last entry asks for a sine at bin N/4 + 1 = 2, which is N/2, so the
    // whole entry is dropped; from order 3 on all entries fit. For the other kinds the place is
    // not a frequency, so they are not tested against this range.
    for (const auto& terms : all) {
      bool fits = true;
      for (const Signal& t : terms)
        if ((t.kind == Signal::Cosine || t.kind == Signal::Sine) && (t.where <= 0 || t.where >= n / 2)) fits = false;
      if (fits) cases.push_back(terms);
    }
    Context c(order, ScaleNone);
    std::vector<uint8_t> work = c.workBuffer();
    for (size_t k = 0; k < cases.size(); ++k) {
      std::vector<double> x = reference::sampled(cases[k], n, roots);
      RealFftForward(x.data(), c.spec, work.data());
      EXPECT_LT(reference::relativeRmsError(x, reference::spectrumOf(cases[k], n, roots)), reference::bound(order))
          << "order " << order << " case " << k;
    }
  }
}

TEST_P(RealFftAccuracy, RoundTrips) {
  for (int32_t order = 0; order <= 13; ++order) {
    const int64_t n = int64_t{1} << order;
    const std::vector<double> x = reference::randomValues(n, 300 + order);
    for (int32_t flag : kFlags) {
      Context c(order, flag);
      std::vector<uint8_t> work = c.workBuffer();
      std::vector<double> y = x;
      RealFftForward(y.data(), c.spec, work.data());
      RealFftInverse(y.data(), c.spec, work.data());
      // Only ScaleNone leaves the factor N in the round trip. The doubled bound below allows for
      // the errors of two transforms.
      const long double factor = flag == ScaleNone ? static_cast<long double>(n) : 1;
      EXPECT_LT(reference::relativeRmsError(y, x, factor), 2 * reference::bound(order))
          << "order " << order << " flag " << flag;
    }
  }
}

// Forward, multiply, inverse with ScaleInverse is the circular convolution.
TEST_P(RealFftAccuracy, CircularConvolution) {
  for (int32_t order = 1; order <= 13; ++order) {
    const int64_t n = int64_t{1} << order;
    const std::vector<double> a = reference::randomValues(n, 400 + order);
    const std::vector<double> b = reference::randomValues(n, 500 + order);
    // The definition itself, with indices wrapping at n. For a = {1, 2}, b = {3, 4} it gives {1*3
    // + 2*4, 1*4 + 2*3} = {11, 10}. The transforms give {3, -1} and {7, -1}, their product {21,
    // 1}, and the halved inverse {11, 10}.
    std::vector<long double> exact(n, 0);
    for (int64_t i = 0; i < n; ++i)
      for (int64_t j = 0; j < n; ++j) exact[(i + j) % n] += static_cast<long double>(a[i]) * b[j];
    Context c(order, ScaleInverse);
    std::vector<uint8_t> work = c.workBuffer();
    std::vector<double> fa = a, fb = b;
    RealFftForward(fa.data(), c.spec, work.data());
    RealFftForward(fb.data(), c.spec, work.data());
    // The product replaces the second operand, so the inverse runs on fb.
    ASSERT_EQ(PackedSpectrumMultiply(fa.data(), fb.data(), static_cast<int32_t>(n)), FftOk);
    RealFftInverse(fb.data(), c.spec, work.data());
    // Three transforms contribute errors, hence three times the bound.
    EXPECT_LT(reference::relativeRmsError(fb, exact), 3 * reference::bound(order)) << "order " << order;
  }
}

// Values that start anywhere in memory give the same bits as values on a 64-byte boundary.
TEST_P(RealFftAccuracy, ValuesAtAnyAddress) {
  for (int32_t order : {4, 5, 6, 7, 8, 11, 12, 13, 14, 18}) {
    const int64_t n = int64_t{1} << order;
    Context c(order, ScaleSymmetric);
    ASSERT_EQ(c.status, FftOk);
    std::vector<uint8_t> work = c.workBuffer();
    const std::vector<double> x = reference::randomValues(n, 900 + order);
    // Four spare doubles leave room for the largest shift, 3. The block starts on a 64-byte
    // boundary, so the shifts put the values 0, 8 and 24 bytes past one.
    double* block = static_cast<double*>(AlignedAlloc(static_cast<int32_t>((n + 4) * sizeof(double))));
    ASSERT_NE(block, nullptr);
    std::vector<double> results[3];
    const int64_t shifts[3] = {0, 1, 3};
    for (int k = 0; k < 3; ++k) {
      double* values = block + shifts[k];
      std::copy(x.begin(), x.end(), values);
      RealFftForward(values, c.spec, work.data());
      results[k].assign(values, values + n);
      RealFftInverse(values, c.spec, work.data());
      // Each result holds 2n values, the forward output followed by the inverse output, so one
      // comparison covers both directions and the block can be freed first.
      results[k].insert(results[k].end(), values, values + n);
    }
    AlignedFree(block);
    EXPECT_EQ(results[1], results[0]) << order;
    EXPECT_EQ(results[2], results[0]) << order;
  }
}

INSTANTIATE_FOR_FFT_VARIANTS(RealFftAccuracy);

}  // namespace

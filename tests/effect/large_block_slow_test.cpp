// The largest block lengths: 2^20 and 2^26 (transform order 27). The 32-bit build has no
// room for the biggest; there the couple must come out silent, holding nothing, not crash.
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/effect_fixture.h"

namespace {

using LargestBlocks = EffectFixture;

TEST_F(LargestBlocks, ImpulseResponsesOfTheLargestBlocks) {
  for (int32_t n : {int32_t(1) << 20, int32_t(1) << 26}) {
    session.reset();
    CreateEffect(n);
    CConvolver* couple = plugin()->FindCouple(0);
    std::vector<double> out;
    if (!couple->HasBuffers()) {
      EXPECT_EQ(4u, sizeof(void*)) << "only the 32-bit address space may be too small, N " << n;
      continue;
    }
    EXPECT_EQ(27, ConvolverOrderFor(int32_t(1) << 26));
    // An IR of three taps and a ramp: the output is known in closed form.
    std::vector<double> ir(static_cast<size_t>(n), 0.0), data(static_cast<size_t>(n));
    ir[0] = 1.0;
    ir[1] = -0.5;
    ir[size_t(n) - 1] = 0.25;
    for (int32_t i = 0; i < n; ++i) data[size_t(i)] = std::sin(0.001 * i);
    out.assign(static_cast<size_t>(n), 0.0);
    couple->m_updateIRNow = 1;
    couple->Convolve(ir.data(), data.data(), out.data());
    double worst = 0;
    for (int32_t i = 0; i < n; ++i) {
      const double want = data[size_t(i)] - (i >= 1 ? 0.5 * data[size_t(i) - 1] : 0.0) +
                          (i == n - 1 ? 0.25 * data[0] : 0.0);
      worst = std::max(worst, std::fabs(want - out[size_t(i)]));
    }
    EXPECT_LT(worst, 1e-11) << "N " << n;
  }
}

}  // namespace

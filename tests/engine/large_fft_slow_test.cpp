// Orders 25 to 27 (about 2 GiB each): round trips in every scaling mode. In a 32-bit process
// the address space may not hold them; creation must then refuse with FftNoMemory.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "engine/real_fft.h"
#include "tests/engine/dft_reference.h"
#include "tests/engine/fft_test_support.h"
#include "tests/engine/fft_variant_test.h"

namespace {

// Transforms random values forward and back in place at very large orders and checks that the
// input returns in each mode of kFlags. Every pass builds its own context, values and work buffer,
// one after the other, and running out of room is accepted only where pointers are 4 bytes wide.
class LargeFftSlow : public FftVariantTest {};

TEST_P(LargeFftSlow, RoundTripsAtOrders25To27) {
  for (int32_t order = 25; order <= 27; ++order) {
    const int64_t n = int64_t{1} << order;
    for (int32_t flag : kFlags) {
      SCOPED_TRACE(testing::Message() << "order " << order << " flag " << flag);
      Context c(order, flag);
      if (sizeof(void*) == 4 && c.status == FftNoMemory) {
        std::printf("order %d: no room for the context in this address space\n", order);
        // Leaves the flag loop only, so the next order is still tried.
        break;
      }
      ASSERT_EQ(c.status, FftOk);
      // At order 27 each vector takes 2^27 * 8 bytes = 1 GiB on top of the context, so these can
      // fail after the context was made.
      std::vector<double> x, y;
      try {
        x = reference::randomValues(n, 800 + order);
        y = x;
      } catch (const std::bad_alloc&) {
        ASSERT_EQ(sizeof(void*), 4u) << "no room for the values";
        std::printf("order %d: context made, no room for the values\n", order);
        break;
      }
      std::vector<uint8_t> work = c.workBuffer();
      ASSERT_EQ(RealFftForward(y.data(), c.spec, work.data()), FftOk);
      ASSERT_EQ(RealFftInverse(y.data(), c.spec, work.data()), FftOk);
      const long double factor = flag == ScaleNone ? static_cast<long double>(n) : 1;
      EXPECT_LT(reference::relativeRmsError(y, x, factor), 2 * reference::bound(order));
    }
  }
}

INSTANTIATE_FOR_FFT_VARIANTS(LargeFftSlow);

}  // namespace

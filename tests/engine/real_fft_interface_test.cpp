// The operations' contracts: statuses in their order, refusals that write nothing, the
// context block and its tables, the multiply and the support routines.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_first_stages.h"
#include "engine/real_fft.h"
#include "support/allocation_faults.h"
#include "tests/engine/dft_reference.h"
#include "tests/engine/fft_test_support.h"
#include "tests/engine/fft_variant_test.h"

namespace {

class InitAlloc : public FftVariantTest {};
class GetBufferSize : public FftVariantTest {};
class RealFftContextChecks : public FftVariantTest {};
class Free : public FftVariantTest {};
class RealFftTransform : public FftVariantTest {};
class Multiply : public FftVariantTest {};
class RealFftThreads : public FftVariantTest {};

RealFftSpec* const kSentinel = reinterpret_cast<RealFftSpec*>(uintptr_t{0x40});

TEST_P(InitAlloc, StatusTable) {
  struct Case {
    int32_t order, flag, expected;
  };
  const Case cases[] = {
      {-1, 0, FftBadOrder},  {-1, 2, FftBadOrder},  {-1, 3, FftBadOrder},  {28, 0, FftBadFlag},
      {28, 2, FftBadOrder},  {28, 3, FftBadFlag},   {29, 0, FftBadFlag},   {29, 2, FftBadOrder},
      {29, 3, FftBadFlag},   {30, 0, FftBadFlag},   {30, 2, FftBadOrder},  {30, 3, FftBadFlag},
      {31, 0, FftBadOrder},  {31, 2, FftBadOrder},  {31, 3, FftBadOrder},  {27, 0, FftBadFlag},
      {INT_MIN, 1, FftBadOrder}, {INT_MAX, 1, FftBadOrder}, {5, -1, FftBadFlag}, {5, 16, FftBadFlag},
      {5, 5, FftBadFlag},
  };
  for (const Case& c : cases) {
    RealFftSpec* spec = kSentinel;
    EXPECT_EQ(RealFftInitAlloc(&spec, c.order, c.flag, 0), c.expected) << c.order << " " << c.flag;
    EXPECT_EQ(spec, kSentinel);
  }
  EXPECT_EQ(RealFftInitAlloc(nullptr, 5, 2, 0), FftNullPointer);
  EXPECT_EQ(RealFftInitAlloc(nullptr, -1, 0, 0), FftNullPointer);
}

TEST_P(InitAlloc, EveryHintIsAcceptedAndKept) {
  for (int32_t hint : {INT_MIN, -1, 0, 1, 2, INT_MAX}) {
    RealFftSpec* spec = nullptr;
    ASSERT_EQ(RealFftInitAlloc(&spec, 7, ScaleInverse, hint), FftOk);
    EXPECT_EQ(spec->hint, hint);
    RealFftFree(spec);
  }
}

TEST_P(InitAlloc, ScalingFields) {
  struct Case {
    int32_t flag, forward, inverse;
    double scale;
  };
  const Case cases[] = {{ScaleForward, 1, 0, 1.0 / 1024},
                        {ScaleInverse, 0, 1, 1.0 / 1024},
                        {ScaleSymmetric, 1, 1, 1.0 / 32},
                        {ScaleNone, 0, 0, 0.0}};
  for (const Case& k : cases) {
    Context c(10, k.flag);
    ASSERT_EQ(c.status, FftOk);
    EXPECT_EQ(c.spec->id, kRealFftValidId);
    EXPECT_EQ(c.spec->order, 10);
    EXPECT_EQ(c.spec->scaleForward, k.forward);
    EXPECT_EQ(c.spec->scaleInverse, k.inverse);
    EXPECT_EQ(c.spec->scale, k.scale);
    EXPECT_EQ(c.spec->ownsBlock, 1);
  }
}

TEST_P(InitAlloc, FailedAllocationsLeaveNothingBehind) {
  // The block is the first allocation; from order 11 the creation scratch is the second.
  for (int32_t order : {3, 11, 13}) {
    for (int32_t which = 0; which < (order >= 11 ? 2 : 1); ++which) {
      RealFftSpec* spec = kSentinel;
      ArmAllocationFault(which);
      EXPECT_EQ(RealFftInitAlloc(&spec, order, ScaleInverse, 0), FftNoMemory) << order << " " << which;
      ArmAllocationFault(-1);
      EXPECT_EQ(spec, kSentinel);
    }
  }
}

TEST_P(GetBufferSize, SizesByOrder) {
  const int32_t expected[28] = {0,    0,    0,    0,    0,     0,     0,     0,     0,     0,
                                0,    0,    0,    1088, 2112,  4160,  8256,  8256,  16448, 32832,
                                32832, 32832, 16448, 16448, 32832, 32832, 32832, 32832};
  for (int32_t order = 0; order <= 27; ++order) {
    // Sizes come from the order alone, so a layout answers for orders too big to build here.
    const fft::BlockLayout layout = fft::layoutFor(order);
    EXPECT_EQ(layout.workBytes > 0 ? layout.workBytes + 64 : 0, expected[order]) << order;
    if (order > 22) continue;
    Context c(order, ScaleInverse);
    ASSERT_EQ(c.status, FftOk);
    int32_t bytes = -1;
    EXPECT_EQ(RealFftGetBufferSize(c.spec, &bytes), FftOk);
    EXPECT_EQ(bytes, expected[order]) << order;
  }
}

// Every operation with a context: -8 for none, -17 for a record that is not valid, and
// nothing written either way.
TEST_P(RealFftContextChecks, NullAndWrongContexts) {
  Context valid(8, ScaleInverse);
  RealFftSpec copy = *valid.spec;
  for (int32_t id : {0, 8, 10, -9}) {
    copy.id = id;
    std::vector<double> values(256, 0.5);
    int32_t bytes = 1234;
    EXPECT_EQ(RealFftGetBufferSize(&copy, &bytes), FftWrongContext);
    EXPECT_EQ(RealFftForward(values.data(), &copy, nullptr), FftWrongContext);
    EXPECT_EQ(RealFftInverse(values.data(), &copy, nullptr), FftWrongContext);
    EXPECT_EQ(RealFftFree(&copy), FftWrongContext);
    EXPECT_EQ(RealFftForward(nullptr, &copy, nullptr), FftWrongContext);
    EXPECT_EQ(bytes, 1234);
    EXPECT_EQ(values, std::vector<double>(256, 0.5));
    EXPECT_EQ(copy.id, id);
  }
  std::vector<double> values(256, 0.5);
  int32_t bytes = 1234;
  EXPECT_EQ(RealFftGetBufferSize(nullptr, &bytes), FftNullPointer);
  EXPECT_EQ(RealFftGetBufferSize(valid.spec, nullptr), FftNullPointer);
  copy.id = 0;
  EXPECT_EQ(RealFftGetBufferSize(&copy, nullptr), FftNullPointer);
  EXPECT_EQ(RealFftForward(values.data(), nullptr, nullptr), FftNullPointer);
  EXPECT_EQ(RealFftInverse(values.data(), nullptr, nullptr), FftNullPointer);
  EXPECT_EQ(RealFftForward(nullptr, valid.spec, nullptr), FftNullPointer);
  EXPECT_EQ(RealFftInverse(nullptr, valid.spec, nullptr), FftNullPointer);
  EXPECT_EQ(RealFftFree(nullptr), FftNullPointer);
  EXPECT_EQ(bytes, 1234);
  EXPECT_EQ(values, std::vector<double>(256, 0.5));
}

TEST_P(Free, ClearsTheIdAndFreesOnlyAnOwnedBlock) {
  Context valid(9, ScaleInverse);
  // A record that does not own its block: release marks it and frees nothing.
  RealFftSpec borrowed = *valid.spec;
  borrowed.ownsBlock = 0;
  EXPECT_EQ(RealFftFree(&borrowed), FftOk);
  EXPECT_EQ(borrowed.id, 0);
  EXPECT_EQ(RealFftFree(&borrowed), FftWrongContext);
  EXPECT_EQ(valid.spec->id, kRealFftValidId);
  std::vector<double> x(512, 1.0);
  EXPECT_EQ(RealFftForward(x.data(), valid.spec, nullptr), FftOk);
}

TEST_P(RealFftTransform, NullWorkThatCannotBeAllocatedChangesNothing) {
  Context c(13, ScaleInverse);
  const std::vector<double> x = reference::randomValues(8192, 7);
  std::vector<double> y = x;
  ArmAllocationFault(0);
  EXPECT_EQ(RealFftForward(y.data(), c.spec, nullptr), FftNoMemory);
  ArmAllocationFault(0);
  EXPECT_EQ(RealFftInverse(y.data(), c.spec, nullptr), FftNoMemory);
  ArmAllocationFault(-1);
  EXPECT_EQ(y, x);
  // Orders without work space never allocate.
  Context small(12, ScaleInverse);
  std::vector<double> z(4096, 1.0);
  ArmAllocationFault(0);
  EXPECT_EQ(RealFftForward(z.data(), small.spec, nullptr), FftOk);
  ArmAllocationFault(-1);
}

// The context on a 64-byte boundary at the start of its block, bitReversal right after the
// fields, every other table on a 64-byte boundary inside the block, unused pointers null.
TEST(RealFftContext, BlockLayout) {
  for (int32_t order = 0; order <= 20; ++order) {
    SCOPED_TRACE(order);
    Context c(order, ScaleInverse);
    ASSERT_EQ(c.status, FftOk);
    const RealFftSpec* s = c.spec;
    const uintptr_t start = reinterpret_cast<uintptr_t>(s);
    EXPECT_EQ(start % 64, 0u);
    EXPECT_EQ(s->block, static_cast<const void*>(s));
    const size_t bytes = fft::layoutFor(order).blockBytes;
    auto inside = [&](const void* p) {
      const uintptr_t a = reinterpret_cast<uintptr_t>(p);
      return a > start && a < start + bytes;
    };
    if (order >= 7) {
      EXPECT_EQ(reinterpret_cast<const uint8_t*>(s->bitReversal), reinterpret_cast<const uint8_t*>(s) + sizeof(RealFftSpec));
    } else {
      EXPECT_EQ(s->bitReversal, nullptr);
    }
    const double* aligned[] = {s->radix4Table,          s->radix2Table,          s->forwardSplit,
                               s->inverseSplit,         s->columnFftTables[0],   s->columnFftTables[1],
                               s->columnFftTables[2],   s->interPassTwiddles[0], s->interPassTwiddles[1],
                               s->interPassTwiddles[2]};
    for (const double* p : aligned) {
      if (!p) continue;
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
      EXPECT_TRUE(inside(p));
    }
    EXPECT_EQ(s->radix4Table != nullptr, order >= 7);
    EXPECT_EQ(s->forwardSplit != nullptr, order >= 6);
    EXPECT_EQ(s->inverseSplit != nullptr, order >= 6);
    EXPECT_EQ(s->radix2Table != nullptr, order == 12 || order == 21);
    EXPECT_EQ(s->columnFftTables[0] != nullptr, order >= 13);
    EXPECT_EQ(s->interPassTwiddles[0] != nullptr, order >= 13);
    EXPECT_EQ(s->columnFftTables[1], nullptr);
    EXPECT_EQ(s->columnFftTables[2], nullptr);
    EXPECT_EQ(s->workBytes, fft::layoutFor(order).workBytes);
  }
}

TEST(RealFftTables, BitReversalOfSixtyFourPoints) {
  Context c(7, ScaleInverse);  // M = 64: the four middle bits of i reversed
  const std::vector<int32_t> expected = {4, 32, 8, 16, 12, 48, 20, 40, 28, 56, 44, 52, 0, 24, 36, 60, 0};
  EXPECT_EQ(std::vector<int32_t>(c.spec->bitReversal, c.spec->bitReversal + 17), expected);
}

// The swaps that the table stands for make up the full bit-reversal permutation.
TEST(RealFftTables, BitReversalSwapsReverseEveryIndex) {
  for (int32_t order = 7; order <= 16; ++order) {
    const int64_t m = int64_t{1} << (order - 1);
    const int32_t bits = order - 1;
    Context c(order, ScaleInverse);
    std::vector<int64_t> e(m);
    for (int64_t i = 0; i < m; ++i) e[i] = i;
    auto swap = [&](int64_t a, int64_t b) { std::swap(e[a], e[b]); };
    const int32_t* t = c.spec->bitReversal;
    int64_t entries = 0;
    for (; *t != 0; t += 2, entries += 2) {
      const int64_t i = t[0] / 4, j = t[1] / 4;
      ASSERT_LT(i, j);
      swap(2 * i, 2 * j);
      swap(2 * i + 1, m / 2 + 2 * j);
      swap(m / 2 + 2 * i, 2 * j + 1);
      swap(m / 2 + 2 * i + 1, m / 2 + 2 * j + 1);
    }
    swap(1, m / 2);
    for (++t, ++entries; *t != 0; ++t, ++entries) swap(2 * (*t / 4) + 1, m / 2 + 2 * (*t / 4));
    EXPECT_EQ(entries + 1, m / 4 + 1) << order;
    for (int64_t i = 0; i < m; ++i) {
      int64_t r = 0;
      for (int32_t b = 0; b < bits; ++b) r |= ((e[i] >> b) & 1) << (bits - 1 - b);
      ASSERT_EQ(r, i) << "order " << order << " index " << i;
    }
  }
}

TEST(RealFftTables, SineTable) {
  const double* t = fft::kSineTable1024;
  EXPECT_EQ(t[0], 0.0);
  EXPECT_EQ(t[256], 1.0);
  EXPECT_EQ(t[128], 0x1.6a09e667f3bcdp-1);  // sqrt(1/2)
  const reference::UnitRoots roots(1024);
  for (int i = 1; i < 256; ++i) {
    EXPECT_LT(t[i - 1], t[i]);
    const double ulp = std::nextafter(t[i], 2.0) - t[i];
    // Correct rounding: within half an ulp of the value (the reference is far more exact).
    EXPECT_LE(std::fabs(static_cast<long double>(t[i]) - roots.sin(i)), 0.5001L * ulp) << i;
  }
}

// The 32-point table the variants' order 6 is made from at compile time.
TEST(RealFftTables, SineTable32IsEvery32ndValue) {
  for (int i = 0; i <= 8; ++i) EXPECT_EQ(fft::kSineTable32[i], fft::kSineTable1024[32 * i]) << i;
}

uint64_t bitsOf(double v) {
  uint64_t b = 0;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

// Below kComputedSineOrder the 32-bit kernels take the first stages' W_16 and W_32
// twiddles from compile-time constants instead of the context's radix-4 table: they must be
// its entries, signs of zeros included (the inverse ones conjugated).
template <int R>
void expectFirstStagesConstantsAreTableEntries(const RealFftSpec* spec, int32_t order) {
  constexpr fft::FirstStagesTwiddles<R> forward = fft::firstStagesTwiddles<false, R>();
  constexpr fft::FirstStagesTwiddles<R> inverse = fft::firstStagesTwiddles<true, R>();
  const int64_t step = (int64_t{1} << (order - 1)) / (8 * R);  // the table's entries per W_(8R)
  for (int h = 0; h < R; ++h)
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 2; ++l) {
        // Entry t holds W^t, W^2t, W^3t; lane l of register h is butterfly 2h + l.
        const double* w = spec->radix4Table + 6 * (2 * h + l) * step + 2 * k;
        EXPECT_EQ(bitsOf(forward.re[h][k][l]), bitsOf(w[0])) << R << h << k << l;
        EXPECT_EQ(bitsOf(forward.im[h][k][l]), bitsOf(w[1])) << R << h << k << l;
        EXPECT_EQ(bitsOf(inverse.re[h][k][l]), bitsOf(w[0])) << R << h << k << l;
        EXPECT_EQ(bitsOf(inverse.im[h][k][l]), bitsOf(-w[1])) << R << h << k << l;
      }
}

TEST(RealFftTables, FirstStagesConstantsAreTheRadix4TableEntries) {
  for (int32_t order = 7; order < fft::kComputedSineOrder; ++order) {
    SCOPED_TRACE(order);
    RealFftSpec* spec = nullptr;
    ASSERT_EQ(RealFftInitAlloc(&spec, order, ScaleNone, 0), FftOk);
    expectFirstStagesConstantsAreTableEntries<2>(spec, order);
    // The thirty-two values' stage runs where log2 of the points is odd, from 128 points.
    if (order % 2 == 0) expectFirstStagesConstantsAreTableEntries<4>(spec, order);
    EXPECT_EQ(RealFftFree(spec), FftOk);
  }
}

void expectNear(double actual, long double exact, const char* what, int64_t index) {
  EXPECT_LE(std::fabs(static_cast<long double>(actual) - exact), 2 * reference::kEpsilon) << what << " " << index;
}

// Tables hold the twiddles of their definitions, at the orders where their source changes.
TEST(RealFftTables, TwiddleTables) {
  for (int32_t order : {7, 10, 11, 12, 13, 17, 18, 22}) {
    SCOPED_TRACE(order);
    const int64_t n = int64_t{1} << order;
    const reference::UnitRoots roots(n);
    Context c(order, ScaleInverse);
    const RealFftSpec* s = c.spec;
    const int64_t inner = order <= 11 ? n / 2 : (order == 12 ? 1024 : fft::layoutFor(order).innerPoints);
    const int64_t r4 = inner > 1024 ? 1024 : inner;
    for (int64_t t = 0; t <= r4 / 4; ++t)
      for (int64_t p = 1; p <= 3; ++p) {
        expectNear(s->radix4Table[6 * t + 2 * (p - 1)], roots.cos(p * t * (n / r4)), "radix4 re", t);
        expectNear(s->radix4Table[6 * t + 2 * (p - 1) + 1], -roots.sin(p * t * (n / r4)), "radix4 im", t);
      }
    if (s->radix2Table)
      for (int64_t j = 0; j < 512; ++j) {
        expectNear(s->radix2Table[2 * j], roots.cos(j * (n / 2048)), "radix2 re", j);
        expectNear(s->radix2Table[2 * j + 1], -roots.sin(j * (n / 2048)), "radix2 im", j);
      }
    if (order < 18) {
      for (int64_t j = 0; j < n / 4; ++j) {
        expectNear(s->forwardSplit[2 * j], roots.cos(j) / 2, "forward c", j);
        expectNear(s->forwardSplit[2 * j + 1], (1 - roots.sin(j)) / 2, "forward s", j);
        expectNear(s->inverseSplit[2 * j], roots.cos(j), "inverse c", j);
        expectNear(s->inverseSplit[2 * j + 1], -roots.sin(j), "inverse s", j);
      }
    } else {
      for (int64_t j = 0; j < 512 + n / 2048; ++j) {
        const int64_t k = j < 512 ? j : 512 * (j - 512);
        for (const double* table : {s->forwardSplit, s->inverseSplit}) {
          expectNear(table[2 * j], roots.cos(k), "two-level c", j);
          expectNear(table[2 * j + 1], -roots.sin(k), "two-level s", j);
        }
      }
    }
    fft::Level levels[3];
    const int32_t count = fft::decompose(order, levels);
    for (int32_t d = 0; d < count; ++d) {
      const fft::Level& lv = levels[d];
      const int32_t bits = static_cast<int32_t>(std::log2(lv.rows));
      const int64_t step = n / lv.points;
      for (int64_t g = 0; g < lv.columns / 4; g += 7)
        for (int32_t r = 0; r < lv.rows; ++r) {
          int64_t rev = 0;
          for (int32_t b = 0; b < bits; ++b) rev |= ((r >> b) & 1) << (bits - 1 - b);
          for (int64_t k = 0; k < 4; ++k) {
            const double* w = s->interPassTwiddles[d] + 8 * (g * lv.rows + r) + 2 * k;
            const int64_t e = (rev * (4 * g + k)) % lv.points * step;
            expectNear(w[0], roots.cos(e), "inter-pass re", r);
            expectNear(w[1], -roots.sin(e), "inter-pass im", r);
          }
        }
    }
  }
}

// Up to order 10 every twiddle is a value of the constant table itself.
TEST(RealFftTables, SmallOrdersReadTheConstantTable) {
  Context c(9, ScaleInverse);
  const double* t = fft::kSineTable1024;
  for (int64_t j = 0; j < 128; ++j) {
    EXPECT_EQ(c.spec->inverseSplit[2 * j], t[256 - 2 * j]) << j;
    EXPECT_EQ(c.spec->inverseSplit[2 * j + 1], -t[2 * j]) << j;
  }
}

TEST_P(Multiply, CountsAndPairs) {
  struct Case {
    std::vector<double> src, dst, expected;
  };
  const Case cases[] = {
      {{3}, {5}, {15}},
      {{3, 2}, {5, 7}, {15, 14}},
      {{3, 1, 2}, {5, 3, 4}, {15, 1 * 3 - 2 * 4, 2 * 3 + 1 * 4}},
      {{3, 2, 1, 2}, {5, 7, 3, 4}, {15, 14, 1 * 3 - 2 * 4, 2 * 3 + 1 * 4}},
      {{2, 1, 2, 3, 4}, {3, 3, 4, 5, 6}, {6, 3 - 8, 6 + 4, 15 - 24, 20 + 18}},
      {{1, 2, 0, 1, 1, 1, -1}, {2, 1, 1, 2, 2, 3, 4}, {2, 2, 2, 2 - 2, 2 + 2, 3 + 4, 4 - 3}},
  };
  for (const Case& k : cases) {
    std::vector<double> d = k.dst;
    const std::vector<double> s = k.src;
    EXPECT_EQ(PackedSpectrumMultiply(s.data(), d.data(), static_cast<int32_t>(d.size())), FftOk);
    EXPECT_EQ(d, k.expected) << "count " << d.size();
    EXPECT_EQ(s, k.src);
  }
}

TEST_P(Multiply, SameArraySquaresEveryTerm) {
  for (int32_t count : {4, 5}) {
    std::vector<double> a = {3, -2, 1, 2, 4};
    a.resize(count);
    std::vector<double> expected = count == 4 ? std::vector<double>{9, 4, 1 - 4, 4}
                                              : std::vector<double>{9, 4 - 1, -4, 4 - 16, 16};
    ASSERT_EQ(PackedSpectrumMultiply(a.data(), a.data(), count), FftOk);
    EXPECT_EQ(a, expected) << count;
  }
}

// product holds src x other over count doubles of packed spectra: the real terms exactly,
// each complex pair within the rounding of its four products.
void ExpectPackedProduct(const double* src, const double* other, const double* product, int32_t count) {
  const int32_t first = count % 2 == 0 ? 2 : 1;
  for (int32_t k = 0; k < first && k < count; ++k) EXPECT_EQ(product[k], src[k] * other[k]) << count << " " << k;
  for (int32_t k = first; k + 1 < count; k += 2) {
    const long double sr = src[k], si = src[k + 1], dr = other[k], di = other[k + 1];
    const long double tolerance = 2 * reference::kEpsilon * (std::fabs(sr * dr) + std::fabs(si * di) +
                                                             std::fabs(si * dr) + std::fabs(sr * di));
    EXPECT_LE(std::fabs(product[k] - (sr * dr - si * di)), tolerance) << count << " " << k;
    EXPECT_LE(std::fabs(product[k + 1] - (si * dr + sr * di)), tolerance) << count << " " << k;
  }
}

// Counts long enough for the register loops of every variant, odd and even, with src and
// srcDst at any address (eight shifts reach every place in a 64-byte line, so every length
// of the pairs taken one by one before the registers); FMA may round a product once instead
// of twice.
TEST_P(Multiply, LongCountsFollowTheDefinition) {
  const std::vector<double> a = reference::randomValues(1100, 21), b = reference::randomValues(1100, 22);
  for (int32_t count : {5, 6, 7, 8, 9, 10, 11, 12, 13, 31, 32, 33, 1024, 1025}) {
    for (int32_t shift = 0; shift < 8; ++shift) {
      std::vector<double> src(a.begin() + shift, a.begin() + shift + count);
      std::vector<double> storage(count + 8);
      double* dst = storage.data() + shift;
      std::copy(b.begin(), b.begin() + count, dst);
      ASSERT_EQ(PackedSpectrumMultiply(src.data(), dst, count), FftOk);
      ExpectPackedProduct(src.data(), b.data(), dst, count);
      for (int32_t k = 0; k < count + 8; ++k) {  // nothing written outside
        if (k < shift || k >= shift + count) {
          EXPECT_EQ(storage[k], 0.0) << count << " " << k;
        }
      }
    }
  }
}


// The product stored apart (the overlap-save core's form) follows the definition, leaves both
// operands as they were, writes nothing outside its count, and has the bits of the product
// stored over an operand at the same address, for every count and place in a 64-byte line.
TEST_P(Multiply, ProductStoredApartFollowsTheDefinitionWithTheSameBits) {
  const std::vector<double> a = reference::randomValues(1100, 31), b = reference::randomValues(1100, 32);
  for (int32_t count : {1, 2, 3, 6, 7, 8, 9, 13, 32, 33, 1024, 1025}) {
    for (int32_t shift = 0; shift < 8; ++shift) {
      const std::vector<double> src(a.begin(), a.begin() + count), other(b.begin(), b.begin() + count);
      // Both products on 64-byte boundaries plus the same shift: the variants take the pairs
      // before their first register boundary one by one.
      const auto bytes = static_cast<int32_t>(sizeof(double) * size_t(count + 16));
      auto* storage = static_cast<double*>(AlignedAlloc(bytes));
      auto* inPlace = static_cast<double*>(AlignedAlloc(bytes));
      ASSERT_TRUE(storage != nullptr && inPlace != nullptr);
      std::fill(storage, storage + count + 16, 0.0);
      double* dst = storage + 8 + shift;
      ASSERT_EQ(fft::multiplyInto(src.data(), other.data(), dst, count), FftOk);
      EXPECT_EQ(src, std::vector<double>(a.begin(), a.begin() + count));
      EXPECT_EQ(other, std::vector<double>(b.begin(), b.begin() + count));
      ExpectPackedProduct(src.data(), other.data(), dst, count);
      for (int32_t k = 0; k < count + 16; ++k) {  // nothing written outside
        if (k < 8 + shift || k >= 8 + shift + count) {
          EXPECT_EQ(storage[k], 0.0) << count << " " << k;
        }
      }
      double* over = inPlace + 8 + shift;
      std::copy(other.begin(), other.end(), over);
      EXPECT_EQ(PackedSpectrumMultiply(src.data(), over, count), FftOk);
      EXPECT_EQ(0, std::memcmp(over, dst, sizeof(double) * size_t(count))) << count << " " << shift;
      AlignedFree(storage);
      AlignedFree(inPlace);
    }
  }
  EXPECT_EQ(fft::multiplyInto(nullptr, b.data(), std::vector<double>(2).data(), 2), FftNullPointer);
  EXPECT_EQ(fft::multiplyInto(a.data(), nullptr, std::vector<double>(2).data(), 2), FftNullPointer);
  EXPECT_EQ(fft::multiplyInto(a.data(), b.data(), nullptr, 2), FftNullPointer);
  std::vector<double> untouched(2, 7.0);
  EXPECT_EQ(fft::multiplyInto(a.data(), b.data(), untouched.data(), 0), FftBadLength);
  EXPECT_EQ(untouched, std::vector<double>(2, 7.0));
}

TEST_P(Multiply, Refusals) {
  std::vector<double> a = {1, 2}, b = {3, 4};
  EXPECT_EQ(PackedSpectrumMultiply(nullptr, b.data(), 2), FftNullPointer);
  EXPECT_EQ(PackedSpectrumMultiply(a.data(), nullptr, 2), FftNullPointer);
  EXPECT_EQ(PackedSpectrumMultiply(nullptr, nullptr, 0), FftNullPointer);
  EXPECT_EQ(PackedSpectrumMultiply(a.data(), b.data(), 0), FftBadLength);
  EXPECT_EQ(PackedSpectrumMultiply(a.data(), b.data(), -3), FftBadLength);
  EXPECT_EQ(b, (std::vector<double>{3, 4}));
}

TEST(SupportRoutines, AlignedAlloc) {
  EXPECT_EQ(AlignedAlloc(0), nullptr);
  EXPECT_EQ(AlignedAlloc(-5), nullptr);
  AlignedFree(nullptr);
  for (int32_t bytes : {1, 7, 64, 100, 4096, 1 << 20}) {
    std::vector<void*> blocks;
    for (int k = 0; k < 8; ++k) {
      void* p = AlignedAlloc(bytes);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
      std::memset(p, 0xA5, static_cast<size_t>(bytes));  // the whole size is usable
      blocks.push_back(p);
    }
    for (void* p : blocks) AlignedFree(p);
  }
  ArmAllocationFault(0);
  EXPECT_EQ(AlignedAlloc(16), nullptr);
  ArmAllocationFault(-1);
}

TEST(SupportRoutines, ScaleDoublesAndZeroBytes) {
  std::vector<double> v = {1, -2, 3};
  EXPECT_EQ(ScaleDoubles(2.0, nullptr, 3), FftNullPointer);
  EXPECT_EQ(ScaleDoubles(2.0, v.data(), 0), FftBadLength);
  EXPECT_EQ(v, (std::vector<double>{1, -2, 3}));
  EXPECT_EQ(ScaleDoubles(1.0, v.data(), 3), FftOk);
  EXPECT_EQ(v, (std::vector<double>{1, -2, 3}));
  EXPECT_EQ(ScaleDoubles(-0.5, v.data(), 2), FftOk);
  EXPECT_EQ(v, (std::vector<double>{-0.5, 1, 3}));
  const double nan = std::nan("");
  v[1] = nan;
  EXPECT_EQ(ScaleDoubles(0.0, v.data(), 3), FftOk);  // cleared, not multiplied
  EXPECT_EQ(v, (std::vector<double>{0, 0, 0}));
  unsigned char bytes[5] = {1, 2, 3, 4, 5};
  ZeroBytes(bytes + 1, 3);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 5), (std::vector<int>{1, 0, 0, 0, 5}));
  ZeroBytes(nullptr, 3);
  ZeroBytes(bytes, 0);
  EXPECT_EQ(bytes[0], 1);
}

// A context is only read by transforms: threads sharing one, each with its own values and
// work buffer (or none), get what a lone caller gets.
TEST_P(RealFftThreads, SharedByThreads) {
  for (int32_t order : {10, 14}) {
    Context c(order, ScaleInverse);
    const int64_t n = int64_t{1} << order;
    const std::vector<double> x = reference::randomValues(n, 11);
    std::vector<double> expected = x;
    RealFftForward(expected.data(), c.spec, nullptr);
    std::vector<std::vector<double>> results(4, x);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        std::vector<uint8_t> work = c.workBuffer();
        for (int k = 0; k < 20; ++k) {
          results[t] = x;
          RealFftForward(results[t].data(), c.spec, t % 2 ? work.data() : nullptr);
        }
      });
    for (std::thread& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r, expected) << order;
  }
}

INSTANTIATE_FOR_FFT_VARIANTS(InitAlloc);
INSTANTIATE_FOR_FFT_VARIANTS(GetBufferSize);
INSTANTIATE_FOR_FFT_VARIANTS(RealFftContextChecks);
INSTANTIATE_FOR_FFT_VARIANTS(Free);
INSTANTIATE_FOR_FFT_VARIANTS(RealFftTransform);
INSTANTIATE_FOR_FFT_VARIANTS(Multiply);
INSTANTIATE_FOR_FFT_VARIANTS(RealFftThreads);

}  // namespace

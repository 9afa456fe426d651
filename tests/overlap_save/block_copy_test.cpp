// The core's own copies and clears, byte for byte, against the bytes themselves: every
// length up to a few steps of each width and around the point where the wide loops take
// over, at offsets that leave no step aligned, on both sides of the variant switch. The
// bytes around the block must keep their values.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/block_copy.h"
#include "engine/fft_variants.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kMargin = 64;

// Runs the copies on one variant while it lives.
struct VariantScope {
  explicit VariantScope(int32_t v) : saved(variantIndex) { variantIndex = v; }
  ~VariantScope() { variantIndex = saved; }
  int32_t saved;
};

struct CopyCase {
  const char* name;
  int32_t variant;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

std::vector<size_t> Lengths() {
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 70; ++n) lengths.push_back(n);
  for (size_t n : {127, 128, 129, 159, 160, 161, 255, 256, 257, 511, 512, 513, 527, 543, 1000,
                   4096, 4097})
    lengths.push_back(n);
  return lengths;
}

class BlockCopy : public ::testing::TestWithParam<CopyCase> {
 protected:
  void SetUp() override {
    if (!FftVariantSupported(GetParam().variant)) GTEST_SKIP() << "not on this processor";
  }
};

TEST_P(BlockCopy, CopiesExactlyTheBlock) {
  const VariantScope scope(GetParam().variant);
  for (size_t n : Lengths())
    for (size_t offset : {0, 1, 3, 8, 17}) {
      std::vector<uint8_t> src(n + 2 * kMargin), dst(n + 2 * kMargin, kGuard);
      for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 7 + 1);
      CopyBlock(dst.data() + kMargin + offset % 8, src.data() + kMargin + offset, n);
      for (size_t i = 0; i < dst.size(); ++i) {
        const bool inside = i >= kMargin + offset % 8 && i < kMargin + offset % 8 + n;
        const uint8_t expected = inside ? src[i - offset % 8 + offset] : kGuard;
        ASSERT_EQ(expected, dst[i]) << n << " bytes at offset " << offset << ", byte " << i;
      }
    }
}

TEST_P(BlockCopy, ClearsExactlyTheBlock) {
  const VariantScope scope(GetParam().variant);
  for (size_t n : Lengths())
    for (size_t offset : {0, 1, 3, 8, 17}) {
      std::vector<uint8_t> dst(n + 2 * kMargin, kGuard);
      ClearBlock(dst.data() + kMargin + offset, n);
      for (size_t i = 0; i < dst.size(); ++i) {
        const bool inside = i >= kMargin + offset && i < kMargin + offset + n;
        ASSERT_EQ(inside ? 0 : kGuard, dst[i]) << n << " bytes at offset " << offset << ", byte " << i;
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, BlockCopy,
                         ::testing::Values(CopyCase{"Portable", FftPortable}, CopyCase{"Sse2", FftSse2},
                                           CopyCase{"Avx", FftAvx}, CopyCase{"Avx512", FftAvx512}),
                         [](const ::testing::TestParamInfo<CopyCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

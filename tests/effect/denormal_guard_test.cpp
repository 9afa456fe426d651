// The subnormal flush of the block processing: flush-to-zero on every processor with SSE,
// denormals-are-zero only where the processor's MXCSR mask has it (writing a bit outside
// the mask faults inside the host).
#include <gtest/gtest.h>

#if defined(__SSE2__)
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "effect/denormal_guard.h"

namespace {

constexpr uint32_t kFlushToZero = 0x8000;
constexpr uint32_t kDenormalsAreZero = 0x0040;

// The processor's MXCSR mask, read here on its own: bytes 28 to 31 of the FXSAVE area, where
// 0 stands for the mask of the processors that predate the field.
__attribute__((target("fxsr"))) uint32_t MxcsrMask() {
  alignas(16) unsigned char area[512] = {};
  _fxsave(area);
  uint32_t mask = 0;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask != 0 ? mask : 0xFFBF;
}

TEST(DenormalGuard, SetsNoBitOutsideTheProcessorsMask) {
  const uint32_t mask = MxcsrMask();
  const uint32_t before = _mm_getcsr();
  uint32_t inside = 0;
  {
    const DenormalGuard guard;
    inside = _mm_getcsr();
  }
  EXPECT_EQ(0u, inside & ~mask) << std::hex << "MXCSR " << inside << ", mask " << mask;
  EXPECT_EQ(kFlushToZero, inside & kFlushToZero);
  EXPECT_EQ(mask & kDenormalsAreZero, inside & kDenormalsAreZero);
  EXPECT_EQ(before, _mm_getcsr()) << "the caller's mode comes back";
}

struct MaskCase {
  const char* name;
  uint32_t savedMask;  // as FXSAVE stores it
  uint32_t flushBits;
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.name; }

class DenormalGuardDecision : public ::testing::TestWithParam<MaskCase> {};

TEST_P(DenormalGuardDecision, DenormalsAreZeroOnlyWhereTheMaskHasIt) {
  EXPECT_EQ(GetParam().flushBits, DenormalGuard::FlushBitsFor(GetParam().savedMask));
}

INSTANTIATE_TEST_SUITE_P(
    Masks, DenormalGuardDecision,
    ::testing::Values(MaskCase{"EarlySse2WithoutDaz", 0xFFBF, kFlushToZero},
                      MaskCase{"FieldNotStored", 0, kFlushToZero},
                      MaskCase{"WithDaz", 0xFFFF, kFlushToZero | kDenormalsAreZero},
                      MaskCase{"WithDazAndMisalignedExceptions", 0x2FFFF,
                               kFlushToZero | kDenormalsAreZero}),
    [](const ::testing::TestParamInfo<MaskCase>& info) { return info.param.name; });

// Whatever mode the caller runs in, the guard flushes inside, changes no other bit of the
// mode, and the caller's mode comes back: also when the caller flushes already and nothing
// is written.
struct CallerMode {
  const char* name;
  uint32_t set;  // bits the caller adds to the default mode; DAZ only where the mask has it
};

void PrintTo(const CallerMode& c, std::ostream* os) { *os << c.name; }

class DenormalGuardCaller : public ::testing::TestWithParam<CallerMode> {};

TEST_P(DenormalGuardCaller, FlushesInsideAndRestoresTheCallersMode) {
  constexpr uint32_t kRoundTowardZero = 0x6000;
  const uint32_t mask = MxcsrMask();
  const uint32_t original = _mm_getcsr();
  const uint32_t caller = (original & ~(kFlushToZero | kDenormalsAreZero | kRoundTowardZero)) |
                          (GetParam().set & mask);
  _mm_setcsr(caller);
  uint32_t inside = 0;
  double product = 1;
  {
    const DenormalGuard guard;
    inside = _mm_getcsr();
    volatile double tiny = 1e-300, factor = 1e-10;
    product = tiny * factor;
  }
  const uint32_t after = _mm_getcsr();
  _mm_setcsr(original);
  const uint32_t flush = kFlushToZero | (mask & kDenormalsAreZero);
  EXPECT_EQ(caller | flush, inside) << std::hex << "caller " << caller;
  EXPECT_EQ(0.0, product) << "a subnormal result is flushed";
  // The mode, that is: the exception flags the arithmetic raised inside stay raised where
  // nothing had to be written, as after any other code.
  constexpr uint32_t kExceptionFlags = 0x3F;
  EXPECT_EQ(caller & ~kExceptionFlags, after & ~kExceptionFlags) << std::hex << "the caller's mode comes back";
}

INSTANTIATE_TEST_SUITE_P(
    Modes, DenormalGuardCaller,
    ::testing::Values(CallerMode{"Default", 0}, CallerMode{"FlushToZeroOnly", kFlushToZero},
                      CallerMode{"DenormalsAreZeroOnly", kDenormalsAreZero},
                      CallerMode{"FlushesAlready", kFlushToZero | kDenormalsAreZero},
                      CallerMode{"FlushesAndRoundsTowardZero", kFlushToZero | kDenormalsAreZero | 0x6000}),
    [](const ::testing::TestParamInfo<CallerMode>& info) { return info.param.name; });

}  // namespace
#endif

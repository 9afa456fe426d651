// Pieces of the real FFT engine shared between its source files; not for its users.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "engine/real_fft.h"

// The kernels' smallest steps, which 64-bit code must have inlined into their loops: a
// variant unit large enough to pass GCC's growth limit otherwise calls them out of line
// (measured: order 5 19 % slower). The 32-bit build keeps its own inlining choices.
#if UINTPTR_MAX > 0xFFFFFFFFu
#define FFT_INLINE_STEP __attribute__((always_inline)) inline
#else
#define FFT_INLINE_STEP inline
#endif

namespace fft {

constexpr int32_t kLargestOrder = 27;
constexpr int32_t kAlignment = 64;

// Indices and counts in the transforms' loops, in the processor's own word: on a 32-bit build
// a 64-bit index takes two of its seven general registers, every step an add-with-carry pair
// and every division a library call. The largest transform has fewer than 2^31 values.
using Index = std::conditional_t<sizeof(void*) == 4, int32_t, int64_t>;

// From this order on the tables are made from a sine table of the transform's own length,
// computed when the context is made; below it from kSineTable1024.
constexpr int32_t kComputedSineOrder = 11;

// sin(2 pi i / 1024), i = 0..256, correctly rounded.
extern const double kSineTable1024[257];
// sin(2 pi i / 32), i = 0..8: every 32nd value of kSineTable1024, for what is made at
// compile time.
constexpr double kSineTable32[9] = {0.0,
                                    0x1.8f8b83c69a60bp-3,
                                    0x1.87de2a6aea963p-2,
                                    0x1.1c73b39ae68c8p-1,
                                    0x1.6a09e667f3bcdp-1,
                                    0x1.a9b66290ea1a3p-1,
                                    0x1.d906bcf328d46p-1,
                                    0x1.f6297cff75cb0p-1,
                                    1.0};

// A quarter-wave table sin(2 pi i / length), i = 0..length/4.
struct SineTable {
  const double* values;
  int64_t length;
};

// cos and sin of 2 pi k / period, for any integer k and a period dividing the table length.
constexpr void unitRoot(const SineTable& table, int64_t k, int64_t period, double& c, double& s) {
  // Every length here is a power of two, so the reductions are masks and shifts.
  const int64_t quarter = table.length / 4;
  const int shift = __builtin_ctzll(static_cast<unsigned long long>(table.length / period));
  const int64_t index = (k & (period - 1)) << shift;
  const int64_t r = index & (quarter - 1);
  const double* t = table.values;
  switch (index / quarter) {
    case 0: c = t[quarter - r]; s = t[r]; break;
    case 1: c = -t[r]; s = t[quarter - r]; break;
    case 2: c = -t[quarter - r]; s = -t[r]; break;
    default: c = t[r]; s = -t[quarter - r]; break;
  }
}


// One level of the row/column decomposition: `points` complex values as `rows` x `columns`.
struct Level {
  int64_t points;
  int32_t rows;
  int64_t columns;
};

// How a context of one order is laid out in its block; offsets from the context, 0 = absent.
struct BlockLayout {
  size_t bitReversal = 0;
  size_t radix4Table = 0;
  size_t radix2Table = 0;
  size_t forwardSplit = 0;
  size_t inverseSplit = 0;
  size_t columnFftTables[3] = {0, 0, 0};
  size_t interPassTwiddles[3] = {0, 0, 0};
  size_t blockBytes = 0;    // what to ask AlignedAlloc for
  size_t scratchBytes = 0;  // creation scratch, 0 when none
  int32_t workBytes = 0;
  int32_t levelCount = 0;
  Level levels[3] = {};
  int64_t innerPoints = 0;  // complex length of the rows the radix-4 table serves
};
BlockLayout layoutFor(int32_t order);
// The decomposition levels of an order (none below 13); returns their count.
int32_t decompose(int32_t order, Level* levels);

// From order 18 the split tables have two levels: kSplitFineEntries fine twiddles W_N^j,
// then one coarse twiddle W_N^(J kSplitFineEntries) for each J up to N/4 / kSplitFineEntries;
// the twiddle of index m is coarse m >> kSplitFineBits times fine m mod kSplitFineEntries.
constexpr int kSplitFineBits = 9;
constexpr int64_t kSplitFineEntries = int64_t{1} << kSplitFineBits;
bool twoLevelSplit(int32_t order);
// Entries (pairs of doubles) of each split table of an order.
int64_t splitEntries(int32_t order);

// The radix-2 stage that joins two halves of kJoinedHalf points reads W_2048^j for the first
// kRadix2Entries values of j from its table and makes the others as -i W_2048^(j - kRadix2Entries).
constexpr Index kJoinedHalf = 1024;
constexpr Index kRadix2Entries = kJoinedHalf / 2;

// Helpers the variants' units share with the portable code. An unnamed namespace, as for
// everything those units compile: each unit keeps its own copy, built for its own
// instruction set, so the linker can never pick one built for another.
namespace {

// r + 1 with the bits of r taken in reverse order (count a power of two, r < count).
inline Index nextReversed(Index r, Index count) {
  Index bit = count / 2;
  while (r & bit) {
    r ^= bit;
    bit >>= 1;
  }
  return r | bit;
}

// log2 of a power of two; on a 32-bit build a 64-bit count is a library call.
inline int log2Exact(Index v) {
  if constexpr (sizeof(Index) == 4)
    return __builtin_ctz(static_cast<uint32_t>(v));
  else
    return __builtin_ctzll(static_cast<unsigned long long>(v));
}

}  // namespace

// Table builders.
void buildBitReversal(int32_t* table, int64_t points);

// After the radix-4 table of the rows, the twiddles of their last radix-4 stage again, for
// two butterflies j, j + 1 at a time: for each of the three twiddles four doubles
// (re j, re j, re j + 1, re j + 1), then the same of the imaginary parts. That stage, one
// group long, reads each twiddle once, and in this form it needs no shuffle to spread them.
// The radix-4 table's doubles, up to the 64-byte boundary where the copy starts.
constexpr int64_t radix4TableDoubles(int64_t points) { return ((points / 4 + 1) * 6 + 7) / 8 * 8; }
constexpr int64_t spreadLastStageDoubles(int64_t points) { return 3 * points; }
constexpr void buildSpreadLastStage(double* spread, const double* radix4, int64_t points) {
  for (int64_t j = 0; j < points / 4; j += 2, radix4 += 12)
    for (int k = 0; k < 3; ++k)
      for (int part = 0; part < 2; ++part)
        for (int l = 0; l < 4; ++l) *spread++ = radix4[6 * (l / 2) + 2 * k + part];
}
// In 32-bit code the stage before the last (four groups) reads its twiddles in the same
// form, right after the last stage's: with eight vector registers they are read where they
// are used, not made once for the four groups and spilled. Its butterfly j takes entry 4 j.
constexpr int64_t spreadBeforeLastDoubles(int64_t points) {
  return sizeof(void*) == 4 ? 24 * ((points / 16 + 1) / 2) : 0;
}
constexpr void buildSpreadBeforeLast(double* spread, const double* radix4, int64_t points) {
  for (int64_t j = 0; j < points / 16; j += 2, radix4 += 48)
    for (int k = 0; k < 3; ++k)
      for (int part = 0; part < 2; ++part)
        for (int l = 0; l < 4; ++l) *spread++ = radix4[24 * (l / 2) + 2 * k + part];
}

// Entry t = (W^t, W^2t, W^3t) for t = 0..points/4; at compile time as well.
constexpr void buildRadix4Table(double* table, int64_t points, const SineTable& sine) {
  for (int64_t t = 0; t <= points / 4; ++t) {
    for (int64_t p = 1; p <= 3; ++p) {
      double c = 0, s = 0;
      unitRoot(sine, p * t, points, c, s);
      *table++ = c;
      *table++ = -s;
    }
  }
}
// Entry j of the one-level split tables of n points (below order 18): the forward table
// holds (c / 2, (1 - s) / 2), the inverse one (c, -s), for (c, s) the unit root j of n.
constexpr void buildOneLevelSplitEntry(double* forward, double* inverse, int64_t j, int64_t n,
                                       const SineTable& sine) {
  double c = 0, s = 0;
  unitRoot(sine, j, n, c, s);
  forward[2 * j] = c / 2;
  forward[2 * j + 1] = (1 - s) / 2;
  inverse[2 * j] = c;
  inverse[2 * j + 1] = -s;
}
void buildRadix2Table(double* table, const SineTable& sine);
void buildSplitTables(double* forward, double* inverse, int32_t order, const SineTable& sine);
void buildInterPassTwiddles(double* table, const Level& level, const SineTable& sine,
                            int32_t* reversalScratch, double* columnScratch);

// Transform steps; arrays hold interleaved complex values (re, im) unless said otherwise.
void bitReverse(double* a, const int32_t* table, int64_t points);
template <bool Inverse>
void radix4Stages(double* a, int64_t points, const double* radix4);
template <bool Inverse>
void radix2Join2048(double* a, const double* radix2);
template <bool Inverse>
void dft32(double* a, double scale);  // scale 1 leaves the values unscaled

template <bool Inverse>
void rowColumnTransform(double* a, const RealFftSpec* spec, double* work, double scale);
template <bool Inverse>
void halvesTransform2048(double* a, const RealFftSpec* spec, double scale);

void forwardSplitStep(double* a, int32_t order, const double* table);
void inverseSplitStep(double* a, int32_t order, const double* table);

// Straight-line transforms of orders 0 to 5; scale 1 leaves the values unscaled.
void forwardSmall(double* x, int32_t order, double scale);
void inverseSmall(double* x, int32_t order, double scale);

void scaleInPlace(double* values, int64_t count, double factor);

}  // namespace fft

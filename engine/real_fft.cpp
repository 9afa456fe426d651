// The six operations: argument checks, creation of a context, and the order-by-order choice
// of method; each operation enters through its table of processor variants.
#include "engine/real_fft.h"

#include <cmath>

#include "engine/fft_operations.h"
#include "engine/fft_variants.h"

namespace fft {

int32_t packedSpectrumMultiplyPortable(const double* src, const double* other, double* dst,
                                       int32_t count);

namespace {

// Offset 0 can mean "no such table" because the context itself lies at the start of the block.
template <typename T>
T* at(uint8_t* base, size_t offset) {
  return offset ? reinterpret_cast<T*>(base + offset) : nullptr;
}

// Points the context at its tables inside the block, then fills them. Scratch is handed out front
// to back: the computed sine table if there is one, then two work areas for each level, so it must
// be large enough for their sum.
void buildTables(RealFftSpec* spec, const BlockLayout& layout, uint8_t* scratch) {
  const int32_t order = spec->order;
  const int64_t n = int64_t{1} << order;
  uint8_t* base = reinterpret_cast<uint8_t*>(spec);
  spec->bitReversal = at<int32_t>(base, layout.bitReversal);
  spec->radix4Table = at<double>(base, layout.radix4Table);
  spec->radix2Table = at<double>(base, layout.radix2Table);
  spec->forwardSplit = at<double>(base, layout.forwardSplit);
  spec->inverseSplit = at<double>(base, layout.inverseSplit);
  for (int d = 0; d < 3; ++d) {
    spec->columnFftTables[d] = at<double>(base, layout.columnFftTables[d]);
    spec->interPassTwiddles[d] = at<double>(base, layout.interPassTwiddles[d]);
  }

  // Lower orders read their sines from the constant table of period 1024; the branch below
  // replaces it with one of period n.
  SineTable sine{kSineTable1024, 1024};
  uint8_t* rest = scratch;
  if (order >= kComputedSineOrder) {
    // Sine for the first eighth, cosine of the complementary angle for the second.
    double* table = reinterpret_cast<double*>(scratch);
    const double step = 2 * 3.14159265358979323846 / static_cast<double>(n);
    for (int64_t i = 0; i <= n / 8; ++i) table[i] = std::sin(static_cast<double>(i) * step);
    // sin(i * step) equals cos((n/4 - i) * step), which keeps the argument at or below pi/4; the
    // last entry is cos(0), exactly 1.
    for (int64_t i = n / 8 + 1; i <= n / 4; ++i) table[i] = std::cos(static_cast<double>(n / 4 - i) * step);
    sine = {table, n};
    rest = alignUp(scratch + (n / 4 + 1) * sizeof(double));
  }

  if (spec->bitReversal) buildBitReversal(spec->bitReversal, n / 2);
  if (spec->radix4Table) {
    const int64_t points = layout.innerPoints > 1024 ? 1024 : layout.innerPoints;
    buildRadix4Table(spec->radix4Table, points, sine);
    // The spread tables lie directly behind the radix-4 table, so their positions follow from the
    // sizes of the tables before them. They are built from that table, which must be filled first.
    buildSpreadLastStage(spec->radix4Table + radix4TableDoubles(points), spec->radix4Table, points);
    if constexpr (spreadBeforeLastDoubles(1024) > 0)
      buildSpreadBeforeLast(spec->radix4Table + radix4TableDoubles(points) + spreadLastStageDoubles(points),
                            spec->radix4Table, points);
  }
  if (spec->radix2Table) buildRadix2Table(spec->radix2Table, sine);
  for (int32_t d = 0; d < layout.levelCount; ++d) {
    const Level& level = layout.levels[d];
    buildRadix4Table(spec->columnFftTables[d], level.rows, sine);
    int32_t* reversal = reinterpret_cast<int32_t*>(rest);
    rest = alignUp(rest + (level.rows / 4 + 1) * sizeof(int32_t));
    double* columns = reinterpret_cast<double*>(rest);
    // Room for four columns of complex values: 4 * 2 * 8 = 64 bytes per row.
    rest = alignUp(rest + 4 * 2 * sizeof(double) * level.rows);
    buildInterPassTwiddles(spec->interPassTwiddles[d], level, sine, reversal, columns);
  }
  if (spec->forwardSplit) buildSplitTables(spec->forwardSplit, spec->inverseSplit, order, sine);
}

// Makes the block and the temporary scratch, fills the context and then its tables. *spec is
// written only on success, and the block is released again if scratch cannot be had.
int32_t initAllocPortable(RealFftSpec** spec, int32_t order, int32_t flag, int32_t hint) {
  if (!spec) return FftNullPointer;
  // The limit of 30 is tested before the flag and kLargestOrder after it, so the two order checks
  // cannot be merged without changing which error a call with two bad arguments gets.
  if (order < 0 || order > 30) return FftBadOrder;
  if (flag != ScaleForward && flag != ScaleInverse && flag != ScaleSymmetric && flag != ScaleNone)
    return FftBadFlag;
  if (order > kLargestOrder) return FftBadOrder;

  const BlockLayout layout = layoutFor(order);
  // AlignedAlloc takes an int32_t, so larger sizes are refused before the casts below could cut
  // them short.
  constexpr size_t kLargest = 0x7fffffff - kAlignment - sizeof(void*);
  if (layout.blockBytes > kLargest || layout.scratchBytes > kLargest) return FftNoMemory;
  void* block = AlignedAlloc(static_cast<int32_t>(layout.blockBytes));
  if (!block) return FftNoMemory;
  void* scratch = nullptr;
  if (layout.scratchBytes > 0) {
    scratch = AlignedAlloc(static_cast<int32_t>(layout.scratchBytes));
    if (!scratch) {
      AlignedFree(block);
      return FftNoMemory;
    }
  }

  auto* context = reinterpret_cast<RealFftSpec*>(alignUp(static_cast<uint8_t*>(block)));
  // The switch below sets only the scale flags that apply; the others rely on being cleared here.
  // The tables behind the context are not cleared.
  ZeroBytes(context, sizeof(RealFftSpec));
  context->hint = hint;
  context->order = order;
  context->id = kRealFftValidId;
  const double n = std::ldexp(1.0, order);
  switch (flag) {
    case ScaleForward: context->scaleForward = 1; context->scale = 1.0 / n; break;
    case ScaleInverse: context->scaleInverse = 1; context->scale = 1.0 / n; break;
    case ScaleSymmetric:
      // Both directions scale, so a round trip gives 1/N in total: for N = 1024 each multiplies by
      // 1/32.
      context->scaleForward = context->scaleInverse = 1;
      context->scale = 1.0 / std::sqrt(n);
      break;
    default: context->scale = 0.0; break;
  }
  context->workBytes = layout.workBytes;
  buildTables(context, layout, static_cast<uint8_t*>(scratch));
  AlignedFree(scratch);
  context->ownsBlock = 1;
  // Kept apart from the context's address, because the aligned context need not start where the
  // allocation does.
  context->block = block;
  *spec = context;
  return FftOk;
}

// The extra kAlignment bytes leave room to move the work area up to an aligned address inside a
// buffer that starts anywhere.
int32_t getBufferSizePortable(const RealFftSpec* spec, int32_t* bytes) {
  if (!bytes || !spec) return FftNullPointer;
  if (spec->id != kRealFftValidId) return FftWrongContext;
  *bytes = spec->workBytes > 0 ? spec->workBytes + kAlignment : 0;
  return FftOk;
}

// The portable set of steps, given to halfLengthTransform as a template argument, so the calls are
// resolved at compile time.
struct PortableSteps {
  template <bool Inverse>
  static void dft32(double* a, double scale) {
    fft::dft32<Inverse>(a, scale);
  }
  // The complex transform of the M = N/2 values at a, for orders 7 and up.
  template <bool Inverse>
  static void complexTransform(double* a, const RealFftSpec* spec, double* area, double scale) {
    // Up to order 11 the M = 2^(order - 1) values, at most 1024, take one bit reversal and one run
    // of stages. Order 12 has 2048 values and goes through the two-halves method; larger orders go
    // by rows and columns, the only case here that uses `area`.
    const int32_t order = spec->order;
    if (order <= 11) {
      const int64_t points = int64_t{1} << (order - 1);
      bitReverse(a, spec->bitReversal, points);
      radix4Stages<Inverse>(a, points, spec->radix4Table);
      scaleInPlace(a, 2 * points, scale);
    } else if (order == 12) {
      halvesTransform2048<Inverse>(a, spec, scale);
    } else {
      rowColumnTransform<Inverse>(a, spec, area, scale);
    }
  }
  static void forwardSplit(double* a, int32_t order, const double* table) { forwardSplitStep(a, order, table); }
  static void inverseSplit(double* a, int32_t order, const double* table) { inverseSplitStep(a, order, table); }
};

// Gives checkedTransform two routines, portableSmall and the half-length transform; the lambda
// fixes the latter's direction and step set.
template <bool Inverse>
int32_t transformPortable(double* values, const RealFftSpec* spec, uint8_t* work) {
  return checkedTransform<Inverse>(values, spec, work, portableSmall<Inverse>,
                                   [](double* a, const RealFftSpec* s, double* area, double scale) {
                                     halfLengthTransform<Inverse, PortableSteps>(a, s, area, scale);
                                   });
}

int32_t freePortable(RealFftSpec* spec) {
  if (!spec) return FftNullPointer;
  if (spec->id != kRealFftValidId) return FftWrongContext;
  // Cleared before the release, because the context lies inside the block and must not be touched
  // afterwards. If the context does not own its block, the memory stays and later calls with it
  // get FftWrongContext.
  spec->id = 0;
  if (spec->ownsBlock == 1) AlignedFree(spec->block);
  return FftOk;
}

// Entry 6 is spare and runs the portable code, as does any index outside the table;
// creation, sizes and release are the same for every variant, since all of them read the
// same context.
template <typename F>
struct Variants {
  F entries[FftVariantCount];
  F operator()() const {
    // The cast turns a negative index into a huge one, so one comparison covers both ends: -1
    // becomes 4294967295 and selects entry 0.
    const uint32_t i = static_cast<uint32_t>(variantIndex);
    return entries[i < FftVariantCount ? i : 0];
  }
};

using InitFn = int32_t (*)(RealFftSpec**, int32_t, int32_t, int32_t);
using SizeFn = int32_t (*)(const RealFftSpec*, int32_t*);
using TransformFn = int32_t (*)(double*, const RealFftSpec*, uint8_t*);
using MultiplyFn = int32_t (*)(const double*, const double*, double*, int32_t);
using FreeFn = int32_t (*)(RealFftSpec*);

// Seven entries, for indices 0 to 6. If FftVariantCount grew, the entries not listed here would be
// null and calling them would crash.
template <typename F>
constexpr Variants<F> allPortable(F f) {
  return {{f, f, f, f, f, f, f}};
}

constexpr Variants<InitFn> initVariants = allPortable<InitFn>(initAllocPortable);
constexpr Variants<SizeFn> sizeVariants = allPortable<SizeFn>(getBufferSizePortable);
// One variantIndex selects from all the tables, so each must list its variants in the same order:
// portable, SSE2, SSE3, AVX, AVX2, AVX-512, spare.
constexpr Variants<TransformFn> forwardVariants = {
    {transformPortable<false>, forwardSse2, forwardSse3, forwardAvx, forwardAvx2, forwardAvx512,
     transformPortable<false>}};
constexpr Variants<TransformFn> inverseVariants = {
    {transformPortable<true>, inverseSse2, inverseSse3, inverseAvx, inverseAvx2, inverseAvx512,
     transformPortable<true>}};
constexpr Variants<MultiplyFn> multiplyVariants = {
    {packedSpectrumMultiplyPortable, multiplySse2, multiplySse3, multiplyAvx, multiplyAvx2,
     multiplyAvx512, packedSpectrumMultiplyPortable}};
using BlockFn = bool (*)(const OverlapSaveBlock&);
// Only the AVX and AVX2 entries exist. Unlike in the other tables entry 0 is null, so the result
// must be tested before it is called.
constexpr Variants<BlockFn> blockVariants = {
    {nullptr, nullptr, nullptr, overlapSaveBlockAvx, overlapSaveBlockAvx2, nullptr, nullptr}};
constexpr Variants<FreeFn> freeVariants = allPortable<FreeFn>(freePortable);

}  // namespace
}  // namespace fft

int32_t RealFftInitAlloc(RealFftSpec** spec, int32_t order, int32_t flag, int32_t hint) {
  return fft::initVariants()(spec, order, flag, hint);
}
int32_t RealFftGetBufferSize(const RealFftSpec* spec, int32_t* bytes) { return fft::sizeVariants()(spec, bytes); }
int32_t RealFftForward(double* values, const RealFftSpec* spec, uint8_t* work) {
  return fft::forwardVariants()(values, spec, work);
}
int32_t RealFftInverse(double* values, const RealFftSpec* spec, uint8_t* work) {
  return fft::inverseVariants()(values, spec, work);
}
// srcDst is both second operand and destination, so each variant must allow the output to overlap
// that input exactly.
int32_t PackedSpectrumMultiply(const double* src, double* srcDst, int32_t count) {
  return fft::multiplyVariants()(src, srcDst, srcDst, count);
}
int32_t fft::multiplyInto(const double* src, const double* other, double* dst, int32_t count) {
  return multiplyVariants()(src, other, dst, count);
}
// Returns false without touching the block when the selected variant has no routine for it; the
// caller must check the result.
bool fft::overlapSaveBlock(const OverlapSaveBlock& block) {
  const BlockFn f = blockVariants();
  return f != nullptr && f(block);
}
int32_t RealFftFree(RealFftSpec* spec) { return fft::freeVariants()(spec); }

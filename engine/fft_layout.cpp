#include "engine/fft_internal.h"

namespace fft {
namespace {

// Rows (as a power of two) for a complex transform of 2^n points, n = 11..30; 0: no split.
constexpr int8_t splitTable[20] = {0, 4, 5, 6, 7, 7, 8, 9, 9, 9, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9};

int32_t log2Of(int64_t v) {
  int32_t n = 0;
  while ((int64_t{1} << n) < v) ++n;
  return n;
}

size_t align64(size_t v) { return (v + kAlignment - 1) & ~static_cast<size_t>(kAlignment - 1); }

// The radix-4 table of the rows and their last stage's spread twiddles right after it, then
// in 32-bit code the stage before the last's (the kernels find them from the table's start).
size_t radix4Bytes(int64_t points) { return static_cast<size_t>(points / 4 + 1) * 6 * sizeof(double); }
size_t rowRadix4Bytes(int64_t points) {
  const int64_t doubles = radix4TableDoubles(points) + spreadLastStageDoubles(points) + spreadBeforeLastDoubles(points);
  return static_cast<size_t>(doubles) * sizeof(double);
}
size_t reversalBytes(int64_t points) { return static_cast<size_t>(points / 4 + 1) * sizeof(int32_t); }

}  // namespace

bool twoLevelSplit(int32_t order) { return order >= 18; }

int64_t splitEntries(int32_t order) {
  const int64_t quarter = int64_t{1} << order >> 2;
  return twoLevelSplit(order) ? kSplitFineEntries + quarter / kSplitFineEntries : quarter;
}

int32_t decompose(int32_t order, Level* levels) {
  int32_t count = 0;
  if (order < 13) return 0;
  // Each level splits its rows again while they are longer than 2048 points.
  for (int64_t points = int64_t{1} << (order - 1); points > 2048; points = levels[count++].columns) {
    Level& level = levels[count];
    level.points = points;
    level.rows = int32_t{1} << splitTable[log2Of(points) - 11];
    level.columns = points / level.rows;
  }
  return count;
}

BlockLayout layoutFor(int32_t order) {
  BlockLayout l;
  const int64_t n = int64_t{1} << order;
  const int64_t m = n / 2;
  size_t at = sizeof(RealFftSpec);
  auto place = [&at](size_t bytes) {
    at = align64(at);
    const size_t where = at;
    at += bytes;
    return where;
  };

  if (order >= 7) {
    l.bitReversal = at;
    at += reversalBytes(m);
  }
  if (order >= 7 && order <= 11) {
    l.innerPoints = m;
    l.radix4Table = place(rowRadix4Bytes(m));
  } else if (order == 12) {
    l.innerPoints = 1024;
    l.radix4Table = place(rowRadix4Bytes(1024));
    l.radix2Table = place(kRadix2Entries * 2 * sizeof(double));
  } else if (order >= 13) {
    l.levelCount = decompose(order, l.levels);
    for (int32_t d = 0; d < l.levelCount; ++d) {
      const Level& level = l.levels[d];
      l.columnFftTables[d] = place(radix4Bytes(level.rows));
      l.interPassTwiddles[d] = place(static_cast<size_t>(level.points) * 2 * sizeof(double));
      if (64 * level.rows > l.workBytes) l.workBytes = 64 * level.rows;
      l.scratchBytes += align64(reversalBytes(level.rows)) + align64(4 * 2 * sizeof(double) * level.rows);
    }
    l.innerPoints = l.levels[l.levelCount - 1].columns;
    l.radix4Table = place(rowRadix4Bytes(l.innerPoints > 1024 ? 1024 : l.innerPoints));
    if (l.innerPoints == 2 * kJoinedHalf) l.radix2Table = place(kRadix2Entries * 2 * sizeof(double));
  }
  if (order >= 6) {
    const size_t entries = static_cast<size_t>(splitEntries(order));
    l.forwardSplit = place(entries * 2 * sizeof(double));
    l.inverseSplit = place(entries * 2 * sizeof(double));
  }
  if (order >= kComputedSineOrder) l.scratchBytes += align64(static_cast<size_t>(n / 4 + 1) * sizeof(double));
  // Slack so that the context can start on a 64-byte boundary whatever the block's start.
  l.blockBytes = at + kAlignment;
  return l;
}

}  // namespace fft

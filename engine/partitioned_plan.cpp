/*
 * Chooses how to cut a response into classes of growing partition size, by a depth-first search
 * that keeps the cheapest complete cut. PlanPartitions checks the arguments, fills a Search and
 * starts Extend at offset 0 with the latency's size. Each Extend call first prices ending the plan
 * with its own size, then tries larger next sizes within the growth limit and recurses. The calls
 * share `current` as a stack of classes, and `best` takes a copy whenever a cheaper plan is
 * complete.
 */
#include "engine/partitioned_plan.h"

#include <cmath>

namespace {

bool PowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

int64_t DivideUp(int64_t a, int64_t b) { return (a + b - 1) / b; }

struct Search {
  int32_t latency;
  int64_t length;
  int32_t largest;
  int32_t growth;
  double fftWeight;
  int32_t paths;
  int32_t transforms;
  PartitionPlan current;
  PartitionPlan best;
  double bestCost = 0;

  double ClassCost(int32_t size, int64_t count) const {
    // With 2 transforms, weight 0.45, one path and size 64 this is 2 * 0.45 * 7 = 6.3, plus 1 for
    // each partition.
    return transforms * fftWeight * std::log2(2.0 * size) + double(paths) * double(count);
  }

  // Extends `current` (classes before it fixed, ending at `offset`) with a class of `size`.
  void Extend(int32_t size, int64_t offset, double cost) {
    const int32_t k = current.classCount;
    if (k == kMostPartitionClasses) return;
    current.classCount = k + 1;
    // Either this class holds the rest of the response...
    const int64_t rest = DivideUp(length - offset, size);
    const double finished = cost + ClassCost(size, rest);
    if (best.classCount == 0 || finished < bestCost) {
      current.classes[k] = {size, int32_t(rest), offset};
      best = current;
      best.capacity = offset + rest * size;
      bestCost = finished;
    }
    // ...or just enough of it to let a larger class start where that one may.
    for (int64_t next = int64_t(size) * 2; next <= largest && next <= int64_t(size) * growth; next *= 2) {
      // At latency 64, size 64 and offset 0, a next size of 128 needs 256 - 128 = 128 taps, so 2
      // partitions; 256 needs 384, so 6.
      const int64_t count = std::max<int64_t>(1, DivideUp(2 * next - 2 * latency - offset, size));
      // A larger next size needs at least as many partitions, so once nothing is left for the next
      // class the loop can end.
      if (offset + count * size >= length) break;
      const double partial = cost + ClassCost(size, count);
      // Class costs are never negative, so a partial cost that has reached the best cannot lead to
      // a cheaper plan.
      if (best.classCount != 0 && partial >= bestCost) continue;
      current.classes[k] = {size, int32_t(count), offset};
      Extend(int32_t(next), offset + count * size, partial);
    }
    current.classCount = k;
  }
};

}  // namespace

bool PartitionPlan::operator==(const PartitionPlan& other) const {
  if (latency != other.latency || capacity != other.capacity || classCount != other.classCount) return false;
  // Entries past classCount do not count: a plan copied from the search may hold leftovers of
  // abandoned branches there.
  for (int32_t k = 0; k < classCount; ++k) {
    const PartitionClass &a = classes[k], &b = other.classes[k];
    if (a.size != b.size || a.count != b.count || a.offset != b.offset) return false;
  }
  return true;
}

PartitionPlan PlanPartitions(int32_t latency, int64_t length, const PartitionLimits& limits, int32_t paths,
                             int32_t transforms) {
  // The negated comparison on fftWeight refuses NaN as well as negative weights.
  if (!PowerOfTwo(latency) || latency < kSmallestLatency || latency > kLargestLatency || length < 1 ||
      length > kLargestCapacity || paths < 1 || transforms < 1 || !PowerOfTwo(limits.largestRatio) ||
      !PowerOfTwo(limits.largestSize) || !PowerOfTwo(limits.growth) || limits.growth < 2 ||
      !(limits.fftWeight >= 0))
    return {};
  Search search{};
  search.latency = latency;
  search.length = length;
  search.largest = int32_t(std::max<int64_t>(
      latency, std::min<int64_t>(int64_t(latency) * limits.largestRatio, limits.largestSize)));
  search.growth = limits.growth;
  search.fftWeight = limits.fftWeight;
  search.paths = paths;
  search.transforms = transforms;
  search.current.latency = latency;
  search.Extend(latency, 0, 0.0);
  return search.best;
}

PartitionPlan PlanUniformPartitions(int32_t latency, int64_t length) {
  PartitionLimits uniform;
  uniform.largestRatio = 1;
  return PlanPartitions(latency, length, uniform);
}

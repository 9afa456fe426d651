/*
 * Keeps a countdown to one failure and a separate count of requests.
 */
#include "support/allocation_faults.h"

#include <atomic>

namespace {
std::atomic<int32_t> g_untilFailure{-1};
std::atomic<int32_t> g_count{0};
}  // namespace

void ArmAllocationFault(int32_t afterCount) {
  g_untilFailure.store(afterCount < 0 ? -1 : afterCount, std::memory_order_relaxed);
}

bool AllocationShouldFail() {
  g_count.fetch_add(1, std::memory_order_relaxed);
  int32_t left = g_untilFailure.load(std::memory_order_relaxed);
  // A failed exchange reloads `left`, so two threads never take the same step. Armed with 2,
  // successive calls see 2, 1 and 0; the third fails and leaves -1.
  while (left >= 0) {
    const int32_t next = left == 0 ? -1 : left - 1;
    if (g_untilFailure.compare_exchange_weak(left, next, std::memory_order_relaxed))
      return left == 0;
  }
  return false;
}

int32_t AllocationCount() { return g_count.load(std::memory_order_relaxed); }
void ResetAllocationCount() { g_count.store(0, std::memory_order_relaxed); }

// Process allocates nothing: every heap allocation made by the module's code in this
// executable (malloc, calloc, realloc, operator new) is counted while blocks run.
#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "tests/support/effect_fixture.h"

namespace {
std::atomic<long> g_allocations{0};
}

extern "C" {
void* __real_malloc(size_t);
void* __real_calloc(size_t, size_t);
void* __real_realloc(void*, size_t);
void* __wrap_malloc(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(n);
}
void* __wrap_calloc(size_t n, size_t m) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_calloc(n, m);
}
void* __wrap_realloc(void* p, size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_realloc(p, n);
}
}

void* operator new(size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = __real_malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(n ? n : 1);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using ProcessAllocation = EffectFixture;

TEST_F(ProcessAllocation, BlocksRunWithoutHeapAllocation) {
  for (int32_t n : {16, 64, 1024, 100}) {
    CreateEffect(n);
    AddCouple();
    AddCouple();
    for (int32_t c = 0; c < 3; ++c) plugin()->FindCouple(c)->m_autoUpdateIR = 1;
    plugin()->FindCouple(2)->m_dataSourcePin = 1;
    session->Start();
    session->PrepareBlocks();
    for (int32_t pin = 0; pin < 6; ++pin)
      for (int32_t i = 0; i < n; ++i) session->InputSamples(pin)[i] = (pin + 1) * 0.01 * i;
    session->ProcessBlock();  // the processing thread's first job may set itself up
    // Call Process directly on this thread so nothing of the host's own is counted.
    std::vector<PinBuffer*> in, out;
    for (int32_t pin = 0; pin < 6; ++pin) in.push_back(&session->InputBuffer(pin));
    for (int32_t pin = 0; pin < 3; ++pin) out.push_back(&session->OutputBuffer(pin));
    session->recording = false;  // the host's own record would allocate
    const long before = g_allocations.load();
    for (int block = 0; block < 50; ++block) {
      if (block == 10) plugin()->FindCouple(1)->RequestUpdate();
      if (block == 20) plugin()->m_muteState = kMuteStateMuted;
      if (block == 30) plugin()->m_muteState = 0;
      plugin()->Process(in.data(), out.data(), nullptr);
    }
    EXPECT_EQ(before, g_allocations.load()) << "N " << n;
  }
}

}  // namespace

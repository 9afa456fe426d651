// A value that the settings window writes on the main thread while Process reads it on the
// audio thread. Same width as the plain value; every access is one relaxed load or store,
// which is all the design needs (no ordering with other data) and makes the race defined.
#pragma once
#include <atomic>

template <typename T>
class RelaxedAtomic {
 public:
  constexpr RelaxedAtomic(T value = T()) : m_value(value) {}
  RelaxedAtomic(const RelaxedAtomic&) = delete;
  RelaxedAtomic& operator=(const RelaxedAtomic&) = delete;

  operator T() const { return m_value.load(std::memory_order_relaxed); }
  RelaxedAtomic& operator=(T value) {
    m_value.store(value, std::memory_order_relaxed);
    return *this;
  }

 private:
  std::atomic<T> m_value;
};

static_assert(sizeof(RelaxedAtomic<unsigned char>) == 1, "switch bytes stay one byte");
static_assert(sizeof(RelaxedAtomic<int>) == 4, "words stay one 32-bit word");

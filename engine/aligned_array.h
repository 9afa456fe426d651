// A zero-filled, 64-byte aligned array that frees itself: the one way the convolution cores
// own their memory. It allocates through AlignedAlloc, so the allocation-fault hook reaches
// it, and it never allocates after Allocate returns; an allocation that fails leaves it empty.
#pragma once
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "engine/real_fft.h"

template <typename T>
class AlignedArray {
 public:
  AlignedArray() = default;
  AlignedArray(const AlignedArray&) = delete;
  AlignedArray& operator=(const AlignedArray&) = delete;
  AlignedArray(AlignedArray&& other) noexcept { swap(other); }
  AlignedArray& operator=(AlignedArray&& other) noexcept {
    AlignedArray(std::move(other)).swap(*this);
    return *this;
  }
  ~AlignedArray() { AlignedFree(m_data); }

  // Replaces the contents with count zeros; false (and empty) when the memory is not there.
  bool Allocate(size_t count) {
    Release();
    if (count == 0 || count > size_t(std::numeric_limits<int32_t>::max()) / sizeof(T)) return false;
    const auto bytes = static_cast<int32_t>(count * sizeof(T));
    m_data = static_cast<T*>(AlignedAlloc(bytes));
    if (m_data == nullptr) return false;
    ZeroBytes(m_data, bytes);
    m_size = count;
    return true;
  }
  void Release() {
    AlignedFree(m_data);
    m_data = nullptr;
    m_size = 0;
  }
  void swap(AlignedArray& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
  }

  T* data() const { return m_data; }
  size_t size() const { return m_size; }
  bool empty() const { return m_data == nullptr; }
  T& operator[](size_t i) const { return m_data[i]; }

 private:
  T* m_data = nullptr;
  size_t m_size = 0;
};

// CConvolver: one couple. Turns the block of an impulse-response input and the block of a
// data input into one output block by overlap-save fast convolution, with a real FFT of at
// least twice the block length.
//
// Threads: constructed, destroyed and resized on the main thread, never while Process runs;
// Convolve runs on the audio thread. The settings window writes the switches and
// m_dataSourcePin on the main thread while Convolve may run: they are relaxed atomics
// of the designed width.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "effect/relaxed_atomic.h"
#include "engine/real_fft.h"
#include "framework/object.h"

class PlugIn;

class CConvolver : public CObject {
  DECLARE_DYNAMIC(CConvolver)
 public:
  // [main-thread] index: the couple's 0-based position. Asks the owner's host for the block
  // length and, unless it is the first couple or the effect is restoring its settings, for
  // two more inputs and one more output. The caller links the couple into the list.
  CConvolver(PlugIn* owner, int32_t index);
  // [main-thread] Gives the couple's pins back unless the effect itself is being destroyed.
  ~CConvolver() override;

  // Couples are allocated through the allocation-fault hook like every other allocation of
  // the module; the nothrow form gives null then, the plain form throws std::bad_alloc.
  static void* operator new(size_t size, const std::nothrow_t&) noexcept;
  static void* operator new(size_t size);
  static void operator delete(void* memory) noexcept;
  static void operator delete(void* memory, const std::nothrow_t&) noexcept;

  // [main-thread] New block length: history and IR are discarded, switches are kept.
  void SetBlockLength(int32_t blockLength);
  // [audio-thread] ir, data, out: N doubles each. Reads ir only when the IR is refreshed.
  void Convolve(const double* ir, const double* data, double* out);
  // [main-thread] "Update All": both one-shot requests.
  void RequestUpdate();

  // True while the couple holds its buffers and engine context (false when the order is
  // beyond the engine or memory ran out; Convolve then writes zeros).
  bool HasBuffers() const { return m_fftSpec != nullptr; }
  // Transform length in doubles: 2^m_order, at least 2N.
  int32_t TransformLength() const { return int32_t(1) << m_order; }

  PlugIn* m_owner;
  CConvolver* m_next;
  int32_t m_index;
  double* m_irSpectrum;    // IR zero-padded to the transform length, transformed
  double* m_dataSpectrum;  // spectrum of the data window (zeros, previous, current block)
  double* m_product;       // product of the two spectra, then its inverse transform
  double* m_previousData;  // the data block of the previous Convolve call
  RealFftSpec* m_fftSpec;
  uint8_t* m_fftWork;
  int32_t m_order;
  int32_t m_blockLength;
  RelaxedAtomic<uint8_t> m_updateIRNow;
  RelaxedAtomic<uint8_t> m_updateDataNow;
  RelaxedAtomic<uint8_t> m_autoUpdateIR;
  RelaxedAtomic<uint8_t> m_autoUpdateData;
  RelaxedAtomic<uint8_t> m_mute;
  RelaxedAtomic<uint8_t> m_timeDomain;
  RelaxedAtomic<int32_t> m_dataSourcePin;

 private:
  void AllocateBuffers(int32_t blockLength);
  void ReleaseBuffers();
  void AddCouplePins();
  void RemoveCouplePins();
  void RefreshIR(const double* ir);
  void RefreshData(const double* data);
};

// FFT order for a block length: the smallest k with 2^k >= 2N (for N a power of two this
// is log2(2N)); -1 for N < 1.
int32_t ConvolverOrderFor(int32_t blockLength);

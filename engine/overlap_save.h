// OverlapSave: a stream of blocks convolved with an impulse response one block long, by
// overlap-save. The IR block, zero-padded to a transform of at least twice the block
// length, is transformed once and kept; each data block joins the previous one in a window
// whose spectrum meets the IR's, and the last block of the inverse transform is the output,
// the exact linear convolution at unit gain. It knows samples and spectra only: the caller
// decides when the IR and the data are taken.
//
// Threads: Prepare and Release on the thread that owns the core while no block operation
// runs; the block operations on one thread at a time. Nothing allocates after Prepare.
#pragma once
#include <cstdint>

#include "engine/aligned_array.h"
#include "engine/real_fft.h"

// FFT order for a block length: the smallest k with 2^k >= 2N (for N a power of two this
// is log2(2N)); -1 for N < 1.
int32_t ConvolverOrderFor(int32_t blockLength);

class OverlapSave {
 public:
  OverlapSave() = default;
  ~OverlapSave() { Release(); }
  OverlapSave(const OverlapSave&) = delete;
  OverlapSave& operator=(const OverlapSave&) = delete;

  // Buffers and transform for blocks of blockLength samples; the IR and the previous block
  // are zeros. False, and the core empty, when the order is beyond the engine or memory is
  // short.
  bool Prepare(int32_t blockLength);
  void Release();
  bool Ready() const { return m_spec != nullptr; }
  int32_t BlockLength() const { return m_blockLength; }
  // Doubles in a spectrum: 2^order, at least twice the block length.
  int32_t TransformLength() const { return int32_t(m_irSpectrum.size); }

  // Block operations, on a ready core; every pointer holds BlockLength() samples.
  // Takes ir as the impulse response until the next call.
  void SetImpulseResponse(const double* ir);
  // One output block of the stream whose current block is data.
  void Convolve(const double* data, double* out);
  // The same with the data block taken last (a held data block); data still becomes the
  // previous block of the next window.
  void ConvolveHeld(const double* data, double* out);

 private:
  // A buffer that starts at a chosen place within a 4 KiB page. The processor takes a load
  // for one of the stores before it when their addresses agree in their last 12 bits, so
  // buffers read and written in step (the spectrum into the product, the IR beside it, the
  // work area) start at least 768 bytes apart within the page, whatever the allocator returns.
  template <typename T>
  struct Placed {
    bool Allocate(size_t count, size_t pagePlace);
    void Release();
    AlignedArray<T> memory;
    T* data = nullptr;
    size_t size = 0;
  };

  void TakeData(const double* data);
  // The whole block by the variant in one call where it can; false leaves it undone.
  bool ConvolveInOneCall(const double* data, double* out);
  // The steps after the data spectrum (the product, its inverse, the block's result), in one
  // call where the variant can.
  void MultiplyAndInvert(double* out);

  RealFftSpec* m_spec = nullptr;
  int32_t m_blockLength = 0;
  Placed<double> m_irSpectrum;    // IR zero-padded to the transform length, transformed
  Placed<double> m_irPaired;      // the same by fft::pairSpectrum, where the one-call block reads it
  Placed<double> m_dataSpectrum;  // spectrum of the window (zeros, previous, current)
  Placed<double> m_product;       // product of the two spectra, then its inverse
  Placed<double> m_previousData;  // the data block of the previous call
  Placed<uint8_t> m_work;         // the transforms' work area
};

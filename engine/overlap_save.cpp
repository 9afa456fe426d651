#include "engine/overlap_save.h"

#include "engine/block_copy.h"
#include "engine/fft_variants.h"

int32_t ConvolverOrderFor(int32_t blockLength) {
  if (blockLength < 1) return -1;
  int32_t order = 0;
  while ((int64_t(1) << order) < 2 * int64_t(blockLength)) ++order;
  return order;
}

namespace {
constexpr size_t kPage = 4096;
// Places within the page, one per buffer, 832 bytes (13 cache lines) apart.
constexpr size_t kPlaceStep = 832;

// The 64-bit one-call block's block lengths from 64 values: a power of two up to 4096.
bool OneCallFrom64(int32_t blockLength, int32_t order) {
  return (int64_t(1) << order) == 2 * int64_t(blockLength) && order >= 7 && order <= 13;
}

// Where the variants' block reads the IR in paired form (twice the IR spectrum's memory):
// those lengths, whose spectra (up to 64 KiB) stay near the core; in 32-bit code up to 2048
// values (at 4096, measured, the block is slower with it).
bool PairsSpectrum(int32_t blockLength, int32_t order) {
  return OneCallFrom64(blockLength, order) && (sizeof(void*) == 8 || order <= 12);
}
}  // namespace

template <typename T>
bool OverlapSave::Placed<T>::Allocate(size_t count, size_t pagePlace) {
  Release();
  // A page more than the buffer needs holds it wherever the allocation falls.
  if (!memory.Allocate(count + kPage / sizeof(T))) return false;
  const uintptr_t at = reinterpret_cast<uintptr_t>(memory.data());
  data = memory.data() + ((pagePlace - at) % kPage) / sizeof(T);
  size = count;
  return true;
}

template <typename T>
void OverlapSave::Placed<T>::Release() {
  memory.Release();
  data = nullptr;
  size = 0;
}

bool OverlapSave::Prepare(int32_t blockLength) {
  Release();
  const int32_t order = ConvolverOrderFor(blockLength);
  // The engine refuses an order it cannot transform before any sample memory is taken.
  if (order < 0 || RealFftInitAlloc(&m_spec, order, ScaleInverse, 0) != FftOk) {
    m_spec = nullptr;
    return false;
  }
  const size_t length = size_t(1) << order;
  int32_t workBytes = 0;
  const bool ready = m_product.Allocate(length, 0) &&
                     m_dataSpectrum.Allocate(length, kPlaceStep) &&
                     m_irSpectrum.Allocate(length, 2 * kPlaceStep) &&
                     m_previousData.Allocate(size_t(blockLength), 3 * kPlaceStep) &&
                     RealFftGetBufferSize(m_spec, &workBytes) == FftOk &&
                     (workBytes == 0 || m_work.Allocate(size_t(workBytes), 4 * kPlaceStep)) &&
                     (!PairsSpectrum(blockLength, order) ||
                      m_irPaired.Allocate(fft::pairedSpectrumLength(order), 5 * kPlaceStep));
  // A core holds everything for its block length or nothing at all.
  if (!ready) {
    Release();
    return false;
  }
  m_blockLength = blockLength;
  return true;
}

void OverlapSave::Release() {
  m_irSpectrum.Release();
  m_irPaired.Release();
  m_dataSpectrum.Release();
  m_product.Release();
  m_previousData.Release();
  m_work.Release();
  if (m_spec != nullptr) RealFftFree(m_spec);
  m_spec = nullptr;
  m_blockLength = 0;
}

void OverlapSave::SetImpulseResponse(const double* ir) {
  const size_t n = size_t(m_blockLength);
  CopySamples(m_irSpectrum.data, ir, n);
  ClearSamples(m_irSpectrum.data + n, m_irSpectrum.size - n);
  RealFftForward(m_irSpectrum.data, m_spec, m_work.data);
  if (m_irPaired.data) fft::pairSpectrum(m_irSpectrum.data, m_irPaired.data, m_spec->order);
}

// The window ends with the previous block and the current one, which becomes the previous
// block of the next (in the same pass, CopyWindow); for a block length
// that is not a power of two zeros fill the front, so the last N values of the circular
// result are still free of wrap-around.
void OverlapSave::TakeData(const double* data) {
  const size_t n = size_t(m_blockLength);
  const size_t lead = m_dataSpectrum.size - 2 * n;
  double* window = m_dataSpectrum.data;
  if (lead > 0) ClearSamples(window, lead);
  CopyWindow(window + lead, m_previousData.data, data, n);
  RealFftForward(window, m_spec, m_work.data);
}

// At 16 and 32 values the 64-bit variants run the block as one call (a held block passes
// no data), and where the IR is paired up to 2048 values; at 4096 a held block or the
// steps after the window's spectrum. The 32-bit ones from 64 values, the same way up to
// 4096 and for the steps after the window's spectrum up to 65536.
bool OverlapSave::ConvolveInOneCall(const double* data, double* out) {
  if constexpr (sizeof(void*) < 8) {
    // Every power of two from 64 values: the variant's block refuses what it has no form for.
    const int32_t order = m_spec->order;
    if ((int64_t(1) << order) != 2 * int64_t(m_blockLength) || order < 7) return false;
    return fft::overlapSaveBlock({m_spec, m_previousData.data, data, m_dataSpectrum.data, m_irSpectrum.data,
                                  m_product.data, out, m_work.data, m_irPaired.data});
  } else {
    const size_t n = size_t(m_blockLength);
    const int32_t order = m_spec->order;
    // From 8192 to 65536 values, as at 4096, with the IR unpaired (its pair, 256 KiB and
    // more, would not stay near the core).
    const bool unpaired = (int64_t(1) << order) == 2 * int64_t(n) && order >= 14 && order <= 17;
    if (n != 16 && n != 32 && !m_irPaired.data && !unpaired) return false;
    return fft::overlapSaveBlock({m_spec, m_previousData.data, data, m_dataSpectrum.data, m_irSpectrum.data,
                                  m_product.data, out, m_work.data, m_irPaired.data});
  }
}

void OverlapSave::Convolve(const double* data, double* out) {
  if (ConvolveInOneCall(data, out)) return;
  TakeData(data);
  MultiplyAndInvert(out);
}

// The data spectrum stays as taken, so a held data block keeps meeting the current IR.
void OverlapSave::ConvolveHeld(const double* data, double* out) {
  MultiplyAndInvert(out);
  CopySamples(m_previousData.data, data, size_t(m_blockLength));
}

void OverlapSave::MultiplyAndInvert(double* out) {
  if (ConvolveInOneCall(nullptr, out)) return;
  const size_t n = size_t(m_blockLength);
  const size_t length = m_product.size;
  fft::multiplyInto(m_irSpectrum.data, m_dataSpectrum.data, m_product.data, int32_t(length));
  RealFftInverse(m_product.data, m_spec, m_work.data);
  CopySamples(out, m_product.data + (length - n), n);
}

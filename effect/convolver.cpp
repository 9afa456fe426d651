#include "engine/convolver.h"

#include <cstring>

#include "effect/plugin.h"
#include "engine/allocation_faults.h"

IMPLEMENT_DYNAMIC(CConvolver, CObject)

namespace {
double* AllocateZeroedDoubles(int64_t count) {
  const int64_t bytes = count * int64_t(sizeof(double));
  if (count < 1 || bytes > INT32_MAX) return nullptr;
  void* p = AlignedAlloc(static_cast<int32_t>(bytes));
  if (p != nullptr) ZeroBytes(p, static_cast<int32_t>(bytes));
  return static_cast<double*>(p);
}
// Pin counts come from the host; a count at the top of the range must not overflow.
int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
}  // namespace

int32_t ConvolverOrderFor(int32_t blockLength) {
  if (blockLength < 1) return -1;
  int32_t order = 0;
  while ((int64_t(1) << order) < 2 * int64_t(blockLength)) ++order;
  return order;
}

CConvolver::CConvolver(PlugIn* owner, int32_t index)
    : m_owner(owner),
      m_next(nullptr),
      m_index(index),
      m_irSpectrum(nullptr),
      m_dataSpectrum(nullptr),
      m_product(nullptr),
      m_previousData(nullptr),
      m_fftSpec(nullptr),
      m_fftWork(nullptr),
      m_order(-1),
      m_blockLength(0),
      m_updateIRNow(0),
      m_updateDataNow(0),
      m_autoUpdateIR(0),
      m_autoUpdateData(1),
      m_mute(0),
      m_timeDomain(1),
      m_dataSourcePin(1) {
  m_blockLength = owner->HostBlockLength();
  m_order = ConvolverOrderFor(m_blockLength);
  if (owner->m_firstCouple == 0) {
    if (owner->m_loading == 0) AddCouplePins();
    if (owner->m_couples != nullptr && owner->m_couples->m_timeDomain == 0) m_timeDomain = 0;
    m_dataSourcePin = WrappingAdd(WrappingAdd(index, index), 1);
  }
  AllocateBuffers(m_blockLength);
  owner->m_firstCouple = 0;
}

void* CConvolver::operator new(size_t size, const std::nothrow_t&) noexcept {
  return AllocationShouldFail() ? nullptr : ::operator new(size, std::nothrow);
}

void* CConvolver::operator new(size_t size) {
  if (AllocationShouldFail()) throw std::bad_alloc();
  return ::operator new(size);
}

void CConvolver::operator delete(void* memory) noexcept { ::operator delete(memory); }

void CConvolver::operator delete(void* memory, const std::nothrow_t&) noexcept {
  ::operator delete(memory);
}

CConvolver::~CConvolver() {
  if (m_owner->m_destroying == 0) RemoveCouplePins();
  ReleaseBuffers();
}

void CConvolver::AllocateBuffers(int32_t blockLength) {
  ReleaseBuffers();
  if (m_order < 0) return;
  // The engine refuses an order it cannot transform before any sample memory is taken.
  bool ready = RealFftInitAlloc(&m_fftSpec, m_order, ScaleInverse, 0) == FftOk;
  if (ready) {
    const int64_t length = int64_t(1) << m_order;
    m_irSpectrum = AllocateZeroedDoubles(length);
    m_dataSpectrum = AllocateZeroedDoubles(length);
    m_product = AllocateZeroedDoubles(length);
    m_previousData = AllocateZeroedDoubles(blockLength);
    ready = m_irSpectrum && m_dataSpectrum && m_product && m_previousData;
  }
  int32_t workBytes = 0;
  if (ready) ready = RealFftGetBufferSize(m_fftSpec, &workBytes) == FftOk;
  if (ready && workBytes > 0) {
    m_fftWork = static_cast<uint8_t*>(AlignedAlloc(workBytes));
    ready = m_fftWork != nullptr;
  }
  // A couple either holds everything for its block length or nothing at all.
  if (!ready) ReleaseBuffers();
}

void CConvolver::ReleaseBuffers() {
  AlignedFree(m_irSpectrum);
  AlignedFree(m_dataSpectrum);
  AlignedFree(m_product);
  AlignedFree(m_previousData);
  AlignedFree(m_fftWork);
  if (m_fftSpec != nullptr) RealFftFree(m_fftSpec);
  m_irSpectrum = m_dataSpectrum = m_product = m_previousData = nullptr;
  m_fftWork = nullptr;
  m_fftSpec = nullptr;
}

void CConvolver::SetBlockLength(int32_t blockLength) {
  m_blockLength = blockLength;
  m_order = ConvolverOrderFor(blockLength);
  AllocateBuffers(blockLength);
}

void CConvolver::RequestUpdate() {
  m_updateIRNow = 1;
  m_updateDataNow = 1;
}

void CConvolver::RefreshIR(const double* ir) {
  const int32_t length = TransformLength();
  std::memset(m_irSpectrum, 0, sizeof(double) * size_t(length));
  std::memcpy(m_irSpectrum, ir, sizeof(double) * size_t(m_blockLength));
  RealFftForward(m_irSpectrum, m_fftSpec, m_fftWork);
}

// The window ends with the previous block and the current one; for a block length that is
// not a power of two zeros fill the front, so the last N values of the circular result are
// still free of wrap-around.
void CConvolver::RefreshData(const double* data) {
  const size_t n = size_t(m_blockLength);
  const size_t lead = size_t(TransformLength()) - 2 * n;
  std::memset(m_dataSpectrum, 0, sizeof(double) * lead);
  std::memcpy(m_dataSpectrum + lead, m_previousData, sizeof(double) * n);
  std::memcpy(m_dataSpectrum + lead + n, data, sizeof(double) * n);
  RealFftForward(m_dataSpectrum, m_fftSpec, m_fftWork);
}

void CConvolver::Convolve(const double* ir, const double* data, double* out) {
  const size_t n = m_blockLength > 0 ? size_t(m_blockLength) : 0;
  if (!HasBuffers()) {
    if (n > 0) std::memset(out, 0, sizeof(double) * n);
    return;
  }
  // Both switches of one side read the same input block, so one refresh serves both.
  bool refreshIR = m_autoUpdateIR == 1;
  if (m_updateIRNow == 1) {
    refreshIR = true;
    m_updateIRNow = 0;
  }
  if (refreshIR) RefreshIR(ir);
  bool refreshData = m_autoUpdateData == 1;
  if (m_updateDataNow == 1) {
    refreshData = true;
    m_updateDataNow = 0;
  }
  if (refreshData) RefreshData(data);

  // The data spectrum stays as taken, so a held data block keeps meeting the current IR.
  const int32_t length = TransformLength();
  std::memcpy(m_product, m_dataSpectrum, sizeof(double) * size_t(length));
  PackedSpectrumMultiply(m_irSpectrum, m_product, length);
  RealFftInverse(m_product, m_fftSpec, m_fftWork);
  std::memcpy(out, m_product + (size_t(length) - n), sizeof(double) * n);
  std::memcpy(m_previousData, data, sizeof(double) * n);
}

void CConvolver::AddCouplePins() {
  const int32_t inputs = m_owner->GetInputCount();
  PinFormat format = {};
  m_owner->HostRequestCall(GetInputFormat, 0, &format);
  m_owner->SetInputCount(WrappingAdd(inputs, 2), &format);
  const int32_t outputs = m_owner->GetOutputCount();
  m_owner->HostRequestCall(GetOutputFormat, 0, &format);
  m_owner->SetOutputCount(WrappingAdd(outputs, 1), &format);
  m_owner->m_muteState = 0;
}

void CConvolver::RemoveCouplePins() {
  const int32_t inputs = m_owner->GetInputCount();
  if (inputs > 2) m_owner->SetInputCount(inputs - 2, nullptr);
  const int32_t outputs = m_owner->GetOutputCount();
  if (outputs > 1) m_owner->SetOutputCount(outputs - 1, nullptr);
  m_owner->m_muteState = 0;
}

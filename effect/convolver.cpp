/*
 * Ties one couple's lifetime to its owner's pins and runs its share of each block. Construction
 * usually adds two inputs and one output through the owner, and destruction takes them away, with
 * the owner's flags suppressing either step. Convolve settles which sides to refresh from the
 * lasting switches and the one-shot requests, then hands the samples to m_core, which must be
 * prepared for the current block length.
 */
#include "effect/convolver.h"

#include "effect/plugin.h"
#include "support/allocation_faults.h"
#include "engine/block_copy.h"

IMPLEMENT_DYNAMIC(CConvolver, CObject)

namespace {
// Pin counts come from the host; a count at the top of the range must not overflow.
int32_t WrappingAdd(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }
}  // namespace

CConvolver::CConvolver(PlugIn* owner, int32_t index)
    : m_owner(owner),
      m_next(nullptr),
      m_index(index),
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
    // While loading, the pin counts are left alone.
    if (owner->m_loading == 0) AddCouplePins();
    if (owner->m_couples != nullptr && owner->m_couples->m_timeDomain == 0) m_timeDomain = 0;
    // Two inputs per couple: index 3 gives pin 7.
    m_dataSourcePin = WrappingAdd(WrappingAdd(index, index), 1);
  }
  m_core.Prepare(m_blockLength);
  owner->m_firstCouple = 0;
}

// A null return makes the new expression skip the constructor, so a failed allocation adds no
// pins.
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
  // When the owner itself is being destroyed, its pins stay untouched.
  if (m_owner->m_destroying == 0) RemoveCouplePins();
}

void CConvolver::SetBlockLength(int32_t blockLength) {
  m_blockLength = blockLength;
  m_order = ConvolverOrderFor(blockLength);
  m_core.Prepare(blockLength);
}

void CConvolver::RequestUpdate() {
  m_updateIRNow = 1;
  m_updateDataNow = 1;
}

void CConvolver::Convolve(const double* ir, const double* data, double* out) {
  // Returning here leaves one-shot requests pending for a later block that has buffers.
  if (!HasBuffers()) {
    if (m_blockLength > 0) ClearSamples(out, size_t(m_blockLength));
    return;
  }
  // Both switches of one side read the same input block, so one refresh serves both.
  bool refreshIR = m_autoUpdateIR == 1;
  if (m_updateIRNow == 1) {
    refreshIR = true;
    m_updateIRNow = 0;
  }
  // The response goes in before the convolution below, so a refresh already applies to this block.
  if (refreshIR) m_core.SetImpulseResponse(ir);
  bool refreshData = m_autoUpdateData == 1;
  if (m_updateDataNow == 1) {
    refreshData = true;
    m_updateDataNow = 0;
  }
  if (refreshData)
    m_core.Convolve(data, out);
  else
    m_core.ConvolveHeld(data, out);
}

void CConvolver::AddCouplePins() {
  const int32_t inputs = m_owner->GetInputCount();
  PinFormat format = {};
  m_owner->HostRequestCall(GetInputFormat, 0, &format);
  // Added pins take the format requested for pin 0.
  m_owner->SetInputCount(WrappingAdd(inputs, 2), &format);
  const int32_t outputs = m_owner->GetOutputCount();
  m_owner->HostRequestCall(GetOutputFormat, 0, &format);
  m_owner->SetOutputCount(WrappingAdd(outputs, 1), &format);
  m_owner->m_muteState = 0;
}

void CConvolver::RemoveCouplePins() {
  const int32_t inputs = m_owner->GetInputCount();
  // Counts of 2 or fewer stay as they are; 4 becomes 2.
  if (inputs > 2) m_owner->SetInputCount(inputs - 2, nullptr);
  const int32_t outputs = m_owner->GetOutputCount();
  if (outputs > 1) m_owner->SetOutputCount(outputs - 1, nullptr);
  m_owner->m_muteState = 0;
}

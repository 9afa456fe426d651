// Block processing: one call per host block, on the audio thread. Nothing is allocated
// here, and nothing outside the host's blocks and the effect's own scratch is touched,
// whatever the host's pin flags and lengths say.
#include <algorithm>

#include "effect/convolver.h"
#include "effect/denormal_guard.h"
#include "effect/plugin.h"
#include "engine/block_copy.h"

namespace {
bool HasBlock(const PinBuffer* pin) { return pin != nullptr && pin->data != nullptr; }

// Elements of a pin's block that may be written, never negative.
size_t Elements(const PinBuffer* pin) { return pin->length > 0 ? size_t(pin->length) : 0; }

// True when an input block holds the n doubles a couple reads. Its length counts in the
// elements of its own pin: an input in a format of smaller elements holds fewer bytes. A
// pin of no known kind is taken for the PlayBuffer the couples expect.
bool HoldsDoubles(const PinBuffer* pin, int32_t n) {
  int32_t size = 8;
  if (PlugIn::GetElementSize(pin->flags & kPinKindMask, pin->flags & kSampleFormatMask, &size))
    size = 8;
  return int64_t(pin->length) * size >= int64_t(n) * int64_t(sizeof(double));
}
}  // namespace

// Runs couple c into the scratch block when it has what it needs: its output is not muted,
// its IR and data blocks exist and hold as many doubles as the couple reads, and the
// scratch block holds its result. A data source that no longer exists leaves the couple
// silent rather than read outside the host's blocks.
inline bool PlugIn::ConvolveCouple(CConvolver* couple, PinBuffer** inputs, int32_t inputCount,
                                   int32_t c) {
  const PinBuffer* ir = inputs != nullptr ? inputs[2 * c] : nullptr;
  if (!HasBlock(ir) || couple->m_mute != 0) return false;
  const int32_t pin = couple->m_dataSourcePin;
  if (pin < 0 || pin >= inputCount) return false;
  const PinBuffer* src = inputs[pin];
  if (!HasBlock(src)) return false;
  const int32_t n = couple->m_blockLength;
  if (n < 1 || n > m_scratchDoubleCount || !HoldsDoubles(ir, n) || !HoldsDoubles(src, n))
    return false;
  couple->Convolve(static_cast<const double*>(ir->data), static_cast<const double*>(src->data),
                   m_scratchDouble);
  return true;
}

int32_t KZ_STDCALL PlugIn::Process(PinBuffer** inputs, PinBuffer** outputs, void* status) {
  if (status != nullptr && (*static_cast<const uint8_t*>(status) & 1) == 0) return 1;
  // The counts straight from the host, as GetInputCount and GetOutputCount ask for them,
  // without their calls.
  const int32_t inputCount = HostRequestCall(QueryInputPins, 0, nullptr);
  // The output count bounds every read of the outputs array: a host whose pins disagree
  // with the couples must not make the effect read past what it handed over.
  const int32_t outputCount = HostRequestCall(QueryOutputPins, 0, nullptr);
  if (outputs == nullptr || outputCount < 1 || outputs[0] == nullptr) return 1;

  const PinBuffer* first = outputs[0];
  int32_t size = 0;
  if (GetElementSize(first->flags & kPinKindMask, first->flags & kSampleFormatMask, &size))
    return 1;

  // One output per couple: pairs of inputs beyond the couples or the outputs are left alone.
  // The couples are walked once, in step with their outputs.
  const int32_t pairs = std::min(inputCount > 0 ? inputCount / 2 + inputCount % 2 : 0, outputCount);

  if (m_muteState == kMuteStateMuted) {
    // Each block is cleared in its own pin's element size: for a host whose outputs all
    // share output 0's format that is output 0's, and a host that mixes formats has blocks
    // no larger than its pins say.
    CConvolver* couple = m_couples;
    for (int32_t c = 0; couple != nullptr && c < pairs; couple = couple->m_next, ++c) {
      PinBuffer* out = outputs[c];
      int32_t own = 0;
      if (HasBlock(out) &&
          !GetElementSize(out->flags & kPinKindMask, out->flags & kSampleFormatMask, &own))
        ClearBlock(out->data, Elements(out) * size_t(own));
    }
    return 1;
  }

  if (first->flags == PinKindPlayBuffer) {
    // Only the couples compute; everything before is integer work. Reading the mode waits
    // for the arithmetic before it (the previous block's), so the checks and the host's
    // answers above run in that time rather than after it.
    const DenormalGuard flushSubnormals;
    const size_t scratch = size_t(m_scratchDoubleCount);
    CConvolver* couple = m_couples;
    for (int32_t c = 0; couple != nullptr && c < pairs; couple = couple->m_next, ++c) {
      PinBuffer* out = outputs[c];
      // A result is doubles: an output that is no PlayBuffer has no room for it.
      if (!HasBlock(out) || (out->flags & kPinKindMask) != PinKindPlayBuffer) continue;
      double* block = static_cast<double*>(out->data);
      const size_t elements = Elements(out);
      const size_t copied = std::min(elements, scratch);
      // The output ends as the couple's result where there is one, zeros everywhere else;
      // the scratch block as its result or zeros.
      if (ConvolveCouple(couple, inputs, inputCount, c)) {
        const size_t written = size_t(couple->m_blockLength);
        if (copied > written) ClearSamples(m_scratchDouble + written, copied - written);
        CopySamples(block, m_scratchDouble, copied);
        if (elements > copied) ClearSamples(block + copied, elements - copied);
      } else {
        ClearSamples(block, elements);
        if (copied > 0) ClearSamples(m_scratchDouble, copied);
      }
    }
    return 1;
  }

  // Vector and Scalar outputs: only output 0 is written, from the scratch block of its
  // sample format, and only where that block exists. Only the double block can ever exist.
  if (!HasBlock(first)) return 1;
  struct CopyRule {
    uint32_t mask;
    const void* source;
    size_t sourceBytes;
    bool wholeBlock;   // Vector: the block; Scalar: one element
  };
  // The float and integer blocks are never allocated, so they have no bytes to give.
  const size_t doubleBytes =
      m_scratchDouble != nullptr ? size_t(m_scratchDoubleCount) * sizeof(double) : 0;
  const CopyRule rules[] = {
      {PinKindVector | SampleDouble64, m_scratchDouble, doubleBytes, true},
      {PinKindVector | SampleFloat32, m_scratchFloat, 0, true},
      {PinKindVector | SampleInteger16, m_scratchInt16, 0, true},
      {PinKindVector | SampleInteger32, m_scratchInt32, 0, true},
      {PinKindScalar | SampleDouble64, m_scratchDouble, doubleBytes, false},
      {PinKindScalar | SampleFloat32, m_scratchFloat, 0, false},
      {PinKindScalar | SampleInteger16, m_scratchInt16, 0, false},
      {PinKindScalar | SampleInteger32, m_scratchInt32, 0, false},
  };
  const uint32_t kind = first->flags & kPinKindMask;
  for (const CopyRule& rule : rules) {
    if ((rule.wholeBlock ? kind != PinKindVector : kind != PinKindScalar)) continue;
    if ((first->flags & rule.mask) != rule.mask || rule.source == nullptr) continue;
    // The element size of output 0 may differ from the source's; copy whole elements of
    // the output that lie within the source.
    const size_t wanted = rule.wholeBlock ? Elements(first) : 1;
    const size_t bytes = std::min(wanted * size_t(size), rule.sourceBytes);
    CopyBlock(first->data, rule.source, bytes - bytes % size_t(size));
  }
  return 1;
}

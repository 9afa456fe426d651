// CConvolver: one couple. Turns the block of an impulse-response input and the block of a
// data input into one output block through its overlap-save core, taking each side as its
// switches say, and asks the host for its pins when it comes and gives them back when it goes.
//
// Threads: constructed, destroyed and resized on the main thread, never while Process runs;
// Convolve runs on the audio thread. The settings window writes the switches and
// m_dataSourcePin on the main thread while Convolve may run: they are relaxed atomics
// of the designed width.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>

#include "engine/overlap_save.h"
#include "framework/object.h"
#include "support/relaxed_atomic.h"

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

  // True while the couple's core holds its buffers (false when the order is beyond the
  // engine or memory ran out; Convolve then writes zeros).
  bool HasBuffers() const { return m_core.Ready(); }

  PlugIn* m_owner;
  CConvolver* m_next;
  int32_t m_index;
  OverlapSave m_core;  // spectra, FFT context and work area for m_blockLength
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
  void AddCouplePins();
  void RemoveCouplePins();
};

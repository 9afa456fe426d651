// PlugIn: the convolver effect that LoadEffect hands to the host. It owns its settings
// window and the list of couples; couple c has its IR input at input 2c, its own data input
// at 2c + 1 and its output at output c.
#pragma once
#include <cstdint>

#include "effect/kz_effect.h"
#include "support/relaxed_atomic.h"
#include "ui/prop_dialog.h"

class CConvolver;
struct CoupleRecord;

class PlugIn final : public KZEffect {
 public:
  // [main-thread] Sets the first pins, creates the hidden settings window and the first
  // couple. The host must answer requests before LoadEffect returns.
  PlugIn(HostCallback callback, int32_t hostArg1, int32_t hostArg2);

  KZEffect* KZ_THISCALL Destroy(uint32_t flags) override;
  void KZ_STDCALL GetName(char* name) override;
  void KZ_STDCALL Start() override;
  int32_t KZ_STDCALL Process(PinBuffer** inputs, PinBuffer** outputs, void* status) override;
  void KZ_STDCALL Stop() override;
  bool KZ_STDCALL GetPinName(int32_t pin, int32_t direction, char* name) override;
  int32_t KZ_STDCALL GetPinFormat(int32_t pin, int32_t direction, PinFormat* format) override;
  WindowHandle KZ_STDCALL GetWindowHandle() override;
  void KZ_STDCALL SaveState() override;
  void KZ_STDCALL LoadState() override;
  void KZ_STDCALL HostValueChanged(int32_t value, int32_t identifier) override;

  // Couple list. Positions count from 0 at the head; a position outside the list gives null.
  CConvolver* FindCouple(int32_t index);
  int32_t CountCouples();
  // Links a new couple behind the last one.
  void AppendCouple(CConvolver* couple);
  // Unlinks the last couple, unless it is the only one, and returns it (null otherwise).
  CConvolver* UnlinkLastCouple();

  // Frees the four scratch blocks; true.
  bool ReleaseScratch();
  void PrepareScratch();

  // Bytes per element of a pin kind and sample format (both already masked). True on
  // failure, *size untouched then.
  static bool GetElementSize(uint32_t kind, uint32_t format, int32_t* size) {
    if (kind == PinKindPlayBuffer) {
      *size = 8;
      return false;
    }
    if (kind != PinKindVector && kind != PinKindScalar && kind != PinKindUnnamed) return true;
    switch (format) {
      case SampleInteger32: *size = 4; return false;
      case SampleInteger16: *size = 2; return false;
      case SampleFloat32: *size = 4; return false;
      case SampleDouble64: *size = 8; return false;
      default: return true;
    }
  }

  // The host's block length (GetHostValue with BlockLength).
  int32_t HostBlockLength();

  PropDialog m_dialog;
  RelaxedAtomic<int32_t> m_muteState;  // 4: every output is zeros; 0: normal
  double* m_scratchDouble;
  float* m_scratchFloat;
  int32_t* m_scratchInt32;
  int16_t* m_scratchInt16;
  CConvolver* m_couples;
  uint8_t m_firstCouple;
  uint8_t m_destroying;
  RelaxedAtomic<int32_t> m_selectedCouple;  // 1-based couple shown in the window
  uint8_t m_loading;
  // Doubles in m_scratchDouble; Process never touches more than this.
  int32_t m_scratchDoubleCount;

 private:
  ~PlugIn();
  void DeleteAllCouples();
  bool ConvolveCouple(CConvolver* couple, PinBuffer** inputs, int32_t inputCount, int32_t c);
  int32_t ReadWord();
  CoupleRecord ReadRecord();
  void ApplyRecord(CConvolver* couple, const CoupleRecord& record, int32_t index,
                   int32_t inputCount);
};

constexpr int32_t kMuteStateMuted = 4;

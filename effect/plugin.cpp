#include "effect/plugin.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "effect/convolver.h"
#include "framework/module_state.h"
#include "support/allocation_faults.h"

namespace {
// No couple convolves blocks longer than the engine's largest transform allows, so a
// longer scratch block could only ever be written, never used: a host that announces such
// a length gets silent couples instead of gigabytes of scratch.
constexpr int32_t kLongestScratch = int32_t(1) << 26;

double* AllocateScratch(int32_t count) {
  if (count < 1 || count > kLongestScratch || AllocationShouldFail()) return nullptr;
  return static_cast<double*>(std::calloc(size_t(count), sizeof(double)));
}
}  // namespace

PlugIn::PlugIn(HostCallback callback, int32_t hostArg1, int32_t hostArg2)
    : KZEffect(callback, hostArg1, hostArg2),
      m_muteState(0),
      m_scratchDouble(nullptr),
      m_scratchFloat(nullptr),
      m_scratchInt32(nullptr),
      m_scratchInt16(nullptr),
      m_couples(nullptr),
      m_firstCouple(1),
      m_destroying(0),
      m_selectedCouple(1),
      m_loading(0),
      m_scratchDoubleCount(0) {
  CModuleStateGuard guard;
  SetInputCount(2, nullptr);
  SetOutputCount(1, nullptr);
  m_dialog.m_owner = this;
  m_dialog.CreateFromTemplate();
  // Without memory for its first couple there is no effect: this throws, and LoadEffect
  // refuses the effect as for any other failed construction.
  m_couples = new CConvolver(this, 0);
  m_firstCouple = 0;
  m_selectedCouple = 1;
  m_loading = 0;
}

PlugIn::~PlugIn() {
  ReleaseScratch();
  m_destroying = 1;
  DeleteAllCouples();
}

KZEffect* KZ_THISCALL PlugIn::Destroy(uint32_t flags) {
  this->PlugIn::~PlugIn();
  if (flags & 1) ::operator delete(static_cast<void*>(this));
  return this;
}

void PlugIn::DeleteAllCouples() {
  CConvolver* couple = m_couples;
  m_couples = nullptr;
  while (couple != nullptr) {
    CConvolver* next = couple->m_next;
    delete couple;
    couple = next;
  }
}

void KZ_STDCALL PlugIn::GetName(char* name) { std::strncpy(name, "Convolver", 12); }

bool KZ_STDCALL PlugIn::GetPinName(int32_t pin, int32_t direction, char* name) {
  // Doubling in unsigned arithmetic: a huge pin index wraps instead of overflowing.
  const int32_t first = int32_t(uint32_t(pin) * 2u);
  if (direction == 0)
    std::sprintf(name, (pin % 2 == 0) ? "IR In[%d]" : "Data In[%d]", pin);
  else if (direction == 1)
    std::sprintf(name, "Conv [%d-%d]", first, int32_t(uint32_t(first) + 1u));
  return true;
}

int32_t KZ_STDCALL PlugIn::GetPinFormat(int32_t, int32_t direction, PinFormat* format) {
  const int32_t n = HostBlockLength();
  if (direction != 0 && direction != 1) return -1;
  format->flags = PinKindPlayBuffer;
  format->reservedByte = 0;
  format->length = n;
  format->length2 = n;
  return direction;
}

WindowHandle KZ_STDCALL PlugIn::GetWindowHandle() {
  CModuleStateGuard guard;
  return m_dialog.WindowHandleOrNull();
}

int32_t PlugIn::HostBlockLength() {
  return HostRequestCall(GetHostValue, 0, reinterpret_cast<void*>(intptr_t(BlockLength)));
}

bool PlugIn::ReleaseScratch() {
  std::free(m_scratchDouble);
  std::free(m_scratchFloat);
  std::free(m_scratchInt32);
  std::free(m_scratchInt16);
  m_scratchDouble = nullptr;
  m_scratchFloat = nullptr;
  m_scratchInt32 = nullptr;
  m_scratchInt16 = nullptr;
  m_scratchDoubleCount = 0;
  return true;
}

void PlugIn::PrepareScratch() {
  PinFormat format = {};
  HostRequestCall(GetOutputFormat, 0, &format);
  const int32_t n = HostBlockLength();
  if ((format.flags & PinKindPlayBuffer) == 0) return;
  ReleaseScratch();
  m_scratchDouble = AllocateScratch(n);
  m_scratchDoubleCount = m_scratchDouble != nullptr ? n : 0;
}

void KZ_STDCALL PlugIn::Start() {
  // A couple that found no memory for its buffers earlier asks again: starting is when the
  // host expects allocations, and a couple without buffers has no state to lose.
  const int32_t count = CountCouples();
  for (int32_t i = 0; i < count; ++i) {
    CConvolver* couple = FindCouple(i);
    if (!couple->HasBuffers()) couple->SetBlockLength(couple->m_blockLength);
  }
  PrepareScratch();
  m_dialog.EnableControl(IDC_FREQUENCY, false);
  m_dialog.EnableControl(IDC_TIME, false);
  m_dialog.EnableControl(IDC_PIN_KIND, false);
}

void KZ_STDCALL PlugIn::Stop() { m_dialog.EnableControl(IDC_PIN_KIND, false); }

void KZ_STDCALL PlugIn::HostValueChanged(int32_t value, int32_t identifier) {
  if (identifier != BlockLength) return;
  const int32_t count = CountCouples();
  for (int32_t i = 0; i < count; ++i) FindCouple(i)->SetBlockLength(value);
  // The processing writes a whole block into the scratch block: it follows the new length
  // now, since the host runs no Process during this call.
  if (m_scratchDouble != nullptr) {
    std::free(m_scratchDouble);
    m_scratchDouble = AllocateScratch(value);
    m_scratchDoubleCount = m_scratchDouble != nullptr ? value : 0;
  }
}

CConvolver* PlugIn::FindCouple(int32_t index) {
  if (index < 0) return nullptr;
  CConvolver* couple = m_couples;
  while (couple != nullptr && index-- > 0) couple = couple->m_next;
  return couple;
}

int32_t PlugIn::CountCouples() {
  int32_t count = 0;
  for (CConvolver* couple = m_couples; couple != nullptr; couple = couple->m_next) ++count;
  return count;
}

void PlugIn::AppendCouple(CConvolver* couple) {
  if (couple == nullptr) return;
  couple->m_next = nullptr;
  if (m_couples == nullptr) {
    m_couples = couple;
    return;
  }
  CConvolver* last = m_couples;
  while (last->m_next != nullptr) last = last->m_next;
  last->m_next = couple;
}

CConvolver* PlugIn::UnlinkLastCouple() {
  if (m_couples == nullptr || m_couples->m_next == nullptr) return nullptr;
  CConvolver* beforeLast = m_couples;
  while (beforeLast->m_next->m_next != nullptr) beforeLast = beforeLast->m_next;
  CConvolver* last = beforeLast->m_next;
  beforeLast->m_next = nullptr;
  return last;
}

/*
 * Plays the host for one loaded effect: it answers the effect's requests, keeps its pins and saved
 * state, and runs its blocks on a thread of its own. Create registers the effect, so that the
 * static Callback can lead a request to the right session's Serve. Changes to pins or block length
 * mark the buffers stale, and they are rebuilt before the next use. Start, Stop, Save, Load,
 * ChangeBlockLength and the block calls go straight to the effect, so a successful Create must
 * come first.
 */
#include "host/host_session.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {
// Which session serves which effect. During LoadEffect the host has no effect pointer yet:
// requests from an unknown effect on the constructing thread go to the session that is
// creating one, which then learns the pointer.
std::mutex g_registryMutex;
// Guarded by g_registryMutex; Create adds an entry and Destroy removes it.
std::map<KZEffect*, HostSession*> g_registry;
thread_local HostSession* t_constructing = nullptr;
// The effect whose Process runs on this thread, and its session. The requests Process makes
// read pin counts, which change only while no Process runs (the host keeps pin changes out
// of blocks), so the thread that runs it serves them from its own record: a real host's
// audio thread takes no lock for them, and this one takes none either. The counts are
// taken when the call begins; a session that records or intercepts its requests answers
// them through Serve instead (countsFor null).
struct ProcessingCall {
  KZEffect* effect;
  HostSession* session;
  KZEffect* countsFor;
  int32_t inputs;
  int32_t outputs;
};
// The host is linked into programs only: initial-exec reaches the record with one load
// where the default model would make Callback prepare a call that never comes.
#if defined(__ELF__)
__attribute__((tls_model("initial-exec")))
#endif
thread_local ProcessingCall t_processing = {nullptr, nullptr, nullptr, 0, 0};

HostSession* SessionFor(KZEffect* effect) {
  {
    // A registered effect takes precedence, so one that calls in while another is being loaded on
    // this thread still reaches its own session.
    std::lock_guard<std::mutex> lock(g_registryMutex);
    auto found = g_registry.find(effect);
    if (found != g_registry.end()) return found->second;
  }
  return t_constructing;
}

// How many bytes behind ptr a recording copies. For some requests ptr is a plain number, so those
// not listed must give 0 and leave it unread.
size_t RecordedSize(int32_t request, int32_t arg, const void* ptr) {
  if (ptr == nullptr) return 0;
  switch (request) {
    case SetInputPins: case SetOutputPins: case SetInputFormat: case SetOutputFormat:
    case GetInputFormat: case GetOutputFormat:
      return sizeof(PinFormat);
    case WriteState: case ReadState:
      return arg > 0 ? size_t(arg) : 0;
    default:
      return 0;
  }
}
}  // namespace

ProcessingThread::ProcessingThread() {
  // The worker holds m_mutex except while it waits, so a job runs under the lock. It leaves only
  // when woken to quit with no job pending.
  m_thread = std::thread([this] {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_quit || m_job != nullptr; });
      if (m_job == nullptr) return;
      (*m_job)();
      m_job = nullptr;
      m_done = true;
      m_wake.notify_all();
    }
  });
}

ProcessingThread::~ProcessingThread() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_wake.notify_all();
  m_thread.join();
}

// Only the job's address is handed over, which is enough because Run does not return until the job
// is done. There is one slot, so calls must not overlap.
void ProcessingThread::Run(const std::function<void()>& job) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_job = &job;
  m_done = false;
  m_wake.notify_all();
  m_wake.wait(lock, [this] { return m_done; });
}

int32_t HostElementSize(uint32_t flags) {
  // The play-buffer flag decides before the sample format is looked at: such pins hold 8-byte
  // samples.
  if (flags & PinKindPlayBuffer) return 8;
  switch (flags & kSampleFormatMask) {
    case SampleInteger16: return 2;
    case SampleInteger32: case SampleFloat32: return 4;
    default: return 8;
  }
}

HostSession::HostSession(int32_t blockLength_) : blockLength(blockLength_) {}

HostSession::~HostSession() { Destroy(); }

bool HostSession::Create(LoadEffectFn loadEffect, int32_t hostArg1, int32_t hostArg2) {
  Destroy();
  // Restored after the load, so a session created from within another one's loadEffect does not
  // lose the outer one its requests.
  HostSession* outer = t_constructing;
  t_constructing = this;
  KZEffect* effect = loadEffect(&HostSession::Callback, hostArg1, hostArg2);
  t_constructing = outer;
  // The former effect is already gone by now, so a failed load leaves the session without one.
  if (effect == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(g_registryMutex);
    g_registry[effect] = this;
  }
  m_effect = effect;
  m_blocksStale = true;
  return true;
}

void HostSession::Destroy() {
  if (m_effect == nullptr) return;
  KZEffect* effect = m_effect;
  // Cleared first, so a second Destroy, even one made during the call below, returns at once.
  m_effect = nullptr;
  effect->Destroy(1);
  // The entry goes only after the effect's own Destroy, so requests it makes while shutting down
  // still find this session.
  std::lock_guard<std::mutex> lock(g_registryMutex);
  g_registry.erase(effect);
}

// The requests of a block on the thread that runs it take a few instructions, as a real
// host's do; everything else finds its session through the registry.
int32_t KZ_STDCALL HostSession::Callback(KZEffect* effect, int32_t request, int32_t arg,
                                         void* ptr) {
  const ProcessingCall& call = t_processing;
  // The null test matters: outside a block countsFor is null, and an effect still loading may pass
  // null too, which would otherwise match.
  if (effect == call.countsFor && effect != nullptr) {
    if (request == QueryInputPins) return call.inputs;
    if (request == QueryOutputPins) return call.outputs;
  }
  return ServeAny(effect, request, arg, ptr);
}

int32_t HostSession::ServeAny(KZEffect* effect, int32_t request, int32_t arg, void* ptr) {
  // On the thread running the effect's block the session comes from the thread's record, without
  // the registry lock.
  HostSession* session = effect != nullptr && effect == t_processing.effect
                             ? t_processing.session
                             : SessionFor(effect);
  return session != nullptr ? session->Serve(request, arg, ptr) : 0;
}

PinFormat HostSession::DefaultFormat() const {
  PinFormat format = {};
  format.flags = PinKindPlayBuffer;
  format.length = blockLength;
  format.length2 = blockLength;
  return format;
}

void HostSession::ResizePins(std::vector<PinFormat>* pins, int32_t count,
                             const PinFormat* format) {
  const PinFormat added = format != nullptr ? *format : DefaultFormat();
  // Pins that remain keep their formats, new ones copy added, and a smaller count drops pins from
  // the end.
  pins->resize(size_t(count), added);
  m_blocksStale = true;
}

void HostSession::Record(int32_t request, int32_t arg, void* ptr) {
  // The bytes are copied because the memory behind ptr belongs to the caller and may change after
  // the request; ptr itself is kept as a number only.
  RecordedRequest entry{request, arg, reinterpret_cast<intptr_t>(ptr), {}};
  const size_t size = RecordedSize(request, arg, ptr);
  const uint8_t* bytes = static_cast<const uint8_t*>(ptr);
  if (size > 0) entry.bytes.assign(bytes, bytes + size);
  requests.push_back(std::move(entry));
}

int32_t HostSession::Serve(int32_t request, int32_t arg, void* ptr) {
  int32_t answer = 0;
  // A true return means the interceptor has answered, and the session's own state is left alone.
  if (intercept && intercept(request, arg, ptr, &answer)) {
    if (recording) Record(request, arg, ptr);
    return answer;
  }
  auto* format = static_cast<PinFormat*>(ptr);
  switch (request) {
    case SetInputPins:
    case SetOutputPins:
      if (arg >= 0 && arg <= kMaxPins) {
        ResizePins(request == SetInputPins ? &inputPins : &outputPins, arg, format);
        answer = 1;
      }
      break;
    case SetInputFormat:
    case SetOutputFormat: {
      auto& pins = request == SetInputFormat ? inputPins : outputPins;
      if (format != nullptr && arg >= 0 && size_t(arg) < pins.size()) {
        pins[size_t(arg)] = *format;
        m_blocksStale = true;
        answer = 1;
      }
      break;
    }
    case GetInputFormat:
    case GetOutputFormat: {
      const auto& pins = request == GetInputFormat ? inputPins : outputPins;
      if (format != nullptr && arg >= 0 && size_t(arg) < pins.size()) {
        *format = pins[size_t(arg)];
        answer = 1;
      }
      break;
    }
    case GetHostValue:
      // Here ptr carries the number of the value asked for, not an address.
      answer = reinterpret_cast<intptr_t>(ptr) == BlockLength ? blockLength : 0;
      break;
    case WriteState:
      if (ptr != nullptr && arg > 0) {
        const uint8_t* bytes = static_cast<const uint8_t*>(ptr);
        // Appended, so an effect may write its state in several pieces; Save empties the document
        // first.
        document.insert(document.end(), bytes, bytes + arg);
        answer = arg;
      }
      break;
    case ReadState:
      if (ptr != nullptr && arg > 0) {
        // The min keeps the unsigned subtraction from wrapping when the position is past the end.
        // With 100 bytes stored and 90 read, a request for 16 copies and answers 10, and the next
        // one answers 0.
        const size_t available = document.size() - std::min(readPosition, document.size());
        const size_t count = std::min(available, size_t(arg));
        if (count > 0) std::memcpy(ptr, document.data() + readPosition, count);
        readPosition += count;
        answer = int32_t(count);
      }
      break;
    case QueryInputPins: answer = int32_t(inputPins.size()); break;
    case QueryOutputPins: answer = int32_t(outputPins.size()); break;
    case BeginPinChange: {
      std::unique_lock<std::mutex> lock(m_exclusion);
      // Only the outermost bracket waits for a running block. While it waits, m_bracketsWaiting
      // holds back new blocks in ProcessBlock, so a steady run of blocks cannot keep it out.
      // Without exclusivePinChanges only the depth is counted.
      if (exclusivePinChanges && pinChangeDepth == 0) {
        ++m_bracketsWaiting;
        m_exclusionChanged.wait(lock, [this] { return !m_blockRunning; });
        --m_bracketsWaiting;
        m_bracketOpen = true;
      }
      ++pinChangeDepth;
      answer = 1;
      break;
    }
    case EndPinChange: {
      std::lock_guard<std::mutex> lock(m_exclusion);
      --pinChangeDepth;
      // An inner end leaves the bracket open; the outermost one lets waiting blocks go on.
      if (m_bracketOpen && pinChangeDepth == 0) {
        m_bracketOpen = false;
        m_exclusionChanged.notify_all();
      }
      answer = 1;
      break;
    }
    default: break;
  }
  // Recorded after serving, so for ReadState and the format queries the copied bytes include what
  // the session filled in.
  if (recording) Record(request, arg, ptr);
  return answer;
}

std::vector<int32_t> HostSession::RecordedCodes() const {
  std::vector<int32_t> codes;
  for (const RecordedRequest& r : requests) codes.push_back(r.code);
  return codes;
}

void HostSession::Start() { m_effect->Start(); }
void HostSession::Stop() { m_effect->Stop(); }

void HostSession::ChangeBlockLength(int32_t length) {
  blockLength = length;
  // Only play-buffer pins follow the block length; others keep their own.
  for (auto* pins : {&inputPins, &outputPins})
    for (PinFormat& pin : *pins)
      if (pin.flags & PinKindPlayBuffer) pin.length = pin.length2 = length;
  m_blocksStale = true;
  // Told last, so requests the effect makes in response already see the new length and formats.
  m_effect->HostValueChanged(length, BlockLength);
}

std::vector<uint8_t> HostSession::Save() {
  document.clear();
  // The effect fills document through WriteState requests during this call.
  m_effect->SaveState();
  return document;
}

void HostSession::Load(const std::vector<uint8_t>& stored) {
  document = stored;
  // Reading starts over; ReadState requests then move the position on.
  readPosition = 0;
  m_effect->LoadState();
}

void HostSession::PrepareBlocks() {
  auto build = [](const std::vector<PinFormat>& pins, std::vector<std::vector<uint64_t>>* data,
                  std::vector<PinBuffer>* buffers, std::vector<PinBuffer*>* pointers) {
    // All three vectors get their full size before the loop, because the pointers stored in it
    // lead into them and a later resize could move the elements.
    data->assign(pins.size(), {});
    buffers->assign(pins.size(), PinBuffer{});
    pointers->assign(pins.size(), nullptr);
    for (size_t i = 0; i < pins.size(); ++i) {
      const int32_t length = std::max(pins[i].length, 0);
      // Storage is in 8-byte words, which suits doubles as well as smaller samples, and is rounded
      // up: three 4-byte samples are 12 bytes and take two words. A negative length counts as 0
      // and gives a null data pointer.
      const size_t bytes = size_t(length) * size_t(HostElementSize(pins[i].flags));
      (*data)[i].assign((bytes + 7) / 8, 0);
      (*buffers)[i].data = (*data)[i].empty() ? nullptr : (*data)[i].data();
      (*buffers)[i].flags = pins[i].flags;
      (*buffers)[i].length = length;
      (*pointers)[i] = &(*buffers)[i];
    }
  };
  build(inputPins, &m_inputData, &m_inputBuffers, &m_inputPointers);
  build(outputPins, &m_outputData, &m_outputBuffers, &m_outputPointers);
  m_blocksStale = false;
}

double* HostSession::InputSamples(int32_t pin) {
  // A rebuild replaces the storage with zeros, so a pointer got earlier, and samples written
  // through it, do not outlast a pin or block length change.
  if (m_blocksStale) PrepareBlocks();
  return reinterpret_cast<double*>(m_inputData[size_t(pin)].data());
}

double* HostSession::OutputSamples(int32_t pin) {
  if (m_blocksStale) PrepareBlocks();
  return reinterpret_cast<double*>(m_outputData[size_t(pin)].data());
}

int32_t HostSession::ProcessBlock(void* status) { return ProcessBlock(status, {}, {}); }

int32_t HostSession::ProcessBlock(void* status, const std::function<void(HostSession&)>& fill,
                                  const std::function<void(HostSession&)>& check) {
  {
    std::unique_lock<std::mutex> lock(m_exclusion);
    // Waits for brackets that are open and for those still waiting, the counterpart of
    // BeginPinChange.
    if (exclusivePinChanges)
      m_exclusionChanged.wait(lock, [this] { return !m_bracketOpen && m_bracketsWaiting == 0; });
    m_blockRunning = true;
    if (pinChangeDepth != 0) ++processCallsInPinChange;
  }
  // Done after the block is marked as running, so with exclusivePinChanges no new bracket can open
  // between building the buffers and using them.
  if (m_blocksStale) PrepareBlocks();
  if (fill) fill(*this);
  int32_t result = 0;
  std::function<void()> job = [&] { result = CallProcess(status); };
  // Only Process itself runs on the processing thread. fill and check run on the caller's, before
  // and after it, while the block still counts as running.
  m_processing.Run(job);
  if (check) check(*this);
  {
    std::lock_guard<std::mutex> lock(m_exclusion);
    m_blockRunning = false;
    m_exclusionChanged.notify_all();
  }
  return result;
}

int32_t HostSession::ProcessOnCallingThread(void* status) {
  // This path skips the exclusion with pin changes, so the caller must keep them out until it
  // returns.
  if (m_blocksStale) PrepareBlocks();
  return CallProcess(status);
}

int32_t HostSession::CallProcess(void* status) {
  // Saved and put back, so a block run from within another on the same thread leaves the outer
  // record intact.
  const ProcessingCall outer = t_processing;
  const bool plain = !intercept && !recording;
  // The counts are taken once per call; countsFor is null when requests are intercepted or
  // recorded, which sends the count queries through Serve as well.
  t_processing = {m_effect, this, plain ? m_effect : nullptr, int32_t(inputPins.size()),
                  int32_t(outputPins.size())};
  const int32_t result =
      m_effect->Process(m_inputPointers.data(), m_outputPointers.data(), status);
  t_processing = outer;
  return result;
}

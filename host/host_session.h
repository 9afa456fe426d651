// HostSession: the reference host's side of one effect. It serves every request of the
// effect's callback (pins with their formats, the block length, the settings document, the
// pin-change bracket), keeps a record of the requests for tests, owns the blocks that each
// Process call gets, and runs Process on a processing thread of its own.
//
// The window side of the effect runs on the thread that called Create; Process runs on the
// processing thread, never during construction, Start, Stop, HostValueChanged, SaveState,
// LoadState, deletion or a pin-change bracket (every entry below waits for the one before).
#pragma once
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "effect/module_entry.h"

struct RecordedRequest {
  int32_t code;
  int32_t arg;
  intptr_t ptrValue;           // the pointer as a number (GetHostValue passes a value)
  std::vector<uint8_t> bytes;  // what ptr pointed to (after the host filled it)
};

// Runs jobs one at a time on one thread of its own; Run waits for the job to finish.
class ProcessingThread {
 public:
  ProcessingThread();
  ~ProcessingThread();
  void Run(const std::function<void()>& job);

 private:
  std::mutex m_mutex;
  std::condition_variable m_wake;
  const std::function<void()>* m_job = nullptr;
  bool m_done = false;
  bool m_quit = false;
  std::thread m_thread;
};

class HostSession {
 public:
  explicit HostSession(int32_t blockLength = 16);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // Creates the effect through a module's (or the linked) LoadEffect. False when it
  // returned null.
  bool Create(LoadEffectFn loadEffect, int32_t hostArg1 = 0, int32_t hostArg2 = 0);
  // Deletes the effect through slot 0.
  void Destroy();
  KZEffect* effect() const { return m_effect; }

  void Start();
  void Stop();
  // Announces a new block length: PlayBuffer pins take it, then HostValueChanged.
  void ChangeBlockLength(int32_t blockLength);
  // SaveState into a fresh document; returns it.
  std::vector<uint8_t> Save();
  // LoadState from the given document, read from its start.
  void Load(const std::vector<uint8_t>& document);

  // Blocks for the next Process call, sized from the pins' current formats (PlayBuffer
  // elements are doubles). Valid until the pins change.
  void PrepareBlocks();
  double* InputSamples(int32_t pin);
  double* OutputSamples(int32_t pin);
  PinBuffer& InputBuffer(int32_t pin) { return m_inputBuffers[size_t(pin)]; }
  PinBuffer& OutputBuffer(int32_t pin) { return m_outputBuffers[size_t(pin)]; }
  // One Process call on the processing thread; status as the host's status data (null:
  // none). Blocks are prepared first when the pins changed.
  int32_t ProcessBlock(void* status = nullptr);
  // The same, for a processing loop that runs on a thread other than the window's: `fill`
  // writes the inputs and `check` reads the outputs, both with the blocks of this call
  // and under the same exclusion as the Process call itself (see exclusivePinChanges).
  int32_t ProcessBlock(void* status, const std::function<void(HostSession&)>& fill,
                       const std::function<void(HostSession&)>& check);
  // One Process call on the calling thread, for a caller that is itself the processing loop
  // (a benchmark, a renderer's worker): the blocks as prepared, no exclusion and no hop to
  // the processing thread. The caller keeps it apart from pin changes, as the host must.
  int32_t ProcessOnCallingThread(void* status = nullptr);
  // Pins of the blocks prepared for the current call.
  int32_t BlockInputCount() const { return int32_t(m_inputBuffers.size()); }
  int32_t BlockOutputCount() const { return int32_t(m_outputBuffers.size()); }

  // Host state, open to tests.
  int32_t blockLength;
  std::vector<PinFormat> inputPins;
  std::vector<PinFormat> outputPins;
  std::vector<uint8_t> document;
  size_t readPosition = 0;
  int32_t pinChangeDepth = 0;
  int32_t processCallsInPinChange = 0;
  // A host whose blocks come from a thread other than the window's keeps them out of the
  // pin-change bracket: BeginPinChange waits for the block in progress, and the next block
  // waits for EndPinChange. Set before the window and the blocks run on two threads; a
  // block asked for inside the bracket on the bracket's own thread then never returns.
  bool exclusivePinChanges = false;
  bool recording = false;
  std::vector<RecordedRequest> requests;
  // A test may answer a request itself: return true with *answer set to skip the host's
  // own handling.
  std::function<bool(int32_t code, int32_t arg, void* ptr, int32_t* answer)> intercept;

  // Request codes recorded so far, in order.
  std::vector<int32_t> RecordedCodes() const;
  void ClearRecording() { requests.clear(); }

  // The body of the callback for this session's effect.
  int32_t Serve(int32_t request, int32_t arg, void* ptr);

  // Pin counts above this are refused: the host has to hold a block for each.
  static constexpr int32_t kMaxPins = 4096;

 private:
  static int32_t KZ_STDCALL Callback(KZEffect* effect, int32_t request, int32_t arg,
                                     void* ptr);
  __attribute__((noinline)) static int32_t ServeAny(KZEffect* effect, int32_t request,
                                                    int32_t arg, void* ptr);
  // Process with this session's blocks, on the thread that calls it; while it runs, that
  // thread serves its requests without the registry.
  int32_t CallProcess(void* status);
  PinFormat DefaultFormat() const;
  void Record(int32_t request, int32_t arg, void* ptr);
  void ResizePins(std::vector<PinFormat>* pins, int32_t count, const PinFormat* format);

  KZEffect* m_effect = nullptr;
  bool m_blocksStale = true;
  std::vector<std::vector<uint64_t>> m_inputData;
  std::vector<std::vector<uint64_t>> m_outputData;
  std::vector<PinBuffer> m_inputBuffers;
  std::vector<PinBuffer> m_outputBuffers;
  std::vector<PinBuffer*> m_inputPointers;
  std::vector<PinBuffer*> m_outputPointers;
  ProcessingThread m_processing;
  // Keeps blocks and pin-change brackets apart; a bracket that waits goes before the next
  // block, so a busy processing loop cannot hold the window off.
  std::mutex m_exclusion;
  std::condition_variable m_exclusionChanged;
  bool m_blockRunning = false;
  bool m_bracketOpen = false;
  int32_t m_bracketsWaiting = 0;
};

// Bytes per element of a pin as the host lays out its blocks.
int32_t HostElementSize(uint32_t flags);

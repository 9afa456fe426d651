// The LV2 plug-ins: mono, stereo and true stereo convolution with an impulse response from
// a file, on the engine's partitioned core. The file is read, resampled and turned into
// spectra on the host's worker thread; the audio thread only swaps what the worker hands
// back and hands the old pieces to the worker to free.
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/log/logger.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/partitioned_convolver.h"
#include "lv2/impulse_file.h"

namespace {

// Names the response both as the patch property a host sets and as the key of the saved state, so
// states saved under another URI would no longer be found.
constexpr char kIrUri[] = "urn:convolver:lv2#ir";
constexpr int32_t kDefaultLatency = 128;
// Doubling from here must land exactly on kMostLatency (32 times 128 is 4096), or the search in
// Instantiate could overshoot it.
constexpr int32_t kLeastLatency = 32;
constexpr int32_t kMostLatency = 4096;
constexpr int32_t kChunk = 256;  // frames converted to double at a time

struct Layout {
  const char* uri;
  int32_t inputs, outputs;
  // Paths for files of 1, 2 and 4 channels: for each path the file channel it takes, or -1
  // where the file has no such channel count (or the path stays silent: -2).
  int32_t pathCount;
  PartitionedPath paths[4];
  // The row is the file's channel count and the column the path. Load tests only the first entry
  // of a row for -1, so a refused count needs its -1 there.
  int32_t channelOf[5][4];
  const char* channelHint;
};

// In the true stereo layout a one-channel file feeds channel 0 to paths 0 and 3 and leaves paths 1
// and 2 silent; a two-channel file gives path 3 channel 1 instead.
const Layout kLayouts[] = {
    {"urn:convolver:lv2:mono", 1, 1, 1, {{0, 0}}, {{-1}, {0}, {-1}, {-1}, {-1}}, "1 channel"},
    {"urn:convolver:lv2:stereo", 2, 2, 2, {{0, 0}, {1, 1}}, {{-1}, {0, 0}, {0, 1}, {-1}, {-1}}, "1 or 2 channels"},
    {"urn:convolver:lv2:true-stereo",
     2,
     2,
     4,
     {{0, 0}, {0, 1}, {1, 0}, {1, 1}},
     {{-1}, {0, -2, -2, 0}, {0, -2, -2, 1}, {-1}, {0, 1, 2, 3}},
     "1, 2 or 4 channels (LL, LR, RL, RR)"},
};

// Numbers the host assigned to the URIs, filled once in Instantiate. They stay zero when the host
// offers no map, so code that reads or writes atoms checks m_map first.
struct Uris {
  LV2_URID atomPath, atomObject, atomInt, atomUrid;
  LV2_URID patchSet, patchGet, patchProperty, patchValue, ir;
  LV2_URID nominalBlockLength, maxBlockLength;
};

// What the worker hands the audio thread: a response and a convolver made for it. When the
// convolver in use has the same partition plan, it crossfades to the response and keeps its
// history; otherwise the new convolver takes over.
struct Loaded {
  // Empty once Install has moved the convolver into use or retired it. The response stays behind
  // in this object, which therefore has to outlive its use by a convolver.
  std::unique_ptr<PartitionedConvolver> engine;
  std::unique_ptr<PartitionedResponse> response;
  std::string path;
};

// The first bytes of every message to the worker. Load is followed by the characters of the path,
// the two others by a pointer, as laid out in FreeMessage.
enum class Work : uint32_t { Load, FreeLoaded, FreeEngine };

// Copied as plain bytes through the host's queue. The kind must stay the first member, because
// DoWork reads it before it knows which message it has.
struct FreeMessage {
  Work kind;
  void* pointer;
};

// Room for frees the worker could not take yet (its queue full); a run can retire at most
// a few pieces, so this never fills.
constexpr int kPendingFrees = 16;

// Loaded objects travel between the threads as raw pointers, and whoever holds the pointer owns
// the object. DoWork reads only members that Instantiate has fixed, so it needs no lock against
// Run.
class Plugin {
 public:
  Plugin(const Layout& layout, double rate) : m_layout(layout), m_rate(rate) {}

  bool Instantiate(const LV2_Feature* const* features);
  void Connect(uint32_t port, void* data);
  void Activate();
  void Run(uint32_t frames);

  LV2_Worker_Status DoWork(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle, uint32_t size,
                           const void* data);
  LV2_Worker_Status TakeWork(uint32_t size, const void* data);
  LV2_State_Status Save(LV2_State_Store_Function store, LV2_State_Handle handle, const LV2_Feature* const* features);
  LV2_State_Status Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                           const LV2_Feature* const* features);
  ~Plugin();

 private:
  struct PathFeatures {
    LV2_State_Map_Path* map;
    LV2_State_Free_Path* free;
    void Free(char* path) const;
  };
  PathFeatures PathsFor(const LV2_Feature* const* features) const;
  std::unique_ptr<Loaded> Load(const std::string& path, std::string* error);
  void Install();
  void Retire(Work kind, void* pointer);
  void ReadControl();
  void NotifyPath();
  void Mix(uint32_t offset, uint32_t frames);

  const Layout& m_layout;
  const double m_rate;
  // Set once in Instantiate. It is at the same time the first partition, the length of the dry
  // delay line and the length of the crossfade between two convolvers, so it must not change
  // later.
  int32_t m_latency = kDefaultLatency;
  LV2_URID_Map* m_map = nullptr;
  LV2_Worker_Schedule* m_schedule = nullptr;
  LV2_State_Map_Path* m_mapPath = nullptr;
  LV2_State_Free_Path* m_freePath = nullptr;
  LV2_Log_Logger m_logger = {};
  Uris m_uris = {};
  LV2_Atom_Forge m_forge = {};

  const float* m_in[2] = {nullptr, nullptr};
  float* m_out[2] = {nullptr, nullptr};
  const LV2_Atom_Sequence* m_control = nullptr;
  LV2_Atom_Sequence* m_notify = nullptr;
  const float* m_gainPort = nullptr;
  const float* m_mixPort = nullptr;
  float* m_latencyPort = nullptr;

  // Audio thread: the convolver and what it plays, a response waiting to be installed, the
  // previous response while the convolver crossfades to the new one, and the previous
  // convolver while the output crossfades from it to a new one.
  std::unique_ptr<PartitionedConvolver> m_engine;
  // Owns the response being played. After a replacement within the same plan, m_engine is older
  // than this object and came with an earlier one.
  Loaded* m_current = nullptr;
  Loaded* m_pending = nullptr;
  Loaded* m_replaced = nullptr;
  std::unique_ptr<PartitionedConvolver> m_fading;
  // Owns the response that m_fading still plays, so the two are retired together.
  Loaded* m_fadingLoaded = nullptr;
  int32_t m_fadePosition = 0;
  bool m_notifyPath = false;
  FreeMessage m_frees[kPendingFrees] = {};
  int m_freeCount = 0;

  // One stretch of m_latency samples per input, one channel after the other, all sharing
  // m_dryPosition.
  std::vector<double> m_dry;  // input, delay line of the latency
  int32_t m_dryPosition = 0;
  std::vector<double> m_input, m_wet, m_old;  // channel, kChunk frames
  double m_gain = 1.0, m_mix = 1.0;           // as last applied
  bool m_controlsApplied = false;             // since activation
};

// Features may come in any order, so the loop only collects them; the options are read afterwards,
// when the URIDs needed to recognise them exist.
bool Plugin::Instantiate(const LV2_Feature* const* features) {
  const LV2_Options_Option* options = nullptr;
  LV2_Log_Log* log = nullptr;
  for (int i = 0; features && features[i]; ++i) {
    const char* uri = features[i]->URI;
    if (!std::strcmp(uri, LV2_URID__map)) m_map = static_cast<LV2_URID_Map*>(features[i]->data);
    if (!std::strcmp(uri, LV2_WORKER__schedule)) m_schedule = static_cast<LV2_Worker_Schedule*>(features[i]->data);
    if (!std::strcmp(uri, LV2_LOG__log)) log = static_cast<LV2_Log_Log*>(features[i]->data);
    if (!std::strcmp(uri, LV2_OPTIONS__options)) options = static_cast<const LV2_Options_Option*>(features[i]->data);
    if (!std::strcmp(uri, LV2_STATE__mapPath)) m_mapPath = static_cast<LV2_State_Map_Path*>(features[i]->data);
    if (!std::strcmp(uri, LV2_STATE__freePath)) m_freePath = static_cast<LV2_State_Free_Path*>(features[i]->data);
  }
  // The logger accepts a null map and a null log and then prints to stderr, so errors can be
  // reported on every host.
  lv2_log_logger_init(&m_logger, m_map, log);
  // A host without URIDs (lv2apply) gets the plain effect: no file, no options, no state.
  if (m_map) {
    LV2_URID_Map* map = m_map;
    m_uris = {map->map(map->handle, LV2_ATOM__Path),          map->map(map->handle, LV2_ATOM__Object),
              map->map(map->handle, LV2_ATOM__Int),           map->map(map->handle, LV2_ATOM__URID),
              map->map(map->handle, LV2_PATCH__Set),          map->map(map->handle, LV2_PATCH__Get),
              map->map(map->handle, LV2_PATCH__property),     map->map(map->handle, LV2_PATCH__value),
              map->map(map->handle, kIrUri),                  map->map(map->handle, LV2_BUF_SIZE__nominalBlockLength),
              map->map(map->handle, LV2_BUF_SIZE__maxBlockLength)};
    lv2_atom_forge_init(&m_forge, map);
  }

  // The latency is the first partition: the host's usual block, as a power of two.
  int32_t block = 0;
  // The option list ends at a zero key. The nominal length wins in either order: it overwrites a
  // maximum seen before it, and a maximum seen after it finds block already set.
  for (const LV2_Options_Option* o = options; o && o->key; ++o) {
    if (o->type != m_uris.atomInt || o->size != sizeof(int32_t)) continue;
    const int32_t value = *static_cast<const int32_t*>(o->value);
    if (o->key == m_uris.nominalBlockLength) block = value;
    if (o->key == m_uris.maxBlockLength && block == 0) block = value;
  }
  if (block > 0) {
    // A block of 480 gives 512, one of 64 stays 64, and one of 8192 stops at 4096. Without a
    // positive block length the default stays.
    m_latency = kLeastLatency;
    while (m_latency < block && m_latency < kMostLatency) m_latency *= 2;
  }
  // All buffers of Mix get their full size here, so that the audio thread never allocates them.
  m_dry.assign(size_t(m_layout.inputs) * size_t(m_latency), 0.0);
  m_input.assign(size_t(m_layout.inputs) * kChunk, 0.0);
  m_wet.assign(size_t(m_layout.outputs) * kChunk, 0.0);
  m_old.assign(size_t(m_layout.outputs) * kChunk, 0.0);
  return true;
}

// Frees that the worker accepted are no longer listed and belong to it; only those still waiting
// in m_frees are deleted here.
Plugin::~Plugin() {
  delete m_current;
  delete m_pending;
  delete m_replaced;
  delete m_fadingLoaded;
  for (int i = 0; i < m_freeCount; ++i) {
    if (m_frees[i].kind == Work::FreeLoaded) delete static_cast<Loaded*>(m_frees[i].pointer);
    if (m_frees[i].kind == Work::FreeEngine) delete static_cast<PartitionedConvolver*>(m_frees[i].pointer);
  }
}

// Ports are numbered audio inputs, audio outputs, control, notify, gain, mix, latency. With two
// inputs and two outputs, control is port 4 and latency port 8; with one of each they are 2 and 6.
// Higher numbers are ignored.
void Plugin::Connect(uint32_t port, void* data) {
  const uint32_t ins = uint32_t(m_layout.inputs), outs = uint32_t(m_layout.outputs);
  if (port < ins) m_in[port] = static_cast<const float*>(data);
  else if (port < ins + outs) m_out[port - ins] = static_cast<float*>(data);
  else if (port == ins + outs) m_control = static_cast<const LV2_Atom_Sequence*>(data);
  else if (port == ins + outs + 1) m_notify = static_cast<LV2_Atom_Sequence*>(data);
  else if (port == ins + outs + 2) m_gainPort = static_cast<const float*>(data);
  else if (port == ins + outs + 3) m_mixPort = static_cast<const float*>(data);
  else if (port == ins + outs + 4) m_latencyPort = static_cast<float*>(data);
}

// Clears what was heard but keeps the loaded response. The first Mix afterwards takes gain and mix
// directly, without a ramp from their values before the pause.
void Plugin::Activate() {
  if (m_engine) m_engine->Reset();
  std::fill(m_dry.begin(), m_dry.end(), 0.0);
  m_dryPosition = 0;
  m_controlsApplied = false;
}

// Allocates and reads a file, so it runs only from DoWork and Restore, never from Run. It returns
// null with the reason in *error and leaves the plug-in's own state untouched.
std::unique_ptr<Loaded> Plugin::Load(const std::string& path, std::string* error) {
  ImpulseResponseFile file;
  *error = ReadImpulseResponse(path, m_rate, &file);
  if (!error->empty()) return nullptr;
  // The table has rows for up to four channels; a larger count must not index it and is refused
  // like a row that starts with -1.
  const int32_t* channelOf = file.channels <= 4 ? m_layout.channelOf[file.channels] : nullptr;
  if (!channelOf || channelOf[0] == -1) {
    *error = "\"" + path + "\" has " + std::to_string(file.channels) + " channels; this plug-in takes " +
             m_layout.channelHint;
    return nullptr;
  }
  // A silent path keeps its empty vector and so passes length 0; it still needs an entry, because
  // the arrays are indexed by path.
  std::vector<std::vector<double>> responses(size_t(m_layout.pathCount));
  std::vector<const double*> data;
  std::vector<int64_t> lengths;
  for (int32_t p = 0; p < m_layout.pathCount; ++p) {
    if (channelOf[p] >= 0) {
      responses[size_t(p)].resize(size_t(file.frames));
      // Samples are interleaved: channel 1 of frame 3 in a two-channel file is sample 3 * 2 + 1 =
      // 7.
      for (int64_t i = 0; i < file.frames; ++i)
        responses[size_t(p)][size_t(i)] = file.samples[size_t(i) * size_t(file.channels) + size_t(channelOf[p])];
    }
    data.push_back(responses[size_t(p)].data());
    lengths.push_back(int64_t(responses[size_t(p)].size()));
  }
  // Plans come in powers of two of length, so that responses of similar length share the
  // convolver and its history and are swapped without a break.
  int64_t capacity = m_latency;
  while (capacity < file.frames) capacity *= 2;
  // With a latency of 128, files of 40000 and 48000 frames both round up to a capacity of 65536
  // and so ask for the same plan, which Install needs to keep the running convolver.
  const PartitionPlan plan = PlanPartitions(m_latency, capacity, PartitionLimits(), m_layout.pathCount,
                                            m_layout.inputs + m_layout.outputs);
  auto loaded = std::make_unique<Loaded>();
  loaded->path = path;
  loaded->response = std::make_unique<PartitionedResponse>();
  bool ok = loaded->response->Prepare(plan, m_layout.pathCount, data.data(), lengths.data());
  loaded->engine = std::make_unique<PartitionedConvolver>();
  // The chain stops at the first failure, so the convolver is never given a response that was not
  // prepared.
  ok = ok &&
       loaded->engine->Configure(plan, m_layout.inputs, m_layout.outputs, m_layout.paths, m_layout.pathCount) &&
       loaded->engine->SetResponse(loaded->response.get());
  if (!ok) {
    *error = "not enough memory for \"" + path + "\" (" + std::to_string(file.frames) + " frames)";
    return nullptr;
  }
  return loaded;
}

// Runs on the worker thread. A free message ends here; a load answers with the pointer to a
// finished Loaded, or logs why not and leaves the present response playing.
LV2_Worker_Status Plugin::DoWork(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                 uint32_t size, const void* data) {
  if (size < sizeof(Work)) return LV2_WORKER_ERR_UNKNOWN;
  Work kind;
  // Copied out rather than cast, since the host's buffer need not be aligned for the type.
  std::memcpy(&kind, data, sizeof kind);
  if (kind == Work::FreeLoaded || kind == Work::FreeEngine) {
    FreeMessage message;
    if (size != sizeof message) return LV2_WORKER_ERR_UNKNOWN;
    std::memcpy(&message, data, sizeof message);
    if (kind == Work::FreeLoaded) delete static_cast<Loaded*>(message.pointer);
    else delete static_cast<PartitionedConvolver*>(message.pointer);
    return LV2_WORKER_SUCCESS;
  }
  // The message carries no terminating zero, so the length of the path comes from the message
  // size.
  const std::string path(static_cast<const char*>(data) + sizeof(Work), size - sizeof(Work));
  std::string error;
  std::unique_ptr<Loaded> loaded = Load(path, &error);
  if (!loaded) {
    lv2_log_error(&m_logger, "Convolver keeps its impulse response: %s\n", error.c_str());
    return LV2_WORKER_ERR_UNKNOWN;
  }
  Loaded* pointer = loaded.get();
  // Ownership passes only when the host accepts the answer; on refusal the unique_ptr still frees
  // the object.
  if (respond(handle, sizeof pointer, &pointer) != LV2_WORKER_SUCCESS) {
    lv2_log_error(&m_logger, "Convolver: the host's worker could not hand back \"%s\"\n", path.c_str());
    return LV2_WORKER_ERR_NO_SPACE;
  }
  // This only forgets the pointer. The audio thread may already be using the object, so nothing
  // may be read through it from here on.
  loaded.release();
  return LV2_WORKER_SUCCESS;
}

// Takes ownership of the object whose pointer DoWork sent. If a crossfade is still under way it
// stays in m_pending, and a later Install from Run picks it up.
LV2_Worker_Status Plugin::TakeWork(uint32_t size, const void* data) {
  Loaded* loaded = nullptr;
  if (size != sizeof loaded) return LV2_WORKER_ERR_UNKNOWN;
  std::memcpy(&loaded, data, sizeof loaded);
  // A newer file supersedes one not yet installed.
  Retire(Work::FreeLoaded, m_pending);
  m_pending = loaded;
  Install();
  return LV2_WORKER_SUCCESS;
}

// Hands a piece to the worker, because freeing memory could hold up the audio thread. Each call
// also offers the earlier refused ones again. A null pointer returns at once, so callers need not
// test for it.
void Plugin::Retire(Work kind, void* pointer) {
  if (!pointer) return;
  if (m_freeCount < kPendingFrees) m_frees[m_freeCount++] = {kind, pointer};
  // Refused entries move to the front in their old order: if only the second of three is refused,
  // it goes to slot 0 and the count becomes 1.
  int kept = 0;
  for (int i = 0; i < m_freeCount; ++i)
    if (!m_schedule || m_schedule->schedule_work(m_schedule->handle, sizeof(FreeMessage), &m_frees[i]) != LV2_WORKER_SUCCESS)
      m_frees[kept++] = m_frees[i];
  m_freeCount = kept;
}

// Moves the exchange of responses on by one step and is cheap when nothing waits, so it can be
// called at any point between two Mix calls.
void Plugin::Install() {
  // The old response may be freed only when the engine has finished its own crossfade; until then
  // it still plays it.
  if (m_replaced && !m_engine->Replacing()) {
    m_engine->TakeRetired();
    Retire(Work::FreeLoaded, m_replaced);
    m_replaced = nullptr;
  }
  // One exchange at a time: there is room for a single old response and a single old convolver, so
  // a newer file waits until both are gone.
  if (!m_pending || m_replaced || m_fading) return;
  if (m_engine && m_engine->Plan() == m_pending->response->Plan()) {
    // On refusal nothing has been moved yet, so the file stays pending and the next Install tries
    // again.
    if (!m_engine->Replace(m_pending->response.get())) return;
    m_replaced = m_current;
    Retire(Work::FreeEngine, m_pending->engine.release());
  } else {
    // For the first file m_engine is null, so m_fading stays null too and Mix does no crossfade.
    m_fading = std::move(m_engine);
    m_fadingLoaded = m_current;
    m_engine = std::move(m_pending->engine);
    m_fadePosition = 0;
  }
  m_current = m_pending;
  m_pending = nullptr;
  m_notifyPath = true;
}

// The time stamps of events are not used: a set or get counts for the whole call, wherever in the
// block it lies. A bad message is logged and skipped, and the rest are still read.
void Plugin::ReadControl() {
  if (!m_control || !m_map) return;
  LV2_ATOM_SEQUENCE_FOREACH(m_control, event) {
    if (event->body.type != m_uris.atomObject) continue;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (object->body.otype == m_uris.patchGet) {
      // Only noted here; NotifyPath answers at the end of Run, once for any number of requests.
      m_notifyPath = true;
      continue;
    }
    if (object->body.otype != m_uris.patchSet) continue;
    // The lookup writes only the properties it finds, so both must start as null for the checks
    // below to work.
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, m_uris.patchProperty, &property, m_uris.patchValue, &value, 0);
    if (!property || property->type != m_uris.atomUrid ||
        reinterpret_cast<const LV2_Atom_URID*>(property)->body != m_uris.ir)
      continue;
    if (!value || value->type != m_uris.atomPath || value->size == 0) {
      lv2_log_error(&m_logger, "Convolver: the impulse response must be set to a path\n");
      continue;
    }
    // The path's atom carries its terminating zero; the worker gets the characters alone.
    const char* path = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
    // Bounded by the atom's size, so a path without its terminating zero is not read past its end.
    const uint32_t length = uint32_t(strnlen(path, value->size));
    // On the stack, so that building the message does not allocate on the audio thread. A path of
    // 4096 bytes still fits; one of 4097 is refused.
    char message[sizeof(Work) + 4096];
    if (length == 0 || length > sizeof message - sizeof(Work)) {
      lv2_log_error(&m_logger, "Convolver: an impulse response path of %u bytes is refused\n", unsigned(length));
      continue;
    }
    if (!m_schedule) {
      lv2_log_error(&m_logger, "Convolver: this host offers no worker thread to load an impulse response\n");
      continue;
    }
    const Work kind = Work::Load;
    std::memcpy(message, &kind, sizeof kind);
    std::memcpy(message + sizeof kind, path, length);
    if (m_schedule->schedule_work(m_schedule->handle, uint32_t(sizeof kind + length), message) != LV2_WORKER_SUCCESS)
      lv2_log_error(&m_logger, "Convolver: the host's worker refused to load the impulse response\n");
  }
}

void Plugin::NotifyPath() {
  if (!m_notify || !m_map) return;
  // Before each run the host leaves the capacity of the buffer in this field. It has to be read
  // first, because the sequence head written below replaces it.
  const uint32_t capacity = m_notify->atom.size;
  lv2_atom_forge_set_buffer(&m_forge, reinterpret_cast<uint8_t*>(m_notify), capacity);
  LV2_Atom_Forge_Frame sequence;
  // Written even when there is nothing to report, so the host finds an empty sequence and not the
  // bare capacity.
  lv2_atom_forge_sequence_head(&m_forge, &sequence, 0);
  // Without a response the flag stays set, and the request is answered once one is installed.
  if (m_notifyPath && m_current) {
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_frame_time(&m_forge, 0);
    lv2_atom_forge_object(&m_forge, &frame, 0, m_uris.patchSet);
    lv2_atom_forge_key(&m_forge, m_uris.patchProperty);
    lv2_atom_forge_urid(&m_forge, m_uris.ir);
    lv2_atom_forge_key(&m_forge, m_uris.patchValue);
    lv2_atom_forge_path(&m_forge, m_current->path.c_str(), uint32_t(m_current->path.size()));
    lv2_atom_forge_pop(&m_forge, &frame);
    m_notifyPath = false;
  }
  lv2_atom_forge_pop(&m_forge, &sequence);
}

// A call of zero frames still reports the latency and handles messages, but never reaches Mix,
// which divides by the frame count.
void Plugin::Run(uint32_t frames) {
  if (m_latencyPort) *m_latencyPort = float(m_latency);
  ReadControl();
  Install();
  for (uint32_t done = 0; done < frames;) {
    // The scratch buffers hold kChunk frames per channel, so 600 frames are mixed as 256, 256 and
    // 88.
    const uint32_t n = std::min<uint32_t>(frames - done, kChunk);
    Mix(done, n);
    done += n;
  }
  // The old convolver and its response are given up together, only after Mix has brought the
  // output fully to the new one.
  if (m_fading && m_fadePosition >= m_latency) {
    Retire(Work::FreeEngine, m_fading.release());
    Retire(Work::FreeLoaded, m_fadingLoaded);
    m_fadingLoaded = nullptr;
  }
  // A file that waited for the crossfade just finished starts now instead of one call later, and
  // NotifyPath can then report it in this same call.
  Install();
  NotifyPath();
}

void Plugin::Mix(uint32_t offset, uint32_t frames) {
  const int32_t ins = m_layout.inputs, outs = m_layout.outputs;
  const double* in[2] = {nullptr, nullptr};
  double* wet[2] = {nullptr, nullptr};
  double* old[2] = {nullptr, nullptr};
  for (int32_t c = 0; c < ins; ++c) {
    double* d = m_input.data() + size_t(c) * kChunk;
    // All inputs of the chunk are copied before any output is written, so the host may use the
    // same buffers for both.
    for (uint32_t i = 0; i < frames; ++i) d[i] = m_in[c][offset + i];
    in[c] = d;
  }
  for (int32_t o = 0; o < outs; ++o) {
    wet[o] = m_wet.data() + size_t(o) * kChunk;
    old[o] = m_old.data() + size_t(o) * kChunk;
  }
  // Until a file is loaded the wet part is silence, while the dry part below runs as usual.
  if (m_engine) m_engine->Process(in, wet, int32_t(frames));
  else
    for (int32_t o = 0; o < outs; ++o) std::fill(wet[o], wet[o] + frames, 0.0);
  // A new convolver starts with no history: the old one keeps playing for one base block
  // while the output crossfades to the new one.
  if (m_fading && m_fadePosition < m_latency) {
    // The old convolver gets the same input but its own output buffers, since both results are
    // needed for the blend.
    m_fading->Process(in, old, int32_t(frames));
    for (uint32_t i = 0; i < frames; ++i) {
      // With a latency of 128 the weight goes from 0.5 / 128 = 0.004 at the first frame to 127.5 /
      // 128 = 0.996 at the last. The limit of 1 covers frames beyond the crossfade when the chunk
      // is longer than that.
      const double toNew = std::min(1.0, (double(m_fadePosition) + 0.5 + i) / m_latency);
      for (int32_t o = 0; o < outs; ++o) wet[o][i] = old[o][i] + toNew * (wet[o][i] - old[o][i]);
    }
    m_fadePosition = int32_t(std::min<int64_t>(int64_t(m_fadePosition) + frames, m_latency));
  }

  // Controls move in a straight line over the call, so a change never clicks.
  const double gainTarget = m_gainPort ? std::pow(10.0, double(*m_gainPort) / 20.0) : 1.0;
  // The clamp keeps both weights of the blend between 0 and 1. An unconnected port counts as fully
  // wet here and as 0 dB, a factor of 1, for the gain.
  const double mixTarget = m_mixPort ? std::clamp(double(*m_mixPort), 0.0, 1.0) : 1.0;
  if (!m_controlsApplied) {  // the values the host starts with are not a change
    m_gain = gainTarget;
    m_mix = mixTarget;
    m_controlsApplied = true;
  }
  // The last frame reaches the target: from 1 to 2 over 256 frames, the gain is 1.0039 at the
  // first and 2 at the last.
  const double gainStep = (gainTarget - m_gain) / frames, mixStep = (mixTarget - m_mix) / frames;
  for (uint32_t i = 0; i < frames; ++i) {
    const double gain = m_gain + gainStep * (i + 1), mix = m_mix + mixStep * (i + 1);
    // Output c takes its dry signal from input c, which requires a layout to have as many inputs
    // as outputs, as all in kLayouts do.
    for (int32_t c = 0; c < outs; ++c) {
      // The dry signal waits as long as the convolution, so the two stay aligned.
      double& slot = m_dry[size_t(c) * size_t(m_latency) + size_t(m_dryPosition)];
      // Must be read before the slot is overwritten: it holds the input of m_latency frames ago.
      const double dry = slot;
      slot = in[c][i];
      // The gain acts on the wet part alone; with mix at 0 the delayed input passes unchanged.
      m_out[c][offset + i] = float((1.0 - mix) * dry + mix * gain * wet[c][i]);
    }
    // Moves on once per frame, after all channels, because they share the position.
    m_dryPosition = (m_dryPosition + 1) % m_latency;
  }
  // Stored exactly, so rounding in the ramp does not carry over into the next chunk.
  m_gain = gainTarget;
  m_mix = mixTarget;
}

// The host's path mapping for one save or restore: the features it passes then, else those
// it gave at instantiation.
Plugin::PathFeatures Plugin::PathsFor(const LV2_Feature* const* features) const {
  PathFeatures paths{m_mapPath, m_freePath};
  for (int i = 0; features && features[i]; ++i) {
    if (!std::strcmp(features[i]->URI, LV2_STATE__mapPath)) paths.map = static_cast<LV2_State_Map_Path*>(features[i]->data);
    if (!std::strcmp(features[i]->URI, LV2_STATE__freePath)) paths.free = static_cast<LV2_State_Free_Path*>(features[i]->data);
  }
  return paths;
}

// A host that maps paths without offering a function to free them returns memory from malloc,
// hence the fallback.
void Plugin::PathFeatures::Free(char* path) const {
  if (!path) return;
  if (free) free->free_path(free->handle, path);
  else std::free(path);
}

// Without a response nothing is stored and the save still succeeds; Restore takes the missing
// value as no error and leaves the plug-in as it is.
LV2_State_Status Plugin::Save(LV2_State_Store_Function store, LV2_State_Handle handle,
                              const LV2_Feature* const* features) {
  if (!m_map) return LV2_STATE_ERR_NO_FEATURE;
  if (!m_current) return LV2_STATE_SUCCESS;
  const PathFeatures paths = PathsFor(features);
  // The host's abstract form lets a saved state move with its files. Without a mapping, or if it
  // returns null, the path is stored as it is.
  char* abstract = paths.map ? paths.map->abstract_path(paths.map->handle, m_current->path.c_str()) : nullptr;
  const char* path = abstract ? abstract : m_current->path.c_str();
  const LV2_State_Status status =
      store(handle, m_uris.ir, path, std::strlen(path) + 1, m_uris.atomPath, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
  paths.Free(abstract);
  return status;
}

// Not run at the same time as Run: the file is read here and installed at once.
LV2_State_Status Plugin::Restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle,
                                 const LV2_Feature* const* features) {
  if (!m_map) return LV2_STATE_ERR_NO_FEATURE;
  const PathFeatures paths = PathsFor(features);
  size_t size = 0;
  uint32_t type = 0, flags = 0;
  const void* value = retrieve(handle, m_uris.ir, &size, &type, &flags);
  if (!value) return LV2_STATE_SUCCESS;  // a state saved without a response
  if (type != m_uris.atomPath || size == 0) return LV2_STATE_ERR_BAD_TYPE;
  const std::string stored(static_cast<const char*>(value), strnlen(static_cast<const char*>(value), size));
  char* absolute = paths.map ? paths.map->absolute_path(paths.map->handle, stored.c_str()) : nullptr;
  // Copied into a string first, because the host's text is freed on the next line.
  const std::string path = absolute ? absolute : stored;
  paths.Free(absolute);
  std::string error;
  // Loaded before anything is deleted, so a missing or unsuitable file leaves the present response
  // in place.
  std::unique_ptr<Loaded> loaded = Load(path, &error);
  if (!loaded) {
    lv2_log_error(&m_logger, "Convolver keeps its impulse response: %s\n", error.c_str());
    return LV2_STATE_ERR_UNKNOWN;
  }
  delete m_pending;
  delete m_replaced;
  delete m_fadingLoaded;
  delete m_current;
  m_pending = m_replaced = m_fadingLoaded = nullptr;
  m_fading.reset();
  // The new convolver takes over without a crossfade, and the old pieces are deleted directly
  // instead of through the worker.
  m_engine = std::move(loaded->engine);
  m_current = loaded.release();
  m_notifyPath = true;
  return LV2_STATE_SUCCESS;
}

// ---------------------------------------------------------------------------------------

Plugin* Self(LV2_Handle h) { return static_cast<Plugin*>(h); }

// Returns a pointer into the static table; the plug-in keeps a reference to that entry for its
// whole life.
const Layout* LayoutFor(const char* uri) {
  for (const Layout& l : kLayouts)
    if (!std::strcmp(l.uri, uri)) return &l;
  return nullptr;
}

LV2_Handle Instantiate(const LV2_Descriptor* descriptor, double rate, const char*, const LV2_Feature* const* features) {
  const Layout* layout = LayoutFor(descriptor->URI);
  // Written as a negation so that a rate that is not a number is refused too.
  if (!layout || !(rate > 0)) return nullptr;
  auto plugin = std::make_unique<Plugin>(*layout, rate);
  if (!plugin->Instantiate(features)) return nullptr;
  // The host owns the instance from here and gives it back through Cleanup.
  return plugin.release();
}

void ConnectPort(LV2_Handle h, uint32_t port, void* data) { Self(h)->Connect(port, data); }
void Activate(LV2_Handle h) { Self(h)->Activate(); }
void Run(LV2_Handle h, uint32_t frames) { Self(h)->Run(frames); }
void Cleanup(LV2_Handle h) { delete Self(h); }

LV2_Worker_Status WorkCall(LV2_Handle h, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                           uint32_t size, const void* data) {
  return Self(h)->DoWork(respond, handle, size, data);
}
LV2_Worker_Status WorkResponse(LV2_Handle h, uint32_t size, const void* data) { return Self(h)->TakeWork(size, data); }

LV2_State_Status SaveCall(LV2_Handle h, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                          const LV2_Feature* const* features) {
  return Self(h)->Save(store, handle, features);
}
LV2_State_Status RestoreCall(LV2_Handle h, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                             const LV2_Feature* const* features) {
  return Self(h)->Restore(retrieve, handle, features);
}

const void* ExtensionData(const char* uri) {
  // The null entry is the optional end-of-run callback. Both tables are static because the host
  // keeps the pointers it is given.
  static const LV2_Worker_Interface worker = {WorkCall, WorkResponse, nullptr};
  static const LV2_State_Interface state = {SaveCall, RestoreCall};
  if (!std::strcmp(uri, LV2_WORKER__interface)) return &worker;
  if (!std::strcmp(uri, LV2_STATE__interface)) return &state;
  return nullptr;
}

// The three entries share their functions; Instantiate tells them apart by the URI alone. The null
// entry is the optional deactivate.
const LV2_Descriptor kDescriptors[] = {
    {kLayouts[0].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
    {kLayouts[1].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
    {kLayouts[2].uri, Instantiate, ConnectPort, Activate, Run, nullptr, Cleanup, ExtensionData},
};

}  // namespace

// Hosts count up from 0 until they get null, which here comes at index 3.
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index < sizeof kDescriptors / sizeof kDescriptors[0] ? &kDescriptors[index] : nullptr;
}

/*
 * Runs an LV2 plug-in through lilv on the caller's thread, with URIs, log messages and worker
 * traffic kept in plain containers. A path queued by SetImpulseResponse becomes a patch:Set event
 * in the next Run. Work the plug-in schedules waits in m_requests until the audio call has
 * returned, and the answers wait in m_responses until the following Run. A change that goes
 * through the worker therefore takes at least two calls to reach the plug-in's audio side. The
 * LilvHost must outlive its instances, which keep pointers to its world, maps and log.
 */
#include "tests/lv2/lilv_host.h"

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kIrUri[] = "urn:convolver:lv2#ir";
constexpr size_t kAtomBytes = 1 << 16;

LV2_URID MapUri(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<LilvHost*>(handle)->Map(uri); }

// The type is ignored, so messages of every kind land in the vector the handle points to. Text
// beyond 4095 characters is cut, and the returned length is that of the stored text.
int Vprintf(LV2_Log_Handle handle, LV2_URID, const char* format, va_list args) {
  char text[4096];
  std::vsnprintf(text, sizeof text, format, args);
  static_cast<std::vector<std::string>*>(handle)->push_back(text);
  return int(std::strlen(text));
}

int Printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = Vprintf(handle, type, format, args);
  va_end(args);
  return n;
}

}  // namespace

LilvHost::LilvHost() : m_world(lilv_world_new()) {
  lilv_world_load_all(m_world);  // LV2_PATH names the build tree's bundle folder
  // The map and unmap handles are this object and the log handle is its errors vector, so the host
  // has to stay at one address.
  m_map = {this, MapUri};
  m_unmap = {this, [](LV2_URID_Unmap_Handle handle, LV2_URID id) -> const char* {
               const auto& uris = static_cast<LilvHost*>(handle)->m_uris;
               return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
             }};
  m_log = {&errors, Printf, Vprintf};
}

LilvHost::~LilvHost() { lilv_world_free(m_world); }

// The id is the size of m_uris after the push, so ids start at 1 and 0 stays free, which LV2
// reserves for no URID. The first URI gets 1, the second 2, and asking for the first again gives
// 1; id n is unmapped from m_uris[n - 1].
LV2_URID LilvHost::Map(const char* uri) {
  auto found = m_ids.find(uri);
  if (found != m_ids.end()) return found->second;
  m_uris.push_back(uri);
  return m_ids[uri] = LV2_URID(m_uris.size());
}

// Returns null when the world has no plug-in of that URI. The node serves only the lookup; the
// plug-in belongs to the world and is not freed by the caller.
const LilvPlugin* LilvHost::Plugin(const std::string& uri) const {
  LilvNode* node = lilv_new_uri(m_world, uri.c_str());
  const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(m_world), node);
  lilv_node_free(node);
  return plugin;
}

// Leaves m_instance null, and so Ok() false, when the plug-in is not found or does not
// instantiate. The options and features are members because the plug-in receives pointers to them.
PluginInstance::PluginInstance(LilvHost& host, const std::string& uri, double rate, int32_t block)
    : m_host(host), m_block(block) {
  m_plugin = host.Plugin(uri);
  if (!m_plugin) return;
  m_schedule = {this, Schedule};
  const LV2_URID intType = host.Map(LV2_ATOM__Int);
  m_options.push_back({LV2_OPTIONS_INSTANCE, 0, host.Map(LV2_BUF_SIZE__nominalBlockLength), sizeof(int32_t),
                       intType, &m_block});
  m_options.push_back({LV2_OPTIONS_INSTANCE, 0, host.Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t), intType,
                       &m_block});
  // A zeroed entry ends the option array.
  m_options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
  // With no block length to offer, only the terminator remains. This has to come before data() is
  // taken for the feature list.
  if (block == 0) m_options.erase(m_options.begin(), m_options.begin() + 2);
  m_featureStore = {{LV2_URID__map, host.UridMap()},
                    {LV2_URID__unmap, host.UridUnmap()},
                    {LV2_WORKER__schedule, &m_schedule},
                    {LV2_LOG__log, host.Log()},
                    {LV2_OPTIONS__options, m_options.data()},
                    {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
  // These are addresses of elements in m_featureStore, so it must be complete here and not grow
  // afterwards.
  for (const LV2_Feature& f : m_featureStore) m_features.push_back(&f);
  m_features.push_back(nullptr);
  m_instance = lilv_plugin_instantiate(m_plugin, rate, m_features.data());
  if (!m_instance) return;
  // Null when the plug-in has no worker interface; the queue loops test for that.
  m_worker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(m_instance, LV2_WORKER__interface));

  LilvWorld* world = host.World();
  LilvNode* audio = lilv_new_uri(world, LV2_CORE__AudioPort);
  LilvNode* control = lilv_new_uri(world, LV2_CORE__ControlPort);
  LilvNode* input = lilv_new_uri(world, LV2_CORE__InputPort);
  LilvNode* atom = lilv_new_uri(world, LV2_ATOM__AtomPort);
  const uint32_t ports = lilv_plugin_get_num_ports(m_plugin);
  // Sized once, before connecting: the ports keep the addresses of these elements, and a later
  // resize could move them.
  m_controls.assign(ports, 0.0f);
  std::vector<float> defaults(ports, 0.0f);
  lilv_plugin_get_port_ranges_float(m_plugin, nullptr, nullptr, defaults.data());
  m_controlBuffer.assign(kAtomBytes / 8, 0);
  m_notifyBuffer.assign(kAtomBytes / 8, 0);
  for (uint32_t i = 0; i < ports; ++i) {
    const LilvPort* port = lilv_plugin_get_port_by_index(m_plugin, i);
    const bool in = lilv_port_is_a(m_plugin, port, input);
    // Audio ports are only recorded here, in index order, so in[c] goes to the c-th audio input.
    // Run connects them, as the caller's buffers may differ in each call.
    if (lilv_port_is_a(m_plugin, port, audio)) {
      (in ? m_audioIn : m_audioOut).push_back(i);
    } else if (lilv_port_is_a(m_plugin, port, control)) {
      m_controls[i] = defaults[i];
      m_controlIndex[lilv_node_as_string(lilv_port_get_symbol(m_plugin, port))] = i;
      lilv_instance_connect_port(m_instance, i, &m_controls[i]);
    } else if (lilv_port_is_a(m_plugin, port, atom)) {
      if (in) m_controlPort = i;
      else m_notifyPort = i;
      lilv_instance_connect_port(m_instance, i, in ? m_controlBuffer.data() : m_notifyBuffer.data());
    }
  }
  lilv_node_free(audio);
  lilv_node_free(control);
  lilv_node_free(input);
  lilv_node_free(atom);
  lilv_instance_activate(m_instance);
}

// The remaining work needs a live instance, so it runs after deactivation and before the free.
// Responses it queues are not delivered, as no run follows.
PluginInstance::~PluginInstance() {
  if (!m_instance) return;
  lilv_instance_deactivate(m_instance);
  // What the plug-in handed its worker to free is freed before it goes.
  while (m_worker && !m_requests.empty()) {
    const std::string request = m_requests.front();
    m_requests.pop_front();
    m_worker->work(lilv_instance_get_handle(m_instance), Respond, this, uint32_t(request.size()), request.data());
  }
  lilv_instance_free(m_instance);
}

// The port is connected to this element, so the plug-in sees the value in its next run. An unknown
// symbol makes at() throw.
void PluginInstance::SetControl(const std::string& symbol, float value) { m_controls[m_controlIndex.at(symbol)] = value; }

float PluginInstance::Control(const std::string& symbol) const { return m_controls[m_controlIndex.at(symbol)]; }

void PluginInstance::SetImpulseResponse(const std::string& path) { m_pendingPaths.push_back(path); }

// Copies the bytes, since the plug-in's data need only last for this call, and leaves the work for
// Run to do once the audio call is over.
LV2_Worker_Status PluginInstance::Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data) {
  static_cast<PluginInstance*>(handle)->m_requests.emplace_back(static_cast<const char*>(data), size);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status PluginInstance::Respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data) {
  static_cast<PluginInstance*>(handle)->m_responses.emplace_back(static_cast<const char*>(data), size);
  return LV2_WORKER_SUCCESS;
}

void PluginInstance::Run(const float* const* in, float* const* out, uint32_t frames) {
  LV2_Handle handle = lilv_instance_get_handle(m_instance);
  while (m_worker && !m_responses.empty()) {
    const std::string response = m_responses.front();
    m_responses.pop_front();
    m_worker->work_response(handle, uint32_t(response.size()), response.data());
  }
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, m_host.UridMap());
  // Writing restarts at the front in each call. The sequence head is written even with no path
  // pending, so the plug-in reads an empty sequence and not the events of the previous call.
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(m_controlBuffer.data()), kAtomBytes);
  LV2_Atom_Forge_Frame sequence;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  for (const std::string& path : m_pendingPaths) {
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, m_host.Map(LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, m_host.Map(LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, m_host.Map(kIrUri));
    lv2_atom_forge_key(&forge, m_host.Map(LV2_PATCH__value));
    lv2_atom_forge_path(&forge, path.c_str(), uint32_t(path.size()));
    lv2_atom_forge_pop(&forge, &object);
  }
  lv2_atom_forge_pop(&forge, &sequence);
  m_pendingPaths.clear();
  auto* notify = reinterpret_cast<LV2_Atom*>(m_notifyBuffer.data());
  // An output atom port is handed over as a chunk whose size is the room for the body, here 65536
  // - 8 = 65528 bytes. The plug-in overwrites this header, so it is set again before each run.
  notify->type = m_host.Map(LV2_ATOM__Chunk);
  notify->size = kAtomBytes - sizeof(LV2_Atom);

  for (size_t c = 0; c < m_audioIn.size(); ++c) lilv_instance_connect_port(m_instance, m_audioIn[c], const_cast<float*>(in[c]));
  for (size_t c = 0; c < m_audioOut.size(); ++c) lilv_instance_connect_port(m_instance, m_audioOut[c], out[c]);
  lilv_instance_run(m_instance, frames);
  ReadNotify();
  // Also picks up work scheduled from work_response at the top of this call.
  while (m_worker && !m_requests.empty()) {
    const std::string request = m_requests.front();
    m_requests.pop_front();
    m_worker->work(handle, Respond, this, uint32_t(request.size()), request.data());
  }
}

// Any patch:Set whose value is a path counts, and the last one in the sequence wins. Without one,
// the earlier reported path stays.
void PluginInstance::ReadNotify() {
  if (m_notifyPort == UINT32_MAX) return;
  const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(m_notifyBuffer.data());
  // Still a chunk when the plug-in wrote no sequence.
  if (sequence->atom.type != m_host.Map(LV2_ATOM__Sequence)) return;
  LV2_ATOM_SEQUENCE_FOREACH(sequence, event) {
    if (event->body.type != m_host.Map(LV2_ATOM__Object)) continue;
    const auto* object = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (object->body.otype != m_host.Map(LV2_PATCH__Set)) continue;
    // Stays null when the object has no value key.
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(object, m_host.Map(LV2_PATCH__value), &value, 0);
    if (value && value->type == m_host.Map(LV2_ATOM__Path))
      m_reportedPath = static_cast<const char*>(LV2_ATOM_BODY_CONST(value));
  }
}

const void* PluginInstance::PortValue(const char* symbol, void* self, uint32_t* size, uint32_t* type) {
  auto* me = static_cast<PluginInstance*>(self);
  auto found = me->m_controlIndex.find(symbol);
  if (found == me->m_controlIndex.end()) return nullptr;
  *size = sizeof(float);
  *type = me->m_host.Map(LV2_ATOM__Float);
  return &me->m_controls[found->second];
}

// Values for unknown symbols, or of another type than float, are dropped and the port keeps what
// it had.
void PluginInstance::SetPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type) {
  auto* me = static_cast<PluginInstance*>(self);
  auto found = me->m_controlIndex.find(symbol);
  if (found == me->m_controlIndex.end() || size != sizeof(float) || type != me->m_host.Map(LV2_ATOM__Float)) return;
  std::memcpy(&me->m_controls[found->second], value, sizeof(float));
}

// Control values come from PortValue, the rest from the plug-in's own state interface. The file
// name has to match the one RestoreState opens.
void PluginInstance::SaveState(const std::string& dir) {
  LilvState* state = lilv_state_new_from_instance(m_plugin, m_instance, m_host.UridMap(), nullptr, nullptr,
                                                  dir.c_str(), dir.c_str(), PortValue, this, 0, nullptr);
  lilv_state_save(m_host.World(), m_host.UridMap(), m_host.UridUnmap(), state, nullptr, dir.c_str(), "state.ttl");
  lilv_state_free(state);
}

bool PluginInstance::RestoreState(const std::string& dir) {
  LilvState* state =
      lilv_state_new_from_file(m_host.World(), m_host.UridMap(), nullptr, (dir + "/state.ttl").c_str());
  if (!state) return false;
  // Control values go through SetPortValue straight into the connected floats.
  lilv_state_restore(state, m_instance, SetPortValue, this, 0, nullptr);
  lilv_state_free(state);
  return true;
}

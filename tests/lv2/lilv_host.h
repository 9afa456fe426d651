// A small LV2 host on lilv for the tests: finds the bundle through LV2_PATH, offers what the
// plug-in asks for (URID map, worker, log, options, state with map-path) and runs it in
// calls of any length. The worker is run between calls, as an offline host runs it.
#pragma once
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

class LilvHost {
 public:
  LilvHost();
  ~LilvHost();
  LilvHost(const LilvHost&) = delete;
  LilvHost& operator=(const LilvHost&) = delete;

  LilvWorld* World() const { return m_world; }
  const LilvPlugin* Plugin(const std::string& uri) const;
  LV2_URID Map(const char* uri);
  LV2_URID_Map* UridMap() { return &m_map; }
  LV2_URID_Unmap* UridUnmap() { return &m_unmap; }
  LV2_Log_Log* Log() { return &m_log; }
  // Every error or warning the plug-ins logged, in order.
  std::vector<std::string> errors;

 private:
  LilvWorld* m_world;
  std::map<std::string, LV2_URID> m_ids;
  std::vector<std::string> m_uris;
  LV2_URID_Map m_map;
  LV2_URID_Unmap m_unmap;
  LV2_Log_Log m_log;
};

class PluginInstance {
 public:
  // block: the nominal block length offered in the options (0: none offered).
  PluginInstance(LilvHost& host, const std::string& uri, double rate, int32_t block);
  ~PluginInstance();
  PluginInstance(const PluginInstance&) = delete;
  PluginInstance& operator=(const PluginInstance&) = delete;

  bool Ok() const { return m_instance != nullptr; }
  int32_t AudioInputs() const { return int32_t(m_audioIn.size()); }
  int32_t AudioOutputs() const { return int32_t(m_audioOut.size()); }
  void SetControl(const std::string& symbol, float value);
  float Control(const std::string& symbol) const;
  // Sends patch:Set of the impulse response with this path on the next call, as a file
  // chooser does.
  void SetImpulseResponse(const std::string& path);
  // One call: in[c] and out[c] hold `frames` samples per audio port. Responses of the
  // worker are delivered first, and work scheduled during the call runs after it.
  void Run(const float* const* in, float* const* out, uint32_t frames);
  // The last impulse response path the plug-in reported on its notify port.
  const std::string& ReportedPath() const { return m_reportedPath; }
  // Saves the state (the files it names are linked, not copied) into `dir`.
  void SaveState(const std::string& dir);
  // Restores the state saved in `dir`; false when lilv cannot read it.
  bool RestoreState(const std::string& dir);

 private:
  static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size, const void* data);
  static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size, const void* data);
  static const void* PortValue(const char* symbol, void* self, uint32_t* size, uint32_t* type);
  static void SetPortValue(const char* symbol, void* self, const void* value, uint32_t size, uint32_t type);
  void ReadNotify();

  LilvHost& m_host;
  const LilvPlugin* m_plugin = nullptr;
  LilvInstance* m_instance = nullptr;
  const LV2_Worker_Interface* m_worker = nullptr;
  LV2_Worker_Schedule m_schedule;
  int32_t m_block;
  std::vector<LV2_Options_Option> m_options;
  std::vector<LV2_Feature> m_featureStore;
  std::vector<const LV2_Feature*> m_features;
  std::deque<std::string> m_requests, m_responses;
  std::vector<uint32_t> m_audioIn, m_audioOut;
  std::map<std::string, uint32_t> m_controlIndex;
  std::vector<float> m_controls;
  uint32_t m_controlPort = UINT32_MAX, m_notifyPort = UINT32_MAX;
  std::vector<uint64_t> m_controlBuffer, m_notifyBuffer;  // 8-byte aligned atom buffers
  std::vector<std::string> m_pendingPaths;
  std::string m_reportedPath;
};

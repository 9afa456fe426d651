// One effect of a loaded module, driven by the reference host the way the host application
// drives it: couples come from "+" in its settings window or from a restored settings
// stream, one-shot updates from "Update All". [main-thread] throughout.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/settings_file.h"
#include "host/host_session.h"
#include "host/module_loader.h"

// The module to load: path itself when given, else the one built or installed beside the
// program.
std::string ResolveModulePath(const std::string& path);

class EffectHost {
 public:
  // Loads the module and creates one effect for the block length; throws CliError.
  EffectHost(const std::string& modulePath, int32_t blockLength);
  EffectHost(const EffectHost&) = delete;
  EffectHost& operator=(const EffectHost&) = delete;

  const std::string& modulePath() const { return m_modulePath; }
  LoadedModule& module() { return m_module; }
  HostSession& session() { return m_session; }
  KZEffect* effect() { return m_session.effect(); }
  WindowHandle window() { return m_session.effect()->GetWindowHandle(); }

  // Couples as the host's pins count them: one per pair of inputs.
  int32_t CountCouples() const { return int32_t(m_session.inputPins.size() / 2); }
  // Presses "+" until the effect has count couples.
  void AddCouples(int32_t count);
  // The host restores the pins its document holds for the stream's couples, then the
  // effect reads the stream (it asks for no pins of its own then).
  void RestoreSettings(const SettingsStream& stream);
  std::vector<uint8_t> SaveSettings() { return m_session.Save(); }
  void PressUpdateAll();
  // Couple (from 0) takes its data from input pin, as the user sets it in the settings
  // window; checked in the effect's settings stream.
  void SetDataSource(int32_t couple, int32_t pin);

  // [window thread] Takes the blocks of the current pins for Process; call after the pins
  // are final and before the processing thread starts.
  void PrepareProcessing();
  // [processing thread] Where a pin's block is for the next Process calls, as a host hands
  // the effect its own buffers of the pin's length.
  void SetInputData(int32_t pin, double* data);
  void SetOutputData(int32_t pin, double* data);
  // [processing thread] One Process call over those blocks.
  void Process();

 private:
  std::vector<PinBuffer> m_inputBuffers;   // the session's descriptors, data redirected
  std::vector<PinBuffer> m_outputBuffers;
  std::vector<PinBuffer*> m_inputs;
  std::vector<PinBuffer*> m_outputs;
  std::string m_modulePath;
  LoadedModule m_module;      // outlives the effect, which the session deletes first
  HostSession m_session;
};

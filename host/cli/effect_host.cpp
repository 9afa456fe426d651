/*
 * Drives one effect from module load to the processing calls of a render. The constructor loads
 * the module and insists on an effect of one couple; AddCouples or RestoreSettings then brings the
 * session's pin lists to the wanted size, and SetDataSource and PressUpdateAll act through the
 * effect's settings window. PrepareProcessing copies the session's buffer descriptors once the
 * pins are final, and from then on SetInputData, SetOutputData and Process work on those copies. A
 * later change of pins needs PrepareProcessing again, or Process would run with the old set.
 */
#include "host/cli/effect_host.h"

#include <sys/stat.h>

#include "host/cli/cli_error.h"
#include "host/cli/window_actions.h"

namespace {
bool IsFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}
}  // namespace

std::string ResolveModulePath(const std::string& path) {
  if (!path.empty()) return path;
  const std::string beside = DefaultModulePath();
#if !defined(_WIN32)
  // Installed, the module lives in lib/convolver/ of the prefix, the program in bin/.
  if (!IsFile(beside)) {
    // For /usr/bin/m.so this tries /usr/bin/../lib/convolver/m.so. With no slash in the path, npos
    // + 1 wraps to 0, so the prefix is empty and the whole path is taken as the file name.
    const size_t slash = beside.find_last_of('/');
    const std::string installed =
        beside.substr(0, slash + 1) + "../lib/convolver/" + beside.substr(slash + 1);
    if (IsFile(installed)) return installed;
  }
#endif
  // Also returned when neither place has the module, so that the constructor's error names this
  // path.
  return beside;
}

EffectHost::EffectHost(const std::string& modulePath, int32_t blockLength)
    : m_modulePath(ResolveModulePath(modulePath)), m_session(blockLength) {
  std::string error;
  if (!IsFile(m_modulePath))
    throw CliError(kExitFailure, "cannot load module " + m_modulePath + ": no such file");
  if (!m_module.Open(m_modulePath, &error)) throw CliError(kExitFailure, error);
  if (!m_session.Create(m_module.loadEffect))
    throw CliError(kExitFailure, "the module " + m_modulePath + " created no effect");
  // CountCouples halves the number of inputs and RestoreSettings copies the formats of pin 0, so
  // both rely on this starting shape.
  if (m_session.inputPins.size() != 2 || m_session.outputPins.size() != 1)
    throw CliError(kExitFailure, "a new effect asked for " +
                                     std::to_string(m_session.inputPins.size()) +
                                     " inputs and " +
                                     std::to_string(m_session.outputPins.size()) +
                                     " outputs, not 2 and 1");
}

void EffectHost::AddCouples(int32_t count) {
  while (CountCouples() < count) {
    const int32_t before = CountCouples();
    // Each press has to add exactly two inputs and one output. Stopping at the first press that
    // does not also keeps the loop from pressing forever.
    if (!PressAddCouple(window()) || CountCouples() != before + 1 ||
        m_session.outputPins.size() != size_t(before + 1))
      throw CliError(kExitFailure, "\"+\" in the effect's settings window did not add couple " +
                                       std::to_string(before + 1));
  }
}

void EffectHost::RestoreSettings(const SettingsStream& stream) {
  // Every restored pin gets the format of the first one: a stream of 3 couples gives 6 inputs and
  // 3 outputs. The pins and their blocks are in place before the effect reads the stream.
  const PinFormat input = m_session.inputPins.at(0);
  const PinFormat output = m_session.outputPins.at(0);
  m_session.inputPins.assign(size_t(2 * stream.count), input);
  m_session.outputPins.assign(size_t(stream.count), output);
  m_session.PrepareBlocks();
  m_session.Load(stream.bytes);
}

void EffectHost::PressUpdateAll() {
  if (!::PressUpdateAll(window()))
    throw CliError(kExitFailure, "cannot press \"Update All\" in the effect's settings window");
}

void EffectHost::SetDataSource(int32_t couple, int32_t pin) {
  // The window counts couples from 1, the stream from 0. Reading the settings back shows whether
  // the effect took the value, which the window action's own result does not prove.
  const bool typed = ChooseDataSource(window(), couple + 1, pin);
  const SettingsStream stream = ParseEffectSettings(SaveSettings());
  if (!typed || stream.couples.at(size_t(couple)).dataSourcePin != pin)
    throw CliError(kExitFailure, "the effect's settings window did not give couple " +
                                     std::to_string(couple + 1) + " data source pin " +
                                     std::to_string(pin));
}

void EffectHost::PrepareProcessing() {
  if (m_session.pinChangeDepth != 0)
    throw CliError(kExitFailure, "the effect left a pin change open");
  m_session.InputSamples(0);  // blocks for the current pins, kept if they are current
  m_inputBuffers.clear();
  m_outputBuffers.clear();
  for (size_t i = 0; i < m_session.inputPins.size(); ++i)
    m_inputBuffers.push_back(m_session.InputBuffer(int32_t(i)));
  for (size_t i = 0; i < m_session.outputPins.size(); ++i)
    m_outputBuffers.push_back(m_session.OutputBuffer(int32_t(i)));
  // Pointers are taken only now that both descriptor vectors are complete, because a push_back
  // that reallocates would leave earlier pointers dangling.
  m_inputs.clear();
  m_outputs.clear();
  for (PinBuffer& buffer : m_inputBuffers) m_inputs.push_back(&buffer);
  for (PinBuffer& buffer : m_outputBuffers) m_outputs.push_back(&buffer);
}

// Changes only this object's copy of the descriptor, which m_inputs already points to, so the next
// Process sees the new address. The pin must be one that PrepareProcessing found.
void EffectHost::SetInputData(int32_t pin, double* data) { m_inputBuffers[size_t(pin)].data = data; }

void EffectHost::SetOutputData(int32_t pin, double* data) { m_outputBuffers[size_t(pin)].data = data; }

void EffectHost::Process() {
  m_session.effect()->Process(m_inputs.data(), m_outputs.data(), nullptr);
}

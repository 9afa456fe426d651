/*
 * Creates one effect and prints what it and its module report about themselves: the module's info,
 * the pins, the window and the bytes of the settings stream. Nothing is processed and no setting
 * is changed. A module that cannot be loaded ends the command through the exception of
 * EffectHost's constructor, before anything is printed.
 */
#include "host/cli/info_command.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "framework/user_actions.h"
#include "host/cli/effect_host.h"
#include "host/cli/pin_text.h"
#include "host/cli/settings_file.h"

namespace {
void PrintPin(EffectHost& host, int32_t pin, int32_t direction) {
  char name[256] = {};
  const bool named = host.effect()->GetPinName(pin, direction, name);
  PinFormat format = {};
  const int32_t answer = host.effect()->GetPinFormat(pin, direction, &format);
  std::ostringstream line;
  line << (direction == 0 ? "input " : "output ") << pin;
  std::string label = line.str();
  // Pads to the 13 columns that the other labels take, so the values line up.
  label.resize(13, ' ');
  std::string shown = named ? std::string(name) : std::string("(no name)");
  // Pads names to 14 columns, but keeps at least one space after a longer one: 5 characters become
  // 14, 20 become 21.
  shown.resize(std::max<size_t>(shown.size() + 1, 14), ' ');
  std::cout << label << shown;
  // The effect accepts the query by answering with the direction it was asked about, 0 or 1. For
  // another answer the format is not shown, only the answer itself.
  if (answer == direction)
    std::cout << DescribePinFlags(format.flags) << ", " << format.length << " elements\n";
  else
    std::cout << "no format (answer " << answer << ")\n";
}
}  // namespace

int RunInfo(const InfoOptions& options) {
  EffectHost host(options.modulePath, options.blockLength);

  char name[64];
  std::memset(name, 0, sizeof name);
  int32_t code = 0;
  int32_t info[8] = {};
  host.module().getInfoEffect(name, &code, info);
  // Ends the text even if the module filled all 64 bytes.
  name[sizeof name - 1] = '\0';

  std::cout << "module       " << host.modulePath() << "\n"
            << "name         " << name << "\n"
            << "code         " << code << " (the effect's code for the host)\n"
            << "info words   word 0: " << info[0] << ", word 1: " << info[1] << ", word 2: "
            << info[2] << " (the host's own, left as it was), word 3: " << info[3]
            << ", word 4: " << info[4] << "\n";

  char effectName[64] = {};
  host.effect()->GetName(effectName);
  effectName[sizeof effectName - 1] = '\0';
  // The counts come from the effect itself, not from the session's pin lists.
  const int32_t inputs = host.effect()->GetInputCount();
  const int32_t outputs = host.effect()->GetOutputCount();
  std::cout << "effect       " << effectName << ": " << inputs << " inputs, " << outputs
            << (outputs == 1 ? " output" : " outputs") << ", host block length "
            << options.blockLength << "\n";
  for (int32_t pin = 0; pin < inputs; ++pin) PrintPin(host, pin, 0);
  for (int32_t pin = 0; pin < outputs; ++pin) PrintPin(host, pin, 1);

  const WindowHandle window = host.window();
  if (window != nullptr)
    std::cout << "window       \"" << user_actions::Text(static_cast<HWND>(window)) << "\", "
              << (user_actions::IsVisible(static_cast<HWND>(window)) ? "visible" : "hidden")
              << "\n";
  else
    std::cout << "window       none\n";

  const std::vector<uint8_t> stream = host.SaveSettings();
  std::cout << "settings     " << stream.size() << " bytes:";
  for (uint8_t byte : stream) {
    char hex[4];
    // A space, two hex digits and the terminator fill the 4 bytes exactly: 10 prints as 0a.
    std::snprintf(hex, sizeof hex, " %02x", unsigned(byte));
    std::cout << hex;
  }
  std::cout << "\n";
  return 0;
}

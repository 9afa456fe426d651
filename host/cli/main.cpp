// convolver-host: the command line over the reference host. It loads the Convolver
// module, creates an effect and drives it through its exports, slots, settings window and
// settings stream, the way the host application does.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>
#include <iostream>
#include <new>
#include <string>

#include "host/cli/cli_error.h"
#include "host/cli/info_command.h"
#if !defined(_WIN32)
#include "host/cli/interrupt.h"
#endif
#include "host/cli/render_command.h"
#include "host/cli/settings_command.h"

namespace {
#if defined(_WIN32)
// libsndfile is not built for this target: render only says so.
constexpr bool kAudioFiles = false;
#else
constexpr bool kAudioFiles = true;
#endif

const char* const kExitCodes =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the module (or gnuplot for --plot) cannot be loaded or run, or misbehaves\n"
    "  2  a bad option or option value, or outputs that lead to one file\n"
    "  3  a file to read is missing, unreadable, not audio, yields no frame, holds a\n"
    "     sample that is not a finite number, or is not a settings stream\n"
    "  4  files and options that do not fit together: sample rates, the couples of a\n"
    "     settings file against the input's channels, an IR longer than the block,\n"
    "     --float for a file type without float samples\n"
    "  5  an output cannot be written\n"
    "  130  interrupted\n"
    "Outputs appear whole or not at all. A regular file is written beside its target under\n"
    "a temporary name and renamed when complete (a symlink's file is the one replaced, its\n"
    "permission bits kept); a device, a FIFO or \"-\" (standard output) is written in place\n"
    "once the output is complete, never replaced. Outputs that lead to one file, or to a\n"
    "file the render reads, are refused (exit 2).";

// The whole number the text is, nothing else; false when it is not one.
bool WholeNumber(const std::string& text, long long* value) {
  size_t used = 0;
  try {
    *value = std::stoll(text, &used, 10);
  } catch (...) {
    return false;
  }
  return used == text.size();
}

// A power of two from 1 to kLargestBlock.
std::string CheckBlockLength(const std::string& text) {
  long long value = 0;
  if (!WholeNumber(text, &value) || value < 1 || value > kLargestBlock || (value & (value - 1)) != 0)
    return text + " is not a power of two from 1 to " + std::to_string(kLargestBlock);
  return std::string();
}

// A whole number from low to high.
CLI::Validator Within(int low, int high) {
  return CLI::Validator(
      [low, high](const std::string& text) {
        long long value = 0;
        if (!WholeNumber(text, &value) || value < low || value > high)
          return text + " is not a whole number from " + std::to_string(low) + " to " +
                 std::to_string(high);
        return std::string();
      },
      "");
}

// Edits (insertions, deletions, replacements) that turn one word into the other.
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean X?)" for the closest candidate, if any is close.
std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  size_t distance = std::max<size_t>(2, word.size() / 3) + 1;
  for (const std::string& candidate : candidates) {
    const size_t d = EditDistance(word, candidate);
    if (d < distance) distance = d, best = candidate;
  }
  return best.empty() ? std::string() : " (did you mean " + best + "?)";
}

const CLI::Option* FindOption(const CLI::App& command, const std::string& name) {
  for (const CLI::Option* option : command.get_options())
    if (option->check_name(name)) return option;
  return nullptr;
}

std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : option->get_snames()) names.push_back("-" + n);
  }
  return names;
}

// The mistakes CLI11 would report in its own words, found first and said in one plain
// line each: no command, an unknown command or option, an option given twice, a stray
// argument. Empty when the line has none of them.
std::string CheckCommandLine(const CLI::App& app, int argc, char** argv) {
  int first = 1;
  while (first < argc && argv[first][0] == '-') {
    const std::string word = argv[first];
    if (FindOption(app, word.substr(0, word.find('='))) == nullptr)
      return "unknown option " + word + Suggestion(word, OptionNames(app)) + "; see --help";
    ++first;
  }
  if (argc == 1) return "no command given: say info, render or settings, or see --help";
  if (first == argc) return std::string();
  std::vector<std::string> commands;
  const CLI::App* command = nullptr;
  for (const CLI::App* sub : app.get_subcommands({})) {
    commands.push_back(sub->get_name());
    if (sub->get_name() == argv[first]) command = sub;
  }
  if (command == nullptr)
    return std::string("unknown command ") + argv[first] + Suggestion(argv[first], commands) +
           "; the commands are info, render and settings (see --help)";
  std::map<const CLI::Option*, std::string> given;
  for (int i = first + 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.size() < 2 || word[0] != '-') {
      if (command->get_allow_extras()) continue;
      return command->get_name() + ": unexpected argument " + word +
             " (every value follows its option)";
    }
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const CLI::Option* option = FindOption(*command, name);
    if (option == nullptr) {
      if (command->get_allow_extras()) continue;
      return command->get_name() + ": unknown option " + name +
             Suggestion(name, OptionNames(*command)) + "; see " + command->get_name() +
             " --help";
    }
    const bool takesValue = option->get_items_expected_max() > 0;
    std::string value;
    if (takesValue && equals == std::string::npos) {
      if (i + 1 == argc) return name + " needs a value";
      value = argv[++i];
    } else if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    }
    const auto earlier = given.find(option);
    if (earlier != given.end() && takesValue)
      return name + " is given twice (" + earlier->second + " and " + value + "): give it once";
    given[option] = value;
  }
  return std::string();
}

void AddModuleOption(CLI::App* command, std::string* path) {
  command->add_option("--module", *path,
                      "the module to load (default: Convolver beside this program)")
      ->type_name("PATH");
}
}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "convolver-host " CONVOLVER_VERSION
      ": runs audio files through the Convolver module the way its host does.\n"
      "Each command loads the module, creates an effect and drives it through its two\n"
      "exports, its slots, its settings window and its settings stream.",
      "convolver-host"};
  app.footer(kExitCodes);
  app.set_version_flag("--version", CONVOLVER_VERSION);
  app.set_help_all_flag("--help-all", "every command's options");
  app.require_subcommand(1);

  InfoOptions info;
  CLI::App* infoCommand =
      app.add_subcommand("info", "what the module and a new effect report");
  infoCommand->footer(
      "Prints the module's name, code and info words, and what a new effect reports:\n"
      "its pins with their names and formats, its settings window and its settings stream.");
  AddModuleOption(infoCommand, &info.modulePath);
  infoCommand->add_option("--block", info.blockLength, "the host's block length (default 1024)")
      ->type_name("N")
      ->check(CLI::Validator(CheckBlockLength, ""));

  RenderOptions render;
  CLI::App* renderCommand =
      app.add_subcommand("render", "convolve an audio file with an impulse response");
  renderCommand->footer(
      "Convolves an audio file with an impulse response: one couple per input channel,\n"
      "couple c taking IR channel c when the IR has as many channels as the input, else\n"
      "the IR's first channel. Each couple's IR pin holds the IR zero-padded to one block,\n"
      "\"Update All\" is pressed in the effect's settings window before the first block,\n"
      "and every block runs on the host's processing thread.\n"
      "Integer outputs that clip are reported on stderr with the number of clipped\n"
      "samples. Progress is shown on stderr when it is a terminal.");
  AddModuleOption(renderCommand, &render.modulePath);
  renderCommand->add_option("--ir", render.irPath, "the impulse response (any file libsndfile reads)")
      ->type_name("FILE")
      ->required(kAudioFiles);
  renderCommand->add_option("--input", render.inputPath,
                            "the dry signal (\"-\": standard input), read until its data ends")
      ->type_name("FILE")
      ->required(kAudioFiles);
  renderCommand->add_option("--output", render.outputPath,
                            "the result (\"-\": standard output); its file type follows its "
                            "extension where libsndfile knows it, else the input's")
      ->type_name("FILE")
      ->required(kAudioFiles);
  renderCommand->add_option("--block", render.blockLength,
                            "block length, a power of two at least as long as the IR "
                            "(default: the IR rounded up to a power of two, at least 512; "
                            "never more than input and IR need)")
      ->type_name("N")
      ->check(CLI::Validator(CheckBlockLength, ""));
  renderCommand->add_flag("--no-tail", render.noTail,
                          "keep the input's length (default: input + IR - 1 samples, the "
                          "whole convolution tail)");
  renderCommand->add_flag("--float", render.floatOutput,
                          "write 32-bit float samples (an output type without them is an "
                          "error)");
  renderCommand->add_option("--settings", render.settingsPath,
                            "restore this settings stream into the effect first; its couple "
                            "count must equal the input's channels")
      ->type_name("FILE");
  renderCommand->add_option("--save-settings", render.saveSettingsPath,
                            "write the effect's settings stream (exactly its bytes) here")
      ->type_name("FILE");
  renderCommand->add_option("--plot", render.plotPath,
                            "draw the input, the IR and the output into a PNG (needs gnuplot)")
      ->type_name("FILE.png");
  renderCommand->add_option("--jobs", render.jobs,
                            "effects that render stretches of the input at once, each on its "
                            "own processing thread (default 1; the output is the same)")
      ->type_name("N")
      ->check(Within(1, 64));
  renderCommand->add_flag("-q,--quiet", render.quiet, "no summary on stdout");
  renderCommand->allow_extras(!kAudioFiles);

  SettingsOptions settings;
  CLI::App* settingsCommand =
      app.add_subcommand("settings", "make, show and save an effect's settings stream");
  settingsCommand->footer(
      "Makes an effect's settings stream, its couples added with \"+\" in the settings\n"
      "window, or restores one from a file; prints it, and saves it with --save-settings.");
  AddModuleOption(settingsCommand, &settings.modulePath);
  settingsCommand->add_option("--couples", settings.couples, "couples to add (default 1)")
      ->type_name("N")
      ->check(Within(1, 2048));
  settingsCommand->add_option("--settings", settings.settingsPath,
                              "restore this settings stream instead")
      ->type_name("FILE")
      ->excludes("--couples");
  settingsCommand->add_option("--save-settings", settings.saveSettingsPath,
                              "write the effect's settings stream here")
      ->type_name("FILE");

  const std::string mistake = CheckCommandLine(app, argc, argv);
  if (!mistake.empty()) {
    std::cerr << "convolver-host: " << mistake << "\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    // What is left: a missing required option, a bad value ("--block: ..."), options that
    // exclude each other; CLI11 names the option in each.
    std::string text = error.what();
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    std::cerr << "convolver-host: " << text << "\n";
    return kExitUsage;
  }

#if !defined(_WIN32)
  InterruptScope interrupts;
#endif
  try {
    if (infoCommand->parsed()) return RunInfo(info);
    if (settingsCommand->parsed()) return RunSettings(settings);
#if defined(_WIN32)
    if (renderCommand->parsed())
      throw CliError(kExitUsage, "render: audio files need the native build");
#else
    if (renderCommand->parsed()) return RunRender(render);
#endif
  } catch (const CliError& error) {
    std::cerr << "convolver-host: " << error.what() << "\n";
    return error.code();
  } catch (const std::bad_alloc&) {
    std::cerr << "convolver-host: out of memory\n";
    return kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "convolver-host: " << error.what() << "\n";
    return kExitFailure;
  }
  return kExitUsage;
}

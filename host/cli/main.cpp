// convolver-host: the command line over the reference host. It loads the Convolver
// module, creates an effect and drives it through its exports, slots, settings window and
// settings stream, the way the host application does.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "host/cli/cli_error.h"
#include "host/cli/info_command.h"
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
    "  2  a bad option or option value\n"
    "  3  a file to read is missing, unreadable, not audio, empty, or not a settings stream\n"
    "  4  files and options that do not fit together: sample rates, the couples of a\n"
    "     settings file against the input's channels, an IR longer than the block\n"
    "  5  an output cannot be written\n"
    "  130  interrupted\n"
    "Outputs are written beside their target under a temporary name and renamed when\n"
    "complete: a failed run leaves no partial file and an existing target untouched.";

// A power of two from 1 to kLargestBlock.
std::string CheckBlockLength(const std::string& text) {
  long long value = 0;
  size_t used = 0;
  try {
    value = std::stoll(text, &used, 10);
  } catch (...) {
    used = 0;
  }
  if (used != text.size() || value < 1 || value > kLargestBlock || (value & (value - 1)) != 0)
    return "--block must be a power of two from 1 to " + std::to_string(kLargestBlock) +
           ", not " + text;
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
  renderCommand->add_option("--input", render.inputPath, "the dry signal")
      ->type_name("FILE")
      ->required(kAudioFiles);
  renderCommand->add_option("--output", render.outputPath,
                            "the result, in the input's format unless --float")
      ->type_name("FILE")
      ->required(kAudioFiles);
  renderCommand->add_option("--block", render.blockLength,
                            "block length, a power of two at least as long as the IR "
                            "(default: the smallest such)")
      ->type_name("N")
      ->check(CLI::Validator(CheckBlockLength, ""));
  renderCommand->add_flag("--no-tail", render.noTail,
                          "keep the input's length (default: input + IR - 1 samples, the "
                          "whole convolution tail)");
  renderCommand->add_flag("--float", render.floatOutput,
                          "write 32-bit float samples (same file type as the input)");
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
      ->check(CLI::Range(1, 64).description(""));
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
      ->check(CLI::Range(1, 2048).description(""));
  settingsCommand->add_option("--settings", settings.settingsPath,
                              "restore this settings stream instead")
      ->type_name("FILE")
      ->excludes("--couples");
  settingsCommand->add_option("--save-settings", settings.saveSettingsPath,
                              "write the effect's settings stream here")
      ->type_name("FILE");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return app.exit(error);
    std::cerr << "convolver-host: " << error.what() << "\n";
    return kExitUsage;
  }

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

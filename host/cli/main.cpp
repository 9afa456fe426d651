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
// Reaches the parser through allow_extras on the render command, which CheckCommandLine reads as
// well.
constexpr bool kAudioFiles = true;
#endif

// The numbers are written out here, apart from the kExit constants the code returns, so a change
// to one has to be made in the other too.
const char* const kExitCodes =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the module (or gnuplot for --plot) cannot be loaded or run, or misbehaves\n"
    "  2  a bad option or option value, or outputs that lead to one file\n"
    "  3  a file to read is missing, unreadable, not audio, yields no frame, holds a\n"
    "     sample that is not a finite number, or is not a settings stream or a manifest\n"
    "  4  files and options that do not fit together: sample rates under --no-resample,\n"
    "     the couples of a settings file against the route's, an IR longer than the\n"
    "     block, channels a route or --ir-channel names that the files lack, a coding\n"
    "     (--float, --double, --bits) the file type lacks, a silent output to normalise\n"
    "  5  an output cannot be written\n"
    "  130  interrupted\n"
    "A batch (--output-dir, --manifest) exits with the code of the first file that\n"
    "failed, 0 when all rendered.\n"
    "Outputs appear whole or not at all. A regular file is written beside its target under\n"
    "a temporary name and renamed when complete (a symlink's file is the one replaced, its\n"
    "permission bits kept); a device, a FIFO or \"-\" (standard output) is written in place\n"
    "once the output is complete, never replaced. Outputs that lead to one file, or to a\n"
    "file the render reads, are refused (exit 2).";

// The whole number the text is, nothing else; false when it is not one.
bool WholeNumber(const std::string& text, long long* value) {
  // stoll stops at the first character that is no digit and reports how many it read. For "12x" it
  // returns 12 with used = 2, and the comparison with the size 3 below turns the text down.
  size_t used = 0;
  try {
    *value = std::stoll(text, &used, 10);
  } catch (...) {
    // stoll throws for text without a number, the empty string included, and for one too large for
    // long long. Both count as "not a whole number", and *value keeps what it held.
    return false;
  }
  return used == text.size();
}

// A power of two from 1 to kLargestBlock.
std::string CheckBlockLength(const std::string& text) {
  long long value = 0;
  // A power of two has a single bit set, so clearing the lowest set bit leaves 0: 1024 & 1023 is
  // 0, while 1000 & 999 is 992. The range test is needed as well, since 0 & -1 is 0 and would
  // pass.
  if (!WholeNumber(text, &value) || value < 1 || value > kLargestBlock || (value & (value - 1)) != 0)
    return text + " is not a power of two from 1 to " + std::to_string(kLargestBlock);
  // To CLI11 an empty string from a validator means the value is good; other text becomes the
  // error message.
  return std::string();
}

// A whole number from low to high.
CLI::Validator Within(int low, int high) {
  // The bounds are captured by value because the validator runs in app.parse, long after this call
  // has returned.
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
  // One row of the Levenshtein table is enough. After pass i, row[j] is the distance between the
  // first i letters of a and the first j letters of b. The starting row is for an empty a: j
  // insertions.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // Holds the previous pass's row[j - 1], which the inner loop has overwritten by the time it is
    // needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // The three candidates are a deletion, an insertion, and a replacement that costs nothing
      // when the letters match. Here row[j] is still the previous pass's value and row[j - 1]
      // already this pass's, so the loop has to run upwards.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean X?)" for the closest candidate, if any is close.
std::string Suggestion(const std::string& word, const std::vector<std::string>& candidates) {
  std::string best;
  // One more than the largest distance accepted, which grows with the word: 6 letters give max(2,
  // 2) + 1 = 3, so up to 2 edits are close enough; 12 letters give 5, so up to 4.
  size_t distance = std::max<size_t>(2, word.size() / 3) + 1;
  for (const std::string& candidate : candidates) {
    const size_t d = EditDistance(word, candidate);
    // The limit shrinks with each better match, and the strict comparison keeps the earlier of two
    // equally close candidates.
    if (d < distance) distance = d, best = candidate;
  }
  return best.empty() ? std::string() : " (did you mean " + best + "?)";
}

// Takes the name with its dashes and compares it whole, so the caller has to cut off "=value"
// first. Joined short flags such as -qv are not found; they are given one by one.
const CLI::Option* FindOption(const CLI::App& command, const std::string& name) {
  for (const CLI::Option* option : command.get_options())
    if (option->check_name(name)) return option;
  return nullptr;
}

std::vector<std::string> OptionNames(const CLI::App& command) {
  std::vector<std::string> names;
  for (const CLI::Option* option : command.get_options()) {
    // CLI11 keeps the names without dashes; they are put back so that a suggestion can be typed as
    // shown and its distance is measured against what the user wrote. The positional "inputs" is
    // in neither list and is not suggested.
    for (const std::string& n : option->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : option->get_snames()) names.push_back("-" + n);
  }
  return names;
}

// The mistakes CLI11 would report in its own words, found first and said in one plain
// line each: no command, an unknown command or option, an option given twice, a stray
// argument. Empty when the line has none of them.
std::string CheckCommandLine(const CLI::App& app, int argc, char** argv) {
  // Two stages: first the options before the command, then the words after it, looked up in that
  // command's own options. Nothing is stored in the option structs here; app.parse reads the same
  // argv again once this returns an empty string.
  int first = 1;
  // The program's own options are flags without a value, so each leading word that starts with a
  // dash is one complete option and the first other word is the command.
  while (first < argc && argv[first][0] == '-') {
    const std::string word = argv[first];
    if (FindOption(app, word.substr(0, word.find('='))) == nullptr)
      return "unknown option " + word + Suggestion(word, OptionNames(app)) + "; see --help";
    ++first;
  }
  if (argc == 1) return "no command given: say info, render or settings, or see --help";
  // Only options of the program itself, such as --version or --help, which app.parse answers.
  if (first == argc) return std::string();
  std::vector<std::string> commands;
  const CLI::App* command = nullptr;
  // The empty filter asks CLI11 for all registered commands. Without an argument get_subcommands
  // lists only the parsed ones, and nothing has been parsed yet.
  for (const CLI::App* sub : app.get_subcommands({})) {
    commands.push_back(sub->get_name());
    if (sub->get_name() == argv[first]) command = sub;
  }
  if (command == nullptr)
    return std::string("unknown command ") + argv[first] + Suggestion(argv[first], commands) +
           "; the commands are info, render and settings (see --help)";
  // Keyed by the option and not by its spelling, so "--gain 3" and "--gain=3" count as the same
  // option. The value is kept for the message about a repeat.
  std::map<const CLI::Option*, std::string> given;
  bool batch = false;  // files after the options belong to --output-dir
  // A pass of its own, because a file may stand before --output-dir on the line and would
  // otherwise be refused before the option is seen. Comparing the start of the word also catches
  // "--output-dir=wet".
  for (int i = first + 1; i < argc; ++i)
    batch |= std::string(argv[i]).rfind("--output-dir", 0) == 0;
  for (int i = first + 1; i < argc; ++i) {
    const std::string word = argv[i];
    // A lone "-" stands for standard input or output and is not an option. After an option that
    // takes a value it never gets here, since the step below consumes it; on its own it is a stray
    // argument like any other.
    if (word.size() < 2 || word[0] != '-') {
      // Extras are allowed for render where audio files are not supported, so that its words pass
      // and main can give the real reason for refusing the command.
      if (command->get_allow_extras() || batch) continue;
      return command->get_name() + ": unexpected argument " + word +
             " (every value follows its option" +
             (command->get_name() == "render" ? "; files to render in a batch follow --output-dir)" : ")");
    }
    // Only the first '=' separates name and value: "--route=1=1*1" gives the name --route and the
    // value 1=1*1.
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    const CLI::Option* option = FindOption(*command, name);
    if (option == nullptr) {
      if (command->get_allow_extras()) continue;
      return command->get_name() + ": unknown option " + name +
             Suggestion(name, OptionNames(*command)) + "; see " + command->get_name() +
             " --help";
    }
    // CLI11 expects 0 items for a flag, so a flag does not consume the next word and may be
    // repeated without complaint.
    const bool takesValue = option->get_items_expected_max() > 0;
    std::string value;
    if (takesValue && equals == std::string::npos) {
      if (i + 1 == argc) return name + " needs a value";
      // Takes the next word whatever it looks like, so that "--gain -6" and "--input -" work.
      // Without the step forward the loop would examine the value as an option of its own and
      // refuse -6 as unknown.
      value = argv[++i];
    } else if (equals != std::string::npos) {
      value = word.substr(equals + 1);
    }
    const auto earlier = given.find(option);
    // The lookup comes before the new value is stored, so both can be shown: "--gain 3 --gain 6"
    // names 3 and 6.
    if (earlier != given.end() && takesValue)
      return name + " is given twice (" + earlier->second + " and " + value + "): give it once";
    given[option] = value;
  }
  return std::string();
}

// Shared by the three commands, each with its own string. CLI11 keeps a reference to *path and
// writes to it in app.parse, so the string has to live until then; without the option it stays as
// it was.
void AddModuleOption(CLI::App* command, std::string* path) {
  command->add_option("--module", *path,
                      "the module to load (default: Convolver beside this program)")
      ->type_name("PATH");
}
}  // namespace

// Runs in four steps: declare the options, each bound to a field of InfoOptions, RenderOptions or
// SettingsOptions; let CheckCommandLine look for plain mistakes; let CLI11 fill the fields; then
// run the one command that was parsed and return its result as the exit code. Errors of a command
// arrive as exceptions and become one line on stderr here. The structs are locals of main because
// the parser holds references to their fields.
int main(int argc, char** argv) {
  CLI::App app{
      "convolver-host " CONVOLVER_VERSION
      ": runs audio files through the Convolver module the way its host does.\n"
      "Each command loads the module, creates an effect and drives it through its two\n"
      "exports, its slots, its settings window and its settings stream.",
      "convolver-host"};
  // Each command below sets a footer of its own, so the exit codes belong to the help of the
  // program as a whole.
  app.footer(kExitCodes);
  app.set_version_flag("--version", CONVOLVER_VERSION);
  app.set_help_all_flag("--help-all", "every command's options");
  // Exactly one command per run; app.parse throws otherwise. The dispatch at the end relies on it.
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
      "Convolves an audio file with an impulse response: one couple per term of the route\n"
      "(input channel x IR channel -> output channel). By default couple c takes IR channel c\n"
      "when the IR has as many channels as the input; a mono input through a stereo IR gives\n"
      "a stereo output and a stereo input through a 4-channel IR (LL, LR, RL, RR) true\n"
      "stereo, couples that read one input channel taking their data from one data pin (the\n"
      "settings window's data-source field); otherwise the IR's first channel serves every\n"
      "channel. Each couple's IR pin holds the IR zero-padded to one block, \"Update All\" is\n"
      "pressed in the effect's settings window before the first block, and every block runs\n"
      "on the host's processing thread; the host sums the couples of each output.\n"
      "Integer outputs that clip are reported on stderr with the number of clipped samples\n"
      "and the --gain that would have avoided it. Progress is shown on stderr when it is a\n"
      "terminal.\n"
      "Routes: --route '1=1*1+2*3,2=1*2+2*4' is true stereo (output 1 = input 1 * IR 1 +\n"
      "input 2 * IR 3, ...); --route '1=1*1,2=1*2' a mono input through a stereo IR.\n"
      "Batches: render --ir room.wav --output-dir wet/ a.wav b.wav; render --manifest\n"
      "jobs.csv (rows: input,IR,output[,gain dB]; # comments; paths relative to the file).");
  AddModuleOption(renderCommand, &render.modulePath);
  const char* const inputGroup = "Input";
  const char* const irGroup = "Impulse response";
  const char* const levelGroup = "Level";
  const char* const outputGroup = "Output";
  const char* const routingGroup = "Routing";
  const char* const batchGroup = "Batch";
  renderCommand->add_option("--input", render.inputPath,
                            "the dry signal (\"-\": standard input), read until its data ends")
      ->type_name("FILE")
      ->group(inputGroup);
  // Without the option the field keeps its initial value; the validator runs only on text the user
  // gave.
  renderCommand->add_option("--block", render.blockLength,
                            "block length, a power of two at least as long as the IR "
                            "(default: the IR rounded up to a power of two, at least 512; "
                            "never more than input and IR need)")
      ->type_name("N")
      ->check(CLI::Validator(CheckBlockLength, ""))
      ->group(inputGroup);
  renderCommand->add_option("--jobs", render.jobs,
                            "effects that render stretches of the input at once, each on its "
                            "own processing thread (default 1; the output is the same)")
      ->type_name("N")
      ->check(Within(1, 64))
      ->group(inputGroup);
  renderCommand->add_option("--settings", render.settingsPath,
                            "restore this settings stream into the effect first; its couple "
                            "count must equal the render's couples")
      ->type_name("FILE")
      ->group(inputGroup);

  renderCommand->add_option("--ir", render.irPath, "the impulse response (any file libsndfile reads)")
      ->type_name("FILE")
      ->group(irGroup);
  renderCommand->add_flag("--no-resample", render.noResample,
                          "refuse an IR at another rate than the input's (default: resampled "
                          "with libsoxr at very high quality)")
      ->group(irGroup);
  renderCommand->add_option("--ir-start", render.irStart,
                            "skip the IR's first samples (N, or 0.25s, 250ms)")
      ->type_name("LENGTH")
      ->group(irGroup);
  renderCommand->add_option("--ir-length", render.irLength,
                            "keep at most this much of the IR (N, or 0.25s, 250ms)")
      ->type_name("LENGTH")
      ->group(irGroup);
  renderCommand->add_option("--ir-trim", render.irTrim,
                            "drop the tail after the last sample above this level relative to "
                            "the IR's peak (as -60)")
      ->type_name("DB")
      ->group(irGroup);
  renderCommand->add_option("--ir-gain", render.irGain,
                            "scale the IR first: none, peak (largest |h| = 1), energy (sum of "
                            "h^2 = 1), dc (sum of h = 1); one factor for all its channels, "
                            "from the channel of the largest measure")
      ->type_name("KIND")
      ->group(irGroup);

  renderCommand->add_option("--gain", render.gain, "gain on the output")
      ->type_name("DB")
      ->group(levelGroup);
  // A flag takes a value only after '=', so a bare --normalize leaves the next word alone. In
  // "--normalize -0.1" the second word is looked up as an option and, where extras are refused,
  // reported as unknown.
  renderCommand->add_flag("--normalize", render.normalize,
                          "bring the output's sample peak to -1 dBFS (--normalize=-0.1 for "
                          "another target) or its integrated loudness to a target measured with "
                          "libebur128 (--normalize=lufs:-23); the output is made in a float "
                          "file beside it first")
      ->group(levelGroup);
  renderCommand->add_option("--mix", render.mix,
                            "wet share from 0 (dry only) to 1 (wet only, the default): "
                            "W x wet + (1 - W) x dry, sample for sample")
      ->type_name("W")
      ->group(levelGroup);
  // excludes looks the other option up by name at once and throws when it is missing, so --mix has
  // to be added before --wet and --dry. The exclusion works both ways; --wet and --dry may be
  // given together.
  renderCommand->add_option("--wet", render.wet, "level of the convolution (default 0 dB)")
      ->type_name("DB")
      ->excludes("--mix")
      ->group(levelGroup);
  renderCommand->add_option("--dry", render.dry, "level of the dry input mixed in (default: none)")
      ->type_name("DB")
      ->excludes("--mix")
      ->group(levelGroup);

  renderCommand->add_option("--output", render.outputPath,
                            "the result (\"-\": standard output); its file type follows "
                            "--format, else its extension where libsndfile knows it, else "
                            "the input's")
      ->type_name("FILE")
      ->group(outputGroup);
  renderCommand->add_option("--format", render.format,
                            "the output's file type: wav, aiff, flac, ogg, caf, w64, rf64, au, "
                            "raw, ... (any type libsndfile writes)")
      ->type_name("TYPE")
      ->group(outputGroup);
  // The pointer is kept so that --float and --double can exclude this option. With --double also
  // excluding --float, at most one of the three gets through the parser, and ChooseOutputFormat
  // can treat them as alternatives.
  CLI::Option* bits = renderCommand->add_option("--bits", render.bits,
                                                "PCM samples of 8, 16, 24 or 32 bits")
                          ->type_name("N")
                          ->group(outputGroup);
  CLI::Option* floats = renderCommand->add_flag("--float", render.floatOutput,
                                                "write 32-bit float samples (an output type "
                                                "without them is an error)")
                            ->excludes(bits)
                            ->group(outputGroup);
  renderCommand->add_flag("--double", render.doubleOutput, "write 64-bit float samples")
      ->excludes(bits)
      ->excludes(floats)
      ->group(outputGroup);
  renderCommand->add_option("--dither", render.dither,
                            "auto (TPDF where the output has 16 bits or fewer and the render "
                            "needs more, as SoX does), tpdf (every PCM output) or none")
      ->type_name("KIND")
      ->group(outputGroup);
  renderCommand->add_option("--seed", render.seed,
                            "the dither's seed, for the same file every time (default: a new "
                            "one, shown in the summary)")
      ->type_name("N")
      ->group(outputGroup);
  renderCommand->add_flag("--no-tail", render.noTail,
                          "keep the input's length (default: input + IR - 1 samples, the "
                          "whole convolution tail)")
      ->group(outputGroup);
  renderCommand->add_option("--save-settings", render.saveSettingsPath,
                            "write the effect's settings stream (exactly its bytes) here")
      ->type_name("FILE")
      ->group(outputGroup);
  renderCommand->add_option("--plot", render.plotPath,
                            "draw the input, the IR and the output into a PNG (needs gnuplot)")
      ->type_name("FILE.png")
      ->group(outputGroup);
  renderCommand->add_flag("-q,--quiet", render.quiet, "no summary on stdout")->group(outputGroup);
  renderCommand->add_flag("-v,--verbose", render.verbose,
                          "the summary gives the time spent reading, converting, convolving "
                          "and writing")
      ->group(outputGroup);

  renderCommand->add_option("--route", render.route,
                            "couples as outputs of summed terms, OUT=IN*IR+IN*IR,... with "
                            "channels from 1 (quote it for the shell)")
      ->type_name("ROUTE")
      ->group(routingGroup);
  // Has to follow --route, which it excludes by name. A route already says which IR channel each
  // term reads, so the two would contradict each other.
  renderCommand->add_option("--ir-channel", render.irChannel,
                            "take this IR channel (from 1) for every input channel")
      ->type_name("K")
      ->check(Within(1, 1024))
      ->excludes("--route")
      ->group(routingGroup);

  // Follows --input and --output because it excludes both by name: in a batch the names of the
  // outputs come from the inputs.
  renderCommand->add_option("--output-dir", render.outputDir,
                            "render every input named after the options with --ir into this "
                            "folder (made if missing), each output with its input's file name")
      ->type_name("DIR")
      ->excludes("--input")
      ->excludes("--output")
      ->group(batchGroup);
  // Each row brings its own input, IR and output, hence the four exclusions. The options named
  // have to exist already, which is why this one comes after --output-dir.
  renderCommand->add_option("--manifest", render.manifest,
                            "render the rows of a CSV file: input, IR, output and an optional "
                            "gain in dB (a first row naming the columns and # comments "
                            "allowed; paths relative to its folder; \"-\": standard input)")
      ->type_name("FILE")
      ->excludes("--input")
      ->excludes("--output")
      ->excludes("--output-dir")
      ->excludes("--ir")
      ->group(batchGroup);
  // needs, like excludes, finds the other option by name when called, so --manifest has to be
  // added first. As an example of the shares, 2/3 stands for rows 2, 5, 8 and so on.
  renderCommand->add_option("--part", render.part,
                            "with --manifest, only share K of N (rows K, K + N, ...), as a "
                            "scheduler's array job asks")
      ->type_name("K/N")
      ->needs("--manifest")
      ->group(batchGroup);
  // A name without dashes makes this a positional argument, so CLI11 would put any stray word of
  // the render command here. CheckCommandLine refuses such words unless --output-dir is given.
  renderCommand->add_option("inputs", render.inputs, "the inputs of --output-dir")
      ->type_name("FILE")
      ->group(batchGroup);
  // Read twice: by app.parse and, before it, by CheckCommandLine. Where audio files are supported,
  // unknown words are errors.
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
  // A restored stream brings its own couples, so a count beside it is refused. --couples has to be
  // added first for the lookup by name.
  settingsCommand->add_option("--settings", settings.settingsPath,
                              "restore this settings stream instead")
      ->type_name("FILE")
      ->excludes("--couples");
  settingsCommand->add_option("--save-settings", settings.saveSettingsPath,
                              "write the effect's settings stream here")
      ->type_name("FILE");

  // Has to come after all options are declared, as it looks words up among them, and before
  // app.parse, so that its wording is used instead of CLI11's.
  const std::string mistake = CheckCommandLine(app, argc, argv);
  if (!mistake.empty()) {
    std::cerr << "convolver-host: " << mistake << "\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 also uses exceptions for --help and --version, with exit code 0. app.exit prints the
    // text asked for and returns that code; without this test a request for help would end as a
    // usage error.
    if (error.get_exit_code() == 0) return app.exit(error);
    // What is left: a missing required option, a bad value ("--block: ..."), options that
    // exclude each other; CLI11 names the option in each.
    std::string text = error.what();
    // Takes line breaks out of the message so that an error stays on one line, like those of
    // CheckCommandLine.
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    std::cerr << "convolver-host: " << text << "\n";
    return kExitUsage;
  }

#if !defined(_WIN32)
  // Declared outside the try block so that the handlers are still in place while a catch clause
  // reports an error; they are put back when main returns. Parsing is over by now, so help and
  // usage errors end without them.
  InterruptScope interrupts;
#endif
  try {
    if (infoCommand->parsed()) return RunInfo(info);
    if (settingsCommand->parsed()) return RunSettings(settings);
#if defined(_WIN32)
    // The command stays registered in this build, so its help works and the user reads this reason
    // instead of "unknown command".
    if (renderCommand->parsed())
      throw CliError(kExitUsage, "render: audio files need the native build");
#else
    if (renderCommand->parsed()) return RunRender(render);
#endif
  } catch (const CliError& error) {
    std::cerr << "convolver-host: " << error.what() << "\n";
    // CliError carries the exit code chosen where the problem was found; the clauses below have no
    // such code and give the general failure.
    return error.code();
  } catch (const std::bad_alloc&) {
    // bad_alloc derives from std::exception, so its clause has to come before the general one to
    // be reached.
    std::cerr << "convolver-host: out of memory\n";
    return kExitFailure;
  } catch (const std::exception& error) {
    std::cerr << "convolver-host: " << error.what() << "\n";
    return kExitFailure;
  }
  return kExitUsage;
}

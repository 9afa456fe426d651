#include "host/cli/render_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include "host/cli/audio_file.h"
#include "host/cli/block_stream.h"
#include "host/cli/cli_error.h"
#include "host/cli/effect_host.h"
#include "host/cli/output_format.h"
#include "host/cli/plot.h"
#include "host/cli/progress.h"
#include "host/cli/replacing_file.h"
#include "host/cli/settings_file.h"

namespace {
void Warn(const std::string& text) { std::cerr << "convolver-host: warning: " << text << "\n"; }

std::string PlainCount(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

int64_t NextPowerOfTwo(int64_t n) {
  int64_t power = 1;
  while (power < n) power *= 2;
  return power;
}

// Why the effect's stream of blocks cannot be cut into stretches for several effects (empty
// when it can): a couple that takes its data only on request keeps data from blocks long
// past.
std::string NeedsOneEffect(EffectHost& host) {
  const SettingsStream stream = ParseEffectSettings(host.SaveSettings());
  for (size_t c = 0; c < stream.couples.size(); ++c)
    if (stream.couples[c].autoUpdateData != 1)
      return "couple " + std::to_string(c + 1) + " takes its data only on request";
  return std::string();
}

// Outputs that lead to the same file as another output or as a file the render reads would
// lose data: refused before anything is opened.
void CheckCollisions(const RenderOptions& options) {
  const std::pair<const char*, const std::string*> reads[] = {
      {"--ir", &options.irPath}, {"--input", &options.inputPath},
      {"--settings", &options.settingsPath}};
  const std::pair<const char*, const std::string*> writes[] = {
      {"--output", &options.outputPath}, {"--plot", &options.plotPath},
      {"--save-settings", &options.saveSettingsPath}};
  std::vector<std::pair<std::string, std::string>> seen;  // identity, option and path
  for (const auto& [option, path] : reads)
    if (!path->empty()) seen.emplace_back(FileIdentity(*path, false), std::string(option) + " " + *path);
  for (const auto& [option, path] : writes) {
    if (path->empty()) continue;
    const std::string identity = FileIdentity(*path, true);
    for (const auto& [other, named] : seen)
      if (other == identity)
        throw CliError(kExitUsage, std::string(option) + " " + *path + " is the same file as " +
                                       named + ": name another output");
    seen.emplace_back(identity, std::string(option) + " " + *path);
  }
}

// The whole IR, interleaved as the file holds it, read until its data ends.
std::vector<double> ReadImpulseResponse(AudioReader& file) {
  const int64_t chunk = 1 << 16;
  const size_t channels = size_t(file.channels());
  std::vector<double> samples;
  for (;;) {
    const size_t had = samples.size();
    samples.resize(had + size_t(chunk) * channels);
    const int64_t got = file.ReadFrames(samples.data() + had, chunk);
    samples.resize(had + size_t(got) * channels);
    if (file.framesRead() > kLargestBlock)
      throw CliError(kExitMismatch, "the IR " + file.path() + " has more than " +
                                        std::to_string(kLargestBlock) +
                                        " samples, the largest block");
    if (got < chunk) break;
  }
  const std::string warning = file.CheckLength();
  if (!warning.empty()) Warn(warning);
  return samples;
}

// Restored switches that leave channels silent: said before the work, not found after it.
void WarnOfSilence(const SettingsStream& settings, const std::string& path) {
  if (settings.mute == 1) {
    Warn("the settings file " + path + " mutes the effect: the output will be silent");
    return;
  }
  for (size_t c = 0; c < settings.couples.size(); ++c)
    if (settings.couples[c].mute == 1)
      Warn("the settings file " + path + " mutes couple " + std::to_string(c + 1) +
           ": channel " + std::to_string(c + 1) + " of the output will be silent");
}

// What the set-up phase opens and decides for the streaming and report phases.
struct RenderJob {
  explicit RenderJob(const RenderOptions& o) : options(o) {}
  const RenderOptions& options;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::unique_ptr<AudioReader> input;
  int channels = 0;
  int sampleRate = 0;
  int64_t irFrames = 0;
  int irChannels = 0;
  bool irPerCouple = false;
  std::vector<double> irInterleaved;  // the whole IR, as the file holds it
  int32_t block = 0;
  int outputFormat = 0;
  bool summaryToStderr = false;  // the output itself goes to standard output
  std::unique_ptr<ReplacingFile> outputFile, settingsFile, plotFile;
  std::unique_ptr<AudioWriter> writer;
  SettingsStream settings;  // restored into every effect (when --settings)
  std::vector<std::unique_ptr<EffectHost>> hosts;  // the first made at set-up, the others
                                                   // while it streams
  int jobs = 1;
  std::unique_ptr<Envelope> inputEnvelope, irEnvelope, outputEnvelope;
  int plottedChannels = 0;
};

// Every effect is set up alike; each gets the IR on its couples' IR pins.
void SetUpEffect(const RenderJob& job, const SettingsStream& settings, EffectHost& host) {
  const int channels = job.channels;
  if (!job.options.settingsPath.empty())
    host.RestoreSettings(settings);
  else
    host.AddCouples(channels);
  if (host.CountCouples() != channels)
    throw CliError(kExitFailure, "the effect has " + std::to_string(host.CountCouples()) +
                                     " couples for " + std::to_string(channels) + " channels");
  HostSession& session = host.session();
  session.PrepareBlocks();
  for (int c = 0; c < channels; ++c) {
    double* irPin = session.InputSamples(2 * c);
    std::fill(irPin, irPin + job.block, 0.0);
    const int source = job.irPerCouple ? c : 0;
    for (int64_t i = 0; i < job.irFrames; ++i)
      irPin[i] = job.irInterleaved[size_t(i) * size_t(job.irChannels) + size_t(source)];
  }
  host.PrepareProcessing();
}

// The block: the one asked for, or the fastest for the IR; never longer than the whole
// render needs, which only costs time and memory.
int32_t ChooseRenderBlock(const RenderOptions& options, int64_t irFrames,
                          int64_t inputFramesHint) {
  int32_t block = options.blockLength > 0 ? options.blockLength : ChooseBlockLength(irFrames);
  if (inputFramesHint < 0) return block;
  const int64_t enough = std::max(NextPowerOfTwo(inputFramesHint + irFrames), int64_t(1));
  if (block <= enough) return block;
  if (options.blockLength > 0)
    std::cerr << "convolver-host: note: a block of " << block << " is longer than the "
              << inputFramesHint + irFrames << " samples of input and IR; using " << enough
              << "\n";
  return int32_t(enough);
}

// Set-up: the files are opened and checked, the block chosen, the outputs' temporary
// files made and the effects set up, before any block runs.
void SetUpRender(RenderJob& job) {
  const RenderOptions& options = job.options;
  CheckCollisions(options);
  std::string reason;
  if (!options.plotPath.empty() && !GnuplotAvailable(&reason))
    throw CliError(kExitFailure, reason);

  AudioReader irFile(options.irPath, "IR");
  job.input = std::make_unique<AudioReader>(options.inputPath, "input");
  const SF_INFO& in = job.input->info();
  if (irFile.info().samplerate != in.samplerate)
    throw CliError(kExitMismatch, "sample rates differ: the IR " + options.irPath + " is at " +
                                      std::to_string(irFile.info().samplerate) +
                                      " Hz, the input " + options.inputPath + " at " +
                                      std::to_string(in.samplerate) + " Hz");
  job.sampleRate = in.samplerate;
  job.channels = in.channels;

  job.irChannels = irFile.channels();
  job.irInterleaved = ReadImpulseResponse(irFile);
  job.irFrames = irFile.framesRead();
  job.irPerCouple = job.irChannels == job.channels;
  job.block = ChooseRenderBlock(options, job.irFrames, job.input->framesHint());
  if (job.irFrames > job.block)
    throw CliError(kExitMismatch, "the IR " + options.irPath + " has " +
                                      std::to_string(job.irFrames) +
                                      " samples, more than the block of " +
                                      std::to_string(job.block) + " (--block)");

  SettingsStream settings;
  if (!options.settingsPath.empty()) {
    settings = ReadSettingsFile(options.settingsPath);
    if (settings.count != job.channels)
      throw CliError(kExitMismatch, "the settings file " + options.settingsPath + " holds " +
                                        PlainCount(settings.count, "couple", "couples") +
                                        ", the input " + options.inputPath + " has " +
                                        PlainCount(job.channels, "channel", "channels"));
    WarnOfSilence(settings, options.settingsPath);
  }

  job.outputFormat = ChooseOutputFormat(options.outputPath, in.format, options.floatOutput,
                                        job.channels, in.samplerate);
  job.summaryToStderr = FileIdentity(options.outputPath, true) == FileIdentity("-", true);
  job.outputFile = std::make_unique<ReplacingFile>(options.outputPath);
  job.writer = std::make_unique<AudioWriter>(job.outputFile->temporaryPath(), options.outputPath,
                                             job.outputFormat, job.channels, in.samplerate);
  if (!options.saveSettingsPath.empty())
    job.settingsFile = std::make_unique<ReplacingFile>(options.saveSettingsPath);
  if (!options.plotPath.empty())
    job.plotFile = std::make_unique<ReplacingFile>(options.plotPath);

  job.settings = settings;
  job.hosts.push_back(std::make_unique<EffectHost>(options.modulePath, job.block));
  SetUpEffect(job, settings, *job.hosts[0]);
  const std::string serialReason = NeedsOneEffect(*job.hosts[0]);
  job.jobs = serialReason.empty() ? options.jobs : 1;
  if (job.jobs < options.jobs)
    std::cerr << "convolver-host: one effect only, not " << options.jobs << ": "
              << serialReason << "\n";
}

// Streaming: every block through the effects between their Start and Stop, the results
// into the output's temporary file.
StreamedFrames StreamRender(RenderJob& job) {
  const int64_t tail = job.options.noTail ? 0 : job.irFrames - 1;
  const int64_t hint = job.input->framesHint();
  const int64_t outputHint = hint < 0 ? -1 : hint + tail;

  if (job.plotFile != nullptr) {
    job.inputEnvelope = std::make_unique<Envelope>(job.channels, outputHint, job.sampleRate);
    job.irEnvelope = std::make_unique<Envelope>(job.irChannels, job.irFrames, job.sampleRate);
    job.outputEnvelope = std::make_unique<Envelope>(job.channels, outputHint, job.sampleRate);
    job.irEnvelope->AddFrames(job.irInterleaved.data(), job.irFrames, 1.0);
  }

  Progress progress(outputHint, job.sampleRate);
  auto stopAll = [&] {
    for (auto& host : job.hosts) host->session().Stop();
  };
  auto start = [](EffectHost& host) {
    host.session().Start();
    host.PressUpdateAll();
  };
  auto more = [&]() -> EffectHost* {
    if (int(job.hosts.size()) >= job.jobs) return nullptr;
    auto host = std::make_unique<EffectHost>(job.options.modulePath, job.block);
    SetUpEffect(job, job.settings, *host);
    start(*host);
    job.hosts.push_back(std::move(host));
    return job.hosts.back().get();
  };
  start(*job.hosts[0]);
  StreamedFrames result;
  try {
    result = StreamBlocks(*job.hosts[0], more, job.jobs, *job.input, *job.writer,
                          BlockStreamPlan{job.block, job.channels, tail},
                          job.inputEnvelope.get(), job.outputEnvelope.get(), progress);
  } catch (...) {
    progress.Finish();
    stopAll();
    throw;
  }
  stopAll();
  progress.Finish();
  if (!result.inputWarning.empty()) Warn(result.inputWarning);
  job.writer->Close();
  return result;
}

// The outputs besides the audio, then every output put in place of its target.
void FinishOutputs(RenderJob& job) {
  if (job.settingsFile != nullptr) {
    const std::vector<uint8_t> stream = job.hosts[0]->SaveSettings();
    WriteBytes(*job.settingsFile, stream.data(), stream.size());
  }
  if (job.plotFile != nullptr)
    job.plottedChannels =
        DrawPlot(*job.plotFile, *job.inputEnvelope, *job.irEnvelope, *job.outputEnvelope,
                 job.options.inputPath + " * " + job.options.irPath);
  job.outputFile->Commit();
  if (job.settingsFile != nullptr) job.settingsFile->Commit();
  if (job.plotFile != nullptr) job.plotFile->Commit();
}

void ReportRender(const RenderJob& job, const StreamedFrames& result, double seconds) {
  const RenderOptions& options = job.options;
  const int64_t clipped = job.writer->clippedSamples();
  if (clipped > 0)
    std::cerr << "convolver-host: " << clipped << " samples clipped in " << options.outputPath
              << " (beyond the full scale of " << DescribeFormat(job.outputFormat) << ")\n";
  if (options.quiet) return;

  const int channels = job.channels;
  const double audioSeconds = double(result.output) / job.sampleRate;
  std::ostringstream irUse;
  if (job.irPerCouple && channels > 1)
    irUse << "IR channel c for couple c";
  else if (job.irChannels > 1)
    irUse << "IR channel 1 of " << job.irChannels << " for every couple";
  else
    irUse << (channels > 1 ? "the mono IR for every couple" : "the mono IR");
  char timing[96];
  std::snprintf(timing, sizeof timing, "%.3f s", seconds);
  char speed[64];
  std::snprintf(speed, sizeof speed, "%.1fx (%.2f s of audio)",
                seconds > 0 ? audioSeconds / seconds : 0.0, audioSeconds);
  // Each effect's share of the convolution against the reader's and the writer's time:
  // whichever is longest bounds the render.
  const double convolving = result.convolveSeconds / job.jobs;
  char work[160];
  std::snprintf(work, sizeof work,
                "reading %.2f s, convolving %.2f s%s, writing %.2f s", result.readSeconds,
                convolving, job.jobs > 1 ? " per effect" : "", result.writeSeconds);
  // Only a render long enough to measure is said to be bound by its files.
  const char* bound = nullptr;
  if (seconds < 1.0)
    bound = nullptr;
  else if (result.readSeconds > convolving && result.readSeconds >= result.writeSeconds)
    bound = "reading the input: more effects would not be faster";
  else if (result.writeSeconds > convolving)
    bound = "writing the output: more effects would not be faster";

  std::ostream& out = job.summaryToStderr ? std::cerr : std::cout;
  out << "output       " << options.outputPath << " (" << DescribeFormat(job.outputFormat)
      << ", " << PlainCount(channels, "channel", "channels") << ", " << job.sampleRate
      << " Hz)\n"
      << "couples      " << channels << " (" << irUse.str() << ")\n"
      << "IR           " << job.irFrames << " samples\n"
      << "block        " << job.block << " samples\n"
      << "effects      " << job.jobs
      << (job.jobs == 1 ? "\n" : ", each on its own processing thread\n")
      << "blocks       " << result.blocks << "\n"
      << "samples      " << result.output << " per channel (input " << result.input
      << (options.noTail ? ", no tail" : " + tail " + std::to_string(job.irFrames - 1))
      << ")\n"
      << "wall time    " << timing << "\n"
      << "real time    " << speed << "\n"
      << "work         " << work << "\n";
  if (bound != nullptr) out << "bound by     " << bound << "\n";
  if (clipped > 0) out << "clipped      " << clipped << " samples\n";
  if (!options.saveSettingsPath.empty())
    out << "settings     " << options.saveSettingsPath << "\n";
  if (!options.plotPath.empty()) {
    out << "plot         " << options.plotPath;
    if (job.plottedChannels < channels)
      out << " (channels 1 to " << job.plottedChannels << " of " << channels << ")";
    out << "\n";
  }
}
}  // namespace

int32_t ChooseBlockLength(int64_t irFrames) {
  const int64_t block = std::max(NextPowerOfTwo(irFrames), int64_t(kFastestBlock));
  return int32_t(std::min(block, int64_t(kLargestBlock)));
}

int RunRender(const RenderOptions& options) {
  RenderJob job(options);
  SetUpRender(job);
  const StreamedFrames result = StreamRender(job);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
  FinishOutputs(job);
  ReportRender(job, result, seconds);
  return kExitOk;
}

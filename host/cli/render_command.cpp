#include "host/cli/render_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "host/cli/audio_file.h"
#include "host/cli/block_stream.h"
#include "host/cli/cli_error.h"
#include "host/cli/effect_host.h"
#include "host/cli/plot.h"
#include "host/cli/progress.h"
#include "host/cli/replacing_file.h"
#include "host/cli/settings_file.h"

namespace {
// Lock-free, so the handler may set it and every processing thread read it.
std::atomic<bool> g_interrupted{false};

extern "C" void OnInterrupt(int) { g_interrupted = true; }

// Ctrl-C ends the render between two blocks, so the temporary files are removed.
class InterruptScope {
 public:
  InterruptScope() {
    g_interrupted = false;
    m_int = std::signal(SIGINT, OnInterrupt);
    m_term = std::signal(SIGTERM, OnInterrupt);
  }
  ~InterruptScope() {
    std::signal(SIGINT, m_int);
    std::signal(SIGTERM, m_term);
  }

 private:
  void (*m_int)(int);
  void (*m_term)(int);
};

std::string PlainCount(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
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
}  // namespace

int32_t ChooseBlockLength(int64_t irFrames) {
  int32_t block = 1;
  while (block < irFrames && block < kLargestBlock) block *= 2;
  return block;
}

namespace {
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
  std::unique_ptr<ReplacingFile> outputFile, settingsFile, plotFile;
  std::unique_ptr<AudioWriter> writer;
  std::vector<std::unique_ptr<EffectHost>> hosts;
  int jobs = 1;
  std::unique_ptr<Envelope> inputEnvelope, irEnvelope, outputEnvelope;
};

struct StreamResult {
  int64_t inputFrames = 0;
  int64_t outputFrames = 0;
  int64_t blocks = 0;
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

// Set-up: the files are opened and checked, the block chosen, the outputs' temporary
// files made and the effects set up, before any block runs.
void SetUpRender(RenderJob& job) {
  const RenderOptions& options = job.options;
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

  job.irFrames = irFile.frames();
  if (job.irFrames > kLargestBlock)
    throw CliError(kExitMismatch, "the IR " + options.irPath + " has " +
                                      std::to_string(job.irFrames) +
                                      " samples, more than the largest block (" +
                                      std::to_string(kLargestBlock) + ")");
  job.block = options.blockLength > 0 ? options.blockLength : ChooseBlockLength(job.irFrames);
  if (job.irFrames > job.block)
    throw CliError(kExitMismatch, "the IR " + options.irPath + " has " +
                                      std::to_string(job.irFrames) +
                                      " samples, more than the block of " +
                                      std::to_string(job.block) + " (--block)");

  job.channels = in.channels;
  SettingsStream settings;
  if (!options.settingsPath.empty()) {
    settings = ReadSettingsFile(options.settingsPath);
    if (settings.count != job.channels)
      throw CliError(kExitMismatch, "the settings file " + options.settingsPath + " holds " +
                                        PlainCount(settings.count, "couple", "couples") +
                                        ", the input " + options.inputPath + " has " +
                                        PlainCount(job.channels, "channel", "channels"));
  }

  job.outputFormat = in.format;
  if (options.floatOutput) {
    job.outputFormat = (in.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_ENDMASK)) | SF_FORMAT_FLOAT;
    SF_INFO probe = {};
    probe.format = job.outputFormat;
    probe.channels = job.channels;
    probe.samplerate = in.samplerate;
    if (!sf_format_check(&probe))
      throw CliError(kExitUsage, "--float: " + DescribeFormat(in.format & SF_FORMAT_TYPEMASK) +
                                     " files cannot hold 32-bit float samples");
  }

  job.irChannels = irFile.channels();
  job.irInterleaved.resize(size_t(job.irFrames) * size_t(job.irChannels));
  irFile.ReadFrames(job.irInterleaved.data(), job.irFrames);
  job.irPerCouple = job.irChannels == job.channels;

  job.outputFile = std::make_unique<ReplacingFile>(options.outputPath);
  job.writer = std::make_unique<AudioWriter>(job.outputFile->temporaryPath(), options.outputPath,
                                             job.outputFormat, job.channels, in.samplerate);
  if (!options.saveSettingsPath.empty())
    job.settingsFile = std::make_unique<ReplacingFile>(options.saveSettingsPath);
  if (!options.plotPath.empty())
    job.plotFile = std::make_unique<ReplacingFile>(options.plotPath);

  job.hosts.push_back(std::make_unique<EffectHost>(options.modulePath, job.block));
  SetUpEffect(job, settings, *job.hosts[0]);
  const std::string serialReason = NeedsOneEffect(*job.hosts[0]);
  job.jobs = serialReason.empty() ? options.jobs : 1;
  for (int j = 1; j < job.jobs; ++j) {
    job.hosts.push_back(std::make_unique<EffectHost>(options.modulePath, job.block));
    SetUpEffect(job, settings, *job.hosts.back());
  }
  if (job.jobs < options.jobs)
    std::cerr << "convolver-host: one effect only, not " << options.jobs << ": "
              << serialReason << "\n";
}

// Streaming: every block through the effects between their Start and Stop, the results
// into the output's temporary file.
StreamResult StreamRender(RenderJob& job) {
  StreamResult result;
  result.inputFrames = job.input->frames();
  result.outputFrames = result.inputFrames + (job.options.noTail ? 0 : job.irFrames - 1);
  result.blocks = (result.outputFrames + job.block - 1) / job.block;

  if (job.plotFile != nullptr) {
    job.inputEnvelope =
        std::make_unique<Envelope>(job.channels, result.outputFrames, job.sampleRate);
    job.irEnvelope = std::make_unique<Envelope>(job.irChannels, job.irFrames, job.sampleRate);
    job.outputEnvelope =
        std::make_unique<Envelope>(job.channels, result.outputFrames, job.sampleRate);
    for (int c = 0; c < job.irChannels; ++c) {
      std::vector<double> samples(static_cast<size_t>(job.irFrames));
      for (int64_t i = 0; i < job.irFrames; ++i)
        samples[size_t(i)] = job.irInterleaved[size_t(i) * size_t(job.irChannels) + size_t(c)];
      job.irEnvelope->Add(c, samples.data(), job.irFrames);
    }
  }

  std::vector<EffectHost*> effects;
  for (auto& host : job.hosts) effects.push_back(host.get());
  Progress progress(result.blocks);
  auto stopAll = [&] {
    for (EffectHost* effect : effects) effect->session().Stop();
  };
  for (EffectHost* effect : effects) {
    effect->session().Start();
    effect->PressUpdateAll();
  }
  try {
    StreamBlocks(effects, *job.input, *job.writer,
                 BlockStreamPlan{job.block, job.channels, result.blocks, result.outputFrames},
                 job.inputEnvelope.get(), job.outputEnvelope.get(), progress, &g_interrupted);
  } catch (...) {
    progress.Finish();
    stopAll();
    throw;
  }
  stopAll();
  progress.Finish();
  job.writer->Close();
  return result;
}

// The outputs besides the audio, then every output renamed over its target.
void FinishOutputs(RenderJob& job) {
  if (job.settingsFile != nullptr) {
    const std::vector<uint8_t> stream = job.hosts[0]->SaveSettings();
    WriteBytes(*job.settingsFile, stream.data(), stream.size());
  }
  if (job.plotFile != nullptr)
    DrawPlot(*job.plotFile, *job.inputEnvelope, *job.irEnvelope, *job.outputEnvelope,
             job.options.inputPath + " * " + job.options.irPath);

  job.outputFile->Commit();
  if (job.settingsFile != nullptr) job.settingsFile->Commit();
  if (job.plotFile != nullptr) job.plotFile->Commit();
}

void ReportRender(const RenderJob& job, const StreamResult& result, double seconds) {
  const RenderOptions& options = job.options;
  const int64_t clipped = job.writer->clippedSamples();
  if (clipped > 0)
    std::cerr << "convolver-host: " << clipped << " samples clipped in " << options.outputPath
              << " (beyond the full scale of " << DescribeFormat(job.outputFormat) << ")\n";
  if (options.quiet) return;

  const int channels = job.channels;
  const double audioSeconds = double(result.outputFrames) / job.sampleRate;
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
  std::cout << "output       " << options.outputPath << " (" << DescribeFormat(job.outputFormat)
            << ", " << PlainCount(channels, "channel", "channels") << ", " << job.sampleRate
            << " Hz)\n"
            << "couples      " << channels << " (" << irUse.str() << ")\n"
            << "IR           " << job.irFrames << " samples\n"
            << "block        " << job.block << " samples\n"
            << "effects      " << job.jobs
            << (job.jobs == 1 ? "\n" : ", each on its own processing thread\n")
            << "blocks       " << result.blocks << "\n"
            << "samples      " << result.outputFrames << " per channel (input "
            << result.inputFrames
            << (options.noTail ? ", no tail" : " + tail " + std::to_string(job.irFrames - 1))
            << ")\n"
            << "wall time    " << timing << "\n"
            << "real time    " << speed << "\n";
  if (clipped > 0) std::cout << "clipped      " << clipped << " samples\n";
  if (!options.saveSettingsPath.empty())
    std::cout << "settings     " << options.saveSettingsPath << "\n";
  if (!options.plotPath.empty()) std::cout << "plot         " << options.plotPath << "\n";
}
}  // namespace

int RunRender(const RenderOptions& options) {
  InterruptScope interrupts;
  RenderJob job(options);
  SetUpRender(job);
  const StreamResult result = StreamRender(job);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - job.started).count();
  FinishOutputs(job);
  ReportRender(job, result, seconds);
  return kExitOk;
}

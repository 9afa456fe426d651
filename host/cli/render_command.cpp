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

int RunRender(const RenderOptions& options) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  InterruptScope interrupts;

  std::string reason;
  if (!options.plotPath.empty() && !GnuplotAvailable(&reason))
    throw CliError(kExitFailure, reason);

  AudioReader irFile(options.irPath, "IR");
  AudioReader input(options.inputPath, "input");
  const SF_INFO& in = input.info();
  if (irFile.info().samplerate != in.samplerate)
    throw CliError(kExitMismatch, "sample rates differ: the IR " + options.irPath + " is at " +
                                      std::to_string(irFile.info().samplerate) +
                                      " Hz, the input " + options.inputPath + " at " +
                                      std::to_string(in.samplerate) + " Hz");

  const int64_t irFrames = irFile.frames();
  if (irFrames > kLargestBlock)
    throw CliError(kExitMismatch, "the IR " + options.irPath + " has " +
                                      std::to_string(irFrames) +
                                      " samples, more than the largest block (" +
                                      std::to_string(kLargestBlock) + ")");
  const int32_t block =
      options.blockLength > 0 ? options.blockLength : ChooseBlockLength(irFrames);
  if (irFrames > block)
    throw CliError(kExitMismatch, "the IR " + options.irPath + " has " +
                                      std::to_string(irFrames) +
                                      " samples, more than the block of " +
                                      std::to_string(block) + " (--block)");

  const int channels = in.channels;
  SettingsStream settings;
  if (!options.settingsPath.empty()) {
    settings = ReadSettingsFile(options.settingsPath);
    if (settings.count != channels)
      throw CliError(kExitMismatch, "the settings file " + options.settingsPath + " holds " +
                                        PlainCount(settings.count, "couple", "couples") +
                                        ", the input " + options.inputPath + " has " +
                                        PlainCount(channels, "channel", "channels"));
  }

  int outputFormat = in.format;
  if (options.floatOutput) {
    outputFormat = (in.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_ENDMASK)) | SF_FORMAT_FLOAT;
    SF_INFO probe = {};
    probe.format = outputFormat;
    probe.channels = channels;
    probe.samplerate = in.samplerate;
    if (!sf_format_check(&probe))
      throw CliError(kExitUsage, "--float: " + DescribeFormat(in.format & SF_FORMAT_TYPEMASK) +
                                     " files cannot hold 32-bit float samples");
  }

  // The whole IR, interleaved as the file holds it.
  const int irChannels = irFile.channels();
  std::vector<double> irInterleaved(size_t(irFrames) * size_t(irChannels));
  irFile.ReadFrames(irInterleaved.data(), irFrames);
  const bool irPerCouple = irChannels == channels;

  ReplacingFile outputFile(options.outputPath);
  AudioWriter writer(outputFile.temporaryPath(), options.outputPath, outputFormat, channels,
                     in.samplerate);
  std::unique_ptr<ReplacingFile> settingsFile;
  if (!options.saveSettingsPath.empty())
    settingsFile = std::make_unique<ReplacingFile>(options.saveSettingsPath);
  std::unique_ptr<ReplacingFile> plotFile;
  if (!options.plotPath.empty()) plotFile = std::make_unique<ReplacingFile>(options.plotPath);

  // Every effect is set up alike; each gets the IR on its couples' IR pins.
  auto setUp = [&](EffectHost& host) {
    if (!options.settingsPath.empty())
      host.RestoreSettings(settings);
    else
      host.AddCouples(channels);
    if (host.CountCouples() != channels)
      throw CliError(kExitFailure, "the effect has " + std::to_string(host.CountCouples()) +
                                       " couples for " + std::to_string(channels) +
                                       " channels");
    HostSession& session = host.session();
    session.PrepareBlocks();
    for (int c = 0; c < channels; ++c) {
      double* irPin = session.InputSamples(2 * c);
      std::fill(irPin, irPin + block, 0.0);
      const int source = irPerCouple ? c : 0;
      for (int64_t i = 0; i < irFrames; ++i)
        irPin[i] = irInterleaved[size_t(i) * size_t(irChannels) + size_t(source)];
    }
    host.PrepareProcessing();
  };
  std::vector<std::unique_ptr<EffectHost>> hosts;
  hosts.push_back(std::make_unique<EffectHost>(options.modulePath, block));
  setUp(*hosts[0]);
  const std::string serialReason = NeedsOneEffect(*hosts[0]);
  const int jobs = serialReason.empty() ? options.jobs : 1;
  for (int j = 1; j < jobs; ++j) {
    hosts.push_back(std::make_unique<EffectHost>(options.modulePath, block));
    setUp(*hosts.back());
  }
  std::vector<EffectHost*> effects;
  for (auto& host : hosts) effects.push_back(host.get());
  if (jobs < options.jobs)
    std::cerr << "convolver-host: one effect only, not " << options.jobs << ": "
              << serialReason << "\n";

  const int64_t inputFrames = input.frames();
  const int64_t outputFrames = inputFrames + (options.noTail ? 0 : irFrames - 1);
  const int64_t blocks = (outputFrames + block - 1) / block;

  std::unique_ptr<Envelope> inputEnvelope, irEnvelope, outputEnvelope;
  if (plotFile != nullptr) {
    inputEnvelope = std::make_unique<Envelope>(channels, outputFrames, in.samplerate);
    irEnvelope = std::make_unique<Envelope>(irChannels, irFrames, in.samplerate);
    outputEnvelope = std::make_unique<Envelope>(channels, outputFrames, in.samplerate);
    for (int c = 0; c < irChannels; ++c) {
      std::vector<double> samples(static_cast<size_t>(irFrames));
      for (int64_t i = 0; i < irFrames; ++i)
        samples[size_t(i)] = irInterleaved[size_t(i) * size_t(irChannels) + size_t(c)];
      irEnvelope->Add(c, samples.data(), irFrames);
    }
  }

  Progress progress(blocks);
  auto stopAll = [&] {
    for (EffectHost* effect : effects) effect->session().Stop();
  };
  for (EffectHost* effect : effects) {
    effect->session().Start();
    effect->PressUpdateAll();
  }
  try {
    StreamBlocks(effects, input, writer, BlockStreamPlan{block, channels, blocks, outputFrames},
                 inputEnvelope.get(), outputEnvelope.get(), progress, &g_interrupted);
  } catch (...) {
    progress.Finish();
    stopAll();
    throw;
  }
  stopAll();
  progress.Finish();
  writer.Close();
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  if (settingsFile != nullptr) {
    const std::vector<uint8_t> stream = hosts[0]->SaveSettings();
    WriteBytes(*settingsFile, stream.data(), stream.size());
  }
  if (plotFile != nullptr)
    DrawPlot(*plotFile, *inputEnvelope, *irEnvelope, *outputEnvelope,
             options.inputPath + " * " + options.irPath);

  outputFile.Commit();
  if (settingsFile != nullptr) settingsFile->Commit();
  if (plotFile != nullptr) plotFile->Commit();

  if (writer.clippedSamples() > 0)
    std::cerr << "convolver-host: " << writer.clippedSamples() << " samples clipped in "
              << options.outputPath << " (beyond the full scale of "
              << DescribeFormat(outputFormat) << ")\n";

  if (!options.quiet) {
    const double audioSeconds = double(outputFrames) / in.samplerate;
    std::ostringstream irUse;
    if (irPerCouple && channels > 1)
      irUse << "IR channel c for couple c";
    else if (irChannels > 1)
      irUse << "IR channel 1 of " << irChannels << " for every couple";
    else
      irUse << (channels > 1 ? "the mono IR for every couple" : "the mono IR");
    char timing[96];
    std::snprintf(timing, sizeof timing, "%.3f s", seconds);
    char speed[64];
    std::snprintf(speed, sizeof speed, "%.1fx (%.2f s of audio)",
                  seconds > 0 ? audioSeconds / seconds : 0.0, audioSeconds);
    std::cout << "output       " << options.outputPath << " (" << DescribeFormat(outputFormat)
              << ", " << PlainCount(channels, "channel", "channels") << ", " << in.samplerate
              << " Hz)\n"
              << "couples      " << channels << " (" << irUse.str() << ")\n"
              << "IR           " << irFrames << " samples\n"
              << "block        " << block << " samples\n"
              << "effects      " << jobs << (jobs == 1 ? "\n" : ", each on its own processing thread\n")
              << "blocks       " << blocks << "\n"
              << "samples      " << outputFrames << " per channel (input " << inputFrames
              << (options.noTail ? ", no tail" : " + tail " + std::to_string(irFrames - 1))
              << ")\n"
              << "wall time    " << timing << "\n"
              << "real time    " << speed << "\n";
    if (writer.clippedSamples() > 0)
      std::cout << "clipped      " << writer.clippedSamples() << " samples\n";
    if (!options.saveSettingsPath.empty())
      std::cout << "settings     " << options.saveSettingsPath << "\n";
    if (!options.plotPath.empty()) std::cout << "plot         " << options.plotPath << "\n";
  }
  return kExitOk;
}

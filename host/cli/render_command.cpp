/*
 * Renders an input file through the convolution effect with an impulse response and writes the
 * result, with optional normalisation, saved settings and plot. RenderOne runs the phases in a
 * fixed order on one shared RenderJob: set-up opens and checks the files and prepares the first
 * effect, streaming runs the blocks and may add effects, finishing commits the outputs, and the
 * report comes last. Failures travel as exceptions, and the outputs are committed only after the
 * audio, settings and plot have been written. RunRender is the entry point and passes batches on
 * to RunBatch.
 */
#include "host/cli/render_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "host/cli/audio_file.h"
#include "host/cli/batch.h"
#include "host/cli/block_stream.h"
#include "host/cli/bounded_queue.h"
#include "host/cli/cli_error.h"
#include "host/cli/effect_host.h"
#include "host/cli/impulse_response.h"
#include "host/cli/loudness.h"
#include "host/cli/output_format.h"
#include "host/cli/plot.h"
#include "host/cli/progress.h"
#include "host/cli/render_controls.h"
#include "host/cli/replacing_file.h"
#include "host/cli/routing.h"
#include "host/cli/settings_file.h"

namespace {
void Warn(const std::string& text) { std::cerr << "convolver-host: warning: " << text << "\n"; }

std::string PlainCount(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A power of two stays as it is, 5 becomes 8, and 1 or less gives 1. n must not exceed 2^62, the
// largest power an int64_t holds, or the doubling overflows.
int64_t NextPowerOfTwo(int64_t n) {
  int64_t power = 1;
  while (power < n) power *= 2;
  return power;
}

// Why the effect's stream of blocks cannot be cut into stretches for several effects (empty
// when it can): a couple that takes its data only on request keeps data from blocks long
// past.
std::string NeedsOneEffect(EffectHost& host) {
  // The state is read back from the effect itself by saving and parsing its settings, so it covers
  // both restored couples and freshly added ones. The first couple that does not qualify is the
  // one named.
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
  // The files read are listed without being compared with each other: one file may serve as both
  // input and IR.
  for (const auto& [option, path] : reads)
    if (!path->empty()) seen.emplace_back(FileIdentity(*path, false), std::string(option) + " " + *path);
  // Each output is compared with the files read and with the outputs before it, then joins the
  // list. A --plot that names the --output file is therefore caught at the second turn.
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

// Restored switches that leave channels silent: said before the work, not found after it.
void WarnOfSilence(const SettingsStream& settings, const std::string& path, const Routing& routing) {
  // A muted effect silences all its couples, so one warning replaces those for single couples.
  if (settings.mute == 1) {
    Warn("the settings file " + path + " mutes the effect: the output will be silent");
    return;
  }
  // Couple c of the settings is matched with couple c of the route by index, so SetUpRender
  // compares the two counts before it calls this.
  for (size_t c = 0; c < settings.couples.size(); ++c)
    if (settings.couples[c].mute == 1)
      Warn("the settings file " + path + " mutes couple " + std::to_string(c + 1) +
           ": its part of output channel " + std::to_string(routing.couples[c].output + 1) +
           " will be silent");
}

void Note(const std::string& text) { std::cerr << "convolver-host: note: " << text << "\n"; }

// The factor must be above 0 to give a finite figure: 2 gives +6.02 dB and 0.5 gives -6.02 dB. A
// gain that may be negative is passed as its magnitude.
std::string Decibels(double linear) {
  char text[32];
  std::snprintf(text, sizeof text, "%+.2f dB", 20 * std::log10(linear));
  return text;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// What the set-up phase opens and decides for the streaming and report phases.
struct RenderJob {
  // Options and controls are held by reference and must outlive the job.
  RenderJob(const RenderOptions& o, const RenderControls& c) : options(o), controls(c) {}
  const RenderOptions& options;
  const RenderControls& controls;
  // Taken when the job is made, so the reported time includes the set-up.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  std::unique_ptr<AudioReader> input;
  int channels = 0;
  int sampleRate = 0;
  ImpulseResponse ir;
  Routing routing;
  int32_t block = 0;
  int outputFormat = 0;
  bool summaryToStderr = false;  // the output itself goes to standard output
  // Declared before the writers and so destroyed after them: when an exception ends the render, a
  // writer is gone before the file object whose path it writes to.
  std::unique_ptr<ReplacingFile> outputFile, settingsFile, plotFile;
  std::unique_ptr<AudioWriter> writer;   // the output
  std::unique_ptr<AudioWriter> scratch;  // the output before it is normalised
  std::vector<std::string> stringsLost;  // the input's strings the output's type lacks
  uint64_t seed = 0;
  SettingsStream settings;  // restored into every effect (when --settings)
  std::vector<EffectGroup> groups;  // the couples of each effect, or of every effect
  std::vector<std::unique_ptr<EffectHost>> hosts;  // the first made at set-up, the others
                                                   // while it streams
  int jobs = 1;                     // effects
  bool split = false;               // each effect makes a group of the couples
  std::unique_ptr<Envelope> inputEnvelope, irEnvelope, outputEnvelope;
  int plottedChannels = 0;
  double normalizeGain = 1;    // the factor the normalisation found
  double measured = 0;         // the peak (linear) or loudness (LUFS) it measured
  double secondPassSeconds = 0;
};

// An effect is set up for its group: its couples, the data source of each couple that
// shares an input channel, and the IR channel of each couple on its IR pin.
void SetUpEffect(const RenderJob& job, const SettingsStream& settings, EffectHost& host,
                 const EffectGroup& group) {
  const Routing& routing = group.routing;
  const int couples = int(routing.couples.size());
  // Restored settings bring their own couples, so none are added to them; the count below confirms
  // that either way gave as many as the group's route has.
  if (!job.options.settingsPath.empty())
    host.RestoreSettings(settings);
  else
    host.AddCouples(couples);
  if (host.CountCouples() != couples)
    throw CliError(kExitFailure, "the effect has " + std::to_string(host.CountCouples()) +
                                     " couples, not " + std::to_string(couples));
  for (int c = 0; c < couples; ++c) {
    // Couple c has its IR on pin 2c and its own data on pin 2c + 1, so the second couple has pins
    // 2 and 3. The source is changed only where the route names another pin, such as pin 1 for
    // sharing the first couple's input.
    const int pin = routing.DataSourcePin(size_t(c));
    if (pin != 2 * c + 1) host.SetDataSource(c, pin);
  }
  HostSession& session = host.session();
  session.PrepareBlocks();
  for (int c = 0; c < couples; ++c) {
    double* irPin = session.InputSamples(2 * c);
    // The IR pin is a whole block, with zeros after the IR's last sample. The IR must not be
    // longer than the block, or the loop below would write past the pin; SetUpRender checks this
    // beforehand.
    std::fill(irPin, irPin + job.block, 0.0);
    const int channel = routing.couples[size_t(c)].irChannel;
    for (int64_t i = 0; i < job.ir.frames; ++i) irPin[i] = job.ir.Sample(i, channel);
  }
  host.PrepareProcessing();
}

// The block: the one asked for, or the fastest for the IR; never longer than the whole
// render needs, which only costs time and memory.
int32_t ChooseRenderBlock(const RenderOptions& options, int64_t irFrames,
                          int64_t inputFramesHint) {
  int32_t block = options.blockLength > 0 ? options.blockLength : ChooseBlockLength(irFrames);
  // A negative hint means the input's length is unknown, and then nothing can be saved by a
  // shorter block.
  if (inputFramesHint < 0) return block;
  // The sum covers the input and its whole tail: 1000 input and 500 IR samples need 1500, so a
  // block of 65536 is cut to 2048. The result is never shorter than the IR, so the shortening
  // cannot make a fitting IR too long.
  const int64_t enough = std::max(NextPowerOfTwo(inputFramesHint + irFrames), int64_t(1));
  if (block <= enough) return block;
  // A block the user asked for is not changed silently; an automatic one needs no note.
  if (options.blockLength > 0)
    std::cerr << "convolver-host: note: a block of " << block << " is longer than the "
              << inputFramesHint + irFrames << " samples of input and IR; using " << enough
              << "\n";
  // The cast loses nothing, since the value is below block here.
  return int32_t(enough);
}

// A whole factor takes an integer sample to another integer, so the result needs no rounding.
bool Whole(double v) { return v == std::floor(v); }

// SoX's rule for dither: the output has 16 bits or fewer, and fewer than the input or the
// render gives samples between the input's steps (a gain or an IR tap that is not a whole
// number; a normalisation always).
bool NeedsDither(const RenderJob& job) {
  const RenderControls& c = job.controls;
  const int outputBits = PcmBits(job.outputFormat & SF_FORMAT_SUBMASK);
  // An output for which PcmBits gives 0 gets no dither, even when it is asked for.
  if (c.dither == Dither::None || outputBits == 0) return false;
  // Dither asked for by name applies to any PCM depth, 24 bits included; the rules below are for
  // the automatic choice.
  if (c.dither == Dither::Tpdf) return true;
  if (outputBits > 16) return false;
  const int inputBits = PcmBits(job.input->info().format & SF_FORMAT_SUBMASK);
  // An input without a PCM depth may hold values between the output's steps, and a deeper one has
  // finer steps than the output can keep.
  if (inputBits == 0 || inputBits > outputBits) return true;
  if (c.normalize.kind != Normalization::Kind::Off) return true;
  // The gain is multiplied in before the test because only the final factor matters: a tap of 2
  // with a gain of 0.5 is a factor of 1 and needs no dither, while a tap of 1 with that gain does.
  const double wet = c.wet * c.gain, dry = c.dry * c.gain;
  if (!Whole(dry)) return true;
  for (double h : job.ir.interleaved)
    if (!Whole(h * wet)) return true;
  return false;
}

// Set-up: the files are opened and checked, the block chosen, the outputs' temporary
// files made and the effects set up, before any block runs.
void SetUpRender(RenderJob& job) {
  const RenderOptions& options = job.options;
  const RenderControls& controls = job.controls;
  // Comes before the files are opened and the temporary ones made, so a refused command line has
  // touched nothing.
  CheckCollisions(options);
  std::string reason;
  if (!options.plotPath.empty() && !GnuplotAvailable(&reason))
    throw CliError(kExitFailure, reason);

  // Needed only while the IR is prepared: the samples live on in job.ir, and this reader ends with
  // the function, unlike the input's, which the streaming phase reads.
  AudioReader irFile(options.irPath, "IR");
  job.input = std::make_unique<AudioReader>(options.inputPath, "input");
  const SF_INFO& in = job.input->info();
  job.sampleRate = in.samplerate;
  job.channels = in.channels;
  job.ir = PrepareImpulseResponse(irFile, in.samplerate, controls, options.inputPath);
  job.routing = ChooseRouting(controls, job.channels, job.ir.channels);
  // With a dry part in the mix, each output channel needs an input channel to take it from; a
  // negative entry in the route means it has none.
  if (controls.dry != 0)
    for (int o = 0; o < job.routing.outputs; ++o)
      if (job.routing.dry[size_t(o)] < 0)
        throw CliError(kExitMismatch, "output channel " + std::to_string(o + 1) +
                                          " has no dry signal: the input has " +
                                          std::to_string(job.channels) +
                                          " channels (--mix, --dry)");
  // Chosen only now because it depends on the length of the prepared IR, which resampling or
  // trimming may have changed from the file's.
  job.block = ChooseRenderBlock(options, job.ir.frames, job.input->framesHint());
  // This happens when --block is smaller than the IR, or when the IR is longer than the largest
  // block the automatic choice gives. SetUpEffect relies on the check when it fills the IR pins.
  if (job.ir.frames > job.block)
    throw CliError(kExitMismatch, "the IR " + options.irPath + " has " +
                                      std::to_string(job.ir.frames) +
                                      " samples, more than the block of " +
                                      std::to_string(job.block) + " (--block)");

  SettingsStream settings;
  const int couples = int(job.routing.couples.size());
  if (!options.settingsPath.empty()) {
    settings = ReadSettingsFile(options.settingsPath);
    // Couples are matched by position later on, so a differing count is refused here and not
    // adapted.
    if (settings.count != couples)
      throw CliError(kExitMismatch, "the settings file " + options.settingsPath + " holds " +
                                        PlainCount(settings.count, "couple", "couples") +
                                        ", the render makes " +
                                        PlainCount(couples, "couple", "couples") +
                                        " for the input " + options.inputPath + " (" +
                                        PlainCount(job.channels, "channel", "channels") + ")");
    WarnOfSilence(settings, options.settingsPath, job.routing);
  }

  OutputEncoding encoding;
  encoding.type = controls.type;
  encoding.bits = controls.bits;
  encoding.floatSamples = controls.floatSamples;
  encoding.doubleSamples = controls.doubleSamples;
  const int outputs = job.routing.outputs;
  job.outputFormat = ChooseOutputFormat(options.outputPath, in.format, encoding, outputs,
                                        in.samplerate);
  // Compared by identity and not by spelling. When the audio goes to standard output, the summary
  // must go to standard error, or its text would end up in the audio data.
  job.summaryToStderr = FileIdentity(options.outputPath, true) == FileIdentity("-", true);
  job.outputFile = std::make_unique<ReplacingFile>(options.outputPath);
  // An SD2 file keeps its sample rate, sample width and channel count in the resource fork, so the
  // data file alone cannot be read back.
  if ((job.outputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_SD2) job.outputFile->KeepResourceFork();
  job.writer = std::make_unique<AudioWriter>(job.outputFile->temporaryPath(), options.outputPath,
                                             job.outputFormat, outputs, in.samplerate);
  job.stringsLost = job.writer->SetStrings(job.input->Strings());
  // The test reads the input's format, the prepared IR and the output format, so it has to follow
  // all three.
  if (NeedsDither(job)) {
    // random_device gives 32 bits a call, so two calls make up the 64-bit seed. The seed is kept
    // in the job because the summary prints it, which lets a later render repeat the same noise.
    job.seed = controls.seedGiven ? controls.seed
                                  : (uint64_t(std::random_device()()) << 32) ^ std::random_device()();
    job.writer->SetDither(job.seed);
  }
  if (controls.normalize.kind != Normalization::Kind::Off) {
    // The whole output is needed before the first sample can be scaled: it goes into a
    // float file beside the target first, in doubles where the output keeps more than a
    // float's 24 bits.
    const int subtype = job.outputFormat & SF_FORMAT_SUBMASK;
    // A float holds 24 significant bits, so 32-bit PCM and double outputs would lose precision in
    // a float file.
    const bool fine = subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_PCM_32;
    // W64 has 64-bit sizes, so a long intermediate file does not meet the 4 GB limit of a plain
    // WAV.
    job.scratch = std::make_unique<AudioWriter>(
        job.outputFile->MakeScratch(), options.outputPath,
        SF_FORMAT_W64 | (fine ? SF_FORMAT_DOUBLE : SF_FORMAT_FLOAT), outputs, in.samplerate);
  }
  if (!options.saveSettingsPath.empty())
    job.settingsFile = std::make_unique<ReplacingFile>(options.saveSettingsPath);
  if (!options.plotPath.empty())
    job.plotFile = std::make_unique<ReplacingFile>(options.plotPath);

  // Kept for the effects that StreamRender may make later, which are set up from the same stream.
  job.settings = settings;
  // One effect's couples run one after the other: couples that read different input
  // channels go to effects of their own, which convolve at the same time. A settings
  // stream, restored or saved, is one effect's.
  const bool separable = options.jobs == 1 && options.settingsPath.empty() &&
                         options.saveSettingsPath.empty();
  // With a limit of one, the couples stay together in a single group.
  job.groups = SplitCouples(job.routing, separable ? kMostSeparateEffects : 1);
  job.split = job.groups.size() > 1;
  job.hosts.push_back(std::make_unique<EffectHost>(options.modulePath, job.block));
  SetUpEffect(job, settings, *job.hosts[0], job.groups[0]);
  if (!options.settingsPath.empty())
    for (int c = 0; c < couples; ++c) {
      // The note is for a pin that SetUpEffect has really changed: the route shares another
      // couple's data, and the settings named a different source.
      const int pin = job.routing.DataSourcePin(size_t(c));
      if (pin != 2 * c + 1 && settings.couples[size_t(c)].dataSourcePin != pin)
        Note("couple " + std::to_string(c + 1) + " of " + options.settingsPath +
             " takes its data from pin " + std::to_string(pin) + " for the route, not pin " +
             std::to_string(settings.couples[size_t(c)].dataSourcePin));
    }
  const std::string serialReason = NeedsOneEffect(*job.hosts[0]);
  // Three cases: split couples get one effect per group, so two groups make two effects; an effect
  // whose blocks can be cut into stretches gets the number asked for; otherwise there is one.
  job.jobs = job.split ? int(job.groups.size()) : serialReason.empty() ? options.jobs : 1;
  // Reached only in the serial case: a split requires that one effect was asked for and makes at
  // least two, so serialReason is not empty here.
  if (job.jobs < options.jobs)
    std::cerr << "convolver-host: one effect only, not " << options.jobs << ": "
              << serialReason << "\n";
}

// The second pass of a normalisation: the float file, scaled, into the output's own units.
// One thread reads while this one codes and writes.
void ScaleIntoOutput(RenderJob& job, double factor) {
  // Reads back the file the scratch writer filled. StreamRender closes and releases that writer
  // before it calls this, so the data is complete.
  AudioReader source(job.outputFile->MakeScratch(), "output");
  AudioWriter& writer = *job.writer;
  const int channels = source.channels();
  const bool floats = source.units() == SampleUnits::Float;
  const int64_t chunk = 1 << 15;
  struct Piece {
    std::vector<unsigned char> units;
    int64_t frames = 0;
  };
  // Four pieces circulate between the two threads, which bounds the memory whatever the file's
  // length. With room for all four, returning a piece to the empty queue does not have to wait.
  BoundedQueue<std::unique_ptr<Piece>> full(3), empty(4);
  for (int i = 0; i < 4; ++i) empty.Push(std::make_unique<Piece>());
  // An exception must not leave the thread's function, which would end the program. It is stored
  // here and thrown again after the join.
  std::exception_ptr failure;
  std::thread reader([&] {
    try {
      std::unique_ptr<Piece> piece;
      while (empty.Pop(&piece)) {
        piece->units.resize(size_t(chunk) * size_t(channels) * UnitBytes(source.units()));
        piece->frames = source.ReadUnits(piece->units.data(), chunk);
        // A short read marks the end. A file of exactly 65536 frames gives two full pieces and
        // then one of no frames.
        const bool last = piece->frames < chunk;
        // The push is evaluated before last is tested, so the final short piece is still handed
        // over.
        if (!full.Push(std::move(piece)) || last) break;
      }
    } catch (...) {
      failure = std::current_exception();
    }
    // Closed after success and after failure alike; otherwise the writing loop would wait for a
    // piece that never comes.
    full.Close();
  });
  try {
    std::vector<double> scaled(size_t(chunk) * size_t(channels));
    std::vector<unsigned char> prepared(scaled.size() * writer.preparedBytes());
    int64_t done = 0;
    std::unique_ptr<Piece> piece;
    while (full.Pop(&piece)) {
      const size_t samples = size_t(piece->frames) * size_t(channels);
      // The float file holds floats or doubles, as chosen at set-up, and the pieces carry its raw
      // bytes. Either is widened to double before scaling.
      for (size_t i = 0; i < samples; ++i)
        scaled[i] = factor * (floats ? double(reinterpret_cast<const float*>(piece->units.data())[i])
                                     : reinterpret_cast<const double*>(piece->units.data())[i]);
      // done is the position of the piece's first frame in the output, so Prepare is told where in
      // the whole file each piece lies.
      const AudioWriter::Prepared coded = writer.Prepare(scaled.data(), piece->frames, prepared.data(), done);
      writer.WritePrepared(prepared.data(), piece->frames, coded.clipped);
      done += piece->frames;
      if (!empty.Push(std::move(piece))) break;
    }
  } catch (...) {
    // The reader may be waiting on either queue, so both are aborted before the join. The join
    // itself cannot be left out: destroying a thread that is still joinable ends the program.
    empty.Abort();
    full.Abort();
    reader.join();
    throw;
  }
  reader.join();
  // Looked at only after the join, when the reader can no longer write it.
  if (failure) std::rethrow_exception(failure);
}

// Streaming: every block through the effects between their Start and Stop, the results
// into the output's temporary file (through the float file when normalising).
StreamedFrames StreamRender(RenderJob& job) {
  // A convolution is longer than its input by the IR's length less one: 1000 input samples with an
  // IR of 100 give 1099, a tail of 99.
  const int64_t tail = job.options.noTail ? 0 : job.ir.frames - 1;
  const int64_t hint = job.input->framesHint();
  // An unknown length stays -1; adding the tail to it would make it look like a real count.
  const int64_t outputHint = hint < 0 ? -1 : hint + tail;
  const int outputs = job.routing.outputs;

  if (job.plotFile != nullptr) {
    job.inputEnvelope = std::make_unique<Envelope>(job.channels, outputHint, job.sampleRate);
    job.irEnvelope = std::make_unique<Envelope>(job.ir.channels, job.ir.frames, job.sampleRate);
    job.outputEnvelope = std::make_unique<Envelope>(outputs, outputHint, job.sampleRate);
    // The IR is known in full already, so its envelope is filled at once; the input's and output's
    // fill up as blocks pass.
    job.irEnvelope->AddFrames(job.ir.interleaved.data(), job.ir.frames, 1.0);
  }

  Progress progress(outputHint, job.sampleRate);
  // Walks the list at the time of the call, so it also reaches effects added during streaming.
  auto stopAll = [&] {
    for (auto& host : job.hosts) host->session().Stop();
  };
  auto start = [](EffectHost& host) {
    host.session().Start();
    host.PressUpdateAll();
  };
  // Makes one more effect on request, and gives null once the planned number exists. The pointers
  // given out stay valid as the list grows, since the list holds unique_ptrs and the effects
  // themselves do not move.
  auto more = [&]() -> EffectHost* {
    if (int(job.hosts.size()) >= job.jobs) return nullptr;
    auto host = std::make_unique<EffectHost>(job.options.modulePath, job.block);
    // When the couples are split, the number of effects made so far is the index of the next
    // group: the first effect took group 0, so the second takes group 1. Without a split, each
    // effect gets group 0 with all the couples.
    SetUpEffect(job, job.settings, *host, job.groups[job.split ? job.hosts.size() : 0]);
    start(*host);
    // Added after it has started, so stopAll does not meet an effect whose set-up or start failed.
    job.hosts.push_back(std::move(host));
    return job.hosts.back().get();
  };
  const Normalization& normalize = job.controls.normalize;
  // When normalising, the stream goes to the float file and the real output is written in the
  // second pass.
  AudioWriter& firstWriter = job.scratch != nullptr ? *job.scratch : *job.writer;
  std::unique_ptr<Loudness> loudness;
  // Left empty unless loudness is the target; the peak comes with the stream's result and needs no
  // separate measurement.
  std::function<void(const void*, int64_t)> measure;
  if (normalize.kind == Normalization::Kind::Loudness) {
    loudness = std::make_unique<Loudness>(outputs, job.sampleRate);
    measure = [&](const void* samples, int64_t frames) {
      loudness->Add(samples, frames, firstWriter.units());
    };
  }
  BlockStreamPlan plan{job.block, job.channels, &job.routing, &job.groups, tail};
  plan.wet = job.controls.wet;
  plan.dry = job.controls.dry;
  plan.gain = job.controls.gain;
  start(*job.hosts[0]);
  StreamedFrames result;
  try {
    result = StreamBlocks(*job.hosts[0], more, job.jobs, *job.input, firstWriter, plan,
                          job.inputEnvelope.get(), job.outputEnvelope.get(), progress, measure);
  } catch (...) {
    // The progress line is erased and the effects are stopped before the error travels on, so its
    // message starts on a clean line.
    progress.Finish();
    stopAll();
    throw;
  }
  stopAll();
  progress.Finish();
  if (!result.inputWarning.empty()) Warn(result.inputWarning);
  // Closed before anything reads or commits the file. Without normalisation this is the output
  // itself; otherwise it is the float file that the second pass reads.
  firstWriter.Close();
  if (job.scratch != nullptr) {
    job.scratch.reset();
    const char* option = normalize.kind == Normalization::Kind::Loudness ? "--normalize=lufs" : "--normalize";
    if (normalize.kind == Normalization::Kind::Loudness) {
      job.measured = loudness->Integrated();
      // Silence has no finite loudness, and the gain computed from it would be infinite.
      if (!std::isfinite(job.measured))
        throw CliError(kExitMismatch, std::string(option) + ": the output " +
                                          job.options.outputPath +
                                          " is silent (below -70 LUFS), there is no loudness to bring to " +
                                          std::to_string(int(normalize.target)) + " LUFS");
      // The difference in dB as a linear factor: -20 LUFS brought to -14 LUFS is +6 dB, a factor
      // of about 1.995.
      job.normalizeGain = std::pow(10.0, (normalize.target - job.measured) / 20.0);
    } else {
      job.measured = result.peak;
      // Written as a negated comparison so that a NaN peak is refused along with zero.
      if (!(result.peak > 0))
        throw CliError(kExitMismatch, std::string(option) + ": the output " +
                                          job.options.outputPath + " is silent, there is no peak to scale");
      // The target as a linear level divided by the peak: -1 dBFS is about 0.891, so a peak of 0.5
      // is scaled by about 1.78.
      job.normalizeGain = std::pow(10.0, normalize.target / 20.0) / result.peak;
    }
    const auto second = std::chrono::steady_clock::now();
    ScaleIntoOutput(job, job.normalizeGain);
    job.secondPassSeconds = Seconds(second);
    job.writer->Close();
  }
  return result;
}

// The outputs besides the audio, then every output put in place of its target.
void FinishOutputs(RenderJob& job) {
  // The first effect can speak for the whole render here, because --save-settings rules out
  // splitting the couples at set-up.
  if (job.settingsFile != nullptr) {
    const std::vector<uint8_t> stream = job.hosts[0]->SaveSettings();
    WriteBytes(*job.settingsFile, stream.data(), stream.size());
  }
  if (job.plotFile != nullptr)
    job.plottedChannels =
        DrawPlot(*job.plotFile, *job.inputEnvelope, *job.irEnvelope, *job.outputEnvelope,
                 job.options.inputPath + " * " + job.options.irPath);
  // The commits come after the settings and the plot have been written, so a failing gnuplot run
  // leaves the targets as they were.
  job.outputFile->Commit();
  if (job.settingsFile != nullptr) job.settingsFile->Commit();
  if (job.plotFile != nullptr) job.plotFile->Commit();
}

// The --gain that keeps every sample of an output that clipped within full scale, rounded
// down to a hundredth of a dB.
std::string GainAvoidingClipping(const RenderJob& job, double peak) {
  const int bits = job.writer->bits();
  double allowed = 1.0;
  if (bits > 0) {
    // The highest PCM value is one step below full scale: 32767 / 32768 for 16 bits. Dither may
    // add up to one step more, which lowers the limit to 32766 / 32768. An output without PCM bits
    // keeps the limit of 1.
    const double scale = std::ldexp(1.0, bits - 1);
    allowed = (scale - 1.0 - (job.writer->dithers() ? 1.0 : 0.0)) / scale;
  }
  // The peak is taken as measured with the present gain, so the correction is added to that gain.
  // With a gain of 1, a peak of 2 and 16 bits without dither, this is about -6.021 dB, and
  // rounding down gives -6.03; rounding to the nearest, -6.02, would still clip.
  const double db = 20 * std::log10(job.controls.gain) + 20 * std::log10(allowed / peak);
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", std::floor(db * 100) / 100);
  return text;
}

void ReportRender(const RenderJob& job, const StreamedFrames& result, double seconds) {
  const RenderOptions& options = job.options;
  const RenderControls& controls = job.controls;
  const int64_t clipped = job.writer->clippedSamples();
  if (clipped > 0) {
    std::cerr << "convolver-host: " << clipped << " samples clipped in " << options.outputPath
              << " (beyond the full scale of " << DescribeFormat(job.outputFormat) << ")";
    // With a normalisation the level is set by its target, so a hint about --gain would not help.
    if (controls.normalize.kind == Normalization::Kind::Off)
      std::cerr << "; --gain " << GainAvoidingClipping(job, result.peak) << " would have avoided it";
    std::cerr << "\n";
  }
  if (!job.stringsLost.empty()) {
    std::string names;
    for (const std::string& name : job.stringsLost) names += (names.empty() ? "" : ", ") + name;
    Note(DescribeType(job.outputFormat) + " files keep no " + names + ": not copied from " +
         options.inputPath);
  }
  // Clipping and lost strings have been reported by now: neither --quiet nor a batch hides them,
  // only the summary that follows.
  if (options.quiet || options.batchItem) return;

  const int outputs = job.routing.outputs;
  const double audioSeconds = double(result.output) / job.sampleRate;
  char timing[96];
  std::snprintf(timing, sizeof timing, "%.3f s", seconds);
  char speed[64];
  std::snprintf(speed, sizeof speed, "%.1fx (%.2f s of audio)",
                seconds > 0 ? audioSeconds / seconds : 0.0, audioSeconds);
  // Each effect's share of the convolution against the reader's and the writer's time:
  // whichever is longest bounds the render.
  const double convolving = result.effectsBusy / job.jobs;
  char work[160];
  std::snprintf(work, sizeof work,
                "reading %.2f s, convolving %.2f s%s, writing %.2f s", result.readerBusy,
                convolving, job.jobs > 1 ? " per effect" : "", result.writerBusy);
  // Only a render long enough to measure is said to be bound by its files.
  const char* bound = nullptr;
  // With 3 s of reading, 2 s of convolving and 1 s of writing, the input is named. Nothing is
  // named when convolving takes longest, since more effects could then still help.
  if (seconds < 1.0)
    bound = nullptr;
  else if (result.readerBusy > convolving && result.readerBusy >= result.writerBusy)
    bound = "reading the input: more effects would not be faster";
  else if (result.writerBusy > convolving)
    bound = "writing the output: more effects would not be faster";

  std::ostream& out = job.summaryToStderr ? std::cerr : std::cout;
  out << "output       " << options.outputPath << " (" << DescribeFormat(job.outputFormat)
      << ", " << PlainCount(outputs, "channel", "channels") << ", " << job.sampleRate
      << " Hz)\n"
      << "couples      " << job.routing.couples.size() << " (" << job.routing.description << ")\n"
      << "IR           " << job.ir.frames << " samples";
  std::vector<std::string> irNotes;
  // The range includes both ends: a cut of 50 samples from 100 on reads as 100 to 149. It already
  // names the file's length, so the resampled case gives that figure only when there is no cut.
  if (job.ir.cutStart > 0 || job.ir.cutFrames < job.ir.fileFrames)
    irNotes.push_back("samples " + std::to_string(job.ir.cutStart) + " to " +
                      std::to_string(job.ir.cutStart + job.ir.cutFrames - 1) + " of the file's " +
                      std::to_string(job.ir.fileFrames));
  else if (job.ir.resampled)
    irNotes.push_back(std::to_string(job.ir.fileFrames) + " in the file");
  if (job.ir.resampled)
    irNotes.push_back("resampled from " + std::to_string(job.ir.fileRate) +
                      " Hz by libsoxr, very high quality");
  if (job.ir.trimmedFrames > 0)
    irNotes.push_back(std::to_string(job.ir.trimmedFrames) + " samples of its tail trimmed");
  if (controls.irGain != IrGain::None) irNotes.push_back("scaled by " + Decibels(std::fabs(job.ir.gain)));
  // The first note opens the bracket and later ones follow a comma; the next line closes it only
  // if there was a note.
  for (size_t i = 0; i < irNotes.size(); ++i) out << (i == 0 ? " (" : ", ") << irNotes[i];
  out << (irNotes.empty() ? "\n" : ")\n");
  out << "block        " << job.block << " samples\n"
      << "effects      " << job.jobs
      << (job.jobs == 1 ? "" : ", each on its own processing thread")
      << (job.split ? " (the couples split by input channel)\n" : "\n")
      << "blocks       " << result.blocks << "\n"
      << "samples      " << result.output << " per channel (input " << result.input
      << (options.noTail ? ", no tail" : " + tail " + std::to_string(job.ir.frames - 1))
      << ")\n";
  // Left out when gain, wet and dry have their neutral values of 1, 1 and 0.
  if (controls.gain != 1 || controls.dry != 0 || controls.wet != 1) {
    out << "level        ";
    if (controls.gain != 1) out << "gain " << Decibels(controls.gain) << (controls.dry != 0 || controls.wet != 1 ? ", " : "");
    if (controls.dry != 0 || controls.wet != 1) {
      char mix[96];
      std::snprintf(mix, sizeof mix, "wet x %.4g + dry x %.4g", controls.wet, controls.dry);
      out << mix;
    }
    out << "\n";
  }
  if (controls.normalize.kind == Normalization::Kind::Peak) {
    // The measured peak is linear and is turned into dB here, so 0.5 shows as -6.02 dBFS. In the
    // loudness case below, the measured value is in LUFS already.
    char line[128];
    std::snprintf(line, sizeof line, "peak %.2f dBFS brought to %.2f dBFS (%s)",
                  20 * std::log10(job.measured), controls.normalize.target,
                  Decibels(job.normalizeGain).c_str());
    out << "normalized   " << line << "\n";
  } else if (controls.normalize.kind == Normalization::Kind::Loudness) {
    char line[128];
    std::snprintf(line, sizeof line, "%.2f LUFS brought to %.2f LUFS (%s, libebur128)",
                  job.measured, controls.normalize.target, Decibels(job.normalizeGain).c_str());
    out << "normalized   " << line << "\n";
  }
  if (job.writer->dithers()) out << "dither       TPDF, seed " << job.seed << "\n";
  out << "wall time    " << timing << "\n"
      << "real time    " << speed << "\n"
      << "work         " << work << "\n";
  if (options.verbose) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "read %.3f s, convert %.3f s, convolve %.3f s, write %.3f s%s",
                  result.readSeconds, result.convertSeconds, result.convolveSeconds,
                  result.writeSeconds, job.jobs > 1 ? " (summed over effects)" : "");
    out << "time         " << line << "\n";
    // Stays 0 unless a normalisation ran its second pass.
    if (job.secondPassSeconds > 0) {
      std::snprintf(line, sizeof line, "%.3f s scaling the float file into the output",
                    job.secondPassSeconds);
      out << "normalizing  " << line << "\n";
    }
  }
  if (bound != nullptr) out << "bound by     " << bound << "\n";
  if (clipped > 0) out << "clipped      " << clipped << " samples\n";
  if (!options.saveSettingsPath.empty())
    out << "settings     " << options.saveSettingsPath << "\n";
  if (!options.plotPath.empty()) {
    out << "plot         " << options.plotPath;
    // The same count DrawPlot starts from before it applies its limit of rows: with 10 channels
    // the line says that 1 to 8 of 10 are shown.
    const int channels = std::max(outputs, job.channels);
    if (job.plottedChannels < channels)
      out << " (channels 1 to " << job.plottedChannels << " of " << channels << ")";
    out << "\n";
  }
}
}  // namespace

// The next power of two from the IR's length, kept between the fastest and the largest block. The
// upper limit is applied before the cast to 32 bits. An IR above it gets a block shorter than
// itself, which SetUpRender then refuses.
int32_t ChooseBlockLength(int64_t irFrames) {
  const int64_t block = std::max(NextPowerOfTwo(irFrames), int64_t(kFastestBlock));
  return int32_t(std::min(block, int64_t(kLargestBlock)));
}

RenderResult RenderOne(const RenderOptions& options) {
  // Declared before the job, which refers to it, and so destroyed after it.
  const RenderControls controls = ParseRenderControls(options);
  RenderJob job(options, controls);
  SetUpRender(job);
  const StreamedFrames streamed = StreamRender(job);
  // Taken before the outputs are finished: set-up, streaming and the second pass of a
  // normalisation count, while drawing the plot and committing the files do not.
  const double seconds = Seconds(job.started);
  FinishOutputs(job);
  ReportRender(job, streamed, seconds);
  RenderResult result;
  result.frames = streamed.output;
  result.sampleRate = job.sampleRate;
  result.seconds = seconds;
  result.clipped = job.writer->clippedSamples();
  return result;
}

int RunRender(const RenderOptions& options) {
  // Tested first because a batch does not need the three paths required below.
  if (IsBatch(options)) return RunBatch(options);
  const std::pair<const char*, const std::string*> needed[] = {
      {"--ir", &options.irPath}, {"--input", &options.inputPath}, {"--output", &options.outputPath}};
  for (const auto& [name, value] : needed)
    if (value->empty())
      throw CliError(kExitUsage, std::string("render: ") + name +
                                     " is required (or --output-dir or --manifest for a batch)");
  // The result is not needed for a single render: the report has been printed, and a failure
  // leaves as an exception before the success code is returned.
  RenderOne(options);
  return kExitOk;
}

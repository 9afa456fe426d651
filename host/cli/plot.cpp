/*
 * Condenses sample streams of any length into a fixed number of low and high points and has
 * gnuplot draw them as a grid of panels. An Envelope takes frames block by block and halves its
 * resolution when its points run out, so its memory does not grow with the audio. DrawPlot writes
 * the envelopes and a script into a private folder, runs gnuplot there as a child process, checks
 * the PNG it leaves and copies it into the target's temporary file.
 */
#include "host/cli/plot.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include "host/cli/cli_error.h"
#include "host/cli/interrupt.h"
#include "host/cli/private_folder.h"
#include "host/cli/replacing_file.h"

// The division rounds up so that the hinted frames fit: 160001 frames over 1600 points make
// stretches of 101. A hint of -1 comes out as 0 and is raised to 1 frame per point. Points begin
// at plus and minus infinity, so the first sample replaces both bounds.
Envelope::Envelope(int channels, int64_t framesHint, int sampleRate, size_t points)
    : m_framesPerPoint(
          std::max<int64_t>(1, (framesHint + int64_t(points) - 1) / int64_t(points))),
      m_sampleRate(sampleRate),
      m_low(size_t(channels), std::vector<double>(points, std::numeric_limits<double>::infinity())),
      m_high(size_t(channels),
             std::vector<double>(points, -std::numeric_limits<double>::infinity())) {}

// Twice the frames per point: pairs of points become one.
void Envelope::Widen() {
  for (size_t c = 0; c < m_low.size(); ++c) {
    std::vector<double>& low = m_low[c];
    std::vector<double>& high = m_high[c];
    const size_t half = low.size() / 2;
    // The merge works in place because point p is read from 2p and 2p + 1, which no earlier step
    // has overwritten. The upper half goes back to the infinities to take new frames.
    for (size_t p = 0; p < low.size(); ++p) {
      const bool kept = p < half;
      low[p] = kept ? std::min(low[2 * p], low[2 * p + 1]) : std::numeric_limits<double>::infinity();
      high[p] = kept ? std::max(high[2 * p], high[2 * p + 1]) : -std::numeric_limits<double>::infinity();
    }
  }
  m_framesPerPoint *= 2;
}

// m_frames counts on across calls, so consecutive blocks land in consecutive stretches. With 1600
// points of one frame each, frame 1600 (from 0) finds no point; widening makes the stretch 2
// frames and puts it in point 800.
void Envelope::AddFrames(const double* interleaved, int64_t frames, double scale) {
  const size_t channels = m_low.size();
  if (channels == 0) return;
  for (int64_t i = 0; i < frames; ++i, ++m_frames) {
    size_t point = size_t(m_frames / m_framesPerPoint);
    while (point >= m_low[0].size()) {
      Widen();
      point = size_t(m_frames / m_framesPerPoint);
    }
    for (size_t c = 0; c < channels; ++c) {
      const double v = interleaved[size_t(i) * channels + c] * scale;
      m_low[c][point] = std::min(m_low[c][point], v);
      m_high[c][point] = std::max(m_high[c][point], v);
    }
  }
}

double Envelope::Peak(int channel) const {
  double peak = 0;
  // The points in use, rounded up: 1000 frames in stretches of 300 use 4. The unused ones still
  // hold infinities, which would make the peak infinite.
  const size_t used = size_t((m_frames + m_framesPerPoint - 1) / m_framesPerPoint);
  for (size_t p = 0; p < used; ++p)
    peak = std::max({peak, std::fabs(m_low[size_t(channel)][p]),
                     std::fabs(m_high[size_t(channel)][p])});
  return peak;
}

void Envelope::WriteData(int channel, const std::string& path) const {
  std::ofstream out(path);
  const size_t used = size_t((m_frames + m_framesPerPoint - 1) / m_framesPerPoint);
  const std::vector<double>& low = m_low[size_t(channel)];
  const std::vector<double>& high = m_high[size_t(channel)];
  for (size_t p = 0; p < used; ++p) {
    // A point that no sample has set still has its low bound above its high one; zeros are written
    // in place of the two infinities.
    const bool seen = low[p] <= high[p];
    // The time is the start of the stretch in seconds: point 3 of 441-frame stretches at 44100 Hz
    // is written as 0.03.
    out << double(int64_t(p) * m_framesPerPoint) / m_sampleRate << ' '
        << (seen ? low[p] : 0.0) << ' ' << (seen ? high[p] : 0.0) << '\n';
  }
  // Closing flushes the last buffered bytes, and the stream keeps earlier errors, so this one
  // check covers opening, writing and a disk that fills at the end.
  out.close();
  if (!out) throw CliError(kExitOutputFile, "cannot write the plot's data");
}

namespace {
// Runs gnuplot in folder (null: where we are) with its standard output and errors in
// log (null: discarded). -1 when it cannot be started or a signal ended it.
int RunGnuplot(const std::vector<std::string>& arguments, const char* folder, const char* log) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The child leaves with _exit so that it neither flushes the buffers it shares a copy of with
    // the parent nor runs the parent's exit handlers. 127 is the shell's code for a command that
    // could not be run.
    if (folder != nullptr && chdir(folder) != 0) _exit(127);
    const int out = log != nullptr ? open(log, O_WRONLY | O_CREAT | O_TRUNC, 0600)
                                   : open("/dev/null", O_WRONLY);
    if (out < 0) _exit(127);
    dup2(out, 1);
    dup2(out, 2);
    close(out);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The id is handed over for the time of the wait only: once waitpid has collected the child, the
  // system may give the same number to another process.
  StopOnInterrupt(int(child));
  int status = 0;
  pid_t done;
  // A signal handled during the wait makes waitpid fail with EINTR while the child still runs, so
  // the wait is repeated.
  do done = waitpid(child, &status, 0);
  while (done < 0 && errno == EINTR);
  StopOnInterrupt(0);
  if (done != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A title as data of a single-quoted gnuplot string: no control character (a line break
// would end the string and start a command), quotes doubled.
std::string QuotedTitle(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    // Without the cast, bytes of UTF-8 letters would be negative where char is signed and be
    // dropped as control characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    quoted += c == '\'' ? std::string("''") : std::string(1, c);
  }
  return quoted + "'";
}

// A PNG ends with its IEND chunk: a file cut short by a full disk does not.
bool CompletePng(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  static const char kSignature[] = "\x89PNG\r\n\x1a\n";
  static const char kEnd[] = "\0\0\0\0IEND\xae\x42\x60\x82";
  // The least size keeps the subtraction below from wrapping round and the two compared parts from
  // overlapping. The lengths are explicit because kEnd begins with zero bytes, where a plain
  // string comparison would stop.
  return bytes.size() >= 8 + 12 && bytes.compare(0, 8, kSignature, 8) == 0 &&
         bytes.compare(bytes.size() - 12, 12, kEnd, 12) == 0;
}

// Empty lines are passed over, so a log that ends in blank lines still gives its message; a log
// that cannot be opened gives an empty string.
std::string LastLine(const std::string& path) {
  std::ifstream in(path);
  std::string line, last;
  while (std::getline(in, line))
    if (!line.empty()) last = line;
  return last;
}

// One panel: the envelope as a filled band between its low and high curves, on ranges
// given outright (gnuplot warns of an empty range for one sample or for silence).
void Panel(std::ostream& script, const std::string& title, const std::string& data,
           const Envelope& envelope, int channel, int colour) {
  // At least one frame's time, so that the x range is not empty for an envelope without frames.
  const double seconds =
      std::max(double(envelope.frames()), 1.0) / double(envelope.sampleRate());
  const double peak = envelope.Peak(channel);
  // 5 % of headroom: a peak of 0.8 gives a range of -0.84 to 0.84, and silence gives -1 to 1.
  const double height = peak > 0 ? 1.05 * peak : 1.0;
  // Columns 1, 2 and 3 are the time, low and high that WriteData wrote. The data name is quoted
  // without escaping, so it must hold no quote; DrawPlot passes names it builds itself.
  script << "set title " << QuotedTitle(title) << "\n"
         << "set xrange [0:" << seconds << "]\nset yrange [" << -height << ":" << height
         << "]\n"
         << "plot '" << data << "' using 1:2:3 with filledcurves fs solid 0.5 lc " << colour
         << " notitle, '' using 1:3 with lines lw 0.6 lc " << colour
         << " notitle, '' using 1:2 with lines lw 0.6 lc " << colour << " notitle\n";
}
}  // namespace

bool GnuplotAvailable(std::string* reason) {
  // Running a trivial command tests that gnuplot both exists and starts. The reason is written on
  // failure only.
  if (RunGnuplot({"gnuplot", "-e", "exit"}, nullptr, nullptr) == 0) return true;
  *reason = "--plot needs gnuplot (Debian package gnuplot-nox), which cannot be run";
  return false;
}

int DrawPlot(ReplacingFile& png, const Envelope& input, const Envelope& ir,
             const Envelope& output, const std::string& title) {
  const std::string& target = png.target();
  // The folder's destructor removes the data, script and log on a normal return and on each throw
  // below.
  PrivateFolder folder("the plot " + target);
  // One row per output channel, or per input channel where there are more; a mono input
  // or IR serves every row, and a row without an output channel of its own leaves that
  // panel empty.
  const int rows = std::min(std::max(input.channels(), output.channels()), kPlottedChannels);
  // gnuplot runs in the folder: the script names only files the program made there.
  std::ostringstream script;
  // The height grows with the rows, so two rows make an image 580 pixels high. The noenhanced
  // option keeps characters such as _ and ^ in the title literal instead of turning them into
  // subscripts and superscripts.
  script << "set terminal pngcairo noenhanced size 1500," << 140 + 220 * rows
         << " font ',9'\n"
         << "set output 'plot.png'\n"
         << "set multiplot layout " << rows << ",3 title " << QuotedTitle(title) << "\n"
         << "set xlabel 'time (s)'\nset grid\n";
  auto label = [](const char* what, const Envelope& envelope, int channel) {
    return envelope.channels() > 1 ? what + (", channel " + std::to_string(channel + 1))
                                   : std::string(what);
  };
  for (int c = 0; c < rows; ++c) {
    // The index stops at the last channel: a mono input is channel 0 in each row, and a stereo one
    // repeats its second channel from the third row on.
    const int inputChannel = std::min(c, input.channels() - 1);
    const int irChannel = std::min(c, ir.channels() - 1);
    const std::string n = std::to_string(c);
    input.WriteData(inputChannel, folder.Path("input" + n + ".dat"));
    ir.WriteData(irChannel, folder.Path("ir" + n + ".dat"));
    Panel(script, label("input", input, inputChannel), "input" + n + ".dat", input, inputChannel, c + 1);
    Panel(script, label("impulse response", ir, irChannel), "ir" + n + ".dat", ir, irChannel, c + 1);
    if (c < output.channels()) {
      output.WriteData(c, folder.Path("output" + n + ".dat"));
      Panel(script, label("output", output, c), "output" + n + ".dat", output, c, c + 1);
    } else {
      // The empty cell has to be skipped explicitly, or the next row's input panel would move into
      // this column.
      script << "set multiplot next\n";
    }
  }
  script << "unset multiplot\n";
  {
    std::ofstream file(folder.Path("plot.gp"));
    file << script.str();
    file.close();
    if (!file) throw CliError(kExitOutputFile, "cannot write " + target + ": no room for its script");
  }
  const std::string log = folder.Path("gnuplot.log");
  const int result = RunGnuplot({"gnuplot", "plot.gp"}, folder.path().c_str(), log.c_str());
  // A negative result is a gnuplot that could not be forked or was ended by a signal; other
  // failures give its exit code and the last line it logged.
  if (result != 0)
    throw CliError(kExitOutputFile, "cannot write " + target + ": gnuplot failed (" +
                                        (result < 0 ? std::string("stopped")
                                                    : "exit " + std::to_string(result)) +
                                        ")" +
                                        (LastLine(log).empty() ? "" : ": " + LastLine(log)));
  const std::string drawn = folder.Path("plot.png");
  if (!CompletePng(drawn))
    throw CliError(kExitOutputFile, "cannot write " + target +
                                        ": gnuplot left an incomplete PNG (is the disk full?)");
  // There is no O_CREAT here: the temporary file must exist already. If opening fails, copied is
  // false and errno still holds the reason for the message below.
  const int to = open(png.temporaryPath().c_str(), O_WRONLY | O_TRUNC);
  const bool copied = to >= 0 && CopyFileInto(drawn, to);
  // Kept before close, which may change errno.
  const int error = errno;
  // Some file systems report a failed write only on closing. The test of copied leaves an earlier
  // copy error to the check below.
  if (to >= 0 && close(to) != 0 && copied)
    throw CliError(kExitOutputFile, "cannot write " + target + ": " + std::strerror(errno));
  if (!copied)
    throw CliError(kExitOutputFile, "cannot write " + target + ": " + std::strerror(error));
  return rows;
}
